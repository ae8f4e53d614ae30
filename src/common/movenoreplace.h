#ifndef MOVENOREPLACE_H
#define MOVENOREPLACE_H

#include <QByteArray>
#include <QString>

// Gives the file `from` the name `to` (both in one folder's file system) only when nothing stands
// at `to`, not even a link that points nowhere: false with errno EEXIST then, and the file keeps
// its name; false with the system's errno for any other failure. Where the file system refuses
// renameat2's flags (NFS: EINVAL), the file is linked at `to`, which fails the same way when
// something stands there, and its old name removed. A folder is never moved this way.
bool moveFileNoReplace(const QByteArray& from, const QByteArray& to);

// "<name> (n).<ext>": the number before the last "." (after the whole name when it has none), as a
// second copy of a file is commonly named.
QString numberedCopyName(const QString& name, int n);

#endif // MOVENOREPLACE_H
