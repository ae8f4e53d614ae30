#ifndef HDBTPARTS_H
#define HDBTPARTS_H

// The later parts of an HDBaseT pair unit's firmware. Widget-free.
//
// The unit takes three files: the first, and, once it has rebooted on it, the second and third
// (the catalogue's "fwextension" parts 1 and 2) from the package the first came from. Whatever the
// continuation would refuse of them must be refused before the first goes out, or the unit is left
// on a new first part with no way to finish: Install and the continuation both take them through
// takeLaterParts(), and the continuation sends what it read there.

#include "unpackedpackage.h"

#include <QString>

class updateXMLManager;

namespace HdbtFirmware {

// Whether the product is an HDBaseT pair unit, which takes the two later parts.
bool takesLaterParts(const QString& product);

struct LaterParts {
    FirmwareImage second; // part 1
    FirmwareImage third;  // part 2
    // Both taken and read, or why not: `missing` when the catalogue names no file for a part or the
    // package holds none; `reason` as the end of a sentence naming the part's file or prefix.
    bool missing = false;
    QString reason;

    bool ok() const { return reason.isEmpty(); }
};

// Parts 1 and 2 of `product` from the unpacked package in `folder`, each its package's one file of
// its catalogue prefix (UnpackedPackage) and read whole as the upload sends it (readFirmwareImage).
LaterParts takeLaterParts(updateXMLManager& catalogue, const QString& folder, const QString& product);

} // namespace HdbtFirmware

#endif // HDBTPARTS_H
