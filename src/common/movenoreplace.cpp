#include "movenoreplace.h"

#include "stagedfiles.h"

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

void (*nameReservedHook)(const QByteArray&) = nullptr;

// Whether the plain, empty file `reserved` still stands at `path`.
bool stillReserved(const struct stat& reserved, const QByteArray& path)
{
    struct stat now;
    return ::lstat(path.constData(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == reserved.st_dev
        && now.st_ino == reserved.st_ino && now.st_size == 0;
}

// The move left where the file system renames only by replacing and makes no links: an exclusive
// create is the one step there that never takes a name something stands at, so the name is made
// this move's own first, as an empty file, and `from` (`moving`) renamed over that very file. No
// byte of `from` stands at `to` until all of them do. Whatever is put at the name in the file's
// place meanwhile is another's, left as it is.
MoveOutcome renameOverOwnFile(const QByteArray& from, const struct stat& moving, const QByteArray& to, QString* error)
{
    // Entered in the register of staged files: a program that does not live to rename over it
    // leaves an empty file at the name, which its next start removes.
    StagedFileEntry entry;
    entry.aboutToCreate(to);
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? MoveOutcome::NameTaken : failed(errno, error);
    entry.stands(to, fd);
    struct stat reserved;
    const bool known = ::fstat(fd, &reserved) == 0;
    const int code = errno;
    // Closed before the rename: over NFS a file still open when renamed over is kept as a hidden
    // ".nfs" file until it closes.
    ::close(fd);
    if (!known)
        return failed(code, error);
    if (nameReservedHook)
        nameReservedHook(to);
    if (!stillReserved(reserved, to))
        return MoveOutcome::NameTaken;
    if (::rename(from.constData(), to.constData()) == 0)
        return MoveOutcome::Moved;
    const int renameCode = errno;
    // Over NFS a rename made may be reported failed (its reply lost, the request sent again).
    if (sameFile(moving, to))
        return MoveOutcome::Moved;
    if (stillReserved(reserved, to))
        ::unlink(to.constData());
    return failed(renameCode, error);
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

MoveOutcome moveIntoFreeName(const QByteArray& from, const QByteArray& to, QString* error)
{
    struct stat moving;
    if (::lstat(from.constData(), &moving) != 0)
        return failed(errno, error);
    if (S_ISDIR(moving.st_mode))
        return failed(EISDIR, error);
    const MoveOutcome moved = moveFileNoReplace(from, to);
    if (moved == MoveOutcome::LinksRefused)
        return renameOverOwnFile(from, moving, to, error);
    if (moved == MoveOutcome::Failed)
        return failed(errno, error);
    return moved;
}

void setNameReservedHook(void (*hook)(const QByteArray&))
{
    nameReservedHook = hook;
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
