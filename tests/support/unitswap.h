#ifndef UNITSWAP_H
#define UNITSWAP_H

// A unit swapped for another on the same port name between two rounds of a family's device poll:
// a USB unit replugged at once keeps its device name, and may keep its manufacturer and ids too.
// The poll must report it, once, and the family's list must then name the unit there now.
// Each family hands in how to start and stop its units; the check polls and lists through the
// slots every device page has (checkDeviceCount(), updateDeviceList()) and runs the swap under a
// port name of its own, in a temporary folder.

#include <QString>

#include <functional>

class QObject;

struct UnitSwapSteps {
    // Starts the unit that is there first under `portName` and sets up the page over it. Returns
    // the page, whose refreshImmediately() the check counts; null when the unit did not start.
    std::function<QObject*(const QString& portName)> startFirst;
    std::function<void()> stopFirst;
    // Starts the unit that takes its place under the same name; false when it did not start.
    std::function<bool(const QString& portName)> startSecond;
    // What the list must then hold: the second unit's name and type, on the shared port name.
    QString secondName;
    int secondType = 0;
};

// The start step of a simulator that keeps a port name across its starts (setStablePortName).
template <typename Sim>
std::function<bool(const QString&)> startUnder(Sim& sim)
{
    return [&sim](const QString& portName) {
        sim.setStablePortName(portName);
        return sim.start();
    };
}

// Fails the running test (QtTest) at the first step that goes wrong. Call it last in a test
// function: the test goes on after a failure here otherwise.
void checkPollReportsAUnitSwappedOnItsPort(const UnitSwapSteps& steps);

#endif // UNITSWAP_H
