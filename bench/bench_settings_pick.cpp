// Product picks on the Update page with a settings file at the read bounds (4 MiB, close to the
// XML guard's 100,000 nodes). Each pick runs the page's setter as the hub calls it (the product's
// versions and notes from the products XML, its download record and whether its package stands,
// the page's state), then the work the pick leaves to the event loop (the products XML check it
// starts: here refused at once by a closed port, after which the page shows the last check from
// the settings file); a file dialog's start folder is timed as a pick of its own. Shapes of the
// settings file:
//   - download records: "lastdownloadedfw" holding as many records of this version's form as the
//     bounds let through, the picked product's last;
//   - small elements: one element holding 99,800 empty elements (few bytes, the most nodes);
//   - one large text: one element holding a text of 4 MiB (the most bytes, few nodes).
// Figures: the start-up (the page's start-up check: the time, the peak memory above the memory
// before it and the memory it keeps), then for each pick the time the window's thread spent on it
// (the setter, and the longest stall of the work it left to the event loop) and the memory it took
// (the peak resident memory during the pick above the memory before it, freed memory handed back
// first); beside each time, the processor time of the calls (steadier on a busy machine). Ratios
// against 100 ms and 20 MB; exits 1 when a pick is over either. Last, not a pick:
// the write of the time of the check that a pick starts, which the page makes when the check
// succeeds (online), shown against the same limit.
//
//   bench_settings_pick [only=part of a shape's name]
#include "benchhome.h"
#include "device.h"
#include "dialogs.h"
#include "mainform.h"
#include "myxmlmanager.h"
#include "ui_mainui.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"
#include "windowstall.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr double LimitMs = 100;
constexpr double LimitMb = 20;
constexpr qint64 Cap = 4 * 1024 * 1024;
constexpr int NodeBudget = 99800;
const QString Product = QStringLiteral("Korvina");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in MB.
double statusMb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts a new peak of the resident memory at what is resident now, freed memory handed back first.
bool resetPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figure
{
    QString name;
    double ms = 0;     // the longest the window's thread was held: the step, or a stall after it
    double stepMs = 0; // the step itself
    double cpuMs = 0;  // the processor time of the step (this process's): steadier on a busy machine
    double mb = 0;
};

double processorMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs `step` (and then the event loop for `settleMs`): the longest the window's thread was held
// meanwhile, and the memory the step took above what was resident before it.
Figure measure(const QString& name, const std::function<void()>& step, int settleMs)
{
    Figure f;
    f.name = name;
    const bool peaks = resetPeak();
    const double before = statusMb("VmRSS:");
    f.ms = longestStallMs([&] {
        QElapsedTimer clock;
        clock.start();
        const double cpu = processorMs();
        step();
        f.cpuMs = processorMs() - cpu;
        f.stepMs = clock.nsecsElapsed() / 1e6;
        if (settleMs > 0)
            runFor(settleMs);
    });
    f.mb = peaks ? statusMb("VmHWM:") - before : -1;
    return f;
}

// The settings file as the program writes it (so that a write keeps its size): the update elements
// and the picked product's download record, with `bulk` (elements of no other use) before the
// record.
QByteArray settingsFile(const QByteArray& bulk, const QByteArray& record)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE data>\n<data>\n    <update>\n"
           "        <startcheck>disabled</startcheck>\n        <lastchecked>Mon Mar 4 10:00:00 2024</lastchecked>\n"
           "    </update>\n    <lastSavedDirectory>/srv/edid</lastSavedDirectory>\n"
        + bulk + "    <lastdownloadedfw>\n" + record + "    </lastdownloadedfw>\n</data>\n";
}

QByteArray recordOf(const QString& id, const DownloadRecord& r)
{
    return "        <product file=\"" + r.file.toUtf8() + "\" id=\"" + id.toUtf8() + "\" inode=\""
        + QByteArray::number(r.inode) + "\" modified=\"" + QByteArray::number(r.modifiedNs) + "\" sha256=\"" + r.sha256
        + "\" size=\"" + QByteArray::number(r.size) + "\" zipfile=\"" + r.zipfile.toUtf8()
        + "\">\n            <info>\n                <latestfw>" + r.version.toUtf8()
        + "</latestfw>\n            </info>\n        </product>\n";
}

struct Shape
{
    const char* name;
    // The elements before the picked product's record; `record` is that record.
    std::function<QByteArray(const QByteArray& record)> content;
};

QVector<Shape> shapes()
{
    return {
        {"download records: \"lastdownloadedfw\" as full as the bounds let it be",
         [](const QByteArray& record) {
             // Each record is 11 nodes (the element, 7 attributes, info, latestfw, its text).
             QByteArray records;
             DownloadRecord other;
             // Names long enough that the bounds of bytes and of nodes are reached together.
             other.zipfile = QStringLiteral("Other_%1_1.0.zip").arg(QString(70, QLatin1Char('o')));
             other.file = other.zipfile;
             other.version = QStringLiteral("1.0");
             other.size = 123456789;
             other.sha256 = QByteArray(64, 'a');
             other.modifiedNs = 1700000000123456789;
             other.inode = 987654321;
             const int head = 12; // the nodes around the list
             for (int i = 0; (i + 2) * 11 + head < NodeBudget && records.size() + 2 * record.size() < Cap - 4096; ++i)
                 records += recordOf(QStringLiteral("Product %1").arg(i), other);
             return settingsFile(QByteArray(), records + record);
         }},
        {"small elements: 99,800 empty elements in one",
         [](const QByteArray& record) {
             return settingsFile("    <kept>\n" + QByteArray("        <n/>\n").repeated(NodeBudget - 40) + "    </kept>\n",
                                 record);
         }},
        {"one large text: 4 MiB in one element",
         [](const QByteArray& record) {
             const QByteArray frame = settingsFile("    <kept></kept>\n", record);
             return settingsFile("    <kept>" + QByteArray(int(Cap - frame.size() - 64), 'k') + "</kept>\n", record);
         }},
    };
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The products XML check a pick starts is refused at once: nothing listens on port 1.
    qputenv("PLEXA_SERVER", "http://127.0.0.1:1");
    prepareBenchHome(home.path());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QString only;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("only=")))
            only = arg.mid(5);
    }
    NoDialogs answers;
    Dialogs::setBackend(&answers);

    const QString folder = updateXMLManager::firmwareFolder();
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
              "<!DOCTYPE VelmoFirmwareUpgrade>\n<VelmoFirmwareUpgrade>\n"
              " <product id=\"Korvina\" version=\"1.2\" zipfile=\"Korvina_1.2.zip\"><info><latestfw>1.2</latestfw>"
              "<fwprefix>KVM_</fwprefix></info><notes>Fixes the link.</notes></product>\n"
              " <product id=\"Kalvisk\" zipfile=\"Kalvisk_2.zip\"><info><latestfw>2.0</latestfw></info></product>\n"
              " <product id=\"Palomir\" zipfile=\"Palomir_3.zip\"><info><latestfw>3.1</latestfw></info></product>\n"
              " <product id=\"Cavrosh\" zipfile=\"Cavrosh_4.zip\"><info><latestfw>4</latestfw></info>"
              "<instructions>Hold the button.</instructions><notes>Faster.</notes></product>\n"
              " <product id=\"Caltor\" zipfile=\"Caltor_5.zip\"><info><latestfw>5</latestfw></info></product>\n"
              "</VelmoFirmwareUpgrade>\n");
    // The picked product's package, downloaded: its record describes it.
    const QString package = folder + QStringLiteral("/Korvina/Korvina_1.2.zip");
    writeFile(package, QByteArray(4096, 'z'));
    DownloadRecord download;
    download.zipfile = QStringLiteral("Korvina_1.2.zip");
    download.file = download.zipfile;
    download.version = QStringLiteral("1.2");
    download.sha256 = QByteArray(64, '0');
    if (!download.describeFile(package))
        return 1;
    const QByteArray record = recordOf(Product, download);

    QMainWindow window;
    Ui_MainUI ui;
    setUpMainForm(ui, &window);

    double worstMs = 0;
    double worstMb = 0;
    for (const Shape& shape : shapes()) {
        if (!QString::fromUtf8(shape.name).contains(only))
            continue;
        const QByteArray content = shape.content(record);
        writeFile(myXMLManager::settingsFilePath(), content);
        std::printf("%s (%.2f MiB)\n", shape.name, content.size() / 1048576.0);
        std::fflush(stdout);

        UpdateTabControl* page = nullptr;
        malloc_trim(0);
        const double resident = statusMb("VmRSS:");
        const Figure start = measure(QStringLiteral("start-up (the page made, its start-up check)"), [&] {
            page = new UpdateTabControl(&ui);
            page->startupUpdatesCheck();
        }, 300);
        malloc_trim(0);
        std::printf("  %s: %.1f ms (the calls themselves %.1f ms, processor %.1f ms), memory +%.1f MB at the peak, "
                    "+%.1f MB kept\n",
                    qPrintable(start.name), start.ms, start.stepMs, start.cpuMs, start.mb, statusMb("VmRSS:") - resident);

        Device usb;
        usb.name = Product;
        usb.portName = QStringLiteral("USB");
        _Device unit;
        unit.productName = Product;
        unit.firmwareVersion = QStringLiteral("1.1");
        const QVector<QPair<QString, std::function<void()>>> picks{
            {QStringLiteral("USB unit Korvina (downloaded)"), [&] { page->setUSBDevice(usb); }},
            {QStringLiteral("network unit Korvina"), [&] { page->setIPProduct(&unit); }},
            {QStringLiteral("RS-232 model Kalvisk"), [&] { page->setRS232Product(QStringLiteral("Kalvisk")); }},
            {QStringLiteral("model not connected, Palomir"), [&] { page->setOfflineDevice(QStringLiteral("Palomir")); }},
            {QStringLiteral("second page, Cavrosh"), [&] { page->setUSBProduct(QStringLiteral("Cavrosh")); }},
            {QStringLiteral("second page, Caltor"), [&] { page->setCALTORDevice(QStringLiteral("Caltor")); }},
            {QStringLiteral("USB unit Korvina again"), [&] { page->setUSBDevice(usb); }},
            {QStringLiteral("a file dialog's start folder"), [] { myXMLManager::getLastSavedDirectory(); }},
        };
        for (const auto& pick : picks) {
            // The pick itself, then what it left to the event loop (the check it started).
            const Figure f = measure(pick.first, pick.second, 300);
            std::printf("  pick, %s: %.1f ms (ratio %.3f; the call itself %.1f ms, processor %.1f ms), memory +%.1f MB "
                        "(ratio %.3f)\n",
                        qPrintable(f.name), f.ms, f.ms / LimitMs, f.stepMs, f.cpuMs, f.mb, f.mb / LimitMb);
            worstMs = qMax(worstMs, f.ms);
            worstMb = qMax(worstMb, f.mb);
        }
        updateXMLManager settings(nullptr);
        const QString now = QDateTime::currentDateTime().toString(Qt::TextDate);
        const Figure check = measure(QStringLiteral("the time of a successful check written"),
                                     [&] { settings.setLastChecked(now); }, 0);
        std::printf("  not a pick, %s: %.1f ms (ratio %.3f; processor %.1f ms), memory +%.1f MB (ratio %.3f)%s\n",
                    qPrintable(check.name), check.ms, check.ms / LimitMs, check.cpuMs, check.mb, check.mb / LimitMb,
                    settings.getLastChecked() == now ? "" : " (NOT WRITTEN)");
        std::fflush(stdout);
        delete page;
    }
    Dialogs::setBackend(nullptr);
    std::printf("worst pick: %.1f ms (ratio %.3f of %.0f ms), memory +%.1f MB (ratio %.3f of %.0f MB)\n", worstMs,
                worstMs / LimitMs, LimitMs, worstMb, worstMb / LimitMb, LimitMb);
    return worstMs <= LimitMs && worstMb <= LimitMb ? 0 : 1;
}
