// The HTTP/1.1 client every download and post goes through, against a scripted server on
// loopback that answers with exactly the bytes a case gives (whole, at chosen cuts or byte by
// byte): the ways a body is framed, the ways a reply goes wrong, heads and trailers without end
// from a server at full loopback speed, the bound on what is read ahead of a caller that does not
// read, the proxy the environment names, credentials in the address, redirects, the request a
// post sends, and abort().
#include "httptransfer.h"
#include "httppeer.h"
#include "plexatest.h"
#include "scriptedhttp.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <vector>

using Platform::HttpTransfer;

namespace {

// A byte array of a literal with its NULs, without the literal's own terminating NUL.
template <size_t N>
QByteArray raw(const char (&literal)[N])
{
    return QByteArray(literal, int(N - 1));
}

// A transfer whose body is taken as it comes.
struct Client {
    HttpTransfer transfer;
    QByteArray body;
    QSignalSpy finished{&transfer, &HttpTransfer::finished};
    QSignalSpy headers{&transfer, &HttpTransfer::headersReceived};

    explicit Client(bool take = true)
    {
        if (take)
            QObject::connect(&transfer, &HttpTransfer::readyRead, [this] { body += transfer.readAll(); });
    }
    bool outcome() const { return finished.value(0).value(0).toBool(); }
};

ScriptedReply replyOf(const QByteArray& bytes, bool close = false)
{
    ScriptedReply reply;
    reply.bytes = bytes;
    reply.close = close;
    return reply;
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char* data = bytes.data();
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A body of `size` bytes in chunks of `chunk` bytes, with the last chunk.
QByteArray chunked(const QByteArray& body, int chunk)
{
    QByteArray bytes;
    for (int at = 0; at < body.size(); at += chunk) {
        const QByteArray part = body.mid(at, chunk);
        bytes += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return bytes + "0\r\n\r\n";
}

} // namespace

class TestHttpTransfer : public QObject
{
    Q_OBJECT

private slots:
    // Each way a body is framed, whole and in pieces; the server keeps the connection open unless
    // the body ends with it, so a transfer that waits for the close where it should not fails here.
    void framing_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("contentLength");

        const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray chunkedBody = "5;name=\"value\"\r\nhello\r\n1a\r\n, and the rest of the body\r\n"
                                       "0;last\r\nX-Checksum: 1234\r\nX-Other: 5\r\n\r\n";
        const QByteArray chunkedWhole = "hello, and the rest of the body";
        QTest::newRow("content length") << replyOf("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << 200
                                        << QByteArray("hello") << qint64(5);
        ScriptedReply split = replyOf("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nServer: x\r\n\r\nnot there");
        split.cuts = {10, 30, 44, 47};
        QTest::newRow("content length, cut in head and body")
            << split << 404 << QByteArray("not there") << qint64(9);
        QTest::newRow("bytes past the length are not body")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef") << 200 << QByteArray("abc") << qint64(3);
        QTest::newRow("content length 0") << replyOf("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << 200
                                          << QByteArray() << qint64(0);
        QTest::newRow("lines ended by LF alone")
            << replyOf("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc") << 200 << QByteArray("abc") << qint64(3);
        QTest::newRow("chunked, extensions and trailer")
            << replyOf(chunkedHead + chunkedBody) << 200 << chunkedWhole << qint64(-1);
        ScriptedReply byteByByte = replyOf(chunkedHead + chunkedBody);
        byteByByte.byteByByte = true;
        QTest::newRow("chunked, byte by byte") << byteByByte << 200 << chunkedWhole << qint64(-1);
        const QByteArray large = pattern(1024 * 1024 + 17);
        QTest::newRow("chunked, 1 MiB in odd chunks")
            << replyOf(chunkedHead + chunked(large, 100003)) << 200 << large << qint64(-1);
        QTest::newRow("content length, 1 MiB")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(large.size()) + "\r\n\r\n" + large)
            << 200 << large << qint64(large.size());
        QTest::newRow("until the close") << replyOf("HTTP/1.1 200 OK\r\nServer: x\r\n\r\nup to the end", true)
                                         << 200 << QByteArray("up to the end") << qint64(-1);
        ScriptedReply closeByteByByte = replyOf("HTTP/1.0 200 OK\r\n\r\nup to the end", true);
        closeByteByByte.byteByByte = true;
        QTest::newRow("until the close, byte by byte") << closeByteByByte << 200 << QByteArray("up to the end")
                                                       << qint64(-1);
        QTest::newRow("until the close, empty") << replyOf("HTTP/1.1 200 OK\r\n\r\n", true) << 200 << QByteArray()
                                                << qint64(-1);
        QTest::newRow("204 without body") << replyOf("HTTP/1.1 204 No Content\r\n\r\n") << 204 << QByteArray()
                                          << qint64(-1);
        const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        QTest::newRow("interim reply first") << replyOf(interim) << 200 << QByteArray("ok") << qint64(2);
        ScriptedReply interimApart = replyOf(interim);
        interimApart.cuts = {25};
        QTest::newRow("interim reply apart") << interimApart << 200 << QByteArray("ok") << qint64(2);
    }
    void framing()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, contentLength);

        ScriptedHttpServer server;
        server.answerAll(reply);
        Client client;
        client.transfer.get(server.url("/file.bin?v=1"));
        QVERIFY(client.transfer.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QVERIFY2(client.outcome(), qPrintable(client.transfer.errorString()));
        QVERIFY(client.transfer.errorString().isEmpty());
        QVERIFY(!client.transfer.isRunning());
        QCOMPARE(client.headers.count(), 1);
        QCOMPARE(client.transfer.statusCode(), status);
        QCOMPARE(client.transfer.contentLength(), contentLength);
        QCOMPARE(client.body.size(), body.size());
        QCOMPARE(client.body, body);
        QCOMPARE(server.requestLines(), QList<QByteArray>{"GET /file.bin?v=1 HTTP/1.1"});
        // Done with the reply, the client lets the connection go.
        QTRY_VERIFY_WITH_TIMEOUT(server.allEnded(), 20000);
        QCOMPARE(client.finished.count(), 1);
    }

    // Each way a reply goes wrong ends the transfer as failed, once, soon, with a reason, and
    // lets the connection go; where the server stays open the client must see the fault itself.
    void failures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("address"); // empty: the server's
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("status"); // what statusCode() says after the failure

        const QString none;
        QTest::newRow("body cut short") << replyOf("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true) << none
                                        << 0 << 200;
        QTest::newRow("chunked without last chunk")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true) << none << 0 << 200;
        QTest::newRow("chunked cut inside a chunk")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n50\r\nhello", true) << none << 0 << 200;
        QTest::newRow("chunked, trailer cut")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-A: 1\r\n", true) << none << 0
            << 200;
        QTest::newRow("chunk size not hexadecimal")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n") << none << 0
            << 200;
        QTest::newRow("negative chunk size")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n") << none << 0
            << 200;
        QTest::newRow("chunk longer than its size")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello!\r\n0\r\n\r\n") << none << 0
            << 200;
        QTest::newRow("endless chunk-size line")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(100000, '0')) << none << 0
            << 200;
        QTest::newRow("reply that is no HTTP") << replyOf("SSH-2.0-OpenSSH_9.2\r\n\r\n") << none << 0 << 0;
        QTest::newRow("status not a number") << replyOf("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n") << none << 0
                                             << 0;
        QTest::newRow("headers beyond the limit, never ending")
            << replyOf("HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(HttpTransfer::MaxHeaderBytes + 10000, 'a'))
            << none << 0 << 0;
        QTest::newRow("headers beyond the limit, then ended")
            << replyOf("HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(HttpTransfer::MaxHeaderBytes, 'a')
                       + "\r\nContent-Length: 2\r\n\r\nok")
            << none << 0 << 0;
        QTest::newRow("conflicting content lengths")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!") << none << 0 << 200;
        QTest::newRow("content length not a number")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello") << none << 0 << 200;
        QTest::newRow("unsupported transfer encoding")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n\x1f\x8b\x08") << none << 0 << 200;
        QTest::newRow("content coding")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08") << none
            << 0 << 200;
        QTest::newRow("content coding among others")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Encoding: identity, gzip\r\n\r\n\x1f\x8b\x08", true) << none
            << 0 << 200;
        QTest::newRow("another coding before chunked")
            << replyOf("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\n\x1f\x8b\x08\r\n0\r\n\r\n")
            << none << 0 << 200;
        ScriptedReply silent;
        silent.silent = true;
        QTest::newRow("idle: no answer") << silent << none << 300 << 0;
        QTest::newRow("idle: stalls in the body")
            << replyOf("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc") << none << 300 << 200;
        QTest::newRow("closed before any reply") << replyOf(QByteArray(), true) << none << 0 << 0;
        QTest::newRow("closed inside the head") << replyOf("HTTP/1.1 200 OK\r\nContent-Le", true) << none << 0 << 0;
        QTest::newRow("connection refused") << ScriptedReply() << QStringLiteral("refused") << 0 << 0;
        QTest::newRow("not a web address") << ScriptedReply() << QStringLiteral("ftp://127.0.0.1/file") << 0 << 0;
    }
    void failures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, address);
        QFETCH(int, idleMs);
        QFETCH(int, status);

        ScriptedHttpServer server;
        server.answerAll(reply);
        QUrl url = server.url("/file");
        if (address == QLatin1String("refused")) {
            // A port just let go of, so nobody listens on it.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            url.setPort(gone.serverPort());
        } else if (!address.isEmpty()) {
            url = QUrl(address);
        }
        Client client;
        QElapsedTimer clock;
        clock.start();
        client.transfer.get(url, idleMs);
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(client.outcome(), false);
        QVERIFY(!client.transfer.errorString().isEmpty());
        QVERIFY(!client.transfer.isRunning());
        QCOMPARE(client.transfer.statusCode(), status);
        // The connection is let go, and nothing more is reported once the peer has seen that.
        QTRY_VERIFY_WITH_TIMEOUT(server.allEnded(), 20000);
        QCOMPARE(client.finished.count(), 1);
    }

    // A head or trailer without end, from a server in a process of its own sending as fast as
    // loopback takes it: one endless line, header lines without end, interim replies without end.
    // The transfer ends at its cap, soon, with no more than a little taken in, and lets the
    // connection go (the server sees it closed).
    void endlessLines_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("fill"); // sent again and again after the prefix

        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("a header line") << QByteArray("HTTP/1.1 200 OK\r\nX-A: ") << QByteArray("a");
        QTest::newRow("header lines") << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-A: a\r\n");
        QTest::newRow("interim replies") << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n");
        QTest::newRow("a chunk-size line") << chunked << QByteArray("0");
        QTest::newRow("a trailer line") << chunked + "1\r\nx\r\n0\r\nX-T: " << QByteArray("a");
        QTest::newRow("trailer lines") << chunked + "0\r\n" << QByteArray("X-T: a\r\n");
    }
    void endlessLines()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, fill);

        HttpPeer server;
        QVERIFY(server.start());
        server.serveEndless(QStringLiteral("endless"), prefix, fill, 60);
        Client client;
        const qint64 resident = PlexaTest::statusKiB("VmRSS:");
        PlexaTest::resetPeakResident();
        QElapsedTimer clock;
        clock.start();
        client.transfer.get(QUrl(server.url() + QStringLiteral("/endless")));
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        const qint64 peak = PlexaTest::statusKiB("VmHWM:");
        qInfo("endless %s: ended after %lld ms (%s), resident %lld KiB before, peak %lld KiB", QTest::currentDataTag(),
              clock.elapsed(), qPrintable(client.transfer.errorString()), resident, peak);
        QCOMPARE(client.outcome(), false);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY2(peak - resident < 16 * 1024, qPrintable(QString::number(peak - resident)));
        QTRY_COMPARE_WITH_TIMEOUT(server.closes(), QStringList{"/endless"}, 20000);
    }

    // The proxy Qt names for the address, from the environment: a plain-http request reaches an
    // HTTP proxy as a GET of the whole address on a connection to the proxy itself (no tunnel,
    // which proxies commonly refuse for port 80), with the proxy's credentials when its address
    // holds them; an https request asks the proxy for a tunnel; a loopback address goes direct;
    // a redirect asks again for the address it leads to.
    void proxy_data()
    {
        QTest::addColumn<QByteArray>("proxyUser");
        QTest::addColumn<QString>("address"); // "direct": the server's own loopback address
        QTest::addColumn<QList<QByteArray>>("requested");
        QTest::addColumn<bool>("ok");

        QTest::newRow("plain http") << QByteArray() << "http://example.invalid:8080/file.bin?v=1"
                                    << QList<QByteArray>{"GET http://example.invalid:8080/file.bin?v=1 HTTP/1.1"}
                                    << true;
        QTest::newRow("plain http, credentials in the address")
            << QByteArray("fitter:s3cret%20pass@") << "http://user:pw@example.invalid/file.bin"
            << QList<QByteArray>{"GET http://example.invalid/file.bin HTTP/1.1"} << true;
        QTest::newRow("https, a tunnel") << QByteArray() << "https://example.invalid/file.bin"
                                         << QList<QByteArray>{"CONNECT example.invalid:443 HTTP/1.1"} << false;
        QTest::newRow("loopback, direct") << QByteArray() << "direct" << QList<QByteArray>{"GET /file.bin HTTP/1.1"}
                                          << true;
        QTest::newRow("redirected to loopback")
            << QByteArray() << "http://example.invalid/moved"
            << QList<QByteArray>{"GET http://example.invalid/moved HTTP/1.1", "GET /file.bin HTTP/1.1"} << true;
    }
    void proxy()
    {
        QFETCH(QByteArray, proxyUser);
        QFETCH(QString, address);
        QFETCH(QList<QByteArray>, requested);
        QFETCH(bool, ok);

        // One peer is the proxy and the server both: what it was asked tells which way it came.
        ScriptedHttpServer peer;
        peer.respond([&peer](const QByteArray& request) {
            if (request.startsWith("CONNECT "))
                return replyOf("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            if (request.startsWith("GET http://example.invalid/moved "))
                return replyOf("HTTP/1.1 302 Found\r\nLocation: " + peer.url("/file.bin").toEncoded()
                               + "\r\nContent-Length: 0\r\n\r\n");
            return replyOf("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        });
        const QByteArray proxyAddress = "http://" + proxyUser + "127.0.0.1:" + QByteArray::number(peer.port());
        // An https request asks the proxy named for https; http's, where nobody listens, is not
        // it (Qt names that one for a plain connection to the same host and port).
        QTcpServer nobody;
        QVERIFY(nobody.listen(QHostAddress::LocalHost, 0));
        const QByteArray elsewhere = "http://127.0.0.1:" + QByteArray::number(nobody.serverPort());
        nobody.close();
        const bool https = address.startsWith(QLatin1String("https:"));
        qputenv("http_proxy", https ? elsewhere : proxyAddress);
        qputenv("https_proxy", https ? proxyAddress : elsewhere);
        const auto restore = qScopeGuard([] {
            qunsetenv("http_proxy");
            qunsetenv("https_proxy");
        });
        Client client;
        client.transfer.setFollowRedirects(1);
        client.transfer.get(address == QLatin1String("direct") ? peer.url("/file.bin") : QUrl(address));
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QCOMPARE(client.outcome(), ok);
        QCOMPARE(peer.requestLines(), requested);
        const QList<QByteArray> requests = peer.requests();
        const QByteArray first = requests.first();
        if (requested.first().startsWith("GET http:"))
            QVERIFY2(first.contains("\r\nHost: " + QUrl(address).authority().section('@', -1).toLatin1() + "\r\n"),
                     first.constData());
        QCOMPARE(first.contains("\r\nProxy-Authorization: Basic " + QByteArray("fitter:s3cret pass").toBase64() + "\r\n"),
                 !proxyUser.isEmpty());
        if (address.contains('@'))
            QVERIFY2(first.contains("\r\nAuthorization: Basic " + QByteArray("user:pw").toBase64() + "\r\n"),
                     first.constData());
        // The proxy's credentials go to the proxy alone; a direct request carries no proxy header.
        for (const QByteArray& request : requests.mid(1))
            QVERIFY2(!request.contains("Proxy-Authorization:"), request.constData());
        if (ok)
            QCOMPARE(client.body, QByteArray("ok"));
    }

    // Credentials written in the address are sent with the request (Basic, from the first one:
    // no round trip for a challenge), never in its request line, and after a redirect only to the
    // same server: another port is another server, which gets none.
    void credentials_data()
    {
        QTest::addColumn<QByteArray>("location"); // of the first reply; empty: none, the file itself
        QTest::addColumn<QList<bool>>("sent");    // per request, in order: were they sent

        QTest::newRow("in the address") << QByteArray() << QList<bool>{true};
        QTest::newRow("redirected on the same server") << QByteArray("second") << QList<bool>{true, true};
        QTest::newRow("redirected to another server") << QByteArray("other") << QList<bool>{true, false};
    }
    void credentials()
    {
        QFETCH(QByteArray, location);
        QFETCH(QList<bool>, sent);

        ScriptedHttpServer server;
        ScriptedHttpServer other;
        const ScriptedReply file = replyOf("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        const QByteArray moved = location == "other" ? other.url("/dir/second").toEncoded() : location;
        server.answer("/dir/first", location.isEmpty()
                                        ? file
                                        : replyOf("HTTP/1.1 302 Found\r\nLocation: " + moved + "\r\nContent-Length: 0\r\n\r\n"));
        server.answer("/dir/second", file);
        other.answerAll(file);
        Client client;
        client.transfer.setFollowRedirects(1);
        QUrl url = server.url("/dir/first");
        url.setUserName(QStringLiteral("fitter"));
        url.setPassword(QStringLiteral("s3cret pass:ü"));
        client.transfer.get(url);
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QVERIFY2(client.outcome(), qPrintable(client.transfer.errorString()));
        QCOMPARE(client.body, QByteArray("ok"));
        const QList<QByteArray> requests = server.requests() + other.requests();
        QCOMPARE(requests.size(), sent.size());
        const QByteArray header = "\r\nAuthorization: Basic " + QStringLiteral("fitter:s3cret pass:ü").toUtf8().toBase64() + "\r\n";
        for (int i = 0; i < requests.size(); ++i) {
            QVERIFY2(requests.at(i).contains(header) == sent.at(i), requests.at(i).constData());
            QVERIFY2(!requests.at(i).contains("Authorization:") || sent.at(i), requests.at(i).constData());
            QVERIFY2(!requests.at(i).left(requests.at(i).indexOf("\r\n")).contains("fitter"), requests.at(i).constData());
        }
    }

    // A caller that does not read holds the server back: the transfer takes in no more than its
    // read-ahead, and the rest of a 64 MiB body stays with the server until the caller reads.
    void readAheadIsBounded()
    {
        const int size = 64 * 1024 * 1024;
        QByteArray body = pattern(size);
        const QByteArray sent = QCryptographicHash::hash(body, QCryptographicHash::Sha1);
        ScriptedHttpServer server;
        server.answerAll(replyOf("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body, true));
        body.clear();
        Client client(false);
        client.transfer.get(server.url("/big"));

        QTRY_VERIFY_WITH_TIMEOUT(client.transfer.bytesAvailable() > 0, 20000);
        QCOMPARE(int(server.connections.size()), 1);
        QTcpSocket* serverSide = server.connections.front()->socket;
        // Until the server's unsent bytes stop shrinking, for a second at least: a client that
        // reads on would keep taking them in (loopback moves 64 MiB well within that).
        QElapsedTimer clock;
        clock.start();
        qint64 unsent = serverSide->bytesToWrite();
        QElapsedTimer still;
        still.start();
        while (clock.elapsed() < 60000 && (clock.elapsed() < 1000 || still.elapsed() < 500)) {
            QTest::qWait(20);
            QVERIFY(client.transfer.bytesAvailable() <= HttpTransfer::ReadAheadBytes);
            if (serverSide->bytesToWrite() != unsent) {
                unsent = serverSide->bytesToWrite();
                still.restart();
            }
        }
        QVERIFY2(client.transfer.bytesAvailable() <= HttpTransfer::ReadAheadBytes,
                 qPrintable(QString::number(client.transfer.bytesAvailable())));
        qInfo("after %lld ms without reading: %lld bytes waiting for the caller, %lld of %d unsent by the server",
              clock.elapsed(), client.transfer.bytesAvailable(), unsent, size);
        QVERIFY2(unsent > size / 2, qPrintable(QString::number(unsent)));
        QVERIFY(client.transfer.isRunning());
        QCOMPARE(client.finished.count(), 0);

        // The caller reads on: everything comes, in order, and never more than the read-ahead waits.
        qint64 total = 0;
        qint64 mostWaiting = 0;
        QCryptographicHash received(QCryptographicHash::Sha1);
        const auto take = [&] {
            mostWaiting = qMax(mostWaiting, client.transfer.bytesAvailable());
            const QByteArray bytes = client.transfer.readAll();
            total += bytes.size();
            received.addData(bytes);
        };
        QObject::connect(&client.transfer, &HttpTransfer::readyRead, take);
        take();
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 60000);
        QVERIFY2(client.outcome(), qPrintable(client.transfer.errorString()));
        QCOMPARE(total, qint64(size));
        QCOMPARE(received.result(), sent);
        QVERIFY2(mostWaiting <= HttpTransfer::ReadAheadBytes, qPrintable(QString::number(mostWaiting)));
    }

    // The idle time-out is for a server that sends nothing; a caller that takes its time, its
    // thread held up or its reading paused while the read-ahead is full, is no idle server.
    void slowCallerIsNoIdleServer_data()
    {
        QTest::addColumn<bool>("blocked");

        QTest::newRow("thread held up in readyRead") << true;
        QTest::newRow("reading paused") << false;
    }
    void slowCallerIsNoIdleServer()
    {
        QFETCH(bool, blocked);

        // Long enough that the server, sending all along, never looks idle on a loaded machine
        // (300 ms was outrun there).
        const int idleMs = 1000;
        const QByteArray body = pattern(4 * 1024 * 1024);
        ScriptedHttpServer server;
        server.answerAll(
            replyOf("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body));
        Client client(false);
        bool reading = false;
        QObject::connect(&client.transfer, &HttpTransfer::readyRead, [&] {
            if (blocked && !reading) {
                reading = true;
                QThread::msleep(4 * idleMs);
            }
            if (reading)
                client.body += client.transfer.readAll();
        });
        client.transfer.get(server.url("/file"), idleMs);
        if (!blocked) {
            QTRY_COMPARE_WITH_TIMEOUT(client.transfer.bytesAvailable(), HttpTransfer::ReadAheadBytes, 20000);
            // The pause is the case itself: several idle times with the server sending all along.
            QTest::qWait(4 * idleMs);
            reading = true;
            client.body += client.transfer.readAll();
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QVERIFY2(client.outcome(), qPrintable(client.transfer.errorString()));
        QCOMPARE(client.body.size(), body.size());
        QVERIFY(client.body == body);
    }

    // Redirects are followed when asked for, a GET only, up to the number asked for; past that,
    // or not asked for, the caller gets the redirect itself.
    void redirects_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("follow");
        QTest::addColumn<QList<QByteArray>>("requested");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("followed, relative location")
            << false << 2 << QList<QByteArray>{"GET /dir/first HTTP/1.1", "GET /dir/second HTTP/1.1"} << 200
            << QByteArray("arrived");
        QTest::newRow("followed up to the limit")
            << false << 2 << QList<QByteArray>{"GET /r1 HTTP/1.1", "GET /r2 HTTP/1.1", "GET /r3 HTTP/1.1"} << 302
            << QByteArray("moved");
        QTest::newRow("not asked for") << false << 0 << QList<QByteArray>{"GET /dir/first HTTP/1.1"} << 302
                                       << QByteArray("moved");
        QTest::newRow("a post stays") << true << 2 << QList<QByteArray>{"POST /dir/first HTTP/1.1"} << 302
                                      << QByteArray("moved");
    }
    void redirects()
    {
        QFETCH(bool, post);
        QFETCH(int, follow);
        QFETCH(QList<QByteArray>, requested);
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        ScriptedHttpServer server;
        const auto moved = [](const QByteArray& code, const QByteArray& location) {
            return replyOf("HTTP/1.1 " + code + " Moved\r\nLocation: " + location
                           + "\r\nContent-Length: 5\r\n\r\nmoved");
        };
        server.answer("/dir/first", moved("302", "second"));
        server.answer("/dir/second", replyOf("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\narrived"));
        server.answer("/r1", moved("301", server.url("/r2").toEncoded()));
        server.answer("/r2", moved("307", "/r3"));
        server.answer("/r3", moved("302", "/end"));
        server.answer("/end", replyOf("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend"));

        Client client;
        client.transfer.setFollowRedirects(follow);
        const QByteArray first = requested.first().split(' ').at(1);
        if (post)
            client.transfer.post(server.url(first), "text/plain", "data");
        else
            client.transfer.get(server.url(first));
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QVERIFY2(client.outcome(), qPrintable(client.transfer.errorString()));
        QCOMPARE(client.transfer.statusCode(), status);
        QCOMPARE(client.body, body);
        QCOMPARE(client.headers.count(), 1);
        QCOMPARE(server.requestLines(), requested);
        QCOMPARE(client.transfer.url(), server.url(requested.last().split(' ').at(1)));
        QTRY_VERIFY_WITH_TIMEOUT(server.allEnded(), 20000);
    }

    // The server gets the method, the body byte for byte, its type and length, and the host.
    void post_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("form") << QByteArray("application/x-www-form-urlencoded")
                              << QByteArray("name=Plexa&model=T%2B&empty=");
        QTest::newRow("binary, with a blank line inside")
            << QByteArray("application/octet-stream") << raw("\0\1\2\r\n\r\nHTTP/1.1 200 OK\r\n\xff");
        QTest::newRow("empty, no type") << QByteArray() << QByteArray();
    }
    void post()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);

        ScriptedHttpServer server;
        server.answerAll(replyOf("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"));
        Client client;
        client.transfer.post(server.url("/submit?id=7"), contentType, body);
        QTRY_COMPARE_WITH_TIMEOUT(client.finished.count(), 1, 20000);
        QVERIFY2(client.outcome(), qPrintable(client.transfer.errorString()));
        QCOMPARE(client.body, QByteArray("done"));
        QTRY_VERIFY_WITH_TIMEOUT(server.allEnded(), 20000);
        QCOMPARE(int(server.connections.size()), 1);

        const QByteArray received = server.connections.front()->received;
        const int end = received.indexOf("\r\n\r\n");
        QVERIFY(end > 0);
        QList<QByteArray> lines = received.left(end).split('\n');
        QCOMPARE(lines.takeFirst(), QByteArray("POST /submit?id=7 HTTP/1.1\r"));
        QMap<QByteArray, QByteArray> headers;
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            QVERIFY2(colon > 0, line.constData());
            QVERIFY2(!headers.contains(line.left(colon).toLower()), line.constData());
            headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
        }
        QCOMPARE(headers.value("host"), "127.0.0.1:" + QByteArray::number(server.port()));
        QCOMPARE(headers.value("content-length"), QByteArray::number(body.size()));
        QCOMPARE(headers.contains("content-type"), !contentType.isEmpty());
        QCOMPARE(headers.value("content-type"), contentType);
        // Exactly the body, nothing after it.
        QCOMPARE(received.mid(end + 4), body);
    }

    // abort() ends the transfer at once: finished(false) before it returns, wherever it is called
    // from, the connection closed without waiting, and nothing reported after.
    void abort_data()
    {
        QTest::addColumn<bool>("inReadyRead");
        QTest::addColumn<bool>("beforeReply");

        QTest::newRow("mid-body") << false << false;
        QTest::newRow("mid-body, from readyRead") << true << false;
        QTest::newRow("before the reply") << false << true;
    }
    void abort()
    {
        QFETCH(bool, inReadyRead);
        QFETCH(bool, beforeReply);

        ScriptedHttpServer server;
        ScriptedReply reply = replyOf("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + QByteArray(1000, 'x'));
        reply.silent = beforeReply;
        server.answerAll(reply);
        Client client(false);
        int finishedWithinAbort = -1;
        const auto abortNow = [&] {
            client.transfer.abort();
            finishedWithinAbort = client.finished.count();
        };
        if (inReadyRead)
            QObject::connect(&client.transfer, &HttpTransfer::readyRead, abortNow);
        client.transfer.get(server.url("/file"));
        if (beforeReply)
            QTRY_VERIFY_WITH_TIMEOUT(server.connections.size() == 1 && server.connections.front()->answered, 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(client.transfer.bytesAvailable() > 0 || finishedWithinAbort >= 0, 20000);
        if (!inReadyRead)
            abortNow();
        QCOMPARE(finishedWithinAbort, 1);
        QCOMPARE(client.outcome(), false);
        QVERIFY(!client.transfer.errorString().isEmpty());
        QVERIFY(!client.transfer.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(server.allEnded(), 20000);
        client.transfer.abort();
        QCOMPARE(client.finished.count(), 1);
    }
};

PLEXA_TEST_MAIN(TestHttpTransfer)

#include "tst_httptransfer.moc"
