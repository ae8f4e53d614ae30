/*
 * Drives simulated serial and network devices through real client ends: a QSerialPort on a pty, a
 * QTcpSocket or a QUdpSocket. A test configures a simulator, starts one or more transports,
 * connects, writes requests, and compares the bytes that come back with the simulator's own logs.
 * The simulator works on its own thread, so the test side polls with a time-out instead of
 * assuming that a change has already been seen. EchoDevice adds built-in answers where a test
 * needs them, and the data-driven tests pass a Setup function that configures the simulator before
 * it starts. The serial port registry is shared by the tests and is emptied after each one.
 */
#include "plexatest.h"
#include "serialports.h"
#include "simdevice.h"
#include "timescale.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QSerialPort>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Test fixture: the smallest family simulator. It answers the firmware query from its own logic
// and takes an 8-byte binary block after "#UPLOAD" (answered "C", then ACK), the way a YMODEM or
// boot-loader exchange switches a text link to binary and back.
class EchoDevice : public SimDevice
{
public:
    // Stopping here ends the simulator's work while m_uploaded and the two overrides still exist.
    // By the time the base destructor runs, the derived part is already gone.
    ~EchoDevice() override { stop(); }

    // Fetches the block through the simulator thread, which owns m_uploaded, so the test thread
    // never reads it during an append. The lambda fills a local by reference, so this relies on
    // runOnSimThread() returning only after the lambda has run.
    QByteArray uploaded() const
    {
        QByteArray copy;
        runOnSimThread([&] { copy = m_uploaded; });
        return copy;
    }

protected:
    // Returning true marks the line as answered. False passes it on, so that the default reply, if
    // one is set, can answer it. Rules added by a test come before this method.
    bool handleLine(const QByteArray& line) override
    {
        if (line == "#GET_FW") {
            reply("FW VERSION 1.2.3\r\n>");
            return true;
        }
        if (line == "#UPLOAD") {
            // A second upload must not start with the bytes of the first, or the count of 8 would
            // be reached too early.
            m_uploaded.clear();
            // The mode changes before this method returns, because the binary block may already
            // have arrived in the same read as the command. Those bytes must go to handleBytes().
            setLineMode(false);
            reply("C");
            return true;
        }
        return false;
    }

    // The block may arrive in several pieces, so they are collected until 8 bytes are there. With
    // pieces of 3 and 5 bytes, the first gets no answer and the second brings the ACK. A piece
    // that passes 8 is stored whole.
    void handleBytes(const QByteArray& data) override
    {
        m_uploaded.append(data);
        if (m_uploaded.size() >= 8) {
            // Line mode is back before the ACK goes out, so a client that sends its next command
            // on seeing the ACK has it read as a line.
            setLineMode(true);
            reply("\x06");
        }
    }

private:
    QByteArray m_uploaded; // simulator thread only
};

using Setup = std::function<void(SimDevice&)>;

// Upper limit in milliseconds for waits that end as soon as their condition holds, so a large
// value costs time only when something fails.
const int kTimeout = 10000;

// Collects what `client` receives until `count` bytes have come (or the time-out passes).
QByteArray readAtLeast(QIODevice* client, int count, int timeoutMs = kTimeout)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Reading comes before the check, so even a time-out of 0 takes what is already there. The
        // result may be longer than `count`, which lets a comparison catch surplus bytes, and a
        // `count` of 0 returns after a single read.
        got += client->readAll();
        if (got.size() >= count || deadline.hasExpired())
            return got;
        // qWait() runs the event loop, which the socket or port needs to take in new data.
        QTest::qWait(5);
    }
}

std::unique_ptr<QSerialPort> openSerial(const QString& portName)
{
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    port->setBaudRate(115200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // A failure is only logged and the closed port is still returned, so a caller that depends on
    // the link checks isOpen().
    if (!port->open(QIODevice::ReadWrite))
        qWarning("cannot open %s: %s", qPrintable(portName), qPrintable(port->errorString()));
    return port;
}

std::unique_ptr<QTcpSocket> connectTcp(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Success means that the system has completed the connection. The simulator may not have
    // accepted it yet, so tests that depend on that wait for peerCount() as well.
    if (!socket->waitForConnected(kTimeout))
        qWarning("cannot connect to port %u: %s", port, qPrintable(socket->errorString()));
    return socket;
}

// Starts `sim` on `transport` ("pty" or "tcp") and returns a connected client.
std::unique_ptr<QIODevice> startAndConnect(SimDevice& sim, const QString& transport)
{
    // A null result means that the simulator did not start. A client that failed to open or
    // connect is still returned, with a warning in the log.
    if (transport == QLatin1String("pty")) {
        if (!sim.startPty())
            return nullptr;
        return openSerial(sim.portName());
    }
    if (!sim.startTcp())
        return nullptr;
    auto client = connectTcp(sim.tcpPort());
    // The simulator must have taken the connection before a reply can find it.
    if (!QTest::qWaitFor([&] { return sim.peerCount() == 1; }, kTimeout))
        qWarning("the simulator never saw the connection");
    return client;
}

bool clientSawClose(QIODevice* client)
{
    // Accepts a QTcpSocket or a QSerialPort. Both learn of a close while events are processed, so
    // callers poll this function instead of asking once.
    if (auto* socket = qobject_cast<QTcpSocket*>(client))
        return socket->state() == QAbstractSocket::UnconnectedState;
    // A vanished pty reads as end of file, which QSerialPort reports as a read error (a real
    // unplugged USB port gives a resource error).
    auto* port = qobject_cast<QSerialPort*>(client);
    return port->error() == QSerialPort::ReadError || port->error() == QSerialPort::ResourceError;
}

} // namespace

// Lets QTest carry a Setup in a data column and QFETCH take it out again. It stands outside the
// unnamed namespace because the macro specializes a Qt template, which has to be done at global
// scope.
Q_DECLARE_METATYPE(Setup)

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // port left registered does not show up in the next test's listing.
    void cleanup() { SerialPortLister::clearRegisteredPorts(); }

    void serialSettingsReadBack();
    void portRegistration();
    void lineRules_data();
    void lineRules();
    void faults_data();
    void faults();
    void chunkedReplyArrivesInPieces();
    void rawModeAfterCommand();
    void replyGoesToRequesterPushGoesToAll();
    void udpDatagrams_data();
    void udpDatagrams();
    void keepsAnsweringWhileTestThreadBlocks();
    void disconnectAllDropsEveryLink();
    void scheduledTaskRunsUnlessStopped();
};

void TestSimulator::serialSettingsReadBack()
{
    EchoDevice sim;
    QVERIFY(sim.startPty());
    auto port = openSerial(sim.portName());
    QVERIFY(port->isOpen());
    // Polled, because the simulator notices the client's settings in its own time.
    QTRY_COMPARE_WITH_TIMEOUT(sim.serialSettings().toString(), QStringLiteral("115200 8N1"), kTimeout);

    port->write("#GET_FW\r");
    // The answer is 19 bytes: 16 of text, CR, LF and the prompt.
    QCOMPARE(readAtLeast(port.get(), 19), QByteArray("FW VERSION 1.2.3\r\n>"));

    // The program changes the framing of the open port; the simulator sees the new settings.
    QVERIFY(port->setBaudRate(9600));
    QVERIFY(port->setStopBits(QSerialPort::TwoStop));
    QVERIFY(port->setFlowControl(QSerialPort::HardwareControl));
    // The text form covers rate and framing but not flow control, which is why the flag is checked
    // separately below.
    QTRY_COMPARE_WITH_TIMEOUT(sim.serialSettings().toString(), QStringLiteral("9600 8N2"), kTimeout);
    QVERIFY(sim.serialSettings().hardwareFlowControl);
    // Linux ptys keep 8 data bits and no parity whatever is asked (QSerialPort reports the
    // refusal), so only rate, stop bits and flow control can be checked through a pty.
    QVERIFY(!port->setParity(QSerialPort::EvenParity));
    // The refused parity leaves an error on the port, which is cleared before the port is used
    // further.
    port->clearError();
    QVERIFY(port->setFlowControl(QSerialPort::NoFlowControl));

    // A unit fixed at 115200 hears nothing sensible at 9600 ...
    sim.setRequiredBaudRate(115200);
    // Without this, the "#GET_FW" from the start of the test would satisfy the wait below and also
    // appear in requests().
    sim.clearLog();
    port->write("#GET_FW\r");
    QVERIFY(sim.waitForReceived("#GET_FW\r", kTimeout));
    QVERIFY(!port->waitForReadyRead(200));
    // The raw bytes were logged as received, but at the wrong rate they were not accepted as a
    // request.
    QVERIFY(sim.requests().isEmpty());
    // ... and answers once the program is back at its rate.
    QVERIFY(port->setBaudRate(115200));
    // The request must not go out before the simulator has seen the new rate, or it would be
    // ignored like the one before.
    QTRY_COMPARE_WITH_TIMEOUT(sim.serialSettings().baudRate, 115200, kTimeout);
    port->write("#GET_FW\r");
    QCOMPARE(readAtLeast(port.get(), 19), QByteArray("FW VERSION 1.2.3\r\n>"));
}

void TestSimulator::portRegistration()
{
    SerialPortEntry identity;
    identity.description = QStringLiteral("Velmo EDID Booster");
    identity.manufacturer = QStringLiteral("Velmo");
    identity.serialNumber = QStringLiteral("VB0042");
    identity.vendorId = 0x0483;
    identity.productId = 0x5740;
    identity.hasVendorId = true;
    identity.hasProductId = true;

    // Returns a copy, so the entry stays usable after the listing it came from is gone. Null means
    // that the port is not listed.
    auto findPort = [](const QString& name) -> std::unique_ptr<SerialPortEntry> {
        for (const SerialPortEntry& e : SerialPortLister::availablePorts()) {
            if (e.portName == name)
                return std::make_unique<SerialPortEntry>(e);
        }
        return nullptr;
    };

    SimDevice sim;
    QVERIFY(sim.startPty(identity));
    const QString path = sim.portName();
    QVERIFY(path.startsWith(QLatin1String("/dev/")));
    QVERIFY(QFile::exists(path));

    const auto listed = findPort(path);
    QVERIFY(listed);
    // The identity above sets neither portName nor systemLocation. Both come from the simulator
    // and hold the path of the pty.
    QCOMPARE(listed->systemLocation, path);
    QCOMPARE(listed->description, identity.description);
    QCOMPARE(listed->manufacturer, identity.manufacturer);
    QCOMPARE(listed->serialNumber, identity.serialNumber);
    QCOMPARE(listed->vendorId, quint16(0x0483));
    QCOMPARE(listed->productId, quint16(0x5740));
    QVERIFY(listed->hasVendorId && listed->hasProductId);

    // Restarting replaces the registration (the kernel may hand out the same pts number again).
    QVERIFY(sim.startPty(identity));
    const QString second = sim.portName();
    int listings = 0;
    for (const SerialPortEntry& e : SerialPortLister::availablePorts()) {
        // An entry under the old name is accepted only if the new pty got the same name. In that
        // case the count below shows that the old registration was replaced and not doubled.
        QVERIFY(e.portName != path || path == second);
        listings += e.portName == second ? 1 : 0;
    }
    QCOMPARE(listings, 1);

    sim.stop();
    // Stopping takes back all three signs of the port: its listing, its name and its open state.
    QVERIFY(!findPort(second));
    QVERIFY(sim.portName().isEmpty());
    QVERIFY(!sim.isOpen(SimDevice::Transport::Pty));
}

void TestSimulator::lineRules_data()
{
    // `setup` runs before the simulator starts, the items of `writes` are sent one at a time, and
    // `expected` is everything the client receives, joined together.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("exact") << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_IP").reply("IP 10.0.0.5\r\n>")); })
                           << QByteArrayList {"#GET_IP\r"} << QByteArray("IP 10.0.0.5\r\n>");
    QTest::newRow("exact does not take a longer line")
        << Setup([](SimDevice& s) {
               // "#GET_IP" begins with "#GET", so a match on the beginning alone would answer
               // "wrong".
               s.addRule(SimRule::exact("#GET").reply("wrong"));
               s.setDefaultReply("ERR\r\n>");
           })
        << QByteArrayList {"#GET_IP\r"} << QByteArray("ERR\r\n>");
    QTest::newRow("prefix") << Setup([](SimDevice& s) { s.addRule(SimRule::prefix("#SET_").reply("OK\r\n>")); })
                            << QByteArrayList {"#SET_OUT 2\r"} << QByteArray("OK\r\n>");
    QTest::newRow("regex with a computed reply")
        << Setup([](SimDevice& s) {
               // The function receives the line without its terminator, so for "#GET_OUT 3" the
               // last character is "3" and the reply is "OUT 3".
               s.addRule(SimRule::regex("^#GET_OUT (\\d)$").respond([](const QString& line) {
                   return "OUT " + line.right(1).toLatin1() + "\r\n>";
               }));
           })
        << QByteArrayList {"#GET_OUT 3\r"} << QByteArray("OUT 3\r\n>");
    QTest::newRow("newest rule wins")
        << Setup([](SimDevice& s) {
               // Both rules match "#GET_IP", so the answer shows which one is asked first: the
               // rule added last.
               s.addRule(SimRule::prefix("#GET").reply("old"));
               s.addRule(SimRule::exact("#GET_IP").reply("new"));
           })
        << QByteArrayList {"#GET_IP\r"} << QByteArray("new");
    QTest::newRow("a used-up rule gives way")
        << Setup([](SimDevice& s) {
               s.addRule(SimRule::exact("#A").reply("later;"));
               // As the newest rule this one takes the first "#A", and its single use is then
               // spent. The second and third "#A" fall through to the older rule.
               s.addRule(SimRule::exact("#A").reply("first;").times(1));
           })
        << QByteArrayList {"#A\r#A\r#A\r"} << QByteArray("first;later;later;");
    // The default reply is set but not used, because EchoDevice answers the line before the
    // default is considered.
    QTest::newRow("family logic answers what no rule takes")
        << Setup([](SimDevice& s) { s.setDefaultReply("ERR"); }) << QByteArrayList {"#GET_FW\r"}
        << QByteArray("FW VERSION 1.2.3\r\n>");
    QTest::newRow("a rule overrides the family logic")
        << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_FW").reply("FW 9\r\n>")); })
        << QByteArrayList {"#GET_FW\r"} << QByteArray("FW 9\r\n>");
    QTest::newRow("line split over two reads")
        << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_IP").reply("ip")); })
        << QByteArrayList {"#GET", "_IP\r"} << QByteArray("ip");
    QTest::newRow("two lines in one read")
        << Setup([](SimDevice& s) {
               s.addRule(SimRule::exact("#A").reply("a;"));
               s.addRule(SimRule::exact("#B").reply("b;"));
           })
        << QByteArrayList {"#A\r#B\r"} << QByteArray("a;b;");
    QTest::newRow("a delayed reply holds back the next")
        << Setup([](SimDevice& s) {
               // "#FAST" has no delay of its own, but its reply waits behind the slow one. If
               // replies went out as soon as they were due, the client would read "fast;slow;".
               s.addRule(SimRule::exact("#SLOW").reply("slow;").after(5000));
               s.addRule(SimRule::exact("#FAST").reply("fast;"));
           })
        << QByteArrayList {"#SLOW\r#FAST\r"} << QByteArray("slow;fast;");
    QTest::newRow("terminator \\r\\n")
        << Setup([](SimDevice& s) {
               // Both characters must be consumed as one terminator. If CR alone ended a line, the
               // second line would begin with LF and the exact rule for "#B" would not match.
               s.setTerminator("\r\n");
               s.addRule(SimRule::exact("#A").reply("a;"));
               s.addRule(SimRule::exact("#B").reply("b;"));
           })
        << QByteArrayList {"#A\r\n#B\r\n"} << QByteArray("a;b;");
    QTest::newRow("terminator \\n\\r, split inside it")
        << Setup([](SimDevice& s) {
               s.setTerminator("\n\r");
               s.addRule(SimRule::exact("#A").reply("a;"));
               s.addRule(SimRule::exact("#B").reply("b;"));
           })
        << QByteArrayList {"#A\n", "\r#B\n\r"} << QByteArray("a;b;");
}

// The rules engine is the same whatever the link; it is driven over TCP here.
void TestSimulator::lineRules()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArrayList, writes);
    QFETCH(QByteArray, expected);

    // EchoDevice and not a plain SimDevice, because some rows test how rules and the device's own
    // answers rank.
    EchoDevice sim;
    setup(sim);
    auto client = startAndConnect(sim, QStringLiteral("tcp"));
    QVERIFY(client);
    // Holds everything sent so far, so the wait for a later piece cannot be met by an earlier one.
    QByteArray sent;
    for (const QByteArray& piece : writes) {
        client->write(piece);
        sent += piece;
        // Make the simulator see each piece as its own read.
        QVERIFY(sim.waitForReceived(sent, kTimeout));
    }
    const QByteArray got = readAtLeast(client.get(), expected.size());
    QCOMPARE(got, expected);
    // readAtLeast() returns once enough bytes are there, so this short wait catches a surplus
    // reply that comes after them.
    QVERIFY(!client->waitForReadyRead(50));
    QCOMPARE(client->readAll(), QByteArray());
}

void TestSimulator::faults_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("closes");

    // Each fault gets one row per transport, since a close looks different on a pty and on a
    // socket. `closes` tells faults() which outcome to check.
    for (const QString& transport : {QStringLiteral("pty"), QStringLiteral("tcp")}) {
        const QByteArray t = transport.toLatin1();
        // The rule also takes "#GET_FW" away from EchoDevice, which would otherwise answer it.
        QTest::addRow("%s: silence", t.constData())
            << transport << Setup([](SimDevice& s) { s.addRule(SimRule::any().silence()); }) << QByteArray() << false;
        QTest::addRow("%s: garbage", t.constData())
            << transport << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_FW").garbage()); })
            << SimRule::defaultGarbage() << false;
        // Only the first 6 of the reply's 19 bytes are sent, which gives "FW VER".
        QTest::addRow("%s: partial", t.constData())
            << transport
            << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_FW").reply("FW VERSION 1.2.3\r\n>").partial(6)); })
            << QByteArray("FW VER") << false;
        QTest::addRow("%s: reply then close", t.constData())
            << transport << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_FW").reply("BYE\r\n").thenClose()); })
            << QByteArray("BYE\r\n") << true;
        QTest::addRow("%s: close without a word", t.constData())
            << transport << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_FW").silence().thenClose()); })
            << QByteArray() << true;
    }
}

void TestSimulator::faults()
{
    QFETCH(QString, transport);
    QFETCH(Setup, setup);
    QFETCH(QByteArray, expected);
    QFETCH(bool, closes);

    EchoDevice sim;
    setup(sim);
    auto client = startAndConnect(sim, transport);
    QVERIFY(client && client->isOpen());
    // Kept now, because the simulator may no longer give the name once the port is gone.
    const QString portName = sim.portName();

    client->write("#GET_FW\r");
    // For the silent rows `expected` is empty and readAtLeast() returns at once, so this wait is
    // what proves that the unit heard the request.
    QVERIFY(sim.waitForRequest(QStringLiteral("#GET_FW"), kTimeout));
    QCOMPARE(readAtLeast(client.get(), expected.size()), expected);

    if (closes) {
        QTRY_VERIFY_WITH_TIMEOUT(clientSawClose(client.get()), kTimeout);
        QCOMPARE(sim.peerCount(), 0);
        if (transport == QLatin1String("pty")) {
            QVERIFY(!sim.isOpen(SimDevice::Transport::Pty)); // unplugged: gone from the port list
            for (const SerialPortEntry& e : SerialPortLister::availablePorts())
                QVERIFY(e.portName != portName);
        } else {
            QVERIFY(sim.isOpen(SimDevice::Transport::Tcp)); // the unit still listens
            auto again = connectTcp(sim.tcpPort());
            QCOMPARE(again->state(), QAbstractSocket::ConnectedState);
        }
    } else {
        // The client waits for the rest of a reply (or any reply) and times out.
        QVERIFY(!client->waitForReadyRead(200));
        QCOMPARE(client->readAll(), QByteArray());
        // A silent or broken reply must leave the link up, which sets these faults apart from a
        // close.
        QVERIFY(!clientSawClose(client.get()));
    }
}

void TestSimulator::chunkedReplyArrivesInPieces()
{
    // Gaps long in real time, so even a loaded machine sees the first piece on its own.
    const int gapMs = int(1000 / TimeScale::factor());
    SimDevice sim;
    // Dividing the gap by the time factor cancels the simulator's scaling: at 0.25 it is 4000,
    // which again lasts one real second. The 11 bytes leave as "FW 1", ".2.3" and the last three.
    sim.addRule(SimRule::exact("#GET_FW").reply("FW 1.2.3\r\n>").chunked(4, gapMs));
    QVERIFY(sim.startPty());
    auto port = openSerial(sim.portName());
    QVERIFY(port->isOpen());

    port->write("#GET_FW\r");
    QVERIFY(port->waitForReadyRead(kTimeout));
    // Must be exactly the first chunk. More bytes here would mean that the gap was not kept.
    QCOMPARE(port->readAll(), QByteArray("FW 1"));
    QCOMPARE(readAtLeast(port.get(), 7), QByteArray(".2.3\r\n>"));
}

void TestSimulator::rawModeAfterCommand()
{
    EchoDevice sim;
    QVERIFY(sim.startPty());
    auto port = openSerial(sim.portName());
    QVERIFY(port->isOpen());

    // The command and the binary block in one write: the bytes after the line must reach the
    // binary handler, terminators and NULs included, and not be taken for lines.
    const QByteArray block("\x01\r\x00\xfe#GET", 8);
    // The block is 8 bytes, 01 0D 00 FE and "#GET", just enough for handleBytes() to acknowledge
    // it. Its length is given explicitly because the NUL would otherwise end the literal after two
    // bytes.
    port->write("#UPLOAD\r" + block);
    QCOMPARE(readAtLeast(port.get(), 2), QByteArray("C\x06"));
    // The bytes are stored before the ACK is sent, so the block is complete once the client has
    // read the ACK.
    QCOMPARE(sim.uploaded(), block);
    QCOMPARE(sim.requests(), QStringList {QStringLiteral("#UPLOAD")});

    // Back in line mode.
    port->write("#GET_FW\r");
    QCOMPARE(readAtLeast(port.get(), 19), QByteArray("FW VERSION 1.2.3\r\n>"));
}

void TestSimulator::replyGoesToRequesterPushGoesToAll()
{
    SimDevice sim;
    // The delay keeps the reply pending while the test pushes its event, so the order of the two
    // can be checked.
    sim.addRule(SimRule::exact("#GET_FW").reply("FW 1\r\n").after(200));
    QVERIFY(sim.startTcp());
    auto a = connectTcp(sim.tcpPort());
    auto b = connectTcp(sim.tcpPort());
    // Both clients must be known to the simulator before the push, or one of them could miss it.
    QTRY_COMPARE_WITH_TIMEOUT(sim.peerCount(), 2, kTimeout);

    a->write("#GET_FW\r");
    QVERIFY(sim.waitForRequest(QStringLiteral("#GET_FW"), kTimeout));
    // Unsolicited bytes queue behind the reply already on its way to `a`.
    sim.push("EVENT\r\n");
    // 13 bytes are the 6 of the reply and the 7 of the event. Client `b` gets only those 7.
    QCOMPARE(readAtLeast(a.get(), 13), QByteArray("FW 1\r\nEVENT\r\n"));
    QCOMPARE(readAtLeast(b.get(), 7), QByteArray("EVENT\r\n"));
    QVERIFY(!b->waitForReadyRead(50));
}

void TestSimulator::udpDatagrams_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArrayList>("datagrams");

    QTest::newRow("text request") << Setup([](SimDevice& s) { s.addRule(SimRule::exact("#GET_FW").reply("FW 1")); })
                                  << QByteArray("#GET_FW\r") << QByteArrayList {"FW 1"};
    QTest::newRow("binary request, raw handler")
        << Setup([](SimDevice& s) {
               s.setLineMode(false);
               // The handler refers to the simulator it is installed in, which lives for the whole
               // row. The CR inside the request must not end a line, so 00 01 0D FF comes back
               // reversed as FF 0D 01 00.
               s.setRawHandler([&s](const QByteArray& data) {
                   QByteArray answer(data);
                   std::reverse(answer.begin(), answer.end());
                   s.reply(answer);
               });
           })
        << QByteArray("\x00\x01\r\xff", 4) << QByteArrayList {QByteArray("\xff\r\x01\x00", 4)};
    // The request has no terminator, so a datagram counts as a line by itself. Ten bytes in chunks
    // of 4 give datagrams of 4, 4 and 2.
    QTest::newRow("each chunk is a datagram")
        << Setup([](SimDevice& s) { s.addRule(SimRule::any().reply("ABCDEFGHIJ").chunked(4, 0)); })
        << QByteArray("?") << QByteArrayList {"ABCD", "EFGH", "IJ"};
}

void TestSimulator::udpDatagrams()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, datagrams);

    SimDevice sim;
    setup(sim);
    QVERIFY(sim.startUdp());
    QVERIFY(sim.udpPort() != 0);

    QUdpSocket client;
    // Port 0 lets the system pick a free port for the client, and the simulator answers to that
    // port.
    QVERIFY(client.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QCOMPARE(client.writeDatagram(request, QHostAddress::LocalHost, sim.udpPort()), qint64(request.size()));

    QByteArrayList got;
    // The macro evaluates the lambda on each poll, so `got` grows across polls until enough
    // datagrams have come.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (client.hasPendingDatagrams())
                got.append(client.receiveDatagram().data());
            return got.size() >= datagrams.size();
        }(),
        kTimeout);
    // Comparing lists checks the boundaries too: the same bytes merged into one datagram would
    // fail.
    QCOMPARE(got, datagrams);
    QCOMPARE(sim.received(), request);
}

void TestSimulator::keepsAnsweringWhileTestThreadBlocks()
{
    EchoDevice sim;
    QVERIFY(sim.startPty());
    auto port = openSerial(sim.portName());
    QVERIFY(port->isOpen());
    port->write("#GET_FW\r");
    // Pushes the request out without an event loop. write() alone may only put it into the port's
    // buffer.
    QVERIFY(port->waitForBytesWritten(kTimeout));

    // No event loop on this thread from here until the answer is already waiting in the port.
    const QDeadlineTimer deadline(kTimeout);
    while (port->bytesAvailable() < 19 && !deadline.hasExpired()) {
        QThread::msleep(10);
        // Moves bytes that have arrived into the port's buffer without waiting. With no event loop
        // running, bytesAvailable() would not grow otherwise.
        port->waitForReadyRead(0);
    }
    QCOMPARE(port->readAll(), QByteArray("FW VERSION 1.2.3\r\n>"));
}

void TestSimulator::disconnectAllDropsEveryLink()
{
    SimDevice sim;
    QVERIFY(sim.startPty());
    QVERIFY(sim.startTcp());
    const QString portName = sim.portName();
    auto port = openSerial(portName);
    auto socket = connectTcp(sim.tcpPort());
    // The open pty and the TCP connection count as one peer each.
    QTRY_COMPARE_WITH_TIMEOUT(sim.peerCount(), 2, kTimeout);

    sim.disconnectAll();
    QTRY_VERIFY_WITH_TIMEOUT(clientSawClose(port.get()) && clientSawClose(socket.get()), kTimeout);
    QCOMPARE(sim.peerCount(), 0);
    QVERIFY(!sim.isOpen(SimDevice::Transport::Pty));
    for (const SerialPortEntry& e : SerialPortLister::availablePorts())
        QVERIFY(e.portName != portName);
    // The network unit keeps listening; a new connection is answered.
    sim.setDefaultReply("?");
    // The dropped socket stays closed, so a fresh connection is needed to show that the unit still
    // listens.
    auto again = connectTcp(sim.tcpPort());
    again->write("#X\r");
    QCOMPARE(readAtLeast(again.get(), 1), QByteArray("?"));
}

void TestSimulator::scheduledTaskRunsUnlessStopped()
{
    SimDevice sim;
    QVERIFY(sim.startTcp());
    auto socket = connectTcp(sim.tcpPort());
    // A push reaches the clients connected at that moment, so the connection must be registered
    // before the banner is due.
    QTRY_COMPARE_WITH_TIMEOUT(sim.peerCount(), 1, kTimeout);

    // A device event some time after start-up, e.g. a reboot banner.
    sim.schedule(1000, [&sim] { sim.push("BOOT OK\r\n>"); });
    QCOMPARE(readAtLeast(socket.get(), 10), QByteArray("BOOT OK\r\n>"));

    // Due half a second from now, long after the stop that follows at once even on a loaded
    // machine; the wait then runs past the time it was due.
    std::atomic<bool> ran {false};
    // The division gives half a real second at whatever time factor is set. `ran` is atomic
    // because the task, if it ran, would set it on the simulator thread while this thread reads
    // it.
    sim.schedule(int(500 / TimeScale::factor()), [&ran] { ran = true; });
    sim.stop();
    // 700 ms of real time reach past the 500 ms at which the task was due.
    QTest::qWait(700);
    QVERIFY(!ran);
}

// The class has Q_OBJECT and is defined in a .cpp file, so the moc output has to be included below
// it, where the full class is visible.
PLEXA_TEST_MAIN(TestSimulator)
#include "tst_simulator.moc"
