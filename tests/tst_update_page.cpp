// The "Update" page: what it shows for a product, the family code Install emits, and the packages
// it downloads, takes from the user and unpacks (archives made by Info-ZIP's zip, a real HTTP peer).
#include "plexatest.h"
#include "copyhold.h"
#include "recordeddownload.h"
#include "endpoints.h"
#include "filecopy.h"
#include "firmwarepackage.h"
#include "firmwareupdatewin.h"
#include "httppeer.h"
#include "myxmlmanager.h"
#include "resources.h"
#include "scripteddialogs.h"
#include "smallfilesystem.h"
#include "serialfwsim.h"
#include "serialports.h"
#include "mainform.h"
#include "releasenotes.h"
#include "ui_mainui.h"
#include "unpackedfixture.h"
#include "updatedownloadmanager.h"
#include "updatetabcontrol.h"
#include "xmlguard.h"
#include "ziparchive.h"

#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QImage>
#include <QLabel>
#include <QLocalServer>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PlexaTest::writeFile;

const QByteArray kCatalogue = R"(<!DOCTYPE VelmoFirmwareUpgrade>
<VelmoFirmwareUpgrade>
 <product id="Korvina" version="1.2" zipfile="Korvina_1.2.zip">
  <info><latestfw>1.2</latestfw><fwprefix>KVM_</fwprefix></info>
  <notes>Fixes the link.</notes><instructions>Power the unit.</instructions>
 </product>
 <product id="Kalvisk" zipfile="Kalvisk_4.zip"><info><latestfw>4</latestfw></info></product>
 <product id="Jovaris" zipfile="Jovaris_7.zip"><info><latestfw>7</latestfw></info></product>
 <product id="Orrelin" zipfile="Orrelin_1.zip"><info><latestfw>1</latestfw><noupdate>true</noupdate></info></product>
 <product id="Rolvane Series" zipfile="Rolvane_3.zip">
  <info><latestfw>3</latestfw><fwprefix>APP_</fwprefix>
   <fwextension><part number="1"><extprefix>MAC_</extprefix></part></fwextension></info>
 </product>
 <product id="Sundrel" zipfile="Sundrel_5.zip"><info><latestfw>5</latestfw><fwprefix>SUN_</fwprefix></info></product>
 <product id="VGA w/Audio to HDMI Scaler" zipfile="Korvina_1.2.zip"><info><latestfw>1.2</latestfw><fwprefix>KVM_</fwprefix></info></product>
 <product id="Booster for HDMI w/EDID Sorvane" zipfile="Korvina_1.2.zip"><info><latestfw>1.2</latestfw><fwprefix>KVM_</fwprefix></info></product>
</VelmoFirmwareUpgrade>
)";

QString firmwareFolder()
{
    return updateXMLManager::firmwareFolder();
}

QByteArray binary(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed + i / 97) & 0xFF);
    return bytes;
}

// An archive made by Info-ZIP's zip, with folders as given in the names.
void makeZip(const QString& archive, const QMap<QString, QByteArray>& files)
{
    QTemporaryDir source;
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(source.filePath(it.key()), it.value());
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(source.path());
    zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-r"), archive} + files.keys());
    QVERIFY(zip.waitForFinished(PlexaTest::ProcessWaitMs));
    QCOMPARE(zip.exitCode(), 0);
}

// The bytes of an archive made by makeZip.
QByteArray zipBytes(const QMap<QString, QByteArray>& files)
{
    QTemporaryDir made;
    makeZip(made.filePath("p.zip"), files);
    return PlexaTest::readFile(made.filePath("p.zip"));
}

// What Info-ZIP's unzip gives for one entry.
QByteArray unzipEntry(const QString& archive, const QString& entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    unzip.waitForFinished(PlexaTest::ProcessWaitMs);
    return unzip.readAllStandardOutput();
}

// While it lives, the whole process (every thread) works as a user of no rights (uid and gid 65534),
// as the program run by a normal user does: what root made is not this user's to write. The home
// folder (the test's own, made 0700) is opened for that user to pass through, as a home folder is
// to its owner. Needs root (error() says otherwise); root's ids and the home folder's mode are put
// back when it goes.
class AsUserOfNoRights
{
public:
    AsUserOfNoRights()
    {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("needs root, to run as a user of no rights");
            return;
        }
        struct stat home {};
        if (::stat(m_home.constData(), &home) != 0 || ::chmod(m_home.constData(), (home.st_mode & 07777) | 0711) != 0) {
            m_error = QStringLiteral("cannot open the home folder: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_homeMode = home.st_mode & 07777;
        if (::setegid(Nobody) != 0 || ::seteuid(Nobody) != 0)
            m_error = QStringLiteral("cannot become a user of no rights: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~AsUserOfNoRights()
    {
        if (::seteuid(m_uid) != 0 || ::setegid(m_gid) != 0)
            qFatal("cannot take back the user's own ids: %s", std::strerror(errno));
        if (m_homeMode)
            ::chmod(m_home.constData(), m_homeMode);
    }
    AsUserOfNoRights(const AsUserOfNoRights&) = delete;
    AsUserOfNoRights& operator=(const AsUserOfNoRights&) = delete;

    QString error() const { return m_error; }

private:
    static constexpr uid_t Nobody = 65534;
    const uid_t m_uid = ::geteuid();
    const gid_t m_gid = ::getegid();
    const QByteArray m_home = QFile::encodeName(QDir::homePath());
    mode_t m_homeMode = 0;
    QString m_error;
};

// Opens the writing end of `path` once `ms` have passed with the watchdog still alive, writes a
// byte and closes it, again until the watchdog goes: a reader that waits on a FIFO there is let go
// (it reads that byte and its end), so a test that should never wait on it fails instead of
// hanging. Nothing happens to anything else (a writer's open of a FIFO no one reads fails at once).
class FifoWatchdog
{
public:
    FifoWatchdog(const QString& path, int ms)
        : m_path(QFile::encodeName(path))
        , m_thread([this, ms] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; }))
                return;
            m_fired = true;
            while (!m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) {
                struct stat st;
                if (::stat(m_path.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
                    continue;
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    (void)::write(fd, "x", 1);
                    ::close(fd);
                }
            }
        })
    {
    }
    ~FifoWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

Device usbDevice(const QString& name)
{
    Device d;
    d.name = name;
    d.portName = QStringLiteral("USB");
    return d;
}

} // namespace

class TestUpdatePage : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;
    Ui_MainUI ui;
    ScriptedDialogs dialogs;
    HttpPeer server;
    UpdateTabControl* page = nullptr;

    QString packageOf(const QString& product, const QString& zip)
    {
        return firmwareFolder() + "/" + product + "/" + zip;
    }

    // What the uploader found in the file field when the last Install handed over, and what the
    // field shows once that Install has ended.
    QString handedOver;

    // The product's download as a completed download leaves it: the package in its folder, recorded.
    void downloaded(const QString& product, const QString& zip, const QMap<QString, QByteArray>& files)
    {
        makeZip(packageOf(product, zip), files);
        QVERIFY(PlexaTest::recordDownload(product, zip));
    }

    // Install (or the file-install button) and the code it emitted; -1 for none.
    int install(QAbstractButton* button)
    {
        QSignalSpy emitted(page, SIGNAL(FirmwareUpdateSignal(int)));
        handedOver.clear();
        const QMetaObject::Connection reader =
            connect(page, &UpdateTabControl::FirmwareUpdateSignal, this, [this] { handedOver = ui.updateFilename->text(); });
        button->setEnabled(true);
        button->click();
        disconnect(reader);
        return emitted.isEmpty() ? -1 : emitted.takeFirst().at(0).toInt();
    }

    // Korvina's package with tens of MiB beside its firmware file (fw/KVM_2.bin): it takes a while
    // to unpack, during which the window runs on.
    void largeKorvinaPackage()
    {
        QMap<QString, QByteArray> files{{"fw/KVM_2.bin", binary(3000, 1)}};
        for (int i = 0; i < 3; ++i)
            files.insert(QString("fill%1.dat").arg(i), QByteArray(16 * 1024 * 1024, '\0'));
        downloaded("Korvina", "Korvina_1.2.zip", files);
    }

    // The catalogue with Lorvane-PB, a serial page product, for both pages (the serial page reads
    // its copy).
    void writeCatalogueWithASerialProduct()
    {
        const QByteArray lorvane = R"(<product id="Lorvane-PB" version="2.0" zipfile="Lorvane-PB_v2.zip">
  <info><latestfw>2.0</latestfw></info>
  <connect><baudRate>19200</baudRate><dataBits>8</dataBits><parity>N</parity><stopBits>1</stopBits>
   <flowControl>OFF</flowControl></connect>
  <file prefix="app"><successMsg>Upgrade OK</successMsg>
   <command><text>#FW_UPGRADE</text><crlf>true</crlf></command></file>
 </product>
</VelmoFirmwareUpgrade>)";
        const QByteArray catalogue = QByteArray(kCatalogue).replace("</VelmoFirmwareUpgrade>", lorvane);
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", catalogue);
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfoOK.xml", catalogue);
    }

    // Lorvane-PB, the catalogue's serial product, picked in the drop-down the serial page reads.
    void pickSerialProduct()
    {
        writeCatalogueWithASerialProduct();
        ui.productCombobox->clear();
        ui.productCombobox->addItem(QStringLiteral("Lorvane-PB"));
    }

    // The serial product's entry as a check brings it, of version 1.1.
    static QByteArray serialEntry(const QString& zip)
    {
        return "<product id=\"Lorvane-PB\" zipfile=\"" + zip.toUtf8()
            + "\"><info><latestfw>1.1</latestfw></info><notes>Brand new.</notes>"
              "<connect><baudRate>19200</baudRate><dataBits>8</dataBits><parity>N</parity><stopBits>1</stopBits>"
              "<flowControl>OFF</flowControl></connect><file prefix=\"app\"><successMsg>Upgrade OK</successMsg>"
              "<command><text>#FW_UPGRADE</text><crlf>true</crlf></command></file></product>";
    }

    // What the page shows of its option lists: the label, and each list shown with its items and
    // the one chosen, or hidden.
    QStringList optionsShown() const
    {
        QStringList shown{ui.updateOptionLabel->text()};
        for (const QComboBox* list : {ui.updateOptionOne, ui.updateOptionTwo}) {
            if (!list->isVisibleTo(ui.updateConfigureTab) || !list->isEnabled()) {
                shown << "(hidden)";
                continue;
            }
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << (i == list->currentIndex() ? "[" + list->itemText(i) + "]" : list->itemText(i));
            shown << items.join(", ");
        }
        return shown;
    }

    // Lorvane-PB picked while the catalogue lacks it, as on a fresh install: "None", no port list.
    // A check brings its entry: the page shows its port list as a pick of the product shows it;
    // downloaded through the page ("Start"), the package goes to the port chosen in that list, the
    // second one listed, and the unit on the first hears nothing.
    void checkThenInstallOnTheChosenPort(const QByteArray& newer)
    {
        SerialPortLister::setSystemPortsListed(false);
        const auto listed = qScopeGuard([] { SerialPortLister::setSystemPortsListed(true); });
        SerialFwUnitSim first;
        SerialFwUnitSim chosen;
        QVERIFY(first.startPty());
        QVERIFY(chosen.startPty());
        // As on a fresh install: no port chosen before (an earlier function's pty may have had the
        // name one of these has now, and a list keeps the port chosen while it is still there).
        ui.updateOptionOne->clear();
        ui.productCombobox->clear();
        ui.productCombobox->addItem(QStringLiteral("Lorvane-PB"));
        FirmwareUpdateWin serial(&ui);
        const auto ended = qScopeGuard([&serial] { QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000); });
        connect(page, &UpdateTabControl::FirmwareUpdateSignal, &serial, [&serial](int code) {
            if (code == 1)
                serial.slot_ui_startUpgrading();
        });

        page->setRS232Product(QStringLiteral("Lorvane-PB"));
        QCOMPARE(optionsShown(), (QStringList{"None", "(hidden)", "(hidden)"}));
        QVERIFY(!ui.updateDLPlx->isEnabled());

        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), newer);
        ui.updateCheckLatest->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QVERIFY(shown("Success", "Successfully downloaded"));
        QCOMPARE(ui.updateLatestFirmware->text(), QStringLiteral("1.1"));
        const QStringList afterTheCheck = optionsShown();
        QCOMPARE(afterTheCheck, (QStringList{"Select COM Port", "[" + first.portName() + "], " + chosen.portName(),
                                             "(hidden)"}));
        page->setRS232Product(QStringLiteral("Lorvane-PB"));
        QCOMPARE(optionsShown(), afterTheCheck);

        ui.updateOptionOne->setCurrentIndex(1);
        const QByteArray image = binary(3000, 41);
        server.putFile(QStringLiteral("Download/Lorvane-PB_1.1.zip"),
                       zipBytes({{"fw/app_1.1.bin", image}, {"readme.txt", "1.1"}}));
        QVERIFY(ui.updateDLPlx->isEnabled());
        ui.updateDLPlx->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updatePlxInstall->isEnabled(), 20000);
        QCOMPARE(ui.updateOptionOne->currentText(), chosen.portName());

        QCOMPARE(install(ui.updatePlxInstall), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000);
        QVERIFY(shown("Status", "Update finished successfully."));
        QVERIFY(chosen.commandBytes().startsWith("#FW_UPGRADE"));
        QCOMPARE(chosen.transfers().size(), 1);
        QCOMPARE(chosen.transfers().at(0).data, image);
        QCOMPARE(first.received(), QByteArray());
    }

    // What a user or the program does to a page while its work runs: another product picked, the
    // page deleted, the program asked to quit.
    static void disturb(const QString& meanwhile, UpdateTabControl*& own)
    {
        if (meanwhile == "product") {
            own->setRS232Product(QStringLiteral("Kalvisk"));
        } else if (meanwhile == "delete") {
            delete own;
            own = nullptr;
        } else if (meanwhile == "quit") {
            QCoreApplication::quit();
        }
    }

    static QString notFoundText() { return QStringLiteral("Firmware file not found!!"); }

    bool shown(const QString& title, const QString& textPart)
    {
        for (const ScriptedDialogs::Shown& s : dialogs.shown())
            if (s.title == title && s.text.contains(textPart))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        initPlexaResources();
        setUpMainForm(ui, &window);
        Dialogs::setBackend(&dialogs);
        QVERIFY(server.start());
        Endpoints::setServer(server.url()); // read by the page's downloads when it is made
        page = new UpdateTabControl(&ui);
        QCOMPARE(ui.tabWidget->indexOf(ui.depUpdateTab), -1);
    }

    void cleanupTestCase()
    {
        delete page;
        Dialogs::setBackend(nullptr);
    }

    void init()
    {
        QDir(firmwareFolder()).removeRecursively();
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);
        dialogs.clear();
        handedOver.clear();
    }

    // The family code of each product; names are compared exactly.
    void familyCodes_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("code");
        const QList<QPair<QString, int>> rows{
            {"Kalvisk-PB", 1},  {"Rindale-RX", 1},     {"Perrick", 10},           {"HDMI Sorvane Plus", 11},
            {"Dunmarl-S", 11},  {"Rolvane Series", 12}, {"VGA to DVI Scaler", 13}, {"Jorvale", 14},
            {"Varrosk-EU", 20}, {"Korvina", 30},       {"Norrith", 40},           {"Cavrosh", 50},
            {"Caltor", 51},     {"korvina", 0},        {"Quillon", 0},            {"Rolvane series", 0}};
        for (const auto& row : rows)
            QTest::newRow(qPrintable(row.first)) << row.first << row.second;
    }

    void familyCodes()
    {
        QFETCH(QString, product);
        QFETCH(int, code);
        QCOMPARE(UpdateTabControl::firmwareCode(product), code);
    }

    // Equal versions (whatever the case and blanks) are green, a missing one thin red, differing
    // ones thick red with the latest version in red.
    void versionColours_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("border");
        QTest::addColumn<bool>("redLabel");
        QTest::newRow("same") << "v1.2" << " V1.2 " << "3px solid #0D9344" << false;
        QTest::newRow("unknown installed") << "x" << "1.2" << "1px solid #BB241C" << false;
        QTest::newRow("no latest") << "1.2" << "" << "1px solid #BB241C" << false;
        QTest::newRow("offline") << "" << "1.2" << "1px solid #BB241C" << false;
        QTest::newRow("older") << "1.1" << "1.2" << "3px solid #BB241C" << true;
    }

    void versionColours()
    {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(QString, border);
        QFETCH(bool, redLabel);
        ui.updateCurrentFirmware->setText(current);
        ui.updateLatestFirmware->setText(latest);
        page->setFirmwareColors();
        QVERIFY(ui.updateCurrentFirmwareBox->styleSheet().contains(border));
        QCOMPARE(ui.updateLatestFirmwareBox->styleSheet(), ui.updateCurrentFirmwareBox->styleSheet());
        QCOMPARE(ui.updateLatestFirmware->styleSheet().contains("#BB241C"), redLabel);
    }

    // What the page offers for a product: connected, offline, without updates, unknown.
    void productStates()
    {
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updateProductName->text(), QStringLiteral("Product: Korvina"));
        QCOMPARE(ui.updateMethod->text(), QStringLiteral("Update Method: USB"));
        QCOMPARE(ui.updateCurrentFirmware->text(), QStringLiteral("X"));
        QCOMPARE(ui.updateLatestFirmware->text(), QStringLiteral("1.2"));
        QCOMPARE(ui.updateNotes->toPlainText(), QStringLiteral("Power the unit.\n---\nFixes the link."));
        QVERIFY(ui.updateDLPlx->isEnabled() && ui.updateDLComp->isEnabled() && ui.updateBrowse->isEnabled());
        QVERIFY(!ui.updatePlxInstall->isEnabled());
        QCOMPARE(ui.updateDownloadedLabel->text(), QString());

        page->setOfflineDevice(QStringLiteral("Korvina"));
        QCOMPARE(ui.updateMethod->text(), QStringLiteral("Update Method: Disconnected"));
        QCOMPARE(ui.updateCurrentFirmware->text(), QString());
        QVERIFY(!ui.updateDLPlx->isEnabled() && !ui.updateBrowse->isEnabled() && !ui.updatePlxInstall->isEnabled());

        page->setUSBDevice(usbDevice("Orrelin")); // "noupdate"
        QVERIFY(!ui.updateDLPlx->isEnabled() && !ui.updateDLComp->isEnabled() && !ui.updateBrowse->isEnabled());
        QCOMPARE(ui.updateNotes->toPlainText(),
                 QStringLiteral("Firmware update functionality is currently unavailable in Plexa-T for this device."));

        page->setUSBDevice(usbDevice("Palomir")); // not in the catalogue
        QCOMPARE(ui.updateNotes->toPlainText(),
                 QStringLiteral("Firmware update functionality is currently unavailable for this device."));
        QVERIFY(!ui.updateDLPlx->isEnabled());

        _Device unit;
        unit.productName = QStringLiteral("Korvina");
        unit.firmwareVersion = QStringLiteral("1.2");
        page->setIPProduct(&unit);
        unit.productName = QStringLiteral("changed after the call");
        QCOMPARE(ui.updateMethod->text(), QStringLiteral("Update Method: Network"));
        QVERIFY(ui.updateCurrentFirmwareBox->styleSheet().contains("#0D9344"));
        QCOMPARE(ui.updateProductName->text(), QStringLiteral("Product: Korvina"));

        SerialPortEntry port;
        port.portName = QStringLiteral("/dev/pts/77");
        SerialPortLister::registerPort(port);
        page->setRS232Product(QStringLiteral("Kalvisk"));
        SerialPortLister::unregisterPort(port.portName);
        QVERIFY(ui.updateNotes->toPlainText().startsWith("1. Connect AC power to the unit and turn it ON."));
        QCOMPARE(ui.updateOptionLabel->text(), QStringLiteral("Select COM Port"));
        QVERIFY(ui.updateOptionOne->findText(port.portName) >= 0);

        page->setUSBProductChecked(QStringLiteral("anything"));
        QCOMPARE(ui.updateProductName_2->text(), QStringLiteral("Product: Cavrosh"));
        page->setCALTORDevice(QStringLiteral("Korvina"));
        QCOMPARE(ui.updateMethod_2->text(), QStringLiteral("Update Method: TCP"));
        QCOMPARE(ui.updateLatestFirmware_2->text(), QStringLiteral("1.2"));
        QCOMPARE(ui.updateNotes_2->toPlainText(), QStringLiteral("Fixes the link."));
    }

    // The catalogue's notes reach the page as its reader keeps them (64 KiB), not cut before they
    // are read, and show up to the bound on what is shown, where a last paragraph tells that they
    // go on: plain notes within it whole, markup notes up to it on the document written from
    // them; the instructions come first on both boxes.
    void notesShownUpToTheirBound()
    {
        const QString notice = QString::fromLatin1(NotesGoOnNotice);
        const QString plain = QStringLiteral("Line of notes. ").repeated(600).trimmed();
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Fixes the link.", plain.toUtf8()));
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updateNotes->toPlainText(), "Power the unit.\n---\n" + plain);
        page->setCALTORDevice(QStringLiteral("Korvina"));
        QCOMPARE(ui.updateNotes_2->toPlainText(), plain);
        QCOMPARE(ui.updateLatestFirmware->text(), QStringLiteral("1.2"));

        const QString longer = QStringLiteral("Line of notes. ").repeated(1000).trimmed();
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Fixes the link.", longer.toUtf8()));
        page->setUSBDevice(usbDevice("Korvina"));
        const QString cut = ui.updateNotes->toPlainText();
        QVERIFY2(cut.startsWith("Power the unit.\n---\nLine of notes. Line") && cut.endsWith(QChar(0x2026) + ("\n" + notice))
                     && cut.size() <= MaxNotesText,
                 qPrintable(cut.right(100)));

        const QByteArray markup = QByteArray("<p>Line of <b>notes</b>.</p>").repeated(2300);
        QVERIFY(markup.size() > 60000);
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Fixes the link.", "<![CDATA[" + markup + "]]>"));
        page->setUSBDevice(usbDevice("Korvina"));
        const QString shown = ui.updateNotes->toPlainText();
        QVERIFY2(shown.startsWith("Power the unit.\n---\nLine of notes.\nLine of notes.") && shown.endsWith(notice),
                 qPrintable(shown.left(100) + QStringLiteral(" ... ") + shown.right(100)));
        QVERIFY(shown.size() <= MaxNotesText + 20);
        page->setUSBProduct(QStringLiteral("Korvina"));
        QCOMPARE(ui.updateNotes_2->toPlainText(), shown);
        page->setCALTORDevice(QStringLiteral("Korvina"));
        const QString second = ui.updateNotes_2->toPlainText();
        QVERIFY(second.startsWith("Line of notes.\nLine of notes.") && second.endsWith(notice));
    }

    // What the catalogue says is shown as text: markup in it is no instruction to the window. As
    // rich text, "<img src=...>" had the window read the file it names (a FIFO held it for good).
    // The notes keep the markup a server wrote, and the image they name (600 pixels tall) is not read.
    void catalogueTextsAreShownAsText()
    {
        // The picture is named from the current folder: a value is at most 64 characters, which
        // the temporary folder's path alone may pass.
        QTemporaryDir images;
        QImage tall(8, 600, QImage::Format_RGB32);
        tall.fill(Qt::red);
        QVERIFY(tall.save(images.filePath("t.png")));
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(images.path()));
        const auto back = qScopeGuard([&cwd] { QDir::setCurrent(cwd); });
        const QByteArray markup = "<img src=\"t.png\">";
        {
            // Shown as rich text, the markup would load the picture.
            QLabel rich;
            rich.setTextFormat(Qt::RichText);
            rich.setText(QString::fromUtf8(markup));
            QVERIFY(rich.sizeHint().height() >= 600);
        }
        QByteArray catalogue = kCatalogue;
        catalogue.replace("<latestfw>1.2</latestfw>", "<latestfw><![CDATA[" + markup + "]]></latestfw>")
            .replace("Fixes the link.", "<![CDATA[" + markup + "]]>")
            .replace("Power the unit.", "<![CDATA[" + markup + "]]>");
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", catalogue);
        writeFile(packageOf("Korvina", "Korvina_1.2.zip"), "a package");
        QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.2.zip"));
        const QString text = QString::fromUtf8(markup);

        page->setUSBDevice(usbDevice("Korvina"));
        QVERIFY(ui.updateNotes->document()->size().height() < 100);
        QCOMPARE(ui.updateDownloadedLabel->text(), "Downloaded Version: " + text);
        for (QLabel* label : {ui.updateLatestFirmware, ui.updateDownloadedLabel})
            QVERIFY2(label->sizeHint().height() < 100, qPrintable(label->objectName()));
        page->setUSBProduct(QStringLiteral("Korvina"));
        QCOMPARE(ui.updateNotes_2->toPlainText(), ui.updateNotes->toPlainText());
        page->setCALTORDevice(QStringLiteral("Korvina"));
        QVERIFY(ui.updateNotes_2->document()->size().height() < 100);
        QVERIFY(ui.updateLatestFirmware_2->sizeHint().height() < 100);
    }

    // A downloaded package is unpacked into a fresh folder beside it, which replaces the program's
    // earlier unpack there whole, and the firmware file, byte for byte what unzip gives, goes to the
    // uploader.
    void installDownloadedPackage()
    {
        const QString zip = packageOf("Korvina", "Korvina_1.2.zip");
        makeZip(zip, {{"KVM_1.bin", "left by an earlier unpack"}});
        updateDownloadManager earlier(&ui);
        QVERIFY(earlier.unzip(zip));
        QVERIFY(QFileInfo::exists(packageOf("Korvina", "Korvina_1.2/KVM_1.bin")));
        downloaded("Korvina", "Korvina_1.2.zip", {{"fw/KVM_2.bin", binary(300000, 1)}, {"readme.txt", "read me"}});
        page->setUSBDevice(usbDevice("Korvina"));
        QVERIFY(ui.updatePlxInstall->isEnabled());
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.2"));

        QCOMPARE(install(ui.updatePlxInstall), 30);
        const QString chosen = QDir::toNativeSeparators(packageOf("Korvina", "Korvina_1.2/KVM_2.bin"));
        QCOMPARE(handedOver, chosen);
        QCOMPARE(ui.updateFilename->text(), QString()); // nothing browsed: nothing for "Install from File"
        QCOMPARE(PlexaTest::readFile(chosen), unzipEntry(zip, "fw/KVM_2.bin"));
        QVERIFY(!QFileInfo::exists(packageOf("Korvina", "Korvina_1.2/KVM_1.bin")));
        QCOMPARE(ui.updateBar->value(), 0);
    }

    // An install that cannot find its file or unpack its package stops with a message; only the
    // serial firmware page, which unpacks by itself, is handed the package.
    void installFailures()
    {
        page->setUSBDevice(usbDevice("Korvina"));
        writeFile(packageOf("Korvina", "Korvina_1.2.zip"), "not an archive at all");
        QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.2.zip"));
        QCOMPARE(install(ui.updatePlxInstall), -1);
        QVERIFY(shown("Warning", "The firmware package could not be unpacked"));

        // A package whose directory counts more entries than the reader takes: told why, nothing
        // emitted, and the folder of an earlier unpack left as it was, with nothing beside it.
        dialogs.clear();
        QMap<QString, QByteArray> crowded{{"KVM_2.bin", binary(100, 7)}};
        for (uint i = 0; i < ZipMaxEntries; ++i)
            crowded.insert(QString("docs/page%1.txt").arg(i), "x");
        downloaded("Korvina", "Korvina_1.2.zip", crowded);
        writeFile(packageOf("Korvina", "Korvina_1.2/KVM_1.bin"), "an earlier unpack");
        QCOMPARE(install(ui.updatePlxInstall), -1);
        QVERIFY(shown("Warning", QString("The firmware package could not be unpacked: the package holds more than %1 "
                                         "files and folders; a firmware package holds far fewer.")
                                     .arg(ZipMaxEntries)));
        QCOMPARE(QDir(packageOf("Korvina", "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"Korvina_1.2", "Korvina_1.2.zip"}));
        QCOMPARE(QDir(packageOf("Korvina", "Korvina_1.2")).entryList(QDir::Files), QStringList{"KVM_1.bin"});

        dialogs.clear();
        downloaded("Korvina", "Korvina_1.2.zip", {{"readme.txt", "no firmware"}});
        QCOMPARE(install(ui.updatePlxInstall), -1);
        QVERIFY(shown("Status", "Firmware file not found!!"));

        dialogs.clear();
        QFile::remove(packageOf("Korvina", "Korvina_1.2.zip"));
        ui.updateFilename->clear();
        QCOMPARE(install(ui.updateFileInstall), -1);
        QVERIFY(shown("Status", "Firmware file not found!!"));

        const QString serial = packageOf("Kalvisk", "Kalvisk_4.zip");
        downloaded("Kalvisk", "Kalvisk_4.zip", {{"Kalvisk.bin", binary(100, 2)}});
        // The serial Install goes only to a port the page lists, whatever ports the machine has.
        SerialPortEntry port;
        port.portName = QStringLiteral("/dev/pts/77");
        SerialPortLister::registerPort(port);
        const auto unlisted = qScopeGuard([&port] { SerialPortLister::unregisterPort(port.portName); });
        page->setRS232Product(QStringLiteral("Kalvisk"));
        QCOMPARE(install(ui.updatePlxInstall), 1);
        QCOMPARE(handedOver, QDir::toNativeSeparators(serial));
    }

    // A package whose end record counts one entry fewer than its directory holds (`unzip -t`
    // refuses it) is refused with the reader's reason, as the download's check refuses it: nothing
    // emitted, nothing unpacked (the firmware file it does count included), and the folder of an
    // earlier unpack left as it was.
    void installRefusesAShortCountedPackage()
    {
        const QString zip = packageOf("Korvina", "Korvina_1.2.zip");
        makeZip(zip, {{"fw/KVM_2.bin", binary(3000, 1)}, {"readme.txt", "read me"}});
        QByteArray bytes = PlexaTest::readFile(zip);
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        bytes[end + 8] = bytes[end + 10] = char(1);
        writeFile(zip, bytes);
        QVERIFY(PlexaTest::recordDownload("Korvina", "Korvina_1.2.zip"));
        writeFile(packageOf("Korvina", "Korvina_1.2/KVM_1.bin"), "an earlier unpack");
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(install(ui.updatePlxInstall), -1);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).text, QStringLiteral("The firmware package could not be unpacked: the package "
                                                            "is damaged or not a ZIP archive (code 6)."));
        QCOMPARE(QDir(packageOf("Korvina", "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"Korvina_1.2", "Korvina_1.2.zip"}));
        QCOMPARE(QDir(packageOf("Korvina", "Korvina_1.2")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"KVM_1.bin"});
        QCOMPARE(PlexaTest::readFile(packageOf("Korvina", "Korvina_1.2/KVM_1.bin")), QByteArray("an earlier unpack"));
    }

    // A package of tens of MiB unpacks off the window's thread: the window's timers run while it
    // does (each row acts on the first turn that finds the unpacking under way), and what happens
    // meanwhile does no harm: a second Install is ignored, another product picked ends the Install,
    // a page deleted or a program closing is never touched again, and either page's Browse (which
    // writes the field the Install hands over in) is told the update runs. The package's folder
    // comes out whole, with nothing beside it (a program closing stops the unpack: none, then). A loaded machine may keep the window's thread from its timer
    // for the whole unpack: the Install is then tried again on a fresh page, up to five times
    // (with the unpack back on the window's thread no try sees it).
    void installWhileTheWindowRuns_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("code"); // emitted; -1 for none
        QTest::newRow("nothing") << "nothing" << 30;
        QTest::newRow("Install again") << "install" << 30;
        QTest::newRow("Browse on either page") << "browse" << 30;
        QTest::newRow("another product") << "product" << -1;
        QTest::newRow("page deleted") << "delete" << -1;
        QTest::newRow("program closing") << "quit" << -1;
    }
    void installWhileTheWindowRuns()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, code);
        largeKorvinaPackage();

        std::unique_ptr<QMainWindow> ownWindow;
        Ui_MainUI form;
        UpdateTabControl* own = nullptr;
        const auto tidy = qScopeGuard([&own] { delete own; });
        std::unique_ptr<QSignalSpy> emitted;
        const bool acted = PlexaTest::actWhileUnderway(
            [&] {
                delete own;
                ownWindow = std::make_unique<QMainWindow>();
                setUpMainForm(form, ownWindow.get());
                own = new UpdateTabControl(&form);
                own->setUSBDevice(usbDevice("Korvina"));
                QVERIFY(form.updatePlxInstall->isEnabled());
                emitted = std::make_unique<QSignalSpy>(own, SIGNAL(FirmwareUpdateSignal(int)));
                connect(own, &UpdateTabControl::FirmwareUpdateSignal, this,
                        [this, &form] { handedOver = form.updateFilename->text(); });
            },
            [&] {
                form.updatePlxInstall->click();
                if (meanwhile == "quit")
                    PlexaTest::finishQuit();
            },
            [&] { return !QDir(packageOf("Korvina", "")).entryList(QDir::Dirs).filter(".unpacking-").isEmpty(); },
            [&] {
                if (meanwhile == "install") {
                    form.updatePlxInstall->click();
                    form.updateFileInstall->setEnabled(true);
                    form.updateFileInstall->click();
                } else if (meanwhile == "browse") {
                    // Either would write the field the Install hands its file over in: refused
                    // before a file is asked for.
                    QVERIFY(QMetaObject::invokeMethod(own, "updateSelectBrowse"));
                    pickFirmwarePackage(ownWindow.get(), &form);
                } else {
                    disturb(meanwhile, own);
                }
            });

        QVERIFY2(acted, "the window's timer did not run while the package unpacked");
        QCOMPARE(emitted->size(), code == -1 ? 0 : 1);
        if (code != -1) {
            QCOMPARE(emitted->at(0).at(0).toInt(), code);
            QCOMPARE(handedOver, QDir::toNativeSeparators(packageOf("Korvina", "Korvina_1.2/KVM_2.bin")));
        }
        QVERIFY2(dialogs.shown().isEmpty(), qPrintable(dialogs.shown().value(0).text));
        if (meanwhile == "product")
            QCOMPARE(form.updateProductName->text(), QStringLiteral("Product: Kalvisk"));
        const QStringList standing =
            QDir(packageOf("Korvina", "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // A program closing stops the unpack where it is: no folder, unless the unpack ended first.
        if (meanwhile == "quit" && standing == QStringList{"Korvina_1.2.zip"})
            return;
        QCOMPARE(standing, (QStringList{"Korvina_1.2", "Korvina_1.2.zip"}));
        QCOMPARE(PlexaTest::readFile(packageOf("Korvina", "Korvina_1.2/KVM_2.bin")), binary(3000, 1));
    }

    // While the package unpacks, the option lists the uploader reads are held: the Rolvane Series'
    // MAC part, chosen by the firmware type shown at the click, is handed over with that type
    // still chosen, and the lists are free again once the Install has handed over.
    void rolvaneChoicesHeldWhileThePackageUnpacks()
    {
        QMap<QString, QByteArray> files{{"APP_3.hex", "app"}, {"MAC_3.hex", "mac"}};
        for (int i = 0; i < 3; ++i)
            files.insert(QString("fill%1.dat").arg(i), QByteArray(16 * 1024 * 1024, '\0'));
        downloaded("Rolvane Series", "Rolvane_3.zip", files);

        std::unique_ptr<QSignalSpy> emitted;
        QStringList handedOverWith;
        QList<bool> enabledMeanwhile;
        const QMetaObject::Connection reader =
            connect(page, &UpdateTabControl::FirmwareUpdateSignal, this, [this, &handedOverWith] {
                handedOverWith = QStringList{ui.updateFilename->text(), ui.updateOptionOne->currentText()};
            });
        const auto unread = qScopeGuard([&reader] { disconnect(reader); });
        const bool acted = PlexaTest::actWhileUnderway(
            [&] {
                page->setUSBDevice(usbDevice("Rolvane Series"));
                ui.updateOptionOne->setCurrentText(QStringLiteral("MAC"));
                emitted = std::make_unique<QSignalSpy>(page, SIGNAL(FirmwareUpdateSignal(int)));
            },
            [&] { ui.updatePlxInstall->click(); },
            [&] {
                return !QDir(packageOf("Rolvane Series", "")).entryList(QDir::Dirs).filter(".unpacking-").isEmpty();
            },
            [&] { enabledMeanwhile = {ui.updateOptionOne->isEnabled(), ui.updateOptionTwo->isEnabled()}; });

        QVERIFY2(acted, "the window's timer did not run while the package unpacked");
        QCOMPARE(enabledMeanwhile, (QList<bool>{false, false}));
        QCOMPARE(emitted->size(), 1);
        QCOMPARE(emitted->at(0).at(0).toInt(), 12);
        QCOMPARE(handedOverWith,
                 (QStringList{QDir::toNativeSeparators(packageOf("Rolvane Series", "Rolvane_3/MAC_3.hex")), "MAC"}));
        QVERIFY(ui.updateOptionOne->isEnabled() && ui.updateOptionTwo->isEnabled());
    }

    // The folder is the package flattened: a firmware file that two of the package's files landed
    // on is only the last of them, which need not be the image the catalogue's prefix means, and
    // Install refuses it, naming it, as it does two files the prefix fits in any letter case. Two
    // files of a name no prefix chooses install as before.
    void installWithTwoFilesOfOneName_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("firmwareType"); // Rolvane's
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("told"); // the warning; for an Install, the file chosen
        QTest::newRow("firmware file twice")
            << "Korvina" << "" << QStringList{"fw/KVM_2.bin", "old/KVM_2.bin", "readme.txt"} << -1
            << "The firmware package could not be installed: it holds 2 files named KVM_2.bin.";
        QTest::newRow("numbered part twice")
            << "Rolvane Series" << "MAC" << QStringList{"APP_3.hex", "MAC_3.hex", "old/MAC_3.hex"} << -1
            << "The firmware package could not be installed: it holds 2 files named MAC_3.hex.";
        QTest::newRow("notes twice") << "Korvina" << "" << QStringList{"fw/KVM_2.bin", "readme.txt", "docs/readme.txt"}
                                     << 30 << "Korvina_1.2/KVM_2.bin";
        // Which of two files with the prefix a listing gives last is chance.
        QTest::newRow("two firmware files")
            << "Korvina" << "" << QStringList{"KVM_2.bin", "old/KVM_1.bin", "readme.txt"} << -1
            << "The firmware package could not be installed: it holds 2 files named KVM_*: KVM_1.bin and KVM_2.bin.";
        // Letter case tells no names apart: a prefix fits a file in any case.
        QTest::newRow("two firmware files in two letter cases")
            << "Korvina" << "" << QStringList{"KVM_2.bin", "kvm_1.bin", "readme.txt"} << -1
            << "The firmware package could not be installed: it holds 2 files named KVM_*: KVM_2.bin and kvm_1.bin.";
        QTest::newRow("the firmware file in another letter case")
            << "Korvina" << "" << QStringList{"fw/kvm_2.bin", "readme.txt"} << 30 << "Korvina_1.2/kvm_2.bin";
        QTest::newRow("numbered part in another letter case")
            << "Rolvane Series" << "MAC" << QStringList{"APP_3.hex", "mac_3.hex"} << 12 << "Rolvane_3/mac_3.hex";
    }
    void installWithTwoFilesOfOneName()
    {
        QFETCH(QString, product);
        QFETCH(QString, firmwareType);
        QFETCH(QStringList, files);
        QFETCH(int, code);
        QFETCH(QString, told);
        QMap<QString, QByteArray> contents;
        for (int i = 0; i < files.size(); ++i)
            contents.insert(files.at(i), binary(1000, i));
        const QString zip = packageOf(product, product == "Korvina" ? "Korvina_1.2.zip" : "Rolvane_3.zip");
        downloaded(product, QFileInfo(zip).fileName(), contents);
        page->setUSBDevice(usbDevice(product));
        if (!firmwareType.isEmpty())
            ui.updateOptionOne->setCurrentText(firmwareType);
        ui.updateFilename->clear();
        QCOMPARE(install(ui.updatePlxInstall), code);
        if (code == -1) {
            QCOMPARE(dialogs.shown().size(), 1);
            QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(dialogs.shown().at(0).text, told);
            QVERIFY(!ui.updateFilename->text().endsWith(".bin") && !ui.updateFilename->text().endsWith(".hex"));
        } else {
            QVERIFY(dialogs.shown().isEmpty());
            QCOMPARE(handedOver, QDir::toNativeSeparators(packageOf(product, told)));
        }
    }

    // The serial firmware page starts no install of its own while this page unpacks a package
    // (both unpack into the product folders): it is told the update is running and unpacks
    // nothing, and this page's Install goes on.
    void serialPageStartWhileThePageUnpacks()
    {
        largeKorvinaPackage();

        std::unique_ptr<QMainWindow> ownWindow;
        Ui_MainUI form;
        UpdateTabControl* own = nullptr;
        std::unique_ptr<FirmwareUpdateWin> serial;
        const auto tidy = qScopeGuard([&own, &serial] {
            serial.reset();
            delete own;
        });
        std::unique_ptr<QSignalSpy> emitted;
        std::unique_ptr<QSignalSpy> statuses;
        const bool acted = PlexaTest::actWhileUnderway(
            [&] {
                serial.reset();
                delete own;
                ownWindow = std::make_unique<QMainWindow>();
                setUpMainForm(form, ownWindow.get());
                own = new UpdateTabControl(&form);
                own->setUSBDevice(usbDevice("Korvina"));
                serial = std::make_unique<FirmwareUpdateWin>(&form);
                form.productCombobox->addItem(QStringLiteral("Lorvane"));
                emitted = std::make_unique<QSignalSpy>(own, SIGNAL(FirmwareUpdateSignal(int)));
                connect(own, &UpdateTabControl::FirmwareUpdateSignal, this,
                        [this, &form] { handedOver = form.updateFilename->text(); });
                statuses = std::make_unique<QSignalSpy>(form.statusBar, &QStatusBar::messageChanged);
            },
            [&] { form.updatePlxInstall->click(); },
            [&] { return !QDir(packageOf("Korvina", "")).entryList(QDir::Dirs).filter(".unpacking-").isEmpty(); },
            [&] { serial->slot_ui_startUpgrading(); });

        QVERIFY2(acted, "the window's timer did not run while the package unpacked");
        QVERIFY(statuses->contains(QVariantList{QStringLiteral("A firmware update is already running.")}));
        QVERIFY(!serial->isUpgrading());
        QVERIFY(!QFileInfo::exists(firmwareFolder() + "/Lorvane"));
        QCOMPARE(emitted->size(), 1);
        QCOMPARE(handedOver, QDir::toNativeSeparators(packageOf("Korvina", "Korvina_1.2/KVM_2.bin")));
    }

    // A second Install while the serial page's upload runs (its worker thread reads the package's
    // folder) asks first: it is told the update is running and unpacks nothing, so the folder the
    // upload reads from stays as it was (another package having taken the name meanwhile), and the
    // unit gets the first package's image.
    void installWhileASerialUploadRuns()
    {
        pickSerialProduct();
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        FirmwareUpdateWin serial(&ui);
        const auto ended = qScopeGuard([&serial] { QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000); });
        // As the window routes the family code.
        connect(page, &UpdateTabControl::FirmwareUpdateSignal, &serial, [&serial](int code) {
            if (code == 1)
                serial.slot_ui_startUpgrading();
        });
        const QString zip = packageOf("Lorvane-PB", "Lorvane-PB_v2.zip");
        const QByteArray firstImage = binary(3000, 8);
        downloaded("Lorvane-PB", "Lorvane-PB_v2.zip", {{"fw/app_v2.bin", firstImage}, {"readme.txt", "notes"}});
        page->setRS232Product(QStringLiteral("Lorvane-PB"));
        ui.updateOptionOne->clear();
        ui.updateOptionOne->addItem(unit.portName());

        QCOMPARE(install(ui.updatePlxInstall), 1);
        QVERIFY(serial.isUpgrading());
        const QString folder = packageOf("Lorvane-PB", "Lorvane-PB_v2");
        QCOMPARE(QDir::cleanPath(serial.extractFolder()), QDir::cleanPath(folder));
        const auto snapshot = [&folder] {
            QStringList state;
            struct stat st;
            if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
                state << QString("folder inode %1").arg(st.st_ino);
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
                if (::stat(QFile::encodeName(file.filePath()).constData(), &st) == 0)
                    state << QString("%1 inode %2 %3 ns %4")
                                 .arg(file.fileName())
                                 .arg(st.st_ino)
                                 .arg(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
                                 .arg(QString::fromLatin1(PlexaTest::readFile(file.filePath()).toHex().left(64)));
            }
            return state;
        };
        const QStringList before = snapshot();
        QCOMPARE(before.size(), 4); // the folder, its two files and the unpack's marker

        downloaded("Lorvane-PB", "Lorvane-PB_v2.zip", {{"fw/app_v2.bin", binary(3000, 9)}});
        QSignalSpy statuses(ui.statusBar, &QStatusBar::messageChanged);
        const int again = install(ui.updatePlxInstall);
        QCOMPARE(snapshot().join("\n"), before.join("\n"));
        QCOMPARE(QDir(packageOf("Lorvane-PB", "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"Lorvane-PB_v2", "Lorvane-PB_v2.zip"}));
        QVERIFY2(statuses.contains(QVariantList{QStringLiteral("A firmware update is already running.")}),
                 qPrintable(ui.statusBar->currentMessage()));
        QCOMPARE(again, -1);

        QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000);
        QCOMPARE(unit.transfers().size(), 1);
        QCOMPARE(unit.transfers().at(0).data, firstImage);
        QVERIFY(shown("Status", "Update finished successfully."));
    }

    // An Install takes the serial port, and the Rolvane Series its firmware type and unit, only from a
    // list the page shows: a list hidden (holding the ports of the pick all the same), empty (no port
    // listed at the pick), with nothing chosen or disabled is refused with words before anything is
    // unpacked, and no unit hears a byte.
    void installTakesOnlyAShownChoice_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("told");
        const QString port = QStringLiteral("Choose the serial port the unit is connected to.");
        QTest::newRow("ports hidden") << "Lorvane-PB" << "hidden" << port;
        QTest::newRow("no port listed") << "Lorvane-PB" << "empty" << port;
        QTest::newRow("no port chosen") << "Lorvane-PB" << "none chosen" << port;
        QTest::newRow("ports disabled") << "Lorvane-PB" << "disabled" << port;
        QTest::newRow("Rolvane lists hidden") << "Rolvane Series" << "hidden"
                                              << "Choose the product type and the firmware type.";
    }
    void installTakesOnlyAShownChoice()
    {
        QFETCH(QString, product);
        QFETCH(QString, list);
        QFETCH(QString, told);
        SerialPortLister::setSystemPortsListed(false);
        const auto restore = qScopeGuard([this] {
            SerialPortLister::setSystemPortsListed(true);
            ui.updateOptionOne->setEnabled(true);
        });
        SerialFwUnitSim first;
        SerialFwUnitSim second;
        FirmwareUpdateWin serial(&ui);
        connect(page, &UpdateTabControl::FirmwareUpdateSignal, &serial, [&serial](int code) {
            if (code == 1)
                serial.slot_ui_startUpgrading();
        });
        const auto ended = qScopeGuard([&serial] { QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000); });
        QString unpacked;
        if (product == "Lorvane-PB") {
            pickSerialProduct();
            downloaded(product, "Lorvane-PB_v2.zip", {{"fw/app_v2.bin", binary(3000, 42)}});
            unpacked = packageOf(product, "Lorvane-PB_v2");
            // With no port on the machine the pick lists none; the units come after it.
            if (list != "empty")
                QVERIFY(first.startPty() && second.startPty());
            page->setRS232Product(product);
            if (list == "empty")
                QVERIFY(first.startPty() && second.startPty());
            QCOMPARE(ui.updateOptionLabel->text(), QStringLiteral("Select COM Port"));
        } else {
            downloaded(product, "Rolvane_3.zip", {{"APP_3.hex", "app"}, {"MAC_3.hex", "mac"}});
            unpacked = packageOf(product, "Rolvane_3");
            page->setUSBDevice(usbDevice(product));
            ui.updateOptionTwo->hide();
        }
        QVERIFY(!ui.updateOptionOne->isHidden());
        if (list == "hidden")
            ui.updateOptionOne->hide();
        else if (list == "none chosen")
            ui.updateOptionOne->setCurrentIndex(-1);
        else if (list == "disabled")
            ui.updateOptionOne->setEnabled(false);
        QCOMPARE(ui.updateOptionOne->count(), list == "empty" ? 0 : 2);

        QCOMPARE(install(ui.updatePlxInstall), -1);
        QCOMPARE(ui.statusBar->currentMessage(), told);
        QVERIFY(dialogs.shown().isEmpty());
        QVERIFY(!serial.isUpgrading());
        QVERIFY(!QFileInfo::exists(unpacked));
        QCOMPARE(first.received(), QByteArray());
        QCOMPARE(second.received(), QByteArray());
    }

    // A package named like its product, browsed on the second Update page (which copies it into the
    // firmware folder's root, beside the product's folder), installs beside that folder: the
    // product's downloaded package and its unpack stay byte for byte, and what Install hands on is
    // the browsed package's, to a family given the unpacked folder as to the serial page, which
    // unpacks the package again into the product's folder and uploads its image.
    void installAPackageNamedLikeItsProduct_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("code");
        QTest::newRow("a family given the folder") << "Jovaris" << 40;
        QTest::newRow("the serial page") << "Lorvane-PB" << 1;
    }
    void installAPackageNamedLikeItsProduct()
    {
        QFETCH(QString, product);
        QFETCH(int, code);
        writeCatalogueWithASerialProduct();
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        FirmwareUpdateWin serial(&ui);
        const auto ended = qScopeGuard([&serial] { QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000); });
        ui.productCombobox->clear();
        ui.productCombobox->addItem(product);

        // The product's downloaded package, installed: its unpack beside it.
        const QString downloaded = packageOf(product, product == "Jovaris" ? "Jovaris_7.zip" : "Lorvane-PB_v2.zip");
        makeZip(downloaded, {{"fw/app_v1.bin", binary(4000, 1)}, {"main.bin", binary(3000, 2)}});
        QVERIFY(PlexaTest::recordDownload(product, QFileInfo(downloaded).fileName()));
        if (product == "Jovaris") {
            page->setUSBSerialDevice(usbDevice(product));
            ui.updateFilename->setText(downloaded);
            QCOMPARE(install(ui.updateFileInstall), code);
        } else {
            page->setRS232Product(product);
            QCOMPARE(install(ui.updatePlxInstall), code); // the serial page is not listening yet
        }
        const QString productFolder = packageOf(product, "");
        QVERIFY(QFileInfo(packageOf(product, QFileInfo(downloaded).completeBaseName())).isDir());
        // The serial page unpacks into the product's folder, under the package's name.
        const QStringList before = treeOf(productFolder, {product});

        connect(page, &UpdateTabControl::FirmwareUpdateSignal, &serial, [&serial](int routed) {
            if (routed == 1)
                serial.slot_ui_startUpgrading();
        });
        ui.updateOptionOne->clear();
        ui.updateOptionOne->addItem(unit.portName());
        QTemporaryDir elsewhere;
        const QByteArray image = binary(5000, 3);
        makeZip(elsewhere.filePath(product + ".zip"), {{"fw/app_v2.bin", image}, {"main.bin", image}});
        dialogs.answerPath(elsewhere.filePath(product + ".zip"));
        pickFirmwarePackage(&window, &ui);
        QCOMPARE(ui.updateFilename_2->text(), QDir::toNativeSeparators(firmwareFolder() + "/" + product + ".zip"));
        QCOMPARE(install(ui.updatePlxInstall_3), code);

        QCOMPARE(treeOf(productFolder, {product}), before);
        QCOMPARE(unpackWorkLeftIn(firmwareFolder()), QStringList());
        const QString beside = QDir::toNativeSeparators(firmwareFolder() + "/" + product + " (unpacked)");
        QCOMPARE(PlexaTest::readFile(beside + "/main.bin"), image);
        if (product == "Jovaris") {
            QCOMPARE(ui.firmwareFolder->text(), beside);
            return;
        }
        QCOMPARE(serial.extractFolder(), QDir::toNativeSeparators(productFolder + product));
        QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000);
        QCOMPARE(unit.transfers().size(), 1);
        QCOMPARE(unit.transfers().at(0).data, image);
    }

    // The second pages' Browse copies into the firmware folder, where the settings and the products
    // catalogue live: a chosen file of one of their names is refused, and they stay as they were.
    void browseLeavesTheProgramsOwnFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the catalogue") << "firmwareUpgradeTabInfo.xml";
        QTest::newRow("the catalogue's last good copy") << "firmwareUpgradeTabInfoOK.xml";
        QTest::newRow("the catalogue being downloaded") << "firmwareUpgradeTabInfoIN.xml";
        QTest::newRow("the settings") << "VelmoPersistent.xml";
    }
    void browseLeavesTheProgramsOwnFiles()
    {
        QFETCH(QString, name);
        const QString own = firmwareFolder() + "/" + name;
        writeFile(own, "<kept/>");
        QTemporaryDir elsewhere;
        makeZip(elsewhere.filePath(name), {{"main.bin", binary(3000, 2)}});
        ui.updateFilename->setText("before");
        dialogs.answerPath(elsewhere.filePath(name));
        pickFirmwarePackage(&window, &ui);
        QCOMPARE(PlexaTest::readFile(own), QByteArray("<kept/>"));
        QCOMPARE(ui.updateFilename->text(), QStringLiteral("before"));
        QVERIFY(shown("I/O Error", "the program keeps its own file of that name there."));
    }

    // The page tells "Downloaded" and offers the download's Install only for the package the program
    // downloaded, as its record describes it and still as it came: a file merely standing at the
    // catalogue's name (a browsed copy, the user's own) is no download, nor is the download written
    // over since; one changed in place with its size and time kept is refused at Install, nothing
    // handed on. A download recorded by an earlier version, which kept only names, is installed as
    // before. The catalogue names Korvina_1.2.zip, version 1.2, for Korvina and for two products
    // whose names hold "/", whose folder the download makes as folders inside the firmware folder.
    void downloadedIsWhatTheProgramDownloaded_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("standing");
        QTest::addColumn<QString>("label");  // what the page says was downloaded
        QTest::addColumn<QString>("button"); // the download's Install: its text, empty when not offered
        QTest::addColumn<QString>("outcome"); // of a click on it: the image handed on, or what is told
        const QString notFound = QStringLiteral("Firmware file not found!!");
        const QString changed = QStringLiteral("The downloaded package is no longer as it was downloaded.");
        const QString kvm = QStringLiteral("Korvina");
        QTest::newRow("the recorded download") << kvm << "recorded" << "Downloaded Version: 1.2" << "Install" << "KVM_2.bin";
        QTest::newRow("a download recorded by an earlier version")
            << kvm << "earlier" << "Downloaded Version: 1.2" << "Install" << "KVM_2.bin";
        QTest::newRow("a file at the catalogue's name, not downloaded") << kvm << "unrecorded" << "" << "" << notFound;
        QTest::newRow("the recorded download, written over since") << kvm << "rewritten" << "" << "" << notFound;
        QTest::newRow("the recorded download, replaced by another file") << kvm << "replaced" << "" << "" << notFound;
        QTest::newRow("the recorded download, changed with its size and time kept")
            << kvm << "changed in place" << "Downloaded Version: 1.2" << "Install" << changed;
        QTest::newRow("a damaged record") << kvm << "damaged" << "" << "" << notFound;
        QTest::newRow("an older recorded download, a file at the catalogue's name")
            << kvm << "older" << "Downloaded Version: 1.1 (Deprecated)" << "Install Deprecated" << "KVM_1.bin";
        QTest::newRow("the catalogue's package at another version")
            << kvm << "other version" << "Downloaded Version: 1.1 (Deprecated)" << "Install Deprecated" << "KVM_2.bin";
        for (const QString product : {"VGA w/Audio to HDMI Scaler", "Booster for HDMI w/EDID Sorvane"}) {
            QTest::newRow(qPrintable("the recorded download of " + product))
                << product << "recorded" << "Downloaded Version: 1.2" << "Install" << "KVM_2.bin";
            QTest::newRow(qPrintable("a download of " + product + " recorded by an earlier version"))
                << product << "earlier" << "Downloaded Version: 1.2" << "Install" << "KVM_2.bin";
            QTest::newRow(qPrintable("a file at the catalogue's name for " + product + ", not downloaded"))
                << product << "unrecorded" << "" << "" << notFound;
        }
    }
    void downloadedIsWhatTheProgramDownloaded()
    {
        QFETCH(QString, product);
        QFETCH(QString, standing);
        QFETCH(QString, label);
        QFETCH(QString, button);
        QFETCH(QString, outcome);
        const QString zip = packageOf(product, "Korvina_1.2.zip");
        makeZip(zip, {{"fw/KVM_2.bin", binary(3000, 1)}});
        if (standing == "recorded" || standing == "rewritten" || standing == "replaced" || standing == "changed in place"
            || standing == "damaged") {
            QVERIFY(PlexaTest::recordDownload(product, "Korvina_1.2.zip", "Korvina_1.2.zip", "1.2"));
        } else if (standing == "earlier") {
            updateXMLManager earlier(nullptr);
            QVERIFY(earlier.updateDownloadListXML(product, earlier.catalogueDownload(product)));
        } else if (standing == "older") {
            makeZip(packageOf(product, "Korvina_1.1.zip"), {{"KVM_1.bin", binary(2000, 2)}});
            QVERIFY(PlexaTest::recordDownload(product, "Korvina_1.1.zip", "Korvina_1.1.zip", "1.1"));
        } else if (standing == "other version") {
            QVERIFY(PlexaTest::recordDownload(product, "Korvina_1.2.zip", "Korvina_1.2.zip", "1.1"));
        }
        if (standing == "rewritten") {
            makeZip(zip, {{"fw/KVM_2.bin", binary(3000, 1)}, {"extra.txt", "more"}});
        } else if (standing == "replaced") {
            QFile::remove(zip);
            makeZip(zip, {{"fw/KVM_2.bin", binary(3000, 1)}});
        } else if (standing == "changed in place") {
            struct stat before;
            QCOMPARE(::stat(QFile::encodeName(zip).constData(), &before), 0);
            QFile file(zip);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            bytes[bytes.indexOf("KVM_2") + 4] = '3'; // the name in the local header: "fw/KVM_3.bin"
            QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
            file.close();
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(zip).constData(), times, 0), 0);
        } else if (standing == "damaged") {
            QByteArray settings = PlexaTest::readFile(myXMLManager::settingsFilePath());
            settings.replace("size=\"", "size=\"x");
            writeFile(myXMLManager::settingsFilePath(), settings);
        }

        page->setUSBDevice(usbDevice(product));
        QCOMPARE(ui.updateDownloadedLabel->text(), label);
        QCOMPARE(ui.updatePlxInstall->isEnabled(), !button.isEmpty());
        if (!button.isEmpty())
            QCOMPARE(ui.updatePlxInstall->text(), button);
        const QStringList before = QDir(packageOf(product, "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const int code = install(ui.updatePlxInstall); // clicked all the same
        if (outcome.endsWith(".bin")) {
            QCOMPARE(code, UpdateTabControl::firmwareCode(product));
            QVERIFY2(handedOver.endsWith(outcome), qPrintable(handedOver));
            return;
        }
        QCOMPARE(code, -1);
        QVERIFY2(shown(outcome == notFoundText() ? "Status" : "Warning", outcome),
                 qPrintable(dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().text));
        // Nothing was unpacked.
        QCOMPARE(QDir(packageOf(product, "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    // With only an older download of the product, that package is installed.
    void installDeprecated()
    {
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Korvina_1.2.zip", "Korvina_1.1.zip").replace(">1.2<", ">1.1<"));
        updateXMLManager xml(&ui);
        xml.setupFirmwareFolder();
        QVERIFY(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))));
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);
        makeZip(packageOf("Korvina", "Korvina_1.1.zip"), {{"KVM_1.bin", binary(1000, 3)}});

        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updatePlxInstall->text(), QStringLiteral("Install Deprecated"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.1 (Deprecated)"));
        QCOMPARE(install(ui.updatePlxInstall), 30);
        QCOMPARE(handedOver, QDir::toNativeSeparators(packageOf("Korvina", "Korvina_1.1/KVM_1.bin")));

        // A stored record without a version it can show leaves the label empty, not with the
        // version shown before.
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Korvina_1.2.zip", "Korvina_1.1.zip").replace(">1.2<", "><b>1.1</b><"));
        QVERIFY(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))));
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updatePlxInstall->text(), QStringLiteral("Install Deprecated"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QString());
    }

    // The whole-package families get the unpacked folder; no file is chosen.
    void installWholePackage()
    {
        const QString zip = packageOf("Jovaris", "Jovaris_7.zip");
        makeZip(zip, {{"a/main.bin", binary(5000, 4)}, {"boot.bin", binary(700, 5)}});
        page->setUSBSerialDevice(usbDevice("Jovaris"));
        ui.updateFilename->setText(zip);
        QCOMPARE(install(ui.updateFileInstall), 40);
        const QString folder = QDir::toNativeSeparators(packageOf("Jovaris", "Jovaris_7"));
        QCOMPARE(ui.firmwareFolder->text(), folder);
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"boot.bin", "main.bin"}));
        QCOMPARE(ui.updateFilename->text(), zip);
    }

    // "Rolvane Series": MAC picks the numbered part, APP the prefixed file; a chosen unit becomes
    // the product (code 20), the placeholder changes nothing.
    void rolvaneUnits()
    {
        downloaded("Rolvane Series", "Rolvane_3.zip", {{"APP_3.hex", "app"}, {"MAC_3.hex", "mac"}});
        page->setUSBDevice(usbDevice("Rolvane Series"));
        QCOMPARE(ui.updateOptionTwo->count(), 9);
        QCOMPARE(ui.updateOptionLabel->text(), QStringLiteral("Select Product Type and Firmware Type"));
        ui.updateOptionOne->setCurrentText(QStringLiteral("MAC"));
        QCOMPARE(install(ui.updatePlxInstall), 12);
        QVERIFY(handedOver.endsWith("MAC_3.hex"));
        ui.updateOptionOne->setCurrentText(QStringLiteral("APP"));
        QCOMPARE(install(ui.updatePlxInstall), 12);
        QVERIFY(handedOver.endsWith("APP_3.hex"));

        ui.updateOptionTwo->setCurrentIndex(2);
        QCOMPARE(ui.updateProductName->text(), QStringLiteral("Product: Sundrel"));
        ui.updateOptionTwo->setCurrentIndex(0);
        QCOMPARE(ui.updateProductName->text(), QStringLiteral("Product: Sundrel"));
        downloaded("Sundrel", "Sundrel_5.zip", {{"SUN_5.hex", "sun"}});
        page->setUSBDevice(usbDevice("Rolvane Series"));
        ui.updateOptionTwo->setCurrentIndex(2);
        QCOMPARE(install(ui.updatePlxInstall), 20);
    }

    // Browse copies the package beside the product's own; a cancelled dialog changes nothing.
    void browseForAPackage()
    {
        page->setUSBDevice(usbDevice("Korvina"));
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("mine.zip");
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        dialogs.answerPath(picked);
        ui.updateBrowse->click();
        const QString copy = packageOf("Korvina", "mine.zip");
        QCOMPARE(ui.updateFilename->text(), copy);
        QCOMPARE(PlexaTest::readFile(copy), PlexaTest::readFile(picked));
        QVERIFY(ui.updateFileInstall->isEnabled());

        dialogs.answerCancel();
        ui.updateBrowse->click();
        QCOMPARE(ui.updateFilename->text(), copy);
        QCOMPARE(install(ui.updateFileInstall), 30);
        QVERIFY(handedOver.endsWith("KVM_9.bin"));
        QCOMPARE(ui.updateFilename->text(), copy);
    }

    // Browse never replaces anything in the product's folder, and never copies under a name the
    // program keeps there for a download (the catalogue's package, whether downloaded or not, and
    // the older one the settings record; their partial downloads, unpack folders and the unpacks'
    // work folders), nor under one that would unpack into the download's folders: it takes the
    // first free name of "<name> (2).zip", "<name> (3).zip", ... A copy already there with the same
    // bytes is the copy. The catalogue's package is Korvina_1.2.zip; the settings record
    // Korvina_1.1.zip; the user keeps mine.zip there (other bytes) and same.zip (the same bytes).
    void browseNeverReplaces_data()
    {
        QTest::addColumn<QString>("name"); // the file chosen, from another folder
        QTest::addColumn<QString>("copy"); // the copy's name in the product's folder
        QTest::newRow("the download") << "Korvina_1.2.zip" << "Korvina_1.2 (2).zip";
        QTest::newRow("the recorded older download") << "Korvina_1.1.zip" << "Korvina_1.1 (2).zip";
        QTest::newRow("the partial download") << "Korvina_1.2.zip.part" << "Korvina_1.2.zip (2).part";
        QTest::newRow("unpacked into the download's name") << "Korvina_1.2.zip.zip" << "Korvina_1.2.zip (2).zip";
        QTest::newRow("the unpack folder") << "Korvina_1.2" << "Korvina_1 (2).2";
        QTest::newRow("unpacked into the unpack folder") << "Korvina_1.2.bin" << "Korvina_1.2 (2).bin";
        QTest::newRow("unpacked into an alternate") << "Korvina_1.2 (unpacked 3).zip"
                                                   << "Korvina_1.2 (unpacked 3) (2).zip";
        QTest::newRow("an unpack's work folder") << "Korvina_1.2 (unpacked).unpacking-Ab12Cd"
                                                 << "Korvina_1.2 (unpacked) (2).unpacking-Ab12Cd";
        QTest::newRow("a file of the user's") << "mine.zip" << "mine (2).zip";
        QTest::newRow("a copy of the same bytes") << "same.zip" << "same.zip";
        QTest::newRow("a free name") << "Korvina_1.2_beta.zip" << "Korvina_1.2_beta.zip";
    }
    void browseNeverReplaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, copy);
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Korvina_1.2.zip", "Korvina_1.1.zip"));
        updateXMLManager records(nullptr);
        records.setupFirmwareFolder();
        QVERIFY(records.updateDownloadListXML(QStringLiteral("Korvina"), records.catalogueDownload(QStringLiteral("Korvina"))));
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath(name);
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        writeFile(packageOf("Korvina", "mine.zip"), "the user's");
        QVERIFY(QFile::copy(picked, packageOf("Korvina", "same.zip")));
        const QStringList before = treeOf(packageOf("Korvina", ""));
        const QStringList others = treeOf(packageOf("Korvina", ""), {copy});
        const bool copiedBefore = QFileInfo::exists(packageOf("Korvina", copy));
        const QByteArray settings = PlexaTest::readFile(myXMLManager::settingsFilePath());
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QString()); // neither download is there

        dialogs.answerPath(picked);
        ui.updateBrowse->click();
        QCOMPARE(ui.updateFilename->text(), QDir::toNativeSeparators(packageOf("Korvina", copy)));
        QCOMPARE(PlexaTest::readFile(packageOf("Korvina", copy)), PlexaTest::readFile(picked));
        QCOMPARE(treeOf(packageOf("Korvina", ""), {copy}), others);
        if (copiedBefore)
            QCOMPARE(treeOf(packageOf("Korvina", "")), before);
        QCOMPARE(PlexaTest::readFile(myXMLManager::settingsFilePath()), settings);
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QString());
        QVERIFY(!ui.updatePlxInstall->isEnabled());
    }

    // Browse copies the package off the window's thread: the window runs while the copy is under
    // way (the copy waits at its start until the window has acted, or gives up after a while), with
    // the page's file and download buttons held. What happens meanwhile does no harm: a second
    // Browse and an Install are told the copy runs and do nothing, another product picked gets no
    // copy in its field, a page deleted or a program closing is never touched again; the buttons
    // come back as they were.
    void browseWhileTheWindowRuns_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("shown"); // the copy ends in the field
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("Browse again") << "browse" << true;
        QTest::newRow("Install") << "install" << true;
        QTest::newRow("another product") << "product" << false;
        // A file put at the copy's name as it took it (by the user, another program or another copy
        // of the program) is not the copy made for nothing, and stays.
        QTest::newRow("another product, the copy's name taken") << "product, name taken" << false;
        QTest::newRow("page deleted") << "delete" << false;
        QTest::newRow("program closing") << "quit" << false;
    }
    void browseWhileTheWindowRuns()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, shown);
        downloaded("Korvina", "Korvina_1.2.zip", {{"KVM_2.bin", binary(3000, 1)}});
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("mine.zip");
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        QMainWindow ownWindow;
        Ui_MainUI form;
        setUpMainForm(form, &ownWindow);
        auto* own = new UpdateTabControl(&form);
        const auto tidy = qScopeGuard([&own] { delete own; });
        own->setUSBDevice(usbDevice("Korvina"));
        QVERIFY(form.updatePlxInstall->isEnabled() && form.updateBrowse->isEnabled());
        QSignalSpy emitted(own, SIGNAL(FirmwareUpdateSignal(int)));
        QSignalSpy statuses(form.statusBar, &QStatusBar::messageChanged);

        const QString copy = QDir::toNativeSeparators(packageOf("Korvina", "mine.zip"));
        static std::mutex mutex;
        static std::condition_variable wake;
        static bool opened = false;
        static bool acted = false;
        static QByteArray takenName; // where another's file is put as the copy takes its name
        opened = acted = false;
        takenName = meanwhile == "product, name taken" ? QFile::encodeName(copy) : QByteArray();
        setCopyStepHook([](CopyStep step) {
            if (step == CopyStep::Named && !takenName.isEmpty()) {
                const QByteArray other = takenName + ".other";
                const int fd = ::open(other.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0 && ::write(fd, "another's", 9) == 9)
                    ::rename(other.constData(), takenName.constData());
                if (fd >= 0)
                    ::close(fd);
            }
            if (step != CopyStep::Opened)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            opened = true;
            wake.wait_for(lock, std::chrono::seconds(20), [] { return acted; });
        });
        const auto unhook = qScopeGuard([] { setCopyStepHook(nullptr); });
        bool heldMeanwhile = false;
        QTimer window;
        connect(&window, &QTimer::timeout, [&] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!opened || acted)
                    return;
            }
            heldMeanwhile = !form.updateBrowse->isEnabled() && !form.updateFileInstall->isEnabled()
                && !form.updatePlxInstall->isEnabled() && !form.updateDLPlx->isEnabled();
            if (meanwhile == "browse") {
                dialogs.answerPath(picked);
                QVERIFY(QMetaObject::invokeMethod(own, "updateSelectBrowse"));
            } else if (meanwhile == "install") {
                QVERIFY(QMetaObject::invokeMethod(own, "startFirmwareUpdateInstall"));
            } else {
                disturb(meanwhile.startsWith("product") ? QStringLiteral("product") : meanwhile, own);
            }
            const std::lock_guard<std::mutex> lock(mutex);
            acted = true;
            wake.notify_all();
        });
        window.start(5);
        dialogs.answerPath(picked);
        form.updateBrowse->click();
        window.stop();
        if (meanwhile == "quit")
            PlexaTest::finishQuit();

        QVERIFY2(acted, "the window's timer did not run while the package was copied");
        QVERIFY(heldMeanwhile);
        QCOMPARE(dialogs.shown().size(), 1); // the file dialog, once
        if (meanwhile == "browse" || meanwhile == "install")
            QVERIFY(statuses.contains(QVariantList{QStringLiteral("The chosen package is still being copied.")}));
        QCOMPARE(emitted.size(), 0);
        // A program closing stops the copy, which leaves nothing; a copy no page shows once it has
        // ended (another product picked meanwhile) is not left either.
        if (meanwhile == "quit" || meanwhile == "product")
            QVERIFY(!QFileInfo::exists(copy));
        else if (meanwhile == "product, name taken")
            QCOMPARE(PlexaTest::readFile(copy), QByteArray("another's"));
        else
            QCOMPARE(PlexaTest::readFile(copy), PlexaTest::readFile(picked));
        QCOMPARE(form.updateFilename->text(), shown ? copy : QString());
        QCOMPARE(form.updateFileInstall->isEnabled(), shown);
        QVERIFY(form.updateBrowse->isEnabled());
        QCOMPARE(form.updatePlxInstall->isEnabled(), !meanwhile.startsWith("product"));
    }

    // The second page's "Install from File" installs what its own field shows. A package browsed
    // on the Update page for the product picked before still stands in the Update page's field;
    // with nothing browsed on the second page (its page set cleared the field, the unit's
    // read-back enabled the button), there is no package to install.
    void secondPageInstallsWhatItsFieldShows()
    {
        page->setUSBDevice(usbDevice("Korvina"));
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("mine.zip");
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        dialogs.answerPath(picked);
        ui.updateBrowse->click();
        QCOMPARE(ui.updateFilename->text(), QDir::toNativeSeparators(packageOf("Korvina", "mine.zip")));

        page->setUSBProduct(QStringLiteral("Jovaris"));
        ui.updateFilename_2->clear();
        dialogs.clear();
        QCOMPARE(install(ui.updatePlxInstall_3), -1);
        QVERIFY(shown("Status", "Firmware file not found!!"));
        QVERIFY(!QFileInfo::exists(packageOf("Korvina", "mine")));
    }

    // The second page's Browse copies off the window's thread too, its buttons held meanwhile: a
    // pick made then is told the copy runs and asks for no file. (A loaded machine may keep the
    // window's thread from its timer for the whole copy: the pick is then made again.)
    void secondPageBrowseWhileTheWindowRuns()
    {
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("Big.zip");
        writeFile(picked, QByteArray(64 << 20, 'z'));
        QMainWindow ownWindow;
        Ui_MainUI form;
        setUpMainForm(form, &ownWindow);
        QSignalSpy statuses(form.statusBar, &QStatusBar::messageChanged);
        const bool acted = PlexaTest::actWhileUnderway([&] { dialogs.clear(); },
                                                       [&] {
                                                           dialogs.answerPath(picked);
                                                           pickFirmwarePackage(&ownWindow, &form);
                                                       },
                                                       [&] { return !form.groupBox_24->isEnabled(); },
                                                       [&] { pickFirmwarePackage(&ownWindow, &form); });
        QVERIFY2(acted, "the window's timer did not run while the package was copied");
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(statuses.contains(QVariantList{QStringLiteral("The chosen package is still being copied.")}));
        QVERIFY(form.groupBox_24->isEnabled());
        QCOMPARE(form.updateFilename_2->text(), QDir::toNativeSeparators(firmwareFolder() + "/Big.zip"));
        QCOMPARE(QFileInfo(firmwareFolder() + "/Big.zip").size(), qint64(64 << 20));

        // The page that asked goes while the copy runs: nothing more is told, and the buttons
        // come back.
        std::unique_ptr<QWidget> asker;
        form.updateFilename_2->clear();
        const bool gone = PlexaTest::actWhileUnderway([&] { asker = std::make_unique<QWidget>(); },
                                                      [&] {
                                                          dialogs.answerPath(picked);
                                                          pickFirmwarePackage(asker.get(), &form);
                                                      },
                                                      [&] { return !form.groupBox_24->isEnabled(); },
                                                      [&] { asker.reset(); });
        QVERIFY2(gone, "the window's timer did not run while the package was copied");
        QVERIFY(form.groupBox_24->isEnabled());
        QCOMPARE(form.updateFilename_2->text(), QString());
    }

    // Each page's copy of a browsed package holds the other page off: its Browse and Installs,
    // which would write or hand over the fields the copy writes when it ends, are told the copy
    // runs and ask for no file. A second page copy that ends after another product was picked, on
    // either page, shows nothing (the package was chosen for the product before): its own field
    // stays empty and "Install from File" off, and the Update page's field is never written.
    void eachPageWaitsForTheOthersCopy_data()
    {
        QTest::addColumn<bool>("updatePageCopies"); // whose copy runs: the Update page's, else the second page's
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the Update page copies, the second page browses") << true << "browse second";
        QTest::newRow("the Update page copies, the second page installs from file") << true << "file second";
        QTest::newRow("the second page copies, the Update page browses") << false << "browse";
        QTest::newRow("the second page copies, the Update page installs") << false << "install";
        QTest::newRow("the second page copies, the Update page installs from file") << false << "file";
        QTest::newRow("the second page copies, an Update page product picked") << false << "pick";
        QTest::newRow("the second page copies, a second page product picked") << false << "pick second";
    }
    void eachPageWaitsForTheOthersCopy()
    {
        QFETCH(bool, updatePageCopies);
        QFETCH(QString, meanwhile);
        downloaded("Korvina", "Korvina_1.2.zip", {{"KVM_2.bin", binary(3000, 1)}});
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("mine.zip");
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        page->setUSBDevice(usbDevice("Korvina"));
        page->setCALTORDevice(QStringLiteral("Caltor"));
        page->setUSBDevice(usbDevice("Korvina"));
        ui.updateFilename->setText(packageOf("Korvina", "Korvina_1.2.zip")); // as a Browse before left it
        ui.statusBar->clearMessage();
        QSignalSpy emitted(page, SIGNAL(FirmwareUpdateSignal(int)));
        QSignalSpy statuses(ui.statusBar, &QStatusBar::messageChanged);
        const QString updateField = ui.updateFilename->text();

        PlexaTest::CopyHold hold;
        dialogs.answerPath(picked);
        const bool acted = hold.actWhileHeld(
            [&] {
                if (updatePageCopies)
                    ui.updateBrowse->click();
                else
                    pickFirmwarePackage(&window, &ui);
            },
            [&] {
                if (meanwhile == "browse second") {
                    pickFirmwarePackage(&window, &ui);
                } else if (meanwhile == "file second") {
                    QVERIFY(QMetaObject::invokeMethod(page, "installFromFile_2"));
                } else if (meanwhile == "browse") {
                    QVERIFY(QMetaObject::invokeMethod(page, "updateSelectBrowse"));
                } else if (meanwhile == "install") {
                    QVERIFY(QMetaObject::invokeMethod(page, "startFirmwareUpdateInstall"));
                } else if (meanwhile == "file") {
                    QVERIFY(QMetaObject::invokeMethod(page, "installFromFile"));
                } else if (meanwhile == "pick") {
                    page->setUSBDevice(usbDevice("Korvina"));
                } else if (meanwhile == "pick second") {
                    page->setUSBProduct(QStringLiteral("Zarrick"));
                }
            });
        QVERIFY2(acted, "the window's timer did not run while the package was copied");
        QCOMPARE(dialogs.shown().size(), 1); // the file dialog, once
        QCOMPARE(emitted.size(), 0);
        if (!meanwhile.startsWith("pick")) {
            QVERIFY(statuses.contains(QVariantList{QStringLiteral("The chosen package is still being copied.")}));
            // The copy ends in its own page's field.
            const QString copy = updatePageCopies ? QDir::toNativeSeparators(packageOf("Korvina", "mine.zip"))
                                                  : QDir::toNativeSeparators(firmwareFolder() + "/mine.zip");
            QCOMPARE((updatePageCopies ? ui.updateFilename : ui.updateFilename_2)->text(), copy);
            if (!updatePageCopies)
                QCOMPARE(ui.updateFilename->text(), updateField);
            return;
        }
        QCOMPARE(ui.updateFilename_2->text(), QString());
        QVERIFY(!ui.updatePlxInstall_3->isEnabled());
        // As the pick left it (an Update page pick clears it), and no copy wrote it.
        QCOMPARE(ui.updateFilename->text(), meanwhile == "pick" ? QString() : updateField);
    }

    // A copy that ends after another product was picked shows on no page: the copy it made is
    // removed, on either page, and the folder is as it was; a copy it took from before (the same
    // package copied earlier, which a page may still name) stays.
    void copyShownNowhereIsNotLeft_data()
    {
        QTest::addColumn<bool>("secondPage");
        QTest::addColumn<bool>("copiedBefore");
        QTest::newRow("the Update page's copy") << false << false;
        QTest::newRow("the Update page's copy, copied before") << false << true;
        QTest::newRow("the second page's copy") << true << false;
        QTest::newRow("the second page's copy, copied before") << true << true;
    }
    void copyShownNowhereIsNotLeft()
    {
        QFETCH(bool, secondPage);
        QFETCH(bool, copiedBefore);
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("mine.zip");
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        const QString copy = secondPage ? firmwareFolder() + "/mine.zip" : packageOf("Korvina", "mine.zip");
        const auto pick = [&] {
            if (secondPage)
                page->setUSBProduct(QStringLiteral("Zarrick"));
            else
                page->setUSBDevice(usbDevice("Korvina"));
        };
        const auto browse = [&] {
            dialogs.answerPath(picked);
            if (secondPage)
                pickFirmwarePackage(&window, &ui);
            else
                ui.updateBrowse->click();
        };
        QDir().mkpath(packageOf("Korvina", "")); // the product's folder, which the download makes
        pick();
        if (copiedBefore) {
            browse();
            QCOMPARE((secondPage ? ui.updateFilename_2 : ui.updateFilename)->text(), QDir::toNativeSeparators(copy));
            pick();
        }
        const auto before = treeOf(firmwareFolder());

        PlexaTest::CopyHold hold;
        QVERIFY2(hold.actWhileHeld(browse, pick), "the window's timer did not run while the package was copied");
        QCOMPARE((secondPage ? ui.updateFilename_2 : ui.updateFilename)->text(), QString());
        QCOMPARE(QFileInfo::exists(copy), copiedBefore);
        QCOMPARE(treeOf(firmwareFolder()), before);
    }

    // A file in the product's folder named as a copy's hidden file is the user's unless a stopped
    // copy of the program left it (tst_filecopy stops real copies): Browse leaves it as it is,
    // whether the copy is written unnamed or hidden. A package picked under such a name is copied
    // under another, which no later Browse takes for a stopped copy.
    void browseKeepsFilesNamedLikeAStagedCopy_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("copies written unnamed") << true;
        QTest::newRow("copies written hidden") << false;
    }
    void browseKeepsFilesNamedLikeAStagedCopy()
    {
        QFETCH(bool, unnamed);
        setUnnamedFilesOffForTesting(!unnamed);
        const auto back = qScopeGuard([] { setUnnamedFilesOffForTesting(false); });
        const QString users = packageOf("Korvina", ".plexa-copy-123456");
        const QString unlike = packageOf("Korvina", ".plexa-copy-mine");
        writeFile(users, "the user's own");
        writeFile(unlike, "not of the form");
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath(".plexa-copy-Qw34Er");
        makeZip(picked, {{"KVM_9.bin", binary(2000, 6)}});
        page->setUSBDevice(usbDevice("Korvina"));

        dialogs.answerPath(picked);
        ui.updateBrowse->click();
        const QString copy = packageOf("Korvina", ".plexa-copy-Qw34Er (2)");
        QCOMPARE(ui.updateFilename->text(), QDir::toNativeSeparators(copy));
        QCOMPARE(PlexaTest::readFile(copy), PlexaTest::readFile(picked));
        QCOMPARE(PlexaTest::readFile(users), QByteArray("the user's own"));
        QCOMPARE(PlexaTest::readFile(unlike), QByteArray("not of the form"));
        QStringList left = QDir(packageOf("Korvina", "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{".plexa-copy-123456", ".plexa-copy-Qw34Er (2)", ".plexa-copy-mine"}));
    }

    // Browse of a package named like the product's download, downloaded through the page: the
    // download, its record and what the page says of it stay as they were; the download's Install
    // sends the downloaded image byte for byte to the unit, and the browsed copy, beside under a
    // free name, installs its own from a folder of its own (browsed again, the same copy).
    void browseBesideTheDownload()
    {
        pickSerialProduct();
        SerialFwUnitSim unit;
        QVERIFY(unit.startPty());
        FirmwareUpdateWin serial(&ui);
        const auto ended = qScopeGuard([&serial] { QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000); });
        page->setRS232Product(QStringLiteral("Lorvane-PB"));
        const QByteArray downloadedImage = binary(4000, 11);
        const QByteArray package = zipBytes({{"fw/app_v2.bin", downloadedImage}, {"readme.txt", "2.0"}});
        server.putFile(QStringLiteral("Download/Lorvane-PB_v2.zip"), package);
        ui.updateDLPlx->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updatePlxInstall->isEnabled(), 20000);
        QFile::remove(server.root() + "/Download/Lorvane-PB_v2.zip");
        const QString downloaded = packageOf("Lorvane-PB", "Lorvane-PB_v2.zip");
        QCOMPARE(PlexaTest::readFile(downloaded), package);
        const QByteArray settings = PlexaTest::readFile(myXMLManager::settingsFilePath());
        QVERIFY(settings.contains("Lorvane-PB_v2.zip"));

        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("Lorvane-PB_v2.zip");
        const QByteArray browsedImage = binary(3000, 12);
        makeZip(picked, {{"fw/app_v2.bin", browsedImage}});
        dialogs.answerPath(picked);
        ui.updateBrowse->click();
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 2.0"));

        connect(page, &UpdateTabControl::FirmwareUpdateSignal, &serial, [&serial](int routed) {
            if (routed == 1)
                serial.slot_ui_startUpgrading();
        });
        ui.updateOptionOne->clear();
        ui.updateOptionOne->addItem(unit.portName());
        QCOMPARE(install(ui.updatePlxInstall), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000);
        QCOMPARE(unit.transfers().size(), 1);
        QCOMPARE(unit.transfers().at(0).data, downloadedImage);
        QVERIFY(shown("Status", "Update finished successfully."));
        QCOMPARE(PlexaTest::readFile(downloaded), package);
        QCOMPARE(PlexaTest::readFile(myXMLManager::settingsFilePath()), settings);

        dialogs.answerPath(picked);
        ui.updateBrowse->click();
        const QString copy = packageOf("Lorvane-PB", "Lorvane-PB_v2 (2).zip");
        QCOMPARE(ui.updateFilename->text(), QDir::toNativeSeparators(copy));
        QCOMPARE(PlexaTest::readFile(copy), PlexaTest::readFile(picked));
        QCOMPARE(install(ui.updateFileInstall), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!serial.isUpgrading(), 30000);
        QCOMPARE(unit.transfers().size(), 2);
        QCOMPARE(unit.transfers().at(1).data, browsedImage);
        QCOMPARE(QDir(packageOf("Lorvane-PB", "")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"Lorvane-PB_v2", "Lorvane-PB_v2 (2)", "Lorvane-PB_v2 (2).zip", "Lorvane-PB_v2.zip"}));
        QCOMPARE(PlexaTest::readFile(packageOf("Lorvane-PB", "Lorvane-PB_v2/app_v2.bin")), downloadedImage);
        QCOMPARE(PlexaTest::readFile(downloaded), package);
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 2.0"));
    }

    // Either page's Browse refuses what is not a plain file at once, saying what it is, and copies
    // nothing: a FIFO named like a package would otherwise hold the window until something wrote
    // into it. (Should a FIFO be waited on, the test's watchdog writes into it after a while and the
    // row fails rather than hangs.)
    void browseRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("secondPage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a FIFO, second page") << "fifo" << true << "is not a regular file: it is a FIFO.";
        QTest::newRow("a folder, second page") << "folder" << true << "is not a regular file: it is a folder.";
        QTest::newRow("a device, second page") << "device" << true << "is not a regular file: it is a device.";
        QTest::newRow("a socket, second page") << "socket" << true << "is not a regular file: it is a socket.";
        QTest::newRow("a FIFO, Update page") << "fifo" << false << "is not a regular file: it is a FIFO.";
        QTest::newRow("too large, Update page") << "huge" << false << "is too large for a firmware package";
    }
    void browseRefusesWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, secondPage);
        QFETCH(QString, reason);
        QTemporaryDir elsewhere;
        QString picked = elsewhere.filePath("x.zip");
        QLocalServer socket;
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(picked).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(picked));
        else if (kind == "device")
            picked = QStringLiteral("/dev/null");
        else if (kind == "socket")
            QVERIFY(socket.listen(picked));
        else
            writeFile(picked, QByteArray());
        if (kind == "huge")
            QVERIFY(QFile::resize(picked, updateDownloadManager::MaxPackageBytes + 1));
        const FifoWatchdog watchdog(picked, 5000);
        page->setUSBDevice(usbDevice("Korvina"));
        const QStringList before = treeOf(firmwareFolder());
        ui.updateFilename->setText("before");
        dialogs.answerPath(picked);
        if (secondPage)
            pickFirmwarePackage(&window, &ui);
        else
            ui.updateBrowse->click();
        QVERIFY2(!watchdog.fired(), "the chosen FIFO was waited on");
        QCOMPARE(dialogs.shown().size(), 2); // the file dialog and the refusal
        QCOMPARE(dialogs.shown().last().title, secondPage ? QStringLiteral("I/O Error") : QStringLiteral("Warning"));
        QVERIFY2(dialogs.shown().last().text.contains(QDir::toNativeSeparators(picked) + "\" " + reason),
                 qPrintable(dialogs.shown().last().text));
        QCOMPARE(ui.updateFilename->text(), QStringLiteral("before"));
        QCOMPARE(treeOf(firmwareFolder()), before);
    }

    // The start-up check: off means no network and the stored time; on is silent when it works
    // and warns when it does not; the switch is kept in the settings file.
    void startupCheck()
    {
        // The products file's deadline is 38 s of the device's time, under a second at the suite's
        // scale: a loaded machine may take longer to serve it on loopback.
        PlexaTest::TimeScaleAtLeast waits(0.25);
        UpdateTabControl& fresh = *page;
        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), kCatalogue);

        fresh.startupUpdatesCheck();
        QCOMPARE(ui.updateToggleStartupCheck->text(), QStringLiteral("Check at Startup Enabled"));
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QVERIFY(dialogs.shown().isEmpty());
        QVERIFY(ui.updateLastChecked->text().startsWith("Last Checked: "));
        QCOMPARE(ui.updateConnectionLabel->text(), QString());

        ui.updateToggleStartupCheck->click();
        QCOMPARE(ui.updateToggleStartupCheck->text(), QStringLiteral("Check at Startup Disabled"));
        QVERIFY(!ui.updateToggleStartupCheck->isChecked());
        QFile::remove(server.root() + "/Download/PlexaT/firmwareUpgradeTabInfo.xml");
        fresh.startupUpdatesCheck();
        QCOMPARE(ui.updateToggleStartupCheck_2->text(), QStringLiteral("Check at Startup Disabled"));
        QVERIFY(ui.updateCheckLatest->isEnabled());
        QVERIFY(dialogs.shown().isEmpty());

        ui.updateToggleStartupCheck_2->click();
        fresh.startupUpdatesCheck();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QVERIFY(shown("Warning", "Application has found a local products XML file"));
        QCOMPARE(ui.updateConnectionLabel->text(), QStringLiteral("(No Internet Connection)"));
        QCOMPARE(PlexaTest::readFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml"), kCatalogue);

        dialogs.clear();
        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), kCatalogue);
        ui.updateCheckLatest_2->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QVERIFY(shown("Success", "Successfully downloaded the current firmware update information."));
    }

    // "Check for Latest Update" where the settings file, grown by ordinary records, has no room to
    // be written anew (the firmware folder a tmpfs of its own, a file of the user's filling it but
    // for 16 KiB): the file stays byte for byte with every record, the check tells why its time was
    // not kept in the system's words and says no success, and the page still shows the download.
    void checkOnAFullDiskKeepsTheSettings()
    {
        PlexaTest::TimeScaleAtLeast waits(0.25); // the products file's deadline, as startupCheck
        myXMLManager::startAgainForTests();
        PlexaTest::SmallFileSystem disk(firmwareFolder(), 4 << 20);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.error()));
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);
        downloaded("Korvina", "Korvina_1.2.zip", {{"fw/KVM_2.bin", binary(3000, 1)}});
        QVERIFY(PlexaTest::recordOtherDownloads(40 * 1024));
        page->setUSBDevice(usbDevice("Korvina"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.2"));
        const QString settingsPath = myXMLManager::settingsFilePath();
        const QByteArray settings = PlexaTest::readFile(settingsPath);
        QVERIFY(disk.leaveFree(16 * 1024));
        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), kCatalogue);

        ui.updateCheckLatest->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QCOMPARE(PlexaTest::readFile(settingsPath), settings);
        QVERIFY(!shown("Success", "Successfully"));
        QVERIFY2(shown("Warning", "the time of the check could not be saved: cannot write \""
                                      + QDir::toNativeSeparators(settingsPath) + "\": "
                                      + QString::fromLocal8Bit(std::strerror(ENOSPC)) + "."),
                 qPrintable(dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().text));
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.2"));
        QVERIFY(ui.updatePlxInstall->isEnabled());
    }

    // A settings file the switch cannot be kept in: the user is told why once a run, the file stays
    // byte for byte as it was, and both buttons show the state in effect, what the file says.
    void startupSwitchShowsTheStateInEffect_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "<data><update><startcheck>enabled</startcheck></update><notes>";
        QTest::newRow("refused on read") << head + QByteArray("<n/>").repeated(MaxXmlNodes) + "</notes></data>" << false
                                         << QStringLiteral("more than %1 elements").arg(MaxXmlNodes);
        QTest::newRow("refused once written")
            << head + QByteArray("<n/>").repeated(MaxXmlNodes - 5) + "</notes></data>" << true
            << QStringLiteral("it could not be read again");
    }
    void startupSwitchShowsTheStateInEffect()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, enabled);
        QFETCH(QString, reason);
        myXMLManager::startAgainForTests();
        writeFile(myXMLManager::settingsFilePath(), settings);
        const QString shown =
            enabled ? QStringLiteral("Check at Startup Enabled") : QStringLiteral("Check at Startup Disabled");
        const QList<QAbstractButton*> clicks{ui.updateToggleStartupCheck, ui.updateToggleStartupCheck_2,
                                             ui.updateToggleStartupCheck};
        for (QAbstractButton* clicked : clicks) {
            clicked->click();
            for (QAbstractButton* button : {ui.updateToggleStartupCheck, ui.updateToggleStartupCheck_2}) {
                QCOMPARE(button->text(), shown);
                QCOMPARE(button->isChecked(), enabled);
            }
        }
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Settings Not Saved"));
        const QString text = dialogs.shown().at(0).text;
        QVERIFY2(text.startsWith("The start-up check setting could not be saved: ") && text.contains(reason),
                 qPrintable(text));
        QCOMPARE(PlexaTest::readFile(myXMLManager::settingsFilePath()), settings);
    }

    // A check that cannot download the catalogue says it goes on with the local one only when
    // there is one it can read; otherwise the download's failure is all the user is told.
    void failedCheckNamesOnlyACatalogueThatIsThere_data()
    {
        QTest::addColumn<QByteArray>("local"); // the catalogue in the firmware folder; null: none
        QTest::addColumn<bool>("warned");
        QTest::newRow("local catalogue") << kCatalogue << true;
        QTest::newRow("no local catalogue") << QByteArray() << false;
        QTest::newRow("local file is no XML") << QByteArray("\x00\x01 not a catalogue", 18) << false;
    }
    void failedCheckNamesOnlyACatalogueThatIsThere()
    {
        QFETCH(QByteArray, local);
        QFETCH(bool, warned);
        QFile::remove(server.root() + "/Download/PlexaT/firmwareUpgradeTabInfo.xml");
        const QString catalogue = firmwareFolder() + "/firmwareUpgradeTabInfo.xml";
        QFile::remove(catalogue);
        if (!local.isNull())
            writeFile(catalogue, local);
        ui.statusBar->clearMessage();

        ui.updateCheckLatest->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QCOMPARE(shown("Warning", "local products XML"), warned);
        if (!warned)
            QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(ui.statusBar->currentMessage(),
                 QStringLiteral("Error occurred while downloading: the server has no such file (HTTP 404 Not Found)."));
        QCOMPARE(ui.updateConnectionLabel->text(), QStringLiteral("(No Internet Connection)"));
        QCOMPARE(QFileInfo::exists(catalogue), !local.isNull()); // nothing made up in its place
    }

    // A firmware folder the user cannot write (root's, left by a run as root) is told as what it
    // is, naming the folder and the system's reason, before any request: a check says nothing of
    // the connection (no "(No Internet Connection)", no warning) and gives its buttons back; a
    // download, into the firmware folder or to the place chosen, leaves nothing behind.
    void folderTheUserCannotWrite_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("folder"); // the one told, under the firmware folder
        QTest::addColumn<QString>("message");
        QTest::newRow("check") << "check" << "" << "Can't create products XML file!";
        QTest::newRow("download") << "download" << "/Korvina" << "Can't create zip file locally!";
        QTest::newRow("download to computer") << "to computer" << "" << "Can't create zip file locally!";
    }
    void folderTheUserCannotWrite()
    {
        QFETCH(QString, action);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        page->setUSBDevice(usbDevice("Korvina"));
        QVERIFY(ui.updateDLPlx->isEnabled());
        ui.updateConnectionLabel->setText(QString());
        ui.statusBar->clearMessage();
        const QStringList before = treeOf(firmwareFolder());
        dialogs.clear();
        if (action == "to computer")
            dialogs.answerPath(firmwareFolder() + "/Korvina_1.2.zip");
        {
            AsUserOfNoRights user;
            if (!user.error().isEmpty())
                QSKIP(qPrintable(user.error()));
            if (action == "check")
                ui.updateCheckLatest->click();
            else
                (action == "download" ? ui.updateDLPlx : ui.updateDLComp)->click();
            QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled() && ui.updateDLPlx->isEnabled(), 20000);
        }
        QCOMPARE(ui.statusBar->currentMessage(),
                 message + " Cannot write in " + QDir::toNativeSeparators(firmwareFolder() + folder) + ": "
                     + QString::fromLocal8Bit(std::strerror(EACCES)) + ".");
        QCOMPARE(ui.updateConnectionLabel->text(), QString());
        QCOMPARE(treeOf(firmwareFolder()), before);
        if (action != "to computer") // its chosen folder is remembered in the settings, which this user cannot write
            QVERIFY(dialogs.shown().isEmpty());
    }

    // A save place that refuses the package (its folder a plain file) is not where the next save
    // dialog opens; one that takes it is.
    void refusedSavePlaceIsNotRemembered()
    {
        page->setUSBDevice(usbDevice("Korvina"));
        const QString taken = QDir(firmwareFolder()).filePath("taken");
        QVERIFY(QDir().mkpath(taken));
        myXMLManager::setLastSavedDirectory(taken);
        QCOMPARE(myXMLManager::getLastSavedDirectory(), taken);
        const QString plain = QDir(firmwareFolder()).filePath("plain");
        PlexaTest::writeFile(plain, "not a folder");
        dialogs.clear();
        dialogs.answerPath(plain + "/Korvina_1.2.zip");
        ui.updateDLComp->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.statusBar->currentMessage().startsWith("Can't create zip file locally!"), 20000);
        QCOMPARE(myXMLManager::getLastSavedDirectory(), taken);
        QVERIFY(QFile::remove(plain));
    }

    // A package download is recorded and offered for install only once it has completed.
    void downloadThroughThePage()
    {
        UpdateTabControl& fresh = *page;
        fresh.setUSBDevice(usbDevice("Korvina"));
        ui.updateDLPlx->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            ui.statusBar->currentMessage(),
            QStringLiteral("Error occurred while downloading: the server has no such file (HTTP 404 Not Found)."), 20000);
        QVERIFY(!ui.updatePlxInstall->isEnabled());
        QVERIFY(!QFileInfo::exists(packageOf("Korvina", "Korvina_1.2.zip")));
        QVERIFY(!PlexaTest::readFile(myXMLManager::settingsFilePath()).contains("lastdownloadedfw"));

        QByteArray package;
        {
            QTemporaryDir made;
            makeZip(made.filePath("p.zip"), {{"KVM_3.bin", binary(4000, 7)}});
            package = PlexaTest::readFile(made.filePath("p.zip"));
        }
        server.putFile(QStringLiteral("Download/Korvina_1.2.zip"), package);
        // The failure is told as the error arrives; the button comes back once the reply has
        // ended, which a loaded machine may take a moment longer for.
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateDLPlx->isEnabled(), 20000);
        ui.updateDLPlx->click();
        QVERIFY(!ui.updatePlxInstall->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ui.updatePlxInstall->isEnabled(), 20000);
        QCOMPARE(ui.updatePlxInstall->text(), QStringLiteral("Install"));
        QCOMPARE(PlexaTest::readFile(packageOf("Korvina", "Korvina_1.2.zip")), package);
        QDomDocument settings;
        QVERIFY(settings.setContent(PlexaTest::readFile(myXMLManager::settingsFilePath())));
        QCOMPARE(settings.documentElement().firstChildElement("lastdownloadedfw").firstChildElement().attribute("zipfile"),
                 QStringLiteral("Korvina_1.2.zip"));
        QCOMPARE(install(ui.updatePlxInstall), 30);
    }

    // "Check for Latest Update" shows the catalogue it brought on the page shown, as a pick would:
    // the latest version, the notes, Start for a product the catalogue before lacked and its option
    // lists (an RS-232 product's ports, the Install going to the port chosen there), what the
    // download is now (the latest or an older one), the second page's too; a package the page's
    // Browse chose stays in its field.
    void checkShowsTheNewCatalogue_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("secondPage");
        QTest::addColumn<bool>("browse");
        QTest::newRow("a product the catalogue before lacked") << "Palomir" << false << false;
        QTest::newRow("a download the catalogue before did not name") << "Korvina" << false << false;
        QTest::newRow("a package browsed before the check") << "Korvina" << false << true;
        QTest::newRow("the second page") << "Zarrick" << true << false;
        QTest::newRow("an RS-232 product the catalogue before lacked") << "Lorvane-PB" << false << false;
    }
    void checkShowsTheNewCatalogue()
    {
        QFETCH(QString, product);
        QFETCH(bool, secondPage);
        QFETCH(bool, browse);
        const QString zip = product + "_1.1.zip";
        const QByteArray entry = product == "Lorvane-PB"
            ? serialEntry(zip)
            : "<product id=\"" + product.toUtf8() + "\" zipfile=\"" + zip.toUtf8()
                + "\"><info><latestfw>1.1</latestfw><fwprefix>NEW_</fwprefix></info><notes>Brand new.</notes></product>";
        QByteArray newer = QByteArray(kCatalogue).replace("</VelmoFirmwareUpgrade>", entry + "</VelmoFirmwareUpgrade>");
        // The catalogue before names Korvina at 1.0; the one the check brings, at 1.1.
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Korvina_1.2.zip", "Korvina_1.0.zip").replace(">1.2<", ">1.0<"));
        newer.replace("Korvina_1.2.zip", "Korvina_1.1.zip").replace(">1.2<", ">1.1<").replace("Fixes the link.", "Brand new.");
        if (product == "Lorvane-PB") {
            checkThenInstallOnTheChosenPort(newer);
            return;
        }
        if (product != "Palomir")
            downloaded(product, zip, {{"NEW_1.bin", binary(1500, 31)}});
        if (secondPage)
            page->setUSBProduct(product);
        else
            page->setUSBDevice(usbDevice(product));
        QTemporaryDir elsewhere;
        if (browse) {
            makeZip(elsewhere.filePath("Mine.zip"), {{"NEW_2.bin", binary(1400, 32)}});
            dialogs.answerPath(elsewhere.filePath("Mine.zip"));
            ui.updateBrowse->click();
            QVERIFY(ui.updateFileInstall->isEnabled());
        }
        const QString browsed = ui.updateFilename->text();
        if (secondPage) {
            QCOMPARE(ui.updateLatestFirmware_2->text(), QString());
        } else if (product == "Palomir") {
            QVERIFY(!ui.updateDLPlx->isEnabled());
        } else {
            QCOMPARE(ui.updateLatestFirmware->text(), QStringLiteral("1.0"));
            QCOMPARE(ui.updatePlxInstall->text(), QStringLiteral("Install Deprecated"));
        }

        server.putFile(QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml"), newer);
        (secondPage ? ui.updateCheckLatest_2 : ui.updateCheckLatest)->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 20000);
        QVERIFY(shown("Success", "Successfully downloaded"));
        if (secondPage) {
            QCOMPARE(ui.updateLatestFirmware_2->text(), QStringLiteral("1.1"));
            QVERIFY(ui.updateNotes_2->toPlainText().contains("Brand new."));
            QVERIFY(ui.updatePlxInstall_2->isEnabled());
            return;
        }
        QCOMPARE(ui.updateLatestFirmware->text(), QStringLiteral("1.1"));
        QVERIFY2(ui.updateNotes->toPlainText().endsWith("Brand new."), qPrintable(ui.updateNotes->toPlainText()));
        QVERIFY(ui.updateDLPlx->isEnabled() && ui.updateBrowse->isEnabled());
        if (product == "Palomir")
            return;
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.1"));
        QCOMPARE(ui.updatePlxInstall->text(), QStringLiteral("Install"));
        QVERIFY(ui.updatePlxInstall->isEnabled());
        QCOMPARE(ui.updateFilename->text(), browsed);
        QCOMPARE(ui.updateFileInstall->isEnabled(), browse);
    }

    // A pick of a second-page product shows nothing of the product before: neither the version its
    // unit reported nor the folder its Install unpacked into.
    void secondPagePickStartsAfresh()
    {
        page->setCALTORDevice(QStringLiteral("Caltor"));
        ui.updateCurrentFirmware_2->setText(QStringLiteral("V2.4"));
        ui.firmwareFolder->setText(packageOf("Caltor", "Caltor_2"));
        page->setUSBProduct(QStringLiteral("Zarrick"));
        QCOMPARE(ui.updateCurrentFirmware_2->text(), QString());
        QCOMPARE(ui.firmwareFolder->text(), QString());
        QCOMPARE(ui.updateProductName_2->text(), QStringLiteral("Product: Zarrick"));
    }

    // A product's name is its folder's, "/" making folders inside, as the download has always
    // saved it: the page then tells the download and installs it. A name that would leave the
    // firmware folder (a unit on the network names itself) gets no folder: nothing is saved or
    // copied for it anywhere.
    void productNamesNameTheirFolder_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("inside");
        QTest::newRow("a name holding \"/\"") << "HDMI/VGA to 3GSDI Scaler" << true;
        QTest::newRow("a name leaving the folder") << "../Outside" << false;
        QTest::newRow("a name stepping out inside") << "Booster/../../Outside" << false;
        QTest::newRow("a name with an empty part") << "Booster//Outside" << false;
    }
    void productNamesNameTheirFolder()
    {
        QFETCH(QString, product);
        QFETCH(bool, inside);
        const QByteArray entry = "<product id=\"" + product.toUtf8()
            + "\" zipfile=\"Named_1.zip\"><info><latestfw>1</latestfw><fwprefix>NAMED_</fwprefix></info></product>";
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("</VelmoFirmwareUpgrade>", entry + "</VelmoFirmwareUpgrade>"));
        QByteArray package;
        {
            QTemporaryDir made;
            makeZip(made.filePath("p.zip"), {{"NAMED_1.bin", binary(2500, 21)}});
            package = PlexaTest::readFile(made.filePath("p.zip"));
        }
        server.putFile(QStringLiteral("Download/Named_1.zip"), package);
        const QString home = QDir::homePath();
        const QStringList homeBefore = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        page->setUSBDevice(usbDevice(product));
        QVERIFY(ui.updateDLPlx->isEnabled());
        ui.updateDLPlx->click();
        if (inside) {
            QTRY_VERIFY_WITH_TIMEOUT(ui.updatePlxInstall->isEnabled(), 20000);
            QCOMPARE(PlexaTest::readFile(packageOf(product, "Named_1.zip")), package);
            QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1"));
            page->setUSBDevice(usbDevice(product)); // picked again: still told
            QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1"));
            QCOMPARE(install(ui.updatePlxInstall), UpdateTabControl::firmwareCode(product));
            QVERIFY2(handedOver.endsWith("/NAMED_1.bin"), qPrintable(handedOver));
        } else {
            QCOMPARE(ui.statusBar->currentMessage(), QStringLiteral("Can't create zip file locally!"));
            QVERIFY(!ui.updatePlxInstall->isEnabled());
            QTemporaryDir elsewhere;
            makeZip(elsewhere.filePath("Named_1.zip"), {{"NAMED_1.bin", binary(2500, 22)}});
            dialogs.answerPath(elsewhere.filePath("Named_1.zip"));
            ui.updateBrowse->click();
            QVERIFY(shown("Warning", "cannot name a folder"));
            QVERIFY(ui.updateFilename->text().isEmpty());
            QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), homeBefore);
            QCOMPARE(QDir(firmwareFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        }
    }

    // Download buttons are off while a package download runs and come back when it ends, and
    // "Check for Latest Update" comes back after a products XML download that never completes:
    // the server sends one byte every 5 s, and each download ends at its deadline (shortened).
    void buttonsComeBackAfterATricklingServer()
    {
        updateDownloadManager::overrideTimeLimits(1500, 20000);
        const QString package = QStringLiteral("Download/Korvina_1.2.zip");
        const QString catalogue = QStringLiteral("Download/PlexaT/firmwareUpgradeTabInfo.xml");
        server.serveTrickle(package, "PK\x03\x04 and the rest, slowly", 5.0);
        server.serveTrickle(catalogue, kCatalogue, 5.0);

        page->setUSBDevice(usbDevice("Korvina"));
        QVERIFY(ui.updateDLPlx->isEnabled() && ui.updateDLComp->isEnabled());
        ui.updateDLPlx->click();
        QVERIFY(!ui.updateDLPlx->isEnabled() && !ui.updateDLComp->isEnabled() && !ui.updateDLComp_2->isEnabled());
        page->setUSBDevice(usbDevice("Korvina")); // picking the product again keeps them off
        QVERIFY(!ui.updateDLPlx->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateDLPlx->isEnabled(), 8000);
        QVERIFY(ui.updateDLComp->isEnabled() && ui.updateDLComp_2->isEnabled());
        QCOMPARE(ui.statusBar->currentMessage(),
                 QStringLiteral("Error occurred while downloading: the download did not complete in time."));
        QVERIFY(!ui.updatePlxInstall->isEnabled());

        ui.updateCheckLatest->click();
        QVERIFY(!ui.updateCheckLatest->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ui.updateCheckLatest->isEnabled(), 8000);
        QVERIFY(shown("Warning", "Application has found a local products XML file"));
        QCOMPARE(PlexaTest::readFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml"), kCatalogue);

        updateDownloadManager::overrideTimeLimits(0, 0);
        for (const QString& path : {package, catalogue})
            QFile::remove(server.root() + "/" + path + ".behaviour");
    }

    // Each version shows whole in its box under the application's style ("9.9", not "9"), on
    // both copies of the page.
    void versionsFitTheirBoxes()
    {
        QFile sheet(QStringLiteral(":/style/stylesheet.qss"));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromLatin1(sheet.readAll()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QLabel* label : {ui.updateCurrentFirmware, ui.updateLatestFirmware, ui.updateCurrentFirmware_2,
                              ui.updateLatestFirmware_2}) {
            for (const QString version : {"9.9", "V1.0.3", "2.1.0", "1.12.203"}) {
                label->setText(version);
                const QRect inBox = label->geometry();
                QVERIFY2(label->parentWidget()->rect().contains(inBox), qPrintable(label->objectName()));
                const int width = label->fontMetrics().horizontalAdvance(version);
                QVERIFY2(width <= inBox.width() && label->alignment() & Qt::AlignHCenter,
                         qPrintable(label->objectName() + " " + version));
            }
        }
        window.hide();
        qApp->setStyleSheet(QString());
    }
};

PLEXA_TEST_MAIN(TestUpdatePage)
#include "tst_update_page.moc"
