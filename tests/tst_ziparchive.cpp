// The ZIP reader against real archives made here by Info-ZIP zip, Python's zipfile and gzip:
// every entry must come out byte for byte as `unzip -p` (or `gzip -dc`) gives it, and every
// damage, hostile name and size trick must end in its own result code without writing outside
// the target.

#include "offthread.h"
#include "plexatest.h"
#include "ziparchive.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Crafts archives Info-ZIP will not write. argv: mode, output path, then the mode's arguments.
const char* const CraftScript = R"PY(
import struct, sys, zipfile
mode, out = sys.argv[1], sys.argv[2]

class Unseekable:
    # Writing through this makes zipfile put sizes and CRC in data descriptors.
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
    def tell(self): raise OSError('unseekable')
    def seekable(self): return False

if mode == 'names':
    with zipfile.ZipFile(out, 'w') as z:
        for name in sys.argv[3:]:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6)), name.encode())
elif mode == 'hostnames':
    # Entries made under the host system given (0: MS-DOS, 3: Unix), each holding its name, with
    # the attributes that host's writers give a file or a folder.
    host = int(sys.argv[3])
    with zipfile.ZipFile(out, 'w') as z:
        for name in sys.argv[4:]:
            i = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
            folder = name.endswith('/') or (host == 0 and name.endswith('\\'))
            i.create_system = host
            if host == 0:
                i.external_attr = 0x10 if folder else 0x20
            else:
                i.external_attr = ((0o40755 << 16) | 0x10) if folder else 0o100644 << 16
            z.writestr(i, name.encode())
elif mode == 'empty':
    zipfile.ZipFile(out, 'w').close()
elif mode == 'stream':
    with open(out, 'wb') as f, zipfile.ZipFile(Unseekable(f), 'w') as z:
        z.writestr('deflated.txt', b'stream ' * 5000, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('stored.bin', bytes(range(256)) * 40, compress_type=zipfile.ZIP_STORED)
elif mode in ('zip64', 'zip64stream'):
    # Entries written as ZIP64 however small (the local header's sizes in its ZIP64 extra record;
    # to a stream, in a ZIP64 data descriptor), beside a plain one.
    with open(out, 'wb') as f, zipfile.ZipFile(f if mode == 'zip64' else Unseekable(f), 'w') as z:
        with z.open(zipfile.ZipInfo('fw/zip64.bin', (2022, 3, 4, 5, 6, 8)), 'w', force_zip64=True) as w:
            w.write(b'zip64 ' * 3000)
        z.writestr('plain.txt', b'plain\n' * 100, compress_type=zipfile.ZIP_DEFLATED)
elif mode == 'twins':
    # Two entries of one name and the same bytes.
    with zipfile.ZipFile(out, 'w') as z:
        for _ in range(2):
            z.writestr(zipfile.ZipInfo('app.bin', (2020, 1, 2, 3, 4, 6)), b'twin ' * 50)
elif mode == 'attributes':
    with zipfile.ZipFile(out, 'w') as z:
        def put(name, system, attr, extra=b''):
            i = zipfile.ZipInfo(name, (2021, 6, 15, 12, 30, 10))
            i.create_system, i.external_attr, i.extra = system, attr, extra
            z.writestr(i, b'' if name.endswith('/') else name.encode())
        put('dos-readonly.txt', 0, 0x21)
        put('unix-writable.txt', 3, 0o100644 << 16)
        put('unix-readonly.txt', 3, 0o100444 << 16)
        put('unix-dir/', 3, (0o40755 << 16) | 0x10)
        # "UT" with modification time only (flags 1), after an unrelated record.
        put('ut-mtime.txt', 3, 0o100644 << 16,
            struct.pack('<HHI', 0xcafe, 4, 0) + struct.pack('<HHBi', 0x5455, 5, 1, 1000000000))
elif mode == 'entry':
    # A plain file, then one entry as argv gives it: name, host system, external attributes (hex),
    # its data.
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr(zipfile.ZipInfo('good.bin', (2020, 1, 2, 3, 4, 6)), b'good ' * 40)
        i = zipfile.ZipInfo(sys.argv[3], (2020, 1, 2, 3, 4, 6))
        i.create_system, i.external_attr = int(sys.argv[4]), int(sys.argv[5], 16)
        z.writestr(i, sys.argv[6].encode(), compress_type=zipfile.ZIP_DEFLATED)
elif mode in ('bzip2', 'lzma'):
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr('good.bin', b'good ' * 40)
        z.writestr(sys.argv[3], b'packed ' * 500,
                   compress_type=zipfile.ZIP_BZIP2 if mode == 'bzip2' else zipfile.ZIP_LZMA)
elif mode == 'zip64end':
    # The ZIP64 end record and its locator, as zipfile writes them past 65,535 entries, here for
    # one entry: the end record holds the same count whole.
    zipfile.ZIP_FILECOUNT_LIMIT = 0
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr('fw.bin', b'fw ' * 100)
elif mode == 'gzipname':
    # One gzip member whose header stores the name given (gzip itself stores a base name only).
    import zlib
    data = b'gzip member\n' * 20
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    with open(out, 'wb') as f:
        f.write(b'\x1f\x8b\x08\x08' + struct.pack('<I', 1600000000) + b'\x00\x03' + sys.argv[3].encode() + b'\x00'
                + body + struct.pack('<II', zlib.crc32(data), len(data)))
)PY";

struct Ran {
    int exitCode = -1;
    QByteArray out;
};

Ran run(const QString& program, const QStringList& args, const QString& dir = QString())
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(PlexaTest::ProcessWaitMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    gen.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    return b;
}

quint32 le32(const QByteArray& b, int pos)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + pos);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, int pos)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + pos);
    return quint16(p[0] | p[1] << 8);
}

void put32(QByteArray& b, int pos, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[pos + i] = char(v >> (8 * i));
}

void put16(QByteArray& b, int pos, quint16 v)
{
    b[pos] = char(v);
    b[pos + 1] = char(v >> 8);
}

int endRecordPos(const QByteArray& zip)
{
    return zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
}

// Position of the central record of entry `index` (archives without a prefix).
int centralPos(const QByteArray& zip, int index)
{
    int pos = int(le32(zip, endRecordPos(zip) + 16));
    for (int i = 0; i < index; ++i)
        pos += 46 + le16(zip, pos + 28) + le16(zip, pos + 30) + le16(zip, pos + 32);
    return pos;
}

// The fields an entry's central record and its local header both hold, at their central offsets
// (the local header holds each two bytes earlier).
enum Field { Crc = 16, CompressedSize = 20, UncompressedSize = 24 };

quint32 field(const QByteArray& zip, int index, Field f)
{
    return le32(zip, centralPos(zip, index) + f);
}

// Sets a field in the entry's central record and local header alike, as a writer that told a
// wrong size or CRC-32 would have written it (entries without data descriptors).
void putField(QByteArray& zip, int index, Field f, quint32 v)
{
    const int central = centralPos(zip, index);
    put32(zip, central + f, v);
    put32(zip, int(le32(zip, central + 42)) + f - 2, v);
}

// Patches an archive's bytes given where one entry's local header starts.
using LocalPatch = std::function<void(QByteArray&, int)>;

// Position of the first data byte of entry `index`.
int dataPos(const QByteArray& zip, int index)
{
    const int local = int(le32(zip, centralPos(zip, index) + 42));
    return local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
}

// The system's Python (a version manager's shim in PATH can take seconds to start).
QString python()
{
    const QString system = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    return system.isEmpty() ? QStringLiteral("python3") : system;
}

// A fault as one line: its code, form, method and entry.
QString faultLine(const ZipFault& fault)
{
    return QStringLiteral("code %1, form %2, method %3, entry \"%4\"")
        .arg(fault.code)
        .arg(int(fault.form))
        .arg(fault.method)
        .arg(QString::fromStdString(fault.entry));
}

// What `archive` meets, and tells of it, the same by the download's check (both extents) and by
// the flat unpack into `folder`: one line when all three agree, each noting a code returned other
// than the one it told.
QString faultsMet(const QString& archive, const QString& folder)
{
    const QByteArray name = QFile::encodeName(archive);
    QStringList met;
    auto take = [&met](int rc, const ZipFault& fault) {
        met << faultLine(fault) + (rc == fault.code ? QString() : QStringLiteral(" (returned %1)").arg(rc));
    };
    for (const ZipExtent extent : {ZipExtent::AsUnpacked, ZipExtent::WholeFile}) {
        ZipFault fault;
        take(testZipAll(name.constData(), extent, &fault), fault);
    }
    ZipFault fault;
    take(unzipAllFlat(name.constData(), QFile::encodeName(folder).constData(), nullptr, &fault), fault);
    met.removeDuplicates();
    return met.join(QStringLiteral(" | "));
}

// The regular files under `folder` (as unzip wrote them there), by their paths below it, with
// their bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(file.mid(folder.size() + 1), PlexaTest::readFile(file));
    }
    return files;
}

// Counts the reader's reads of an archive's file while it lives. With `closeAt`, the read of that
// number asks the program to close (as its window's close would, queued to the window's thread) and
// waits until the work is asked to stop, or 30 s: the close comes in the middle of the work, where
// the test puts it, however fast or loaded the machine.
class ReadCounter
{
public:
    explicit ReadCounter(quint64 closeAt = 0)
    {
        reads = 0;
        stopSeenAt = 0;
        closeAtRead = closeAt;
        setZipReadHook(&counted);
    }
    ~ReadCounter() { setZipReadHook(nullptr); }
    quint64 count() const { return reads; }
    // The read at which the work was first seen asked to stop (0: never).
    quint64 stopSeen() const { return stopSeenAt; }

private:
    static void counted(uint64_t, size_t)
    {
        const quint64 n = ++reads;
        if (n == closeAtRead) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            QDeadlineTimer limit(30000);
            while (!offThreadStopRequested() && !limit.hasExpired())
                QThread::msleep(1);
        }
        if (!stopSeenAt && offThreadStopRequested())
            stopSeenAt = n;
    }
    static inline std::atomic<quint64> reads{0};
    static inline std::atomic<quint64> stopSeenAt{0};
    static inline std::atomic<quint64> closeAtRead{0};
};

// A gzip member (one that stores a name, as `gzip -N` writes it) with header fields patched in as
// other writers put them: an extra field (before the name) and a comment (after it), each given
// when not empty.
QByteArray withHeaderFields(const QByteArray& member, const QByteArray& extra, const QByteArray& comment)
{
    const int nameEnd = member.indexOf('\0', 10) + 1;
    QByteArray out = member.left(10);
    out[3] = char(out[3] | (extra.isEmpty() ? 0 : 0x04) | (comment.isEmpty() ? 0 : 0x10));
    if (!extra.isEmpty()) {
        out += char(extra.size() & 0xff);
        out += char(extra.size() >> 8);
        out += extra;
    }
    out += member.mid(10, nameEnd - 10);
    if (!comment.isEmpty())
        out += comment + '\0';
    return out + member.mid(nameEnd);
}

// The entries of `folder` (none when it does not exist).
QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// One open archive, closed on scope exit.
struct Archive {
    ZipHandle h = nullptr;
    int openCode;
    explicit Archive(const QString& path, const char* password = nullptr)
        : openCode(openZip(&h, QFile::encodeName(path).constData(), password))
    {
    }
    ~Archive()
    {
        if (h)
            closeZip(h);
    }
    int count()
    {
        ZipEntry e;
        e.index = -1;
        return getZipItem(h, &e) == ZR_OK ? e.index : -1;
    }
    int select(int index, ZipEntry* e)
    {
        e->index = index;
        return getZipItem(h, e);
    }
    int extract(int index, const QString& target)
    {
        ZipEntry e;
        const int rc = select(index, &e);
        return rc != ZR_OK ? rc : unzipItem(h, QFile::encodeName(target).constData(), &e);
    }
};

} // namespace

class TestZipArchive : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString src;   // files the archives are made of
    QString zipped; // archives

    QString path(const QString& name) const { return tmp.filePath(name); }

    QString infoZip(const QString& name, const QStringList& options, const QStringList& files)
    {
        const QString out = zipped + "/" + name;
        QFile::remove(out);
        const Ran r = run("zip", QStringList{"-q"} + options + QStringList{out} + files, src);
        return r.exitCode == 0 ? out : QString();
    }

    QString crafted(const QString& name, const QString& mode, const QStringList& args = {})
    {
        const QString out = zipped + "/" + name;
        QFile::remove(out);
        const Ran r = run(python(), QStringList{"-c", CraftScript, mode, out} + args);
        return r.exitCode == 0 ? out : QString();
    }

    // An archive bsdtar writes to its standard output, of `files`.
    QString bsdtar(const QString& name, const QStringList& files)
    {
        const QString out = zipped + "/" + name;
        QFile::remove(out);
        const Ran r = run("sh", QStringList{"-c", "bsdtar --format zip -cf - \"$@\" > " + out, "sh"} + files, src);
        return r.exitCode == 0 ? out : QString();
    }

    // Three entries of 3.2 MiB each, stored.
    QString bigStored()
    {
        const QString made = zipped + "/big-stored.zip";
        if (QFileInfo::exists(made))
            return made;
        for (int i = 0; i < 3; ++i)
            writeFile(src + QStringLiteral("/big%1.bin").arg(i), randomBytes(3300 * 1024, quint32(20 + i)));
        return infoZip("big-stored.zip", {"-0"}, {"big0.bin", "big1.bin", "big2.bin"});
    }

    // An archive of `count` small entries, each named by its number.
    QString crowded(const QString& name, int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("fw/part%1.bin").arg(i);
        return crafted(name, "names", names);
    }

    // A copy of `archive` with `patch` applied.
    template <typename Patch>
    QString patched(const QString& archive, const QString& name, Patch patch)
    {
        QByteArray bytes = PlexaTest::readFile(archive);
        patch(bytes);
        const QString out = zipped + "/" + name;
        return writeFile(out, bytes) ? out : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        src = path("src");
        zipped = path("zipped");
        QVERIFY(QDir().mkpath(zipped));
        QByteArray text;
        for (int i = 0; i < 4000; ++i)
            text += "line " + QByteArray::number(i) + " of the firmware notes\n";
        QByteArray mixed;
        for (int i = 0; i < 24; ++i)
            mixed += randomBytes(32 * 1024, quint32(i)) + QByteArray(32 * 1024, char(0xff));
        QVERIFY(writeFile(src + "/notes.txt", text));
        QVERIFY(writeFile(src + "/random.bin", randomBytes(300 * 1024, 7)));
        QVERIFY(writeFile(src + "/mixed.bin", mixed)); // 1.5 MiB: many buffers, both kinds of block
        QVERIFY(writeFile(src + "/empty.dat", QByteArray()));
        QVERIFY(writeFile(src + "/tree/a/one.txt", "one\n"));
        QVERIFY(writeFile(src + "/tree/a/b/two.bin", randomBytes(5000, 3)));
        QVERIFY(QDir().mkpath(src + "/tree/empty-dir"));
    }

    // Every entry of every kind of archive comes out where and as `unzip -d` writes it, named by
    // its relative name, and unzip writes no file that no entry came out as; folders come out as folders.
    // "\" separates folders in a name made under MS-DOS that holds no "/", and is a character of
    // the name elsewhere, as unzip reads it. Real writers' archives, their
    // local headers as each writes them (deferring CRC-32 and sizes to data descriptors, holding
    // them in a ZIP64 extra record, extra fields unlike the central ones), pass the check a
    // download makes and unpack flat as Install does.
    void extractsLikeUnzip_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("whole"); // the archive is its whole file (no stub)
        const QStringList files{"notes.txt", "random.bin", "mixed.bin", "empty.dat"};
        QTest::newRow("stored") << infoZip("stored.zip", {"-0"}, files) << QString() << true;
        QTest::newRow("deflated") << infoZip("deflated.zip", {"-9"}, files) << QString() << true;
        QTest::newRow("recursive") << infoZip("tree.zip", {"-r"}, {"tree", "notes.txt"}) << QString() << true;
        QTest::newRow("encrypted") << infoZip("secret.zip", {"-P", "fw-s3cret"}, files) << "fw-s3cret" << true;
        QTest::newRow("data descriptors") << crafted("stream.zip", "stream") << QString() << true;
        QTest::newRow("Info-ZIP, descriptors forced") << infoZip("fd.zip", {"-fd", "-r"}, {"tree", "notes.txt"})
                                                      << QString() << true;
        // Written to a pipe, Info-ZIP defers CRC-32 and compressed size but keeps the size.
        const QString piped = zipped + "/piped.zip";
        QFile::remove(piped);
        run("sh", {"-c", "zip -q -r - tree mixed.bin empty.dat | cat > " + piped}, src);
        QTest::newRow("Info-ZIP, to a pipe") << piped << QString() << true;
        // What Info-ZIP reads from its standard input it stores under the name "-" with the pipe's
        // mode (a FIFO) and, written to a file, with a ZIP64 end record that repeats the end record
        // (it cannot know the size when it starts); -fz- writes none; to a pipe it defers the sizes.
        const QString stdinZip = zipped + "/stdin.zip";
        const QString stdinNoZip64 = zipped + "/stdin-fz.zip";
        const QString stdinPiped = zipped + "/stdin-piped.zip";
        for (const QString& made : {stdinZip, stdinNoZip64, stdinPiped})
            QFile::remove(made);
        QCOMPARE(run("sh", {"-c", "cat mixed.bin | zip -q - - > " + stdinZip}, src).exitCode, 0);
        QCOMPARE(run("sh", {"-c", "cat mixed.bin | zip -q -fz- " + stdinNoZip64 + " -"}, src).exitCode, 0);
        QCOMPARE(run("sh", {"-c", "cat mixed.bin | zip -q - - | cat > " + stdinPiped}, src).exitCode, 0);
        QVERIFY(PlexaTest::readFile(stdinZip).contains(QByteArray("PK\x06\x06", 4)));
        QTest::newRow("Info-ZIP, standard input") << stdinZip << QString() << true;
        QTest::newRow("Info-ZIP, standard input, no ZIP64 (-fz-)") << stdinNoZip64 << QString() << true;
        QTest::newRow("Info-ZIP, standard input, to a pipe") << stdinPiped << QString() << true;
        QTest::newRow("Python, ZIP64 end record repeating the end record") << crafted("zip64-end.zip", "zip64end")
                                                                           << QString() << true;
        QTest::newRow("Python, ZIP64 local header") << crafted("zip64-local.zip", "zip64") << QString() << true;
        QTest::newRow("Python, ZIP64 descriptor") << crafted("zip64-stream.zip", "zip64stream") << QString() << true;
        // Writers the build machines lack (see tests/data/archives/README.md): jar, and a newer
        // Python that marks a ZIP64 entry's local sizes 0xffffffff, giving them in its extra record.
        QTest::newRow("jar") << PlexaTest::dataPath("archives/jar-package.jar") << QString() << true;
        QTest::newRow("Python 3.11.7, ZIP64 local sizes")
            << PlexaTest::dataPath("archives/python-zip64.zip") << QString() << true;
        // bsdtar writing to a stream pads its last block of 10 KiB with zero bytes.
        QTest::newRow("bsdtar, to a stream") << bsdtar("bsdtar.zip", {"tree", "notes.txt", "mixed.bin", "empty.dat"})
                                             << QString() << true;

        // A self-extractor: an executable stub in front, offsets either left or adjusted (-A).
        const QString plain = infoZip("for-stub.zip", {"-r"}, {"tree", "mixed.bin"});
        QByteArray stub = randomBytes(5000, 11);
        stub.prepend("\x7f" "ELF");
        const QString sfx = zipped + "/sfx.zip";
        writeFile(sfx, stub + PlexaTest::readFile(plain));
        QTest::newRow("stub") << sfx << QString() << false;
        const QString adjusted = zipped + "/sfx-adjusted.zip";
        QFile::copy(sfx, adjusted);
        run("zip", {"-q", "-A", adjusted});
        QTest::newRow("stub, adjusted") << adjusted << QString() << false;

        QTest::newRow("MS-DOS, backslashes")
            << crafted("dos-backslashes.zip", "hostnames",
                       {"0", "fw\\app.bin", "fw\\sub\\notes.txt", "docs\\", "keep/b\\c.bin", "FW.bi\\"})
            << QString() << true;
        QTest::newRow("Unix, backslashes")
            << crafted("unix-backslashes.zip", "hostnames", {"3", "fw\\app.bin", "keep/b\\c.bin", "FW.bi\\"})
            << QString() << true;
    }

    void extractsLikeUnzip()
    {
        QFETCH(QString, archive);
        QFETCH(QString, password);
        QFETCH(bool, whole);
        QVERIFY(!archive.isEmpty());
        const QByteArray pw = password.toUtf8();
        Archive zip(archive, password.isEmpty() ? nullptr : pw.constData());
        QCOMPARE(zip.openCode, int(ZR_OK));

        const Ran listing = run("unzip", {"-Z1", archive});
        QVERIFY(listing.exitCode == 0 || listing.exitCode == 1); // 1: a warning about the stub
        const int entries = QString::fromUtf8(listing.out).split('\n', Qt::SkipEmptyParts).size();
        QCOMPARE(zip.count(), entries);

        // 1: a warning (about the stub, or backslashes read as separators).
        const QString peer = path("peer-" + QFileInfo(archive).baseName());
        QStringList args{"-qq", "-o"};
        if (!password.isEmpty())
            args << "-P" << password;
        const Ran unzipped = run("unzip", args << archive << "-d" << peer);
        QVERIFY(unzipped.exitCode == 0 || unzipped.exitCode == 1);

        const QString out = path("out-" + QFileInfo(archive).baseName());
        QMap<QString, QByteArray> files;
        for (int i = 0; i < entries; ++i) {
            ZipEntry e;
            QCOMPARE(zip.select(i, &e), int(ZR_OK));
            const QString relative = QString::fromUtf8(e.name);
            const QString target = out + "/" + relative;
            QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), int(ZR_OK));
            if (relative.endsWith('/')) {
                QVERIFY(e.attributes & ZIP_ATTR_DIRECTORY);
                QVERIFY(QFileInfo(target).isDir());
                QVERIFY2(QFileInfo(peer + "/" + relative).isDir(), qPrintable(relative));
                continue;
            }
            files.insert(relative, PlexaTest::readFile(target));
            QCOMPARE(quint32(files.value(relative).size()), e.uncompressedSize);
        }
        const QMap<QString, QByteArray> written = filesUnder(peer);
        QCOMPARE(files.keys(), written.keys());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(it.value() == written.value(it.key()), qPrintable(it.key()));
        // Whole, as the check before a download is kept finds it, and unpacked flat as Install
        // does (neither takes a password).
        if (password.isEmpty()) {
            const QByteArray name = QFile::encodeName(archive);
            QCOMPARE(testZipAll(name.constData()), int(ZR_OK));
            QCOMPARE(testZipAll(name.constData(), ZipExtent::WholeFile), whole ? int(ZR_OK) : int(ZR_CORRUPT));
            QCOMPARE(unzipAllFlat(name.constData(), QFile::encodeName(out + "-flat").constData()), int(ZR_OK));
        }
    }

    // Names: kept as stored ("\" read as a separator in a name made under MS-DOS, a character of
    // the name elsewhere); absolute names, drive prefixes, ".." steps and names too long for the
    // entry's record are refused before anything is written, a name too long told as one stored so
    // (ZipForm::LongName) wherever it would land, its last component short or not.
    void names_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("nested") << 3 << "dir/sub/file.bin" << int(ZR_OK) << "dir/sub/file.bin";
        QTest::newRow("backslashes, MS-DOS") << 0 << "win\\style\\fw.hex" << int(ZR_OK) << "win/style/fw.hex";
        QTest::newRow("backslashes, Unix") << 3 << "win\\style\\fw.hex" << int(ZR_OK) << "win\\style\\fw.hex";
        QTest::newRow("dots inside") << 3 << "fw..v2/a..b" << int(ZR_OK) << "fw..v2/a..b";
        QTest::newRow("parent") << 3 << "../evil.txt" << int(ZR_BADNAME) << "";
        QTest::newRow("parent inside") << 3 << "a/../../evil.txt" << int(ZR_BADNAME) << "";
        QTest::newRow("parent, backslash, MS-DOS") << 0 << "ok\\..\\..\\evil.txt" << int(ZR_BADNAME) << "";
        // One name of a Unix host, steps nowhere: unzip writes a file of it.
        QTest::newRow("parent, backslash, Unix") << 3 << "ok\\..\\..\\evil.txt" << int(ZR_OK)
                                                 << "ok\\..\\..\\evil.txt";
        QTest::newRow("parent at end") << 3 << "a/.." << int(ZR_BADNAME) << "";
        QTest::newRow("absolute") << 3 << "/tmp/evil.txt" << int(ZR_BADNAME) << "";
        QTest::newRow("absolute, backslash, MS-DOS") << 0 << "\\tmp\\evil.txt" << int(ZR_BADNAME) << "";
        QTest::newRow("drive") << 3 << "C:/Windows/evil.txt" << int(ZR_BADNAME) << "";
        QTest::newRow("too long") << 3 << QString(300, 'n') << int(ZR_NAMETOOLONG) << "";
        QTest::newRow("too long, its last component short")
            << 3 << QString(150, 'd') + "/" + QString(150, 'e') + "/fw.bin" << int(ZR_NAMETOOLONG) << "";
    }

    void names()
    {
        QFETCH(int, host);
        QFETCH(QString, stored);
        QFETCH(int, code);
        QFETCH(QString, name);
        const QString archive = crafted("names.zip", "hostnames", {QString::number(host), stored});
        QVERIFY(!archive.isEmpty());
        Archive zip(archive);
        QCOMPARE(zip.openCode, int(ZR_OK));
        ZipEntry e;
        QCOMPARE(zip.select(0, &e), code);
        if (code == ZR_OK) {
            QCOMPARE(QString::fromUtf8(e.name), name);
        } else {
            ZipEntry after;
            QCOMPARE(unzipItem(zip.h, "/tmp/never-written", &after), int(ZR_ARGS));
        }
        if (code == ZR_NAMETOOLONG) {
            // Told as a name too long as stored, in a ZIP archive and a gzip member storing it alike.
            const QString gz = crafted("names.gz", "gzipname", {stored});
            QVERIFY(!gz.isEmpty());
            for (const QString& file : {archive, gz}) {
                ZipFault fault;
                QCOMPARE(testZipAll(QFile::encodeName(file).constData(), ZipExtent::WholeFile, &fault), code);
                QCOMPARE(int(fault.form), int(ZipForm::LongName));
                QCOMPARE(QString::fromStdString(fault.entry), stored);
            }
        }
    }

    // Attributes in the Windows sense whatever system made the entry; times from the DOS fields
    // unless a "UT" record gives the modification time; a folder entry makes the folder only.
    void attributesAndTimes()
    {
        const QString archive = crafted("attributes.zip", "attributes");
        Archive zip(archive);
        QCOMPARE(zip.openCode, int(ZR_OK));
        QCOMPARE(zip.count(), 5);
        const quint32 expected[] = {0x21, 0x20, 0x21, 0x30, 0x20};
        for (int i = 0; i < 5; ++i) {
            ZipEntry e;
            QCOMPARE(zip.select(i, &e), int(ZR_OK));
            QCOMPARE(e.attributes, expected[i]);
        }

        auto fromFileTime = [](quint64 t) {
            return QDateTime::fromSecsSinceEpoch(qint64(t / 10000000) - 11644473600LL, Qt::UTC);
        };
        const QDateTime dos(QDate(2021, 6, 15), QTime(12, 30, 10), Qt::LocalTime);
        ZipEntry e;
        QCOMPARE(zip.select(1, &e), int(ZR_OK));
        QCOMPARE(fromFileTime(e.lastWriteTime), dos.toUTC());
        QCOMPARE(e.creationTime, e.lastWriteTime);
        QCOMPARE(zip.select(4, &e), int(ZR_OK));
        QCOMPARE(fromFileTime(e.lastWriteTime).toSecsSinceEpoch(), qint64(1000000000));
        QCOMPARE(fromFileTime(e.lastAccessTime), dos.toUTC());
        QCOMPARE(e.creationTime, e.lastAccessTime);
        const QString target = path("times/ut-mtime.txt");
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), int(ZR_OK));
        QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), qint64(1000000000));

        // A read-only entry comes out read-only; a folder entry stays current (unlike a file).
        QCOMPARE(zip.select(2, &e), int(ZR_OK));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(path("times/ro.txt")).constData(), &e), int(ZR_OK));
        QVERIFY(!(QFileInfo(path("times/ro.txt")).permissions() & QFile::WriteOwner));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(path("times/again")).constData(), &e), int(ZR_ARGS));
        QCOMPARE(zip.select(3, &e), int(ZR_OK));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(path("times/d1")).constData(), &e), int(ZR_OK));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(path("times/d2/sub")).constData(), &e), int(ZR_OK));
        QVERIFY(QFileInfo(path("times/d2/sub")).isDir());
    }

    // Info-ZIP's central "UT" record says "modification and access time" in its flags but holds
    // the first only: the bytes after it (the next record) are not read as an access time.
    void infoZipExtendedTime()
    {
        const QString file = src + "/dated.txt";
        writeFile(file, "dated\n");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1234567890), QFileDevice::FileModificationTime));
        f.close();
        Archive zip(infoZip("dated.zip", {}, {"dated.txt"}));
        ZipEntry e;
        QCOMPARE(zip.select(0, &e), int(ZR_OK));
        QCOMPARE(qint64(e.lastWriteTime / 10000000) - 11644473600LL, qint64(1234567890));
        QCOMPARE(e.lastAccessTime, e.creationTime); // both from the DOS fields
    }

    void emptyArchiveAndCallOrder()
    {
        {
            Archive zip(crafted("empty.zip", "empty"));
            QCOMPARE(zip.openCode, int(ZR_OK));
            QCOMPARE(zip.count(), 0);
            ZipEntry e;
            QCOMPARE(zip.select(0, &e), int(ZR_NOTFOUND));
            QCOMPARE(unzipAllFlat(QFile::encodeName(zipped + "/empty.zip").constData(),
                                  QFile::encodeName(path("flat-empty")).constData()),
                     int(ZR_OK));
        }
        Archive zip(zipped + "/deflated.zip");
        ZipEntry e;
        QCOMPARE(unzipItem(zip.h, "/tmp/x", &e), int(ZR_ARGS)); // nothing selected yet
        QCOMPARE(zip.select(4, &e), int(ZR_NOTFOUND));
        QCOMPARE(zip.select(-2, &e), int(ZR_NOTFOUND));
        QCOMPARE(zip.select(0, &e), int(ZR_OK));
        QCOMPARE(zip.count(), 4); // the count leaves the current entry alone
        const QString target = path("order/notes.txt");
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), int(ZR_OK));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), int(ZR_ARGS));
        // Going back after walking forward finds the right record again.
        QCOMPARE(zip.select(3, &e), int(ZR_OK));
        QVERIFY(QByteArray(e.name).endsWith("empty.dat"));
        QCOMPARE(zip.select(1, &e), int(ZR_OK));
        QVERIFY(QByteArray(e.name).endsWith("random.bin"));

        QCOMPARE(getZipItem(nullptr, &e), int(ZR_ARGS));
        QCOMPARE(unzipItem(nullptr, "/tmp/x", &e), int(ZR_ARGS));
        QCOMPARE(closeZip(nullptr), int(ZR_ARGS));
        ZipHandle h = nullptr;
        QCOMPARE(openZip(&h, QFile::encodeName(zipped + "/stored.zip").constData(), nullptr), int(ZR_OK));
        QCOMPARE(closeZip(h), int(ZR_OK));
        QCOMPARE(closeZip(h), int(ZR_ARGS)); // a handle already closed is not touched
    }

    // Damaged, unsupported and hostile archives: each ends in its own code, from openZip (the
    // directory and every local header are read when it opens), getZipItem or unzipItem.
    void resultCodes_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("openCode");
        QTest::addColumn<int>("selectCode");
        QTest::addColumn<int>("extractCode");
        const QString deflated = zipped + "/deflated.zip"; // notes.txt first, deflated
        const QString stored = zipped + "/stored.zip";
        auto row = [](const char* name, const QString& archive, int open, int select = ZR_OK,
                      int extract = ZR_OK) {
            QTest::newRow(name) << archive << open << select << extract;
        };

        row("missing file", path("nothing-here.zip"), ZR_NOFILE);
        row("a folder", zipped, ZR_NOFILE);
        writeFile(zipped + "/garbage.zip", randomBytes(70000, 5));
        row("not an archive", zipped + "/garbage.zip", ZR_CORRUPT);
        writeFile(zipped + "/tiny.zip", "PK");
        row("two bytes", zipped + "/tiny.zip", ZR_CORRUPT);
        // A comment that holds an end-record signature of its own.
        row("decoy in the comment", patched(deflated, "comment.zip", [](QByteArray& b) {
                const QByteArray comment = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\x01');
                put16(b, endRecordPos(b) + 20, quint16(comment.size()));
                b += comment;
            }),
            ZR_OK);
        row("spans disks", patched(deflated, "disks.zip", [](QByteArray& b) { put16(b, endRecordPos(b) + 4, 1); }),
            ZR_NOTSUPPORTED);
        row("entry counts differ",
            patched(deflated, "counts.zip", [](QByteArray& b) { put16(b, endRecordPos(b) + 8, 3); }),
            ZR_NOTSUPPORTED);
        row("directory past the end record",
            patched(deflated, "cdpast.zip", [](QByteArray& b) { put32(b, endRecordPos(b) + 16, 0x7fffff00); }),
            ZR_CORRUPT);
        row("directory record without signature",
            patched(deflated, "nosig.zip", [](QByteArray& b) { b[centralPos(b, 0)] = 'X'; }), ZR_CORRUPT);
        row("name runs past the directory",
            patched(deflated, "longname.zip", [](QByteArray& b) { put16(b, centralPos(b, 0) + 28, 60000); }),
            ZR_CORRUPT);
        row("bzip2", infoZip("bzip2.zip", {"-Z", "bzip2"}, {"notes.txt"}), ZR_OK, ZR_NOTSUPPORTED);
        row("local header without signature",
            patched(deflated, "nolocal.zip", [](QByteArray& b) { b[int(le32(b, centralPos(b, 0) + 42))] = 'X'; }),
            ZR_CORRUPT);
        // The local header names the entry "dir/sub/file.bin", its record "dir".
        row("local name longer than the directory's",
            patched(crafted("localname.zip", "names", {"dir/sub/file.bin"}), "localname2.zip",
                    [](QByteArray& b) { put16(b, centralPos(b, 0) + 28, 3); }),
            ZR_CORRUPT);
        row("data past the directory",
            patched(deflated, "datapast.zip", [](QByteArray& b) { putField(b, 0, CompressedSize, 0x00ffffff); }),
            ZR_CORRUPT);
        row("broken deflate data",
            patched(deflated, "badflate.zip", [](QByteArray& b) { b[dataPos(b, 0)] = 0x07; }), ZR_OK, ZR_OK,
            ZR_FLATE);
        row("CRC-32 differs",
            patched(deflated, "crc.zip", [](QByteArray& b) { putField(b, 0, Crc, 0x12345678); }),
            ZR_OK, ZR_OK, ZR_MISMATCH);
        row("stream longer than its size",
            patched(deflated, "bigger.zip", [](QByteArray& b) { putField(b, 0, UncompressedSize, 1000); }),
            ZR_OK, ZR_OK, ZR_MISMATCH);
        row("stream shorter than its size",
            patched(deflated, "shorter.zip",
                    [](QByteArray& b) { putField(b, 0, UncompressedSize, field(b, 0, UncompressedSize) + 1); }),
            ZR_OK, ZR_OK, ZR_MISMATCH);
        row("stored data shorter than its size",
            patched(stored, "storedshort.zip",
                    [](QByteArray& b) { putField(b, 0, CompressedSize, field(b, 0, CompressedSize) - 10); }),
            ZR_OK, ZR_OK, ZR_MISMATCH);
        row("ZIP64 sizes",
            patched(deflated, "zip64.zip", [](QByteArray& b) { put32(b, centralPos(b, 0) + 24, 0xffffffff); }),
            ZR_NOTSUPPORTED);
        // The directory's own count of entries is capped (each is a file written and a name
        // matched at Install); the cap itself passes.
        row("entries at the cap", crowded("cap.zip", int(ZipMaxEntries)), ZR_OK);
        row("one entry past the cap", crowded("past-cap.zip", int(ZipMaxEntries) + 1), ZR_TOOMANY);

        // Bombs: a huge ratio, a declared size over the per-entry cap.
        writeFile(src + "/zeros.bin", QByteArray(20 * 1024 * 1024, '\0'));
        row("ratio", infoZip("ratio.zip", {"-9"}, {"zeros.bin"}), ZR_OK, ZR_OK, ZR_TOOBIG);
        // 600 MiB claimed of 3.2 MiB stored there: a plain ratio, over the per-entry cap.
        row("entry over the cap", patched(bigStored(), "huge.zip", [](QByteArray& b) {
                putField(b, 0, UncompressedSize, 600u << 20);
            }),
            ZR_OK, ZR_OK, ZR_TOOBIG);
    }

    void resultCodes()
    {
        QFETCH(QString, archive);
        QFETCH(int, openCode);
        QFETCH(int, selectCode);
        QFETCH(int, extractCode);
        QVERIFY(!archive.isEmpty());
        Archive zip(archive);
        QCOMPARE(zip.openCode, openCode);
        if (openCode != ZR_OK) {
            QVERIFY(!zip.h);
            QCOMPARE(testZipAll(QFile::encodeName(archive).constData()), openCode);
            return;
        }
        ZipEntry e;
        QCOMPARE(zip.select(0, &e), selectCode);
        if (selectCode != ZR_OK)
            return;
        const QString target = path("codes/" + QString(QTest::currentDataTag()));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), extractCode);
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), int(ZR_ARGS));
        // The handle stays usable after a failed entry.
        if (zip.count() > 1) {
            QCOMPARE(zip.select(1, &e), int(ZR_OK));
        }
    }

    // The total cap counts every entry unpacked through one handle: three entries that each
    // claim 400 MiB (in 3.2 MiB, a plain ratio) pass one by one until the third.
    void totalCap()
    {
        const QString archive = patched(bigStored(), "total.zip", [](QByteArray& b) {
            for (int i = 0; i < 3; ++i)
                putField(b, i, UncompressedSize, 400u << 20);
        });
        Archive zip(archive);
        QCOMPARE(zip.extract(0, path("total/0")), int(ZR_MISMATCH)); // its data is far shorter
        QCOMPARE(zip.extract(1, path("total/1")), int(ZR_MISMATCH));
        QCOMPARE(zip.extract(2, path("total/2")), int(ZR_TOOBIG));
    }

    // Failures of the file system around the reader.
    void targetsAndArchiveFile()
    {
        const QString deflated = zipped + "/deflated.zip";
        {
            Archive zip(deflated);
            writeFile(path("plainfile"), "x");
            QCOMPARE(zip.extract(0, path("plainfile/under/notes.txt")), int(ZR_NOFILE));
            if (QFileInfo::exists("/dev/full")) // every write fails there: no space
                QCOMPARE(zip.extract(0, "/dev/full"), int(ZR_WRITE));
        }

        // The archive shrinks after it was opened: reading the entry fails.
        const QString shrinking = path("shrinking.zip");
        QFile::copy(deflated, shrinking);
        Archive zip(shrinking);
        ZipEntry e;
        QCOMPARE(zip.select(2, &e), int(ZR_OK));
        QVERIFY(QFile::resize(shrinking, 100));
        QCOMPARE(unzipItem(zip.h, QFile::encodeName(path("shrunk/x")).constData(), &e), int(ZR_READ));

        // A FIFO is refused at once, not waited on.
        const QByteArray fifo = QFile::encodeName(path("fifo.zip"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        ZipHandle h = nullptr;
        QCOMPARE(openZip(&h, fifo.constData(), nullptr), int(ZR_NOFILE));
        QVERIFY(!h);
    }

    // A target file system without room for the entry (a 1 MiB tmpfs, where mounting is allowed).
    void diskFull()
    {
        const QString mnt = path("small-fs");
        QDir().mkpath(mnt);
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a small tmpfs here (needs root)");
        const QString archive = infoZip("two-mib.zip", {"-0"}, {"mixed.bin"});
        int rc;
        {
            Archive zip(archive);
            rc = zip.extract(0, mnt + "/mixed.bin");
        }
        ::umount(QFile::encodeName(mnt).constData());
        QCOMPARE(rc, int(ZR_DISKFULL));
    }

    // Without the password, or with a wrong one, the check byte stops the entry (one password
    // in 256 passes it by chance; then the data or its CRC-32 does not hold).
    void wrongPassword()
    {
        const QString archive = zipped + "/secret.zip";
        int checkByteStops = 0;
        for (const char* pw : {static_cast<const char*>(nullptr), "wrong", "Fw-s3cret", "fw-s3cre"}) {
            Archive zip(archive, pw);
            const int rc = zip.extract(0, path("secret/notes.txt"));
            QVERIFY2(rc == ZR_PASSWORD || rc == ZR_FLATE || rc == ZR_MISMATCH, qPrintable(QString::number(rc)));
            checkByteStops += rc == ZR_PASSWORD;
        }
        QVERIFY(checkByteStops > 0);
    }

    // The firmware pages' sequence: folders flattened, folder entries skipped, an existing
    // (read-only) file replaced.
    void flatExtraction()
    {
        const QString archive = zipped + "/tree.zip";
        const QString out = path("flat");
        QVERIFY(writeFile(out + "/one.txt", "old"));
        QFile::setPermissions(out + "/one.txt", QFile::ReadOwner);
        QCOMPARE(unzipAllFlat(QFile::encodeName(archive).constData(), QFile::encodeName(out).constData()),
                 int(ZR_OK));
        QCOMPARE(PlexaTest::readFile(out + "/one.txt"), QByteArray("one\n"));
        QCOMPARE(PlexaTest::readFile(out + "/two.bin"), PlexaTest::readFile(src + "/tree/a/b/two.bin"));
        QCOMPARE(PlexaTest::readFile(out + "/notes.txt"), PlexaTest::readFile(src + "/notes.txt"));
        QStringList made = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        made.sort();
        QCOMPARE(made, (QStringList{"notes.txt", "one.txt", "two.bin"}));
    }

    // Entries that land on one flat name: the folder holds the last one's file, and the names
    // they shared are told with how many landed on each (none for a refused archive).
    void flatNamesLandedOnTwice()
    {
        const QString archive =
            crafted("twice.zip", "names", {"app.bin", "boot.bin", "old/app.bin", "x/old/app.bin", "a/b.txt", "b.txt"});
        QVERIFY(!archive.isEmpty());
        const QString out = path("twice");
        std::vector<ZipSharedName> shared{{"left from before", 9}};
        QCOMPARE(unzipAllFlat(QFile::encodeName(archive).constData(), QFile::encodeName(out).constData(), &shared),
                 int(ZR_OK));
        QCOMPARE(PlexaTest::readFile(out + "/app.bin"), QByteArray("x/old/app.bin"));
        QStringList told;
        for (const ZipSharedName& name : shared)
            told << QString("%1 x%2").arg(QString::fromStdString(name.name)).arg(name.entries);
        told.sort();
        QCOMPARE(told, (QStringList{"app.bin x3", "b.txt x2"}));

        QCOMPARE(unzipAllFlat(QFile::encodeName(zipped + "/tree.zip").constData(), QFile::encodeName(out).constData(),
                              &shared),
                 int(ZR_OK));
        QVERIFY(shared.empty());
        const QString refused = crafted("twice-refused.zip", "names", {"app.bin", "old/app.bin", "../evil.txt"});
        QCOMPARE(unzipAllFlat(QFile::encodeName(refused).constData(), QFile::encodeName(out).constData(), &shared),
                 int(ZR_BADNAME));
        QVERIFY(shared.empty());
    }

    // A refused archive leaves the folder byte for byte as it was, even when good entries came
    // before the bad one, and nothing of the attempt stays beside it.
    void refusedArchiveLeavesTheFolderAsItWas_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("code");
        // Info-ZIP archives: a good entry, then one that unpacks far beyond its size.
        writeFile(src + "/zeros.bin", QByteArray(20 * 1024 * 1024, '\0'));
        QTest::newRow("bomb") << infoZip("bomb.zip", {"-9"}, {"notes.txt", "zeros.bin"}) << int(ZR_TOOBIG);
        const QString two = infoZip("two.zip", {}, {"notes.txt", "random.bin"});
        QTest::newRow("CRC mismatch")
            << patched(two, "two-crc.zip", [](QByteArray& b) { putField(b, 1, Crc, 0x12345678); })
            << int(ZR_MISMATCH);
        QTest::newRow("directory claims too much")
            << patched(two, "two-claims.zip", [](QByteArray& b) {
                   for (int i = 0; i < 2; ++i)
                       putField(b, i, UncompressedSize, 600u << 20);
               })
            << int(ZR_TOOBIG);
        QTest::newRow("name leaving the folder")
            << crafted("flat-bad.zip", "names", {"good.txt", "../evil.txt", "after.txt"}) << int(ZR_BADNAME);
        // A download cut short: the first half of a good archive, its directory missing.
        const QByteArray whole = PlexaTest::readFile(two);
        writeFile(zipped + "/two-half.zip", whole.left(whole.size() / 2));
        QTest::newRow("cut in half") << zipped + "/two-half.zip" << int(ZR_CORRUPT);
        QTest::newRow("more entries than the cap") << crowded("flat-crowded.zip", int(ZipMaxEntries) + 1)
                                                   << int(ZR_TOOMANY);
        // Files whose flat name would be the folder itself.
        QTest::newRow("entry named .") << crafted("flat-dot.zip", "names", {"good.txt", "."}) << int(ZR_BADNAME);
        QTest::newRow("entry named a/.") << crafted("flat-dot2.zip", "names", {"good.txt", "a/."}) << int(ZR_BADNAME);
        QTest::newRow("gzip member named a/") << crafted("flat-dir.gz", "gzipname", {"a/"}) << int(ZR_BADNAME);
        // A gzip member is counted against the caps on what it unpacks to.
        QCOMPARE(run("gzip", {"-9", "-k", "-f", src + "/zeros.bin"}).exitCode, 0);
        QTest::newRow("gzip bomb") << src + "/zeros.bin.gz" << int(ZR_TOOBIG);

        // The directory as its end record gives it: the records counted must fill the size
        // given, no more and no fewer. `unzip -t` refuses the counts, and warns of the size.
        auto counted = [&](const char* name, quint16 count) {
            return patched(two, name, [count](QByteArray& b) {
                put16(b, endRecordPos(b) + 8, count);
                put16(b, endRecordPos(b) + 10, count);
            });
        };
        QTest::newRow("counted one short") << counted("two-counted-1.zip", 1) << int(ZR_CORRUPT);
        QTest::newRow("counted none") << counted("two-counted-0.zip", 0) << int(ZR_CORRUPT);
        QTest::newRow("counted one more") << counted("two-counted-3.zip", 3) << int(ZR_CORRUPT);
        QTest::newRow("directory sized past its records") << patched(two, "two-sized.zip", [](QByteArray& b) {
            const int end = endRecordPos(b);
            b.insert(end, QByteArray(46, '\0'));
            put32(b, end + 46 + 12, le32(b, end + 46 + 12) + 46);
        }) << int(ZR_CORRUPT);

        // The second entry's local header unlike its record, field by field. `unzip -t` reads
        // the data by the local header (a bad CRC, bad data) and warns of a name.
        auto local = [&](const char* name, const QString& archive, int index, LocalPatch patch) {
            return patched(archive, name,
                           [index, patch](QByteArray& b) { patch(b, int(le32(b, centralPos(b, index) + 42))); });
        };
        QTest::newRow("local name differs")
            << local("local-name.zip", two, 1, [](QByteArray& b, int at) { b[at + 30] = 'R'; }) << int(ZR_CORRUPT);
        QTest::newRow("local method differs") << local("local-method.zip", two, 1, [](QByteArray& b, int at) {
            put16(b, at + 8, le16(b, at + 8) == 8 ? 0 : 8);
        }) << int(ZR_CORRUPT);
        QTest::newRow("local CRC-32 differs")
            << local("local-crc.zip", two, 1, [](QByteArray& b, int at) { put32(b, at + 14, le32(b, at + 14) ^ 1); })
            << int(ZR_CORRUPT);
        QTest::newRow("local compressed size differs")
            << local("local-csize.zip", two, 1, [](QByteArray& b, int at) { put32(b, at + 18, le32(b, at + 18) + 1); })
            << int(ZR_CORRUPT);
        QTest::newRow("local size differs")
            << local("local-usize.zip", two, 1, [](QByteArray& b, int at) { put32(b, at + 22, le32(b, at + 22) - 1); })
            << int(ZR_CORRUPT);
        // An entry that defers its CRC-32 and sizes defers nothing else.
        const QString deferred = crafted("deferred.zip", "stream");
        QTest::newRow("deferred, local name differs")
            << local("deferred-name.zip", deferred, 1, [](QByteArray& b, int at) { b[at + 30] = 'S'; })
            << int(ZR_CORRUPT);
        QTest::newRow("deferred, local method differs")
            << local("deferred-method.zip", deferred, 1, [](QByteArray& b, int at) { put16(b, at + 8, 8); })
            << int(ZR_CORRUPT);
        // An entry's data must end where its record says: ten bytes more stand in the last
        // entry's compressed size (and before the directory), after its stored bytes or after the
        // end of its deflate stream.
        auto slack = [&](const char* name, const QString& archive) {
            return patched(archive, name, [](QByteArray& b) {
                const int end = endRecordPos(b);
                const int directory = int(le32(b, end + 16));
                const int last = le16(b, end + 10) - 1;
                putField(b, last, CompressedSize, field(b, last, CompressedSize) + 10);
                b.insert(directory, QByteArray(10, 'x'));
                put32(b, end + 10 + 16, quint32(directory + 10));
            });
        };
        QTest::newRow("stored entry longer than its size")
            << slack("slack-stored.zip", infoZip("one-stored.zip", {"-0"}, {"notes.txt", "random.bin"}))
            << int(ZR_MISMATCH);
        QTest::newRow("bytes after an entry's deflate stream")
            << slack("slack-deflated.zip", infoZip("one-deflated.zip", {"-9"}, {"random.bin", "notes.txt"}))
            << int(ZR_MISMATCH);
        // Two records of one name and the same bytes, both pointed at the first local header: one
        // entry's bytes unpacked twice (the stuff of overlapping bombs).
        QTest::newRow("two records, one local header") << patched(crafted("twins.zip", "twins"), "twins-overlap.zip",
                                                                  [](QByteArray& b) {
                                                                      put32(b, centralPos(b, 1) + 42, 0);
                                                                  })
                                                       << int(ZR_CORRUPT);
    }

    void refusedArchiveLeavesTheFolderAsItWas()
    {
        QFETCH(QString, archive);
        QFETCH(int, code);
        QVERIFY(!archive.isEmpty());
        const QString parent = path("refused/" + QString(QTest::currentDataTag()));
        const QString out = parent + "/pkg";
        QVERIFY(writeFile(out + "/notes.txt", "an earlier unpack"));
        QVERIFY(writeFile(out + "/kept.bin", randomBytes(3000, 9)));
        const auto snapshot = [&] {
            QMap<QString, QByteArray> files;
            for (const QString& name : QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                files.insert(name, QByteArray());
            for (const QString& name : QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                files.insert("pkg/" + name, PlexaTest::readFile(out + "/" + name));
            return files;
        };
        const QMap<QString, QByteArray> before = snapshot();
        // The check a download makes before it keeps a package finds the same fault, and writes nothing.
        QCOMPARE(testZipAll(QFile::encodeName(archive).constData()), code);
        QCOMPARE(testZipAll(QFile::encodeName(archive).constData(), ZipExtent::WholeFile), code);
        QCOMPARE(snapshot(), before);
        QCOMPARE(unzipAllFlat(QFile::encodeName(archive).constData(), QFile::encodeName(out).constData()), code);
        QCOMPARE(snapshot(), before);
        QVERIFY(!QFile::exists(path("evil.txt")) && !QFile::exists(path("refused/evil.txt")));
    }

    // The check a download makes before it keeps a package: the archive must be the whole file.
    // A stub in front (with its offsets left or adjusted), bytes after the end record, a comment
    // the file cuts short, and a transfer cut just after an archive the package stores whole all
    // pass as Install reads them, and unpack there as before. Zero bytes after a ZIP archive's end
    // record or a gzip member's trailer are a writer's padding as far as a writer pads (to a block
    // of 512 bytes, 4 KiB, 10 KiB), both ways for gzip; past that (900 MiB of them, sparse, checked
    // without reading them) or with a byte among them that is not zero they are no padding.
    void wholeFile_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("asUnpacked");
        QTest::addColumn<int>("wholeFile");
        const QString whole = infoZip("whole.zip", {"-r"}, {"tree", "notes.txt"});
        const QByteArray bytes = PlexaTest::readFile(whole);
        auto made = [this](const QString& name, const QByteArray& content) {
            return writeFile(zipped + "/" + name, content) ? zipped + "/" + name : QString();
        };
        QByteArray stub = randomBytes(5000, 12);
        stub.prepend("\x7f" "ELF");

        QTest::newRow("whole") << whole << int(ZR_OK) << int(ZR_OK);
        // What a local header may hold unlike its record: the UTF-8 flag alone (the name's bytes
        // are the same; `unzip -t` warns and goes on), and, where it defers them, any CRC-32 and
        // sizes (Info-ZIP leaves the size there, others zeros).
        auto localPatched = [&](const char* name, const QString& archive, LocalPatch patch) {
            return patched(archive, name, [patch](QByteArray& b) { patch(b, int(le32(b, centralPos(b, 0) + 42))); });
        };
        QTest::newRow("local UTF-8 flag only") << localPatched("whole-utf8.zip", whole, [](QByteArray& b, int at) {
            put16(b, at + 6, le16(b, at + 6) | 0x800);
        }) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("deferred, local CRC-32 and sizes unlike")
            << localPatched("whole-deferred.zip", crafted("deferred.zip", "stream"), [](QByteArray& b, int at) {
                   for (int field = 14; field <= 22; field += 4)
                       put32(b, at + field, 0x01020304);
               })
            << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("empty") << crafted("whole-empty.zip", "empty") << int(ZR_OK) << int(ZR_OK);
        QByteArray commented = bytes;
        const QByteArray comment = "Firmware package 1.2, built for the units of 2021.";
        put16(commented, endRecordPos(commented) + 20, quint16(comment.size()));
        commented += comment;
        QTest::newRow("comment ending the file") << made("whole-comment.zip", commented) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("comment cut short") << made("whole-comment-cut.zip", commented.chopped(10)) << int(ZR_OK)
                                           << int(ZR_CORRUPT);
        QTest::newRow("bytes after the end record")
            << made("whole-after.zip", bytes + "more bytes of the transfer") << int(ZR_OK) << int(ZR_CORRUPT);
        // Zero bytes after the end record are a writer's padding (bsdtar fills its last 10 KiB
        // block so), after a comment too; any other byte among them is not.
        const QByteArray padded = PlexaTest::readFile(bsdtar("whole-bsdtar.zip", {"tree", "notes.txt"}));
        QVERIFY(padded.size() % 10240 == 0 && endRecordPos(padded) + 22 < padded.size());
        QTest::newRow("bsdtar, padded") << zipped + "/whole-bsdtar.zip" << int(ZR_OK) << int(ZR_OK);
        QByteArray dirty = padded;
        dirty[dirty.size() - 100] = '\x01';
        QTest::newRow("bsdtar, a byte of its padding not zero")
            << made("whole-bsdtar-dirty.zip", dirty) << int(ZR_OK) << int(ZR_CORRUPT);
        QTest::newRow("comment, then zero bytes")
            << made("whole-comment-zeros.zip", commented + QByteArray(int(ZipMaxPaddingBytes), '\0')) << int(ZR_OK)
            << int(ZR_OK);
        // More zero bytes than a writer pads, the end record found before them as Install reads it.
        QTest::newRow("comment, then more zero bytes than a block")
            << made("whole-comment-many-zeros.zip", commented + QByteArray(70000, '\0')) << int(ZR_OK)
            << int(ZR_CORRUPT);
        // Real archives padded to a block, and past it.
        auto padTo = [&](const QString& archive, const QString& name, qint64 size, char last = '\0') {
            const QString out = zipped + "/" + name;
            QFile::remove(out);
            if (!QFile::copy(archive, out) || !QFile::resize(out, size))
                return QString();
            if (last != '\0') {
                QFile f(out);
                if (!f.open(QIODevice::ReadWrite) || !f.seek(size - 1) || f.write(&last, 1) != 1)
                    return QString();
            }
            return out;
        };
        auto toBlock = [](qint64 size, qint64 block) { return (size + block - 1) / block * block; };
        const qint64 wholeSize = bytes.size();
        QVERIFY(wholeSize % 512 != 0);
        const qint64 pastBound = wholeSize + qint64(ZipMaxPaddingBytes) + 1;
        const qint64 huge = wholeSize + 900ll * 1024 * 1024;
        QTest::newRow("Info-ZIP, padded to 512 bytes")
            << padTo(whole, "whole-512.zip", toBlock(wholeSize, 512)) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("Info-ZIP, padded to 10 KiB")
            << padTo(whole, "whole-10k.zip", toBlock(wholeSize, 10240)) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("Info-ZIP, zero bytes past a block")
            << padTo(whole, "whole-past.zip", pastBound) << int(ZR_OK) << int(ZR_CORRUPT);
        QTest::newRow("Info-ZIP, 900 MiB of zero bytes")
            << padTo(whole, "whole-huge.zip", huge) << int(ZR_CORRUPT) << int(ZR_CORRUPT);
        QTest::newRow("Info-ZIP, padded to 512 bytes, last byte not zero")
            << padTo(whole, "whole-512-dirty.zip", toBlock(wholeSize, 512), '\x01') << int(ZR_OK) << int(ZR_CORRUPT);
        QTest::newRow("stub in front") << made("whole-stub.zip", stub + bytes) << int(ZR_OK) << int(ZR_CORRUPT);
        const QString adjusted = made("whole-stub-adjusted.zip", stub + bytes);
        QCOMPARE(run("zip", {"-q", "-A", adjusted}).exitCode, 0);
        QTest::newRow("stub in front, offsets adjusted") << adjusted << int(ZR_OK) << int(ZR_CORRUPT);
        QTest::newRow("empty archive after bytes")
            << made("whole-empty-after.zip", stub + PlexaTest::readFile(zipped + "/whole-empty.zip")) << int(ZR_OK)
            << int(ZR_CORRUPT);
        // `zip -0` stores an archive inside the package whole: cut just after it, the part kept
        // is that archive with the package's local header in front.
        QVERIFY(writeFile(src + "/inner.zip", bytes));
        const QByteArray outer = PlexaTest::readFile(infoZip("outer.zip", {"-0"}, {"inner.zip", "notes.txt"}));
        QVERIFY(outer.indexOf(bytes) > 0);
        QTest::newRow("cut just after an archive stored inside")
            << made("outer-cut.zip", outer.left(outer.indexOf(bytes) + bytes.size())) << int(ZR_OK)
            << int(ZR_CORRUPT);
        QVERIFY(QFile::copy(src + "/notes.txt", path("whole-notes.txt")));
        QCOMPARE(run("gzip", {"-f", path("whole-notes.txt")}).exitCode, 0);
        const QString gz = path("whole-notes.txt.gz");
        QTest::newRow("gzip member") << gz << int(ZR_OK) << int(ZR_OK);
        const qint64 gzSize = QFileInfo(gz).size();
        QVERIFY(gzSize % 512 != 0);
        QTest::newRow("gzip, padded to 512 bytes")
            << padTo(gz, "padded-512.gz", toBlock(gzSize, 512)) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("gzip, padded to 10 KiB")
            << padTo(gz, "padded-10k.gz", toBlock(gzSize, 10240)) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("gzip, padded to a whole block more")
            << padTo(gz, "padded-block.gz", gzSize + qint64(ZipMaxPaddingBytes)) << int(ZR_OK) << int(ZR_OK);
        QTest::newRow("gzip, zero bytes past a block")
            << padTo(gz, "padded-past.gz", gzSize + qint64(ZipMaxPaddingBytes) + 1) << int(ZR_MISMATCH)
            << int(ZR_MISMATCH);
        QTest::newRow("gzip, 900 MiB of zero bytes")
            << padTo(gz, "padded-huge.gz", gzSize + 900ll * 1024 * 1024) << int(ZR_MISMATCH) << int(ZR_MISMATCH);
        QTest::newRow("gzip, padded to 512 bytes, last byte not zero")
            << padTo(gz, "padded-512-dirty.gz", toBlock(gzSize, 512), '\x01') << int(ZR_MISMATCH)
            << int(ZR_MISMATCH);
    }

    void wholeFile()
    {
        QFETCH(QString, archive);
        QFETCH(int, asUnpacked);
        QFETCH(int, wholeFile);
        QVERIFY(!archive.isEmpty());
        const QByteArray name = QFile::encodeName(archive);
        QCOMPARE(testZipAll(name.constData()), asUnpacked);
        QCOMPARE(testZipAll(name.constData(), ZipExtent::AsUnpacked), asUnpacked);
        QCOMPARE(testZipAll(name.constData(), ZipExtent::WholeFile), wholeFile);
        QVERIFY(QDir().mkpath(path("whole")));
        const QString out = path("whole/" + QString(QTest::currentDataTag()));
        QCOMPARE(unzipAllFlat(name.constData(), QFile::encodeName(out).constData()), asUnpacked);
    }

    // A package cut anywhere, as a transfer cut short leaves it: every cut of a real gzip member
    // and of a real Info-ZIP archive is refused with a code the download tells as "incomplete or
    // damaged", by the download's check and as Install reads it, never as whole or as too big (a
    // cut gzip file ends in eight bytes that announce whatever size they happen to spell).
    void everyCutIsDamaged_data()
    {
        QTest::addColumn<QString>("archive");
        QByteArray text;
        for (int i = 0; i < 90; ++i)
            text += "register " + QByteArray::number(i) + " = default\n";
        QVERIFY(writeFile(src + "/cut/fw.bin", text + randomBytes(800, 31) + QByteArray(300, char(0xff))));
        QVERIFY(writeFile(src + "/cut/readme.txt", "Firmware for the unit.\n"));
        QCOMPARE(run("gzip", {"-9", "-N", "-k", "-f", src + "/cut/fw.bin"}).exitCode, 0);
        QTest::newRow("gzip") << src + "/cut/fw.bin.gz";
        QTest::newRow("zip") << infoZip("cut.zip", {}, {"cut/fw.bin", "cut/readme.txt"});
    }

    void everyCutIsDamaged()
    {
        QFETCH(QString, archive);
        QVERIFY(!archive.isEmpty());
        const QByteArray whole = PlexaTest::readFile(archive);
        const QString cutPath = path("cut-" + QString(QTest::currentDataTag()));
        const QByteArray cutName = QFile::encodeName(cutPath);
        QVERIFY(writeFile(cutPath, whole));
        QCOMPARE(testZipAll(cutName.constData(), ZipExtent::WholeFile), int(ZR_OK));
        const QList<int> damaged{ZR_CORRUPT, ZR_READ, ZR_FLATE, ZR_MISMATCH, ZR_NOTFOUND, ZR_SEEK};
        QStringList wrong;
        for (int cut = whole.size() - 1; cut >= 0; --cut) {
            QVERIFY(QFile::resize(cutPath, cut));
            for (const ZipExtent extent : {ZipExtent::AsUnpacked, ZipExtent::WholeFile}) {
                const int rc = testZipAll(cutName.constData(), extent);
                if (!damaged.contains(rc))
                    wrong << QStringLiteral("%1 bytes: %2").arg(cut).arg(rc);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 checks, first: %3")
                                                 .arg(wrong.size())
                                                 .arg(2 * whole.size())
                                                 .arg(wrong.mid(0, 8).join(QStringLiteral(", ")))));
    }

    // A single gzip member stands for an archive of one entry, named by the member or by the
    // file.
    void gzipMember()
    {
        QDir().mkpath(path("gz"));
        for (const bool keepName : {true, false}) {
            const QString plain = path(keepName ? "gz/named.bin" : "gz/anon.bin");
            const QString gz = plain + ".gz";
            QVERIFY(QFile::copy(src + "/mixed.bin", plain));
            QCOMPARE(run("gzip", {keepName ? "-fN" : "-fn", plain}).exitCode, 0);
            Archive zip(gz);
            QCOMPARE(zip.openCode, int(ZR_OK));
            QCOMPARE(zip.count(), 1);
            ZipEntry e;
            QCOMPARE(zip.select(0, &e), int(ZR_OK));
            QCOMPARE(QString::fromUtf8(e.name), keepName ? "named.bin" : "anon.bin");
            const QString target = path("gz/out.bin");
            QCOMPARE(unzipItem(zip.h, QFile::encodeName(target).constData(), &e), int(ZR_OK));
            QCOMPARE(PlexaTest::readFile(target), run("gzip", {"-dc", gz}).out);
        }

        const QString gz = path("gz/named.bin.gz");
        Archive broken(patched(gz, "bad-crc.gz", [](QByteArray& b) { b[b.size() - 8] = char(b[b.size() - 8] ^ 1); }));
        QCOMPARE(broken.extract(0, path("gz/x")), int(ZR_MISMATCH));
        const QByteArray member = PlexaTest::readFile(gz);
        const QString two = zipped + "/two-members.gz";
        writeFile(two, member + member);
        Archive twoMembers(two);
        QCOMPARE(twoMembers.extract(0, path("gz/y")), int(ZR_NOTSUPPORTED)); // a form of its own
        writeFile(zipped + "/member-then-bytes.gz", member + "more bytes of the transfer");
        Archive memberThenBytes(zipped + "/member-then-bytes.gz");
        QCOMPARE(memberThenBytes.extract(0, path("gz/z")), int(ZR_MISMATCH));
        // Padding after the trailer is no part of the member: its data ends where its stream does.
        writeFile(zipped + "/member-then-zeros.gz", member + QByteArray(300, '\0'));
        Archive memberThenZeros(zipped + "/member-then-zeros.gz");
        ZipEntry padded;
        QCOMPARE(memberThenZeros.select(0, &padded), int(ZR_OK));
        QCOMPARE(padded.compressedSize, quint32(member.size() - 8 - 10 - QByteArray("named.bin").size() - 1));
        QCOMPARE(unzipItem(memberThenZeros.h, QFile::encodeName(path("gz/padded")).constData(), &padded), int(ZR_OK));
        QCOMPARE(PlexaTest::readFile(path("gz/padded")), PlexaTest::readFile(src + "/mixed.bin"));
        Archive hostile(patched(gz, "hostile.gz", [](QByteArray& b) { b.replace(10, 9, "../n.bin\0", 9); }));
        ZipEntry e;
        QCOMPARE(hostile.select(0, &e), int(ZR_BADNAME));
    }

    // A gzip member's stored name is read as a ZIP entry's: "\" separates folders only in a name
    // made under MS-DOS (the header's operating system 0) that holds no "/", and is a character of
    // the name under any other system, as `gzip -dN` writes a member gzip stored on Linux (its
    // header naming Unix). Members by gzip itself, some patched to name MS-DOS; a name gzip never
    // stores (one with a "/") crafted.
    void gzipNames_data()
    {
        QTest::addColumn<QString>("gz");
        QTest::addColumn<QString>("selected"); // the name getZipItem gives
        QTest::addColumn<QString>("flat");     // the file the flat unpack writes; empty: refused
        QTest::addColumn<bool>("asGzip");      // `gzip -dN` writes that file too
        int made = 0;
        // The gzip file `gzip <option>` makes of a file named `name`, its operating system then set
        // to `system`.
        auto gzip = [&](const QString& name, const QString& option, char system) {
            const QString dir = path(QStringLiteral("gznames/%1").arg(++made));
            writeFile(dir + "/" + name, "member named " + QFile::encodeName(name) + "\n");
            if (run("gzip", {option, name}, dir).exitCode != 0)
                return QString();
            return patched(dir + "/" + name + ".gz", QStringLiteral("gznames-%1.gz").arg(made),
                           [system](QByteArray& b) { b[9] = system; });
        };
        QTest::newRow("Unix, a name ending in a backslash") << gzip("FW.bi\\", "-N", 3) << "FW.bi\\" << "FW.bi\\"
                                                            << true;
        QTest::newRow("Unix, a backslash inside") << gzip("a\\b.bin", "-N", 3) << "a\\b.bin" << "a\\b.bin" << true;
        // Named as a folder: refused as the gzip member named "a/" is.
        QTest::newRow("MS-DOS, a name ending in a backslash") << gzip("FW.bi\\", "-N", 0) << "FW.bi/" << "" << false;
        QTest::newRow("MS-DOS, a backslash inside") << gzip("a\\b.bin", "-N", 0) << "a/b.bin" << "b.bin" << false;
        QTest::newRow("MS-DOS, a backslash beside a slash")
            << patched(crafted("gznames-slash.gz", "gzipname", {"x/a\\b.bin"}), "gznames-slash-dos.gz",
                       [](QByteArray& b) { b[9] = 0; })
            << "x/a\\b.bin" << "a\\b.bin" << true;
        // No name stored: the gzip file's own, a name of this system whatever the member's.
        const QString unnamed = gzip("a\\b.bin", "-n", 0);
        const QString own = zipped + "/a\\b.bin.gz";
        QVERIFY(QFile::rename(unnamed, own));
        QTest::newRow("MS-DOS, no name stored") << own << "a\\b.bin" << "a\\b.bin" << true;
    }
    void gzipNames()
    {
        QFETCH(QString, gz);
        QFETCH(QString, selected);
        QFETCH(QString, flat);
        QFETCH(bool, asGzip);
        QVERIFY(QFileInfo::exists(gz));
        const QByteArray member = run("gzip", {"-dc", gz}).out;
        QVERIFY(!member.isEmpty());
        Archive zip(gz);
        ZipEntry e;
        QCOMPARE(zip.select(0, &e), int(ZR_OK));
        QCOMPARE(QString::fromUtf8(e.name), selected);

        const QString out = gz + "-flat";
        const int rc = unzipAllFlat(QFile::encodeName(gz).constData(), QFile::encodeName(out).constData());
        QCOMPARE(rc, flat.isEmpty() ? int(ZR_BADNAME) : int(ZR_OK));
        const QMap<QString, QByteArray> written = flat.isEmpty() ? QMap<QString, QByteArray>()
                                                                 : QMap<QString, QByteArray>{{flat, member}};
        QCOMPARE(filesUnder(out), written);
        if (!asGzip)
            return;
        // gzip's own reading, its stored name taken (a copy under another file name) or, with
        // none stored, the file's.
        const QString by = gz + "-gunzip";
        QVERIFY(QDir().mkpath(by));
        const bool named = PlexaTest::readFile(gz).at(3) & 0x08;
        const QString copy = named ? QStringLiteral("member.gz") : QFileInfo(gz).fileName();
        QVERIFY(QFile::copy(gz, by + "/" + copy));
        QCOMPARE(run("gzip", {"-dN", copy}, by).exitCode, 0);
        QCOMPARE(filesUnder(by), written);
    }

    // A gzip header's fields are read a block at a time, with their caps: a comment, which gzip
    // reads past, may fill most of the file (read a byte a call, a 20 MB one took 41 s to check
    // and again to unpack). Members `gzip -N` made, an extra field and a comment patched in as
    // other writers put them, checked by `gzip -t` and written as `gzip -dN` writes them; the
    // reads counted, each run within a read for every KiB of the file.
    void gzipHeaderFieldsReadInBlocks_data()
    {
        QTest::addColumn<QString>("gz");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("gzipTakesIt"); // `gzip -t` passes it
        const QString dir = path("fields");
        QVERIFY(writeFile(dir + "/fw.bin", PlexaTest::readFile(src + "/notes.txt") + randomBytes(40000, 51)));
        QCOMPARE(run("gzip", {"-N", "-k", "fw.bin"}, dir).exitCode, 0);
        const QByteArray member = PlexaTest::readFile(dir + "/fw.bin.gz");
        QByteArray text;
        while (text.size() < 2 * 1024 * 1024)
            text += "Release 2.4: faster boot, fixed audio dropouts on input 3. ";
        auto row = [&](const char* name, const QByteArray& bytes, int code, bool gzipTakesIt) {
            const QString gz = dir + "/" + QString(name).replace(' ', '-') + ".gz";
            QVERIFY(writeFile(gz, bytes));
            QTest::newRow(name) << gz << code << gzipTakesIt;
        };
        row("a comment of 2 MiB", withHeaderFields(member, {}, text), ZR_OK, true);
        row("an extra field of 65,535 bytes and a comment",
            withHeaderFields(member, randomBytes(65536, 52).left(65535), text.left(300000)), ZR_OK, true);
        // Caps: a comment runs to the end of the file at most; a stored name holds 65,535 bytes.
        row("a comment without its end", withHeaderFields(member, {}, text).left(10 + 7 + text.size()),
            ZR_CORRUPT, false);
        QByteArray longName = member.left(10) + QByteArray(70000, 'n') + member.mid(member.indexOf('\0', 10));
        row("a stored name past 65,535 bytes", longName, ZR_CORRUPT, true);
    }

    void gzipHeaderFieldsReadInBlocks()
    {
        QFETCH(QString, gz);
        QFETCH(int, code);
        QFETCH(bool, gzipTakesIt);
        QCOMPARE(run("gzip", {"-t", gz}).exitCode == 0, gzipTakesIt);
        const QByteArray name = QFile::encodeName(gz);
        const QString out = gz + "-flat";
        const quint64 bound = quint64(QFileInfo(gz).size()) / 1024 + 16;
        ReadCounter counter;
        QCOMPARE(testZipAll(name.constData(), ZipExtent::WholeFile), code);
        const quint64 checked = counter.count();
        QCOMPARE(unzipAllFlat(name.constData(), QFile::encodeName(out).constData()), code);
        const quint64 unpacked = counter.count() - checked;
        QVERIFY2(checked <= bound && unpacked <= bound,
                 qPrintable(QStringLiteral("%1 reads to check, %2 to unpack, %3 bytes").arg(checked).arg(unpacked)
                                .arg(QFileInfo(gz).size())));
        if (code != ZR_OK) {
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        const QString by = gz + "-gunzip";
        QVERIFY(QDir().mkpath(by));
        QVERIFY(QFile::copy(gz, by + "/member.gz"));
        QCOMPARE(run("gzip", {"-dN", "member.gz"}, by).exitCode, 0);
        QCOMPARE(filesUnder(out), filesUnder(by));
        QCOMPARE(entriesOf(out), QStringList{"fw.bin"});
    }

    // A member that stores no name (as GNU tar's -z and `gzip -n` write it, or gzip reading its
    // standard input) is named by its file, as `gzip -d` and `gzip -dN` name the file they write:
    // the ending gzip knows taken off in any letter case, ".tgz" and ".taz" made ".tar". Where gzip
    // knows no ending and refuses the file, the file's whole name is taken.
    void gzipUnnamedMemberNamedAsGzipDoes_data()
    {
        QTest::addColumn<QString>("file");    // the gzip file's name
        QTest::addColumn<QString>("written"); // the file the unpack writes
        QTest::addColumn<bool>("asGzip");     // gzip -d writes that file too; otherwise it refuses
        const QList<std::tuple<const char*, const char*, bool>> rows{
            {"Firmware.gz", "Firmware", true},       {"Firmware.GZ", "Firmware", true},
            {"Firmware.Gz", "Firmware", true},       {"Firmware-gz", "Firmware", true},
            {"Firmware-GZ", "Firmware", true},       {"Firmware.z", "Firmware", true},
            {"Firmware.Z", "Firmware", true},        {"Firmware-z", "Firmware", true},
            {"Firmware_z", "Firmware", true},        {"Firmware_Z", "Firmware", true},
            {"Firmware._z", "Firmware.", true},      {"Firmware.tgz", "Firmware.tar", true},
            {"Firmware.taz", "Firmware.tar", true},  {"Firmware.TGZ", "Firmware.tar", true},
            {"Firmware.tGz", "Firmware.tar", true},  {"Firmware.TAZ", "Firmware.tar", true},
            {"fw.bin.gz.gz", "fw.bin.gz", true},     {"Firmware.taz.gz", "Firmware.taz", true},
            {"Firmware.bin", "Firmware.bin", false}, {"Firmware_gz", "Firmware_gz", false},
            {"Firmware.xgz", "Firmware.xgz", false}, {".gz", ".gz", false}};
        for (const auto& r : rows) {
            const QString file = std::get<0>(r);
            const QString gz = path("unnamed/" + file + "/" + file);
            QVERIFY(QDir().mkpath(QFileInfo(gz).path()));
            QCOMPARE(run("sh", {"-c", "gzip -n -c notes.txt > '" + gz + "'"}, src).exitCode, 0);
            QTest::newRow(qPrintable("gzip -n, " + file)) << gz << QString(std::get<1>(r)) << std::get<2>(r);
        }
        const QString tgz = path("unnamed/tar/pkg.tgz");
        QVERIFY(QDir().mkpath(QFileInfo(tgz).path()));
        QCOMPARE(run("tar", {"-czf", tgz, "notes.txt", "random.bin"}, src).exitCode, 0);
        QTest::newRow("GNU tar -z, pkg.tgz") << tgz << "pkg.tar" << true;
    }

    void gzipUnnamedMemberNamedAsGzipDoes()
    {
        QFETCH(QString, file);
        QFETCH(QString, written);
        QFETCH(bool, asGzip);
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(!(PlexaTest::readFile(file).at(3) & 0x08)); // no name stored
        const QByteArray member = run("gzip", {"-dc", file}).out;
        QVERIFY(!member.isEmpty());
        const QString out = file + "-flat";
        QCOMPARE(unzipAllFlat(QFile::encodeName(file).constData(), QFile::encodeName(out).constData()), int(ZR_OK));
        const QMap<QString, QByteArray> expected{{written, member}};
        QCOMPARE(filesUnder(out), expected);
        Archive zip(file);
        ZipEntry e;
        QCOMPARE(zip.select(0, &e), int(ZR_OK));
        QCOMPARE(QString::fromUtf8(e.name), written);
        // gzip's own reading, of a copy of the file alone in a folder.
        for (const QString& option : {QStringLiteral("-d"), QStringLiteral("-dN")}) {
            const QString by = file + "-gzip" + option;
            const QString copy = QFileInfo(file).fileName();
            QVERIFY(QDir().mkpath(by));
            QVERIFY(QFile::copy(file, by + "/" + copy));
            const int exitCode = run("gzip", {option, "--", copy}, by).exitCode;
            if (asGzip) {
                QCOMPARE(exitCode, 0);
                QCOMPARE(filesUnder(by), expected);
            } else {
                QVERIFY(exitCode != 0); // "unknown suffix -- ignored", the file left as it was
                QCOMPARE(entriesOf(by), QStringList{copy});
            }
        }
    }

    // The longest path the unpack writes (ZipMaxPath bytes with the terminator) is counted where the
    // file ends up: the folder it is given and the entry's name, whatever folder the program was
    // started from, or the folder the caller moves the files into from a deeper work folder. A name
    // that fits passes from "/" and from a deep folder alike, and through the work folder; one byte
    // more is refused as too long, the entry named, before anything is written. The check, given no
    // folder, counts the name alone; given the unpack's landing, it refuses what the unpack refuses.
    // A member `gzip -N` named, and an entry by Info-ZIP in a folder of the archive (flattened, only
    // its last component counts).
    void nameLimitCountedWhereWritten_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("stored"); // the entry's name in the archive
        QTest::addColumn<int>("over");       // bytes by which folder, "/" and name pass 259
        const QString dir = path("limit");
        // As long as a folder under the test's own (a long TMPDIR too) leaves room for.
        const int room = ZipMaxPath - 1 - 1 - QFile::encodeName(dir + "/into").size() - 1 - 8;
        if (room < 20)
            QSKIP("the test's folder leaves no room for a name under the limit");
        const QString name = QString(qMin(190, room - 4), 'n') + ".bin";
        QVERIFY(writeFile(dir + "/fw/" + name, "firmware image\n"));
        QCOMPARE(run("gzip", {"-N", "-k", name}, dir + "/fw").exitCode, 0);
        const QString gz = dir + "/fw/" + name + ".gz";
        const QString zip = dir + "/long.zip";
        QCOMPARE(run("zip", {"-q", zip, "fw/" + name}, dir).exitCode, 0);
        for (const int over : {-1, 0, 1}) {
            QTest::newRow(qPrintable(QStringLiteral("gzip -N, %1").arg(over))) << gz << name << over;
            QTest::newRow(qPrintable(QStringLiteral("Info-ZIP, %1").arg(over))) << zip << "fw/" + name << over;
        }
    }

    void nameLimitCountedWhereWritten()
    {
        QFETCH(QString, archive);
        QFETCH(QString, stored);
        QFETCH(int, over);
        const QByteArray archiveName = QFile::encodeName(archive);
        const int nameBytes = QFileInfo(stored).fileName().toUtf8().size();
        // A folder whose path, "/" and the name come to 259 + `over` bytes.
        const QString parent = path("limit/into");
        QVERIFY(QDir().mkpath(parent));
        const int padding = (ZipMaxPath - 1 + over) - nameBytes - 1 - (parent.toUtf8().size() + 1);
        QVERIFY(padding > 0);
        const QString folder = parent + "/" + QString(padding, 'f');
        QCOMPARE(folder.toUtf8().size() + 1 + nameBytes, ZipMaxPath - 1 + over);
        // A deep folder to start from: with it, the path is far past the limit.
        QString deep = path("limit/deep");
        while (deep.size() < 600)
            deep += "/" + QString(60, 'd');
        QVERIFY(QDir().mkpath(deep));
        const QString before = QDir::currentPath();
        const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
        for (const QString& start : {QStringLiteral("/"), deep}) {
            QVERIFY(QDir::setCurrent(start));
            ZipFault fault;
            QCOMPARE(testZipAll(archiveName.constData(), ZipExtent::WholeFile, &fault), int(ZR_OK));
            ZipLanding landing;
            landing.folder = QFile::encodeName(folder).toStdString();
            QCOMPARE(testZipAll(archiveName.constData(), ZipExtent::WholeFile, &fault, &landing),
                     over <= 0 ? int(ZR_OK) : int(ZR_NAMETOOLONG));
            const int rc = unzipAllFlat(archiveName.constData(), QFile::encodeName(folder).constData(), nullptr, &fault);
            if (over <= 0) {
                QCOMPARE(rc, int(ZR_OK));
                QCOMPARE(entriesOf(folder), QStringList{QFileInfo(stored).fileName()});
                QVERIFY(QDir(folder).removeRecursively());
            } else {
                QCOMPARE(rc, int(ZR_NAMETOOLONG));
                QCOMPARE(fault.code, int(ZR_NAMETOOLONG));
                QCOMPARE(QString::fromStdString(fault.entry), stored);
                QCOMPARE(int(fault.form), int(ZipForm::None)); // too long where it lands, not as stored
            }
            QCOMPARE(entriesOf(parent), QStringList()); // nothing left beside, staged or refused

            // Through a work folder 23 bytes deeper, the files to end up in `folder`: counted there.
            const QString work = folder + ".unpacking-Ab12Cd";
            QVERIFY(QDir().mkpath(work));
            const auto workGone = qScopeGuard([&work] { QDir(work).removeRecursively(); });
            const int throughWork = unzipAllFlat(archiveName.constData(), QFile::encodeName(work + "/fresh").constData(),
                                                 nullptr, &fault, &landing);
            QCOMPARE(throughWork, over <= 0 ? int(ZR_OK) : int(ZR_NAMETOOLONG));
            QCOMPARE(entriesOf(work + "/fresh"),
                     over <= 0 ? QStringList{QFileInfo(stored).fileName()} : QStringList());
        }
    }

    // The descriptor forms read the file the caller holds open, whatever comes to its path: a check
    // and an unpack after another archive was renamed over the path, or the path removed, give the
    // file opened. A member that stores no name is named by the name given, as by the file's own
    // name. The caller's descriptor stays open and its offset where it was; one open for writing
    // only, or no regular file, is refused.
    void descriptorReadsTheOpenFile()
    {
        const QString dir = path("descriptor");
        QVERIFY(QDir().mkpath(dir));
        const QString held = dir + "/Firmware.zip";
        QVERIFY(QFile::copy(infoZip("descriptor-held.zip", {}, {"notes.txt", "tree/a/one.txt"}), held));
        const QString other = infoZip("descriptor-other.zip", {}, {"random.bin"});
        QVERIFY(!other.isEmpty());
        const QByteArray heldName = QFile::encodeName(held);
        for (const bool removed : {false, true}) {
            const int fd = ::open(heldName.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            const auto closed = qScopeGuard([fd] { ::close(fd); });
            QCOMPARE(::lseek(fd, 7, SEEK_SET), off_t(7));
            const QByteArray heldBytes = PlexaTest::readFile(held);
            if (removed) {
                QVERIFY(QFile::remove(held));
            } else {
                QVERIFY(QFile::copy(other, dir + "/other.zip"));
                QCOMPARE(::rename(QFile::encodeName(dir + "/other.zip").constData(), heldName.constData()), 0);
            }
            ZipFault fault;
            QCOMPARE(testZipAllDescriptor(fd, heldName.constData(), ZipExtent::WholeFile, &fault), int(ZR_OK));
            const QString out = dir + (removed ? "/out-removed" : "/out-renamed");
            QCOMPARE(unzipAllFlatDescriptor(fd, heldName.constData(), QFile::encodeName(out).constData()), int(ZR_OK));
            QCOMPARE(entriesOf(out), (QStringList{"notes.txt", "one.txt"}));
            QCOMPARE(PlexaTest::readFile(out + "/notes.txt"), PlexaTest::readFile(src + "/notes.txt"));
            QCOMPARE(::lseek(fd, 0, SEEK_CUR), off_t(7));
            QVERIFY(::fcntl(fd, F_GETFD) >= 0);
            if (!removed) { // what stands at the path now is the other archive
                QVERIFY(PlexaTest::readFile(held) != heldBytes);
                QFile::remove(held);
                QVERIFY(writeFile(held, heldBytes));
            }
        }

        // An unnamed gzip member, named by the name given.
        const QString gz = dir + "/member";
        QCOMPARE(run("sh", {"-c", "gzip -n -c notes.txt > '" + gz + "'"}, src).exitCode, 0);
        const int member = ::open(QFile::encodeName(gz).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(member >= 0);
        const auto memberClosed = qScopeGuard([member] { ::close(member); });
        ZipHandle h = nullptr;
        QCOMPARE(openZipDescriptor(&h, member, "/elsewhere/Firmware.TGZ", nullptr), int(ZR_OK));
        ZipEntry e;
        e.index = 0;
        QCOMPARE(getZipItem(h, &e), int(ZR_OK));
        QCOMPARE(QString::fromUtf8(e.name), QStringLiteral("Firmware.tar"));
        QCOMPARE(closeZip(h), int(ZR_OK));
        QVERIFY(::fcntl(member, F_GETFD) >= 0); // the caller's own descriptor stays open
        QCOMPARE(openZipDescriptor(&h, member, nullptr, nullptr), int(ZR_NOFILE));

        // Refused: open for writing only, a folder, a FIFO (never waited on).
        const int writeOnly = ::open(QFile::encodeName(gz).constData(), O_WRONLY | O_CLOEXEC);
        const int folder = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
        const int fifo = ::open(QFile::encodeName(dir + "/fifo").constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        for (const int fd : {writeOnly, folder, fifo}) {
            QVERIFY(fd >= 0);
            QCOMPARE(openZipDescriptor(&h, fd, "Firmware.zip", nullptr), int(ZR_NOFILE));
            QVERIFY(!h);
            QCOMPARE(testZipAllDescriptor(fd, "Firmware.zip"), int(ZR_NOFILE));
            ::close(fd);
        }
    }

    // What an entry is comes from the Unix mode its writer keeps, as unzip writes it: a symbolic
    // link (`zip -y` and bsdtar store one so) is refused, named, by the download's check and the
    // flat unpack alike, before anything is written; its data is the path it points to. Every other
    // kind, with data or without, is a regular file of its data, as unzip (asked here for every
    // kind) and Python's zipfile write it: what Info-ZIP reads from its standard input (`zip - -`,
    // stored with the pipe's mode, a FIFO), a device node, a socket, a type no system has. Whether
    // an entry is a folder is its name's trailing "/" alone: one named as a file that its attributes
    // call a folder is unpacked, and its data checked, as a file; a folder's data is checked too,
    // and a link named as a folder is a folder, as unzip, bsdtar and Python make it.
    void entryKinds_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("entry");   // named by the fault
        QTest::addColumn<QString>("file");    // accepted: the file the entry unpacks to ...
        QTest::addColumn<QByteArray>("data"); // ... and its bytes
        const QByteArray image = "firmware image\n";
        QVERIFY(writeFile(src + "/kinds/app.bin", image));
        QVERIFY(QFile::link("app.bin", src + "/kinds/link.bin"));
        QTest::newRow("zip -y, link") << infoZip("kinds-link.zip", {"-y", "-r"}, {"kinds"}) << int(ZR_NOTAFILE)
                                      << int(ZipForm::SymbolicLink) << "kinds/link.bin" << QString() << QByteArray();
        QTest::newRow("bsdtar, link") << bsdtar("kinds-link-bsdtar.zip", {"kinds"}) << int(ZR_NOTAFILE)
                                      << int(ZipForm::SymbolicLink) << "kinds/link.bin" << QString() << QByteArray();
        QTest::newRow("zip, link followed") << infoZip("kinds-followed.zip", {"-r"}, {"kinds"}) << int(ZR_OK)
                                            << int(ZipForm::None) << QString() << "link.bin" << image;
        // What Info-ZIP reads from its standard input, stored under the name "-" with the pipe's mode.
        const QPair<const char*, const char*> fromStdin[] = {
            {"zip - -, standard input", "zip -q - - > %1"},
            {"zip -fz-, standard input", "zip -q -fz- %1 -"},
            {"zip - -, standard input, to a pipe", "zip -q - - | cat > %1"},
        };
        for (const auto& made : fromStdin) {
            const QString out = zipped + "/kinds-" + QString(made.first).replace(' ', '-').replace(',', "") + ".zip";
            QFile::remove(out);
            QCOMPARE(run("sh", {"-c", "cat kinds/app.bin | " + QString(made.second).arg(out)}, src).exitCode, 0);
            QCOMPARE(run("zipinfo", {out}).out.split('\n').value(2).left(1), QByteArray("p")); // a FIFO's mode
            QTest::newRow(made.first) << out << int(ZR_OK) << int(ZipForm::None) << QString() << "-" << image;
        }

        // One entry of each kind a Unix mode names, with data and without; what unzip writes of it
        // decides: a regular file of the entry's bytes, or (a link) not. The entry's name is "fw.bin"
        // unless given; `writes` is where unzip writes it, its name unless given, a folder when it
        // ends in "/" (the package's file then comes out alone).
        const QByteArray good = QByteArray("good ").repeated(40);
        auto entry = [&](const QString& tag, int system, quint32 attributes, int code, ZipForm form,
                         const QByteArray& data, const QString& name = QStringLiteral("fw.bin"),
                         const QString& writes = QString()) {
            const QString archive = crafted(QString(tag).replace(' ', '-').replace(',', "") + ".zip", "entry",
                                            {name, QString::number(system), QString::number(attributes, 16),
                                             QString::fromLatin1(data)});
            const bool taken = code == ZR_OK;
            const QString place = writes.isEmpty() ? name : writes;
            const bool folder = place.endsWith('/');
            if (!data.isEmpty()) {
                const QString peer = path("kinds-peer/" + QString(tag).replace(' ', '-'));
                QVERIFY(QDir().mkpath(peer));
                // 1: a warning (backslashes read as separators).
                const int unzipped = run("unzip", {"-qq", "-o", archive, "-d", peer}).exitCode;
                QVERIFY2(unzipped == 0 || unzipped == 1, qPrintable(tag));
                const QFileInfo written(peer + "/" + place);
                if (folder)
                    QVERIFY2(written.isDir(), qPrintable(tag));
                else
                    QVERIFY2((written.isFile() && !written.isSymLink()
                              && PlexaTest::readFile(written.filePath()) == data)
                                 == taken,
                             qPrintable(tag));
            }
            const QString file = folder ? QStringLiteral("good.bin") : place.section('/', -1);
            QTest::newRow(qPrintable(tag)) << archive << code << int(form) << (taken ? QString() : name)
                                           << (taken ? file : QString())
                                           << (taken ? (folder ? good : data) : QByteArray());
        };
        const struct {
            const char* kind;
            int system;
            quint32 mode;
        } kinds[] = {
            {"file", 3, 0100644}, {"FIFO", 3, 0010600}, {"character device", 3, 0020644},
            {"block device", 3, 0060644}, {"socket", 3, 0140755}, {"unknown type", 3, 0150644},
            {"permissions only", 3, 0644}, {"FIFO, macOS", 19, 0010644}, {"link", 3, 0120755},
            {"link, macOS", 19, 0120755},
        };
        for (const auto& k : kinds) {
            const bool link = (k.mode & 0170000) == 0120000 && k.system == 3; // unzip makes no link of macOS's
            for (const bool empty : {false, true})
                entry(QString(k.kind) + (empty ? ", empty" : ""), k.system, k.mode << 16,
                      link ? int(ZR_NOTAFILE) : int(ZR_OK), link ? ZipForm::SymbolicLink : ZipForm::None,
                      empty ? QByteArray() : QByteArray("data"));
        }
        entry("DOS host, link-like high half", 0, 0xa1ed0020u, ZR_OK, ZipForm::None, "data");
        entry("file named, Unix folder mode", 3, (0040755u << 16) | 0x10, ZR_OK, ZipForm::None, "data");
        entry("file named, DOS folder attribute", 0, 0x10, ZR_OK, ZipForm::None, "data");
        // "\" separates folders only in a name made under MS-DOS that holds no "/": a Unix entry
        // ending in one is a file of that name, never a folder its data is dropped with.
        entry("Unix, name ending in a backslash", 3, 0100644u << 16, ZR_OK, ZipForm::None, "FIRMWARE", "FW.bi\\");
        entry("MS-DOS, name ending in a backslash", 0, 0x20, ZR_OK, ZipForm::None, "FIRMWARE", "FW.bi\\",
              "FW.bi/");
        entry("Unix, backslashes", 3, 0100644u << 16, ZR_OK, ZipForm::None, "data", "fw\\app.bin");
        entry("MS-DOS, backslashes", 0, 0x20, ZR_OK, ZipForm::None, "data", "fw\\app.bin", "fw/app.bin");
        entry("MS-DOS, backslash beside a slash", 0, 0x20, ZR_OK, ZipForm::None, "data", "fw/b\\app.bin");
        entry("Unix, link named with a trailing backslash", 3, 0120755u << 16, ZR_NOTAFILE, ZipForm::SymbolicLink,
              "data", "fw\\");
        // A link named as a folder: a folder, written nowhere; the package's file comes out.
        QTest::newRow("link, folder named")
            << crafted("kinds-link-folder.zip", "entry", {"fw/", "3", QString::number(0120755u << 16, 16), "data"})
            << int(ZR_OK) << int(ZipForm::None) << QString() << "good.bin" << good;

        // The same entries with a wrong CRC-32: checked, so refused as damaged.
        auto damaged = [&](const char* tag, const QString& name, quint32 attributes) {
            const QString archive = crafted(QString(tag).replace(' ', '-') + ".zip", "entry",
                                            {name, "3", QString::number(attributes, 16), "data"});
            QTest::newRow(tag) << patched(archive, QString(tag).replace(' ', '-') + "-crc.zip",
                                          [](QByteArray& b) { putField(b, 1, Crc, field(b, 1, Crc) ^ 1); })
                               << int(ZR_MISMATCH) << int(ZipForm::None) << QString() << QString() << QByteArray();
        };
        damaged("file named, folder mode, damaged", "fw.bin", (0040755u << 16) | 0x10);
        damaged("folder holding damaged data", "fw/", (0040755u << 16) | 0x10);
        damaged("FIFO, damaged", "fw.bin", 0010600u << 16);
    }

    void entryKinds()
    {
        QFETCH(QString, archive);
        QFETCH(int, code);
        QFETCH(int, form);
        QFETCH(QString, entry);
        QFETCH(QString, file);
        QFETCH(QByteArray, data);
        QVERIFY(!archive.isEmpty());
        const QString out = path("kinds/" + QString(QTest::currentDataTag()));
        QVERIFY(writeFile(out + "/earlier.bin", "an earlier unpack"));
        ZipFault expected;
        expected.code = code;
        expected.form = ZipForm(form);
        expected.entry = entry.toStdString();
        QCOMPARE(faultsMet(archive, out), faultLine(expected));
        QStringList files = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        files.sort();
        if (code == ZR_OK) {
            QCOMPARE(PlexaTest::readFile(out + "/" + file), data);
            QVERIFY(QFileInfo(out + "/" + file).isFile() && !QFileInfo(out + "/" + file).isSymLink());
        } else {
            QCOMPARE(files, QStringList{"earlier.bin"});
        }
    }

    // A file that begins as a gzip member is one, whatever it holds: a gzip of an image that ends
    // with a ZIP archive (web resources appended) holds that archive's end record as written, in
    // its stored blocks, at every level gzip writes and when it stores the whole image. It is the
    // image, whole, to the download's check and to the unpack.
    void gzipOfAnImageEndingWithAnArchive_data()
    {
        QTest::addColumn<QString>("gz");
        QVERIFY(writeFile(src + "/ending/web.bin", randomBytes(60000, 41)));
        const QByteArray inner = PlexaTest::readFile(infoZip("ending-web.zip", {"-0", "-j"}, {"ending/web.bin"}));
        QByteArray text;
        for (int i = 0; i < 3000; ++i)
            text += "register " + QByteArray::number(i) + " = default\n";
        QVERIFY(writeFile(src + "/ending/image.bin", text + inner));
        QVERIFY(writeFile(src + "/ending/raw.bin", randomBytes(200000, 42) + inner));
        for (const QString& level : {QString("-1"), QString("-6"), QString("-9")}) {
            const QString gz = zipped + "/image" + level + ".gz";
            QCOMPARE(run("sh", {"-c", "gzip " + level + " -c ending/image.bin > " + gz}, src).exitCode, 0);
            QTest::newRow(qPrintable("gzip " + level)) << gz;
        }
        const QString stored = zipped + "/raw.bin.gz";
        QCOMPARE(run("sh", {"-c", "gzip -c ending/raw.bin > " + stored}, src).exitCode, 0);
        QTest::newRow("gzip, incompressible: stored blocks") << stored;
    }

    void gzipOfAnImageEndingWithAnArchive()
    {
        QFETCH(QString, gz);
        const QByteArray bytes = PlexaTest::readFile(gz);
        QVERIFY(bytes.contains(QByteArray("PK\x05\x06", 4))); // the inner archive's end record
        const QByteArray name = QFile::encodeName(gz);
        QCOMPARE(testZipAll(name.constData(), ZipExtent::WholeFile), int(ZR_OK));
        QVERIFY(QDir().mkpath(path("ending")));
        const QString out = path("ending/" + QString(QTest::currentDataTag()));
        QCOMPARE(unzipAllFlat(name.constData(), QFile::encodeName(out).constData()), int(ZR_OK));
        const QString image = gz.contains("raw") ? "raw.bin" : "image.bin";
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{image});
        QVERIFY(PlexaTest::readFile(out + "/" + image) == run("gzip", {"-dc", gz}).out);
    }

    // Forms the reader cannot read are told as such, naming the form and the entry, the same by the
    // download's check and the flat unpack, never as damage: real writers' compression methods
    // (bzip2 by Info-ZIP and Python, LZMA by Python), methods no writer here makes (set in a real
    // archive's headers), strong and AES encryption, ZIP64 archives (Info-ZIP's -fz; Python's past
    // 65,535 entries), spanned archives and a gzip file of several members (valid to `gzip -t`).
    // An entry encrypted the traditional way is refused for want of a password, named, before its
    // data is read (one wrong password in 256 passes the check byte: the entry would then read as
    // damaged).
    void unreadableForms_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("entry");
        auto row = [](const char* tag, const QString& archive, int code, ZipForm form, int method, const QString& entry) {
            QTest::newRow(tag) << archive << code << int(form) << method << entry;
        };
        const int unsupported = ZR_NOTSUPPORTED;
        row("Info-ZIP, bzip2", infoZip("forms-bzip2.zip", {"-Z", "bzip2"}, {"notes.txt"}), unsupported,
            ZipForm::Method, 12, "notes.txt");
        row("Python, bzip2", crafted("forms-py-bzip2.zip", "bzip2", {"fw/a.bin"}), unsupported, ZipForm::Method, 12,
            "fw/a.bin");
        row("Python, LZMA", crafted("forms-py-lzma.zip", "lzma", {"fw/b.bin"}), unsupported, ZipForm::Method, 14,
            "fw/b.bin");
        // The second entry's method (and flags) set in both of its headers.
        const QString two = infoZip("forms-two.zip", {"-9"}, {"notes.txt", "random.bin"});
        auto method = [&](const char* tag, quint16 value, quint16 flags, ZipForm form) {
            row(tag, patched(two, QString("forms-%1-%2.zip").arg(value).arg(flags), [value, flags](QByteArray& b) {
                    const int central = centralPos(b, 1);
                    const int local = int(le32(b, central + 42));
                    put16(b, central + 10, value);
                    put16(b, local + 8, value);
                    put16(b, central + 8, quint16(le16(b, central + 8) | flags));
                    put16(b, local + 6, quint16(le16(b, local + 6) | flags));
                }),
                unsupported, form, form == ZipForm::Method ? value : 0, "random.bin");
        };
        method("Deflate64", 9, 0, ZipForm::Method);
        method("Shrink", 1, 0, ZipForm::Method);
        method("Implode", 6, 0, ZipForm::Method);
        method("Zstandard", 93, 0, ZipForm::Method);
        method("XZ", 95, 0, ZipForm::Method);
        method("PPMd", 98, 0, ZipForm::Method);
        method("AES", 99, 1, ZipForm::Method);
        method("strong encryption", 8, 0x41, ZipForm::StrongEncryption);
        row("traditional encryption", infoZip("forms-secret.zip", {"-P", "fw-s3cret"}, {"notes.txt", "random.bin"}),
            ZR_PASSWORD, ZipForm::None, 0, "notes.txt");
        row("Info-ZIP, ZIP64 (-fz)", infoZip("forms-fz.zip", {"-fz"}, {"notes.txt"}), unsupported, ZipForm::Zip64, 0,
            QString());
        // Past 65,535 entries the end record's counts stand at their limit, the ZIP64 record's hold them.
        row("Python, ZIP64 end record needed",
            patched(crafted("forms-py-zip64.zip", "zip64end"), "forms-py-zip64-needed.zip",
                    [](QByteArray& b) {
                        put16(b, endRecordPos(b) + 8, 0xffff);
                        put16(b, endRecordPos(b) + 10, 0xffff);
                    }),
            unsupported, ZipForm::Zip64, 0, QString());
        // A ZIP64 end record that says otherwise than the end record.
        row("ZIP64 end record unlike the end record",
            patched(crafted("forms-py-zip64-2.zip", "zip64end"), "forms-py-zip64-unlike.zip",
                    [](QByteArray& b) { put32(b, b.lastIndexOf(QByteArray("PK\x06\x06", 4)) + 32, 2); }),
            unsupported, ZipForm::Zip64, 0, QString());
        row("ZIP64 sizes in the directory",
            patched(two, "forms-zip64-sizes.zip", [](QByteArray& b) { put32(b, centralPos(b, 1) + 24, 0xffffffff); }),
            unsupported, ZipForm::Zip64, 0, "random.bin");
        row("spans disks", patched(two, "forms-disks.zip", [](QByteArray& b) { put16(b, endRecordPos(b) + 6, 1); }),
            unsupported, ZipForm::Spanned, 0, QString());
        const QString members = zipped + "/forms-members.gz";
        QCOMPARE(run("sh", {"-c", "gzip -c notes.txt > " + members + " && gzip -c random.bin >> " + members}, src)
                     .exitCode,
                 0);
        QCOMPARE(run("gzip", {"-t", members}).exitCode, 0);
        row("two gzip members", members, unsupported, ZipForm::GzipMembers, 0, QString());
    }

    void unreadableForms()
    {
        QFETCH(QString, archive);
        QFETCH(int, code);
        QFETCH(int, form);
        QFETCH(int, method);
        QFETCH(QString, entry);
        QVERIFY(!archive.isEmpty());
        QVERIFY(QDir().mkpath(path("forms")));
        const QString out = path("forms/" + QString(QTest::currentDataTag()));
        ZipFault expected;
        expected.code = code;
        expected.form = ZipForm(form);
        expected.method = uint16_t(method);
        expected.entry = entry.toStdString();
        QCOMPARE(faultsMet(archive, out), faultLine(expected));
        QVERIFY(!QFileInfo::exists(out));
    }

    // The program closing while a package is checked or unpacked stops the work (runOffThread asks
    // it to) within the read under way, refused (ZR_STOPPED) and with nothing written: the unpack's
    // folder is not made and nothing staged beside it stays. The close comes at a share of the
    // reads a whole run makes: in a ZIP entry's data, in a gzip member's stream (as the check
    // measures it, and as the unpack writes it) and in its header's comment.
    void stopsWhenTheProgramCloses_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("unpack");
        QTest::addColumn<int>("percent"); // of the reads of a whole run, where the program closes
        const QString big = bigStored();
        QVERIFY(!big.isEmpty());
        const QString gz = path("closing-src/big.bin.gz");
        QVERIFY(writeFile(path("closing-src/big.bin"),
                          PlexaTest::readFile(src + "/big0.bin") + PlexaTest::readFile(src + "/mixed.bin")));
        QCOMPARE(run("gzip", {"-N", "-k", "big.bin"}, path("closing-src")).exitCode, 0);
        QByteArray text;
        while (text.size() < 4 * 1024 * 1024)
            text += "Release 2.4: faster boot. ";
        const QString commented = path("closing-src/commented.gz");
        QVERIFY(writeFile(commented, withHeaderFields(PlexaTest::readFile(gz), {}, text)));
        QTest::newRow("ZIP, checked") << big << false << 50;
        QTest::newRow("ZIP, unpacked") << big << true << 75;
        QTest::newRow("gzip, checked as its stream is measured") << gz << false << 25;
        QTest::newRow("gzip, unpacked") << gz << true << 75;
        QTest::newRow("gzip, checked in its comment") << commented << false << 10;
        QTest::newRow("gzip, unpacked in its comment") << commented << true << 10;
    }

    void stopsWhenTheProgramCloses()
    {
        QFETCH(QString, archive);
        QFETCH(bool, unpack);
        QFETCH(int, percent);
        const QByteArray name = QFile::encodeName(archive);
        const QString parent = path("closing/" + QString(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(QDir().mkpath(parent));
        const QByteArray folder = QFile::encodeName(parent + "/Firmware");
        auto work = [&] {
            return unpack ? unzipAllFlat(name.constData(), folder.constData())
                          : testZipAll(name.constData(), ZipExtent::WholeFile);
        };
        quint64 whole = 0;
        {
            ReadCounter counter;
            QCOMPARE(work(), int(ZR_OK));
            whole = counter.count();
        }
        QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
        const quint64 closeAt = whole * quint64(percent) / 100;
        QVERIFY(closeAt > 2);

        ReadCounter counter(closeAt);
        int rc = -1;
        const bool ranToItsEnd = runOffThread([&] { rc = work(); });
        PlexaTest::finishQuit();
        QVERIFY(!ranToItsEnd);
        QCOMPARE(counter.stopSeen(), closeAt);
        QCOMPARE(rc, int(ZR_STOPPED));
        QVERIFY2(counter.count() <= closeAt + 1,
                 qPrintable(QStringLiteral("%1 reads after the close, of %2").arg(counter.count() - closeAt).arg(whole)));
        QCOMPARE(entriesOf(parent), QStringList());
    }
};

PLEXA_TEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
