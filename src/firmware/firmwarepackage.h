#ifndef FIRMWAREPACKAGE_H
#define FIRMWAREPACKAGE_H

class QWidget;
class Ui_MainUI;

// The firmware-package browse of the second Update page (scaler families and the Caltor page):
// asks for a ".zip", copies it into the firmware folder (an older copy of the same name is
// replaced whole), shows the copy's path in the page's file field and enables "Install from
// File". A copy that ends after another product was picked shows nothing: the package was chosen
// for the product before. A failed copy,
// a chosen path that is no plain file (a FIFO, a device, a folder or a socket: refused at once,
// never waited on), or a file named like the settings or the products catalogue files kept in
// that folder, is reported and changes nothing. The copy runs off the window's thread with the
// page's buttons held; while it runs, or while an Install or the Update page's Browse runs, a new
// pick is refused on the status bar.
void pickFirmwarePackage(QWidget* parent, Ui_MainUI* ui);

// Whether a pick's copy runs: the Update page's Browse and Installs wait their turn.
bool firmwarePackageCopying();

#endif // FIRMWAREPACKAGE_H
