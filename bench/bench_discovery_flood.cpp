// The cost of a discovery flood to the program's window: the real main window (every controller,
// the device table and the product drop-down the hub fills from it) on loopback, flooded with
// discovery replies, each from a MAC never seen before, by a peer in a process of its own.
//
// The window runs on a virtual X display (an Xvfb of its own, the real xcb platform: the table and
// the drop-down are painted as on a desktop), with HOME in a temporary folder and every server
// address pointed at a closed port. Its discovery sockets listen on 127.0.0.1 and its scans go to
// 127.0.0.2, on free ports (what PLEXA_DISCOVERY_NETWORK=loopback does on the protocol's ports).
//
// Time line: the window starts and scans at once, 14 s later, then every 28 s; its first two scans
// are awaited; the idle cost is measured for 20 s; the flood starts 2 s before the window's third
// scan (so the scan's change check lists the flood's units while the flood still runs) and lasts
// `flood-seconds`; the window is then watched for `after-seconds`. Figures, each against its limit:
//  - the device table's largest row count against Discovery::MaxUnits;
//  - CPU time (getrusage, user + system, every thread of the process) during the flood and in the
//    `after-seconds` after it, as a share of one core;
//  - resident memory (/proc/self/statm) growth from the flood's start, at its peak and at the end;
//  - the longest stall of the event loop (a 20 ms timer that fires late) during and after.
// The datagrams the kernel dropped at the window's reply socket (/proc/net/udp) show whether the
// window read the whole flood. Once the flood is over, a unit appears that answers every scan: the
// time from the first scan it answers to its row in the table shows whether it waited for the
// flood's units to drop out (it should be listed at that scan's change check, 5 s later). Run it
// on a Release build; `--flood-seconds=30` shows whether the cost grows with the flood's length.
//
//   bench_discovery_flood [--flood-seconds=10] [--rate=10000] [--after-seconds=30]
//
// (`--send=PORT` runs the flooding peer; the benchmark starts it itself.)
#include "appfonts.h"
#include "benchhome.h"
#include "discovery.h"
#include "discoverydatagrams.h"
#include "discoverysim.h"
#include "mainwin.h"
#include "resources.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTableWidget>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int IdleSeconds = 20;
const int ScanPeriodMs = 28000; // after its second scan the window scans on every other tick of its 14 s timer
const int FloodLeadMs = 2000;   // the flood starts this long before a scan

// Limits the figures are held against.
const double FloodCpuLimit = 0.50;  // the window keeps half a core for everything else
const double AfterCpuLimit = 0.05;  // once the flood is over, the window is (nearly) idle again
const double MemoryLimitMb = 20.0;  // growth of resident memory, at the peak and at the end
const double StallLimitMs = 250.0;  // the longest the window may not answer

// ---- The flooding peer ------------------------------------------------------------------------

// Product names of the replies: mostly catalogue names (listed in the drop-down), one unknown.
const char* const FloodNames[] = {"Jovaris", "Caltor", "Zolmira-R", "Morvish-S", "Phantom-9"};

QByteArray floodReply(quint32 n)
{
    SimUnit unit = SimUnit::numbered(int(n & 0xFFFF));
    unit.mac[0] = 0x06; // locally administered, never a unit of the real network
    unit.mac[1] = 0xF1;
    unit.mac[2] = quint8(n >> 24);
    unit.mac[3] = quint8(n >> 16);
    unit.mac[4] = quint8(n >> 8);
    unit.mac[5] = quint8(n);
    unit.ip[2] = quint8(n >> 8);
    unit.ip[3] = quint8(n);
    unit.productName = QString::fromLatin1(FloodNames[n % (sizeof FloodNames / sizeof *FloodNames)]);
    return unit.reply();
}

// Sends `rate` replies a second for `seconds` to 127.0.0.1:port, each with a new MAC; prints the
// count sent.
int runSender(quint16 port, int seconds, int rate)
{
    QUdpSocket socket;
    const QHostAddress target(QHostAddress::LocalHost);
    const qint64 total = qint64(seconds) * rate;
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    qint64 failed = 0;
    while (sent < total) {
        const qint64 due = qMin(total, clock.nsecsElapsed() * rate / 1000000000);
        for (; sent < due; ++sent) {
            if (socket.writeDatagram(floodReply(quint32(sent)), target, port) < 0)
                ++failed;
        }
        usleep(1000);
    }
    std::printf("%lld %lld %.3f\n", sent, failed, clock.nsecsElapsed() / 1e9);
    return 0;
}

// ---- Measures ---------------------------------------------------------------------------------

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Datagrams the kernel dropped at the UDP socket bound to 127.0.0.1:port; -1 when not found.
qint64 droppedAt(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields.at(1) == local)
            return fields.last().toLongLong();
    }
    return -1;
}

quint16 freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the sampler sees while the window runs: table size, resident memory, event-loop stalls.
struct Watch {
    int largestTable = 0;
    int largestDropdown = 0;
    double peakMb = 0;
    double longestStallMs = 0;
};

struct Span {
    double cpu = 0;
    double seconds = 0;
    double share() const { return seconds > 0 ? cpu / seconds : 0; }
};

// The debug lines are made as in the program, counted, and not printed; warnings still are.
int debugLines = 0;
void countDebugLines(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        ++debugLines;
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void ratioLine(const char* what, double value, double limit, const char* unit, const char* note)
{
    std::printf("ratio %.3f = %s %.3g %s / limit %.3g %s%s (goal <= 1.0)\n", value / limit, what, value, unit, limit,
                unit, note);
}

} // namespace

int main(int argc, char* argv[])
{
    int floodSeconds = 10;
    int rate = 10000;
    int afterSeconds = 30;
    int sendPort = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const QByteArray value = arg.mid(arg.indexOf('=') + 1);
        if (arg.startsWith("--flood-seconds="))
            floodSeconds = value.toInt();
        else if (arg.startsWith("--rate="))
            rate = value.toInt();
        else if (arg.startsWith("--after-seconds="))
            afterSeconds = value.toInt();
        else if (arg.startsWith("--send="))
            sendPort = quint16(value.toUInt());
    }
    if (sendPort) {
        QCoreApplication app(argc, argv);
        return runSender(quint16(sendPort), floodSeconds, rate);
    }

    QByteArray display;
    const pid_t xvfb = startXvfb(&display);
    if (xvfb < 0) {
        std::printf("Xvfb could not be started (apt-get install xvfb)\n");
        return 1;
    }
    char homeTemplate[] = "/tmp/bench_discovery_flood-XXXXXX";
    const QString home = QString::fromLocal8Bit(mkdtemp(homeTemplate));
    prepareBenchHome(home);
    setenv("HOME", homeTemplate, 1);
    setenv("DISPLAY", display.constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("PLEXA_SERVER", "http://127.0.0.1:9", 1);

    int status = 1;
    {
        QApplication app(argc, argv);
        qInstallMessageHandler(countDebugLines);
        initPlexaResources();
        installApplicationFonts();
        TimeScale::setFactor(1.0);
        const quint16 requestPort = freePort();
        const quint16 replyPort = freePort();
        DiscoveryNetwork::setCurrent(DiscoveryNetwork::loopback(requestPort, replyPort));

        // The window's scans, heard where the units would hear them.
        QUdpSocket scanEar;
        QList<qint64> scanTimes; // ms since start, one per scan (its two copies arrive together)
        QElapsedTimer clock;
        clock.start();
        // The unit that appears after the flood answers from the scan ear's socket, as a unit would.
        const SimUnit newcomer = SimUnit::numbered(7);
        bool floodOver = false;
        qint64 newcomerFirstScan = -1; // ms since start
        qint64 newcomerListed = -1;
        scanEar.bind(QHostAddress(QStringLiteral("127.0.0.2")), requestPort, QUdpSocket::ShareAddress);
        QObject::connect(&scanEar, &QUdpSocket::readyRead, [&] {
            while (scanEar.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = scanEar.receiveDatagram();
                const qint64 now = clock.elapsed();
                if (datagram.data().startsWith(char(DiscoveryProtocol::ScanRequest))
                    && (scanTimes.isEmpty() || now - scanTimes.last() > 1000)) {
                    scanTimes.append(now);
                    if (floodOver) {
                        if (newcomerFirstScan < 0)
                            newcomerFirstScan = now;
                        scanEar.writeDatagram(newcomer.reply(), QHostAddress(QHostAddress::LocalHost), replyPort);
                    }
                }
            }
        });

        MainWin window;
        window.show();
        Ui_MainUI* ui = window.form();

        Watch watch;
        QElapsedTimer tick;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            watch.longestStallMs = qMax(watch.longestStallMs, tick.nsecsElapsed() / 1e6 - 20.0);
            tick.restart();
            watch.largestTable = qMax(watch.largestTable, ui->tableWidget->rowCount());
            watch.largestDropdown = qMax(watch.largestDropdown, ui->productCombobox->count());
            watch.peakMb = qMax(watch.peakMb, residentMb());
        });

        QDeadlineTimer twoScans(40000);
        while (scanTimes.size() < 2 && !twoScans.hasExpired())
            runFor(50);
        if (scanTimes.size() < 2) {
            std::printf("the window did not scan twice within 40 s\n");
        } else {
            const qint64 floodAt = scanTimes.last() + ScanPeriodMs - FloodLeadMs;
            runFor(int(qMax<qint64>(0, floodAt - IdleSeconds * 1000 - clock.elapsed())));
            Span idle;
            double cpu = cpuSeconds();
            runFor(IdleSeconds * 1000);
            idle = {cpuSeconds() - cpu, IdleSeconds};
            runFor(int(qMax<qint64>(0, floodAt - clock.elapsed())));

            const double startMb = residentMb();
            const int linesBefore = debugLines;
            const int tableBefore = ui->tableWidget->rowCount();
            watch.peakMb = startMb;
            tick.start();
            sampler.start(20);

            QProcess sender;
            sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            Span flood;
            cpu = cpuSeconds();
            QElapsedTimer floodClock;
            floodClock.start();
            const qint64 floodStart = clock.elapsed();
            sender.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--send=%1").arg(replyPort), QStringLiteral("--flood-seconds=%1").arg(floodSeconds),
                          QStringLiteral("--rate=%1").arg(rate)});
            QEventLoop senderLoop;
            QObject::connect(&sender, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &senderLoop,
                             &QEventLoop::quit);
            QObject::connect(&sender, &QProcess::errorOccurred, &senderLoop, &QEventLoop::quit);
            if (sender.state() != QProcess::NotRunning)
                senderLoop.exec();
            flood = {cpuSeconds() - cpu, floodClock.nsecsElapsed() / 1e9};
            const QList<QByteArray> report = sender.readAllStandardOutput().simplified().split(' ');
            floodOver = true;
            QTimer newcomerWatch; // a few times a second: finding a row costs a pass over the table
            QObject::connect(&newcomerWatch, &QTimer::timeout, [&] {
                if (newcomerListed < 0 && !ui->tableWidget->findItems(newcomer.macText(), Qt::MatchExactly).isEmpty())
                    newcomerListed = clock.elapsed();
            });
            newcomerWatch.start(250);
            const double floodStallMs = watch.longestStallMs;
            const int floodTable = watch.largestTable;
            const double floodPeakMb = watch.peakMb;
            const qint64 droppedInFlood = droppedAt(replyPort);
            const int floodLines = debugLines - linesBefore;

            watch.longestStallMs = 0;
            Span after;
            cpu = cpuSeconds();
            runFor(afterSeconds * 1000);
            after = {cpuSeconds() - cpu, double(afterSeconds)};
            const double endMb = residentMb();
            const int afterLines = debugLines - linesBefore - floodLines;
            sampler.stop();

            if (report.size() < 3 || sender.exitCode() != 0) {
                std::printf("the flooding peer failed\n");
            } else {
                const qint64 sent = report.at(0).toLongLong();
                QStringList scans;
                for (qint64 at : scanTimes)
                    scans.append(QString::number((at - floodStart) / 1000.0, 'f', 1));
                std::printf("flood: %lld replies with new MACs in %.1f s (%.0f a second; %lld refused by the loopback "
                            "socket), to the window's reply port on 127.0.0.1; %lld dropped by the kernel at the "
                            "window's socket (its receive buffer was full)\n",
                            sent, report.at(2).toDouble(), sent / report.at(2).toDouble(),
                            report.at(1).toLongLong(), droppedInFlood);
                std::printf("the window's scans, seconds from the flood's start: %s\n", qPrintable(scans.join(", ")));
                std::printf("device table: %d rows before, %d at most during the flood, %d at most in all, %d at the "
                            "end; product drop-down: %d entries at most\n",
                            tableBefore, floodTable, watch.largestTable, ui->tableWidget->rowCount(),
                            watch.largestDropdown);
                if (newcomerFirstScan < 0)
                    std::printf("the unit that appears after the flood: no scan after the flood within %d s\n", afterSeconds);
                else if (newcomerListed < 0)
                    std::printf("the unit that appears after the flood: answered the scan at %.1f s, not listed by %d s\n",
                                (newcomerFirstScan - floodStart) / 1000.0, afterSeconds);
                else
                    std::printf("the unit that appears after the flood: answered the scan at %.1f s, listed %.1f s later "
                                "(the change check runs 5 s after a scan)\n",
                                (newcomerFirstScan - floodStart) / 1000.0, (newcomerListed - newcomerFirstScan) / 1000.0);
                std::printf("CPU: idle %.1f %% of one core (%d s before the flood), during the flood %.1f %% "
                            "(%.2f s in %.1f s), after it %.1f %% (%.2f s in %d s)\n",
                            100 * idle.share(), IdleSeconds, 100 * flood.share(), flood.cpu, flood.seconds,
                            100 * after.share(), after.cpu, afterSeconds);
                std::printf("resident memory: %.1f MB at the flood's start, %.1f MB at the peak, %.1f MB at the end\n",
                            startMb, qMax(floodPeakMb, watch.peakMb), endMb);
                std::printf("debug log: %d lines during the flood, %d after it\n", floodLines, afterLines);
                std::printf("longest event-loop stall: %.0f ms during the flood, %.0f ms after it\n", floodStallMs,
                            watch.longestStallMs);
                ratioLine("device table's largest row count", watch.largestTable, Discovery::MaxUnits, "rows",
                          " (Discovery::MaxUnits)");
                ratioLine("CPU during the flood", 100 * flood.share(), 100 * FloodCpuLimit, "% of a core", "");
                ratioLine("CPU in the after-flood window", 100 * after.share(), 100 * AfterCpuLimit, "% of a core",
                          "");
                ratioLine("resident memory growth at the peak", qMax(floodPeakMb, watch.peakMb) - startMb,
                          MemoryLimitMb, "MB", "");
                ratioLine("resident memory growth at the end", endMb - startMb, MemoryLimitMb, "MB", "");
                ratioLine("longest event-loop stall", qMax(floodStallMs, watch.longestStallMs), StallLimitMs, "ms", "");
                status = 0;
            }
        }
        window.close();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    QDir(QString::fromLocal8Bit(homeTemplate)).removeRecursively();
    return status;
}
