#include "httptransfer.h"

#include <QMetaObject>
#include <QNetworkProxyFactory>
#include <QSslSocket>

namespace {

constexpr qint64 SocketReadBytes = 64 * 1024;
constexpr qint64 ReadBytesPerTurn = 256 * 1024;

std::function<void()> holdAfterStart;

// The decimal value of `text`, or -1 when it is none (no digits, a sign, too long).
qint64 decimal(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The hexadecimal chunk size at the start of a chunk-size line (extensions after ';' ignored),
// or -1 when there is none.
qint64 chunkSize(const QByteArray& line)
{
    QByteArray digits = line;
    const int semicolon = digits.indexOf(';');
    if (semicolon >= 0)
        digits.truncate(semicolon);
    digits = digits.trimmed();
    if (digits.isEmpty() || digits.size() > 15)
        return -1;
    qint64 value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isHttps(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

// The first proxy Qt names for `url` that this client can go through; none (direct) otherwise.
QNetworkProxy proxyFor(const QUrl& url)
{
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpCachingProxy: // takes requests for whole addresses, makes no tunnel
            if (!isHttps(url))
                return proxy;
            break;
        default:
            break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QByteArray basicCredentials(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The same server: scheme, host and port.
bool sameServer(const QUrl& a, const QUrl& b)
{
    const int port = isHttps(a) ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(port) == b.port(port);
}

} // namespace

namespace Platform {

HttpTransfer::HttpTransfer(QObject* parent)
    : QObject(parent)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { fail(QStringLiteral("no byte came for too long")); });
}

HttpTransfer::~HttpTransfer()
{
    release();
}

QString HttpTransfer::statusText(int code)
{
    static const struct {
        int code;
        const char* phrase;
    } phrases[] = {
        {200, "OK"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& known : phrases) {
        if (known.code == code)
            return QStringLiteral("%1 %2").arg(code).arg(QLatin1String(known.phrase));
    }
    return QString::number(code);
}

void HttpTransfer::release()
{
    m_idle.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void HttpTransfer::get(const QUrl& url, int idleMs)
{
    m_method = "GET";
    m_contentType.clear();
    m_requestBody.clear();
    m_redirectsLeft = m_maxRedirects;
    begin(url, idleMs, false);
}

void HttpTransfer::post(const QUrl& url, const QByteArray& contentType, const QByteArray& body, int idleMs)
{
    m_method = "POST";
    m_contentType = contentType;
    m_requestBody = body;
    m_redirectsLeft = 0;
    begin(url, idleMs, false);
}

// A new request, or (`restart`) the same one to where a redirect points.
void HttpTransfer::begin(const QUrl& url, int idleMs, bool restart)
{
    release();
    ++m_generation;
    m_url = url;
    m_state = State::Connecting;
    m_framing = Framing::UntilClose;
    m_status = 0;
    m_contentLength = -1;
    m_left = 0;
    m_lineBytes = 0;
    m_lineStart = 0;
    m_pending.clear();
    m_body.clear();
    if (!restart) {
        m_error.clear();
        m_asked = url;
    }
    m_idle.setInterval(idleMs);
    // The credentials of the address asked for go to its own server only, never to another one
    // a redirect leads to.
    m_authorization.clear();
    if ((!m_asked.userName().isEmpty() || !m_asked.password().isEmpty()) && sameServer(url, m_asked))
        m_authorization = basicCredentials(m_asked.userName(QUrl::FullyDecoded), m_asked.password(QUrl::FullyDecoded));

    const bool tls = isHttps(url);
    if (!url.isValid() || (!tls && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) {
        // Reported from the event loop, as a failed connection would be.
        const int generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, generation] {
                if (generation == m_generation)
                    fail(QStringLiteral("not a web address"));
            },
            Qt::QueuedConnection);
        return;
    }
    connectTo(url);
    if (idleMs > 0)
        m_idle.start();
    if (holdAfterStart)
        holdAfterStart();
}

void HttpTransfer::holdAfterStartForTests(std::function<void()> hold)
{
    holdAfterStart = std::move(hold);
}

void HttpTransfer::connectTo(const QUrl& url)
{
    const bool tls = isHttps(url);
    const QNetworkProxy proxy = proxyFor(url);
    // A plain-http request goes to an HTTP proxy as a request for the whole address, on a
    // connection to the proxy itself: a tunnel to port 80 is commonly refused. The socket makes
    // an https request's tunnel, and carries a SOCKS proxy's connection.
    m_throughProxy = !tls
        && (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy);
    m_proxyAuthorization.clear();
    if (m_throughProxy && (!proxy.user().isEmpty() || !proxy.password().isEmpty()))
        m_proxyAuthorization = basicCredentials(proxy.user(), proxy.password());
    // TLS (and the set-up of its library) only for an https request.
    QSslSocket* secure = tls ? new QSslSocket(this) : nullptr;
    m_socket = secure ? secure : new QTcpSocket(this);
    m_socket->setProxy(m_throughProxy ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy);
    // What waits in the socket is bounded: past this it stops reading, and TCP holds the server.
    m_socket->setReadBufferSize(SocketReadBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpTransfer::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpTransfer::onClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            onClosed();
        else
            fail(m_socket ? m_socket->errorString() : QString());
    });
    if (secure) {
        connect(secure, &QSslSocket::encrypted, this, &HttpTransfer::sendRequest);
        secure->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    } else {
        connect(m_socket, &QTcpSocket::connected, this, &HttpTransfer::sendRequest);
        if (m_throughProxy)
            m_socket->connectToHost(proxy.hostName(), proxy.port());
        else
            m_socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}

QByteArray HttpTransfer::requestHead() const
{
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = isHttps(m_url) ? 443 : 80;
    if (m_url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(m_url.port());
    // To a proxy, the whole address (without the credentials it may hold).
    if (m_throughProxy)
        target = m_url.scheme().toLatin1() + "://" + host + target;
    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + m_userAgent
        + "\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    if (!m_authorization.isEmpty())
        head += "Authorization: " + m_authorization + "\r\n";
    if (!m_proxyAuthorization.isEmpty())
        head += "Proxy-Authorization: " + m_proxyAuthorization + "\r\n";
    if (m_method == "POST") {
        if (!m_contentType.isEmpty())
            head += "Content-Type: " + m_contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(m_requestBody.size()) + "\r\n";
    }
    return head + "\r\n";
}

void HttpTransfer::sendRequest()
{
    if (!m_socket || m_state != State::Connecting)
        return;
    m_socket->write(requestHead() + m_requestBody);
    m_state = State::Head;
    if (m_idle.interval() > 0)
        m_idle.start();
}

void HttpTransfer::onReadyRead()
{
    if (!m_socket)
        return;
    bool came = false;
    qint64 taken = 0;
    // Only as far ahead of the caller as allowed; the rest stays with the socket (and TCP).
    while (m_socket && isRunning() && m_body.size() < ReadAheadBytes && m_socket->bytesAvailable() > 0) {
        // The socket reads on from the system while bytes keep coming: a server sending without
        // end what makes little or no body (chunk extensions, say) would keep the caller's thread
        // here for good. Past this much, the rest waits for the next turn of the event loop.
        if (taken >= ReadBytesPerTurn) {
            QMetaObject::invokeMethod(this, &HttpTransfer::onReadyRead, Qt::QueuedConnection);
            break;
        }
        const QByteArray bytes = m_socket->read(qMin(SocketReadBytes, ReadAheadBytes - m_body.size()));
        if (bytes.isEmpty())
            break;
        came = true;
        taken += bytes.size();
        feed(bytes);
    }
    if (came && isRunning() && m_idle.interval() > 0)
        m_idle.start();
    // Waiting for the caller is no silence of the server: the idle time counts again once the
    // caller has taken what waits.
    if (isRunning() && m_body.size() >= ReadAheadBytes)
        m_idle.stop();
    if (!m_body.isEmpty() && isRunning())
        emit readyRead();
}

QByteArray HttpTransfer::readAll()
{
    QByteArray taken;
    taken.swap(m_body);
    if (isRunning() && m_state != State::Connecting && m_idle.interval() > 0 && !m_idle.isActive())
        m_idle.start();
    // Bytes the socket holds raise no further readyRead of their own.
    if (m_socket && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpTransfer::onReadyRead, Qt::QueuedConnection);
    return taken;
}

void HttpTransfer::feed(const QByteArray& bytes)
{
    int at = 0;
    while (at < bytes.size() && isRunning()) {
        switch (m_state) {
        case State::Head: {
            // Taken a line at a time, each byte looked at once: the head ends with an empty line.
            const int newline = bytes.indexOf('\n', at);
            const int upto = newline < 0 ? bytes.size() : newline + 1;
            m_pending.append(bytes.constData() + at, upto - at);
            at = upto;
            // Interim replies (100 Continue and the like) count with the real one's head: a
            // server that sends them without end is refused as one that sends an endless head.
            if (m_lineBytes + m_pending.size() > MaxHeaderBytes) {
                fail(QStringLiteral("the reply's headers are too long"));
                break;
            }
            if (newline < 0)
                break;
            const int line = m_pending.size() - m_lineStart; // with its line end
            const bool empty = line == 1 || (line == 2 && m_pending.at(m_lineStart) == '\r');
            m_lineStart = m_pending.size();
            if (!empty)
                break;
            m_lineBytes += m_pending.size();
            QByteArray head;
            head.swap(m_pending);
            m_lineStart = 0;
            parseHead(head);
            break;
        }
        case State::Body:
            takeBody(bytes, at, m_framing == Framing::Length ? m_left : bytes.size() - at);
            if (m_framing == Framing::Length && m_left == 0)
                succeed();
            break;
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailers: {
            const int newline = bytes.indexOf('\n', at);
            if (newline < 0) {
                m_pending += bytes.mid(at);
                at = bytes.size();
                if (m_pending.size() > MaxChunkLineBytes)
                    fail(QStringLiteral("a chunk of the reply is malformed"));
                break;
            }
            const QByteArray line = (m_pending + bytes.mid(at, newline - at)).trimmed();
            const int lineBytes = m_pending.size() + newline + 1 - at;
            m_pending.clear();
            at = newline + 1;
            if (m_state == State::ChunkEnd) {
                if (!line.isEmpty())
                    fail(QStringLiteral("a chunk of the reply is malformed"));
                else
                    m_state = State::ChunkSize;
            } else if (m_state == State::Trailers) {
                // The trailers are headers too, bounded as the head is.
                m_lineBytes += lineBytes;
                if (m_lineBytes > MaxHeaderBytes)
                    fail(QStringLiteral("the reply's trailers are too long"));
                else if (line.isEmpty())
                    succeed();
            } else {
                const qint64 size = chunkSize(line);
                if (size < 0)
                    fail(QStringLiteral("a chunk of the reply is malformed"));
                else if (size == 0) {
                    m_state = State::Trailers;
                    m_lineBytes = 0;
                }
                else {
                    m_left = size;
                    m_state = State::ChunkData;
                }
            }
            break;
        }
        case State::ChunkData:
            takeBody(bytes, at, m_left);
            if (m_left == 0)
                m_state = State::ChunkEnd;
            break;
        default:
            at = bytes.size();
            break;
        }
    }
}

void HttpTransfer::takeBody(const QByteArray& bytes, int& at, qint64 count)
{
    const int n = int(qMin<qint64>(count, bytes.size() - at));
    m_body.append(bytes.constData() + at, n);
    at += n;
    if (m_framing != Framing::UntilClose)
        m_left -= n;
}

bool HttpTransfer::parseHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    const qint64 status = parts.size() >= 2 ? decimal(parts.at(1)) : -1;
    if (!statusLine.startsWith("HTTP/1.") || status < 100 || status > 999) {
        fail(QStringLiteral("the reply is no HTTP"));
        return false;
    }
    // An interim reply (100 Continue and the like) is followed by the real one.
    if (status < 200) {
        m_state = State::Head;
        return true;
    }
    m_status = int(status);
    bool chunked = false;
    qint64 length = -1;
    QByteArray location;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            // Only chunked is taken (last, as it must be); any other coding would hand over
            // bytes that are not the body.
            const QList<QByteArray> codings = value.toLower().split(',');
            for (int c = 0; c < codings.size(); ++c) {
                const QByteArray coding = codings.at(c).trimmed();
                if (coding == "chunked" && c == codings.size() - 1)
                    chunked = true;
                else if (coding != "identity") {
                    fail(QStringLiteral("the reply's transfer encoding is not supported"));
                    return false;
                }
            }
        } else if (name == "content-encoding") {
            // Asked for "identity": a coded body (gzip and the like) would hand over bytes that
            // are not the file, and a cut one could not be told from a whole one.
            for (const QByteArray& coding : value.toLower().split(',')) {
                if (!coding.trimmed().isEmpty() && coding.trimmed() != "identity") {
                    fail(QStringLiteral("the reply's content coding is not supported"));
                    return false;
                }
            }
        } else if (name == "location") {
            location = value;
        } else if (name == "content-length") {
            const qint64 announced = decimal(value);
            if (announced < 0 || (length >= 0 && announced != length)) {
                fail(QStringLiteral("the reply announces no single length"));
                return false;
            }
            length = announced;
        }
    }
    const bool redirect = m_status == 301 || m_status == 302 || m_status == 303 || m_status == 307 || m_status == 308;
    if (redirect && m_redirectsLeft > 0 && !location.isEmpty())
        return followRedirect(location);
    if (chunked) {
        m_framing = Framing::Chunked;
        m_state = State::ChunkSize;
    } else if (length >= 0) {
        m_framing = Framing::Length;
        m_contentLength = length;
        m_left = length;
        m_state = State::Body;
    } else {
        m_framing = Framing::UntilClose;
        m_state = State::Body;
    }
    const bool bodiless = m_status == 204 || m_status == 304;
    emit headersReceived();
    if (!isRunning())
        return false;
    if (bodiless || (m_framing == Framing::Length && m_left == 0)) {
        succeed();
        return false;
    }
    return true;
}

// Asks again where `location` points; false (and the transfer failed) when it may not be followed.
bool HttpTransfer::followRedirect(const QByteArray& location)
{
    QUrl next = m_url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode));
    // Credentials are those of the address asked for, and only for its server (see begin()).
    next.setUserInfo(QString());
    if (isHttps(m_url) && !isHttps(next)) {
        fail(QStringLiteral("a redirect from a secure address to an insecure one"));
        return false;
    }
    --m_redirectsLeft;
    begin(next, m_idle.interval(), true);
    return false;
}

void HttpTransfer::onClosed()
{
    if (!isRunning() || !m_socket)
        return;
    // What came before the end is still to be read; the caller takes it as usual.
    while (isRunning() && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(SocketReadBytes);
        if (bytes.isEmpty())
            break;
        feed(bytes);
        if (!m_body.isEmpty())
            emit readyRead();
    }
    if (!isRunning())
        return;
    if (m_state == State::Body && m_framing == Framing::UntilClose)
        succeed();
    else if (m_state == State::Connecting || m_state == State::Head)
        fail(QStringLiteral("the connection closed before a reply came"));
    else
        fail(QStringLiteral("the connection closed before the whole reply came"));
}

void HttpTransfer::succeed()
{
    if (!isRunning())
        return;
    // The last bytes are offered before the end is told (the caller may still refuse them).
    if (!m_body.isEmpty()) {
        emit readyRead();
        if (!isRunning())
            return;
    }
    m_state = State::Done;
    release();
    emit finished(true);
}

void HttpTransfer::fail(const QString& why)
{
    if (!isRunning())
        return;
    m_state = State::Done;
    m_error = why.isEmpty() ? QStringLiteral("the transfer failed") : why;
    release();
    emit finished(false);
}

void HttpTransfer::abort()
{
    fail(QStringLiteral("given up"));
}

} // namespace Platform
