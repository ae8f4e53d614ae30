/*
 * Runs a Python web server as a child process over a temporary folder and steers it through files
 * in that folder. The start methods both end in launch(), which learns the port from the server's
 * standard output, so url() is of use only after one of them has returned true. Each serve method
 * writes a small JSON file beside the path it governs, and putFile() does the writing for content
 * and behaviour alike. What the server observed comes back the other way, through log files read
 * afresh on each call.
 */
#include "httppeer.h"

#include "plexatest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <signal.h>

HttpPeer::HttpPeer() = default;

HttpPeer::~HttpPeer()
{
    // A process that is not running has id 0, and kill() with 0 would signal the test's whole
    // process group. The server may still be stopped by holdFor() here, as its timer needs an
    // event loop to fire.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process.processId()), SIGCONT);
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool HttpPeer::start()
{
    return launch({});
}

bool HttpPeer::startTls()
{
    const QString key = m_keys.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // The key is left without a passphrase (-nodes), as nobody is there to type one. The address
    // stands in subjectAltName because clients check an IP host against that entry.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificatePath()});
    if (!openssl.waitForFinished(PlexaTest::ProcessWaitMs) || openssl.exitCode() != 0)
        return false;
    m_tls = true;
    return launch({certificatePath(), key});
}

bool HttpPeer::launch(const QStringList& extra)
{
    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments(QStringList{QStringLiteral(PLEXA_TEST_SUPPORT_DIR "/httpd.py"), m_root.path()} + extra);
    m_process.start();
    // Until the server names its port or ends: a loaded machine may take many seconds to start
    // Python, so the bound is the suite's for any program it starts.
    const QDeadlineTimer deadline(PlexaTest::ProcessWaitMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime())))
        return false;
    // Lines already printed are read before the process state is looked at, so a port that was
    // announced counts. "PORT 8080" gives 8080; text that is no number gives 0 and so false.
    for (;;) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
                return m_port > 0;
            }
        }
        if (m_process.state() != QProcess::Running || deadline.hasExpired())
            return false;
        // The wait is at least 1 ms even if the deadline passes just after the check; the next
        // round then ends the loop.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

void HttpPeer::holdFor(int ms)
{
    const auto pid = pid_t(m_process.processId());
    // An id of 0 must not reach kill(), which would stop the test itself along with its process
    // group. qFail() only records the failure, hence the return.
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) {
        QTest::qFail("the server could not be held", __FILE__, __LINE__);
        return;
    }
    // Owned by the process object: no signal reaches a later process of that number.
    QTimer::singleShot(ms, &m_process, [pid] { ::kill(pid, SIGCONT); });
}

QString HttpPeer::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

void HttpPeer::putFile(const QString& relativePath, const QByteArray& content)
{
    const QString path = m_root.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray HttpPeer::posts() const
{
    QFile file(m_root.path() + QStringLiteral("/posts.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList HttpPeer::closes() const
{
    QFile file(m_root.path() + QStringLiteral("/closes.log"));
    // The log's final newline would otherwise yield an empty last entry.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                          : QStringList();
}

void HttpPeer::putBehaviour(const QString& relativePath, const QJsonObject& behaviour)
{
    // "a.xml" is governed by "a.xml.behaviour". The file is replaced whole, so a later serve call
    // for the same path drops every setting of the earlier one.
    putFile(relativePath + QStringLiteral(".behaviour"), QJsonDocument(behaviour).toJson(QJsonDocument::Compact));
}

void HttpPeer::serveGenerated(const QString& relativePath, qint64 size, bool announceLength, int maxSeconds)
{
    // JSON numbers are doubles, which hold whole sizes exactly up to 2^53.
    putBehaviour(relativePath, {{QStringLiteral("fill"), double(size)},
                                {QStringLiteral("announce"), announceLength},
                                {QStringLiteral("maxSeconds"), maxSeconds}});
}

void HttpPeer::serveBody(const QString& relativePath, const QByteArray& body, bool gzip, bool announceLength,
                         double share, int withheld)
{
    // The body gets its own file because a JSON string holds text, not arbitrary bytes; the
    // behaviour names it by its suffix alone.
    putFile(relativePath + QStringLiteral(".body"), body);
    putBehaviour(relativePath, {{QStringLiteral("body"), QStringLiteral(".body")},
                                {QStringLiteral("gzip"), gzip},
                                {QStringLiteral("announce"), announceLength},
                                {QStringLiteral("share"), share},
                                {QStringLiteral("withheld"), withheld}});
}

void HttpPeer::serveGzipZeros(const QString& relativePath, qint64 size, bool announceLength)
{
    putBehaviour(relativePath, {{QStringLiteral("gzipZeros"), double(size)}, {QStringLiteral("announce"), announceLength}});
}

void HttpPeer::serveEndless(const QString& relativePath, const QByteArray& prefix, const QByteArray& fill, int maxSeconds)
{
    // Latin-1 maps each byte to one character, so no byte is replaced, as fromUtf8() would do with
    // invalid sequences. "fill" is text here but a byte count in serveGenerated().
    putBehaviour(relativePath, {{QStringLiteral("endless"), QString::fromLatin1(prefix)},
                                {QStringLiteral("fill"), QString::fromLatin1(fill)},
                                {QStringLiteral("maxSeconds"), maxSeconds}});
}

void HttpPeer::serveTrickle(const QString& relativePath, const QByteArray& body, double secondsPerByte, int maxSeconds)
{
    putBehaviour(relativePath, {{QStringLiteral("head"), QString::fromUtf8(body)},
                                {QStringLiteral("byteDelay"), secondsPerByte},
                                {QStringLiteral("maxSeconds"), maxSeconds}});
}

void HttpPeer::serveHostile(const QString& relativePath, Hostile how, const QByteArray& xmlBody)
{
    switch (how) {
    case Hostile::Huge: {
        // "<R><a/></R>" is split at 7: the head becomes "<R><a/><!--" and the tail "--></R>".
        // Without a closing tag the split is at 0 and the comment precedes the whole body.
        const int close = qMax(0, xmlBody.lastIndexOf("</"));
        putBehaviour(relativePath, {{QStringLiteral("head"), QString::fromUtf8(xmlBody.left(close) + "<!--")},
                                    {QStringLiteral("fill"), double(32 << 20)},
                                    {QStringLiteral("tail"), QString::fromUtf8("-->" + xmlBody.mid(close))}});
        break;
    }
    case Hostile::Trickle:
        putBehaviour(relativePath,
                     {{QStringLiteral("head"), QString::fromUtf8(xmlBody)}, {QStringLiteral("byteDelay"), 0.1}});
        break;
    case Hostile::Dropped:
        // The added 1 keeps the declared length above the sent one even for an empty body: 10
        // bytes declare 21, none declare 1.
        putBehaviour(relativePath, {{QStringLiteral("head"), QString::fromUtf8(xmlBody)},
                                    {QStringLiteral("declare"), double(2 * xmlBody.size() + 1)}});
        break;
    case Hostile::NoLength:
        putBehaviour(relativePath, {{QStringLiteral("head"), QString::fromUtf8(xmlBody)}});
        break;
    case Hostile::Silent:
        putBehaviour(relativePath, {{QStringLiteral("silent"), true}});
        break;
    }
}
