#ifndef HDBTPARTS_H
#define HDBTPARTS_H

// The later parts of an HDBaseT pair unit's firmware. Widget-free.
//
// The unit takes three files: the first, and, once it has rebooted on it, the second and third
// (the catalogue's "fwextension" parts 1 and 2) from the package the first came from. Whatever the
// continuation would refuse of them must be refused before the first goes out, or the unit is left
// on a new first part with no way to finish: Install takes them through takeLaterParts() and
// offers what it read to the upload of the first part (Offer), which holds those bytes until the
// continuation has sent them or the update is given up. The files are never read again after the
// first part has gone: what the unit takes is what was checked.

#include "unpackedpackage.h"

#include <QString>

#include <optional>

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

// Install's later parts, offered while it starts the upload of the first part (the window's router
// runs that upload before Install returns): taken by the upload whose first part is `firstPart`,
// and let go with the Offer when nothing took them. One Install runs at a time, so one offer.
class Offer
{
public:
    Offer(const QString& firstPart, LaterParts parts);
    ~Offer();
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;
};

// The later parts offered with the first part `firstPart` (the path as the update page gave it),
// which the offer then no longer holds; none when no offer is for that first part.
std::optional<LaterParts> takeOffered(const QString& firstPart);

} // namespace HdbtFirmware

#endif // HDBTPARTS_H
