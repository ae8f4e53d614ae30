#ifndef SCRIPTEDHTTP_H
#define SCRIPTEDHTTP_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

// What a scripted server answers to one request.
struct ScriptedReply {
    QByteArray bytes;
    QVector<int> cuts;      // offsets where a new piece starts, each sent once the one before is out
    bool byteByByte = false;
    QByteArray endless;     // sent again and again after `bytes` until the client goes (or a minute)
    int endlessPauseMs = 0; // between two of them
    bool close = false;     // hangs up once everything is sent
    bool silent = false;    // takes the request and never answers
};
Q_DECLARE_METATYPE(ScriptedReply)

// An HTTP server on 127.0.0.1 in the test's thread for the answers a real server never gives:
// it reads each request whole (headers and a Content-Length body) and answers with exactly the
// bytes set for its target (the second word of the request line, a whole address when it is
// asked as a proxy), or the default ones, or what a responder makes of the request; whole, in
// pieces or byte by byte. Every connection keeps what the client sent on it.
class ScriptedHttpServer : public QObject
{
public:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray received; // everything the client sent, requests and whatever came after
        QList<QByteArray> pieces;
        QByteArray endless;
        int endlessPauseMs = 0;
        qint64 endlessSent = 0;
        bool closeWhenSent = false;
        int answered = 0;   // requests answered on this connection
        bool ended = false; // the connection is closed, by either side
    };

    ScriptedHttpServer();
    ~ScriptedHttpServer() override;

    void answer(const QByteArray& target, const ScriptedReply& reply) { m_replies.insert(target, reply); }
    void answerAll(const ScriptedReply& reply) { m_default = reply; }
    // Answers every request with what `responder` makes of it (the whole request as it came).
    void respond(std::function<ScriptedReply(const QByteArray& request)> responder) { m_responder = std::move(responder); }

    QUrl url(const QByteArray& target) const;
    quint16 port() const { return m_server.serverPort(); }

    std::vector<std::unique_ptr<Connection>> connections;

    // The requests that came, in order, each whole as it came.
    QList<QByteArray> requests() const { return m_requests; }
    // Their request lines ("GET /a HTTP/1.1").
    QList<QByteArray> requestLines() const;
    bool allEnded() const;

private:
    void accept(QTcpSocket* socket);
    void startReply(Connection* connection, const ScriptedReply& reply);
    void sendNext(Connection* connection);

    QTcpServer m_server;
    QHash<QByteArray, ScriptedReply> m_replies;
    ScriptedReply m_default;
    std::function<ScriptedReply(const QByteArray&)> m_responder;
    QList<QByteArray> m_requests;
};

#endif // SCRIPTEDHTTP_H
