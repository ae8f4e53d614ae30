#ifndef PORTACCESS_H
#define PORTACCESS_H

// Why a port could not be opened, when the reason is that the user may not: on Linux a normal
// user may not open serial adapters (group "dialout"), hidraw nodes or raw USB devices until the
// udev rules shipped with the program are installed; a serial port is also refused while another
// program holds it (by a lock file, an flock on the device or its exclusive flag), or a lock file
// stands that the user may not read or may not remove. Each family adds the hint these functions
// give to the message it already shows when an open fails; the hint is empty for every other
// reason (the port has gone).

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

class QSerialPort;

namespace PortAccess {

enum class Kind { Serial, Hid, Usb };

// The remedy for an open of `path` refused with `error` (an errno): empty unless the error is a
// refusal of access (EACCES, EPERM). A serial hint names the group that owns the node (the
// usual "dialout" when the node cannot be looked at); a node of root's group is said to be
// root's only, no group being the remedy.
QString hint(Kind kind, const QString& path, int error);

// 0 when the current user may read and write the node at `path`, else the errno access() gives.
int accessError(const QString& path);

// The one way the program opens a serial port, leaving alone a port another program holds.
// QSerialPort takes any lock file older than 30 s for stale and removes it, even while the process
// it names runs, wherever the user may remove it, and reads it with a blocking open; so the lock is
// looked at first, and the port is refused, without QSerialPort ever seeing the lock, while the
// lock names a running process (its own form, the ten-column form, minicom's "pid minicom user"
// line), when its name is no plain small file (a named pipe, a symbolic link, a folder, a file far
// larger than a lock), when the user may not read it, when it names no process and is younger than
// 30 s (its writer may still be writing it), and when it is stale (it names a process that no
// longer runs, or none and is older) but the user may not remove it. A stale lock the user may
// remove is removed, so that QSerialPort finds none. Then the device itself is looked at, with a
// descriptor of the program's own opened without waiting that changes nothing on the line: an flock
// another program holds on it, or the exclusive flag set (TIOCEXCL), refuses the port, naming that
// program by its pid and name where /proc tells them; QSerialPort's close would clear the flag
// under its holder. While the port is open that descriptor holds an flock on it, so that such
// programs see it held, and stays open until the port closes. The refusal is kept with the port for
// serialHint.
bool openSerial(QSerialPort& port, QIODevice::OpenMode mode);
// For tests: `act` runs with the lock file's path after a stale lock was looked at and before it
// is removed (another program acting in between).
void setBeforeStaleLockRemovedForTest(std::function<void(const QString&)> act);

// For a serial port whose open() just failed (or that openSerial refused): the hint when it failed
// for want of permission, for the program that holds it, or for the lock file that stands for the
// port (the process it names, and the program's name when /proc tells it; a lock the user may not
// read, or a stale lock, with whose it is when the user may not remove it).
QString serialHint(const QSerialPort& port);
// For a hidraw node, and for a raw USB device given by the bus and device names of the walk.
QString hidHint(const QByteArray& path);
QString usbHint(const QByteArray& bus, const QByteArray& device);

// `message`, followed by `hint` when there is one.
QString withHint(const QString& message, const QString& hint);
// A family's open-failure message for `port`, with the reason when one is known. A message that
// opens with "Failed to open serial port" and goes on with a guess at the cause ("Try disconnect
// power ...") gives way to "Failed to open serial port <port>: <reason>"; any other message is
// followed by the reason. Without a known reason the message stands as it is.
QString explained(const QString& message, const QSerialPort& port);

// The HID and raw-USB backends return no reason with a failed open; each open notes here, per
// kind, the hint for its refusal, or none when it succeeded or failed for another reason (the
// transfers may run on a worker thread; the family shows the message on its own).
void noteDenial(Kind kind, const QString& hint);
QString lastDenial(Kind kind);
// `message` with the refusal the last open of `kind` noted, which is then cleared.
QString explainedDenial(Kind kind, const QString& message);

} // namespace PortAccess

#endif // PORTACCESS_H
