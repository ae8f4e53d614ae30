/*
 * Stands in for the program's device controllers in tests of the window: the recording classes
 * derive from the real ones, note each call as text in a shared CallLog and answer from a shared
 * ControllerScript. RecordingControllerFactory owns the log and the script, creates the
 * controllers the window asks for, and keeps typed pointers to them for the test. Its switches put
 * real controllers in place of some of the recorded ones. A test sets the switches before the
 * window creates its controllers, fills the script before the call that reads it, and then
 * compares the log.
 */
#include "recordingcontrollers.h"

#include <QSerialPort>
#include <QTextEdit>

// ---- CallLog ----------------------------------------------------------------------------------

QString CallRecord::toString() const
{
    // Gives, for instance, "Scaler::setState(2)", or "Discovery::findDevices()" without arguments.
    // The three texts go in with one arg() call, so a "%1" inside an argument is left as it is.
    return QStringLiteral("%1::%2(%3)").arg(object, method, arguments.join(QStringLiteral(", ")));
}

// Calls of all controllers go into one list in the order they happen, so a test can check the
// order across objects too.
void CallLog::record(const QString& object, const QString& method, const QStringList& arguments)
{
    m_records.append({object, method, arguments});
}

void CallLog::clear()
{
    m_records.clear();
}

QStringList CallLog::calls() const
{
    QStringList result;
    for (const CallRecord& record : m_records)
        result.append(record.toString());
    return result;
}

// Matches the object's name exactly, and keeps the order of the calls among themselves.
QStringList CallLog::callsTo(const QString& object) const
{
    QStringList result;
    for (const CallRecord& record : m_records) {
        if (record.object == object)
            result.append(record.toString());
    }
    return result;
}

// Compares whole texts: "Scaler::setState(2)" does not count a "Scaler::setState(1)", and the name
// without its brackets and arguments finds nothing.
int CallLog::count(const QString& call) const
{
    return calls().count(call);
}

namespace CallText {

// Beware of arguments that fit no other overload: a plain string literal converts to bool before
// it converts to QString, and would be logged as "true". Pass a QString.
QString of(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString of(int value)
{
    return QString::number(value);
}

QString of(const QString& value)
{
    return value;
}

// Name, port and type only; two devices that differ in anything else give the same text.
QString of(const Device& device)
{
    return QStringLiteral("Device(%1, %2, %3)").arg(device.name, device.portName).arg(device.type);
}

// A unit is written by its MAC address, so the log does not depend on where the object lies in
// memory. Null is allowed and logged as "null".
QString of(const _Device* unit)
{
    return unit ? macToString(unit) : QStringLiteral("null");
}

// Controllers passed as arguments are logged by class name. It comes from the meta-object, so a
// subclass without Q_OBJECT shows the name of its nearest base that has one. The class must be
// fully declared where this is called, or the pointer would pick the bool overload.
QString of(const QObject* object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("null");
}

} // namespace CallText

using CallText::of;

// The default answer of isGroupOneDevice(). Names are compared whole, which is why a product and
// its "-PB" form are listed separately. A test may replace the list.
ControllerScript::ControllerScript()
    : groupOneDevices({QStringLiteral("Kalvisk-PB"), QStringLiteral("Kalvisk"), QStringLiteral("Lorvane"),
                       QStringLiteral("Lorvane-PB"), QStringLiteral("Jurmont"), QStringLiteral("Jurmont-PB"),
                       QStringLiteral("Jastric"), QStringLiteral("Harvane"), QStringLiteral("Harvane-PB"),
                       QStringLiteral("Pelmorr-TX"), QStringLiteral("Pelmorr-RX"), QStringLiteral("Rindale-TX"),
                       QStringLiteral("Rindale-RX")})
{
}

// Keeps plain pointers to the log and the script. Both are the factory's members, and the factory
// deletes its controllers in its destructor's body, before its members go, so a call recorded
// during that deletion still finds them.
Recorder::Recorder(const QString& object, CallLog* log, ControllerScript* script)
    : m_object(object)
    , m_log(log)
    , m_script(script)
{
}

// Const, so that const overrides such as isBusy() can record as well; the entry goes to the log,
// not into this object.
void Recorder::record(const QString& method, const QStringList& arguments) const
{
    m_log->record(m_object, method, arguments);
}

// ---- Discovery --------------------------------------------------------------------------------

RecordingDiscovery::RecordingDiscovery(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : Discovery(ui, NoSetup())
    , Recorder(QStringLiteral("Discovery"), log, script)
{
}

void RecordingDiscovery::setDetectEnabled(bool enabled)
{
    record(QStringLiteral("setDetectEnabled"), {of(enabled)});
}

void RecordingDiscovery::findDevices()
{
    record(QStringLiteral("findDevices"));
}

// Reads the script at the time of the call: a test that changes discoveredDevices between two
// calls gets the new list from the second. No search takes place.
QList<_Device*> RecordingDiscovery::updateDeviceList()
{
    record(QStringLiteral("updateDeviceList"));
    return script()->discoveredDevices;
}

// Answers from remainingDevices, which is separate from the list updateDeviceList() gives, so a
// test of a unit going away sets this one as well.
QList<_Device*> RecordingDiscovery::removedDevices()
{
    record(QStringLiteral("removedDevices"));
    return script()->remainingDevices;
}

void RecordingDiscovery::rebootDevice()
{
    record(QStringLiteral("rebootDevice"));
}

// A null unit, meaning no row to select, can be told from a real one in the log.
void RecordingDiscovery::selectDeviceRow(_Device* unit)
{
    record(QStringLiteral("selectDeviceRow"), {of(unit)});
}

void RecordingDiscovery::clearDeviceSettings()
{
    record(QStringLiteral("clearDeviceSettings"));
}

// ---- Scaler -----------------------------------------------------------------------------------

RecordingScaler::RecordingScaler(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : Scaler(ui, NoSetup())
    , Recorder(QStringLiteral("Scaler"), log, script)
{
}

void RecordingScaler::setPollingEnabled(bool enabled)
{
    record(QStringLiteral("setPollingEnabled"), {of(enabled)});
}

void RecordingScaler::setState(int state)
{
    record(QStringLiteral("setState"), {of(state)});
}

void RecordingScaler::selectedProductChanged(Device device)
{
    record(QStringLiteral("selectedProductChanged"), {of(device)});
}

void RecordingScaler::showProductWidgets(QString name)
{
    record(QStringLiteral("showProductWidgets"), {name});
}

// The method has no parameters, so the address and port logged are the members as they stand now.
// The caller must have set them before connecting, and a test sees here whether it did. No
// connection is opened.
void RecordingScaler::TCPConnect()
{
    record(QStringLiteral("TCPConnect"), {ipAddress, of(tcpPort)});
}

void RecordingScaler::TCPDisconnect()
{
    record(QStringLiteral("TCPDisconnect"));
}

void RecordingScaler::clearRunFlag()
{
    record(QStringLiteral("clearRunFlag"));
}

// The scaler's list is its own field of the script; the other controllers have theirs, so a test
// can let one family find a device while the rest find none.
QList<Device> RecordingScaler::updateDeviceList()
{
    record(QStringLiteral("updateDeviceList"));
    return script()->scalerDevices;
}

void RecordingScaler::clearStatus()
{
    record(QStringLiteral("clearStatus"));
}

void RecordingScaler::scalerTabChanged(int index)
{
    record(QStringLiteral("scalerTabChanged"), {of(index)});
}

void RecordingScaler::updateSelectBrowse_2()
{
    record(QStringLiteral("updateSelectBrowse_2"));
}

void RecordingScaler::initiateFirmwareUpdate()
{
    record(QStringLiteral("initiateFirmwareUpdate"));
}

void RecordingScaler::initiateJOVARISFirmwareUpdate()
{
    record(QStringLiteral("initiateJOVARISFirmwareUpdate"));
}

void RecordingScaler::initiateOSTRANDFirmwareUpdate()
{
    record(QStringLiteral("initiateOSTRANDFirmwareUpdate"));
}

void RecordingScaler::zarrickDownloadEDID()
{
    record(QStringLiteral("zarrickDownloadEDID"));
}

void RecordingScaler::cavroshDownloadEDID()
{
    record(QStringLiteral("cavroshDownloadEDID"));
}

void RecordingScaler::jovarisDownloadEDID()
{
    record(QStringLiteral("jovarisDownloadEDID"));
}

// This and the three getters below all return the same deviceEdid. Which one the window chose
// shows in the log alone, not in the bytes it received.
QByteArray RecordingScaler::getEDID(Device device)
{
    record(QStringLiteral("getEDID"), {of(device)});
    return script()->deviceEdid;
}

QByteArray RecordingScaler::getJOVARISEDID()
{
    record(QStringLiteral("getJOVARISEDID"));
    return script()->deviceEdid;
}

QByteArray RecordingScaler::getZARRICKEDID()
{
    record(QStringLiteral("getZARRICKEDID"));
    return script()->deviceEdid;
}

QByteArray RecordingScaler::getCAVROSHEDID()
{
    record(QStringLiteral("getCAVROSHEDID"));
    return script()->deviceEdid;
}

// Only the name is logged. The file is not opened, so a test may pass one that does not exist.
void RecordingScaler::sendEDID(Device device, QString filename)
{
    record(QStringLiteral("sendEDID"), {of(device), filename});
}

void RecordingScaler::refreshEDIDModeHDMI()
{
    record(QStringLiteral("refreshEDIDModeHDMI"));
}

void RecordingScaler::sendNORRITHEDID(QString filename)
{
    record(QStringLiteral("sendNORRITHEDID"), {filename});
}

void RecordingScaler::sendZARRICKEDID(QString filename)
{
    record(QStringLiteral("sendZARRICKEDID"), {filename});
}

void RecordingScaler::sendCAVROSHEDID(QString filename)
{
    record(QStringLiteral("sendCAVROSHEDID"), {filename});
}

// ---- Ostrand, Lunmora, Converter ---------------------------------------------------------------

RecordingOstrand::RecordingOstrand(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : Ostrand(ui, NoSetup())
    , Recorder(QStringLiteral("Ostrand"), log, script)
{
}

// Takes a network unit where the other families take a Device, so its entry carries a MAC address
// instead of a name and port.
void RecordingOstrand::selectedProductChanged(_Device* unit)
{
    record(QStringLiteral("selectedProductChanged"), {of(unit)});
}

void RecordingOstrand::downloadEDID()
{
    record(QStringLiteral("downloadEDID"));
}

QByteArray RecordingOstrand::getEDID()
{
    record(QStringLiteral("getEDID"));
    return script()->deviceEdid;
}

// The script is looked up by `ip` alone; product and port show only in the log. An address the
// test did not enter gives an empty list, as a unit without inputs would.
QStringList RecordingOstrand::getAvailableInputs(QString productName, QString ip, QString port)
{
    record(QStringLiteral("getAvailableInputs"), {productName, ip, port});
    return script()->availableInputs.value(ip);
}

// The log entry carries the size, such as "256 bytes", to stay readable. The contents go to
// `uploads` in the order of the calls, so the second upload logged is the second element there.
void RecordingOstrand::uploadCustomEDID(QString input, QString ip, QString port, QByteArray edid, QString productName)
{
    record(QStringLiteral("uploadCustomEDID"),
           {input, ip, port, QStringLiteral("%1 bytes").arg(edid.size()), productName});
    uploads.append(edid);
}

RecordingLunmora::RecordingLunmora(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : Lunmora(ui, NoSetup())
    , Recorder(QStringLiteral("Lunmora"), log, script)
{
}

void RecordingLunmora::setPollingEnabled(bool enabled)
{
    record(QStringLiteral("setPollingEnabled"), {of(enabled)});
}

void RecordingLunmora::setTabState(int state)
{
    record(QStringLiteral("setTabState"), {of(state)});
}

void RecordingLunmora::selectedProductChanged(Device device)
{
    record(QStringLiteral("selectedProductChanged"), {of(device)});
}

void RecordingLunmora::previewProductControls(QString name)
{
    record(QStringLiteral("previewProductControls"), {name});
}

void RecordingLunmora::deactivate()
{
    record(QStringLiteral("deactivate"));
}

// Given from lunmoraDevices as it stands at the call.
QList<Device> RecordingLunmora::updateDeviceList()
{
    record(QStringLiteral("updateDeviceList"));
    return script()->lunmoraDevices;
}

void RecordingLunmora::tabChanged(int index)
{
    record(QStringLiteral("tabChanged"), {of(index)});
}

void RecordingLunmora::refreshFWPage()
{
    record(QStringLiteral("refreshFWPage"));
}

// Shares deviceEdid with the scaler's getters; the object name in front, "Lunmora" or "Scaler",
// tells whose device was read.
QByteArray RecordingLunmora::getEDID()
{
    record(QStringLiteral("getEDID"));
    return script()->deviceEdid;
}

void RecordingLunmora::refreshEDID()
{
    record(QStringLiteral("refreshEDID"));
}

void RecordingLunmora::sendEDID(QString fileName)
{
    record(QStringLiteral("sendEDID"), {fileName});
}

// Ends at the log: nothing is sent to a device, so whatever the window should do after a real
// update has to be brought about by the test.
void RecordingLunmora::finishFirmwareUpdate(QString fileName)
{
    record(QStringLiteral("finishFirmwareUpdate"), {fileName});
}

RecordingConverter::RecordingConverter(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : Converter(ui, NoSetup())
    , Recorder(QStringLiteral("Converter"), log, script)
{
}

void RecordingConverter::setDeviceCheckEnabled(bool enabled)
{
    record(QStringLiteral("setDeviceCheckEnabled"), {of(enabled)});
}

// Given from converterDevices as it stands at the call.
QList<Device> RecordingConverter::updateDeviceList()
{
    record(QStringLiteral("updateDeviceList"));
    return script()->converterDevices;
}

void RecordingConverter::selectedProductChanged(Device device)
{
    record(QStringLiteral("selectedProductChanged"), {of(device)});
}

void RecordingConverter::initiateFirmwareUpdate()
{
    record(QStringLiteral("initiateFirmwareUpdate"));
}

// ---- Firmware uploaders and the update page ---------------------------------------------------

RecordingRolvaneControl::RecordingRolvaneControl(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : rolvaneControl(ui, NoSetup())
    , Recorder(QStringLiteral("rolvaneControl"), log, script)
{
}

// Shares its method name with the scaler, the converter and the KorvinaUpdater, so a test that
// checks which uploader was started must look at the object name too.
void RecordingRolvaneControl::initiateFirmwareUpdate()
{
    record(QStringLiteral("initiateFirmwareUpdate"));
}

RecordingKorvinaUpdater::RecordingKorvinaUpdater(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : KorvinaUpdater(ui, NoSetup())
    , Recorder(QStringLiteral("KorvinaUpdater"), log, script)
{
}

void RecordingKorvinaUpdater::initiateFirmwareUpdate()
{
    record(QStringLiteral("initiateFirmwareUpdate"));
}

RecordingUpdateTabControl::RecordingUpdateTabControl(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : UpdateTabControl(ui, NoSetup())
    , Recorder(QStringLiteral("UpdateTabControl"), log, script)
{
}

// This setter and the ones below differ in the log by method name; the texts of their arguments
// can be the same. A wrong choice among them by the window therefore shows as another method, not
// another argument.
void RecordingUpdateTabControl::setUSBDevice(Device device)
{
    record(QStringLiteral("setUSBDevice"), {of(device)});
}

void RecordingUpdateTabControl::setUSBSerialDevice(Device device)
{
    record(QStringLiteral("setUSBSerialDevice"), {of(device)});
}

void RecordingUpdateTabControl::setUSBSerialProductAlt(Device device)
{
    record(QStringLiteral("setUSBSerialProductAlt"), {of(device)});
}

void RecordingUpdateTabControl::setUSBProduct(QString name)
{
    record(QStringLiteral("setUSBProduct"), {name});
}

void RecordingUpdateTabControl::setUSBProductChecked(QString name)
{
    record(QStringLiteral("setUSBProductChecked"), {name});
}

void RecordingUpdateTabControl::setUSBSerialProduct(QString name)
{
    record(QStringLiteral("setUSBSerialProduct"), {name});
}

void RecordingUpdateTabControl::setCALTORDevice(QString name)
{
    record(QStringLiteral("setCALTORDevice"), {name});
}

// The only one of these setters that takes a unit of the network, logged by its MAC address.
void RecordingUpdateTabControl::setIPProduct(_Device* unit)
{
    record(QStringLiteral("setIPProduct"), {of(unit)});
}

void RecordingUpdateTabControl::setRS232Product(QString name)
{
    record(QStringLiteral("setRS232Product"), {name});
}

void RecordingUpdateTabControl::setOfflineDevice(QString name)
{
    record(QStringLiteral("setOfflineDevice"), {name});
}

// A question leaves an entry like any command, so a test that compares the whole log must expect
// one for each time the window asks.
bool RecordingUpdateTabControl::isGroupOneDevice(QString name)
{
    record(QStringLiteral("isGroupOneDevice"), {name});
    return script()->groupOneDevices.contains(name);
}

void RecordingUpdateTabControl::startupUpdatesCheck()
{
    record(QStringLiteral("startupUpdatesCheck"));
}

void RecordingUpdateTabControl::setFirmwareColors()
{
    record(QStringLiteral("setFirmwareColors"));
}

RecordingCaltor::RecordingCaltor(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : Caltor(ui, NoSetup())
    , Recorder(QStringLiteral("Caltor"), log, script)
{
}

void RecordingCaltor::browseUpdateFiles()
{
    record(QStringLiteral("browseUpdateFiles"));
}

void RecordingCaltor::initiateCALTORFirmwareUpdate()
{
    record(QStringLiteral("initiateCALTORFirmwareUpdate"));
}

RecordingFirmwareUpdate::RecordingFirmwareUpdate(Ui_MainUI* ui, CallLog* log, ControllerScript* script)
    : FirmwareUpdate(ui, NoSetup())
    , Recorder(QStringLiteral("FirmwareUpdate"), log, script)
{
}

// Nothing is unpacked; unzipResult lets a test take the window down either the path of success or
// that of failure.
bool RecordingFirmwareUpdate::unzip()
{
    record(QStringLiteral("unzip"));
    return script()->unzipResult;
}

void RecordingFirmwareUpdate::slot_ui_startUpgrading()
{
    record(QStringLiteral("slot_ui_startUpgrading"));
}

// ---- EDID viewer, EDID test devices, HDBaseT --------------------------------------------------

RecordingHDBaseT::RecordingHDBaseT(Ui_MainUI* ui, QSerialPort* port, CallLog* log, ControllerScript* script)
    : HDBaseT(ui, port, NoSetup())
    , Recorder(QStringLiteral("HDBaseT"), log, script)
{
}

void RecordingHDBaseT::selectedProductChanged(Device device)
{
    record(QStringLiteral("selectedProductChanged"), {of(device)});
}

// Given from hdbaseTDevices, apart from the sorvaneDevices of the interface that holds this
// object.
QList<Device> RecordingHDBaseT::updateDeviceList()
{
    record(QStringLiteral("updateDeviceList"));
    return script()->hdbaseTDevices;
}

void RecordingHDBaseT::startThePlot()
{
    record(QStringLiteral("startThePlot"));
}

RecordingSorvaneInterface::RecordingSorvaneInterface(Ui_MainUI* ui, QSerialPort* port, CallLog* log,
                                                     ControllerScript* script)
    : SorvaneInterface(ui, nullptr, port, new RecordingHDBaseT(ui, port, log, script), NoSetup())
    , Recorder(QStringLiteral("SorvaneInterface"), log, script)
{
}

// Shares sorvaneDevices with RecordingEdidPlus::sorvaneDeviceList(), so both ways of asking give
// the same devices.
QList<Device> RecordingSorvaneInterface::updateDeviceList()
{
    record(QStringLiteral("updateDeviceList"));
    return script()->sorvaneDevices;
}

void RecordingSorvaneInterface::selectedProductChanged(Device device)
{
    record(QStringLiteral("selectedProductChanged"), {of(device)});
}

// Besides the entry, which shows only the class name, the pointer itself is kept, so a test can
// check that it is the very scaler the factory made. The link does not own it.
void RecordingSorvaneInterface::setDeviceInfoA(Device device, Scaler* scaler)
{
    record(QStringLiteral("setDeviceInfoA"), {of(device), of(scaler)});
    scalerLink = scaler;
}

void RecordingSorvaneInterface::setDeviceInfoB(Device device, Lunmora* lunmora)
{
    record(QStringLiteral("setDeviceInfoB"), {of(device), of(lunmora)});
    lunmoraLink = lunmora;
}

// Takes the value and returns it, so the caller sees its request granted: true gives true, false
// gives false.
bool RecordingSorvaneInterface::setSorvaneFlag(bool enabled)
{
    record(QStringLiteral("setSorvaneFlag"), {of(enabled)});
    m_flag = enabled;
    return m_flag;
}

void RecordingSorvaneInterface::monitoringClose()
{
    record(QStringLiteral("monitoringClose"));
}

void RecordingSorvaneInterface::onSuddenReconnect()
{
    record(QStringLiteral("onSuddenReconnect"));
}

void RecordingSorvaneInterface::closePort()
{
    record(QStringLiteral("closePort"));
}

void RecordingSorvaneInterface::sorvaneFirmwareUpdate()
{
    record(QStringLiteral("sorvaneFirmwareUpdate"));
}

void RecordingSorvaneInterface::downloadEdid()
{
    record(QStringLiteral("downloadEdid"));
}

void RecordingSorvaneInterface::init()
{
    record(QStringLiteral("init"));
}

QByteArray RecordingSorvaneInterface::getEDID(int index)
{
    record(QStringLiteral("getEDID"), {of(index)});
    return script()->deviceEdid;
}

// Answers from sorvaneBusy, the same field RecordingEdidPlus::isSorvaneBusy() reads, so the two
// cannot disagree.
bool RecordingSorvaneInterface::isBusy() const
{
    record(QStringLiteral("isBusy"));
    return script()->sorvaneBusy;
}

void RecordingSorvaneInterface::clearDeviceState()
{
    record(QStringLiteral("clearDeviceState"));
}

RecordingEdidPlus::RecordingEdidPlus(Ui_MainUI* ui, QSerialPort* port, CallLog* log, ControllerScript* script)
    : EdidPlus(ui, new RecordingSorvaneInterface(ui, port, log, script), NoSetup())
    , Recorder(QStringLiteral("EdidPlus"), log, script)
{
}

void RecordingEdidPlus::forwardIndexA(QTextEdit* text)
{
    record(QStringLiteral("forwardIndexA"), {of(text)});
}

// Answers from the script without asking the interface, so the log gets
// "EdidPlus::isSorvaneBusy()" and no "SorvaneInterface::isBusy()" beside it.
bool RecordingEdidPlus::isSorvaneBusy()
{
    record(QStringLiteral("isSorvaneBusy"));
    return script()->sorvaneBusy;
}

// Sets the flag of this object only. The interface's setSorvaneFlag() is not called, so its flag
// and its part of the log stay as they were.
bool RecordingEdidPlus::setSorvaneFlag(bool enabled)
{
    record(QStringLiteral("setSorvaneFlag"), {of(enabled)});
    m_flag = enabled;
    return m_flag;
}

QList<Device> RecordingEdidPlus::sorvaneDeviceList()
{
    record(QStringLiteral("sorvaneDeviceList"));
    return script()->sorvaneDevices;
}

void RecordingEdidPlus::selectProduct(Device device)
{
    record(QStringLiteral("selectProduct"), {of(device)});
}

// Records and stops here: the call is not passed to the interface, whose scalerLink therefore
// stays unchanged.
void RecordingEdidPlus::setDeviceInfoA(Device device, Scaler* scaler)
{
    record(QStringLiteral("setDeviceInfoA"), {of(device), of(scaler)});
}

void RecordingEdidPlus::setDeviceInfoB(Device device, Lunmora* lunmora)
{
    record(QStringLiteral("setDeviceInfoB"), {of(device), of(lunmora)});
}

void RecordingEdidPlus::readGpuEdids()
{
    record(QStringLiteral("readGpuEdids"));
}

RecordingEdidViewer::RecordingEdidViewer(Ui_MainUI* ui, QSerialPort* port, const QString& drmRoot, CallLog* log,
                                         ControllerScript* script)
    : EdidPlusWin(ui, new RecordingSorvaneInterface(ui, port, log, script), drmRoot)
    , Recorder(QStringLiteral("EdidPlus"), log, script)
{
}

// The one reading that would need a device, answered from the script. `scalerVariant` shows in the
// log but does not change the bytes: true and false both give deviceEdid.
QByteArray RecordingEdidViewer::readConverterEdid(bool scalerVariant)
{
    record(QStringLiteral("readConverterEdid"), {of(scalerVariant)});
    return script()->deviceEdid;
}

// ---- Factory ----------------------------------------------------------------------------------

RecordingControllerFactory::~RecordingControllerFactory()
{
    // Newest first, so the serial port outlives the EDID viewer that was handed it.
    for (int i = m_created.size() - 1; i >= 0; --i)
        delete m_created.at(i).data();
}

// The object is built before this runs, as its argument, so calls recorded during construction
// stand in the log ahead of the "ControllerFactory" entry. Appending in order of creation is what
// the destructor's walk from the end relies on; a controller created without keep() would not be
// deleted there. It returns the type it was given, so one expression can fill a typed member and
// the result.
template <typename T> T* RecordingControllerFactory::keep(T* object, const QString& method)
{
    log.record(QStringLiteral("ControllerFactory"), method);
    m_created.append(object);
    return object;
}

// A real port object, though only created here, not opened. It has to come before the EDID viewer,
// which receives it as an argument.
QSerialPort* RecordingControllerFactory::createSerialPort()
{
    return serialPort = keep(new QSerialPort(), QStringLiteral("createSerialPort"));
}

Discovery* RecordingControllerFactory::createDiscovery(Ui_MainUI* ui)
{
    // The real controller goes to a pointer of its own, and `discovery` is not set on this path; a
    // test that sets realDiscovery must use realDiscoveryController.
    if (realDiscovery)
        return realDiscoveryController = keep(new Discovery(ui), QStringLiteral("createDiscovery"));
    return discovery = keep(new RecordingDiscovery(ui, &log, &script), QStringLiteral("createDiscovery"));
}

Scaler* RecordingControllerFactory::createScaler(Ui_MainUI* ui)
{
    // Either switch gives the real scaler: realScaler this one alone, realFamilies together with
    // the other families. As with discovery, `scaler` is then not set.
    if (realScaler || realFamilies)
        return realScalerController = keep(new Scaler(ui), QStringLiteral("createScaler"));
    return scaler = keep(new RecordingScaler(ui, &log, &script), QStringLiteral("createScaler"));
}

Ostrand* RecordingControllerFactory::createOstrand(Ui_MainUI* ui)
{
    // The real object is reachable only through the returned pointer, since `ostrand` has the
    // recording type. The same holds for the Lunmora, Converter, UpdateTabControl and Caltor
    // creators below.
    if (realFamilies)
        return keep(new Ostrand(ui), QStringLiteral("createOstrand"));
    return ostrand = keep(new RecordingOstrand(ui, &log, &script), QStringLiteral("createOstrand"));
}

Lunmora* RecordingControllerFactory::createLunmora(Ui_MainUI* ui)
{
    if (realFamilies)
        return keep(new Lunmora(ui), QStringLiteral("createLunmora"));
    return lunmora = keep(new RecordingLunmora(ui, &log, &script), QStringLiteral("createLunmora"));
}

Converter* RecordingControllerFactory::createConverter(Ui_MainUI* ui)
{
    if (realFamilies)
        return keep(new Converter(ui), QStringLiteral("createConverter"));
    return converter = keep(new RecordingConverter(ui, &log, &script), QStringLiteral("createConverter"));
}

// Recorded whatever the switches say, as are the KorvinaUpdater and the FirmwareUpdate: even with
// realFamilies these uploads end in the log.
rolvaneControl* RecordingControllerFactory::createRolvaneControl(Ui_MainUI* ui)
{
    return rolvane = keep(new RecordingRolvaneControl(ui, &log, &script), QStringLiteral("createRolvaneControl"));
}

KorvinaUpdater* RecordingControllerFactory::createKorvinaUpdater(Ui_MainUI* ui)
{
    return korvinaUpdater = keep(new RecordingKorvinaUpdater(ui, &log, &script), QStringLiteral("createKorvinaUpdater"));
}

UpdateTabControl* RecordingControllerFactory::createUpdateTabControl(Ui_MainUI* ui)
{
    if (realFamilies)
        return keep(new UpdateTabControl(ui), QStringLiteral("createUpdateTabControl"));
    return updateTabControl =
               keep(new RecordingUpdateTabControl(ui, &log, &script), QStringLiteral("createUpdateTabControl"));
}

Caltor* RecordingControllerFactory::createCaltor(Ui_MainUI* ui)
{
    if (realFamilies)
        return keep(new Caltor(ui), QStringLiteral("createCaltor"));
    return caltor = keep(new RecordingCaltor(ui, &log, &script), QStringLiteral("createCaltor"));
}

FirmwareUpdate* RecordingControllerFactory::createFirmwareUpdate(Ui_MainUI* ui)
{
    return firmwareUpdate = keep(new RecordingFirmwareUpdate(ui, &log, &script), QStringLiteral("createFirmwareUpdate"));
}

EdidPlus* RecordingControllerFactory::createEdidPlus(Ui_MainUI* ui, QSerialPort* port)
{
    // Goes first, so realFamilies wins over realViewerDrmRoot. It also returns before
    // sorvaneInterface and hdbaseT are filled, so a test with real families must not use those
    // two.
    if (realFamilies)
        return keep(new EdidPlusWin(ui, port), QStringLiteral("createEdidPlus"));
    EdidPlus* created = nullptr;
    // Asks for null, not for empty: a default QString gives the fully recorded viewer, while a
    // string set to "" already selects the real one with that root.
    if (!realViewerDrmRoot.isNull()) {
        created = edidViewer = keep(new RecordingEdidViewer(ui, port, realViewerDrmRoot, &log, &script),
                                    QStringLiteral("createEdidPlus"));
    } else {
        created = edidPlus = keep(new RecordingEdidPlus(ui, port, &log, &script), QStringLiteral("createEdidPlus"));
    }
    // Holds because both classes created above hand a RecordingSorvaneInterface to their base. The
    // cast is unchecked, so another viewer added here has to do the same.
    sorvaneInterface = static_cast<RecordingSorvaneInterface*>(created->sorvaneInterface());
    // Likewise rests on RecordingSorvaneInterface building its own RecordingHDBaseT. Neither of
    // the two passed through keep(), so the log has no creation entry for them and the factory
    // does not delete them itself.
    hdbaseT = static_cast<RecordingHDBaseT*>(sorvaneInterface->hdbaseT());
    return created;
}
