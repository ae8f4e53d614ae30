/*
 * Finds and reads the second and third files of an HDBaseT pair unit's update and parks them in a
 * single slot until the upload of the first file claims them. takeLaterParts() stops at the first
 * part it cannot take and leaves a reason, which is what turns ok() false. An Offer fills the slot
 * when built and empties it when destroyed, so takeOffered() finds something only while that Offer
 * is alive.
 */
#include "hdbtparts.h"

#include "constants.h"
#include "updatexmlmanager.h"

#include <QStringList>

namespace HdbtFirmware {

namespace {
struct Offered {
    QString firstPart;
    LaterParts parts;
};
// The window's thread only: Install and the uploads run there.
std::optional<Offered>& offered()
{
    static std::optional<Offered> offer;
    return offer;
}
} // namespace

bool takesLaterParts(const QString& product)
{
    static const QStringList pairUnits{MODEL_LOMARET_R, MODEL_LOMARET_S, MODEL_OSRINTH_R,
                                       MODEL_OSRINTH_S, MODEL_DUNMARL_R, MODEL_DUNMARL_S};
    return pairUnits.contains(product);
}

LaterParts takeLaterParts(updateXMLManager& catalogue, const QString& folder, const QString& product)
{
    LaterParts parts;
    for (int number : {1, 2}) {
        FirmwareImage& image = number == 1 ? parts.second : parts.third;
        const QString prefix = catalogue.firmwarePartPrefix(product, number);
        if (prefix.isEmpty()) {
            parts.missing = true;
            // The catalogue numbers the later parts from 1 while the message counts all three
            // files, so number 1 is reported as part 2 of 3.
            parts.reason = QStringLiteral("the products list names none of its files as part %1 of 3.").arg(number + 1);
            return parts;
        }
        const PackageFile file = updateXMLManager::prefixedFile(folder, prefix);
        if (!file.ok()) {
            parts.missing = file.refusal == PackageFile::Refusal::Missing;
            parts.reason = file.reason();
            return parts;
        }
        image = readFirmwareImage(file.path);
        if (!image.ok()) {
            parts.reason = image.reason();
            return parts;
        }
    }
    return parts;
}

Offer::Offer(const QString& firstPart, LaterParts parts)
{
    offered() = Offered{firstPart, std::move(parts)};
}

Offer::~Offer()
{
    offered().reset();
}

std::optional<LaterParts> takeOffered(const QString& firstPart)
{
    std::optional<Offered>& offer = offered();
    // The paths are compared as text; a mismatch leaves the offer in place.
    if (!offer || offer->firstPart != firstPart)
        return std::nullopt;
    std::optional<LaterParts> parts(std::move(offer->parts));
    offer.reset();
    return parts;
}

} // namespace HdbtFirmware
