#include "stagedfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray EntryPrefix = QByteArrayLiteral("staged-");
// An entry's first line: a file in the register without it is not the program's, and stays.
const QByteArray EntryMark = QByteArrayLiteral("Velmo Plexa-T staged file\n");
// An entry is a few hundred bytes; anything longer is no entry of the program's.
constexpr int MaxEntryBytes = 16384;

QByteArray userFolder()
{
    return QFile::encodeName(QDir::homePath() + QStringLiteral("/VelmoPlexaT"));
}

QByteArray registerFolder()
{
    return userFolder() + "/.staged";
}

QByteArray randomLetters()
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray letters;
    for (int i = 0; i < 6; ++i)
        letters += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    return letters;
}

bool notBefore(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// The file an entry names, when it is still the program's: the very file entered, or, entered only
// as about to be made, an empty plain file of this user's made after the entry (`entered`).
void removeEnteredFile(const QByteArray& text, const struct stat& entered)
{
    const QList<QByteArray> lines = text.mid(EntryMark.size()).split('\n');
    const QByteArray path = QByteArray::fromHex(lines.value(0));
    if (path.isEmpty())
        return;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    const QList<QByteArray> identity = lines.value(1).split(' ');
    const bool same = identity.size() == 2 ? identity[0].toULongLong() == quint64(st.st_dev)
            && identity[1].toULongLong() == quint64(st.st_ino)
                                           : st.st_size == 0 && notBefore(st.st_ctim, entered.st_mtim);
    if (same)
        ::unlink(path.constData());
}

} // namespace

StagedFileEntry::~StagedFileEntry()
{
    strikeOff();
}

StagedFileEntry::StagedFileEntry(StagedFileEntry&& other) noexcept
    : m_fd(other.m_fd)
    , m_entry(std::move(other.m_entry))
{
    other.m_fd = -1;
    other.m_entry.clear();
}

StagedFileEntry& StagedFileEntry::operator=(StagedFileEntry&& other) noexcept
{
    if (this != &other) {
        strikeOff();
        m_fd = other.m_fd;
        m_entry = std::move(other.m_entry);
        other.m_fd = -1;
        other.m_entry.clear();
    }
    return *this;
}

bool StagedFileEntry::write(const QByteArray& text)
{
    if (m_fd < 0) {
        const QByteArray folder = registerFolder();
        ::mkdir(userFolder().constData(), 0777);
        ::mkdir(folder.constData(), 0700);
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QByteArray path = folder + '/' + EntryPrefix + randomLetters();
            m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd >= 0)
                m_entry = path;
            else if (errno != EEXIST)
                return false;
        }
        // Held for as long as this program may still act on the file: a tidy leaves it alone.
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0) {
            strikeOff();
            return false;
        }
    }
    // On the disk before the file it names is: a power cut leaves no file the entry does not name.
    const QByteArray entry = EntryMark + text;
    if (::pwrite(m_fd, entry.constData(), size_t(entry.size()), 0) != entry.size()
        || ::ftruncate(m_fd, entry.size()) != 0
        || ::fdatasync(m_fd) != 0) {
        strikeOff();
        return false;
    }
    return true;
}

bool stillNamed(int fd, const QByteArray& path)
{
    struct stat held;
    struct stat standing;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &standing) == 0 && held.st_dev == standing.st_dev
        && held.st_ino == standing.st_ino;
}

void StagedFileEntry::aboutToCreate(const QByteArray& path)
{
    struct stat st;
    write(::lstat(path.constData(), &st) == 0 ? QByteArray() : path.toHex() + '\n');
}

void StagedFileEntry::stands(const QByteArray& path, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        write(QByteArray());
        return;
    }
    write(path.toHex() + '\n' + QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino))
          + '\n');
}

void StagedFileEntry::strikeOff()
{
    if (!m_entry.isEmpty())
        ::unlink(m_entry.constData());
    m_entry.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void tidyStagedFiles()
{
    const QByteArray folder = registerFolder();
    const QStringList names = QDir(QFile::decodeName(folder))
                                  .entryList({QFile::decodeName(EntryPrefix) + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = folder + '/' + QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat entered;
        // Locked: its writer still lives (another instance of the program). Struck off meanwhile:
        // nothing left to do.
        if (::fstat(fd, &entered) == 0 && S_ISREG(entered.st_mode) && entered.st_size <= MaxEntryBytes
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) {
            QByteArray text(int(entered.st_size), '\0');
            if (::pread(fd, text.data(), size_t(text.size()), 0) == text.size() && text.startsWith(EntryMark)) {
                removeEnteredFile(text, entered);
                ::unlink(path.constData());
            }
        }
        ::close(fd);
    }
}

int createExclusively(const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = prefix + randomLetters();
        if (entry)
            entry->aboutToCreate(name);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            const int code = errno;
            if (fd >= 0 && entry)
                entry->stands(name, fd);
            *path = name;
            errno = code;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool linkUnderFreeName(int fd, const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry)
{
    const QByteArray from = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = prefix + randomLetters();
        if (entry)
            entry->stands(name, fd);
        if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            *path = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}
