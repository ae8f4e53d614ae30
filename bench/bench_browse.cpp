// Browse on the Update page: the chosen package is copied into the product's folder (written,
// synced to the disk, its digest taken, earlier copies of its name looked at). What counts is how
// long the window thread is held at a time while that runs, against a limit of 100 ms, and that
// neither the stall nor the time a Browse takes grows with the copies browsed before it. Shapes:
//   - largest: a package of 256 MiB (the largest a package may be), browsed three times afresh
//     (each time another file of that size, into an empty product folder);
//   - six of one name: six different packages of 64 MiB, one name and one size, browsed in turn
//     into one folder (each copied beside the ones before, under the next free name);
//   - again: the first of those six browsed again (found as the copy made before).
// Figures: for each Browse, how long it took from the click to its return, the window's longest
// stall meanwhile, the processor time it cost (this process's, every thread) and the bytes it read;
// the ratio of the limit to the longest stall of a shape (> 1 is within). The sixth of one name
// must cost no more than CostLimit times the first (each copies a file of the same size; one that
// read the copies beside it again would cost six times as much): the program exits 1 when it
// does. Processor time, not the time taken, as a disk busy with other work lengthens the syncs.
//
//   bench_browse [only=part of a shape's name]
#include "benchhome.h"
#include "dialogs.h"
#include "mainform.h"
#include "ui_mainui.h"
#include "updatedownloadmanager.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"
#include "windowstall.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr double LimitMs = 100;
constexpr double CostLimit = 2.0;
const QString Product = QStringLiteral("Korvina");

// The file dialog answers with the path set last.
class PickedFile : public LastMessage
{
public:
    QString path(Kind, QWidget*, const QString&, const QString&, const QString&) override { return picked; }
    QString picked;
};

// A file of `size` bytes of random data (no two alike).
bool writeRandom(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// The processor time this process has had, every thread, in milliseconds.
double processorMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The bytes this process has read, as the kernel counts them (every read and pread); -1 where it
// counts none.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

struct Browse {
    double tookMs = 0;
    double stallMs = 0;
    double processorMs = 0;
    qint64 readBytes = 0;
    QString copy; // what the page's field shows after it, or the message shown
};

Browse browse(Ui_MainUI& ui, PickedFile& dialogs, const QString& file)
{
    dialogs.picked = file;
    dialogs.last.clear();
    ui.updateFilename->clear();
    Browse b;
    QElapsedTimer timer;
    const double processorBefore = processorMs();
    const qint64 readBefore = bytesRead();
    timer.start();
    b.stallMs = longestStallMs([&ui] { ui.updateBrowse->click(); });
    b.tookMs = timer.nsecsElapsed() / 1e6;
    b.processorMs = processorMs() - processorBefore;
    b.readBytes = bytesRead() - readBefore;
    b.copy = ui.updateFilename->text().isEmpty() ? QStringLiteral("refused: ") + dialogs.last
                                                 : QFileInfo(ui.updateFilename->text()).fileName();
    return b;
}

void report(const QString& shape, const QList<Browse>& browses)
{
    double longest = 0;
    std::printf("%s:\n", qPrintable(shape));
    for (int i = 0; i < browses.size(); ++i) {
        std::printf("  Browse %d took %.1f ms (processor %.1f ms, %.1f MiB read); the window's longest stall %.1f ms; "
                    "%s\n",
                    i + 1, browses[i].tookMs, browses[i].processorMs, browses[i].readBytes / 1048576.0,
                    browses[i].stallMs, qPrintable(browses[i].copy));
        longest = qMax(longest, browses[i].stallMs);
    }
    std::printf("  ratio against %.0f ms (limit / longest stall, > 1 is within): %.2f\n", LimitMs,
                LimitMs / qMax(longest, 0.001));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    QTemporaryDir source;
    if (!home.isValid() || !source.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareBenchHome(home.path());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QString only;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("only=")))
            only = arg.mid(5);
    }

    const QString folder = updateXMLManager::firmwareFolder();
    QDir().mkpath(folder);
    const QByteArray catalogue = "<!DOCTYPE VelmoFirmwareUpgrade>\n<VelmoFirmwareUpgrade><product id=\"" + Product.toUtf8()
                                 + "\" zipfile=\"Korvina_1.2.zip\"><info><latestfw>1.2</latestfw></info></product>"
                                   "</VelmoFirmwareUpgrade>\n";
    QFile list(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"));
    if (!list.open(QIODevice::WriteOnly) || list.write(catalogue) != catalogue.size())
        return 1;
    list.close();

    QMainWindow window;
    Ui_MainUI ui;
    setUpMainForm(ui, &window);
    PickedFile dialogs;
    Dialogs::setBackend(&dialogs);
    UpdateTabControl page(&ui);
    Device unit;
    unit.name = Product;
    unit.portName = QStringLiteral("USB");
    page.setUSBDevice(unit);

    const QString productFolder = folder + QLatin1Char('/') + Product;
    bool failed = false;
    if (only.isEmpty() || QStringLiteral("largest").contains(only)) {
        QList<Browse> browses;
        for (int round = 0; round < 3; ++round) {
            QDir(productFolder).removeRecursively();
            const QString file = source.filePath(QStringLiteral("Large.zip"));
            if (!writeRandom(file, updateDownloadManager::MaxPackageBytes))
                return 1;
            browses << browse(ui, dialogs, file);
            QFile::remove(file);
        }
        report(QStringLiteral("largest (256 MiB, three times afresh)"), browses);
    }
    if (only.isEmpty() || QStringLiteral("six of one name, again").contains(only)) {
        QDir(productFolder).removeRecursively();
        QList<Browse> browses;
        const QString first = source.filePath(QStringLiteral("first/Six.zip"));
        for (int i = 0; i < 6; ++i) {
            const QString file = source.filePath(QStringLiteral("%1/Six.zip").arg(i == 0 ? QStringLiteral("first") : QString::number(i)));
            QDir().mkpath(QFileInfo(file).path());
            if (!writeRandom(file, qint64(64) << 20))
                return 1;
            browses << browse(ui, dialogs, file);
        }
        report(QStringLiteral("six of one name (64 MiB each, browsed in turn into one folder)"), browses);
        // Each of the six copies a file of one size: the sixth may cost what the first did, not
        // what reading the five copies beside it again would add.
        const double cost = browses.last().processorMs / qMax(browses.first().processorMs, 0.001);
        const bool within = cost <= CostLimit;
        std::printf("  the sixth Browse's processor time against the first's: %.2f (limit %.2f): %s\n", cost,
                    CostLimit, within ? "within" : "OVER THE LIMIT");
        std::fflush(stdout);
        if (!within)
            failed = true;
        report(QStringLiteral("again (the first of the six browsed again)"), {browse(ui, dialogs, first)});
    }
    Dialogs::setBackend(nullptr);
    return failed ? 1 : 0;
}
