#include "stagedfiles.h"

#include "timescale.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The tidy runs on threads nothing waits for, which may still run (or sit in a look at a share that
// never answers) while the program ends: it uses plain system calls, its own heap data and
// constants, and no object of static storage that the program's end destroys, nor the debug log.

namespace {

constexpr char EntryPrefix[] = "staged-";
constexpr int EntryLetters = 6;
// An entry's first line: a file in the register without it is not the program's, and stays.
constexpr char EntryMark[] = "Velmo Plexa-T staged file\n";
// An entry is a few hundred bytes; anything longer is no entry of the program's.
constexpr int MaxEntryBytes = 16384;
// The random mark a staged file carries, as its entry names it.
constexpr char MarkAttribute[] = "user.plexa.staged";
constexpr int MarkBytes = 16;
// Entries whose places are looked at side by side.
constexpr int LooksAtOnce = 16;

void (*stagedStepHook)(StagedStep) = nullptr;

void reach(StagedStep step)
{
    if (stagedStepHook)
        stagedStepHook(step);
}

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

QByteArray newMark()
{
    quint32 words[MarkBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), MarkBytes).toHex();
}

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isEntryName(const char* name)
{
    const size_t prefix = sizeof EntryPrefix - 1;
    if (std::strlen(name) != prefix + EntryLetters || std::strncmp(name, EntryPrefix, prefix) != 0)
        return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!isLetterOrDigit(*c))
            return false;
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `path` from the root: an entry is read by a process whose working folder may be another.
QByteArray absolute(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    char here[4096];
    return ::getcwd(here, sizeof here) ? QByteArray(here) + '/' + path : path;
}

// The register folder, open, when it is the user's own folder of mode 0700 and no link: nobody else
// may put an entry in it. -1 otherwise. With `create`, made when missing (whole, whatever the umask
// took of the user's own permissions).
int openRegister(const QByteArray& folder, bool create)
{
    bool made = false;
    if (create) {
        ::mkdir(userFolder().constData(), 0777);
        made = ::mkdir(folder.constData(), 0700) == 0;
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        if (made && (st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) == 0)
            st.st_mode = (st.st_mode & ~mode_t(0777)) | 0700;
        if ((st.st_mode & 0777) == 0700)
            return fd;
    }
    ::close(fd);
    errno = EPERM;
    return -1;
}

// What a file made later at the same inode number cannot repeat, each empty where the file system
// keeps none: its mark, its birth time, its inode's generation.
QByteArray markOf(int fd)
{
    char value[2 * MarkBytes + 1];
    const ssize_t n = ::fgetxattr(fd, MarkAttribute, value, sizeof value);
    return n == 2 * MarkBytes ? QByteArray(value, int(n)) : QByteArray();
}

QByteArray bornOf(int fd)
{
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME)
        || (st.stx_btime.tv_sec == 0 && st.stx_btime.tv_nsec == 0))
        return QByteArray();
    return QByteArray::number(qint64(st.stx_btime.tv_sec)) + '.' + QByteArray::number(uint(st.stx_btime.tv_nsec));
}

QByteArray generationOf(int fd)
{
    unsigned int generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0)
        return QByteArray();
    return QByteArray::number(generation);
}

// An entry as written: the path it names and what it knew of the file.
struct Entry
{
    QByteArray path;
    QByteArray mark;      // the mark the file was to carry, or carries
    bool standing = false; // the file was made: its device and inode are known
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray born;
    QByteArray generation;

    // Whether anything in it tells the very file entered from a file made later at its name.
    bool identifies() const
    {
        return !mark.isEmpty() || (standing && (!born.isEmpty() || !generation.isEmpty()));
    }
};

// False when `text` is no entry of the program's. An entry of an earlier version (the path's hex,
// then the device and inode alone) gives its path and nothing that identifies the file.
bool parseEntry(const QByteArray& text, Entry* entry)
{
    if (!text.startsWith(EntryMark))
        return false;
    const QList<QByteArray> lines = text.mid(int(sizeof EntryMark - 1)).split('\n');
    for (const QByteArray& line : lines) {
        const int space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "path") {
            entry->path = QByteArray::fromHex(value);
        } else if (key == "mark") {
            entry->mark = value;
        } else if (key == "file") {
            const QList<QByteArray> numbers = value.split(' ');
            bool device = false;
            bool inode = false;
            entry->device = numbers.value(0).toULongLong(&device);
            entry->inode = numbers.value(1).toULongLong(&inode);
            entry->standing = numbers.size() == 2 && device && inode;
        } else if (key == "born") {
            entry->born = value;
        } else if (key == "generation") {
            entry->generation = value;
        }
    }
    if (entry->path.isEmpty() && !lines.isEmpty() && !lines.first().contains(' '))
        entry->path = QByteArray::fromHex(lines.first());
    return true;
}

// The whole entry open as `fd` (its size bounded), empty when it cannot be read.
QByteArray readEntry(int fd)
{
    QByteArray text(MaxEntryBytes + 1, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, text.data(), size_t(text.size()), 0);
    if (n < 0 || n > MaxEntryBytes)
        return QByteArray();
    text.truncate(int(n));
    return text;
}

// Whether the plain file open as `fd` (`st`) is the very file `entry` entered: the same device and
// inode, and the same of everything the entry knew that a file made later at that inode number
// cannot repeat (at least one such thing). An entry made before its file was made counts only a
// file that carries its mark.
bool isTheFileEntered(const Entry& entry, int fd, const struct stat& st)
{
    if (entry.standing && (quint64(st.st_dev) != entry.device || quint64(st.st_ino) != entry.inode))
        return false;
    int known = 0;
    if (!entry.mark.isEmpty()) {
        if (markOf(fd) != entry.mark)
            return false;
        ++known;
    }
    if (!entry.standing)
        return known > 0;
    if (!entry.born.isEmpty()) {
        if (bornOf(fd) != entry.born)
            return false;
        ++known;
    }
    if (!entry.generation.isEmpty()) {
        if (generationOf(fd) != entry.generation)
            return false;
        ++known;
    }
    return known > 0;
}

// A failure that tells nothing of the file but that its place did not answer (a share gone away,
// a server that fails): the entry is left for a later start.
bool placeUnanswered(int code)
{
    switch (code) {
    case EIO:
    case EINTR:
    case EAGAIN:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ENOLINK:
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ESTALE:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

enum class Outcome { StrikeOff, Keep };

// Looks at the place `entry` names and removes the file there when it is still the very file
// entered, a plain file of this user's. StrikeOff once nothing is left to do there (the file gone,
// removed, or another file, which stays); Keep when the place did not answer.
Outcome tidyPlaceOf(const Entry& entry)
{
    const QByteArray& path = entry.path;
    const int slash = path.lastIndexOf('/');
    if (slash < 0 || slash == path.size() - 1)
        return Outcome::StrikeOff;
    const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return placeUnanswered(errno) ? Outcome::Keep : Outcome::StrikeOff;
    Outcome outcome = Outcome::StrikeOff;
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (placeUnanswered(errno))
            outcome = Outcome::Keep;
    } else if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened;
        struct stat now;
        if (fd < 0) {
            if (placeUnanswered(errno))
                outcome = Outcome::Keep;
        } else if (::fstat(fd, &opened) == 0 && sameFile(opened, st) && isTheFileEntered(entry, fd, opened)
                   && ::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, opened)) {
            ::unlinkat(dir, name.constData(), 0);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dir);
    return outcome;
}

// One entry left by a writer that is gone, held locked while its place is looked at, on a thread of
// its own: the tidy waits for it a while, and when the place does not answer in that time, goes on
// without it (the thread ends once the place answers, or with the process).
struct PlaceLook
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int registerFd = -1;
    QByteArray entryName;
    int entryFd = -1;
    Entry entry;
};

void strikeOffLeftEntry(int registerFd, const QByteArray& name, int fd)
{
    ::unlinkat(registerFd, name.constData(), 0);
    ::close(fd);
}

void runLook(const std::shared_ptr<PlaceLook>& look)
{
    if (tidyPlaceOf(look->entry) == Outcome::StrikeOff)
        strikeOffLeftEntry(look->registerFd, look->entryName, look->entryFd);
    else
        ::close(look->entryFd);
    ::close(look->registerFd);
    {
        const std::lock_guard<std::mutex> lock(look->mutex);
        look->done = true;
    }
    look->ended.notify_all();
}

struct LeftEntry
{
    QByteArray name;
    int fd;
    Entry entry;
};

void tidyRegister(const QByteArray& folder, int placeWaitMs)
{
    const int reg = openRegister(folder, false);
    if (reg < 0)
        return;
    std::vector<QByteArray> names;
    const int listed = ::fcntl(reg, F_DUPFD_CLOEXEC, 0);
    if (DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const struct dirent* found = ::readdir(dir))
            if (isEntryName(found->d_name))
                names.emplace_back(found->d_name);
        ::closedir(dir);
    } else if (listed >= 0) {
        ::close(listed);
    }

    // Entries a live writer holds name files that are never removed; the others are held locked
    // here until they are done with.
    std::vector<QByteArray> liveFiles;
    std::vector<LeftEntry> left;
    for (const QByteArray& name : names) {
        struct stat st;
        if (::fstatat(reg, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || st.st_size > MaxEntryBytes)
            continue;
        // Open for writing: where flock is emulated by record locks (NFS), an exclusive lock needs it.
        const int fd = ::openat(reg, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !sameFile(opened, st)) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            Entry live;
            if (parseEntry(readEntry(fd), &live) && !live.path.isEmpty())
                liveFiles.push_back(live.path);
            ::close(fd);
            continue;
        }
        // Struck off meanwhile: nothing left to do.
        struct stat now;
        if (::fstatat(reg, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, opened)
            || ::fstat(fd, &opened) != 0) {
            ::close(fd);
            continue;
        }
        // Made, but its writer went before writing it.
        if (opened.st_size == 0) {
            strikeOffLeftEntry(reg, name, fd);
            continue;
        }
        Entry entry;
        if (!parseEntry(readEntry(fd), &entry)) {
            ::close(fd);
            continue;
        }
        left.push_back(LeftEntry{name, fd, entry});
    }

    std::vector<std::shared_ptr<PlaceLook>> looks;
    for (const LeftEntry& entry : left) {
        const bool live = std::find(liveFiles.begin(), liveFiles.end(), entry.entry.path) != liveFiles.end();
        // Nothing to tell the very file by (an entry of an earlier version), or a live entry's file:
        // the file stays.
        if (live || entry.entry.path.isEmpty() || !entry.entry.identifies()) {
            strikeOffLeftEntry(reg, entry.name, entry.fd);
            continue;
        }
        auto look = std::make_shared<PlaceLook>();
        look->registerFd = ::fcntl(reg, F_DUPFD_CLOEXEC, 0);
        look->entryName = entry.name;
        look->entryFd = entry.fd;
        look->entry = entry.entry;
        if (look->registerFd < 0)
            ::close(entry.fd); // left for a later start
        else
            looks.push_back(look);
    }
    for (size_t first = 0; first < looks.size(); first += LooksAtOnce) {
        const size_t end = std::min(looks.size(), first + LooksAtOnce);
        std::vector<std::shared_ptr<PlaceLook>> started;
        for (size_t i = first; i < end; ++i) {
            try {
                std::thread(runLook, looks[i]).detach();
                started.push_back(looks[i]);
            } catch (const std::system_error&) {
                // No thread to look from: left for a later start.
                ::close(looks[i]->registerFd);
                ::close(looks[i]->entryFd);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(placeWaitMs);
        for (const auto& look : started) {
            std::unique_lock<std::mutex> lock(look->mutex);
            look->ended.wait_until(lock, deadline, [&look] { return look->done; });
        }
    }
    ::close(reg);
}

} // namespace

StagedFileEntry::~StagedFileEntry()
{
    strikeOff();
}

StagedFileEntry::StagedFileEntry(StagedFileEntry&& other) noexcept
    : m_fd(other.m_fd)
    , m_register(other.m_register)
    , m_name(std::move(other.m_name))
    , m_mark(std::move(other.m_mark))
{
    other.m_fd = -1;
    other.m_register = -1;
    other.m_name.clear();
    other.m_mark.clear();
}

StagedFileEntry& StagedFileEntry::operator=(StagedFileEntry&& other) noexcept
{
    if (this != &other) {
        strikeOff();
        m_fd = other.m_fd;
        m_register = other.m_register;
        m_name = std::move(other.m_name);
        m_mark = std::move(other.m_mark);
        other.m_fd = -1;
        other.m_register = -1;
        other.m_name.clear();
        other.m_mark.clear();
    }
    return *this;
}

bool StagedFileEntry::write(const QByteArray& text)
{
    if (m_fd < 0) {
        m_register = openRegister(registerFolder(), true);
        for (int attempt = 0; m_register >= 0 && attempt < 100 && m_fd < 0; ++attempt) {
            const QByteArray name = EntryPrefix + randomLetters();
            const int fd = ::openat(m_register, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            reach(StagedStep::EntryMade);
            // Held for as long as this program may still act on the file: a tidy leaves it alone.
            // A tidy that took the new entry before the lock removes it (empty): another is made.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const bool taken = errno == EWOULDBLOCK;
                if (!taken)
                    ::unlinkat(m_register, name.constData(), 0); // no locks here: nothing is entered
                ::close(fd);
                if (!taken)
                    break;
                continue;
            }
            struct stat held;
            struct stat named;
            if (::fstat(fd, &held) == 0 && ::fstatat(m_register, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                && sameFile(held, named)) {
                m_fd = fd;
                m_name = name;
            } else {
                ::close(fd);
            }
        }
        if (m_fd < 0) {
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
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &standing) == 0 && sameFile(held, standing);
}

void StagedFileEntry::aboutToCreate(const QByteArray& path)
{
    m_mark = newMark();
    write("path " + absolute(path).toHex() + "\nmark " + m_mark + '\n');
}

void StagedFileEntry::stands(const QByteArray& path, int fd)
{
    if (m_mark.isEmpty())
        m_mark = newMark();
    const bool marked = ::fsetxattr(fd, MarkAttribute, m_mark.constData(), size_t(m_mark.size()), 0) == 0;
    reach(StagedStep::FileMarked);
    QByteArray text = "path " + absolute(path).toHex() + '\n';
    if (marked)
        text += "mark " + m_mark + '\n';
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        text += "file " + QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + '\n';
        const QByteArray born = bornOf(fd);
        if (!born.isEmpty())
            text += "born " + born + '\n';
        const QByteArray generation = generationOf(fd);
        if (!generation.isEmpty())
            text += "generation " + generation + '\n';
    }
    write(text);
}

void StagedFileEntry::strikeOff()
{
    if (m_fd >= 0) {
        ::unlinkat(m_register, m_name.constData(), 0);
        ::close(m_fd);
    }
    if (m_register >= 0)
        ::close(m_register);
    m_fd = -1;
    m_register = -1;
    m_name.clear();
    m_mark.clear();
}

void startTidyingStagedFiles()
{
    const QByteArray folder = registerFolder();
    const int wait = TimeScale::ms(StagedPlaceWaitMs, TimeScale::Limit);
    try {
        std::thread([folder, wait] { tidyRegister(folder, wait); }).detach();
    } catch (const std::system_error&) {
        // No thread: the next start tidies.
    }
}

void tidyStagedFiles(int placeWaitMs)
{
    tidyRegister(registerFolder(), placeWaitMs);
}

void setStagedStepHook(void (*hook)(StagedStep))
{
    stagedStepHook = hook;
}

QByteArray fileStamp(int fd)
{
    struct stat st;
    const QByteArray generation = generationOf(fd);
    const QByteArray born = bornOf(fd);
    if (::fstat(fd, &st) != 0 || (generation.isEmpty() && born.isEmpty()))
        return QByteArray();
    return QByteArray::number(quint64(st.st_ino)) + " g" + generation + " b" + born;
}

bool markWithOwnStamp(int fd, const char* attribute)
{
    const QByteArray stamp = fileStamp(fd);
    return !stamp.isEmpty() && ::fsetxattr(fd, attribute, stamp.constData(), size_t(stamp.size()), 0) == 0;
}

bool carriesOwnStamp(int fd, const char* attribute)
{
    const QByteArray stamp = fileStamp(fd);
    char value[128];
    const ssize_t n = stamp.isEmpty() ? -1 : ::fgetxattr(fd, attribute, value, sizeof value);
    return n > 0 && QByteArray(value, int(n)) == stamp;
}

namespace {

// The plain file at `path`, open for reading (a link not followed, a FIFO never waited on); -1
// otherwise.
int openPlainFileAt(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QByteArray stampOfFile(const QByteArray& path)
{
    const int fd = openPlainFileAt(path);
    if (fd < 0)
        return QByteArray();
    const QByteArray stamp = fileStamp(fd);
    ::close(fd);
    return stamp;
}

bool removeIfStillStamped(const QByteArray& path, const QByteArray& stamp)
{
    if (stamp.isEmpty())
        return false;
    const int fd = openPlainFileAt(path);
    if (fd < 0)
        return false;
    // Held open from the look to the removal: its inode number goes to no other file meanwhile.
    const bool removed = fileStamp(fd) == stamp && stillNamed(fd, path) && ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

int createExclusively(const QByteArray& prefix, QByteArray* path, StagedFileEntry* entry, const QByteArray& suffix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = prefix + randomLetters() + suffix;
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
