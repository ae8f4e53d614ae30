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

// "<name> (n).<ext>": the number before the last "." (after the whole name when it has none), as a
// second copy of a file is commonly named.
QString numberedCopyName(const QString& name, int n);

#endif // MOVENOREPLACE_H
