#include "filecopy.h"

#include "regularfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Opens `source` for reading only when it is a plain file, without waiting on what is not (a FIFO
// named like a package would hold the window until something wrote into it).
bool openPlainSource(QFile& in, const QString& source, QString* error)
{
    RegularFileRead refused;
    const int fd = openRegularFile(source, &refused);
    if (fd < 0) {
        *error = refused.error;
        return false;
    }
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = in.errorString();
        return false;
    }
    return true;
}

bool unnamedFilesOff = false;
void (*copyStepHook)(CopyStep) = nullptr;

void reachStep(CopyStep step)
{
    if (copyStepHook)
        copyStepHook(step);
}

bool sameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What was read must be the file as it was opened (`opened`, and `read` bytes of it): one cut
// short, grown or rewritten meanwhile would give a copy that is no package anyone made (every write
// changes the change time). False, with the reason, when it changed.
bool unchangedSinceOpened(int fd, const struct stat& opened, qint64 read, const QString& source, QString* error)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && read == opened.st_size && sameFileState(opened, now))
        return true;
    *error = QStringLiteral("\"%1\" changed while it was copied. Choose it again once nothing writes to it.")
                 .arg(QDir::toNativeSeparators(source));
    return false;
}

bool copyOpenedInto(QFile& in, const QString& source, const QString& target, QString* error)
{
    struct stat opened;
    if (::fstat(in.handle(), &opened) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    reachStep(CopyStep::Opened);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    QByteArray chunk;
    qint64 read = 0;
    while (!(chunk = in.read(1 << 16)).isEmpty()) {
        read += chunk.size();
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        *error = in.errorString();
        out.cancelWriting();
        return false;
    }
    reachStep(CopyStep::Written);
    if (!unchangedSinceOpened(in.handle(), opened, read, source, error)) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

bool replaceFileWithCopy(const QString& source, const QString& target, QString* error)
{
    QFile in;
    return openPlainSource(in, source, error) && copyOpenedInto(in, source, target, error);
}

QString copyIntoFolder(const QString& file, const QString& folder, QString* error)
{
    const QString copy = QDir::toNativeSeparators(QDir(folder).filePath(QFileInfo(file).fileName()));
    QFile in;
    if (!openPlainSource(in, file, error))
        return QString();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder could not be created.");
        return QString();
    }
    if (QFileInfo(file).absoluteFilePath() != QFileInfo(copy).absoluteFilePath() && !copyOpenedInto(in, file, copy, error))
        return QString();
    return copy;
}

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool openFreshFile(QFile& file, const QString& path, QString* error)
{
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        setError(error, systemError(errno));
        return false;
    }
    // NewOnly creates the file exclusively: a link or file that appears after the unlink makes
    // the open fail, and is never followed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool replaceFileWith(const QString& path, const QByteArray& bytes, QString* error)
{
    QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
    if (!fresh.open()) {
        setError(error, fresh.errorString());
        return false;
    }
    // Readable by all, as a file the program writes anew would be.
    fresh.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                         | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (fresh.write(bytes) != bytes.size() || !fresh.flush() || ::fsync(fresh.handle()) != 0) {
        setError(error, fresh.errorString());
        return false;
    }
    // rename() replaces the directory entry at `path` itself, whatever it is.
    if (std::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    fresh.setAutoRemove(false);
    return true;
}

namespace {

// "<name> (n).<ext>": the number before the last ".", as a second copy of a file is commonly named.
QString numberedCopyName(const QString& name, int n)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" (%1)").arg(n);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}

// Reads `in` to its end into `out` (when given) and `hash`; false with *error when a read or a
// write fails or more than `maxBytes` come.
bool pumpBytes(int in, int out, QCryptographicHash* hash, qint64 maxBytes, qint64* total, QString* error)
{
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    *total = 0;
    for (;;) {
        const ssize_t n = ::read(in, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError(errno);
            return false;
        }
        if (n == 0)
            return true;
        *total += n;
        if (*total > maxBytes) {
            *error = QStringLiteral("it holds more than %1 bytes.").arg(maxBytes);
            return false;
        }
        hash->addData(chunk.constData(), int(n));
        for (ssize_t written = 0; out >= 0 && written < n;) {
            const ssize_t w = ::write(out, chunk.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                *error = systemError(errno);
                return false;
            }
            written += w;
        }
    }
}

// The SHA-256 of the plain file at `path` when it holds `size` bytes; empty otherwise.
QByteArray digestOfPlainFile(const QString& path, qint64 size)
{
    RegularFileRead refused;
    qint64 announced = 0;
    const int fd = openRegularFile(path, &refused, &announced);
    if (fd < 0)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QString error;
    const bool read = announced == size && pumpBytes(fd, -1, &hash, size, &total, &error) && total == size;
    ::close(fd);
    return read ? hash.result() : QByteArray();
}

// A copy carries the digest of its bytes in an extended attribute of the user's, so that a later
// copy of the same bytes finds it without reading every file beside it. Where the file system keeps
// no such attributes the copy simply has none.
const char CopyDigestAttribute[] = "user.plexa.copy-sha256";
// A hidden file a copy is written as (below) carries its own inode number here: the tidy takes
// only a file that says it is the very file a copy made, never one that merely has such a name.
const char StagedCopyAttribute[] = "user.plexa.staged-copy";

// The value of the attribute `name` of the file at `path` (links not followed), of at most 128
// bytes; empty when there is none or the file system keeps none.
QByteArray attributeOf(const QByteArray& path, const char* name)
{
    char value[128];
    const ssize_t n = ::lgetxattr(path.constData(), name, value, sizeof value);
    return n > 0 ? QByteArray(value, int(n)) : QByteArray();
}

QByteArray attributeOf(int fd, const char* name)
{
    char value[128];
    const ssize_t n = ::fgetxattr(fd, name, value, sizeof value);
    return n > 0 ? QByteArray(value, int(n)) : QByteArray();
}

// Where the file system has no unnamed files, a copy is written under a hidden name of this form
// (and six letters or digits), held locked while it is written.
const QByteArray StagedCopyPrefix = QByteArrayLiteral(".plexa-copy-");
constexpr int StagedCopyLetters = 6;

bool isStagedCopyName(const QByteArray& name)
{
    if (name.size() != StagedCopyPrefix.size() + StagedCopyLetters || !name.startsWith(StagedCopyPrefix))
        return false;
    return std::all_of(name.begin() + StagedCopyPrefix.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Whether `fd` is still the file named `path` (no tidy removed the name meanwhile).
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat held;
    struct stat standing;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &standing) == 0 && held.st_dev == standing.st_dev
        && held.st_ino == standing.st_ino;
}

// Removes what copies stopped midway left in `folder`: a hidden file of a staged name that carries
// the mark of the copy that made it (its own inode number: a file copied or restored from one
// elsewhere is another file), of the user running the program, that no running copy holds locked.
// A file of the user's that only has such a name stays.
void removeStoppedCopies(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(
        {QString::fromLatin1(StagedCopyPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isStagedCopyName(QFile::encodeName(name)))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && attributeOf(fd, StagedCopyAttribute) == QByteArray::number(qulonglong(st.st_ino))
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path))
            ::unlink(path.constData());
        ::close(fd);
    }
}

// A file written in a folder that takes its name only once it is whole: unnamed until then
// (O_TMPFILE), so that a program stopped midway leaves nothing behind; where the file system has
// no unnamed files, a hidden file of a staged name, marked as the copy's own and held locked while
// it is written, and removed unless it was given its name: a copy stopped midway leaves it
// unlocked, for the next copy into the folder to remove.
class UnnamedFile
{
public:
    ~UnnamedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const QString& folder, QString* error)
    {
        const QByteArray path = QFile::encodeName(folder);
        m_fd = unnamedFilesOff ? -1 : ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (m_fd >= 0)
            return true;
        // Another copy's tidy may remove the name between its making and its lock: made again then.
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto named = std::make_unique<QTemporaryFile>(QDir(folder).filePath(
                QString::fromLatin1(StagedCopyPrefix) + QString(StagedCopyLetters, QLatin1Char('X'))));
            if (!named->open()) {
                *error = named->errorString();
                return false;
            }
            if (::flock(named->handle(), LOCK_EX) != 0)
                continue; // removed with its object
            if (stillNamed(named->handle(), QFile::encodeName(named->fileName()))) {
                ::fchmod(named->handle(), 0644);
                // Marked before a byte is written: unmarked, a stopped copy's file would be taken
                // for the user's and stay for good.
                struct stat st;
                if (::fstat(named->handle(), &st) == 0) {
                    const QByteArray mark = QByteArray::number(qulonglong(st.st_ino));
                    ::fsetxattr(named->handle(), StagedCopyAttribute, mark.constData(), size_t(mark.size()), 0);
                }
                m_named = std::move(named);
                reachStep(CopyStep::StagedFileMade);
                return true;
            }
            named->setAutoRemove(false); // the name is gone, or another file's
        }
        *error = QStringLiteral("no temporary file could be made there.");
        return false;
    }

    int handle() const { return m_fd >= 0 ? m_fd : m_named->handle(); }

    // Gives the file the name `path` unless something stands there: false then, with errno EEXIST.
    bool publish(const QString& path)
    {
        const QByteArray to = QFile::encodeName(path);
        if (m_fd >= 0) {
            const QByteArray from = "/proc/self/fd/" + QByteArray::number(m_fd);
            return ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0;
        }
        const QByteArray from = QFile::encodeName(m_named->fileName());
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0)
            return false;
        m_named->setAutoRemove(false);
        // Named now: the mark goes (stopped before this, the copy keeps a mark that no staged name
        // goes with, which the tidy never looks at).
        ::fremovexattr(m_named->handle(), StagedCopyAttribute);
        return true;
    }

private:
    int m_fd = -1;
    std::unique_ptr<QTemporaryFile> m_named;
};

} // namespace

void setUnnamedFilesOffForTesting(bool off)
{
    unnamedFilesOff = off;
}

void setCopyStepHook(void (*hook)(CopyStep))
{
    copyStepHook = hook;
}

QString copyIntoFolderUnderFreeName(const QString& file, const QString& folder,
                                    const std::function<bool(const QString&)>& allowed, qint64 maxBytes,
                                    QString* error)
{
    RegularFileRead refused;
    qint64 size = 0;
    const int in = openRegularFile(file, &refused, &size);
    if (in < 0) {
        *error = refused.error;
        return QString();
    }
    const struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat opened;
    if (::fstat(in, &opened) != 0) {
        *error = systemError(errno);
        return QString();
    }
    const QString name = QFileInfo(file).fileName();
    if (size > maxBytes) {
        *error = QStringLiteral("\"%1\" is too large for a firmware package: it holds more than %2 bytes.")
                     .arg(QDir::toNativeSeparators(file))
                     .arg(maxBytes);
        return QString();
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder could not be created.");
        return QString();
    }
    reachStep(CopyStep::Opened);
    removeStoppedCopies(folder);
    UnnamedFile copy;
    if (!copy.open(folder, error))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 copied = 0;
    if (!pumpBytes(in, copy.handle(), &hash, maxBytes, &copied, error))
        return QString();
    reachStep(CopyStep::Written);
    if (!unchangedSinceOpened(in, opened, copied, file, error))
        return QString();
    const QByteArray digest = hash.result();
    const QByteArray digestText = digest.toHex();
    ::fsetxattr(copy.handle(), CopyDigestAttribute, digestText.constData(), size_t(digestText.size()), 0);
    if (::fsync(copy.handle()) != 0) {
        *error = systemError(errno);
        return QString();
    }
    // A copy made before of the same bytes is the copy. What is read to know it is bounded by the
    // file chosen, never by how many copies stand beside it: a file that carries a digest is read
    // only when the digest is this one's, a file without one (the user's own, or where the file
    // system keeps no digests) only under the file's own name, and no more than two files in all.
    int readWhole = 0;
    for (int n = 1; n <= MaxCopyNames; ++n) {
        const QString candidate = n == 1 ? name : numberedCopyName(name, n);
        // A staged name is a stopped copy's to the next copy, which would remove it.
        if (!allowed(candidate) || isStagedCopyName(QFile::encodeName(candidate)))
            continue;
        const QString path = QDir(folder).filePath(candidate);
        const QByteArray encoded = QFile::encodeName(path);
        struct stat standing;
        if (::lstat(encoded.constData(), &standing) == 0) {
            if (S_ISREG(standing.st_mode) && standing.st_size == copied && readWhole < 2) {
                const QByteArray recorded = attributeOf(encoded, CopyDigestAttribute);
                if (recorded.isEmpty() ? n == 1 : recorded == digestText) {
                    ++readWhole;
                    if (digestOfPlainFile(path, copied) == digest)
                        return QDir::toNativeSeparators(path);
                }
            }
            continue;
        }
        if (errno != ENOENT) {
            *error = systemError(errno);
            return QString();
        }
        if (copy.publish(path))
            return QDir::toNativeSeparators(path);
        if (errno != EEXIST) {
            *error = systemError(errno);
            return QString();
        }
    }
    *error = QStringLiteral("none of the %1 names it may take there is free.").arg(MaxCopyNames);
    return QString();
}
