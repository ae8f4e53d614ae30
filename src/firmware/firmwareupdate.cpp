#include "firmwareupdate.h"

#include "dialogs.h"
#include "regularfile.h"
#include "serialports.h"
#include "ui_mainui.h"
#include "updatetabcontrol.h"
#include "upgradeworker.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

namespace {

bool isBootLoaderProduct(const QString& name)
{
    return name.contains(QLatin1String("Pelmorr")) || name.contains(QLatin1String("Rindale"));
}

// Every page of this kind that exists (on the window's thread).
QList<const FirmwareUpdate*>& livePages()
{
    static QList<const FirmwareUpdate*> pages;
    return pages;
}

} // namespace

FirmwareUpdate::FirmwareUpdate(Ui_MainUI* ui)
    : FirmwareUpdate(ui, NoSetup())
{
    ui->progressBar->hide();
    for (const SerialPortEntry& port : SerialPortLister::availablePorts()) {
        if (!port.portName.trimmed().isEmpty())
            ui->portBox->addItem(port.portName);
    }
}

FirmwareUpdate::FirmwareUpdate(Ui_MainUI* ui, NoSetup)
    : QWidget(nullptr)
    , downloadDir(QDir::toNativeSeparators(QDir::homePath() + QDir::separator() + QStringLiteral("VelmoFWUpgrade")))
    , ui(ui)
{
    livePages().append(this);
}

FirmwareUpdate::~FirmwareUpdate()
{
    livePages().removeAll(this);
}

bool FirmwareUpdate::anyUpgrading()
{
    for (const FirmwareUpdate* page : livePages()) {
        if (page->isUpgrading())
            return true;
    }
    return false;
}

QString FirmwareUpdate::alreadyRunningText()
{
    return QStringLiteral("A firmware update is already running.");
}

QString FirmwareUpdate::noPortChosenText()
{
    return QStringLiteral("Choose the serial port the unit is connected to.");
}

void FirmwareUpdate::slot_ui_browse()
{
    const QString path = Dialogs::getOpenFileName(ui->centralFrame, tr("Select firmware package"), QString(),
                                                  tr("Firmware packages (*.zip *.ZIP)"));
    if (path.isEmpty())
        return;
    ui->fileName->setText(QFileInfo(path).fileName());
}

void FirmwareUpdate::slot_ui_startDownload()
{
    // The page's own tab is never shown: packages are downloaded by the Update page.
}

// Everything but a failure stands in the page's light blue, its results too.
void FirmwareUpdate::showStatus(QString msg, StatusOutcome outcome)
{
    if (outcome == StatusOutcome::Failure)
        setUiDisabled(false);
    showStatusMessage(ui->statusBar, msg, outcome, StatusColour::LightBlue);
}

void FirmwareUpdate::setUiDisabled(bool disabled)
{
    ui->startDownloadButton->setDisabled(disabled);
    ui->startUploadButton->setDisabled(disabled);
    ui->browseButton->setDisabled(disabled);
    ui->prodBox->setDisabled(disabled);
    ui->portBox->setDisabled(disabled);
    ui->fileName->setDisabled(disabled);
    ui->updateOptionOne->setDisabled(disabled);
}

void FirmwareUpdate::slot_ui_startUpgrading()
{
    // One unit, one port: a second install would talk over the running one, or unpack over the
    // package the first one is unpacking while the window runs on. So would one started while the
    // Update page unpacks a package (into the same product folders), until it hands it over.
    if (isUpgrading() || UpdateTabControl::anyUnpacking()) {
        showStatus(alreadyRunningText(), StatusOutcome::Neutral);
        return;
    }
    // The package goes to the port the Update page shows chosen, and to no other: a list the page
    // hides (or an empty one) names no port, though a hidden one still holds the ports of an earlier
    // pick, the first of them whatever device is there. Asked before anything is unpacked, and
    // again once the package is ready (the window runs on while it unpacks).
    if (UpdateTabControl::shownChoice(ui, ui->updateOptionOne).isEmpty()) {
        showStatus(noPortChosenText(), StatusOutcome::Failure);
        return;
    }
    const QPointer<FirmwareUpdate> alive(this);
    starting = true;
    const auto started = qScopeGuard([alive] {
        if (alive)
            alive->starting = false;
    });
    filePath = ui->updateFilename->text();
    int position = filePath.lastIndexOf(QLatin1Char('/'));
    if (position < 0)
        position = filePath.lastIndexOf(QLatin1Char('\\'));
    zipName = position >= 0 ? filePath.mid(position + 1) : filePath;
    ui->fileName->setText(filePath);
    if (ui->fileName->text().isEmpty()) {
        showStatus(QStringLiteral("Please select a file first."), StatusOutcome::Failure);
        return;
    }
    ui->console->setPlainText(QString());
    unzipError.clear();
    // The package unpacks while the window runs on: the install goes on only while this page and
    // the program are there, and only for the product it began with.
    const QString productName = ui->productCombobox->currentText();
    const bool unpacked = unzip();
    if (!alive)
        return;
    if (!unpacked) {
        if (unzipError.isEmpty())
            return; // the program is closing
        QString why = unzipError;
        why[0] = why.at(0).toUpper();
        showStatus(QStringLiteral("Error occurred when trying to extract zip file!! %1").arg(why),
                   StatusOutcome::Failure);
        return;
    }
    if (ui->productCombobox->currentText() != productName) {
        qDebug() << "Install for" << productName << "ends: the product is now" << ui->productCombobox->currentText();
        return;
    }
    if (!parseProd())
        return;
    const QString port = UpdateTabControl::shownChoice(ui, ui->updateOptionOne);
    if (port.isEmpty()) {
        showStatus(noPortChosenText(), StatusOutcome::Failure);
        return;
    }
    // The port list among the controls held: the page shows the port in use until the upload ends.
    setUiDisabled(true);

    if (isBootLoaderProduct(productName))
        Dialogs::information(ui->centralFrame, QString(),
                             QStringLiteral("To start the firmware update please set the Prog DIP switch on unit to ON. "
                                            "Then power cycle the unit. Press OK to continue."),
                             QMessageBox::Ok);
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    showStatus(QStringLiteral("Loading file. Please wait..."), StatusOutcome::Neutral);

    auto* thread = new QThread();
    auto* worker = new UpgradeWorker(port, product, productName);
    worker->moveToThread(thread);
    connect(worker, SIGNAL(error(QString)), this, SLOT(slot_ui_errorString(QString)));
    connect(thread, SIGNAL(started()), worker, SLOT(process()));
    connect(worker, SIGNAL(finished()), thread, SLOT(quit()));
    connect(worker, SIGNAL(finished()), worker, SLOT(deleteLater()));
    // A failed run ends the thread the same way: nothing of it is left behind.
    connect(worker, SIGNAL(error(QString)), thread, SLOT(quit()));
    connect(worker, SIGNAL(error(QString)), worker, SLOT(deleteLater()));
    connect(thread, SIGNAL(finished()), thread, SLOT(deleteLater()));
    connect(worker, SIGNAL(finished()), this, SLOT(slot_upgrade_quit()));
    connect(worker, SIGNAL(updateProgressBar(int,int)), this, SLOT(slot_ui_updateProgressBar(int,int)));
    connect(worker, SIGNAL(updateMessage(QString)), this, SLOT(slot_ui_updateMessage(QString)));
    connect(worker, SIGNAL(updateConsole(QString)), this, SLOT(slot_ui_updateConsole(QString)));
    workerThread = thread;
    thread->start(QThread::InheritPriority);
}

bool FirmwareUpdate::parseProd()
{
    loadLocalProductsXML();
    product = FwProduct();
    const FwPackageRead read = readFwPackage(productsXml, ui->productCombobox->currentText(), extractDir);
    product = read.product;
    if (!read.ok) {
        qDebug() << "FirmwareUpdate::parseProd:" << read.error;
        // Nothing is installed; the user learns why instead of seeing nothing happen.
        showStatus(read.error, StatusOutcome::Failure);
        return false;
    }
    return true;
}

void FirmwareUpdate::loadLocalProductsXML()
{
    const QString okCopy = downloadDir + QDir::separator() + QStringLiteral("firmwareUpgradeTabInfoOK.xml");
    const QString installed = QDir::currentPath() + QDir::separator() + QStringLiteral("firmwareUpgradeTabInfo.xml");
    for (const QString& path : {okCopy, installed}) {
        const RegularFileRead read = readRegularFile(path, MaxPerUserXmlBytes);
        if (!read.ok() || read.bytes.isEmpty())
            continue;
        // Kept as bytes: the reader's parser decodes them as their byte-order mark or declaration
        // says (as the download check does), and line breaks between attributes keep them apart.
        productsXml = read.bytes;
        return;
    }
    Dialogs::warning(ui->centralFrame, QStringLiteral("Warning"),
                     QStringLiteral("Unable to access product information. Make sure you're connected to the internet "
                                    "and restart the application. If that doesn't work, try reinstalling the Velmo "
                                    "Brennick."),
                     QMessageBox::Ok);
}

void FirmwareUpdate::slot_ui_updateProgressBar(int currentSize, int total)
{
    if (currentSize == 0) {
        ui->progressBar->setMaximum(total);
        ui->updateBar->setMaximum(total);
    }
    ui->progressBar->setValue(currentSize);
    ui->updateBar->setValue(currentSize);
}

void FirmwareUpdate::slot_ui_updateMessage(QString msg)
{
    showStatus(msg, StatusOutcome::Neutral);
}

void FirmwareUpdate::slot_ui_updateConsole(QString msg)
{
    ui->console->appendPlainText(msg);
}

void FirmwareUpdate::slot_ui_errorString(QString err)
{
    qDebug() << "UpgradeWorker:" << err;
    ui->progressBar->hide();
    setUiDisabled(false);
    // The worker's reason (the port refused and why, a time-out, a file that would not open) goes
    // with both, as plain text: a port's name comes from outside.
    const QString reason = err.trimmed();
    const QString status = QStringLiteral("Error occurred! Please contact Velmo's support.");
    showStatus(reason.isEmpty() ? status : status + QLatin1Char(' ') + reason, StatusOutcome::Failure);
    const QString box = QStringLiteral("Error occurred!");
    Dialogs::information(ui->centralFrame, QStringLiteral("Status"),
                         reason.isEmpty() ? box : box + QLatin1Char('\n') + reason, QMessageBox::Ok);
}

void FirmwareUpdate::slot_upgrade_quit()
{
    ui->progressBar->hide();
    setUiDisabled(false);
    showStatus(QStringLiteral("Upgrade finished successfully!"), StatusOutcome::Success);
    QString message = QStringLiteral("Update finished successfully!");
    const QString productName = ui->productCombobox->currentText();
    if (productName.contains(QLatin1String("Lorvane-PB"))) {
        message = QStringLiteral("Update finished successfully. Please reboot the unit to complete the process.");
        showStatus(QStringLiteral("Success. Please reboot the unit."), StatusOutcome::Success);
    }
    if (isBootLoaderProduct(productName)) {
        message = QStringLiteral("Update finished successfully. Please set the Prog DIP switch to Off and power cycle "
                                 "the unit to complete the process.");
        showStatus(QStringLiteral("Success."), StatusOutcome::Success);
    }
    Dialogs::information(ui->centralFrame, QStringLiteral("Status"), message, QMessageBox::Ok);
    filePath.clear();
    zipName.clear();
    ui->fileName->clear();
}
