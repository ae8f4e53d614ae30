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

#endif // UNPACKEDFIXTURE_H
