#ifndef FILECOPY_H
#define FILECOPY_H

#include <QByteArray>
#include <QString>

#include "stagedfiles.h"

#include <functional>

// Copies the plain file `file` (links followed) into `folder` (created when missing) without
// replacing anything there and without following a link there: under its own name, or else the
// first of "<name> (2).<ext>", "<name> (3).<ext>", ... that `allowed` accepts and nothing stands at
// (a file, a folder, a link, dangling or not). A copy made before with the same bytes (known by the
// digest each copy carries, then read to be sure), or a plain file of the same bytes under the
// file's own name, is taken as the copy (a file copied twice gives one copy); what this reads is
// bounded by the file's size, whatever stands beside it. The copy takes its name only once it is
// whole, and a copy stopped midway leaves nothing behind where the file system allows (elsewhere a
// hidden ".plexa-copy-XXXXXX" marked as the copy's own, which the next copy into the folder
// removes; a file of the user's of such a name stays). The copy takes its name as the download's
// save does (moveIntoFreeName): where the file system renames only by replacing (NFS) it is linked
// under its name and its hidden name removed; where it makes no links either, its name is made
// the copy's own by an exclusive create and the copy renamed over that very file. A folder, FIFO,
// device or socket is refused at once with the reason, never opened to wait on; more than
// `maxBytes` is refused before a byte is copied, and a file that changes while it is copied (cut
// short, grown, rewritten) is refused, nothing kept. Run by runOffThread, the copy gives up as soon as the program is closing
// (offThreadStopRequested, asked between pieces of 64 KiB), nothing kept. Returns the copy's path
// in native separators; empty, with *error (the system's words for a failed read or write: "No
// space left on device"), when it fails. Plain work, fit for a thread of its own (`allowed` is
// called on the thread it runs on). `madeStamp`, when given, receives the stamp (fileStamp) of the
// copy returned when this call made it, by which removeIfStillStamped takes a copy made for nothing
// back out only while it is that very file; empty for an earlier copy taken as the copy (or where
// the file system keeps no stamp: the copy is then never taken back out).
QString copyIntoFolderUnderFreeName(const QString& file, const QString& folder,
                                    const std::function<bool(const QString& name)>& allowed, qint64 maxBytes,
                                    QString* error, QByteArray* madeStamp = nullptr);
// Makes `folder` and the folders above it that are missing: false, with *error (the system's
// words: a folder the user may not write, "Permission denied"; a plain file on the way, "Not a
// directory"), when one cannot be made.
bool makeFolderPath(const QString& folder, QString* error);
// Copies the file open as `in` from where it stands to its end into the file open as `out`: false,
// with *error (the system's words for a failed read or write, "No space left on device"), when a
// read or a write fails, more than `maxBytes` come, or the program is closing
// (offThreadStopRequested, asked before each piece of 64 KiB). *total: the bytes read. Plain
// work, fit for a thread of its own.
bool copyOpenFile(int in, int out, qint64 maxBytes, qint64* total, QString* error);
// Writes all `size` bytes at `data` into the file open as `fd`, counting what each write took:
// false, with *error (the system's words, "No space left on device"), when the file system takes
// fewer or a write fails. For a file written in pieces as they come (a download's part).
bool writeWholly(int fd, const char* data, qint64 size, QString* error);
// Steps of the copy a test can act at: the file opened (before a byte is read), the hidden file
// made (where there are no unnamed files), each piece written, all the bytes written, and the copy
// given its name.
enum class CopyStep { Opened, StagedFileMade, ChunkWritten, Written, Named };
void setCopyStepHook(void (*hook)(CopyStep));
// Tests: copies are written as on a file system without unnamed files.
void setUnnamedFilesOffForTesting(bool off);
// How many names copyIntoFolderUnderFreeName tries: its own and the numbered ones after it.
constexpr int MaxCopyNames = 100;

// A file written anew in place of whatever stands at `path`: the bytes go into a new file beside
// it ("<path>.XXXXXX"), which takes the path in one step (a link there is replaced, not followed)
// only once every byte is written and synced to the disk, so a reader sees the old content or the
// new, never a part. A write the file system takes only part of (the disk filling up), a failed
// write, sync or close cancels it all: the new file is removed and the old one stays byte for
// byte. Every failure is told in the system's words ("No space left on device", "File too
// large"), never as an unknown error; a caller puts them into its own message. The new file gets
// the permissions of the plain file it replaces, or, when there is none, those the user's umask
// leaves of 0666 (as any program's new file). Plain work, fit for a thread of its own. Every file the program replaces is
// written through this (replaceFileWith for bytes held whole; a writer of pieces, such as a copy
// through copyOpenFile into handle(), uses the object itself).
class FileReplacement
{
public:
    explicit FileReplacement(const QString& path);
    // Not committed: the new file is removed, what stands at the path stays.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the new file beside the path. False, with *error, when it cannot be made, or when a
    // plain file stands at the path that this user may not write (made read-only): it stays.
    bool open(QString* error = nullptr);
    // The new file's descriptor while it is open (-1 otherwise), for a writer of its own that
    // counts what each write took (copyOpenFile).
    int handle() const { return m_fd; }
    // Writes all of `bytes` after what was written before. False, with *error, when the file
    // system takes fewer or the write fails: the write is cancelled.
    bool write(const QByteArray& bytes, QString* error = nullptr);
    // Syncs the new file to the disk and puts it at the path. False, with *error (a failure of an
    // earlier write once more), when anything failed: nothing changed at the path.
    bool commit(QString* error = nullptr);
    // Gives the write up: the new file is removed.
    void cancel();

private:
    bool fail(int code, QString* error);

    QString m_path;
    QByteArray m_staged; // the new file's path while it has one
    StagedFileEntry m_entry; // its name entered in the register while it has one
    int m_fd = -1;
    QString m_failure; // the reason a write or the open failed, told again at commit
};

// Steps of a FileReplacement a test can act at: the new file made, a piece written, the file
// synced, given its hidden name (the rename over the path next), and closed. At Synced and Closed a
// hook's result other than 0 is taken for the system's failure code of the step (EIO: a sync or
// close that failed); 0 lets it stand as it went.
enum class ReplacementStep { Opened, Written, Synced, Named, Closed };
void setReplacementStepHook(int (*hook)(ReplacementStep));

// Replaces whatever stands at `path` with a file of `bytes`, through a FileReplacement. False,
// with the system's words for the reason in *error when given, when it fails; the old file stays.
bool replaceFileWith(const QString& path, const QByteArray& bytes, QString* error = nullptr);

#endif // FILECOPY_H
