/*
 * Makes a copy of the port 69 helper that a chosen user may run, and runs such a helper under the
 * conditions of a real user's machine. The copy is prepared as root: a place is picked, the file
 * copied, then its owner, mode and capability set in that order. A run forks a child that enters a
 * fresh network namespace, drops to the given uid and becomes the helper, while the parent
 * collects the answer, the output and the exit code under time limits. Both halves need root at
 * their start.
 */
#include "port69helpercopy.h"

#include "port69client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Whether every folder on the way to `folder` (itself too) may be passed through by any user.
bool everyUserReaches(const QString& folder)
{
    // Made absolute first, because the walk below goes up by cutting at slashes and a relative
    // name would end before the real top.
    QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    while (true) {
        struct stat st;
        if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
            return false;
        const int slash = path.lastIndexOf('/');
        // For "/tmp/a" the first cut leaves "/tmp"; its only slash is at 0, so the walk stops
        // there instead of cutting down to an empty name.
        if (slash <= 0)
            break;
        path.truncate(slash);
    }
    // The root folder is asked about by itself, as the loop ends before it.
    struct stat root;
    return ::stat("/", &root) == 0 && (root.st_mode & S_IXOTH);
}

} // namespace

bool Port69HelperCopy::make(uid_t owner, bool withCapability, mode_t mode, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (::geteuid() != 0)
        return fail(QStringLiteral("needs root, to give a copy of the helper to another user"));
    // In the build folder, where every user may reach it (a checkout in root's home, as on a fresh
    // machine, is not); else in the temporary folder. Neither may lie on a file system mounted
    // nosuid, which ignores capabilities.
    QString why;
    // The first place that passes all three tests ends the loop with m_dir set; each one refused
    // adds its reason to `why`.
    for (const QString& place : {QCoreApplication::applicationDirPath(), QDir::tempPath()}) {
        const QByteArray placeName = QFile::encodeName(place);
        struct statvfs system;
        if (!everyUserReaches(place))
            why += QStringLiteral("%1 is not reached by every user; ").arg(place);
        else if (::statvfs(placeName.constData(), &system) == 0 && (system.f_flag & ST_NOSUID))
            why += QStringLiteral("%1 lies on a file system mounted nosuid; ").arg(place);
        else if (!(m_dir.reset(new QTemporaryDir(place + QStringLiteral("/port69-XXXXXX"))), m_dir->isValid()))
            why += QStringLiteral("no folder for the copy in %1: %2; ").arg(place, m_dir->errorString());
        else
            break;
        // A QTemporaryDir that could not be made is still an object, so it is dropped here: a null
        // m_dir after the loop is what tells that no place served.
        m_dir.reset();
    }
    if (!m_dir)
        return fail(QStringLiteral("no place for a copy of the helper that capabilities count in: ") + why);
    const QByteArray folder = QFile::encodeName(m_dir->path());
    m_path = m_dir->filePath(QStringLiteral("VelmoPlexaT-port69"));
    const QByteArray file = QFile::encodeName(m_path);
    if (!QFile::copy(QStringLiteral(PLEXA_PORT69_HELPER), m_path))
        return fail(QStringLiteral("cannot copy %1").arg(QStringLiteral(PLEXA_PORT69_HELPER)));
    // A change of owner takes a file's capabilities away: the owner first.
    if (::chmod(folder.constData(), 0755) != 0 || ::chown(file.constData(), owner, owner) != 0
        || ::chmod(file.constData(), mode) != 0)
        return fail(QStringLiteral("cannot give the copy to uid %1: %2").arg(owner).arg(std::strerror(errno)));
    // Written last, after the chown. Without the capability the helper still runs, but as an
    // ordinary program with no right to ports below 1024.
    if (withCapability) {
        vfs_cap_data capability{};
        // The effective flag has the kernel put the permitted capability into force at exec, so
        // the helper need not raise it itself.
        capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
        // data[0] holds capabilities 0 to 31, one bit each: CAP_NET_BIND_SERVICE is number 10,
        // which gives 0x400.
        capability.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
        if (::setxattr(file.constData(), "security.capability", &capability, XATTR_CAPS_SZ_2, 0) != 0)
            return fail(QStringLiteral("the file system keeps no capability: %1").arg(std::strerror(errno)));
    }
    return true;
}

namespace Port69Test {

bool enterOwnLoopbackNetwork()
{
    // Comes before the socket: a socket belongs to the namespace it was made in, and the "lo"
    // brought up below must be the new one.
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

bool becomeUser(uid_t uid)
{
    // The user goes last, since a process that has given up root may no longer change its groups.
    // Setting the saved ids too leaves no way back.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

Run runHelper(const QString& helper, const QByteArrayList& arguments, uid_t uid, bool socketChannel)
{
    Run run;
    const QByteArray program = QFile::encodeName(helper);
    // `kept` owns the bytes that argv points into, so it must stay unchanged until the exec. All
    // of this is built before the fork because the child may not allocate memory.
    QList<QByteArray> kept{program};
    kept += arguments;
    QVector<char*> argv;
    for (QByteArray& argument : kept)
        argv.append(argument.data());
    argv.append(nullptr);
    char* environment[] = {nullptr};

    int channel[2];
    int output[2];
    const int made = socketChannel ? ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel)
                                   : ::pipe2(channel, O_CLOEXEC);
    if (made != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return run;
    const int childEnd = socketChannel ? channel[1] : channel[0];
    const int ourEnd = socketChannel ? channel[0] : channel[1];
    const pid_t pid = ::fork();
    // dup2 clears close-on-exec on its copies, so the helper inherits just descriptors 0, 1 and 2
    // from these pairs. Exit code 126 means the preparation failed, 127 that the helper could not
    // be started.
    if (pid == 0) {
        // Only calls that are safe in the child of a threaded process, up to the helper.
        if (!enterOwnLoopbackNetwork() || !becomeUser(uid) || ::dup2(childEnd, 0) < 0 || ::dup2(output[1], 1) < 0
            || ::dup2(output[1], 2) < 0)
            ::_exit(126);
        ::execve(argv.first(), argv.data(), environment);
        ::_exit(127);
    }
    ::close(childEnd);
    ::close(output[1]);
    if (pid < 0) {
        ::close(ourEnd);
        ::close(output[0]);
        return run;
    }

    // The answer (read as the program reads it), then what it wrote, until it closes its output
    // or 20 s pass.
    QDeadlineTimer deadline(20000);
    // With a pipe there is no answer to read, so run.answer and run.descriptor stay -1.
    if (socketChannel) {
        const Port69::Binding answer = Port69::readAnswer(ourEnd, 20000);
        run.descriptor = answer.descriptor;
        run.answer = answer.descriptor >= 0 ? 0 : answer.error;
    }
    pollfd wait{output[0], POLLIN, 0};
    while (!deadline.hasExpired() && ::poll(&wait, 1, int(deadline.remainingTime())) > 0) {
        char bytes[256];
        const ssize_t got = ::read(output[0], bytes, sizeof bytes);
        if (got <= 0)
            break;
        run.output.append(bytes, int(got));
    }
    ::close(ourEnd);
    ::close(output[0]);
    // Closing the output is not yet the end of the process, so it is asked for every millisecond
    // until the shared 20 s are over.
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        ::usleep(1000);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (done == pid && WIFEXITED(status)) {
        // Only a normal exit sets the code; a helper ended by a signal, the SIGKILL above
        // included, leaves it at -1.
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

} // namespace Port69Test
