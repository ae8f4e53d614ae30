/*
 * Keeps a serial port busy from a second process, so that a test can see how the program meets a
 * port in use. The constructor forks a child that opens the node, changes its line settings, takes
 * the lock and reports one State through a pipe. After that the child sleeps on its question pipe
 * and sends a fresh State for each byte it gets. The destructor ends the child, and with it the
 * hold.
 */
#include "portholder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const int answerWaitMs = 30000;

// Crosses the pipe as raw bytes, which works because both ends are the same program image, and is
// far below PIPE_BUF, so it arrives in one piece.
struct State {
    int error = 0; // why it holds nothing
    int exclusive = -1;
    struct termios line {};
};

// The forked child keeps nothing of the test's but its two pipes (a pty master it kept would hold
// a simulated unit's line open).
void closeAllBut(int a, int b)
{
    // With pipe ends 5 and 8 the ranges are 3 to 4, 6 to 7, and 9 to the highest number; 0, 1 and
    // 2 stay open.
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    const struct {
        unsigned first;
        unsigned last;
    } ranges[] = {{3, unsigned(low) - 1}, {unsigned(low) + 1, unsigned(high) - 1}, {unsigned(high) + 1, ~0u}};
    for (const auto& range : ranges) {
        // Neighbouring ends leave nothing between them: 5 and 6 give the range 6 to 5, which is
        // skipped.
        if (range.first > range.last)
            continue;
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, range.first, range.last, 0) == 0)
            continue;
#endif
        // The way without close_range stops at 4096, since the last range would otherwise run
        // through some four billion numbers.
        for (unsigned fd = range.first; fd <= range.last && fd < 4096; ++fd)
            ::close(int(fd));
    }
}

void tell(int fd, int to)
{
    State state;
    ::tcgetattr(fd, &state.line);
    ::ioctl(fd, TIOCGEXCL, &state.exclusive);
    (void)!::write(to, &state, sizeof state);
}

// The child: only calls that are safe after a fork of a process with threads.
[[noreturn]] void hold(const char* node, PortHolder::Hold how, int ask, int answer)
{
    ::prctl(PR_SET_NAME, "portholder", 0, 0, 0);
    closeAllBut(ask, answer);
    State failed;
    // O_NOCTTY keeps the port from becoming the child's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios line;
    if (fd < 0 || ::tcgetattr(fd, &line) != 0) {
        failed.error = errno;
        (void)!::write(answer, &failed, sizeof failed);
        ::_exit(1);
    }
    ::cfsetispeed(&line, B57600);
    ::cfsetospeed(&line, B57600);
    // PARENB with PARODD cleared is even parity; CSIZE has to be cleared before CS7 is put in, as
    // the size is a field of bits.
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARODD | CRTSCTS)) | CS7 | PARENB | CSTOPB | CREAD | HUPCL;
    line.c_iflag |= ICRNL | IXON;
    line.c_lflag |= ICANON | ECHO | ISIG;
    // The lock is tried only once the settings are in force, and LOCK_NB makes a lock held
    // elsewhere an error at once instead of a wait.
    const bool held = ::tcsetattr(fd, TCSANOW, &line) == 0
        && (how == PortHolder::Hold::Flock ? ::flock(fd, LOCK_EX | LOCK_NB) : ::ioctl(fd, TIOCEXCL)) == 0;
    if (!held) {
        failed.error = errno;
        (void)!::write(answer, &failed, sizeof failed);
        ::_exit(1);
    }
    tell(fd, answer);
    // The byte's value does not matter. When the test closes its end, read returns 0 and the child
    // exits, which releases the port.
    char asked;
    while (::read(ask, &asked, 1) == 1)
        tell(fd, answer);
    ::_exit(0);
}

QString describe(const State& state)
{
    QStringList cc;
    for (const cc_t c : state.line.c_cc)
        cc << QString::number(c);
    return QStringLiteral("speed %1/%2 iflag %3 oflag %4 cflag %5 lflag %6 cc %7 exclusive %8")
        .arg(::cfgetispeed(&state.line))
        .arg(::cfgetospeed(&state.line))
        .arg(state.line.c_iflag, 0, 8)
        .arg(state.line.c_oflag, 0, 8)
        .arg(state.line.c_cflag, 0, 8)
        .arg(state.line.c_lflag, 0, 8)
        .arg(cc.join(QLatin1Char(',')))
        .arg(state.exclusive);
}

// One state from the holder, within the wait; false when none came whole.
bool readState(int from, State* state)
{
    // A child that died closes its end, so poll wakes and read returns 0: that too counts as no
    // state.
    pollfd ready{from, POLLIN, 0};
    if (::poll(&ready, 1, answerWaitMs) != 1)
        return false;
    return ::read(from, state, sizeof *state) == ssize_t(sizeof *state);
}

} // namespace

PortHolder::PortHolder(const QString& node, Hold how)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    // Encoded before the fork, so that the child allocates nothing.
    const QByteArray name = QFile::encodeName(node);
    child = ::fork();
    if (child == 0)
        hold(name.constData(), how, toChild[0], fromChild[1]);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ask = toChild[1];
    answer = fromChild[0];
    State state;
    if (child < 0)
        problem = QStringLiteral("no process");
    else if (!readState(answer, &state))
        problem = QStringLiteral("no answer");
    else if (state.error != 0)
        problem = QString::fromLocal8Bit(::strerror(state.error));
    else
        line = describe(state);
}

PortHolder::~PortHolder()
{
    if (ask >= 0)
        ::close(ask);
    if (answer >= 0)
        ::close(answer);
    // The child stays a zombie until waitpid, even if it failed and exited early, so its pid
    // cannot have passed to another process when the signal is sent.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

QString PortHolder::processText() const
{
    return QStringLiteral("%1 (portholder)").arg(child);
}

QString PortHolder::lineNow()
{
    State state;
    if (child <= 0 || ::write(ask, "?", 1) != 1 || !readState(answer, &state))
        return QString();
    return describe(state);
}
