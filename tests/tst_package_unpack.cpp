// Unpacking a package into a folder named after it (unpackPackage), whatever stands at that name:
// only an earlier unpack of the program's is replaced; a user's folder, a product's downloads, a
// file, a link, the package itself are left exactly as they were, and the package unpacks beside
// them. An unpack stopped midway (the test binary run again as a child, killed at a step of the
// unpack or while the reader writes) leaves one work folder, which the next unpack beside it
// removes, putting back first the earlier unpack it had set aside; nothing else is ever taken for
// one. Packages by Info-ZIP's zip.
#include "nfsshimrun.h"
#include "offthread.h"
#include "plexatest.h"
#include "regularfile.h"
#include "smallfilesystem.h"
#include "unpackedfixture.h"
#include "unpackedpackage.h"
#include "ziparchive.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QByteArray binary(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed + i / 257) & 0xFF);
    return bytes;
}

// The files a package of `files` unpacks to, flat: name -> bytes.
QMap<QString, QByteArray> flat(const QMap<QString, QByteArray>& files)
{
    QMap<QString, QByteArray> out;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        out.insert(QFileInfo(it.key()).fileName(), it.value());
    return out;
}

const QMap<QString, QByteArray> EarlierFiles{{"KVM_1.bin", binary(5000, 1)}, {"notes/stale.txt", "older notes"}};
const QMap<QString, QByteArray> NewFiles{{"fw/KVM_2.bin", binary(70000, 2)}, {"readme.txt", "read me"}};
const QMap<QString, QByteArray> LaterFiles{{"KVM_3.bin", binary(3000, 3)}};

// Whether `folder` holds the package of `files`, byte for byte, and nothing else but the unpack's
// marker.
bool holdsPackage(const QString& folder, const QMap<QString, QByteArray>& files)
{
    const QMap<QString, QByteArray> expected = flat(files);
    QStringList names = expected.keys();
    names << QString::fromLatin1(UnpackMarkerName);
    names.sort();
    const QStringList found = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot, QDir::Name);
    if (found != names) {
        qWarning() << folder << "holds" << found << "not" << names;
        return false;
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (PlexaTest::readFile(folder + "/" + it.key()) != it.value()) {
            qWarning() << it.key() << "differs in" << folder;
            return false;
        }
    }
    return true;
}

// Rewrites the marker of the program's unpack in `folder` as an earlier version of the program
// wrote it: the first listed each file with its size and modification time only, the second with
// its inode and time of change too, but named no folder.
void markAsAnEarlierVersion(const QString& folder, int version = 1)
{
    QByteArray marker = "Velmo Plexa-T unpacked package " + QByteArray::number(version) + "\n";
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(folder + "/" + name).constData(), &st) == 0);
        marker += QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + ' '
            + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ';
        if (version == 2) {
            marker += QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_ctim.tv_sec))
                + ' ' + QByteArray::number(qint64(st.st_ctim.tv_nsec)) + ' ';
        }
        marker += QFile::encodeName(name).toPercentEncoding() + '\n';
    }
    PlexaTest::writeFile(folder + "/" + UnpackMarkerName, marker);
}

// The one work folder (or anything named like one) in `folder`, or an empty string.
QString workFolderIn(const QString& folder)
{
    const QStringList work = QDir(folder).entryList({"*.unpacking-*"}, QDir::AllEntries | QDir::Hidden);
    return work.size() == 1 ? folder + "/" + work.first() : QString();
}

// --- The child: the test binary run again to unpack and stop at a step --------------------------

UnpackStep stopStep = UnpackStep::Unpacked;
int stopSignal = 0;
int stopAt = 1; // stopped the stopAt-th time the step is reached

void stopAtStep(UnpackStep step)
{
    if (stopSignal != 0 && step == stopStep && --stopAt == 0)
        ::raise(stopSignal);
}

// argv: --unpack-child <step> <archive> <folder>, step "none" or "kill-" or "pause-" (stopped with
// SIGSTOP, to go on at SIGCONT) and a step's name: "work-folder-made", "work-marker-made",
// "unpacked", "set-aside", "swapped", "removed-<n>" (the n-th removal).
int unpackChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray step = argv[2];
    stopSignal = step.startsWith("kill-") ? SIGKILL : step.startsWith("pause-") ? SIGSTOP : 0;
    const QByteArray name = step.mid(step.indexOf('-') + 1);
    const QMap<QByteArray, UnpackStep> steps{{"work-folder-made", UnpackStep::WorkFolderMade},
                                             {"work-marker-made", UnpackStep::WorkMarkerMade},
                                             {"unpacked", UnpackStep::Unpacked},
                                             {"set-aside", UnpackStep::SetAside},
                                             {"swapped", UnpackStep::Swapped}};
    if (name.startsWith("removed-")) {
        stopStep = UnpackStep::Removed;
        stopAt = name.mid(8).toInt();
    } else {
        stopStep = steps.value(name, UnpackStep::Unpacked);
    }
    setUnpackStepHook(stopAtStep);
    const PackageUnpack outcome = unpackPackage(QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));
    std::printf("%s\n", qPrintable(outcome.ok() ? outcome.folder : outcome.error));
    return outcome.ok() ? 0 : 1;
}

// A child unpacking `archive` into `folder`, started (in `env`); it stops as `step` says.
std::unique_ptr<QProcess> startChild(const QString& step, const QString& archive, const QString& folder,
                                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(), {"--unpack-child", step, archive, folder});
    if (!child->waitForStarted(PlexaTest::ProcessWaitMs))
        return nullptr;
    return child;
}

std::function<void(UnpackStep)> onStep;

void callOnStep(UnpackStep step)
{
    onStep(step);
}

// Unpacks in this process call `f` at each step, on the unpack's thread, until the guard returned
// goes.
auto stepsCalling(std::function<void(UnpackStep)> f)
{
    onStep = std::move(f);
    setUnpackStepHook(callOnStep);
    return qScopeGuard([] {
        setUnpackStepHook(nullptr);
        onStep = nullptr;
    });
}

} // namespace

class TestPackageUnpack : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir root;
    QString downloads;

    QString package(const QString& name, const QMap<QString, QByteArray>& files)
    {
        const QString path = downloads + "/" + name;
        PlexaTest::writeFile(path, PlexaTest::zipArchive(files));
        return path;
    }
    // The program's own unpack of a package of `files` into `folder`.
    void unpackInto(const QString& folder, const QMap<QString, QByteArray>& files)
    {
        QTemporaryDir packages;
        const QString archive = packages.filePath("earlier.zip");
        PlexaTest::writeFile(archive, PlexaTest::zipArchive(files));
        const PackageUnpack earlier = unpackPackage(archive, folder);
        QVERIFY2(earlier.ok(), qPrintable(earlier.error));
        QCOMPARE(earlier.folder, QDir::toNativeSeparators(folder));
    }

private slots:
    void init()
    {
        QDir(root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(root.path()));
        downloads = root.filePath("downloads");
        QVERIFY(QDir().mkpath(downloads));
    }

    // One name for the unpack's folder, on both pages: the package's file name up to its last ".",
    // never the package itself.
    void folderName_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("folder"); // under the parent; empty: none
        QTest::newRow("zip") << "Lorvane-PB_v2.zip" << "Lorvane-PB_v2";
        QTest::newRow("upper-case ZIP") << "Lorvane-PB_v2.ZIP" << "Lorvane-PB_v2";
        QTest::newRow("not named .zip") << "Lorvane-PB_v2.bin" << "Lorvane-PB_v2";
        QTest::newRow("two extensions") << "a.zip.zip" << "a.zip";
        // The package itself: the unpack goes to an alternate beside it (whatStandsAtTheName).
        QTest::newRow("no extension") << "firmware" << "firmware";
        QTest::newRow("only an extension") << ".zip" << ".zip";
        QTest::newRow("no name") << "" << "";
        QTest::newRow("a parent") << ".." << "";
        QTest::newRow("a separator") << "a/b.zip" << "";
    }
    void folderName()
    {
        QFETCH(QString, package);
        QFETCH(QString, folder);
        QCOMPARE(unpackFolderFor("/fw/Lorvane", package), folder.isEmpty() ? QString() : "/fw/Lorvane/" + folder);
    }

    // What stands at the unpack's name is replaced only when it is an unpack of the program's as it
    // left it; anything else stays exactly as it was, and the package unpacks into the first of the
    // alternates beside it that is free (or the program's), or is refused when none is.
    void whatStandsAtTheName_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<QString>("packageName");
        QTest::addColumn<QString>("used"); // the folder the package went to; empty: refused
        QTest::newRow("nothing") << "nothing" << "Firmware.zip" << "Firmware";
        QTest::newRow("an earlier unpack") << "ours" << "Firmware.zip" << "Firmware";
        QTest::newRow("an earlier unpack, a file of it since removed") << "ours, a file removed" << "Firmware.zip"
                                                                        << "Firmware";
        QTest::newRow("a user's folder") << "user's" << "Firmware.zip" << "Firmware (unpacked)";
        QTest::newRow("a product's downloads and their unpack") << "downloads" << "Firmware.zip"
                                                                << "Firmware (unpacked)";
        QTest::newRow("an earlier unpack the user put a file into") << "ours, a file added" << "Firmware.zip"
                                                                     << "Firmware (unpacked)";
        QTest::newRow("an earlier unpack whose file the user changed") << "ours, a file changed" << "Firmware.zip"
                                                                        << "Firmware (unpacked)";
        // Its size and times as the unpack left them: only the time of its last change tells.
        QTest::newRow("an earlier unpack whose file the user wrote over, its times set back")
            << "ours, a file written over, its times set back" << "Firmware.zip" << "Firmware (unpacked)";
        // It listed sizes and times alone: a user's file given them cannot be told from the unpack's.
        QTest::newRow("an unpack marked by the first version") << "ours, marked by the first version"
                                                               << "Firmware.zip" << "Firmware (unpacked)";
        // It named no folder: an unpack the user kept by renaming it cannot be told from one left
        // at its name.
        QTest::newRow("an unpack marked by the second version") << "ours, marked by the second version"
                                                                << "Firmware.zip" << "Firmware (unpacked)";
        // Kept by the user under the package's name (`mv LorvanePB Firmware`).
        QTest::newRow("an earlier unpack the user renamed") << "ours, renamed" << "Firmware.zip"
                                                            << "Firmware (unpacked)";
        QTest::newRow("a file") << "file" << "Firmware.zip" << "Firmware (unpacked)";
        QTest::newRow("a link to a user's folder") << "link to user's" << "Firmware.zip" << "Firmware (unpacked)";
        QTest::newRow("a link to an unpack elsewhere") << "link to ours" << "Firmware.zip" << "Firmware (unpacked)";
        QTest::newRow("the package itself") << "nothing" << "Firmware" << "Firmware (unpacked)";
        QTest::newRow("an earlier unpack in the alternate") << "user's, ours beside" << "Firmware.zip"
                                                            << "Firmware (unpacked)";
        QTest::newRow("the first alternate the user's too") << "user's, user's beside" << "Firmware.zip"
                                                            << "Firmware (unpacked 2)";
        QTest::newRow("an earlier unpack renamed to the first alternate") << "user's, ours renamed beside"
                                                                          << "Firmware.zip" << "Firmware (unpacked 2)";
        QTest::newRow("every name the user's") << "all user's" << "Firmware.zip" << "";
    }
    void whatStandsAtTheName()
    {
        QFETCH(QString, standing);
        QFETCH(QString, packageName);
        QFETCH(QString, used);
        const QString outside = root.filePath("outside");
        const QString place = downloads + "/Firmware";
        const QString alternate = downloads + "/Firmware (unpacked)";
        const QString elsewhere = downloads + "/LorvanePB"; // where a renamed unpack was made
        if (standing.startsWith("ours")) {
            unpackInto(standing.endsWith("renamed") ? elsewhere : place, EarlierFiles);
            if (standing.endsWith("renamed"))
                QVERIFY(QDir().rename(elsewhere, place));
            else if (standing.endsWith("removed"))
                QVERIFY(QFile::remove(place + "/stale.txt"));
            else if (standing.endsWith("added"))
                PlexaTest::writeFile(place + "/mine.txt", "the user's");
            else if (standing.endsWith("changed"))
                PlexaTest::writeFile(place + "/KVM_1.bin", "the user's own build");
            else if (standing.endsWith("set back")) {
                // As `cmp` would never tell it: the same size and modification time, written in place.
                const QString file = place + "/KVM_1.bin";
                const QString times = root.filePath("times");
                PlexaTest::writeFile(times, QByteArray());
                QCOMPARE(QProcess::execute("touch", {"-r", file, times}), 0);
                PlexaTest::writeFile(file, binary(5000, 9));
                QCOMPARE(QProcess::execute("touch", {"-r", times, file}), 0);
            } else if (standing.endsWith("version")) {
                markAsAnEarlierVersion(place, standing.contains("second") ? 2 : 1);
            }
        } else if (standing.startsWith("user's") || standing == "all user's") {
            PlexaTest::writeFile(place + "/mine.txt", "the user's");
            PlexaTest::writeFile(place + "/sub/deeper.txt", "the user's too");
        } else if (standing == "downloads") {
            const QString own = place + "/Firmware_7.zip";
            PlexaTest::writeFile(own, PlexaTest::zipArchive(EarlierFiles));
            const PackageUnpack earlier = unpackPackage(own, unpackFolderFor(place, "Firmware_7.zip"));
            QVERIFY2(earlier.ok(), qPrintable(earlier.error));
        } else if (standing == "file") {
            PlexaTest::writeFile(place, "a file named like the package");
        } else if (standing == "link to user's") {
            PlexaTest::writeFile(outside + "/mine/mine.txt", "the user's");
            QVERIFY(QFile::link(outside + "/mine", place));
        } else if (standing == "link to ours") {
            QVERIFY(QDir().mkpath(outside));
            unpackInto(outside + "/Firmware", EarlierFiles);
            QVERIFY(QFile::link(outside + "/Firmware", place));
        }
        if (standing == "user's, ours beside")
            unpackInto(alternate, EarlierFiles);
        if (standing == "user's, user's beside")
            PlexaTest::writeFile(alternate + "/mine.txt", "the user's");
        if (standing == "user's, ours renamed beside") {
            unpackInto(elsewhere, EarlierFiles);
            QVERIFY(QDir().rename(elsewhere, alternate));
        }
        if (standing == "all user's") {
            for (const QString& name : QStringList{"Firmware (unpacked)", "Firmware (unpacked 2)", "Firmware (unpacked 3)"})
                PlexaTest::writeFile(downloads + "/" + name + "/mine.txt", "the user's");
        }
        const QString archive = package(packageName, NewFiles);
        // The folder used may be replaced; everything else stays as it was, byte for byte.
        const QStringList leaving{used.isEmpty() ? QString() : "downloads/" + used};
        const QStringList before = treeOf(root.path(), leaving);

        const PackageUnpack outcome = unpackPackage(archive, unpackFolderFor(downloads, packageName));
        QVERIFY(outcome.ended);
        QCOMPARE(treeOf(root.path(), leaving), before);
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        if (used.isEmpty()) {
            QCOMPARE(outcome.error,
                     QString("something this program did not unpack stands at %1 and at each name beside it the "
                             "package could unpack into instead (\"Firmware (unpacked)\", \"Firmware (unpacked 2)\", "
                             "\"Firmware (unpacked 3)\"); all are left as they are. Remove or rename one of them, then "
                             "install again.")
                         .arg(QDir::toNativeSeparators(place)));
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.folder, QDir::toNativeSeparators(downloads + "/" + used));
        QVERIFY(holdsPackage(outcome.folder, NewFiles));
        // Its files are what a picker finds there.
        QCOMPARE(UnpackedPackage(outcome.folder).named("KVM_2.bin").path, outcome.folder + "/KVM_2.bin");
    }

    // An unpack the user keeps by renaming it is the user's: a package of its new name unpacks
    // beside it, and the package it came from unpacks afresh at its own name; each of them replaces
    // its own unpack at the next install, and the renamed one stays exactly as it was throughout.
    void renamedUnpackIsTheUsers()
    {
        const QString made = downloads + "/LorvanePB";
        const QString kept = downloads + "/LorvanePB-keep";
        const PackageUnpack first = unpackPackage(package("LorvanePB.zip", EarlierFiles), made);
        QVERIFY2(first.ok(), qPrintable(first.error));
        QVERIFY(QDir().rename(made, kept));
        const QStringList keptTree = treeOf(kept);
        struct Install {
            QString package;
            QMap<QString, QByteArray> files;
            QString folder;
        };
        const QList<Install> installs{{"LorvanePB-keep.zip", NewFiles, "LorvanePB-keep (unpacked)"},
                                      {"LorvanePB-keep.zip", LaterFiles, "LorvanePB-keep (unpacked)"},
                                      {"LorvanePB.zip", NewFiles, "LorvanePB"},
                                      {"LorvanePB.zip", LaterFiles, "LorvanePB"}};
        for (const Install& install : installs) {
            const PackageUnpack outcome =
                unpackPackage(package(install.package, install.files), unpackFolderFor(downloads, install.package));
            QVERIFY2(outcome.ok(), qPrintable(outcome.error));
            QCOMPARE(outcome.folder, QDir::toNativeSeparators(downloads + "/" + install.folder));
            QVERIFY(holdsPackage(outcome.folder, install.files));
            QCOMPARE(treeOf(kept), keptTree);
        }
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"LorvanePB", "LorvanePB-keep", "LorvanePB-keep (unpacked)", "LorvanePB-keep.zip",
                              "LorvanePB.zip"}));
    }

    // A refused package leaves the last unpack exactly as it was, and nothing beside it. The
    // download's check of the package, held to the landing of the folder its Install unpacks into,
    // refuses it in the same words: a package the check takes is never one every Install refuses
    // (a name that fits alone but not in the folder, a file named like a marker).
    void refusedPackageLeavesTheLastUnpack_data()
    {
        QTest::addColumn<QString>("file"); // a file of the package beside its image; empty: the package cut short
        QTest::addColumn<QString>("refusal");
        QTest::newRow("cut short") << "" << "the package is damaged or not a ZIP archive (code 6).";
        // Its own marker would stand for the program's, listing none of the package's files.
        QTest::newRow("a file named like the marker")
            << ".plexa-unpacked"
            << "the package holds a file named .plexa-unpacked, the name this program marks its unpacked folders with.";
        // Its unpack would stand for a work folder, which the next unpack beside it removes.
        QTest::newRow("a file named like the work marker")
            << ".plexa-unpacking"
            << "the package holds a file named .plexa-unpacking, the name this program marks its work folders with.";
        // Named as the name is written, in the unpack's folder (the program's current folder apart).
        const QString longName = QString(240, 'n') + ".bin";
        QTest::newRow("a name too long for the folder")
            << longName
            << "the package's file \"fw/" + QString(76, 'n') + QChar(0x2026)
                   + "\" has a name too long for the folder it unpacks into: the folder's path and the name "
                     "together pass the limit of 259 bytes.";
        // Too long for the reader as stored, though it would land as a short name: the name is what
        // is too long, wherever it unpacks.
        QTest::newRow("a stored name too long, its last component short")
            << QString(130, 'd') + "/" + QString(130, 'e') + "/KVM_9.bin"
            << "the package's file \"fw/" + QString(76, 'd') + QChar(0x2026)
                   + "\" has a name too long: the name it is stored under holds 274 bytes, past the limit of 259 "
                     "bytes.";
    }
    void refusedPackageLeavesTheLastUnpack()
    {
        QFETCH(QString, file);
        QFETCH(QString, refusal);
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        const QString archive = downloads + "/Firmware.zip";
        if (!file.isEmpty()) {
            PlexaTest::writeFile(archive, PlexaTest::zipArchive({{"fw/KVM_2.bin", "image"}, {"fw/" + file, "x"}}));
        } else {
            QByteArray cut = PlexaTest::zipArchive(NewFiles);
            cut.chop(40);
            PlexaTest::writeFile(archive, cut);
        }
        const QStringList before = treeOf(root.path());
        const PackageUnpack outcome = unpackPackage(archive, place);
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.error, refusal);
        QCOMPARE(treeOf(root.path()), before);

        const ZipLanding landing = packageLanding(unpackFolderFor(downloads, "Firmware.zip"));
        ZipFault fault;
        QVERIFY(testZipAll(QFile::encodeName(archive).constData(), ZipExtent::WholeFile, &fault, &landing) != ZR_OK);
        QCOMPARE(zipResultText(fault), refusal);
    }

    // The limit on a path is counted where the file ends up, the folder the package unpacks into and
    // the file's name, not in the work folder it is unpacked in first (23 bytes longer): a package
    // the download's check takes unpacks wherever its files fit. A folder of 99 bytes (more where the
    // test's own folder is longer) and names that end up at a path of 237 bytes (260 in the work
    // folder), of the longest, 259 bytes, and of one more, refused naming the folder's path and the
    // name together.
    void nameLimitCountedWhereTheFilesEndUp_data()
    {
        QTest::addColumn<int>("pathBytes"); // of the path the file ends up at, terminator not counted
        QTest::newRow("a path its work folder's would take past the limit") << 237;
        QTest::newRow("the longest path") << 259;
        QTest::newRow("one byte past the limit") << 260;
    }
    void nameLimitCountedWhereTheFilesEndUp()
    {
        QFETCH(int, pathBytes);
        const int downloadsBytes = QFile::encodeName(downloads).size();
        const int folderBytes = qMax(99, downloadsBytes + 1 + 8);
        const QString place = downloads + "/" + QString(folderBytes - downloadsBytes - 1, 'f');
        QCOMPARE(QFile::encodeName(place).size(), folderBytes);
        const int nameBytes = pathBytes - folderBytes - 1;
        if (nameBytes < 12)
            QSKIP("the test's folder leaves no room for a name under the limit");
        const QString name = QString(nameBytes - 4, 'n') + ".bin";
        const QMap<QString, QByteArray> files{{"fw/" + name, binary(3000, 6)}, {"readme.txt", "read me"}};
        const QString archive = package("Firmware.zip", files);
        QCOMPARE(testZipAll(QFile::encodeName(archive).constData(), ZipExtent::WholeFile), int(ZR_OK));
        const QStringList before = treeOf(root.path());

        const PackageUnpack outcome = unpackPackage(archive, place);
        QVERIFY(outcome.ended);
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        if (pathBytes >= ZipMaxPath) {
            const QString stored = "fw/" + name;
            const QString quoted = stored.size() > 80 ? stored.left(79) + QChar(0x2026) : stored;
            QCOMPARE(outcome.error,
                     "the package's file \"" + quoted
                         + "\" has a name too long for the folder it unpacks into: the folder's path and the name "
                           "together pass the limit of 259 bytes.");
            QCOMPARE(treeOf(root.path()), before);
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.folder, QDir::toNativeSeparators(place));
        QVERIFY(holdsPackage(place, files));
    }

    // The package is opened and read once, and the bytes its digest was read from are the bytes
    // unpacked: a package whose digest is not the one expected is not unpacked at all (the earlier
    // unpack left as it was, nothing told but `changed`, for the page to say it in its words);
    // another package renamed over its path once it was checked, its path removed, or another
    // package written over it in place, its size and times put back as they were, changes nothing
    // of what is unpacked. One written in place while it is read reads otherwise (or, with no
    // digest expected, is seen by its time) and is refused as changed, told so when no digest was
    // expected. Stored packages of one size, the earlier unpack standing at the place.
    void checkedPackageIsTheOneUnpacked_data()
    {
        QTest::addColumn<QString>("digest");    // expected: "its own", "another's" or "none"
        QTest::addColumn<QString>("meanwhile"); // what comes to the package
        QTest::addColumn<QString>("when");      // "checked": once checked; "read": after its first piece is read
        QTest::addColumn<bool>("unpacked");     // the package as checked; else nothing: the earlier unpack stays
        QTest::addColumn<QString>("error");
        const QString changed = QStringLiteral("the package changed while it was being unpacked. Install it again.");
        QTest::newRow("its digest as expected") << "its own" << "" << "checked" << true << "";
        QTest::newRow("another's digest expected") << "another's" << "" << "checked" << false << "";
        QTest::newRow("another package renamed over it once checked")
            << "its own" << "renamed over" << "checked" << true << "";
        QTest::newRow("another package renamed over it, no digest expected")
            << "none" << "renamed over" << "checked" << true << "";
        QTest::newRow("its path removed once checked") << "its own" << "removed" << "checked" << true << "";
        QTest::newRow("written in place once checked, its times put back")
            << "its own" << "written in place, times put back" << "checked" << true << "";
        QTest::newRow("written in place once checked") << "its own" << "written in place" << "checked" << true << "";
        QTest::newRow("written in place once checked, its times put back, no digest expected")
            << "none" << "written in place, times put back" << "checked" << true << "";
        QTest::newRow("written in place while it is read") << "its own" << "written in place" << "read" << false << "";
        QTest::newRow("written in place while it is read, no digest expected")
            << "none" << "written in place" << "read" << false << changed;
    }
    void checkedPackageIsTheOneUnpacked()
    {
        QFETCH(QString, digest);
        QFETCH(QString, meanwhile);
        QFETCH(QString, when);
        QFETCH(bool, unpacked);
        QFETCH(QString, error);
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        const QMap<QString, QByteArray> checkedFiles{{"fw/KVM_2.bin", binary(70000, 2)}, {"readme.txt", "read me"}};
        const QMap<QString, QByteArray> otherFiles{{"fw/KVM_2.bin", binary(70000, 5)}, {"readme.txt", "read me"}};
        const QString archive = downloads + "/Firmware.zip";
        PlexaTest::writeFile(archive, PlexaTest::zipArchive(checkedFiles, true));
        const QByteArray other = PlexaTest::zipArchive(otherFiles, true);
        QCOMPARE(other.size(), PlexaTest::readFile(archive).size());
        const auto sha256 = [](const QByteArray& bytes) {
            return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        };
        const QByteArray expected = digest == "its own"     ? sha256(PlexaTest::readFile(archive))
                                    : digest == "another's" ? sha256(other)
                                                            : QByteArray();
        struct stat opened;
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &opened), 0);
        const QStringList before = treeOf(root.path(), {"downloads/Firmware.zip"});
        bool acted = false;
        const auto act = [&] {
            if (acted || meanwhile.isEmpty())
                return;
            const QByteArray path = QFile::encodeName(archive);
            if (meanwhile == "renamed over") {
                PlexaTest::writeFile(downloads + "/other.zip", other);
                acted = ::rename(QFile::encodeName(downloads + "/other.zip").constData(), path.constData()) == 0;
            } else if (meanwhile == "removed") {
                acted = ::unlink(path.constData()) == 0;
            } else if (meanwhile.startsWith("written in place")) {
                const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
                acted = fd >= 0 && ::pwrite(fd, other.constData(), size_t(other.size()), 0) == ssize_t(other.size());
                // Its times put back as they were; or, written within the clock's tick of the open
                // (the file keeps the time it had), taken as a write a tick later.
                struct stat written;
                if (acted && meanwhile.endsWith("times put back")) {
                    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
                    acted = ::futimens(fd, times) == 0;
                } else if (acted && ::fstat(fd, &written) == 0 && written.st_mtim.tv_sec == opened.st_mtim.tv_sec
                           && written.st_mtim.tv_nsec == opened.st_mtim.tv_nsec) {
                    struct timespec later[2] = {{0, UTIME_OMIT}, opened.st_mtim};
                    later[1].tv_sec += 1;
                    acted = ::futimens(fd, later) == 0;
                }
                if (fd >= 0)
                    ::close(fd);
            }
        };
        const auto hooked = stepsCalling([&](UnpackStep reached) {
            if (reached == UnpackStep::Checked && when == "checked")
                act();
        });
        static std::function<void()> onRead;
        onRead = [&] {
            if (when == "read")
                act();
        };
        setDigestReadHook([](qint64) { onRead(); });
        const auto unhooked = qScopeGuard([] {
            setDigestReadHook(nullptr);
            onRead = nullptr;
        });

        const PackageUnpack outcome = unpackPackage(archive, place, expected);
        QVERIFY(outcome.ended);
        QCOMPARE(acted, !meanwhile.isEmpty() && digest != "another's");
        if (meanwhile.endsWith("times put back")) {
            struct stat now;
            QCOMPARE(::stat(QFile::encodeName(archive).constData(), &now), 0);
            QCOMPARE(now.st_size, opened.st_size);
            QCOMPARE(now.st_mtim.tv_sec, opened.st_mtim.tv_sec);
            QCOMPARE(now.st_mtim.tv_nsec, opened.st_mtim.tv_nsec);
            QCOMPARE(PlexaTest::readFile(archive), other);
        }
        QCOMPARE(outcome.error, error);
        QCOMPARE(outcome.changed, !unpacked);
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        if (unpacked) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.error));
            QCOMPARE(outcome.folder, QDir::toNativeSeparators(place));
            QVERIFY(holdsPackage(place, checkedFiles));
        } else {
            QVERIFY(!outcome.ok());
            QCOMPARE(treeOf(root.path(), {"downloads/Firmware.zip"}), before);
        }
    }

    // A package the program cannot hold a copy of while it checks and unpacks it is refused, saying
    // so, and nothing is unpacked: one larger than any package (a sparse file, a byte past the cap;
    // with a digest expected it is not the download, `changed`), or one whose copy cannot be made
    // (here: the copy may grow no further than a few bytes).
    void packageNotHeldIsRefused_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("digest");
        QTest::addColumn<QString>("error");
        QTest::newRow("larger than any package") << "larger" << false
                                                 << "the package holds more than 256 MiB, more than a firmware "
                                                    "package holds.";
        QTest::newRow("larger than any package, a digest expected") << "larger" << true << "";
        QTest::newRow("no room for its copy")
            << "no room" << false
            << "the package cannot be held in memory while it is checked and unpacked (File too large). Free some "
               "memory, then install again.";
    }
    void packageNotHeldIsRefused()
    {
        QFETCH(QString, package);
        QFETCH(bool, digest);
        QFETCH(QString, error);
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        const QString archive = downloads + "/Firmware.zip";
        PlexaTest::writeFile(archive, PlexaTest::zipArchive(NewFiles, true)); // some 70 KB
        if (package == "larger")
            QVERIFY(QFile::resize(archive, MaxFirmwarePackageBytes + 1));
        const QStringList before = treeOf(root.path());
        struct rlimit limit;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        struct sigaction ignored = {};
        ignored.sa_handler = SIG_IGN;
        struct sigaction earlier;
        QCOMPARE(::sigaction(SIGXFSZ, &ignored, &earlier), 0);
        struct rlimit small = limit;
        if (package == "no room")
            small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto restored = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::sigaction(SIGXFSZ, &earlier, nullptr);
        });
        const PackageUnpack outcome = unpackPackage(archive, place, digest ? QByteArray(64, 'a') : QByteArray());
        QVERIFY(outcome.ended);
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.changed, digest);
        QCOMPARE(outcome.error, error);
        QCOMPARE(treeOf(root.path()), before);
    }

    // The program closing while the package's digest is read ends the read there (the step after
    // the check never reached) and the unpack with it, leaving the last unpack exactly as it was.
    void closingDuringTheCheckLeavesTheLastUnpack()
    {
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        const QString archive = package("Firmware.zip", NewFiles);
        const QByteArray expected =
            QCryptographicHash::hash(PlexaTest::readFile(archive), QCryptographicHash::Sha256).toHex();
        const QStringList before = treeOf(root.path());
        bool checked = false;
        bool stopSeen = false;
        const auto hooked = stepsCalling([&](UnpackStep reached) {
            if (reached == UnpackStep::Checked)
                checked = true;
            if (reached != UnpackStep::Opened)
                return;
            // The window closes as the digest's read starts; its read goes on only once the work is
            // asked to stop.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            QDeadlineTimer limit(30000);
            while (!offThreadStopRequested() && !limit.hasExpired())
                QThread::msleep(1);
            stopSeen = offThreadStopRequested();
        });
        const PackageUnpack outcome = unpackPackage(archive, place, expected);
        PlexaTest::finishQuit();
        QVERIFY(stopSeen);
        QVERIFY(!outcome.ended);
        QVERIFY2(!checked, "the digest was read to its end though the program was closing");
        QCOMPARE(treeOf(root.path()), before);
    }

    // The program closing while the package unpacks stops the unpack (the reader asked to stop
    // between its reads) and leaves the last unpack exactly as it was, and nothing beside it.
    void closingDuringTheUnpackLeavesTheLastUnpack()
    {
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        const QString archive = downloads + "/Firmware.zip";
        PlexaTest::writeFile(archive, PlexaTest::zipArchive({{"fw/KVM_2.bin", binary(2 << 20, 4)}, {"readme.txt", "r"}}, true));
        const QStringList before = treeOf(root.path());
        static std::atomic<int> reads;
        reads = 0;
        // At the reader's 40th read (in the image's data) the window closes; the read waits until the
        // unpack is asked to stop.
        setZipReadHook([](uint64_t, size_t) {
            if (++reads != 40)
                return;
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            QDeadlineTimer limit(30000);
            while (!offThreadStopRequested() && !limit.hasExpired())
                QThread::msleep(1);
        });
        const PackageUnpack outcome = unpackPackage(archive, place);
        setZipReadHook(nullptr);
        PlexaTest::finishQuit();
        QVERIFY(!outcome.ended);
        QVERIFY(!outcome.ok());
        QVERIFY(reads >= 40);
        QCOMPARE(treeOf(root.path()), before);
    }

    // A program stopped at any point of an unpack leaves one work folder beside the unpack's place
    // (and, stopped between the swap's two renames, no folder at the place: the last good unpack
    // stands in the work folder). The next unpack there, a refused one too, removes the work folder,
    // putting the last good unpack back first, and replaces it when it is good.
    void killedUnpack_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("placeLost"); // nothing at the place after the kill
        QTest::addColumn<bool>("newStands"); // the killed unpack's package stands at the place after the tidy
        QTest::addColumn<bool>("previous");  // the unpack set aside was marked by the first version
        QTest::newRow("the work folder made, empty") << "kill-work-folder-made" << false << false << false;
        QTest::newRow("its marker made, before its text") << "kill-work-marker-made" << false << false << false;
        QTest::newRow("while the reader writes") << "none" << false << false << false;
        QTest::newRow("unpacked, not yet marked") << "kill-unpacked" << false << false << false;
        QTest::newRow("between the swap's two renames") << "kill-set-aside" << true << false << false;
        // Put back all the same, and then left as the user's (its marker no longer tells it).
        QTest::newRow("between the swap's two renames, the earlier unpack the first version's")
            << "kill-set-aside" << true << false << true;
        QTest::newRow("swapped, the work folder not yet removed") << "kill-swapped" << false << true << false;
        // The unpack set aside holds two files: they go, then its marker, its folder, the work marker.
        QTest::newRow("removing: a file of the unpack set aside gone") << "kill-removed-1" << false << true << false;
        QTest::newRow("removing: both files of the unpack set aside gone") << "kill-removed-2" << false << true << false;
        QTest::newRow("removing: its marker gone") << "kill-removed-3" << false << true << false;
        QTest::newRow("removing: its folder gone") << "kill-removed-4" << false << true << false;
        QTest::newRow("removing: the work marker gone") << "kill-removed-5" << false << true << false;
    }
    void killedUnpack()
    {
        QFETCH(QString, step);
        QFETCH(bool, placeLost);
        QFETCH(bool, newStands);
        QFETCH(bool, previous);
        const QString place = downloads + "/Firmware";
        QMap<QString, QByteArray> killedFiles = NewFiles;
        if (step == "none") {
            // Large enough to be caught while the reader writes it.
            for (int i = 0; i < 3; ++i)
                killedFiles.insert(QString("fill%1.dat").arg(i), QByteArray(16 * 1024 * 1024, char(i)));
        }
        const QString archive = package("Firmware.zip", killedFiles);
        bool killed = false;
        for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
            QDir(place).removeRecursively();
            unpackInto(place, EarlierFiles);
            const std::unique_ptr<QProcess> child = startChild(step, archive, place);
            QVERIFY(child);
            if (step == "none") {
                // Killed once the reader's staging folder holds a file.
                const bool caught = QTest::qWaitFor(
                    [&] {
                        for (const QString& left : unpackWorkLeftIn(downloads)) {
                            if (left.contains("/fresh.unpacking-")
                                && !QDir(downloads + "/" + left).entryList(QDir::Files).isEmpty())
                                return true;
                        }
                        return child->state() == QProcess::NotRunning;
                    },
                    PlexaTest::ProcessWaitMs);
                QVERIFY(caught);
                if (child->state() == QProcess::NotRunning)
                    continue; // done before it was caught: again
                ::kill(pid_t(child->processId()), SIGKILL);
            }
            QVERIFY(child->waitForFinished(PlexaTest::ProcessWaitMs));
            QCOMPARE(child->exitStatus(), QProcess::CrashExit);
            killed = true;
        }
        QVERIFY2(killed, "the unpack ended each time before it could be stopped");
        // What the kill left: one work folder, and the place as the step had it.
        const QString work = workFolderIn(downloads);
        QVERIFY(!work.isEmpty());
        QCOMPARE(QFileInfo::exists(place), !placeLost);
        if (step == "none") // the reader's own staging folder, in the work folder
            QCOMPARE(QDir(work).entryList({"fresh.unpacking-*"}, QDir::Dirs).size(), 1);
        if (placeLost)
            QVERIFY(holdsPackage(work + "/old", EarlierFiles));
        if (previous)
            markAsAnEarlierVersion(work + "/old");

        // The next unpack there, refused, tidies first: the last good unpack is back (or the killed
        // unpack's, which had taken its place), as it was, and nothing else is left.
        const QString damaged = downloads + "/Damaged.zip";
        PlexaTest::writeFile(damaged, "not an archive");
        const PackageUnpack refused = unpackPackage(damaged, place);
        QVERIFY(refused.ended && !refused.error.isEmpty());
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        QVERIFY(holdsPackage(place, newStands ? killedFiles : EarlierFiles));
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Damaged.zip", "Firmware", "Firmware.zip"}));

        // It is the program's own unpack again (the first version's is left as a user's folder):
        // a good package replaces it.
        const PackageUnpack later = unpackPackage(package("Firmware.zip", LaterFiles), place);
        QVERIFY2(later.ok(), qPrintable(later.error));
        QCOMPARE(later.folder, QDir::toNativeSeparators(previous ? place + " (unpacked)" : place));
        QVERIFY(holdsPackage(later.folder, LaterFiles));
    }

    // Where flock is emulated with record locks (a home on NFS, as the shim makes the file system
    // act), an exclusive lock is taken only on a file open for writing: the next unpack takes the
    // work folder a kill left all the same, and removes it.
    void killedUnpackTidiedUnderRecordLocks()
    {
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        {
            const std::unique_ptr<QProcess> killed = startChild("kill-unpacked", package("Firmware.zip", NewFiles), place);
            QVERIFY(killed && killed->waitForFinished(PlexaTest::ProcessWaitMs));
            QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
        }
        QVERIFY(!workFolderIn(downloads).isEmpty());

        const std::unique_ptr<QProcess> next =
            startChild("none", package("Later.zip", LaterFiles), place,
                       PlexaTest::environmentUnderNfsShim({QStringLiteral("NFSSHIM_FLOCK_AS_RECORD_LOCKS")}));
        QVERIFY(next && next->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(next->exitStatus(), QProcess::NormalExit);
        QCOMPARE(next->exitCode(), 0);
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        QVERIFY(holdsPackage(place, LaterFiles));
    }

    // A work folder whose marker a stop cut short as it was written holds nothing else yet: the
    // next unpack beside it removes it. With anything beside it, it is no work folder of the
    // program's, and stays.
    void cutWorkMarker_data()
    {
        QTest::addColumn<int>("kept");     // bytes of the whole marker kept
        QTest::addColumn<bool>("beside");  // the fresh unpack stays beside it
        QTest::newRow("its head line only") << 0 << false;
        QTest::newRow("its head and part of the name") << 4 << false;
        QTest::newRow("its head line only, a fresh unpack beside") << 0 << true;
    }
    void cutWorkMarker()
    {
        QFETCH(int, kept);
        QFETCH(bool, beside);
        // A whole marker, as an unpack killed midway left it.
        const std::unique_ptr<QProcess> child = startChild("kill-unpacked", package("Other.zip", NewFiles),
                                                           downloads + "/Other");
        QVERIFY(child && child->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        const QString work = workFolderIn(downloads);
        QVERIFY(!work.isEmpty());
        const QString marker = work + "/" + UnpackWorkMarkerName;
        const QByteArray whole = PlexaTest::readFile(marker);
        QVERIFY(whole.indexOf('\n') > 0);
        PlexaTest::writeFile(marker, whole.left(whole.indexOf('\n') + 1 + kept));
        if (!beside)
            QVERIFY(QDir(work + "/fresh").removeRecursively());
        const QString archive = package("Firmware.zip", LaterFiles);
        const QStringList before = treeOf(root.path(), {"downloads/Firmware"});

        const PackageUnpack outcome = unpackPackage(archive, downloads + "/Firmware");
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        if (beside) {
            QCOMPARE(treeOf(root.path(), {"downloads/Firmware"}), before);
        } else {
            QVERIFY(!QFileInfo::exists(work));
            QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        }
    }

    // Only a work folder of the program's that no running unpack holds is removed: a folder named
    // like one without its marker, an empty folder of the user's named like one, a link named like
    // one (to a real work folder elsewhere), a real work folder copied whole with its attributes
    // under such a name (not the very folder an unpack made), a folder with a work marker that holds
    // something else too or bears a name the program does not give one (each with an unpack set
    // aside whose place is missing), and the work folder of an unpack running in another process
    // all stay.
    void workFoldersOfOthersStay()
    {
        const QString outside = root.filePath("outside");
        PlexaTest::writeFile(downloads + "/Firmware.unpacking-abc123/mine.txt", "the user's");
        QVERIFY(QDir().mkpath(outside));
        // A real work folder, left by a kill, moved elsewhere and linked to.
        {
            const std::unique_ptr<QProcess> child =
                startChild("kill-unpacked", package("Other.zip", NewFiles), outside + "/Other");
            QVERIFY(child && child->waitForFinished(PlexaTest::ProcessWaitMs));
            QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        }
        const QStringList left = QDir(outside).entryList({"Other.unpacking-*"}, QDir::Dirs);
        QCOMPARE(left.size(), 1);
        QVERIFY(QFile::link(outside + "/" + left.first(), downloads + "/Firmware.unpacking-def456"));
        // An unpack running beside: stopped (holding its work folder) while the next one runs.
        const std::unique_ptr<QProcess> running =
            startChild("pause-unpacked", package("Running.zip", NewFiles), downloads + "/Running");
        QVERIFY(running);
        const auto ended = qScopeGuard([&running] {
            if (running->state() != QProcess::NotRunning) {
                ::kill(pid_t(running->processId()), SIGKILL);
                running->waitForFinished(PlexaTest::ProcessWaitMs);
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return PlexaTest::processState(running->processId()) == 'T'; },
                                PlexaTest::ProcessWaitMs));
        // Made once the running unpack tidied: a work marker copied into folders of the user's, each
        // beside an unpack of the program's named as one set aside; an empty folder of the user's;
        // the real work folder copied whole.
        const QByteArray marker = PlexaTest::readFile(outside + "/" + left.first() + "/" + UnpackWorkMarkerName);
        QVERIFY(!marker.isEmpty());
        for (const QString name : {"Firmware.unpacking-Ab12Cd", "Firmware.unpacking-Ab12Cd (copy)"}) {
            const QString lookalike = downloads + "/" + name;
            PlexaTest::writeFile(lookalike + "/" + UnpackWorkMarkerName, marker);
            unpackInto(lookalike + "/old", EarlierFiles);
        }
        PlexaTest::writeFile(downloads + "/Firmware.unpacking-Ab12Cd/mine.txt", "the user's");
        QVERIFY(QDir().mkpath(downloads + "/Firmware.unpacking-Em12ty"));
        QProcess copy;
        copy.start("cp", {"-a", outside + "/" + left.first(), downloads + "/Firmware.unpacking-Cp34Ab"});
        QVERIFY(copy.waitForFinished(PlexaTest::ProcessWaitMs) && copy.exitStatus() == QProcess::NormalExit
                && copy.exitCode() == 0);
        QVERIFY(QFileInfo(downloads + "/Firmware.unpacking-Cp34Ab/fresh").isDir());
        const QString archive = package("Firmware.zip", LaterFiles);
        const QStringList before = treeOf(root.path(), {"downloads/Firmware"});

        const PackageUnpack outcome = unpackPackage(archive, downloads + "/Firmware");
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(treeOf(root.path(), {"downloads/Firmware"}), before);

        ::kill(pid_t(running->processId()), SIGCONT);
        QVERIFY(running->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(running->exitCode(), 0);
        QVERIFY(holdsPackage(downloads + "/Running", NewFiles));
        QCOMPARE(QDir(downloads).entryList({"Running.unpacking-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // What comes to the place while the package unpacks, up to the swap's last rename, is never
    // replaced: the package is refused, and what came stays as it was, as does everything else.
    void comesToThePlaceMeanwhile_data()
    {
        QTest::addColumn<bool>("earlier");   // an earlier unpack of the program's stands at the place
        QTest::addColumn<int>("step");       // when something comes to the place
        QTest::addColumn<bool>("empty");     // what comes is an empty folder
        QTest::addColumn<bool>("untouched"); // what came is never moved, not even for a moment
        QTest::newRow("a user's folder, once the package is unpacked")
            << false << int(UnpackStep::Unpacked) << false << true;
        // Seen by the look the place gets again once the package is unpacked: never set aside.
        QTest::newRow("a user's folder for the earlier unpack, once the package is unpacked")
            << true << int(UnpackStep::Unpacked) << false << true;
        // Only a rename that replaces nothing keeps it.
        QTest::newRow("an empty folder, after the last look") << false << int(UnpackStep::Looked) << true << true;
        // Seen once it is set aside, and put back.
        QTest::newRow("a user's folder for the earlier unpack, after the last look")
            << true << int(UnpackStep::Looked) << false << false;
    }
    void comesToThePlaceMeanwhile()
    {
        QFETCH(bool, earlier);
        QFETCH(int, step);
        QFETCH(bool, empty);
        QFETCH(bool, untouched);
        const QString place = downloads + "/Firmware";
        const QString moved = root.filePath("moved");
        if (earlier)
            unpackInto(place, EarlierFiles);
        const QString archive = package("Firmware.zip", NewFiles);
        QStringList after; // the tree once something came
        struct stat came {};
        bool done = false;
        const auto hooked = stepsCalling([&](UnpackStep reached) {
            if (done || reached != UnpackStep(step))
                return;
            done = (!earlier || QDir().rename(place, moved)) && QDir().mkpath(place);
            if (!empty) {
                QFile mine(place + "/mine.txt");
                done = done && mine.open(QIODevice::WriteOnly) && mine.write("the user's") == 10;
            }
            done = done && ::lstat(QFile::encodeName(place).constData(), &came) == 0;
            after = treeOf(root.path(), {QDir(root.path()).relativeFilePath(workFolderIn(downloads))});
        });

        const PackageUnpack outcome = unpackPackage(archive, place);
        QVERIFY(done);
        QCOMPARE(outcome.error,
                 QString("something else was put at %1 while the package unpacked; it is left as it is.")
                     .arg(QDir::toNativeSeparators(place)));
        QCOMPARE(treeOf(root.path()), after);
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
        if (earlier)
            QVERIFY(holdsPackage(moved, EarlierFiles));
        // A move, even one put back, shows in the folder's time of change.
        struct stat now;
        QVERIFY(::lstat(QFile::encodeName(place).constData(), &now) == 0);
        QCOMPARE(now.st_ino, came.st_ino);
        QCOMPARE(now.st_ctim.tv_sec == came.st_ctim.tv_sec && now.st_ctim.tv_nsec == came.st_ctim.tv_nsec, untouched);
    }

    // A disk a file of the user's has filled (the packages' folder a small file system of its own)
    // before the unpack's folder can be made, or before it can be marked as the program's, refuses
    // the package naming the folder in the system's words; nothing of it is left, the last unpack
    // stays as it was.
    void fullDiskIsToldInTheSystemsWords_data()
    {
        QTest::addColumn<int>("free");        // bytes left free once the package is in place
        QTest::addColumn<bool>("unpacked");   // whether the files came out before the failure
        QTest::newRow("no room for the work folder") << 0 << false;
        // The work folder's mark, then the package's one file (two pages): none left for the mark
        // of the unpack.
        QTest::newRow("no room for the mark of the unpack") << 3 * 4096 << true;
    }
    void fullDiskIsToldInTheSystemsWords()
    {
        QFETCH(int, free);
        QFETCH(bool, unpacked);
        PlexaTest::SmallFileSystem disk(downloads, 4 << 20);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.error()));
        const QString place = downloads + "/Firmware";
        unpackInto(place, EarlierFiles);
        const QString archive = package("Firmware.zip", {{"fw/KVM_2.bin", binary(2 * 4096, 2)}});
        QVERIFY(disk.leaveFree(free));
        std::atomic<bool> cameOut{false};
        const auto hooked = stepsCalling([&](UnpackStep reached) {
            if (reached == UnpackStep::Unpacked)
                cameOut = true;
        });
        const QStringList before = treeOf(root.path());

        const PackageUnpack outcome = unpackPackage(archive, place);
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.error, QStringLiteral("the folder %1 cannot be created: %2.")
                                    .arg(QDir::toNativeSeparators(place), QString::fromLocal8Bit(std::strerror(ENOSPC))));
        QCOMPARE(cameOut.load(), unpacked);
        QCOMPARE(treeOf(root.path()), before);
        QVERIFY(holdsPackage(place, EarlierFiles));
    }

    // Another run of the program tidying beside may take the work folder for a stop's leftover as
    // it is made (empty, or its marker not yet held nor written) and remove it: the unpack makes
    // it again and goes on.
    void workFolderTakenAsItIsMade_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("empty") << int(UnpackStep::WorkFolderMade);
        QTest::newRow("its marker not yet held") << int(UnpackStep::WorkMarkerMade);
    }
    void workFolderTakenAsItIsMade()
    {
        QFETCH(int, step);
        const QString archive = package("Firmware.zip", NewFiles);
        bool taken = false;
        const auto hooked = stepsCalling([&](UnpackStep reached) {
            if (taken || reached != UnpackStep(step))
                return;
            // As the tidy does: the marker held, then it and the folder removed.
            const QString work = workFolderIn(downloads);
            const QByteArray marker = QFile::encodeName(work + "/" + UnpackWorkMarkerName);
            const int fd = ::open(marker.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return;
            }
            ::unlink(marker.constData());
            taken = ::rmdir(QFile::encodeName(work).constData()) == 0;
            if (fd >= 0)
                ::close(fd);
        });

        const PackageUnpack outcome = unpackPackage(archive, downloads + "/Firmware");
        QVERIFY(taken);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(holdsPackage(outcome.folder, NewFiles));
        QCOMPARE(unpackWorkLeftIn(root.path()), QStringList());
    }
};

int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--unpack-child") == 0)
        return unpackChild(argc, argv);
    PlexaTest::prepareEnvironment();
    PLEXA_TEST_APPLICATION app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PLEXA_TEST_PROGRAM_FONTS();
    TestPackageUnpack tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_package_unpack.moc"
