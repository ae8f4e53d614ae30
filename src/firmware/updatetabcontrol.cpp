#include "updatetabcontrol.h"

#include "constants.h"
#include "dialogs.h"
#include "filecopy.h"
#include "firmwarepackage.h"
#include "firmwareupdate.h"
#include "hdbtparts.h"
#include "inertrichtext.h"
#include "offthread.h"
#include "regularfile.h"
#include "serialports.h"
#include "statuscolour.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"
#include "updatedownloadmanager.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace {

const QString NOT_FOUND = QStringLiteral("Firmware file not found!!");
const QString DISCONNECTED = QStringLiteral("Update Method: Disconnected");
const QString INSTALL = QStringLiteral("Install");
const QString INSTALL_DEPRECATED = QStringLiteral("Install Deprecated");
const QString STARTUP_ENABLED = QStringLiteral("Check at Startup Enabled");
const QString STARTUP_DISABLED = QStringLiteral("Check at Startup Disabled");
const QString DOWNLOAD_CHANGED = QStringLiteral(
    "The downloaded package is no longer as it was downloaded. Download it again, then install.");

// Installs of any page between their click and the hand-over to the uploader (unpacking and
// choosing the file, the window running on).
int packagesUnpacking = 0;
// Installs of any page between their click and the return of the uploader they started.
int installsRunning = 0;
// Update page Browses copying their package.
int browsesRunning = 0;
// Products picked on any page so far: work that ends after another pick shows nothing of itself.
quint64 picksSoFar = 0;
// The package the running Install hands over, and the digest it was checked and unpacked as.
QString handedOverPackage;
QByteArray handedOverSha256;

// The products whose whole package is unpacked into a folder that their uploader reads.
bool isWholePackageProduct(const QString& name)
{
    static const QStringList names{MODEL_JOVARIS, MODEL_NORRITH, MODEL_SURROW,
                                   MODEL_ZARRICK, MODEL_CAVROSH, MODEL_CALTOR};
    return names.contains(name);
}

// The products XML's notes as the page shows them, after the instructions and a "---" line when
// there are instructions: the instructions as the plain text they are, the notes formatted when
// they are written in HTML. The notes go to the HTML parser whole, as the catalogue's reader kept
// them; what is shown of them is bounded on the document written from them (releasenotes.h).
void showNotes(QTextBrowser* box, const UpdateInfo& info)
{
    const QString before = info.instructions.isEmpty()
        ? QString()
        : info.instructions + QLatin1Char('\n') + QStringLiteral("---") + QLatin1Char('\n');
    setInertRichText(box, info.notes, before);
}

} // namespace

const QStringList& UpdateTabControl::rolvaneUnitModels()
{
    static const QStringList units{QStringLiteral("Torvala"),    QStringLiteral("Sundrel"),
                                   QStringLiteral("Torvala-EU"), QStringLiteral("Sundrel-EU"),
                                   QStringLiteral("Zornith"),    QStringLiteral("Varrosk"),
                                   QStringLiteral("Zornith-EU"), QStringLiteral("Varrosk-EU")};
    return units;
}

bool UpdateTabControl::isRolvaneFamily(const QString& productName)
{
    return productName == MODEL_ROLVANE_SERIES || rolvaneUnitModels().contains(productName);
}

int UpdateTabControl::firmwareCode(const QString& name)
{
    static const QStringList converters{MODEL_PALOMIR, MODEL_ORRELIN, MODEL_PERRICK};
    static const QStringList testDevices{NAME_DP_SORVANE_PLUS, NAME_HDMI_SORVANE_PLUS, NAME_BOOSTER_SORVANE};
    static const QStringList scalers{NAME_SCALER_HDMI_VGA_TO_3GSDI, NAME_SCALER_VGA_TO_DVI,
                                     NAME_SCALER_VGA_AUDIO_TO_HDMI};
    static const QStringList splitters{MODEL_FARRUND, MODEL_HARLISK, MODEL_JORVALE};
    static const QStringList jovarisFamily{MODEL_JOVARIS, MODEL_NORRITH, MODEL_SURROW};
    static const QStringList bootLoaderFamily{MODEL_ZARRICK, MODEL_CAVROSH};

    if (isFirmwareGroupModel(name))
        return 1;
    if (converters.contains(name))
        return 10;
    if (testDevices.contains(name) || HdbtFirmware::takesLaterParts(name))
        return 11;
    if (name == MODEL_ROLVANE_SERIES)
        return 12;
    if (scalers.contains(name))
        return 13;
    if (rolvaneUnitModels().contains(name))
        return 20;
    if (name == MODEL_KORVINA)
        return 30;
    if (splitters.contains(name))
        return 14;
    if (jovarisFamily.contains(name))
        return 40;
    if (bootLoaderFamily.contains(name))
        return 50;
    if (name == MODEL_CALTOR)
        return 51;
    return 0;
}

UpdateTabControl::UpdateTabControl(Ui_MainUI* ui)
    : UpdateTabControl(ui, NoSetup())
{
    xmlManager = new updateXMLManager(ui);
    downloadManager = new updateDownloadManager(ui);
    initConnections();
}

UpdateTabControl::UpdateTabControl(Ui_MainUI* ui, NoSetup)
    : QWidget(nullptr)
    , ui(ui)
{
}

UpdateTabControl::~UpdateTabControl()
{
    delete downloadManager;
    delete xmlManager;
}

void UpdateTabControl::initConnections()
{
    internetAvailable = true;
    silentCheck = false;
    // The serial firmware page's own tab is never shown.
    const int serialPage = ui->tabWidget->indexOf(ui->depUpdateTab);
    if (serialPage >= 0)
        ui->tabWidget->removeTab(serialPage);
    ui->updateOptionTwo->hide();
    ui->updateOptionOne->hide();
    // What these show comes from the products XML, the settings file and the units (the package
    // folder is named after the product): as rich text a version such as "<img src=/dev/zero>" would
    // have the window read that file, and a FIFO would hold it for good. (The notes keep the markup
    // a server wrote, in a document that loads nothing.)
    for (QLabel* label : {ui->updateProductName, ui->updateProductName_2, ui->updateCurrentFirmware,
                          ui->updateCurrentFirmware_2, ui->updateLatestFirmware, ui->updateLatestFirmware_2,
                          ui->updateDownloadedLabel, ui->updateDownloadedLabel_2, ui->updateLastChecked,
                          ui->updateLastChecked_2, ui->firmwareFolder})
        label->setTextFormat(Qt::PlainText);

    connect(ui->updateBrowse, SIGNAL(clicked()), this, SLOT(updateSelectBrowse()));
    connect(ui->updateCheckLatest, SIGNAL(clicked()), this, SLOT(getLatestUpdates()));
    connect(ui->updateCheckLatest_2, SIGNAL(clicked()), this, SLOT(getLatestUpdates()));
    connect(ui->updateToggleStartupCheck, SIGNAL(clicked()), this, SLOT(toggleStartupCheck()));
    connect(ui->updateToggleStartupCheck_2, SIGNAL(clicked()), this, SLOT(toggleStartupCheck()));
    connect(ui->updateFileInstall, SIGNAL(clicked()), this, SLOT(installFromFile()));
    connect(ui->updatePlxInstall_3, SIGNAL(clicked()), this, SLOT(installFromFile_2()));
    connect(ui->updateDLPlx, SIGNAL(clicked()), this, SLOT(downloadToPlexaTHandler()));
    connect(ui->updateDLComp_2, SIGNAL(clicked()), this, SLOT(downloadToPlexaTHandler()));
    connect(ui->updateDLComp, SIGNAL(clicked()), this, SLOT(downloadToCompHandler()));
    connect(ui->updatePlxInstall, SIGNAL(clicked()), this, SLOT(startFirmwareUpdateInstall()));
    connect(ui->updatePlxInstall_2, SIGNAL(clicked()), this, SLOT(startFirmwareUpdateInstall()));
    connect(downloadManager, SIGNAL(finishedDownloadingProductsXML(bool)), this, SLOT(getLatestUpdatesFinish(bool)));
    connect(downloadManager, SIGNAL(finishedDownloadingPackage(QString, bool, bool)), this,
            SLOT(packageDownloadFinished(QString, bool, bool)));
    connect(ui->updateOptionTwo, SIGNAL(currentIndexChanged(QString)), this, SLOT(updateOptionTwoHandler(QString)));
}

// --- Product selection -----------------------------------------------------------------------

void UpdateTabControl::setProductName(const QString& name)
{
    ++selections;
    ++picksSoFar;
    currentProductName = name;
    firstPageProduct = name;
    ui->updateProductName->setText(QStringLiteral("Product: ") + name);
}

void UpdateTabControl::setProduct(const Device& d)
{
    setProductName(d.name);
}

void UpdateTabControl::setUpdateMethod(const QString& m)
{
    currentUpdateMethod = m;
    ui->updateMethod->setText(QStringLiteral("Update Method: ") + m);
}

UpdateInfo UpdateTabControl::getUpdateInfo(QString devName)
{
    return xmlManager->readUpdateInfo(devName);
}

void UpdateTabControl::setUpdateInfo(QString devName)
{
    const UpdateInfo info = getUpdateInfo(devName);
    ui->updateLatestFirmware->setText(info.latestfw);
    showNotes(ui->updateNotes, info);
    noUpdate = info.noupdate == QLatin1String("true");
}

void UpdateTabControl::setIPProduct(_Device* unit)
{
    if (!unit)
        return;
    // The record belongs to discovery and may be freed by its next scan: take copies now.
    const QString name = unit->productName;
    const QString version = unit->firmwareVersion;
    setProductName(name);
    ui->updateCurrentFirmware->setText(version);
    ui->updateCurrentFirmware_2->setText(version);
    setUpdateMethod(QStringLiteral("Network"));
    setUpdateInfo(currentProductName);
    productOptions = ProductOptions::None;
    showProductState();
}

void UpdateTabControl::setUSBSerialDevice(Device device)
{
    setProduct(device);
    setUpdateMethod(QStringLiteral("USB Serial"));
    productOptions = ProductOptions::None;
    setUpdateInfo(currentProductName);
    showProductState();
}

void UpdateTabControl::setUSBSerialProductAlt(Device device)
{
    setUSBSerialDevice(device);
}

void UpdateTabControl::setRS232Product(QString name)
{
    setProductName(name);
    ui->updateCurrentFirmware->setText(QStringLiteral("X"));
    ui->updateCurrentFirmware_2->setText(QStringLiteral("X"));
    setUpdateMethod(QStringLiteral("RS-232"));
    setUpdateInfo(currentProductName);
    ui->updateNotes->setPlainText(SERIAL_UPDATE_INSTRUCTIONS);
    productOptions = ProductOptions::SerialPorts;
    populateComPorts();
    showProductState();
}

void UpdateTabControl::setUSBDevice(Device device)
{
    setProduct(device);
    if (device.name != MODEL_PERRICK) {
        ui->updateCurrentFirmware->setText(QStringLiteral("X"));
        ui->updateCurrentFirmware_2->setText(QStringLiteral("X"));
    }
    setUpdateMethod(QStringLiteral("USB"));
    setUpdateInfo(currentProductName);
    if (device.name == MODEL_ROLVANE_SERIES) {
        productOptions = ProductOptions::RolvaneLists;
        fillRolvaneLists();
    } else {
        productOptions = ProductOptions::None;
    }
    showProductState();
}

void UpdateTabControl::setOfflineDevice(QString name)
{
    setProductName(name);
    ui->updateCurrentFirmware->clear();
    ui->updateCurrentFirmware_2->clear();
    ui->updateMethod->setText(DISCONNECTED);
    productOptions = ProductOptions::None;
    setUpdateInfo(currentProductName);
    showProductState();
}

// The second page as it stands for the product picked: a package browsed before was browsed for
// the product then, and goes, as do the unit's version and the folder an Install unpacked for the
// product before (the unit's pages read its version once it is picked); the download's Install is
// offered when the product's download stands.
UpdateInfo UpdateTabControl::setSecondPage(const QString& name, const QString& method, SecondPageNotes notes)
{
    ++selections;
    ++picksSoFar;
    browsedFile.clear();
    currentProductName = name;
    secondPageProduct = name;
    secondPageNotes = notes;
    ui->updateProductName_2->setText(QStringLiteral("Product: ") + name);
    ui->updateMethod_2->setText(QStringLiteral("Update Method: ") + method);
    ui->updateCurrentFirmware_2->clear();
    ui->firmwareFolder->clear();
    ui->updateFilename_2->clear();
    return showSecondPageCatalogue();
}

// What the catalogue says of the second page's product: its latest version, the texts the page
// shows and whether its download is offered.
UpdateInfo UpdateTabControl::showSecondPageCatalogue()
{
    const UpdateInfo info = getUpdateInfo(secondPageProduct);
    noUpdate = info.noupdate == QLatin1String("true");
    ui->updateLatestFirmware_2->setText(info.latestfw);
    if (secondPageNotes == SecondPageNotes::Notes)
        setInertRichText(ui->updateNotes_2, info.notes);
    else if (secondPageNotes == SecondPageNotes::InstructionsAndNotes)
        showNotes(ui->updateNotes_2, info);
    showSecondPageInstalls();
    return info;
}

void UpdateTabControl::showSecondPageInstalls()
{
    ui->updatePlxInstall_3->setEnabled(!ui->updateFilename_2->text().isEmpty());
    ui->updatePlxInstall_2->setEnabled(!noUpdate && standingDownload().isSaved());
}

void UpdateTabControl::setCALTORDevice(QString name)
{
    setSecondPage(name, QStringLiteral("TCP"), SecondPageNotes::Notes);
}

void UpdateTabControl::setUSBProduct(QString name)
{
    setSecondPage(name, QStringLiteral("USB"), SecondPageNotes::InstructionsAndNotes);
}

void UpdateTabControl::setUSBProductChecked(QString name)
{
    Q_UNUSED(name)
    setUSBProduct(MODEL_CAVROSH);
}

void UpdateTabControl::setUSBSerialProduct(QString name)
{
    setSecondPage(name, QStringLiteral("USB\\Serial"), SecondPageNotes::None);
}

bool UpdateTabControl::isGroupOneDevice(QString name)
{
    return isFirmwareGroupModel(name);
}

// The ports as listed now; the port chosen before stays chosen while it is still listed.
void UpdateTabControl::populateComPorts()
{
    const QString chosen = ui->updateOptionOne->currentText();
    ui->updateOptionOne->clear();
    for (const SerialPortEntry& port : SerialPortLister::availablePorts()) {
        if (!port.portName.trimmed().isEmpty())
            ui->updateOptionOne->addItem(port.portName);
    }
    const int again = chosen.isEmpty() ? -1 : ui->updateOptionOne->findText(chosen);
    if (again >= 0)
        ui->updateOptionOne->setCurrentIndex(again);
}

void UpdateTabControl::fillRolvaneLists()
{
    {
        // Filling the unit list must not count as the user choosing a unit.
        const QSignalBlocker blocker(ui->updateOptionTwo);
        ui->updateOptionTwo->clear();
        ui->updateOptionTwo->addItem(QStringLiteral("Select a unit"));
        ui->updateOptionTwo->addItems(rolvaneUnitModels());
    }
    ui->updateOptionOne->clear();
    ui->updateOptionOne->addItems({QStringLiteral("APP"), QStringLiteral("MAC")});
}

QString UpdateTabControl::shownChoice(const Ui_MainUI* ui, const QComboBox* list)
{
    if (!ui || !list || !list->isVisibleTo(ui->updateConfigureTab) || !list->isEnabled() || list->currentIndex() < 0)
        return QString();
    return list->currentText().trimmed().isEmpty() ? QString() : list->currentText();
}

void UpdateTabControl::updateOptionTwoHandler(QString inp)
{
    if (isRolvaneFamily(currentProductName) && rolvaneUnitModels().contains(ui->updateOptionTwo->currentText()))
        updateSelectedProduct(inp);
}

void UpdateTabControl::updateSelectedProduct(const QString& name)
{
    setProductName(name);
    setUpdateInfo(currentProductName);
    showProductState();
}

// --- Page state ------------------------------------------------------------------------------

void UpdateTabControl::showProductState()
{
    setFieldsForNewDevice();
    checkIfDownloaded();
    if (ui->updateMethod->text() == DISCONNECTED)
        ui->updatePlxInstall->setEnabled(false);
    showProductOptions();
}

// The lists are shown while the page offers the product's download or an Install of it (a download
// standing for a product the catalogue no longer names): never for a unit shown offline, nor for a
// product with nothing to install.
void UpdateTabControl::showProductOptions()
{
    const bool offered = ui->updateMethod->text() != DISCONNECTED
        && (!ui->updateLatestFirmware->text().isEmpty() || ui->updatePlxInstall->isEnabled());
    const ProductOptions shown = offered ? productOptions : ProductOptions::None;
    ui->updateOptionOne->setVisible(shown != ProductOptions::None);
    ui->updateOptionTwo->setVisible(shown == ProductOptions::RolvaneLists);
    switch (shown) {
    case ProductOptions::SerialPorts:
        ui->updateOptionLabel->setText(QStringLiteral("Select COM Port"));
        break;
    case ProductOptions::RolvaneLists:
        ui->updateOptionLabel->setText(QStringLiteral("Select Product Type and Firmware Type"));
        break;
    case ProductOptions::None:
        ui->updateOptionLabel->setText(QStringLiteral("None"));
        break;
    }
}

void UpdateTabControl::setFieldsForNewDevice()
{
    ui->updatePlxInstall->setText(INSTALL);
    setFirmwareColors();
    if (ui->updateLatestFirmware->text().isEmpty() || ui->updateMethod->text() == DISCONNECTED)
        setUnavailableDevice();
    else
        refreshForSelectedDeviceChanged();
}

bool UpdateTabControl::packageDownloadRunning() const
{
    return downloadManager && downloadManager->isDownloadingPackage();
}

// The download buttons stay off while a package download runs, and come back when it ends.
void UpdateTabControl::setDownloadButtons()
{
    const bool available = !noUpdate && !ui->updateLatestFirmware->text().isEmpty()
        && ui->updateMethod->text() != DISCONNECTED;
    const bool idle = !packageDownloadRunning();
    ui->updateDLComp->setEnabled(available && idle);
    ui->updateDLPlx->setEnabled(available && idle);
    // The second page's button is set by the page sets; it is only held off meanwhile.
    if (!idle && !secondPageButtonHeld) {
        secondPageButtonHeld = true;
        secondPageButtonWasEnabled = ui->updateDLComp_2->isEnabled();
        ui->updateDLComp_2->setEnabled(false);
    } else if (idle && secondPageButtonHeld) {
        secondPageButtonHeld = false;
        ui->updateDLComp_2->setEnabled(secondPageButtonWasEnabled);
    }
}

void UpdateTabControl::refreshForSelectedDeviceChanged()
{
    if (noUpdate && ui->updateNotes->toPlainText().isEmpty())
        ui->updateNotes->setPlainText(
            QStringLiteral("Firmware update functionality is currently unavailable in Plexa-T for this device."));
    ui->updatePlxInstall->setEnabled(false);
    setDownloadButtons();
    ui->updateBrowse->setEnabled(!noUpdate);
    ui->updateFileInstall->setEnabled(false);
    ui->updateBar->setValue(0);
    ui->updateFilename->clear();
    browsedFile.clear();
}

void UpdateTabControl::setUnavailableDevice()
{
    if (ui->updateNotes->toPlainText().isEmpty())
        ui->updateNotes->setPlainText(QStringLiteral("Firmware update functionality is currently unavailable for this device."));
    ui->updatePlxInstall->setEnabled(false);
    ui->updateDLComp->setEnabled(false);
    ui->updateDLPlx->setEnabled(false);
    ui->updateBrowse->setEnabled(false);
    ui->updateFileInstall->setEnabled(false);
    ui->updateBar->setValue(0);
    ui->updateFilename->clear();
    browsedFile.clear();
}

void UpdateTabControl::setFirmwareColors()
{
    const QString current = ui->updateCurrentFirmware->text().trimmed().toUpper();
    const QString latest = ui->updateLatestFirmware->text().trimmed().toUpper();
    int state = -1;
    if (current.isEmpty() || latest.isEmpty() || current == QLatin1String("X") || latest == QLatin1String("X"))
        state = 0;
    else if (current == latest)
        state = 1;
    applyFirmwareBoxStyle(state);
}

void UpdateTabControl::applyFirmwareBoxStyle(int state)
{
    const QString box = QStringLiteral("QGroupBox { background-color: white; border-radius: 5px; border: %1; }");
    QString border;
    QString label = QStringLiteral("QLabel { color: black; }");
    switch (state) {
    case 1:
        border = QStringLiteral("3px solid #0D9344");
        break;
    case 0:
        border = QStringLiteral("1px solid #BB241C");
        break;
    default:
        border = QStringLiteral("3px solid #BB241C");
        label = QStringLiteral("QLabel { color: #BB241C; }");
        break;
    }
    ui->updateCurrentFirmwareBox->setStyleSheet(box.arg(border));
    ui->updateLatestFirmwareBox->setStyleSheet(box.arg(border));
    ui->updateLatestFirmware->setStyleSheet(label);
}

// --- The package -----------------------------------------------------------------------------

QString UpdateTabControl::productFolder() const
{
    return updateXMLManager::productFolder(currentProductName);
}

DownloadRecord UpdateTabControl::standingDownload()
{
    const QString folder = productFolder();
    if (folder.isEmpty())
        return DownloadRecord();
    const DownloadRecord download = xmlManager->downloadRecord(currentProductName);
    if (!download.isSaved() || !download.describes(folder + QDir::separator() + download.file))
        return DownloadRecord();
    return download;
}

// Only the product's download as its record describes it counts: a file that merely has the
// catalogue's name (a browsed copy, the user's own file, one written over since) is no download.
// It is the latest when the catalogue still names its package and version; else it is offered as
// the older download it is.
void UpdateTabControl::checkIfDownloaded()
{
    ui->updateDownloadedLabel->clear();
    const DownloadRecord download = standingDownload();
    if (!download.isSaved())
        return;
    // The catalogue as it stands now, which a check may have changed since the product was picked.
    const QString latestVersion = getUpdateInfo(currentProductName).latestfw;
    const bool latest = download.zipfile == xmlManager->getZipFileName(currentProductName)
        && (download.version.isEmpty() || download.version == latestVersion);
    if (latest) {
        ui->updateDownloadedLabel->setText(QStringLiteral("Downloaded Version: ")
                                           + (download.version.isEmpty() ? latestVersion : download.version));
        ui->updatePlxInstall->setText(INSTALL);
    } else {
        if (!download.version.isEmpty())
            ui->updateDownloadedLabel->setText(QStringLiteral("Downloaded Version: ") + download.version
                                               + QStringLiteral(" (Deprecated)"));
        ui->updatePlxInstall->setText(INSTALL_DEPRECATED);
    }
    ui->updatePlxInstall->setEnabled(!noUpdate);
}

void UpdateTabControl::downloadToCompHandler()
{
    downloadManager->downloadFilesTo(currentProductName, true);
    setDownloadButtons();
}

void UpdateTabControl::downloadToPlexaTHandler()
{
    downloadManager->downloadFilesToPlexaT(currentProductName);
    setDownloadButtons();
}

// The download is recorded by the download manager once the package is complete. Whatever its
// outcome, the page then shows the download that stands for the product it shows: the new one, or
// after a failure the one before (which a failed download leaves as it was), or none when nothing
// stands any more.
void UpdateTabControl::packageDownloadFinished(QString deviceName, bool, bool)
{
    setDownloadButtons();
    if (deviceName != currentProductName)
        return;
    ui->updatePlxInstall->setText(INSTALL);
    ui->updatePlxInstall->setEnabled(false);
    checkIfDownloaded();
    if (ui->updateMethod->text() == DISCONNECTED)
        ui->updatePlxInstall->setEnabled(false);
    // The Install it offers now takes its choices from the lists (a running one took them already).
    if (!installing)
        showProductOptions();
    ui->updatePlxInstall_2->setEnabled(!noUpdate && standingDownload().isSaved());
}

// Whether an Install or a Browse of the page runs: told on the status bar, as the serial page tells
// its own, and the new action is dropped.
bool UpdateTabControl::busyWithPackage()
{
    if (!installing && !browsing && !firmwarePackageCopying())
        return false;
    showStatusMessage(ui->statusBar,
                      installing ? FirmwareUpdate::alreadyRunningText()
                                 : QStringLiteral("The chosen package is still being copied."),
                      StatusOutcome::Neutral, StatusColour::LightBlue);
    return true;
}

void UpdateTabControl::updateSelectBrowse()
{
    // A running Install hands its firmware file over in the field this Browse writes.
    if (busyWithPackage())
        return;
    const QString chosen = Dialogs::getOpenFileName(this, tr("Select File"), QString(), tr("Files (*.zip)"));
    if (chosen.isEmpty() || currentProductName.isEmpty() || busyWithPackage())
        return;
    // Beside the product's downloaded package, but never over it, nor over anything else there:
    // the download (and an older one the settings record), its partial file and the folders its
    // unpack takes stay the download's, so that the download's Install installs what the page says
    // was downloaded, and a file of the user's stays as it is. A package of the download's name is
    // copied under a free one ("<name> (2).zip"), which unpacks into a folder of its own.
    const QString folder = productFolder();
    if (folder.isEmpty()) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                         QStringLiteral("The product's name cannot name a folder for its package."));
        return;
    }
    const DownloadRecord recorded = xmlManager->downloadRecord(currentProductName);
    const QStringList kept{xmlManager->getZipFileName(currentProductName), recorded.zipfile, recorded.file};
    const auto allowed = [kept](const QString& name) {
        return std::none_of(kept.begin(), kept.end(), [&name](const QString& package) {
            return !package.isEmpty() && updateDownloadManager::landsOnDownload(name, package);
        });
    };
    // A package of hundreds of MiB takes seconds to copy and to reach the disk: the copy runs off
    // the window's thread, the page's file and download buttons held meanwhile.
    const quint64 selection = selections;
    const QPointer<UpdateTabControl> alive(this);
    const QList<QPointer<QWidget>> held{ui->groupBox_22, ui->groupBox_19};
    QList<bool> wereEnabled;
    for (const QPointer<QWidget>& group : held) {
        wereEnabled.append(group->isEnabled());
        group->setEnabled(false);
    }
    browsing = true;
    ++browsesRunning;
    QString error;
    QString copy;
    QByteArray madeStamp;
    const bool ended = runOffThread([&] {
        copy = copyIntoFolderUnderFreeName(chosen, folder, allowed, updateDownloadManager::MaxPackageBytes, &error,
                                           &madeStamp);
    });
    --browsesRunning;
    for (int i = 0; i < held.size(); ++i) {
        if (held.at(i))
            held.at(i)->setEnabled(wereEnabled.at(i));
    }
    if (!alive)
        return;
    browsing = false;
    if (!ended)
        return; // the program is closing
    // Another product picked meanwhile: the copy lies in the first one's folder, and this page
    // shows the other one now. A copy made for nothing is not left behind.
    if (selections != selection) {
        removeUnnamedCopy(ui, copy, madeStamp);
        return;
    }
    if (copy.isEmpty()) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                         QStringLiteral("The file could not be copied into the firmware folder: ") + error);
        return;
    }
    browsedFile = copy;
    ui->updateFilename->setText(browsedFile);
    ui->updateFileInstall->setEnabled(true);
}

// The download's Install, of either page, installs the product's download as its record describes
// it, and only once its bytes are checked against the record (unpack).
void UpdateTabControl::startFirmwareUpdateInstall()
{
    if (installing)
        return; // the running Install goes on with the package it took
    const DownloadRecord download = standingDownload();
    if (!download.isSaved()) {
        Dialogs::information(ui->centralFrame, QStringLiteral("Status"), NOT_FOUND);
        return;
    }
    installPackage(productFolder() + QDir::separator() + download.file, download.sha256);
}

// "Install from File" of either page installs the package its page's field shows: the one the
// page's Browse chose, which no Install leaves changed. The second page reads its own field: the
// Update page's may still name a package browsed for a product picked before.
void UpdateTabControl::installFromFile()
{
    if (installing)
        return;
    installPackage(ui->updateFilename->text());
}

void UpdateTabControl::installFromFile_2()
{
    if (installing)
        return;
    installPackage(ui->updateFilename_2->text());
}

// The uploaders take the package, then the firmware file the Install chose, from the Update page's
// file field while the Install runs; once it has ended the field shows again what it showed
// before (the package the page's Browse chose, or nothing), so that the field never names a file
// that "Install from File" would not install. When another product was picked meanwhile, that
// product's page stands as it was set.
void UpdateTabControl::installPackage(const QString& package, const QByteArray& sha256)
{
    if (browsing || firmwarePackageCopying()) {
        busyWithPackage();
        return;
    }
    const QString shown = ui->updateFilename->text();
    const quint64 selection = selections;
    const QPointer<UpdateTabControl> alive(this);
    ui->updateFilename->setText(package);
    expectedSha256 = sha256;
    firmwareUpdateEmitter();
    if (!alive)
        return;
    expectedSha256.clear();
    if (selections == selection)
        ui->updateFilename->setText(shown);
}

// The package unpacks while the window runs on (the download manager's unzip): false when the
// Install goes no further, because the package is missing or refused (told), the page went away or
// the program is closing, or another product was picked meanwhile (the page shows that one now).
// The download is installed only as it came, and only the bytes checked are unpacked: the check
// and the unpack read one copy taken of the file, so a file changed since it was downloaded (cut,
// written over in place) is refused, and neither a download landing at its name nor a write over
// the file once checked puts anything else in the unpack.
bool UpdateTabControl::unpack(const QString& zip, const QString& product)
{
    if (zip.trimmed().isEmpty() || !QFileInfo(zip).isFile()) {
        Dialogs::information(ui->centralFrame, QStringLiteral("Status"), NOT_FOUND);
        return false;
    }
    const QPointer<UpdateTabControl> alive(this);
    const bool unpacked = downloadManager->unzip(zip, expectedSha256);
    if (!alive)
        return false;
    if (!unpacked) {
        if (downloadManager->unzipChanged() && !expectedSha256.isEmpty())
            Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"), DOWNLOAD_CHANGED);
        else if (!downloadManager->unzipError().isEmpty())
            Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                             QStringLiteral("The firmware package could not be unpacked: ")
                                 + downloadManager->unzipError());
        return false;
    }
    if (currentProductName != product) {
        qDebug() << "Install for" << product << "ends: the page shows" << currentProductName << "now";
        return false;
    }
    return true;
}

QString UpdateTabControl::unzip(const QString& product)
{
    const QString zip = ui->updateFilename->text();
    if (!unpack(zip, product))
        return QString();
    return downloadManager->extractFolder();
}

QString UpdateTabControl::unzipAndChooseFile(const QString& product,
                                              std::optional<HdbtFirmware::LaterParts>* laterParts)
{
    const QString zip = ui->updateFilename->text();
    const bool macPart = isRolvaneFamily(product) && ui->updateOptionOne->currentText().contains(QLatin1String("MAC"));
    if (!unpack(zip, product))
        return QString();
    const QString folder = downloadManager->extractFolder();
    // The folder is the package flattened: a file that two of its files landed on is only the last
    // of them, which need not be the image the catalogue's prefix means, and of two files with the
    // prefix the listing's last is chance. Either is refused, naming the files.
    const PackageFile file =
        macPart ? xmlManager->firmwarePart(folder, product, 1) : xmlManager->firmwareFile(folder, product);
    qDebug() << "Chosen firmware file:" << file.path;
    if (file.ambiguous()) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"), file.refusalText());
        return QString();
    }
    if (file.ok()) {
        // An HDBaseT unit takes the package's later parts after it has rebooted on the first: they
        // are taken and read now, before anything goes to the unit, and those bytes are what its
        // continuation sends.
        if (HdbtFirmware::takesLaterParts(product)) {
            HdbtFirmware::LaterParts parts = HdbtFirmware::takeLaterParts(*xmlManager, folder, product);
            if (!parts.ok()) {
                Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"), packageRefusalText(parts.reason));
                return QString();
            }
            *laterParts = std::move(parts);
        }
        ui->updateFilename->setText(file.path);
        return file.path;
    }
    // The serial firmware page takes the package itself and unpacks it on its own; every other
    // uploader needs the firmware file and is never handed the archive.
    if (isGroupOneDevice(product) && !zip.trimmed().isEmpty()) {
        ui->updateFilename->setText(zip);
        return zip;
    }
    Dialogs::information(ui->centralFrame, QStringLiteral("Status"), NOT_FOUND);
    return QString();
}

bool UpdateTabControl::anyUnpacking()
{
    return packagesUnpacking > 0;
}

bool UpdateTabControl::anyInstalling()
{
    return installsRunning > 0;
}

bool UpdateTabControl::anyBrowsing()
{
    return browsesRunning > 0;
}

quint64 UpdateTabControl::productPicks()
{
    return picksSoFar;
}

QByteArray UpdateTabControl::handedOverDigest(const QString& package)
{
    return !package.isEmpty() && package == handedOverPackage ? handedOverSha256 : QByteArray();
}

void UpdateTabControl::firmwareUpdateEmitter()
{
    // One Install at a time, from the click until the uploader it hands the package to has
    // returned: the package unpacks while the window runs on, and a second Install meanwhile
    // would unpack into the same folder (or the serial page's) and hand on a half-replaced one.
    if (installing) {
        qDebug() << "An Install is running; this one is ignored";
        return;
    }
    const QString product = currentProductName;
    qDebug() << "Installing for" << product;
    const int code = firmwareCode(product);
    // The serial page's upload reads the package's folder from its worker thread once this
    // Install has returned: a second Install unpacking the package again would replace that folder
    // under it. Asked before anything is unpacked, and told as the serial page tells it.
    if (code == 1 && FirmwareUpdate::anyUpgrading()) {
        showStatusMessage(ui->statusBar, FirmwareUpdate::alreadyRunningText(), StatusOutcome::Neutral,
                          StatusColour::LightBlue);
        return;
    }
    // The serial page sends the package to the port the page shows chosen, the wireless burner burns
    // the firmware type the page shows chosen for the unit it shows: a list the page hides still
    // holds what an earlier pick put there. Asked before anything is unpacked.
    QString choose;
    if (code == 1 && shownChoice(ui, ui->updateOptionOne).isEmpty())
        choose = FirmwareUpdate::noPortChosenText();
    else if (isRolvaneFamily(product)
             && (shownChoice(ui, ui->updateOptionOne).isEmpty() || shownChoice(ui, ui->updateOptionTwo).isEmpty()))
        choose = QStringLiteral("Choose the product type and the firmware type.");
    if (!choose.isEmpty()) {
        showStatusMessage(ui->statusBar, choose, StatusOutcome::Failure, StatusColour::LightBlue);
        return;
    }
    const QPointer<UpdateTabControl> alive(this);
    std::optional<HdbtFirmware::LaterParts> laterParts;
    installing = true;
    ++installsRunning;
    const auto done = qScopeGuard([alive] {
        --installsRunning;
        if (alive)
            alive->installing = false;
    });
    {
        // Until the uploader is handed the package, the serial firmware page starts no install of
        // its own (anyUnpacking): it unpacks into the same product folders.
        ++packagesUnpacking;
        const auto unpacked = qScopeGuard([] { --packagesUnpacking; });
        // The option lists are held while the package unpacks: the file is chosen by the firmware
        // type shown at the click (the Rolvane MAC part or APP file), and the uploader, handed the
        // package afterwards, reads that type and the port from the lists again.
        const QList<QPointer<QComboBox>> lists{ui->updateOptionOne, ui->updateOptionTwo};
        QList<bool> wereEnabled;
        for (const QPointer<QComboBox>& list : lists) {
            wereEnabled.append(list->isEnabled());
            list->setEnabled(false);
        }
        const auto released = qScopeGuard([&lists, &wereEnabled] {
            for (int i = 0; i < lists.size(); ++i) {
                if (lists.at(i))
                    lists.at(i)->setEnabled(wereEnabled.at(i));
            }
        });
        if (isWholePackageProduct(product)) {
            const QString folder = unzip(product);
            if (folder.isEmpty())
                return;
            qDebug() << "Unpacked into" << folder;
            ui->firmwareFolder->setText(folder);
        } else if (unzipAndChooseFile(product, &laterParts).isEmpty()) {
            return;
        }
    }
    ui->updateBar->setValue(0);
    ui->updateBar->setRange(0, 100);
    if (code == 0)
        return;
    // An HDBaseT unit's later parts as read above go to the upload of the first part, which the
    // router runs before the signal returns; what it did not take is let go then.
    std::optional<HdbtFirmware::Offer> offer;
    if (laterParts)
        offer.emplace(ui->updateFilename->text(), std::move(*laterParts));
    laterParts.reset();
    handedOverPackage = ui->updateFilename->text();
    handedOverSha256 = expectedSha256;
    const auto handedOver = qScopeGuard([] {
        handedOverPackage.clear();
        handedOverSha256.clear();
    });
    emit FirmwareUpdateSignal(code);
}

// --- Update check ----------------------------------------------------------------------------

void UpdateTabControl::getLatestUpdates()
{
    ui->updateCheckLatest->setEnabled(false);
    ui->updateCheckLatest_2->setEnabled(false);
    // Without a place to download to, the check ends at once, no request sent: the status bar
    // tells which folder and why, and nothing is said of the connection, which was not tried.
    if (!downloadManager->getProductsXML()) {
        silentCheck = false;
        ui->updateCheckLatest->setEnabled(true);
        ui->updateCheckLatest_2->setEnabled(true);
    }
}

void UpdateTabControl::showConnectionStatus()
{
    ui->updateConnectionLabel->setText(internetAvailable ? QString() : QStringLiteral("(No Internet Connection)"));
}

bool UpdateTabControl::setLastCheckedNow(QString* error)
{
    const QString text = QDateTime::currentDateTime().toString(Qt::TextDate);
    ui->updateLastChecked->setText(QStringLiteral("Last Checked: ") + text);
    ui->updateLastChecked_2->setText(QStringLiteral("Last Checked: ") + text);
    return xmlManager->setLastChecked(text, error);
}

void UpdateTabControl::showLastChecked()
{
    const QString text = QStringLiteral("Last Checked: ") + xmlManager->getLastChecked();
    ui->updateLastChecked->setText(text);
    ui->updateLastChecked_2->setText(text);
}

void UpdateTabControl::getLatestUpdatesFinish(bool finished)
{
    // A download that came but could not be kept (the disk full) failed on this computer: the
    // connection was fine, and the user hears what did fail.
    const QString notSaved = finished ? QString() : downloadManager->catalogueNotSavedReason();
    internetAvailable = finished || !notSaved.isEmpty();
    showConnectionStatus();
    if (finished) {
        // A check whose time cannot be kept (a full disk) is no success to tell, silent or not:
        // every later change to the settings file would fail the same way.
        QString notKept;
        if (!setLastCheckedNow(&notKept))
            Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                             QStringLiteral("The current firmware update information was downloaded, but the time of "
                                            "the check could not be saved: %1. The settings file was left as it was.")
                                 .arg(notKept));
        else if (!silentCheck)
            Dialogs::information(ui->centralFrame, QStringLiteral("Success"),
                                 QStringLiteral("Successfully downloaded the current firmware update information."));
        silentCheck = false;
        showNewCatalogue();
    } else if (!notSaved.isEmpty()) {
        silentCheck = false;
        Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                         QStringLiteral("The current firmware update information could not be saved: %1.%2")
                             .arg(notSaved, xmlManager->openProductsXML()
                                                ? QStringLiteral(" Application will proceed by using the local "
                                                                 "products XML file.")
                                                : QString()));
        showLastChecked();
    } else {
        silentCheck = false;
        // The page goes on with the catalogue it has only when there is one it can read; without
        // it the download's own failure (on the status bar) is all there is to say.
        if (xmlManager->openProductsXML())
            Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                             QStringLiteral("Application has found a local products XML file and will proceed by "
                                            "using this information. If you want to ensure that you have the latest "
                                            "product information, make sure you have internet connectivity and "
                                            "restart the application."));
        showLastChecked();
    }
    ui->updateCheckLatest->setEnabled(true);
    ui->updateCheckLatest_2->setEnabled(true);
}

// The product shown is shown again from the new catalogue as a pick would show it, by the pick's
// own steps (its latest version, notes, what may be downloaded and installed, its option lists, the
// serial ports listed again with the port chosen kept), the package its page's Browse chose kept.
// While an Install or a Browse runs, the file field and the lists are theirs: only the rest is
// shown again.
void UpdateTabControl::showNewCatalogue()
{
    if (currentProductName.isEmpty())
        return;
    if (firstPageProduct == currentProductName) {
        const QString browsed = browsedFile;
        setUpdateInfo(currentProductName);
        if (currentUpdateMethod == QLatin1String("RS-232"))
            ui->updateNotes->setPlainText(SERIAL_UPDATE_INSTRUCTIONS);
        if (installing || browsing) {
            setFirmwareColors();
            setDownloadButtons();
            ui->updateBrowse->setEnabled(!noUpdate);
            checkIfDownloaded();
            if (ui->updateMethod->text() == DISCONNECTED)
                ui->updatePlxInstall->setEnabled(false);
        } else {
            if (productOptions == ProductOptions::SerialPorts)
                populateComPorts();
            showProductState();
            if (!browsed.isEmpty() && ui->updateBrowse->isEnabled()) {
                browsedFile = browsed;
                ui->updateFilename->setText(browsed);
                ui->updateFileInstall->setEnabled(true);
            }
        }
    }
    if (secondPageProduct == currentProductName)
        showSecondPageCatalogue();
}

void UpdateTabControl::startupUpdatesCheck()
{
    xmlManager->setupFirmwareFolder();
    if (!xmlManager->isCheckOnStartup()) {
        ui->updateToggleStartupCheck->setText(STARTUP_DISABLED);
        ui->updateToggleStartupCheck_2->setText(STARTUP_DISABLED);
        showLastChecked();
        return;
    }
    ui->updateToggleStartupCheck->setText(STARTUP_ENABLED);
    ui->updateToggleStartupCheck_2->setText(STARTUP_ENABLED);
    ui->updateToggleStartupCheck->setChecked(true);
    ui->updateToggleStartupCheck_2->setChecked(true);
    silentCheck = true;
    getLatestUpdates();
}

void UpdateTabControl::toggleStartupCheck()
{
    xmlManager->setCheckOnStartup(!xmlManager->isCheckOnStartup());
    // The buttons show the state in effect, what the file says after the attempt: a change that
    // could not be kept (the user has been told) leaves them as they were.
    const bool enabled = xmlManager->isCheckOnStartup();
    const QString text = enabled ? STARTUP_ENABLED : STARTUP_DISABLED;
    ui->updateToggleStartupCheck->setText(text);
    ui->updateToggleStartupCheck->setChecked(enabled);
    ui->updateToggleStartupCheck_2->setText(text);
    ui->updateToggleStartupCheck_2->setChecked(enabled);
}
