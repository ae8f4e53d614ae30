// Scaler controller: finding the generic scalers among the serial ports and watching their ports.
#include "scaler.h"

#include "constants.h"
#include "delay.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTimer>

namespace {
const int pollIntervalMs = 2000;

// A port's description with its dashes and blanks removed: "COR-MITH Scaler" is a CORMITH unit.
QString portKey(const QString& description)
{
    QString key = description;
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char(' '));
    return key;
}

bool isGenericScalerPort(const SerialPortEntry& port)
{
    const QString key = portKey(port.description);
    return key.startsWith(ID_CORMITH) || key.startsWith(ID_DARVOSK) || key.startsWith(ID_FORNALE);
}
} // namespace

void Scaler::findDevices()
{
    deviceList.clear();
    bool selectedStillPresent = false;
    for (const SerialPortEntry& port : SerialPortLister::availablePorts()) {
        if (!isGenericScalerPort(port))
            continue;
        const QString key = portKey(port.description);
        Device device = deviceOnPort(port);
        if (key.contains(ID_CORMITH)) {
            device.name = NAME_SCALER_HDMI_VGA_TO_3GSDI;
            device.type = 4;
        } else if (key.contains(ID_DARVOSK)) {
            device.name = NAME_SCALER_VGA_AUDIO_TO_HDMI;
            device.type = 6;
        } else {
            device.name = NAME_SCALER_VGA_TO_DVI;
            device.type = 5;
        }
        if (device.portName == selectedDevice.portName && device.name == selectedDevice.name)
            selectedStillPresent = true;
        deviceList.append(device);
    }
    // Not through setState: the pages keep their look, but tab changes read nothing any more.
    // Only a generic scaler's state hangs on its port: a Zarrick, Cavrosh or Jovaris-family unit
    // picked meanwhile is not in this list and keeps its state.
    const QString product = ui->productCombobox->currentText();
    const bool genericSelected = product.contains(NAME_SCALER_HDMI_VGA_TO_3GSDI)
                                 || product.contains(NAME_SCALER_VGA_TO_DVI)
                                 || product.contains(NAME_SCALER_VGA_AUDIO_TO_HDMI);
    if (!selectedStillPresent && genericSelected)
        deviceState = 0;
}

// Runs whatever product is picked: no other poll watches the scalers' ports, so a scaler plugged
// in or pulled out while a splitter (or any other family's unit) is picked would stay unlisted, or
// listed, until something else refreshed the list. It only reads the port listing and never opens
// a port, so the picked unit's link is left alone.
void Scaler::checkDeviceCount()
{
    if (!pollingEnabled)
        return;

    // What the listing shows of each port, not their number or names: a unit gone and another
    // come between two polls leave both as they were when the new one takes the gone one's
    // device name, and the list would keep the gone one.
    const QStringList ports = SerialPortLister::signatures(SerialPortLister::availablePorts(), isGenericScalerPort);
    if (firstPoll) {
        lastDevicePorts = ports;
        firstPoll = false;
        return;
    }
    if (ports != lastDevicePorts) {
        lastDevicePorts = ports;
        // Reported once: the list refresh that answers restarts the poll.
        if (pollTimer)
            pollTimer->stop();
        emit refreshImmediately();
    }
}

QList<Device> Scaler::updateDeviceList()
{
    for (int i = 0; i < 10 && availability != AVAILABLE; ++i)
        delay(100);
    if (availability == AVAILABLE)
        findDevices();
    ui->statusBar->clearMessage();
    resumeDevicePoll();
    return deviceList;
}

void Scaler::resumeDevicePoll()
{
    if (pollTimer)
        pollTimer->start(TimeScale::ms(pollIntervalMs));
}
