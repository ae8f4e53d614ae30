// Scaler controller: product selection, the output widgets of each generic scaler, and the
// read-back each page tab starts.
#include "scaler.h"

#include "constants.h"
#include "mybuttongroup.h"
#include "portaccess.h"
#include "timingpreset.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDebug>
#include <QLayout>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabWidget>

namespace {
const QString openFailedMessage =
    QStringLiteral("Failed to open serial port. Try disconnect power and connect the unit.");
const QString bootLoaderInstructions = QStringLiteral(
    "The firmware update process was started but did not run to completion. In order to return the unit to a "
    "functional state, try power cycling the unit. If you still get this message, please use the browse button "
    "above to select a valid firmware file and push the Update button to complete the update.");
} // namespace

// The order of the tests decides when a text holds more than one model name: with both
// MODEL_JOVARIS and MODEL_NORRITH in it, the result is Jovaris. GenericScaler is the fall-through,
// so it also covers products that are no scaler; showsSelectedGenericScaler() tells those apart.
Scaler::Family Scaler::familyOfProduct(const QString& productText)
{
    if (productText.contains(MODEL_JOVARIS))
        return Family::Jovaris;
    if (productText.contains(MODEL_SURROW))
        return Family::Surrow;
    if (productText.contains(MODEL_NORRITH))
        return Family::Norrith;
    if (productText.contains(MODEL_ZARRICK))
        return Family::Zarrick;
    if (productText.contains(MODEL_CAVROSH))
        return Family::Cavrosh;
    return Family::GenericScaler;
}

Scaler::Family Scaler::selectedFamily() const
{
    return familyOfProduct(ui->productCombobox->currentText());
}

// The empty-name test is needed because QString::contains() is true for an empty string: without
// it, any fall-through product would pass while no scaler is selected.
bool Scaler::showsSelectedGenericScaler() const
{
    return selectedFamily() == Family::GenericScaler && !selectedDevice.name.isEmpty()
           && ui->productCombobox->currentText().contains(selectedDevice.name);
}

// Which output widgets each generic scaler has, and which output-resolution grid. A name that is
// none of the three changes nothing.
bool Scaler::applyOutputWidgets(const QString& productName)
{
    struct OutputWidgets {
        // A pointer to member, so a row names its grid without an object; `this->*` below turns it
        // into this controller's group.
        MyButtonGroup* Scaler::*grid;
        bool colorSpace;
        bool outputMode;
        bool outputLock;
        bool colorRange;
    };
    OutputWidgets row{};
    if (productName == NAME_SCALER_VGA_AUDIO_TO_HDMI)
        row = {&Scaler::outputResHdmiGroup, true, true, false, true};
    else if (productName == NAME_SCALER_VGA_TO_DVI)
        row = {&Scaler::outputResDviGroup, false, false, false, true};
    else if (productName == NAME_SCALER_HDMI_VGA_TO_3GSDI)
        row = {&Scaler::outputResSdiGroup, false, false, true, false};
    else
        return false;
    // Reached after a match, so an unknown name leaves both the current grid and the visibility of
    // the widgets as they were.
    currentOutputResGroup = this->*row.grid;
    ui->colorSpaceLabel->setVisible(row.colorSpace);
    ui->colorSpaceFrame->setVisible(row.colorSpace);
    ui->outputModeLabel->setVisible(row.outputMode);
    ui->outputModeFrame->setVisible(row.outputMode);
    ui->outputLockLabel->setVisible(row.outputLock);
    ui->outputLockFrame->setVisible(row.outputLock);
    ui->colorRangeLabel->setVisible(row.colorRange);
    ui->colorRangeFrame->setVisible(row.colorRange);
    return true;
}

// The three grids share one frame: the others' buttons go before the chosen one is built.
void Scaler::buildCurrentOutputResGrid()
{
    // The pointer starts out null and applyOutputWidgets() sets it on a match, so call that first.
    if (!currentOutputResGroup)
        return;
    for (MyButtonGroup* group : {outputResHdmiGroup, outputResDviGroup, outputResSdiGroup}) {
        if (group != currentOutputResGroup)
            group->clearButtons();
    }
    currentOutputResGroup->createButtons();
}

// The old buttons are cleared at once to make room in the frame, while the group object itself
// goes through deleteLater() and lives until control is back in the event loop. The new group
// carries no connections, so the caller has to connect it after every call.
void Scaler::replaceEdidModeGroup(const QStringList& entries, QWidget* frame)
{
    if (edidModeGroup) {
        edidModeGroup->clearButtons();
        edidModeGroup->deleteLater();
    }
    edidModeGroup = new MyButtonGroup(entries, frame, QStringLiteral("#SET_EDID_MODE"), this);
    edidModeGroup->createButtons();
}

// Takes a generic scaler over in two halves: first the port is probed for a waiting boot loader
// and the open page is read, then the EDID lists and output widgets are set up for the model. If
// the port cannot be opened, the second half is skipped and those widgets stay as they were.
void Scaler::selectedProductChanged(Device device)
{
    forgetPreviousUnit();
    selectedDevice = device;
    // Bytes and read position are reset together: an old position would point past the start of
    // the next reply.
    replyBytes.clear();
    replyReadPos = 0;

    if (!openPort(true)) {
        showError(PortAccess::explained(openFailedMessage, *serialPort));
        return;
    }
    // A unit left in its boot loader answers the boot loader's PING; a running unit ignores it.
    serialPort->write(QByteArray("\x03\x20\x20", 3));
    // The PING just written is a packet in the form of bootLoaderPacket(): length 03, sum 20,
    // command 20, no data. Its acknowledgement has 100 ms to come.
    const bool inBootLoader = receiveAck(100);
    // receiveAck() closes the port itself on failure, hence the test. After an acknowledgement the
    // port is still open at the boot loader's rate and has to be closed before commands can use
    // theirs.
    if (serialPort->isOpen())
        serialPort->close();
    if (inBootLoader) {
        setState(2);
        ui->firmwareUpdateInstructions->setText(bootLoaderInstructions);
    } else {
        // Picking a unit fires no tab change, so the page already showing is read by calling the
        // slot directly.
        scalerTabChanged(ui->ConfiguratorTabs->currentIndex());
    }

    QComboBox* sources = ui->selectEDIDFromDevice;
    // Runs backwards because removeItem() moves later entries down: after entry 1 is removed, the
    // old entry 2 becomes 1, and it has been checked already.
    for (int i = sources->count() - 1; i >= 0; --i) {
        const QString text = sources->itemText(i);
        if (!text.contains(QLatin1String("Select EDID")) && !text.contains(QLatin1String("Connected Display")))
            sources->removeItem(i);
    }
    sources->setEnabled(true);
    if (selectedDevice.name == NAME_SCALER_HDMI_VGA_TO_3GSDI) {
        // Inserting at 1 keeps the entry at 0 in front; the HDMI entry then goes in at 2, behind
        // the VGA one.
        sources->insertItem(1, QStringLiteral("Scaler: VGA EDID"));
        sources->insertItem(2, QStringLiteral("Scaler: HDMI EDID"));
    } else {
        sources->insertItem(1, QStringLiteral("Scaler: Local EDID"));
    }
    fillEdidSelector();

    ui->outputResolutionHeader->show();
    ui->outputResolutionFrame->show();
    const QString byType = selectedDevice.type == 6   ? NAME_SCALER_VGA_AUDIO_TO_HDMI
                           : selectedDevice.type == 5 ? NAME_SCALER_VGA_TO_DVI
                           : selectedDevice.type == 4 ? NAME_SCALER_HDMI_VGA_TO_3GSDI
                                                      : QString();
    // For any other type the name is empty and the result is ignored, so a grid chosen earlier
    // stays current.
    applyOutputWidgets(byType);
    ui->label_93->setVisible(selectedDevice.type == 4);

    ui->scalerEDIDFrame->setFixedHeight(51);
    replaceEdidModeGroup(EDID_MODE_CHOICES, ui->scalerEDIDFrame);
    edidModeGroup->setToolTips(
        {QStringLiteral("This uses an internal default EDID."), QStringLiteral("This uses a custom uploaded EDID.")});
    // A plain connect is enough here, since the group was newly made above and cannot be connected
    // twice.
    connect(edidModeGroup, SIGNAL(sendCommand(QString, QString)), this, SLOT(handleCommand(QString, QString)));

    buildCurrentOutputResGrid();
    if (currentOutputResGroup) {
        // The resolution grids outlive a selection, so UniqueConnection is needed: without it,
        // picking the same model twice would send each click's command twice.
        connect(currentOutputResGroup, SIGNAL(sendCommand(QString, QString)), this,
                SLOT(handleCustomCommand(QString, QString)), Qt::UniqueConnection);
    }
    ui->scalerEDIDBox->setEnabled(true);
}

// Changes the widgets without touching the port. With an unknown name, the grid that was current
// before is built again, if there is one.
void Scaler::showProductWidgets(QString name)
{
    forgetPreviousUnit();
    applyOutputWidgets(name);
    if (!currentOutputResGroup)
        return;
    buildCurrentOutputResGrid();
    ui->outputResolutionHeader->show();
    ui->outputResolutionFrame->show();
}

void Scaler::scalerTabChanged(int index)
{
    const QString product = ui->productCombobox->currentText();
    // The splitters and the telnet models have pages and a controller of their own.
    for (const QString& other : {MODEL_FARRUND, MODEL_HARLISK, MODEL_JORVALE, MODEL_QUILLON, MODEL_RENNART}) {
        if (product.contains(other))
            return;
    }
    // Checked before any family, so in states 0 and 2 no page is read; selectedProductChanged()
    // asks for state 2 when a boot loader answered.
    if (deviceState == 0 || deviceState == 2)
        return;

    switch (familyOfProduct(product)) {
    case Family::Jovaris:
    case Family::Surrow:
    case Family::Norrith:
        // A package browsed on the second page is forgotten here: nothing is left to install.
        ui->updateFilename_2->clear();
        ui->updatePlxInstall_3->setEnabled(false);
        ui->firmwareFolder->clear();
        switch (index) {
        case 0: refreshJOVARIS_routingPage(); break;
        case 1: refreshJOVARIS_setupPage(); break;
        case 2: refreshJOVARIS_vgaPage(); break;
        case 3:
        case 5: refreshJOVARIS_edidPage(); break;
        case 4: refreshJOVARIS_systemPage(); break;
        default: break;
        }
        return;
    case Family::Zarrick:
        if (index == 0)
            refreshZARRICK_edidPage();
        return;
    case Family::Cavrosh:
        if (index == 0)
            refreshCAVROSH_edidPage();
        return;
    case Family::GenericScaler:
        break;
    }
    // Another family's product (a test unit, a converter, ...) keeps its pages to itself: the
    // generic scaler last selected is not read behind it.
    if (!showsSelectedGenericScaler())
        return;

    const bool sdi = selectedDevice.name == NAME_SCALER_HDMI_VGA_TO_3GSDI;
    switch (index) {
    case 0: refreshOutputData(); break;
    case 1: refreshPictureData(); break;
    case 2: refreshAdjustData(); break;
    case 3:
        ui->inputselectframe->setEnabled(sdi);
        ui->inputselectlabel->setEnabled(sdi);
        refreshSystemData();
        break;
    case 4: refreshTestPatternData(); break;
    // This page has tabs of its own, so the read goes to the preset tab now in front.
    case 5: presetTabChanged(ui->timingPresets->currentIndex()); break;
    case 6:
        // The other models skip the query, but their EDID frame is still sized and enabled below.
        if (sdi)
            refreshInputSelected();
        ui->scalerEDIDFrame->setFixedHeight(51);
        ui->scalerEDIDBox->setEnabled(true);
        break;
    default: break;
    }
}

// indexOf() sees just the layout's direct items, so nested layouts are searched by recursion
// through the QObject children. A widget inside a container widget's own layout is not found,
// because that layout is a child of the container. A null layout or widget gives false.
bool Scaler::isChildWidgetOfAnyLayout(QLayout* layout, QWidget* widget)
{
    if (!layout || !widget)
        return false;
    if (layout->indexOf(widget) >= 0)
        return true;
    for (QObject* child : layout->children()) {
        if (auto* nested = qobject_cast<QLayout*>(child)) {
            if (isChildWidgetOfAnyLayout(nested, widget))
                return true;
        }
    }
    return false;
}
