#include "movenoreplace.h"

#include <cerrno>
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

QString numberedCopyName(const QString& name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" (%1)").arg(n);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}
