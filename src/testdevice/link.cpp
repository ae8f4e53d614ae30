// EDID test and booster units: finding and counting them, the shared serial port, the link state
// word that tells where received bytes go, the byte readers of the exchanges, and the start and
// stop of the HDBaseT link monitor that runs over the same port.
#include "sorvaneinterface.h"

#include "delay.h"
#include "dialogs.h"
#include "hdbaset.h"
#include "portaccess.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDebug>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace {

const int idleChecks = 10;
const int pollIntervalMs = 2000;
// Received bytes are kept for the running exchange only; a unit that floods the port cannot
// make the buffer grow past this.
const int maxReceiveBuffer = 1 << 20;

// These are compared with the text that stripped() returns, so an entry must hold no hyphen or
// space or it could not match.
const char* const typePrefixes[] = {"DPSorvane", "WISTREL", "HDMI1.3Sorvane", "HDMI1.4Sorvane"};

QString stripped(const QString& description)
{
    QString s = description;
    s.remove(QLatin1Char('-'));
    s.remove(QLatin1Char(' '));
    return s;
}

} // namespace

// Returns 0 for a port that is not one of these units, which is how the poll and findDevices()
// filter the listing. Hyphens and spaces do not matter: "HDMI 1.4-Sorvane" becomes
// "HDMI1.4Sorvane", passes the prefix check, matches none of the three tests below it and ends as
// type 2.
int sorvaneTypeForDescription(const QString& description)
{
    const QString s = stripped(description);
    bool known = false;
    for (const char* prefix : typePrefixes)
        known = known || s.startsWith(QLatin1String(prefix));
    if (!known)
        return 0;
    if (s.contains(QLatin1String("DPSorvane")))
        return 1;
    if (s.startsWith(QLatin1String("WISTREL")))
        return 2;
    if (s.startsWith(QLatin1String("HDMI1.3Sorvane")))
        return 3;
    return 2; // "HDMI1.4Sorvane"
}

QString SorvaneInterface::deviceTypeName(int type)
{
    switch (type) {
    case 1: return QStringLiteral("DisplayPort Sorvane Plus");
    case 2: return QStringLiteral("Booster for HDMI w/EDID Sorvane");
    case 3: return QStringLiteral("HDMI Sorvane Plus");
    default: return QString();
    }
}

void SorvaneInterface::init()
{
    connect(port, SIGNAL(readyRead()), this, SLOT(readData()));
    connect(port, SIGNAL(errorOccurred(QSerialPort::SerialPortError)), this,
            SLOT(handleError(QSerialPort::SerialPortError)));
    appstate = Idle;
    deviceSelected = false;
    pollEnabled = true;
    firstCount = true;
    unitPorts.clear();
    edidSourceLimit = monitorEdids && !monitorEdids->isEmpty() ? 1 : -1;
    // With firstCount set this only records the ports present now as the baseline, so units
    // plugged in before the start raise no refresh. deviceTimer is created after it.
    checkDeviceCount();

    deviceTimer = new QTimer(this);
    connect(deviceTimer, SIGNAL(timeout()), this, SLOT(checkDeviceCount()));
    deviceTimer->start(TimeScale::ms(pollIntervalMs));
    // Left stopped and unconnected here; sorvaneFirmwareUpdate() connects it to
    // countDownCallback() when an HDBaseT unit starts programming.
    countdownTimer = new QTimer(this);
    connect(ui->exStatusStart, SIGNAL(clicked()), this, SLOT(setupPlot()));
}

void SorvaneInterface::checkDeviceCount()
{
    if (!pollEnabled)
        return;
    pollBusy = true;
    // What the listing shows of each unit's port, not only their number: a unit swapped for
    // another on the same port name within one poll leaves the number as it was.
    const QStringList units = SerialPortLister::signatures(
        SerialPortLister::availablePorts(),
        [](const SerialPortEntry& entry) { return sorvaneTypeForDescription(entry.description) != 0; });
    if (firstCount) {
        unitPorts = units;
        firstCount = false;
    } else if (units != unitPorts) {
        // Stored before the signal goes out, so the same change is not reported a second time by a
        // later poll.
        unitPorts = units;
        // The hub rebuilds its list, which asks updateDeviceList(), which starts the poll again.
        if (deviceTimer)
            deviceTimer->stop();
        emit refreshImmediately();
    }
    pollBusy = false;
}

void SorvaneInterface::findDevices()
{
    devices.clear();
    for (const SerialPortEntry& entry : SerialPortLister::availablePorts()) {
        const int type = sorvaneTypeForDescription(entry.description);
        if (type == 0)
            continue;
        Device d = deviceOnPort(entry);
        d.name = deviceTypeName(type);
        d.type = type;
        devices.append(d);
    }
}

// If the link is still busy after waitForIdle(), the list from the previous search is returned
// unchanged, not an empty one. The poll timer is started again in both cases, because
// checkDeviceCount() stops it when it reports a change.
QList<Device> SorvaneInterface::updateDeviceList()
{
    deviceSelected = false;
    if (waitForIdle())
        findDevices();
    ui->previewDownloadFrame->setEnabled(true);
    clearStatus();
    if (deviceTimer)
        deviceTimer->start(TimeScale::ms(pollIntervalMs));
    return devices;
}

void SorvaneInterface::clearDeviceState()
{
    deviceSelected = false;
}

// The timer keeps ticking while the flag is off and checkDeviceCount() returns at once. unitPorts
// keeps its old value meanwhile, so a change made during the pause is noticed at the first poll
// after it.
bool SorvaneInterface::setSorvaneFlag(bool enabled)
{
    pollEnabled = enabled;
    return pollEnabled;
}

// Only records the selection: a port that is already open stays on the earlier unit until
// openPort() is called again.
void SorvaneInterface::setDeviceInfoA(Device device, Scaler* scaler)
{
    selectedDevice = device;
    scalerLink = scaler;
}

void SorvaneInterface::setDeviceInfoB(Device device, Lunmora* lunmora)
{
    selectedDevice = device;
    lunmoraLink = lunmora;
}

// Always closes and reopens, so the port ends up on the currently selected unit. An empty port
// name returns false without an attempt to open. openedPortName is set before the attempt and so
// names the last port tried, even if opening failed.
bool SorvaneInterface::openPort()
{
    if (port->isOpen())
        port->close();
    openedPortName = selectedDevice.portName;
    port->setPortName(openedPortName);
    // The units are USB virtual COM ports: the line settings stay at the serial library's defaults.
    qDebug() << "baudRate" << port->baudRate() << "dataBits" << port->dataBits() << "flowControl"
             << port->flowControl() << "parity" << port->parity() << "stopBits" << port->stopBits();
    return !openedPortName.isEmpty() && PortAccess::openSerial(*port, QIODevice::ReadWrite);
}

void SorvaneInterface::closePort()
{
    if (port->isOpen())
        port->close();
    // Leaving the monitor calls startThePlot() just as entering it does in setupPlot(); the state
    // check keeps the two calls paired.
    if (appstate == Monitoring) {
        hdbaset->startThePlot();
        appstate = Idle;
    } else if (appstate == AwaitingReboot && rebootDialog) {
        rebootDialog->showDialog();
    }
}

// Stops the unit's reports but leaves the port open and the state at Monitoring, so a closePort()
// after it still takes its Monitoring branch and sets the link idle.
void SorvaneInterface::monitoringClose()
{
    if (appstate != Monitoring)
        return;
    if (port->isOpen())
        port->write("a\r");
    delay(1000);
    qDebug() << "Cancelled a running monitor before close.";
}

// One button both starts and stops the monitor, with appstate deciding which. A failed open leaves
// the state as it was, so the next click tries to start again. Stopping does not close the port;
// the next start reopens it through openPort().
void SorvaneInterface::setupPlot()
{
    if (appstate != Monitoring) {
        if (!openPort()) {
            showStatus(PortAccess::explained(
                           QStringLiteral("Failed to open serial port. Try disconnect power and connect the unit."), *port),
                       StatusOutcome::Failure);
            delay(4000);
            clearStatus();
            qDebug() << "Failed to open serial port for HDBaseT Device.";
            return;
        }
        // readData() hands bytes to the monitor only in this state, so it is set before the
        // command that makes the unit report.
        appstate = Monitoring;
        port->write("#rdstatus 1\r");
        hdbaset->startThePlot();
    } else {
        appstate = Idle;
        if (port->isOpen())
            port->write("a\r");
        hdbaset->startThePlot();
    }
}

void SorvaneInterface::setAvailable()
{
    appstate = Idle;
}

void SorvaneInterface::handleError(QSerialPort::SerialPortError error)
{
    // A USB port that vanishes reports a resource error; one that reads end of file (a pseudo
    // terminal, some drivers) a read error. Either way the unit is gone: closing the port ends
    // every wait on it at once instead of at its time-out.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    qDebug() << "SorvaneInterface: the unit is gone:" << port->errorString();
    if (port->isOpen())
        port->close();
}

// Every chunk is appended to rxBuffer for the byte readers, and appstate decides whether it is
// also parsed into lines or passed to the monitor. A line may arrive in pieces: lineBuffer carries
// the unfinished part over to the next chunk.
void SorvaneInterface::readData()
{
    if (draining)
        return;
    const QByteArray chunk = port->readAll();
    if (chunk.isEmpty())
        return;
    // Bytes already read go first, and unread ones only if that is not enough. With 1,048,000
    // bytes held, 1,000,000 of them read, a chunk of 1,000 would pass the limit of 1,048,576;
    // trimming leaves 48,000 and the chunk fits.
    if (rxBuffer.size() + chunk.size() > maxReceiveBuffer) {
        rxBuffer.remove(0, rxIndex);
        rxIndex = 0;
        if (rxBuffer.size() + chunk.size() > maxReceiveBuffer)
            rxBuffer.clear();
    }
    rxBuffer.append(chunk);

    switch (appstate) {
    case Monitoring:
        hdbaset->processMonitorReadyRead(chunk);
        break;
    case VersionQuery:
        for (char c : chunk) {
            if (c != '>')
                lineBuffer.append(c);
            if (c != '\n')
                continue;
            const QString line = QString::fromLatin1(lineBuffer).trimmed();
            // The line is trimmed here, so blank lines and those of one or two characters are
            // skipped.
            if (!line.contains(QLatin1String("show_ver_data")) && line.size() > 2)
                versionText += line + QLatin1Char('\n');
            lineBuffer.clear();
        }
        break;
    case DdcCommand:
    case StatusQuery:
    case BoosterCommand:
        for (char c : chunk) {
            lineBuffer.append(c);
            if (lineBuffer.size() > maxReceiveBuffer)
                lineBuffer.clear();
            if (c != '\n')
                continue;
            const QString line = QString::fromLatin1(lineBuffer);
            // The line end still counts in the size here: a bare CR LF has size 2 and is skipped,
            // while "OK" with a line feed has 3 and is kept. StatusQuery collects all such lines,
            // whereas the two command states keep just the first and ignore later ones until their
            // reply string is emptied.
            if (!line.startsWith(QLatin1Char('#')) && line.size() > 2) {
                if (appstate == StatusQuery) {
                    statusText += line;
                } else if (appstate == BoosterCommand) {
                    if (commandReply.isEmpty())
                        commandReply = line;
                    lineBuffer.clear();
                    continue;
                } else {
                    if (edidStatus.isEmpty())
                        edidStatus = line.trimmed();
                    lineBuffer.clear();
                    continue;
                }
            }
            lineBuffer.clear();
        }
        break;
    case BackAfterReboot:
        ui->ConfiguratorTabs->setEnabled(false);
        break;
    default:
        break;
    }
}

// Waits at most ten pauses of 100, about a second, and ends early once the state is Idle. False
// means an exchange still holds the link.
bool SorvaneInterface::waitForIdle()
{
    for (int i = 0; i < idleChecks && appstate != Idle; ++i)
        delay(100);
    return appstate == Idle;
}

// lineBuffer is cleared too, or half a line from the last exchange would be joined to the first
// line of the next. The collected texts, such as versionText and commandReply, are not touched.
void SorvaneInterface::resetReceive()
{
    rxIndex = 0;
    rxBuffer.clear();
    lineBuffer.clear();
}

void SorvaneInterface::dropStaleInput()
{
    // While this is set, readData() leaves the port alone, so stale bytes are not copied into the
    // receive buffers during the drop. What rxBuffer already holds stays until resetReceive().
    draining = true;
    staleInput.drop(port);
    draining = false;
}

void SorvaneInterface::writeCommand(const QString& command)
{
    port->write(command.toUtf8());
}

// Returns 0 to 255, or -1 on time-out or a closed port. Bytes already buffered are still delivered
// after the port has closed, but a timeout of 0 or less gives -1 even when bytes are waiting. The
// wait needs readData() to run during delay(), since nothing else here fills the buffer.
int SorvaneInterface::getonechar(int timeoutMs)
{
    if (timeoutMs <= 0)
        return -1;
    const QDeadlineTimer deadline(TimeScale::ms(timeoutMs));
    while (rxIndex >= rxBuffer.size()) {
        if (deadline.hasExpired() || !port->isOpen())
            return -1;
        delay(10);
    }
    // Without the cast, a byte 0xFF could come out as -1 where char is signed and look like a
    // time-out.
    return quint8(rxBuffer.at(rxIndex++));
}

void SorvaneInterface::putonechar(int byte)
{
    // Only the low eight bits are sent: 0x118 goes out as 0x18.
    const char c = char(byte & 0xFF);
    if (port->write(&c, 1) != 1)
        qDebug() << "putonechar ERROR!!!!!!!!";
}

// The reply must be a reference to the live string that readData() fills; a copy would never
// change during the wait. Success needs a non-empty reply and no growth of rxBuffer for quietMs:
// with quietMs 200 and the last byte at 350 ms, it returns at about 550 ms. At the limit, or when
// the port closes, whatever reply has arrived counts as success.
bool SorvaneInterface::awaitReply(const QString& reply, int quietMs, int limitMs)
{
    QElapsedTimer total;
    total.start();
    const int limit = TimeScale::ms(limitMs);
    int seen = rxBuffer.size();
    QElapsedTimer quiet;
    quiet.start();
    while (total.elapsed() < limit) {
        delay(20);
        if (rxBuffer.size() != seen) {
            seen = rxBuffer.size();
            quiet.restart();
        }
        if (!reply.isEmpty() && quiet.elapsed() >= TimeScale::ms(quietMs))
            return true;
        if (!port->isOpen())
            break;
    }
    return !reply.isEmpty();
}

void SorvaneInterface::setEdidControlsEnabled(bool enable)
{
    ui->sorvaneBox->setEnabled(enable);
    ui->previewDownloadFrame->setEnabled(enable);
    // Depends on the number of entries alone, not on the argument, so a list with a real choice
    // stays usable while the other controls are off.
    ui->selectEDIDFromDevice->setEnabled(ui->selectEDIDFromDevice->count() > 1);
    if (enable) {
        ui->boosterTab->setEnabled(isBooster || hasDdcMode);
        ui->ddcLabel->setEnabled(hasDdcMode);
        ui->ddcmodeDropdown->setEnabled(hasDdcMode);
        // The download button depends on the chosen entry, so its state is worked out again
        // instead of simply being switched on.
        edidSelected(ui->selectEDIDFromDevice->currentIndex());
    }
    ui->copyButton->setEnabled(true);
    ui->copyFromDropdown->setEnabled(true);
    ui->copyToDropdown->setEnabled(true);
}

// Decides whether the chosen entry can be downloaded. With a unit selected, six default banks and
// monitor EDIDs present, the limit is 9: index 1 and those from 9 up are allowed, while 0 and 2 to
// 8 are not. Without monitor EDIDs the limit is -1 and just index 1 remains. With no unit
// selected, any index above 0 will do.
void SorvaneInterface::edidSelected(int index)
{
    const bool noMonitors = !monitorEdids || monitorEdids->isEmpty();
    if (noMonitors)
        edidSourceLimit = -1;
    else if (deviceSelected)
        edidSourceLimit = hasSixDefaultBanks ? 9 : 10;
    else
        edidSourceLimit = 1;

    bool enable = false;
    if (deviceSelected)
        enable = index == 1 || (edidSourceLimit > 0 && index >= edidSourceLimit);
    else
        enable = index > 0;
    ui->downloadButton->setEnabled(enable);
}

void SorvaneInterface::clearStatus()
{
    ui->statusBar->clearMessage();
}

// With clearAfterMs at 0 or below no timer is started, and one already running is left as it is; a
// positive value restarts it with the new time.
void SorvaneInterface::showStatus(const QString& text, StatusOutcome outcome, int clearAfterMs)
{
    showStatusMessage(ui->statusBar, text, outcome);
    if (clearAfterMs > 0)
        statusTimer->start(TimeScale::ms(clearAfterMs, TimeScale::Limit));
}

// Gives the controls back before raising the dialog. It does not change appstate, so the link
// counts as busy until something such as setAvailable() sets it idle.
void SorvaneInterface::communicationError(const QString& status, const QString& text)
{
    showStatus(status, StatusOutcome::Failure);
    setEdidControlsEnabled(true);
    Dialogs::critical(ui->centralFrame, QStringLiteral("Communication Error"), text);
}
