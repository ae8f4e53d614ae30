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

inline QString unpackedPackage(Ui_MainUI* ui, const QString& zipPath, const QMap<QString, QByteArray>& files)
{
    PlexaTest::writeFile(zipPath, PlexaTest::zipArchive(files));
    updateDownloadManager unpacker(ui);
    return unpacker.unzip(zipPath) ? unpacker.extractFolder() : QString();
}

#endif // UNPACKEDFIXTURE_H
