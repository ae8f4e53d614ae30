#include "portaccess.h"

#include <QFile>
#include <QMutex>
#include <QSerialPort>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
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

#ifdef Q_OS_UNIX
// The lock file QSerialPort takes before it opens the node at `path`, by its own rule: "LCK.."
// and the node's name below /dev ("/" made "_"), in the first of its lock folders the user may
// read where that file stands or the user may write. Empty when there is none.
QString serialLockFile(const QString& path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    static const char* const folders[] = {"/var/lock",  "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                          "/tmp",       "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    for (const char* folder : folders) {
        if (::access(folder, R_OK) != 0)
            continue;
        const QString file = QLatin1String(folder) + name;
        if (::access(QFile::encodeName(file).constData(), F_OK) == 0 || ::access(folder, W_OK) == 0)
            return file;
    }
    return QString();
}

// The process a lock file names: its first line (the pid, also in the ten-column form serial
// programs write), read without waiting on anything that is no plain file. 0 when it names none.
qint64 lockOwner(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    char text[64] = {};
    ssize_t read = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        read = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (read <= 0)
        return 0;
    const QByteArray line = QByteArray(text, int(read)).split('\n').value(0).trimmed();
    bool ok = false;
    const qint64 pid = line.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool running(qint64 pid)
{
    // Another user's process cannot be signalled, but it runs.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A process's own name, as /proc tells it to anyone; empty when it does not.
QString programName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}
#endif

// What holds the serial port at `path` when its lock file stands: QSerialPort refuses a port
// whose lock a running process holds, and a stale lock it may not remove, with nothing but
// "Permission error while locking the device". Empty when no lock file stands.
QString lockHint(const QString& path)
{
#ifdef Q_OS_UNIX
    const QString file = serialLockFile(path);
    if (file.isEmpty() || ::access(QFile::encodeName(file).constData(), F_OK) != 0)
        return QString();
    const qint64 pid = lockOwner(file);
    if (pid == qint64(::getpid()))
        return QStringLiteral("The port %1 is already open in this program (its lock file %2): close it there, "
                              "then try again.")
            .arg(path, file);
    if (running(pid)) {
        const QString program = programName(pid);
        const QString process =
            program.isEmpty() ? QString::number(pid) : QStringLiteral("%1 (%2)").arg(pid).arg(program);
        return QStringLiteral("The port %1 is in use by another program: its lock file %2 names process %3. "
                              "Close that program, then try again.")
            .arg(path, file, process);
    }
    const QString owner = pid > 0 ? QStringLiteral("of process %1, which no longer runs,").arg(pid)
                                  : QStringLiteral("that names no process");
    return QStringLiteral("The port %1 is locked by a stale lock file %2 %3 and you may not remove it: remove it "
                          "(sudo rm %2), then try again.")
        .arg(path, file, owner);
#else
    Q_UNUSED(path)
    return QString();
#endif
}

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

QString serialHint(const QSerialPort& port)
{
    // QSerialPort calls a port another process locked a permission error as well: a lock file
    // standing after the failed open tells the two apart (its own lock is gone by then).
    if (port.error() != QSerialPort::PermissionError)
        return QString();
    QString path = port.portName();
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1String("/dev/")); // as the port itself resolves a bare name
    const QString locked = lockHint(path);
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
    return withHint(message, serialHint(port));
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
