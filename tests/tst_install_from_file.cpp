// "Install from File" installs the package its page shows, the one the page's Browse chose,
// whatever the download's Install, a download, a catalogue that comes to name the browsed package
// or another pick did in between; the download's Install installs the package the program
// downloaded, as it came, and nothing else standing at the catalogue's name. Each row clicks
// Browse, the Installs and the download on the Update page or the second page in its own order,
// the window routing each Install to its uploader, against a simulated unit and a real HTTP peer:
// the bytes the unit takes at each Install are the ones of the package the page named, and an
// Install the page does not offer sends nothing.
#include "plexatest.h"
#include "recordeddownload.h"
#include "regularfile.h"
#include "constants.h"
#include "copyhold.h"
#include "endpoints.h"
#include "firmwarepackage.h"
#include "firmwareupdatewin.h"
#include "httppeer.h"
#include "mainform.h"
#include "myxmlmanager.h"
#include "scaler.h"
#include "scalersim.h"
#include "scripteddialogs.h"
#include "serialfwsim.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PlexaTest::readFile;
using PlexaTest::writeFile;

// The catalogue, with `product`'s package named `zip` at `version` when given.
QByteArray catalogue(const QString& product = QString(), const QString& zip = QString(), const QString& version = QString())
{
    QMap<QString, QPair<QString, QString>> packages{{"VGA to DVI Scaler", {"DVI_2.zip", "2"}},
                                                     {"VGA w/Audio to HDMI Scaler", {"HDMI_2.zip", "2"}},
                                                     {"Zarrick", {"ZARRICK_V3.bin.zip", "3"}},
                                                     {"Lorvane-PB", {"LorvanePB.zip", "2.0"}}};
    if (!product.isEmpty())
        packages[product] = {zip, version};
    const auto entry = [&packages](const QString& id) {
        return QStringLiteral("zipfile=\"%1\"><info><latestfw>%2</latestfw>").arg(packages[id].first, packages[id].second).toUtf8();
    };
    return R"(<!DOCTYPE VelmoFirmwareUpgrade>
<VelmoFirmwareUpgrade>
 <product id="VGA to DVI Scaler" )" + entry("VGA to DVI Scaler") + R"(<fwprefix>DVI_</fwprefix></info></product>
 <product id="VGA w/Audio to HDMI Scaler" )" + entry("VGA w/Audio to HDMI Scaler") + R"(<fwprefix>HDMI_</fwprefix></info></product>
 <product id="Zarrick" )" + entry("Zarrick") + R"(</info></product>
 <product id="Lorvane-PB" )" + entry("Lorvane-PB") + R"(</info>
  <connect><baudRate>19200</baudRate><dataBits>8</dataBits><parity>N</parity><stopBits>1</stopBits>
   <flowControl>OFF</flowControl></connect>
  <file prefix="app"><successMsg>Upgrade OK</successMsg>
   <command><text>#FW_UPGRADE</text><crlf>true</crlf></command></file>
 </product>
</VelmoFirmwareUpgrade>
)";
}

void writeCatalogue(const QByteArray& bytes)
{
    PlexaTest::writeFile(updateXMLManager::firmwareFolder() + "/firmwareUpgradeTabInfo.xml", bytes);
    PlexaTest::writeFile(updateXMLManager::firmwareFolder() + "/firmwareUpgradeTabInfoOK.xml", bytes);
}


QByteArray image(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed * 29 + i / 89) & 0xFF);
    return bytes;
}

// One product's page, uploader and simulated unit: its packages, how it is picked, and what its
// unit took from the last Install.
struct Family {
    QString product;
    QString download;                        // the catalogue's package name
    QString version;                         // and version
    QMap<QString, QByteArray> downloadFiles; // what the download holds
    QString downloadImage;                   // its firmware image, of those files
    QString browsedName;                     // the package the user browses for, from elsewhere
    QMap<QString, QByteArray> browsedFiles;
    QString browsedImage;
    QMap<QString, QByteArray> fetchedFiles;  // what the server serves for the download now
    bool secondPage = false;
    std::function<void()> pick;              // as the window picks the product
    std::function<QByteArray()> lastImage;   // what the unit took from the last Install, once ended
};

} // namespace

class TestInstallFromFile : public QObject
{
    Q_OBJECT

private:
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope{dialogs};
    HttpPeer server;

    QString packageOf(const QString& product, const QString& name) const
    {
        return updateXMLManager::firmwareFolder() + "/" + product + "/" + name;
    }

    // Each family's rows: its pages clicked in the orders below. The product's package, downloaded
    // and recorded, stands at the start.
    static void addOrders()
    {
        // "browse": Browse on the page; "download": the download's Install; "file": "Install from
        // File"; "catalogue": a check brings a catalogue naming the browsed package (its copy's
        // name, or the package's own before a Browse) as the product's download, of a new version;
        // "fetch": the page's download of what the catalogue names (the server's bytes, "fetched");
        // "pick": the product picked again; "second copy after a pick": the second page's Browse
        // of a package, another pick made while it copies; "republished": a check brings a
        // catalogue naming the download's own package at a new version; "download, fetched while it
        // checks": the download's Install, held while it reads the package's digest, while the
        // page's download of the catalogue's package (the same name, other bytes) lands; "download,
        // written over once checked": the download's Install of a stored package, which holds the
        // download as each unpack opens it and, once that unpack checked it, another package of its
        // size ("written over": its image's bytes other), written in place, its times put back;
        // the serial page, handed the package as checked, has it written over once it has read all
        // of it, and finds it so at any later open.
        QTest::addColumn<QStringList>("steps");
        // Whose bytes the unit takes at each Install ("download", "browsed", "fetched"), or
        // "nothing": the page does not offer that Install, and clicked all the same it sends nothing;
        // "a|b": either.
        QTest::addColumn<QStringList>("installed");
        // What the Update page says was downloaded at the end ("-": the second page, which says nothing).
        QTest::addColumn<QString>("downloaded");
        const QString latest = QStringLiteral("Downloaded Version: %1");
        const QString older = QStringLiteral("Downloaded Version: %1 (Deprecated)");
        QTest::newRow("browsed, then the download's Install") << QStringList{"browse", "download", "file"}
                                                              << QStringList{"download", "browsed"} << latest;
        QTest::newRow("downloaded, then browsed") << QStringList{"download", "browse", "file"}
                                                  << QStringList{"download", "browsed"} << latest;
        QTest::newRow("from file twice") << QStringList{"browse", "file", "file"} << QStringList{"browsed", "browsed"}
                                         << latest;
        QTest::newRow("from file, then the download") << QStringList{"browse", "file", "download"}
                                                      << QStringList{"browsed", "download"} << latest;
        QTest::newRow("the catalogue comes to name the browsed package, picked again")
            << QStringList{"browse", "catalogue", "pick", "download", "file"} << QStringList{"download", "nothing"}
            << older;
        QTest::newRow("the catalogue comes to name the browsed package, downloaded")
            << QStringList{"browse", "catalogue", "fetch", "file", "download", "file"}
            << QStringList{"browsed", "fetched", "browsed"} << latest.arg("2.1");
        QTest::newRow("downloaded again after a Browse")
            << QStringList{"browse", "fetch", "file", "download"} << QStringList{"browsed", "fetched"} << latest;
        QTest::newRow("browsed while the catalogue names the package, then downloaded")
            << QStringList{"catalogue", "browse", "fetch", "file", "download"} << QStringList{"browsed", "fetched"}
            << latest.arg("2.1");
        QTest::newRow("a pick forgets the Browse") << QStringList{"browse", "pick", "file", "download"}
                                                   << QStringList{"nothing", "download"} << latest;
        QTest::newRow("the second page's copy ends after a pick")
            << QStringList{"second copy after a pick", "file", "download"} << QStringList{"nothing", "download"}
            << latest;
        // The Install unpacks the bytes it checked, or nothing (the serial page, which unpacks the
        // package again, finds it is no longer the one checked), never the package that landed.
        QTest::newRow("a download lands while the download's Install checks")
            << QStringList{"republished", "download, fetched while it checks", "download"}
            << QStringList{"download|nothing", "fetched"} << latest.arg("2.1");
        // Each unpack unpacks the bytes it checked: the package written over in place between the
        // check and the unpack (another of its size, its times put back) sends nothing of its own.
        QTest::newRow("the download written over in place between each check and its unpack")
            << QStringList{"download, written over once checked"} << QStringList{"download"} << latest;
    }

private slots:
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
        QVERIFY(server.start());
        Endpoints::setServer(server.url()); // read by the page's downloads when it is made
    }
    void cleanupTestCase() { Endpoints::setServer(QString()); }
    void cleanup() { SerialPortLister::clearRegisteredPorts(); }

    // The Update page, for a generic scaler: the firmware file the Install chose goes to its boot
    // loader.
    void updatePageScaler_data() { addOrders(); }
    void updatePageScaler() { installInOrder(NAME_SCALER_VGA_TO_DVI); }
    // The same for a scaler whose name holds "/": its folder is folders inside the firmware folder.
    void updatePageScalerNamedWithASlash_data() { addOrders(); }
    void updatePageScalerNamedWithASlash() { installInOrder(NAME_SCALER_VGA_AUDIO_TO_HDMI); }
    // The Update page, for the serial firmware page, which is handed the package itself.
    void updatePageSerial_data() { addOrders(); }
    void updatePageSerial() { installInOrder(QStringLiteral("Lorvane-PB")); }
    // The second page, for Zarrick: the whole package unpacked, its image named like the package.
    void secondPageZarrick_data() { addOrders(); }
    void secondPageZarrick() { installInOrder(MODEL_ZARRICK); }

private:
    void installInOrder(const QString& product)
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, installed);
        QFETCH(QString, downloaded);
        QDir(updateXMLManager::firmwareFolder()).removeRecursively();
        QFile::remove(myXMLManager::settingsFilePath());
        writeCatalogue(catalogue());
        dialogs.clear();
        QMainWindow window;
        Ui_MainUI ui;
        setUpMainForm(ui, &window);
        const auto page = std::make_unique<UpdateTabControl>(&ui);

        Family family;
        family.product = product;
        std::unique_ptr<Scaler> scaler;
        std::unique_ptr<ScalerSim> scalerUnit;
        std::unique_ptr<FirmwareUpdateWin> serialPage;
        std::unique_ptr<SerialFwUnitSim> serialUnit;
        std::unique_ptr<QSignalSpy> runs;
        QMetaObject::Connection route;
        // Run as the Update page hands its package to the serial page, before that page reads it.
        std::function<void()> handingOver;
        const auto unroute = qScopeGuard([&route] { QObject::disconnect(route); });
        // The generic flow waits 5 s for each awaited byte at real time, and pauses 2 s after its
        // header and its reset: its pauses run at a fifth, while each byte is awaited its whole
        // 5 s (the floor), so a busy machine's pty round trip is never taken for silence. Every
        // byte comes, so the waits cost nothing more. The Zarrick flow's shortest waits leave no
        // room below real time. The serial page's waits are the suite's own.
        const bool genericScaler = product == NAME_SCALER_VGA_TO_DVI || product == NAME_SCALER_VGA_AUDIO_TO_HDMI;
        const PlexaTest::TimeScaleAtLeast scale(product == MODEL_ZARRICK ? 1.0
                                                : genericScaler          ? 0.2
                                                                         : TimeScale::factor());
        const PlexaTest::WaitFloor wholeWaits(genericScaler ? 5000 : TimeScale::waitFloor());

        if (genericScaler) {
            const bool hdmi = product == NAME_SCALER_VGA_AUDIO_TO_HDMI;
            const QString prefix = hdmi ? QStringLiteral("HDMI_") : QStringLiteral("DVI_");
            family.download = prefix + "2.zip";
            family.version = "2";
            family.fetchedFiles = {{prefix + "5.bin", image(16 + 80 * 4, 8)}};
            family.downloadFiles = {{"fw/" + prefix + "2.bin", image(16 + 80 * 3, 1)}, {"readme.txt", "2"}};
            family.downloadImage = "fw/" + prefix + "2.bin";
            family.browsedName = "Good.zip";
            family.browsedFiles = {{prefix + "9.bin", image(16 + 80 * 2 + 7, 2)}};
            family.browsedImage = prefix + "9.bin";
            scaler = std::make_unique<Scaler>(&ui);
            scalerUnit = std::make_unique<ScalerSim>(hdmi ? ScalerSim::Model::Hdmi : ScalerSim::Model::Dvi);
            QVERIFY(scalerUnit->start());
            scaler->selectedDevice.name = product;
            scaler->selectedDevice.portName = scalerUnit->portName();
            ui.productCombobox->addItem(product + QStringLiteral(", ") + scalerUnit->portName());
            scaler->setState(1);
            runs = std::make_unique<QSignalSpy>(scaler.get(), &Scaler::firmwareUpdateEvent);
            route = connect(page.get(), &UpdateTabControl::FirmwareUpdateSignal, scaler.get(), [&scaler](int code) {
                if (code == 13)
                    scaler->initiateFirmwareUpdate();
            });
            family.pick = [&] {
                Device unit;
                unit.name = product;
                unit.portName = scalerUnit->portName();
                page->setUSBSerialProductAlt(unit);
            };
            // The upload goes on after the Install returns, once "#FW_UPGRADE" has completed; it
            // starts inside the Install, or never.
            family.lastImage = [&] {
                if (runs->isEmpty())
                    return QByteArray("(nothing sent)");
                if (!QTest::qWaitFor([&] { return runs->size() >= 2 && !runs->last().first().toBool(); }, 60000))
                    return QByteArray("(the upload did not end)");
                runs->clear();
                return scalerUnit->bootLoaderImage();
            };
        } else if (product == "Lorvane-PB") {
            family.download = "LorvanePB.zip";
            family.version = "2.0";
            family.fetchedFiles = {{"fw/app_2.1.bin", image(3500, 9)}};
            family.downloadFiles = {{"fw/app_1.1.bin", image(4000, 3)}, {"readme.txt", "1.1"}};
            family.downloadImage = "fw/app_1.1.bin";
            family.browsedName = "LorvanePB.zip"; // copied as "LorvanePB (2).zip"
            family.browsedFiles = {{"fw/app_1.2.bin", image(3000, 4)}};
            family.browsedImage = "fw/app_1.2.bin";
            serialUnit = std::make_unique<SerialFwUnitSim>();
            QVERIFY(serialUnit->startPty());
            serialPage = std::make_unique<FirmwareUpdateWin>(&ui);
            ui.productCombobox->addItem(product);
            route = connect(page.get(), &UpdateTabControl::FirmwareUpdateSignal, serialPage.get(),
                            [&serialPage, &handingOver](int code) {
                                if (code != 1)
                                    return;
                                if (handingOver)
                                    handingOver();
                                serialPage->slot_ui_startUpgrading();
                            });
            family.pick = [&] {
                page->setRS232Product(product);
                ui.updateOptionOne->clear();
                ui.updateOptionOne->addItem(serialUnit->portName());
            };
            family.lastImage = [&, seen = 0]() mutable {
                if (!QTest::qWaitFor([&] { return !serialPage->isUpgrading(); }, 60000))
                    return QByteArray("(the upload did not end)");
                const auto transfers = serialUnit->transfers();
                if (transfers.size() == seen)
                    return QByteArray("(nothing sent)");
                seen = transfers.size();
                return transfers.last().data;
            };
        } else {
            // Two images in the download: the one named like the download is its firmware, the
            // other is named like the browsed package, whose name must not choose it.
            family.download = "ZARRICK_V3.bin.zip";
            family.version = "3";
            family.downloadFiles = {{"ZARRICK_V3.bin", image(700, 5)}, {"Good.bin", image(650, 6)}};
            family.downloadImage = "ZARRICK_V3.bin";
            family.browsedName = "Good.bin.zip";
            family.browsedFiles = {{"Good.bin", image(600, 7)}};
            family.browsedImage = "Good.bin";
            // Named like the package the catalogue names then ("Good.bin.zip"), or the only image.
            family.fetchedFiles = {{"Good.bin", image(620, 10)}};
            family.secondPage = true;
            scaler = std::make_unique<Scaler>(&ui);
            scalerUnit = std::make_unique<ScalerSim>();
            scalerUnit->setBootLoaderVariant(ScalerSim::BootLoaderVariant::Zarrick);
            QVERIFY(scalerUnit->start(ScalerSim::zarrickIdentity()));
            ui.productCombobox->addItem(MODEL_ZARRICK);
            route = connect(page.get(), &UpdateTabControl::FirmwareUpdateSignal, scaler.get(), [&](int code) {
                if (code != 50)
                    return;
                scalerUnit->enterBootLoader();
                scaler->initiateOSTRANDFirmwareUpdate();
            });
            family.pick = [&] { page->setUSBProduct(MODEL_ZARRICK); };
            family.lastImage = [&, seen = 0]() mutable {
                const QList<QByteArray> packets = scalerUnit->bootLoaderPackets();
                const int downloads = int(std::count_if(packets.begin(), packets.end(), [](const QByteArray& p) {
                    return p.size() > 2 && quint8(p.at(2)) == 0x21;
                }));
                if (downloads == seen)
                    return QByteArray("(nothing sent)");
                seen = downloads;
                return scalerUnit->bootLoaderImage();
            };
        }

        writeFile(packageOf(product, family.download), PlexaTest::zipArchive(family.downloadFiles));
        QVERIFY(PlexaTest::recordDownload(product, family.download, family.download, family.version));
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath(family.browsedName);
        writeFile(picked, PlexaTest::zipArchive(family.browsedFiles));
        const QByteArray downloadImage = family.downloadFiles.value(family.downloadImage);
        const QByteArray browsedImage = family.browsedFiles.value(family.browsedImage);
        const QByteArray fetchedImage = family.fetchedFiles.first();
        family.pick();

        QLineEdit* field = family.secondPage ? ui.updateFilename_2 : ui.updateFilename;
        QPushButton* downloadInstall = family.secondPage ? ui.updatePlxInstall_2 : ui.updatePlxInstall;
        QPushButton* fileInstall = family.secondPage ? ui.updatePlxInstall_3 : ui.updateFileInstall;
        // Whose image the unit took (family.lastImage()): the name of the first of `known` it is,
        // "nothing" when nothing was sent, or the start of other bytes.
        const auto whoseImage = [](const QByteArray& taken, const QList<QPair<QString, QByteArray>>& known) {
            for (const auto& image : known) {
                if (taken == image.second)
                    return image.first;
            }
            return taken == "(nothing sent)" ? QStringLiteral("nothing") : "other: " + taken.left(16).toHex();
        };
        // Nothing sent is told, never as a success.
        const auto nothingSentIsTold = [&] {
            return ui.statusBar->currentMessage().contains("no longer as it was downloaded")
                || dialogs.wasShown("no longer as it was downloaded");
        };
        QString shown;           // what the page's field shows: the browsed package's copy once browsed
        QString named = family.download; // the package the catalogue names
        QStringList took;
        for (const QString& step : steps) {
            if (step == "browse") {
                dialogs.answerPath(picked);
                if (family.secondPage) {
                    pickFirmwarePackage(&window, &ui);
                } else {
                    // A scaler's pages are read back after its upload, the tabs held meanwhile.
                    QTRY_VERIFY_WITH_TIMEOUT(ui.updateBrowse->isEnabled(), 30000);
                    ui.updateBrowse->click();
                }
                shown = field->text();
                QVERIFY2(!shown.isEmpty(), qPrintable(dialogs.shown().value(dialogs.shown().size() - 1).text));
                QCOMPARE(readFile(shown), readFile(picked));
                QVERIFY(fileInstall->isEnabled());
                continue;
            }
            if (step == "catalogue") {
                named = shown.isEmpty() ? family.browsedName : QFileInfo(shown).fileName();
                writeCatalogue(catalogue(product, named, "2.1"));
                continue;
            }
            if (step == "fetch") {
                server.putFile("Download/" + named, PlexaTest::zipArchive(family.fetchedFiles));
                QSignalSpy statuses(ui.statusBar, &QStatusBar::messageChanged);
                QPushButton* fetch = family.secondPage ? ui.updateDLComp_2 : ui.updateDLPlx;
                fetch->setEnabled(true); // the second page's button is set by the page sets
                fetch->click();
                QVERIFY(QTest::qWaitFor([&] {
                    return std::any_of(statuses.begin(), statuses.end(), [](const QList<QVariant>& status) {
                        const QString text = status.at(0).toString();
                        return text.startsWith("Firmware zip file was downloaded") || text.startsWith("Error");
                    });
                }, 30000));
                QVERIFY2(ui.statusBar->currentMessage().startsWith("Firmware zip file was downloaded"),
                         qPrintable(ui.statusBar->currentMessage()));
                if (!shown.isEmpty())
                    QCOMPARE(readFile(shown), readFile(picked)); // the browsed copy stays as it came
                continue;
            }
            if (step == "republished") {
                writeCatalogue(catalogue(product, family.download, "2.1"));
                continue;
            }
            if (step == "download, fetched while it checks") {
                // Offered as the older download it now is.
                QVERIFY(downloadInstall->isEnabledTo(ui.ConfiguratorTabs));
                const QByteArray served = PlexaTest::zipArchive(family.fetchedFiles);
                server.putFile("Download/" + family.download, served);
                PlexaTest::DigestHold hold;
                QSignalSpy statuses(ui.statusBar, &QStatusBar::messageChanged);
                QPushButton* fetch = family.secondPage ? ui.updateDLComp_2 : ui.updateDLPlx;
                bool fetching = false;
                QTimer meanwhile;
                connect(&meanwhile, &QTimer::timeout, [&] {
                    if (!hold.held())
                        return;
                    if (!fetching) {
                        fetching = true;
                        fetch->setEnabled(true);
                        fetch->click();
                        return;
                    }
                    if (std::any_of(statuses.begin(), statuses.end(), [](const QList<QVariant>& status) {
                            const QString text = status.at(0).toString();
                            return text.startsWith("Firmware zip file was downloaded") || text.startsWith("Error");
                        })) {
                        meanwhile.stop();
                        hold.release();
                    }
                });
                meanwhile.start(2);
                QTRY_VERIFY_WITH_TIMEOUT(downloadInstall->isEnabled(), 30000);
                downloadInstall->click();
                meanwhile.stop();
                hold.release();
                QVERIFY2(fetching, "the window did not run while the Install checked the package");
                const QString landed = QStringLiteral("Firmware zip file was downloaded successfully to ")
                    + QDir::toNativeSeparators(QFileInfo(packageOf(product, family.download)).absolutePath());
                QVERIFY2(statuses.contains(QVariantList{landed}), qPrintable(ui.statusBar->currentMessage()));
                QCOMPARE(readFile(packageOf(product, family.download)), served);
                took << whoseImage(family.lastImage(), {{"download", downloadImage}, {"fetched", fetchedImage}});
                if (took.last() == "nothing")
                    QVERIFY2(nothingSentIsTold(), qPrintable(ui.statusBar->currentMessage()));
                continue;
            }
            if (step == "download, written over once checked") {
                const QString path = packageOf(product, family.download);
                QMap<QString, QByteArray> otherFiles = family.downloadFiles;
                otherFiles[family.downloadImage] = image(downloadImage.size(), 11);
                const QByteArray checked = PlexaTest::zipArchive(family.downloadFiles, true);
                const QByteArray other = PlexaTest::zipArchive(otherFiles, true);
                QCOMPARE(other.size(), checked.size());
                writeFile(path, checked);
                QVERIFY(PlexaTest::recordDownload(product, family.download, family.download, family.version));
                struct stat recorded;
                QCOMPARE(::stat(QFile::encodeName(path).constData(), &recorded), 0);
                static std::function<void(UnpackStep)> onStep;
                static std::function<void(qint64)> onDigestRead;
                int writes = 0;
                const auto writeInPlace = [&](const QByteArray& bytes) {
                    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
                    const struct timespec times[2] = {recorded.st_atim, recorded.st_mtim};
                    const bool written = fd >= 0
                        && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == ssize_t(bytes.size())
                        && ::futimens(fd, times) == 0;
                    if (fd >= 0)
                        ::close(fd);
                    return written;
                };
                onStep = [&](UnpackStep reached) {
                    if (reached != UnpackStep::Opened && reached != UnpackStep::Checked)
                        return;
                    if (writeInPlace(reached == UnpackStep::Opened ? checked : other) && reached == UnpackStep::Checked)
                        ++writes;
                };
                // The serial page, handed the package once the Update page's unpack has left it
                // written over, finds it as checked; it is written over again as soon as the page
                // has read all of it, and not put back when the page opens it once more: a page that
                // checks the package at its path and then opens the path again to unpack it unpacks
                // the other package.
                handingOver = [&] {
                    QVERIFY(writeInPlace(checked));
                    onStep = [&](UnpackStep reached) {
                        if (reached == UnpackStep::Checked && writeInPlace(other))
                            ++writes;
                    };
                    onDigestRead = [&](qint64 read) {
                        if (read == checked.size() && writeInPlace(other))
                            ++writes;
                    };
                };
                setUnpackStepHook([](UnpackStep reached) { onStep(reached); });
                setDigestReadHook([](qint64 read) {
                    if (onDigestRead)
                        onDigestRead(read);
                });
                const auto unhooked = qScopeGuard([&handingOver] {
                    setUnpackStepHook(nullptr);
                    setDigestReadHook(nullptr);
                    onStep = nullptr;
                    onDigestRead = nullptr;
                    handingOver = nullptr;
                });
                QVERIFY(downloadInstall->isEnabledTo(ui.ConfiguratorTabs));
                QTRY_VERIFY_WITH_TIMEOUT(downloadInstall->isEnabled(), 30000);
                downloadInstall->click();
                took << whoseImage(family.lastImage(), {{"download", downloadImage},
                                                        {"written over", otherFiles.value(family.downloadImage)}});
                QVERIFY(writes > 0);
                if (took.last() == "nothing")
                    QVERIFY2(nothingSentIsTold(), qPrintable(ui.statusBar->currentMessage()));
                QCOMPARE(field->text(), shown);
                continue;
            }
            if (step == "pick") {
                family.pick();
                shown.clear();
                continue;
            }
            if (step == "second copy after a pick") {
                // Another product is picked while the copy runs.
                PlexaTest::CopyHold hold;
                dialogs.answerPath(picked);
                QVERIFY(hold.actWhileHeld([&] { pickFirmwarePackage(&window, &ui); }, [&] { family.pick(); }));
                QCOMPARE(field->text(), QString());
                QVERIFY(!fileInstall->isEnabled());
                shown.clear();
                continue;
            }
            QPushButton* button = step == "download" ? downloadInstall : fileInstall;
            const QString expected = installed.value(took.size());
            // The page offers what it would install, and only that.
            QCOMPARE(button->isEnabledTo(ui.ConfiguratorTabs), expected != "nothing");
            button->setEnabled(true); // clicked all the same
            // A scaler's pages are read back after its upload, the tabs held meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
            button->click();
            took << whoseImage(family.lastImage(),
                               {{"download", downloadImage}, {"browsed", browsedImage}, {"fetched", fetchedImage}});
            QCOMPARE(field->text(), shown);
        }
        QCOMPARE(took.size(), installed.size());
        for (int i = 0; i < took.size(); ++i)
            QVERIFY2(installed.at(i).split('|').contains(took.at(i)),
                     qPrintable(QStringLiteral("Install %1 took %2, not %3").arg(i + 1).arg(took.at(i), installed.at(i))));
        if (!family.secondPage)
            QCOMPARE(ui.updateDownloadedLabel->text(),
                     downloaded.contains("%1") ? downloaded.arg(family.version) : downloaded);
    }
};

PLEXA_TEST_MAIN(TestInstallFromFile)
#include "tst_install_from_file.moc"
