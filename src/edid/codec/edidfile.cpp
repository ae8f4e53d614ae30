/*
 * Reads and writes whole EDID files through the generic file helpers, checking size and then
 * content on reading, while writing passes the bytes on unchecked.
 */
#include "edidfile.h"

#include "ediddecoder.h"
#include "filecopy.h"
#include "regularfile.h"

#include <QFile>

bool writeEdidFile(const QString& path, const QByteArray& bytes, QString* error)
{
    return replaceFileWith(path, bytes, error);
}

QByteArray readEdidFile(const QString& path, QString* error)
{
    const RegularFileRead file = readRegularFile(path, MaxEdidBytes);
    if (!file.ok()) {
        // Only the oversize case gets its own message (32768 / 128 = 256 blocks); other failures
        // pass on the reader's text.
        if (error)
            *error = file.status == RegularFileRead::TooLarge
                ? QStringLiteral("This is not an EDID: an EDID has at most %1 blocks of 128 bytes (%2 bytes), but "
                                 "this file is longer.")
                      .arg(MaxEdidBytes / 128)
                      .arg(MaxEdidBytes)
                : file.error;
        return QByteArray();
    }
    const QByteArray& bytes = file.bytes;
    const QString problem = edidInputError(bytes);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return QByteArray();
    }
    return bytes;
}
