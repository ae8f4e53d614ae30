/*
 * Plays a set of network units that answer UDP discovery scans, together with other hosts that
 * send scans of their own. start() opens the sockets on the sim thread; readRequests() sorts
 * datagrams by sender and passes the program's through dispatchLine() to handleLine(), which
 * answers a scan or applies a save or identify command. The test-facing methods reach the shared
 * state through runOnSimThread(), so it is not touched from two threads at once. m_units,
 * m_silentScans and m_silentNow are parallel lists and must change length together. The request
 * flood runs on threads and sockets of its own.
 */
#include "discoverysim.h"
#include "netns.h"
#include "timescale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>

// The units' side is written from the protocol's byte layout on purpose, without the program's
// own datagram code, so a fault there cannot hide itself.

namespace {

// A field is a type byte, a length byte and the value: port 80 as type 7 becomes 07 02 50 00. The
// length has one byte, so a value must not exceed 255 bytes.
void appendField(QByteArray& area, int type, const QByteArray& value)
{
    area.append(char(type));
    area.append(char(value.size()));
    area.append(value);
}

QByteArray bytes(const quint8* data, int size)
{
    return QByteArray(reinterpret_cast<const char*>(data), size);
}

// Low byte first: 8080, which is 0x1F90, becomes 90 1F.
QByteArray littleEndian16(quint16 value)
{
    QByteArray b;
    b.append(char(value & 0xFF));
    b.append(char(value >> 8));
    return b;
}

// The program sends each scan twice, the broadcast and the group copy back to back: a request
// within this long of a scan's first copy is its second copy, although this thread may read it
// only after answering the first (a while on a loaded machine). A third is a new scan.
const int CopyWaitMs = 1000;

} // namespace

// ---- SimUnit ----------------------------------------------------------------------------------

SimUnit SimUnit::numbered(int n)
{
    // Derives a distinct MAC and IP from n: 300 gives MAC bytes 01 2C and the last two IP bytes 2
    // and 51. The last byte stays within 1 to 250 and the third starts at 1, clear of the gateway
    // and DNS entries. The addresses are unique for n from 0 to 63749; beyond that the third byte
    // wraps.
    SimUnit unit;
    unit.mac[4] = quint8(n >> 8);
    unit.mac[5] = quint8(n & 0xFF);
    const quint8 ip[4] = {10, 77, quint8(1 + n / 250), quint8(1 + n % 250)};
    std::memcpy(unit.ip, ip, 4);
    const quint8 gateway[4] = {10, 77, 0, 254};
    std::memcpy(unit.gateway, gateway, 4);
    const quint8 dns[4] = {10, 77, 0, 53};
    std::memcpy(unit.dns, dns, 4);
    unit.description = QStringLiteral("Unit %1").arg(n);
    return unit;
}

QString SimUnit::macText() const
{
    return QString::fromLatin1(bytes(mac, 6).toHex(':').toUpper());
}

QByteArray SimUnit::replyFields() const
{
    // A setting listed in readOnly is sent under its twin type number, so field 2 becomes 17 with
    // the same value.
    auto type = [this](int base, int twin) { return readOnly.contains(base) ? twin : base; };
    QByteArray area;
    appendField(area, 1, bytes(mac, 6));
    appendField(area, type(2, 17), bytes(ip, 4));
    appendField(area, type(3, 18), bytes(subnetMask, 4));
    appendField(area, type(4, 19), bytes(gateway, 4));
    appendField(area, type(5, 20), bytes(dns, 4));
    // A negative mode leaves the field out. Otherwise read-only (21) takes precedence over the
    // automatic mode being offered (25), and 6 is the plain case.
    if (ipMode >= 0)
        appendField(area, readOnly.contains(6) ? 21 : autoOffered ? 25 : 6, QByteArray(1, char(ipMode)));
    // Port 0 stands for a unit without this service: the field is missing rather than sent as
    // zero.
    if (webPort)
        appendField(area, type(7, 22), littleEndian16(webPort));
    if (telnetPort)
        appendField(area, type(8, 23), littleEndian16(telnetPort));
    appendField(area, 10, firmwareVersion.toLatin1());
    appendField(area, 11, hardwareVersion.toLatin1());
    appendField(area, 12, productName.toLatin1());
    appendField(area, type(13, 24), description.toLatin1());
    if (identifyState >= 0)
        appendField(area, 15, QByteArray(1, char(identifyState)));
    // The field has no value; its presence alone says that the unit can be rebooted.
    if (acceptsReboot)
        appendField(area, 16, QByteArray());
    // Appended as is, so the caller must encode these bytes as complete fields, unless a malformed
    // reply is wanted. They count in the length and the checksum.
    area.append(extraFields);
    return area;
}

// The checksum adds up the field bytes alone, without the leading 0x21 and the length: an area of
// 07 02 50 00 sums to 0x59 and is sent as 59 00. The area has to fit the one-byte length, so at
// most 255 bytes.
QByteArray SimUnit::reply() const
{
    const QByteArray area = replyFields();
    quint16 sum = 0;
    for (char c : area)
        sum = quint16(sum + quint8(c));
    QByteArray datagram;
    datagram.append(char(0x21));
    datagram.append(char(area.size()));
    datagram.append(area);
    datagram.append(littleEndian16(sum));
    return datagram;
}

// ---- DiscoverySim -----------------------------------------------------------------------------

DiscoverySim::Network DiscoverySim::namespaceNetwork(int namespaceFd, const QString& ownAddress)
{
    // Units and other host share a real broadcast domain here, so replies are broadcast and a
    // foreign scan arrives at the units by itself.
    Network n;
    n.namespaceFd = namespaceFd;
    n.listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    n.replyAddress = QHostAddress(QHostAddress::Broadcast);
    n.groupAddress = QHostAddress(QStringLiteral("225.87.32.145"));
    n.otherHostBind = QHostAddress(ownAddress);
    n.otherHostTarget = QHostAddress(QHostAddress::Broadcast);
    n.otherHostReachesUnits = true;
    n.peerBind = QHostAddress(ownAddress);
    n.programAddress = QHostAddress(VethNamespacePair::hostAddress());
    return n;
}

// Each role gets its own loopback address, as there is no broadcast to share. The other host's
// scan goes to the program's address and misses the units, hence otherHostReachesUnits is false.
// The group address stays unset, which makes start() skip the multicast join.
DiscoverySim::Network DiscoverySim::loopbackNetwork(quint16 requestPort, quint16 replyPort)
{
    Network n;
    n.listenAddress = QHostAddress(QStringLiteral("127.0.0.2"));
    n.replyAddress = QHostAddress(QHostAddress::LocalHost);
    n.otherHostBind = QHostAddress(QStringLiteral("127.0.0.3"));
    n.otherHostTarget = QHostAddress(QHostAddress::LocalHost);
    n.requestPort = requestPort;
    n.replyPort = replyPort;
    n.otherHostReachesUnits = false;
    n.peerBind = QHostAddress(QStringLiteral("127.0.0.19"));
    n.programAddress = QHostAddress(QHostAddress::LocalHost);
    return n;
}

DiscoveryNetwork DiscoverySim::programLoopbackNetwork()
{
    // Binding to port 0 lets the system pick a port; the probe closes on return, leaving the
    // number for the real socket to bind.
    const auto freePort = [] {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        return probe.localPort();
    };
    DiscoveryNetwork network;
    network.bindAddress = QHostAddress(QHostAddress::LocalHost);
    network.broadcastAddress = QHostAddress(QStringLiteral("127.0.0.2"));
    network.groupAddress = QHostAddress(QStringLiteral("127.0.0.2"));
    network.requestPort = freePort();
    // The first probe is closed by now, so the system may hand out the same number again. A failed
    // probe gives 0, which ends the loop instead of repeating it forever.
    do
        network.replyPort = freePort();
    while (network.replyPort != 0 && network.replyPort == network.requestPort);
    return network;
}

DiscoverySim::DiscoverySim() = default;

DiscoverySim::~DiscoverySim()
{
    // The order matters: flood threads use members of this object and must end first, and the
    // sockets are deleted on the thread that made them, before stop() ends it. Deleting m_replies
    // also cancels the timers that at() tied to it.
    stopRequestFlood();
    runOnSimThread([this] {
        delete m_requests;
        delete m_replies;
        delete m_otherHost;
        delete m_peer;
        m_requests = m_replies = m_otherHost = m_peer = nullptr;
    });
    stop();
}

bool DiscoverySim::start(const Network& network, QString* error)
{
    bool ok = false;
    runOnSimThread([&] {
        m_network = network;
        m_clock.start();
        QString why;
        // A socket belongs to the network namespace its thread is in when it is created, so this
        // has to come before the sockets. A negative descriptor stays in the current network.
        if (network.namespaceFd >= 0 && !VethNamespacePair::enter(network.namespaceFd, &why)) {
            if (error)
                *error = why;
            return;
        }
        m_requests = new QUdpSocket;
        m_replies = new QUdpSocket;
        m_otherHost = new QUdpSocket;
        m_peer = new QUdpSocket;
        const auto share = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
        // The request port is bound shared, so that other sockets on it do not block the units.
        // The other three take any free port, so replies do not come from the request port. After
        // a failure the sockets stay allocated until the destructor.
        if (!m_requests->bind(network.listenAddress, network.requestPort, share)
            || !m_replies->bind(network.listenAddress, 0) || !m_otherHost->bind(network.otherHostBind, 0)
            || !m_peer->bind(network.peerBind, 0)) {
            if (error)
                *error = QStringLiteral("bind: %1 / %2 / %3 / %4")
                             .arg(m_requests->errorString(), m_replies->errorString(), m_otherHost->errorString(),
                                  m_peer->errorString());
            return;
        }
        if (network.groupAddress.isMulticast() && !m_requests->joinMulticastGroup(network.groupAddress)) {
            if (error)
                *error = QStringLiteral("join: %1").arg(m_requests->errorString());
            return;
        }
        QObject::connect(m_requests, &QUdpSocket::readyRead, m_requests, [this] { readRequests(); });
        ok = true;
    });
    return ok;
}

void DiscoverySim::readRequests()
{
    // One readyRead can stand for several datagrams, so the queue is emptied here.
    while (m_requests && m_requests->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_requests->receiveDatagram();
        if (!datagram.isValid())
            break;
        // Recognised by address and port together, since another socket may share the address. The
        // conversion lets an IPv4 address match its IPv6-mapped form.
        const bool fromOtherHost = datagram.senderPort() == m_otherHost->localPort()
            && datagram.senderAddress().isEqual(m_otherHost->localAddress(), QHostAddress::ConvertV4MappedToIPv4);
        if (fromOtherHost) {
            // Another host's scan skips dispatchLine(), so it is neither logged nor subject to the
            // rules there.
            m_fromProgram = false;
            answerScan();
            continue;
        }
        // Whatever did not come from m_otherHost counts as the program's. answerScan() reads this
        // flag, so it must be set before the dispatch.
        m_fromProgram = true;
        if (m_network.groupAddress.isMulticast()
            && datagram.destinationAddress().isEqual(m_network.groupAddress, QHostAddress::ConvertV4MappedToIPv4))
            m_groupTtls.append(datagram.hopLimit());
        dispatchLine(datagram.data()); // logged, then rules, then handleLine()
    }
}

// Scans are counted in answerScan() and not listed in m_commands. Other datagrams are recorded
// before they are applied, so commands() also shows those a unit ignores.
bool DiscoverySim::handleLine(const QByteArray& datagram)
{
    if (datagram.isEmpty())
        return true;
    switch (quint8(datagram.at(0))) {
    case 0x20: answerScan(); break;
    case 0x22:
        m_commands.append(datagram);
        applySave(datagram);
        break;
    case 0x24:
        m_commands.append(datagram);
        applyIdentify(datagram);
        break;
    default: m_commands.append(datagram); break;
    }
    return true;
}

void DiscoverySim::answerScan()
{
    int copy = 0; // of the program's scan; 0: another host's
    if (m_fromProgram) {
        const qint64 now = m_clock.elapsed();
        // Requests at 0, 5 and 10 ms make two scans: the third finds both copies in and opens a
        // new one. A lone copy at 0 followed by one at 1200 ms also makes two, because the wait
        // has run out.
        const bool newScan = m_scanCopies >= 2 || m_scanStartMs < 0 || now - m_scanStartMs > CopyWaitMs;
        if (newScan) {
            m_scanStartMs = now;
            m_scanCopies = 0;
        }
        copy = ++m_scanCopies;
        if (newScan) {
            ++m_scans;
            // Silence is decided once per scan, so both copies of it find the same units quiet.
            for (int i = 0; i < m_silentScans.size(); ++i) {
                // A count of 2 silences two scans and then reaches 0; a negative count is never
                // lowered, so that unit stays quiet until silence() changes it.
                int& left = m_silentScans[i];
                m_silentNow[i] = left != 0;
                if (left > 0)
                    --left;
            }
        }
    }
    QList<QByteArray> replies;
    for (int i = 0; i < m_units.size(); ++i) {
        // Another host's scan does not update m_silentNow, so it finds the same units quiet as the
        // program's last scan did.
        if (!m_silentNow.at(i))
            replies.append(m_units.at(i).reply());
    }

    if (copy > 0 && m_peerRequests != PeerRequests::None) {
        // The scan's events one gap apart, counted from its first copy: the peer's request(s)
        // and the replies to each copy in their places.
        const QList<QByteArray> answer = m_queued + replies;
        // Cleared once taken, so the queued datagrams go out with one copy and are not repeated
        // with the second.
        m_queued.clear();
        int repliesSlot = copy;
        // With a gap of 100 ms, BetweenCopies gives replies at 0, the peer at 100 and replies at
        // 200. The other modes give the peer at 0 and replies at 100 and 200; CopiesAroundReplies
        // adds a second peer request at 300. The reply spread is not used here.
        if (m_peerRequests == PeerRequests::BetweenCopies) {
            repliesSlot = copy == 1 ? 0 : 2;
            if (copy == 1)
                at(1, [this] { sendPeerRequest(); });
        } else if (copy == 1) {
            at(0, [this] { sendPeerRequest(); });
            if (m_peerRequests == PeerRequests::CopiesAroundReplies)
                at(3, [this] { sendPeerRequest(); });
        }
        at(repliesSlot, [this, answer] {
            for (const QByteArray& datagram : answer)
                sendReply(datagram);
        });
        return;
    }

    for (const QByteArray& datagram : qAsConst(m_queued))
        sendReply(datagram);
    m_queued.clear();
    for (int i = 0; i < replies.size(); ++i) {
        // Spreads replies evenly from first to last: three over 100 ms leave at 0, 50 and 100. A
        // single reply goes at once, which also avoids dividing by zero.
        const int delay = replies.size() > 1 ? m_spreadMs * i / (replies.size() - 1) : 0;
        if (delay <= 0) {
            sendReply(replies.at(i));
        } else {
            // The lambda keeps its own copy, because the list is gone by the time the timer fires.
            const QByteArray datagram = replies.at(i);
            schedule(delay, [this, datagram] { sendReply(datagram); });
        }
    }
}

// Without a socket, before start() or during teardown, this does nothing. The counter includes
// queued datagrams and those from sendToProgram(), not just scan answers.
void DiscoverySim::sendReply(const QByteArray& datagram)
{
    if (!m_replies)
        return;
    m_replies->writeDatagram(datagram, m_network.replyAddress, m_network.replyPort);
    ++m_repliesSent;
}

void DiscoverySim::sendPeerRequest()
{
    if (m_peer)
        m_peer->writeDatagram(QByteArray("\x20\x00\x00\x00", 4), m_network.programAddress, m_network.requestPort);
}

// Runs `task` on this thread `slot` peer gaps after the first copy of the program's last scan
// came (at once when that time has passed).
void DiscoverySim::at(int slot, const std::function<void()>& task)
{
    // Counting from the first copy keeps the slots in place even if the second is read late: scan
    // at 1000, slot 2, gap 50 and now 1030 leaves 70 ms.
    const qint64 due = m_scanStartMs + qint64(slot) * m_peerGapMs - m_clock.elapsed();
    if (due <= 0)
        task();
    else
        QTimer::singleShot(int(due), m_replies, task);
}

// `mac` must point to six readable bytes. If two units share a MAC, the first one is found.
int DiscoverySim::indexOfMac(const char* mac) const
{
    for (int i = 0; i < m_units.size(); ++i) {
        if (std::memcmp(m_units.at(i).mac, mac, 6) == 0)
            return i;
    }
    return -1;
}

// Collects the changes in a copy of the unit and stores it after the last field, so a datagram
// that breaks off or names an unknown MAC changes nothing.
void DiscoverySim::applySave(const QByteArray& datagram)
{
    if (!m_applySaves || datagram.size() < 4)
        return;
    const int n = quint8(datagram.at(1));
    // Besides the n field bytes there are four more: type, length and the two checksum bytes.
    if (datagram.size() < n + 4)
        return;
    int index = -1;
    SimUnit changed;
    for (int pos = 2; pos + 2 <= 2 + n;) {
        const int type = quint8(datagram.at(pos));
        const int len = quint8(datagram.at(pos + 1));
        if (pos + 2 + len > 2 + n)
            return;
        const char* value = datagram.constData() + pos + 2;
        // The MAC picks the unit, so fields ahead of it are skipped. A second MAC field would
        // start again from that unit's stored values and drop the changes made so far.
        if (type == 1 && len == 6) {
            index = indexOfMac(value);
            if (index < 0)
                return;
            changed = m_units.at(index);
        } else if (index >= 0) {
            switch (type) {
            case 2: std::memcpy(changed.ip, value, 4); break;
            case 3: std::memcpy(changed.subnetMask, value, 4); break;
            case 4: std::memcpy(changed.gateway, value, 4); break;
            case 5: std::memcpy(changed.dns, value, 4); break;
            case 6: changed.ipMode = quint8(value[0]); break;
            case 7: changed.webPort = quint16(quint8(value[0]) | quint8(value[1]) << 8); break;
            case 8: changed.telnetPort = quint16(quint8(value[0]) | quint8(value[1]) << 8); break;
            // A description padded with zero bytes ends at the first of them.
            case 13: changed.description = QString::fromLatin1(value, int(qstrnlen(value, uint(len)))); break;
            default: break;
            }
        }
        pos += 2 + len;
    }
    if (index >= 0)
        m_units[index] = changed;
}

void DiscoverySim::applyIdentify(const QByteArray& datagram)
{
    // 24 0B 01 06 m0..m5 0F 01 v sLo sHi
    if (datagram.size() != 15 || quint8(datagram.at(2)) != 1 || quint8(datagram.at(10)) != 15)
        return;
    const int index = indexOfMac(datagram.constData() + 4);
    // A unit that does not report an identify state ignores the command. setApplySaves(false) does
    // not hold this back.
    if (index >= 0 && m_units.at(index).identifyState >= 0)
        m_units[index].identifyState = quint8(datagram.at(12));
}

// ---- Thread-safe access -----------------------------------------------------------------------

void DiscoverySim::addUnit(const SimUnit& unit)
{
    // The unit answers from the next request on, which may be the second copy of a scan already
    // under way; addUnitFromNextScan() avoids that.
    runOnSimThread([&] {
        m_units.append(unit);
        m_silentScans.append(0);
        m_silentNow.append(false);
    });
}

int DiscoverySim::addUnitFromNextScan(const SimUnit& unit)
{
    int first = 0;
    runOnSimThread([&] {
        m_units.append(unit);
        m_silentScans.append(0);
        // Quiet for the rest of the current scan, while the zero count above makes the next scan
        // switch it on. With three scans so far the result is 4, the first scan it answers.
        m_silentNow.append(true);
        first = m_scans + 1;
    });
    return first;
}

// Replacing the units also forgets any silence set for the old ones.
void DiscoverySim::setUnits(const QList<SimUnit>& units)
{
    runOnSimThread([&] {
        m_units = units;
        m_silentScans = QList<int>();
        m_silentNow = QList<bool>();
        for (int i = 0; i < units.size(); ++i) {
            m_silentScans.append(0);
            m_silentNow.append(false);
        }
    });
}

QList<SimUnit> DiscoverySim::units() const
{
    QList<SimUnit> units;
    runOnSimThread([&] { units = m_units; });
    return units;
}

SimUnit DiscoverySim::unit(int index) const
{
    SimUnit unit;
    // An index out of range gives a default-constructed unit.
    runOnSimThread([&] { unit = m_units.value(index); });
    return unit;
}

void DiscoverySim::changeUnit(int index, const std::function<void(SimUnit&)>& change)
{
    runOnSimThread([&] {
        if (index >= 0 && index < m_units.size())
            change(m_units[index]);
    });
}

// A non-zero count takes effect with the program's next scan, where m_silentNow is worked out; 0
// lets the unit speak again at once, even for the second copy of the current scan.
void DiscoverySim::silence(int index, int scans)
{
    runOnSimThread([&] {
        if (index >= 0 && index < m_silentScans.size()) {
            m_silentScans[index] = scans < 0 ? -1 : scans;
            if (scans == 0)
                m_silentNow[index] = false;
        }
    });
}

void DiscoverySim::setApplySaves(bool apply)
{
    runOnSimThread([&] { m_applySaves = apply; });
}

void DiscoverySim::setReplySpread(int ms)
{
    runOnSimThread([&] { m_spreadMs = ms; });
}

void DiscoverySim::queueBeforeNextReplies(const QList<QByteArray>& datagrams)
{
    runOnSimThread([&] { m_queued.append(datagrams); });
}

void DiscoverySim::sendToProgram(const QByteArray& datagram)
{
    runOnSimThread([&] { sendReply(datagram); });
}

void DiscoverySim::scanAsOtherHost()
{
    bool unitsHeardIt = true;
    runOnSimThread([&] {
        const QByteArray scan("\x20\x00\x00\x00", 4);
        m_otherHost->writeDatagram(scan, m_network.otherHostTarget, m_network.requestPort);
        unitsHeardIt = m_network.otherHostReachesUnits;
    });
    // Where the units cannot hear the datagram they are made to answer directly. Doing so in the
    // other case would answer one scan twice.
    if (!unitsHeardIt)
        answerOtherHostScan();
}

// With the flag off, the answer counts as no scan, uses up no silence and triggers no peer
// requests.
void DiscoverySim::answerOtherHostScan()
{
    runOnSimThread([this] {
        m_fromProgram = false;
        answerScan();
    });
}

void DiscoverySim::setPeerRequests(PeerRequests when, int gapMs)
{
    runOnSimThread([&] {
        m_peerRequests = when;
        m_peerGapMs = gapMs;
    });
}

void DiscoverySim::startRequestFlood(int maxMs, int senders)
{
    // An earlier flood has to be joined before its stop flag and counters are reset, or its
    // threads would run on and mix into the new counts.
    stopRequestFlood();
    Network network;
    runOnSimThread([&] { network = m_network; });
    m_floodStop = false;
    m_floodSent = 0;
    m_floodSenders = senders;
    for (int i = 0; i < senders; ++i) {
        QHostAddress from = network.otherHostBind;
        // On loopback each sender gets an address of its own, counting up from the other host's:
        // three senders end in 3, 4 and 5. Elsewhere they share one address and differ by port.
        if (from.isLoopback())
            from = QHostAddress(from.toIPv4Address() + quint32(i));
        m_flood.emplace_back([this, network, from, maxMs] {
            // Namespace membership is per thread, so each sender enters it for itself.
            if (network.namespaceFd < 0 || VethNamespacePair::enter(network.namespaceFd)) {
                QUdpSocket socket;
                if (socket.bind(from, 0)) {
                    const QByteArray scan("\x20\x00\x00\x00", 4);
                    QElapsedTimer clock;
                    clock.start();
                    while (!m_floodStop && clock.elapsed() < maxMs) {
                        // The stop flag and the clock are checked once per 64 sends, so a stop
                        // takes effect after the current burst.
                        for (int burst = 0; burst < 64; ++burst) {
                            if (socket.writeDatagram(scan, network.otherHostTarget, network.requestPort) == scan.size())
                                ++m_floodSent;
                        }
                    }
                }
            }
            // Reached even if entering or binding failed, so the number of running senders comes
            // down to 0 in any case.
            --m_floodSenders;
        });
    }
}

void DiscoverySim::stopRequestFlood()
{
    m_floodStop = true;
    // A std::thread that is destroyed while joinable terminates the process, so the threads are
    // joined before the list is cleared. With no flood running this does nothing.
    for (std::thread& sender : m_flood) {
        if (sender.joinable())
            sender.join();
    }
    m_flood.clear();
}

// Counts the program's scans, with both copies of a scan as one.
int DiscoverySim::scanCount() const
{
    int count = 0;
    runOnSimThread([&] { count = m_scans; });
    return count;
}

QList<int> DiscoverySim::groupCopyTtls() const
{
    QList<int> ttls;
    runOnSimThread([&] { ttls = m_groupTtls; });
    return ttls;
}

int DiscoverySim::repliesSent() const
{
    int count = 0;
    runOnSimThread([&] { count = m_repliesSent; });
    return count;
}

bool DiscoverySim::waitForScans(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The count is checked before the deadline, so a scan that arrived in time is not reported as
    // a timeout.
    while (scanCount() < count) {
        if (deadline.hasExpired())
            return false;
        // Keeps the calling thread's event loop turning, so a program living on that thread can go
        // on sending the scans waited for.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

QList<QByteArray> DiscoverySim::commands() const
{
    QList<QByteArray> commands;
    runOnSimThread([&] { commands = m_commands; });
    return commands;
}
