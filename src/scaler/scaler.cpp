// Scaler controller: construction, unit state, status bar and the hooks of the pages that other
// files of the controller fill (links, channel, selection, wiring, utilities).
#include "scaler.h"

#include "constants.h"
#include "mybuttongroup.h"
#include "myrangeeditor.h"
#include "timescale.h"
#include "timingpreset.h"
#include "ui_mainui.h"

#include <QButtonGroup>
#include <QDebug>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>

namespace {
const int pollIntervalMs = 2000;
const int statusShownMs = 3000;
const int statusDeadlineMs = 2900;
const int settingsFileResultMs = 10000;
const int settingsFileDeadlineMs = 9900;
} // namespace

Scaler::Scaler(Ui_MainUI* ui)
    : Scaler(ui, NoSetup())
{
    init();
}

// Inert: the recording double and tests that only need the object get no link, timer, preset
// or wiring.
Scaler::Scaler(Ui_MainUI* ui, NoSetup)
    : QWidget(nullptr)
    , ui(ui)
    , settings(new ScalerRecord)
{
}

Scaler::~Scaler()
{
    // The links close with their parent (this); a port left open by an exchange is closed here
    // so the unit sees the hang-up before the process goes on.
    if (serialPort && serialPort->isOpen())
        serialPort->close();
    qDeleteAll(presets);
    delete settings;
}

qint64 Scaler::monotonicNowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void Scaler::init()
{
    runFlag = true;
    zarrickInput = QStringLiteral("1");

    tcpSocket = new QTcpSocket(this);
    connect(tcpSocket, SIGNAL(readyRead()), this, SLOT(readyRead()));
    serialPort = new QSerialPort(this);
    connect(serialPort, SIGNAL(readyRead()), this, SLOT(readData()));
    availability = AVAILABLE;

    wirePages();

    deviceState = 0;
    pollingEnabled = true;
    firstPoll = true;
    lastDevicePorts.clear();
    checkDeviceCount();
    pollTimer = new QTimer(this);
    connect(pollTimer, SIGNAL(timeout()), this, SLOT(checkDeviceCount()));
    pollTimer->start(TimeScale::ms(pollIntervalMs));

    for (QWidget* w : {static_cast<QWidget*>(ui->outputResolutionHeader), static_cast<QWidget*>(ui->outputResolutionFrame),
                       static_cast<QWidget*>(ui->colorSpaceLabel), static_cast<QWidget*>(ui->colorSpaceFrame),
                       static_cast<QWidget*>(ui->outputModeLabel), static_cast<QWidget*>(ui->outputModeFrame),
                       static_cast<QWidget*>(ui->outputLockLabel), static_cast<QWidget*>(ui->outputLockFrame)})
        w->hide();

    connect(ui->selectEDIDFromDevice, SIGNAL(currentIndexChanged(int)), this, SLOT(multiEDIDModeSet()));
    connect(ui->scalerExportSettings, SIGNAL(clicked()), this, SLOT(exportAllSettings()));
    connect(ui->scalerImportSettings, SIGNAL(clicked()), this, SLOT(importAllSettings()));
    // The generic scaler's EDID pages replace this grid with their own before they build buttons.
    edidModeGroup = new MyButtonGroup(EDID_MODE_CHOICES, ui->edidInputFrame, QStringLiteral("#SET_EDID_MODE"), this);
    edidInputGroup = new QButtonGroup(ui->scalerEDIDFrame);
}

void Scaler::setPollingEnabled(bool enabled)
{
    pollingEnabled = enabled;
}

// 1 enables, 2 disables the generic scaler's pages; any other value only records the state, so
// the hub's 0 makes the next 1 or 2 take effect even when it repeats the last one.
void Scaler::setState(int state)
{
    if (state == deviceState)
        return;
    if (state == 1 || state == 2) {
        const bool enabled = state == 1;
        const QList<QWidget*> pages = {ui->outputTab,          ui->pictureTab,         ui->adjustTab,
                                       ui->systemTab,          ui->testPatternTab,     ui->timingTab,
                                       ui->edidConfigureTab,   ui->osdTimeoutButton,   ui->osdTimeoutSpinBox,
                                       ui->refreshSystem,      ui->displayNotify,      ui->scalerFactoryReset,
                                       ui->scalerReboot,       ui->scalerImportSettings, ui->scalerExportSettings};
        for (QWidget* w : pages)
            w->setEnabled(enabled);
    }
    deviceState = state;
}

void Scaler::clearRunFlag()
{
    runFlag = false;
}

// Shows a result that clears itself after its time, unless another message stands by then.
void Scaler::showStatus(const QString& message)
{
    showStatusMessage(ui->statusBar, message, StatusOutcome::Success);
    clearStatusAfter(TimeScale::ms(statusShownMs, TimeScale::Limit), TimeScale::ms(statusDeadlineMs, TimeScale::Limit));
}

// Only the timer of the last timed message clears the bar: an earlier one's would take a later
// message away before its time. It is a precise timer: a coarse one may fire a few per cent
// early, before the deadline that clearStatus() keeps for other callers, and the message would
// then stay with no timer left to clear it.
void Scaler::clearStatusAfter(int shownMs, int deadlineMs)
{
    timedStatusText = ui->statusBar->currentMessage();
    statusClearDeadline = monotonicNowMs() + deadlineMs;
    const quint64 armed = ++timedStatusArmed;
    QTimer::singleShot(shownMs, Qt::PreciseTimer, this, [this, armed] {
        if (armed == timedStatusArmed)
            clearTimedStatus();
    });
}

// Clears the bar while it still shows the last timed message: what another page said since (a
// failure above all) stays.
void Scaler::clearTimedStatus()
{
    if (!timedStatusText.isEmpty() && ui->statusBar->currentMessage() == timedStatusText)
        ui->statusBar->clearMessage();
}

// Said in the page's plain light blue, whatever the outcome's own colour.
void Scaler::showSettingsFileResult(const QString& message, StatusOutcome outcome)
{
    showStatusMessage(ui->statusBar, message, outcome, StatusColour::LightBlue);
    clearStatusAfter(TimeScale::ms(settingsFileResultMs, TimeScale::Limit),
                     TimeScale::ms(settingsFileDeadlineMs, TimeScale::Limit));
}

void Scaler::showError(const QString& message)
{
    showStatusMessage(ui->statusBar, message, StatusOutcome::Failure);
    shownFailure = message;
}

// A failure this controller showed concerns the unit it was working with; once another product is
// picked it would stand under that product's pages as if it were theirs. What another page said
// since stays.
void Scaler::dropFailureOfPreviousUnit()
{
    if (!shownFailure.isEmpty() && ui->statusBar->currentMessage() == shownFailure)
        ui->statusBar->clearMessage();
    shownFailure.clear();
}

void Scaler::clearStatus()
{
    if (monotonicNowMs() > statusClearDeadline)
        ui->statusBar->clearMessage();
}

