// UDP port 69 for a program without the right to bind it: the helper VelmoPlexaT-port69 alone
// carries CAP_NET_BIND_SERVICE and hands a bound socket over a socket pair, for the user it
// belongs to and nobody else, on one of this machine's own addresses and on port 69 only. Rows run
// as root, which gives a copy of the helper (with or without the capability) to an unprivileged
// uid, and run it as that uid (or another) in a network namespace of their own: what it refuses,
// and, through the TFTP server, the program's side taking the socket and serving a real tftp-hpa
// client on port 69.
#include "caltorsim.h"
#include "plexatest.h"
#include "port69client.h"
#include "port69helpercopy.h"
#include "tftpserver.h"
#include "timescale.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const uid_t owner = 65534;    // the user the helper's copy is given to
const uid_t stranger = 65533; // another user

// The child of listenOnPort69AsAUser: as `uid` (after holding 127.0.0.1:69 as root first, with
// `what` "held"), in a network namespace of its own, the TFTP server listens on 127.0.0.1:69 with
// `helper` as the program's helper; with `what` "serve" it serves an image to tftp-hpa's client.
// Prints what came of it, as JSON.
int listenAs(uid_t uid, const char* helper, const QByteArray& what)
{
    if (!Port69Test::enterOwnLoopbackNetwork()) {
        std::printf("no network namespace: %s\n", std::strerror(errno));
        return 1;
    }
    if (what == "held") {
        // Another program's socket on the port, bound while this one is still root.
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(Port69::Port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (holder < 0 || ::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            std::printf("cannot hold the port\n");
            return 1;
        }
    }
    if (!Port69Test::becomeUser(uid)) {
        std::printf("cannot become uid %u\n", unsigned(uid));
        return 1;
    }
    PlexaTest::prepareEnvironment();
    int argc = 1;
    char name[] = "tst_port69";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TimeScale::setFactor(1.0); // tftp-hpa runs on its own clock
    Port69::setHelperPathForTest(QString::fromLocal8Bit(helper));
    TftpServer server;
    QJsonObject seen;
    if (what == "serve") {
        seen.insert(QStringLiteral("served"), serveToClient(server, QStringLiteral("tftp"), sampleImage(3 * 512 + 7),
                                                            Port69::Port));
    } else {
        seen.insert(QStringLiteral("listening"), server.listen(QHostAddress(QHostAddress::LocalHost), Port69::Port));
        seen.insert(QStringLiteral("error"), int(server.error()));
        seen.insert(QStringLiteral("helperError"), server.helperError());
        seen.insert(QStringLiteral("errorString"), server.errorString());
    }
    std::printf("%s\n", QJsonDocument(seen).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    std::_Exit(0);
}

QByteArrayList words(const char* line)
{
    return QByteArray(line).split(' ');
}

} // namespace

class TestPort69 : public QObject
{
    Q_OBJECT

private slots:
    // With the capability and run by its owner, the helper hands over a UDP socket bound to port
    // 69 on the address asked for, which carries datagrams, and says nothing else anywhere.
    void handsOverABoundSocket()
    {
        Port69HelperCopy helper;
        QString why;
        if (!helper.make(owner, true, 0500, &why))
            QSKIP(qPrintable(why));
        const Port69Test::Run run = Port69Test::runHelper(helper.path(), words("127.0.0.1 69"), owner);
        QCOMPARE(run.answer, 0);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, QByteArray());
        QVERIFY(run.descriptor >= 0);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        QCOMPARE(::getsockname(run.descriptor, reinterpret_cast<sockaddr*>(&local), &length), 0);
        QCOMPARE(local.sin_family, sa_family_t(AF_INET));
        QCOMPARE(ntohs(local.sin_port), quint16(69));
        QCOMPARE(ntohl(local.sin_addr.s_addr), quint32(INADDR_LOOPBACK));
        // A datagram to itself (the socket lives in the helper's namespace, with its loopback).
        QCOMPARE(::sendto(run.descriptor, "ping", 4, 0, reinterpret_cast<const sockaddr*>(&local), length), ssize_t(4));
        char back[8] = {};
        QCOMPARE(::recv(run.descriptor, back, sizeof back, 0), ssize_t(4));
        QCOMPARE(QByteArray(back), QByteArray("ping"));
        ::close(run.descriptor);
    }

    // What it refuses, answering with the reason alone (no socket, nothing written elsewhere): a
    // copy without the capability (the kernel's EACCES), a user the file does not belong to
    // (whatever its mode lets run it: root included), an address that is none of the machine's
    // own interface addresses (though the kernel would bind some of them), a port but 69 and
    // arguments of any other shape.
    void refuses_data()
    {
        QTest::addColumn<bool>("capability");
        QTest::addColumn<uint>("runAs");
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<int>("answer");
        const auto row = [](const char* name, bool capability, uid_t uid, const QByteArrayList& arguments, int answer) {
            QTest::newRow(name) << capability << uint(uid) << arguments << answer;
        };
        row("no capability", false, owner, words("127.0.0.1 69"), EACCES);
        row("another user", true, stranger, words("127.0.0.1 69"), EPERM);
        row("root, not its owner", true, 0, words("127.0.0.1 69"), EPERM);
        row("the any-address", true, owner, words("0.0.0.0 69"), EADDRNOTAVAIL);
        row("loopback's other address", true, owner, words("127.0.0.2 69"), EADDRNOTAVAIL);
        row("multicast", true, owner, words("224.0.0.1 69"), EADDRNOTAVAIL);
        row("broadcast", true, owner, words("255.255.255.255 69"), EADDRNOTAVAIL);
        row("another host", true, owner, words("192.0.2.1 69"), EADDRNOTAVAIL);
        row("IPv6 any-address", true, owner, words(":: 69"), EADDRNOTAVAIL);
        row("IPv4 mapped into IPv6", true, owner, words("::ffff:127.0.0.1 69"), EADDRNOTAVAIL);
        row("port 70", true, owner, words("127.0.0.1 70"), EINVAL);
        row("port 80", true, owner, words("127.0.0.1 80"), EINVAL);
        row("port 069", true, owner, words("127.0.0.1 069"), EINVAL);
        row("port +69", true, owner, words("127.0.0.1 +69"), EINVAL);
        row("port 69 and a blank", true, owner, {"127.0.0.1", "69 "}, EINVAL);
        row("port 0x45", true, owner, words("127.0.0.1 0x45"), EINVAL);
        row("no arguments", true, owner, {}, EINVAL);
        row("address alone", true, owner, {"127.0.0.1"}, EINVAL);
        row("one argument more", true, owner, words("127.0.0.1 69 69"), EINVAL);
        row("empty arguments", true, owner, {"", ""}, EINVAL);
        row("host name", true, owner, words("localhost 69"), EINVAL);
        row("short address", true, owner, words("127.1 69"), EINVAL);
        row("address with a prefix", true, owner, words("127.0.0.1/8 69"), EINVAL);
        row("address with a scope", true, owner, words("::1%lo 69"), EINVAL);
        row("address and a line end", true, owner, {"127.0.0.1\n", "69"}, EINVAL);
        row("long address", true, owner, {QByteArray(5000, '1'), "69"}, EINVAL);
    }
    void refuses()
    {
        QFETCH(bool, capability);
        QFETCH(uint, runAs);
        QFETCH(QByteArrayList, arguments);
        QFETCH(int, answer);
        Port69HelperCopy helper;
        QString why;
        // Open to all, so that only the helper itself stands between another user and the port.
        if (!helper.make(owner, capability, 0555, &why))
            QSKIP(qPrintable(why));
        const Port69Test::Run run = Port69Test::runHelper(helper.path(), arguments, uid_t(runAs));
        if (run.descriptor >= 0)
            ::close(run.descriptor);
        QCOMPARE(run.answer, answer);
        QCOMPARE(run.descriptor, -1);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.output, QByteArray());
    }

    // A standard input that is no Unix socket (a pipe here): nothing to answer on, so nothing is
    // bound and nothing written.
    void refusesAChannelThatIsNoSocket()
    {
        Port69HelperCopy helper;
        QString why;
        if (!helper.make(owner, true, 0500, &why))
            QSKIP(qPrintable(why));
        const Port69Test::Run run = Port69Test::runHelper(helper.path(), words("127.0.0.1 69"), owner, false);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.output, QByteArray());
    }

    // The program's side, as a user without the right: the TFTP server's bind of port 69 is
    // refused, it asks the helper beside the program, takes the socket it hands over and serves a
    // real tftp-hpa client the whole image; where the helper cannot, the server says why.
    void listenOnPort69AsAUser_data()
    {
        QTest::addColumn<int>("helperOwner"); // -1: no helper
        QTest::addColumn<bool>("capability");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("what");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("helperError");
        QTest::newRow("served through the helper") << int(owner) << true << 0500 << QByteArray("serve") << -1 << 0;
        QTest::newRow("helper without the capability")
            << int(owner) << false << 0500 << QByteArray("listen") << int(QAbstractSocket::SocketAccessError) << EACCES;
        QTest::newRow("another user's helper") << int(stranger) << true << 0500 << QByteArray("listen")
                                               << int(QAbstractSocket::SocketAccessError) << EPERM;
        QTest::newRow("another user's helper open to all") << int(stranger) << true << 0555 << QByteArray("listen")
                                                           << int(QAbstractSocket::SocketAccessError) << EPERM;
        QTest::newRow("no helper") << -1 << false << 0500 << QByteArray("listen")
                                   << int(QAbstractSocket::SocketAccessError) << ENOENT;
        QTest::newRow("port held by another program")
            << int(owner) << true << 0500 << QByteArray("held") << int(QAbstractSocket::AddressInUseError) << EADDRINUSE;
    }
    void listenOnPort69AsAUser()
    {
        QFETCH(int, helperOwner);
        QFETCH(bool, capability);
        QFETCH(int, mode);
        QFETCH(QByteArray, what);
        QFETCH(int, error);
        QFETCH(int, helperError);
        Port69HelperCopy helper;
        QString why;
        QString path;
        // No helper: the copy's place, where the user reaches, without the copy.
        if (!helper.make(uid_t(helperOwner >= 0 ? helperOwner : owner), capability, mode_t(mode), &why))
            QSKIP(qPrintable(why));
        path = helper.path();
        if (helperOwner < 0)
            QVERIFY(QFile::remove(path));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--listen-as"), QString::number(owner), path, QString::fromLatin1(what)});
        QVERIFY(child.waitForStarted(PlexaTest::ProcessWaitMs));
        QVERIFY(child.waitForFinished(PlexaTest::ProcessWaitMs));
        const QByteArray out = child.readAllStandardOutput();
        const QJsonObject seen = QJsonDocument::fromJson(out).object();
        QVERIFY2(!seen.isEmpty(), out.constData());
        if (what == "serve") {
            QCOMPARE(seen.value(QStringLiteral("served")).toString(), QString());
            return;
        }
        QVERIFY(!seen.value(QStringLiteral("listening")).toBool());
        QCOMPARE(seen.value(QStringLiteral("error")).toInt(), error);
        QCOMPARE(seen.value(QStringLiteral("helperError")).toInt(), helperError);
        if (error == int(QAbstractSocket::SocketAccessError))
            QVERIFY2(seen.value(QStringLiteral("errorString")).toString().contains(path), out.constData());
    }
};

int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--listen-as") == 0)
        return listenAs(uid_t(std::strtoul(argv[2], nullptr, 10)), argv[3], argv[4]);
    PlexaTest::prepareEnvironment();
    QCoreApplication app(argc, argv);
    TestPort69 tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_port69.moc"
