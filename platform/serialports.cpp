/*
 * Lists serial ports by merging, in this order, the machine's own ports, those named in an
 * optional text file and those registered at run time; the first entry with a given port name
 * wins. The machine's ports come from a cache, which an inotify watch on the device folder and an
 * age limit keep current, so that frequent polls need not enumerate each time. The registry and
 * the cache have a mutex each, and neither is held while the other is taken. Signatures turn
 * entries into sorted strings that can be compared between listings.
 */
#include "serialports.h"

#include "regularfile.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
QMutex registryMutex;
bool systemPortsListed = true; // guarded by registryMutex
QList<SerialPortEntry>& registry()
{
    static QList<SerialPortEntry> ports;
    return ports;
}

// An empty field is "no id"; anything else must be hex that fits 16 bits.
bool parseUsbId(const QString& field, quint16* id, bool* present)
{
    *present = false;
    if (field.isEmpty())
        return true;
    bool ok = false;
    // "0483" gives 1155. "12345" parses as well but is over 0xFFFF, and is refused rather than cut
    // to 16 bits.
    const uint value = field.toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return false;
    *id = quint16(value);
    *present = true;
    return true;
}

QList<SerialPortEntry> enumerateSystemPorts()
{
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        SerialPortEntry e;
        e.portName = info.portName();
        e.systemLocation = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        e.hasVendorId = info.hasVendorIdentifier();
        e.hasProductId = info.hasProductIdentifier();
        e.vendorId = info.vendorIdentifier();
        e.productId = info.productIdentifier();
        ports.append(e);
    }
    return ports;
}

// The machine's ports, enumerated once for every caller (see the header for when a listing is
// made again).
class SystemPortCache
{
public:
    ~SystemPortCache() { closeWatch(); }

    // The mutex is held through the enumeration, so callers that arrive meanwhile wait and then
    // get the listing just made.
    QList<SerialPortEntry> ports()
    {
        QMutexLocker lock(&mutex);
        // The watch is opened before the first listing, so a port that appears while the listing
        // is being made leaves an event for the next call. It is tried once: after a failure or a
        // lost watch, listings go by age alone until setFolder.
        if (!watchTried)
            openWatch();
        if (watchFd >= 0 && drainEvents()) {
            valid = false;
            changedAt.start();
        }
        // The order of the tests matters: before the first listing valid is false, and listedAt,
        // not yet started, is not asked for its age.
        if (!valid || listedAt.elapsed() >= maxAgeMs()) {
            cached = enumerateSystemPorts();
            listedAt.start();
            valid = true;
            ++listings;
        }
        return cached;
    }

    int listingCount()
    {
        QMutexLocker lock(&mutex);
        return listings;
    }

    // Makes the next ports() call open a new watch and list afresh; an empty path brings back
    // /dev. Only the watched folder changes, as the enumeration does not use it.
    void setFolder(const QString& path)
    {
        QMutexLocker lock(&mutex);
        closeWatch();
        folder = path.isEmpty() ? QStringLiteral("/dev") : path;
        watchTried = false;
        valid = false;
        changedAt.invalidate();
    }

private:
    static constexpr qint64 WatchedMaxAgeMs = 60000;
    static constexpr qint64 UnwatchedMaxAgeMs = 1500;
    static constexpr qint64 SettleMs = 5000;
    static constexpr qint64 SettlingMaxAgeMs = 1000;

    // A node can appear before its details are complete, so for 5 s after the last change seen a
    // listing lasts only 1 s. With a poll every 500 ms, a change is listed at once, then about
    // once a second until the 5 s are over, and after that once a minute. Without a watch the
    // limit is 1.5 s throughout.
    qint64 maxAgeMs() const
    {
        if (watchFd < 0)
            return UnwatchedMaxAgeMs;
        if (changedAt.isValid() && changedAt.elapsed() < SettleMs)
            return SettlingMaxAgeMs;
        return WatchedMaxAgeMs;
    }

    void openWatch()
    {
        watchTried = true;
        // Non-blocking, because drainEvents reads until the queue is empty and would otherwise
        // hang the caller with the mutex held. Close-on-exec keeps the descriptor out of programs
        // started from this one.
        watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchFd < 0)
            return;
        // IN_ATTRIB also reports a change of a node's owner or permissions, which can follow its
        // creation.
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
        if (inotify_add_watch(watchFd, QFile::encodeName(folder).constData(), mask) < 0) {
            qDebug() << "Serial ports: cannot watch" << folder << "- listings are kept for"
                     << UnwatchedMaxAgeMs << "ms";
            closeWatch();
        }
    }

    void closeWatch()
    {
        if (watchFd >= 0)
            ::close(watchFd);
        // The value -1 makes a second call do nothing, and it is what moves maxAgeMs to the
        // shorter unwatched limit.
        watchFd = -1;
    }

    // Reads every pending event without blocking; true when the folder changed. A lost queue or a
    // watch the kernel dropped (the folder went) counts as a change and ends the watching.
    bool drainEvents()
    {
        bool changed = false;
        // Aligned because the events are read in place through a struct pointer. A queue longer
        // than the buffer takes further rounds of the loop.
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(watchFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return changed;
            if (n <= 0) {
                closeWatch();
                return true;
            }
            changed = true;
            // Each event is a fixed header followed by len bytes of name, padding included. With a
            // 16-byte header and a len of 16, the next event starts 32 bytes on.
            for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                    // The return must follow at once, since the descriptor is gone and the outer
                    // loop would read from -1.
                    closeWatch();
                    return true;
                }
                at += ssize_t(sizeof(struct inotify_event)) + event->len;
            }
        }
    }

    QMutex mutex;
    QString folder = QStringLiteral("/dev");
    int watchFd = -1;
    bool watchTried = false;
    bool valid = false;
    int listings = 0;
    QElapsedTimer listedAt;
    QElapsedTimer changedAt; // the last change seen in the folder
    QList<SerialPortEntry> cached;
};

SystemPortCache& systemPortCache()
{
    static SystemPortCache cache;
    return cache;
}

// Compares port names only, and looks at the entries it has just added too, so a name repeated
// within `more` is taken once, the first time.
void appendUnlisted(QList<SerialPortEntry>& ports, const QList<SerialPortEntry>& more)
{
    for (const SerialPortEntry& e : more) {
        const bool listed = std::any_of(ports.cbegin(), ports.cend(), [&](const SerialPortEntry& p) {
            return p.portName == e.portName;
        });
        if (!listed)
            ports.append(e);
    }
}
} // namespace

QList<SerialPortEntry> SerialPortLister::portsFromFile(const QString& path)
{
    QList<SerialPortEntry> ports;
    const RegularFileRead file = readRegularFile(path, MaxPortsFileBytes);
    if (!file.ok()) {
        if (file.status != RegularFileRead::Missing) // no file yet: no simulated unit running
            qDebug() << "Serial ports file not used:" << file.error;
        return ports;
    }
    const QList<QByteArray> lines = file.bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines.at(i));
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Up to six fields split by tabs: port path, description, manufacturer, serial number,
        // vendor id and product id. value() gives an empty string for a field that is not there,
        // so a line with a path alone is well formed and has no ids.
        const QStringList f = line.split(QLatin1Char('\t'));
        SerialPortEntry e;
        e.portName = f.value(0).trimmed();
        e.systemLocation = e.portName;
        e.description = f.value(1);
        e.manufacturer = f.value(2);
        e.serialNumber = f.value(3);
        const bool wellFormed = f.size() <= 6 && !e.portName.isEmpty()
            && e.portName.startsWith(QLatin1Char('/'))
            && parseUsbId(f.value(4).trimmed(), &e.vendorId, &e.hasVendorId)
            && parseUsbId(f.value(5).trimmed(), &e.productId, &e.hasProductId);
        if (!wellFormed) {
            qDebug() << "Serial ports file" << path << "line" << i + 1 << "skipped: malformed";
            continue;
        }
        if (!QFileInfo::exists(e.portName))
            continue; // the unit behind it has gone
        appendUnlisted(ports, {e});
    }
    return ports;
}

QList<SerialPortEntry> SerialPortLister::availablePorts()
{
    QList<SerialPortEntry> ports;
    {
        // The lock covers the switch and the registry together, and is released before the
        // enumeration so that registering a port need not wait for it. With system ports off, the
        // ports file is left out as well.
        QMutexLocker lock(&registryMutex);
        if (!systemPortsListed)
            return registry();
    }
    ports = systemPortCache().ports();
    // Read afresh at every listing: a simulated unit that starts or stops beside the program is
    // seen by the next poll.
    const QString portsFile = qEnvironmentVariable("PLEXA_SERIAL_PORTS");
    if (!portsFile.isEmpty())
        appendUnlisted(ports, portsFromFile(portsFile));
    QMutexLocker lock(&registryMutex);
    appendUnlisted(ports, registry());
    return ports;
}

void SerialPortLister::registerPort(const SerialPortEntry& entry)
{
    QMutexLocker lock(&registryMutex);
    // An entry with the same name is replaced where it stands, so the registry holds each name
    // once and keeps its order.
    for (SerialPortEntry& e : registry()) {
        if (e.portName == entry.portName) {
            e = entry;
            return;
        }
    }
    registry().append(entry);
}

void SerialPortLister::unregisterPort(const QString& portName)
{
    QMutexLocker lock(&registryMutex);
    auto& ports = registry();
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = ports.size() - 1; i >= 0; --i) {
        if (ports.at(i).portName == portName)
            ports.removeAt(i);
    }
}

void SerialPortLister::clearRegisteredPorts()
{
    QMutexLocker lock(&registryMutex);
    registry().clear();
}

void SerialPortLister::setSystemPortsListed(bool listed)
{
    QMutexLocker lock(&registryMutex);
    systemPortsListed = listed;
}

// Counts enumerations over the whole run. setDeviceFolder does not reset it, so the work done by
// some calls is the difference between two readings.
int SerialPortLister::systemListings()
{
    return systemPortCache().listingCount();
}

void SerialPortLister::setDeviceFolder(const QString& folder)
{
    systemPortCache().setFolder(folder);
}

QStringList SerialPortLister::portNames()
{
    QStringList names;
    for (const SerialPortEntry& port : availablePorts())
        names.append(port.portName);
    return names;
}

QString SerialPortLister::signature(const SerialPortEntry& port)
{
    // An absent id gives an empty field, written "0:", while a present id of 0 gives "1:0", so the
    // two stay distinct. The id 0x0483 gives "3:483".
    const auto usbId = [](bool present, quint16 id) { return present ? QString::number(id, 16) : QString(); };
    // Each field with its length in front, so that no text can pass for two fields.
    QString signature;
    for (const QString& field : {port.portName, port.description, port.manufacturer, port.serialNumber,
                                 usbId(port.hasVendorId, port.vendorId), usbId(port.hasProductId, port.productId)})
        signature += QString::number(field.size()) + QLatin1Char(':') + field;
    return signature;
}

QStringList SerialPortLister::signatures(const QList<SerialPortEntry>& ports,
                                         const std::function<bool(const SerialPortEntry&)>& belongs)
{
    QStringList listed;
    for (const SerialPortEntry& port : ports) {
        if (belongs(port))
            listed.append(signature(port));
    }
    // Sorted, so that the same ports compare equal in whatever order they were listed.
    listed.sort();
    return listed;
}
