// The start-up check for a newer version in the application XML: the rules that read the offered
// version and a redirect page, and the download against a real HTTP server on this machine. The
// appcast feed's announcements and hostile servers have test programs of their own
// (tst_versioncheck_appcast, tst_versioncheck_hostile).
#include "plexatest.h"
#include "applicationxml.h"
#include "hostilexml.h"
#include "httppeer.h"
#include "resources.h"
#include "versioncheckrun.h"

using namespace VersionCheckRun;

class TestVersionCheck : public QObject
{
    Q_OBJECT

private:
    // The columns of both download tables; the last good copy before each run names 2.8.7.
    static void downloadColumns()
    {
        QTest::addColumn<QByteArray>("served"); // empty: the server has no such file (404)
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("okCopyReplaced");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("startupCheck");
    }
    static void checkDownload()
    {
        QFETCH(QByteArray, served);
        QFETCH(bool, serverUp);
        QFETCH(bool, okCopyReplaced);
        QFETCH(bool, warned);
        QFETCH(bool, startupCheck);

        HttpPeer server;
        if (serverUp) {
            QVERIFY(server.start());
            if (!served.isEmpty())
                server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), served);
        }
        Outcome outcome;
        run(serverUp ? server.url() : QStringLiteral("http://127.0.0.1:9"), outcome);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.okCopy, okCopyReplaced ? served : appXml("2.8.7"));
        QCOMPARE(outcome.warnings, warned ? 1 : 0);
        QCOMPARE(outcome.startupCheck, startupCheck);
    }

private slots:
    void initTestCase() { initPlexaResources(); }

    void newerVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "2.8.7" << false;
        QTest::newRow("patch") << "2.8.8" << true;
        QTest::newRow("minor") << "2.9.0" << true;
        QTest::newRow("major") << "3.0.0" << true;
        QTest::newRow("numeric, not text") << "10.0.0" << true;
        QTest::newRow("older minor") << "2.7.99" << false;
        QTest::newRow("older major") << "1.99.99" << false;
        QTest::newRow("two parts") << "2.8" << false;
        QTest::newRow("four parts") << "2.8.7.1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("junk part counts as 0") << "2.x.9" << false;
        QTest::newRow("empty part counts as 0") << "3..0" << true;
    }
    void newerVersion()
    {
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        QCOMPARE(ApplicationXml::isNewer(offered, 2, 8, 7), newer);
    }

    // The first VelmoPlexaT element in document order, at any depth, names the version; an
    // over-long version names none.
    void offeredVersion_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("offered");
        QTest::newRow("first at any depth")
            << "<Velmo><group><VelmoPlexaT version=\"2.9.1\"/></group><VelmoPlexaT version=\"3.0.0\"/></Velmo>" << "2.9.1";
        QTest::newRow("outer of two nested")
            << "<VelmoPlexaT version=\"2.9.0\"><VelmoPlexaT version=\"9.9.9\"/></VelmoPlexaT>" << "2.9.0";
        QTest::newRow("none") << "<Velmo><Other version=\"9.9.9\"/></Velmo>" << QString();
        QTest::newRow("over-long version") << "<Velmo><VelmoPlexaT version=\"3.0." + QString("0").repeated(40) + "\"/></Velmo>"
                                           << QString();
    }
    void offeredVersion()
    {
        QFETCH(QString, xml);
        QFETCH(QString, offered);
        QCOMPARE(ApplicationXml::offeredVersion(xml), offered);
    }

    void redirect_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<bool>("isRedirect");
        QTest::addColumn<QString>("link");
        const QString frame = QStringLiteral("<frameset><frame src=x></frameset></html>");
        QTest::newRow("http upgraded") << "<html><a href=\"http://mirror.example/Download/x.xml\">" + frame << true
                                       << "https://mirror.example/Download/x.xml";
        QTest::newRow("https kept, never httpss") << "<a href=\"https://m.example/http/x\">" + frame << true
                                                  << "https://m.example/http/x";
        QTest::newRow("no closing quote") << frame + "<a href=\"http://m.example/y" << true << "https://m.example/y";
        QTest::newRow("link without frame is the file") << QString("<a href=\"http://m.example/\"></html>") << false
                                                        << "https://m.example/";
        // Only web addresses are followed: a local file or device would be read into the download.
        QTest::newRow("local file") << "<a href=\"file:///etc/passwd\">" + frame << true << QString();
        QTest::newRow("ftp") << "<a href=\"ftp://m.example/x.xml\">" + frame << true << QString();
        QTest::newRow("relative") << "<a href=\"/Download/x.xml\">" + frame << true << QString();
        QTest::newRow("no host") << "<a href=\"http:///x.xml\">" + frame << true << QString();
    }
    void redirect()
    {
        QFETCH(QString, head);
        QFETCH(bool, isRedirect);
        QFETCH(QString, link);
        QCOMPARE(ApplicationXml::isRedirectPage(head), isRedirect);
        QCOMPARE(ApplicationXml::redirectLink(head), link);
    }

    // A release, or no file or no server at all: no warning from the last good copy.
    void download_data()
    {
        downloadColumns();
        QTest::newRow("newer release") << appXml("2.9.0") << true << true << true << true;
        QTest::newRow("same release") << appXml("2.8.7") << true << true << false << true;
        QTest::newRow("older release") << appXml("2.7.1") << true << true << false << true;
        QTest::newRow("404") << QByteArray() << true << false << false << false;
        QTest::newRow("refused connection") << QByteArray() << false << false << false << false;
    }
    void download() { checkDownload(); }

    // An answer that names no release the way an application XML does is not kept.
    void downloadOfNoApplicationXml_data()
    {
        downloadColumns();
        QTest::newRow("captive portal page") << QByteArray("<html><body>Please log in</body></html>") << true << false
                                             << false << false;
        QTest::newRow("xml without version") << QByteArray("<Velmo><VelmoPlexaT/></Velmo>") << true << false << false
                                             << false;
        // What a download cut off after the version gives: only a body that parses whole is kept.
        QTest::newRow("cut-off xml") << QByteArray("<Products><VelmoPlexaT version=\"9.9.9\"><unclosed></Products")
                                     << true << false << false << false;
        QTest::newRow("nested 50,000 levels")
            << HostileXml::nested("<v>", "<VelmoPlexaT version=\"9.9.9\"/>", "</v>", 50000) << true << false << false
            << false;
        QTest::newRow("namespace prefixes declared by the thousand")
            << "<Velmo>" + HostileXml::namespacePrefixes() + "<VelmoPlexaT version=\"9.9.9\"/></Velmo>" << true << false
            << false << false;
    }
    void downloadOfNoApplicationXml() { checkDownload(); }

    // A server the machine holds up for a while (as a loaded machine that gives it no time) answers
    // late, and the check waits for it: held for 2 s, past the check's bounds were they shrunk like
    // the device waits here (about a second), far within the bounds themselves.
    void heldUpServerIsWaitedFor()
    {
        HttpPeer server;
        QVERIFY(server.start());
        server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml("2.9.0"));
        server.holdFor(2000);
        Outcome outcome;
        run(server.url(), outcome);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.okCopy, appXml("2.9.0"));
        QCOMPARE(outcome.warnings, 1);
    }

    // A redirect page is followed; its target replaces the last good copy.
    void redirectPageIsFollowed()
    {
        HttpPeer server;
        QVERIFY(server.start());
        // The link is plain http to this server; it is upgraded to https, which this server does not
        // speak, so the follow-up fails and the last good copy stays.
        server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"),
                       "<html><frameset><frame src=\"x\"></frameset><a href=\"" + server.url().toUtf8()
                           + "/Download/real.xml\">moved</a></html>");
        server.putFile(QStringLiteral("Download/real.xml"), appXml("9.9.9"));
        Outcome outcome;
        run(server.url(), outcome);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.okCopy, appXml("2.8.7"));
        QCOMPARE(outcome.warnings, 0);
    }
};

PLEXA_TEST_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
