// The serial firmware page end to end: a package made by Info-ZIP's `zip` is unpacked flat into
// the product's folder, the product's description is read from the products list, the upload runs
// on the worker thread against the simulated unit or boot loader, and the page mirrors progress,
// console and result (status bar, boxes, controls). Also the package-description table, the
// refusals (no file, bad archive, product not in the list, package without files) and the worker
// thread ended after an error.
#include "plexatest.h"
#include "firmwareupdatepackage.h"
#include "firmwareupdatewin.h"
#include "hostilexml.h"
#include "localetest.h"
#include "scripteddialogs.h"
#include "serialfwsim.h"
#include "serialports.h"
#include "timescale.h"
#include "mainform.h"
#include "ui_mainui.h"
#include "unpackedfixture.h"
#include "ziparchive.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray fileOf(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

// A short summary of a description, for the table.
QString describe(const FwProduct& p)
{
    QStringList parts{p.baudRate, p.dataBits, p.parity, p.stopBits, p.flowControl, p.version};
    for (const FwFile& f : p.files) {
        QString file = f.fileName + ":" + f.successMsg + ":" + QString::number(f.downloadDelayMillis);
        for (const FwCommand& c : f.commands)
            file += QString(":%1/%2/%3").arg(c.text).arg(c.crlf ? "crlf" : "bare").arg(c.delayMillis);
        parts << file;
    }
    return parts.join('|');
}

const char* const Catalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<VelmoFirmwareUpgrade>
  <product id="Lorvane-PB" version="2.0" zipfile="Lorvane-PB_v2.zip">
    <connect><baudRate>19200</baudRate><dataBits>8</dataBits><parity>N</parity><stopBits>1</stopBits>
      <flowControl>OFF</flowControl></connect>
    <file prefix="app"><successMsg>Upgrade OK</successMsg><downloadDelayMillis>0</downloadDelayMillis>
      <command><text>#FW_UPGRADE</text><crlf>true</crlf><delayMillis>100</delayMillis></command></file>
  </product>
  <product id="Lorvane" version="2.0">
    <file prefix="app"><successMsg>Upgrade OK</successMsg>
      <command><text>#FW_UPGRADE</text><crlf>true</crlf></command></file>
  </product>
  <product id="Pelmorr-RX" version="1.1"><file prefix="boot"/></product>
  <product id="Jurmont" version="3.0"><file prefix="app"/><file prefix="boot"/></product>
  <product id="Harvane" version="1.0"/>
</VelmoFirmwareUpgrade>
)";

struct Page {
    QMainWindow window;
    Ui_MainUI ui;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope{dialogs};
    std::unique_ptr<FirmwareUpdateWin> page;
    QTemporaryDir dir;

    Page()
    {
        setUpMainForm(ui, &window);
        page = std::make_unique<FirmwareUpdateWin>(&ui);
    }
    ~Page()
    {
        // A run still going ends before the page and the form go.
        QTRY_VERIFY_WITH_TIMEOUT(!page || !page->isUpgrading(), 30000);
        page.reset();
    }
    QString status() const { return ui.statusBar->currentMessage(); }
    bool statusIsError() const { return ui.statusBar->palette().color(QPalette::WindowText) == QColor(255, 70, 50); }
    void choose(const QString& product, const QString& port, const QString& package)
    {
        ui.productCombobox->clear();
        ui.productCombobox->addItem(product);
        ui.updateOptionOne->clear();
        ui.updateOptionOne->addItem(port);
        ui.updateFilename->setText(package);
    }
    // A package by Info-ZIP: each file under `folder/` in the archive (so it must come out flat),
    // with the folder's own entry.
    QString package(const QString& name, const QMap<QString, QByteArray>& files)
    {
        const QString staging = dir.filePath("staging-" + name);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (!writeFile(staging + "/fw/" + it.key(), it.value()))
                return {};
        QProcess zip;
        zip.setWorkingDirectory(staging);
        zip.start("zip", {"-r", "-q", dir.filePath(name), "fw"});
        if (!zip.waitForFinished(PlexaTest::ProcessWaitMs) || zip.exitCode() != 0)
            return {};
        return dir.filePath(name);
    }
    bool controlsEnabled() const
    {
        return ui.startDownloadButton->isEnabled() && ui.startUploadButton->isEnabled() && ui.browseButton->isEnabled()
            && ui.prodBox->isEnabled() && ui.portBox->isEnabled() && ui.fileName->isEnabled();
    }
};

QString firmwareFolder()
{
    return QDir::homePath() + "/VelmoFWUpgrade";
}

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
        QVERIFY(writeFile(firmwareFolder() + "/firmwareUpgradeTabInfoOK.xml", Catalogue));
    }

    void packageDescription_data()
    {
        QTest::addColumn<QString>("productXml");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected"); // describe(), or "refused: <part of the reason>"
        const QString head = "<product id=\"P\" version=\"3\">";
        QTest::newRow("settings and commands")
            << head + "<connect><x><baudRate>57600</baudRate></x><dataBits>8</dataBits></connect>"
                      "<file prefix=\"app\"><successMsg>OK</successMsg><downloadDelayMillis>-5</downloadDelayMillis>"
                      "<command><text>#A</text><crlf>true</crlf><delayMillis>200</delayMillis></command>"
                      "<command><text>#B</text><crlf>TRUE</crlf><delayMillis>2.5s</delayMillis></command>"
                      "<command><text>#C</text></command></file></product>"
            << QStringList{"app_v2.bin", "app_v2.hex"} << "57600|8||||3|app_v2.bin:OK:-5:#A/crlf/200:#B/bare/0:#C/bare/0";
        QTest::newRow("prefix ignores case, so two match")
            << head + "<file prefix=\"APP\"/></product>" << QStringList{"app_v2.bin", "APP_v1.BIN"} << "refused: exactly one";
        QTest::newRow("no prefix: any single .bin")
            << head + "<file><successMsg>OK</successMsg></file></product>" << QStringList{"x.bin", "notes.txt"}
            << "|||||3|x.bin:OK:0";
        QTest::newRow("no prefix, two .bin") << head + "<file/></product>" << QStringList{"x.bin", "y.bin"}
                                             << "refused: exactly one";
        QTest::newRow("no match") << head + "<file prefix=\"dsp\"/></product>" << QStringList{"app.bin"}
                                  << "refused: exactly one";
        QTest::newRow("connect deeper is not read")
            << head + "<x><connect><baudRate>19200</baudRate></connect></x><file/></product>" << QStringList{"a.bin"}
            << "|||||3|a.bin::0";
        QTest::newRow("product without files") << head + "</product>" << QStringList{"a.bin"} << "refused: lists no files";
        QTest::newRow("product not in the list") << "<product id=\"Q\"><file/></product>" << QStringList{"a.bin"}
                                                 << "refused: has no firmware package for P";
        QTest::newRow("first of two with the id")
            << head + "<file prefix=\"a\"/></product><product id=\"P\" version=\"9\"/>" << QStringList{"a.bin"}
            << "|||||3|a.bin::0";
        QTest::newRow("text over two lines, attributes over two lines")
            << "<product\nid=\"P\"\nversion=\"4\"><file prefix=\"a\"><successMsg>Upgrade\ncomplete</successMsg></file></product>"
            << QStringList{"a.bin"} << "|||||4|a.bin:Upgradecomplete:0";
        QTest::newRow("nested 50,000 levels")
            << head + "<file prefix=\"a\"/></product>" + QString("<x>").repeated(50000) + QString("</x>").repeated(50000)
            << QStringList{"a.bin"} << "refused: has no firmware package for P";
        // Stars as a folder's name filter reads them. Its regular expression gave up (no match,
        // after millions of steps) on a name a few characters longer than the stars need.
        QTest::newRow("starred prefixes")
            << head + "<file prefix=\"f********************07\"/><file prefix=\"F*08\"/></product>"
            << QStringList{"f07_fw12.bin", "f08.bin", "f09_fw12.bin"} << "|||||3|f07_fw12.bin::0|f08.bin::0";
        // Binding the prefixes is work bounded as it is done: 32 prefixes of a star after every
        // letter against 32 names near a name's longest, each nearly matching every prefix
        // (100 million steps, a second or more), are refused once they pass the bound.
        QStringList longNames;
        QString starredPrefixes;
        for (int i = 0; i < MaxFwPackageFiles; ++i) {
            const QString number = QStringLiteral("x%1").arg(i, 2, 10, QLatin1Char('0'));
            longNames << QString(248, 'a') + number + ".bin";
            starredPrefixes += "<file prefix=\"" + QString("a*").repeated(126) + number + "\"/>";
        }
        QTest::newRow("prefixes past the matching work")
            << head + starredPrefixes + "</product>" << longNames << "refused: too many or too long to match";
        // The folder's plain files only: hidden files and symbolic links never match.
        QTest::newRow("hidden file and link passed over") << head + "<file/></product>"
                                                          << QStringList{".a.bin", "b.bin->.a.bin", "c.bin"}
                                                          << "|||||3|c.bin::0";
        // Files and their values stay where the format allows them, at any depth.
        QTest::newRow("file and command values at any depth")
            << head + "<group><file prefix=\"a\"><x><successMsg>OK</successMsg></x>"
                      "<command><wrap><text>#A</text></wrap></command></file></group></product>"
            << QStringList{"a.bin"} << "|||||3|a.bin:OK:0:#A/bare/0";
        // A description that breaks a bound drives nothing: refused whole, never read in part.
        const QString longText = QString("x").repeated(MaxFwPackageTextLength + 1);
        QTest::newRow("file inside a file")
            << head + "<file prefix=\"a\"><file prefix=\"a\"/></file></product>" << QStringList{"a.bin"}
            << "refused: a <file> element stands inside another";
        QTest::newRow("command inside a command")
            << head + "<file prefix=\"a\"><command><text>#A</text><command><text>#B</text></command></command></file></product>"
            << QStringList{"a.bin"} << "refused: a <command> element stands inside another";
        QTest::newRow("over-long command")
            << head + "<file prefix=\"a\"><command><text>#A</text></command><command><text>" + longText
                   + "</text></command></file></product>"
            << QStringList{"a.bin"} << "refused: <text> is longer than 256 characters";
        QTest::newRow("over-long delay")
            << head + "<file prefix=\"a\"><downloadDelayMillis>" + QString("0").repeated(40) + "1</downloadDelayMillis></file></product>"
            << QStringList{"a.bin"} << "refused: <downloadDelayMillis> is longer than 32 characters";
        // What the unit prints is read whole, markup left out, as the package's authors wrote it.
        QTest::newRow("success message holding elements")
            << head + "<file prefix=\"a\"><successMsg>Upgrade <b>OK</b><br/></successMsg></file></product>"
            << QStringList{"a.bin"} << "|||||3|a.bin:Upgrade OK:0";
        QTest::newRow("over-long success message")
            << head + "<file prefix=\"a\"><successMsg>" + longText + "</successMsg></file></product>" << QStringList{"a.bin"}
            << "refused: <successMsg> is longer than 256 characters";
        // Values nothing sends never refuse a package, whatever they hold.
        QTest::newRow("unused values long or holding elements")
            << head + "<connect><timeOutMillis><v>3000</v>" + longText + "</timeOutMillis></connect><instructionPage>"
                   + QString("<p>Page</p>").repeated(500) + "</instructionPage><file prefix=\"a\"><transferProtocol><b>Y</b>"
                   + longText + "</transferProtocol></file></product>"
            << QStringList{"a.bin"} << "|||||3|a.bin::0";
        QTest::newRow("setting holding elements")
            << head + "<connect><baudRate>57600<baudRate>19200</baudRate></baudRate></connect><file prefix=\"a\"/></product>"
            << QStringList{"a.bin"} << "refused: <baudRate> holds elements";
        QTest::newRow("over-long prefix") << head + "<file prefix=\"" + QString("a").repeated(300) + "\"/></product>"
                                          << QStringList{"a.bin"} << "refused: prefix is longer than 255 characters";
        QTest::newRow("too many files")
            << head + QString("<file prefix=\"a\"/>").repeated(MaxFwPackageFiles + 1) + "</product>" << QStringList{"a.bin"}
            << "refused: more than 32 <file> elements in one <product>";
        QTest::newRow("too many commands")
            << head + "<file prefix=\"a\">" + QString("<command><text>#A</text></command>").repeated(MaxFwFileCommands + 1)
                   + "</file></product>"
            << QStringList{"a.bin"} << "refused: more than 32 <command> elements in one <file>";
        // Other products of the list are read as before, whatever one of them holds.
        QTest::newRow("a broken product beside")
            << "<product id=\"Q\"><file prefix=\"a\"><successMsg>" + longText + "</successMsg><file/></file></product>"
                   + head + "<file prefix=\"a\"><successMsg>OK</successMsg></file></product>"
            << QStringList{"a.bin"} << "|||||3|a.bin:OK:0";
        // Files and commands nested to the depth cap around one text that fills the size cap.
        const QByteArray inner = HostileXml::nested("<command>", "<text>%TEXT%</text>", "</command>", 30);
        QString hostile =
            head + QString::fromLatin1(HostileXml::nested("<file prefix=\"a\">", inner, "</file>", 30)) + "</product>";
        hostile.replace("%TEXT%", QString::fromLatin1(HostileXml::capText(hostile.size() + 100, "#A")));
        QTest::newRow("nested to the caps around the largest text")
            << hostile << QStringList{"a.bin"} << "refused: a <file> element stands inside another";
    }
    void packageDescription()
    {
        QFETCH(QString, productXml);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        // Numbers of the list ("-5", "2.5s") read the same under a comma-decimal locale.
        DefaultLocaleScope locale("de_DE");
        QTemporaryDir dir;
        for (const QString& name : files) {
            const QStringList link = name.split("->"); // "name->target": a symbolic link
            if (link.size() == 2)
                QVERIFY(QFile::link(link.at(1), dir.filePath(link.at(0))));
            else
                QVERIFY(writeFile(dir.filePath(name), "x"));
        }
        QDir(dir.path()).mkdir("folder.bin"); // folders never match
        const QByteArray xml = ("<VelmoFirmwareUpgrade>" + productXml + "</VelmoFirmwareUpgrade>").toUtf8();
        QVERIFY(xml.size() <= 4 * 1024 * 1024);
        const FwPackageRead read = readFwPackage(xml, "P", dir.path());
        if (expected.startsWith("refused: ")) {
            QVERIFY(!read.ok);
            QVERIFY2(read.error.contains(expected.mid(9)), qPrintable(read.error));
        } else {
            QVERIFY2(read.ok, qPrintable(read.error));
            QCOMPARE(describe(read.product), expected);
            QCOMPARE(read.product.directory, dir.path());
        }
    }

    // Install → unpack → description → worker thread → progress, console, result.
    void installEndToEnd_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<QString>("finalBox");
        QTest::newRow("Lorvane-PB, .ZIP") << "Lorvane-PB" << "Lorvane-PB_v2.ZIP" << "Success. Please reboot the unit."
                                          << "Update finished successfully. Please reboot the unit to complete the process.";
        QTest::newRow("Lorvane") << "Lorvane" << "Lorvane_v2.zip" << "Upgrade finished successfully!"
                                 << "Update finished successfully!";
    }
    void installEndToEnd()
    {
        QFETCH(QString, product);
        QFETCH(QString, packageName);
        QFETCH(QString, finalStatus);
        QFETCH(QString, finalBox);
        Page p;
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        const QByteArray firmware = fileOf(3000);
        // Two notes of one name: nothing binds it, and the package installs.
        const QString package = p.package(packageName, {{"app_v2.bin", firmware}, {"readme.txt", "notes"},
                                                        {"old/readme.txt", "older notes"}});
        QVERIFY(!package.isEmpty());
        p.choose(product, unit.portName(), package);

        p.page->slot_ui_startUpgrading();
        QVERIFY(p.page->isUpgrading());
        QVERIFY(!p.controlsEnabled());
        QVERIFY(!p.ui.progressBar->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(p.dialogs.wasShown("Status"), 30000);

        const QString folder = firmwareFolder() + "/" + product + "/" + QFileInfo(packageName).completeBaseName();
        QCOMPARE(QDir::cleanPath(p.page->extractFolder()), QDir::cleanPath(folder));
        QCOMPARE(PlexaTest::readFile(folder + "/app_v2.bin"), firmware); // flat: no fw/ folder
        QVERIFY(!QFileInfo::exists(folder + "/fw"));
        QCOMPARE(unit.transfers().value(0).data, firmware);
        QCOMPARE(unit.transfers().value(0).name, QString("app_v2.bin"));

        QCOMPARE(p.dialogs.shown().size(), 1);
        QCOMPARE(p.dialogs.shown().at(0).text, finalBox);
        QCOMPARE(p.status(), finalStatus);
        QVERIFY(!p.statusIsError());
        QVERIFY(p.ui.console->toPlainText().contains("Upgrade OK"));
        QCOMPARE(p.ui.updateBar->maximum(), 3000);
        QCOMPARE(p.ui.updateBar->value(), 3000);
        QVERIFY(p.ui.progressBar->isHidden());
        QVERIFY(p.controlsEnabled());
        QVERIFY(p.ui.fileName->text().isEmpty());
        QTRY_VERIFY(!p.page->isUpgrading());
    }

    void bootLoaderEndToEnd()
    {
        // The boot loader's sync pauses are a millisecond at the usual test scale.
        const double factor = TimeScale::factor();
        TimeScale::setFactor(qMax(factor, 0.2));
        const auto restore = qScopeGuard([factor] { TimeScale::setFactor(factor); });
        Page p;
        HexBootSim boot;
        QVERIFY(boot.startPty());
        // The boot loader's HEX text travels in the package under a ".bin" name.
        const QString package = p.package("Pelmorr-RX_v1.zip", {{"boot_v1.bin", ":0400100001020304E2\r\n:00000001FF\r\n"}});
        p.choose("Pelmorr-RX", boot.portName(), package);
        p.page->slot_ui_startUpgrading();
        QTRY_VERIFY_WITH_TIMEOUT(p.dialogs.wasShown("Status"), 30000);
        QCOMPARE(p.dialogs.shown().size(), 2);
        QVERIFY(p.dialogs.shown().at(0).text.startsWith("To start the firmware update please set the Prog DIP switch"));
        QCOMPARE(p.dialogs.shown().at(1).text,
                 QString("Update finished successfully. Please set the Prog DIP switch to Off and power cycle the unit to "
                         "complete the process."));
        QCOMPARE(p.status(), QString("Success."));
        QCOMPARE(boot.flash().mid(0x10, 4), QByteArray("\x01\x02\x03\x04"));
        QCOMPARE(p.ui.updateBar->maximum(), 1);
    }

    // A failed run: the error texts, never the success box, and the thread ends and goes.
    void failedRunEndsTheThread()
    {
        Page p;
        SerialFwUnitSim unit;
        SerialFwUnitSim::Script script;
        script.nak[1] = 1;
        unit.setScript(script);
        QVERIFY(unit.startPty());
        p.choose("Lorvane", unit.portName(), p.package("Lorvane_v3.zip", {{"app_v3.bin", fileOf(2000)}}));
        p.page->slot_ui_startUpgrading();
        QTRY_VERIFY_WITH_TIMEOUT(p.dialogs.wasShown("Status"), 30000);
        QCOMPARE(p.dialogs.shown().size(), 1);
        QCOMPARE(p.dialogs.shown().at(0).text, QString("Error occurred!\nNAK/Time Out!!"));
        QCOMPARE(p.status(), QString("Error occurred! Please contact Velmo's support. NAK/Time Out!!"));
        QVERIFY(p.statusIsError());
        QVERIFY(p.controlsEnabled());
        QVERIFY(p.ui.progressBar->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!p.page->isUpgrading(), 5000);
        QVERIFY(!p.ui.fileName->text().isEmpty()); // kept for another try
    }

    // A package of tens of MiB unpacks off the window's thread: the window's timers run while it
    // does (each row acts on the first turn that finds the unpacking under way), and what happens
    // meanwhile does no harm: a second start is refused as a run already going, another product
    // picked ends the install untold, a page deleted or a program closing is never touched again.
    // The package comes out whole, with nothing beside it (a program closing stops the unpack:
    // nothing, then). A loaded machine may keep the window's thread from its timer for the whole
    // unpack: the start is then tried again on a fresh page, up to five times (with the unpack back
    // on the window's thread no try sees it).
    // A port another program holds: the box and the status say why the run failed (the port, its
    // lock file and the program), and the other program's lock, old as it is, stays.
    void heldPortIsNamed()
    {
        if (::geteuid() != 0 || ::access("/var/lock", W_OK) != 0)
            QSKIP("needs root and the system's lock folder /var/lock");
        Page p;
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        QVERIFY(holder.waitForStarted(10000));
        const QString lockFile = QStringLiteral("/var/lock/LCK..") + unit.portName().mid(5).replace('/', '_');
        const QByteArray lock = QByteArray::number(holder.processId()) + "\nsleep\n";
        const auto released = qScopeGuard([&] {
            QFile::remove(lockFile);
            holder.kill();
            holder.waitForFinished(5000);
        });
        PlexaTest::writeFile(lockFile, lock);
        const QDateTime old = QDateTime::currentDateTime().addSecs(-60); // what QSerialPort takes for stale
        QFile aged(lockFile);
        QVERIFY(aged.open(QIODevice::ReadWrite) && aged.setFileTime(old, QFileDevice::FileModificationTime));
        aged.close();
        p.choose("Lorvane", unit.portName(), p.package("Lorvane_v3.zip", {{"app_v3.bin", fileOf(2000)}}));
        p.page->slot_ui_startUpgrading();
        QTRY_VERIFY_WITH_TIMEOUT(p.dialogs.wasShown("Status"), 30000);
        const QString reason = QStringLiteral("Can't open port!! The port %1 is in use by another program: its lock "
                                              "file %2 names process %3 (sleep). Close that program, then try again.")
                                   .arg(unit.portName(), lockFile, QString::number(holder.processId()));
        QCOMPARE(p.dialogs.shown().at(0).text, QStringLiteral("Error occurred!\n") + reason);
        QCOMPARE(p.status(), QStringLiteral("Error occurred! Please contact Velmo's support. ") + reason);
        QCOMPARE(PlexaTest::readFile(lockFile), lock);
        QCOMPARE(QFileInfo(lockFile).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
        QTRY_VERIFY_WITH_TIMEOUT(!p.page->isUpgrading(), 5000);
    }

    void installWhileTheWindowRuns_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("uploads");
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("started again") << "start" << true;
        QTest::newRow("another product") << "product" << false;
        QTest::newRow("page deleted") << "delete" << false;
        QTest::newRow("program closing") << "quit" << false;
    }
    void installWhileTheWindowRuns()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, uploads);
        const QString productFolder = firmwareFolder() + "/Lorvane";
        QMap<QString, QByteArray> files{{"app_v2.bin", fileOf(3000)}};
        for (int i = 0; i < 3; ++i)
            files.insert(QString("fill%1.dat").arg(i), QByteArray(16 * 1024 * 1024, '\0'));

        std::unique_ptr<Page> p;
        std::unique_ptr<QSignalSpy> statuses;
        const bool acted = PlexaTest::actWhileUnderway(
            [&] {
                statuses.reset();
                p.reset(); // a try the window missed ends its upload first
                QDir(productFolder).removeRecursively();
                p = std::make_unique<Page>();
                const QString package = p->package("Lorvane_v2.zip", files);
                QVERIFY(!package.isEmpty());
                p->choose("Lorvane", "/nonexistent/port", package); // the upload fails at once
                statuses = std::make_unique<QSignalSpy>(p->ui.statusBar, &QStatusBar::messageChanged);
            },
            [&] {
                FirmwareUpdate* const page = p->page.get();
                page->slot_ui_startUpgrading();
                if (meanwhile == "quit")
                    PlexaTest::finishQuit();
            },
            [&] { return !QDir(productFolder).entryList(QDir::Dirs).filter(".unpacking-").isEmpty(); },
            [&] {
                if (meanwhile == "start") {
                    p->page->slot_ui_startUpgrading();
                } else if (meanwhile == "product") {
                    p->ui.productCombobox->addItem("Harvane");
                    p->ui.productCombobox->setCurrentIndex(1);
                } else if (meanwhile == "delete") {
                    p->page.reset();
                } else if (meanwhile == "quit") {
                    QCoreApplication::quit();
                }
            });

        QVERIFY2(acted, "the window's timer did not run while the package unpacked");
        const QVariantList refused{QString("A firmware update is already running.")};
        QCOMPARE(statuses->contains(refused), meanwhile == "start");
        // One upload ran (and failed on its port), or none.
        if (uploads) {
            QVERIFY(p->page->isUpgrading());
            QTRY_VERIFY_WITH_TIMEOUT(p->dialogs.wasShown("Error occurred!"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!p->page->isUpgrading(), 30000);
            QCOMPARE(p->dialogs.shown().size(), 1);
        } else {
            QVERIFY(!p->page || !p->page->isUpgrading());
            QVERIFY(p->dialogs.shown().isEmpty());
            QVERIFY2(!p->statusIsError(), qPrintable(p->status()));
        }
        const QStringList standing =
            QDir(productFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // A program closing stops the unpack where it is: nothing, unless the unpack ended first.
        if (meanwhile == "quit" && standing.isEmpty())
            return;
        QCOMPARE(standing, QStringList{"Lorvane_v2"});
        QCOMPARE(PlexaTest::readFile(productFolder + "/Lorvane_v2/app_v2.bin"), fileOf(3000));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("packageKind");
        QTest::addColumn<QString>("status");
        QTest::newRow("no file") << "Lorvane" << "none" << "Please select a file first.";
        QTest::newRow("not an archive") << "Lorvane" << "garbage"
                                        << "Error occurred when trying to extract zip file!! The package is damaged or "
                                           "not a ZIP archive (code 6).";
        // Each entry is a file written and a name matched on the window's thread: the archive's
        // directory counting more than the reader takes is refused before anything is written.
        QTest::newRow("more files than the reader takes")
            << "Lorvane" << "crowded"
            << QString("Error occurred when trying to extract zip file!! The package holds more than %1 files and "
                       "folders; a firmware package holds far fewer.")
                   .arg(ZipMaxEntries);
        QTest::newRow("product not in the list") << "Jastric" << "good" << "The products list has no firmware package for Jastric.";
        QTest::newRow("package without files") << "Harvane" << "good" << "The firmware package of Harvane lists no files.";
        QTest::newRow("no matching file") << "Lorvane" << "other" << "The package needs exactly one file named app*.bin; it has 0.";
        // Unpacked flat, the older image (old/app_v2.bin) would stand alone under the bound name.
        QTest::newRow("two files of the bound name")
            << "Lorvane" << "twice" << "The package needs exactly one file named app*.bin; it has 2 named app_v2.bin.";
        // `zip -y` keeps a symbolic link as one: unpacked as a file it would be the link's target path.
        QTest::newRow("a symbolic link")
            << "Lorvane" << "link"
            << "Error occurred when trying to extract zip file!! The package's entry \"fw/app_v1.bin\" is a symbolic "
               "link, not a firmware file.";
    }
    void refusals()
    {
        QFETCH(QString, product);
        QFETCH(QString, packageKind);
        QFETCH(QString, status);
        Page p;
        const QString productFolder = firmwareFolder() + "/" + product;
        QDir(productFolder).removeRecursively();
        QString package;
        if (packageKind == "good")
            package = p.package("pkg.zip", {{"app_v1.bin", "x"}});
        else if (packageKind == "other")
            package = p.package("pkg.zip", {{"dsp_v1.bin", "x"}});
        else if (packageKind == "twice")
            package = p.package("pkg.zip", {{"app_v2.bin", "new"}, {"boot_v2.bin", "boot"}, {"old/app_v2.bin", "old"}});
        else if (packageKind == "crowded") {
            QMap<QString, QByteArray> files{{"app_v1.bin", "x"}};
            for (uint i = 0; i < ZipMaxEntries; ++i)
                files.insert(QString("part%1.txt").arg(i), "x");
            package = p.package("pkg.zip", files);
        } else if (packageKind == "garbage") {
            package = p.dir.filePath("pkg.zip");
            QVERIFY(writeFile(package, "this is not a zip archive"));
        } else if (packageKind == "link") {
            QVERIFY(writeFile(p.dir.filePath("linked/fw/notes.txt"), "notes"));
            QVERIFY(QFile::link("notes.txt", p.dir.filePath("linked/fw/app_v1.bin")));
            QProcess zip;
            zip.setWorkingDirectory(p.dir.filePath("linked"));
            zip.start("zip", {"-q", "-y", "-r", p.dir.filePath("pkg.zip"), "fw"});
            QVERIFY(zip.waitForFinished(PlexaTest::ProcessWaitMs) && zip.exitCode() == 0);
            package = p.dir.filePath("pkg.zip");
        }
        p.choose(product, "/dev/null", package);
        p.ui.startUploadButton->setEnabled(false);
        p.page->slot_ui_startUpgrading();
        QCOMPARE(p.status(), status);
        QVERIFY(p.statusIsError());
        QVERIFY(!p.page->isUpgrading());
        QVERIFY(p.dialogs.shown().isEmpty());
        QVERIFY(p.controlsEnabled());
        QVERIFY(p.ui.productCombobox->count() == 1); // never filled with the list's ids
        // A package that is not unpacked leaves nothing behind: no folder, nothing half-written.
        if (packageKind == "garbage" || packageKind == "crowded" || packageKind == "link")
            QCOMPARE(QDir(productFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The page sends only to the port the Update page's list shows chosen: the list hidden (still
    // holding the unit's port, as after an earlier pick), empty, with nothing chosen or disabled
    // names none; the install is refused with words before anything is unpacked or opened.
    void portOnlyFromTheShownList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("empty") << "empty";
        QTest::newRow("nothing chosen") << "nothing chosen";
        QTest::newRow("disabled") << "disabled";
    }
    void portOnlyFromTheShownList()
    {
        QFETCH(QString, list);
        Page p;
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        p.choose("Lorvane", unit.portName(), p.package("Lorvane_v4.zip", {{"app_v4.bin", fileOf(2000)}}));
        if (list == "hidden")
            p.ui.updateOptionOne->hide();
        else if (list == "empty")
            p.ui.updateOptionOne->clear();
        else if (list == "nothing chosen")
            p.ui.updateOptionOne->setCurrentIndex(-1);
        else
            p.ui.updateOptionOne->setEnabled(false);
        p.page->slot_ui_startUpgrading();
        QCOMPARE(p.status(), QString("Choose the serial port the unit is connected to."));
        QVERIFY(p.statusIsError());
        QVERIFY(!p.page->isUpgrading());
        QVERIFY(p.dialogs.shown().isEmpty());
        QCOMPARE(p.page->extractFolder(), QString());
        QCOMPARE(unit.received(), QByteArray());
    }

    // While the package unpacks the window runs on: the upload goes to the port the list shows
    // chosen once the package is ready, another one chosen meanwhile, and the list is held until
    // the upload ends; a list hidden meanwhile names no port, and the install is refused. The unit
    // on the port chosen at the start hears nothing either way.
    void portAsShownWhenTheUploadStarts_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("another port chosen") << "another port";
        QTest::newRow("the list hidden") << "hidden";
    }
    void portAsShownWhenTheUploadStarts()
    {
        QFETCH(QString, meanwhile);
        const QString productFolder = firmwareFolder() + "/Lorvane";
        SerialFwUnitSim first;
        SerialFwUnitSim second;
        QVERIFY(first.startPty());
        QVERIFY(second.startPty());
        const QByteArray image = fileOf(3000);
        QMap<QString, QByteArray> files{{"app_v2.bin", image}};
        for (int i = 0; i < 3; ++i)
            files.insert(QString("fill%1.dat").arg(i), QByteArray(16 * 1024 * 1024, '\0'));

        std::unique_ptr<Page> p;
        int sentBefore = 0;
        const bool acted = PlexaTest::actWhileUnderway(
            [&] {
                p.reset(); // a try the window missed ends its upload first
                QDir(productFolder).removeRecursively();
                first.clearLog();
                sentBefore = second.transfers().size();
                p = std::make_unique<Page>();
                const QString package = p->package("Lorvane_v2.zip", files);
                QVERIFY(!package.isEmpty());
                p->choose("Lorvane", first.portName(), package);
                p->ui.updateOptionOne->addItem(second.portName());
            },
            [&] { p->page->slot_ui_startUpgrading(); },
            [&] { return !QDir(productFolder).entryList(QDir::Dirs).filter(".unpacking-").isEmpty(); },
            [&] {
                if (meanwhile == "another port")
                    p->ui.updateOptionOne->setCurrentIndex(1);
                else
                    p->ui.updateOptionOne->hide();
            });

        QVERIFY2(acted, "the window's timer did not run while the package unpacked");
        if (meanwhile == "another port") {
            QVERIFY(p->page->isUpgrading());
            QVERIFY(!p->ui.updateOptionOne->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(p->dialogs.wasShown("Status"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!p->page->isUpgrading(), 30000);
            QCOMPARE(p->dialogs.shown().at(0).text, QString("Update finished successfully!"));
            QCOMPARE(second.transfers().size(), sentBefore + 1);
            QCOMPARE(second.transfers().last().data, image);
            QVERIFY(p->ui.updateOptionOne->isEnabled());
        } else {
            QCOMPARE(p->status(), QString("Choose the serial port the unit is connected to."));
            QVERIFY(!p->page->isUpgrading());
            QVERIFY(p->dialogs.shown().isEmpty());
        }
        QCOMPARE(first.received(), QByteArray());
    }

    // Vendors name the packages of several versions alike. Each install unpacks its package into a
    // folder of its own that replaces the last one whole: a file the package dropped is not taken
    // from the version before (nor is a package refused for a file of the version before).
    void samePackageNameAgain_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QString>("refusal"); // of the second; empty: it installs
        QTest::newRow("a file dropped") << "Jurmont" << QStringList{"app_1.bin", "boot_1.bin"} << QStringList{"app_1.bin"}
                                        << "The package needs exactly one file named boot*.bin; it has 0.";
        QTest::newRow("a file renamed") << "Lorvane" << QStringList{"app_1.0.bin"} << QStringList{"app_1.1.bin"}
                                        << QString();
    }
    void samePackageNameAgain()
    {
        QFETCH(QString, product);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, refusal);
        Page p;
        QDir(firmwareFolder() + "/" + product).removeRecursively();
        // Installs a package of `files` (each holding its own name) named like every version's; true
        // when its upload started (and then failed on the port, as none is there).
        auto install = [&](const QString& version, const QStringList& files) {
            QMap<QString, QByteArray> content;
            for (const QString& name : files)
                content.insert("fw/" + name, name.toUtf8());
            const QString package = p.dir.filePath(version + "/" + product + "_fw.zip");
            PlexaTest::writeFile(package, PlexaTest::zipArchive(content));
            p.dialogs.clear();
            p.choose(product, "/nonexistent/port", package);
            p.page->slot_ui_startUpgrading();
            if (!p.page->isUpgrading())
                return false;
            return QTest::qWaitFor([&] { return p.dialogs.wasShown("Error occurred!") && !p.page->isUpgrading(); },
                                   30000);
        };
        QVERIFY(install("v1", first));
        const bool started = install("v2", second);
        QCOMPARE(QDir(p.page->extractFolder()).entryList(QDir::Files), second);
        if (!refusal.isEmpty()) {
            QVERIFY(!started);
            QCOMPARE(p.status(), refusal);
            QVERIFY(p.statusIsError());
            return;
        }
        QVERIFY2(started, qPrintable(p.status()));
        QStringList bound;
        for (const FwFile& file : p.page->packageDescription().files)
            bound << file.fileName;
        QCOMPARE(bound, second);
    }

    // The serial page unpacks into <firmware folder>/<product>/<the package's name up to its last
    // ".">, replacing only an earlier unpack of the program's there. A package kept in that very
    // folder with the user's files, a user's folder of that name, a package not named ".zip" in the
    // product's folder, a product folder that is a link to a folder elsewhere, and a link at the
    // unpack's name: each stays byte for byte, and the package installs from the folder beside.
    void unpackBesideWhatThePageDidNotMake_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<QString>("packagePath"); // under the product's folder; empty: elsewhere
        QTest::addColumn<QString>("used");        // the folder it unpacks into, under the product's folder
        QTest::newRow("the package inside its own unpack folder")
            << "package's folder" << "Lorvane_v2/Lorvane_v2.zip" << "Lorvane_v2 (unpacked)";
        QTest::newRow("a user's folder of the unpack's name") << "user's" << "" << "Lorvane_v2 (unpacked)";
        QTest::newRow("a package not named .zip") << "nothing" << "Lorvane_v2.bin" << "Lorvane_v2";
        QTest::newRow("the product's folder a link to a folder elsewhere") << "product link" << ""
                                                                           << "Lorvane_v2 (unpacked)";
        QTest::newRow("a link at the unpack's name") << "link" << "" << "Lorvane_v2 (unpacked)";
    }
    void unpackBesideWhatThePageDidNotMake()
    {
        QFETCH(QString, standing);
        QFETCH(QString, packagePath);
        QFETCH(QString, used);
        Page p;
        const QString productFolder = firmwareFolder() + "/Lorvane";
        const QString outside = p.dir.filePath("outside");
        QFile::remove(productFolder);
        QDir(productFolder).removeRecursively();
        QVERIFY(writeFile(outside + "/Lorvane_v2/mine.txt", "the user's, outside the firmware folder"));
        if (standing == "package's folder" || standing == "user's")
            QVERIFY(writeFile(productFolder + "/Lorvane_v2/mine.txt", "the user's"));
        else if (standing == "product link")
            QVERIFY(QFile::link(outside, productFolder));
        else if (standing == "link")
            QVERIFY(QDir().mkpath(productFolder) && QFile::link(outside + "/Lorvane_v2", productFolder + "/Lorvane_v2"));
        QString package = p.package("Lorvane_v2.zip", {{"app_v2.bin", fileOf(3000)}, {"readme.txt", "notes"}});
        if (!packagePath.isEmpty()) {
            const QString kept = productFolder + "/" + packagePath;
            QVERIFY(QDir().mkpath(QFileInfo(kept).path()) && QFile::copy(package, kept));
            package = kept;
        }
        const QStringList before = treeOf(productFolder, {used});
        const QStringList outsideBefore = treeOf(outside, {used});

        p.choose("Lorvane", "/nonexistent/port", package); // the upload fails at once
        p.page->slot_ui_startUpgrading();
        QVERIFY2(p.page->isUpgrading(), qPrintable(p.status()));
        QTRY_VERIFY_WITH_TIMEOUT(p.dialogs.wasShown("Error occurred!"), 30000);
        QCOMPARE(p.page->extractFolder(), QDir::toNativeSeparators(productFolder + "/" + used));
        QCOMPARE(p.page->packageDescription().directory, p.page->extractFolder());
        QCOMPARE(PlexaTest::readFile(p.page->extractFolder() + "/app_v2.bin"), fileOf(3000));
        QCOMPARE(treeOf(productFolder, {used}), before);
        QCOMPARE(treeOf(outside, {used}), outsideBefore);
        QCOMPARE(unpackWorkLeftIn(productFolder), QStringList());
        QFile::remove(productFolder);
    }

    // The serial page unpacks by itself: a package whose end record counts one entry fewer than
    // its directory holds is refused there too, and nothing of it is unpacked.
    void shortCountedPackageIsRefused()
    {
        Page p;
        const QString productFolder = firmwareFolder() + "/Lorvane";
        QDir(productFolder).removeRecursively();
        const QString package = p.package("pkg.zip", {{"app_v1.bin", fileOf(3000)}, {"notes.txt", "notes"}});
        QVERIFY(!package.isEmpty());
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        bytes[end + 8] = bytes[end + 10] = char(bytes[end + 8] - 1);
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();
        p.choose("Lorvane", "/dev/null", package);
        p.ui.startUploadButton->setEnabled(false);
        p.page->slot_ui_startUpgrading();
        QCOMPARE(p.status(), QStringLiteral("Error occurred when trying to extract zip file!! The package is damaged "
                                            "or not a ZIP archive (code 6)."));
        QVERIFY(p.statusIsError());
        QVERIFY(!p.page->isUpgrading());
        QCOMPARE(QDir(productFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The products list is read in the encoding it declares, as the download check reads it.
    void productsListInItsDeclaredEncoding()
    {
        struct ReadingPage : FirmwareUpdateWin {
            using FirmwareUpdateWin::FirmwareUpdateWin;
            using FirmwareUpdate::extractDir;
            using FirmwareUpdate::parseProd;
        };
        QMainWindow window;
        Ui_MainUI ui;
        setUpMainForm(ui, &window);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("app_v1.bin"), "x"));
        const QString list = firmwareFolder() + "/firmwareUpgradeTabInfoOK.xml";
        const auto restore = qScopeGuard([list] { writeFile(list, Catalogue); });
        QVERIFY(writeFile(list, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VelmoFirmwareUpgrade>"
                                "<product id=\"L\xF6rvane\"><file prefix=\"app\"><successMsg>\xDC""bertragung OK</successMsg>"
                                "</file></product></VelmoFirmwareUpgrade>\n"));
        ReadingPage page(&ui);
        page.extractDir = dir.path();
        ui.productCombobox->addItem(QString::fromUtf8("L\u00f6rvane"));
        QVERIFY2(page.parseProd(), qPrintable(ui.statusBar->currentMessage()));
        QCOMPARE(page.packageDescription().files.value(0).successMsg, QString::fromUtf8("\u00dc" "bertragung OK"));
        QVERIFY(dialogs.shown().isEmpty());
    }

    void missingProductsListWarns()
    {
        Page p;
        const QString ok = firmwareFolder() + "/firmwareUpgradeTabInfoOK.xml";
        QVERIFY(QFile::rename(ok, ok + ".away"));
        p.choose("Lorvane", "/dev/null", p.package("pkg.zip", {{"app_v1.bin", "x"}}));
        p.page->slot_ui_startUpgrading();
        QVERIFY(QFile::rename(ok + ".away", ok));
        QVERIFY(p.dialogs.wasShown("Unable to access product information."));
        QVERIFY(!p.page->isUpgrading());
    }

    void browseShowsTheFileName()
    {
        Page p;
        p.dialogs.answerPath("/somewhere/packages/Lorvane_v4.zip");
        p.page->slot_ui_browse();
        QCOMPARE(p.ui.fileName->text(), QString("Lorvane_v4.zip"));
        p.dialogs.answerCancel();
        p.page->slot_ui_browse();
        QCOMPARE(p.ui.fileName->text(), QString("Lorvane_v4.zip"));
    }

    // The hub's double builds the page through NoSetup: it touches no widget.
    void noSetupIsInert()
    {
        struct Inert : FirmwareUpdate {
            explicit Inert(Ui_MainUI* ui)
                : FirmwareUpdate(ui, NoSetup())
            {
            }
            bool unzip() override { return false; }
        };
        QMainWindow window;
        Ui_MainUI ui;
        setUpMainForm(ui, &window);
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        const bool visible = !ui.progressBar->isHidden();
        Inert inert(&ui);
        QCOMPARE(ui.portBox->count(), 0);
        QCOMPARE(!ui.progressBar->isHidden(), visible);
        // The real page lists the ports, the simulated unit's among them.
        FirmwareUpdateWin real(&ui);
        QVERIFY(ui.portBox->findText(unit.portName()) >= 0);
        QVERIFY(ui.progressBar->isHidden());
    }
};

PLEXA_TEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
