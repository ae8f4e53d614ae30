// Install of a serial firmware package, the whole of the window thread's work from the Update
// page's Install to the upload worker's start: the page unpacks the package and looks for its
// firmware file, the serial firmware page unpacks it again into its own folder, reads the product's
// package description and binds each `file` prefix to one name of the unpacked folder. The
// packages are made by Python's zipfile, with HOME in a temporary folder and the current folder
// "/" (the ZIP reader counts the current folder into a name's length: names of 255 characters
// then pass). Shapes:
//   - real: a package of 40 files, 6 of them bound by plain prefixes;
//   - issue: 2,000 entries of 195-character names against 32 starred prefixes of 190 characters,
//     each prefix matching one name;
//   - entries: as many entries as an archive's directory can count (65,535), names of 255
//     characters, 32 starred prefixes of 255 characters;
//   - cap: as many entries as the ZIP reader takes, names of 255 characters against 32 prefixes
//     of 255 characters with a star after every letter: the most steps a match can take;
//   - cap, sets: the same against prefixes of sets of 13 ranges each: the costliest steps;
//   - cap, plain: the same entries against 32 plain prefixes, each matching one name: a package
//     at the reader's limits that binds its files is installed.
// Figures: the time Install held the window thread (best of the rounds), what became of the
// install (the files bound and the worker started, or the message the user was shown), and the
// ratio against 1 s.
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

#include <cstdio>
#include <unistd.h>

namespace {

constexpr double LimitMs = 1000;
const QString Product = QStringLiteral("Kalvisk");
const QString ZipName = QStringLiteral("Kalvisk_4.zip");

// Every message box answered at once; the last one's text kept.
class LastMessage : public NoDialogs
{
public:
    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        last = text;
        return NoDialogs::message(kind, parent, title, text, buttons, defaultButton);
    }
    QString last;
};

// Writes `names` (each entry holding its own name) as a ZIP archive with Python's zipfile.
bool makePackage(const QString& archive, const QStringList& names)
{
    QDir().mkpath(QFileInfo(archive).path());
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    for name in sys.stdin.read().split('\\n'):\n"
                                 "        z.writestr(name, name)\n"),
                  archive});
    if (!python.waitForStarted(30000))
        return false;
    python.write(names.join(QLatin1Char('\n')).toUtf8());
    python.closeWriteChannel();
    return python.waitForFinished(600000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

struct Shape {
    QString name;
    QStringList entries;  // the package's names
    QStringList prefixes; // one `file` element each
    int rounds;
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
    double bestMs = 1e300;
    double worstMs = 0;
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
    if (!makePackage(folder + QLatin1Char('/') + Product + QLatin1Char('/') + ZipName, shape.entries))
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
        ui.updatePlxInstall->click();
        const double ms = timer.nsecsElapsed() / 1e6;
        outcome.bestMs = qMin(outcome.bestMs, ms);
        outcome.worstMs = qMax(outcome.worstMs, ms);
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
    shapes << Shape{QStringLiteral("issue (2,000 names of 195, 32 starred prefixes of 190)"), names(2000, 195, 32),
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

    for (const Shape& shape : shapes) {
        if (!only.isEmpty() && !shape.name.contains(only))
            continue;
        const Outcome outcome = install(shape);
        std::printf("%s:\n  window held %.1f ms (best of %d; longest %.1f ms); %s\n"
                    "  ratio against 1 s (limit / ours, > 1 is within): %.2f\n",
                    qPrintable(shape.name), outcome.bestMs, shape.rounds, outcome.worstMs, qPrintable(outcome.what),
                    LimitMs / outcome.bestMs);
        std::fflush(stdout);
    }
    return 0;
}
