// Usage statistics: consent, recording, the seven-day post and when the counters may be reset.
#include "plexatest.h"
#include "endpoints.h"
#include "hostilexml.h"
#include "httppeer.h"
#include "myxmlmanager.h"
#include "regularfile.h"
#include "scripteddialogs.h"
#include "timescale.h"
#include "xmlguard.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

namespace {

const qint64 NOW = 1700000000;
const qint64 WEEK = 604800;

// Answers every request with a fixed status and keeps the raw requests, for the answers the
// recording peer never gives.
class StatusServer : public QTcpServer
{
public:
    enum class Answer {
        Once,      // the status line and an empty body
        Endless,   // a body without a length that goes on (up to 2 GiB) while the client takes it
        Continues, // "100 Continue" every 10 ms, never the answer itself
        Trickle,   // the answer's head, one byte a second
        ContinueFirst, // "100 Continue", then the answer
    };
    // `answered` counts what of an endless body was written (the interim answers or head bytes
    // sent, for the answers that never end), `ended` tells that the client closed.
    explicit StatusServer(int status, Answer answer = Answer::Once) : m_status(status), m_answer(answer)
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { ended = true; });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    QList<QByteArray> requests;
    qint64 answered = 0;
    bool ended = false;

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QRegularExpression lengthHeader(QStringLiteral("content-length:\\s*(\\d+)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const int length = lengthHeader.match(QString::fromLatin1(buffer.left(headerEnd))).captured(1).toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        requests.append(buffer);
        m_buffers.remove(socket);
        if (m_answer == Answer::Continues || m_answer == Answer::Trickle) {
            // Until the client goes (the timer goes with its socket), or a minute has passed.
            const QByteArray head = m_answer == Answer::Continues
                ? QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n")
                : QStringLiteral("HTTP/1.1 %1 Status\r\nContent-Length: 0\r\n\r\n").arg(m_status).toLatin1();
            const int interval = m_answer == Answer::Continues ? 10 : 1000;
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket, head, timer, interval] {
                if (m_answer == Answer::Continues)
                    socket->write(head);
                else if (answered < head.size())
                    socket->write(head.mid(int(answered), 1));
                if (++answered * interval >= 60000)
                    timer->stop();
            });
            timer->start(interval);
            return;
        }
        if (m_answer == Answer::Endless) {
            socket->write(QStringLiteral("HTTP/1.1 %1 Status\r\nConnection: close\r\n\r\n").arg(m_status).toLatin1());
            // A little more each time the last has gone out: what is written is what the client took in.
            const QByteArray block(64 * 1024, 'x');
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, block] {
                if (socket->bytesToWrite() == 0 && answered < (qint64(2) << 30)) {
                    answered += block.size();
                    socket->write(block);
                }
            });
            return;
        }
        if (m_answer == Answer::ContinueFirst)
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // A redirect says where to.
        const QString location = m_status / 100 == 3 ? QStringLiteral("Location: %1/moved\r\n").arg(url()) : QString();
        socket->write(QStringLiteral("HTTP/1.1 %1 Status\r\n%2Content-Length: 0\r\nConnection: close\r\n\r\n")
                          .arg(m_status)
                          .arg(location)
                          .toLatin1());
        socket->disconnectFromHost();
    }
    int m_status;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString statFolder()
{
    return QFileInfo(myXMLManager::statisticsFilePath()).absolutePath();
}

QDomElement statRoot(QDomDocument& doc)
{
    doc.setContent(readAll(myXMLManager::statisticsFilePath()));
    return doc.documentElement();
}

QString field(const QString& name)
{
    QDomDocument doc;
    return statRoot(doc).firstChildElement(name).text();
}

// The children of the document's "data" as "key=text", in document order.
QStringList entriesOf(const QDomDocument& doc)
{
    QStringList entries;
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("data")).firstChildElement();
         !e.isNull(); e = e.nextSiblingElement())
        entries << e.tagName() + QLatin1Char('=') + e.text();
    return entries;
}

// What the statistics file records.
QStringList recorded()
{
    QDomDocument doc;
    statRoot(doc);
    return entriesOf(doc);
}

// Runs the recordings: "key" increments, "key:value" appends.
void record(const QStringList& calls)
{
    for (const QString& call : calls) {
        const int colon = call.indexOf(QLatin1Char(':'));
        if (colon < 0)
            myXMLManager::incrementStatistic(call);
        else
            myXMLManager::appendStatistic(call.left(colon), call.mid(colon + 1));
    }
}

// The decoded "xmlData" of each recorded post to the statistics path.
QStringList postedDocuments(const HttpPeer& peer)
{
    QStringList documents;
    for (const QByteArray& line : peer.posts().split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray prefix = "/write_data.php xmlData=";
        documents << (line.startsWith(prefix) ? QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(prefix.size())))
                                              : QStringLiteral("unexpected post: ") + QString::fromUtf8(line));
    }
    return documents;
}

} // namespace

class TestStatistics : public QObject
{
    Q_OBJECT

private:
    // A statistics file as an earlier run left it, and the consent read from it.
    void prepare(const QString& acceptance, const QString& lastSent, const QString& data)
    {
        QVERIFY(QDir().mkpath(statFolder()));
        QFile file(myXMLManager::statisticsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("<!DOCTYPE Info>\n<DataSheet>\n    <acceptance>%1</acceptance>\n"
                                  "    <id>{0f8fad5b-d9cb-469f-a165-70867728950e}</id>\n"
                                  "    <lastSent>%2</lastSent>\n    <data>%3</data>\n</DataSheet>\n")
                       .arg(acceptance, lastSent, data)
                       .toUtf8());
        file.close();
        myXMLManager::checkStatisticsAcceptanceFileRead();
    }

    void waitForSend() { QTRY_VERIFY_WITH_TIMEOUT(!myXMLManager::isSendingStatistics(), 20000); }

    // A post that is due goes out to the recording server and is taken: one document, the time
    // of the send kept and the counters sent taken off.
    void dueRecordIsPostedAndTaken()
    {
        Endpoints::setServer(peer.url());
        myXMLManager::checkSendStatisticsData();
        QVERIFY(myXMLManager::isSendingStatistics());
        waitForSend();
        QCOMPARE(postedDocuments(peer).size(), 1);
        QCOMPARE(field("lastSent"), QString::number(NOW));
        QCOMPARE(recorded(), QStringList{});
    }

    // One recording server for the whole run (it takes seconds to start); its log is cleared
    // before each test.
    HttpPeer peer;

private slots:
    void initTestCase()
    {
        myXMLManager::setClockForTests([]() { return QDateTime::fromSecsSinceEpoch(NOW, Qt::UTC); });
        QVERIFY(peer.start());
    }

    void init()
    {
        myXMLManager::startAgainForTests();
        QFile::remove(peer.root() + QStringLiteral("/posts.log"));
        QFile::setPermissions(statFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (QFileInfo(statFolder()).isDir())
            QDir(statFolder()).removeRecursively();
        else
            QFile::remove(statFolder());
    }

    void cleanup()
    {
        waitForSend();
        Endpoints::setServer(QString());
    }

    // First start: the question is asked once, the folder is made and the answer kept. A refusal
    // sends nothing, keeps no id and records nothing.
    void consent_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("agreed") << int(QMessageBox::Yes);
        QTest::newRow("refused") << int(QMessageBox::No);
    }
    void consent()
    {
        QFETCH(int, answer);
        const bool agreed = answer == QMessageBox::Yes;
        Endpoints::setServer(peer.url());
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        dialogs.answerButton(QMessageBox::StandardButton(answer));

        QCOMPARE(myXMLManager::checkStatisticsAcceptance(), agreed);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Anonymous Data"));
        QVERIFY(dialogs.shown().at(0).text.startsWith("To help improve the software and user experience, Velmo"));

        const QByteArray file = readAll(myXMLManager::statisticsFilePath());
        QVERIFY2(file.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>"), file.constData());
        QDomDocument doc;
        QDomElement root = statRoot(doc);
        QCOMPARE(root.tagName(), QStringLiteral("DataSheet"));
        QStringList children;
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            children << e.tagName();
        QCOMPARE(children, (QStringList{"acceptance", "id", "lastSent", "data"}));
        QCOMPARE(field("acceptance"), agreed ? QStringLiteral("yes") : QStringLiteral("no"));
        const QRegularExpression uuid(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
        QCOMPARE(uuid.match(field("id")).hasMatch(), agreed);
        QCOMPARE(field("lastSent"), QString::number(NOW));

        myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);
        QCOMPARE(recorded(), agreed ? QStringList{"opened_plexat=1"} : QStringList{});

        // Nothing is due at creation, and a refusal is not reported either.
        QVERIFY(!myXMLManager::isSendingStatistics());
        myXMLManager::checkSendStatisticsData();
        QVERIFY(!myXMLManager::isSendingStatistics());

        // Later starts read the answer and never ask again, even a week on.
        myXMLManager::setClockForTests([]() { return QDateTime::fromSecsSinceEpoch(NOW + 2 * WEEK, Qt::UTC); });
        QCOMPARE(myXMLManager::checkStatisticsAcceptance(), agreed);
        QCOMPARE(dialogs.shown().size(), 1);
        waitForSend();
        QTest::qWait(100);
        QCOMPARE(postedDocuments(peer).size(), agreed ? 1 : 0);
        myXMLManager::setClockForTests([]() { return QDateTime::fromSecsSinceEpoch(NOW, Qt::UTC); });
    }

    void recording_data()
    {
        QTest::addColumn<QString>("data");      // content of "data" before
        QTest::addColumn<QStringList>("calls"); // "key" increments, "key:value" appends
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("new counter, then again") << "" << QStringList{"view_monitor_edid", "view_monitor_edid"}
                                                 << QStringList{"view_monitor_edid=2"};
        QTest::newRow("keys stay in first-recorded order")
            << "<opened_plexat>4</opened_plexat>" << QStringList{"view_monitor_edid", "opened_plexat"}
            << QStringList{"opened_plexat=5", "view_monitor_edid=1"};
        QTest::newRow("counter that is not a number") << "<opened_plexat>abc</opened_plexat>"
                                                      << QStringList{"opened_plexat"} << QStringList{"opened_plexat=1"};
        QTest::newRow("same product twice") << "" << QStringList{"products:Palomir", "products:Palomir"}
                                            << QStringList{"products=Palomir"};
        QTest::newRow("second product") << "" << QStringList{"products:Palomir", "products:Orrelin"}
                                        << QStringList{"products=Palomir,Orrelin"};
        QTest::newRow("name that is part of a listed name")
            << "<products>Palomir Pro</products>" << QStringList{"products:Palomir", "products:Pro", "products:Palomir"}
            << QStringList{"products=Palomir Pro,Palomir,Pro"};
        QTest::newRow("longer name after a shorter one")
            << "<products>Palomir</products>" << QStringList{"products:Palomir Pro"}
            << QStringList{"products=Palomir,Palomir Pro"};
        QTest::newRow("key that is no element name") << "" << QStringList{"two words", "1st:x"} << QStringList{};
        // What holds elements where a count or a list belongs is no value: it starts again.
        QTest::newRow("counter holding elements")
            << "<opened_plexat><n>5</n></opened_plexat>" << QStringList{"opened_plexat"}
            << QStringList{"opened_plexat=1"};
        QTest::newRow("list holding elements")
            << "<products><p>Palomir</p></products>" << QStringList{"products:Harlisk"}
            << QStringList{"products=Harlisk"};
        // The post would leave it out.
        QTest::newRow("value longer than a product name")
            << "" << QStringList{"products:" + QString(257, QLatin1Char('x')), "products:Palomir"}
            << QStringList{"products=Palomir"};
    }
    void recording()
    {
        QFETCH(QString, data);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, expected);
        prepare(QStringLiteral("yes"), QString::number(NOW), data);
        record(calls);
        QCOMPARE(recorded(), expected);
    }

    // A statistics file that cannot be used is left exactly as it is: no question, nothing
    // recorded, nothing sent.
    void unusableFileLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("logged"); // the debug line that tells why, when the row checks it
        QTest::newRow("malformed") << QByteArray("<!DOCTYPE Info>\n<DataSheet><acceptance>yes</acceptance><data>")
                                   << false << QString();
        QTest::newRow("no data element")
            << QByteArray("<DataSheet><acceptance>yes</acceptance><lastSent>1</lastSent></DataSheet>") << true
            << QString();
        QTest::newRow("other consent text")
            << QByteArray("<DataSheet><acceptance>Yes</acceptance><lastSent>1</lastSent><data/></DataSheet>") << false
            << QString();
        QTest::newRow("consent holding elements")
            << QByteArray("<DataSheet><acceptance><a>yes</a></acceptance><lastSent>1</lastSent><data/></DataSheet>")
            << false << QStringLiteral("^Statistics file: 1 entry skipped \\(<acceptance> holds elements");
        // Read as U+FFFD, the next write would lose the byte for good.
        QTest::newRow("not the UTF-8 it declares")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>\n<DataSheet><acceptance>yes"
                          "</acceptance><lastSent>1</lastSent><data><products>keep me \xe9</products></data></DataSheet>")
            << false << QString();
        QTest::newRow("nested 50,000 levels")
            << "<DataSheet><acceptance>yes</acceptance><lastSent>1</lastSent><data>" + QByteArray("<d>").repeated(50000)
                   + QByteArray("</d>").repeated(50000) + "</data></DataSheet>"
            << false << QString();
        // Declarations in a document type: the parser would recurse until the stack ends, or expand
        // the entity into gigabytes, at every start until the user found the file.
        const QString refused = QStringLiteral("^Failed to parse .*declarations of its own");
        QTest::newRow("content model nested 75,000 deep")
            << HostileXml::nestedContentModel(75000, "DataSheet") << false << refused;
        QTest::newRow("entity referenced 300,000 times")
            << HostileXml::entityAmplifier("DataSheet", "<acceptance>yes</acceptance><lastSent>1</lastSent><data/>")
            << false << refused;
        // Within the size cap: the stream reader's work on one tag grows with the square of its
        // attributes, and the parser would build a gigabyte of small nodes, at every start.
        const QByteArray answer = "<acceptance>yes</acceptance><lastSent>1</lastSent><data/>";
        QTest::newRow("one tag with 100,000 attributes")
            << HostileXml::manyAttributes(100000, "DataSheet").replace("/>", ">" + answer + "</DataSheet>") << false
            << QStringLiteral("^Failed to parse .*more than %1 attributes").arg(MaxXmlAttributes);
        const QString tooMany = QStringLiteral("^Failed to parse .*more than %1 elements").arg(MaxXmlNodes);
        const int cap = int(MaxPerUserXmlBytes) - 64;
        QTest::newRow("small nodes to the size cap")
            << HostileXml::smallNodes(cap, "<a/>x", "DataSheet").replace("<DataSheet>", "<DataSheet>" + answer) << false
            << tooMany;
        QTest::newRow("prefixed small nodes to the size cap")
            << HostileXml::smallNodes(cap, "<p:a/>", "DataSheet").replace("\">", "\">" + answer) << false << tooMany;
        // Within every other cap; with namespace processing the document parser's work at the end
        // of every element grows with the prefixes in scope, and the window would first paint
        // after many seconds, at every start.
        QTest::newRow("namespace prefixes declared by the thousand")
            << "<DataSheet><acceptance>yes</acceptance><lastSent>1</lastSent><data>" + HostileXml::namespacePrefixes()
                   + "</data></DataSheet>"
            << false << QStringLiteral("^Failed to parse .*more than %1 namespace prefixes").arg(MaxXmlNamespacePrefixes);
    }
    void unusableFileLeftAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QFETCH(QString, logged);
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logged));
        StatusServer server(200);
        Endpoints::setServer(server.url());
        QVERIFY(QDir().mkpath(statFolder()));
        QFile file(myXMLManager::statisticsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);

        QCOMPARE(myXMLManager::checkStatisticsAcceptance(), accepted);
        QVERIFY(dialogs.shown().isEmpty());
        myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);
        myXMLManager::appendStatistic(QStringLiteral("products"), QStringLiteral("Palomir"));
        waitForSend();
        QVERIFY(server.requests.isEmpty());
        QCOMPARE(readAll(myXMLManager::statisticsFilePath()), content);
        QCOMPARE(QDir(statFolder()).entryList(QDir::Files), QStringList{"VelmoPlexa-T-Stat.xml"});
    }

    // Something other than a file where the answer is kept: it is not the program's to remove and
    // no answer could be kept there, so nothing is asked and nothing collected. The user is told
    // once a run; an empty file is no answer yet and is replaced by the answer.
    void notAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("empty file") << "empty";
    }
    void notAFile()
    {
        QFETCH(QString, kind);
        const QString path = myXMLManager::statisticsFilePath();
        QVERIFY(QDir().mkpath(statFolder()));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        StatusServer server(200);
        Endpoints::setServer(server.url());
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        dialogs.answerButton(QMessageBox::Yes);

        const bool empty = kind == QLatin1String("empty");
        QCOMPARE(myXMLManager::checkStatisticsAcceptance(), empty);
        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedDialogs::Shown told = dialogs.shown().at(0);
        QCOMPARE(told.title, QStringLiteral("Anonymous Data"));
        if (empty) {
            QCOMPARE(told.kind, DialogBackend::Kind::Question);
            QCOMPARE(field("acceptance"), QStringLiteral("yes"));
        } else {
            QCOMPARE(told.kind, DialogBackend::Kind::Information);
            QCOMPARE(told.text, QStringLiteral("No anonymous usage statistics are collected: \"%1\" is not a regular "
                                               "file: it is a %2. Your answer about them cannot be kept there. Remove "
                                               "or rename it to be asked at the next start.")
                                    .arg(path, kind));
            QCOMPARE(QFileInfo(path).isDir(), kind == QLatin1String("folder"));
            QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
        }
        myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);

        // Not again in the same run; the next start reads the answer, or tells again.
        QCOMPARE(myXMLManager::checkStatisticsAcceptance(), empty);
        QCOMPARE(dialogs.shown().size(), 1);
        myXMLManager::startAgainForTests();
        QCOMPARE(myXMLManager::checkStatisticsAcceptance(), empty);
        QCOMPARE(dialogs.shown().size(), empty ? 1 : 2);
        if (empty)
            QCOMPARE(recorded(), QStringList{"opened_plexat=1"});
        else
            QCOMPARE(dialogs.shown().at(1).kind, DialogBackend::Kind::Information);
        waitForSend();
        QVERIFY(server.requests.isEmpty());
    }

    // The answer holds for the run when the file cannot be written, and the user is told so once;
    // the next start asks again.
    void folderNotWritable_data()
    {
        QTest::addColumn<bool>("readOnlyFolder"); // else a file stands where the folder belongs
        QTest::newRow("read-only folder") << true;
        QTest::newRow("folder path is a file") << false;
    }
    void folderNotWritable()
    {
        QFETCH(bool, readOnlyFolder);
        if (readOnlyFolder) {
            QVERIFY(QDir().mkpath(statFolder()));
            QVERIFY(QFile::setPermissions(statFolder(), QFile::ReadOwner | QFile::ExeOwner));
            QFile probe(statFolder() + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("permissions are not enforced for this user");
            }
        } else {
            QFile block(statFolder());
            QVERIFY(block.open(QIODevice::WriteOnly));
        }
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        dialogs.answerButton(QMessageBox::Yes);

        QVERIFY(myXMLManager::checkStatisticsAcceptance());
        myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);
        myXMLManager::checkSendStatisticsData();
        QVERIFY(!myXMLManager::isSendingStatistics());
        QVERIFY(!QFileInfo::exists(myXMLManager::statisticsFilePath()));
        QCOMPARE(dialogs.shown().size(), 2);
        QCOMPARE(dialogs.shown().at(1).kind, DialogBackend::Kind::Information);
        QVERIFY2(dialogs.shown().at(1).text.startsWith(
                     QStringLiteral("Your answer about anonymous usage statistics could not be kept (")),
                 qPrintable(dialogs.shown().at(1).text));
        QVERIFY(dialogs.shown().at(1).text.endsWith(
            QStringLiteral("). It holds until the program is closed, and you will be asked again at the next start.")));

        QVERIFY(myXMLManager::checkStatisticsAcceptance());
        QCOMPARE(dialogs.shown().size(), 2);
        myXMLManager::startAgainForTests();
        dialogs.answerButton(QMessageBox::No);
        QVERIFY(!myXMLManager::checkStatisticsAcceptance());
        QCOMPARE(dialogs.shown().size(), 4);
        QCOMPARE(dialogs.shown().at(2).kind, DialogBackend::Kind::Question);
    }

    void sevenDays_data()
    {
        QTest::addColumn<QString>("lastSent");
        QTest::addColumn<bool>("sent");
        QTest::newRow("exactly seven days") << QString::number(NOW - WEEK) << true;
        QTest::newRow("one second short") << QString::number(NOW - WEEK + 1) << false;
        QTest::newRow("just sent") << QString::number(NOW) << false;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("not a number") << "soon" << true;
        QTest::newRow("in the future (clock turned back)") << QString::number(NOW + 3600) << true;
        QTest::newRow("holding elements") << "<t>" + QString::number(NOW) + "</t>" << true;
    }
    void sevenDays()
    {
        QFETCH(QString, lastSent);
        QFETCH(bool, sent);
        Endpoints::setServer(peer.url());
        prepare(QStringLiteral("yes"), lastSent, QStringLiteral("<opened_plexat>3</opened_plexat>"));

        myXMLManager::checkSendStatisticsData();
        QCOMPARE(myXMLManager::isSendingStatistics(), sent);
        waitForSend();
        QCOMPARE(postedDocuments(peer).size(), sent ? 1 : 0);
        QCOMPARE(field("lastSent"), sent ? QString::number(NOW) : lastSent);
        QCOMPARE(recorded(), sent ? QStringList{} : QStringList{"opened_plexat=3"});
    }

    // A server the machine holds up for a while (as a loaded machine that gives it no time) answers
    // late, and the post waits for it: held for 2 s, past the post's bounds were they shrunk like
    // the device waits here (about a second), far within the bounds themselves.
    void heldUpServerTakesThePost()
    {
        prepare(QStringLiteral("yes"), QString::number(NOW - WEEK), QStringLiteral("<opened_plexat>4</opened_plexat>"));
        peer.holdFor(2000);
        dueRecordIsPostedAndTaken();
    }

    // What the server receives: the whole document, form-encoded so that every character of a
    // value arrives as it was.
    void postBody()
    {
        Endpoints::setServer(peer.url());
        const QString products = QString::fromUtf8("A+B & C=1,Zürich 100%,<x> \"y\"");
        prepare(QStringLiteral("yes"), QString::number(NOW - WEEK),
                QStringLiteral("<opened_plexat>5</opened_plexat><products>A+B &amp; C=1,Zürich 100%,&lt;x> \"y\"</products>"));
        const QString id = field("id");

        myXMLManager::checkSendStatisticsData();
        waitForSend();
        const QByteArray raw = peer.posts();
        QVERIFY2(raw.startsWith("/write_data.php xmlData="), raw.constData());
        const QByteArray encoded = raw.mid(raw.indexOf('=') + 1).trimmed();
        for (char c : {' ', '+', '&', '=', '<', '\n'})
            QVERIFY2(!encoded.contains(c), encoded.constData());

        const QStringList documents = postedDocuments(peer);
        QCOMPARE(documents.size(), 1);
        QVERIFY2(documents.at(0).startsWith("<!DOCTYPE Info>\n<DataSheet>\n <acceptance>yes</acceptance>"),
                 qPrintable(documents.at(0)));
        QDomDocument doc;
        QVERIFY(doc.setContent(documents.at(0)));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.firstChildElement("id").text(), id);
        QCOMPARE(root.firstChildElement("data").firstChildElement("opened_plexat").text(), QStringLiteral("5"));
        QCOMPARE(root.firstChildElement("data").firstChildElement("products").text(), products);
        // Written by the program's writer, which escapes every ">" (Qt's, whose time grew with the
        // square of the escapes, left it bare).
        QVERIFY2(documents.at(0).contains("&lt;x&gt; &quot;y&quot;"), qPrintable(documents.at(0)));
    }

    // A statistics file at its size cap, a list of escaped markup, takes a recording as a small
    // one does: the list stays as it was, written by the program's writer (which escapes every
    // ">"; Qt's took a quarter of a minute over each recording into such a file).
    void recordingIntoAFileAtItsCap()
    {
        const QString list = QStringLiteral("<x>,").repeated(int(MaxPerUserXmlBytes - 1000) / 10);
        prepare(QStringLiteral("yes"), QString::number(NOW),
                QStringLiteral("<products>") + list.toHtmlEscaped() + QStringLiteral("</products>"));
        QVERIFY(QFileInfo(myXMLManager::statisticsFilePath()).size() > MaxPerUserXmlBytes - 2000);
        record({QStringLiteral("view_monitor_edid"), QStringLiteral("products:Palomir")});
        QCOMPARE(recorded(), (QStringList{"products=" + list + ",Palomir", "view_monitor_edid=1"}));
        QVERIFY(readAll(myXMLManager::statisticsFilePath()).contains(QByteArray("&lt;x&gt;,").repeated(1000)));
    }

    void postRequest()
    {
        StatusServer server(200);
        Endpoints::setServer(server.url());
        prepare(QStringLiteral("yes"), QStringLiteral("0"), QString());
        myXMLManager::checkSendStatisticsData();
        waitForSend();
        QCOMPARE(server.requests.size(), 1);
        const QByteArray request = server.requests.at(0);
        QVERIFY2(request.startsWith("POST /write_data.php HTTP/1.1\r\n"), request.constData());
        QVERIFY(request.toLower().contains("\r\ncontent-type: application/x-www-form-urlencoded\r\n"));
    }

    // Counters go only once the server has taken them. A failed post keeps them and the time of
    // the last send, so the next start tries again; what is recorded while the post is on its way
    // is never lost.
    void resetRules_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("reset");
        QTest::newRow("success") << "peer" << true;
        QTest::newRow("not found") << "404" << false;
        QTest::newRow("server error") << "500" << false;
        QTest::newRow("connection refused") << "refused" << false;
        // Not followed: the post went nowhere else.
        QTest::newRow("moved (302)") << "302" << false;
        // An interim answer is no answer: the status that follows is.
        QTest::newRow("interim answer, then success") << "200 after 100 Continue" << true;
        // The status is the answer: the connection ends once it has come, long before the
        // server would end, and what it sends after is never taken in.
        QTest::newRow("success, then an endless answer") << "200 endless" << true;
    }
    void resetRules()
    {
        QFETCH(QString, server);
        QFETCH(bool, reset);
        QScopedPointer<StatusServer> statusServer;
        if (server == QLatin1String("peer")) {
            Endpoints::setServer(peer.url());
        } else if (server == QLatin1String("refused")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            Endpoints::setServer(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        } else {
            const StatusServer::Answer answer = server.endsWith(QLatin1String("endless"))
                ? StatusServer::Answer::Endless
                : server.endsWith(QLatin1String("Continue")) ? StatusServer::Answer::ContinueFirst
                                                             : StatusServer::Answer::Once;
            statusServer.reset(new StatusServer(server.left(3).toInt(), answer));
            Endpoints::setServer(statusServer->url());
        }
        const QString lastSent = QString::number(NOW - 2 * WEEK);
        prepare(QStringLiteral("yes"), lastSent,
                QStringLiteral("<opened_plexat>5</opened_plexat><products>Palomir,Orrelin</products>"
                               "<view_monitor_edid>2</view_monitor_edid>"));

        myXMLManager::checkSendStatisticsData();
        QVERIFY(myXMLManager::isSendingStatistics());
        // Recorded after the post left, before the answer.
        myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);
        myXMLManager::appendStatistic(QStringLiteral("products"), QStringLiteral("Lunmora"));
        myXMLManager::incrementStatistic(myXMLManager::STAT_HDBASET_MONITORING);
        waitForSend();

        if (statusServer && server.endsWith(QLatin1String("endless"))) {
            QTRY_VERIFY_WITH_TIMEOUT(statusServer->ended, 20000);
            QVERIFY2(statusServer->answered < 64 * 1024 * 1024, qPrintable(QString::number(statusServer->answered)));
            QCOMPARE(statusServer->requests.size(), 1);
            QCOMPARE(field("lastSent"), QString::number(NOW));
            QCOMPARE(recorded(), (QStringList{"opened_plexat=1", "products=Lunmora", "hdbaset_monitoring_started=1"}));
        } else if (reset && statusServer) {
            QCOMPARE(statusServer->requests.size(), 1);
            QCOMPARE(field("lastSent"), QString::number(NOW));
            QCOMPARE(recorded(), (QStringList{"opened_plexat=1", "products=Lunmora", "hdbaset_monitoring_started=1"}));
        } else if (reset) {
            QCOMPARE(postedDocuments(peer).size(), 1);
            QCOMPARE(field("lastSent"), QString::number(NOW));
            QCOMPARE(recorded(), (QStringList{"opened_plexat=1", "products=Lunmora", "hdbaset_monitoring_started=1"}));
            myXMLManager::checkSendStatisticsData();
            QVERIFY(!myXMLManager::isSendingStatistics());
        } else {
            QCOMPARE(field("lastSent"), lastSent);
            QCOMPARE(recorded(), (QStringList{"opened_plexat=6", "products=Palomir,Orrelin,Lunmora",
                                              "view_monitor_edid=2", "hdbaset_monitoring_started=1"}));
            if (statusServer)
                QCOMPARE(statusServer->requests.size(), 1);
            // Still due: the next start posts again.
            myXMLManager::checkSendStatisticsData();
            QVERIFY(myXMLManager::isSendingStatistics());
        }
    }

    // A server that never finishes its answer (interim answers without end, or its head a byte a
    // second, each too often for the idle time-out) is given up at the post's deadline: the
    // counters stay, and a later post of the same run goes out and is taken.
    void postEndsAtItsDeadline_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("100 Continue every 10 ms") << int(StatusServer::Answer::Continues);
        QTest::newRow("one header byte a second") << int(StatusServer::Answer::Trickle);
    }
    void postEndsAtItsDeadline()
    {
        QFETCH(int, answer);
        // The post's bounds taken short, but long enough that a byte a second never looks idle
        // (an idle time of 3 s); the deadline is then 6 s.
        const PlexaTest::LimitScale bounds(0.1);
        const int deadlineMs = TimeScale::ms(60000, TimeScale::Limit);
        StatusServer server(200, StatusServer::Answer(answer));
        Endpoints::setServer(server.url());
        const QString lastSent = QString::number(NOW - 2 * WEEK);
        prepare(QStringLiteral("yes"), lastSent, QStringLiteral("<opened_plexat>5</opened_plexat>"));
        QElapsedTimer clock;
        clock.start();
        myXMLManager::checkSendStatisticsData();
        QVERIFY(myXMLManager::isSendingStatistics());
        QTRY_VERIFY_WITH_TIMEOUT(!myXMLManager::isSendingStatistics(), 3 * deadlineMs);
        // (A coarse timer may fire up to 5 % early.)
        QVERIFY2(clock.elapsed() >= deadlineMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(server.answered > 0); // the server was heard from until then
        QTRY_VERIFY_WITH_TIMEOUT(server.ended, 20000);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(field("lastSent"), lastSent);
        QCOMPARE(recorded(), QStringList{"opened_plexat=5"});

        dueRecordIsPostedAndTaken();
    }

    // Once the server has taken the post, what was posted of each entry comes off it and what was
    // recorded meanwhile stays: a count less the count sent, a list without every copy of the
    // items sent, the rest in their order. What is no value (an entry holding elements, an item
    // longer than a product name) is not posted and stays as it stands; its neighbours go as ever.
    void settle_data()
    {
        QTest::addColumn<QString>("data");       // "data" when the post leaves
        QTest::addColumn<QStringList>("during"); // recorded before the answer: "key" or "key:value"
        QTest::addColumn<QStringList>("posted"); // the posted "data"
        QTest::addColumn<QStringList>("after");  // "data" once settled
        QTest::addColumn<QString>("logged");     // the one debug line of the post's skips

        QStringList many;
        for (int i = 0; i < 3000; ++i)
            many << QStringLiteral("Unit %1").arg(i);
        const QString list = many.join(QLatin1Char(','));
        QTest::newRow("a long list")
            << "<products>" + list + "</products>"
            << QStringList{"products:Late", "products:Unit 7", "opened_plexat", "products:Later"}
            << QStringList{"products=" + list} << QStringList{"products=Late,Later", "opened_plexat=1"} << QString();
        QTest::newRow("copies of a sent item, the order of the rest")
            << "<products>c,a,c</products><opened_plexat>4</opened_plexat>"
            << QStringList{"products:z", "opened_plexat", "products:b", "opened_plexat"}
            << QStringList{"products=c,a,c", "opened_plexat=4"} << QStringList{"products=z,b", "opened_plexat=2"}
            << QString();
        // Each is settled against what was posted of it; recordings change the first of a key.
        QTest::newRow("a key given twice")
            << "<opened_plexat>5</opened_plexat><products>a,b</products><opened_plexat>3</opened_plexat>"
               "<products>c</products>"
            << QStringList{"opened_plexat", "products:d"}
            << QStringList{"opened_plexat=5", "products=a,b", "opened_plexat=3", "products=c"}
            << QStringList{"opened_plexat=1", "products=d"} << QString();
        QTest::newRow("an entry holding elements")
            << "<opened_plexat>5</opened_plexat>"
                   + QString::fromLatin1(HostileXml::nested("<products>", "Palomir", "</products>", 3))
                   + "<view_monitor_edid>2</view_monitor_edid>"
            << QStringList{"view_monitor_edid"} << QStringList{"opened_plexat=5", "view_monitor_edid=2"}
            << QStringList{"products=Palomir", "view_monitor_edid=1"}
            << QStringLiteral("^Statistics file, for the post: 1 entry skipped \\(<products> holds elements");
        const QString longItem(257, QLatin1Char('x'));
        QTest::newRow("an item longer than a product name")
            << "<products>Palomir," + longItem + ",Harlisk</products><opened_plexat>2</opened_plexat>"
            << QStringList{"products:Korvina"} << QStringList{"products=Palomir,Harlisk", "opened_plexat=2"}
            << QStringList{"products=" + longItem + ",Korvina"}
            << QStringLiteral("^Statistics file, for the post: 1 entry skipped \\(an item of <products> is longer");
    }
    void settle()
    {
        QFETCH(QString, data);
        QFETCH(QStringList, during);
        QFETCH(QStringList, posted);
        QFETCH(QStringList, after);
        QFETCH(QString, logged);
        Endpoints::setServer(peer.url());
        prepare(QStringLiteral("yes"), QString::number(NOW - WEEK), data);
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logged));

        myXMLManager::checkSendStatisticsData();
        QVERIFY(myXMLManager::isSendingStatistics());
        record(during);
        waitForSend();
        const QStringList documents = postedDocuments(peer);
        QCOMPARE(documents.size(), 1);
        QDomDocument sent;
        QVERIFY(sent.setContent(documents.at(0)));
        QCOMPARE(entriesOf(sent), posted);
        QCOMPARE(field("lastSent"), QString::number(NOW));
        QCOMPARE(recorded(), after);
    }
};

PLEXA_TEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
