#include "edidcatalogues.h"

#include "constants.h"
#include "filecopy.h"
#include "regularfile.h"
#include "xmlguard.h"
#include "xmlread.h"
#include "xmlwrite.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

// The library is static: its resources are only linked in when something refers to them.
static void registerCatalogueResources()
{
    Q_INIT_RESOURCE(catalogues);
}

static void initCatalogueResources()
{
    static const bool done = (registerCatalogueResources(), true);
    Q_UNUSED(done);
}

namespace {

const QString PerUserFolderName = QStringLiteral("VelmoPlexaT");
const QString ShippedPrefix = QStringLiteral(":/catalogues/");

QList<int> sortedValues(const QSet<int>& values)
{
    QList<int> list = values.values();
    std::sort(list.begin(), list.end());
    return list;
}

int toInt(const QString& text)
{
    return text.trimmed().toInt(); // C locale; 0 when it does not parse
}

double toDouble(const QString& text)
{
    return text.trimmed().toDouble();
}

// Comma-separated numbers added to `values`; an empty part reads as 0, a blank text as no value.
// False, and nothing added, when the field would hold more than ListItems values (a key may occur
// more than once in an entry, each adding to the list).
template<typename T>
bool addToList(QList<T>* values, const QString& text, T (*convert)(const QString&))
{
    if (text.trimmed().isEmpty())
        return true;
    if (values->size() + text.count(QLatin1Char(',')) + 1 > CatalogueLimits::ListItems)
        return false;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts)
        values->append(convert(part));
    return true;
}

int integerRate(const QString& text)
{
    const double rate = toDouble(text);
    return std::isfinite(rate) && std::fabs(rate) < 1e9 ? int(rate) : 0; // truncated toward zero
}

bool positive(const QString& text)
{
    return text.trimmed().toLower().startsWith(QLatin1Char('p'));
}

// One field of an entry: the child element `key`, whose own text, at most `maxLength` characters,
// `apply` stores in the record. `apply` returns false when the value goes past a bound of its own
// (a list with too many values).
template<typename Record>
struct Field
{
    const char* key;
    int maxLength;
    bool (*apply)(Record*, const QString&);
};

// Dispatches the child elements of `entry` (its own children only, in their order) on their
// names; children of other names are not read at all. False with the reason at the first field
// that is not a value within its bound.
template<typename Record, std::size_t N>
bool readFields(const QDomElement& entry, const Field<Record> (&fields)[N], Record* record, QString* why)
{
    for (const QDomElement& child : XmlRead::children(entry)) {
        const QString key = child.tagName();
        const Field<Record>* field = std::find_if(std::begin(fields), std::end(fields),
                                                  [&key](const Field<Record>& f) { return key == QLatin1String(f.key); });
        if (field == std::end(fields))
            continue;
        QString text;
        if (!XmlRead::value(child, field->maxLength, &text, why))
            return false;
        if (!field->apply(record, text)) {
            *why = QStringLiteral("<%1> holds more than %2 values").arg(key).arg(CatalogueLimits::ListItems);
            return false;
        }
    }
    return true;
}

#define FIELD_SET(member, convert) [](auto* r, const QString& s) { r->member = convert(s); return true; }
#define FIELD_TEXT(member) [](auto* r, const QString& s) { r->member = s; return true; }

const Field<Timing> timingFields[] = {
    {"type", CatalogueLimits::ValueLength, FIELD_TEXT(type)},
    {"name", CatalogueLimits::NameLength, FIELD_TEXT(name)},
    {"vic", CatalogueLimits::ValueLength, FIELD_SET(vic, toInt)},
    {"hdmiVic", CatalogueLimits::ValueLength, FIELD_SET(hdmiVic, toInt)},
    {"hActive", CatalogueLimits::ValueLength, FIELD_SET(hActive, toInt)},
    {"vActive", CatalogueLimits::ValueLength, FIELD_SET(vActive, toInt)},
    {"ip", CatalogueLimits::ValueLength,
     [](Timing* t, const QString& s) { t->ip = s.trimmed().toLower() == QLatin1String("interlaced"); return true; }},
    {"hAspect", CatalogueLimits::ValueLength, FIELD_SET(hAspect, toInt)},
    {"vAspect", CatalogueLimits::ValueLength, FIELD_SET(vAspect, toInt)},
    {"hTotal", CatalogueLimits::ValueLength, FIELD_SET(hTotal, toInt)},
    {"hBlank", CatalogueLimits::ValueLength, FIELD_SET(hBlank, toInt)},
    {"hFront", CatalogueLimits::ValueLength, FIELD_SET(hFront, toInt)},
    {"hSync", CatalogueLimits::ValueLength, FIELD_SET(hSync, toInt)},
    {"hBack", CatalogueLimits::ValueLength, FIELD_SET(hBack, toInt)},
    {"hSize", CatalogueLimits::ValueLength, FIELD_SET(hSize, toInt)},
    {"hPol", CatalogueLimits::ValueLength, FIELD_SET(hPol, positive)},
    {"vTotal", CatalogueLimits::ValueLength, FIELD_SET(vTotal, toInt)},
    {"vBlank", CatalogueLimits::ValueLength, FIELD_SET(vBlank, toInt)},
    {"vFront", CatalogueLimits::ValueLength, FIELD_SET(vFront, toInt)},
    {"vSync", CatalogueLimits::ValueLength, FIELD_SET(vSync, toInt)},
    {"vBack", CatalogueLimits::ValueLength, FIELD_SET(vBack, toInt)},
    {"vSize", CatalogueLimits::ValueLength, FIELD_SET(vSize, toInt)},
    {"vPol", CatalogueLimits::ValueLength, FIELD_SET(vPol, positive)},
    {"hFreq", CatalogueLimits::ValueLength, FIELD_SET(hFreq, toDouble)},
    {"pixelFreq", CatalogueLimits::ValueLength, FIELD_SET(pixelFreq, toDouble)},
    {"fieldRate", CatalogueLimits::ValueLength, FIELD_SET(fieldRate, integerRate)},
    {"hBorder", CatalogueLimits::ValueLength, FIELD_SET(hBorder, toInt)},
    {"vBorder", CatalogueLimits::ValueLength, FIELD_SET(vBorder, toInt)},
};

const Field<AudioFormat> audioFields[] = {
    {"type", CatalogueLimits::ValueLength, FIELD_SET(type, audioFormatCode)},
    {"name", CatalogueLimits::NameLength, FIELD_TEXT(name)},
    {"channels", CatalogueLimits::ValueLength, FIELD_SET(channels, toInt)},
    {"samplingFreqs", CatalogueLimits::ListLength,
     [](AudioFormat* f, const QString& s) { return addToList<double>(&f->samplingFreqs, s, toDouble); }},
    {"maxBitRate", CatalogueLimits::ValueLength, FIELD_SET(maxBitRate, toInt)},
    {"bitDepths", CatalogueLimits::ListLength,
     [](AudioFormat* f, const QString& s) { return addToList<int>(&f->bitDepths, s, toInt); }},
    {"audioFrameLength", CatalogueLimits::ListLength,
     [](AudioFormat* f, const QString& s) { return addToList<int>(&f->audioFrameLength, s, toInt); }},
    {"explicitMPS", CatalogueLimits::ValueLength,
     [](AudioFormat* f, const QString& s) { f->mpegSurroundExplicit = s.trimmed() == QLatin1String("true"); return true; }},
};

#undef FIELD_SET
#undef FIELD_TEXT

bool readTiming(const QDomElement& entry, Timing* timing, QString* why)
{
    Timing t;
    if (!readFields(entry, timingFields, &t, why))
        return false;

    // An entry without an aspect ratio gets the reduced ratio of its resolution. One without an
    // image size gets the aspect ratio in its place, as EDID detailed timings carry it when the
    // size is unknown; inventing millimetres from pixel counts would describe a wrong screen.
    const int g = gcd(t.hActive, t.vActive);
    if (g > 0 && (t.hAspect == 0 || t.vAspect == 0)) {
        t.hAspect = t.hActive / g;
        t.vAspect = t.vActive / g;
    }
    if (t.hSize == 0 || t.vSize == 0) {
        t.hSize = t.hAspect;
        t.vSize = t.vAspect;
    }
    if (g > 0 && (t.hSize > 4095 || t.vSize > 4095)) {
        t.hSize /= g;
        t.vSize /= g;
    }
    *timing = t;
    return true;
}

bool readAudioFormat(const QDomElement& entry, AudioFormat* format, QString* why)
{
    AudioFormat f;
    if (!readFields(entry, audioFields, &f, why))
        return false;
    *format = f;
    return true;
}

// The "x" and "y" children of a colour element.
bool readPoint(const QDomElement& colour, double* x, double* y, QString* why)
{
    for (const QDomElement& child : XmlRead::children(colour)) {
        const QString key = child.tagName();
        double* target = key == QLatin1String("x") ? x : key == QLatin1String("y") ? y : nullptr;
        if (!target)
            continue;
        QString text;
        if (!XmlRead::value(child, CatalogueLimits::ValueLength, &text, why))
            return false;
        *target = toDouble(text);
    }
    return true;
}

bool readChromaticity(const QDomElement& entry, Chromaticity* set, QString* why)
{
    Chromaticity c;
    for (const QDomElement& child : XmlRead::children(entry)) {
        const QString key = child.tagName();
        bool ok = true;
        if (key == QLatin1String("name")) ok = XmlRead::value(child, CatalogueLimits::NameLength, &c.name, why);
        else if (key == QLatin1String("red")) ok = readPoint(child, &c.redX, &c.redY, why);
        else if (key == QLatin1String("green")) ok = readPoint(child, &c.greenX, &c.greenY, why);
        else if (key == QLatin1String("blue")) ok = readPoint(child, &c.blueX, &c.blueY, why);
        else if (key == QLatin1String("white")) ok = readPoint(child, &c.whiteX, &c.whiteY, why);
        if (!ok)
            return false;
    }
    *set = c;
    return true;
}

// Every entry element of the document, wherever it stands, in one walk; each is read from its own
// children, so an entry nested in another is read once, with its own fields. `use` gets each
// element that reads as an entry, with what was read, up to CatalogueLimits::Entries of them, and
// ends the walk by returning false; the elements that do not read are told in one debug line, and
// those past the bound in another.
template<typename Record, typename Use>
void readEntries(const QDomDocument& document, const QString& element, const QString& path,
                 bool (*readEntry)(const QDomElement&, Record*, QString*), Use use)
{
    const QString what = QStringLiteral("%1 \"%2\"").arg(element, QDir::toNativeSeparators(path));
    XmlRead::Skips skips(what);
    const QList<QDomElement> entries = XmlRead::descendants(document, element);
    int used = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (used == CatalogueLimits::Entries) {
            qDebug().noquote() << QStringLiteral("%1: the %2 entries after the first %3 are not read")
                                      .arg(what)
                                      .arg(entries.size() - i)
                                      .arg(CatalogueLimits::Entries);
            break;
        }
        Record record;
        QString why;
        if (readEntry(entries.at(i), &record, &why)) {
            ++used;
            if (!use(entries.at(i), record))
                break;
        } else {
            skips.add(QStringLiteral("entry %1: %2").arg(i + 1).arg(why));
        }
    }
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The document to append to: the file as it is, or a new one when there is no file yet.
bool openForAppend(const QString& path, const QString& rootName, QDomDocument* document, QString* error)
{
    if (!QFileInfo::exists(path)) {
        *document = QDomDocument(rootName);
        document->appendChild(document->createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        document->appendChild(document->createElement(rootName));
        return true;
    }
    if (!CatalogueFiles::readDocument(path, document, error))
        return false;
    if (document->documentElement().isNull()) {
        setError(error, QObject::tr("\"%1\" has no root element.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

QDomElement textElement(QDomDocument& document, const QString& name, const QString& text)
{
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(text));
    return element;
}

QDomElement pointElement(QDomDocument& document, const QString& name, double x, double y)
{
    QDomElement element = document.createElement(name);
    element.appendChild(textElement(document, QStringLiteral("x"), QString::number(x, 'g', 10)));
    element.appendChild(textElement(document, QStringLiteral("y"), QString::number(y, 'g', 10)));
    return element;
}

bool appendEntry(const QString& path, const QDomElement& entry, QDomDocument& document,
                 QString* error)
{
    // Entry elements count whether they read or not: the program never wrote a file with that many.
    if (XmlRead::descendants(document, entry.tagName(), CatalogueLimits::Entries).size() >= CatalogueLimits::Entries) {
        setError(error, QObject::tr("Cannot add to \"%1\": it holds %2 entries, the most a catalogue shows. "
                                    "It was left unchanged.")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(CatalogueLimits::Entries));
        return false;
    }
    document.documentElement().appendChild(entry);
    return CatalogueFiles::writeDocument(path, document, error);
}

} // namespace

QString CatalogueFiles::folder()
{
    return QDir::homePath() + QLatin1Char('/') + PerUserFolderName;
}

QString CatalogueFiles::path(const QString& fileName)
{
    const QString target = folder() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(target))
        return target;
    initCatalogueResources();
    const QString shipped = ShippedPrefix + fileName;
    // Written as every catalogue is (the dialogs add entries to this copy): a disk that fills up
    // leaves no part of one, and the next use tries again.
    QFile resource(shipped);
    if (QDir().mkpath(folder()) && resource.open(QIODevice::ReadOnly)) {
        QString reason;
        if (!replaceFileWith(target, resource.readAll(), &reason))
            qDebug() << "Cannot copy the catalogue" << fileName << "into" << folder() << ":" << reason;
    }
    return target;
}

bool CatalogueFiles::readDocument(const QString& path, QDomDocument* document, QString* error)
{
    initCatalogueResources(); // the shipped copies may be read straight from ":/catalogues/"
    // Only a regular file of a sensible size: a FIFO or device here would block the start-up.
    const RegularFileRead file = readRegularFile(path, MaxPerUserXmlBytes);
    if (!file.ok()) {
        setError(error, file.error);
        return false;
    }
    QString message;
    int line = 0;
    int column = 0;
    // The parser would take bytes that are not UTF-8 as U+FFFD, and the next write would make
    // the loss permanent: such a file is refused like one that does not parse.
    if (xmlUtf8Error(file.bytes, &line, &column))
        message = QObject::tr("a byte that is not UTF-8");
    if (!message.isEmpty() || !parseXmlGuarded(*document, file.bytes, false, &message, &line, &column)) {
        setError(error, QObject::tr("\"%1\" is not a valid XML file (line %2, column %3: %4). It was left unchanged.")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(line)
                            .arg(column)
                            .arg(message));
        return false;
    }
    return true;
}

bool CatalogueFiles::writeDocument(const QString& path, const QDomDocument& document, QString* error)
{
    // A catalogue grown past what readDocument takes would lose every entry of it: it stays as it is.
    QString refusal;
    const QByteArray bytes = xmlDocumentBytes(document, 1, &refusal);
    if (bytes.isEmpty() || bytes.size() > MaxPerUserXmlBytes || !xmlPassesGuard(bytes, &refusal)) {
        if (refusal.isEmpty())
            refusal = QObject::tr("%1 bytes, more than the %2 the file may have").arg(bytes.size()).arg(MaxPerUserXmlBytes);
        setError(error, QObject::tr("Cannot write \"%1\": it could not be read again (%2). It was left unchanged.")
                            .arg(QDir::toNativeSeparators(path), refusal));
        return false;
    }
    // A disk that fills up midway leaves the catalogue as it was, and the reason is the system's.
    QString reason;
    if (!replaceFileWith(path, bytes, &reason)) {
        setError(error, QObject::tr("Cannot write \"%1\": %2. It was left unchanged.")
                            .arg(QDir::toNativeSeparators(path), reason));
        return false;
    }
    return true;
}

bool loadTimingCatalogue(const QString& path, TimingCatalogue* catalogue, QString* error)
{
    *catalogue = TimingCatalogue();
    QDomDocument document;
    if (!CatalogueFiles::readDocument(path, &document, error))
        return false;

    QSet<int> hPixels;
    QSet<int> vLines;
    QSet<int> rates;
    readEntries<Timing>(document, TIMING_ELEMENT, path, readTiming, [&](const QDomElement&, const Timing& t) {
        hPixels.insert(t.hActive);
        rates.insert(t.fieldRate);
        const int lines = t.ip ? 2 * t.vActive : t.vActive;
        if (lines != 0)
            vLines.insert(lines);
        if (t.type == TIMING_TYPE_CUSTOM)
            catalogue->customNames.insert(t.name);
        catalogue->timings << t;
        return true;
    });
    catalogue->horizontalPixels = sortedValues(hPixels);
    catalogue->verticalLines = sortedValues(vLines);
    catalogue->refreshRates = sortedValues(rates);
    return true;
}

bool loadAudioCatalogue(const QString& path, AudioCatalogue* catalogue, QString* error)
{
    *catalogue = AudioCatalogue();
    QDomDocument document;
    if (!CatalogueFiles::readDocument(path, &document, error))
        return false;
    readEntries<AudioFormat>(document, AUDIO_ELEMENT, path, readAudioFormat,
                             [&](const QDomElement&, const AudioFormat& f) {
                                 catalogue->names.insert(f.name);
                                 catalogue->formats << f;
                                 return true;
                             });
    return true;
}

bool loadChromaticityCatalogue(const QString& path, ChromaticityCatalogue* catalogue, QString* error)
{
    *catalogue = ChromaticityCatalogue();
    QDomDocument document;
    if (!CatalogueFiles::readDocument(path, &document, error))
        return false;
    readEntries<Chromaticity>(document, CHROMATICITY_ELEMENT, path, readChromaticity,
                              [&](const QDomElement&, const Chromaticity& c) {
                                  catalogue->names.insert(c.name);
                                  catalogue->sets << c;
                                  return true;
                              });
    return true;
}

bool appendTimingEntry(const QString& path, const Timing& t, QString* error)
{
    QDomDocument document;
    if (!openForAppend(path, TIMINGS_DOCTYPE, &document, error))
        return false;
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    const auto positive = [](bool on) { return on ? QStringLiteral("positive") : QStringLiteral("negative"); };

    QDomElement entry = document.createElement(TIMING_ELEMENT);
    const QList<QPair<QString, QString>> children = {
        {QStringLiteral("type"), TIMING_TYPE_CUSTOM},
        {QStringLiteral("name"), t.name},
        {QStringLiteral("pixelFreq"), number(t.pixelFreq)},
        {QStringLiteral("hActive"), QString::number(t.hActive)},
        {QStringLiteral("hTotal"), QString::number(t.hTotal)},
        {QStringLiteral("hBlank"), QString::number(t.hBlank)},
        {QStringLiteral("vActive"), QString::number(t.vActive)},
        {QStringLiteral("vTotal"), QString::number(t.vTotal)},
        {QStringLiteral("vBlank"), QString::number(t.vBlank)},
        {QStringLiteral("hFront"), QString::number(t.hFront)},
        {QStringLiteral("hSync"), QString::number(t.hSync)},
        {QStringLiteral("hBack"), QString::number(t.hBack)},
        {QStringLiteral("hSize"), QString::number(t.hSize)},
        {QStringLiteral("vFront"), QString::number(t.vFront)},
        {QStringLiteral("vSync"), QString::number(t.vSync)},
        {QStringLiteral("vBack"), QString::number(t.vBack)},
        {QStringLiteral("vSize"), QString::number(t.vSize)},
        {QStringLiteral("ip"), t.ip ? QStringLiteral("interlaced") : QStringLiteral("progressive")},
        {QStringLiteral("hPol"), positive(t.hPol)},
        {QStringLiteral("vPol"), positive(t.vPol)},
        {QStringLiteral("hFreq"), number(t.hFreq)},
        {QStringLiteral("fieldRate"), QString::number(t.fieldRate)},
        {QStringLiteral("hBorder"), QString::number(t.hBorder)},
        {QStringLiteral("vBorder"), QString::number(t.vBorder)},
    };
    for (const auto& child : children)
        entry.appendChild(textElement(document, child.first, child.second));
    return appendEntry(path, entry, document, error);
}

bool appendAudioEntry(const QString& path, const AudioFormat& f, QString* error)
{
    QDomDocument document;
    if (!openForAppend(path, AUDIO_DOCTYPE, &document, error))
        return false;
    QDomElement entry = document.createElement(AUDIO_ELEMENT);
    entry.appendChild(textElement(document, QStringLiteral("type"), audioFormatName(f.type)));
    entry.appendChild(textElement(document, QStringLiteral("name"), f.name));
    entry.appendChild(textElement(document, QStringLiteral("channels"), QString::number(f.channels)));
    entry.appendChild(textElement(document, QStringLiteral("samplingFreqs"), doubleListToString(f.samplingFreqs)));
    entry.appendChild(textElement(document, QStringLiteral("bitDepths"), intListToString(f.bitDepths)));
    entry.appendChild(textElement(document, QStringLiteral("audioFrameLength"), intListToString(f.audioFrameLength)));
    entry.appendChild(textElement(document, QStringLiteral("maxBitRate"), QString::number(f.maxBitRate)));
    entry.appendChild(textElement(document, QStringLiteral("explicitMPS"),
                                  f.mpegSurroundExplicit ? QStringLiteral("true") : QStringLiteral("false")));
    return appendEntry(path, entry, document, error);
}

bool appendChromaticityEntry(const QString& path, const Chromaticity& c, QString* error)
{
    QDomDocument document;
    if (!openForAppend(path, CHROMATICITY_DOCTYPE, &document, error))
        return false;
    QDomElement entry = document.createElement(CHROMATICITY_ELEMENT);
    entry.appendChild(textElement(document, QStringLiteral("name"), c.name));
    entry.appendChild(pointElement(document, QStringLiteral("red"), c.redX, c.redY));
    entry.appendChild(pointElement(document, QStringLiteral("green"), c.greenX, c.greenY));
    entry.appendChild(pointElement(document, QStringLiteral("blue"), c.blueX, c.blueY));
    entry.appendChild(pointElement(document, QStringLiteral("white"), c.whiteX, c.whiteY));
    return appendEntry(path, entry, document, error);
}

bool removeChromaticityEntry(const QString& path, const QString& name, QString* error)
{
    QDomDocument document;
    if (!CatalogueFiles::readDocument(path, &document, error))
        return false;
    // The set the loader showed under that name: an entry it skipped is not the one picked.
    QDomElement found;
    readEntries<Chromaticity>(document, CHROMATICITY_ELEMENT, path, readChromaticity,
                              [&](const QDomElement& entry, const Chromaticity& c) {
                                  if (c.name != name)
                                      return true;
                                  found = entry;
                                  return false;
                              });
    if (!found.isNull())
        found.parentNode().removeChild(found);
    return CatalogueFiles::writeDocument(path, document, error);
}

bool TimingFilter::accepts(const Timing& t) const
{
    const QString any = QStringLiteral("Any");
    if (horizontalPixels != any && horizontalPixels.toInt() != t.hActive)
        return false;
    if (verticalLines != any && verticalLines.toInt() != (t.ip ? 2 * t.vActive : t.vActive))
        return false;
    if (refreshRate != any && refreshRate.toInt() != t.fieldRate)
        return false;
    if (scanType == any)
        return true;
    return (scanType == QLatin1String("Interlaced") && t.ip) || (scanType == QLatin1String("Progressive") && !t.ip);
}
