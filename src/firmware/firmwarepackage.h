#ifndef FIRMWAREPACKAGE_H
#define FIRMWAREPACKAGE_H

#include <QString>

class QWidget;
class Ui_MainUI;

// The firmware-package browse of the second Update page (scaler families and the Caltor page):
// asks for a ".zip", copies it into the firmware folder as the Update page's Browse copies
// (copyIntoFolderUnderFreeName: a file of its own, named only once whole, never written over or
// through what stands at its name, a link included), shows the copy's path in the page's file
// field and enables "Install from File". The copy takes the chosen name when it is free; a second
// copy of other bytes under the same name gets "Good (2).zip" (then "Good (3).zip", ...), while the
// same bytes browsed again reuse the copy made before. A copy that ends after another product was
// picked shows nothing, and the copy it made is removed again: the package was chosen for the
// product before. A failed copy (told in the
// system's words, "No space left on device"), a chosen path that is no plain file (a FIFO, a
// device, a folder or a socket: refused at once, never waited on), a package larger than a
// download may be, or a file named like the settings or the products catalogue files kept in that
// folder, is reported and changes nothing. The copy runs off the window's thread with the page's
// buttons held, and stops, leaving nothing, when the program closes; while it runs, or while an
// Install or the Update page's Browse runs, a new pick is refused on the status bar.
void pickFirmwarePackage(QWidget* parent, Ui_MainUI* ui);

// Whether a pick's copy runs: the Update page's Browse and Installs wait their turn.
bool firmwarePackageCopying();

// Removes `copy`, a package copy a Browse or pick made (`stamp`, as the copy gave it) and then did
// not show (another product was picked while it copied), unless a page's file field names it: a
// copy made for nothing is not left behind in the firmware folder. Only that very file goes: one
// put at its name since (by the user, another program or another copy of this one) stays.
void removeUnnamedCopy(Ui_MainUI* ui, const QString& copy, const QByteArray& stamp);

#endif // FIRMWAREPACKAGE_H
