/*
 * Serves scripted replies from Qt signals, so the thread's event loop has to run for requests and
 * answers to move. Each accepted socket gets a record where incoming bytes pile up until a whole
 * request stands there. That request picks a reply, the reply is split into pieces, and each time
 * the write buffer empties the next piece is called for, until nothing is left to send.
 */
#include "scriptedhttp.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// The length of the first whole request in `received` (headers and a Content-Length body), or 0
// while it has not come whole.
int requestLength(const QByteArray& received)
{
    const int end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    qint64 length = 0;
    for (const QByteArray& line : received.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // With the blank line found at offset 40 and a Content-Length of 5, the request is whole at 49
    // bytes; what follows belongs to the next one.
    return received.size() >= end + 4 + length ? int(end + 4 + length) : 0;
}

// A minute of endless answer at most, however fast the client takes it.
constexpr qint64 MaxEndlessBytes = qint64(4) << 30;

} // namespace

ScriptedHttpServer::ScriptedHttpServer()
{
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            accept(socket);
    });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The sockets go while their records still exist: closing one can emit disconnected(), whose
    // handler writes to the record.
    for (const auto& connection : connections)
        delete connection->socket;
}

QUrl ScriptedHttpServer::url(const QByteArray& target) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + QString::fromLatin1(target));
}

QList<QByteArray> ScriptedHttpServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray& request : m_requests)
        lines << request.left(request.indexOf("\r\n"));
    return lines;
}

bool ScriptedHttpServer::allEnded() const
{
    for (const auto& connection : connections)
        if (!connection->ended)
            return false;
    return true;
}

void ScriptedHttpServer::accept(QTcpSocket* socket)
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Held by pointer, so the address the handlers below capture stays good when the vector grows.
    connections.push_back(std::make_unique<Connection>());
    Connection* connection = connections.back().get();
    connection->socket = socket;
    auto* endlessTimer = new QTimer(socket);
    endlessTimer->setSingleShot(true);
    endlessTimer->start(60000);
    connect(socket, &QTcpSocket::disconnected, this, [connection] { connection->ended = true; });
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
        connection->received += connection->socket->readAll();
        // One request at a time: the next is read once this one's answer is out.
        int taken = 0;
        // `received` is never trimmed, so answered requests are measured again and skipped: after
        // one of 100 bytes, the next starts at 100.
        for (int i = 0; i < connection->answered; ++i)
            taken += requestLength(connection->received.mid(taken));
        const int length = requestLength(connection->received.mid(taken));
        if (length > 0 && connection->pieces.isEmpty() && connection->endless.isEmpty()) {
            const QByteArray request = connection->received.mid(taken, length);
            ++connection->answered;
            m_requests << request;
            const QByteArray target = request.left(request.indexOf("\r\n")).split(' ').value(1);
            startReply(connection, m_responder ? m_responder(request) : m_replies.value(target, m_default));
        }
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, connection, endlessTimer] {
        if (connection->socket && connection->socket->bytesToWrite() == 0) {
            // Dropping the endless part lets sendNext() go on to the hang-up, if the reply asked
            // for one.
            if (!endlessTimer->isActive() || connection->endlessSent > MaxEndlessBytes)
                connection->endless.clear();
            // The pause also comes before the first endless block when pieces went out ahead of
            // it.
            const bool pause = connection->pieces.isEmpty() && !connection->endless.isEmpty();
            QTimer::singleShot(pause ? connection->endlessPauseMs : 0, this, [this, connection] { sendNext(connection); });
        }
    });
}

void ScriptedHttpServer::startReply(Connection* connection, const ScriptedReply& reply)
{
    if (reply.silent)
        return;
    QVector<int> cuts = reply.cuts;
    if (reply.byteByByte) {
        cuts.clear();
        for (int i = 1; i < reply.bytes.size(); ++i)
            cuts << i;
    }
    // The end is the last cut: 10 bytes cut at 3 and 7 go out as 0-3, 3-7 and 7-10. Cuts must
    // ascend, since a lower one after a higher would send bytes twice; a cut at 0 or a repeated
    // one adds no piece.
    cuts << reply.bytes.size();
    int from = 0;
    for (const int cut : cuts) {
        if (cut > from)
            connection->pieces << reply.bytes.mid(from, cut - from);
        from = cut;
    }
    connection->endless = reply.endless;
    connection->endlessPauseMs = reply.endlessPauseMs;
    connection->closeWhenSent = reply.close;
    sendNext(connection);
}

// The next piece once the one before is out; the endless part after the last; then the hang-up.
void ScriptedHttpServer::sendNext(Connection* connection)
{
    // A call put off by the timer can come after the client has gone.
    if (!connection->socket || connection->socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!connection->pieces.isEmpty()) {
        connection->socket->write(connection->pieces.takeFirst());
    } else if (!connection->endless.isEmpty()) {
        connection->endlessSent += connection->endless.size();
        connection->socket->write(connection->endless);
    } else if (connection->closeWhenSent) {
        connection->socket->disconnectFromHost();
    }
}
