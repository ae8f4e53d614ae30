// EDID test and booster units: the shared EDID box. Reads a unit's EDID for the viewer, saves a
// unit's or a PC monitor's EDID into a ".bin" file, uploads a file and copies between the unit's
// own stores. Items of other families in the box's lists go to that family's controller
// (edidRouteFor).
#include "sorvaneinterface.h"

#include "constants.h"
#include "converter.h"
#include "delay.h"
#include "dialogs.h"
#include "edidfile.h"
#include "ediddecoder.h"
#include "lunmora.h"
#include "myxmlmanager.h"
#include "scaler.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

namespace {

const QString retrieveFailedText =
    QStringLiteral("Unable to retrieve EDID. Please try again later. If problem persists, restart unit.");
const QString copyFailedText = QStringLiteral("Copy EDID failed. Please try again later. If problem persists, restart unit.");
// QComboBox keeps an item's flags under this role.
const int itemFlagsRole = Qt::UserRole - 1;

} // namespace

// The Converter lives for this one call and gets its own list of the monitors' EDIDs, or an empty
// list when monitorEdids is null. The result goes back by value, so it outlives the reader.
QByteArray SorvaneInterface::readConverterEdid(bool scalerVariant)
{
    Converter reader(ui, monitorEdids ? *monitorEdids : QList<EdidEntry>());
    return scalerVariant ? reader.doScalerViewEDID() : reader.doViewEDID();
}

void SorvaneInterface::uploadConverterEdid(bool scalerVariant, const QString& fileName)
{
    Converter writer(ui, monitorEdids ? *monitorEdids : QList<EdidEntry>());
    if (scalerVariant)
        writer.uploadScaler12EDID(fileName);
    else
        writer.uploadEDID(fileName);
}

// Leaves the chosen path in downloadPath for the save that follows. False means the dialog was
// cancelled and downloadPath is now empty, so callers must stop there.
bool SorvaneInterface::chooseDownloadPath()
{
    downloadPath = Dialogs::getSaveFileName(ui->centralFrame, QStringLiteral("Select File to Save As"),
                                            myXMLManager::getLastSavedDirectory(), QStringLiteral("Files (*.bin)"));
    if (downloadPath.isEmpty())
        return false;
    // An existing file is replaced only once a whole EDID is there to take its place.
    showStatus(QStringLiteral("Downloading..."), StatusOutcome::Neutral);
    return true;
}

// Asks for the path first, then picks the reader by the list item's text and the selected product.
// The other families return the bytes at once, and an absent controller counts as an empty
// reading, which saveEDIDData reports as a failed download.
void SorvaneInterface::downloadEdid()
{
    if (!chooseDownloadPath())
        return;

    const int index = ui->selectEDIDFromDevice->currentIndex();
    switch (edidRouteFor(ui->selectEDIDFromDevice->currentText(), ui->productCombobox->currentText())) {
    case EdidRoute::Converter: saveEDIDData(downloadPath, readConverterEdid(false)); return;
    case EdidRoute::ConverterScaler: saveEDIDData(downloadPath, readConverterEdid(true)); return;
    case EdidRoute::Scaler:
        saveEDIDData(downloadPath, scalerLink ? scalerLink->getEDID(selectedDevice) : QByteArray());
        return;
    case EdidRoute::JovarisScaler:
        saveEDIDData(downloadPath, scalerLink ? scalerLink->getJOVARISEDID() : QByteArray());
        return;
    case EdidRoute::ZarrickScaler:
        saveEDIDData(downloadPath, scalerLink ? scalerLink->getZARRICKEDID() : QByteArray());
        return;
    case EdidRoute::CavroshScaler:
        saveEDIDData(downloadPath, scalerLink ? scalerLink->getCAVROSHEDID() : QByteArray());
        return;
    case EdidRoute::Splitter: saveEDIDData(downloadPath, lunmoraLink ? lunmoraLink->getEDID() : QByteArray()); return;
    case EdidRoute::TestDevice: break;
    }
    // Item 1 is the unit's own entry only while a unit is selected; without one the same index can
    // belong to a monitor and falls through to the sum below.
    if (deviceSelected && index == 1) {
        receiveEdidFile();
        return;
    }
    const int monitors = monitorEdids ? monitorEdids->size() : 0;
    // The monitors are the last items of the list, so the position counts from its end. With 5
    // items and 2 monitors, index 3 gives 3 - 5 + 2 = 0 and index 4 gives 1, while index 2 gives
    // -1, which saveMonitorEdid turns away.
    saveMonitorEdid(index - ui->selectEDIDFromDevice->count() + monitors);
}

void SorvaneInterface::downloadEdidMonitor()
{
    // The monitors start at item 1 in this list, so item 1 is position 0. Item 0 becomes -1 and
    // saves nothing.
    if (chooseDownloadPath())
        saveMonitorEdid(ui->selectEDIDFromMonitor->currentIndex() - 1);
}

// Both callers work the position out from a list index and may pass one outside the monitor list,
// so the range is checked here, before at(), which requires a valid index.
void SorvaneInterface::saveMonitorEdid(int position)
{
    if (!monitorEdids || position < 0 || position >= monitorEdids->size())
        return;
    saveEDIDData(downloadPath, monitorEdids->at(position).edid);
}

void SorvaneInterface::saveEDIDData(const QString& path, const QByteArray& data)
{
    if (data.isEmpty()) {
        // The controller that read it has told the user why.
        showStatus(QStringLiteral("Download Failed."), StatusOutcome::Failure, 5000);
        return;
    }
    // An empty error means the bytes passed the check. Only then is the file written, so a bad
    // EDID never touches an existing file; a failed write fills the same string for the message
    // box.
    QString error = edidInputError(data);
    if (error.isEmpty() && writeEdidFile(path, data, &error)) {
        // Only a folder the EDID went into is offered for the next save.
        myXMLManager::setLastSavedDirectory(path);
        showStatus(QStringLiteral("Download Complete."), StatusOutcome::Success, 3000);
        return;
    }
    showStatus(QStringLiteral("Download Failed."), StatusOutcome::Failure, 5000);
    Dialogs::critical(ui->centralFrame, QStringLiteral("I/O Error"), error);
}

void SorvaneInterface::uploadBrowse()
{
    uploadPath = Dialogs::getOpenFileName(ui->centralFrame, QStringLiteral("Select File"), QString(),
                                          QStringLiteral("Files (*.bin)"));
    ui->uploadFilename->setText(uploadPath);
    ui->uploadButton->setEnabled(true);
}

void SorvaneInterface::uploadEdidWrapper()
{
    uploadEdid(uploadPath, ui->uploadToDropdown->currentIndex());
}

// Sends the file to the controller that owns the chosen target. bank is the target list's index
// and matters only for the test device; the other routes get the file name alone.
void SorvaneInterface::uploadEdid(QString fileName, int bank)
{
    switch (edidRouteFor(ui->uploadToDropdown->currentText(), ui->productCombobox->currentText())) {
    case EdidRoute::Converter: uploadConverterEdid(false, fileName); return;
    case EdidRoute::ConverterScaler: uploadConverterEdid(true, fileName); return;
    case EdidRoute::Scaler:
        if (scalerLink)
            scalerLink->sendEDID(selectedDevice, fileName);
        return;
    case EdidRoute::JovarisScaler:
        if (scalerLink)
            scalerLink->sendNORRITHEDID(fileName);
        return;
    case EdidRoute::ZarrickScaler:
        if (scalerLink)
            scalerLink->sendZARRICKEDID(fileName);
        return;
    case EdidRoute::CavroshScaler:
        if (scalerLink)
            scalerLink->sendCAVROSHEDID(fileName);
        return;
    case EdidRoute::Splitter:
        if (lunmoraLink)
            lunmoraLink->sendEDID(fileName);
        return;
    case EdidRoute::TestDevice: sendEdidFile(fileName, bank); return;
    }
}

// Only source 0 can be copied to a target other than item 0. For any other source the items from 1
// on lose their flags, which greys them out, and the choice falls back to item 0.
void SorvaneInterface::copyEdidSourceChanged(int index)
{
    const int flags = index == 0 ? int(Qt::ItemIsSelectable | Qt::ItemIsEnabled) : 0;
    for (int i = 1; i < ui->copyToDropdown->count(); ++i)
        ui->copyToDropdown->setItemData(i, flags, itemFlagsRole);
    if (index != 0)
        ui->copyToDropdown->setCurrentIndex(0);
}

void SorvaneInterface::copyEdid()
{
    showStatus(QStringLiteral("Copying..."), StatusOutcome::Neutral);
    const int s = ui->copyFromDropdown->currentIndex();
    const int t = ui->copyToDropdown->currentIndex();
    QString command;
    // Source 0 with target 3 gives "#ediddstoba 3", and with target 0 "#ediddstolo". Source 9
    // gives "#ediddetolo 3" on a unit with six default banks and a plain "#ediddetolo" on others.
    // The six-bank test must stand before s == 7, or source 7 would always be sent as "#edidbatolo
    // 7".
    if (s == 0)
        command = t > 0 ? QStringLiteral("#ediddstoba %1\r").arg(t) : QStringLiteral("#ediddstolo\r");
    else if (s >= 1 && s <= 6)
        command = QStringLiteral("#edidbatolo %1\r").arg(s);
    else if (s >= 7 && s <= 12 && hasSixDefaultBanks)
        command = QStringLiteral("#ediddetolo %1\r").arg(s - 6);
    else if (s == 7)
        command = QStringLiteral("#edidbatolo 7\r");
    else if (s >= 8 && s <= 12)
        command = QStringLiteral("#ediddetolo\r");
    // No command fits when nothing is selected (-1) or the source lies past 12. This is settled
    // before the link is claimed, so there is no state to restore.
    if (command.isEmpty()) {
        showStatus(QStringLiteral("Copy EDID Failed."), StatusOutcome::Failure, 5000);
        return;
    }

    if (!waitForIdle()) {
        communicationError(QStringLiteral("Copy EDID Failed."), copyFailedText);
        return;
    }
    setEdidControlsEnabled(false);
    if (!port->isOpen())
        openPort();
    appstate = CopyOrDefaults;
    dropStaleInput();
    resetReceive();
    writeCommand(command);
    delay(1000);

    QString result;
    QByteArray line;
    // Reads at most 100 characters and stops early at the first one that does not come in time.
    // Whole lines are judged at their line feed; what follows the last one stays in line for the
    // prompt test below.
    for (int n = 0; n < 100; ++n) {
        const int b = getonechar(100);
        if (b < 0)
            break;
        if (b != '\n') {
            line.append(char(b));
            continue;
        }
        // Lines beginning with "#" are the echoed command, and lines of one or two characters,
        // such as a lone carriage return, say nothing. Without this an echo alone would count as
        // an answer and the copy as done.
        if (!line.startsWith('#') && line.size() > 2)
            result += QString::fromLatin1(line).trimmed() + QLatin1Char(' ');
        line.clear();
    }
    // The prompt, on no line of its own, ends a whole reply.
    staleInput.settle(line.contains('>'));
    appstate = Idle;
    setEdidControlsEnabled(true);
    // The unit's answer decides: no answer or a refusal is a failed copy.
    if (result.trimmed().isEmpty()) {
        communicationError(QStringLiteral("Copy EDID Failed."), copyFailedText);
        return;
    }
    if (replyIsInvalid(result)) {
        showStatus(QStringLiteral("Copy EDID Failed."), StatusOutcome::Failure, 5000);
        Dialogs::critical(ui->centralFrame, QStringLiteral("Invalid Command Error"),
                          QStringLiteral("Command failed. Please try again later. If problem persists, restart unit."));
        return;
    }
    showStatus(QStringLiteral("Copy result: ") + result.trimmed(), StatusOutcome::Success, 5000);
}

// Reads one EDID as a text dump and turns it into bytes. Sources 1 and 2 have commands of their
// own; from 3 on the bank number is source - 2, so source 5 sends "#prbaedid 3". An empty result
// means failure.
QByteArray SorvaneInterface::getEDID(int source)
{
    QString command;
    if (source == 1)
        command = QStringLiteral("#prloedid\r");
    else if (source == 2)
        command = QStringLiteral("#prdsedid\r");
    else
        command = QStringLiteral("#prbaedid %1\r").arg(source - 2);

    if (!waitForIdle()) {
        setEdidControlsEnabled(true);
        Dialogs::critical(ui->centralFrame, QStringLiteral("Communication Error"), retrieveFailedText);
        return {};
    }
    // The same state and buffer as the booster tab's status queries, so statusText must be emptied
    // before the command goes out or old text would end up in the dump.
    appstate = StatusQuery;
    setEdidControlsEnabled(false);
    QWidget* configurePage = ui->tabWidget->widget(1);
    // widget(1) is null when the tab widget has no second page, hence the test here and again when
    // the page is enabled.
    if (configurePage)
        configurePage->setEnabled(false);
    openPort();
    statusText.clear();
    lineBuffer.clear();
    dropStaleInput();
    writeCommand(command);
    showStatus(QStringLiteral("Retrieving EDID from device..."), StatusOutcome::Neutral);
    // The dump is complete once the unit has been quiet a while.
    staleInput.settle(awaitReply(statusText, 500, 3500));

    // State and controls are restored before the reply is judged, so each return below leaves the
    // page usable.
    appstate = Idle;
    if (configurePage)
        configurePage->setEnabled(true);
    clearStatus();
    setEdidControlsEnabled(true);

    // Tested before the refusal and the parsing, so a missing sink returns empty without a message
    // box.
    if (statusText.contains(QLatin1String("Sink not detected")))
        return {};
    if (replyIsInvalid(statusText)) {
        Dialogs::critical(ui->centralFrame, QStringLiteral("Invalid Command Error"),
                          QStringLiteral("Command failed. Please try again later. If problem persists, restart unit."));
        return {};
    }
    // The unit's type goes along with the text for the parsing. An empty result covers silence as
    // well as a broken dump, since an empty statusText has passed the tests above.
    const QByteArray edid = parseStatus(statusText, selectedDevice.type);
    if (edid.isEmpty()) {
        qDebug() << "SorvaneInterface: no whole EDID in the dump:" << statusText.left(200);
        Dialogs::critical(ui->centralFrame, QStringLiteral("Communication Error"), retrieveFailedText);
    }
    return edid;
}
