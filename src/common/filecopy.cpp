#include "filecopy.h"

#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Opens `source` for reading only when it is a plain file, without waiting on what is not (a FIFO
// named like a package would hold the window until something wrote into it).
bool openPlainSource(QFile& in, const QString& source, QString* error)
{
    RegularFileRead refused;
    const int fd = openRegularFile(source, &refused);
    if (fd < 0) {
        *error = refused.error;
        return false;
    }
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = in.errorString();
        return false;
    }
    return true;
}

bool copyOpenedInto(QFile& in, const QString& target, QString* error)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 16)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        *error = in.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

bool replaceFileWithCopy(const QString& source, const QString& target, QString* error)
{
    QFile in;
    return openPlainSource(in, source, error) && copyOpenedInto(in, target, error);
}

QString copyIntoFolder(const QString& file, const QString& folder, QString* error)
{
    const QString copy = QDir::toNativeSeparators(QDir(folder).filePath(QFileInfo(file).fileName()));
    QFile in;
    if (!openPlainSource(in, file, error))
        return QString();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder could not be created.");
        return QString();
    }
    if (QFileInfo(file).absoluteFilePath() != QFileInfo(copy).absoluteFilePath() && !copyOpenedInto(in, copy, error))
        return QString();
    return copy;
}

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool openFreshFile(QFile& file, const QString& path, QString* error)
{
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        setError(error, systemError(errno));
        return false;
    }
    // NewOnly creates the file exclusively: a link or file that appears after the unlink makes
    // the open fail, and is never followed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool replaceFileWith(const QString& path, const QByteArray& bytes, QString* error)
{
    QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
    if (!fresh.open()) {
        setError(error, fresh.errorString());
        return false;
    }
    // Readable by all, as a file the program writes anew would be.
    fresh.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                         | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (fresh.write(bytes) != bytes.size() || !fresh.flush() || ::fsync(fresh.handle()) != 0) {
        setError(error, fresh.errorString());
        return false;
    }
    // rename() replaces the directory entry at `path` itself, whatever it is.
    if (std::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    fresh.setAutoRemove(false);
    return true;
}
