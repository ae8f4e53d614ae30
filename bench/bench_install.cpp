// Install of a serial firmware package, from the Update page's Install to the upload worker's
// start: the page unpacks the package and looks for its firmware file, the serial firmware page
// unpacks it again into its own folder, reads the product's package description and binds each
// `file` prefix to one name of the unpacked folder. What counts is how long the window thread is
// held at a time: a 10 ms timer runs on it throughout, and the longest gap between its turns (the
// click and the return counting as turns) is the window's longest stall. The packages are made by
// Python's zipfile, with HOME in a temporary folder and the current folder "/" (the ZIP reader
// counts the current folder into a name's length: names of 255 characters then pass). Shapes:
//   - real: a package of 40 files, 6 of them bound by plain prefixes;
//   - reported: 2,000 entries of 195-character names against 32 starred prefixes of 190 characters,
//     each prefix matching one name;
//   - entries: as many entries as an archive's directory can count (65,535), names of 255
//     characters, 32 starred prefixes of 255 characters;
//   - cap: as many entries as the ZIP reader takes, names of 255 characters against 32 prefixes
//     of 255 characters with a star after every letter: the most steps a match can take;
//   - cap, sets: the same against prefixes of sets of 13 ranges each: the costliest steps;
//   - cap, plain: the same entries against 32 plain prefixes, each matching one name: a package
//     at the reader's limits that binds its files is installed;
//   - size, zeros: as much as the reader unpacks from one archive (1 GiB), in 64 entries of 16 MiB
//     of zeros (the most an entry may expand without the ratio cap), one bound as the firmware;
//   - size, ratio: the same 1 GiB in two entries of 512 MiB (the entry cap), mostly zeros, each
//     expanding some 150 times (under the ratio cap of 200);
//   - size, random: the same 1 GiB in two stored entries of 512 MiB of random bytes.
// Figures: how long Install took from the click to its return (best of the rounds), the window's
// longest stall over all rounds, what became of the install (the files bound and the worker
// started, or the message the user was shown), and the ratio of 1 s to the longest stall.
//
//   bench_install [only=part of a shape's name]
#include "benchhome.h"
#include "dialogs.h"
#include "firmwareupdatewin.h"
#include "mainform.h"
#include "serialports.h"
#include "ui_mainui.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"
#include "windowstall.h"
#include "ziparchive.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr double LimitMs = 1000;
const QString Product = QStringLiteral("Kalvisk");
const QString ZipName = QStringLiteral("Kalvisk_4.zip");

// Writes the ZIP archive `archive` with a Python script of zipfile (the archive's path its first
// argument, then `args`), handed `input` on its standard input.
bool writeArchive(const QString& archive, const QString& script, const QStringList& args, const QByteArray& input)
{
    QDir().mkpath(QFileInfo(archive).path());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script, archive} + args);
    if (!python.waitForStarted(30000))
        return false;
    python.write(input);
    python.closeWriteChannel();
    return python.waitForFinished(600000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// Writes `names` (each entry holding its own name) as a ZIP archive.
bool makePackage(const QString& archive, const QStringList& names)
{
    return writeArchive(archive,
                        QStringLiteral("import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for name in sys.stdin.read().split('\\n'):\n"
                                       "        z.writestr(name, name)\n"),
                        {}, names.join(QLatin1Char('\n')).toUtf8());
}

// Writes an archive of 1 GiB unpacked (ZipMaxTotalBytes), its first entry "<product>_app.bin":
// "zeros" 64 deflated entries of 16 MiB of zeros, "ratio" two deflated entries of 512 MiB, each
// 64 KiB block zeros but for 400 random bytes, "random" two stored entries of 512 MiB of random
// bytes.
bool makeBulkPackage(const QString& archive, const QString& kind)
{
    return writeArchive(archive,
                        QStringLiteral("import os, sys, zipfile\n"
                                       "kind = sys.argv[2]\n"
                                       "count = 64 if kind == 'zeros' else 2\n"
                                       "size = (1 << 30) // count\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    for i in range(count):\n"
                                       "        name = sys.argv[3] + '_app.bin' if i == 0 else 'fill_%02d.dat' % i\n"
                                       "        if kind == 'zeros':\n"
                                       "            z.writestr(name, bytes(size), zipfile.ZIP_DEFLATED)\n"
                                       "        elif kind == 'ratio':\n"
                                       "            block = bytes(65536 - 400)\n"
                                       "            blocks = size // 65536\n"
                                       "            data = b''.join(os.urandom(400) + block for _ in range(blocks))\n"
                                       "            z.writestr(name, data, zipfile.ZIP_DEFLATED)\n"
                                       "        else:\n"
                                       "            z.writestr(name, os.urandom(size), zipfile.ZIP_STORED)\n"),
                        {kind, Product}, QByteArray());
}

struct Shape {
    QString name;
    QStringList entries;  // the package's names
    QStringList prefixes; // one `file` element each
    int rounds;
    QString bulk = QString(); // instead of `entries`: a kind of makeBulkPackage
};

QString padded(const QString& head, int length, const QString& tail, QChar fill = QLatin1Char('a'))
{
    return head + QString(length - head.size() - tail.size(), fill) + tail;
}

QString number(int i, int digits)
{
    return QStringLiteral("%1").arg(i, digits, 10, QLatin1Char('0'));
}

// `count` names of `length` characters: the first `bound` end in "x" and their number (what the
// starred prefixes bind), the others in a number of six digits; all of `fill` before, and ".bin".
QStringList names(int count, int length, int bound, QChar fill = QLatin1Char('a'))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << padded(QString(), length, (i < bound ? QStringLiteral("x") + number(i, 2) : number(i, 6)) + ".bin", fill);
    return out;
}

// A prefix of `length` characters with a star after every letter, then "x" and the file's number:
// against names of 'a' every star stays open to the name's end.
QStringList starredPrefixes(int length)
{
    QStringList out;
    for (int i = 0; i < 32; ++i)
        out << padded(QString(), length, QStringLiteral("x") + number(i, 2)).replace(QStringLiteral("aa"), QStringLiteral("a*"));
    return out;
}

// Prefixes of 255 characters, six sets of 13 ranges each after a star, then "x" and the file's
// number: against names of 'z' each character looks through every range of every set, the last
// (Y-Z) holding it only as its other case. The matcher's costliest work per step.
QStringList setPrefixes()
{
    const QString sets = QStringLiteral("*[A-BC-DE-FG-HI-JK-LM-NO-PQ-RS-TU-VW-XY-Z]").repeated(6);
    QStringList out;
    for (int i = 0; i < 32; ++i)
        out << sets + QStringLiteral("x") + number(i, 2);
    return out;
}

QByteArray catalogue(const QStringList& prefixes)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelmoFirmwareUpgrade>\n<product id=\""
                     + Product.toUtf8() + "\" version=\"4\" zipfile=\"" + ZipName.toUtf8()
                     + "\"><info><latestfw>4</latestfw></info>"
                       "<connect><baudRate>57600</baudRate></connect>";
    for (const QString& prefix : prefixes)
        xml += "<file prefix=\"" + prefix.toUtf8() + "\"/>";
    return xml + "</product>\n</VelmoFirmwareUpgrade>\n";
}

struct Outcome {
    double bestMs = 1e300;  // Install, click to return
    double stallMs = 0;     // the window's longest stall, over all rounds
    QString what;
};

Outcome failed(const QString& why)
{
    Outcome outcome;
    outcome.bestMs = 0;
    outcome.what = why;
    return outcome;
}

Outcome install(const Shape& shape)
{
    const QString folder = updateXMLManager::firmwareFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray list = catalogue(shape.prefixes);
    for (const QString& name : {QStringLiteral("firmwareUpgradeTabInfo.xml"), QStringLiteral("firmwareUpgradeTabInfoOK.xml")}) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return failed(QStringLiteral("cannot write the products list"));
    }
    const QString package = folder + QLatin1Char('/') + Product + QLatin1Char('/') + ZipName;
    if (!(shape.bulk.isEmpty() ? makePackage(package, shape.entries) : makeBulkPackage(package, shape.bulk)))
        return failed(QStringLiteral("cannot make the package"));

    QMainWindow window;
    Ui_MainUI ui;
    setUpMainForm(ui, &window);
    LastMessage dialogs;
    Dialogs::setBackend(&dialogs);
    UpdateTabControl page(&ui);
    FirmwareUpdateWin serial(&ui);
    // What the window's router does with code 1.
    QObject::connect(&page, &UpdateTabControl::FirmwareUpdateSignal, &serial, [&serial](int code) {
        if (code == 1)
            serial.slot_ui_startUpgrading();
    });
    page.setRS232Product(Product);
    ui.productCombobox->addItem(Product);
    ui.productCombobox->setCurrentText(Product);
    ui.updateOptionOne->clear();
    ui.updateOptionOne->addItem(QStringLiteral("/nonexistent/port")); // the worker ends at once

    Outcome outcome;
    for (int round = 0; round < shape.rounds; ++round) {
        dialogs.last.clear();
        ui.statusBar->clearMessage();
        ui.updatePlxInstall->setEnabled(true);
        QElapsedTimer timer;
        timer.start();
        const double stall = longestStallMs([&ui] { ui.updatePlxInstall->click(); });
        outcome.bestMs = qMin(outcome.bestMs, timer.nsecsElapsed() / 1e6);
        outcome.stallMs = qMax(outcome.stallMs, stall);
        const bool started = serial.isUpgrading();
        const int bound = serial.packageDescription().files.size();
        if (started)
            outcome.what = QStringLiteral("installed: %1 files bound, the upload started").arg(bound);
        else
            outcome.what = QStringLiteral("refused: ")
                           + (dialogs.last.isEmpty() ? ui.statusBar->currentMessage() : dialogs.last);
        while (serial.isUpgrading()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        QCoreApplication::processEvents();
    }
    Dialogs::setBackend(nullptr);
    QDir(folder).removeRecursively();
    return outcome;
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareBenchHome(home.path());
    if (::chdir("/") != 0)
        return 1;
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    SerialPortLister::setSystemPortsListed(false);
    QString only;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("only=")))
            only = arg.mid(5);
    }

    QList<Shape> shapes;
    {
        Shape real{QStringLiteral("real package (40 files, 6 plain prefixes)"), {}, {}, 5};
        const QStringList parts{"app", "dsp", "fpga", "boot", "osd", "edid"};
        for (const QString& part : parts) {
            real.prefixes << Product + QLatin1Char('_') + part;
            real.entries << QStringLiteral("fw/%1_%2_v4.2.1.bin").arg(Product, part);
        }
        for (int i = 0; real.entries.size() < 40; ++i)
            real.entries << QStringLiteral("docs/notes_%1.txt").arg(i);
        shapes << real;
    }
    shapes << Shape{QStringLiteral("reported (2,000 names of 195, 32 starred prefixes of 190)"), names(2000, 195, 32),
                    starredPrefixes(190), 1};
    shapes << Shape{QStringLiteral("entries (65,535 names of 255, 32 starred prefixes of 255)"), names(65535, 255, 32),
                    starredPrefixes(255), 1};
    const int cap = int(ZipMaxEntries);
    shapes << Shape{QStringLiteral("cap (%1 names of 255, 32 starred prefixes of 255)").arg(cap), names(cap, 255, 32),
                    starredPrefixes(255), 3};
    shapes << Shape{QStringLiteral("cap, sets (%1 names of 255, 32 prefixes of 255 holding sets of ranges)").arg(cap),
                    names(cap, 255, 32, QLatin1Char('z')), setPrefixes(), 3};
    {
        Shape plain{QStringLiteral("cap, plain (%1 names of 255, 32 plain prefixes)").arg(cap), names(cap, 255, 32), {}, 3};
        for (int i = 0; i < 32; ++i)
            plain.prefixes << plain.entries.at(i).chopped(4);
        shapes << plain;
    }
    const QStringList appPrefix{Product + QStringLiteral("_app")};
    shapes << Shape{QStringLiteral("size, zeros (1 GiB in 64 entries of 16 MiB of zeros)"), {}, appPrefix, 2,
                    QStringLiteral("zeros")};
    shapes << Shape{QStringLiteral("size, ratio (1 GiB in 2 entries of 512 MiB, each expanding some 150 times)"), {},
                    appPrefix, 2, QStringLiteral("ratio")};
    shapes << Shape{QStringLiteral("size, random (1 GiB in 2 stored entries of 512 MiB of random bytes)"), {},
                    appPrefix, 2, QStringLiteral("random")};

    for (const Shape& shape : shapes) {
        if (!only.isEmpty() && !shape.name.contains(only))
            continue;
        const Outcome outcome = install(shape);
        std::printf("%s:\n  Install took %.1f ms (best of %d); the window's longest stall %.1f ms; %s\n"
                    "  ratio against 1 s (limit / longest stall, > 1 is within): %.2f\n",
                    qPrintable(shape.name), outcome.bestMs, shape.rounds, outcome.stallMs, qPrintable(outcome.what),
                    LimitMs / qMax(outcome.stallMs, 0.001));
        std::fflush(stdout);
    }
    return 0;
}
