// Hostile files through the program itself: the real main window on a virtual X display (an
// Xvfb of its own, the xcb platform), with HOME in a temporary folder and every server address
// pointed at a server of the benchmark's own on loopback. Each scenario runs in a process of its
// own, so its peak memory is its own:
//   - clean: nothing planted (the floor the others are read against);
//   - appcast: the appcast the server sends is items nested 31 deep with versions nested inside
//     them around one text of the size cap;
//   - statistics: the statistics file holds consent, a send that is due and one list of products
//     at the size cap; the server takes the post with 200, after which the program settles it;
//   - audio catalogue: the per-user audio catalogue has its entries and sampling rates nested 31
//     deep around 4 MiB of commas; it is read before the first paint;
//   - settings: the settings file has its last check nested 31 deep around the size cap; the
//     update page's "Check at Startup" is clicked twice (each click edits the file, and reads it
//     again for the state it shows);
//   - EDID editor: hostile catalogues (names as long as a user can type, as many as fit; a
//     chromaticity name of 4 MiB; 31 nested chromaticity sets; 31 nested timings around the size
//     cap; as many entries as the guard's node cap lets through), then "New" answered "No" and the
//     timing, audio and chromaticity drop-downs opened.
// Figures: the time to the first paint (what a planted file adds to it is held against 1 s), the
// longest the window thread did not answer (a 20 ms timer that fired late) from the first paint
// until the scenario's work is over and 5 s more, the time of each user step (a click, New, each
// drop-down's opening), and the peak resident memory. The ratios are against 1 s and 400 MB.
//
//   bench_hostile_window [only=part of a scenario's name]
#include "appcast.h"
#include "appfonts.h"
#include "benchhome.h"
#include "dialogs.h"
#include "hostilexml.h"
#include "mainwin.h"
#include "myxmlmanager.h"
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
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double LimitMs = 1000;
constexpr double LimitMb = 400;
constexpr int Cap = 4 * 1024 * 1024 - 64;

// Set once the appcast check has ended, whatever its outcome.
bool appcastChecked = false;

using HostileXml::capText;
using HostileXml::nested;

QByteArray nestedAroundCap(const QByteArray& head, const QByteArray& open, const QByteArray& close, int levels,
                           const QByteArray& tail, const QByteArray& unit)
{
    const int other = head.size() + tail.size() + levels * (open.size() + close.size());
    return head + nested(open, capText(other, unit, Cap), close, levels) + tail;
}

// ---- The server: GETs of the appcast answered with the planted feed, everything else 404;
// posts answered 200. It runs on a thread of its own, so its work is not the window's.
class Server : public QTcpServer
{
public:
    QByteArray appcast;

    void onConnection()
    {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& in = m_in[socket];
        in += socket->readAll();
        const int end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        int length = 0;
        for (const QByteArray& line : in.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (in.size() < end + 4 + length)
            return;
        const bool feed = in.startsWith("GET /Download/PlexaT/appcast.xml") && !appcast.isEmpty();
        const bool post = in.startsWith("POST ");
        m_in.remove(socket);
        if (feed)
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: "
                          + QByteArray::number(appcast.size()) + "\r\nConnection: close\r\n\r\n" + appcast);
        else
            socket->write(post ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                               : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }
    QHash<QTcpSocket*, QByteArray> m_in;
};

class ServerThread
{
public:
    explicit ServerThread(const QByteArray& appcast)
    {
        m_thread.start();
        m_server = new Server;
        m_server->appcast = appcast;
        m_server->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_server,
            [this] {
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, &Server::onConnection);
                m_server->listen(QHostAddress::LocalHost);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QThread m_thread;
    Server* m_server = nullptr;
    quint16 m_port = 0;
};

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

struct Step
{
    QString name;
    double ms = 0;
};

struct Outcome
{
    double firstPaintMs = -1;
    double stallMs = 0;
    double peakMb = 0;
    QVector<Step> steps;
    QString note;
};

struct Scenario
{
    const char* name;
    std::function<void(const QString& home)> plant; // before the window exists
    QByteArray appcast;
    // After the first paint: the scenario's work; true once it is over (asked every 100 ms, for at
    // most 60 s). The steps it times go into the outcome.
    std::function<bool(Ui_MainUI*, Outcome*)> work;
};

void selectTab(QTabWidget* tabs, QWidget* inside)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(inside) || tabs->widget(i) == inside)
            tabs->setCurrentIndex(i);
    }
}

// Opens `box`'s list as a click would and times it until the list has been painted.
Step openDropdown(Ui_MainUI* ui, QComboBox* box, const QString& name)
{
    selectTab(ui->tabWidget, box);
    selectTab(ui->managementTabs, box);
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    box->showPopup();
    QCoreApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    box->hidePopup();
    return {QStringLiteral("open the %1 drop-down (%2 items)").arg(name).arg(box->count()), ms};
}

QVector<Scenario> scenarios()
{
    const QByteArray rssHead =
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
    const auto catalogue = [](const QString& home, const QString& name, const QByteArray& xml) {
        writeFile(home + QStringLiteral("/VelmoPlexaT/") + name, xml);
    };
    const auto settle = [](Ui_MainUI*, Outcome*) { return !myXMLManager::isSendingStatistics(); };
    const auto editor = [](Ui_MainUI* ui, Outcome* out) {
        selectTab(ui->tabWidget, ui->newEDID);
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        ui->newEDID->click();
        QCoreApplication::processEvents();
        out->steps.append({QStringLiteral("New, answered No"), clock.nsecsElapsed() / 1e6});
        out->steps.append(openDropdown(ui, ui->timingDropdown, QStringLiteral("timing")));
        out->steps.append(openDropdown(ui, ui->audioDropdown, QStringLiteral("audio")));
        out->steps.append(openDropdown(ui, ui->chromaticityDropdown, QStringLiteral("chromaticity")));
        return true;
    };
    const auto toggleStartupCheck = [](Ui_MainUI* ui, Outcome* out) {
        selectTab(ui->tabWidget, ui->updateToggleStartupCheck);
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            ui->updateToggleStartupCheck->click();
            QCoreApplication::processEvents();
            out->steps.append({QStringLiteral("click %1").arg(ui->updateToggleStartupCheck->text()), clock.nsecsElapsed() / 1e6});
        }
        return true;
    };
    // The names of each catalogue as long as its reader takes them (the longest a user can type), as
    // many as fit in the size cap.
    const auto longNames = [](const QByteArray& root, const QByteArray& entry, const QByteArray& rest) {
        QByteArray xml = "<" + root + ">";
        for (int i = 0; xml.size() < Cap - 40000; ++i)
            xml += "<" + entry + "><name>" + QByteArray::number(i) + QByteArray(32760, 'n') + "</name>" + rest + "</" + entry + ">";
        return xml + "</" + root + ">";
    };
    // `count` entries in one root element, each "#" of `entry` replaced by the entry's number.
    const auto entries = [](const QByteArray& root, int count, const QByteArray& entry) {
        QByteArray xml = "<" + root + ">";
        for (int i = 0; i < count; ++i)
            xml += QByteArray(entry).replace('#', QByteArray::number(i));
        return xml + "</" + root + ">";
    };
    return {
        {"clean", [](const QString&) {}, QByteArray(), [](Ui_MainUI*, Outcome*) { return true; }},
        {"settings: the last check nested 31 deep around the cap; Check at Startup clicked twice",
         [](const QString& home) {
             writeFile(home + QStringLiteral("/VelmoFWUpgrade/VelmoPersistent.xml"),
                       nestedAroundCap("<data><update><startcheck>enabled</startcheck>", "<lastchecked><update>",
                                       "</update></lastchecked>", 30, "</update></data>", "d"));
         },
         QByteArray(), toggleStartupCheck},
        {"EDID editor: catalogues of names as long as a user can type",
         [catalogue, longNames](const QString& home) {
             catalogue(home, QStringLiteral("timings.xml"),
                       longNames("timings", "timing", "<type>Custom</type><hActive>1920</hActive><vActive>1080</vActive>"));
             catalogue(home, QStringLiteral("audio.xml"), longNames("audioFormats", "audioFormat", "<type>Linear PCM</type>"));
             catalogue(home, QStringLiteral("chromaticity.xml"), longNames("chromaticities", "chromaticity", ""));
         },
         QByteArray(), editor},
        {"appcast: items and versions nested 31 deep around the cap", [](const QString&) {},
         nestedAroundCap(rssHead, "<item><sparkle:version>", "</sparkle:version></item>", 31, "</channel></rss>", "1."),
         [](Ui_MainUI*, Outcome*) { return appcastChecked; }},
        {"statistics: a list at the cap, a send due",
         [](const QString& home) {
             const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>\n<DataSheet><acceptance>"
                                     "yes</acceptance><id>{0}</id><lastSent>0</lastSent><data><products>";
             const QByteArray tail = "</products></data></DataSheet>\n";
             QByteArray items;
             for (int i = 0; items.size() < Cap - head.size() - tail.size() - 16; ++i)
                 items += (i ? "," : "") + QByteArray("P") + QByteArray::number(i);
             writeFile(home + QStringLiteral("/VelmoPlexaT/VelmoPlexa-T-Stat.xml"), head + items + tail);
         },
         QByteArray(), settle},
        {"audio catalogue: entries and rates nested 31 deep around 4 MiB of commas",
         [catalogue](const QString& home) {
             catalogue(home, QStringLiteral("audio.xml"),
                       nestedAroundCap("<audioFormats>", "<audioFormat><samplingFreqs>", "</samplingFreqs></audioFormat>",
                                       31, "</audioFormats>", ","));
         },
         QByteArray(), [](Ui_MainUI*, Outcome*) { return true; }},
        {"EDID editor: a chromaticity name of 4 MiB",
         [catalogue](const QString& home) {
             catalogue(home, QStringLiteral("chromaticity.xml"),
                       nestedAroundCap("<chromaticities><chromaticity><name>", "", "", 0,
                                       "</name></chromaticity></chromaticities>", "n"));
         },
         QByteArray(), editor},
        {"EDID editor: 31 nested chromaticity sets",
         [catalogue](const QString& home) {
             catalogue(home, QStringLiteral("chromaticity.xml"),
                       nestedAroundCap("<chromaticities>", "<chromaticity><name>", "</name></chromaticity>", 31,
                                       "</chromaticities>", "n"));
         },
         QByteArray(), editor},
        // The guard's node cap holds 99,990 entries of one node each (all with one display name), or
        // 19,990 with a name and a width of their own (the width filter as long as the list).
        {"EDID editor: a timing catalogue at the guard's limits (99,990 entries)",
         [catalogue, entries](const QString& home) {
             catalogue(home, QStringLiteral("timings.xml"), entries("timings", 99990, "<timing/>"));
         },
         QByteArray(), editor},
        {"EDID editor: a timing catalogue at the guard's limits (19,990 names and widths)",
         [catalogue, entries](const QString& home) {
             catalogue(home, QStringLiteral("timings.xml"),
                       entries("timings", 19990, "<timing><name>Wall #</name><hActive>#</hActive></timing>"));
         },
         QByteArray(), editor},
        {"EDID editor: audio and chromaticity catalogues at the guard's limits (99,990 entries each)",
         [catalogue, entries](const QString& home) {
             catalogue(home, QStringLiteral("audio.xml"), entries("audioFormats", 99990, "<audioFormat/>"));
             catalogue(home, QStringLiteral("chromaticity.xml"), entries("chromaticities", 99990, "<chromaticity/>"));
         },
         QByteArray(), editor},
        {"EDID editor: 31 nested timings around the cap",
         [catalogue](const QString& home) {
             catalogue(home, QStringLiteral("timings.xml"),
                       nestedAroundCap("<timings>", "<timing><name>", "</name></timing>", 31, "</timings>", "n"));
         },
         QByteArray(), editor},
    };
}

Outcome runScenario(const Scenario& s, const QByteArray& display, int argc, char** argv)
{
    Outcome out;
    char homeTemplate[] = "/tmp/bench_hostile_window-XXXXXX";
    const QString home = QString::fromLocal8Bit(mkdtemp(homeTemplate));
    prepareBenchHome(home);
    s.plant(home);
    setenv("HOME", homeTemplate, 1);
    setenv("DISPLAY", display.constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ServerThread server(s.appcast);
    setenv("PLEXA_SERVER", server.url().toLocal8Bit().constData(), 1);
    initPlexaResources();
    installApplicationFonts();
    TimeScale::setFactor(1.0);
    NoDialogs answers;
    Dialogs::setBackend(&answers);

    QObject::connect(Platform::Appcast::instance(), &Platform::Appcast::checkFinished, [] { appcastChecked = true; });
    QElapsedTimer clock;
    clock.start();
    MainWin window;
    window.show();
    // The first paint: the window is exposed and its event loop has drawn it.
    QElapsedTimer tick;
    bool painted = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!painted) {
            painted = true;
            out.firstPaintMs = clock.nsecsElapsed() / 1e6;
        } else {
            out.stallMs = qMax(out.stallMs, tick.nsecsElapsed() / 1e6 - 20.0);
        }
        tick.restart();
    });
    tick.start();
    sampler.start(20);
    const QDeadlineTimer deadline(60000);
    while (!painted && !deadline.hasExpired())
        runFor(20);
    // The start-up's own background work (the first discovery scan, the downloads) runs in the
    // first seconds; the scenario's work is awaited, then 5 s more are watched.
    runFor(2000);
    bool over = false;
    while (!deadline.hasExpired() && !(over = s.work(window.form(), &out)))
        runFor(100);
    if (!over)
        out.note = QStringLiteral("(its work never ends: watched for 60 s)");
    runFor(5000);
    sampler.stop();
    out.peakMb = peakMb();
    Dialogs::setBackend(nullptr);
    QDir(home).removeRecursively();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QByteArray display;
    const pid_t xvfb = startXvfb(&display);
    if (xvfb < 0) {
        std::printf("Xvfb could not be started (apt-get install xvfb)\n");
        return 1;
    }

    double worstTime = 0;
    double worstMemory = 0;
    double cleanFirstPaint = -1; // the first scenario is the clean start
    for (const Scenario& s : scenarios()) {
        if (qstrcmp(s.name, "clean") != 0 && !QString::fromUtf8(s.name).contains(only))
            continue;
        int out[2];
        if (pipe(out) != 0)
            break;
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            const Outcome o = runScenario(s, display, argc, argv);
            QString text = QStringLiteral("  first paint %1 ms; longest stall after it %2 ms (ratio %3); peak %4 MB "
                                          "(ratio %5) %6\n")
                               .arg(o.firstPaintMs, 0, 'f', 0)
                               .arg(o.stallMs, 0, 'f', 0)
                               .arg(o.stallMs / LimitMs, 0, 'f', 3)
                               .arg(o.peakMb, 0, 'f', 1)
                               .arg(o.peakMb / LimitMb, 0, 'f', 3)
                               .arg(o.note);
            double worst = o.stallMs / LimitMs;
            for (const Step& step : o.steps) {
                text += QStringLiteral("  %1: %2 ms (ratio %3)\n").arg(step.name).arg(step.ms, 0, 'f', 1).arg(step.ms / LimitMs, 0, 'f', 3);
                worst = qMax(worst, step.ms / LimitMs);
            }
            text += QStringLiteral("=%1 %2 %3\n").arg(worst).arg(o.peakMb / LimitMb).arg(o.firstPaintMs);
            const QByteArray bytes = text.toUtf8();
            if (write(out[1], bytes.constData(), size_t(bytes.size())) < 0)
                _exit(1);
            _exit(0);
        }
        close(out[1]);
        QByteArray report;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            report.append(buffer, int(n));
        close(out[0]);
        waitpid(child, nullptr, 0);
        const int mark = report.lastIndexOf('=');
        std::printf("%s\n%s", s.name, mark < 0 ? "  (the scenario ended without a report)\n" : report.left(mark).constData());
        if (mark < 0) {
            worstTime = qMax(worstTime, 99.0);
        } else {
            const QList<QByteArray> figures = report.mid(mark + 1).trimmed().split(' ');
            worstTime = qMax(worstTime, figures.value(0).toDouble());
            worstMemory = qMax(worstMemory, figures.value(1).toDouble());
            // What a planted file adds to the start-up is held against the same second.
            const double firstPaint = figures.value(2).toDouble();
            if (cleanFirstPaint < 0) {
                cleanFirstPaint = firstPaint;
            } else {
                const double added = qMax(0.0, firstPaint - cleanFirstPaint);
                std::printf("  first paint %.0f ms later than the clean start (ratio %.3f)\n", added, added / LimitMs);
                worstTime = qMax(worstTime, added / LimitMs);
            }
        }
        std::fflush(stdout);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::printf("worst ratio: window thread %.3f of 1 s, memory %.3f of 400 MB\n", worstTime, worstMemory);
    return worstTime <= 1 && worstMemory <= 1 ? 0 : 1;
}
