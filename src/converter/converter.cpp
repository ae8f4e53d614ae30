/*
 * Finds the USB converters, the HID scaler and the wireless units attached to the computer, and
 * fills the pages that show their settings, EDIDs and firmware. A timer scans the bus again and
 * emits refreshImmediately when the models listed have changed; a selection then prepares the EDID
 * box or, for the HID scaler, reads its settings into the buttons. Clicks on those buttons go back
 * to the unit as register writes. EDID uploads and firmware burns start from a file and pick the
 * unit by its USB ids. The flags pollingEnabled and waitingForUnit hold the scan back while other
 * work is under way.
 */
#include "converter.h"

#include "constants.h"
#include "convertercontrol.h"
#include "delay.h"
#include "dialogs.h"
#include "ediddecoder.h"
#include "hid.h"
#include "plaintext.h"
#include "regularfile.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "usbbus.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int DevicePollMs = 2500;
// The HID interfaces a scan looks at, at most.
constexpr int MaxHidInterfaces = 50;
// The HID scaler's wait for a unit that does not answer yet: 150 steps of 100 ms.
constexpr int ConnectSteps = 150;
constexpr int ConnectStepMs = 100;

const QString kConnecting = QStringLiteral("Please wait. Connecting.");

// The model a HID interface belongs to; empty for anything else.
QString hidModel(quint16 vendorId, quint16 productId)
{
    using namespace ConverterUsb;
    if (vendorId == MakerVendorId && productId == OrrelinProductId)
        return MODEL_ORRELIN;
    if (vendorId == MakerVendorId && productId == PalomirProductId)
        return MODEL_PALOMIR;
    if (vendorId == MakerVendorId && productId == PerrickProductId)
        return MODEL_PERRICK;
    // Two id pairs give this one name, so updateDeviceList lists the model once even when a unit
    // of each pair is attached.
    if ((vendorId == KorvinaAltVendorId && productId == KorvinaAltProductId)
        || (vendorId == MakerVendorId && productId == KorvinaProductId))
        return MODEL_KORVINA;
    return QString();
}

// The drop-down record of a USB unit. Only the HID scaler's carries its real ids: the page sends
// its commands to them; the other pages find their units by name.
Device usbUnit(const QString& model)
{
    Device unit;
    unit.name = model;
    unit.portName = QStringLiteral("USB");
    const bool scaler = model == MODEL_PERRICK;
    unit.productId = scaler ? ConverterUsb::PerrickProductId : 1;
    unit.vendorId = scaler ? ConverterUsb::MakerVendorId : 1;
    unit.manufacturer = QStringLiteral("B");
    unit.type = 0;
    return unit;
}

// Compares names only: two units of one model count as the same entry.
bool listed(const QList<Device>& units, const QString& model)
{
    for (const Device& unit : units) {
        if (unit.name == model)
            return true;
    }
    return false;
}

} // namespace

// The delegated constructor only stores ui. An object made through NoSetup alone has no
// connections and no poll timer until connectSignals runs.
Converter::Converter(Ui_MainUI* ui)
    : Converter(ui, NoSetup())
{
    connectSignals();
}

Converter::Converter(Ui_MainUI* ui, NoSetup)
    : QWidget(nullptr)
    , ui(ui)
{
}

Converter::~Converter() = default;

void Converter::connectSignals()
{
    // SIGNAL and SLOT are matched by their text at run time: a slot that is renamed only in its
    // declaration still compiles here, but its connection fails with a warning.
    connect(ui->converterFirmwareBrowse, SIGNAL(clicked()), this, SLOT(firmwareBrowse()));
    connect(ui->converterFirmwareUpdate, SIGNAL(clicked()), this, SLOT(burnChosenFirmware()));
    // The three button groups share one slot, which tells the buttons apart by their object names.
    connect(ui->scaler12controls, SIGNAL(buttonClicked(QAbstractButton*)), this,
            SLOT(handleScaler12Controls(QAbstractButton*)));
    connect(ui->scaler12o1res, SIGNAL(buttonClicked(QAbstractButton*)), this,
            SLOT(handleScaler12Controls(QAbstractButton*)));
    connect(ui->scaler12o2res, SIGNAL(buttonClicked(QAbstractButton*)), this,
            SLOT(handleScaler12Controls(QAbstractButton*)));
    // Stays off until firmwareBrowse has found a file that can be opened.
    ui->converterFirmwareUpdate->setEnabled(false);

    deviceTimer = new QTimer(this);
    connect(deviceTimer, SIGNAL(timeout()), this, SLOT(checkDeviceCount()));
    deviceTimer->start(TimeScale::ms(DevicePollMs));
}

// ---- USB scan --------------------------------------------------------------------------------

void Converter::setDeviceCheckEnabled(bool enabled)
{
    // The timer keeps running either way; checkDeviceCount returns early while the flag is off.
    pollingEnabled = enabled;
}

QList<Device> Converter::updateDeviceList()
{
    deviceList.clear();

    HidBackend* hid = HidBackend::current();
    const QList<HidDeviceInfo> interfaces = hid->enumerate();
    // The limit counts interfaces, not units: those of unrelated devices use it up too.
    for (int i = 0; i < interfaces.size() && i < MaxHidInterfaces; ++i) {
        const HidDeviceInfo& info = interfaces.at(i);
        const QString model = hidModel(info.vendorId, info.productId);
        // A unit with several interfaces is one unit; each model is listed once.
        if (model.isEmpty() || listed(deviceList, model))
            continue;
        // Only a unit that can be opened is of use (another program may hold it).
        if (!hid->open(info.path))
            continue;
        // A model gets here only after a successful open. If the first interface of a unit cannot
        // be opened, the model is still unlisted, so its next interface gets a try.
        deviceList.append(usbUnit(model));
    }

    // Every wireless unit is listed: several may be attached at once.
    for (const UsbDeviceInfo& device : UsbBackend::current()->devices()) {
        if (device.vendorId == ConverterUsb::RolvaneVendorId && device.productId == ConverterUsb::RolvaneProductId)
            deviceList.append(usbUnit(MODEL_ROLVANE_SERIES));
    }
    return deviceList;
}

void Converter::checkDeviceCount()
{
    if (!pollingEnabled || waitingForUnit)
        return;
    // Has to come before updateDeviceList, which clears deviceList and fills it anew.
    previousDeviceList = deviceList;
    updateDeviceList();
    // The models listed, not only their number: a unit swapped for another model within one poll
    // leaves the number as it was, and the list would keep the gone one. (The hub compares this
    // list the same way, name by name.)
    const auto sameModels = [](const QList<Device>& a, const QList<Device>& b) {
        // With both ends given, std::equal also returns false for lists of different length, so
        // going from two wireless units to one counts as a change although the name is the same.
        // The order counts as well.
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                          [](const Device& x, const Device& y) { return x.name == y.name; });
    };
    if (!sameModels(deviceList, previousDeviceList)) {
        // Off until the hub has rebuilt its list and arms the poll again.
        pollingEnabled = false;
        emit refreshImmediately();
    }
}

// ---- Selection -------------------------------------------------------------------------------

void Converter::selectedProductChanged(Device device)
{
    // The HID scaler is the only model asked for its settings here; the others need no exchange. A
    // scaler that stays silent ends in the error message before the EDID box, the source list or
    // the setting buttons are touched.
    qDebug() << "converter selectedProductChanged " << Qt::hex << device.vendorId << device.productId;
    if (device.name != MODEL_PERRICK) {
        // This disables the EDID box; enableRelevantFields turns it on again on both ways out of
        // this branch.
        unloadConvertersEDID();
        // unloadConvertersEDID keeps the entries containing "Converter", so one may remain from an
        // earlier selection. Without this search, each selection would add another.
        for (int i = 0; i < ui->selectEDIDFromDevice->count(); ++i) {
            if (ui->selectEDIDFromDevice->itemText(i).contains(QLatin1String("Converter"))) {
                enableRelevantFields();
                return;
            }
        }
        ui->selectEDIDFromDevice->setEnabled(true);
        ui->selectEDIDFromDevice->insertItem(1, QStringLiteral("Converter: %1").arg(MODEL_ORRELIN));
        enableRelevantFields();
        return;
    }

    QByteArray reply;
    if (!askScalerInfo(device, &reply)) {
        Dialogs::critical(ui->centralFrame, QStringLiteral("I/O Error"),
                          QStringLiteral("Cannot communicate with unit! please power cycle the unit and try again."));
        return;
    }
    qDebug() << "output get device info" << reply.left(11).toHex(' ');
    showScalerSettings(reply);

    showEdidBox(QStringLiteral("Custom EDID"));
    ui->selectEDIDFromDevice->clear();
    ui->selectEDIDFromDevice->setEnabled(true);
    // doScalerViewEDID picks the EDID by the digit in these texts, so a change of wording here
    // must keep "1" and "2" in the output entries and out of the last one.
    ui->selectEDIDFromDevice->addItems({QStringLiteral("-- Select --"), QStringLiteral("External - Output 1"),
                                        QStringLiteral("External - Output 2"),
                                        QStringLiteral("Internal - User Defined")});
}

// Asks the HID scaler for its settings; a unit that does not answer yet gets 15 s to wake up and
// one more request.
bool Converter::askScalerInfo(const Device& device, QByteArray* reply)
{
    // The USB poll stays out of the whole exchange: its list refresh must not re-select the unit
    // between the requests (the progress dialog's steps run the event loop).
    waitingForUnit = true;
    // Resets the flag on both returns. If it stayed set, checkDeviceCount would return early at
    // every timeout and the list would never refresh by itself.
    const auto pollBack = qScopeGuard([this] { waitingForUnit = false; });
    *reply = sendCommand(int(device.vendorId), int(device.productId), scalerDeviceInfoPayload());
    if (parseScalerDeviceInfo(*reply).valid)
        return true;

    QProgressDialog progress(kConnecting, QString(), 0, ConnectSteps, ui->centralFrame);
    // With no cancel button the wait runs its full length, and the unit is not asked in between,
    // even if it wakes up early.
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::WindowModal);
    // By default Qt holds a progress dialog back for a few seconds; 0 lets it appear at once.
    progress.setMinimumDuration(0);
    progress.show();
    for (int step = 0; step < ConnectSteps; ++step) {
        progress.setValue(step);
        delay(ConnectStepMs);
    }
    progress.setValue(ConnectSteps);
    progress.close();

    *reply = sendCommand(int(device.vendorId), int(device.productId), scalerDeviceInfoPayload());
    return parseScalerDeviceInfo(*reply).valid;
}

void Converter::showScalerSettings(const QByteArray& reply)
{
    // The buttons are set with setChecked, which does not emit the click signals that
    // connectSignals listens to. So showing the settings does not write them back to the unit.
    const ScalerDeviceInfo info = parseScalerDeviceInfo(reply);
    // A code that is neither Scale nor Bypass leaves both buttons as they were.
    const auto showResolution = [](quint8 code, QAbstractButton* scale, QAbstractButton* bypass) {
        if (code == ScalerRegister::Scale)
            scale->setChecked(true);
        else if (code == ScalerRegister::Bypass)
            bypass->setChecked(true);
    };
    showResolution(info.output1, ui->scaler12o1scale, ui->scaler12o1bypass);
    showResolution(info.output2, ui->scaler12o2scale, ui->scaler12o2bypass);

    // One code stands for the state of two buttons. When decodePair rejects it, both keep what
    // they showed.
    const auto showPair = [](quint8 code, const PairCodes& codes, QAbstractButton* first, QAbstractButton* second) {
        bool on1 = first->isChecked();
        bool on2 = second->isChecked();
        if (decodePair(code, codes, &on1, &on2)) {
            first->setChecked(on1);
            second->setChecked(on2);
        }
    };
    showPair(info.hdcp, ScalerHdcpCodes, ui->scaler12hdcp14, ui->scaler12hdcp22);
    showPair(info.yuv420, ScalerYuv420Codes, ui->scaler12o1color, ui->scaler12o2color);

    // Output 1 carries YUV 4:2:0 only at its own resolution.
    if (ui->scaler12o1scale->isChecked())
        ui->scaler12o1color->setChecked(false);
    // This and the uncheck before it depend on the scale button and override the colour button, so
    // they must follow showResolution and showPair, which set those two.
    ui->scaler12o1color->setEnabled(!ui->scaler12o1scale->isChecked());

    setPlainLabelText(ui->updateCurrentFirmware, info.version);
    // The version comes from the unit, so it goes in as plain text; setText would let Qt guess
    // whether it is rich text.
    ui->versionInfo->setPlainText(info.version);
}

void Converter::unloadConvertersEDID()
{
    ui->sorvaneBox->setEnabled(false);
    ui->versionInfo->clear();
    ui->versionInfo->setText(MODEL_ORRELIN);
    QComboBox* sources = ui->selectEDIDFromDevice;
    // Runs from the end because removeItem moves the later entries up: going forward, removing
    // entry 2 would put entry 3 in its place, and the loop would step over it.
    for (int i = sources->count() - 1; i >= 0; --i) {
        const QString text = sources->itemText(i);
        qDebug() << text;
        if (!text.contains(QLatin1String("Select EDID")) && !text.contains(QLatin1String("Converter"))
            && !text.contains(QLatin1String("Connected Display")))
            sources->removeItem(i);
    }
}

void Converter::enableRelevantFields()
{
    showEdidBox(QStringLiteral("Converter"));
}

// The EDID box of a USB unit: one upload destination, no copying between units.
void Converter::showEdidBox(const QString& destination)
{
    ui->sorvaneBox->setEnabled(true);
    ui->uploadToDropdown->clear();
    ui->uploadToDropdown->addItem(destination);
    ui->copyButton->setEnabled(false);
    ui->copyFromDropdown->setEnabled(false);
    ui->copyToDropdown->setEnabled(false);
}

// ---- HID scaler settings ---------------------------------------------------------------------

bool Converter::sendScalerSetting(quint8 reg, quint8 value)
{
    const QByteArray reply = sendCommand(ConverterUsb::MakerVendorId, ConverterUsb::PerrickProductId,
                                         scalerSettingPayload(reg, value));
    // An empty reply counts as a failure, and it must be tested first because at(0) needs at least
    // one byte. Otherwise only the first byte decides.
    return !reply.isEmpty() && quint8(reply.at(0)) == ConverterAck;
}

void Converter::handleScaler12Controls(QAbstractButton* b)
{
    if (!b)
        return;
    // The object name selects the register and the value: "scaler12o1scale" contains "o1" and
    // "scale", so Scale goes to Output1Resolution, while "scaler12o2bypass" sends Bypass to
    // Output2Resolution. Renaming a button in the form therefore changes what is sent.
    const QString name = b->objectName();
    qDebug() << name << b->isChecked();
    const bool output1 = name.contains(QLatin1String("o1"));
    const bool resolution = name.contains(QLatin1String("bypass")) || name.contains(QLatin1String("scale"));
    // Used by the bypass and scale buttons only; for the HDCP and colour buttons the value chosen
    // here has no effect.
    const quint8 resolutionRegister = output1 ? ScalerRegister::Output1Resolution : ScalerRegister::Output2Resolution;
    // Reads the buttons at the moment it is called, so the call made after the colour button is
    // unchecked below sends the new state.
    const auto yuv420 = [this] {
        return pairCode(ui->scaler12o1color->isChecked(), ui->scaler12o2color->isChecked(), ScalerYuv420Codes);
    };

    bool ok = false;
    // Both HDCP buttons share one register, so a click on either sends the state of the two
    // together. The colour buttons work the same way.
    if (name.contains(QLatin1String("hdcp")))
        ok = sendScalerSetting(ScalerRegister::Hdcp,
                               pairCode(ui->scaler12hdcp14->isChecked(), ui->scaler12hdcp22->isChecked(), ScalerHdcpCodes));
    else if (name.contains(QLatin1String("color")))
        ok = sendScalerSetting(ScalerRegister::Yuv420, yuv420());
    else if (name.contains(QLatin1String("bypass")))
        ok = sendScalerSetting(resolutionRegister, ScalerRegister::Bypass);
    else if (name.contains(QLatin1String("scale")))
        ok = sendScalerSetting(resolutionRegister, ScalerRegister::Scale);
    else
        return;

    // Keeps the rule showScalerSettings applies: while output 1 scales, its colour button is off
    // and disabled. Returning to bypass only enables the button again; its earlier state is not
    // restored.
    if (resolution && output1) {
        if (ui->scaler12o1scale->isChecked()) {
            ui->scaler12o1color->setEnabled(false);
            if (ui->scaler12o1color->isChecked()) {
                ui->scaler12o1color->setChecked(false);
                // setChecked sends nothing by itself, so the unit needs this second write. The
                // call stands before "&& ok" so that it is made even when the resolution write
                // failed; a failure of either one gives "Update failed."
                ok = sendScalerSetting(ScalerRegister::Yuv420, yuv420()) && ok;
            }
        } else {
            ui->scaler12o1color->setEnabled(true);
        }
    }

    if (ok) {
        showResult(QStringLiteral("Updated."), true);
        // Only a success starts the timer that clears the status bar; the failure branch starts
        // none.
        QTimer::singleShot(TimeScale::ms(2000, TimeScale::Limit), this, SLOT(clearStatus()));
    } else {
        showResult(QStringLiteral("Update failed."), false);
    }
}

// ---- EDIDs -----------------------------------------------------------------------------------

QByteArray Converter::doViewEDID()
{
    qDebug() << " Converter Do View EDID";
    // An empty array tells the caller that the read failed. The reason goes to the log alone,
    // without the dialog that doScalerViewEDID shows.
    const ConverterEdidRead read = viewEDID();
    if (read.edid.isEmpty())
        qDebug() << "converter EDID read failed:" << read.problem;
    return read.edid;
}

QByteArray Converter::doScalerViewEDID()
{
    qDebug() << " Scaler Do View EDID";
    const QString source = ui->selectEDIDFromDevice->currentText();
    // "External - Output 1" gives 1 and "External - Output 2" gives 2. A text with neither digit
    // gives 3, as "Internal - User Defined" does.
    const int number = source.contains(QLatin1Char('1')) ? 1 : source.contains(QLatin1Char('2')) ? 2 : 3;
    const ConverterEdidRead read = viewScalerEDID(number);
    if (read.edid.isEmpty()) {
        qDebug() << "HID scaler EDID read failed:" << read.problem;
        Dialogs::critical(ui->centralFrame, QStringLiteral("Error"), QStringLiteral("No EDID found!"));
    }
    return read.edid;
}

void Converter::showResult(const QString& text, bool ok)
{
    showStatusMessage(ui->statusBar, text, ok ? StatusOutcome::Success : StatusOutcome::Failure);
}

QString Converter::performEdidUpload(const QString& fileName, quint16 productId, const QByteArray& command,
                                     EdidUploadAnswers answers)
{
    QString result;
    bool ok = false;
    // The file is only read, at most one byte more than a unit holds, and must be an EDID.
    const RegularFileRead file = readRegularFile(fileName, ConverterEdidImageSize);
    QString problem;
    // Tested ahead of ok() so that an oversized file gets this message and not the one about
    // opening. The content is checked last, once the read has succeeded.
    if (file.status == RegularFileRead::TooLarge) {
        result = QStringLiteral("Upload failed, file failure.");
    } else if (!file.ok()) {
        qDebug() << "Couldn't open file." << file.error;
        result = QStringLiteral("Upload failed, could not open file.");
    } else if (!(problem = edidTransferError(file.bytes)).isEmpty()) {
        result = QStringLiteral("Upload failed, file failure. %1").arg(problem);
    } else {
        // A one-block EDID goes out padded with zeros: the unit always takes 256 bytes.
        QByteArray image = file.bytes;
        // A 128-byte file gets 128 zeros, a 256-byte file none. The difference cannot be negative,
        // since larger files were turned away as TooLarge.
        image.append(QByteArray(ConverterEdidImageSize - image.size(), '\0'));
        // Only Complete sets ok. A new result without a case here would leave the message empty
        // and the outcome a failure.
        switch (uploadEdidImage(productId, command, image, answers)) {
        case EdidUploadResult::DeviceMissing:
            result = QStringLiteral("Upload failed, could not find device.");
            break;
        case EdidUploadResult::NotStarted:
        case EdidUploadResult::Interrupted:
        case EdidUploadResult::ChunksRefused:
            result = QStringLiteral("Upload failed!");
            break;
        case EdidUploadResult::Complete:
            result = QStringLiteral("Upload Complete.");
            ok = true;
            break;
        }
    }
    // Set on every path, so the outcome belongs to the message returned with it. Callers read it
    // after the call.
    uploadOutcome = ok ? StatusOutcome::Success : StatusOutcome::Failure;
    return result;
}

QString Converter::performUploadEDID(QString fileName)
{
    // Both EDID uploads go through performEdidUpload; they differ in the product id, the command
    // and whether the unit's answers are judged.
    return performEdidUpload(fileName, ConverterUsb::OrrelinProductId, QByteArrayLiteral("#SEND_EDID"),
                             EdidUploadAnswers::NotJudged);
}

QString Converter::performScaler12UploadEDID(QString fileName)
{
    return performEdidUpload(fileName, ConverterUsb::PerrickProductId, scalerEdidPayload(ScalerUserEdidWrite),
                             EdidUploadAnswers::Judged);
}

void Converter::uploadEDID(QString fileName)
{
    // Stays a statement of its own: the call sets uploadOutcome, and C++ does not fix the order in
    // which arguments are evaluated. Nested in the line below, it could show the text with the
    // outcome of the previous upload.
    const QString result = performUploadEDID(fileName);
    showStatusMessage(ui->statusBar, result, uploadOutcome);
}

void Converter::uploadScaler12EDID(QString fileName)
{
    // The user has to turn the switch before the transfer begins, so this message comes ahead of
    // the upload.
    Dialogs::information(ui->centralFrame, QString(),
                         QStringLiteral("Please set the device to custom edid mode by changing rotary switch to 7 "
                                        "and press OK to continue."));
    const QString result = performScaler12UploadEDID(fileName);
    showStatusMessage(ui->statusBar, result, uploadOutcome);
}

// ---- Firmware --------------------------------------------------------------------------------

void Converter::firmwareBrowse()
{
    firmwareFileName = Dialogs::getOpenFileName(this, QStringLiteral("Select File"), QString(),
                                                QStringLiteral("Files (*.bin)"));
    if (firmwareFileName.isEmpty())
        return;
    // A FIFO or device would block the open; only a regular file can be a firmware file.
    QFile file(firmwareFileName);
    // The open only tests that the file can be read; the burn is given the path, not this object.
    // isFile() stands first, so that || skips the open for everything else. A link to a regular
    // file passes.
    if (!QFileInfo(firmwareFileName).isFile() || !file.open(QIODevice::ReadOnly)) {
        Dialogs::critical(ui->centralFrame, QStringLiteral("I/O Error"), QStringLiteral("Cannot open file for reading."));
        return;
    }
    ui->converterFirmwareFile->setText(firmwareFileName);
    ui->converterFirmwareUpdate->setEnabled(true);
}

void Converter::initiateFirmwareUpdate()
{
    // Takes the path from the updateFilename field, whereas burnChosenFirmware uses the one
    // firmwareBrowse stored.
    burnFirmware(ui->updateFilename->text());
}

// The page's own update button burns the file chosen beside it.
void Converter::burnChosenFirmware()
{
    burnFirmware(firmwareFileName);
}

void Converter::burnFirmware(const QString& fileName)
{
    // The matching setUSBDiscover(true) is the last statement. The function has no early return,
    // and one added between the two would have to emit it as well.
    emit setUSBDiscover(false);

    using namespace ConverterUsb;
    const QString product = ui->productCombobox->currentText();
    // Both ids keep this value when the product text names none of the three models below; the
    // branch for that case only logs, and runMcuBurn is called with them.
    quint16 vendorId = 0xFFFF;
    quint16 productId = 0xFFFF;
    if (product.contains(MODEL_ORRELIN)) {
        vendorId = MakerVendorId;
        productId = OrrelinProductId;
    } else if (product.contains(MODEL_PALOMIR)) {
        vendorId = MakerVendorId;
        productId = PalomirProductId;
    } else if (product.contains(MODEL_PERRICK)) {
        vendorId = MakerVendorId;
        productId = PerrickProductId;
    } else {
        qDebug() << "USB selection error";
    }

    // The path stays as the system names it.
    const QByteArray path = QFile::encodeName(fileName);
    qDebug() << " STR " << path;
    burnResult = runMcuBurn(ui, path, vendorId, productId);
    updateStatus(burnResult);

    emit setUSBDiscover(true);
}

void Converter::updateStatus(const QString& msg)
{
    ui->converterFirmwareStatus->setText(msg);
    Dialogs::information(ui->centralFrame, QStringLiteral("Status"), msg);
}

void Converter::clearStatus()
{
    ui->statusBar->clearMessage();
}
