#include "portaccess.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace PortAccess {

namespace {

// The group a user must join to open a serial node: the node's own group, none for a node of
// root's group (joining it is no remedy), and when the node cannot be looked at the group Debian
// and Ubuntu give serial adapters, "dialout".
QString serialGroup(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (info.st_gid == 0)
            return QString();
        struct group entry;
        struct group* found = nullptr;
        char buffer[1024];
        if (::getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name
            && found->gr_name[0] != '\0')
            return QString::fromLocal8Bit(found->gr_name);
    }
#else
    Q_UNUSED(path)
#endif
    return QStringLiteral("dialout");
}

// The node QSerialPort opens for `name`: a bare name lies below /dev.
QString systemPath(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../")))
        return name;
    return QLatin1String("/dev/") + name;
}

#ifdef Q_OS_UNIX
// The lock file QSerialPort takes before it opens the node at `path`, by its own rule: "LCK.."
// and the node's name below /dev ("/" made "_"), in the first of its lock folders the user may
// read where that file stands or the user may write. Empty when there is none.
QString serialLockFile(const QString& path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    static const QStringList folders = {
        QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& folder : folders) {
        const QByteArray where = QFile::encodeName(folder);
        if (folder.isEmpty() || ::access(where.constData(), R_OK) != 0)
            continue;
        const QString file = folder + name;
        if (::access(QFile::encodeName(file).constData(), F_OK) == 0 || ::access(where.constData(), W_OK) == 0)
            return file;
    }
    return QString();
}

// No lock file comes near this: QSerialPort's holds a pid, the program's and the host's names and
// the machine's id, the serial programs' a single line.
constexpr qint64 lockSizeLimit = 1024;
constexpr int lockReadLimit = 256;

// What stands at a lock file's name, when it is no plain small file: empty for one.
QString oddLock(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("is a symbolic link, not a lock file");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("is a named pipe, not a lock file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder, not a lock file");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a plain file");
    if (info.st_size > lockSizeLimit)
        return QStringLiteral("is %1 bytes long, far too long for a lock file").arg(qint64(info.st_size));
    return QString();
}

// The process a lock file's text names: the number its first line starts with, alone (QSerialPort's
// own form, the ten-column form "%10d") or followed by more words (minicom's "pid minicom user").
// 0 when it names none.
qint64 namedProcess(const QByteArray& text)
{
    const QByteArray line = text.split('\n').value(0).simplified();
    bool ok = false;
    const qint64 pid = line.split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

// A lock naming no process is taken for stale only once it is older than this (or as far in the
// future), as QSerialPort does: until then its writer may still be writing it.
constexpr qint64 staleLockAgeMs = 30000;

// A look at a port's lock file that neither follows a link nor waits on anything but a plain
// file, and reads no more than a lock holds.
struct LockLook {
    bool stands = false;
    QString odd; // what is wrong with the name, when it is no plain small file
    bool unreadable = false; // the user may not read it
    uid_t owner = 0;
    bool young = false; // too young to be taken for stale when it names no process
    qint64 pid = 0; // the process it names
};

LockLook lookAtLock(const QString& file)
{
    LockLook look;
    const QByteArray name = QFile::encodeName(file);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return look;
    look.stands = true;
    look.owner = info.st_uid;
    const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    look.young = qAbs(QDateTime::currentMSecsSinceEpoch() - modified) <= staleLockAgeMs;
    look.odd = oddLock(info);
    if (!look.odd.isEmpty())
        return look;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for a link since: as odd as one.
        if (errno == ELOOP)
            look.odd = QStringLiteral("is a symbolic link, not a lock file");
        else if (errno == EACCES || errno == EPERM)
            look.unreadable = true;
        return look;
    }
    char text[lockReadLimit];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0) {
        look.odd = oddLock(info);
        if (look.odd.isEmpty())
            got = ::read(fd, text, sizeof text);
    }
    ::close(fd);
    if (got > 0)
        look.pid = namedProcess(QByteArray(text, int(got)));
    return look;
}

bool running(qint64 pid)
{
    // Another user's process cannot be signalled, but it runs.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Whether this user may remove `file`: root may; others need to write in its folder and, in a
// sticky folder such as the lock folders, to own the file or the folder.
bool mayRemove(const QString& file)
{
    if (::geteuid() == 0)
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    struct stat folderInfo;
    struct stat fileInfo;
    if (::access(folder.constData(), W_OK | X_OK) != 0 || ::stat(folder.constData(), &folderInfo) != 0
        || ::lstat(QFile::encodeName(file).constData(), &fileInfo) != 0)
        return false;
    return !(folderInfo.st_mode & S_ISVTX) || fileInfo.st_uid == ::geteuid() || folderInfo.st_uid == ::geteuid();
}

// Whether a lock file whose text names `pid` (0: none), last changed at `info`, is stale: it names
// a process that no longer runs, or none and is old enough.
bool staleLock(qint64 pid, const struct stat& info)
{
    if (pid > 0)
        return pid != qint64(::getpid()) && !running(pid);
    const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return qAbs(QDateTime::currentMSecsSinceEpoch() - modified) > staleLockAgeMs;
}

std::function<void(const QString&)> beforeStaleLockRemoved;

// Removes a stale lock the user may remove: 0 once none stands, else the errno (EEXIST when what
// stands at the name by then is no stale lock: another program's, put there or written into the
// old file since the look). The lock is proved stale on the very file that goes, not on its name:
// a descriptor held throughout keeps its inode number from being given to another file, the name
// is moved to one of this program's own before the file's text is read again, and what moved goes
// only when it is that file and still stale; anything else is put back at its name.
int removeStaleLock(const QString& file)
{
    if (beforeStaleLockRemoved)
        beforeStaleLockRemoved(file);
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno == ELOOP ? EEXIST : errno;
    struct stat held;
    if (::fstat(fd, &held) != 0 || !oddLock(held).isEmpty()) {
        ::close(fd);
        return EEXIST;
    }
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray aside = name + ".stale-";
    for (int i = 0; i < 12; ++i)
        aside += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) != 0
        && (errno != EINVAL || ::rename(name.constData(), aside.constData()) != 0)) {
        const int code = errno;
        ::close(fd);
        return code == ENOENT ? 0 : code;
    }
    struct stat moved;
    char text[lockReadLimit];
    const bool same = ::lstat(aside.constData(), &moved) == 0 && moved.st_dev == held.st_dev
        && moved.st_ino == held.st_ino;
    // Read again now that no other program finds the file by its name: one that took the stale
    // lock over by writing into it shows here.
    const ssize_t got = same ? ::pread(fd, text, sizeof text, 0) : -1;
    const bool stale = got >= 0 && ::fstat(fd, &held) == 0 && oddLock(held).isEmpty()
        && staleLock(got > 0 ? namedProcess(QByteArray(text, int(got))) : 0, held);
    int result = 0;
    if (stale) {
        if (::unlink(aside.constData()) != 0)
            result = errno;
    } else {
        result = EEXIST;
    }
    // Not the stale lock (or it would not go): back at its name, unless yet another lock stands
    // there by now, which keeps the name; the moved file is left where it is, never removed.
    if (result != 0
        && ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0
        && errno == EINVAL && ::link(aside.constData(), name.constData()) == 0)
        ::unlink(aside.constData());
    ::close(fd);
    return result;
}

// A process's own name, as /proc tells it to anyone; empty when it does not.
QString programName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

// "1234 (minicom)", or the bare number when /proc does not tell the name.
QString processText(qint64 pid)
{
    const QString program = programName(pid);
    return program.isEmpty() ? QString::number(pid) : QStringLiteral("%1 (%2)").arg(pid).arg(program);
}

// A user's name, for words on whose a file is.
QString userName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name
        && found->pw_name[0] != '\0')
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

// The processes other than this one that have the device `rdev` open, as /proc shows them (all
// to root; a normal user's own only), lowest first; `self` is set when this one has it open too.
QList<qint64> processesWithDeviceOpen(dev_t rdev, bool* self)
{
    QList<qint64> found;
    *self = false;
    const qint64 own = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray fds = QStringLiteral("/proc/%1/fd/").arg(pid).toLatin1();
        DIR* folder = ::opendir(fds.constData());
        if (!folder)
            continue; // another user's, or gone
        while (const struct dirent* fd = ::readdir(folder)) {
            struct stat info;
            if (fd->d_name[0] == '.' || ::stat((fds + fd->d_name).constData(), &info) != 0 || !S_ISCHR(info.st_mode)
                || info.st_rdev != rdev)
                continue;
            if (pid == own)
                *self = true;
            else
                found << pid;
            break;
        }
        ::closedir(folder);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The process holding an flock on the file (`dev`, `ino`) by /proc/locks, which anyone may read:
// 0 when it names none that runs. `self` is set when it is this process.
qint64 flockHolder(dev_t dev, ino_t ino, bool* self)
{
    *self = false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF", a waiting one marked "->".
    const QString where = QStringLiteral("%1:%2:%3")
                              .arg(uint(major(dev)), 2, 16, QLatin1Char('0'))
                              .arg(uint(minor(dev)), 2, 16, QLatin1Char('0'))
                              .arg(quint64(ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 6 || words.at(1) != "FLOCK" || words.at(5) != where.toLatin1())
            continue;
        const qint64 pid = words.at(4).toLongLong();
        if (pid == qint64(::getpid())) {
            *self = true;
            return 0;
        }
        if (running(pid))
            return pid;
    }
    return 0;
}

// Words for a port that another program holds by the device itself, an flock on it (`byLock`)
// or its exclusive flag, naming that program where /proc tells it; or this program, when it is
// the one.
QString heldWords(const QString& path, bool byLock)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        info = {};
    bool self = false;
    qint64 holder = byLock ? flockHolder(info.st_dev, info.st_ino, &self) : 0;
    if (holder == 0 && !self) {
        const QList<qint64> open = processesWithDeviceOpen(info.st_rdev, &self);
        holder = open.value(0);
    }
    if (holder == 0 && self)
        return QStringLiteral("The port %1 is already open in this program: close it there, then try again.").arg(path);
    const QString how = byLock ? QStringLiteral("locked by another program") : QStringLiteral("held exclusively by another program");
    if (holder == 0)
        return QStringLiteral("The port %1 is %2: close that program, then try again.").arg(path, how);
    return QStringLiteral("The port %1 is %2, process %3: close that program, then try again.")
        .arg(path, how, processText(holder));
}

// The program's own descriptor of a port it opened: it holds the flock on the device for as long
// as the port is open, and being opened before QSerialPort's and closed after it, the line sees one
// first open and one last close (a last close may drop DTR).
class PortHold final : public QObject
{
public:
    PortHold(int fd, QSerialPort* port)
        : QObject(port)
        , fd(fd)
    {
    }
    ~PortHold() override { ::close(fd); }

private:
    const int fd;
};

// A look at the port itself before QSerialPort opens it, with a descriptor of the program's own
// that waits on nothing and changes nothing on the line. Another program holds the port when it
// set the exclusive flag (a normal user's open then fails with EBUSY; root's succeeds) or holds
// an flock on it: `refusal` says so. Else `fd` holds the flock, or is -1 where the node cannot be
// opened (QSerialPort's own open then fails and tells why).
struct PortLook {
    int fd = -1;
    QString refusal;
};

PortLook lookAtPort(const QString& path, QIODevice::OpenMode mode)
{
    PortLook look;
    const int access = (mode & QIODevice::ReadWrite) == QIODevice::ReadWrite ? O_RDWR
                     : (mode & QIODevice::WriteOnly)                          ? O_WRONLY
                                                                              : O_RDONLY;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EBUSY)
            look.refusal = heldWords(path, false);
        return look;
    }
    int exclusive = 0;
#ifdef TIOCGEXCL
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        exclusive = 0;
#endif
    const bool locked = !exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (exclusive || locked) {
        // Its holder has it open: this close is no last one.
        ::close(fd);
        look.refusal = heldWords(path, locked);
        return look;
    }
    look.fd = fd;
    return look;
}
#endif

// What the lock file of the serial port at `path` says, when one stands: the process that holds
// the port (this program, or another, by its pid and its name from /proc), a name that is no
// lock file at all, a lock the user may not read (whose it is), or a stale lock (whose it is,
// when the user may not remove it). A stale lock names a process that no longer runs, or none
// and is old enough. Empty words when no lock file stands.
struct LockVerdict {
    QString words;
    bool holds = false; // the port is refused
    bool removable = false; // a stale lock the user may remove
    QString stale; // what a stale lock is, for the words on a failed removal
#ifdef Q_OS_UNIX
    QString file;
#endif
};

LockVerdict lockVerdict(const QString& path)
{
    LockVerdict verdict;
#ifdef Q_OS_UNIX
    const QString file = serialLockFile(path);
    if (file.isEmpty())
        return verdict;
    const LockLook look = lookAtLock(file);
    if (!look.stands)
        return verdict;
    verdict.file = file;
    verdict.holds = true;
    const bool removable = mayRemove(file);
    const QString removal = QStringLiteral("%1rm %2").arg(removable ? QString() : QStringLiteral("sudo "), file);
    if (!look.odd.isEmpty()) {
        verdict.words = QStringLiteral("The port %1 cannot be locked: its lock file %2 %3. Remove it (%4), then try again.")
                            .arg(path, file, look.odd, removal);
    } else if (look.unreadable) {
        // It may be a running program's: it stays.
        verdict.words = QStringLiteral("The port %1 is locked by a lock file %2 of %3's, which you may not read: the "
                                       "program that holds the port cannot be named. Close it, or ask %3 to, then try "
                                       "again.")
                            .arg(path, file, userName(look.owner));
    } else if (look.pid == qint64(::getpid())) {
        verdict.words = QStringLiteral("The port %1 is already open in this program (its lock file %2): close it "
                                       "there, then try again.")
                            .arg(path, file);
    } else if (running(look.pid)) {
        verdict.words = QStringLiteral("The port %1 is in use by another program: its lock file %2 names process %3. "
                                       "Close that program, then try again.")
                            .arg(path, file, processText(look.pid));
    } else {
        verdict.stale = look.pid > 0
            ? QStringLiteral("The port %1 is locked by a stale lock file %2 of process %3, which no longer runs")
                  .arg(path, file)
                  .arg(look.pid)
            : QStringLiteral("The port %1 is locked by a stale lock file %2 that names no process").arg(path, file);
        verdict.removable = removable && (look.pid > 0 || !look.young);
        verdict.holds = !verdict.removable;
        verdict.words = removable
            ? verdict.stale + QStringLiteral(": remove it (%1), then try again.").arg(removal)
            : verdict.stale
                + QStringLiteral(". The lock file is %1's and you may not remove it: have it removed (%2), then try "
                                 "again.")
                      .arg(userName(look.owner), removal);
    }
#else
    Q_UNUSED(path)
#endif
    return verdict;
}

// The property a port refused by openSerial keeps its refusal in.
const char* const refusalProperty = "plexaSerialRefusal";

QMutex notedMutex;
QString noted[3]; // by Kind

} // namespace

QString hint(Kind kind, const QString& path, int error)
{
    if (error != EACCES && error != EPERM)
        return QString();
    if (kind == Kind::Serial) {
        const QString group = serialGroup(path);
        if (group.isEmpty())
            return QStringLiteral("Permission denied: only root may open %1. Ask your system administrator to "
                                  "give your user access to it.")
                .arg(path);
        return QStringLiteral("Permission denied: add your user to the \"%1\" group (sudo usermod -aG %1 $USER) "
                              "and log in again.")
            .arg(group);
    }
    return QStringLiteral("Permission denied: install the udev rules shipped with the program (see README) and "
                          "plug the unit in again.");
}

int accessError(const QString& path)
{
#ifdef Q_OS_UNIX
    if (path.isEmpty())
        return ENOENT;
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return 0;
    return errno;
#else
    Q_UNUSED(path)
    return 0;
#endif
}

void setBeforeStaleLockRemovedForTest(std::function<void(const QString&)> act)
{
    beforeStaleLockRemoved = std::move(act);
}

bool openSerial(QSerialPort& port, QIODevice::OpenMode mode)
{
    port.setProperty(refusalProperty, QVariant());
#ifdef Q_OS_UNIX
    const QString path = systemPath(port.portName());
    auto refuse = [&port](const QString& refusal) {
        qDebug() << "PortAccess::openSerial: not opened:" << refusal;
        port.setProperty(refusalProperty, refusal);
        return false;
    };
    // QSerialPort would remove a stale lock itself, reading it first with a blocking open, or
    // refuse one it does not take for stale yet, after the look at the device below had opened
    // it: the lock is settled here, so that QSerialPort finds none.
    const LockVerdict lock = lockVerdict(path);
    if (lock.holds)
        return refuse(lock.words);
    if (lock.removable) {
        const int failed = removeStaleLock(lock.file);
        if (failed == EEXIST) {
            // Another program's lock since: what stands there now.
            const LockVerdict now = lockVerdict(path);
            if (now.holds || now.removable)
                return refuse(now.words);
        } else if (failed != 0) {
            return refuse(lock.stale
                          + QStringLiteral(": removing it failed (%1). Remove it (rm %2), then try again.")
                                .arg(qt_error_string(failed), lock.file));
        }
    }
    // Without a lock folder QSerialPort opens nothing: no look at the device either.
    if (serialLockFile(path).isEmpty())
        return port.open(mode);
    const PortLook look = lookAtPort(path, mode);
    if (!look.refusal.isEmpty())
        return refuse(look.refusal);
    if (!port.open(mode)) {
        if (look.fd >= 0)
            ::close(look.fd);
        return false;
    }
    if (look.fd >= 0) {
        // Let go when the port closes (QSerialPort's end closes it too).
        auto* hold = new PortHold(look.fd, &port);
        QObject::connect(&port, &QIODevice::aboutToClose, hold, [hold] { delete hold; });
    }
    return true;
#else
    return port.open(mode);
#endif
}

QString serialHint(const QSerialPort& port)
{
    const QVariant refused = port.property(refusalProperty);
    if (refused.isValid())
        return refused.toString();
    const QString path = systemPath(port.portName());
#ifdef Q_OS_UNIX
    // A terminal another program opened exclusively (TIOCEXCL) is refused to all but root.
    if (port.error() != QSerialPort::NoError && port.errorString() == qt_error_string(EBUSY))
        return heldWords(path, false);
#endif
    // QSerialPort calls a port another process locked a permission error as well: a lock file
    // standing after the failed open tells the two apart (its own lock is gone by then).
    if (port.error() != QSerialPort::PermissionError)
        return QString();
    const QString locked = lockVerdict(path).words;
    if (!locked.isEmpty())
        return locked;
    return hint(Kind::Serial, path, accessError(path));
}

QString hidHint(const QByteArray& path)
{
    const QString node = QFile::decodeName(path);
    return hint(Kind::Hid, node, accessError(node));
}

QString usbHint(const QByteArray& bus, const QByteArray& device)
{
    // libusb opens /dev/bus/usb/BBB/DDD; the names of the walk are those numbers.
    const QString node = QStringLiteral("/dev/bus/usb/%1/%2").arg(QString::fromLatin1(bus), QString::fromLatin1(device));
    return hint(Kind::Usb, node, accessError(node));
}

QString withHint(const QString& message, const QString& hint)
{
    if (hint.isEmpty())
        return message;
    if (message.isEmpty())
        return hint;
    return message + QLatin1Char(' ') + hint;
}

QString explained(const QString& message, const QSerialPort& port)
{
    const QString reason = serialHint(port);
    if (reason.isEmpty())
        return message;
    // The families' opening guesses at a cause; with the true one known, the port and the reason
    // follow it instead.
    static const QString opening = QStringLiteral("Failed to open serial port");
    if (message.startsWith(opening))
        return QStringLiteral("%1 %2: %3").arg(opening, systemPath(port.portName()), reason);
    return withHint(message, reason);
}

void noteDenial(Kind kind, const QString& hint)
{
    QMutexLocker lock(&notedMutex);
    noted[int(kind)] = hint;
}

QString lastDenial(Kind kind)
{
    QMutexLocker lock(&notedMutex);
    return noted[int(kind)];
}

QString explainedDenial(Kind kind, const QString& message)
{
    QMutexLocker lock(&notedMutex);
    const QString hint = noted[int(kind)];
    noted[int(kind)].clear();
    return withHint(message, hint);
}

} // namespace PortAccess
