#include "port69client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Port69 {
namespace {
// The helper answers within milliseconds (its work is a look at the interfaces and one bind); a
// machine under load gets a few seconds before the port counts as refused.
constexpr int AnswerWaitMs = 5000;
constexpr int ExitWaitMs = 1000;

QString& testHelper()
{
    static QString path;
    return path;
}

// Waits up to `ms` for the helper to end, then ends it; it is reaped either way.
void reap(pid_t pid, int ms)
{
    QDeadlineTimer deadline(ms);
    while (true) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return; // ended (or reaped by no one we know of: nothing left to wait for)
        if (deadline.hasExpired())
            break;
        ::usleep(1000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

// The one message of the helper: its errno (0 when it bound the port) and the socket with a 0.
Binding readAnswer(int channel, int waitMs)
{
    Binding result;
    pollfd wait{channel, POLLIN, 0};
    QDeadlineTimer deadline(waitMs);
    int ready;
    do {
        ready = ::poll(&wait, 1, int(qMax<qint64>(0, deadline.remainingTime())));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        result.error = ETIMEDOUT;
        return result;
    }
    qint32 status = -1;
    iovec part{&status, sizeof status};
    union {
        char bytes[CMSG_SPACE(sizeof(int) * 4)];
        cmsghdr align;
    } control;
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    const ssize_t got = ::recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    // Every descriptor that came is taken, so none is left open whatever the answer.
    QList<int> received;
    if (got >= 0) {
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                received.append(fd);
            }
        }
    }
    const bool whole = got == ssize_t(sizeof status) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    if (whole && status == 0 && received.size() == 1)
        result.descriptor = received.takeFirst();
    else
        result.error = !whole ? EPROTO : status > 0 ? status : EPROTO;
    for (int fd : received)
        ::close(fd);
    return result;
}

namespace {

// The socket the helper handed over is a UDP socket bound to port 69 on `address`; anything else
// is no answer.
bool isTheBoundPort(int fd, const QHostAddress& address)
{
    int type = 0;
    socklen_t size = sizeof type;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_DGRAM
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    QHostAddress bound(reinterpret_cast<const sockaddr*>(&local));
    bound.setScopeId(QString());
    QHostAddress asked(address);
    asked.setScopeId(QString());
    const quint16 port = local.ss_family == AF_INET
        ? ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port)
        : ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    return port == Port && bound.isEqual(asked);
}
} // namespace

QString helperPath()
{
    if (!testHelper().isEmpty())
        return testHelper();
    // The system's link to the running program names its file even where a folder on the way may
    // not be looked into.
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (program.isEmpty())
        program = QCoreApplication::applicationFilePath();
    return QFileInfo(program).absolutePath() + QStringLiteral("/VelmoPlexaT-port69");
}

void setHelperPathForTest(const QString& path)
{
    testHelper() = path;
}

Binding bindThroughHelper(const QHostAddress& address)
{
    Binding result;
    const QByteArray helper = QFile::encodeName(helperPath());
    QHostAddress plain(address);
    plain.setScopeId(QString()); // the helper takes the interface's own scope
    const QByteArray addressText = plain.toString().toLatin1();
    const QByteArray portText = QByteArray::number(Port);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        result.error = errno;
        return result;
    }
    // Its standard input is the pair's other end, its output goes nowhere, nothing else of this
    // process is open in it, and it starts with no signal blocked or caught.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>(helper.constData()), const_cast<char*>(addressText.constData()),
                               const_cast<char*>(portText.constData()), nullptr};
    char* const environment[] = {nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, helper.constData(), &actions, &attributes, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);

    if (spawned != 0) {
        ::close(pair[0]);
        result.error = spawned;
        // A helper this user may not run that is another user's: it would refuse this user anyway.
        struct stat file;
        if (spawned == EACCES && ::stat(helper.constData(), &file) == 0 && file.st_uid != ::getuid())
            result.error = EPERM;
        return result;
    }
    result = readAnswer(pair[0], AnswerWaitMs);
    ::close(pair[0]);
    reap(pid, ExitWaitMs);
    if (result.descriptor >= 0 && !isTheBoundPort(result.descriptor, address)) {
        ::close(result.descriptor);
        result.descriptor = -1;
        result.error = EPROTO;
    }
    return result;
}

} // namespace Port69
