#include "unpackedpackage.h"

#include "regularfile.h"
#include "wildcardmatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Candidates named in a refusal; the rest are counted. A rule may fit every file of a package
// (a thousand names of up to 255 characters): the message stays a line or two.
constexpr int NamedCandidates = 3;

struct FolderRecord {
    QString folder;
    QHash<QString, int> shared;
};

QMutex& recordsLock()
{
    static QMutex lock;
    return lock;
}

// The records, oldest first.
QList<FolderRecord>& records()
{
    static QList<FolderRecord> list;
    return list;
}

// One key per folder however it is written: the update page writes native separators, the
// serial page its own path, a test a path through a symbolic link.
QString folderKey(const QString& folder)
{
    const QFileInfo info(QDir::fromNativeSeparators(folder));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString joinedNames(const QStringList& names)
{
    if (names.size() <= 1)
        return names.value(0);
    if (names.size() > NamedCandidates)
        return QStringLiteral("%1 and %2 more")
            .arg(names.mid(0, NamedCandidates).join(QStringLiteral(", ")))
            .arg(names.size() - NamedCandidates);
    return QStringLiteral("%1 and %2").arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last());
}

} // namespace

QString packageRefusalText(const QString& reason)
{
    return QStringLiteral("The firmware package could not be installed: ") + reason;
}

QString PackageFile::reason() const
{
    switch (refusal) {
    case Refusal::None:
        return QString();
    case Refusal::Missing:
        return QStringLiteral("it holds no file named %1.").arg(name);
    case Refusal::Several:
        return QStringLiteral("it holds %1 files named %2: %3.")
            .arg(QString::number(candidates.size()), name, joinedNames(candidates));
    case Refusal::Shared:
        return QStringLiteral("it holds %1 files named %2.").arg(QString::number(entries), name);
    }
    return QString();
}

QString PackageFile::refusalText() const
{
    return packageRefusalText(reason());
}

NameRule NameRule::startAndEnd(const QString& prefix, const QString& suffix)
{
    NameRule rule;
    rule.m_text = prefix + QLatin1Char('*') + suffix;
    rule.m_prefix = UnpackedPackage::nameKey(prefix);
    rule.m_suffix = UnpackedPackage::nameKey(suffix);
    return rule;
}

NameRule NameRule::wildcard(const QString& pattern)
{
    NameRule rule;
    rule.m_text = pattern;
    rule.m_pattern = std::make_shared<const WildcardPattern>(pattern);
    return rule;
}

bool NameRule::fits(const QString& name, qint64* steps) const
{
    if (m_pattern)
        return m_pattern->matches(name, steps);
    if (steps)
        *steps = 0;
    const QString key = UnpackedPackage::nameKey(name);
    return key.size() >= m_prefix.size() + m_suffix.size() && key.startsWith(m_prefix) && key.endsWith(m_suffix);
}

UnpackedPackage::UnpackedPackage(const QString& folder)
    : m_folder(folder)
{
    if (folder.isEmpty())
        return;
    m_files = QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    m_keys.reserve(m_files.size());
    for (const QString& name : qAsConst(m_files))
        m_keys.append(nameKey(name));
    const QString key = folderKey(folder);
    QMutexLocker locked(&recordsLock());
    for (const FolderRecord& record : records()) {
        if (record.folder == key)
            m_shared = record.shared;
    }
}

QString UnpackedPackage::nameKey(const QString& name)
{
    QVector<uint> characters = name.toUcs4();
    for (uint& c : characters)
        c = QChar::toCaseFolded(c);
    return QString::fromUcs4(characters.constData(), characters.size());
}

PackageFile UnpackedPackage::taken(const QString& name) const
{
    PackageFile file;
    file.name = name;
    const int entries = m_shared.value(name);
    if (entries > 1) {
        file.refusal = PackageFile::Refusal::Shared;
        file.entries = entries;
        return file;
    }
    file.refusal = PackageFile::Refusal::None;
    file.path = QDir::toNativeSeparators(QDir(m_folder).absoluteFilePath(name));
    return file;
}

PackageFile UnpackedPackage::chosen(const QList<int>& found, const QString& looked) const
{
    if (found.size() == 1)
        return taken(m_files.at(found.first()));
    PackageFile file;
    file.name = looked;
    if (found.size() > 1) {
        file.refusal = PackageFile::Refusal::Several;
        for (int i : found)
            file.candidates.append(m_files.at(i));
    }
    return file;
}

PackageFile UnpackedPackage::named(const QString& name) const
{
    const QString key = nameKey(name);
    QList<int> found;
    for (int i = 0; i < m_keys.size(); ++i) {
        if (m_keys.at(i) == key)
            found.append(i);
    }
    return chosen(found, name);
}

PackageFile UnpackedPackage::matching(const NameRule& rule, qint64* work, qint64 workLimit) const
{
    QList<int> found;
    for (int i = 0; i < m_files.size(); ++i) {
        if (work && *work > workLimit)
            break;
        qint64 steps = 0;
        if (rule.fits(m_files.at(i), &steps))
            found.append(i);
        if (work)
            *work += steps + m_files.at(i).size();
    }
    return chosen(found, rule.text());
}

void UnpackedPackage::record(const QString& folder, const std::vector<ZipSharedName>& shared)
{
    FolderRecord record;
    record.folder = folderKey(folder);
    for (const ZipSharedName& name : shared)
        record.shared.insert(QFile::decodeName(name.name.c_str()), name.entries);
    QMutexLocker locked(&recordsLock());
    QList<FolderRecord>& list = records();
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).folder == record.folder)
            list.removeAt(i);
    }
    list.append(record);
    while (list.size() > MaxRecordedFolders)
        list.removeFirst();
}

QString FirmwareImage::reason() const
{
    const QString name = QFileInfo(QDir::fromNativeSeparators(path)).fileName();
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::Missing:
        return QStringLiteral("its file %1 is gone.").arg(name);
    case Problem::NotRegular:
        return QStringLiteral("its file %1 is not a plain file.").arg(name);
    case Problem::Unreadable:
        return QStringLiteral("its file %1 cannot be read.").arg(name);
    case Problem::TooLarge:
        return QStringLiteral("its file %1 is larger than any firmware image (more than %2 MiB).")
            .arg(name)
            .arg(QLocale::c().toString(double(limit) / (1024 * 1024), 'g', 4));
    case Problem::Empty:
        return QStringLiteral("its file %1 is empty.").arg(name);
    }
    return QString();
}

FirmwareImage readFirmwareImage(const QString& path, qint64 maxBytes)
{
    FirmwareImage image;
    image.path = path;
    image.limit = maxBytes;
    const RegularFileRead read = readRegularFile(path, maxBytes);
    image.error = read.error;
    switch (read.status) {
    case RegularFileRead::Ok:
        image.problem = read.bytes.isEmpty() ? FirmwareImage::Problem::Empty : FirmwareImage::Problem::None;
        break;
    case RegularFileRead::Missing: image.problem = FirmwareImage::Problem::Missing; break;
    case RegularFileRead::NotRegular: image.problem = FirmwareImage::Problem::NotRegular; break;
    case RegularFileRead::TooLarge: image.problem = FirmwareImage::Problem::TooLarge; break;
    case RegularFileRead::Unreadable: image.problem = FirmwareImage::Problem::Unreadable; break;
    }
    if (image.ok())
        image.bytes = read.bytes;
    return image;
}
