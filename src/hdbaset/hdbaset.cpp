// The HDBaseT "Status" page: construction, the units among the serial ports, taking a selected
// unit over, the monitor stream and its start and stop, the help text. The plots, alerts and the
// event log are in plots.cpp; the stream's grammar and formulas in hdbtmonitor.*.
#include "hdbaset.h"

#include "constants.h"
#include "dialogs.h"
#include "myxmlmanager.h"
#include "pinout_selector.h"
#include "portaccess.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <qcustomplot.h>

namespace {

const int pollIntervalMs = 2500;

struct UnitModel {
    const QString* prefix;
    const QString* name;
};

// In the order the names are looked up.
QList<UnitModel> unitModels()
{
    return {{&ID_LOMARET_R, &MODEL_LOMARET_R}, {&ID_LOMARET_S, &MODEL_LOMARET_S},
            {&ID_DUNMARL_R, &MODEL_DUNMARL_R}, {&ID_DUNMARL_S, &MODEL_DUNMARL_S},
            {&ID_OSRINTH_R, &MODEL_OSRINTH_R}, {&ID_OSRINTH_S, &MODEL_OSRINTH_S}};
}

// Makes the match blind to dashes and spaces: "AB-1 2" becomes "AB12". A model prefix that held
// either character could therefore match nothing.
QString stripped(QString description)
{
    return description.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
}

// Filters the listing for findDevices() and, handed over as a function, for the signatures that
// checkDeviceCount() compares, so both agree on which ports count as units.
bool isUnitPort(const SerialPortEntry& port)
{
    const QString description = stripped(port.description);
    for (const UnitModel& model : unitModels())
        if (description.startsWith(*model.prefix))
            return true;
    return false;
}

// The 80% and 38% quoted here are typed by hand. They match THRESHHOLD_MAXERR_LOW and
// THRESHHOLD_MAXERR_HIGH (80) and THRESHHOLD_LINK (about 38.46), so changing a threshold means
// editing this text as well.
const QString helpText = QStringLiteral(
    "This monitoring tab has been designed to give the installer an indication of cable or installation issues "
    "that may be present in your HDBaseT\u2122 2.0 setup. Information displayed here can help troubleshoot problems "
    "that may result in a loss of picture or quality. While a video signal may be displayed while marginal values "
    "are being recorded here, intermittent issues, such as EMI interference, can be introduced which may cause a "
    "momentary loss of signal. The values displayed below are general guidelines to ensure that a proper signal is "
    "being both transmitted and received\n\n"
    "The Max Error Rate graph (Transmitter Only) will display the general quality of the signal on the cable being "
    "used. The lower the value the better. This is an excellent indicator of general cable quality. If this signal "
    "is constantly at 100%, there may be an issue with the cable and replacement using a higher quality cable may "
    "be necessary. If using UTP (unshielded twisted pair) cabling, using a high quality STP (shielded twisted pair) "
    "may help alleviate issues. If the value of the signal hovers above 80% over time, the link is considered "
    "marginal. Although an output signal may be present, the signal may be susceptible to interference that cannot "
    "be compensated for and a signal loss may occur. Values below 80% are considered acceptable, and while "
    "momentary spikes above the 100% mark may be detected, and average signal that lies below the 80% level is "
    "considered good. Values above 80% are recorded.\n\n"
    "Link Quality (Transmitter and Receiver, however the Receiver side is considered more important for overall "
    "Link Quality evaluation) is displayed as pairs of signals that directly relate to the pair of cables present in "
    "the link cable. The higher the value the better. This is an excellent indicator of issues that may be present "
    "with a particular pair. Bad termination of cabling may be the cause of issues when a particular pair is showing "
    "marginal performance and is constantly dropping below the 38% value. If a particular pair is deviating from all "
    "of the others, a re-termination of the cable-end may solve the problem. If all pairs are displaying performance "
    "below 38% over time, this is indicative of a bad cable and should be replaced with a higher quality cable. "
    "Re-termination of both ends should be considered first if in-field termination was initially performed during "
    "installation. Values above 38% are considered acceptable, although a value closer to 100% is preferred. Values "
    "below 38% are recorded.\n\n"
    "The graphs this tab can be used together to determine the overall quality of the link cable. Environmental "
    "forces may also cause momentary spikes in the values, but every effort to compensate for these forces has been "
    "taken in the product design, and ensuring that a high quality link cable with proper termination is the best "
    "solution to avoiding potential issues. In the event that a high quality cable is being used, and proper cable "
    "termination has been verified, environmental issues that cause values to be skewed may be the cause of signal "
    "issues. Inordinate amounts of interference can skew the results of these graphs, and the cable\u2019s placement "
    "in an installation may need to be moved to alleviate these issues.");

} // namespace

HDBaseT::HDBaseT(Ui_MainUI* ui, QSerialPort* port)
    : HDBaseT(ui, port, NoSetup())
{
    init();
}

// For subclasses that do without init(): the timers stay null, which is why the methods here test
// them before use, and the page's buttons are left unconnected.
HDBaseT::HDBaseT(Ui_MainUI* ui, QSerialPort* port, NoSetup)
    : QWidget(nullptr)
    , ui(ui)
    , port(port)
{
    channelColors[0] = QColor(249, 149, 35);
    channelColors[1] = QColor(14, 150, 78);
    channelColors[2] = QColor(37, 59, 144);
    channelColors[3] = QColor(138, 94, 57);
}

HDBaseT::~HDBaseT() = default;

void HDBaseT::init()
{
    linkThresholdLine = {0.0, 0.0};
    maxErrThresholdLine = {0.0, 0.0};
    // Makes the first poll only record what is plugged in. Without it the empty unitPorts would
    // look like a change, and a unit already present at the start would trigger a refresh.
    firstCount = true;
    unitPorts.clear();
    alerts.clear();

    deviceTimer = new QTimer(this);
    connect(deviceTimer, &QTimer::timeout, this, &HDBaseT::checkDeviceCount);
    deviceTimer->start(TimeScale::ms(pollIntervalMs));
    statusTimer = new QTimer(this);
    // Single shot, and start() on a running timer begins anew, so a newer message gets its full
    // time even when an older one was about to be cleared.
    statusTimer->setSingleShot(true);
    connect(statusTimer, &QTimer::timeout, this, &HDBaseT::clearStatus);

    connect(ui->exStatusReset, &QPushButton::clicked, this, &HDBaseT::restartThePlot);
    connect(ui->exStatusClearLog, &QPushButton::clicked, this, &HDBaseT::clearLog);
    connect(ui->exStatusDownloadLog, &QPushButton::clicked, this, &HDBaseT::downloadLog);
    connect(ui->exPinoutButton, &QPushButton::clicked, this, &HDBaseT::executePinoutButton);

    for (QPushButton* button : {ui->channelAHide, ui->channelBHide, ui->channelCHide, ui->channelDHide,
                                ui->channelAHide2, ui->channelBHide2, ui->channelCHide2, ui->channelDHide2})
        connect(button, &QPushButton::clicked, this, &HDBaseT::onHideClicked);
    connect(ui->exStatusInterval, SIGNAL(currentIndexChanged(int)), this, SLOT(onHideClicked()));

    monitoring = false;
    connect(ui->exStatusHelpButton, &QPushButton::clicked, this, &HDBaseT::onHelpClicked);

    const int widths[] = {160, 80, 60, 60, 120};
    for (int column = 0; column < 5; ++column)
        ui->exStatusTable->setColumnWidth(column, widths[column]);

    // Both limits must be read before the plot set-up below, which may move the axis.
    emptyTimeFrom = ui->exStatusPlot->xAxis->range().lower;
    emptyTimeTo = ui->exStatusPlot->xAxis->range().upper;
    drawPlotsWhenShown();
    initPlots();
}

// ---- Units among the serial ports ----------------------------------------------------------

pinout_selector* HDBaseT::pinoutSelector()
{
    // Its form (two large wiring pictures) is a good share of start-up, and few sessions open it.
    if (!pinoutDialog) {
        // The frame is the parent and deletes the dialog. Connecting inside this branch keeps
        // later calls from adding a second connection, which would run the slot twice per choice.
        pinoutDialog = new pinout_selector(ui->centralFrame);
        connect(pinoutDialog, SIGNAL(selectedPinoutChanged(bool)), this, SLOT(staticChartChange(bool)));
    }
    return pinoutDialog;
}

// Rebuilds the member list from a new listing and returns a copy, so a port that has gone drops
// out and the caller's copy does not follow later scans.
QList<Device> HDBaseT::findDevices()
{
    devices.clear();
    for (const SerialPortEntry& port : SerialPortLister::availablePorts()) {
        if (!isUnitPort(port))
            continue;
        const QString description = stripped(port.description);
        Device device = deviceOnPort(port);
        // The first model in list order whose prefix occurs wins, hence the break. isUnitPort()
        // has already found a prefix at the start of this text, so at least one model matches and
        // the name is set.
        for (const UnitModel& model : unitModels()) {
            if (description.contains(*model.prefix)) {
                device.name = *model.name;
                break;
            }
        }
        device.type = 7;
        devices.append(device);
    }
    return devices;
}

// Timer slot that reports a change once: the new state is stored, the timer stops and
// refreshImmediately() goes out. Polling resumes in updateDeviceList(), so a listener that does
// not call it leaves later plugging unnoticed.
void HDBaseT::checkDeviceCount()
{
    // What the listing shows of each unit's port, not only their number: a unit swapped for
    // another on the same port name within one poll leaves the number as it was.
    const QStringList units = SerialPortLister::signatures(SerialPortLister::availablePorts(), isUnitPort);
    if (firstCount) {
        unitPorts = units;
        firstCount = false;
    } else if (units != unitPorts) {
        unitPorts = units;
        if (deviceTimer)
            deviceTimer->stop();
        qDebug() << "111 refreshImmediately";
        emit refreshImmediately();
    }
}

QList<Device> HDBaseT::updateDeviceList()
{
    findDevices();
    clearStatus();
    if (deviceTimer)
        deviceTimer->start(TimeScale::ms(pollIntervalMs));
    return devices;
}

// Runs again for each selection, so it first removes what the last run inserted into the
// drop-downs, then sets the role and a fresh parser, and last shows the configuration widgets.
void HDBaseT::selectedProductChanged(Device d)
{
    QComboBox* sources = ui->selectEDIDFromDevice;
    // Goes from the end because removing an item shifts those after it; counting up would skip
    // entries. The separator of an earlier run has no text, so it matches neither kept label and
    // goes too.
    for (int i = sources->count() - 1; i >= 0; --i) {
        const QString text = sources->itemText(i);
        if (!text.contains(QLatin1String("Select EDID")) && !text.contains(QLatin1String("Connected Display")))
            sources->removeItem(i);
    }
    ui->uploadToDropdown->clear();
    ui->uploadToDropdown->addItems({QStringLiteral("Local EDID"), QStringLiteral("Bank 1"), QStringLiteral("Bank 2"),
                                    QStringLiteral("Bank 3"), QStringLiteral("Bank 4"), QStringLiteral("Bank 5"),
                                    QStringLiteral("Bank 6")});
    const QStringList extenderSources = {
        QStringLiteral("Extender: Local EDID"), QStringLiteral("Extender: Down Stream"),
        QStringLiteral("Extender: Bank 1"),     QStringLiteral("Extender: Bank 2"),
        QStringLiteral("Extender: Bank 3"),     QStringLiteral("Extender: Bank 4"),
        QStringLiteral("Extender: Bank 5"),     QStringLiteral("Extender: Bank 6")};
    // The eight sources take indexes 1 to 8. With one entry kept at 0 and another behind it, the
    // second moves to 9, and the separator inserted at 9 further down lands between the groups.
    // Adding a source means moving that index.
    for (int i = 0; i < extenderSources.size(); ++i)
        sources->insertItem(1 + i, extenderSources.at(i));

    selectedDevice = d;
    // The role comes from the last letter of the model name alone, so a new receiver model must
    // end in a capital R; an empty name counts as a transmitter.
    isReceiver = !d.name.isEmpty() && d.name.endsWith(QLatin1Char('R'));
    // Nothing the unit before sent counts for this one: not its clock, its peaks or a line it
    // left unfinished.
    parser = HDBaseTMonitorParser();
    // Has to follow the replacement above, since a new parser starts out as a transmitter and
    // would scale a receiver's raw values with the wrong divisor.
    parser.setReceiver(isReceiver);
    linkThresholdLine = {0.0, 0.0};
    maxErrThresholdLine = {0.0, 0.0};
    qDebug() << "selectedDeviceType = " << d.type;
    refreshChannelWidgets();

    ui->ddcFrame->setEnabled(true);
    ui->ddcFrame->show();
    ui->configTabMessage->hide();
    ui->boosterFrame->hide();
    ui->configTabLogo->show();
    sources->insertSeparator(9);
    qDebug() << "hasSixDefaultBanks = " << true;
}

// ---- Monitoring ----------------------------------------------------------------------------

void HDBaseT::startThePlot()
{
    qDebug() << "We are starting a plot.";
    // Done on stop as well as on start, so a new run does not inherit peaks or half a line from
    // the one before.
    parser.resetPeaks();
    parser.resetStream();
    const bool starting = !monitoring;
    if (starting) {
        myXMLManager::incrementStatistic(myXMLManager::STAT_HDBASET_MONITORING);
        ui->exStatusStart->setText(QStringLiteral("Stop"));
    } else {
        ui->exStatusStart->setText(QStringLiteral("Start"));
    }
    monitoring = starting;
    // Neither the product nor the page may change while the monitor runs.
    ui->selectFunctionFrame->setEnabled(!starting);
    ui->productFrame->setEnabled(!starting);
    ui->ConfiguratorTabs->tabBar()->setEnabled(!starting);
    // With the flags lowered, a limit still exceeded in the next sample raises its alert anew
    // instead of passing as already reported.
    alerts.clear();
}

void HDBaseT::processMonitorReadyRead(const QByteArray& chunk)
{
    qDebug() << "processMonitorReadyRead " << chunk;
    // The lambda runs inside feed(), once per finished line, so a chunk holding two whole cycles
    // adds two data points. It has to use the values at once, because the next line writes into
    // the same sample.
    parser.feed(chunk, [this](HDBaseTMonitorParser::Line line) {
        if (line == HDBaseTMonitorParser::Line::Tmds)
            ui->exTMDSValue->setText(QString::number(parser.sample().tmdsClock) + QStringLiteral(" MHz"));
        else if (line == HDBaseTMonitorParser::Line::CycleClosed)
            addADataPoint();
    });
}

double HDBaseT::mse_formula(double x) const
{
    return HDBaseTMonitorParser::mseFormula(x, isReceiver);
}

double HDBaseT::maxerr_formula(double x) const
{
    return HDBaseTMonitorParser::maxErrFormula(x, parser.sample().tmdsClock);
}

// Closes first because QSerialPort refuses to open a port that is already open. The port object is
// shared, so this also ends a session another page had on it. openedPortName is kept even when the
// opening fails; the return value tells the outcome.
bool HDBaseT::openPort()
{
    if (port->isOpen())
        port->close();
    openedPortName = selectedDevice.portName;
    port->setPortName(openedPortName);
    qDebug() << "current port" << openedPortName;
    return PortAccess::openSerial(*port, QIODevice::ReadWrite);
}

void HDBaseT::onHelpClicked()
{
    Dialogs::information(ui->centralFrame, QStringLiteral("How to use this page."), helpText, QMessageBox::Ok);
}

void HDBaseT::clearStatus()
{
    ui->statusBar->clearMessage();
}

// Shows the text and arms the timer that wipes it. Without init() there is no timer, and the
// message stays until something else clears it.
void HDBaseT::showStatus(StatusOutcome outcome, const QString& text, int clearAfterMs)
{
    showStatusMessage(ui->statusBar, text, outcome);
    if (statusTimer)
        statusTimer->start(TimeScale::ms(clearAfterMs, TimeScale::Limit));
}
