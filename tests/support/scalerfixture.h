#ifndef SCALERFIXTURE_H
#define SCALERFIXTURE_H

#include "constants.h"
#include "scaler.h"
#include "serialports.h"
#include "simdevice.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QColor>
#include <QComboBox>
#include <QMainWindow>
#include <QPalette>
#include <QStatusBar>
#include <QtTest>

#include <memory>

// The main form in a window and the real scaler controller over it, without the hub.
struct ScalerFixture {
    QMainWindow window;
    Ui_MainUI ui;
    std::unique_ptr<Scaler> scaler;

    ScalerFixture()
    {
        setUpMainForm(ui, &window);
        scaler = std::make_unique<Scaler>(&ui);
    }
    ~ScalerFixture() { SerialPortLister::clearRegisteredPorts(); }

    // Puts `text` into the product drop-down and picks it, as the hub would.
    void selectProductText(const QString& text)
    {
        ui.productCombobox->addItem(text);
        ui.productCombobox->setCurrentIndex(ui.productCombobox->count() - 1);
    }
    // A generic scaler on `port`, picked in the drop-down as the hub lists it.
    void pickGeneric(const QString& port, const QString& name = NAME_SCALER_VGA_TO_DVI)
    {
        scaler->selectedDevice.name = name;
        scaler->selectedDevice.portName = port;
        selectProductText(name + QStringLiteral(", ") + port);
    }
    QString status() const { return ui.statusBar->currentMessage(); }
    bool statusIsError() const
    {
        return ui.statusBar->palette().color(QPalette::WindowText) == QColor(255, 70, 50);
    }
};

// Picking a generic scaler writes the boot loader's ping and closes the port again. On a loaded
// machine the simulated unit may read those bytes only later, after the close has put the pty's
// old rate back: heard at the command rate, they would begin the next command line, which no real
// unit's UART does with bytes sent at another rate. So a test waits for the pings of all `picks`,
// and has the unit forget any such start of a line, before it clears the unit's log.
inline bool selectionPingsArrived(SimDevice& sim, int picks = 1)
{
    const QByteArray ping("\x03\x20\x20", 3);
    if (!QTest::qWaitFor([&] { return sim.received().count(ping) >= picks; }, 10000))
        return false;
    sim.dropPartialLines();
    return true;
}

#endif // SCALERFIXTURE_H
