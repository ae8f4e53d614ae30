#include "unpackedpackage.h"

#include "offthread.h"
#include "regularfile.h"
#include "stagedfiles.h"
#include "wildcardmatch.h"
#include "xmlread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QDebug>
#include <QMutexLocker>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// --- Why the reader refused a package ---------------------------------------------------

namespace {

// An entry's name as a message quotes it: decoded as UTF-8 (bytes that are none shown as U+FFFD),
// every control, format or unassigned character (a line break, a direction override) shown as
// U+FFFD, cut to a line and quoted. Messages are plain text: markup shows as written.
QString quotedEntryName(const std::string& stored)
{
    constexpr int MaxShownNameLength = 80;
    const QVector<uint> points = QString::fromUtf8(stored.data(), int(stored.size())).toUcs4();
    QString shown;
    for (const uint point : points) {
        if (QChar::isPrint(point))
            shown += QString::fromUcs4(&point, 1);
        else
            shown += QChar(QChar::ReplacementCharacter);
    }
    return QLatin1Char('"') + XmlRead::cut(shown, MaxShownNameLength) + QLatin1Char('"');
}

// A compression method by the name its makers give it.
QString methodName(uint16_t method)
{
    switch (method) {
    case 1:
        return QStringLiteral("the Shrink method");
    case 2:
    case 3:
    case 4:
    case 5:
        return QStringLiteral("the Reduce method");
    case 6:
        return QStringLiteral("the Implode method");
    case 7:
        return QStringLiteral("the Tokenize method");
    case 9:
        return QStringLiteral("Deflate64");
    case 10:
        return QStringLiteral("PKWARE's DCL Implode");
    case 12:
        return QStringLiteral("bzip2");
    case 14:
        return QStringLiteral("LZMA");
    case 16:
        return QStringLiteral("IBM's CMPSC");
    case 18:
        return QStringLiteral("IBM's TERSE");
    case 19:
        return QStringLiteral("IBM's LZ77");
    case 20:
    case 93:
        return QStringLiteral("Zstandard");
    case 94:
        return QStringLiteral("MP3");
    case 95:
        return QStringLiteral("XZ");
    case 96:
        return QStringLiteral("JPEG");
    case 97:
        return QStringLiteral("WavPack");
    case 98:
        return QStringLiteral("PPMd");
    default:
        return QStringLiteral("method %1").arg(method);
    }
}

// What a form the reader cannot read is told as.
QString unreadableFormText(const ZipFault& fault)
{
    const QString cannot = QStringLiteral(", a form this program cannot read.");
    const QString entry = quotedEntryName(fault.entry);
    switch (fault.form) {
    case ZipForm::Method:
        if (fault.method == 99)
            return QStringLiteral("the package's file %1 is encrypted with AES").arg(entry) + cannot;
        return QStringLiteral("the package's file %1 is compressed with %2").arg(entry, methodName(fault.method)) + cannot;
    case ZipForm::StrongEncryption:
        return QStringLiteral("the package's file %1 is encrypted with PKWARE's strong encryption").arg(entry) + cannot;
    case ZipForm::Zip64:
        if (!fault.entry.empty())
            return QStringLiteral("the package's file %1 is stored as ZIP64").arg(entry) + cannot;
        return QStringLiteral("the package is a ZIP64 archive") + cannot;
    case ZipForm::Spanned:
        return QStringLiteral("the package is an archive spread over several disks") + cannot;
    case ZipForm::GzipMembers:
        return QStringLiteral("the package is a gzip file of several members") + cannot;
    case ZipForm::GzipMethod:
        return QStringLiteral("the package is a gzip file compressed by another method than deflate") + cannot;
    default:
        return QStringLiteral("the package uses a form this program cannot read.");
    }
}

// Why a package holding a file named like one of the program's markers is refused.
QString markerNameText(const char* marker)
{
    const bool work = std::strcmp(marker, UnpackWorkMarkerName) == 0;
    return QStringLiteral("the package holds a file named %1, the name this program marks its %2 folders with.")
        .arg(QString::fromLatin1(marker), work ? QStringLiteral("work") : QStringLiteral("unpacked"));
}

// What an entry that is no file is told as.
QString notAFileText(const ZipFault& fault)
{
    QString kind;
    switch (fault.form) {
    case ZipForm::SymbolicLink:
        kind = QStringLiteral("a symbolic link");
        break;
    default:
        kind = QStringLiteral("a special file");
        break;
    }
    return QStringLiteral("the package's entry %1 is %2, not a firmware file.").arg(quotedEntryName(fault.entry), kind);
}

} // namespace

QString zipResultText(const ZipFault& fault)
{
    switch (fault.code) {
    case ZR_NOFILE:
        return QStringLiteral("the package or a file in the folder cannot be opened or created.");
    case ZR_NOALLOC:
        return QStringLiteral("out of memory.");
    case ZR_WRITE:
        return QStringLiteral("a file of the package could not be written.");
    case ZR_DISKFULL:
        return QStringLiteral("there is not enough free space on the disk.");
    case ZR_PASSWORD:
        if (!fault.entry.empty())
            return QStringLiteral("the package's file %1 is protected by a password.").arg(quotedEntryName(fault.entry));
        return QStringLiteral("the package is protected by a password.");
    case ZR_NOTSUPPORTED:
        return unreadableFormText(fault);
    case ZR_NOTAFILE:
        return notAFileText(fault);
    case ZR_BADNAME:
        if (fault.form == ZipForm::ReservedName)
            return markerNameText(fault.entry.substr(fault.entry.rfind('/') + 1).c_str());
        return QStringLiteral("the package holds a file name that would leave its folder or names no file.");
    case ZR_NAMETOOLONG:
        if (fault.form == ZipForm::LongName)
            return QStringLiteral("the package's file %1 has a name too long: the name it is stored under holds "
                                  "%2 bytes, past the limit of %3 bytes.")
                .arg(quotedEntryName(fault.entry))
                .arg(qulonglong(fault.entry.size()))
                .arg(ZipMaxPath - 1);
        return QStringLiteral("the package's file %1 has a name too long for the folder it unpacks into: the "
                              "folder's path and the name together pass the limit of %2 bytes.")
            .arg(quotedEntryName(fault.entry))
            .arg(ZipMaxPath - 1);
    case ZR_STOPPED:
        return QStringLiteral("the work on the package was stopped, as the program is closing.");
    case ZR_TOOBIG:
        return QStringLiteral("the package unpacks to more than a firmware package can hold.");
    case ZR_TOOMANY:
        return QStringLiteral("the package holds more than %1 files and folders; a firmware package holds far fewer.")
            .arg(ZipMaxEntries);
    default:
        if (fault.gzip)
            return QStringLiteral("the package is a damaged gzip file (code %1).").arg(fault.code);
        return QStringLiteral("the package is damaged or not a ZIP archive (code %1).").arg(fault.code);
    }
}

// --- Unpacking a package ---------------------------------------------------------------------

const char* const UnpackMarkerName = ".plexa-unpacked";
const char* const UnpackWorkMarkerName = ".plexa-unpacking";

namespace {

void (*unpackStepHook)(UnpackStep) = nullptr;

void reached(UnpackStep step)
{
    if (unpackStepHook)
        unpackStepHook(step);
}

// What the markers begin with; a marker of another form is no marker. The unpack marker's first
// form listed each file's size and modification time alone, which a user's tool sets back (touch
// -r); its second did not name the folder it was made as, and a user keeps an unpack by renaming
// it (a package of the new name must not take it for its own): a folder either marks cannot be
// told from the user's, and is left as the user's.
const QByteArray UnpackMarkerHead = QByteArrayLiteral("Velmo Plexa-T unpacked package 3\n");
const QByteArray WorkMarkerHead = QByteArrayLiteral("Velmo Plexa-T unpack work folder 1\n");
// A work folder's name: the target's, this, and the six letters or digits mkdtemp() puts for "XXXXXX".
const QByteArray WorkSuffix = QByteArrayLiteral(".unpacking-");
constexpr int TempLetters = 6;
// What a work folder holds besides its marker: the fresh unpack, the reader's staging folder beside
// it (unzipAllFlat() names it after "fresh" as the work folder is named after its target) and the
// earlier unpack set aside.
const QByteArray FreshName = QByteArrayLiteral("fresh");
const QByteArray SetAsideName = QByteArrayLiteral("old");
constexpr int MaxWorkEntries = 4;
// An unpack writes at most the reader's entry cap of files: a line of each, its name escaped.
constexpr qint64 MaxUnpackMarkerBytes = 2 * 1024 * 1024;
constexpr qint64 MaxWorkMarkerBytes = 4096;
// The longest name a folder entry takes (bytes), on the file systems the program runs on.
constexpr int MaxNameBytes = 255;
// How often a work folder is made again when a tidy beside took it as it was made.
constexpr int MakeWorkAttempts = 4;
// A work folder carries its own stamp (fileStamp: its inode number with what a folder made later at
// that number cannot repeat) as this attribute, given as it is made, before anything is put in it. A
// tidy takes only a folder that says it is the very folder an unpack made: never one that merely
// has such a name and holds such things (the user's, or one copied or restored from a work folder,
// which has another inode and birth). Where the file system keeps no such attributes, or no stamp,
// what a stopped unpack left stays.
const char WorkStampAttribute[] = "user.plexa.unpack-work";

QByteArray pathBytes(const QString& path)
{
    return QFile::encodeName(path);
}

QString joined(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// A file as an unpack left it, as its marker lists it: its size and modification time, and what no
// user's tool sets back, its inode and the time of its last change. A file written over since,
// given other times, or replaced by another differs.
QByteArray writtenOf(const struct stat& st)
{
    QByteArray written = QByteArray::number(qint64(st.st_size));
    for (const qint64 field : {qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)})
        written += ' ' + QByteArray::number(field);
    written += ' ' + QByteArray::number(quint64(st.st_ino));
    for (const qint64 field : {qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)})
        written += ' ' + QByteArray::number(field);
    return written;
}
constexpr int WrittenFields = 6;

// The names of a folder's entries ("." and ".." left out); false when it cannot be read. With
// `stopAfter`, no more than one name past that many is read (the caller gives the folder up there).
bool entriesOf(const QByteArray& folder, QList<QByteArray>* names, int stopAfter = -1)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names->append(QByteArray(e->d_name));
        if (stopAfter >= 0 && names->size() > stopAfter)
            break;
    }
    ::closedir(dir);
    return true;
}

// A real folder (no link) with nothing in it.
bool isEmptyFolder(const QByteArray& path)
{
    struct stat st;
    QList<QByteArray> names;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && entriesOf(path, &names, 0)
        && names.isEmpty();
}

// Whether `name` ends as mkdtemp() makes a work folder's name end: the work suffix and six ASCII
// letters or digits.
bool isTempName(const QByteArray& name)
{
    const int letters = name.size() - TempLetters;
    if (letters < WorkSuffix.size() || name.mid(letters - WorkSuffix.size(), WorkSuffix.size()) != WorkSuffix)
        return false;
    for (int i = letters; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The reader's staging folder of the fresh unpack, by its name.
bool isStagingName(const QByteArray& name)
{
    return name.size() == FreshName.size() + WorkSuffix.size() + TempLetters && name.startsWith(FreshName)
        && isTempName(name);
}

// Opens `path` for reading only when it is a plain file itself (no link followed, a FIFO never
// waited on); -1 otherwise.
int openPlainFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens `path` when it is a real folder itself (no link followed); -1 otherwise.
int openFolder(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// At most `limit` bytes of the open file; false when it holds more or a read fails.
bool readAtMost(int fd, qint64 limit, QByteArray* bytes)
{
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes->append(buffer, int(got));
        if (bytes->size() > limit)
            return false;
    }
}

// False, with errno saying why, when not all could be written (a file system that takes nothing
// and says nothing counts as full).
bool writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = ENOSPC;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

// Writes `bytes` as the new file `path` (never over anything that stands there); -1 on failure,
// with errno saying why, else the open file (the caller closes it).
int createFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (!writeAll(fd, bytes)) {
        const int why = errno;
        ::close(fd);
        ::unlink(path.constData());
        errno = why;
        return -1;
    }
    return fd;
}

// Renames `from` to `to` only when nothing stands at `to`.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that does not take the flag: asked first (a folder made in between is the
    // one thing a rename could still replace, and only an empty one).
    struct stat st;
    if (::lstat(to.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

// A folder's name as a marker's line holds it: escaped, so that any name is one line.
QByteArray nameLine(const QByteArray& name)
{
    return name.toPercentEncoding() + '\n';
}

// The name of the folder an unpack marker was made in and the files it lists, by name, each as
// writtenOf() gives it; false when `bytes` is no unpack marker.
bool parseUnpackMarker(const QByteArray& bytes, QByteArray* folder, QHash<QByteArray, QByteArray>* files)
{
    if (!bytes.startsWith(UnpackMarkerHead) || !bytes.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = bytes.mid(UnpackMarkerHead.size()).split('\n');
    *folder = QByteArray::fromPercentEncoding(lines.first());
    if (folder->isEmpty())
        return false;
    for (int i = 1; i + 1 < lines.size(); ++i) { // the last is the empty one after the final line end
        const QByteArray& line = lines.at(i);
        const int space = line.lastIndexOf(' '); // the name is escaped: no space in it
        if (space <= 0)
            return false;
        const QByteArray written = line.left(space);
        const QByteArray name = QByteArray::fromPercentEncoding(line.mid(space + 1));
        if (written.count(' ') != WrittenFields - 1 || name.isEmpty() || name.contains('/'))
            return false;
        files->insert(name, written);
    }
    return true;
}

// What stands at a name an unpack may take.
enum class Standing {
    Absent, // nothing: the unpack may take the name
    Ours,   // an unpack of the program's, as it left it: the unpack may replace it
    Other,  // anything else: never touched
};

// What stands at `path`, a folder of the program's only when it was made as `name`: a user keeps
// an unpack by renaming it (the set-aside earlier unpack, named otherwise in the work folder, is
// looked at by the name it had). For an unpack of the program's, `names` (when given) receives what
// it holds, its marker last.
Standing standingOf(const QByteArray& path, const QByteArray& name, QList<QByteArray>* names = nullptr)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? Standing::Absent : Standing::Other;
    if (!S_ISDIR(st.st_mode))
        return Standing::Other;
    const int fd = openPlainFile(path + '/' + UnpackMarkerName);
    if (fd < 0)
        return Standing::Other;
    QByteArray marker;
    const bool read = readAtMost(fd, MaxUnpackMarkerBytes, &marker);
    ::close(fd);
    QByteArray madeAs;
    QHash<QByteArray, QByteArray> files;
    if (!read || !parseUnpackMarker(marker, &madeAs, &files) || madeAs != name)
        return Standing::Other;
    // Nothing but the marker and the files it lists, each a plain file as it was written (a file
    // the unpack wrote may have been removed since).
    QList<QByteArray> entries;
    if (!entriesOf(path, &entries, files.size() + 1))
        return Standing::Other;
    QList<QByteArray> own;
    for (const QByteArray& entry : qAsConst(entries)) {
        if (entry == UnpackMarkerName)
            continue;
        const auto listed = files.constFind(entry);
        if (listed == files.constEnd())
            return Standing::Other;
        struct stat file;
        if (::lstat((path + '/' + entry).constData(), &file) != 0 || !S_ISREG(file.st_mode)
            || writtenOf(file) != listed.value())
            return Standing::Other;
        own.append(entry);
    }
    if (names)
        *names = own << QByteArray(UnpackMarkerName);
    return Standing::Ours;
}

// Marks the fresh unpack `folder` as the program's folder named `name`, listing what it holds;
// false, with the system's error number in *code, when it cannot.
bool markUnpack(const QByteArray& folder, const QByteArray& name, int* code)
{
    QList<QByteArray> names;
    if (!entriesOf(folder, &names)) {
        *code = errno;
        return false;
    }
    QByteArray marker = UnpackMarkerHead + nameLine(name);
    for (const QByteArray& file : qAsConst(names)) {
        struct stat st;
        if (::lstat((folder + '/' + file).constData(), &st) != 0) {
            *code = errno;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *code = EISDIR;
            return false;
        }
        marker += writtenOf(st) + ' ' + file.toPercentEncoding() + '\n';
    }
    const int fd = createFile(folder + '/' + UnpackMarkerName, marker);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    ::close(fd);
    return true;
}

// The unpack a work folder serves, from its marker: the name of the folder it replaces.
bool parseWorkMarker(const QByteArray& bytes, QByteArray* target)
{
    const int head = WorkMarkerHead.size();
    if (!bytes.startsWith(WorkMarkerHead) || bytes.indexOf('\n', head) != bytes.size() - 1)
        return false;
    *target = QByteArray::fromPercentEncoding(bytes.mid(head, bytes.size() - 1 - head));
    return !target->isEmpty() && !target->contains('/') && *target != "." && *target != "..";
}

// Whether `bytes` is a work marker a stop cut short as it was written: empty, part of the head,
// or the head and part of the name without its line end.
bool isCutWorkMarker(const QByteArray& bytes)
{
    if (bytes.size() <= WorkMarkerHead.size())
        return WorkMarkerHead.startsWith(bytes);
    return bytes.startsWith(WorkMarkerHead) && bytes.indexOf('\n', WorkMarkerHead.size()) < 0;
}

// A work folder of the program's, held for its unpack (or for its removal): its marker stays open
// and locked meanwhile, so that no other unpack (of this program or another run of it) takes it
// for a leftover, and the folder itself open, so that its name is known to be still its own (an
// inode held open is given to no other file) when it goes.
struct WorkFolder {
    QByteArray path;
    QByteArray target; // the name of the folder its unpack replaces; empty when its marker was cut short
    int lock = -1;
    int folder = -1;

    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder()
    {
        if (lock >= 0)
            ::close(lock);
        if (folder >= 0)
            ::close(folder);
    }
    QByteArray marker() const { return path + '/' + UnpackWorkMarkerName; }
    QByteArray fresh() const { return path + '/' + FreshName; }
    QByteArray setAside() const { return path + '/' + SetAsideName; }
};

// Opens the real folder `path` when it is the very work folder an unpack made (it carries its own
// stamp); -1 otherwise.
int openOwnWorkFolder(const QByteArray& path)
{
    const int folder = openFolder(path);
    if (folder >= 0 && (!carriesOwnStamp(folder, WorkStampAttribute) || !stillNamed(folder, path))) {
        ::close(folder);
        return -1;
    }
    return folder;
}

// Takes `path`, a real folder named like a work folder and holding `entries`, as a work folder a
// stop left: the very folder an unpack made (its own stamp), nothing in it but what an unpack puts
// in one (its marker, and the fresh unpack, the reader's staging folder and the earlier unpack set
// aside, each a real folder), its marker whole (or cut short as it was written, with nothing beside
// it yet), and held by no running unpack. False (and nothing held) otherwise.
bool takeLeftover(const QByteArray& path, const QList<QByteArray>& entries, WorkFolder* work)
{
    if (!entries.contains(UnpackWorkMarkerName) || entries.size() > MaxWorkEntries)
        return false;
    for (const QByteArray& name : entries) {
        if (name == UnpackWorkMarkerName)
            continue;
        struct stat st;
        if ((name != FreshName && name != SetAsideName && !isStagingName(name))
            || ::lstat((path + '/' + name).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    const int folder = openOwnWorkFolder(path);
    if (folder < 0)
        return false;
    // Open for writing: where flock is emulated by record locks (NFS), an exclusive lock needs it.
    const int fd = ::openat(folder, UnpackWorkMarkerName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    QByteArray marker;
    QByteArray target;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0
        || !readAtMost(fd, MaxWorkMarkerBytes, &marker)
        || !(parseWorkMarker(marker, &target) || (entries.size() == 1 && isCutWorkMarker(marker)))) {
        if (fd >= 0)
            ::close(fd);
        ::close(folder);
        return false;
    }
    work->path = path;
    work->target = target;
    work->lock = fd;
    work->folder = folder;
    return true;
}

// Removes a file (`folder` false) or an empty folder the program made; true when it is gone.
bool removeEntry(const QByteArray& path, bool folder)
{
    if ((folder ? ::rmdir(path.constData()) : ::unlink(path.constData())) != 0)
        return errno == ENOENT;
    reached(UnpackStep::Removed);
    return true;
}

// Removes a folder the reader filled (the fresh unpack, the reader's staging folder): its plain
// files, then the folder. Anything else in it stays, and the folder with it.
bool removeFilled(const QByteArray& folder)
{
    QList<QByteArray> names;
    entriesOf(folder, &names);
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            removeEntry(path, false);
    }
    return removeEntry(folder, true);
}

// Removes the earlier unpack set aside from the place `name`: its files, then its marker, then its
// folder, so that a stop at any point leaves an unpack of the program's (one short of some files)
// or an empty folder. Anything else (something put at the place between its check and the rename)
// stays.
bool removeSetAside(const QByteArray& path, const QByteArray& name)
{
    QList<QByteArray> names;
    switch (standingOf(path, name, &names)) {
    case Standing::Absent:
        return true;
    case Standing::Other:
        if (!isEmptyFolder(path)) {
            qDebug() << "Left" << path << "as it is: it is no unpack of the program's";
            return false;
        }
        break;
    case Standing::Ours:
        for (const QByteArray& name : qAsConst(names)) {
            if (!removeEntry(path + '/' + name, false))
                return false;
        }
        break;
    }
    return removeEntry(path, true);
}

// Removes a work folder the caller holds, deepest first and each marker last: what the reader and
// the swap left in it, then its marker once nothing else is left, then the folder. A program
// stopped at any point leaves a work folder the next tidy knows: marked and holding the program's
// own, or empty. Only what the program put there goes; anything else stays, and the work folder
// with it, marked.
void removeWork(WorkFolder& work)
{
    QList<QByteArray> names;
    bool emptied = entriesOf(work.path, &names);
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray path = work.path + '/' + name;
        if (name == SetAsideName)
            emptied = removeSetAside(path, work.target) && emptied;
        else if (name == FreshName || isStagingName(name))
            emptied = removeFilled(path) && emptied;
        else if (name != UnpackWorkMarkerName)
            emptied = false;
    }
    if (!emptied) {
        qDebug() << "Left" << work.path << "and what is left in it as they are";
        return;
    }
    // The marker and the folder go only as the very ones held.
    if (stillNamed(work.lock, work.marker()) && removeEntry(work.marker(), false) && stillNamed(work.folder, work.path))
        removeEntry(work.path, true);
}

// A name for the work folder of an unpack into `target`: its name and the suffix, cut to fit.
QByteArray workPattern(const QString& parent, const QString& target)
{
    const QByteArray suffix = WorkSuffix + QByteArray(TempLetters, 'X');
    QString name = target;
    while (!name.isEmpty() && pathBytes(name).size() + suffix.size() > MaxNameBytes)
        name.chop(1);
    return pathBytes(joined(parent, name)) + suffix;
}

// Makes the work folder of an unpack into `parent`/`target`, marked and held; false, with the
// system's error number in *code (a full disk: ENOSPC), when it cannot.
// A tidy beside it (another run of the program's) may take it for a stop's leftover while it is
// empty, or while its marker is neither held nor written, and remove it: the marker is looked at
// once it is held and written, and the work folder made again when it went.
bool makeWork(const QString& parent, const QString& target, WorkFolder* work, int* code)
{
    const QByteArray text = WorkMarkerHead + nameLine(pathBytes(target));
    // A work folder taken away each time it was made (ENOENT) is told as such.
    *code = ENOENT;
    for (int attempt = 0; attempt < MakeWorkAttempts; ++attempt) {
        QByteArray path = workPattern(parent, target);
        if (!::mkdtemp(path.data())) {
            *code = errno;
            return false;
        }
        const int folder = openFolder(path);
        if (folder < 0) {
            *code = errno;
            if (*code == ENOENT)
                continue;
            ::rmdir(path.constData()); // made here this instant, empty, and no name another would choose
            return false;
        }
        // Stamped before anything is put in it: a stop at any later point leaves a folder the next
        // tidy knows as the program's own.
        markWithOwnStamp(folder, WorkStampAttribute);
        // Goes (when it still is this folder) unless it becomes the work's.
        const auto dropFolder = [&path, folder] {
            if (stillNamed(folder, path))
                ::rmdir(path.constData());
            ::close(folder);
        };
        reached(UnpackStep::WorkFolderMade);
        const QByteArray markerPath = path + '/' + UnpackWorkMarkerName;
        const int fd = ::openat(folder, UnpackWorkMarkerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            *code = errno;
            dropFolder();
            if (*code == ENOENT)
                continue;
            return false;
        }
        reached(UnpackStep::WorkMarkerMade);
        const bool written = ::flock(fd, LOCK_EX) == 0 && writeAll(fd, text);
        if (!written)
            *code = errno;
        const bool kept = stillNamed(fd, markerPath) && stillNamed(folder, path);
        if (written && kept) {
            work->path = path;
            work->target = pathBytes(target);
            work->lock = fd;
            work->folder = folder;
            return true;
        }
        if (kept)
            ::unlink(markerPath.constData());
        else
            *code = ENOENT;
        ::close(fd);
        dropFolder();
        if (kept)
            return false;
    }
    return false;
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What the user is told of an unpack's folder that cannot be made: which, and the system's words.
QString folderNotMadeText(const QString& folder, int code)
{
    return QStringLiteral("the folder %1 cannot be created: %2.").arg(nativePath(folder), qt_error_string(code));
}

// Removes the work folders that unpacks into `parentFolder` left when they were stopped midway,
// putting back first an earlier unpack set aside in one whose folder is missing. A folder is taken
// for one only by the name the program gives a work folder, as a real folder of the user running
// it that carries its own stamp, and by what it holds (takeLeftover()); an empty one (a stop as it
// was made or as it went) is removed with nothing lost.
void tidyUnpackLeftovers(const QString& parentFolder)
{
    const QByteArray parent = pathBytes(QDir::fromNativeSeparators(parentFolder));
    QList<QByteArray> names;
    if (!entriesOf(parent, &names))
        return;
    for (const QByteArray& name : qAsConst(names)) {
        if (!isTempName(name))
            continue;
        const QByteArray path = parent + '/' + name;
        struct stat st;
        QList<QByteArray> entries;
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || !entriesOf(path, &entries, MaxWorkEntries))
            continue;
        if (entries.isEmpty()) {
            const int folder = openOwnWorkFolder(path);
            if (folder >= 0 && ::rmdir(path.constData()) == 0)
                qDebug() << "Removed the empty work folder" << path << ", left by an unpack stopped midway";
            if (folder >= 0)
                ::close(folder);
            continue;
        }
        WorkFolder work;
        if (!takeLeftover(path, entries, &work))
            continue;
        // Stopped between the swap's two renames: what stood at the place goes back to it (and
        // while it cannot, the work folder stays, holding it). Only an empty folder, what a stop
        // left of its removal, is not put back.
        const QByteArray place = parent + '/' + work.target;
        const QByteArray setAside = work.setAside();
        if (!work.target.isEmpty() && ::lstat(place.constData(), &st) != 0 && errno == ENOENT
            && ::lstat(setAside.constData(), &st) == 0 && !isEmptyFolder(setAside)) {
            if (!renameNoReplace(setAside, place)) {
                qDebug() << "Cannot put back" << place << "from" << work.path;
                continue;
            }
            qDebug() << "Put back" << place << ", which an unpack stopped midway had set aside";
        }
        qDebug() << "Removing" << work.path << ", left by an unpack stopped midway";
        removeWork(work);
    }
}

// Whether the file open at `fd` was written since `opened` was taken of it: its size or its
// modification time differ. (Not its time of change: a file renamed over its path, or the path
// removed, changes that of the file held open, whose bytes stay as they were.) Only a package
// without a digest to check is taken by this: a writer that puts the times back goes unseen.
bool writtenSince(int fd, const struct stat& opened)
{
    struct stat now;
    return ::fstat(fd, &now) != 0 || now.st_size != opened.st_size || now.st_mtim.tv_sec != opened.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec;
}

} // namespace

void setUnpackStepHook(void (*hook)(UnpackStep))
{
    unpackStepHook = hook;
}

ZipLanding packageLanding(const QString& folder)
{
    ZipLanding landing;
    if (!folder.isEmpty())
        landing.folder = pathBytes(folder).toStdString();
    // The package's own markers would make its unpack stand for the program's own folders.
    landing.reservedNames = {UnpackMarkerName, UnpackWorkMarkerName};
    return landing;
}

QStringList unpackFolderNames(const QString& name)
{
    QStringList names{name, name + QStringLiteral(" (unpacked)")};
    for (int i = 2; names.size() < UnpackFolderNames; ++i)
        names << name + QStringLiteral(" (unpacked %1)").arg(i);
    return names;
}

QString unpackFolderFor(const QString& parent, const QString& packageName)
{
    if (packageName.isEmpty() || packageName == QLatin1String(".") || packageName == QLatin1String("..")
        || packageName.contains(QLatin1Char('/')) || packageName.contains(QLatin1Char('\\'))
        || packageName.contains(QChar(0)))
        return QString();
    const int dot = packageName.lastIndexOf(QLatin1Char('.'));
    const QString name = dot > 0 ? packageName.left(dot) : packageName;
    return nativePath(joined(QDir::fromNativeSeparators(parent), name));
}

PackageUnpack unpackPackage(QString archive, QString folder, const QByteArray& expectedSha256)
{
    const QByteArray archivePath = pathBytes(archive);
    const QByteArray expected = expectedSha256.toLower();
    const QFileInfo wanted(QDir::fromNativeSeparators(folder));
    const QString parent = wanted.path();
    const QString name = wanted.fileName();
    PackageUnpack outcome;
    ZipFault fault;
    std::vector<ZipSharedName> shared;
    QString target;
    outcome.ended = runOffThread([&] {
        // The one open of the package: what its check and its unpack read is taken from it once,
        // whatever comes to its path meanwhile.
        RegularFileRead unopened;
        const int fd = openRegularFile(archive, &unopened);
        if (fd < 0) {
            fault.code = ZR_NOFILE;
            outcome.error = zipResultText(fault);
            return;
        }
        const auto closed = qScopeGuard([fd] { ::close(fd); });
        struct stat opened;
        if (::fstat(fd, &opened) != 0) {
            fault.code = ZR_READ;
            outcome.error = zipResultText(fault);
            return;
        }
        reached(UnpackStep::Opened);
        // The package is read once, into a copy of the program's own that nothing can write, and
        // its digest taken of the bytes copied: the unpack reads only that copy, so what it unpacks
        // is what was checked, whatever is written to the file meanwhile.
        RegularFileRead unread;
        const HeldFileCopy held = holdCopyOfOpenFile(fd, archive, MaxFirmwarePackageBytes, &unread);
        if (!held.ok()) {
            if (unread.status == RegularFileRead::TooLarge) {
                // Not the download, which is capped at that; else too large to be a package.
                if (expected.isEmpty())
                    outcome.error = QStringLiteral("the package holds more than %1 MiB, more than a firmware "
                                                   "package holds.")
                                        .arg(MaxFirmwarePackageBytes / (1024 * 1024));
                else
                    outcome.changed = true;
            } else if (held.copyError() != 0) {
                outcome.error = QStringLiteral("the package cannot be held in memory while it is checked and "
                                               "unpacked (%1). Free some memory, then install again.")
                                    .arg(qt_error_string(held.copyError()));
            } else {
                // Unreadable, or the program is closing: the read ends before its next block then.
                fault.code = offThreadStopRequested() ? ZR_STOPPED : ZR_READ;
                outcome.error = zipResultText(fault);
            }
            return;
        }
        if (expected.isEmpty() ? writtenSince(fd, opened) : held.sha256() != expected) {
            outcome.changed = true;
            if (expected.isEmpty())
                outcome.error = QStringLiteral("the package changed while it was being unpacked. Install it again.");
            return;
        }
        reached(UnpackStep::Checked);
        tidyUnpackLeftovers(parent);
        const QStringList names = unpackFolderNames(name);
        for (const QString& candidate : names) {
            if (standingOf(pathBytes(joined(parent, candidate)), pathBytes(candidate)) != Standing::Other) {
                target = joined(parent, candidate);
                break;
            }
        }
        if (target.isEmpty()) {
            outcome.error = QStringLiteral("something this program did not unpack stands at %1 and at each name "
                                           "beside it the package could unpack into instead (%2); all are left as "
                                           "they are. Remove or rename one of them, then install again.")
                                .arg(nativePath(folder),
                                     QStringLiteral("\"%1\"").arg(names.mid(1).join(QStringLiteral("\", \""))));
            return;
        }
        WorkFolder work;
        int notMade = 0;
        if (!makeWork(parent, QFileInfo(target).fileName(), &work, &notMade)) {
            outcome.error = folderNotMadeText(target, notMade);
            return;
        }
        // Kept only while it holds the last good unpack, which could not be put back.
        bool keepWork = false;
        const auto removed = qScopeGuard([&work, &keepWork] {
            if (!keepWork)
                removeWork(work);
        });
        // Counted where the files end up: their path in the work folder is longer.
        const ZipLanding landing = packageLanding(target);
        const int unpacked = unzipAllFlatDescriptor(held.fd(), archivePath.constData(), work.fresh().constData(),
                                                    &shared, &fault, &landing);
        if (unpacked != ZR_OK) {
            outcome.error = zipResultText(fault);
            return;
        }
        reached(UnpackStep::Unpacked);
        if (!markUnpack(work.fresh(), work.target, &notMade)) {
            outcome.error = folderNotMadeText(target, notMade);
            return;
        }
        ::chmod(work.fresh().constData(), 0755);
        // The place is looked at again: the unpack took a while, and whatever came there meanwhile
        // is not the program's to replace.
        const QByteArray place = pathBytes(target);
        const Standing standing = standingOf(place, work.target);
        reached(UnpackStep::Looked);
        bool swapped = false;
        if (standing == Standing::Absent) {
            swapped = renameNoReplace(work.fresh(), place);
        } else if (standing == Standing::Ours && ::rename(place.constData(), work.setAside().constData()) == 0) {
            // What was set aside is checked once more: it is removed with the work folder.
            if (standingOf(work.setAside(), work.target) != Standing::Ours) {
                renameNoReplace(work.setAside(), place);
            } else {
                reached(UnpackStep::SetAside);
                swapped = renameNoReplace(work.fresh(), place);
                if (!swapped)
                    keepWork = !renameNoReplace(work.setAside(), place);
            }
        }
        if (!swapped) {
            outcome.error = standingOf(place, work.target) == Standing::Other
                ? QStringLiteral("something else was put at %1 while the package unpacked; it is left as it is.")
                      .arg(nativePath(target))
                : QStringLiteral("the folder %1 cannot be replaced.").arg(nativePath(target));
            return;
        }
        reached(UnpackStep::Swapped);
    });
    if (fault.code != ZR_OK)
        qDebug() << "Unpacking" << archivePath << "failed with" << fault.code;
    if (outcome.ok()) {
        outcome.folder = nativePath(target);
        UnpackedPackage::record(target, shared);
    }
    return outcome;
}
