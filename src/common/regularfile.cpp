/*
 * Reads files only after making sure they are plain ones, within a byte limit the caller gives,
 * and reports a refusal as a status with a message for the user. openRegularFile is the one way to
 * a descriptor: the whole-file read, the comparison with known bytes and the digest by path go
 * through it and close what it returned. The digest and the sealed in-memory copy share a single
 * loop, readThrough, so a copy's digest is taken of the very bytes written to it. The last
 * functions work on bytes already in memory: they find the first byte that breaks UTF-8 and turn
 * it into a line and column for XML text.
 */
#include "regularfile.h"

#include "offthread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asked only once S_ISREG has said no, so the last return stands for whatever other kind the
// system may report.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QObject::tr("a folder");
    if (S_ISFIFO(mode))
        return QObject::tr("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QObject::tr("a device");
    if (S_ISSOCK(mode))
        return QObject::tr("a socket");
    return QObject::tr("not a plain file");
}

RegularFileRead failure(RegularFileRead::Status status, const QString& error)
{
    RegularFileRead r;
    r.status = status;
    r.error = error;
    return r;
}

RegularFileRead notRegular(const QString& shown, mode_t mode)
{
    return failure(RegularFileRead::NotRegular,
                   QObject::tr("\"%1\" is not a regular file: it is %2.").arg(shown, kindOf(mode)));
}

RegularFileRead tooLarge(const QString& shown, qint64 maxBytes)
{
    return failure(RegularFileRead::TooLarge,
                   QObject::tr("\"%1\" is too large: it holds more than %2 bytes.").arg(shown).arg(maxBytes));
}

// The error number comes in by value, so a caller can pass errno directly: it is read before the
// translation and string work here can change it.
RegularFileRead unreadable(const QString& shown, int error)
{
    return failure(RegularFileRead::Unreadable, QObject::tr("Cannot read \"%1\": %2").arg(shown, qt_error_string(error)));
}

// Same status as a failed read of the file itself; only the wording, and copyError() of the held
// copy, tell the two apart.
RegularFileRead notHeld(const QString& shown, int error)
{
    return failure(RegularFileRead::Unreadable,
                   QObject::tr("Cannot hold a copy of \"%1\": %2").arg(shown, qt_error_string(error)));
}

// A Qt resource (":/..."): built into the program, so neither a FIFO nor a device, and its size
// is known.
RegularFileRead readResource(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.exists())
        return failure(RegularFileRead::Missing, QObject::tr("\"%1\" does not exist.").arg(path));
    if (file.size() > maxBytes)
        return tooLarge(path, maxBytes);
    if (!file.open(QIODevice::ReadOnly))
        return failure(RegularFileRead::Unreadable, QObject::tr("Cannot read \"%1\": %2").arg(path, file.errorString()));
    RegularFileRead r;
    r.status = RegularFileRead::Ok;
    // Asks for one byte more than allowed, so that a result longer than maxBytes proves the limit
    // was passed.
    r.bytes = file.read(maxBytes + 1);
    return r.bytes.size() > maxBytes ? tooLarge(path, maxBytes) : r;
}

} // namespace

int openRegularFile(const QString& path, RegularFileRead* refused, qint64* size)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QByteArray name = QFile::encodeName(path);
    // Writes through `refused` without a test, so callers must always pass a real object. The -1
    // it returns lets each refusal be a single return statement.
    const auto refuse = [refused](const RegularFileRead& why) {
        *refused = why;
        return -1;
    };
    const auto missing = [&shown] {
        return failure(RegularFileRead::Missing, QObject::tr("\"%1\" does not exist.").arg(shown));
    };
    struct stat info;
    // Looked at before the open, so that no device is ever opened (opening one can have effects).
    if (path.isEmpty() || ::stat(name.constData(), &info) != 0) {
        // An empty path counts as nothing there, without a stat. ENOTDIR means a parent in the
        // path is no folder, so nothing can stand at the path either.
        const int error = path.isEmpty() ? ENOENT : errno;
        return refuse(error == ENOENT || error == ENOTDIR ? missing() : unreadable(shown, error));
    }
    if (!S_ISREG(info.st_mode))
        return refuse(notRegular(shown, info.st_mode));

    // Without waiting, and checked again on what was opened: the path may have been replaced by a
    // FIFO since the look above.
    int fd;
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer, O_NOCTTY
    // keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started later.
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return refuse(errno == ENOENT ? missing() : unreadable(shown, errno));
    if (::fstat(fd, &info) != 0) {
        // Saved before the close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        return refuse(unreadable(shown, error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(notRegular(shown, info.st_mode));
    }
    // Taken from the fstat of the opened descriptor, not from the earlier look at the path, so it
    // belongs to the file the caller will read.
    if (size)
        *size = info.st_size;
    return fd;
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    if (path.startsWith(QLatin1Char(':')))
        return readResource(path, maxBytes);
    const QString shown = QDir::toNativeSeparators(path);
    RegularFileRead failed;
    qint64 size = 0;
    const int fd = openRegularFile(path, &failed, &size);
    if (fd < 0)
        return failed;
    // Closes the descriptor on every way out below, the early returns included.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (size > maxBytes)
        return tooLarge(shown, maxBytes);

    // The size is only a hint (sysfs files report 4096 or 0, a file may grow): read up to one
    // byte past the limit to tell an oversized file.
    RegularFileRead r;
    QByteArray bytes;
    // Starts at the reported size but at least 4096, and never above maxBytes + 1, which must fit
    // an int. With a limit of 100 the buffer is 101 bytes; with a reported size of 0 and a limit
    // of 4 MiB it is 4096.
    bytes.resize(int(qMin<qint64>(qMax<qint64>(size, 4096), maxBytes + 1)));
    qint64 total = 0;
    while (total <= maxBytes) {
        // A full buffer must grow before the next read: a read of zero bytes returns 0 and would
        // pass for the end of the file. Inside the loop total is at most maxBytes, so the new size
        // is always larger than the old one.
        if (total == bytes.size())
            bytes.resize(int(qMin<qint64>(qint64(bytes.size()) * 2, maxBytes + 1)));
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(shown, errno);
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxBytes)
        return tooLarge(shown, maxBytes);
    // Cuts off the unused tail, so the result holds just the bytes read, whatever size was
    // reported.
    bytes.resize(int(total));
    r.status = RegularFileRead::Ok;
    r.bytes = bytes;
    return r;
}

namespace {
// Atomic because it may be set on one thread while a digest runs on another.
std::atomic<void (*)(qint64)> digestReadHook{nullptr};
}

void setDigestReadHook(void (*hook)(qint64))
{
    digestReadHook = hook;
}

bool regularFileHolds(const QString& path, const QByteArray& bytes)
{
    RegularFileRead refused;
    qint64 size = 0;
    const int fd = openRegularFile(path, &refused, &size);
    if (fd < 0)
        return false;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Differing sizes settle it without a read; equal ones prove nothing yet, and the bytes are
    // compared below.
    if (size != bytes.size())
        return false;
    // One piece past the end, to see that the file ends where `bytes` do.
    char piece[1 << 16];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        // The length is tested before the memcmp, which therefore never runs past the end of
        // `bytes`. For 70000 bytes the reads may give 65536, then 4464, then 0, and only that last
        // one, with total at 70000, answers true.
        if (n < 0 || total + n > bytes.size())
            return false;
        if (n == 0)
            return total == bytes.size();
        if (memcmp(piece, bytes.constData() + total, size_t(n)) != 0)
            return false;
        total += n;
    }
}

QByteArray sha256OfRegularFile(const QString& path, qint64 maxBytes, QString* error)
{
    RegularFileRead refused;
    const int fd = openRegularFile(path, &refused);
    QByteArray digest;
    if (fd >= 0) {
        digest = sha256OfOpenFile(fd, path, maxBytes, &refused);
        ::close(fd);
    }
    // An empty digest can only mean failure: even a file of no bytes has a SHA-256 of 64
    // hexadecimal digits.
    if (digest.isEmpty() && error)
        *error = refused.error;
    return digest;
}

namespace {

// Writes all of `bytes` to `fd`; false (errno set) when it cannot.
bool writeWhole(int fd, const char* bytes, qint64 size)
{
    // A write may take only part of what it is given, so the pointer and the remaining size move
    // on by what was taken.
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so one is supplied for the caller's
            // message.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= n;
    }
    return true;
}

// Reads the file open at `fd` from its first byte to its end in pieces, with pread, into its
// SHA-256 and, when `copy` is a descriptor, into that file too. Empty, with `refused` set, when it
// holds more than `maxBytes`, a read fails, the program is closing or (*copyError then set) the
// copy cannot be written.
QByteArray readThrough(int fd, const QString& path, qint64 maxBytes, RegularFileRead* refused, int copy = -1,
                       int* copyError = nullptr)
{
    const QString shown = QDir::toNativeSeparators(path);
    const auto fail = [refused](const RegularFileRead& why) {
        if (refused)
            *refused = why;
        return QByteArray();
    };
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        // Asked before each piece, so a stop waits for at most one piece of 64 KiB to be read,
        // hashed and copied.
        if (offThreadStopRequested())
            return fail(failure(RegularFileRead::Unreadable, QObject::tr("the program is closing.")));
        // The offset is the count so far (0, then 65536 after a full piece), so the descriptor's
        // own position neither matters nor moves.
        const ssize_t n = ::pread(fd, chunk.data(), size_t(chunk.size()), off_t(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(unreadable(shown, errno));
        if (n == 0)
            break;
        total += n;
        // Checked before the piece is written or hashed, so the copy never receives more than
        // maxBytes.
        if (total > maxBytes)
            return fail(tooLarge(shown, maxBytes));
        // A caller that passes a copy must pass copyError too. It takes errno first, before the
        // message is built.
        if (copy >= 0 && !writeWhole(copy, chunk.constData(), n)) {
            *copyError = errno;
            return fail(notHeld(shown, *copyError));
        }
        hash.addData(chunk.constData(), int(n));
        // Loaded once into a local, so a hook reset to null between the test and the call does no
        // harm.
        if (void (*hook)(qint64) = digestReadHook)
            hook(total);
    }
    return hash.result().toHex();
}

} // namespace

QByteArray sha256OfOpenFile(int fd, const QString& path, qint64 maxBytes, RegularFileRead* refused)
{
    return readThrough(fd, path, maxBytes, refused);
}

// The source is left with -1, so its destructor closes nothing and exactly one object owns the
// descriptor.
HeldFileCopy::HeldFileCopy(HeldFileCopy&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(other.m_size)
    , m_sha256(std::move(other.m_sha256))
    , m_copyError(other.m_copyError)
{
}

HeldFileCopy& HeldFileCopy::operator=(HeldFileCopy&& other) noexcept
{
    // Without this test a move onto itself would close the very descriptor it is meant to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_sha256 = std::move(other.m_sha256);
        m_copyError = other.m_copyError;
    }
    return *this;
}

HeldFileCopy::~HeldFileCopy()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldFileCopy holdCopyOfOpenFile(int fd, const QString& path, qint64 maxBytes, RegularFileRead* refused)
{
    HeldFileCopy held;
    const auto cannotHold = [&held, &path, refused](int error) {
        held.m_copyError = error;
        if (refused)
            *refused = notHeld(QDir::toNativeSeparators(path), error);
    };
    // No name reaches it, and once sealed no descriptor writes it: what is read from it is what the
    // digest was taken of.
    const int copy = ::memfd_create("plexa-held-copy", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        cannotHold(errno);
        return held;
    }
    // Writes copyError only when the copy fails; when the source cannot be read or is too large it
    // stays 0.
    QByteArray digest = readThrough(fd, path, maxBytes, refused, copy, &held.m_copyError);
    struct stat st {};
    // The seals can only come after the last write, since F_SEAL_WRITE refuses any more;
    // F_SEAL_SEAL then fixes the set of seals. The size is read afterwards, when it can no longer
    // change.
    if (!digest.isEmpty()
        && (::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0
            || ::fstat(copy, &st) != 0)) {
        cannotHold(errno);
        digest.clear();
    }
    // Until here the descriptor is a plain local and must be closed by hand; `held` goes back
    // without one, so its ok() is false.
    if (digest.isEmpty()) {
        ::close(copy);
        return held;
    }
    held.m_fd = copy;
    held.m_size = st.st_size;
    held.m_sha256 = std::move(digest);
    return held;
}

qint64 firstInvalidUtf8(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 n = bytes.size();
    qint64 i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80; // allowed range of the second byte
        unsigned char high = 0xBF;
        // The lead byte gives the length. C0 and C1 are left out because they could only start
        // overlong forms of ASCII. E2 82 AC, for example, takes the three-byte branch and passes.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            // A continuation byte with no lead (80 to BF), C0, C1, or F5 and above.
            return i;
        }
        // Must come before the following bytes are looked at: it keeps the reads inside the array
        // and reports a cut-off sequence at its lead byte.
        if (i + length > n)
            return i;
        if (s[i + 1] < low || s[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return i;
        }
        i += length;
    }
    return -1;
}

bool xmlTextIsUtf8(const QByteArray& bytes, bool* declared)
{
    if (declared)
        *declared = false;
    // Byte-order marks of UTF-16 and UTF-32: another encoding, the parser's business.
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return false;
    // The UTF-8 mark is skipped, or it would hide the declaration that follows it.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (!text.startsWith("<?xml"))
        return true;
    if (declared)
        *declared = true;
    const int end = text.indexOf("?>");
    // Latin-1 gives every byte a character, so broken bytes cannot upset the search. Without a
    // closing "?>" only the first 200 bytes are searched.
    const QString declaration = QString::fromLatin1(text.left(end < 0 ? 200 : end));
    static const QRegularExpression encoding(QStringLiteral("\\bencoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch m = encoding.match(declaration);
    // XML without a named encoding or another mark is UTF-8 by default.
    if (!m.hasMatch())
        return true;
    const QString name = m.captured(1).trimmed().toLower();
    return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}

bool xmlUtf8Error(const QByteArray& bytes, int* line, int* column)
{
    if (!xmlTextIsUtf8(bytes))
        return false;
    const qint64 bad = firstInvalidUtf8(bytes);
    if (bad < 0)
        return false;
    const QByteArray before = bytes.left(int(bad));
    const int lineStart = before.lastIndexOf('\n') + 1;
    if (line)
        *line = before.count('\n') + 1;
    if (column)
        *column = int(bad) - lineStart + 1;
    return true;
}
