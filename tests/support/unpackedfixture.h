#ifndef UNPACKEDFIXTURE_H
#define UNPACKEDFIXTURE_H

// A firmware package as Install leaves it for a family that takes its files from the unpacked
// folder: an archive made by Info-ZIP's zip of `files` (names with their folders, so two entries
// may share a last name), written to `zipPath` and unpacked by the update page's own unpack, which
// records the names two or more entries landed on. Returns the folder; empty when it did not
// unpack.
#include "plexatest.h"
#include "updatedownloadmanager.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

inline QString unpackedPackage(Ui_MainUI* ui, const QString& zipPath, const QMap<QString, QByteArray>& files)
{
    PlexaTest::writeFile(zipPath, PlexaTest::zipArchive(files));
    updateDownloadManager unpacker(ui);
    return unpacker.unzip(zipPath) ? unpacker.extractFolder() : QString();
}

// A package's files for a table of names: the i-th holds bytesOf(i), and a name followed by
// " (empty)" stands for an empty file of the name.
inline QMap<QString, QByteArray> packageFiles(const QStringList& names, const std::function<QByteArray(int)>& bytesOf)
{
    const QString empty = QStringLiteral(" (empty)");
    QMap<QString, QByteArray> files;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (name.endsWith(empty))
            files.insert(name.left(name.size() - empty.size()), QByteArray());
        else
            files.insert(name, bytesOf(i));
    }
    return files;
}

// What stands under `folder`, for a test that a piece of work left it exactly as it was: each
// entry by its path under `folder` (hidden ones too), a folder as such, a link by its target (never
// followed), a file by its bytes' digest, size and time of change. `leaving` names entries (paths
// under `folder`) left out with everything under them: the places the work may write.
inline QStringList treeOf(const QString& folder, const QStringList& leaving = QStringList())
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = QDir(folder).relativeFilePath(info.filePath());
        bool left = false;
        for (const QString& place : leaving)
            left = left || path == place || path.startsWith(place + QLatin1Char('/'));
        if (left)
            continue;
        if (info.isSymLink())
            entries << path + QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isDir())
            entries << path + QLatin1Char('/');
        else
            entries << QStringLiteral("%1 %2 bytes %3 changed %4")
                           .arg(path)
                           .arg(info.size())
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(PlexaTest::readFile(info.filePath()), QCryptographicHash::Sha1)
                                   .toHex()))
                           .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// The names under `folder` of unpack work folders ("<name>.unpacking-XXXXXX") and of the reader's
// staging folders, at any depth.
inline QStringList unpackWorkLeftIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().contains(QLatin1String(".unpacking-")))
            found << QDir(folder).relativeFilePath(it.filePath());
    }
    return found;
}

#endif // UNPACKEDFIXTURE_H
