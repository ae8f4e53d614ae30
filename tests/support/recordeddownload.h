#ifndef RECORDEDDOWNLOAD_H
#define RECORDEDDOWNLOAD_H

#include "myxmlmanager.h"
#include "regularfile.h"
#include "updatexmlmanager.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace PlexaTest {

// Records the file standing in `product`'s folder under `file` as the program's download of the
// catalogue's package `zipfile` (`file` when empty), of `version` (none when null), as a completed
// download records it: the page then offers it as the download. False when no plain file stands
// there or the record cannot be written.
inline bool recordDownload(const QString& product, const QString& file, const QString& zipfile = QString(),
                           const QString& version = QString())
{
    DownloadRecord record;
    record.zipfile = zipfile.isEmpty() ? file : zipfile;
    record.version = version;
    record.file = file;
    const QString path = QDir(updateXMLManager::firmwareFolder()).filePath(product + QLatin1Char('/') + file);
    if (!record.describeFile(path))
        return false;
    record.sha256 = sha256OfRegularFile(path, qint64(1) << 40);
    return !record.sha256.isEmpty() && updateXMLManager(nullptr).updateDownloadListXML(product, record);
}

// Grows the settings file as ordinary use grows it, to more than `bytes`: a download record for
// each of as many other products as that takes ("Other 1", "Other 2", ...). False when one cannot
// be written.
inline bool recordOtherDownloads(qint64 bytes)
{
    updateXMLManager settings(nullptr);
    for (int i = 1; QFileInfo(myXMLManager::settingsFilePath()).size() <= bytes; ++i) {
        DownloadRecord record;
        record.zipfile = QStringLiteral("Other_%1_firmware_package.zip").arg(i);
        record.version = QStringLiteral("1.%1").arg(i);
        if (!settings.updateDownloadListXML(QStringLiteral("Other %1").arg(i), record))
            return false;
    }
    return true;
}

} // namespace PlexaTest

#endif // RECORDEDDOWNLOAD_H
