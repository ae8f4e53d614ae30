// Base block (VESA E-EDID 1.3 and 1.4): bytes 8 to 53, 126 and 127.

#include "constants.h"
#include "ediddecoder_p.h"
#include "edidrules.h"

#include <cmath>

namespace {
// Takes the masked value, so any non-zero result counts as set. The returned text already ends its
// line.
QString supported(int bit)
{
    return bit ? QStringLiteral("Supported\n") : QStringLiteral("Not Supported\n");
}
} // namespace

// Returns the index of the first ratio within 0.1, or -1 when none fits or a size is missing. The
// order of the table matters because the ranges of 16:9 and 256:135 overlap: 37 x 20 cm is 1.85,
// within reach of both, and gives 0. A 16:10 screen (1.6) gives -1.
int decodedAspectChoice(int hCm, int vCm)
{
    if (hCm <= 0 || vCm <= 0)
        return -1;
    const double ratio = double(hCm) / vCm;
    const struct
    {
        int index;
        double value;
    } choices[] = {{0, 16.0 / 9.0}, {5, 64.0 / 27.0}, {6, 256.0 / 135.0}};
    for (const auto& c : choices) {
        if (std::fabs(ratio - c.value) < 0.1)
            return c.index;
    }
    return -1;
}

// Appends the report in reading order and, where m_state is set, fills the state alongside it.
// parseHeader() has to run first because it sets m_v14, which the input, gamma and feature steps
// read; parseFeatureSupport() also needs the digital flag returned by the input step.
void EdidDecoder::parseBaseBlock()
{
    parseHeader();
    const bool digital = parseVideoInputDefinition();
    parseScreenSize();
    parseGamma();
    parseFeatureSupport(digital);
    parseChromaticity();
    parseEstablishedTimings();
    parseStandardTimings();
    m_descriptorCount = 0;
    // The four descriptors of 18 bytes lie back to back from byte 54 to byte 125, right before the
    // extension count.
    for (int p : {54, 72, 90, 108})
        parseEighteenByteDescriptor(p, 0);
    const int extensions = at(126);
    append(QStringLiteral("Has %1 extension %2\n")
               .arg(extensions)
               .arg(extensions == 1 ? QStringLiteral("block") : QStringLiteral("blocks")));
    checksum(0);
}

void EdidDecoder::parseHeader()
{
    // The byte orders differ: the manufacturer has its high byte first, the product code and
    // serial number their low byte first. Bytes 10 and 11 of 0x34 and 0x12 are product 0x1234.
    const QString manufacturer = unpackEdidManufacturerId(quint16(at(8) << 8 | at(9)));
    const quint16 product = quint16(at(11) << 8 | at(10));
    // The casts to quint32 keep a byte 15 of 0x80 or more from being shifted into the sign bit of
    // an int.
    const quint32 serial = quint32(at(12)) | quint32(at(13)) << 8 | quint32(at(14)) << 16 | quint32(at(15)) << 24;
    // Revisions up to 3 follow the E-EDID 1.3 rules, 4 and later those of 1.4.
    m_v14 = at(19) >= 4;

    append(QStringLiteral("manufacturer:     ") + manufacturer + QLatin1Char('\n'));
    append(QStringLiteral("product code:     ") + QStringLiteral("%1").arg(product, 4, 16, QLatin1Char('0')).toUpper()
           + QLatin1Char('\n'));
    // Zero means that no serial number is given; only the text says N/A, the state keeps the 0.
    append(QStringLiteral("serial number:    ") + (serial == 0 ? QStringLiteral("N/A") : QString::number(serial))
           + QLatin1Char('\n'));
    // The year is stored as an offset from 1990, so 30 stands for 2020.
    append(QStringLiteral("manufacture date: ") + QStringLiteral("Week %1 of %2").arg(at(16)).arg(at(17) + 1990)
           + QLatin1Char('\n'));
    append(QStringLiteral("edid version:     %1.%2\n").arg(at(18)).arg(at(19)));

    if (m_state) {
        m_state->manufacturer = manufacturer;
        m_state->productCode = product;
        m_state->serialNumber = serial;
        m_state->week = at(16);
        m_state->year = at(17) + 1990;
        m_state->version = qMax(1, at(18)); // an EDID read is never a new one (version 0)
        m_state->revision = at(19);
    }
}

// Returns whether the input is digital, which decides how parseFeatureSupport() reads the colour
// bits. Bit 7 of byte 20 chooses between two unrelated layouts of the other seven bits, so none of
// them may be read before it is tested.
bool EdidDecoder::parseVideoInputDefinition()
{
    const int b = at(20);
    if (m_state)
        m_state->videoInputByte = quint8(b);
    if (b & 0x80) {
        append(QStringLiteral("display type:     digital\n"));
        if (m_state)
            m_state->signalType = EdidState::SignalType::Digital;
        if (m_v14) {
            // Only the DVI, HDMI and DisplayPort codes set the interface in the state; the other
            // codes leave it as it was.
            switch (b & 0x0F) {
            case 0: append(QStringLiteral("Digital interface is not defined\n")); break;
            case 1:
                append(QStringLiteral("DVI interface\n"));
                if (m_state)
                    m_state->digitalInterface = EdidState::DigitalInterface::Dvi;
                break;
            case 2:
            case 3:
                append(QStringLiteral("HDMI interface\n"));
                if (m_state)
                    m_state->digitalInterface = EdidState::DigitalInterface::Hdmi;
                break;
            case 4: append(QStringLiteral("MDDI interface\n")); break;
            case 5:
                append(QStringLiteral("DisplayPort interface\n"));
                if (m_state)
                    m_state->digitalInterface = EdidState::DigitalInterface::DisplayPort;
                break;
            default: break;
            }
            static const EdidState::ColorBitDepth depths[] = {
                EdidState::ColorBitDepth::Unset,  EdidState::ColorBitDepth::Unset,  EdidState::ColorBitDepth::Bits8,
                EdidState::ColorBitDepth::Bits10, EdidState::ColorBitDepth::Bits12, EdidState::ColorBitDepth::Bits14,
                EdidState::ColorBitDepth::Bits16, EdidState::ColorBitDepth::Unset};
            // The field gives 4 + 2 * depth bits: 2 is 8 bits and 6 is 16. Values 0 and 7 print
            // nothing. Value 1 is printed as 6 bits but maps to Unset, so the state then keeps the
            // depth it has after interfaceChanged().
            const int depth = (b >> 4) & 7;
            if (depth >= 1 && depth <= 6)
                append(QStringLiteral("%1 bits per primary color channel\n").arg(4 + 2 * depth));
            // The interface's defaults first, then the depth the EDID states.
            interfaceChanged();
            if (m_state && depths[depth] != EdidState::ColorBitDepth::Unset)
                m_state->colorBitDepth = depths[depth];
        } else if (b & 0x01) {
            append(QStringLiteral("DFP 1.x compatible TMDS\n"));
        }
        return true;
    }

    append(QStringLiteral("display type:     analog\n"));
    // The signal type is set before interfaceChanged() is called, and the level and sync fields
    // only after it, so the values read from the byte are the ones that remain.
    if (m_state) {
        m_state->signalType = EdidState::SignalType::Analog;
        interfaceChanged();
    }
    static const char* levels[] = {"0.7/0.3", "0.714/0.286", "1.0/0.4", "0.7/0.0"};
    static const EdidState::SignalLevel levelValues[] = {
        EdidState::SignalLevel::L0700_0300, EdidState::SignalLevel::L0714_0286,
        EdidState::SignalLevel::L1000_0400, EdidState::SignalLevel::L0700_0000};
    // Bits 6-5 index both tables, which must keep the same order. A byte of 0x4E gives level 2,
    // 1.0/0.4 V, with separate sync, composite sync and sync on green supported.
    const int level = (b >> 5) & 3;
    append(QStringLiteral("Analog display, Input voltage level: %1 V\n").arg(QLatin1String(levels[level])));
    // Bit 4 is the blank-to-black setup in E-EDID 1.3 and 1.4 alike.
    const bool pedestal = b & 0x10;
    append(pedestal ? QStringLiteral("Blank-to-black setup/pedestal\n") : QStringLiteral("Blank level equals black level\n"));
    append(QStringLiteral("Separate Sync:                    ") + supported(b & 0x08)
           + QStringLiteral("Composite Sync (on Hsync):        ") + supported(b & 0x04)
           + QStringLiteral("Sync on Green:                    ") + supported(b & 0x02)
           + QStringLiteral("VSync Serr. for CS/Sync on Green: ") + supported(b & 0x01));
    if (m_state) {
        m_state->signalLevel = levelValues[level];
        m_state->videoSetup = pedestal ? EdidState::VideoSetup::BlankToBlackPedestal : EdidState::VideoSetup::BlankEqualsBlack;
        m_state->separateSync = b & 0x08;
        m_state->compositeSyncHoriz = b & 0x04;
        m_state->compositeSyncGreen = b & 0x02;
        m_state->serrationVertSync = b & 0x01;
    }
    return false;
}

// The raw sizes go into the state even when one is 0, but the diagonal and the aspect choice are
// then left untouched, as nothing can be derived from them.
void EdidDecoder::parseScreenSize()
{
    const int h = at(21);
    const int v = at(22);
    if (m_state) {
        m_state->hSizeCm = h;
        m_state->vSizeCm = v;
    }
    if (h == 0 || v == 0) {
        append(QStringLiteral("Image size is undefined\n"));
        return;
    }
    append(QStringLiteral("Maximum image size: %1cm x %2cm\n").arg(h).arg(v));
    if (!m_state)
        return;
    // The diagonal in inches: 52 x 29 cm is 59.54 cm, or 23.4409. The ratio of 1.793 then selects
    // choice 0, while a size that fits no choice leaves the previous aspect ratio in place.
    m_state->displaySize = QString::number(std::sqrt(double(h * h + v * v)) / 2.54, 'g', 6);
    const int aspect = decodedAspectChoice(h, v);
    if (aspect >= 0)
        m_state->aspectRatio = aspect;
}

void EdidDecoder::parseGamma()
{
    const int g = at(23);
    if (m_state)
        m_state->gammaByte = quint8(g);
    // The byte holds gamma * 100 - 100, so 120 is 2.2. 0xFF is a marker only under the 1.4 rules;
    // under the earlier ones it is converted like any other value, to 3.55.
    if (g == 0xFF && m_v14)
        append(QStringLiteral("Gamma is defined in an extension block\n"));
    else
        append(QStringLiteral("Gamma:            ") + QString::number((g + 100) / 100.0, 'g', 6) + QLatin1Char('\n'));
}

// The power and flag bits mean the same for every input, but bits 4-3 have two readings. Only the
// fields of the reading that applies are written: the colour encodings for digital 1.4 input,
// otherwise colorType.
void EdidDecoder::parseFeatureSupport(bool digital)
{
    const int b = at(24);
    append(QStringLiteral("DPMS levels:      Standby Mode:    ") + supported(b & 0x80)
           + QStringLiteral("                  Suspend Mode:    ") + supported(b & 0x40)
           + QStringLiteral("                  Active Off Mode: ") + supported(b & 0x20) + QLatin1Char('\n'));
    if (m_state) {
        m_state->featureByte = quint8(b);
        m_state->standbyMode = b & 0x80;
        m_state->suspendMode = b & 0x40;
        m_state->activeOff = b & 0x20;
        m_state->srgbDefault = b & 0x04;
        m_state->preferredTimingMode = b & 0x02;
        m_state->continuousFrequency = b & 0x01;
    }
    // E-EDID 1.4 gives a digital input's bits 4-3 to the colour encodings; before 1.4, and for
    // analog inputs, they are the display colour type.
    if (digital && m_v14) {
        QString line = QStringLiteral("Supported color formats: RGB 4:4:4");
        if (b & 0x08)
            line += QStringLiteral(", YCrCb 4:4:4");
        if (b & 0x10)
            line += QStringLiteral(", YCrCb 4:2:2");
        append(line + QLatin1Char('\n'));
        if (m_state) {
            m_state->rgb444 = true;
            m_state->ycbcr444 = b & 0x08;
            m_state->ycbcr422 = b & 0x10;
        }
        return;
    }
    static const char* types[] = {"Monochrome or grayscale display\n", "RGB color display\n",
                                  "Non-RGB color display\n", "Undefined display color type\n"};
    static const EdidState::ColorType typeValues[] = {EdidState::ColorType::Monochrome, EdidState::ColorType::Rgb,
                                                      EdidState::ColorType::NonRgb, EdidState::ColorType::Undefined};
    // A byte of 0x0A has 01 in bits 4-3 and so selects the RGB colour display. The mask keeps the
    // index within the four entries of both tables.
    const int type = (b >> 3) & 3;
    append(QLatin1String(types[type]));
    if (m_state)
        m_state->colorType = typeValues[type];
}

void EdidDecoder::parseChromaticity()
{
    const int lo1 = at(25);
    const int lo2 = at(26);
    // Each coordinate has 10 bits: the upper eight in a byte of its own, the lower two packed four
    // to a byte in bytes 25 and 26. Red X with 0xA3 in byte 27 and both top bits of byte 25 set is
    // 163 * 4 + 3 = 655, and 655 / 1024 prints as 0.640.
    const int codes[8] = {at(27) << 2 | (lo1 >> 6 & 3), at(28) << 2 | (lo1 >> 4 & 3), at(29) << 2 | (lo1 >> 2 & 3),
                          at(30) << 2 | (lo1 & 3),      at(31) << 2 | (lo2 >> 6 & 3), at(32) << 2 | (lo2 >> 4 & 3),
                          at(33) << 2 | (lo2 >> 2 & 3), at(34) << 2 | (lo2 & 3)};
    QString v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = QString::number(codes[i] / 1024.0, 'f', 3);
    if (m_state) {
        m_state->chromaticityPreset = 0;
        // The pointers must follow the order of the codes array, red, green, blue and white with X
        // before Y, because both are walked with one index.
        QString* fields[8] = {&m_state->redX,  &m_state->redY,  &m_state->greenX, &m_state->greenY,
                              &m_state->blueX, &m_state->blueY, &m_state->whiteX, &m_state->whiteY};
        for (int i = 0; i < 8; ++i) {
            *fields[i] = v[i];
            // The codes are kept beside the texts because 1024 codes share about 1000 three-digit
            // values, so a text cannot always be turned back into its code.
            m_state->chromaticityCodes[size_t(i)] = codes[i];
        }
    }
    append(QStringLiteral("Chromaticity coordinates:\n  Red   X: ") + v[0] + QStringLiteral("; Y: ") + v[1]
           + QStringLiteral("\n  Green X: ") + v[2] + QStringLiteral("; Y: ") + v[3] + QStringLiteral("\n  Blue  X: ")
           + v[4] + QStringLiteral("; Y: ") + v[5] + QStringLiteral("\n  White X: ") + v[6] + QStringLiteral("; Y: ")
           + v[7] + QStringLiteral("\n\n"));
}

// Each table row ties one bit of bytes 35 to 37 to a mode. The report lists every mode whose bit
// is set, while the full timing is looked up and added only when there is a state to receive it.
void EdidDecoder::parseEstablishedTimings()
{
    static const struct
    {
        int byte, bit, h, v, rate;
        bool interlaced;
    } table[] = {{35, 7, 720, 400, 70, false},   {35, 6, 720, 400, 88, false},   {35, 5, 640, 480, 60, false},
                 {35, 4, 640, 480, 67, false},   {35, 3, 640, 480, 72, false},   {35, 2, 640, 480, 75, false},
                 {35, 1, 800, 600, 56, false},   {35, 0, 800, 600, 60, false},   {36, 7, 800, 600, 72, false},
                 {36, 6, 800, 600, 75, false},   {36, 5, 832, 624, 75, false},   {36, 4, 1024, 768, 87, true},
                 {36, 3, 1024, 768, 60, false},  {36, 2, 1024, 768, 70, false},  {36, 1, 1024, 768, 75, false},
                 {36, 0, 1280, 1024, 75, false}, {37, 7, 1152, 870, 75, false}};
    append(QStringLiteral("Established timings supported:\n"));
    for (const auto& e : table) {
        if (!(at(e.byte) >> e.bit & 1))
            continue;
        if (m_state) {
            // Dividing by the common divisor gives the aspect ratio for the lookup: 1024x768 has
            // 256 and becomes 4:3, 1280x1024 becomes 5:4.
            const int a = gcd(e.h, e.v);
            Timing t = findVesaTiming(e.h, e.v, e.rate, e.interlaced, e.h / a, e.v / a, true);
            t.established = true;
            addTiming(t);
        }
        append(QStringLiteral("  %1x%2%3@%4Hz\n").arg(e.h).arg(e.v).arg(e.interlaced ? QStringLiteral("i") : QString()).arg(e.rate));
    }
    // Bit 7 of byte 37 is the 1152x870 mode already handled by the table, so only the lower seven
    // bits are kept here.
    if (m_state)
        m_state->manufacturerTimings = quint8(at(37) & 0x7F);
    append(QStringLiteral("\n"));
}

void EdidDecoder::parseStandardTimings()
{
    append(QStringLiteral("Standard timings supported:\n"));
    // All 16 bytes are kept as they are, including the slots that the loop skips as unused.
    if (m_state)
        m_state->standardTimingBytes = m_bytes.mid(38, 16);
    for (int i = 0; i < 8; ++i) {
        const int b1 = at(38 + 2 * i);
        const int b2 = at(39 + 2 * i);
        if (standardTimingUnused(b1, b2))
            continue;
        // A first byte of 0xD1 is (209 + 31) * 8 = 1920 pixels. The top two bits of the second
        // byte choose the aspect ratio and the lower six add to 60 Hz, so rates run from 60 to
        // 123.
        const int h = (b1 + 31) * 8;
        const AspectRatioEntry& e = ASPECT_RATIOS.at(b2 >> 6);
        // Multiplying before dividing keeps the integer result close: 1368 at 16:9 gives 769
        // lines, while dividing first would give 765.
        const int v = h * e.vRatio / e.hRatio;
        const int rate = (b2 & 0x3F) + 60;
        if (m_state) {
            Timing t = findVesaTiming(h, v, rate, false, e.hRatio, e.vRatio, false);
            t.standard = true;
            addTiming(t);
        }
        append(QStringLiteral("  %1x%2@%3Hz\n").arg(h).arg(v).arg(rate));
    }
    append(QStringLiteral("\n"));
}
