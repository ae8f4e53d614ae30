// The splitter controller: link, discovery and poll, page set-up, the HDCP, Status and System
// pages, the EDID operations of the Manage EDID page and the firmware page.
//
// Every answer is collected by the shared ReplyReader up to the prompt, or for as long as the
// unit may take when no prompt comes; what the unit printed up to and including the echo of the
// command is not part of it. A setting, reset or upload counts as done when the unit answered
// without refusing it (an output's HDCP setting when the answer names it); a read when its words
// are what the page reads. Indexes the unit reports are range-checked, EDIDs pass the shared
// transfer check in both directions, and a download replaces a file only once the EDID has been
// read and checked.
#include "lunmora.h"

#include "constants.h"
#include "delay.h"
#include "dialogs.h"
#include "ediddecoder.h"
#include "edidfile.h"
#include "mybuttongroup.h"
#include "myxmlmanager.h"
#include "plaintext.h"
#include "portaccess.h"
#include "regularfile.h"
#include "replyreader.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

namespace {

// Talks to a splitter over a serial port with text commands and fills the configurator pages from
// its replies. A timer compares the listed ports with the previous look and asks for a refresh by
// signal; choosing a unit rebuilds the controls for its number of outputs and reads the page on
// show. Commands go through sendCommand(), which opens the port if asked, has exchange() collect
// the reply and leaves it in lastAnswer for the caller to judge. Page reads run between
// beginPageOperation() and setAvailable(), so pageBusy holds off the poll and the tabs stay locked
// until the port is closed again.
const int pollIntervalMs = 2000;
const int answerWaitMs = 5000;      // 50 checks of 100 ms for the prompt
const int availabilityChecks = 30;  // of 100 ms, before a device-list refresh
const int commandBusyChecks = 10;   // of 100 ms, before a command gives up on a busy link
const int statusClearMs = 2000;
// With delay(1000) before each open, one series waits three seconds, so 120 of them give the user
// about six minutes to reconnect the unit.
const int reconnectSeries = 120;    // of three opens, one second apart

const QString openFailedMessage =
    QStringLiteral("Failed to open serial port. Try disconnect power and connect the unit.");
const QString errorOccured = QStringLiteral("Error occured!");
const QString settingUpdated = QStringLiteral("Setting updated.");
const QString fileSelectionError = QStringLiteral("File Selection Error");

// The order matters: findDevices() turns a model's position into the type 8 + i, and
// outputCountOfType() maps 8, 9 and 10 to 2, 4 and 8 outputs. A model inserted before the end
// would renumber the ones after it.
QStringList splitterModels()
{
    return {MODEL_FARRUND, MODEL_HARLISK, MODEL_JORVALE};
}

bool startsWithModel(const QString& description)
{
    for (const QString& model : splitterModels())
        if (description.startsWith(model))
            return true;
    return false;
}

// Looser than startsWithModel(), which wants the model at the very start: here it may stand
// anywhere in the text. It serves the product text of the combo box and the poll's search for
// units that the list does not hold.
bool containsModel(const QString& description)
{
    for (const QString& model : splitterModels())
        if (description.contains(model))
            return true;
    return false;
}

// An index the unit reports: a decimal number within [0, size) whose list entry is a choice.
int checkedIndex(const QString& word, const QStringList& choices)
{
    bool ok = false;
    const int value = word.toInt(&ok, 10);
    // The range test comes before choices[value], so the list is not read outside its bounds, and
    // an empty entry marks a code without a choice. With the choices "A", "" and "B", the word "2"
    // gives 2, while "1", "3" and "x" give -1.
    if (!ok || value < 0 || value >= choices.size() || choices[value].isEmpty())
        return -1;
    return value;
}

bool answerNames(const QStringList& words, const QString& keyword)
{
    for (const QString& word : words)
        if (word.contains(keyword))
            return true;
    return false;
}

QString wordsText(const QStringList& words)
{
    QString text;
    for (const QString& word : words)
        text += word + QLatin1Char(' ');
    return text;
}

// The version a firmware file name carries: each run of digits, with points inside it removed
// ("farrund_v1.2.3.bin" and "farrund_123.bin" both carry "123").
QStringList versionsInFileName(const QString& fileName)
{
    // A name may carry several runs, so all are kept and the caller looks for its version among
    // them: "unit8_v1.2.3" yields "8" and "123".
    static const QRegularExpression runs(QStringLiteral("\\d+(?:\\.\\d+)*"));
    QStringList found;
    // completeBaseName() cuts off just the last suffix, which keeps "farrund_v1.2.3" whole;
    // baseName() would stop at the first point and lose most of the version.
    auto it = runs.globalMatch(QFileInfo(fileName).completeBaseName());
    while (it.hasNext())
        found << it.next().captured(0).remove(QLatin1Char('.'));
    return found;
}

} // namespace

bool Lunmora::Answer::refused() const
{
    // Lower-casing a copy makes the search ignore case and leaves text as received for display.
    // Silence is not a refusal here, so callers also look at the number of words or at taken().
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("wrong")) || lower.contains(QLatin1String("invalid"));
}

QString Lunmora::answerText(const QString& received, const QString& command)
{
    // Example: for "boot\r\n#GET_FW\r\nFW 1.2\r\n>" and the command "#GET_FW" the echo is at 6,
    // the search for the line feed starts at 13 and finds it at 14, and the result is "FW 1.2".
    // Without an echo the text after the first line feed is taken; without a line feed the answer
    // is empty.
    const int echo = command.isEmpty() ? -1 : received.indexOf(command);
    const int lineFeed = received.indexOf(QLatin1Char('\n'), echo < 0 ? 0 : echo + command.size());
    QString text = lineFeed < 0 ? QString() : received.mid(lineFeed + 1);
    text.remove(QLatin1Char('>'));
    return text.trimmed();
}

Lunmora::Lunmora(Ui_MainUI* ui)
    : Lunmora(ui, NoSetup())
{
    init();
}

// Stores the ui pointer and nothing more: the port, the timer and the button connections come with
// init(). closePort() and updateDeviceList() therefore check their pointers before use.
Lunmora::Lunmora(Ui_MainUI* ui, NoSetup)
    : QWidget(nullptr)
    , ui(ui)
{
}

Lunmora::~Lunmora()
{
    // The file has no parent object, so it has to be deleted by hand; the port and the timer are
    // children of this widget and go with it. Deleting a null pointer does nothing.
    delete firmwareFile;
}

void Lunmora::init()
{
    serialPort = new QSerialPort(this);
    availability = AVAILABLE;
    pageState = 0;
    pollingEnabled = true;
    firstPoll = true;
    unitPorts.clear();
    // Runs while firstPoll is set, so the units present at the start become the baseline that
    // later polls are compared with.
    checkDeviceCount();

    deviceTimer = new QTimer(this);
    connect(deviceTimer, &QTimer::timeout, this, &Lunmora::checkDeviceCount);
    deviceTimer->start(TimeScale::ms(pollIntervalMs));

    connect(ui->ConfiguratorTabs, SIGNAL(currentChanged(int)), this, SLOT(tabChanged(int)));

    // refreshHDCP() uses this group without a null test, so init() has to come before the first
    // page read.
    inputHdcpGroup = new MyButtonGroup(INPUT_HDCP_CHOICES, ui->inputHdcpFrame, QStringLiteral("#SET_INPUT_HDCP"), this);
    inputHdcpGroup->createButtons();
    connect(inputHdcpGroup, &MyButtonGroup::sendCommand, this, &Lunmora::handleCommand);
    connect(ui->lunmoraFactoryReset, &QPushButton::clicked, this, &Lunmora::factoryReset);
    connect(ui->lunmorarefreshHDCP, &QPushButton::clicked, this, &Lunmora::refreshHDCP);
    connect(ui->lunmorarefreshStatus, &QPushButton::clicked, this, &Lunmora::refreshStatus);
}

int Lunmora::outputCountOfType(int type)
{
    // The zero for an unknown type makes the loops over outputs run no times and lets
    // buildOutputControls() return with the controls unchanged.
    switch (type) {
    case 8: return 2;
    case 9: return 4;
    case 10: return 8;
    default: return 0;
    }
}

// ---- Discovery and poll -------------------------------------------------------------------

void Lunmora::findDevices()
{
    if (pageBusy)
        return;
    deviceList.clear();
    bool selectedSeen = false;
    for (const SerialPortEntry& port : SerialPortLister::availablePorts()) {
        if (!startsWithModel(port.description))
            continue;
        Device device = deviceOnPort(port);
        const QStringList models = splitterModels();
        for (int i = 0; i < models.size(); ++i) {
            if (port.description.contains(models[i])) {
                device.type = 8 + i;
                device.name = models[i];
                break;
            }
        }
        deviceList.append(device);
        // Port name and model must both match: another model plugged into the same port is not the
        // selected unit.
        if (device.portName == currentDevice.portName && device.name == currentDevice.name)
            selectedSeen = true;
    }
    // With state 0, tabChanged() sends no queries to a unit that has gone. Finding the unit again
    // does not raise the state here; that is left to setTabState().
    if (!selectedSeen)
        pageState = 0;
}

QList<Device> Lunmora::updateDeviceList()
{
    int checks = 0;
    // Gives a running exchange up to 30 checks of 100 ms to finish. If all are used up,
    // findDevices() is skipped and the previous list is returned.
    while (availability != AVAILABLE && checks < availabilityChecks) {
        delay(100);
        ++checks;
    }
    if (checks < availabilityChecks)
        findDevices();
    ui->statusBar->clearMessage();
    // checkDeviceCount() stops the timer before it reports a change, so without this restart
    // polling would end after the first one.
    if (deviceTimer)
        deviceTimer->start(TimeScale::ms(pollIntervalMs));
    return deviceList;
}

void Lunmora::checkDeviceCount()
{
    // pageBusy spans a whole page operation, including the moments between two commands when
    // availability reads AVAILABLE.
    if (pageBusy || !pollingEnabled)
        return;
    const QList<SerialPortEntry> ports = SerialPortLister::availablePorts();
    // What the listing shows of each unit's port, not only their number: a unit swapped for
    // another model on the same port name within one poll leaves the number, and the port's
    // manufacturer and ids that the check below compares, as they were.
    const QStringList units = SerialPortLister::signatures(
        ports, [](const SerialPortEntry& port) { return startsWithModel(port.description); });
    if (firstPoll) {
        unitPorts = units;
        firstPoll = false;
    } else if (units != unitPorts) {
        // The new baseline is stored before the signal goes out, so the next poll does not report
        // the same change again. The timer then rests until updateDeviceList() starts it.
        unitPorts = units;
        if (deviceTimer)
            deviceTimer->stop();
        qDebug() << "refreshImmediately!!";
        emit refreshImmediately();
    }
    // A second check, against deviceList instead of the previous poll. It catches a unit the list
    // does not hold, for example because the search was skipped while the link was busy; one
    // signal is enough for any number of such units, hence the break.
    for (const SerialPortEntry& port : ports) {
        if (!containsModel(port.description))
            continue;
        bool known = false;
        for (const Device& device : deviceList) {
            if (device.manufacturer == port.manufacturer && device.portName == port.portName
                && device.productId == port.productId && device.vendorId == port.vendorId) {
                known = true;
                break;
            }
        }
        if (!known) {
            qDebug() << "cant find device -> refresh";
            emit refreshImmediately();
            break;
        }
    }
}

void Lunmora::setPollingEnabled(bool enabled)
{
    // The timer keeps running; checkDeviceCount() reads the flag at each tick and returns at once
    // while it is false.
    pollingEnabled = enabled;
}

void Lunmora::deactivate()
{
    closePort();
}

// ---- Link -----------------------------------------------------------------------------------

bool Lunmora::openPort()
{
    // QSerialPort refuses to open a port that is already open, and the one left open may belong to
    // a unit selected earlier.
    if (serialPort->isOpen())
        serialPort->close();
    serialPort->setPortName(currentDevice.portName);
    // The name is tested first, so with no unit selected no open is tried and the result is false.
    const bool opened = !currentDevice.portName.isEmpty() && PortAccess::openSerial(*serialPort, QIODevice::ReadWrite);
    qDebug() << (opened ? "port opened" : "CANT OPEN PORT");
    return opened;
}

void Lunmora::closePort()
{
    if (serialPort && serialPort->isOpen())
        serialPort->close();
}

Lunmora::Answer Lunmora::exchange(const QByteArray& line)
{
    // The echo is taken apart here, with whatever the unit printed before it.
    ReplyRules rules = ReplyRules::serial();
    rules.dropEcho = false;
    ReplyReader reader(serialPort, rules);
    QByteArray heard;
    // The tap gathers the bytes as they arrive, apart from the finished result. Even bytes that
    // make no usable answer set heard, which is how noteUnread() tells an unexpected reply from
    // silence.
    reader.setTap([&heard](const QByteArray& bytes) { heard += bytes; });
    ReplyWait wait;
    wait.waitMs = answerWaitMs;
    // Without the prompt the text received within the wait is the answer.
    const ReplyResult result = reader.exchange(line, wait);
    rxBuffer += heard;

    Answer answer;
    answer.heard = !heard.isEmpty();
    // The carriage return is left out of the text to look for, so the echo is found whatever line
    // end the unit puts after it.
    const QByteArray command = line.endsWith('\r') ? line.left(line.size() - 1) : line;
    // The answer ends at the unit's prompt; bytes after it (line noise) are no part of it.
    answer.text = answerText(result.raw, QString::fromLatin1(command));
    // Line breaks separate words just as blanks do, and an empty answer gives no words at all. "FW
    // 1.2" gives two, the count that queryFirmwareVersion() asks for.
    answer.words = answer.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Once closed here, the port makes the next command of a page read, sent with openFirst false,
    // stop at the isOpen() test.
    if (result.status == ReplyResult::Status::LinkClosed)
        closePort();
    return answer;
}

// Returns true once the line has gone to exchange(), whatever the unit answered, so the caller
// still has to judge lastAnswer. False means that nothing was sent: the reason is on the status
// bar and in linkFailure, and lastLineWritten stays false.
bool Lunmora::sendCommand(const QString& cmd, const QString& param1, const QString& param2, int wait,
                          bool openFirst, bool closeAfter)
{
    Q_UNUSED(wait)
    reply.clear();
    // Cleared before the first way out, so a command that fails early does not leave the previous
    // reply to be read as its own.
    lastAnswer = Answer();
    lastLineWritten = false;
    // One exchange at a time: a click while a page reads waits for it, briefly.
    for (int i = 0; i < commandBusyChecks && availability != AVAILABLE; ++i)
        delay(100);
    auto fail = [this](const QString& why) {
        linkFailure = why;
        showStatus(why, StatusOutcome::Failure);
        return false;
    };
    if (availability != AVAILABLE)
        return fail(QStringLiteral("Command failed."));
    if (openFirst && !openPort())
        return fail(PortAccess::explained(openFailedMessage, *serialPort));
    // Matters when openFirst is false: an earlier command of the same page read may have lost the
    // link and closed the port.
    if (!serialPort->isOpen())
        return fail(openFailedMessage);
    // Until exchange() returns, another command waits in the loop above and updateDeviceList()
    // holds back its search.
    availability = OCCUPIED;
    // An empty parameter leaves no blank behind: "#GET_OUTPUT_HDCP" with "3" and "" becomes
    // "#GET_OUTPUT_HDCP 3" and a carriage return.
    QString line;
    if (param1.isEmpty() && param2.isEmpty())
        line = QStringLiteral("%1\r").arg(cmd);
    else if (param1.isEmpty())
        line = QStringLiteral("%1 %2\r").arg(cmd, param2);
    else if (param2.isEmpty())
        line = QStringLiteral("%1 %2\r").arg(cmd, param1);
    else
        line = QStringLiteral("%1 %2 %3\r").arg(cmd, param1, param2);
    lastLineWritten = true;
    lastAnswer = exchange(line.toUtf8());
    reply = lastAnswer.text;
    availability = AVAILABLE;
    if (closeAfter)
        closePort();
    return true;
}

// The form for the first command of a page read: it opens the port and leaves it open for the
// commands that follow, so the caller must finish with setAvailable(), which closes it.
bool Lunmora::sendCommand(const QString& cmd, const QString& param1, const QString& param2, int wait)
{
    return sendCommand(cmd, param1, param2, wait, true, false);
}

void Lunmora::setAvailable()
{
    // Ends a page operation after success and failure alike. A path that left it out would keep
    // the tabs disabled and pageBusy set, and with pageBusy set both the poll and findDevices()
    // return at once.
    closePort();
    availability = AVAILABLE;
    pageBusy = false;
    ui->ConfiguratorTabs->setEnabled(true);
    ui->tabWidget->setEnabled(true);
    ui->productCombobox->setEnabled(true);
}

void Lunmora::beginPageOperation()
{
    pageBusy = true;
    ui->ConfiguratorTabs->setEnabled(false);
}

void Lunmora::noteUnread(QString* why, const QString& query) const
{
    // The first unread query is kept and later ones are ignored, so the message names the place
    // where the trouble began. Call this before the next command, which overwrites lastAnswer.
    if (!why->isEmpty())
        return;
    *why = lastAnswer.heard ? QStringLiteral("Unexpected reply to %1").arg(query) : QStringLiteral("No response from unit");
}

void Lunmora::endPageRead(const QString& why)
{
    setAvailable();
    if (!why.isEmpty())
        showStatus(why, StatusOutcome::Failure);
}

void Lunmora::showStatus(const QString& text, StatusOutcome outcome, int clearAfterMs)
{
    showStatusMessage(ui->statusBar, text, outcome,
                      clearAfterMs > 0 ? TimeScale::ms(clearAfterMs, TimeScale::Limit) : 0);
}

void Lunmora::errorOccurred()
{
    showStatus(errorOccured, StatusOutcome::Failure);
    setAvailable();
}

// ---- Settings ---------------------------------------------------------------------------------

void Lunmora::handleCommandWait(QString cmd, QString param1, QString param2, int wait)
{
    qDebug() << "handleCommand " << cmd << param1 << param2;
    // Opens and closes the port around this single command, so a setting clicked between page
    // reads needs no port left open for it.
    sendCommand(cmd, param1, param2, wait, true, true);
}

void Lunmora::handleCommand(QString cmd, QString param)
{
    handleCommandWait(cmd, param, QString(), 500);
    if (!lastLineWritten)
        return; // the reason is shown already
    // Units word their answers differently: a setting is taken unless the unit said nothing or
    // refused it. An output's HDCP setting is confirmed by name.
    bool updated = lastAnswer.taken();
    // The group's command carries the output number, as in "#SET_OUTPUT_HDCP 2", so the test looks
    // for a part of the text and not for the whole.
    if (cmd.contains(QLatin1String("SET_OUTPUT_HDCP")))
        updated = updated && answerNames(lastAnswer.words, QStringLiteral("OUTPUT_HDCP"));
    if (updated)
        showStatus(settingUpdated, StatusOutcome::Success, statusClearMs);
    else
        showStatus(errorOccured, StatusOutcome::Failure);
}

void Lunmora::showResult()
{
    reply = reply.trimmed();
    if (reply.isEmpty())
        return;
    if (reply.toLower().contains(QLatin1String("wrong")))
        showStatus(QStringLiteral("Command failed."), StatusOutcome::Failure);
    else
        showStatus(reply, StatusOutcome::Success);
}

void Lunmora::clearStatus()
{
    ui->statusBar->clearMessage();
}

void Lunmora::factoryReset()
{
    showStatus(QStringLiteral("Resetting. Please wait..."), StatusOutcome::Neutral);
    handleCommandWait(QStringLiteral("#FACTORY_RESET"), QString(), QString(), 500);
    const bool done = lastAnswer.taken();
    // Comes before the early return, so the pages are given back also when the command could not
    // be sent.
    setAvailable();
    if (!lastLineWritten)
        return; // its reason stands
    if (done)
        showStatus(QStringLiteral("Settings reset successfully."), StatusOutcome::Success, statusClearMs);
    else
        showStatus(errorOccured, StatusOutcome::Failure);
}

// ---- Page set-up ------------------------------------------------------------------------------

void Lunmora::buildOutputControls(int outputs)
{
    if (outputs == 0)
        return;
    QWidget* rows[] = {ui->output3, ui->output4, ui->output5, ui->output6, ui->output7, ui->output8};
    // Each known model has outputs 1 and 2, so just rows 3 to 8 are switched. With four outputs,
    // rows[0] and rows[1] are shown and rows[2] to rows[5] hidden.
    for (int k = 3; k <= 8; ++k)
        rows[k - 3]->setVisible(k <= outputs);

    ui->copyFromDropdown->clear();
    for (int k = 1; k <= outputs; ++k)
        ui->copyFromDropdown->addItem(QStringLiteral("Output %1").arg(k));

    QLabel* labels[] = {ui->out3hdcp, ui->out4hdcp, ui->out5hdcp, ui->out6hdcp, ui->out7hdcp, ui->out8hdcp};
    // The old groups go before new ones are built in the same frames. Entries are set back to null
    // because a smaller unit fills fewer of them, and refreshHDCP() skips the null ones.
    for (MyButtonGroup*& group : outputHdcpGroups) {
        if (group) {
            group->clearButtons();
            delete group;
            group = nullptr;
        }
    }
    for (QLabel* label : labels)
        label->clear();

    QWidget* frames[] = {ui->outputHdcpFrame,   ui->outputHdcpFrame_2, ui->outputHdcpFrame_3, ui->outputHdcpFrame_4,
                         ui->outputHdcpFrame_5, ui->outputHdcpFrame_6, ui->outputHdcpFrame_7, ui->outputHdcpFrame_8};
    for (int k = 1; k <= outputs; ++k) {
        // The output number is part of the group's command, for example "#SET_OUTPUT_HDCP 3" for
        // outputHdcpGroups[2], so one handler can serve all the groups.
        auto* group = new MyButtonGroup(OUTPUT_HDCP_CHOICES, frames[k - 1], QStringLiteral("#SET_OUTPUT_HDCP %1").arg(k), this);
        group->createButtons();
        connect(group, &MyButtonGroup::sendCommand, this, &Lunmora::handleCommand);
        outputHdcpGroups[k - 1] = group;
        if (k >= 3)
            labels[k - 3]->setText(QString::number(k));
    }

    if (edidModeGroup) {
        edidModeGroup->clearButtons();
        delete edidModeGroup;
    }
    edidModeGroup = new MyButtonGroup(LUNMORA_EDID_MODE_CHOICES, ui->scalerEDIDFrame, QStringLiteral("#SET_EDID_MODE"), this);
    edidModeGroup->createButtons();
    connect(edidModeGroup, &MyButtonGroup::sendCommand, this, &Lunmora::handleCommand);
}

void Lunmora::selectedProductChanged(Device device)
{
    qDebug() << "selectedProductChanged";
    // Must be set before the calls below: enableEdidControls() and the page reads take the number
    // of outputs from it, and openPort() the port name.
    currentDevice = device;
    buildOutputControls(outputCountOfType(device.type));
    rxBuffer.clear();
    // A new product does not change the current tab, so no currentChanged() signal would read the
    // page on show. While pageState is 0 this sends nothing.
    tabChanged(ui->ConfiguratorTabs->currentIndex());
    qDebug() << device.name;
    ui->selectEDIDFromDevice->setEnabled(true);
    ui->scalerEDIDBox->setEnabled(true);
    enableEdidControls();
    ui->label_93->hide();
    // The EDID box is shared with the other families' pages: exactly one receiver each.
    disconnect(ui->copyButton, &QPushButton::clicked, nullptr, nullptr);
    connect(ui->copyButton, &QPushButton::clicked, this, &Lunmora::copyEdid);
    disconnect(ui->downloadButton, &QPushButton::clicked, nullptr, nullptr);
    connect(ui->downloadButton, &QPushButton::clicked, this, &Lunmora::downloadEdid);
    ui->scalerEDIDBox->setEnabled(true);
    qDebug() << "device=====" << device.type;
}

// Builds the controls from the model name alone, leaving currentDevice and the port untouched. An
// unknown name gives zero outputs, and the output controls stay as they were.
void Lunmora::previewProductControls(QString name)
{
    qDebug() << "previewProductControls" << name;
    int outputs = 0;
    if (name == MODEL_FARRUND)
        outputs = 2;
    else if (name == MODEL_HARLISK)
        outputs = 4;
    else if (name == MODEL_JORVALE)
        outputs = 8;
    buildOutputControls(outputs);
    ui->label_93->hide();
}

void Lunmora::enableEdidControls()
{
    // The order of the entries is what edidReadCommand() decodes: the prompt at index 0, then the
    // modes that have a name, then the outputs. An entry added or moved changes which EDID is
    // read.
    ui->selectEDIDFromDevice->clear();
    ui->selectEDIDFromDevice->addItem(QStringLiteral("Select EDID From Device"));
    for (const QString& preset : LUNMORA_EDID_MODE_CHOICES)
        if (!preset.isEmpty())
            ui->selectEDIDFromDevice->addItem(preset);
    // edidReadCommand() subtracts 8 from the index, so "Output 1" has to land on index 9, after
    // the prompt and eight named modes.
    for (int k = 1; k <= outputCountOfType(currentDevice.type); ++k)
        ui->selectEDIDFromDevice->addItem(QStringLiteral("Output %1").arg(k));
    ui->selectEDIDFromDevice->setCurrentIndex(0);
    ui->sorvaneBox->setEnabled(true);
    for (QComboBox* box : {ui->uploadToDropdown, ui->copyToDropdown}) {
        box->clear();
        box->addItem(QStringLiteral("Custom - User"));
    }
    ui->uploadButton->setEnabled(false);
    ui->uploadBrowse->setEnabled(true);
    ui->uploadToDropdown->setEnabled(true);
    ui->copyFromDropdown->setEnabled(true);
    ui->scalerEDIDFrame->setEnabled(true);
    ui->copyToDropdown->setEnabled(true);
    ui->copyButton->setEnabled(true);
}

void Lunmora::tabChanged(int index)
{
    ui->statusBar->clearMessage();
    const QString product = ui->productCombobox->currentText();
    qDebug() << "prod" << product;
    // The tabs also serve other product families, so this slot can run while one of their units is
    // selected; the product text decides whether the page is read here.
    if (!containsModel(product))
        return;
    if (pageState == 0) {
        qDebug() << "device DISCONNECTED or BOOTLOADER";
        if (index == 3) {
            ui->scalerEDIDFrame->setMinimumHeight(170);
            ui->scalerEDIDFrame->setMaximumHeight(170);
        }
        return;
    }
    switch (index) {
    case 0: refreshHDCP(); break;
    case 1: refreshStatus(); break;
    case 3:
        qDebug() << "setMinimumHeight";
        ui->scalerEDIDFrame->setMinimumHeight(170);
        ui->scalerEDIDFrame->setMaximumHeight(170);
        refreshEDID();
        break;
    case 4: refreshFWPage(); break;
    default: break;
    }
}

void Lunmora::setTabState(int state)
{
    if (state == pageState)
        return;
    if (state == 1)
        ui->ConfiguratorTabs->tabBar()->setEnabled(true);
    pageState = state;
}

// ---- HDCP, Status ----------------------------------------------------------------------------

void Lunmora::refreshHDCP()
{
    beginPageOperation();
    // This command opens the port; the ones in the loop below pass openFirst as false and use the
    // same connection.
    if (!sendCommand(QStringLiteral("#GET_INPUT_HDCP"), QString(), QString(), 500))
        return setAvailable(); // its reason stands
    const int input = lastAnswer.words.size() == 2 ? checkedIndex(lastAnswer.words[1], INPUT_HDCP_CHOICES) : -1;
    // An unreadable input setting ends the whole page read, whereas an unreadable output is noted
    // and the loop goes on to the next one.
    if (lastAnswer.refused() || input < 0) {
        errorOccurred();
        return;
    }
    inputHdcpGroup->setCheckedByText(INPUT_HDCP_CHOICES[input]);
    const int outputs = outputCountOfType(currentDevice.type);
    QString unread;
    for (int k = 1; k <= outputs; ++k) {
        // The reason for a failed send is on the status bar by now; if nothing was noted as unread
        // before, endPageRead() gets an empty text and leaves it there.
        if (!sendCommand(QStringLiteral("#GET_OUTPUT_HDCP"), QString::number(k), QString(), 500, false, false))
            break;
        const int value = lastAnswer.words.size() == 3 ? checkedIndex(lastAnswer.words[2], OUTPUT_HDCP_CHOICES) : -1;
        if (value < 0) {
            noteUnread(&unread, QStringLiteral("#GET_OUTPUT_HDCP %1").arg(k));
            continue;
        }
        if (outputHdcpGroups[k - 1])
            outputHdcpGroups[k - 1]->setCheckedByText(OUTPUT_HDCP_CHOICES[value]);
    }
    endPageRead(unread);
}

void Lunmora::refreshStatus()
{
    beginPageOperation();
    QLineEdit* inputs[] = {ui->activeSignalLineEdit, ui->hDCPLineEdit, ui->hPDLineEdit, ui->videoModeLineEdit};
    QLineEdit* hpd[] = {ui->hPDLineEdit_1, ui->hPDLineEdit_2, ui->hPDLineEdit_3, ui->hPDLineEdit_4,
                        ui->hPDLineEdit_5, ui->hPDLineEdit_6, ui->hPDLineEdit_7, ui->hPDLineEdit_8};
    QLineEdit* hdcp[] = {ui->hDCPLineEdit_1, ui->hDCPLineEdit_2, ui->hDCPLineEdit_3, ui->hDCPLineEdit_4,
                         ui->hDCPLineEdit_5, ui->hDCPLineEdit_6, ui->hDCPLineEdit_7, ui->hDCPLineEdit_8};
    QLineEdit* rsense[] = {ui->rSENSELineEdit_1, ui->rSENSELineEdit_2, ui->rSENSELineEdit_3, ui->rSENSELineEdit_4,
                           ui->rSENSELineEdit_5, ui->rSENSELineEdit_6, ui->rSENSELineEdit_7, ui->rSENSELineEdit_8};
    // Emptied first, so a query that fails leaves a blank field and not an old value. The output
    // fields are cleared for all eight outputs, or a two-output unit would still show values of a
    // larger one read before it.
    for (QLineEdit* field : inputs)
        field->clear();
    for (int k = 0; k < 8; ++k) {
        hpd[k]->clear();
        hdcp[k]->clear();
        rsense[k]->clear();
    }

    const QString dash = QString(QChar(0x2013));
    const QHash<QString, QString> lowHigh = {{QStringLiteral("L"), QStringLiteral("Low")}, {QStringLiteral("H"), QStringLiteral("High")}};
    // One row for each input query: the second word of the reply is looked up in codes, and a code
    // that is not listed counts as unread.
    const struct {
        const char* query;
        QLineEdit* field;
        QHash<QString, QString> codes;
    } inputQueries[] = {
        {"#GETS_INPUT_SIGNAL", ui->activeSignalLineEdit, {{QStringLiteral("N"), QStringLiteral("No")}, {QStringLiteral("Y"), QStringLiteral("Yes")}}},
        {"#GETS_INPUT_HDCP", ui->hDCPLineEdit,
         {{QStringLiteral("1"), QStringLiteral("Encrypted ") + dash + QStringLiteral(" 1.4")},
          {QStringLiteral("2"), QStringLiteral("Encrypted ") + dash + QStringLiteral(" 2.2")},
          {QStringLiteral("U"), QStringLiteral("Unencrypted")},
          {QStringLiteral("F"), QStringLiteral("FAIL")}}},
        {"#GETS_INPUT_HPD", ui->hPDLineEdit, lowHigh},
        {"#GETS_INPUT_MODE", ui->videoModeLineEdit, {{QStringLiteral("D"), QStringLiteral("DVI")}, {QStringLiteral("H"), QStringLiteral("HDMI")}}},
    };
    bool first = true;
    bool linked = true;
    QString unread;
    for (const auto& q : inputQueries) {
        // The first query opens the port and the rest reuse it. A send that fails leaves linked
        // false, which skips the output queries further down as well.
        linked = sendCommand(QString::fromLatin1(q.query), QString(), QString(), 500, first, false);
        first = false;
        if (!linked)
            break;
        if (!lastAnswer.refused() && lastAnswer.words.size() == 2 && q.codes.contains(lastAnswer.words[1]))
            q.field->setText(q.codes.value(lastAnswer.words[1]));
        else
            noteUnread(&unread, QString::fromLatin1(q.query));
    }

    const int n = outputCountOfType(currentDevice.type);
    const struct {
        const char* query;
        int extraWords; // before the first output's code
        QLineEdit** fields;
        bool hdcpCodes;
    } outputQueries[] = {
        {"#GETS_OUTPUT_HPD 0", 2, hpd, false},
        {"#GETS_OUTPUT_HDCP 0", 3, hdcp, true},
        {"#GETS_OUTPUT_RSENSE 0", 2, rsense, false},
    };
    for (const auto& q : outputQueries) {
        if (!linked || n == 0)
            break;
        linked = sendCommand(QString::fromLatin1(q.query), QString(), QString(), 500, false, false);
        if (!linked)
            continue;
        // The exact count is what keeps the indexes below in range. With four outputs,
        // "#GETS_OUTPUT_HPD 0" needs 4 + 2 = 6 words; output 1 is then at 1 + 2 - 1 = 2 and output
        // 4 at 5.
        if (lastAnswer.refused() || lastAnswer.words.size() != n + q.extraWords) {
            noteUnread(&unread, QString::fromLatin1(q.query));
            continue;
        }
        for (int k = 1; k <= n; ++k) {
            const QString code = lastAnswer.words[k + q.extraWords - 1];
            QString text;
            // For HDCP, a code other than "A" or "U" is shown as FAIL. For the other two queries
            // an unknown code gives an empty field, since QHash::value() returns an empty string
            // for a missing key.
            if (q.hdcpCodes)
                text = code == QLatin1String("A") ? QStringLiteral("Active")
                     : code == QLatin1String("U") ? QStringLiteral("Unencrypted")
                                                   : QStringLiteral("FAIL");
            else
                text = lowHigh.value(code);
            q.fields[k - 1]->setText(text);
        }
    }
    endPageRead(unread);
}

// ---- EDIDs -------------------------------------------------------------------------------------

QString Lunmora::edidReadCommand(int index) const
{
    // qMax() turns the -1 of an empty drop-down into preset 0, which the prompt at index 0 reads
    // too. Indexes 1 to 6 ask for the preset of the same number, and from 9 on the outputs follow:
    // 10 gives "#GET_DS_EDID 2".
    if (index <= 6)
        return QStringLiteral("#GET_PRESET_EDID %1").arg(qMax(index, 0));
    if (index == 7)
        return QStringLiteral("#GET_USER_EDID");
    if (index == 8)
        return QStringLiteral("#GET_EXT_EDID");
    return QStringLiteral("#GET_DS_EDID %1").arg(index - 8);
}

// Sets problem on each path: to a reason together with an empty result, or to an empty text when
// the EDID passed the check. Callers test problem and have to lock and release the page
// themselves.
QByteArray Lunmora::readSelectedEdid(QString* problem)
{
    if (!sendCommand(edidReadCommand(ui->selectEDIDFromDevice->currentIndex()), QString(), QString(), 500)) {
        *problem = linkFailure;
        return {};
    }
    // The EDID must come as a single word of hex digits; an answer broken up by whitespace is
    // turned down and its words are shown.
    if (lastAnswer.refused() || lastAnswer.words.size() != 1) {
        *problem = QStringLiteral("Error occured! ") + wordsText(lastAnswer.words);
        return {};
    }
    qDebug() << lastAnswer.words[0] << " size: " << lastAnswer.words[0].size();
    const EdidHexBlock block = decodeEdidHexBlock(lastAnswer.words[0]);
    *problem = block.ok() ? edidTransferError(block.bytes) : block.error;
    if (!problem->isEmpty())
        return {};
    return block.bytes;
}

// Returns an empty array on failure, with the reason already on the status bar.
QByteArray Lunmora::getEDID()
{
    beginPageOperation();
    QString problem;
    const QByteArray bytes = readSelectedEdid(&problem);
    setAvailable();
    if (!problem.isEmpty())
        showStatus(problem, StatusOutcome::Failure);
    return bytes;
}

void Lunmora::downloadEdid()
{
    const QString fileName = Dialogs::getSaveFileName(this, QStringLiteral("Select File to Save As"),
                                                      myXMLManager::getLastSavedDirectory(), QStringLiteral("Files (*.bin)"));
    // A cancelled dialog ends here, before the tabs are locked, so there is nothing to release.
    if (fileName.isEmpty())
        return;
    beginPageOperation();
    showStatus(QStringLiteral("Downloading..."), StatusOutcome::Neutral);
    QString problem;
    const QByteArray bytes = readSelectedEdid(&problem);
    setAvailable();
    // The file is written only after a good read. The last test supplies a general message for a
    // write that fails without giving a reason; otherwise the empty problem would be taken for
    // success.
    if (problem.isEmpty() && !writeEdidFile(fileName, bytes, &problem) && problem.isEmpty())
        problem = errorOccured;
    if (!problem.isEmpty()) {
        showStatus(problem, StatusOutcome::Failure);
        return;
    }
    // Only a folder the EDID went into is offered for the next save.
    myXMLManager::setLastSavedDirectory(fileName);
    qDebug() << "byteswritten = " << bytes.size();
    showStatus(QStringLiteral("Download Complete."), StatusOutcome::Success, statusClearMs);
}

void Lunmora::copyEdid()
{
    showStatus(QStringLiteral("Copying..."), StatusOutcome::Neutral);
    beginPageOperation();
    // The drop-down counts from 0 and the unit from 1: "Output 3" is at index 2 and is sent as
    // "#SET_EDID_COPY 3".
    if (!sendCommand(QStringLiteral("#SET_EDID_COPY"), QString::number(ui->copyFromDropdown->currentIndex() + 1),
                     QString(), 500))
        return setAvailable(); // its reason stands
    const bool copied = !lastAnswer.refused() && lastAnswer.words.size() == 1
                     && lastAnswer.words[0].contains(QLatin1String("COMPLETE"));
    const QStringList words = lastAnswer.words;
    setAvailable();
    if (copied)
        showStatus(QStringLiteral("Copy completed."), StatusOutcome::Success, statusClearMs);
    else
        showStatus(QStringLiteral("Copy failed! ") + wordsText(words), StatusOutcome::Failure);
}

void Lunmora::sendEDID(QString fileName)
{
    ui->uploadButton->setEnabled(false);
    qDebug() << "upload Edid for scaler\n";
    rxBuffer.clear();
    // Used before any command is sent, when no port is open for the upload, so showing the reason
    // and turning the button back on is all there is to undo.
    auto refuse = [this](const QString& text) {
        Dialogs::critical(ui->centralFrame, fileSelectionError, text);
        ui->uploadButton->setEnabled(true);
    };
    if (!QFileInfo::exists(fileName)) {
        refuse(QStringLiteral("Please select a valid file to upload."));
        return;
    }
    // 256 bytes hold a base EDID block and one extension of 128 bytes each.
    const RegularFileRead file = readRegularFile(fileName, 256);
    if (file.status == RegularFileRead::TooLarge) {
        refuse(QStringLiteral("Illegal EDID file! file size too larger."));
        return;
    }
    if (!file.ok()) {
        refuse(QStringLiteral("Can't open file!"));
        return;
    }
    const QString problem = edidTransferError(file.bytes);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }
    // Hex doubles the length, so an EDID of 256 bytes goes out as 512 digits in one parameter.
    if (!sendCommand(QStringLiteral("#SEND_USER_EDID"), QString::fromLatin1(file.bytes.toHex()), QString(), 500)) {
        setAvailable(); // its reason stands
        return;
    }
    const bool taken = lastAnswer.taken();
    setAvailable();
    if (taken)
        showStatus(QStringLiteral("Done."), StatusOutcome::Success, statusClearMs);
    else
        showStatus(errorOccured, StatusOutcome::Failure);
}

void Lunmora::refreshEDID()
{
    beginPageOperation();
    qDebug() << "setMinimumHeight";
    ui->scalerEDIDFrame->setMinimumHeight(170);
    QString unread;
    if (sendCommand(QStringLiteral("#GET_EDID_MODE"), QString(), QString(), 500)) {
        const int mode = !lastAnswer.refused() && lastAnswer.words.size() == 3
                             ? checkedIndex(lastAnswer.words[2], LUNMORA_EDID_MODE_CHOICES)
                             : -1;
        if (mode < 0)
            noteUnread(&unread, QStringLiteral("#GET_EDID_MODE"));
        else if (edidModeGroup)
            edidModeGroup->setCheckedByText(LUNMORA_EDID_MODE_CHOICES[mode]);
        // Uses the port that the mode query opened, which is why the version is asked for only
        // after that query was sent.
        if (queryFirmwareVersion(false).isEmpty() && lastLineWritten)
            noteUnread(&unread, QStringLiteral("#GET_FW"));
    }
    endPageRead(unread);
}

// ---- Firmware page ----------------------------------------------------------------------------

QString Lunmora::queryFirmwareVersion(bool openFirst)
{
    // An empty result stands for a failed send as well as an unusable reply. Callers look at
    // lastLineWritten to tell them apart, because a failed send has shown its reason already.
    if (!sendCommand(QStringLiteral("#GET_FW"), QString(), QString(), 500, openFirst, false))
        return {};
    // The version fields change only after an accepted reply, so the earlier version stays on show
    // when this one cannot be read.
    if (lastAnswer.refused() || lastAnswer.words.size() != 2)
        return {};
    const QString version = lastAnswer.words[1];
    ui->versionInfo->setPlainText(QStringLiteral("FW ") + version);
    setPlainLabelText(ui->updateCurrentFirmware, version);
    emit setFirmwareColorSignal();
    return version;
}

void Lunmora::refreshFWPage()
{
    qDebug() << "refreshFWPage";
    beginPageOperation();
    QString unread;
    if (queryFirmwareVersion(true).isEmpty() && lastLineWritten)
        noteUnread(&unread, QStringLiteral("#GET_FW"));
    endPageRead(unread);
}

bool Lunmora::tryOpenPortOnce()
{
    delay(1000);
    qDebug() << "check port";
    // A successful try leaves the port open and the next one closes it again, so each try tests
    // anew whether the port can be opened.
    if (serialPort->isOpen())
        serialPort->close();
    else
        qDebug() << "port closed";
    serialPort->setPortName(currentDevice.portName);
    const bool opened = PortAccess::openSerial(*serialPort, QIODevice::ReadWrite);
    if (opened)
        qDebug() << "opened port!!";
    return opened;
}

void Lunmora::finishFirmwareUpdate(QString fileName)
{
    showStatus(QStringLiteral("Trying to open port."), StatusOutcome::Neutral);
    // All three tries run even after one has failed, and only three opens out of three count as
    // back. A port that comes and goes while the unit restarts is thus not taken as ready.
    auto series = [this] {
        int opens = 0;
        for (int attempt = 0; attempt < 3; ++attempt)
            if (tryOpenPortOnce())
                ++opens;
        return opens;
    };
    bool back = series() == 3;
    if (!back) {
        Dialogs::information(ui->centralFrame, QStringLiteral("Status"),
                             QStringLiteral("Update complete. Please pull usb cable and reconnect."));
        for (int i = 0; i < reconnectSeries && !back; ++i) {
            const int opens = series();
            qDebug() << "opened" << opens;
            back = opens == 3;
        }
    }
    ui->statusBar->clearMessage();
    if (!back) {
        // The last series may have ended with a successful open, two out of three for example, so
        // the port can still be open here.
        closePort();
        showStatus(PortAccess::explained(QStringLiteral("Failed to connect device."), *serialPort), StatusOutcome::Failure);
        return;
    }

    // Only a version the unit reports now counts; the text shown before the upload does not.
    beginPageOperation();
    const QString version = queryFirmwareVersion(true);
    setAvailable();
    // Accepts numbers joined by points, such as "12" or "1.2.3". The empty text of a failed query
    // does not match and leads to the message that the version could not be verified.
    static const QRegularExpression dotted(QStringLiteral("^\\d+(\\.\\d+)*$"));
    const QStringList named = versionsInFileName(fileName);
    if (!dotted.match(version).hasMatch() || named.isEmpty()) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("STATUS"),
                         QStringLiteral("The firmware upload has ended, but the new firmware version could not be "
                                        "verified. Please power cycle the unit and check its version."));
        return;
    }
    // Points are dropped on both sides, so a unit that reports "1.2.3" matches a file named
    // "farrund_v1.2.3.bin" or "farrund_123.bin". Whole texts are compared: "1.2" becomes "12" and
    // does not match "123".
    if (named.contains(QString(version).remove(QLatin1Char('.')))) {
        // The maximum goes first, since QProgressBar ignores a value outside its range.
        ui->updateBar->setMaximum(100);
        ui->updateBar->setValue(100);
        Dialogs::information(ui->centralFrame, QStringLiteral("STATUS"), QStringLiteral("Firmware update finished successfully!"));
    } else {
        Dialogs::information(ui->centralFrame, QStringLiteral("ERROR"),
                             QStringLiteral("Firmware update Failed! Please power cycle the unit and try again."));
    }
}

void Lunmora::parseFirmwareVersion()
{
    // Two parts mean that the phrase occurs exactly once, and the second part is the version:
    // "FIRMWARE VERSION IS V1.2" splits into an empty text and "1.2".
    const QStringList parts = reply.trimmed().split(QStringLiteral("FIRMWARE VERSION IS V"));
    if (parts.size() == 2) {
        ui->versionInfo->setPlainText(reply);
        setPlainLabelText(ui->updateCurrentFirmware, parts[1]);
        emit setFirmwareColorSignal();
    }
    // Done for any reply, matching or not, so the next commandComplete() does not run this slot
    // again.
    disconnect(this, &Lunmora::commandComplete, nullptr, nullptr);
}

void Lunmora::firmwareBrowse()
{
    const QString fileName = Dialogs::getOpenFileName(this, QStringLiteral("Select File"), QString(), QStringLiteral("Files (*.bin)"));
    if (fileName.isEmpty())
        return;
    // Comes after the test for a cancelled dialog, which therefore keeps the earlier choice.
    // Deleting a QFile also closes it; the new one stays open for reading until the next choice or
    // the destructor.
    delete firmwareFile;
    firmwareFile = new QFile(fileName);
    if (!firmwareFile->open(QIODevice::ReadOnly))
        Dialogs::critical(this, QStringLiteral("I/O Error"), QStringLiteral("Cannot open file for reading."));
}
