#include "plexatest.h"
#include "timescale.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlexaTest {

QTemporaryDir* prepareEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A static object, not a leaked one: the folder goes when the program ends, so that runs of
    // the suite do not pile up homes in the temporary folder.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/plexa-home-XXXXXX"));
    static const bool homeSet = [] {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
        return true;
    }();
    Q_UNUSED(homeSet)
    // Discovery talks to the machine's real networks unless told otherwise; tests stay on loopback
    // (or in network namespaces they create themselves).
    if (qEnvironmentVariableIsEmpty("PLEXA_DISCOVERY_NETWORK"))
        qputenv("PLEXA_DISCOVERY_NETWORK", "loopback");
    // A proxy the machine names is no part of a test: a test that wants one sets it. (Qt never
    // asks a proxy for a loopback address anyway.)
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
    bool ok = false;
    double scale = qEnvironmentVariable("PLEXA_TEST_TIME_SCALE").toDouble(&ok);
    TimeScale::setFactor(ok && scale > 0 ? scale : 0.02);
    const int floor = qEnvironmentVariableIntValue("PLEXA_TEST_WAIT_FLOOR", &ok);
    TimeScale::setWaitFloor(ok && floor >= 0 ? floor : DefaultWaitFloorMs);
    return &home;
}

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString dataPath(const QString& name)
{
    return QStringLiteral(PLEXA_TEST_DATA_DIR) + QLatin1Char('/') + name;
}

QString edidCorpusDir()
{
    return QDir::cleanPath(QStringLiteral(PLEXA_EDID_CORPUS_DIR));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray zipArchive(const QMap<QString, QByteArray>& files, bool stored)
{
    QTemporaryDir folder;
    // zip stores each file's times: fixed ones make the same files give the same archive, however
    // far apart (on a busy machine) two calls run.
    const QDateTime fixed(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(folder.filePath(QStringLiteral("in/") + it.key()));
        writeFile(file.fileName(), it.value());
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(fixed, QFileDevice::FileModificationTime)
            || !file.setFileTime(fixed, QFileDevice::FileAccessTime))
            QTest::qFail("cannot set a file's times for zip", __FILE__, __LINE__);
    }
    const QString out = folder.filePath(QStringLiteral("archive.zip"));
    QProcess zip;
    zip.setWorkingDirectory(folder.filePath(QStringLiteral("in")));
    zip.start(QStringLiteral("zip"),
              QStringList{QStringLiteral("-q"), stored ? QStringLiteral("-0") : QStringLiteral("-6"), out} + files.keys());
    const bool made = zip.waitForFinished(ProcessWaitMs) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
    const QByteArray archive = made ? readFile(out) : QByteArray();
    if (archive.isEmpty())
        QTest::qFail("zip made no archive", __FILE__, __LINE__);
    return archive;
}

FileSwap::FileSwap(const QString& path, Kind kind)
    : m_path(path)
{
    if (kind == Changed) {
        QByteArray bytes = readFile(path);
        for (char& byte : bytes)
            byte = char(~byte);
        writeFile(path, bytes);
        return;
    }
    if (kind == Emptied) {
        writeFile(path, QByteArray());
        return;
    }
    QVERIFY(QFile::remove(path));
    if (kind == Removed)
        return;
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    m_writer = std::thread([this] {
        // A reader that closes before the bytes go must not end the test run with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY); // until a reader comes
        if (fd < 0)
            return;
        if (!m_fifoOpened.exchange(true)) {
            const char bytes[] = "not the checked image";
            (void)!::write(fd, bytes, sizeof bytes);
        }
        ::close(fd);
    });
}

void FileSwap::addRows()
{
    QTest::addColumn<int>("swap");
    QTest::newRow("changed") << int(Changed);
    QTest::newRow("removed") << int(Removed);
    QTest::newRow("replaced by a FIFO") << int(Fifo);
}

FileSwap::~FileSwap()
{
    if (!m_writer.joinable())
        return;
    // Nothing read the FIFO: a reader of our own lets the writer's open return, and the writer,
    // told so, writes nothing.
    const bool readBefore = m_fifoOpened.exchange(true);
    const int fd = readBefore ? -1 : ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
    m_writer.join();
    if (fd >= 0)
        ::close(fd);
}

TimeScaleAtLeast::TimeScaleAtLeast(double factor)
    : m_saved(TimeScale::factor())
{
    TimeScale::setFactor(qMax(m_saved, factor));
}

TimeScaleAtLeast::~TimeScaleAtLeast()
{
    TimeScale::setFactor(m_saved);
}

WaitFloor::WaitFloor(int ms)
    : m_saved(TimeScale::waitFloor())
{
    TimeScale::setWaitFloor(ms);
}

WaitFloor::~WaitFloor()
{
    TimeScale::setWaitFloor(m_saved);
}

LimitScale::LimitScale(double factor)
    : m_saved(TimeScale::factor(TimeScale::Limit))
{
    TimeScale::setFactor(factor, TimeScale::Limit);
}

LimitScale::~LimitScale()
{
    TimeScale::setFactor(m_saved, TimeScale::Limit);
}

} // namespace PlexaTest

qint64 PlexaTest::runLikeAModalDialog(const std::function<bool()>& done, int maxMs)
{
    QElapsedTimer open;
    open.start();
    qint64 after = -1;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done()) {
            after = open.elapsed();
            loop.quit();
        } else if (open.elapsed() > maxMs) {
            loop.quit();
        }
    });
    look.start(10);
    loop.exec();
    return after;
}

bool PlexaTest::actWhileUnderway(const std::function<void()>& prepare, const std::function<void()>& start,
                                 const std::function<bool()>& underway, const std::function<void()>& act, int tries)
{
    bool acted = false;
    for (int attempt = 0; attempt < tries && !acted && !QTest::currentTestFailed(); ++attempt) {
        prepare();
        if (QTest::currentTestFailed())
            break;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (acted || !underway())
                return;
            acted = true;
            act();
        });
        tick.start();
        start();
        tick.stop();
    }
    return acted;
}

char PlexaTest::processState(qint64 pid)
{
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

void PlexaTest::finishQuit()
{
    // QCoreApplication::exec() clears the request as it starts and as it ends; the quit queued
    // first ends it at once.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}
