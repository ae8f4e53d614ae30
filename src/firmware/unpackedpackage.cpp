#include "unpackedpackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    return QStringLiteral("The firmware package could not be installed: ") + reason();
}

UnpackedPackage::UnpackedPackage(const QString& folder)
    : m_folder(folder)
{
    if (folder.isEmpty())
        return;
    m_files = QDir(folder).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    const QString key = folderKey(folder);
    QMutexLocker locked(&recordsLock());
    for (const FolderRecord& record : records()) {
        if (record.folder == key)
            m_shared = record.shared;
    }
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

PackageFile UnpackedPackage::named(const QString& name) const
{
    if (!m_files.contains(name)) {
        PackageFile missing;
        missing.name = name;
        return missing;
    }
    return taken(name);
}

PackageFile UnpackedPackage::matching(const std::function<bool(const QString&)>& fits, const QString& rule) const
{
    QStringList found;
    for (const QString& name : m_files) {
        if (fits(name))
            found.append(name);
    }
    if (found.size() == 1)
        return taken(found.first());
    PackageFile file;
    file.name = rule;
    if (found.size() > 1) {
        file.refusal = PackageFile::Refusal::Several;
        file.candidates = found;
    }
    return file;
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
