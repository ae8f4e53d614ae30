// Ports the user may not open: the hint a refusal of access gives (and that nothing else gives),
// a real refusal of a serial open, a hidraw open and a family's whole open path, a serial port
// held by another program (by its lock file, by an flock on the device or by its exclusive flag)
// or by a lock file the user may not read or a stale one the user may not remove, the flock the
// program holds on a port it has open, and the udev rules shipped for the USB units.
//
// The tests run as root, whom the kernel lets open anything: a real refusal is made on a thread
// of its own that gives up the capabilities to override file permissions (capabilities are per
// thread on Linux), facing a node owned by another user. Run as a normal user, a node without
// permissions does the same. A held port is faced by this program run again as the user nobody
// or as root ("--open-as-nobody <port>", "--open-as-root <port>": prints what the serial pages
// say when the open fails, or "opened", and then holds the port until told to close it).

#include "plexatest.h"
#include "formtestutil.h"

#include "burnmanagerx.h"
#include "caltor.h"
#include "convertercontrol.h"
#include "endpoints.h"
#include "firmwareupdatepackage.h"
#include "hdbaset.h"
#include "hid.h"
#include "lunmora.h"
#include "mainform.h"
#include "mainwin.h"
#include "portaccess.h"
#include "portholder.h"
#include "recordingcontrollers.h"
#include "resources.h"
#include "scalerfixture.h"
#include "serialports.h"
#include "sorvaneinterface.h"
#include "timescale.h"
#include "scripteddialogs.h"
#include "ui_mainui.h"
#include "upgradeworker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStatusBar>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

const QString dialoutHint = QStringLiteral(
    "Permission denied: add your user to the \"dialout\" group (sudo usermod -aG dialout $USER) and log in again.");
const QString serialOpenFailed = QStringLiteral("Failed to open serial port. Try disconnect power and connect the unit.");
const QString udevHint = QStringLiteral(
    "Permission denied: install the udev rules shipped with the program (see README) and plug the unit in again.");

// Gives up, for the calling thread only, the capabilities that let root past file permissions.
bool dropFileCapabilities()
{
    if (geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const quint32 drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    data[0].effective &= ~drop;
    data[0].permitted &= ~drop;
    data[0].inheritable &= ~drop;
    return syscall(SYS_capset, &header, data) == 0;
}

// Runs `work` on a thread that may not override file permissions.
bool runUnprivileged(const std::function<void()>& work)
{
    bool dropped = false;
    std::thread thread([&] {
        dropped = dropFileCapabilities();
        if (dropped)
            work();
    });
    thread.join();
    return dropped;
}

gid_t groupId(const char* name, gid_t fallback)
{
    const group* entry = getgrnam(name);
    return entry ? entry->gr_gid : fallback;
}

// A node the test's unprivileged thread may not open: owned by nobody (as root) or without
// permissions (as a normal user), in group `gid`.
bool makeForbidden(const QString& path, gid_t gid)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const QByteArray name = QFile::encodeName(path);
    if (geteuid() == 0)
        return ::chown(name.constData(), 65534, gid) == 0 && ::chmod(name.constData(), 0600) == 0;
    return ::chmod(name.constData(), 0) == 0;
}

const uid_t nobody = 65534;

// The child: opens `port` with the program's serial open, as nobody (with no group of root's
// left) or as root, and says what came of it. A port it opened it holds until a line or the end
// of its input comes, then closes it, says "closed", and ends at the end of its input.
int openInChild(const char* port, bool asNobody)
{
    if (asNobody
        && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)) {
        std::printf("cannot become nobody\n");
        return 1;
    }
    QSerialPort serial;
    serial.setPortName(QString::fromLocal8Bit(port));
    const bool opened = PortAccess::openSerial(serial, QIODevice::ReadWrite);
    const QByteArray told =
        opened ? QByteArrayLiteral("opened") : PortAccess::explained(serialOpenFailed, serial).toLocal8Bit();
    std::printf("%s\n", told.constData());
    std::fflush(stdout);
    if (opened) {
        char line[64];
        (void)!std::fgets(line, sizeof line, stdin);
        serial.close();
        std::printf("closed\n");
        std::fflush(stdout);
        while (std::fgets(line, sizeof line, stdin)) {
        }
    }
    std::_Exit(0);
}

// This program run again as the program that opens a port (as nobody or as root).
struct OpeningProgram {
    QProcess child;
    OpeningProgram(const QString& port, bool asNobody)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {asNobody ? QStringLiteral("--open-as-nobody") : QStringLiteral("--open-as-root"), port});
    }
    ~OpeningProgram()
    {
        child.closeWriteChannel();
        if (!child.waitForFinished(PlexaTest::ProcessWaitMs)) {
            child.kill();
            child.waitForFinished(5000);
        }
    }
    // The next line it says, or "no answer" when none comes within `ms` (it is then killed).
    QString said(int ms = PlexaTest::ProcessWaitMs)
    {
        const QDeadlineTimer deadline(ms);
        while (!child.canReadLine() && child.state() != QProcess::NotRunning) {
            if (deadline.hasExpired()) {
                child.kill();
                child.waitForFinished(5000);
                return QStringLiteral("no answer");
            }
            child.waitForReadyRead(100);
        }
        return QString::fromLocal8Bit(child.readLine()).trimmed();
    }
    // Lets a port it opened go; true once it says it closed it (it runs on).
    bool closePort()
    {
        child.write("close\n");
        return child.waitForBytesWritten(PlexaTest::ProcessWaitMs) && said() == QLatin1String("closed");
    }
};

// What the child says, or "no answer" when it has not said it within `ms` (it is then killed).
QString openedByChild(const QString& port, bool asNobody, int ms = PlexaTest::ProcessWaitMs)
{
    OpeningProgram program(port, asNobody);
    program.child.closeWriteChannel();
    return program.said(ms);
}

// QSerialPort's lock file for the node at `node`.
QString lockFileOf(const QString& node)
{
    return QStringLiteral("/var/lock/LCK..") + QString(node).remove(0, 5).replace('/', '_');
}

// Sets the time a file (not a link's target) was last changed `seconds` back.
bool ageFile(const QString& path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The id of no process: the highest free one.
qint64 noProcess()
{
    qint64 pid = QByteArray(PlexaTest::readFile(QStringLiteral("/proc/sys/kernel/pid_max"))).trimmed().toLongLong() - 1;
    while (pid > 300 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
        --pid;
    return pid;
}

// Sets or clears a file's immutable flag, which not even root's removal gets past.
bool setImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
        && ::ioctl(fd, FS_IOC_SETFLAGS, &(flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL)) == 0;
    ::close(fd);
    return set;
}

// A lock file another program wrote, in one of the forms serial programs write, `age` seconds
// old; tells whether it still stands as written, to the byte and to the second.
struct WrittenLock {
    QString path;
    QByteArray bytes;
    struct stat written {};
    bool made = false;
    WrittenLock(const QString& lockFile, const QString& form, qint64 pid, int age)
        : path(lockFile)
    {
        if (form == QLatin1String("Qt"))
            bytes = QStringLiteral("%1\nsleep\n%2\n").arg(pid).arg(QSysInfo::machineHostName()).toLocal8Bit();
        else if (form == QLatin1String("ten columns"))
            bytes = QStringLiteral("%1\n").arg(pid, 10).toLatin1();
        else if (form == QLatin1String("minicom"))
            bytes = QStringLiteral("%1 minicom %2\n").arg(pid, 10).arg(QStringLiteral("root")).toLatin1();
        else
            bytes = form.toLatin1(); // the text itself
        QFile::remove(path); // a fresh pty's old lock is a leftover of another run
        QFile file(path);
        made = file.open(QIODevice::NewOnly) && file.write(bytes) == bytes.size();
        file.close();
        made = made && ageFile(path, age) && ::lstat(QFile::encodeName(path).constData(), &written) == 0;
    }
    ~WrittenLock() { QFile::remove(path); }
    bool intact() const
    {
        struct stat now;
        return ::lstat(QFile::encodeName(path).constData(), &now) == 0 && S_ISREG(now.st_mode)
            && now.st_ino == written.st_ino && now.st_mtim.tv_sec == written.st_mtim.tv_sec
            && PlexaTest::readFile(path) == bytes;
    }
};

const QString heldWords = QStringLiteral("Failed to open serial port %1: The port %1 is in use by another program: its "
                                         "lock file %2 names process %3 (sleep). Close that program, then try again.");

// A pseudo-terminal standing in for a serial adapter: its node, open at the other end while held.
struct Pty {
    int master = -1;
    QString node;
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            node = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    // Whether it is there and now `uid`'s, which may then open it.
    bool givenTo(uid_t uid) const
    {
        return !node.isEmpty() && ::chown(QFile::encodeName(node).constData(), uid, uid) == 0;
    }
};

// A process that runs until killed, as another program holding a port.
struct Runner {
    QProcess process;
    Runner() { process.start(QStringLiteral("sleep"), {QStringLiteral("300")}); }
    ~Runner()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

class TestPortAccess : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A product of one image, written into the test's folder, for the serial firmware upload.
    FwProduct uploadProduct()
    {
        FwProduct product;
        product.baudRate = QStringLiteral("19200");
        product.directory = dir.path();
        FwFile file;
        file.fileName = QStringLiteral("app.bin");
        file.successMsg = QStringLiteral("Upgrade OK");
        product.files = {file};
        PlexaTest::writeFile(dir.filePath(file.fileName), QByteArray(300, 'x'));
        return product;
    }

private slots:
    void hintForEachReason_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("gid");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("hint");
        const int serial = int(PortAccess::Kind::Serial);
        const int dialout = int(groupId("dialout", 20));
        QTest::newRow("serial refused") << serial << dialout << EACCES << dialoutHint;
        QTest::newRow("serial not permitted") << serial << dialout << EPERM << dialoutHint;
        // A node of root's group is root's only: joining a group is no remedy. Another group is
        // named as it is.
        QTest::newRow("serial of root's group")
            << serial << 0 << EACCES
            << QStringLiteral("Permission denied: only root may open %1. Ask your system administrator to give "
                              "your user access to it.");
        QTest::newRow("serial of plugdev") << serial << int(groupId("plugdev", 46)) << EACCES
                                           << QString(dialoutHint).replace("dialout", "plugdev");
        QTest::newRow("serial gone") << serial << dialout << ENOENT << QString();
        QTest::newRow("serial busy") << serial << dialout << EBUSY << QString();
        QTest::newRow("serial no error") << serial << dialout << 0 << QString();
        QTest::newRow("hidraw refused") << int(PortAccess::Kind::Hid) << 0 << EACCES << udevHint;
        QTest::newRow("hidraw gone") << int(PortAccess::Kind::Hid) << 0 << ENODEV << QString();
        QTest::newRow("usb refused") << int(PortAccess::Kind::Usb) << 0 << EPERM << udevHint;
        QTest::newRow("usb busy") << int(PortAccess::Kind::Usb) << 0 << EBUSY << QString();
    }

    void hintForEachReason()
    {
        QFETCH(int, kind);
        QFETCH(int, gid);
        QFETCH(int, error);
        QFETCH(QString, hint);
        const QString path = dir.filePath(QStringLiteral("node-%1").arg(QTest::currentDataTag()));
        if (hint.contains(QLatin1String("%1")))
            hint = hint.arg(path);
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        if (geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 0, gid_t(gid)), 0);
        else if (gid != 0 && PortAccess::Kind(kind) == PortAccess::Kind::Serial)
            QSKIP("only root gives a node to another group");
        QCOMPARE(PortAccess::hint(PortAccess::Kind(kind), path, error), hint);
        QCOMPARE(PortAccess::withHint(QStringLiteral("Can't open port!!"), hint),
                 hint.isEmpty() ? QStringLiteral("Can't open port!!") : QStringLiteral("Can't open port!! ") + hint);
    }

    // A serial port the user may not open is refused with the hint; the same port opened by root,
    // a port that is not there and one another process holds get none.
    void refusedSerialOpenGivesTheHint()
    {
        const QString path = dir.filePath(QStringLiteral("ttyUSB-forbidden"));
        QVERIFY(makeForbidden(path, groupId("dialout", 20)));
        int accessError = -1;
        QString hint;
        QSerialPort::SerialPortError error = QSerialPort::NoError;
        QVERIFY(runUnprivileged([&] {
            accessError = PortAccess::accessError(path);
            QSerialPort port;
            port.setPortName(path);
            if (!port.open(QIODevice::ReadWrite)) {
                error = port.error();
                hint = PortAccess::serialHint(port);
            }
        }));
        QCOMPARE(accessError, EACCES);
        QCOMPARE(error, QSerialPort::PermissionError);
        QCOMPARE(hint, dialoutHint);

        QSerialPort missing;
        missing.setPortName(dir.filePath(QStringLiteral("ttyUSB-missing")));
        QVERIFY(!missing.open(QIODevice::ReadWrite));
        QCOMPARE(PortAccess::explained(QStringLiteral("Failed."), missing), QStringLiteral("Failed."));
        if (geteuid() == 0) {
            // Root may open the node: its failure (a file is no terminal) has another cause.
            QCOMPARE(PortAccess::accessError(path), 0);
            QSerialPort port;
            port.setPortName(path);
            port.open(QIODevice::ReadWrite);
            QVERIFY(PortAccess::serialHint(port).isEmpty());
        }
    }

    // A port that a lock file holds is told by what holds it, in place of the page's guess at a
    // cause: a running program (a lock in the ten-column form serial programs write, naming it by
    // its pid and by its name from /proc), a running program's lock the user may not read (whose
    // it is, and no advice to remove it), a stale lock the user may not remove (root's, in the
    // sticky lock folder: whose it is), which stays, and a terminal another program opened
    // exclusively. Root is never told it may not remove a lock: a stale one (naming a process that
    // no longer runs, however young and in whatever form) is removed for it, one that names no
    // process and is too young to be taken for stale it is told to remove, as one that will not go. A node of root's group
    // without a lock is root's only. Without any of these, the same pty opens.
    void lockedOrForbiddenPortIsExplained_data()
    {
        // "held", "unreadable", "stale", "young stale", "immutable stale", "no process", "exclusive" or none
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("rootsNode"); // else nobody's own
        QTest::addColumn<bool>("asNobody"); // else as root
        // %1 the node, %2 the lock file, %3 the pid in it, %4 this test program by pid and name
        QTest::addColumn<QString>("told");
        const QString failed = QStringLiteral("Failed to open serial port %1: ");
        QTest::newRow("held by a running program") << "held" << false << true << heldWords;
        QTest::newRow("running program's lock the user cannot read")
            << "unreadable" << false << true
            << failed + "The port %1 is locked by a lock file %2 of root's, which you may not read: the program that "
                        "holds the port cannot be named. Close it, or ask root to, then try again.";
        QTest::newRow("stale lock the user cannot remove")
            << "stale" << false << true
            << failed + "The port %1 is locked by a stale lock file %2 of process %3, which no longer runs. The lock "
                        "file is root's and you may not remove it: have it removed (sudo rm %2), then try again.";
        QTest::newRow("stale lock, as root") << "stale" << false << false << "opened";
        QTest::newRow("young stale lock, as root") << "young stale" << false << false << "opened";
        QTest::newRow("stale lock that will not go, as root")
            << "immutable stale" << false << false
            << failed + "The port %1 is locked by a stale lock file %2 of process %3, which no longer runs: removing it "
                        "failed (Operation not permitted). Remove it (rm %2), then try again.";
        QTest::newRow("young lock naming no process")
            << "no process" << false << true
            << failed + "The port %1 is locked by a stale lock file %2 that names no process. The lock file is root's "
                        "and you may not remove it: have it removed (sudo rm %2), then try again.";
        QTest::newRow("young lock naming no process, as root")
            << "no process" << false << false
            << failed + "The port %1 is locked by a stale lock file %2 that names no process: remove it (rm %2), "
                        "then try again.";
        QTest::newRow("held exclusively")
            << "exclusive" << false << true
            << failed + "The port %1 is held exclusively by another program: close that program, then try again.";
        QTest::newRow("held exclusively, as root")
            << "exclusive" << false << false
            << failed + "The port %1 is held exclusively by another program, process %4: close that program, then "
                        "try again.";
        QTest::newRow("node of group root")
            << QString() << true << true
            << failed + "Permission denied: only root may open %1. Ask your system administrator to give your user "
                        "access to it.";
        QTest::newRow("free") << QString() << false << true << "opened";
    }
    void lockedOrForbiddenPortIsExplained()
    {
        QFETCH(QString, lock);
        QFETCH(bool, rootsNode);
        QFETCH(bool, asNobody);
        QFETCH(QString, told);
        if (::geteuid() != 0)
            QSKIP("needs root, to hand the port to nobody and to write in the system's lock folder");
        if (::access("/var/lock", W_OK) != 0)
            QSKIP("no lock folder /var/lock");
        Pty pty;
        QVERIFY(!pty.node.isEmpty());
        const QByteArray node = QFile::encodeName(pty.node);
        QCOMPARE(::chown(node.constData(), rootsNode ? 0 : nobody, rootsNode ? 0 : nobody), 0);
        QCOMPARE(::chmod(node.constData(), 0660), 0);
        const QString lockFile = lockFileOf(pty.node);
        const auto unlocked = qScopeGuard([&lockFile] {
            setImmutable(lockFile, false);
            QFile::remove(lockFile);
        });
        Runner holder;
        qint64 pid = 0;
        if (lock == "held" || lock == "unreadable") {
            QVERIFY(holder.process.waitForStarted(10000));
            pid = holder.process.processId();
        } else if (lock.endsWith(QLatin1String("stale"))) {
            pid = noProcess();
        }
        const bool written = !lock.isEmpty() && lock != QLatin1String("exclusive");
        if (written) {
            QFile file(lockFile);
            QVERIFY(file.open(QIODevice::NewOnly));
            // A young one in minicom's form, which QSerialPort would refuse for 30 s.
            file.write(lock == "no process"    ? QByteArray("x\n")
                       : lock == "young stale" ? QStringLiteral("%1 minicom root\n").arg(pid, 10).toLatin1()
                                               : QStringLiteral("%1\n").arg(pid, 10).toLatin1());
            file.close();
            // Old enough for QSerialPort to take it for stale as well ("young stale": fresh).
            if (lock == "stale")
                QVERIFY(ageFile(lockFile, 60));
            if (lock == "unreadable")
                QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            if (lock == "immutable stale" && !setImmutable(lockFile, true))
                QSKIP("the lock folder's file system keeps no immutable flag here");
        }
        // Another program's exclusive open of the terminal: this test program's.
        const int exclusive = lock == "exclusive" ? ::open(node.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        const auto closed = qScopeGuard([exclusive] {
            if (exclusive >= 0)
                ::close(exclusive);
        });
        if (lock == "exclusive")
            QCOMPARE(::ioctl(exclusive, TIOCEXCL), 0);
        const QString self = QStringLiteral("%1 (%2)").arg(::getpid()).arg(
            QString::fromLocal8Bit(PlexaTest::readFile(QStringLiteral("/proc/self/comm"))).trimmed());
        told.replace(QLatin1String("%1"), pty.node)
            .replace(QLatin1String("%2"), lockFile)
            .replace(QLatin1String("%3"), QString::number(pid))
            .replace(QLatin1String("%4"), self);
        QCOMPARE(openedByChild(pty.node, asNobody), told);
        if (written && told != QLatin1String("opened"))
            QVERIFY2(QFile::exists(lockFile), "the lock was removed");
        if (exclusive >= 0) {
            int flag = 0;
            QCOMPARE(::ioctl(exclusive, TIOCGEXCL, &flag), 0);
            QCOMPARE(flag, 1);
        }
    }

    // Another program's lock in each form serial programs write (QSerialPort's own, the
    // ten-column form, minicom's "pid minicom user" line), whatever its age: the port is refused,
    // as root and as nobody (whose own session's lock it is), with the words that name the
    // program, and the lock stays as it was written. (QSerialPort alone takes a lock older than
    // 30 s for stale and removes it wherever the user may, root everywhere.)
    void runningProgramsLockKeepsThePort_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("asNobody");
        for (const char* form : {"Qt", "ten columns", "minicom"})
            for (const int age : {0, 60})
                for (const bool asNobody : {false, true})
                    QTest::addRow("%s, %d s, as %s", form, age, asNobody ? "nobody" : "root")
                        << QString::fromLatin1(form) << age << asNobody;
    }
    void runningProgramsLockKeepsThePort()
    {
        QFETCH(QString, form);
        QFETCH(int, age);
        QFETCH(bool, asNobody);
        if (::geteuid() != 0 || ::access("/var/lock", W_OK) != 0)
            QSKIP("needs root and the system's lock folder /var/lock");
        Pty pty;
        QVERIFY(pty.givenTo(nobody));
        Runner holder;
        QVERIFY(holder.process.waitForStarted(10000));
        const WrittenLock lock(lockFileOf(pty.node), form, holder.process.processId(), age);
        QVERIFY(lock.made);
        // Nobody's lock is of nobody's own session, which nobody may remove.
        if (asNobody)
            QCOMPARE(::lchown(QFile::encodeName(lock.path).constData(), nobody, nobody), 0);
        QCOMPARE(openedByChild(pty.node, asNobody),
                 heldWords.arg(pty.node, lock.path, QString::number(holder.process.processId())));
        QVERIFY2(lock.intact(), "the other program's lock was changed or removed");
    }

    // A port another program holds without a lock file, as terminal programs do: by an flock on
    // the device or by its exclusive flag. The port is refused with words that name that program
    // (by /proc/locks for an flock, which anyone may read; by the programs' open files for the
    // flag, which a normal user sees of their own programs only), as root (whom the kernel lets
    // past the flag) and as a normal user; the holder's line settings and its flag are as it set
    // them, while the program runs and after it has ended.
    void portHeldWithoutALockFileIsLeftAlone_data()
    {
        QTest::addColumn<int>("hold");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QString>("told"); // %1 the node, %2 the holder by pid and name
        const QString failed = QStringLiteral("Failed to open serial port %1: The port %1 is ");
        const int flock = int(PortHolder::Hold::Flock);
        const int exclusive = int(PortHolder::Hold::Exclusive);
        QTest::newRow("flock, as root") << flock << false
                                        << failed + "locked by another program, process %2: close that program, then "
                                                    "try again.";
        QTest::newRow("flock, as nobody") << flock << true
                                          << failed + "locked by another program, process %2: close that program, "
                                                      "then try again.";
        QTest::newRow("exclusive flag, as root")
            << exclusive << false
            << failed + "held exclusively by another program, process %2: close that program, then try again.";
        QTest::newRow("exclusive flag, as nobody")
            << exclusive << true << failed + "held exclusively by another program: close that program, then try again.";
    }
    void portHeldWithoutALockFileIsLeftAlone()
    {
        QFETCH(int, hold);
        QFETCH(bool, asNobody);
        QFETCH(QString, told);
        if (::geteuid() != 0)
            QSKIP("needs root, to hand the port to nobody");
        Pty pty;
        QVERIFY(pty.givenTo(nobody));
        PortHolder holder(pty.node, PortHolder::Hold(hold));
        QVERIFY2(holder.holding(), qPrintable(holder.problem));
        OpeningProgram program(pty.node, asNobody);
        const QString said = program.said();
        // While the program runs (holding the port, had it opened it), and after.
        const QString during = holder.lineNow();
        if (said == QLatin1String("opened"))
            program.closePort();
        program.child.closeWriteChannel();
        QVERIFY(program.child.waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(during, holder.line);
        QCOMPARE(holder.lineNow(), holder.line);
        QCOMPARE(said, told.arg(pty.node, holder.processText()));
    }

    // While the program has a port open it holds an flock on it, so that programs that lock the
    // device see the port held; it lets it go when the port closes, the program running on.
    void openPortIsLockedAgainstOtherPrograms_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("as root") << false;
        QTest::newRow("as nobody") << true;
    }
    void openPortIsLockedAgainstOtherPrograms()
    {
        QFETCH(bool, asNobody);
        if (::geteuid() != 0)
            QSKIP("needs root, to hand the port to nobody and to look past the exclusive flag");
        Pty pty;
        QVERIFY(pty.givenTo(nobody));
        OpeningProgram program(pty.node, asNobody);
        QCOMPARE(program.said(), QStringLiteral("opened"));
        // Another program's try at the lock, as terminal programs do it (root gets past the flag).
        const int other = ::open(QFile::encodeName(pty.node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(other >= 0);
        const auto closed = qScopeGuard([other] { ::close(other); });
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        QVERIFY(program.closePort());
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(program.child.state(), QProcess::Running);
    }

    // A stale lock another user left, which this user may not remove, is refused at its first
    // look: the lock is opened once, without waiting, and never again, so that a named pipe its
    // owner renames over it right after that look holds nothing up.
    void staleLockIsLookedAtOnce()
    {
        if (::geteuid() != 0 || ::access("/var/lock", W_OK) != 0)
            QSKIP("needs root and the system's lock folder /var/lock");
        Pty pty;
        QVERIFY(pty.givenTo(nobody));
        const QString lockFile = lockFileOf(pty.node);
        const QString pipe = lockFile + QStringLiteral(".pipe");
        const auto removed = qScopeGuard([&] {
            QFile::remove(lockFile);
            QFile::remove(pipe);
        });
        const qint64 pid = noProcess();
        const WrittenLock lock(lockFile, QStringLiteral("ten columns"), pid, 60);
        QVERIFY(lock.made);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);

        // The owner's watch on the lock folder: each open of the lock's name is counted, and the
        // pipe goes in its place as soon as the first look at it ends.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        const auto unwatched = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, "/var/lock/", IN_OPEN | IN_CLOSE_NOWRITE) >= 0);
        const QByteArray name = QFileInfo(lockFile).fileName().toLocal8Bit();
        std::atomic<int> opens{0};
        std::atomic<bool> done{false};
        std::thread owner([&] {
            bool swapped = false;
            alignas(struct inotify_event) char events[4096];
            while (!done) {
                pollfd ready{watch, POLLIN, 0};
                if (::poll(&ready, 1, 50) != 1)
                    continue;
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                    at += ssize_t(sizeof *event + event->len);
                    if (event->len == 0 || name != event->name)
                        continue;
                    if (event->mask & IN_OPEN)
                        ++opens;
                    if ((event->mask & IN_CLOSE_NOWRITE) && !swapped)
                        swapped = ::rename(QFile::encodeName(pipe).constData(),
                                           QFile::encodeName(lockFile).constData()) == 0;
                }
            }
        });
        // A wait on the pipe would be for good: a bounded one, generous for a busy machine.
        const QString told = openedByChild(pty.node, true, 20000);
        done = true;
        owner.join();
        QCOMPARE(told, QStringLiteral("Failed to open serial port %1: The port %1 is locked by a stale lock file %2 of "
                                      "process %3, which no longer runs. The lock file is root's and you may not "
                                      "remove it: have it removed (sudo rm %2), then try again.")
                           .arg(pty.node, lockFile)
                           .arg(pid));
        QCOMPARE(opens.load(), 1);
    }

    // A stale lock that another program takes over between the program's look at it and its
    // removal, as terminal programs do it (writing their pid into the old file, or putting a new
    // lock in its place): the port is that program's now, and its lock stays as it wrote it.
    void staleLockTakenOverMeanwhileStays_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("written into the old file") << true;
        QTest::newRow("a new file put in its place") << false;
    }
    void staleLockTakenOverMeanwhileStays()
    {
        QFETCH(bool, inPlace);
        if (::geteuid() != 0 || ::access("/var/lock", W_OK) != 0)
            QSKIP("needs root and the system's lock folder /var/lock");
        Pty pty;
        QVERIFY(!pty.node.isEmpty());
        const QString lockFile = lockFileOf(pty.node);
        const auto removed = qScopeGuard([&] {
            PortAccess::setBeforeStaleLockRemovedForTest({});
            QFile::remove(lockFile);
        });
        const qint64 dead = noProcess();
        const WrittenLock stale(lockFile, QStringLiteral("ten columns"), dead, 60);
        QVERIFY(stale.made);
        Runner taker;
        QVERIFY(taker.process.waitForStarted(10000));
        const QByteArray taken = QStringLiteral("%1\n").arg(taker.process.processId(), 10).toLatin1();
        PortAccess::setBeforeStaleLockRemovedForTest([&](const QString& file) {
            QCOMPARE(file, lockFile);
            const QByteArray name = QFile::encodeName(file);
            const QByteArray fresh = name + ".new";
            const int fd = inPlace ? ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                                   : ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, taken.constData(), size_t(taken.size())), ssize_t(taken.size()));
            ::close(fd);
            if (!inPlace)
                QCOMPARE(::rename(fresh.constData(), name.constData()), 0);
        });
        QSerialPort port;
        port.setPortName(pty.node);
        QVERIFY(!PortAccess::openSerial(port, QIODevice::ReadWrite));
        QCOMPARE(PortAccess::serialHint(port),
                 QStringLiteral("The port %1 is in use by another program: its lock file %2 names process %3 (sleep). "
                                "Close that program, then try again.")
                     .arg(pty.node, lockFile)
                     .arg(taker.process.processId()));
        QCOMPARE(PlexaTest::readFile(lockFile), taken);
        // Nothing of the program's is left beside it.
        const QStringList beside = QDir(QStringLiteral("/var/lock")).entryList({QFileInfo(lockFile).fileName() + '*'},
                                                                               QDir::AllEntries | QDir::System);
        QCOMPARE(beside, QStringList{QFileInfo(lockFile).fileName()});
    }

    // A name at the lock's place that is no lock file: a named pipe (which the lock would wait on
    // for good), a symbolic link (never followed), a folder and a huge file (never read whole).
    // Each is refused at once, with words naming the port, the name and what is wrong with it,
    // and left as it is, however old.
    void oddLockNameIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("wrong");
        QTest::newRow("named pipe") << "fifo" << "is a named pipe, not a lock file";
        QTest::newRow("symbolic link") << "link" << "is a symbolic link, not a lock file";
        QTest::newRow("folder") << "folder" << "is a folder, not a lock file";
        QTest::newRow("400 MB file") << "large" << "is 400000000 bytes long, far too long for a lock file";
    }
    void oddLockNameIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, wrong);
        if (::geteuid() != 0 || ::access("/var/lock", W_OK) != 0)
            QSKIP("needs root and the system's lock folder /var/lock");
        Pty pty;
        QVERIFY(!pty.node.isEmpty());
        const QString lockFile = lockFileOf(pty.node);
        const QByteArray name = QFile::encodeName(lockFile);
        const QString target = dir.filePath(QStringLiteral("lock-target"));
        PlexaTest::writeFile(target, "x\n");
        const auto removed = qScopeGuard([&] {
            QDir(lockFile).removeRecursively();
            QFile::remove(lockFile);
        });
        if (kind == "fifo")
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        else if (kind == "link")
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        else if (kind == "folder")
            QCOMPARE(::mkdir(name.constData(), 0755), 0);
        else {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::ftruncate(fd, 400000000), 0);
            ::close(fd);
        }
        // Old enough for QSerialPort to take it for stale (a link's age is its target's to it).
        QVERIFY(ageFile(lockFile, 60) && ageFile(target, 60));
        struct stat before;
        QCOMPARE(::lstat(name.constData(), &before), 0);
        QElapsedTimer timer;
        timer.start();
        // A pipe would hold the open for good: a bounded wait, generous for a busy machine.
        const QString told = openedByChild(pty.node, false, 20000);
        QCOMPARE(told, QStringLiteral("Failed to open serial port %1: The port %1 cannot be locked: its lock file %2 "
                                      "%3. Remove it (rm %2), then try again.")
                           .arg(pty.node, lockFile, wrong));
        struct stat after;
        QCOMPARE(::lstat(name.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(PlexaTest::readFile(target), QByteArray("x\n"));
        qDebug() << "refused in" << timer.elapsed() << "ms, with the child's start";
    }

    // Every way the program opens a serial port refuses a port whose lock a running program
    // holds, even a lock older than QSerialPort's 30 s, as root: each page or link is driven to
    // its open, its message names the port, the lock file and the program, nothing reaches the
    // unit and the lock stays as it was written.
    void everyWayInKeepsAHeldPort_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"scaler link", "scaler baud probe", "scaler EDID read", "splitter link",
                                "splitter back after its firmware", "HDBaseT link", "Caltor link", "Caltor baud probe",
                                "serial firmware upload", "test device link"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }
    void everyWayInKeepsAHeldPort()
    {
        QFETCH(QString, way);
        if (::geteuid() != 0 || ::access("/var/lock", W_OK) != 0)
            QSKIP("needs root and the system's lock folder /var/lock");
        Pty unit;
        QVERIFY(!unit.node.isEmpty());
        Runner holder;
        QVERIFY(holder.process.waitForStarted(10000));
        const WrittenLock lock(lockFileOf(unit.node), QStringLiteral("Qt"), holder.process.processId(), 60);
        QVERIFY(lock.made);
        const QString held = QStringLiteral("The port %1 is in use by another program: its lock file %2 names process "
                                            "%3 (sleep). Close that program, then try again.")
                                 .arg(unit.node, lock.path, QString::number(holder.process.processId()));
        const QString openFailed = QStringLiteral("Failed to open serial port %1: ").arg(unit.node) + held;

        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        QString told;
        QString expected = openFailed;
        if (way.startsWith(QLatin1String("scaler"))) {
            ScalerFixture f;
            if (way == "scaler baud probe") {
                f.selectProductText(QStringLiteral("Surrow Transmitter"));
                f.scaler->serialPortName = unit.node;
                f.scaler->sendCommand(QStringLiteral("#GET_VOL"), QString(), QString(), 500, true, true);
            } else {
                f.pickGeneric(unit.node);
                if (way == "scaler link")
                    f.scaler->sendCommand(QStringLiteral("#GET_VOL"), QString(), QString(), 500);
                else
                    QVERIFY(f.scaler->getEDID(Device()).isEmpty());
            }
            QVERIFY(!f.scaler->serialPort->isOpen());
            told = f.status();
        } else if (way.startsWith(QLatin1String("splitter"))) {
            QMainWindow window;
            Ui_MainUI ui;
            setUpMainForm(ui, &window);
            Lunmora page(&ui);
            Device device;
            device.name = QStringLiteral("Farrund");
            device.portName = unit.node;
            device.type = 8;
            page.setTabState(1);
            page.selectedProductChanged(device);
            if (way == "splitter link") {
                page.handleCommand(QStringLiteral("#GET_FW"), QString());
            } else {
                // Six minutes of looking for the unit, at the quickest scale.
                const double factor = TimeScale::factor();
                TimeScale::setFactor(0.02);
                page.finishFirmwareUpdate(QStringLiteral("farrund_210.bin"));
                TimeScale::setFactor(factor);
                expected = QStringLiteral("Failed to connect device. ") + held;
            }
            told = ui.statusBar->currentMessage();
        } else if (way == "HDBaseT link") {
            QMainWindow window;
            Ui_MainUI ui;
            setUpMainForm(ui, &window);
            QSerialPort port;
            HDBaseT page(&ui, &port);
            Device device;
            device.name = QStringLiteral("Lomaret-R");
            device.portName = unit.node;
            device.type = 7;
            page.selectedProductChanged(device);
            QVERIFY(!page.openPort());
            told = PortAccess::explained(serialOpenFailed, port);
        } else if (way.startsWith(QLatin1String("Caltor"))) {
            QMainWindow window;
            Ui_MainUI ui;
            setUpMainForm(ui, &window);
            Caltor page(&ui);
            page.portName = unit.node;
            QVERIFY(way == "Caltor link" ? !page.openPort() : !page.baudCheck());
            const QString message = QStringLiteral("Either Device is not connected or wrong Com-Port is selected.");
            told = PortAccess::explained(message, *page.serial());
            expected = message + QLatin1Char(' ') + held;
        } else if (way == "serial firmware upload") {
            const FwProduct product = uploadProduct();
            UpgradeWorker worker(unit.node, product, QStringLiteral("Lorvane"));
            QObject::connect(&worker, &UpgradeWorker::error, &worker, [&](const QString& e) { told = e; });
            worker.process();
            QTRY_VERIFY(!told.isEmpty());
            expected = QStringLiteral("Can't open port!! ") + held;
        } else {
            QMainWindow window;
            Ui_MainUI ui;
            setUpMainForm(ui, &window);
            QSerialPort port;
            QList<EdidEntry> monitors;
            SorvaneInterface page(&ui, &monitors, &port);
            page.init();
            Device device;
            // An HDBaseT unit's version is asked for without a device search.
            device.name = QStringLiteral("Lomaret-T");
            device.portName = unit.node;
            device.type = 7;
            page.selectedProductChanged(device);
            QVERIFY(!port.isOpen());
            told = ui.statusBar->currentMessage();
        }
        SerialPortLister::clearRegisteredPorts();
        QCOMPARE(told, expected);
        QVERIFY2(lock.intact(), "the other program's lock was changed or removed");
        // Nothing was written to the unit.
        pollfd heard{unit.master, POLLIN, 0};
        QCOMPARE(::poll(&heard, 1, 0) > 0 && (heard.revents & POLLIN), false);
    }

    // The family's message, through its whole open path: the firmware upload's "Can't open port!!"
    // with the remedy after it; without the hint for a port that is not there.
    void firmwareUploadNamesTheRemedy()
    {
        const QString forbidden = dir.filePath(QStringLiteral("ttyUSB-upload"));
        QVERIFY(makeForbidden(forbidden, groupId("dialout", 20)));
        const FwProduct product = uploadProduct();

        auto run = [&](const QString& port, bool unprivileged) {
            QString error;
            bool dropped = true;
            auto* thread = new QThread;
            auto* worker = new UpgradeWorker(port, product, QStringLiteral("Lorvane"));
            worker->moveToThread(thread);
            QObject context;
            if (unprivileged)
                QObject::connect(thread, &QThread::started, thread, [&] { dropped = dropFileCapabilities(); },
                                 Qt::DirectConnection);
            QObject::connect(thread, &QThread::started, worker, &UpgradeWorker::process);
            QObject::connect(worker, &UpgradeWorker::error, &context, [&](const QString& e) { error = e; });
            QObject::connect(worker, &UpgradeWorker::finished, &context, [&] { error = QStringLiteral("finished"); });
            thread->start();
            const QDeadlineTimer deadline(30000);
            while (error.isEmpty() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            thread->quit();
            thread->wait(5000);
            delete worker;
            delete thread;
            return dropped ? error : QStringLiteral("capabilities kept");
        };
        QCOMPARE(run(forbidden, true), QStringLiteral("Can't open port!! ") + dialoutHint);
        QCOMPARE(run(dir.filePath(QStringLiteral("ttyUSB-gone")), false), QStringLiteral("Can't open port!!"));
    }

    // A hidraw node the user may not open: the backend notes the refusal for the family's message,
    // which takes it once; an open that fails for another reason notes nothing.
    void refusedHidOpenIsNoted()
    {
        const QString path = dir.filePath(QStringLiteral("hidraw-forbidden"));
        QVERIFY(makeForbidden(path, 0));
        bool opened = true;
        QVERIFY(runUnprivileged([&] { opened = HidBackend::hidapi()->open(QFile::encodeName(path)) != nullptr; }));
        QVERIFY(!opened);
        QCOMPARE(PortAccess::lastDenial(PortAccess::Kind::Hid), udevHint);
        QVERIFY(PortAccess::lastDenial(PortAccess::Kind::Usb).isEmpty());
        QCOMPARE(PortAccess::explainedDenial(PortAccess::Kind::Hid, QStringLiteral("Please put the device into Programming mode.")),
                 QStringLiteral("Please put the device into Programming mode. ") + udevHint);
        QVERIFY(PortAccess::lastDenial(PortAccess::Kind::Hid).isEmpty());

        QVERIFY(!HidBackend::hidapi()->open(QFile::encodeName(dir.filePath(QStringLiteral("hidraw-gone")))));
        QVERIFY(PortAccess::lastDenial(PortAccess::Kind::Hid).isEmpty());
        QVERIFY(PortAccess::usbHint("999", "999").isEmpty());
    }

    // A refusal's remedy comes after the page's own message, beyond the end of a one-line bar at
    // the window's default width: the bar shows the whole message on as many lines as it needs,
    // in the page's colour, and goes back to one line for the next short message.
    void refusalRemedyShowsWholeAtTheDefaultWidth()
    {
        initPlexaResources();
        Endpoints::setServer(QStringLiteral("http://127.0.0.1:9"));
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        RecordingControllerFactory factory;
        MainWin window(&factory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStatusBar* bar = window.form()->statusBar;
        const QColor failure(255, 70, 50);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::WindowText, failure);
        bar->setPalette(palette);

        // Rows of the bar that hold text in `colour`, counted as separate bands (lines).
        const auto textLines = [bar](const QColor& colour) {
            const QImage image = bar->grab().toImage();
            int lines = 0;
            bool inLine = false;
            for (int y = 0; y < image.height(); ++y) {
                bool ink = false;
                for (int x = 0; x < image.width() && !ink; ++x)
                    ink = QColor(image.pixel(x, y)) == colour;
                lines += ink && !inLine;
                inLine = ink;
            }
            return lines;
        };

        const QString shortMessage = QStringLiteral("Setting updated.");
        bar->showMessage(shortMessage);
        QCoreApplication::processEvents();
        const int oneLine = bar->height();

        const QString message = PortAccess::withHint(
            QStringLiteral("Failed to open serial port. Try disconnect power and connect the unit."),
            PortAccess::hint(PortAccess::Kind::Serial, dir.filePath(QStringLiteral("ttyUSB-none")), EACCES));
        QCOMPARE(message.right(dialoutHint.size()), dialoutHint);
        const int advance = bar->fontMetrics().horizontalAdvance(message);
        QVERIFY2(advance > bar->width(), "the message fits on one line: nothing to show");
        bar->showMessage(message);
        const int needed = (advance + bar->width() - 1) / bar->width();
        QTRY_VERIFY2(textLines(failure) >= needed,
                     qPrintable(QStringLiteral("%1 lines shown, %2 needed").arg(textLines(failure)).arg(needed)));
        QVERIFY(bar->height() >= needed * bar->fontMetrics().height());
        QCOMPARE(bar->currentMessage(), message);
        QVERIFY(saveScreenshot(&window, QStringLiteral("status-permission-hint")));

        bar->showMessage(shortMessage);
        QTRY_COMPARE(bar->height(), oneLine);
        QCOMPARE(textLines(failure), 1);
        bar->clearMessage();
        Endpoints::setServer(QString());
    }

    // Every line of the rules file is a comment, blank, or one complete rule; every USB id the
    // program opens has its rule: HID units on hidraw, the wireless units on raw USB.
    void udevRulesCoverEveryUnit()
    {
        QFile rules(QStringLiteral(PLEXA_TEST_SUPPORT_DIR "/../../data/udev/70-velmo-plexa.rules"));
        QVERIFY2(rules.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(rules.fileName()));
        const QRegularExpression pair(QStringLiteral("^([A-Za-z]+(?:\\{[A-Za-z]+\\})?)(==|\\+=|=)\"([^\"]*)\"$"));
        QSet<QString> granted;
        int line = 0;
        while (!rules.atEnd()) {
            ++line;
            const QString text = QString::fromUtf8(rules.readLine()).trimmed();
            if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
                continue;
            QMap<QString, QString> keys;
            for (const QString& part : text.split(QStringLiteral(", "))) {
                const QRegularExpressionMatch m = pair.match(part);
                QVERIFY2(m.hasMatch(), qPrintable(QStringLiteral("line %1: %2").arg(line).arg(part)));
                QVERIFY2(!keys.contains(m.captured(1)), qPrintable(QStringLiteral("line %1 repeats a key").arg(line)));
                keys.insert(m.captured(1), m.captured(2) + m.captured(3));
            }
            const QString subsystem = keys.value(QStringLiteral("SUBSYSTEM"));
            QVERIFY2(subsystem == "==hidraw" || subsystem == "==usb", qPrintable(QString::number(line)));
            // hidraw nodes hang below the USB device: its ids are a parent's attributes.
            const QString attr = subsystem == "==hidraw" ? QStringLiteral("ATTRS") : QStringLiteral("ATTR");
            const QString vendor = keys.value(attr + "{idVendor}");
            const QString product = keys.value(attr + "{idProduct}");
            const QRegularExpression id(QStringLiteral("^==[0-9a-f]{4}$"));
            QVERIFY2(id.match(vendor).hasMatch() && id.match(product).hasMatch(), qPrintable(QString::number(line)));
            QCOMPARE(keys.value(QStringLiteral("TAG")), QStringLiteral("+=uaccess"));
            QCOMPARE(keys.value(QStringLiteral("MODE")), QStringLiteral("=0660"));
            QCOMPARE(keys.value(QStringLiteral("GROUP")), QStringLiteral("=plugdev"));
            QCOMPARE(keys.size(), 6);
            granted.insert(subsystem.mid(2) + ':' + vendor.mid(2) + ':' + product.mid(2));
        }
        auto key = [](const char* subsystem, quint16 vendor, quint16 product) {
            return QStringLiteral("%1:%2:%3")
                .arg(QLatin1String(subsystem))
                .arg(vendor, 4, 16, QLatin1Char('0'))
                .arg(product, 4, 16, QLatin1Char('0'));
        };
        using namespace ConverterUsb;
        const QStringList needed = {
            key("hidraw", MakerVendorId, OrrelinProductId),
            key("hidraw", MakerVendorId, PalomirProductId),
            key("hidraw", MakerVendorId, PerrickProductId),
            key("hidraw", MakerVendorId, KorvinaProductId),
            key("hidraw", MakerVendorId, KorvinaBootProductId),
            key("hidraw", KorvinaAltVendorId, KorvinaAltProductId),
            key("usb", RolvaneVendorId, RolvaneProductId),
            key("usb", CBurnManagerX::kVendorId, CBurnManagerX::kProductId),
        };
        for (const QString& unit : needed)
            QVERIFY2(granted.contains(unit), qPrintable(unit));
    }
};

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--open-as-nobody") == 0)
        return openInChild(argv[2], true);
    if (argc == 3 && qstrcmp(argv[1], "--open-as-root") == 0)
        return openInChild(argv[2], false);
    PlexaTest::prepareEnvironment();
    PLEXA_TEST_APPLICATION app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PLEXA_TEST_PROGRAM_FONTS();
    TestPortAccess tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_portaccess.moc"
