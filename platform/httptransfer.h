#ifndef HTTPTRANSFER_H
#define HTTPTRANSFER_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace Platform {

// One HTTP/1.1 request (GET or POST) over http or https, whose reply is read in the caller's
// thread: every download and post of the program goes through it.
//
// The socket reads no further than `ReadAheadBytes` ahead of the caller: once that much waits,
// the socket stops taking bytes from the system and TCP holds the server back, however fast the
// server sends and however long the caller's thread is held up. (Qt's own HTTP layer, measured
// with Qt 5.15, has no bound where this client needs one: a header line that never ends is read
// a byte per system call without limit, and when its transfer time-out aborts the reply at 30 s
// its network thread goes on reading that line for as long as the server sends, memory growing
// and a core busy, with every other request of the same network access manager held up behind
// it; and it decodes a gzip body it asked for without bound.)
//
// The body arrives as it comes: with a Content-Length, chunked, or up to the end of the
// connection. A body cut short (fewer bytes than announced, a chunked body without its last
// chunk), a reply that is no HTTP, a body in a content coding (the request asks for none), or
// heads (interim replies included) or trailers beyond `MaxHeaderBytes`, or a chunk-size line
// beyond `MaxChunkLineBytes` end the transfer as failed. However fast bytes come, the caller's
// thread returns to its event loop after every 256 KiB read (its timers, its deadlines run).
// Redirects are followed only when asked for (GET only, never from https to http); otherwise the
// caller sees their status.
//
// The proxy is the one Qt names for the address (`QNetworkProxyFactory::proxyForQuery`: here the
// environment's http_proxy, https_proxy and no_proxy, never for a loopback address), asked again
// for every address a redirect leads to. A plain-http request goes to an HTTP proxy as a request
// for the whole address, on a connection to the proxy itself (with the proxy's credentials as
// Basic authorization when its address carries them): proxies commonly refuse a tunnel to port
// 80. An https request goes through the proxy's tunnel (CONNECT), which the socket makes.
// Credentials written in the address (user:password@) are sent with the request as Basic
// authorization, and after a redirect only to that same server (scheme, host and port).
// A plain-http request never builds a TLS socket: TLS is set up only for an https one.
class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 ReadAheadBytes = 256 * 1024;
    static constexpr int MaxHeaderBytes = 64 * 1024;
    // A chunk-size line holds a hexadecimal size and perhaps extensions; nothing real comes near this.
    static constexpr int MaxChunkLineBytes = 4096;

    explicit HttpTransfer(QObject* parent = nullptr);
    ~HttpTransfer() override;

    // Sent with every request; "Velmo Plexa-T" unless set.
    void setUserAgent(const QString& userAgent) { m_userAgent = userAgent.toUtf8(); }
    // Redirects a GET follows (0, the default: none).
    void setFollowRedirects(int most) { m_redirectsLeft = m_maxRedirects = most; }

    // Starts a request; one still running is ended first (without its finished()). With
    // `idleMs` > 0 the transfer fails when no byte comes for that long.
    void get(const QUrl& url, int idleMs = 0);
    void post(const QUrl& url, const QByteArray& contentType, const QByteArray& body, int idleMs = 0);
    // Tests: runs `hold` in the caller's thread right after each request has been started, as a
    // busy machine may hold that thread up there; an empty function runs nothing.
    static void holdAfterStartForTests(std::function<void()> hold);

    // Ends the running transfer at once and closes its connection; finished(false) is emitted
    // before this returns.
    void abort();

    bool isRunning() const { return m_state != State::Idle && m_state != State::Done; }
    // The address asked for last (after redirects, the one that answered; a redirect's without
    // credentials).
    QUrl url() const { return m_url; }
    // 0 until the status line has come.
    int statusCode() const { return m_status; }
    // A status for the user: the code and its standard reason phrase ("404 Not Found"), the code
    // alone for one without a common phrase. The server's own phrase is not taken: it is text from
    // outside, in any language or none.
    static QString statusText(int code);
    // The announced body length; -1 when none was announced (chunked, or up to the end).
    qint64 contentLength() const { return m_contentLength; }
    // Why the transfer failed; empty while it runs and after a success.
    QString errorString() const { return m_error; }

    // Body bytes that have come and not been taken yet.
    qint64 bytesAvailable() const { return m_body.size(); }
    QByteArray readAll();

signals:
    // The status line and the headers of the reply (after any redirects) have come.
    void headersReceived();
    // Body bytes are waiting.
    void readyRead();
    // Once per request: true when the whole reply has come, whatever its status.
    void finished(bool ok);

private:
    enum class State { Idle, Connecting, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Framing { Length, Chunked, UntilClose };

    void begin(const QUrl& url, int idleMs, bool restart);
    void connectTo(const QUrl& url);
    void sendRequest();
    void onReadyRead();
    void onClosed();
    void feed(const QByteArray& bytes);
    bool parseHead(const QByteArray& head);
    bool followRedirect(const QByteArray& location);
    QByteArray requestHead() const;
    void takeBody(const QByteArray& bytes, int& at, qint64 count);
    void fail(const QString& why);
    void succeed();
    void release();

    QTcpSocket* m_socket = nullptr; // a QSslSocket for https
    QTimer m_idle;
    QUrl m_url;
    QUrl m_asked;                  // the address get() or post() was given, before any redirect
    QByteArray m_authorization;    // sent as Authorization, empty for none
    bool m_throughProxy = false;   // the request goes to an HTTP proxy, for the whole address
    QByteArray m_proxyAuthorization;
    QByteArray m_method = "GET";
    QByteArray m_contentType;
    QByteArray m_requestBody;
    QByteArray m_userAgent = "Velmo Plexa-T";
    int m_maxRedirects = 0;
    int m_redirectsLeft = 0;
    State m_state = State::Idle;
    Framing m_framing = Framing::UntilClose;
    int m_status = 0;
    qint64 m_contentLength = -1;
    qint64 m_left = 0;        // of the body (Length) or of the chunk (ChunkData)
    QByteArray m_pending;     // bytes of the head, a chunk line or the trailers, not yet complete
    int m_lineStart = 0;      // in m_pending, where the head's line being read starts
    int m_lineBytes = 0;      // of the heads (interim ones included) or of the trailers, so far
    QByteArray m_body;        // body bytes waiting for the caller
    QString m_error;
    int m_generation = 0; // of the request, for what the event loop reports later
};

} // namespace Platform

#endif // HTTPTRANSFER_H
