/*
 * Puts a main form over fake HID and raw-USB hardware for the converter page's tests. Building the
 * fixture fills the form and makes the fake HID bus the program's current backend; a test then
 * adds the simulated units it needs and reads the outcome from the status bar. The EDID helper
 * supplies one-block or two-block data to send through them.
 */
#ifndef CONVERTERFIXTURE_H
#define CONVERTERFIXTURE_H

// The converter page's tests: the form, fake HID units and a fake raw-USB bus installed for the
// whole program, scripted dialogs, and EDIDs of one and two blocks.

#include "convertersim.h"
#include "fakehidunit.h"
#include "fakeusbbus.h"
#include "hid.h"
#include "scripteddialogs.h"
#include "simedid.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QColor>
#include <QMainWindow>
#include <QPalette>
#include <QStatusBar>

#include <memory>

struct ConverterFixture {
    QMainWindow window;
    Ui_MainUI ui;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope dialogScope{dialogs};
    FakeHidBus hid;
    FakeUsbBus usb;
    // Declared after the bus it refers to, so it is destroyed first.
    FakeUsbBus::Scope usbScope{usb};
    std::unique_ptr<ConverterSim> orrelin;
    std::unique_ptr<ConverterSim> perrick;
    // Null until the matching add call; the simulator is built on the same unit.
    FakeHidUnit* orrelinUnit = nullptr;
    FakeHidUnit* perrickUnit = nullptr;

    ConverterFixture()
    {
        setUpMainForm(ui, &window);
        HidBackend::setCurrent(&hid);
    }
    // Runs before the members are destroyed, so the backend pointer never outlives the bus.
    ~ConverterFixture() { HidBackend::setCurrent(nullptr); }
    ConverterFixture(const ConverterFixture&) = delete;
    ConverterFixture& operator=(const ConverterFixture&) = delete;

    ConverterSim& addOrrelin()
    {
        orrelinUnit = &hid.addUnit(0x1EC7, 0x000E);
        orrelin = std::make_unique<ConverterSim>(*orrelinUnit, ConverterSim::Kind::Converter);
        return *orrelin;
    }
    ConverterSim& addPerrick()
    {
        perrickUnit = &hid.addUnit(0x1EC7, 0x001E);
        perrick = std::make_unique<ConverterSim>(*perrickUnit, ConverterSim::Kind::Scaler);
        return *perrick;
    }

    QString status() const { return ui.statusBar->currentMessage(); }
    // The kind of message is told only by its text colour.
    bool statusIsError() const { return ui.statusBar->palette().color(QPalette::WindowText) == QColor(255, 70, 50); }
    bool statusIsSuccess() const { return ui.statusBar->palette().color(QPalette::WindowText) == QColor(Qt::green); }
};

// A valid one-block EDID; with `twoBlocks` it announces and carries a CTA-861 extension.
inline QByteArray converterTestEdid(int seed, bool twoBlocks)
{
    QByteArray edid = simSampleEdid(seed);
    if (!twoBlocks)
        return edid;
    edid[126] = 1;
    // Byte 126 went from 0 to 1, so the checksum drops by one to keep the block's sum: 0x00
    // becomes 0xFF.
    edid[127] = char(edid.at(127) - 1);
    QByteArray extension(128, '\0');
    extension[0] = 0x02;
    extension[1] = 0x03;
    extension[2] = 0x04;
    extension[3] = char(seed);
    quint8 sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = quint8(sum + quint8(extension.at(i)));
    // With seed 5 the bytes add up to 2 + 3 + 4 + 5 = 14, so the checksum is 242.
    extension[127] = char(quint8(256 - sum));
    return edid + extension;
}

#endif // CONVERTERFIXTURE_H
