#ifndef PORT69CLIENT_H
#define PORT69CLIENT_H

// UDP port 69 for a program that may not bind it: the program holds no capability of its own (so
// no code it loads may bind a port below 1024); its helper VelmoPlexaT-port69, beside it, alone
// carries CAP_NET_BIND_SERVICE, binds the port on one of this machine's own addresses for the user
// it belongs to, and hands the socket over a socket pair. The helper is run with an empty
// environment, nothing open but the pair's end (and /dev/null for its output), and a bounded wait.

#include <QHostAddress>
#include <QString>

namespace Port69 {

constexpr quint16 Port = 69;

struct Binding
{
    int descriptor = -1; // a UDP socket bound to the address and port 69, the caller's to close
    // Otherwise the errno that refused it: EACCES the helper lacks the capability (or may not be
    // run), EPERM the helper belongs to another user, ENOENT there is no helper, EADDRNOTAVAIL the
    // address is none of this machine's, EADDRINUSE another program holds the port, ETIMEDOUT the
    // helper did not answer in time, EPROTO its answer was none.
    int error = 0;
};

// The helper beside the running program (the folder of the system's link to it), or the one a
// test named.
QString helperPath();
void setHelperPathForTest(const QString& path);

Binding bindThroughHelper(const QHostAddress& address);

// The helper's one answer on `channel` (the program's end of the pair), waited for up to `waitMs`:
// the socket, or the errno it refused with; ETIMEDOUT where none came in time, EPROTO where what
// came is no answer. Every descriptor that came along and is not the answer's is closed.
Binding readAnswer(int channel, int waitMs);

} // namespace Port69

#endif // PORT69CLIENT_H
