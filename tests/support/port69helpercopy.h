#ifndef PORT69HELPERCOPY_H
#define PORT69HELPERCOPY_H

// The program's helper for UDP port 69 (VelmoPlexaT-port69) as a user's build has it, for tests
// that run as root and drop to an unprivileged uid: a copy in a folder of its own under the test
// program's build folder (or the temporary folder, where every user cannot reach the build), owned by a uid of the test's choice, with a mode and, when asked, the
// capability CAP_NET_BIND_SERVICE (written as setcap writes it).
//
// Beside it, what those tests run the helper in: a network namespace of its own whose loopback is
// up, so UDP port 69 on 127.0.0.1 there is nobody else's, and the unprivileged uid.

#include <QByteArrayList>
#include <QScopedPointer>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

class Port69HelperCopy
{
public:
    // False, with the reason, where the copy cannot be made as asked: not root, no folder every
    // user reaches, or a file system that keeps no capability or ignores them (mounted nosuid).
    bool make(uid_t owner, bool withCapability, mode_t mode = 0500, QString* error = nullptr);
    QString path() const { return m_path; }

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_path;
};

namespace Port69Test {

// The calling process (a child of the test: every thread of it) moves into a network namespace
// of its own with its loopback up; needs root. False with errno set where it cannot.
bool enterOwnLoopbackNetwork();
// Drops the calling process to `uid` (its group the same number, no other groups); false where it
// cannot.
bool becomeUser(uid_t uid);

// One run of the helper as `uid` in a network namespace of its own, its standard input the
// test's end of a socket pair (or, with `socketChannel` false, a pipe), its environment empty.
struct Run
{
    int exitCode = -1;   // -1: it did not end by itself
    int answer = -1;     // the errno it answered with (0: it handed a socket over; ETIMEDOUT: no answer)
    int descriptor = -1; // the socket handed over, the caller's to close
    QByteArray output;   // whatever it wrote to its standard output or error
};
Run runHelper(const QString& helper, const QByteArrayList& arguments, uid_t uid, bool socketChannel = true);

} // namespace Port69Test

#endif // PORT69HELPERCOPY_H
