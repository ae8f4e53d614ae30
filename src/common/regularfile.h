#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QByteArray>
#include <QString>

// Reading the small files the program keeps or is handed (per-user XML files, EDID ".bin" files,
// the kernel's connector files) without trusting what stands at the path: a FIFO would block the
// open or the read for ever, a device such as /dev/zero never ends, and a huge file would be
// taken into memory whole. Widget-free.

struct RegularFileRead
{
    enum Status {
        Ok,         // `bytes` holds the whole file
        Missing,    // nothing at the path
        NotRegular, // a folder, FIFO, device or socket: left unopened, or opened without waiting
        TooLarge,   // more than the limit: nothing of it is kept
        Unreadable  // the open or a read failed (permissions, I/O error)
    };
    Status status = Unreadable;
    QByteArray bytes;
    QString error; // for the user: the native path and what is wrong; empty when Ok

    bool ok() const { return status == Ok; }
};

// Opens `path` only when it is a regular file (symbolic links followed) and reads at most
// `maxBytes` of it. The open never waits (a FIFO is refused, not waited on) and at most
// `maxBytes` + 1 bytes are read, however large the file claims or turns out to be. Files that
// report no size (the kernel's sysfs attributes) are read the same way. A path starting with
// ":" is a Qt resource (the shipped catalogues) and is read from the program itself.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes);

// The open readRegularFile makes, for a caller that reads the file itself (a copy): `path` is
// opened for reading only when it is a regular file (symbolic links followed), looked at before
// the open (no device is ever opened) and checked again on what was opened, without waiting (a
// FIFO put at the path meanwhile is refused, not waited on). Returns the descriptor (close-on-exec;
// the caller closes it), with the file's size in *size when given; -1 when the path is no regular
// file or does not open, with `refused`'s status and error set as readRegularFile sets them.
int openRegularFile(const QString& path, RegularFileRead* refused, qint64* size = nullptr);

// Whether the regular file at `path` (opened as openRegularFile opens it) holds `bytes` and no more,
// read in pieces compared as they come: for a reader that keeps what it took out of a file's bytes
// and parses the file again only when they have changed, without taking a copy of the whole file
// at every look (the memory of a fresh copy of megabytes costs more than reading them). False when
// the file differs or cannot be read: readRegularFile then reads it, or tells why it cannot.
bool regularFileHolds(const QString& path, const QByteArray& bytes);

// The SHA-256 of the regular file at `path` (opened as openRegularFile opens it), read to its end in
// blocks, in hexadecimal: empty, with the reason in *error when given, when it does not open,
// holds more than `maxBytes`, a read fails, or the work reading it is asked to stop because the
// program is closing (offThreadStopRequested). Fit for a thread of its own.
QByteArray sha256OfRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

// The same of the file open at `fd` (as openRegularFile opened it), for a caller that goes on to
// read the very bytes it checked: read from its first byte with pread, the descriptor's offset left
// where it was. `path` names the file in the reason. Empty when it holds more than `maxBytes`
// (TooLarge), a read fails (Unreadable) or the program is closing (Unreadable); `refused`, when
// given, then says which, as readRegularFile would.
QByteArray sha256OfOpenFile(int fd, const QString& path, qint64 maxBytes, RegularFileRead* refused = nullptr);

// The bytes of a file as one read took them, held where nothing reaches them: a file of no name in
// memory (memfd), sealed once written, so that nobody, the program included, can write, grow or
// cut it. What was read from it later is what was read into it, whatever comes to the file it was
// taken from meanwhile (written over in place, its times put back). Move-only; its descriptor is
// closed when it goes.
class HeldFileCopy
{
public:
    HeldFileCopy() = default;
    HeldFileCopy(const HeldFileCopy&) = delete;
    HeldFileCopy& operator=(const HeldFileCopy&) = delete;
    HeldFileCopy(HeldFileCopy&& other) noexcept;
    HeldFileCopy& operator=(HeldFileCopy&& other) noexcept;
    ~HeldFileCopy();

    bool ok() const { return m_fd >= 0; }
    // The copy, read-only by its seals, for pread from its first byte (close-on-exec); -1 when none.
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    // The SHA-256 of the bytes held, in hexadecimal as sha256OfRegularFile gives it.
    const QByteArray& sha256() const { return m_sha256; }
    // When no copy was taken because the copy itself could not be made or written (no memory left
    // for it): the system's error number; 0 otherwise (the file's own read failed, or was too large).
    int copyError() const { return m_copyError; }

private:
    friend HeldFileCopy holdCopyOfOpenFile(int, const QString&, qint64, RegularFileRead*);
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_sha256;
    int m_copyError = 0;
};

// Reads the file open at `fd` (as openRegularFile opened it) from its first byte to its end, as
// sha256OfOpenFile does (pread, the descriptor's offset left where it was), and in the same pass
// copies the bytes into a held copy, whose SHA-256 is that of the bytes copied. At most `maxBytes`
// are held: a larger file gives no copy (TooLarge). No copy either when a read fails or the program
// is closing (Unreadable), or when the copy cannot be made (Unreadable, with copyError() set); then
// `refused`, when given, says why, naming `path`.
HeldFileCopy holdCopyOfOpenFile(int fd, const QString& path, qint64 maxBytes, RegularFileRead* refused = nullptr);

// Tests: `hook`, when set, is called on the reading thread each time a digest read (either function
// above, or holdCopyOfOpenFile) has read a piece of its file, with the bytes read so far (null: none,
// as in the program).
void setDigestReadHook(void (*hook)(qint64 readSoFar));

// The largest per-user XML file read (settings, statistics, catalogues): far beyond any real
// one (the shipped timing catalogue is some 140 KB), small enough to parse at once and in a few
// tenths of a second (the XML guard's own cap is the same).
constexpr qint64 MaxPerUserXmlBytes = 4 * 1024 * 1024;

// Byte offset of the first byte of `bytes` that is not part of a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF count as not well-formed, as does a
// sequence cut off at the end), or -1 when all of it is UTF-8.
qint64 firstInvalidUtf8(const QByteArray& bytes);

// For XML text: whether the bytes must be UTF-8 (no byte-order mark of another encoding, and no
// XML declaration or one that names UTF-8 or no encoding at all). `declared` tells whether an
// XML declaration is present.
bool xmlTextIsUtf8(const QByteArray& bytes, bool* declared = nullptr);

// When XML text that must be UTF-8 is not, the line and column (from 1, in bytes) of the first
// offending byte and true; false when the text is well-formed UTF-8 or is declared otherwise.
bool xmlUtf8Error(const QByteArray& bytes, int* line, int* column);

#endif // REGULARFILE_H
