// The start-up check for a newer version in the appcast feed, beside the application XML: a newer
// release in either is announced once, and a feed made to be costly to read announces nothing.
#include "plexatest.h"
#include "hostilexml.h"
#include "httppeer.h"
#include "resources.h"
#include "versioncheckrun.h"

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrl>

using namespace VersionCheckRun;

class TestVersionCheckAppcast : public QObject
{
    Q_OBJECT

private:
    static const QByteArray& newerItem()
    {
        static const QByteArray item = "<item><enclosure url=\"x\" sparkle:version=\"2.9.0\"/></item>";
        return item;
    }
    static void feedColumns()
    {
        QTest::addColumn<QByteArray>("xmlVersion");
        QTest::addColumn<QByteArray>("channel"); // the feed's channel
        QTest::addColumn<int>("warnings");
    }
    static QByteArray feed(const QByteArray& channel)
    {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
            + channel + "</channel></rss>";
    }
    static void checkAnnouncements()
    {
        QFETCH(QByteArray, xmlVersion);
        QFETCH(QByteArray, channel);
        QFETCH(int, warnings);
        HttpPeer server;
        QVERIFY(server.start());
        server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml(xmlVersion));
        server.putFile(QStringLiteral("Download/PlexaT/appcast.xml"), feed(channel));
        Outcome outcome;
        run(server.url(), outcome);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.warnings, warnings);
    }

private slots:
    void initTestCase() { initPlexaResources(); }

    // A newer release in the appcast feed is announced like one in the application XML, and a release
    // both name is announced once.
    void appcastAnnounces_data()
    {
        feedColumns();
        QTest::newRow("feed newer") << QByteArray("2.8.7") << newerItem() << 1;
        QTest::newRow("both newer") << QByteArray("2.9.0") << newerItem() << 1;
        QTest::newRow("neither newer") << QByteArray("2.8.7")
                                       << QByteArray("<item><enclosure url=\"x\" sparkle:version=\"2.8.7\"/></item>")
                                       << 0;
    }
    void appcastAnnounces() { checkAnnouncements(); }

    // The feed follows HTTP redirects as a browser does, but no more than five, never from https
    // to http and never off the web: a newer release where one of those leads is not announced.
    void appcastRedirects_data()
    {
        QTest::addColumn<int>("moves");   // redirects before the feed
        QTest::addColumn<QString>("last"); // where the last leads: the feed on the same server, a
                                           // local "file", or "http" from an https server
        QTest::addColumn<int>("warnings");
        QTest::newRow("moved once") << 1 << QString() << 1;
        QTest::newRow("moved five times") << 5 << QString() << 1;
        QTest::newRow("moved six times") << 6 << QString() << 0;
        QTest::newRow("moved to a local file") << 1 << "file" << 0;
        QTest::newRow("moved from https to http") << 1 << "http" << 0;
    }
    void appcastRedirects()
    {
        QFETCH(int, moves);
        QFETCH(QString, last);
        QFETCH(int, warnings);
        HttpPeer server;
        HttpPeer plain;
        const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        const auto restore = qScopeGuard([trusted] { QSslConfiguration::setDefaultConfiguration(trusted); });
        if (last == QLatin1String("http")) {
            QVERIFY(server.startTls());
            QSslConfiguration tls = trusted;
            QVERIFY(tls.addCaCertificates(server.certificatePath()));
            QSslConfiguration::setDefaultConfiguration(tls);
            QVERIFY(plain.start());
        } else {
            QVERIFY(server.start());
        }
        QTemporaryDir local;
        PlexaTest::writeFile(local.filePath(QStringLiteral("feed.xml")), feed(newerItem()));
        server.putFile(QStringLiteral("Download/VelmoPlexa-T.xml"), appXml("2.8.7"));
        QString path = QStringLiteral("Download/PlexaT/appcast.xml");
        for (int i = 1; i <= moves; ++i) {
            const QString next = QStringLiteral("Download/PlexaT/moved%1.xml").arg(i);
            // The first one relative, the others whole addresses.
            QString to = i == 1 ? QLatin1Char('/') + next : server.url() + QLatin1Char('/') + next;
            if (i == moves && last == QLatin1String("file"))
                to = QUrl::fromLocalFile(local.filePath(QStringLiteral("feed.xml"))).toString();
            else if (i == moves && last == QLatin1String("http"))
                to = plain.url() + QLatin1Char('/') + next;
            server.putFile(path + QStringLiteral(".redirect"), to.toUtf8());
            path = next;
        }
        server.putFile(path, feed(newerItem()));
        plain.putFile(path, feed(newerItem()));
        Outcome outcome;
        run(server.url(), outcome);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(outcome.warnings, warnings);
    }

    // Feeds made to be costly to read announce nothing, and the window stays up.
    void costlyFeedAnnouncesNothing_data()
    {
        feedColumns();
        // Refused like a feed that does not parse: nothing to announce, and the program stays up.
        QTest::newRow("feed nested 50,000 levels")
            << QByteArray("2.8.7") << HostileXml::nested("<x>", newerItem(), "</x>", 50000) << 0;
        // The feed is read with namespace processing, whose work at the end of every element grows
        // with the prefixes in scope: the window would not answer for many seconds.
        QTest::newRow("feed declaring prefixes by the thousand")
            << QByteArray("2.8.7") << HostileXml::namespacePrefixes() + newerItem() << 0;
        // Versions that are not the feed's own: nested inside a version, or inside an item nested
        // in an item, to the depth cap around a text that fills the size cap. The window reads
        // the feed's real version and reaches its end state.
        const QByteArray real = "<item><enclosure url=\"x\" sparkle:version=\"2.8.7\"/></item>";
        QTest::newRow("feed with nested versions")
            << QByteArray("2.8.7")
            << "<item>" + HostileXml::nested("<sparkle:version>", "9.9.9", "</sparkle:version>", 8) + "</item>" + real << 0;
        QByteArray buried = real
            + HostileXml::nested("<item>", HostileXml::nested("<sparkle:version>", "%TEXT%", "</sparkle:version>", 31),
                                 "</item>", 31);
        buried.replace("%TEXT%", HostileXml::capText(buried.size() + 200, "9."));
        QTest::newRow("feed nested to the caps around the largest text") << QByteArray("2.8.7") << buried << 0;
    }
    void costlyFeedAnnouncesNothing() { checkAnnouncements(); }
};

PLEXA_TEST_MAIN(TestVersionCheckAppcast)
#include "tst_versioncheck_appcast.moc"
