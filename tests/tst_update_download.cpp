// Firmware downloads against a real HTTP server on this machine: the products XML and packages,
// redirect pages, and servers that fail, cut the transfer, say nothing or send too much.
#include "plexatest.h"
#include "recordeddownload.h"
#include "endpoints.h"
#include "hostilexml.h"
#include "localetest.h"
#include "httppeer.h"
#include "httptransfer.h"
#include "scripteddialogs.h"
#include "scriptedhttp.h"
#include "smallfilesystem.h"
#include "stagedfiles.h"
#include "device.h"
#include "mainform.h"
#include "movenoreplace.h"
#include "myxmlmanager.h"
#include "nfsshimrun.h"
#include "ui_mainui.h"
#include "updatedownloadmanager.h"
#include "unpackedfixture.h"
#include "unpackedpackage.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// The memory a download holds is measured here; in the sanitizer build, freed blocks are kept
// back (up to 256 MiB by default) and would count as held. A small quarantine keeps the figure
// the program's own. (Without the sanitizer nothing calls this.)
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4";
}

namespace {

using PlexaTest::writeFile;

QByteArray catalogue(const QByteArray& version, const QByteArray& zip = "Korvina_1.zip")
{
    return "<!DOCTYPE VelmoFirmwareUpgrade>\n<VelmoFirmwareUpgrade>\n <product id=\"Korvina\" version=\"" + version
        + "\" zipfile=\"" + zip + "\">\n  <info><latestfw>" + version
        + "</latestfw></info>\n </product>\n <product id=\"Bare\"/>\n</VelmoFirmwareUpgrade>\n";
}

QByteArray redirectPage(const QString& link)
{
    return "<html>\n<frameset rows=\"100%\"><frame src=\"x\"></frameset>\n<noframes><a href=\"" + link.toUtf8()
        + "\">moved</a></noframes>\n</html>\n";
}

QString folder()
{
    return updateXMLManager::firmwareFolder();
}

QString inFolder(const QString& name)
{
    return folder() + QDir::separator() + name;
}

// The partial downloads of `target` beside it ("<name>.plexa-XXXXXX.part"), their paths.
QStringList partsBeside(const QString& target)
{
    const QFileInfo info(target);
    QStringList parts;
    for (const QString& name : QDir(info.path()).entryList({info.fileName() + ".plexa-??????.part"},
                                                           QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        parts << info.path() + "/" + name;
    return parts;
}

using PlexaTest::resetPeakResident;
using PlexaTest::statusKiB;

// Watches, from a thread of its own, which kind of resident memory peaks while it lives (anonymous:
// the heap and buffers; file: mapped files; shared), so that a bound the test finds broken says
// where the memory went.
class ResidentWatch
{
public:
    ResidentWatch()
        : m_thread([this] {
            while (!m_stop.load()) {
                for (int i = 0; i < 3; ++i)
                    m_peak[i] = qMax(m_peak[i].load(), statusKiB(Fields[i]));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    {
    }
    ~ResidentWatch() { stop(); }
    QString stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return QStringLiteral("peaks: anonymous %1 KiB, files %2 KiB, shared %3 KiB")
            .arg(m_peak[0].load()).arg(m_peak[1].load()).arg(m_peak[2].load());
    }

private:
    static constexpr const char* Fields[3] = {"RssAnon:", "RssFile:", "RssShmem:"};
    std::atomic<qint64> m_peak[3] = {{0}, {0}, {0}};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Bytes that are no text: every value, many times.
QByteArray packageBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A firmware package: a ZIP archive of a firmware image of `size` bytes and a note, stored, so
// that the archive is as large as the image. Made once for each size: zip stores the times its
// files were written, so two made a second apart are different packages (a row that serves one and
// puts the other at the name as "the package's very bytes" would fail now and then).
QByteArray package(int size)
{
    static QMap<int, QByteArray> made;
    if (made.value(size).isEmpty())
        made.insert(size, PlexaTest::zipArchive({{QStringLiteral("fw/KVM_1.bin"), packageBytes(size)},
                                                 {QStringLiteral("readme.txt"), QByteArrayLiteral("Firmware 1\n")}},
                                                true));
    return made.value(size);
}

// `bytes` as one gzip member, made by gzip.
QByteArray gzipMember(const QByteArray& bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    gzip.write(bytes);
    gzip.closeWriteChannel();
    if (!gzip.waitForFinished(PlexaTest::ProcessWaitMs) || gzip.exitCode() != 0)
        QTest::qFail("gzip made no member", __FILE__, __LINE__);
    return gzip.readAllStandardOutput();
}

// What the server holds, by layout: "plain", the package; "inner", a package storing an archive
// (`inner`) whole before its firmware image; "front" and "after", the package with bytes before
// or after it; "comment", the package with a comment after its end record; "short-counted", the
// package whose end record counts one entry fewer than its directory holds; "gzip", its firmware
// image as one gzip member.
QByteArray packageLayout(const QString& layout, const QByteArray& inner)
{
    if (layout == QLatin1String("gzip"))
        return gzipMember(packageBytes(200000));
    if (layout == QLatin1String("inner"))
        return PlexaTest::zipArchive({{QStringLiteral("drivers/usb.zip"), inner},
                                      {QStringLiteral("fw/KVM_1.bin"), packageBytes(200000)}},
                                     true);
    QByteArray bytes = package(200000);
    if (layout == QLatin1String("front"))
        bytes.prepend(QByteArray("\x7f" "ELF") + packageBytes(3000));
    else if (layout == QLatin1String("after"))
        bytes.append(packageBytes(3000));
    else if (layout == QLatin1String("comment")) {
        const QByteArray comment("Firmware package for the Korvina, version 1.");
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        bytes[end + 20] = char(comment.size());
        bytes[end + 21] = char(0);
        bytes += comment;
    } else if (layout == QLatin1String("short-counted")) {
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        for (const int count : {end + 8, end + 10})
            bytes[count] = char(bytes[count] - 1);
    }
    return bytes;
}

// The modification time of the file at `path` (links not followed), to the nanosecond.
timespec modifiedOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

bool setModified(const QString& path, const timespec& modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Does `how` to the file at `path`, as a user's tool might: "touch" sets its time an hour on;
// "rewrite" writes other bytes over its first ones in place, its time put back; "grow" adds a
// byte in place, its time put back; "copy" puts a copy of it (another inode) in its place, its
// time put back; "remove" removes it; "link" moves it aside and puts a link to it in its place.
bool changeFile(const QString& path, const QString& how)
{
    const timespec before = modifiedOf(path);
    const QByteArray bytes = PlexaTest::readFile(path);
    if (how == QLatin1String("touch"))
        return setModified(path, {before.tv_sec + 3600, before.tv_nsec});
    if (how == QLatin1String("remove"))
        return QFile::remove(path);
    if (how == QLatin1String("link"))
        return QFile::rename(path, path + ".aside") && QFile::link(path + ".aside", path);
    if (how == QLatin1String("copy")) {
        writeFile(path + ".copy", bytes);
        if (!setModified(path + ".copy", before))
            return false;
        return ::rename(QFile::encodeName(path + ".copy").constData(), QFile::encodeName(path).constData()) == 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    if (how == QLatin1String("grow"))
        file.seek(bytes.size());
    file.write(how == QLatin1String("grow") ? QByteArray("+") : QByteArray(qMin(bytes.size(), 4), 'X'));
    file.close();
    return setModified(path, before);
}

// The entries of `dir`, each with its bytes ("link to <target>" for a link, "folder" for a folder).
QMap<QString, QByteArray> entriesIn(const QString& dir)
{
    QMap<QString, QByteArray> seen;
    for (const QFileInfo& info :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        seen.insert(info.fileName(), info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget())
                                     : info.isDir()   ? QByteArray("folder")
                                                      : PlexaTest::readFile(info.filePath()));
    return seen;
}

Device usbDevice(const QString& name)
{
    Device d;
    d.name = name;
    d.portName = QStringLiteral("USB");
    return d;
}

// Makes the settings file one that reads but cannot be written back, whoever runs the program
// (root too): a value of quotes, which the writer escapes ("&quot;", six bytes for one), takes it
// past the size a settings file may have once written.
void settingsPastTheirCapOnceWritten()
{
    const QString path = myXMLManager::settingsFilePath();
    QByteArray bytes = PlexaTest::readFile(path);
    if (bytes.isEmpty())
        bytes = "<!DOCTYPE data>\n<data>\n</data>\n";
    bytes.insert(bytes.lastIndexOf("</"), "<note text='" + QByteArray(int(MaxPerUserXmlBytes / 5), '"') + "'/>\n");
    writeFile(path, bytes);
}

// Whether this run is the test program run again under the NFS shim (runRowUnderNfsShim).
bool underNfsShim()
{
    return qEnvironmentVariableIsSet("PLEXA_UNDER_NFS_SHIM");
}

// Runs the row of the test function under way again in this program, under the NFS shim with its
// `switches` set; fails unless it passes there.
void runRowUnderNfsShim(const QStringList& switches)
{
    QProcessEnvironment env = PlexaTest::environmentUnderNfsShim(switches);
    env.insert(QStringLiteral("PLEXA_UNDER_NFS_SHIM"), QStringLiteral("1"));
    const QString row = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':')
        + QString::fromLocal8Bit(QTest::currentDataTag());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {row});
    const bool ended = child.waitForFinished(PlexaTest::ProcessWaitMs);
    const QString out = QString::fromLocal8Bit(child.readAll());
    const QString passed = QStringLiteral("PASS   : TestUpdateDownload::%1(%2)")
                               .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                    QString::fromLocal8Bit(QTest::currentDataTag()));
    QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && out.contains(passed),
             qPrintable(out));
}

// The test program run again as the program downloading, killed midway (--download-child <server>
// <step>): the home folder is its parent's, the download comes from the parent's server. Steps:
//   catalogue   the products XML, killed once its incoming file holds bytes;
//   package     Korvina's package, killed once its part holds bytes;
//   checked     Korvina's package, killed as its save has read the file of the same bytes at its name.
// Prints why when it is not killed.
int downloadChild(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    Ui_MainUI ui;
    setUpMainForm(ui, &window);
    Endpoints::setServer(QString::fromLocal8Bit(argv[2]));
    const QByteArray step = argv[3];
    updateDownloadManager::setEarlierDownloadReadHookForTests([] { ::raise(SIGKILL); });
    updateDownloadManager manager(&ui);
    const QString target = step == "catalogue" ? inFolder("firmwareUpgradeTabInfoIN.xml")
                                               : folder() + "/Korvina/Korvina_1.zip";
    if (step == "catalogue")
        manager.getProductsXML();
    else
        manager.downloadFilesTo(QStringLiteral("Korvina"), false);
    QDeadlineTimer limit(PlexaTest::ProcessWaitMs / 2);
    while (!limit.hasExpired() && (step == "checked" || QFileInfo(partsBeside(target).value(0)).size() == 0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (step != "checked" && !limit.hasExpired())
        ::raise(SIGKILL);
    std::printf("not killed: %s\n", qPrintable(ui.statusBar->currentMessage()));
    return 1;
}

ScriptedReply replyOf(const QByteArray& bytes)
{
    ScriptedReply reply;
    reply.bytes = bytes;
    return reply;
}

} // namespace

class TestUpdateDownload : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;
    Ui_MainUI ui;
    HttpPeer server;
    ScriptedDialogs dialogs;

    // Runs a products XML download to its end; the number of completion signals and the last value.
    QPair<int, bool> checkCatalogue()
    {
        updateDownloadManager manager(&ui);
        QSignalSpy done(&manager, SIGNAL(finishedDownloadingProductsXML(bool)));
        if (!manager.getProductsXML())
            return {-1, false};
        done.wait(20000);
        QTest::qWait(50); // a second completion would come now
        return {done.count(), done.isEmpty() ? false : done.last().at(0).toBool()};
    }

    QList<QVariant> downloadPackage(updateDownloadManager& manager, bool askDialog, int waitMs = 20000)
    {
        QSignalSpy done(&manager, SIGNAL(finishedDownloadingPackage(QString, bool, bool)));
        manager.downloadFilesTo(QStringLiteral("Korvina"), askDialog);
        if (done.isEmpty())
            done.wait(waitMs);
        return done.count() == 1 ? done.first() : QList<QVariant>();
    }

    // Makes out.zip with the shell command `make` in a folder of fixtures (a firmware image, a
    // note, an image whose last part is a ZIP archive), serves it as the Korvina package,
    // downloads it and installs it. `atDownload`: the status a download that refuses it ends with
    // (empty: it is kept byte for byte); `atInstall`: what Install of the same package (the one
    // kept, or else the same bytes browsed) says when it refuses it, nothing unpacked (empty: it
    // unpacks file for file and byte for byte as the writer's own reader, `unpack`, does).
    void downloadAndInstall(const QString& make, const QString& unpack, const QString& atDownload,
                            const QString& atInstall)
    {
        QTemporaryDir peer;
        writeFile(peer.filePath("fw/KVM_1.bin"), packageBytes(100000));
        writeFile(peer.filePath("readme.txt"), "Firmware 1\n");
        if (make.contains(" -y "))
            QVERIFY(QFile::link("KVM_1.bin", peer.filePath("fw/link.bin")));
        // An image whose last part is a ZIP archive (web pages appended), stored; its bytes do not
        // compress, so gzip stores them as they are, the archive's end record among them.
        QByteArray pages(60000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(pages.data()), pages.size() / 4);
        writeFile(peer.filePath("web/index.html"), pages);
        QProcess web;
        web.setWorkingDirectory(peer.path());
        web.start("zip", {"-q", "-0", "-j", "web.zip", "web/index.html"});
        QVERIFY(web.waitForFinished(PlexaTest::ProcessWaitMs) && web.exitCode() == 0);
        writeFile(peer.filePath("image.bin"), QByteArray("boot code\n").repeated(5000) + PlexaTest::readFile(peer.filePath("web.zip")));
        auto shell = [&](const QString& command) {
            QProcess sh;
            sh.setWorkingDirectory(peer.path());
            sh.start("sh", {"-c", command});
            return sh.waitForFinished(PlexaTest::ProcessWaitMs) && sh.exitStatus() == QProcess::NormalExit
                && sh.exitCode() == 0;
        };
        QVERIFY2(shell(make), qPrintable(make));
        const QByteArray bytes = PlexaTest::readFile(peer.filePath("out.zip"));
        QVERIFY(!bytes.isEmpty());
        if (make.startsWith("gzip -") && make.contains("-c image.bin >"))
            QVERIFY(bytes.contains(QByteArray("PK\x05\x06", 4))); // the image's archive, as written

        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), bytes);
        updateDownloadManager manager(&ui);
        const QList<QVariant> done = downloadPackage(manager, false);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, atDownload.isEmpty()}));
        QString package = folder() + "/Korvina/Korvina_1.zip";
        if (atDownload.isEmpty()) {
            QVERIFY(PlexaTest::readFile(package) == bytes);
        } else {
            QCOMPARE(ui.statusBar->currentMessage(), atDownload);
            QVERIFY(!QFileInfo::exists(package));
            // Install of the same package, browsed.
            package = folder() + "/Local/Korvina_1.zip";
            writeFile(package, bytes);
        }
        if (atInstall.isEmpty()) {
            QVERIFY2(shell(unpack), qPrintable(unpack));
            QVERIFY2(manager.unzip(package), qPrintable(manager.unzipError()));
            const QDir expected(peer.filePath("expected"));
            const QStringList names = expected.entryList(QDir::Files);
            QVERIFY(!names.isEmpty());
            QCOMPARE(QDir(manager.extractFolder()).entryList(QDir::Files), names);
            for (const QString& name : names)
                QVERIFY2(PlexaTest::readFile(manager.extractFolder() + "/" + name)
                             == PlexaTest::readFile(expected.filePath(name)),
                         qPrintable(name));
            return;
        }
        QVERIFY(!manager.unzip(package));
        QCOMPARE(manager.unzipError(), atInstall);
        QCOMPARE(QDir(QFileInfo(package).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"Korvina_1.zip"});
    }

private slots:
    void initTestCase()
    {
        setUpMainForm(ui, &window);
        QVERIFY(server.start());
        Endpoints::setServer(server.url());
        Dialogs::setBackend(&dialogs);
    }

    void cleanupTestCase() { Dialogs::setBackend(nullptr); }

    void init()
    {
        QDir(folder()).removeRecursively();
        dialogs.clear();
        updateDownloadManager::overrideTimeLimits(0, 0);
        for (const char* path :
             {"/Download/PlexaT/firmwareUpgradeTabInfo.xml", "/Download/Broken.zip", "/Download/Korvina_1.zip"}) {
            for (const char* suffix : {"", ".behaviour", ".body", ".redirect"})
                QFile::remove(server.root() + path + suffix);
        }
    }

    void catalogueDownloads_data()
    {
        QTest::addColumn<int>("how"); // an HttpPeer::Hostile, -1 a plain file, -2 no file at all,
                                      // -3 a 302 to a plain file
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("taken");

        QTest::newRow("products XML") << -1 << catalogue("2") << true;
        QTest::newRow("no Content-Length") << int(HttpPeer::Hostile::NoLength) << catalogue("2") << true;
        QTest::newRow("404") << -2 << QByteArray() << false;
        // An HTTP redirect is not followed: the download sees its status (redirect pages are).
        QTest::newRow("moved (302)") << -3 << catalogue("2") << false;
        QTest::newRow("not XML") << -1 << QByteArray("<html><body>Sign in to the hotel WiFi") << false;
        QTest::newRow("XML of another kind") << -1 << QByteArray("<html><body>portal</body></html>") << false;
        QTest::newRow("empty") << -1 << QByteArray() << false;
        QTest::newRow("two of the three redirect marks")
            << -1 << QByteArray("<html><a href=\"http://x/\">x</a></html>") << false;
        QTest::newRow("cut off") << int(HttpPeer::Hostile::Dropped) << catalogue("2") << false;
        QTest::newRow("silent server") << int(HttpPeer::Hostile::Silent) << QByteArray() << false;
        QTest::newRow("larger than a catalogue") << int(HttpPeer::Hostile::Huge) << catalogue("2") << false;
        QTest::newRow("nested 50,000 levels")
            << -1 << "<VelmoFirmwareUpgrade>" + QByteArray("<p>").repeated(50000) + QByteArray("</p>").repeated(50000)
                   + "</VelmoFirmwareUpgrade>"
            << false;
        // Declarations in a document type: the parser would recurse until the stack ends, or expand
        // the entity into gigabytes.
        QTest::newRow("content model nested 75,000 deep")
            << -1 << HostileXml::nestedContentModel(75000, "VelmoFirmwareUpgrade") << false;
        QTest::newRow("entity referenced 300,000 times")
            << -1 << HostileXml::entityAmplifier("VelmoFirmwareUpgrade", "<product id=\"Korvina\" version=\"2\"/>")
            << false;
        // Within the size cap, but the stream reader's work on the tag grows with the square of
        // its attributes, and the parser would build a gigabyte of small nodes.
        QTest::newRow("one tag with 100,000 attributes")
            << -1 << HostileXml::manyAttributes(100000, "VelmoFirmwareUpgrade") << false;
        const int cap = int(updateDownloadManager::MaxProductsXmlBytes) - 64;
        QTest::newRow("small nodes to the size cap")
            << -1 << HostileXml::smallNodes(cap, "<a/>x", "VelmoFirmwareUpgrade") << false;
        QTest::newRow("prefixed small nodes to the size cap")
            << -1 << HostileXml::smallNodes(cap, "<p:a/>", "VelmoFirmwareUpgrade") << false;
    }

    // Two copies of the program checking for updates at once (each its Update page's check, the
    // server sending slowly) write the incoming products XML each into a file of its own beside
    // "firmwareUpgradeTabInfoIN.xml": neither removes nor reads the other's, and both take the
    // catalogue whole.
    void twoCatalogueChecksAtOnce()
    {
        server.serveTrickle(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), catalogue("2"), 0.005);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        updateDownloadManager first(&ui);
        updateDownloadManager second(&ui);
        QSignalSpy firstDone(&first, SIGNAL(finishedDownloadingProductsXML(bool)));
        QSignalSpy secondDone(&second, SIGNAL(finishedDownloadingProductsXML(bool)));
        QVERIFY(first.getProductsXML());
        QVERIFY(second.getProductsXML());
        QTRY_VERIFY_WITH_TIMEOUT(firstDone.count() == 1 && secondDone.count() == 1, 20000);
        QCOMPARE(firstDone.first().at(0).toBool(), true);
        QCOMPARE(secondDone.first().at(0).toBool(), true);
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), catalogue("2"));
        QCOMPARE(partsBeside(inFolder("firmwareUpgradeTabInfoIN.xml")), QStringList());
    }

    // A download replaces the catalogue only with a whole products XML; every failure reports
    // once, leaves the catalogue in use and the state ready for the next check.
    void catalogueDownloads()
    {
        QFETCH(int, how);
        QFETCH(QByteArray, body);
        QFETCH(bool, taken);
        const QString path = QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml");
        if (how == -1) {
            server.putFile(path, body);
        } else if (how == -3) {
            server.putFile(path + ".redirect", server.url().toUtf8() + "/Download/moved.xml");
            server.putFile(QStringLiteral("Download/moved.xml"), body);
        } else if (how >= 0)
            server.serveHostile(path, HttpPeer::Hostile(how), body);
        if (how == int(HttpPeer::Hostile::Silent))
            updateDownloadManager::overrideTimeLimits(0, 1000); // what ends it, taken short
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));

        QElapsedTimer clock;
        clock.start();
        const QPair<int, bool> result = checkCatalogue();
        QCOMPARE(result.first, 1);
        QCOMPARE(result.second, taken);
        QVERIFY(clock.elapsed() < 15000); // a silent server is given up on (its idle time-out)
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), taken ? body : catalogue("1"));
        if (taken)
            QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfoOK.xml")), body);
        QCOMPARE(partsBeside(inFolder("firmwareUpgradeTabInfoIN.xml")), QStringList());
        // An answer that is not the file says what it is.
        // A transfer that failed tells its own reason.
        const QString reason = how == -2 ? QStringLiteral(": the server has no such file (HTTP 404 Not Found)")
            : how == -3                  ? QStringLiteral(": the server sends it elsewhere (HTTP 302 Found)")
            : how == int(HttpPeer::Hostile::Huge)
            ? QStringLiteral(": the server sent more than the 4 MiB the firmware update information may be")
            : how == int(HttpPeer::Hostile::Dropped) ? QStringLiteral(": the connection closed before the whole reply came")
            : how == int(HttpPeer::Hostile::Silent)  ? QStringLiteral(": no byte came for too long")
                                                     : QString();
        QCOMPARE(ui.statusBar->currentMessage(),
                 taken ? QString() : "Error occurred while downloading" + (reason.isEmpty() ? "." : reason + "."));
    }

    // Redirect pages are followed over https (a plain "http://" link is upgraded), at most twice.
    void redirectPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("taken");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("two") << 2 << true;
        QTest::newRow("three") << 3 << false;
    }

    void redirectPages()
    {
        QFETCH(int, pages);
        QFETCH(bool, taken);
        HttpPeer secure;
        QVERIFY(secure.startTls());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QVERIFY(tls.addCaCertificates(secure.certificatePath()));
        QSslConfiguration::setDefaultConfiguration(tls);

        // The first page is on the plain server and links with "http://" to the https one.
        const QString plainLink = QString(secure.url()).replace(QStringLiteral("https://"), QStringLiteral("http://"));
        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"),
                       redirectPage(plainLink + "/page1"));
        for (int i = 1; i < pages; ++i)
            secure.putFile(QStringLiteral("page%1").arg(i), redirectPage(secure.url() + QStringLiteral("/page%1").arg(i + 1)));
        secure.putFile(QStringLiteral("page%1").arg(pages), catalogue("3"));

        const QPair<int, bool> result = checkCatalogue();
        QCOMPARE(result.first, 1);
        QCOMPARE(result.second, taken);
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")).contains("latestfw>3<"), taken);
    }

    // A package arrives byte for byte at firmware folder / product / package name, with progress.
    void packageDownload()
    {
        const QByteArray package = ::package(3 << 20);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), package);
        updateDownloadManager manager(&ui);
        QSignalSpy bar(ui.updateBar, SIGNAL(valueChanged(int)));
        const QList<QVariant> done = downloadPackage(manager, false);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, true}));
        const QString target = folder() + "/Korvina/Korvina_1.zip";
        QCOMPARE(PlexaTest::readFile(target), package);
        QCOMPARE(partsBeside(target), QStringList());
        QCOMPARE(ui.updateBar->value(), 100);
        QVERIFY(!bar.isEmpty());
        QVERIFY(ui.statusBar->currentMessage().startsWith("Firmware zip file was downloaded successfully to "));
        QVERIFY(ui.statusBar->currentMessage().endsWith("Korvina"));
    }

    // A package whose stored files hold a web page with links is still the package.
    void archiveIsNoRedirectPage()
    {
        const QByteArray package =
            PlexaTest::zipArchive({{QStringLiteral("index.html"), redirectPage(server.url() + "/elsewhere")}}, true);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), package);
        updateDownloadManager manager(&ui);
        QCOMPARE(downloadPackage(manager, false).value(2).toBool(), true);
        QCOMPARE(PlexaTest::readFile(folder() + "/Korvina/Korvina_1.zip"), package);
    }

    // Failed transfers leave no package that looks whole, and an earlier one stays as it was. The
    // bar shows the failed transfer, not the 100 % of a download before it.
    void packageFailures_data()
    {
        QTest::addColumn<int>("how"); // -2 no file (404)
        QTest::newRow("404") << -2;
        QTest::newRow("cut off") << int(HttpPeer::Hostile::Dropped);
        QTest::newRow("silent") << int(HttpPeer::Hostile::Silent);
    }

    void packageFailures()
    {
        QFETCH(int, how);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1", "Broken.zip"));
        const QString target = folder() + "/Korvina/Broken.zip";
        writeFile(target, "the package downloaded before");
        QVERIFY(PlexaTest::recordDownload(QStringLiteral("Korvina"), QStringLiteral("Broken.zip")));
        if (how >= 0)
            server.serveHostile(QStringLiteral("Download/Broken.zip"), HttpPeer::Hostile(how), packageBytes(5000));
        if (how == int(HttpPeer::Hostile::Silent))
            updateDownloadManager::overrideTimeLimits(0, 1000); // what ends it, taken short
        ui.updateBar->setRange(0, 100);
        ui.updateBar->setValue(100);
        updateDownloadManager manager(&ui);
        const QList<QVariant> done = downloadPackage(manager, false);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, false}));
        QCOMPARE(PlexaTest::readFile(target), QByteArray("the package downloaded before"));
        QCOMPARE(partsBeside(target), QStringList());
        QCOMPARE(ui.statusBar->currentMessage(),
                 how == -2 ? QStringLiteral("Error occurred while downloading: the server has no such file (HTTP 404 "
                                            "Not Found).")
                 : how == int(HttpPeer::Hostile::Dropped)
                     ? QStringLiteral("Error occurred while downloading: the connection closed before the whole reply came.")
                     : QStringLiteral("Error occurred while downloading: no byte came for too long."));
        QCOMPARE(ui.statusBar->palette().color(QPalette::WindowText), QColor(255, 70, 50));
        QCOMPARE(ui.updateBar->value(), 0);
    }

    // A package is told downloaded, and kept under its name, only when what is kept is the whole
    // package the server holds: a body cut short (the end of a reply without a length looks like
    // its end), an archive the server holds cut short, or one sent in a content coding is a
    // failure that leaves no file under the package's name and the earlier package as it was.
    // So is a package that is more or less than its archive: cut just after an archive it stores
    // whole (the ZIP reader would take that for the package, the bytes before it for a stub),
    // with bytes in front or after, or cut in its comment.
    // A download into the firmware folder replaces nothing but the program's own earlier download
    // of the package, as its record describes it: whatever else stands at the catalogue's name (a
    // file the program did not download, its download written over since, a link, a folder) stays
    // byte for byte, and the package is saved under a free name beside it. The record names what
    // was saved, with its size and SHA-256, and the package and version the catalogue named when
    // the download started, though a check brings another catalogue before it ends.
    void downloadKeepsWhatItDidNotDownload_data()
    {
        QTest::addColumn<QString>("standing"); // at Korvina_1.zip before the download
        QTest::addColumn<QString>("saved");    // the name the download is saved under
        QTest::newRow("nothing") << "nothing" << "Korvina_1.zip";
        QTest::newRow("the recorded download") << "recorded" << "Korvina_1.zip";
        QTest::newRow("a download recorded by an earlier version") << "earlier" << "Korvina_1.zip";
        QTest::newRow("a file the program did not download") << "unrecorded" << "Korvina_1 (2).zip";
        QTest::newRow("the recorded download, written over since") << "rewritten" << "Korvina_1 (2).zip";
        // Its record's size, time and inode all still hold: its bytes do not.
        QTest::newRow("the recorded download, written over in place, its time put back")
            << "rewritten in place" << "Korvina_1 (2).zip";
        // Its time no longer holds: its bytes do.
        QTest::newRow("the recorded download, touched") << "touched" << "Korvina_1.zip";
        QTest::newRow("a link to a file of the user's") << "link" << "Korvina_1 (2).zip";
        QTest::newRow("a folder") << "folder" << "Korvina_1 (2).zip";
        QTest::newRow("the recorded download under a free name, a file of the user's at the name")
            << "recorded beside" << "Korvina_1 (2).zip";
        // The package's very bytes, though the program did not record them: the download already.
        QTest::newRow("a file of the package's bytes") << "same bytes" << "Korvina_1.zip";
        QTest::newRow("a file of the user's at the name, the package's bytes at the next")
            << "same bytes beside" << "Korvina_1 (2).zip";
    }
    void downloadKeepsWhatItDidNotDownload()
    {
        QFETCH(QString, standing);
        QFETCH(QString, saved);
        QDir(folder() + "/Korvina").removeRecursively();
        QFile::remove(myXMLManager::settingsFilePath());
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QString target = folder() + "/Korvina/Korvina_1.zip";
        QTemporaryDir users;
        const QString usersFile = users.filePath("mine.zip");
        writeFile(usersFile, "the user's own");
        if (QStringList{"recorded", "rewritten", "rewritten in place", "touched"}.contains(standing)) {
            writeFile(target, "the package downloaded before");
            QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.zip", "Korvina_1.zip", "1"));
            if (standing == "rewritten")
                writeFile(target, "the package downloaded before, and written over");
            else if (standing == "rewritten in place")
                QVERIFY(changeFile(target, "rewrite"));
            else if (standing == "touched")
                QVERIFY(changeFile(target, "touch"));
        } else if (standing == "earlier") {
            writeFile(target, "the package downloaded before");
            updateXMLManager earlier(nullptr);
            QVERIFY(earlier.updateDownloadListXML("Korvina", earlier.catalogueDownload("Korvina")));
        } else if (standing == "unrecorded") {
            writeFile(target, "the user's own");
        } else if (standing == "link") {
            QDir().mkpath(QFileInfo(target).path());
            QVERIFY(QFile::link(usersFile, target));
        } else if (standing == "folder") {
            writeFile(target + "/inside.txt", "the user's own");
        } else if (standing == "recorded beside") {
            writeFile(folder() + "/Korvina/Korvina_1 (2).zip", "the package downloaded before");
            QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1 (2).zip", "Korvina_1.zip", "1"));
            writeFile(target, "the user's own");
        } else if (standing == "same bytes") {
            writeFile(target, package(3000));
        } else if (standing == "same bytes beside") {
            writeFile(target, "the user's own");
            writeFile(folder() + "/Korvina/Korvina_1 (2).zip", package(3000));
        }
        const auto tree = [] {
            QStringList entries;
            QDirIterator it(folder() + "/Korvina", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo entry(it.next());
                entries << entry.filePath().mid(folder().size() + 9)
                        + (entry.isSymLink() ? " -> " + entry.symLinkTarget()
                           : entry.isDir()   ? "/"
                                             : ": " + QString::fromLatin1(PlexaTest::readFile(entry.filePath())));
            }
            entries.sort();
            return entries;
        };
        QStringList expected = tree();
        const QByteArray served = package(3000);
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), served);

        updateDownloadManager manager(&ui);
        QSignalSpy done(&manager, SIGNAL(finishedDownloadingPackage(QString, bool, bool)));
        manager.downloadFilesTo(QStringLiteral("Korvina"), false);
        // A check brings another catalogue while the package comes.
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("2", "Korvina_2.zip"));
        QVERIFY(done.wait(20000) || done.count() == 1);
        QCOMPARE(done.first(), (QList<QVariant>{QStringLiteral("Korvina"), true, true}));

        expected.removeAll("Korvina_1.zip: the package downloaded before");
        expected.removeAll("Korvina_1 (2).zip: the package downloaded before");
        expected.removeAll(saved + ": " + QString::fromLatin1(served));
        expected << saved + ": " + QString::fromLatin1(served);
        expected.sort();
        QCOMPARE(tree(), expected);
        QCOMPARE(PlexaTest::readFile(usersFile), QByteArray("the user's own"));
        const DownloadRecord record = updateXMLManager(nullptr).downloadRecord("Korvina");
        QCOMPARE(record.file, saved);
        QCOMPARE(record.zipfile, QStringLiteral("Korvina_1.zip"));
        QCOMPARE(record.version, QStringLiteral("1"));
        QCOMPARE(record.size, qint64(served.size()));
        QCOMPARE(record.sha256, QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex());
        QVERIFY(record.describes(folder() + "/Korvina/" + saved));
    }

    // The catalogue naming an earlier package again (1.0.4, 1.0.5, 1.0.4, 1.0.5): each download
    // finds its package's bytes already at its name and takes that file, recorded, so the walk
    // leaves one file of each package, byte for byte, and the record names the last one's.
    void identicalDownloadsAreOne()
    {
        const QMap<QString, QByteArray> served{{"HSC_1.0.4.zip", package(3000)}, {"HSC_1.0.5.zip", package(4000)}};
        for (auto it = served.begin(); it != served.end(); ++it)
            server.putFile("Download/" + it.key(), it.value());
        const QString product = folder() + "/Korvina";
        for (const char* version : {"1.0.4", "1.0.5", "1.0.4", "1.0.5"}) {
            const QByteArray zip = "HSC_" + QByteArray(version) + ".zip";
            writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue(version, zip));
            updateDownloadManager manager(&ui);
            QCOMPARE(downloadPackage(manager, false), (QList<QVariant>{QStringLiteral("Korvina"), true, true}));
            const DownloadRecord record = updateXMLManager(nullptr).downloadRecord("Korvina");
            QCOMPARE(record.file, QString::fromLatin1(zip));
            QCOMPARE(record.version, QString::fromLatin1(version));
            QCOMPARE(record.sha256, QCryptographicHash::hash(served.value(zip), QCryptographicHash::Sha256).toHex());
            QVERIFY(record.describes(product + "/" + zip));
        }
        QCOMPARE(entriesIn(product), served);
    }

    // What tells the program's download from a file that took its place: the record's size, time
    // and inode, each on its own (describes: the page offers the download only while all three
    // hold), and its bytes (holdsRecordedBytes: a download replaces the recorded file only while
    // its SHA-256 is the recorded one, whatever its time or inode; the file as it stood while read).
    void recordTellsItsFile_data()
    {
        QTest::addColumn<QString>("change"); // what is done to the file (changeFile), or "none"
        QTest::addColumn<bool>("described");
        QTest::addColumn<bool>("sameBytes");
        QTest::newRow("unchanged") << "none" << true << true;
        QTest::newRow("touched: its time") << "touch" << false << true;
        QTest::newRow("a copy in its place, its time put back: its inode") << "copy" << false << true;
        QTest::newRow("grown in place, its time put back: its size") << "grow" << false << false;
        QTest::newRow("written over in place, its size and time kept: its bytes") << "rewrite" << true << false;
        QTest::newRow("removed") << "remove" << false << false;
        QTest::newRow("a link to it in its place") << "link" << false << false;
    }
    void recordTellsItsFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, described);
        QFETCH(bool, sameBytes);
        const QString path = folder() + "/Korvina/Korvina_1.zip";
        writeFile(path, package(2000));
        DownloadRecord record;
        record.zipfile = record.file = QStringLiteral("Korvina_1.zip");
        QVERIFY(record.describeFile(path));
        record.sha256 = sha256OfRegularFile(path, 1 << 20);
        if (change != "none")
            QVERIFY(changeFile(path, change));
        QCOMPARE(record.describes(path), described);
        FileIdentity read;
        QCOMPARE(record.holdsRecordedBytes(path, &read), sameBytes);
        if (sameBytes)
            QVERIFY(read.isFile && read == fileIdentityOf(QFile::encodeName(path)));
    }

    // A package download that fails at any step leaves the download before as it was, its file
    // and its record byte for byte, and removes only what it made; the Update page then shows
    // what stands: the download before ("Downloaded Version: 1", both pages' Installs on), or
    // nothing when it went meanwhile. A record that cannot be written (the settings file reads,
    // but would be past its cap once written; or, grown by ordinary records, it does not fit on a
    // disk a file of the user's has filled but for 16 KiB, a tmpfs of its own) fails the download,
    // told on the status bar with why (the system's words) and as "Settings Not Saved"; so does a
    // file put in the place of the download before while it was read through, or once the new
    // record is written, just before the rename (the record before then put back), which is then
    // not replaced; and a file put in the place of a file found to hold the package's bytes,
    // which is then not taken for the download.
    void failedDownloadLeavesTheDownloadBefore_data()
    {
        QTest::addColumn<QString>("standing");  // at Korvina_1.zip: "recorded" (the download before), "user's"
                                                // or "same bytes" (the user's, the package's bytes)
        QTest::addColumn<QString>("meanwhile"); // "nothing"; "removed" before the download; "replaced" while
                                                // read; "replaced once recorded", before the rename;
                                                // "replaced beside": where it was saved, as its
                                                // record is refused
        QTest::addColumn<QString>("recordRefused"); // why: "" (it is not), "past its cap", "disk full"
        QTest::addColumn<bool>("served");       // the package is on the server (else 404)
        QTest::addColumn<QString>("message");   // what the status bar says (starts with, for a refused record)
        const QString notSaved = QStringLiteral("Error occurred while downloading: the package could not be saved: ");
        const QString notRecorded = notSaved + "its record could not be written to the settings file (cannot write \""
            + QDir::toNativeSeparators(myXMLManager::settingsFilePath()) + "\": ";
        const QString noSpace = notRecorded + QString::fromLocal8Bit(std::strerror(ENOSPC)) + ").";
        QTest::newRow("its record refused, over the recorded download")
            << "recorded" << "nothing" << "past its cap" << true << notRecorded + "it could not be read again";
        QTest::newRow("its record refused, beside a file of the user's")
            << "user's" << "nothing" << "past its cap" << true << notRecorded + "it could not be read again";
        // Saved beside under a name others may use as well: a file put there meanwhile (by the user,
        // another program or another copy of the program) is not the download, and stays.
        QTest::newRow("its record refused, beside a file of the user's, a file put where it was saved meanwhile")
            << "user's" << "replaced beside" << "past its cap" << true << notRecorded + "it could not be read again";
        QTest::newRow("a disk full for its record, over the recorded download")
            << "recorded" << "nothing" << "disk full" << true << noSpace;
        QTest::newRow("a disk full for its record, beside a file of the user's")
            << "user's" << "nothing" << "disk full" << true << noSpace;
        QTest::newRow("the download before removed, then a failed transfer")
            << "recorded" << "removed" << "" << false
            << "Error occurred while downloading: the server has no such file (HTTP 404 Not Found).";
        QTest::newRow("a file put in the place of the download before while it is read")
            << "recorded" << "replaced" << "" << true
            << notSaved + "the package downloaded before changed while this one was saved over it; it stays as it is.";
        QTest::newRow("a file put in the place of the download before once the new record is written")
            << "recorded" << "replaced once recorded" << "" << true
            << notSaved + "the package downloaded before changed while this one was saved over it; it stays as it is.";
        QTest::newRow("a file put in the place of a file of the package's bytes while it is read")
            << "same bytes" << "replaced" << "" << true
            << notSaved
                + "the file of the same bytes already at its name changed while it was compared; it stays as it is.";
    }
    void failedDownloadLeavesTheDownloadBefore()
    {
        QFETCH(QString, standing);
        QFETCH(QString, meanwhile);
        QFETCH(QString, recordRefused);
        QFETCH(bool, served);
        QFETCH(QString, message);
        myXMLManager::startAgainForTests();
        std::unique_ptr<PlexaTest::SmallFileSystem> disk;
        if (recordRefused == "disk full") {
            disk = std::make_unique<PlexaTest::SmallFileSystem>(folder(), 4 << 20);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->error()));
        }
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QString product = folder() + "/Korvina";
        const QString target = product + "/Korvina_1.zip";
        writeFile(target, standing == "recorded" ? QByteArray("the package downloaded before")
                          : standing == "same bytes" ? package(3000)
                                                     : QByteArray("the user's own"));
        if (standing == "recorded")
            QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.zip", "Korvina_1.zip", "1"));
        if (recordRefused == "past its cap")
            settingsPastTheirCapOnceWritten();
        if (disk) {
            QVERIFY(PlexaTest::recordOtherDownloads(40 * 1024));
            QVERIFY(disk->leaveFree(16 * 1024));
        }
        if (served)
            server.putFile(QStringLiteral("Download/Korvina_1.zip"), package(3000));
        UpdateTabControl page(&ui);
        page.setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updateDownloadedLabel->text(), standing == "recorded" ? "Downloaded Version: 1" : "");
        QCOMPARE(ui.updatePlxInstall->isEnabled(), standing == "recorded");
        ui.updatePlxInstall_2->setEnabled(true); // as the second page shows it for the download before
        const QByteArray put = "the user's own, put there meanwhile";
        if (meanwhile == "removed")
            QVERIFY(QFile::remove(target));
        const auto unhook = qScopeGuard([this] {
            updateDownloadManager::setEarlierDownloadReadHookForTests({});
            updateDownloadManager::setRecordWrittenHookForTests({});
            dialogs.whenShown({});
        });
        const QString replaced = meanwhile == "replaced beside" ? product + "/Korvina_1 (2).zip" : target;
        // Off the window's thread (while read): no test macros here.
        const auto replace = [&] {
            QFile fresh(replaced + ".new");
            if (fresh.open(QIODevice::WriteOnly) && fresh.write(put) == put.size() && fresh.flush())
                ::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(replaced).constData());
        };
        if (meanwhile == "replaced")
            updateDownloadManager::setEarlierDownloadReadHookForTests(replace);
        else if (meanwhile == "replaced once recorded")
            updateDownloadManager::setRecordWrittenHookForTests(replace);
        else if (meanwhile == "replaced beside")
            dialogs.whenShown([&replace](const ScriptedDialogs::Shown&) { replace(); });
        QMap<QString, QByteArray> expected = entriesIn(product);
        if (meanwhile.startsWith("replaced"))
            expected.insert(QFileInfo(replaced).fileName(), put);
        const QByteArray settings = PlexaTest::readFile(myXMLManager::settingsFilePath());
        dialogs.clear();

        QVERIFY(ui.updateDLPlx->isEnabled());
        ui.updateDLPlx->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            ui.statusBar->currentMessage() != QStringLiteral("Downloading firmware files. Please wait."), 20000);
        if (recordRefused.isEmpty())
            QCOMPARE(ui.statusBar->currentMessage(), message);
        else
            QVERIFY2(ui.statusBar->currentMessage().startsWith(message), qPrintable(ui.statusBar->currentMessage()));
        QCOMPARE(entriesIn(product), expected);
        QCOMPARE(PlexaTest::readFile(myXMLManager::settingsFilePath()), settings);
        QCOMPARE(dialogs.shown().size(), recordRefused.isEmpty() ? 0 : 1);
        if (!recordRefused.isEmpty())
            QCOMPARE(dialogs.shown().first().title, QStringLiteral("Settings Not Saved"));
        const bool offered = standing == "recorded" && meanwhile == "nothing";
        QCOMPARE(ui.updateDownloadedLabel->text(), offered ? "Downloaded Version: 1" : "");
        QCOMPARE(ui.updatePlxInstall->isEnabled(), offered);
        QCOMPARE(ui.updatePlxInstall_2->isEnabled(), offered);
        QVERIFY(ui.updateDLPlx->isEnabled());
    }

    // A package download onto a disk a file of the user's has filled but for 16 KiB (the firmware
    // folder a tmpfs of its own) fails as its bytes come, told in the system's words; the download
    // before, its record and the settings file stay byte for byte, and the page still offers it.
    void downloadOnAFullDiskIsToldInTheSystemsWords()
    {
        myXMLManager::startAgainForTests();
        PlexaTest::SmallFileSystem disk(folder(), 4 << 20);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.error()));
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QString product = folder() + "/Korvina";
        writeFile(product + "/Korvina_1.zip", "the package downloaded before");
        QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.zip", "Korvina_1.zip", "1"));
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), package(200000));
        UpdateTabControl page(&ui);
        page.setUSBDevice(usbDevice("Korvina"));
        const QMap<QString, QByteArray> before = entriesIn(product);
        const QByteArray settings = PlexaTest::readFile(myXMLManager::settingsFilePath());
        QVERIFY(disk.leaveFree(16 * 1024));

        ui.updateDLPlx->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            ui.statusBar->currentMessage() != QStringLiteral("Downloading firmware files. Please wait."), 20000);
        QCOMPARE(ui.statusBar->currentMessage(), QStringLiteral("Error occurred while downloading: %1.")
                                                     .arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QCOMPARE(entriesIn(product), before);
        QCOMPARE(PlexaTest::readFile(myXMLManager::settingsFilePath()), settings);
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1"));
        QVERIFY(ui.updatePlxInstall->isEnabled());
        QVERIFY(ui.updateDLPlx->isEnabled());
    }

    // On a file system as NFS is (this test program run again under a preloaded shim: no rename
    // flags, no unnamed files) a package is saved without replacing anything: beside a file of
    // the user's at the catalogue's name and a link at the next name, which stay as they were,
    // whether links are made, refused too (the package then copied into a name made
    // exclusively), or made with their reply lost (the link stands but is told failed: only this
    // very file at the name counts as moved, never the user's file there). The recorded download
    // is replaced by a plain rename; a rename that fails leaves it and its record byte for byte,
    // the failure told.
    void saveOnAFileSystemAsNfs_data()
    {
        QTest::addColumn<QStringList>("switches"); // of the shim
        QTest::addColumn<QString>("standing");    // at Korvina_1.zip: "user's" or "recorded"
        QTest::addColumn<QString>("saved");       // where the package lands; empty: the download fails
        const QString beside = QStringLiteral("Korvina_1 (3).zip");
        QTest::newRow("links made, a file of the user's at the name") << QStringList() << "user's" << beside;
        QTest::newRow("links refused, a file of the user's at the name")
            << QStringList{"NFSSHIM_NO_LINKS"} << "user's" << beside;
        QTest::newRow("a link's reply lost, a file of the user's at the name")
            << QStringList{"NFSSHIM_LINK_REPLY_LOST"} << "user's" << beside;
        QTest::newRow("links refused, the recorded download")
            << QStringList{"NFSSHIM_NO_LINKS"} << "recorded" << "Korvina_1.zip";
        QTest::newRow("a rename that fails, the recorded download")
            << QStringList{"NFSSHIM_RENAME_FAILS=/Korvina/Korvina_1.zip"} << "recorded" << QString();
    }
    void saveOnAFileSystemAsNfs()
    {
        QFETCH(QStringList, switches);
        QFETCH(QString, standing);
        QFETCH(QString, saved);
        if (!underNfsShim()) {
            runRowUnderNfsShim(switches);
            return;
        }
        // The shim is in place. Neither name exists: a file system that takes the flag, or makes
        // links, says so (ENOENT).
        QCOMPARE(::renameat2(AT_FDCWD, "/nonexistent-plexa-a", AT_FDCWD, "/nonexistent-plexa-b", RENAME_NOREPLACE), -1);
        QCOMPARE(errno, EINVAL);
        QCOMPARE(::link("/nonexistent-plexa-a", "/nonexistent-plexa-b"), -1);
        QCOMPARE(errno, switches.contains("NFSSHIM_NO_LINKS") ? EPERM : ENOENT);

        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QString product = folder() + "/Korvina";
        if (standing == "recorded") {
            writeFile(product + "/Korvina_1.zip", "the package downloaded before");
            QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.zip", "Korvina_1.zip", "1"));
        } else {
            writeFile(product + "/Korvina_1.zip", "the user's own");
            QVERIFY(QFile::link(product + "/nowhere", product + "/Korvina_1 (2).zip"));
        }
        QMap<QString, QByteArray> expected = entriesIn(product);
        const QByteArray settings = PlexaTest::readFile(myXMLManager::settingsFilePath());
        const QByteArray served = package(300000);
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), served);
        updateDownloadManager manager(&ui);
        QCOMPARE(downloadPackage(manager, false), (QList<QVariant>{QStringLiteral("Korvina"), true, !saved.isEmpty()}));
        if (saved.isEmpty()) {
            QCOMPARE(entriesIn(product), expected);
            QCOMPARE(PlexaTest::readFile(myXMLManager::settingsFilePath()), settings);
            QCOMPARE(ui.statusBar->currentMessage(), "Error occurred while downloading: the package could not be saved: "
                                                         + QString::fromLocal8Bit(std::strerror(EIO)));
            return;
        }
        expected.insert(saved, served);
        QCOMPARE(entriesIn(product), expected);
        const DownloadRecord record = updateXMLManager(nullptr).downloadRecord("Korvina");
        QCOMPARE(record.file, saved);
        QCOMPARE(record.sha256, QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex());
        QVERIFY(record.describes(product + "/" + saved));
    }

    // A download the program did not live to finish (this program run again, killed while the
    // bytes come, or while its package is checked) leaves its part; the next start (the tidy main()
    // runs) removes it, and nothing else: a browser's part of the package's name beside it, and
    // what stood in the folder before, stay.
    void killedDownloadLeavesNothingPastTheNextStart_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("the products XML, its bytes coming") << "catalogue";
        QTest::newRow("a package, its bytes coming") << "package";
        QTest::newRow("a package, being checked") << "checked";
    }
    void killedDownloadLeavesNothingPastTheNextStart()
    {
        QFETCH(QString, step);
        const QString product = folder() + "/Korvina";
        QDir(product).removeRecursively();
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        writeFile(product + "/Korvina_1.zip.part", "a browser's part of the user's");
        const QByteArray served = package(3000);
        if (step == "catalogue")
            server.serveTrickle(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), catalogue("2"), 0.05);
        else if (step == "package")
            server.serveTrickle(QStringLiteral("Download/Korvina_1.zip"), served, 0.05);
        else
            server.putFile(QStringLiteral("Download/Korvina_1.zip"), served);
        if (step == "checked")
            writeFile(product + "/Korvina_1.zip", served);
        const QMap<QString, QByteArray> before = entriesIn(product);
        const QMap<QString, QByteArray> firmwareBefore = entriesIn(folder());

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--download-child", server.url(), step});
        QVERIFY(child.waitForFinished(PlexaTest::ProcessWaitMs));
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, child.readAllStandardOutput().constData());
        QCOMPARE(child.exitCode(), SIGKILL);
        const QStringList parts =
            partsBeside(step == "catalogue" ? inFolder("firmwareUpgradeTabInfoIN.xml") : product + "/Korvina_1.zip");
        QCOMPARE(parts.size(), 1);
        QVERIFY(QFileInfo(parts.first()).size() > 0);

        tidyStagedFiles();
        QCOMPARE(entriesIn(product), before);
        QCOMPARE(entriesIn(folder()), firmwareBefore);
    }

    // The bar, at 100 % from a download before, shows this one's progress and, once it failed, 0.
    void packageIsWhole_data()
    {
        QTest::addColumn<QString>("layout");  // of what the server holds: see packageLayout()
        QTest::addColumn<bool>("gzip");       // sent gzip-coded (Content-Encoding: gzip)
        QTest::addColumn<bool>("announce");   // its length announced (otherwise HTTP/1.0, ended by the close)
        QTest::addColumn<double>("share");    // of the bytes to send, what is sent
        QTest::addColumn<int>("withheld");    // and the last bytes not sent (-1: all after the archive inside)
        QTest::addColumn<double>("held");     // of the package, what the server holds
        QTest::addColumn<QString>("message"); // empty: told done

        // A body cut midway, told with the transfer's own reason; a content coding the download
        // does not take, the same.
        const QString cut = QStringLiteral("Error occurred while downloading: the connection closed before the whole "
                                           "reply came.");
        const QString coded = QStringLiteral("Error occurred while downloading: the reply's content coding is not "
                                             "supported.");
        const QString damaged = QStringLiteral("Error occurred while downloading: the package is incomplete or damaged.");
        const QString plain = QStringLiteral("plain");
        QTest::newRow("whole, length announced") << plain << false << true << 1.0 << 0 << 1.0 << QString();
        QTest::newRow("whole, without a length") << plain << false << false << 1.0 << 0 << 1.0 << QString();
        QTest::newRow("without a length, cut short") << plain << false << false << 0.5 << 0 << 1.0 << damaged;
        QTest::newRow("without a length, cut in the directory") << plain << false << false << 1.0 << 30 << 1.0 << damaged;
        QTest::newRow("cut short of its length") << plain << false << true << 0.5 << 0 << 1.0 << cut;
        QTest::newRow("held cut short, sent whole") << plain << false << true << 1.0 << 0 << 0.6 << damaged;
        QTest::newRow("gzip-coded, whole") << plain << true << true << 1.0 << 0 << 1.0 << coded;
        QTest::newRow("gzip-coded, without a length, whole") << plain << true << false << 1.0 << 0 << 1.0 << coded;
        QTest::newRow("gzip-coded, without a length, cut short") << plain << true << false << 0.5 << 0 << 1.0 << coded;
        QTest::newRow("archive inside, whole") << "inner" << false << false << 1.0 << 0 << 1.0 << QString();
        QTest::newRow("archive inside, without a length, cut just after it")
            << "inner" << false << false << 1.0 << -1 << 1.0 << damaged;
        QTest::newRow("bytes in front") << "front" << false << true << 1.0 << 0 << 1.0 << damaged;
        QTest::newRow("bytes after") << "after" << false << true << 1.0 << 0 << 1.0 << damaged;
        QTest::newRow("with a comment, whole") << "comment" << false << false << 1.0 << 0 << 1.0 << QString();
        QTest::newRow("with a comment, without a length, cut in it")
            << "comment" << false << false << 1.0 << 10 << 1.0 << damaged;
        // Its directory holds an entry more than its end record counts (`unzip -t` refuses it).
        QTest::newRow("counted one entry short") << "short-counted" << false << true << 1.0 << 0 << 1.0 << damaged;
        QTest::newRow("gzip member, whole") << "gzip" << false << true << 1.0 << 0 << 1.0 << QString();
        QTest::newRow("gzip member, without a length, cut short")
            << "gzip" << false << false << 0.5 << 0 << 1.0 << damaged;
    }

    void packageIsWhole()
    {
        QFETCH(QString, layout);
        QFETCH(bool, gzip);
        QFETCH(bool, announce);
        QFETCH(double, share);
        QFETCH(int, withheld);
        QFETCH(double, held);
        QFETCH(QString, message);
        const QByteArray inner = PlexaTest::zipArchive({{QStringLiteral("usb.inf"), QByteArray("[Version]\r\n").repeated(40)}});
        const QByteArray whole = packageLayout(layout, inner);
        const QByteArray served = whole.left(int(whole.size() * held));
        if (withheld < 0) // the connection ends just after the archive the package stores
            withheld = served.size() - (served.indexOf(inner) + inner.size());
        // What goes over the wire (the coded bytes for gzip) is cut, as a connection would be.
        server.serveBody(QStringLiteral("Download/Korvina_1.zip"), served, gzip, announce, share, withheld);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QString target = folder() + "/Korvina/Korvina_1.zip";
        writeFile(target, "the package downloaded before");
        QVERIFY(PlexaTest::recordDownload(QStringLiteral("Korvina"), QStringLiteral("Korvina_1.zip")));
        ui.updateBar->setRange(0, 100);
        ui.updateBar->setValue(100);
        updateDownloadManager manager(&ui);
        QSignalSpy bar(ui.updateBar, SIGNAL(valueChanged(int)));
        const QList<QVariant> done = downloadPackage(manager, false);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, message.isEmpty()}));
        QCOMPARE(partsBeside(target), QStringList());
        // It started this transfer at 0, not at the 100 % of the one before.
        QVERIFY(!bar.isEmpty());
        QCOMPARE(bar.first().at(0).toInt(), 0);
        int most = 0;
        for (const QList<QVariant>& value : bar)
            most = qMax(most, value.at(0).toInt());
        if (message.isEmpty()) {
            QVERIFY(PlexaTest::readFile(target) == served);
            QVERIFY(ui.statusBar->currentMessage().startsWith("Firmware zip file was downloaded successfully to "));
            QCOMPARE(ui.updateBar->value(), 100);
        } else {
            QCOMPARE(PlexaTest::readFile(target), QByteArray("the package downloaded before"));
            QCOMPARE(ui.statusBar->currentMessage(), message);
            QCOMPARE(ui.updateBar->value(), 0);
        }
        // A transfer cut at half of its announced length showed how far it came.
        if (announce && !gzip && share < 1)
            QVERIFY2(most >= 40 && most < 100, qPrintable(QString::number(most)));
        QVERIFY(!manager.isDownloading());
    }

    // A 2 GB body made up on the fly: it goes to disk as it arrives and is refused at the package
    // cap (at once when its length is announced), with the memory bounded; the package
    // downloaded before stays. A gzip bomb, small on the wire, is refused at its headers as coded,
    // never decoded into gigabytes.
    void hugePackage_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("bomb"); // 1 GiB of zeros, gzip-coded (1 MB on the wire), instead
        // A busy machine may hold the window's thread up just as the transfer starts: nothing
        // may pile up meanwhile, whatever the server sends.
        QTest::newRow("window held up at the start") << false << 5000 << false;
        QTest::newRow("length not announced") << false << 0 << false;
        QTest::newRow("length announced") << true << 0 << false;
        QTest::newRow("gzip bomb") << true << 0 << true;
        QTest::newRow("gzip bomb without a length, window held up") << false << 5000 << true;
    }

    void hugePackage()
    {
        QFETCH(bool, announced);
        QFETCH(int, holdMs);
        QFETCH(bool, bomb);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1", "Broken.zip"));
        const QString target = folder() + "/Korvina/Broken.zip";
        writeFile(target, "the package downloaded before");
        QVERIFY(PlexaTest::recordDownload(QStringLiteral("Korvina"), QStringLiteral("Broken.zip")));
        if (bomb)
            server.serveGzipZeros(QStringLiteral("Download/Broken.zip"), qint64(1) << 30, announced);
        else
            server.serveGenerated(QStringLiteral("Download/Broken.zip"), qint64(2) << 30, announced, 170);
        // The size cap is what ends it here, not the deadline nor the idle time-out, however slow
        // the machine.
        updateDownloadManager::overrideTimeLimits(180000, 20000);
        updateDownloadManager manager(&ui);
        const qint64 resident = statusKiB("VmRSS:");
        resetPeakResident();
        ResidentWatch watch;
        if (holdMs > 0)
            Platform::HttpTransfer::holdAfterStartForTests([holdMs] { QThread::msleep(holdMs); });
        QElapsedTimer clock;
        clock.start();
        const QList<QVariant> done = downloadPackage(manager, false, 180000);
        Platform::HttpTransfer::holdAfterStartForTests({});
        const qint64 peak = statusKiB("VmHWM:");
        qInfo("%s: given up after %lld ms; resident %lld KiB before, peak %lld KiB during (%s)",
              bomb ? "gzip bomb" : "2 GB package reply", clock.elapsed(), resident, peak, qPrintable(watch.stop()));
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, false}));
        // Far below the cap itself: the body is never held whole.
        QVERIFY2(peak - resident < 64 * 1024, qPrintable(QString::number(peak - resident)));
        if (announced && !bomb)
            QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(PlexaTest::readFile(target), QByteArray("the package downloaded before"));
        QCOMPARE(partsBeside(target), QStringList());
        QCOMPARE(ui.statusBar->currentMessage(),
                 bomb ? QStringLiteral("Error occurred while downloading: the reply's content coding is not supported.")
                      : announced ? QStringLiteral("Error occurred while downloading: the server announces 2048 MiB, "
                                                   "more than the 256 MiB a package may be.")
                                  : QStringLiteral("Error occurred while downloading: the server sent more than the 256 "
                                                   "MiB a package may be."));
        QVERIFY(!manager.isDownloading());
    }

    // A plain-http download goes through the proxy the environment names, as a GET of the whole
    // address (a proxy commonly refuses a tunnel to port 80); credentials written in the address
    // reach the server with the first request.
    void proxyAndCredentials_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::newRow("through the proxy the environment names") << true;
        QTest::newRow("credentials in the address") << false;
    }

    void proxyAndCredentials()
    {
        QFETCH(bool, proxy);
        const QByteArray served = package(5000);
        ScriptedHttpServer peer;
        peer.answerAll(replyOf("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(served.size()) + "\r\n\r\n"
                               + served));
        const auto restore = qScopeGuard([this] {
            qunsetenv("http_proxy");
            Endpoints::setServer(server.url());
        });
        if (proxy) {
            qputenv("http_proxy", peer.url(QByteArray()).toEncoded());
            Endpoints::setServer(QStringLiteral("http://example.invalid:8080"));
        } else {
            Endpoints::setServer(QStringLiteral("http://fitter:s3cret%20pass@127.0.0.1:%1").arg(peer.port()));
        }
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        updateDownloadManager manager(&ui);
        const QList<QVariant> done = downloadPackage(manager, false);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, true}));
        QVERIFY(PlexaTest::readFile(folder() + "/Korvina/Korvina_1.zip") == served);
        const QList<QByteArray> requests = peer.requests();
        qInfo("the peer was asked: %s", peer.requestLines().join(", ").constData());
        if (proxy) {
            QCOMPARE(peer.requestLines(),
                     QList<QByteArray>{"GET http://example.invalid:8080/Download/Korvina_1.zip HTTP/1.1"});
            QVERIFY(requests.first().contains("\r\nHost: example.invalid:8080\r\n"));
        } else {
            QCOMPARE(peer.requestLines(), QList<QByteArray>{"GET /Download/Korvina_1.zip HTTP/1.1"});
            QVERIFY2(requests.first().contains("\r\nAuthorization: Basic " + QByteArray("fitter:s3cret pass").toBase64()
                                               + "\r\n"),
                     requests.first().constData());
        }
    }

    // A package of tens of MiB unpacked is checked off the window's thread: the window's timers
    // run while it is (each row acts on the first turn that finds the check under way), and what
    // happens meanwhile does no harm: another download started gives this package up (told once,
    // never taken, and the new one is whole), a manager deleted or a program closing is never
    // touched again; no part is left beside the package. A loaded machine may keep the window's
    // thread from its timer for the whole check: the download is then tried again with a fresh
    // manager, up to five times.
    void packageCheckedWhileTheWindowRuns_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QList<bool>>("told"); // the outcomes told, in order

        QTest::newRow("nothing") << "nothing" << QList<bool>{true};
        QTest::newRow("another download") << "download" << QList<bool>{false, true};
        QTest::newRow("manager deleted") << "delete" << QList<bool>{};
        QTest::newRow("program closing") << "quit" << QList<bool>{};
    }

    void packageCheckedWhileTheWindowRuns()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QList<bool>, told);
        QMap<QString, QByteArray> files{{QStringLiteral("fw/KVM_2.bin"), packageBytes(3000)}};
        for (int i = 0; i < 3; ++i)
            files.insert(QStringLiteral("fill%1.dat").arg(i), QByteArray(16 * 1024 * 1024, '\0'));
        const QByteArray served = PlexaTest::zipArchive(files);
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), served);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QString target = folder() + "/Korvina/Korvina_1.zip";
        updateDownloadManager* manager = nullptr;
        const auto tidy = qScopeGuard([&manager] { delete manager; });
        std::unique_ptr<QSignalSpy> done;
        bool quitAsked = false;
        const bool acted = PlexaTest::actWhileUnderway(
            [&] {
                delete manager;
                writeFile(target, "the package downloaded before");
                QVERIFY(PlexaTest::recordDownload(QStringLiteral("Korvina"), QStringLiteral("Korvina_1.zip")));
                manager = new updateDownloadManager(&ui);
                done = std::make_unique<QSignalSpy>(manager, SIGNAL(finishedDownloadingPackage(QString, bool, bool)));
            },
            [&] {
                manager->downloadFilesTo(QStringLiteral("Korvina"), false);
                QTRY_VERIFY_WITH_TIMEOUT(!manager || !manager->isDownloading() || quitAsked, 20000);
                if (quitAsked) {
                    PlexaTest::finishQuit();
                    QTRY_VERIFY_WITH_TIMEOUT(!manager->isDownloading(), 20000);
                }
            },
            [&] { return manager && manager->isCheckingPackage(); },
            [&] {
                if (meanwhile == "download") {
                    manager->downloadFilesTo(QStringLiteral("Korvina"), false);
                } else if (meanwhile == "delete") {
                    delete manager;
                    manager = nullptr;
                } else if (meanwhile == "quit") {
                    QCoreApplication::quit();
                    quitAsked = true;
                }
            });
        QVERIFY2(acted, "the window's timer did not run while the package was checked");
        QList<bool> outcomes;
        for (const QList<QVariant>& signal : *done)
            outcomes << signal.at(2).toBool();
        QCOMPARE(outcomes, told);
        QCOMPARE(partsBeside(target), QStringList());
        if (told.value(told.size() - 1)) {
            QVERIFY(PlexaTest::readFile(target) == served);
            QVERIFY2(ui.statusBar->currentMessage().startsWith("Firmware zip file was downloaded successfully to "),
                     qPrintable(ui.statusBar->currentMessage()));
        } else
            QCOMPARE(PlexaTest::readFile(target), QByteArray("the package downloaded before"));
    }

    // A server that sends one byte every 5 s: the products XML and the package downloads end
    // at their deadline (shortened here), as failures, though the idle time-out never fires.
    void trickleEndsAtTheDeadline()
    {
        updateDownloadManager::overrideTimeLimits(1500, 20000);
        server.serveTrickle(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), catalogue("2"), 5.0);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1", "Broken.zip"));
        QElapsedTimer clock;
        clock.start();
        const QPair<int, bool> result = checkCatalogue();
        QCOMPARE(result.first, 1);
        QCOMPARE(result.second, false);
        QVERIFY(clock.elapsed() >= 1400 && clock.elapsed() < 4500);
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), catalogue("1", "Broken.zip"));

        server.serveTrickle(QStringLiteral("Download/Broken.zip"), "PK\x03\x04" + QByteArray(200, 'p'), 5.0);
        updateDownloadManager manager(&ui);
        clock.restart();
        const QList<QVariant> done = downloadPackage(manager, false);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), true, false}));
        QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(partsBeside(folder() + "/Korvina/Broken.zip"), QStringList());
        QCOMPARE(ui.statusBar->currentMessage(),
                 QStringLiteral("Error occurred while downloading: the download did not complete in time."));
        QVERIFY(!manager.isDownloading());
    }

    // A server the machine holds up for a while (as a loaded machine that gives it no time) answers
    // late, and the download waits for it: held for 2 s, past the download's bounds were they
    // shrunk like the device waits here (under a second), far within the bounds themselves.
    void heldUpServerIsWaitedFor_data()
    {
        QTest::addColumn<bool>("package");
        QTest::newRow("products XML") << false;
        QTest::newRow("package") << true;
    }

    void heldUpServerIsWaitedFor()
    {
        QFETCH(bool, package);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), catalogue("2"));
        const QByteArray bytes = ::package(64 << 10);
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), bytes);
        server.holdFor(2000);
        if (package) {
            updateDownloadManager manager(&ui);
            QCOMPARE(downloadPackage(manager, false), (QList<QVariant>{QStringLiteral("Korvina"), true, true}));
            QCOMPARE(PlexaTest::readFile(folder() + "/Korvina/Korvina_1.zip"), bytes);
        } else {
            QCOMPARE(checkCatalogue(), qMakePair(1, true));
            QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), catalogue("2"));
        }
    }

    // When a download is given up (its deadline, a size cap, the idle time-out), the server sees
    // the connection end at once, while the failure is still being shown: a handler of the
    // completion signal stands for the page's modal dialog and runs an event loop until the
    // server has seen the end.
    void givenUpDownloadEndsItsConnection_data()
    {
        QTest::addColumn<bool>("package");
        QTest::addColumn<QString>("why");
        QTest::newRow("products XML at its deadline") << false << "deadline";
        QTest::newRow("products XML past its size cap") << false << "cap";
        QTest::newRow("products XML at the idle time-out") << false << "idle";
        QTest::newRow("package at its deadline") << true << "deadline";
        QTest::newRow("package announced past its size cap") << true << "cap";
    }

    void givenUpDownloadEndsItsConnection()
    {
        QFETCH(bool, package);
        QFETCH(QString, why);
        const QString path = package ? QStringLiteral("Download/Broken.zip")
                                     : QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml");
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1", "Broken.zip"));
        if (why == QLatin1String("deadline")) {
            updateDownloadManager::overrideTimeLimits(1000, 20000);
            server.serveTrickle(path, package ? "PK\x03\x04" + QByteArray(200, 'p') : catalogue("2"), 0.2);
        } else if (why == QLatin1String("idle")) {
            updateDownloadManager::overrideTimeLimits(20000, 1000);
            server.serveHostile(path, HttpPeer::Hostile::Silent, QByteArray());
        } else {
            server.serveGenerated(path, package ? qint64(300) << 20 : qint64(32) << 20, package);
        }
        const int closedBefore = server.closes().count("/" + path);

        bool failed = false;
        QElapsedTimer shown;
        qint64 endSeenAfter = -1;
        auto failureDialog = [&](bool ok) {
            failed = !ok;
            shown.start();
            endSeenAfter = PlexaTest::runLikeAModalDialog(
                [&] { return server.closes().count("/" + path) > closedBefore; }, 3000);
        };
        updateDownloadManager manager(&ui);
        if (package) {
            connect(&manager, &updateDownloadManager::finishedDownloadingPackage,
                    [&](const QString&, bool, bool ok) { failureDialog(ok); });
            manager.downloadFilesTo(QStringLiteral("Korvina"), false);
        } else {
            connect(&manager, &updateDownloadManager::finishedDownloadingProductsXML, failureDialog);
            QVERIFY(manager.getProductsXML());
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown.isValid(), 20000);
        QVERIFY(failed);
        QVERIFY2(endSeenAfter >= 0 && endSeenAfter < 1000, qPrintable(QString::number(endSeenAfter)));
    }

    // Links planted at the names the catalogue's download writes (the catalogue and its copy: the
    // program's own names in its own folder) are replaced, never followed: the files they point to
    // stay byte for byte as they were, and the download lands where it belongs. The incoming
    // products XML is written under a name of its own beside "firmwareUpgradeTabInfoIN.xml": a link
    // at that name stays as it is. A package's part file: partFileTakesNothingThatStands.
    void plantedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("name"); // in the firmware folder
        QTest::addColumn<bool>("written"); // by the download
        QTest::newRow("products XML being written") << "firmwareUpgradeTabInfoIN.xml" << false;
        QTest::newRow("products XML in use") << "firmwareUpgradeTabInfo.xml" << true;
        QTest::newRow("copy of the products XML") << "firmwareUpgradeTabInfoOK.xml" << true;
    }

    void plantedLinksAreNotFollowed()
    {
        QFETCH(QString, name);
        QFETCH(bool, written);
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("precious.xml"));
        writeFile(outside, catalogue("1"));
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        QFile::remove(inFolder(name));
        QVERIFY(QFile::link(outside, inFolder(name)));
        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), catalogue("2"));

        QCOMPARE(checkCatalogue(), qMakePair(1, true));
        QCOMPARE(PlexaTest::readFile(outside), catalogue("1"));
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), catalogue("2"));
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfoOK.xml")), catalogue("2"));
        QCOMPARE(QFileInfo(inFolder(name)).isSymLink(), !written);
    }

    // A message too long for the bar is shortened in its middle; the tool tip has it whole.
    void longMessageIsElided()
    {
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), package(1000));
        window.resize(360, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        updateDownloadManager manager(&ui);
        QCOMPARE(downloadPackage(manager, false).value(2).toBool(), true);
        const QString whole = "Firmware zip file was downloaded successfully to " + QDir::toNativeSeparators(folder() + "/Korvina");
        const QString shown = ui.statusBar->currentMessage();
        window.hide();
        QTextDocument tip; // the tip is the message as written, escaped into rich text
        tip.setHtml(ui.statusBar->toolTip());
        QCOMPARE(tip.toPlainText(), whole);
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.size() < whole.size(), qPrintable(shown));
        QVERIFY(shown.startsWith("Firmware zip") && shown.endsWith("Korvina"));
        ui.statusBar->showMessage(QStringLiteral("another page's message"));
        QCOMPARE(ui.statusBar->toolTip(), QString());
    }

    // Whatever stands beside a package where its part is written (a browser's own "<name>.part"
    // where the user saves, a part an earlier version's download left when the program did not live
    // to end it, a link, a folder) is no part of this download: it stays as it was, the part takes a
    // name of its own, and a download that fails or succeeds removes only that part. Everything in
    // the folder is compared before and after.
    void partFileTakesNothingThatStands_data()
    {
        QTest::addColumn<bool>("askDialog");
        QTest::addColumn<QStringList>("standing"); // names in the package's folder: "name" a file, "name>" a link, "name/" a folder
        QTest::addColumn<bool>("whole");           // the server's package opens
        QTest::newRow("a browser's part where the user saves") << true << QStringList{"mine.zip.part"} << true;
        QTest::newRow("an earlier part in the firmware folder") << false << QStringList{"Korvina_1.zip.part"} << true;
        QTest::newRow("a link at the part name") << false << QStringList{"Korvina_1.zip.part>"} << true;
        QTest::newRow("the part name and the next taken") << false
            << QStringList{"Korvina_1.zip.part", "Korvina_1.zip (2).part/"} << true;
        QTest::newRow("a refused package beside a standing part") << false << QStringList{"Korvina_1.zip.part"} << false;
        QTest::newRow("a refused package beside a browser's part") << true << QStringList{"mine.zip.part"} << false;
    }

    void partFileTakesNothingThatStands()
    {
        QFETCH(bool, askDialog);
        QFETCH(QStringList, standing);
        QFETCH(bool, whole);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        QByteArray served = package(5000);
        if (!whole)
            served.chop(40); // its end record cut off
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), served);
        QTemporaryDir chosen;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("precious.zip"));
        writeFile(outside, "the user's own file behind the link");
        const QString place = askDialog ? chosen.path() : folder() + "/Korvina";
        QDir().mkpath(place);
        for (const QString& entry : standing) {
            const QString path = place + "/" + entry;
            if (entry.endsWith('>'))
                QVERIFY(QFile::link(outside, path.chopped(1)));
            else if (entry.endsWith('/'))
                QVERIFY(QDir().mkpath(path));
            else
                writeFile(path, "a part the download did not write: " + entry.toUtf8());
        }
        const auto snapshot = [&place] {
            QMap<QString, QByteArray> seen;
            for (const QFileInfo& info : QDir(place).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                seen.insert(info.fileName(), info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget())
                                             : info.isDir()   ? QByteArray("folder")
                                                              : PlexaTest::readFile(info.filePath()));
            return seen;
        };
        QMap<QString, QByteArray> expected = snapshot();
        const QString saved = askDialog ? QStringLiteral("mine.zip") : QStringLiteral("Korvina_1.zip");
        if (askDialog)
            dialogs.answerPath(chosen.filePath(saved));
        updateDownloadManager manager(&ui);
        const QList<QVariant> done = downloadPackage(manager, askDialog);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), !askDialog, whole}));
        if (whole)
            expected.insert(saved, served);
        QCOMPARE(snapshot(), expected);
        QCOMPARE(PlexaTest::readFile(outside), QByteArray("the user's own file behind the link"));
    }

    // With the save dialog the package goes where the user chose, and the folder is remembered.
    void packageToChosenPlace()
    {
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        const QByteArray served = package(1000);
        server.putFile(QStringLiteral("Download/Korvina_1.zip"), served);
        QTemporaryDir chosen;
        const QString target = chosen.filePath(QStringLiteral("mine.zip"));
        dialogs.answerPath(target);
        updateDownloadManager manager(&ui);
        const QList<QVariant> done = downloadPackage(manager, true);
        QCOMPARE(done, (QList<QVariant>{QStringLiteral("Korvina"), false, true}));
        QCOMPARE(PlexaTest::readFile(target), served);
        QVERIFY(!QFileInfo::exists(folder() + "/Korvina/Korvina_1.zip"));
        QCOMPARE(ui.statusBar->currentMessage(),
                 "Firmware zip file was downloaded successfully to " + QDir::toNativeSeparators(chosen.path()));
    }

    // An answer of the server's that is not the file is told, after the words a failed download
    // has always had, as what it is: its status (the code and its standard phrase, never the
    // server's own text), or a length announced past what a package or the products XML may be
    // (in MiB, rounded up, written alike under any locale). Nothing is kept of it.
    void serverReasonsAreTold_data()
    {
        QTest::addColumn<bool>("catalogue"); // the products XML is asked for, else the package
        QTest::addColumn<QString>("answer"); // "none" (no file), a status line, or "announce <bytes>"
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such package") << false << "none" << "the server has no such file (HTTP 404 Not Found)";
        QTest::newRow("no such products XML")
            << true << "none" << "the server has no such file (HTTP 404 Not Found)";
        QTest::newRow("refused") << false << "HTTP/1.1 403 <b>Go away</b>"
                                 << "the server refused to send it (HTTP 403 Forbidden)";
        QTest::newRow("server failing") << false << "HTTP/1.1 503 Service Unavailable"
                                        << "the server could not send it (HTTP 503 Service Unavailable)";
        QTest::newRow("a status without a common phrase") << false << "HTTP/1.1 599 Whatever"
                                                          << "the server could not send it (HTTP 599)";
        QTest::newRow("a package of 300 MiB")
            << false << QString("announce %1").arg(qint64(300) << 20)
            << "the server announces 300 MiB, more than the 256 MiB a package may be";
        QTest::newRow("a package a byte past the cap")
            << false << QString("announce %1").arg(updateDownloadManager::MaxPackageBytes + 1)
            << "the server announces 256.1 MiB, more than the 256 MiB a package may be";
        QTest::newRow("a products XML of 5.5 MiB")
            << true << QString("announce %1").arg(qint64(11) << 19)
            << "the server announces 5.5 MiB, more than the 4 MiB the firmware update information may be";
    }
    void serverReasonsAreTold()
    {
        QFETCH(bool, catalogue);
        QFETCH(QString, answer);
        QFETCH(QString, reason);
        const DefaultLocaleScope comma(QStringLiteral("de_DE"));
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), ::catalogue("1"));
        const QString path = catalogue ? QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml")
                                       : QStringLiteral("Download/Korvina_1.zip");
        if (answer.startsWith("HTTP/"))
            server.serveEndless(path, answer.toUtf8() + "\r\nContent-Length: 1000000\r\n\r\n", "<html>", 30);
        else if (answer.startsWith("announce "))
            server.serveGenerated(path, answer.mid(9).toLongLong(), true, 30);
        if (catalogue) {
            QCOMPARE(checkCatalogue(), qMakePair(1, false));
            QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), ::catalogue("1"));
        } else {
            updateDownloadManager manager(&ui);
            QCOMPARE(downloadPackage(manager, false), (QList<QVariant>{QStringLiteral("Korvina"), true, false}));
            QCOMPARE(entriesIn(folder() + "/Korvina"), (QMap<QString, QByteArray>()));
        }
        QCOMPARE(ui.statusBar->currentMessage(), "Error occurred while downloading: " + reason + ".");
        QCOMPARE(ui.statusBar->palette().color(QPalette::WindowText), QColor(255, 70, 50));
    }

    // A check whose download cannot be kept (the firmware folder on a disk a file of the user's has
    // filled but for 16 KiB) failed on this computer: the user is told why in the system's words,
    // neither asked to check the internet connection nor told there is none; the catalogue in use
    // stays. A check the server fails still asks for the connection.
    void checkThatFailsHereTellsWhy_data()
    {
        QTest::addColumn<bool>("diskFull"); // else the server has no products XML
        QTest::newRow("the disk full as the products XML comes") << true;
        QTest::newRow("no products XML on the server") << false;
    }
    void checkThatFailsHereTellsWhy()
    {
        QFETCH(bool, diskFull);
        myXMLManager::startAgainForTests();
        std::unique_ptr<PlexaTest::SmallFileSystem> disk;
        if (diskFull) {
            disk = std::make_unique<PlexaTest::SmallFileSystem>(folder(), 4 << 20);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->error()));
            server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"),
                           catalogue("2").replace("</VelmoFirmwareUpgrade>",
                                                  "<!--" + QByteArray(64 * 1024, 'n') + "--></VelmoFirmwareUpgrade>"));
        }
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1"));
        UpdateTabControl page(&ui);
        if (disk)
            QVERIFY(disk->leaveFree(16 * 1024));
        dialogs.clear();

        ui.updateCheckLatest->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warning"));
        // The file it could not write is the products XML's part, under a name of its own.
        const QRegularExpression told(
            diskFull ? "^" + QRegularExpression::escape("The current firmware update information could not be saved: "
                                                        "cannot write \""
                                                        + QDir::toNativeSeparators(inFolder("firmwareUpgradeTabInfoIN.xml")))
                    + "\\.plexa-[A-Za-z0-9]{6}\\.part"
                    + QRegularExpression::escape("\": " + noSpace + ". Application will proceed by using the local "
                                                                     "products XML file.")
                    + "$"
                     : "^" + QRegularExpression::escape(
                           "Application has found a local products XML file and will proceed by using this "
                           "information. If you want to ensure that you have the latest product information, make "
                           "sure you have internet connectivity and restart the application.") + "$");
        QVERIFY2(told.match(dialogs.shown().first().text).hasMatch(), qPrintable(dialogs.shown().first().text));
        QCOMPARE(ui.updateConnectionLabel->text(), diskFull ? QString() : QStringLiteral("(No Internet Connection)"));
        QCOMPARE(ui.statusBar->currentMessage(),
                 "Error occurred while downloading: "
                     + (diskFull ? noSpace : QStringLiteral("the server has no such file (HTTP 404 Not Found)")) + ".");
        QCOMPARE(PlexaTest::readFile(inFolder("firmwareUpgradeTabInfo.xml")), catalogue("1"));
        QCOMPARE(partsBeside(inFolder("firmwareUpgradeTabInfoIN.xml")), QStringList());
    }

    // No place to write to: a cancelled dialog, a product without a package, a hostile name.
    void packageWithoutTarget_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<bool>("askDialog");
        QTest::newRow("dialog cancelled") << QByteArray("Korvina_1.zip") << true;
        QTest::newRow("no package named") << QByteArray() << false;
        QTest::newRow("name leaving the folder") << QByteArray("../../escape.zip") << false;
    }

    void packageWithoutTarget()
    {
        QFETCH(QByteArray, zip);
        QFETCH(bool, askDialog);
        writeFile(inFolder("firmwareUpgradeTabInfo.xml"), catalogue("1", zip));
        dialogs.answerCancel();
        updateDownloadManager manager(&ui);
        const QList<QVariant> done = downloadPackage(manager, askDialog);
        QCOMPARE(done.value(2).toBool(), false);
        QCOMPARE(ui.statusBar->currentMessage(), QStringLiteral("Can't create zip file locally!"));
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/escape.zip"));
        QVERIFY(!manager.isDownloading());
    }

    // Packages as real writers make them: each downloads whole and installs byte for byte as its
    // writer's own reader unpacks it (Info-ZIP zip also to a pipe and of its standard input, which
    // it stores with the pipe's mode, Python's zipfile, jar, bsdtar, which pads what it writes to a
    // stream with zero bytes, gzip of an image that ends with a ZIP archive, at its fastest and
    // best, and padded to a block). A package in a form the program cannot read, or holding an
    // entry that is no file, is refused at the download and at Install alike, told as what it is,
    // naming the entry (quoted and cut to a line, markup shown as written), never as damaged.
    void realWritersPackages_data()
    {
        QTest::addColumn<QString>("make");    // shell command run in a folder of fixtures: writes out.zip
        QTest::addColumn<QString>("unpack");  // the writer's reader unpacking out.zip into expected/
        QTest::addColumn<QString>("message"); // empty: downloads and installs; else why it is refused
        const QString unzip = QStringLiteral("unzip -q -j out.zip -d expected");
        const QString gunzip = QStringLiteral("mkdir expected && gzip -dc out.zip > expected/image.bin");
        const QString cannot = QStringLiteral(", a form this program cannot read.");
        QTest::newRow("Info-ZIP") << "zip -q -r out.zip fw readme.txt" << unzip << QString();
        QTest::newRow("Info-ZIP, stored, to a pipe") << "zip -q -0 -r - fw readme.txt | cat > out.zip" << unzip
                                                     << QString();
        QTest::newRow("Info-ZIP, standard input") << "cat fw/KVM_1.bin | zip -q - - > out.zip" << unzip << QString();
        QTest::newRow("Info-ZIP, standard input, no ZIP64") << "cat fw/KVM_1.bin | zip -q -fz- out.zip -" << unzip
                                                            << QString();
        QTest::newRow("Python's zipfile")
            << "python3 -c \"import zipfile; z = zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_DEFLATED); "
               "z.write('fw/KVM_1.bin'); z.write('readme.txt'); z.close()\""
            << unzip << QString();
        QTest::newRow("jar") << "cp '" + PlexaTest::dataPath("archives/jar-package.jar") + "' out.zip" << unzip
                             << QString();
        QTest::newRow("bsdtar, padded") << "bsdtar --format zip -cf - fw readme.txt > out.zip" << unzip << QString();
        QTest::newRow("gzip -1 of an image ending with an archive") << "gzip -1 -c image.bin > out.zip" << gunzip
                                                                     << QString();
        QTest::newRow("gzip -9 of an image ending with an archive") << "gzip -9 -c image.bin > out.zip" << gunzip
                                                                     << QString();
        QTest::newRow("gzip, padded to 512 bytes") << "gzip -c image.bin > out.zip && truncate -s %512 out.zip"
                                                   << gunzip << QString();
        QTest::newRow("gzip, padded to 10 KiB") << "gzip -c image.bin > out.zip && truncate -s %10240 out.zip"
                                                << gunzip << QString();
        QTest::newRow("zip -y, a symbolic link")
            << "zip -q -y -r out.zip fw" << QString()
            << "the package's entry \"fw/link.bin\" is a symbolic link, not a firmware file.";
        QTest::newRow("two gzip members") << "gzip -c readme.txt > out.zip && gzip -c image.bin >> out.zip"
                                          << QString() << "the package is a gzip file of several members" + cannot;
        QTest::newRow("Info-ZIP, bzip2") << "zip -q -Z bzip2 out.zip fw/KVM_1.bin" << QString()
                                         << "the package's file \"fw/KVM_1.bin\" is compressed with bzip2" + cannot;
        QTest::newRow("Info-ZIP, ZIP64") << "zip -q -fz out.zip fw/KVM_1.bin" << QString()
                                         << "the package is a ZIP64 archive" + cannot;
        // 255 bytes: markup, a line break, letters.
        QTest::newRow("Python's zipfile, LZMA, a long name of markup")
            << "python3 -c \"import zipfile; z = zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_LZMA); "
               "z.writestr('<b>\\n" + QString(247, 'x') + ".bin', b'fw' * 900); z.close()\""
            << QString()
            << QString("the package's file \"<b>") + QChar(QChar::ReplacementCharacter) + QString(75, 'x') + QChar(0x2026)
                   + "\" is compressed with LZMA" + cannot;
    }

    void realWritersPackages()
    {
        QFETCH(QString, make);
        QFETCH(QString, unpack);
        QFETCH(QString, message);
        downloadAndInstall(make, unpack, message.isEmpty() ? QString() : "Error occurred while downloading: " + message,
                           message);
    }

    // What follows a package is a writer's padding only as far as a writer pads (a block) and only
    // of zero bytes: past that, or with another byte, the download is taken for damaged. Install
    // reads a ZIP archive with bytes after it as unzip does; a gzip member's trailer is followed by
    // padding or nothing, both ways, and its damage is told as a gzip file's, never a ZIP archive's.
    void paddingAfterThePackage_data()
    {
        QTest::addColumn<QString>("make");      // shell command run in a folder of fixtures: writes out.zip
        QTest::addColumn<QString>("atInstall"); // empty: installs as unzip unpacks it; else why it is refused
        const QString zip = QStringLiteral("zip -q -r out.zip fw readme.txt && ");
        const QString gzip = QStringLiteral("gzip -c image.bin > out.zip && ");
        const QString damagedGzip = QStringLiteral("the package is a damaged gzip file (code %1).");
        QTest::newRow("Info-ZIP, zero bytes past a block") << zip + "truncate -s +10241 out.zip" << QString();
        QTest::newRow("Info-ZIP, padded, a byte not zero")
            << zip + "truncate -s %512 out.zip && printf x >> out.zip" << QString();
        QTest::newRow("gzip, zero bytes past a block") << gzip + "truncate -s +10241 out.zip"
                                                       << damagedGzip.arg(ZR_MISMATCH);
        QTest::newRow("gzip, padded, a byte not zero") << gzip + "truncate -s %512 out.zip && printf x >> out.zip"
                                                       << damagedGzip.arg(ZR_MISMATCH);
        QTest::newRow("gzip, cut short") << "gzip -9 -c image.bin | head -c 20000 > out.zip" << damagedGzip.arg(ZR_MISMATCH);
        // Header flags no gzip writes.
        QTest::newRow("gzip, reserved header flags")
            << gzip + "printf '\\340' | dd of=out.zip bs=1 seek=3 conv=notrunc 2>/dev/null" << damagedGzip.arg(ZR_CORRUPT);
    }

    void paddingAfterThePackage()
    {
        QFETCH(QString, make);
        QFETCH(QString, atInstall);
        downloadAndInstall(make, QStringLiteral("unzip -q -j out.zip -d expected"),
                           QStringLiteral("Error occurred while downloading: the package is incomplete or damaged."),
                           atInstall);
    }

    // Install unpacks a package into the folder named after it beside it only where nothing the
    // program did not unpack stands there. A package named like its product in the firmware folder's
    // root (where the second Update page's Browse copies it) leaves that product's downloads and
    // their unpack as they were; a package in the user's own folder leaves the user's folder of its
    // name; a package named after a file of the firmware folder leaves that file. Each installs in
    // the folder beside (extractFolder()), which the next Install of it replaces whole.
    void installBesideWhatTheProgramDidNotMake_data()
    {
        QTest::addColumn<QString>("where");   // the folder the package stands in: "firmware" or "downloads"
        QTest::addColumn<QString>("package"); // its name
        QTest::addColumn<QString>("used");    // the folder it unpacks into, beside it
        QTest::newRow("named like its product") << "firmware" << "Jovaris.zip" << "Jovaris (unpacked)";
        QTest::newRow("beside the user's folder") << "downloads" << "Firmware.zip" << "Firmware (unpacked)";
        QTest::newRow("named after the settings file") << "firmware" << "VelmoPersistent.xml.zip"
                                                       << "VelmoPersistent.xml (unpacked)";
    }
    void installBesideWhatTheProgramDidNotMake()
    {
        QFETCH(QString, where);
        QFETCH(QString, package);
        QFETCH(QString, used);
        const QString parent = where == "firmware" ? folder() : QDir::homePath() + "/Downloads";
        const auto tidy = qScopeGuard([] { QDir(QDir::homePath() + "/Downloads").removeRecursively(); });
        updateDownloadManager manager(&ui);
        // The product's downloaded package, installed once.
        const QString downloaded = folder() + "/Jovaris/Jovaris_7.zip";
        writeFile(downloaded, PlexaTest::zipArchive({{"a/main.bin", packageBytes(5000)}, {"boot.bin", "boot"}}));
        QVERIFY2(manager.unzip(downloaded), qPrintable(manager.unzipError()));
        writeFile(QDir::homePath() + "/Downloads/Firmware/mine.txt", "the user's");
        writeFile(QDir::homePath() + "/Downloads/Firmware/notes/more.txt", "the user's too");
        writeFile(inFolder("VelmoPersistent.xml"), "<settings/>");
        const QString archive = parent + "/" + package;
        writeFile(archive, PlexaTest::zipArchive({{"fw/image.bin", packageBytes(20000)}, {"old.txt", "older"}}));
        const QStringList before = treeOf(parent, {used});
        const QStringList others = treeOf(parent, {used, package});

        QVERIFY2(manager.unzip(archive), qPrintable(manager.unzipError()));
        QCOMPARE(manager.extractFolder(), QDir::toNativeSeparators(parent + "/" + used));
        QCOMPARE(treeOf(parent, {used}), before);
        QCOMPARE(UnpackedPackage(manager.extractFolder()).named("image.bin").path, manager.extractFolder() + "/image.bin");
        QCOMPARE(PlexaTest::readFile(manager.extractFolder() + "/image.bin"), packageBytes(20000));

        // Installed again, a newer package of the name replaces the program's own unpack whole.
        writeFile(archive, PlexaTest::zipArchive({{"image.bin", packageBytes(30000)}}));
        QVERIFY2(manager.unzip(archive), qPrintable(manager.unzipError()));
        QCOMPARE(manager.extractFolder(), QDir::toNativeSeparators(parent + "/" + used));
        QCOMPARE(QDir(manager.extractFolder()).entryList(QDir::Files), QStringList{"image.bin"});
        QCOMPARE(PlexaTest::readFile(manager.extractFolder() + "/image.bin"), packageBytes(30000));
        QCOMPARE(treeOf(parent, {used, package}), others);
        QCOMPARE(unpackWorkLeftIn(parent), QStringList());
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--download-child") == 0)
        return downloadChild(argc, argv);
    PlexaTest::prepareEnvironment();
    PLEXA_TEST_APPLICATION app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PLEXA_TEST_PROGRAM_FONTS();
    TestUpdateDownload tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_update_download.moc"
