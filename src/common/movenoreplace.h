#ifndef MOVENOREPLACE_H
#define MOVENOREPLACE_H

#include <QByteArray>
#include <QString>

enum class MoveOutcome {
    Moved,
    NameTaken,    // something stands at the new name (even a link that points nowhere): left as it is
    LinksRefused, // the file system renames only by replacing and makes no links (errno says which)
    Failed        // errno says why
};

// Gives the file `from` the name `to` (in the same file system) only when nothing stands at `to`;
// the file keeps its old name unless Moved. Where the file system refuses renameat2's flags (NFS:
// EINVAL), the file is linked at `to`, which fails the same way when something stands there, and
// its old name removed; over NFS a link made may still be reported failed (its reply lost and the
// request sent again): the name then holds this very file, and it counts as moved. A file system
// that neither takes the flags nor makes links is never given a plain rename, which could replace
// a file that appeared at the name after a look. A folder is never moved this way.
MoveOutcome moveFileNoReplace(const QByteArray& from, const QByteArray& to);

// As moveFileNoReplace, but where the file system neither takes the flags nor makes links the
// plain file `from` is copied instead: `to` is created exclusively (never over anything, a link
// not followed), the bytes `from` had when it was opened written into it (no more: one that
// changes meanwhile fails the copy) and synced, and only then `from` removed. A copy that fails,
// or that the program's closing stops (offThreadStopRequested, asked between pieces of 64 KiB),
// removes the file it made and leaves `from` as it was. Never LinksRefused; Failed with *error
// (when given: the system's words, "No space left on device") and errno. A copy of hundreds of
// MiB takes seconds: run it off the window's thread.
MoveOutcome moveOrCopyNoReplace(const QByteArray& from, const QByteArray& to, QString* error = nullptr);

// What tells a file from another that took its name: its device and inode, its size, and its
// modification and change times (every write changes the change time, a rename or a link too).
struct FileIdentity
{
    bool isFile = false; // a plain file stands there (links not followed)
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
// The identity of the plain file at `path`; isFile false when nothing, a link or no plain file
// stands there.
FileIdentity fileIdentityOf(const QByteArray& path);

// "<name> (n).<ext>": the number before the last "." (after the whole name when it has none), as a
// second copy of a file is commonly named.
QString numberedCopyName(const QString& name, int n);

#endif // MOVENOREPLACE_H
