// The start-up check for a newer version against servers that answer too much, too slowly or not at
// all, redirect pages that lead off the web, files planted where the check keeps its own, and a
// second copy of the program checking at the same time: the check ends by itself, nothing of the
// answer, or of the planted file, is taken, and nothing of another's is lost.
#include "plexatest.h"
#include "httppeer.h"
#include "httptransfer.h"
#include "resources.h"
#include "scripteddialogs.h"
#include "smalldownload.h"
#include "versioncheckrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VersionCheckRun;

namespace {

// Dialogs that stay open, as a modal one does, until `done` says so (or 3 s have passed); when
// each saw `done` is noted (-1: never).
class LingeringDialogs : public ScriptedDialogs
{
public:
    std::function<bool()> done;
    QList<qint64> doneAfter;

    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        doneAfter.append(PlexaTest::runLikeAModalDialog(done, 3000));
        return ScriptedDialogs::message(kind, parent, title, text, buttons, defaultButton);
    }
};

} // namespace

class TestVersionCheckHostile : public QObject
{
    Q_OBJECT

private:
    // Servers that answer too much, too slowly or not at all, and redirect pages that lead off the
    // web: the check ends by itself, the last good copy stays and nothing of the answer is kept.
    static void hostileColumns()
    {
        QTest::addColumn<int>("how"); // an HttpPeer::Hostile, or -1 for a redirect page to `link`
        QTest::addColumn<QString>("link");
    }
    static void checkHostileAnswer()
    {
        QFETCH(int, how);
        QFETCH(QString, link);
        QTemporaryDir local;
        PlexaTest::writeFile(local.filePath(QStringLiteral("newer.xml")), appXml("9.9.9"));
        QCOMPARE(mkfifo(QFile::encodeName(local.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);

        HttpPeer server;
        QVERIFY(server.start());
        if (how >= 0) {
            server.serveHostile(QStringLiteral("Download/VelmoPlexa-T.xml"), HttpPeer::Hostile(how), appXml("9.9.9"));
        } else {
            server.putFile(QStringLiteral("Download/newer.xml"), appXml("9.9.9"));
            server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"),
                           "<html><frameset><frame src=\"x\"></frameset><a href=\"" + link.arg(local.path()).toUtf8()
                               + "\">moved</a></html>");
        }
        // The slow and the silent server end at the check's bounds, taken short for them.
        const bool slow = how == int(HttpPeer::Hostile::Trickle) || how == int(HttpPeer::Hostile::Silent);
        const PlexaTest::LimitScale bounds(slow ? 0.02 : 1.0);
        Outcome outcome;
        run(server.url(), outcome);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.okCopy, appXml("2.8.7"));
        QCOMPARE(outcome.warnings, 0);
        QVERIFY(!outcome.startupCheck);
        QVERIFY2(!outcome.target.contains("9.9.9") && outcome.target.size() <= Platform::SmallDownload::MaxBytes,
                 QByteArray::number(outcome.target.size()).constData());
    }

private slots:
    void initTestCase() { initPlexaResources(); }

    void hostileServer_data()
    {
        hostileColumns();
        QTest::newRow("huge reply") << int(HttpPeer::Hostile::Huge) << QString();
        QTest::newRow("trickling reply") << int(HttpPeer::Hostile::Trickle) << QString();
        QTest::newRow("no reply") << int(HttpPeer::Hostile::Silent) << QString();
    }
    void hostileServer() { checkHostileAnswer(); }

    void redirectOffTheWeb_data()
    {
        hostileColumns();
        QTest::newRow("redirect to a local file") << -1 << "file://%1/newer.xml";
        QTest::newRow("redirect to a FIFO") << -1 << "file://%1/fifo";
        QTest::newRow("redirect to a relative path") << -1 << "/Download/newer.xml";
    }
    void redirectOffTheWeb() { checkHostileAnswer(); }

    // The last good copy is read whenever the download fails. Something else at its path (a FIFO
    // would block the window for ever, a huge file would be taken into memory whole and its version
    // believed) is passed over.
    void lastGoodCopyNotRegular_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("huge file") << false;
    }
    void lastGoodCopyNotRegular()
    {
        QFETCH(bool, fifo);
        QDir().mkpath(dataDir());
        QFile::remove(okCopyPath());
        if (fifo) {
            QCOMPARE(mkfifo(QFile::encodeName(okCopyPath()).constData(), 0600), 0);
        } else {
            PlexaTest::writeFile(okCopyPath(), appXml("9.9.9"));
            QVERIFY(QFile::resize(okCopyPath(), qint64(1) << 30)); // sparse: takes no disk
        }
        // A read that waits on the FIFO would wait for ever: it is released after a while, and the
        // test then fails. The while is generous, since the whole check runs inside it and a loaded
        // machine can take seconds over the window alone.
        std::atomic<bool> finished{false}, released{false};
        const QByteArray fifoPath = QFile::encodeName(okCopyPath());
        std::thread watchdog([&] {
            QElapsedTimer waited;
            waited.start();
            while (!finished && waited.elapsed() < 30000)
                QThread::msleep(20);
            if (!finished && fifo) {
                released = true;
                const int fd = ::open(fifoPath.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        Outcome outcome;
        run(QStringLiteral("http://127.0.0.1:9"), outcome, true);
        finished = true;
        watchdog.join();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(!released, "the window waited on the FIFO");
        QCOMPARE(outcome.warnings, 0);
        QCOMPARE(QFileInfo(okCopyPath()).isFile(), !fifo); // left as it was
        QFile::remove(okCopyPath());
    }

    // A busy machine may hold the window's thread up just as the check's requests start: what
    // the server sends meanwhile stays with it, however much it would send.
    void heldUpAtTheStart()
    {
        HttpPeer server;
        QVERIFY(server.start());
        server.serveGenerated(QStringLiteral("Download/VelmoPlexa-T.xml"), qint64(2) << 30, false);
        server.serveGenerated(QStringLiteral("Download/PlexaT/appcast.xml"), qint64(2) << 30, false);
        qint64 resident = -1;
        Platform::HttpTransfer::holdAfterStartForTests([&resident] {
            // Measured from the first request on: the window is made by then.
            if (resident < 0) {
                resident = PlexaTest::statusKiB("VmRSS:");
                PlexaTest::resetPeakResident();
            }
            QThread::msleep(1500);
        });
        Outcome outcome;
        run(server.url(), outcome);
        Platform::HttpTransfer::holdAfterStartForTests({});
        const qint64 peak = PlexaTest::statusKiB("VmHWM:");
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.okCopy, appXml("2.8.7"));
        QCOMPARE(outcome.warnings, 0);
        QVERIFY(resident > 0);
        QVERIFY2(peak - resident < 64 * 1024, qPrintable(QString::number(peak - resident)));
    }

    // A check given up at its deadline ends its connection at once: the warning it leads to (the
    // last good copy names a newer release) does not hold it open.
    void givenUpCheckEndsItsConnection()
    {
        HttpPeer server;
        QVERIFY(server.start());
        server.serveHostile(QStringLiteral("Download/VelmoPlexa-T.xml"), HttpPeer::Hostile::Trickle, appXml("9.9.9"));
        PlexaTest::writeFile(okCopyPath(), appXml("9.9.9"));
        LingeringDialogs dialogs;
        dialogs.done = [&server] { return server.closes().contains(QStringLiteral("/Download/VelmoPlexa-T.xml")); };
        // The check's bounds taken short, but long enough that the idle time-out (1.5 s here),
        // which would end the connection in its own time, cannot pass for the close within the
        // second.
        Outcome outcome;
        {
            const PlexaTest::LimitScale bounds(0.05);
            run(server.url(), outcome, true, &dialogs);
        }
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.warnings, 1);
        QCOMPARE(dialogs.doneAfter.size(), 1);
        const qint64 after = dialogs.doneAfter.first();
        QVERIFY2(after >= 0 && after < 1000, qPrintable(QString::number(after)));
    }

    // Links planted at the downloaded file and at the last good copy are replaced, not followed:
    // the files they point to stay as they were.
    void plantedLinksAreNotFollowed()
    {
        QTemporaryDir elsewhere;
        const QString outsideCopy = elsewhere.filePath(QStringLiteral("copy.xml"));
        const QString outsideTarget = elsewhere.filePath(QStringLiteral("target.xml"));
        PlexaTest::writeFile(outsideCopy, appXml("2.8.7"));
        PlexaTest::writeFile(outsideTarget, "not to be touched");
        QDir().mkpath(dataDir());
        QFile::remove(okCopyPath());
        QFile::remove(targetPath());
        QVERIFY(QFile::link(outsideCopy, okCopyPath()));
        QVERIFY(QFile::link(outsideTarget, targetPath()));
        HttpPeer server;
        QVERIFY(server.start());
        server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml("2.9.0"));
        Outcome outcome;
        run(server.url(), outcome, true);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(readFile(outsideCopy), appXml("2.8.7"));
        QCOMPARE(readFile(outsideTarget), QByteArray("not to be touched"));
        QCOMPARE(outcome.okCopy, appXml("2.9.0"));
        QCOMPARE(outcome.target, appXml("2.9.0"));
        QVERIFY(!QFileInfo(okCopyPath()).isSymLink() && !QFileInfo(targetPath()).isSymLink());
    }

    // What stands at the download's name (a file another program put there) is never removed
    // before the download is whole, and one put there while the download runs is replaced only by
    // the whole download: nothing of either is lost to the other.
    void nameTakenOnlyByAWholeDownload()
    {
        QDir().mkpath(dataDir());
        QFile::remove(targetPath());
        PlexaTest::writeFile(targetPath(), "another program's");
        struct stat put;
        QCOMPARE(::lstat(QFile::encodeName(targetPath()).constData(), &put), 0);
        HttpPeer server;
        QVERIFY(server.start());
        server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml("2.9.0"));
        bool looked = false;
        bool stood = false;
        Platform::HttpTransfer::holdAfterStartForTests([&] {
            if (looked)
                return;
            // The window is made and its download under way: the file still stands as it was put.
            looked = true;
            struct stat now;
            stood = ::lstat(QFile::encodeName(targetPath()).constData(), &now) == 0 && now.st_ino == put.st_ino
                && readFile(targetPath()) == "another program's";
            // Another program puts a file of its own at the name meanwhile.
            PlexaTest::writeFile(targetPath() + QStringLiteral(".other"), "another program's, later");
            QCOMPARE(::rename(QFile::encodeName(targetPath() + QStringLiteral(".other")).constData(),
                              QFile::encodeName(targetPath()).constData()),
                     0);
        });
        Outcome outcome;
        run(server.url(), outcome);
        Platform::HttpTransfer::holdAfterStartForTests({});
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(looked);
        QVERIFY2(stood, "the file at the name was removed before the download was whole");
        QCOMPARE(outcome.target, appXml("2.9.0"));
        QCOMPARE(outcome.okCopy, appXml("2.9.0"));
        QCOMPARE(outcome.warnings, 1);
    }

    // Two copies of the program started together, each against its own server with its own
    // release (one sent slowly, still coming when the other has ended): each checks the download
    // it made itself, whole, and the name ends holding one of the two downloads whole, nothing of
    // either left beside it.
    void twoCopiesCheckAtOnce()
    {
        HttpPeer newer;
        HttpPeer same;
        QVERIFY(newer.start() && same.start());
        newer.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml("2.9.0"));
        same.serveTrickle(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml("2.8.7"), 0.02);
        QList<bool> warned;
        runTogether({newer.url(), same.url()}, &warned);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(warned, (QList<bool>{true, false}));
        const QList<QByteArray> downloads{appXml("2.9.0"), appXml("2.8.7")};
        QVERIFY2(downloads.contains(readFile(targetPath())), readFile(targetPath()).constData());
        QVERIFY(downloads.contains(readFile(okCopyPath())));
        QCOMPARE(QDir(dataDir()).entryList({QStringLiteral(".VelmoPlexa-T*")}, QDir::Files | QDir::Hidden), QStringList());
    }
};

PLEXA_TEST_MAIN(TestVersionCheckHostile)
#include "tst_versioncheck_hostile.moc"
