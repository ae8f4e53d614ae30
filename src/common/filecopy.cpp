#include "filecopy.h"

#include "movenoreplace.h"
#include "offthread.h"
#include "regularfile.h"
#include "stagedfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool unnamedFilesOff = false;
void (*copyStepHook)(CopyStep) = nullptr;
int (*replacementStepHook)(ReplacementStep) = nullptr;

// Tells a test the step reached; the failure it puts in place of the system's there (0: none).
int reachReplacementStep(ReplacementStep step)
{
    return replacementStepHook ? replacementStepHook(step) : 0;
}

// A replacement's new file, where it has a name before it takes the path, is hidden beside it:
// ".<name>.plexa-" and six letters or digits.
QByteArray stagedPrefixOf(const QString& path)
{
    const QFileInfo info(path);
    return QFile::encodeName(QDir(info.path()).filePath(QLatin1Char('.') + info.fileName()))
        + QByteArrayLiteral(".plexa-");
}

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

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all `size` bytes at `data` into `fd`. A write that takes only part of them (the disk
// filling up) is followed by one that fails with the reason, which goes into *code; a file system
// that takes nothing and says nothing counts as full. False when not all were written.
bool writeWhole(int fd, const char* data, qint64 size, int* code)
{
    for (qint64 written = 0; written < size;) {
        const ssize_t w = ::write(fd, data + written, size_t(size - written));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            *code = w < 0 ? errno : ENOSPC;
            return false;
        }
        written += w;
    }
    return true;
}

} // namespace

bool makeFolderPath(const QString& folder, QString* error)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    for (int end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray step = end < 0 ? path : path.left(end);
        if (::mkdir(step.constData(), 0777) != 0 && errno != EEXIST) {
            setError(error, systemError(errno));
            return false;
        }
        if (end < 0)
            break;
    }
    struct stat made;
    if (::stat(path.constData(), &made) != 0 || !S_ISDIR(made.st_mode)) {
        setError(error, systemError(ENOTDIR));
        return false;
    }
    return true;
}

FileReplacement::FileReplacement(const QString& path)
    : m_path(path)
{
}

FileReplacement::~FileReplacement()
{
    cancel();
}

bool FileReplacement::fail(int code, QString* error)
{
    m_failure = systemError(code);
    cancel();
    setError(error, m_failure);
    return false;
}

bool FileReplacement::open(QString* error)
{
    cancel();
    m_failure.clear();
    const QByteArray target = QFile::encodeName(m_path);
    struct stat standing;
    const bool plain = ::lstat(target.constData(), &standing) == 0 && S_ISREG(standing.st_mode);
    // A plain file the user may not write (one made read-only) is refused, as writing it in place
    // would be: that its folder takes a new file does not make the old one ours to replace.
    if (plain && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(errno, error);
    // Unnamed until it is whole, where the file system makes unnamed files: a program that does
    // not live to finish the write leaves nothing of it. Elsewhere a hidden name of the
    // program's own, entered in the register of staged files, which the next start clears.
    // (An unnamed file is linked in through /proc: without it, the file is named from the start.)
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    m_fd = unnamedFilesOff || ::access("/proc/self/fd", X_OK) != 0
        ? -1
        : ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        QByteArray staged;
        m_fd = createExclusively(stagedPrefixOf(m_path), &staged, &m_entry);
        if (m_fd < 0)
            return fail(errno, error);
        m_staged = staged;
    }
    // The plain file replaced keeps its permissions (a link's target is not looked at); a new one
    // has what the user's umask leaves of 0666, as any program's new file (a user of umask 077
    // keeps his settings and exports to himself). A file system without permissions (a FAT drive)
    // refuses the change, and the file is as it makes it.
    if (plain)
        ::fchmod(m_fd, standing.st_mode & 0777);
    reachReplacementStep(ReplacementStep::Opened);
    return true;
}

bool FileReplacement::write(const QByteArray& bytes, QString* error)
{
    if (m_fd < 0) {
        setError(error, m_failure.isEmpty() ? systemError(EBADF) : m_failure);
        return false;
    }
    int code = 0;
    if (!writeWhole(m_fd, bytes.constData(), bytes.size(), &code))
        return fail(code, error);
    reachReplacementStep(ReplacementStep::Written);
    return true;
}

bool FileReplacement::commit(QString* error)
{
    if (m_fd < 0) {
        setError(error, m_failure.isEmpty() ? systemError(EBADF) : m_failure);
        return false;
    }
    // A file system may take the bytes and fail them only when they go to the disk (a full
    // thin-provisioned volume, NFS): both the sync and the close tell it.
    int code = ::fsync(m_fd) == 0 ? 0 : errno;
    if (const int fault = reachReplacementStep(ReplacementStep::Synced))
        code = fault;
    if (code != 0)
        return fail(code, error);
    // Whole: it takes a hidden name beside the path, entered in the register first (the one
    // instant before the rename in which it has a name of its own), and that name the path.
    if (m_staged.isEmpty() && !linkUnderFreeName(m_fd, stagedPrefixOf(m_path), &m_staged, &m_entry))
        return fail(errno, error);
    reachReplacementStep(ReplacementStep::Named);
    const int fd = m_fd;
    m_fd = -1;
    code = ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    if (const int fault = reachReplacementStep(ReplacementStep::Closed))
        code = fault;
    if (code != 0)
        return fail(code, error);
    // rename() replaces the directory entry at the path itself, whatever it is.
    if (::rename(m_staged.constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(errno, error);
    m_staged.clear();
    m_entry.strikeOff();
    return true;
}

void FileReplacement::cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_staged.isEmpty())
        ::unlink(m_staged.constData());
    m_staged.clear();
    m_entry.strikeOff();
}

bool replaceFileWith(const QString& path, const QByteArray& bytes, QString* error)
{
    FileReplacement file(path);
    return file.open(error) && file.write(bytes, error) && file.commit(error);
}

namespace {

// Whether the copy is to give up: the program is closing (offThreadStopRequested), and nobody is
// left to take the copy. *error says so when it is.
bool stopAsked(QString* error)
{
    if (!offThreadStopRequested())
        return false;
    *error = QStringLiteral("the program is closing.");
    return true;
}

// Reads `in` to its end into `out` (when given) and `hash` (when given); false with *error when a
// read or a write fails, more than `maxBytes` come or the program is closing (asked before each
// piece).
bool pumpBytes(int in, int out, QCryptographicHash* hash, qint64 maxBytes, qint64* total, QString* error)
{
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    *total = 0;
    for (;;) {
        if (stopAsked(error))
            return false;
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
        if (hash)
            hash->addData(chunk.constData(), int(n));
        if (out < 0)
            continue;
        int code = 0;
        if (!writeWhole(out, chunk.constData(), n, &code)) {
            *error = systemError(code);
            return false;
        }
        reachStep(CopyStep::ChunkWritten);
    }
}

// The SHA-256 of the plain file at `path` (of at most `size` bytes: another file's digest all the
// same); empty when it is larger, or cannot be read.
QByteArray digestOfPlainFile(const QString& path, qint64 size)
{
    return QByteArray::fromHex(sha256OfRegularFile(path, size));
}

// A copy carries the digest of its bytes in an extended attribute of the user's, so that a later
// copy of the same bytes finds it without reading every file beside it. Where the file system keeps
// no such attributes the copy simply has none.
const char CopyDigestAttribute[] = "user.plexa.copy-sha256";
// A hidden file a copy is written as (below) carries its own stamp here (fileStamp: its inode number
// with what a file made later at that number cannot repeat): the tidy takes only a file that says
// it is the very file a copy made, never one that merely has such a name, nor one copied from it.
const char StagedCopyAttribute[] = "user.plexa.staged-copy";

// The value of the attribute `name` of the file at `path` (links not followed), of at most 128
// bytes; empty when there is none or the file system keeps none.
QByteArray attributeOf(const QByteArray& path, const char* name)
{
    char value[128];
    const ssize_t n = ::lgetxattr(path.constData(), name, value, sizeof value);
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

// Removes what copies stopped midway left in `folder`: a hidden file of a staged name that carries
// the stamp of the copy that made it (a file copied or restored from one elsewhere, or made later
// at its inode number, is another file), a plain file of the user running the program, that no
// running copy holds locked. A file of the user's that only has such a name stays.
void removeStoppedCopies(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(
        {QString::fromLatin1(StagedCopyPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isStagedCopyName(QFile::encodeName(name)))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        struct stat standing;
        if (::lstat(path.constData(), &standing) != 0 || !S_ISREG(standing.st_mode) || standing.st_uid != ::geteuid())
            continue;
        // Open for writing: where flock is emulated by record locks (NFS), an exclusive lock needs it.
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (carriesOwnStamp(fd, StagedCopyAttribute) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path))
            ::unlink(path.constData());
        ::close(fd);
    }
}

// A file written in a folder that takes its name only once it is whole: unnamed until then
// (O_TMPFILE), so that a program stopped midway leaves nothing behind; where the file system has
// no unnamed files, a hidden file of a staged name, entered in the register of staged files (the
// next start removes it), marked as the copy's own and held locked while it is written, and
// removed unless it was given its name: a copy stopped midway leaves it unlocked, for the next
// start, or the next copy into the folder, to remove.
class UnnamedFile
{
public:
    ~UnnamedFile()
    {
        if (!m_named.isEmpty())
            ::unlink(m_named.constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const QString& folder, QString* error)
    {
        const QByteArray path = QFile::encodeName(folder);
        m_fd = unnamedFilesOff ? -1 : ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        // Another copy's tidy may remove the name between its making and its lock: made again then.
        for (int attempt = 0; attempt < 4; ++attempt) {
            QByteArray named;
            const int fd = createExclusively(path + '/' + StagedCopyPrefix, &named, &m_entry);
            if (fd < 0) {
                *error = systemError(errno);
                return false;
            }
            if (::flock(fd, LOCK_EX) == 0 && stillNamed(fd, named)) {
                // Marked before a byte is written: unmarked, a stopped copy's file would be taken
                // for the user's by the next copy.
                markWithOwnStamp(fd, StagedCopyAttribute);
                m_fd = fd;
                m_named = named;
                reachStep(CopyStep::StagedFileMade);
                return true;
            }
            ::close(fd); // the name is gone, or another file's
        }
        *error = QStringLiteral("no temporary file could be made there.");
        return false;
    }

    int handle() const { return m_fd; }

    enum class Published { Yes, NameTaken, Failed };

    // Gives the file the name `path` unless something stands there (NameTaken then); Failed, with
    // *error, when the name cannot be given. What stands at the name is never replaced or followed.
    Published publish(const QString& path, QString* error)
    {
        const QByteArray to = QFile::encodeName(path);
        if (m_named.isEmpty()) {
            const QByteArray from = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0)
                return Published::Yes;
            return notPublished(errno, error);
        }
        // As the download's save gives its package its name, on every file system.
        switch (moveIntoFreeName(m_named, to, error)) {
        case MoveOutcome::Moved:
            break;
        case MoveOutcome::NameTaken:
            return Published::NameTaken;
        case MoveOutcome::LinksRefused:
        case MoveOutcome::Failed:
            return Published::Failed;
        }
        m_named.clear();
        m_entry.strikeOff();
        // Named now: the mark goes (stopped before this, the copy keeps a mark that no staged name
        // goes with, which the tidy never looks at).
        ::fremovexattr(m_fd, StagedCopyAttribute);
        return Published::Yes;
    }

private:
    static Published notPublished(int code, QString* error)
    {
        if (code == EEXIST)
            return Published::NameTaken;
        *error = systemError(code);
        return Published::Failed;
    }

    int m_fd = -1;
    QByteArray m_named; // the hidden name, until the file takes its own
    StagedFileEntry m_entry;
};

} // namespace

bool writeWholly(int fd, const char* data, qint64 size, QString* error)
{
    int code = 0;
    if (writeWhole(fd, data, size, &code))
        return true;
    setError(error, systemError(code));
    return false;
}

bool copyOpenFile(int in, int out, qint64 maxBytes, qint64* total, QString* error)
{
    return pumpBytes(in, out, nullptr, maxBytes, total, error);
}

void setUnnamedFilesOffForTesting(bool off)
{
    unnamedFilesOff = off;
}

void setCopyStepHook(void (*hook)(CopyStep))
{
    copyStepHook = hook;
}

void setReplacementStepHook(int (*hook)(ReplacementStep))
{
    replacementStepHook = hook;
}

QString copyIntoFolderUnderFreeName(const QString& file, const QString& folder,
                                    const std::function<bool(const QString&)>& allowed, qint64 maxBytes,
                                    QString* error, QByteArray* madeStamp)
{
    if (madeStamp)
        madeStamp->clear();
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
    QString why;
    if (!makeFolderPath(folder, &why)) {
        *error = QStringLiteral("The folder %1 could not be created: %2.").arg(QDir::toNativeSeparators(folder), why);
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
    if (stopAsked(error) || !unchangedSinceOpened(in, opened, copied, file, error))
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
        if (stopAsked(error))
            return QString();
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
        switch (copy.publish(path, error)) {
        case UnnamedFile::Published::Yes:
            if (madeStamp)
                *madeStamp = fileStamp(copy.handle());
            reachStep(CopyStep::Named);
            return QDir::toNativeSeparators(path);
        case UnnamedFile::Published::Failed:
            return QString();
        case UnnamedFile::Published::NameTaken:
            break;
        }
    }
    *error = QStringLiteral("none of the %1 names it may take there is free.").arg(MaxCopyNames);
    return QString();
}
