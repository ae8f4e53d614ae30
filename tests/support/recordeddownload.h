#ifndef RECORDEDDOWNLOAD_H
#define RECORDEDDOWNLOAD_H

#include "regularfile.h"
#include "updatexmlmanager.h"

#include <QDir>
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

} // namespace PlexaTest

#endif // RECORDEDDOWNLOAD_H
