#ifndef PLEXATEST_H
#define PLEXATEST_H

// Tests of widget-free code define PLEXA_TEST_CORE and run without a GUI application. The others
// start as the program does: in its fonts, for which the fixed-geometry form was laid out (Qt's
// default font is wider, and cuts captions the user sees whole).
#ifdef PLEXA_TEST_CORE
#include <QCoreApplication>
#define PLEXA_TEST_APPLICATION QCoreApplication
#define PLEXA_TEST_PROGRAM_FONTS() ((void)0)
#else
#include "appfonts.h"
#include <QApplication>
#define PLEXA_TEST_APPLICATION QApplication
#define PLEXA_TEST_PROGRAM_FONTS() installApplicationFonts()
#endif
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace PlexaTest {
// Prepares the process for a test run: offscreen platform, HOME in a fresh temporary folder
// (so per-user files never touch the real home), the time scale of device waits from
// PLEXA_TEST_TIME_SCALE (default 0.02: a prescribed wait of 5 s takes 100 ms; the limits stay
// whole, see LimitScale) and their floor from PLEXA_TEST_WAIT_FLOOR (default DefaultWaitFloorMs;
// see WaitFloor), a clean environment for endpoints, and no proxy of the machine's.
// Returns the temporary home, which lives until the process ends.
QTemporaryDir* prepareEnvironment();
// Folder of committed test data files (tests/data).
QString dataPath(const QString& name);
// Folder of the real monitors' EDIDs shared with the project.
QString edidCorpusDir();
// A file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Writes `bytes` as the whole file, creating its folder; a failure fails the running test.
void writeFile(const QString& path, const QByteArray& bytes);
// The bytes of a ZIP archive that Info-ZIP's zip makes of `files` (names with their folders),
// its entries deflated or, with `stored`, kept as they are; empty (and the running test failed)
// when zip did not make one.
QByteArray zipArchive(const QMap<QString, QByteArray>& files, bool stored = false);
// Runs an event loop of its own, as a modal dialog does, until `done` is true (asked every 10 ms)
// or `maxMs` have passed; the milliseconds until `done`, or -1. Unlike QTest::qWaitFor, it leaves
// the deferred deletions of the code around it for later, as a dialog's loop does.
qint64 runLikeAModalDialog(const std::function<bool()>& done, int maxMs);
// Acts once while work that lets the window's events run is under way (an unpack or a check run
// off the window's thread and waited for in an event loop): `prepare` sets a try up afresh, then
// `start` runs the work to its end while a 1 ms timer calls `act` on the first turn that finds
// `underway()`. A loaded machine may keep the window's thread from its timer for the whole work:
// the try is then made again, up to `tries` times (with the work back on the window's thread, no
// try sees it). Returns whether `act` ran; stops at a failure of the running test.
bool actWhileUnderway(const std::function<void()>& prepare, const std::function<void()>& start,
                      const std::function<bool()>& underway, const std::function<void()>& act, int tries = 5);
// The state letter of a running process ('T' when stopped), or 0 (Linux).
char processState(qint64 pid);
// Ends a request to quit the application that a test made (as closing the window does), as the
// program's main loop would at its end: until then every event loop a later test starts would end
// at once.
void finishQuit();
// How long a test waits for a program it starts (a peer, a tool) to start, to say it is ready or
// to finish. The wait ends as soon as that happens; the bound is only for a program that never
// will, and is wide because a loaded machine starts a Python server or a sanitized tool slowly
// (a fresh clone's tests, run beside other builds, took more than 10 s to start one).
constexpr int ProcessWaitMs = 120000;
// A field of the process's /proc/self/status in KiB ("VmRSS:", the resident memory now; "VmHWM:",
// its peak since the last reset), or -1 (Linux).
qint64 statusKiB(const char* field);
// Starts the peak of resident memory afresh from what is resident now.
void resetPeakResident();

// The least a device wait of the program takes in a test (TimeScale::setWaitFloor): a simulated
// unit answers across a thread and a pty, which on a loaded machine (eight busy processes, a
// build and the suite beside it on eight cores) took up to a quarter of a second; every answer
// wait up to this long runs whole, longer ones shrink no further. The units' own delays are not
// raised (TimeScale::pauseMs).
constexpr int DefaultWaitFloorMs = 300;

// For its lifetime, the floor of the device waits is `ms` (0: none); the one before comes back
// at its end. For a test of the program's own timing that needs its waits shorter than the
// floor, or a unit's delay against them at the suite's scale.
class WaitFloor
{
public:
    explicit WaitFloor(int ms);
    ~WaitFloor();
    WaitFloor(const WaitFloor&) = delete;
    WaitFloor& operator=(const WaitFloor&) = delete;

private:
    int m_saved;
};

// For its lifetime, the time scale is at least `factor` (a larger one in force stays); the one
// before comes back at its end. A test whose simulated unit must answer within one of the
// program's waits takes the scale that leaves that answer room on a loaded machine.
class TimeScaleAtLeast
{
public:
    explicit TimeScaleAtLeast(double factor);
    ~TimeScaleAtLeast();
    TimeScaleAtLeast(const TimeScaleAtLeast&) = delete;
    TimeScaleAtLeast& operator=(const TimeScaleAtLeast&) = delete;

private:
    double m_saved;
};

// For its lifetime, the bounds on the machine's own work and the times messages stand
// (TimeScale::Limit) are scaled by `factor`; the factor before comes back at its end. The suite
// keeps them whole: only a test that checks such a time takes it short, and short enough for the
// test while long enough for whatever else runs within it on a loaded machine.
class LimitScale
{
public:
    explicit LimitScale(double factor);
    ~LimitScale();
    LimitScale(const LimitScale&) = delete;
    LimitScale& operator=(const LimitScale&) = delete;

private:
    double m_saved;
};

// A file the program read and checked, changed on disk once the program acts on what it read:
// each byte turned into its complement (the size kept), the file removed, a FIFO put in its
// place, or (Emptied, not among addRows()) the file cut to nothing. Whatever opens the FIFO to
// read gets a few bytes and then its end, and the FIFO's writer is let go when the swap ends: a
// program that reads the path again fails the test, never hangs it.
class FileSwap
{
public:
    enum Kind { Changed, Removed, Fifo, Emptied };
    FileSwap(const QString& path, Kind kind);
    ~FileSwap();
    // For a data function: the column "swap" (an int, the Kind) and a row of each kind.
    static void addRows();
    FileSwap(const FileSwap&) = delete;
    FileSwap& operator=(const FileSwap&) = delete;

private:
    QString m_path;
    std::thread m_writer;
    std::atomic<bool> m_fifoOpened{false}; // its writer's open returned (or is let go)
};
} // namespace PlexaTest

// Like QTEST_MAIN, after PlexaTest::prepareEnvironment(), in the program's fonts.
#define PLEXA_TEST_MAIN(TestObject)                         \
    int main(int argc, char* argv[])                        \
    {                                                       \
        PlexaTest::prepareEnvironment();                    \
        PLEXA_TEST_APPLICATION app(argc, argv);             \
        app.setAttribute(Qt::AA_Use96Dpi, true);            \
        PLEXA_TEST_PROGRAM_FONTS();                         \
        TestObject tc;                                      \
        QTEST_SET_MAIN_SOURCE_PATH                          \
        return QTest::qExec(&tc, argc, argv);               \
    }

#endif // PLEXATEST_H
