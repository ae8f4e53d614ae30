/*
 * Builds the list of drive roots from mounted volumes that pass a removable check in sysfs and
 * from folders registered by the program, and separately writes a firmware image to a drive with a
 * read-back. One mutex guards the registered folders and the switch that leaves out the system's
 * volumes; the volume scan runs outside it. Paths take one form on the way in, so registering,
 * unregistering and comparing work on equal strings.
 */
#include "removabledrives.h"

#include "filecopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>

namespace {
QMutex registryMutex;
bool systemDrivesListed = true; // guarded by registryMutex
QStringList& registry()
{
    static QStringList drives;
    return drives;
}

QString asDrivePath(const QString& path)
{
    // cleanPath drops a trailing slash except on the root, so "/media/x" and "/media//x/" both
    // become "/media/x/", while "/" stays as it is.
    QString p = QDir::cleanPath(path);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// A block device is removable when the kernel says so for it or the disk it is a partition of,
// or when it sits behind a USB controller (many USB sticks report themselves as fixed disks).
bool isRemovableDevice(const QByteArray& device)
{
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QFileInfo(QString::fromLocal8Bit(device)).fileName();
    // The class entry is a symbolic link. Resolved, it gives the device's place in the tree, such
    // as .../usb1/.../block/sdb/sdb1, where the USB controller shows as a part of the path.
    const QString node = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (node.isEmpty())
        return false;
    if (node.contains(QLatin1String("/usb")))
        return true;
    // A partition has no such flag of its own, so for sdb1 the second pass reads the one in the
    // folder above, sdb.
    for (const QString& dir : {node, QFileInfo(node).path()}) {
        QFile flag(dir + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly) && flag.read(4).trimmed() == "1")
            return true;
    }
    return false;
}
} // namespace

QStringList RemovableDriveLister::drivePaths()
{
    QStringList paths;
    bool system = true;
    {
        QMutexLocker lock(&registryMutex);
        system = systemDrivesListed;
    }
    if (system) {
        const auto volumes = QStorageInfo::mountedVolumes();
        for (const QStorageInfo& volume : volumes) {
            if (volume.isValid() && volume.isReady() && !volume.isReadOnly() && isRemovableDevice(volume.device()))
                paths.append(asDrivePath(volume.rootPath()));
        }
    }
    QMutexLocker lock(&registryMutex);
    paths.append(registry());
    return paths;
}

void RemovableDriveLister::registerDrive(const QString& path)
{
    QMutexLocker lock(&registryMutex);
    const QString drive = asDrivePath(path);
    if (!registry().contains(drive))
        registry().append(drive);
}

void RemovableDriveLister::unregisterDrive(const QString& path)
{
    QMutexLocker lock(&registryMutex);
    registry().removeAll(asDrivePath(path));
}

void RemovableDriveLister::clearRegisteredDrives()
{
    QMutexLocker lock(&registryMutex);
    registry().clear();
}

void RemovableDriveLister::setSystemDrivesListed(bool listed)
{
    QMutexLocker lock(&registryMutex);
    systemDrivesListed = listed;
}

bool writeImageToDrive(const QByteArray& image, const QString& target, QString* error)
{
    if (QFile::exists(target) && !QFile::remove(target)) {
        *error = QStringLiteral("the older file on the drive cannot be replaced");
        return false;
    }
    QString reason;
    if (!replaceFileWith(target, image, &reason)) {
        *error = QStringLiteral("the drive did not take the image (%1)").arg(reason);
        return false;
    }
    QFile check(target);
    // The size is compared first, so a file of another length is refused without being read.
    if (check.open(QIODevice::ReadOnly) && check.size() == image.size() && check.readAll() == image)
        return true;
    *error = QStringLiteral("the image on the drive does not read back as it was written");
    return false;
}
