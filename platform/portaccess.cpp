#include "portaccess.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPort>
#include <QStandardPaths>
#include <QVariant>

#include <cerrno>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PortAccess {

namespace {

// The group a user must join to open a serial node: the node's own group, none for a node of
// root's group (joining it is no remedy), and when the node cannot be looked at the group Debian
// and Ubuntu give serial adapters, "dialout".
QString serialGroup(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (info.st_gid == 0)
            return QString();
        struct group entry;
        struct group* found = nullptr;
        char buffer[1024];
        if (::getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name
            && found->gr_name[0] != '\0')
            return QString::fromLocal8Bit(found->gr_name);
    }
#else
    Q_UNUSED(path)
#endif
    return QStringLiteral("dialout");
}

// The node QSerialPort opens for `name`: a bare name lies below /dev.
QString systemPath(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../")))
        return name;
    return QLatin1String("/dev/") + name;
}

#ifdef Q_OS_UNIX
// The lock file QSerialPort takes before it opens the node at `path`, by its own rule: "LCK.."
// and the node's name below /dev ("/" made "_"), in the first of its lock folders the user may
// read where that file stands or the user may write. Empty when there is none.
QString serialLockFile(const QString& path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    static const QStringList folders = {
        QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& folder : folders) {
        const QByteArray where = QFile::encodeName(folder);
        if (folder.isEmpty() || ::access(where.constData(), R_OK) != 0)
            continue;
        const QString file = folder + name;
        if (::access(QFile::encodeName(file).constData(), F_OK) == 0 || ::access(where.constData(), W_OK) == 0)
            return file;
    }
    return QString();
}

// No lock file comes near this: QSerialPort's holds a pid, the program's and the host's names and
// the machine's id, the serial programs' a single line.
constexpr qint64 lockSizeLimit = 1024;
constexpr int lockReadLimit = 256;

// What stands at a lock file's name, when it is no plain small file: empty for one.
QString oddLock(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link, not a lock file");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("is a named pipe, not a lock file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder, not a lock file");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a plain file");
    if (info.st_size > lockSizeLimit)
        return QStringLiteral("is %1 bytes long, far too long for a lock file").arg(qint64(info.st_size));
    return QString();
}

// The process a lock file's text names: the number its first line starts with, alone (QSerialPort's
// own form, the ten-column form "%10d") or followed by more words (minicom's "pid minicom user").
// 0 when it names none.
qint64 namedProcess(const QByteArray& text)
{
    const QByteArray line = text.split('\n').value(0).simplified();
    bool ok = false;
    const qint64 pid = line.split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

// A look at a port's lock file that neither follows a link nor waits on anything but a plain
// file, and reads no more than a lock holds.
struct LockLook {
    bool stands = false;
    QString odd; // what is wrong with the name, when it is no plain small file
    qint64 pid = 0; // the process it names
};

LockLook lookAtLock(const QString& file)
{
    LockLook look;
    const QByteArray name = QFile::encodeName(file);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return look;
    look.stands = true;
    look.odd = oddLock(info);
    if (!look.odd.isEmpty())
        return look;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for a link since: as odd as one. Unreadable: it names no process this user can
        // see, nor QSerialPort's.
        if (errno == ELOOP)
            look.odd = QStringLiteral("is a symbolic link, not a lock file");
        return look;
    }
    char text[lockReadLimit];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0) {
        look.odd = oddLock(info);
        if (look.odd.isEmpty())
            got = ::read(fd, text, sizeof text);
    }
    ::close(fd);
    if (got > 0)
        look.pid = namedProcess(QByteArray(text, int(got)));
    return look;
}

bool running(qint64 pid)
{
    // Another user's process cannot be signalled, but it runs.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Whether this user may remove `file`: root may; others need to write in its folder and, in a
// sticky folder such as the lock folders, to own the file or the folder.
bool mayRemove(const QString& file)
{
    if (::geteuid() == 0)
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    struct stat folderInfo;
    struct stat fileInfo;
    if (::access(folder.constData(), W_OK | X_OK) != 0 || ::stat(folder.constData(), &folderInfo) != 0
        || ::lstat(QFile::encodeName(file).constData(), &fileInfo) != 0)
        return false;
    return !(folderInfo.st_mode & S_ISVTX) || fileInfo.st_uid == ::geteuid() || folderInfo.st_uid == ::geteuid();
}

// A process's own name, as /proc tells it to anyone; empty when it does not.
QString programName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}
#endif

// What the lock file of the serial port at `path` says, when one stands: the process that holds
// the port (this program, or another, by its pid and its name from /proc), a name that is no
// lock file at all, or a stale lock. `holds` is set for all but the stale lock, which QSerialPort
// removes itself where the user may. Empty when no lock file stands.
QString lockHint(const QString& path, bool* holds)
{
    *holds = false;
#ifdef Q_OS_UNIX
    const QString file = serialLockFile(path);
    if (file.isEmpty())
        return QString();
    const LockLook look = lookAtLock(file);
    if (!look.stands)
        return QString();
    const QString removal = QStringLiteral("%1rm %2").arg(mayRemove(file) ? QString() : QStringLiteral("sudo "), file);
    *holds = true;
    if (!look.odd.isEmpty())
        return QStringLiteral("The port %1 cannot be locked: its lock file %2 %3. Remove it (%4), then try again.")
            .arg(path, file, look.odd, removal);
    if (look.pid == qint64(::getpid()))
        return QStringLiteral("The port %1 is already open in this program (its lock file %2): close it there, "
                              "then try again.")
            .arg(path, file);
    if (running(look.pid)) {
        const QString program = programName(look.pid);
        const QString process =
            program.isEmpty() ? QString::number(look.pid) : QStringLiteral("%1 (%2)").arg(look.pid).arg(program);
        return QStringLiteral("The port %1 is in use by another program: its lock file %2 names process %3. "
                              "Close that program, then try again.")
            .arg(path, file, process);
    }
    *holds = false;
    const QString owner = look.pid > 0 ? QStringLiteral("of process %1, which no longer runs,").arg(look.pid)
                                       : QStringLiteral("that names no process");
    if (mayRemove(file))
        return QStringLiteral("The port %1 is locked by a stale lock file %2 %3: remove it (%4), then try again.")
            .arg(path, file, owner, removal);
    return QStringLiteral("The port %1 is locked by a stale lock file %2 %3 and you may not remove it: remove it "
                          "(%4), then try again.")
        .arg(path, file, owner, removal);
#else
    Q_UNUSED(path)
    return QString();
#endif
}

// The property a port refused by openSerial keeps its refusal in.
const char* const refusalProperty = "plexaSerialRefusal";

QMutex notedMutex;
QString noted[3]; // by Kind

} // namespace

QString hint(Kind kind, const QString& path, int error)
{
    if (error != EACCES && error != EPERM)
        return QString();
    if (kind == Kind::Serial) {
        const QString group = serialGroup(path);
        if (group.isEmpty())
            return QStringLiteral("Permission denied: only root may open %1. Ask your system administrator to "
                                  "give your user access to it.")
                .arg(path);
        return QStringLiteral("Permission denied: add your user to the \"%1\" group (sudo usermod -aG %1 $USER) "
                              "and log in again.")
            .arg(group);
    }
    return QStringLiteral("Permission denied: install the udev rules shipped with the program (see README) and "
                          "plug the unit in again.");
}

int accessError(const QString& path)
{
#ifdef Q_OS_UNIX
    if (path.isEmpty())
        return ENOENT;
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return 0;
    return errno;
#else
    Q_UNUSED(path)
    return 0;
#endif
}

bool openSerial(QSerialPort& port, QIODevice::OpenMode mode)
{
    port.setProperty(refusalProperty, QVariant());
    bool holds = false;
    const QString refusal = lockHint(systemPath(port.portName()), &holds);
    if (holds) {
        qDebug() << "PortAccess::openSerial: not opened:" << refusal;
        port.setProperty(refusalProperty, refusal);
        return false;
    }
    return port.open(mode);
}

QString serialHint(const QSerialPort& port)
{
    const QVariant refused = port.property(refusalProperty);
    if (refused.isValid())
        return refused.toString();
    const QString path = systemPath(port.portName());
    // A terminal another program opened exclusively (TIOCEXCL) is refused to all but root.
    if (port.error() != QSerialPort::NoError && port.errorString() == qt_error_string(EBUSY))
        return QStringLiteral("The port %1 is held exclusively by another program: close that program, then try "
                              "again.")
            .arg(path);
    // QSerialPort calls a port another process locked a permission error as well: a lock file
    // standing after the failed open tells the two apart (its own lock is gone by then).
    if (port.error() != QSerialPort::PermissionError)
        return QString();
    bool holds = false;
    const QString locked = lockHint(path, &holds);
    if (!locked.isEmpty())
        return locked;
    return hint(Kind::Serial, path, accessError(path));
}

QString hidHint(const QByteArray& path)
{
    const QString node = QFile::decodeName(path);
    return hint(Kind::Hid, node, accessError(node));
}

QString usbHint(const QByteArray& bus, const QByteArray& device)
{
    // libusb opens /dev/bus/usb/BBB/DDD; the names of the walk are those numbers.
    const QString node = QStringLiteral("/dev/bus/usb/%1/%2").arg(QString::fromLatin1(bus), QString::fromLatin1(device));
    return hint(Kind::Usb, node, accessError(node));
}

QString withHint(const QString& message, const QString& hint)
{
    if (hint.isEmpty())
        return message;
    if (message.isEmpty())
        return hint;
    return message + QLatin1Char(' ') + hint;
}

QString explained(const QString& message, const QSerialPort& port)
{
    const QString reason = serialHint(port);
    if (reason.isEmpty())
        return message;
    // The families' opening guesses at a cause; with the true one known, the port and the reason
    // follow it instead.
    static const QString opening = QStringLiteral("Failed to open serial port");
    if (message.startsWith(opening))
        return QStringLiteral("%1 %2: %3").arg(opening, systemPath(port.portName()), reason);
    return withHint(message, reason);
}

void noteDenial(Kind kind, const QString& hint)
{
    QMutexLocker lock(&notedMutex);
    noted[int(kind)] = hint;
}

QString lastDenial(Kind kind)
{
    QMutexLocker lock(&notedMutex);
    return noted[int(kind)];
}

QString explainedDenial(Kind kind, const QString& message)
{
    QMutexLocker lock(&notedMutex);
    const QString hint = noted[int(kind)];
    noted[int(kind)].clear();
    return withHint(message, hint);
}

} // namespace PortAccess
