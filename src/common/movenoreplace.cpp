#include "movenoreplace.h"

#include "filecopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& a, const QByteArray& path)
{
    struct stat b;
    return ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity identity;
    identity.isFile = S_ISREG(st.st_mode);
    identity.device = quint64(st.st_dev);
    identity.inode = quint64(st.st_ino);
    identity.size = qint64(st.st_size);
    identity.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return identity;
}

MoveOutcome failed(int code, const QString& why, QString* error)
{
    if (error)
        *error = why;
    errno = code;
    return MoveOutcome::Failed;
}

MoveOutcome failed(int code, QString* error)
{
    return failed(code, QString::fromLocal8Bit(std::strerror(code)), error);
}

struct Closer
{
    int fd;
    ~Closer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The copy that stands in for a move where the file system renames only by replacing and makes no
// links: an exclusive create is the one step left there that never takes a name something stands
// at. Until the copy is whole and synced the file at `to` is this copy's own, and it goes again if
// the copy does not end so.
MoveOutcome copyNoReplace(const QByteArray& from, const QByteArray& to, QString* error)
{
    // Without waiting: a FIFO put at the name is refused, never waited on.
    Closer in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0)
        return failed(errno, error);
    struct stat source;
    if (::fstat(in.fd, &source) != 0)
        return failed(errno, error);
    if (!S_ISREG(source.st_mode))
        return failed(S_ISDIR(source.st_mode) ? EISDIR : EINVAL, error);
    Closer out{::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, source.st_mode & 0777)};
    if (out.fd < 0) {
        if (errno == EEXIST)
            return MoveOutcome::NameTaken;
        return failed(errno, error);
    }
    struct stat made;
    int code = 0;
    QString why;
    qint64 copied = 0;
    struct stat after;
    if (::fstat(out.fd, &made) != 0) {
        code = errno;
        why = QString::fromLocal8Bit(std::strerror(code));
    } else if (!copyOpenFile(in.fd, out.fd, qint64(source.st_size), &copied, &why)) {
        code = errno ? errno : EIO;
    } else if (::fstat(in.fd, &after) != 0 || copied != qint64(source.st_size)
               || identityOf(after) != identityOf(source)) {
        code = EIO;
        why = QStringLiteral("the file changed while it was copied.");
    } else if (::fsync(out.fd) != 0) {
        code = errno;
        why = QString::fromLocal8Bit(std::strerror(code));
    }
    // Over NFS a write that failed may be told only at the close.
    const int closed = ::close(out.fd);
    const int closeCode = errno;
    out.fd = -1;
    if (!code && closed != 0) {
        code = closeCode;
        why = QString::fromLocal8Bit(std::strerror(code));
    }
    if (code) {
        if (code == EINTR) // a sync or close taken by a signal says nothing of the bytes
            code = EIO;
        if (sameFile(made, to))
            ::unlink(to.constData());
        return failed(code, why, error);
    }
    if (sameFile(source, from))
        ::unlink(from.constData());
    return MoveOutcome::Moved;
}

} // namespace

MoveOutcome moveFileNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return MoveOutcome::Moved;
    if (errno != EINVAL && errno != ENOSYS)
        return errno == EEXIST ? MoveOutcome::NameTaken : MoveOutcome::Failed;
    struct stat moving;
    if (::lstat(from.constData(), &moving) != 0)
        return MoveOutcome::Failed;
    if (::link(from.constData(), to.constData()) != 0) {
        const int code = errno;
        if (!sameFile(moving, to)) {
            errno = code;
            if (code == EEXIST)
                return MoveOutcome::NameTaken;
            return code == EPERM || code == EOPNOTSUPP || code == ENOSYS ? MoveOutcome::LinksRefused
                                                                         : MoveOutcome::Failed;
        }
    }
    if (sameFile(moving, from))
        ::unlink(from.constData());
    return MoveOutcome::Moved;
}

MoveOutcome moveOrCopyNoReplace(const QByteArray& from, const QByteArray& to, QString* error)
{
    const MoveOutcome moved = moveFileNoReplace(from, to);
    if (moved == MoveOutcome::LinksRefused)
        return copyNoReplace(from, to, error);
    if (moved == MoveOutcome::Failed)
        return failed(errno, error);
    return moved;
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return isFile == other.isFile && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

FileIdentity fileIdentityOf(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileIdentity();
    return identityOf(st);
}

QString numberedCopyName(const QString& name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" (%1)").arg(n);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}
