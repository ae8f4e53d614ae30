#ifndef EDIDCATALOGUES_H
#define EDIDCATALOGUES_H

#include "audioformat.h"
#include "timing.h"

#include <QList>
#include <QSet>
#include <QString>

class QDomDocument;

// A named set of CIE 1931 coordinates.
struct Chromaticity
{
    QString name;
    double redX = 0, redY = 0;
    double greenX = 0, greenY = 0;
    double blueX = 0, blueY = 0;
    double whiteX = 0, whiteY = 0;
};

struct TimingCatalogue
{
    QList<Timing> timings;     // in file order
    QSet<QString> customNames; // names of the "Custom" entries; a new custom timing needs another
    // The distinct values of the entries, ascending, for the filter lists.
    QList<int> horizontalPixels;
    QList<int> verticalLines; // lines per frame: an interlaced entry counts 2 x vActive
    QList<int> refreshRates;
};

struct AudioCatalogue
{
    QList<AudioFormat> formats;
    QSet<QString> names;
};

struct ChromaticityCatalogue
{
    QList<Chromaticity> sets;
    QSet<QString> names;
};

// How long a value of a catalogue entry may be. An entry with a longer value, or with a field that
// holds elements where it should hold text, is not read (the rest of the file is). The bounds are
// what the program itself writes, with room to spare, so every file it ships or wrote reads as it
// always has; a planted file cannot make a reader or a pick list handle more than this per value.
namespace CatalogueLimits {
// A name: what the name boxes of the custom dialogs and of the chromaticity sets take (a line
// edit's default maximum length).
constexpr int NameLength = 32767;
// A number or a keyword ("Custom", "interlaced", "positive", an audio coding name, "true").
constexpr int ValueLength = 64;
// The values of one list field of an entry (sampling rates, bit depths, frame lengths), all its
// keys together: the custom audio dialog offers seven rates, three depths and two lengths.
constexpr int ListItems = 64;
// The text of one list key: that many values of a number's length, separated by commas.
constexpr int ListLength = ListItems * (ValueLength + 1);
// The entries a catalogue holds: the first this many that read. The guard's node cap lets a file
// have some 100,000 entries, a pick list the user cannot search and that takes the window a second
// to fill and to open; the program writes some 50 nodes per timing, 17 per audio format and 23 per
// chromaticity set, so no catalogue it wrote within the cap comes near (the shipped timings: 247).
constexpr int Entries = 10000;
} // namespace CatalogueLimits

// Where the catalogues live. The program ships "timings.xml", "audio.xml" and "chromaticity.xml"
// as resources under :/catalogues/; on first use each is copied into the per-user folder
// (~/VelmoPlexaT), where the custom entries of the dialogs are added, so they survive a restart
// and an update of the program.
namespace CatalogueFiles {
QString folder();
// The per-user copy of `fileName`, seeded from the shipped default when it does not exist yet.
// An existing copy is never replaced, even when it does not parse.
QString path(const QString& fileName);
// Reads and parses an XML file. On failure `error` says why, for the user.
bool readDocument(const QString& path, QDomDocument* document, QString* error);
// Writes the whole document (indentation 1) through a temporary file that replaces `path` only
// once it is complete, so a failed write leaves the old catalogue as it was.
bool writeDocument(const QString& path, const QDomDocument& document, QString* error);
} // namespace CatalogueFiles

// Loaders. Each fills `catalogue` from scratch with the first CatalogueLimits::Entries entries
// that read (the rest are told in one debug line); on failure the catalogue is left empty, `error`
// says why and the file is not touched.
bool loadTimingCatalogue(const QString& path, TimingCatalogue* catalogue, QString* error = nullptr);
bool loadAudioCatalogue(const QString& path, AudioCatalogue* catalogue, QString* error = nullptr);
bool loadChromaticityCatalogue(const QString& path, ChromaticityCatalogue* catalogue, QString* error = nullptr);

// Writers. Each appends one entry as the last child of the document element and rewrites the
// file; a missing file is started anew, a file that does not parse is left alone and refused, and
// so is one that has CatalogueLimits::Entries entries already (the new one would never be read).
bool appendTimingEntry(const QString& path, const Timing& timing, QString* error = nullptr);
bool appendAudioEntry(const QString& path, const AudioFormat& format, QString* error = nullptr);
bool appendChromaticityEntry(const QString& path, const Chromaticity& set, QString* error = nullptr);
// Removes the first set named `name` (none: the file is rewritten unchanged).
bool removeChromaticityEntry(const QString& path, const QString& name, QString* error = nullptr);

// The four filters of the timing pick list; "Any" lets everything through. A number filter
// that is not a number only lets entries with the value 0 through.
struct TimingFilter
{
    QString horizontalPixels = QStringLiteral("Any");
    QString verticalLines = QStringLiteral("Any");
    QString refreshRate = QStringLiteral("Any");
    QString scanType = QStringLiteral("Any"); // "Any", "Progressive" or "Interlaced"

    bool accepts(const Timing& t) const;
};

#endif // EDIDCATALOGUES_H
