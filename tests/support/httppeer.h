#ifndef HTTPPEER_H
#define HTTPPEER_H

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real HTTP server on 127.0.0.1 (tests/support/httpd.py) serving a temporary folder.
// Files put into root() are served; see httpd.py for redirects and recorded POSTs.
class HttpPeer
{
public:
    HttpPeer();
    ~HttpPeer();

    bool start();                     // false when the server did not come up
    // The same over https, with a certificate for 127.0.0.1 made by openssl for this peer;
    // clients trust it through certificatePath().
    bool startTls();
    QString certificatePath() const { return m_keys.filePath(QStringLiteral("cert.pem")); }
    QString root() const { return m_root.path(); }
    QString url() const;              // "http://127.0.0.1:<port>" ("https://" after startTls)
    void putFile(const QString& relativePath, const QByteArray& content);
    QByteArray posts() const;         // what posts.log holds
    // The paths (as requested, e.g. "/Download/x.zip") of the hostile answers whose client closed
    // the connection before the answer ended, in the order the server saw the closes.
    QStringList closes() const;
    // Stops the server's process now and lets it run on `ms` milliseconds later (once the event
    // loop runs then), as a loaded machine that gives it no time: a request made meanwhile waits,
    // its connection taken by the system, and is answered late but whole.
    void holdFor(int ms);

    enum class Hostile {
        Huge,    // the XML body with 32 MiB of comment before its last closing tag (still well-formed)
        Trickle, // the body one byte every 0.1 s
        Silent,  // takes the request and never answers
        Dropped, // announces twice the body's length, sends the body and hangs up
        NoLength, // the body without a Content-Length, ended by closing the connection
    };
    // Makes `relativePath` answer with `xmlBody` the hostile way; the answer ends by itself.
    // Bodies are sent as UTF-8 text (Latin-1 bytes of binary data become two bytes each).
    void serveHostile(const QString& relativePath, Hostile how, const QByteArray& xmlBody);
    // Makes `relativePath` answer with `size` bytes made up on the fly (nothing stored), with or
    // without announcing the length; the answer stops after `maxSeconds`.
    void serveGenerated(const QString& relativePath, qint64 size, bool announceLength, int maxSeconds = 60);
    // Makes `relativePath` answer with the bytes `body` (any bytes), gzip-coded with `gzip` (and
    // Content-Encoding saying so), its length announced or not (HTTP/1.0: the body then ends with
    // the connection); it sends `share` of the bytes it would send, less the last `withheld`
    // ones, and hangs up.
    void serveBody(const QString& relativePath, const QByteArray& body, bool gzip, bool announceLength,
                   double share = 1.0, int withheld = 0);
    // Makes `relativePath` answer with `size` zero bytes gzip-coded (Content-Encoding saying so),
    // which is about a thousandth of it on the wire: a body that decodes to far more than it
    // sends. Its length (the coded one) is announced or not (HTTP/1.0, ended by the close).
    void serveGzipZeros(const QString& relativePath, qint64 size, bool announceLength);
    // Makes `relativePath` answer with the bytes `prefix` (the start of a reply: a status line and
    // the start of a header line, say) and then `fill` again and again, sent as fast as the client
    // takes them (from the server's own process), until the client goes away or `maxSeconds`
    // have passed.
    void serveEndless(const QString& relativePath, const QByteArray& prefix, const QByteArray& fill, int maxSeconds = 60);
    // Makes `relativePath` answer with `body` (text: up to its first NUL), one byte every
    // `secondsPerByte`.
    void serveTrickle(const QString& relativePath, const QByteArray& body, double secondsPerByte, int maxSeconds = 60);

private:
    void putBehaviour(const QString& relativePath, const QJsonObject& behaviour);

    bool launch(const QStringList& extra);

    QTemporaryDir m_root;
    QTemporaryDir m_keys;
    bool m_tls = false;
    QProcess m_process;
    int m_port = 0;
};

#endif // HTTPPEER_H
