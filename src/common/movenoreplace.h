#ifndef MOVENOREPLACE_H
#define MOVENOREPLACE_H

#include <QByteArray>
#include <QString>

enum class MoveOutcome {
    Moved,
    NameTaken,    // something stands at the new name (even a link that points nowhere): left as it is
    LinksRefused, // moveFileNoReplace: the file system renames only by replacing and makes no links (errno
                  // says which)
    Failed        // errno says why
};

// Gives the file `from` the name `to` (in the same file system) only when nothing stands at `to`;
// the file keeps its old name unless Moved. Where the file system refuses renameat2's flags (NFS:
// EINVAL), the file is linked at `to`, which fails the same way when something stands there, and
// its old name removed; over NFS a link made may still be reported failed (its reply lost and the
// request sent again): the name then holds this very file, and it counts as moved. A file system
// that neither takes the flags nor makes links is never given a plain rename here (LinksRefused),
// which could replace a file that appeared at the name after a look. A folder is never moved this
// way.
MoveOutcome moveFileNoReplace(const QByteArray& from, const QByteArray& to);

// As moveFileNoReplace, on every file system: where it neither takes the flags nor makes links, the
// name is first made the program's own, an empty file created there exclusively (never over
// anything, a link not followed), and `from` renamed over that very file, looked at once more just
// before (a file put in its place meanwhile is left as it is: NameTaken). The bytes keep their own
// name until they take `to` whole, in one step: a program stopped at any point leaves no part of
// them at `to` (stopped in the instant between the create and the rename, an empty file, entered in
// the register of staged files for the next start to remove). Never
// LinksRefused; Failed with *error (when given: the system's words) and errno.
MoveOutcome moveIntoFreeName(const QByteArray& from, const QByteArray& to, QString* error = nullptr);
// Tests: `hook` is called with `to` once moveIntoFreeName has made the name its own, before it
// looks at it again and renames over it (null: none).
void setNameReservedHook(void (*hook)(const QByteArray& to));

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
