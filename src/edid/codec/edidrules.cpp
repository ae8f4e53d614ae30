/*
 * Applies the rules that tie timings, interface settings, clocks, audio rows, speakers and VIC
 * slots together, working on the lists or the EdidState passed in. Timing rows form one list with
 * the detailed timings first and dtdCount marking their end, an order addTiming keeps. The clock
 * functions compute from these rows and treat those with subsampling 1 (4:2:0 only) apart. A slot
 * number indexes vicSlots, the bits of threeDMask and two 16-entry arrays alike, so a removal must
 * shift them all.
 */
#include "edidrules.h"

#include "constants.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace EdidRules {

int findTiming(const QList<Timing>& rows, const Timing& t)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (sameTiming(t, rows.at(i)))
            return i;
    }
    return -1;
}

// Adds a timing or merges it into the matching row. In the result, from is the row found, or -1
// for a new one, and row is where it ends up; they differ when a merge moves the row.
TimingMerge addTiming(QList<Timing>* rows, int* dtdCount, const Timing& t)
{
    TimingMerge m;
    m.from = findTiming(*rows, t);
    if (m.from < 0) {
        // With dtdCount 2 and 5 rows, a detailed timing goes in at row 2 and raises the count to
        // 3; another kind goes to the end, row 5.
        m.row = t.dtd ? (*dtdCount)++ : rows->size();
        rows->insert(m.row, t);
        return m;
    }
    // The existing row keeps its kind and name.
    Timing& e = (*rows)[m.from];
    if (t.established)
        e.established = true;
    if (t.standard)
        e.standard = true;
    if (t.hdmiBlock) {
        e.hdmiVic = t.hdmiVic;
        e.hdmiBlock = true;
    }
    if (t.videoBlock) {
        // An earlier native mark survives only if the VIC is the same, so this must run before
        // e.vic is overwritten.
        e.native = t.native || (e.videoBlock && e.vic == t.vic && e.native);
        e.vic = t.vic;
        e.videoBlock = true;
        // A row first made from a detailed timing learns the HDMI VIC its video code stands for,
        // as a row first made from the code has it: what the row holds must not depend on
        // which of the two blocks came first.
        if (!e.hdmiBlock && e.hdmiVic == 0)
            e.hdmiVic = t.hdmiVic;
    }
    e.subsampling = t.subsampling;
    m.row = m.from;
    if (t.dtd) {
        e.hSize = t.hSize;
        e.vSize = t.vSize;
        e.dtd = true;
        // The row joins the end of the detailed section. The move comes last because afterwards e
        // may refer to a different row.
        if (m.from >= *dtdCount) {
            m.row = (*dtdCount)++;
            rows->move(m.from, m.row);
        }
    }
    return m;
}

// Run this after the rows are merged: addTiming overwrites subsampling with that of the timing it
// merges.
void apply420CapabilityMap(QList<Timing>* rows, const QList<int>& vics)
{
    if (vics.isEmpty())
        return;
    for (Timing& t : *rows) {
        if (vics.contains(t.vic))
            t.subsampling = 2;
    }
}

void applyInterfaceChange(EdidState* s, bool editMode, int edidBytes)
{
    // Two blocks are kept only outside edit mode and when the EDID has at least 256 bytes.
    const EdidState::EdidSize keptSize =
        (!editMode && edidBytes >= 256) ? EdidState::EdidSize::Blocks2 : EdidState::EdidSize::Blocks1;
    if (s->signalType == EdidState::SignalType::Digital) {
        s->rgb444 = true;
        switch (s->digitalInterface) {
        case EdidState::DigitalInterface::Hdmi:
            s->ycbcr444 = true;
            s->edidSize = EdidState::EdidSize::Blocks2;
            break;
        case EdidState::DigitalInterface::Dvi:
            s->ycbcr444 = false;
            s->colorBitDepth = EdidState::ColorBitDepth::Bits8;
            s->edidSize = keptSize;
            break;
        default: // DisplayPort, and a digital input whose interface is not chosen yet
            s->ycbcr444 = false;
            // Drops only the 8-bit depth, such as the DVI case sets; other depths stay.
            if (s->colorBitDepth == EdidState::ColorBitDepth::Bits8)
                s->colorBitDepth = EdidState::ColorBitDepth::Unset;
            s->edidSize = EdidState::EdidSize::Blocks2;
            break;
        }
    } else if (s->signalType == EdidState::SignalType::Analog) {
        s->rgb444 = false;
        s->ycbcr444 = false;
        s->edidSize = keptSize;
    }
}

bool addVicSlot(EdidState* s, const Timing& t)
{
    // The limit of 16 matches the 16 mask bits and array entries that describe the slots.
    if (t.type != TIMING_TYPE_CEA || s->vicSlots.size() >= 16)
        return false;
    s->vicSlots.append(t);
    return true;
}

int roundUpTo5MHz(int mhz)
{
    // 297 becomes 301 / 5 * 5 = 300, and 594 becomes 595, which is then raised to 600.
    const int n = (mhz + 4) / 5 * 5;
    return n == 595 ? 600 : n;
}

RangeLimits rangeLimits(const QList<Timing>& rows, DeepColour deepColour)
{
    RangeLimits r;
    double p = 0.0;
    for (const Timing& t : rows) {
        r.minVRate = std::min(r.minVRate, t.fieldRate);
        r.maxVRate = std::max(r.maxVRate, t.fieldRate);
        r.minHRate = std::min(r.minHRate, t.hFreq);
        r.maxHRate = std::max(r.maxHRate, t.hFreq);
        // 4:2:0 needs half the clock, so a 594 MHz mode counts as 297.
        p = std::max(p, t.subsampling == 1 ? t.pixelFreq / 2.0 : t.pixelFreq);
    }
    // The deepest colour set wins. 297 MHz with bits36 gives 445.5, rounded to 446 and then up to
    // 450.
    if (deepColour.bits48)
        p = p * 48 / 24;
    else if (deepColour.bits36)
        p = p * 36 / 24;
    else if (deepColour.bits30)
        p = p * 30 / 24;
    const double rounded = std::round(p);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined; such values count as 0.
    const int whole = std::isfinite(rounded) && rounded < 1e6 ? int(rounded) : 0;
    int clock = (whole + 4) / 5 * 5;
    if (clock > 593 && clock < 601)
        clock = 600;
    r.maxPixelClock = clock;
    return r;
}

int maxTmdsClock(const QList<Timing>& rows, const QList<double>& deepColourClocks)
{
    int m = 0;
    auto ceilClock = [](double v) {
        const double c = std::ceil(v);
        return std::isfinite(c) && c > 0 && c < 1e6 ? int(c) : 0;
    };
    // A 4:2:0-only row counts as a flat 300 whatever its pixel clock; others are rounded up, so
    // 148.5 gives 149 and finally 150.
    for (const Timing& t : rows)
        m = std::max(m, t.subsampling == 1 ? 300 : ceilClock(t.pixelFreq));
    for (double c : deepColourClocks)
        m = std::max(m, ceilClock(c));
    return roundUpTo5MHz(m);
}

// Lists the clocks of all rows except the 4:2:0-only ones, fastest first. clocks and entries run
// in parallel.
DeepColourChoices deepColourChoices(const QList<Timing>& rows, double factor, int maxTmds)
{
    QList<Timing> sorted;
    for (const Timing& t : rows) {
        if (t.subsampling != 1)
            sorted.append(t);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Timing& a, const Timing& b) {
        if (a.pixelFreq != b.pixelFreq)
            return a.pixelFreq > b.pixelFreq;
        if (a.hActive != b.hActive)
            return a.hActive > b.hActive;
        return a.fieldRate > b.fieldRate;
    });
    DeepColourChoices c;
    for (const Timing& t : sorted) {
        const double clock = t.pixelFreq * factor;
        c.clocks.append(clock);
        c.entries.append(QStringLiteral("%1 MHz / %2x%3%4 %5Hz")
                             .arg(QString::number(clock, 'g', 6))
                             .arg(t.hActive)
                             .arg(t.ip ? t.vActive * 2 : t.vActive)
                             .arg(t.ip ? QStringLiteral("i") : QStringLiteral("p"))
                             .arg(t.fieldRate));
        // preselected counts from 1, with 0 for no fit. Factor 1.5 and a 300 MHz limit turn 297
        // and 148.5 into 445.5 and 222.75, so the second entry is chosen.
        if (c.preselected == 0 && maxTmds >= clock)
            c.preselected = c.entries.size();
    }
    return c;
}

// ---- TMDS clock and 4:2:0 ------------------------------------------------------------------

int tmdsClockFieldValue(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is not a whole number, "297.5" included, gives 0.
    return ok ? value : 0;
}

bool isTmds420Vic(int vic)
{
    switch (vic) {
    // These are the CTA-861 modes of 3840x2160 and 4096x2160 at 50 and 60 Hz.
    case 96: case 97: case 101: case 102: case 106: case 107:
        return true;
    default:
        return false;
    }
}

bool shiftsTo420(const Timing& t, int maxTmdsClock)
{
    return maxTmdsClock < Tmds420Threshold && isTmds420Vic(t.vic);
}

QList<int> downgradeTo420(QList<Timing>* rows, int maxTmdsClock)
{
    QList<int> changed;
    if (maxTmdsClock >= Tmds420Threshold)
        return changed;
    for (int row = 0; row < rows->size(); ++row) {
        // Rows that also offer 4:2:0 become 4:2:0 only; the returned indexes name the rows
        // changed.
        if (rows->at(row).subsampling == 2) {
            (*rows)[row].subsampling = 1;
            changed.append(row);
        }
    }
    return changed;
}

// ---- Audio ----------------------------------------------------------------------------------

AudioAddCheck checkAudioAdd(const QList<AudioFormat>& rows, const AudioFormat& format, bool replacing)
{
    // Replacing does not lengthen the list, so it skips the limit but not the duplicate check. A
    // full list reports LimitReached even for a duplicate.
    if (!replacing && rows.size() >= MaxAudioFormats)
        return AudioAddCheck::LimitReached;
    if (rows.contains(format))
        return AudioAddCheck::Duplicate;
    return AudioAddCheck::Ok;
}

// ---- Speaker allocation -------------------------------------------------------------------

QString speakerPartner(const QString& name)
{
    // Each pair is one bit of the speaker allocation payload.
    static const char* const pairs[][2] = {
        {"speakerFLH", "speakerFRH"}, {"speakerFLW", "speakerFRW"}, {"speakerFL", "speakerFR"},
        {"speakerFLC", "speakerFRC"}, {"speakerRL", "speakerRR"},   {"speakerRLC", "speakerRRC"},
    };
    // The lookup works in both directions; a name in no pair gives a null string.
    for (const auto& pair : pairs) {
        if (name == QLatin1String(pair[0]))
            return QLatin1String(pair[1]);
        if (name == QLatin1String(pair[1]))
            return QLatin1String(pair[0]);
    }
    return QString();
}

// ---- VIC slots and their 3D structures ------------------------------------------------------

int vicOfSlotLabel(const QString& label)
{
    // Takes the number before the first space; an empty label or a first word that is not a number
    // gives 0.
    return label.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toInt();
}

int findVicSlot(const QStringList& labels, int vic)
{
    for (int i = 0; i < labels.size(); ++i) {
        if (vicOfSlotLabel(labels.at(i)) == vic)
            return i;
    }
    return -1;
}

int toggleVicMask(int threeDMask, int threeDStructureAll, int slot)
{
    int mask = threeDMask;
    // -1 means no explicit mask: then no slot is set if threeDStructureAll is -1 too, otherwise
    // all 16 are. In the second case, toggling slot 0 gives 0xFFFE.
    if (mask == -1)
        mask = threeDStructureAll == -1 ? 0 : 0xFFFF;
    if (slot < 0 || slot >= 16)
        return mask & 0xFFFF;
    return (mask ^ (1 << slot)) & 0xFFFF;
}

void removeVicSlot3D(int slot, int* threeDMask, std::array<int, 16>* structures, std::array<int, 16>* details)
{
    if (slot < 0 || slot >= 16)
        return;
    for (std::array<int, 16>* entries : {structures, details}) {
        if (!entries)
            continue;
        for (int j = slot; j < 15; ++j)
            (*entries)[size_t(j)] = (*entries)[size_t(j + 1)];
        (*entries)[15] = 0;
    }
    if (threeDMask && *threeDMask != -1) {
        // Cuts out the slot's bit and moves the higher ones down: removing slot 1 from binary 1101
        // leaves 111. A mask of -1 is no bit set and stays as it is.
        const int below = *threeDMask & ((1 << slot) - 1);
        const int above = (*threeDMask & 0xFFFF) >> (slot + 1);
        *threeDMask = below | (above << slot);
    }
}

void removeVicSlot(EdidState* s, int slot)
{
    if (slot < 0 || slot >= 16)
        return;
    if (slot < s->vicSlots.size())
        s->vicSlots.removeAt(slot);
    // Runs even when the slot holds no timing, so 3D data stored for it is removed too.
    removeVicSlot3D(slot, &s->threeDMask, &s->vicThreeDStructures, &s->vicThreeDDetails);
}

} // namespace EdidRules
