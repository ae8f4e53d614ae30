#ifndef REMOVABLEDRIVES_H
#define REMOVABLEDRIVES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// Lists the drive roots a USB flash drive (or a unit that shows itself as a drive) appears under:
// the mounted removable volumes the system reports, and folders registered at run time, which
// tests use as drives. Each path ends in "/". The firmware flows find a newly attached drive by
// comparing two of these lists.
class RemovableDriveLister
{
public:
    static QStringList drivePaths();
    static void registerDrive(const QString& path);
    static void unregisterDrive(const QString& path);
    static void clearRegisteredDrives();
    // Tests of a PC without removable drives leave out the machine's own (true restores them).
    static void setSystemDrivesListed(bool listed);
};

// Puts a firmware image on a drive at `target`, where a unit takes it from: the older file at the
// name goes first (the unit takes whatever stands there), and the image takes the name only once it
// is all on the drive and synced (replaceFileWith: a drive that fills up holds no part of one), and
// is then read back (a failing drive must not reach the unit). False, with why in *error ("the
// drive did not take the image (No space left on device)"), when it is not there whole.
bool writeImageToDrive(const QByteArray& image, const QString& target, QString* error);

#endif // REMOVABLEDRIVES_H
