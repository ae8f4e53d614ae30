// Copying a chosen package into a folder beside other files (copyIntoFolderUnderFreeName), the one
// copy both pages' Browse make: what a copy stopped midway leaves and what the next copy tidies
// (nothing but that), a file that changes while it is copied, a copy made before found again
// (reading no more than the file's size however many copies stand beside it), the second page's
// Browse beside what stands at its name (a link to a file of the user's elsewhere), a disk that
// fills up, a file system that refuses unnamed files and rename flags as NFS does (the test
// program run again under a preloaded shim), and the program closing while a copy runs. Stopped
// copies are real ones: this program run again, killed, paused or asked to quit midway.
#include "plexatest.h"
#include "filecopy.h"
#include "firmwarepackage.h"
#include "mainform.h"
#include "movenoreplace.h"
#include "nfsshimrun.h"
#include "selfrun.h"
#include "offthread.h"
#include "scripteddialogs.h"
#include "smallfilesystem.h"
#include "stagedfiles.h"
#include "ui_mainui.h"
#include "updatedownloadmanager.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using PlexaTest::readFile;
using PlexaTest::writeFile;

const auto anyName = [](const QString&) { return true; };
constexpr qint64 Cap = qint64(1) << 30;

QByteArray bytesOf(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}

QString firmwareFolder()
{
    return QDir::homePath() + QStringLiteral("/VelmoFWUpgrade");
}

// Everything in `folder`, hidden files too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// --- The child: the test program run again to copy ----------------------------------------------

// argv: --copy-child <action> <file> [<folder> | <bytes>]
//   kill, pause   copies <file> into <folder> as where the file system has no unnamed files, and
//                 is killed or paused once its bytes are written;
//   copy          copies <file> into <folder> (under the NFS shim: the file system as the copy
//                 finds it is printed first);
//   quit, quit-hidden
//                 copies <file> into <folder> off the main thread (runOffThread), written unnamed
//                 or hidden, and asks the program to quit once a piece of it is written;
//   page-kill     the second page's Browse of <file>, killed once its bytes are written;
//   page-copy     the second page's Browse of <file>;
//   page-fsize    the second page's Browse of <file>, the files this program writes held to
//                 <bytes> (RLIMIT_FSIZE: a write beyond fails as on a full disk, with EFBIG);
//   replace-as    replaces <file> with the bytes "new" (replaceFileWith) as the user whose id is
//                 argv[4]; prints "replaced" or "error: <message>".
//   move          moves <file> to the path <folder> without replacing anything (moveIntoFreeName),
//                 the files it writes held to argv[5] bytes when given; prints "moved", "name
//                 taken" or "error: <message>";
//   move-displaced
//                 as move, a file of other bytes put at the path in place of the empty file the
//                 move made there, before the move looks at it again;
//   move-killed   as move, killed once it has made the name its own, before it renames over it;
//   kill-publish  copies <file> into <folder> (as where the file system has no unnamed files), and is
//                 killed as it takes its name, once it has made the name its own.
//   replace-killed
//                 replaces <file> with bytes written in two pieces (a FileReplacement), killed at the
//                 step argv[4] (a ReplacementStep: the first piece written, for Written); with argv[5]
//                 "named", as where the file system has no unnamed files.
// Prints "copy: <path>" or "error: <message>"; "written" once a copy's bytes are all written.

int stopSignal = 0;

void stopOnceWritten(CopyStep step)
{
    if (step == CopyStep::Written)
        ::raise(stopSignal);
}

// Killed where a move made the name its own, before it renames over it.
void killOnceTheNameIsReserved(const QByteArray&)
{
    ::raise(SIGKILL);
}

// Puts a file of other bytes where the move made its name its own.
void displaceReservedName(const QByteArray& to)
{
    ::unlink(to.constData());
    writeFile(QFile::decodeName(to), "put there meanwhile");
}

void quitOnceAPieceIsWritten(CopyStep step)
{
    static bool quitAsked = false;
    if (step == CopyStep::Written) {
        std::printf("written\n");
        std::fflush(stdout);
    }
    if (step != CopyStep::ChunkWritten || quitAsked)
        return;
    quitAsked = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    // Held here until the program has taken the quit (as closing the window does): the copy's next
    // piece comes after it.
    const QDeadlineTimer limit(PlexaTest::ProcessWaitMs / 2);
    while (!offThreadStopRequested() && !limit.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the file system of `folder` offers a copy, as it looks from this process.
void printFileSystem(const QString& folder)
{
    const int unnamed = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0)
        ::close(unnamed);
    // Neither name exists: a file system that takes the flag says so (ENOENT).
    const bool flags = ::renameat2(AT_FDCWD, "/nonexistent-plexa-a", AT_FDCWD, "/nonexistent-plexa-b",
                                   RENAME_NOREPLACE) == 0 || errno != EINVAL;
    std::printf("unnamed files: %s; rename flags: %s\n", unnamed >= 0 ? "yes" : "no", flags ? "yes" : "no");
}

int printResult(const QString& copy, const QString& error)
{
    std::printf("%s\n", qPrintable(copy.isEmpty() ? "error: " + error : "copy: " + copy));
    std::fflush(stdout);
    return copy.isEmpty() ? 1 : 0;
}

// Holds the files this program writes to `bytes` (a write beyond fails with EFBIG, as on a full
// disk); false with the reason printed when it cannot.
bool holdFileSizeTo(const char* bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(QByteArray(bytes).toLongLong());
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0)
        return true;
    printResult(QString(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// The second page's Browse of `file`, in a window of its own.
int pageChild(int argc, char* argv[], const QString& action, const QString& file)
{
    QApplication app(argc, argv);
    QMainWindow window;
    Ui_MainUI ui;
    setUpMainForm(ui, &window);
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope(dialogs);
    dialogs.answerPath(file);
    if (action == "page-fsize") {
        // A write past the limit fails (EFBIG) rather than ending the program.
        if (!holdFileSizeTo(argv[4]))
            return 1;
    } else if (action == "page-kill") {
        stopSignal = SIGKILL;
        setCopyStepHook(stopOnceWritten);
    }
    pickFirmwarePackage(&window, &ui);
    return printResult(ui.updateFilename_2->text(), dialogs.shown().last().text);
}

int moveChild(int argc, char* argv[])
{
    if (argc >= 6 && !holdFileSizeTo(argv[5]))
        return 1;
    if (qstrcmp(argv[2], "move-displaced") == 0)
        setNameReservedHook(displaceReservedName);
    if (qstrcmp(argv[2], "move-killed") == 0)
        setNameReservedHook(killOnceTheNameIsReserved);
    QString error;
    switch (moveIntoFreeName(argv[3], argv[4], &error)) {
    case MoveOutcome::Moved:
        std::printf("moved\n");
        return 0;
    case MoveOutcome::NameTaken:
        std::printf("name taken\n");
        return 0;
    default:
        return printResult(QString(), error);
    }
}

int replaceAsChild(char* argv[])
{
    const uid_t id = uid_t(QByteArray(argv[4]).toUInt());
    if (::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0)
        return printResult(QString(), QString::fromLocal8Bit(std::strerror(errno)));
    QString error;
    if (!replaceFileWith(QFile::decodeName(argv[3]), "new", &error))
        return printResult(QString(), error);
    std::printf("replaced\n");
    return 0;
}

int killAtStep = -1;

int replaceKilledChild(int argc, char* argv[])
{
    killAtStep = QByteArray(argv[4]).toInt();
    setUnnamedFilesOffForTesting(argc >= 6 && qstrcmp(argv[5], "named") == 0);
    setReplacementStepHook([](ReplacementStep step) {
        if (int(step) == killAtStep)
            ::raise(SIGKILL);
        return 0;
    });
    FileReplacement file(QFile::decodeName(argv[3]));
    QString error;
    const bool replaced = file.open(&error) && file.write(bytesOf(300000, 21), &error)
        && file.write(bytesOf(300000, 22), &error) && file.commit(&error);
    return printResult(replaced ? QStringLiteral("replaced") : QString(), error);
}

int copyChild(int argc, char* argv[])
{
    const QString action = QString::fromLocal8Bit(argv[2]);
    const QString file = QFile::decodeName(argv[3]);
    if (action.startsWith("page-"))
        return pageChild(argc, argv, action, file);
    if (action == "replace-as")
        return replaceAsChild(argv);
    if (action == "replace-killed")
        return replaceKilledChild(argc, argv);
    if (action.startsWith("move"))
        return moveChild(argc, argv);
    QCoreApplication app(argc, argv);
    const QString folder = QFile::decodeName(argv[4]);
    QString error;
    QString copy;
    if (action == "kill" || action == "pause") {
        stopSignal = action == "kill" ? SIGKILL : SIGSTOP;
        setUnnamedFilesOffForTesting(true);
        setCopyStepHook(stopOnceWritten);
    } else if (action == "kill-publish") {
        setUnnamedFilesOffForTesting(true);
        setNameReservedHook(killOnceTheNameIsReserved);
    } else if (action == "copy") {
        printFileSystem(folder);
    } else if (action.startsWith("quit")) {
        setUnnamedFilesOffForTesting(action == "quit-hidden");
        setCopyStepHook(quitOnceAPieceIsWritten);
        runOffThread([&] { copy = copyIntoFolderUnderFreeName(file, folder, anyName, Cap, &error); });
        return printResult(copy, error);
    }
    copy = copyIntoFolderUnderFreeName(file, folder, anyName, Cap, &error);
    return printResult(copy, error);
}

// The environment of a child whose file system acts as NFS does (no unnamed files, no rename
// flags) and, with `noLinks`, makes no hard links either.
QProcessEnvironment underNfs(bool noLinks)
{
    return PlexaTest::environmentUnderNfsShim(noLinks ? QStringList{"NFSSHIM_NO_LINKS"} : QStringList());
}

std::unique_ptr<QProcess> startChild(const QStringList& args,
                                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return PlexaTest::startSelf(QStringLiteral("--copy-child"), args, env);
}

// Runs a child to its end: its output's lines.
QStringList runChild(const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return PlexaTest::runSelf(QStringLiteral("--copy-child"), args, env);
}

QStringList hiddenIn(const QString& folder)
{
    return QDir(folder).entryList({".plexa-copy-*"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool attributesKept(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + "/.attribute-probe");
    writeFile(QFile::decodeName(probe), "x");
    const bool kept = ::setxattr(probe.constData(), "user.plexa.probe", "1", 1, 0) == 0;
    ::unlink(probe.constData());
    return kept;
}

// The step of a replacement a test fails (a ReplacementStep), the hook giving EIO there.
int failingStep = -1;

// Marks `path` as a stopped copy's hidden file is marked: with its own stamp (fileStamp).
bool markAsStoppedCopy(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray mark = fileStamp(fd);
    const bool marked = !mark.isEmpty()
        && ::fsetxattr(fd, "user.plexa.staged-copy", mark.constData(), size_t(mark.size()), 0) == 0;
    ::close(fd);
    return marked;
}

// What a test does to the file being copied at a step of the copy.
std::function<void(CopyStep)> onStep;
void callOnStep(CopyStep step)
{
    if (onStep)
        onStep(step);
}

} // namespace

class TestFileCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        window = std::make_unique<QMainWindow>();
        ui = std::make_unique<Ui_MainUI>();
        setUpMainForm(*ui, window.get());
        scope = std::make_unique<ScriptedDialogs::Scope>(dialogs);
    }
    void cleanupTestCase()
    {
        scope.reset();
    }
    void init()
    {
        QDir(firmwareFolder()).removeRecursively();
    }
    void cleanup()
    {
        setUnnamedFilesOffForTesting(false);
        setCopyStepHook(nullptr);
        setReplacementStepHook(nullptr);
        onStep = nullptr;
    }

    // A copy killed once its bytes were written leaves its hidden file; the next start of the
    // program removes it, and so does the next copy into the folder (one left by a run that kept no
    // entries), whether that copy writes unnamed or not. Nothing else goes: a copy under way
    // (paused, holding its lock), a file of the user's of the same form of name, and a stopped
    // copy's file copied elsewhere with its attributes (another file) stay.
    void stoppedCopiesAreTidiedAndNothingElse_data()
    {
        QTest::addColumn<bool>("unnamed"); // the tidying copy writes unnamed
        QTest::newRow("tidied by a copy written unnamed") << true;
        QTest::newRow("tidied by a copy written hidden") << false;
    }
    void stoppedCopiesAreTidiedAndNothingElse()
    {
        QFETCH(bool, unnamed);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Korvina");
        QDir().mkpath(folder);
        if (!attributesKept(folder))
            QSKIP("this file system keeps no extended attributes");
        writeFile(dir.filePath("first.zip"), bytesOf(300000, 1));
        writeFile(dir.filePath("second.zip"), bytesOf(200000, 2));

        // Paused first: the killed copy's own tidy leaves the paused one's file, which it holds.
        const auto paused = startChild({"pause", dir.filePath("second.zip"), folder});
        QVERIFY(paused);
        QTRY_COMPARE_WITH_TIMEOUT(PlexaTest::processState(paused->processId()), 'T', 60000);
        QCOMPARE(hiddenIn(folder).size(), 1);
        const QString underWay = folder + "/" + hiddenIn(folder).first();
        QCOMPARE(readFile(underWay), bytesOf(200000, 2));

        const auto killed = startChild({"kill", dir.filePath("first.zip"), folder});
        QVERIFY(killed);
        QVERIFY(killed->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
        QStringList left = hiddenIn(folder);
        left.removeOne(QFileInfo(underWay).fileName());
        QCOMPARE(left.size(), 1);
        const QString stopped = folder + "/" + left.first();
        QCOMPARE(readFile(stopped), bytesOf(300000, 1));

        const QString users = folder + "/.plexa-copy-123456";
        writeFile(users, "the user's own");
        const QString carried = folder + "/.plexa-copy-Cp0000";
        QProcess cp;
        cp.start("cp", {"--preserve=xattr", stopped, carried});
        QVERIFY(cp.waitForFinished(PlexaTest::ProcessWaitMs));
        QVERIFY2(cp.exitCode() == 0, cp.readAllStandardError().constData());

        // A start of the program removes the stopped copy's file, and only it: the paused copy's
        // (its entry held), the user's and the one copied elsewhere stay.
        tidyStagedFiles();
        QVERIFY(!QFileInfo::exists(stopped));
        QCOMPARE(readFile(underWay), bytesOf(200000, 2));
        QCOMPARE(readFile(users), QByteArray("the user's own"));
        QCOMPARE(readFile(carried), bytesOf(300000, 1));
        // Left again, as by a run that kept no entries: the next copy into the folder removes it.
        writeFile(stopped, bytesOf(300000, 1));
        QVERIFY(markAsStoppedCopy(stopped));

        setUnnamedFilesOffForTesting(!unnamed);
        writeFile(dir.filePath("third.zip"), "a third package");
        QString error;
        const QString copy = copyIntoFolderUnderFreeName(dir.filePath("third.zip"), folder, anyName, Cap, &error);
        QCOMPARE(QDir::fromNativeSeparators(copy), folder + "/third.zip");
        QVERIFY(!QFileInfo::exists(stopped));
        QCOMPARE(readFile(underWay), bytesOf(200000, 2));
        QCOMPARE(readFile(users), QByteArray("the user's own"));
        QCOMPARE(readFile(carried), bytesOf(300000, 1));

        // Killed in its turn, the paused copy's file is a stopped copy's: the next copy removes it.
        paused->kill();
        QVERIFY(paused->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(copyIntoFolderUnderFreeName(dir.filePath("third.zip"), folder, anyName, Cap, &error), copy);
        QVERIFY(!QFileInfo::exists(underWay));
        QCOMPARE(hiddenIn(folder), (QStringList{".plexa-copy-123456", ".plexa-copy-Cp0000"}));
    }

    // A copy whose bytes are not the file as it was opened is refused, and nothing of it is left:
    // the file cut short or grown before it was read, or written over (the same size, its times
    // put back or not) once it was read. So whether written unnamed or hidden, and beside an older
    // copy of its name (which stays as it was).
    void fileChangedWhileCopiedIsRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("copy");
        for (const char* copy : {"written unnamed", "written hidden", "beside an older copy"}) {
            for (const char* change : {"cut short", "grown", "written over", "written over, times put back"})
                QTest::addRow("%s, %s", change, copy) << QString(change) << QString(copy);
        }
    }
    void fileChangedWhileCopiedIsRefused()
    {
        QFETCH(QString, change);
        QFETCH(QString, copy);
        setUnnamedFilesOffForTesting(copy == "written hidden");
        QTemporaryDir dir;
        const QString file = dir.filePath("Shrink.zip");
        const QString folder = dir.filePath("Product");
        writeFile(file, bytesOf(1 << 20, 3));
        const QByteArray path = QFile::encodeName(file);
        onStep = [&](CopyStep step) {
            if (step == CopyStep::Opened && change == "cut short") {
                QCOMPARE(::truncate(path.constData(), 1000), 0);
            } else if (step == CopyStep::Opened && change == "grown") {
                QFile f(file);
                QVERIFY(f.open(QIODevice::Append));
                f.write("more");
            } else if (step == CopyStep::Written && change.startsWith("written over")) {
                struct stat before;
                QCOMPARE(::stat(path.constData(), &before), 0);
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadWrite));
                f.seek(5000);
                f.write("changed");
                f.close();
                if (change.endsWith("times put back")) {
                    const struct timespec times[2] = {before.st_atim, before.st_mtim};
                    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
                }
            }
        };
        const bool older = copy == "beside an older copy";
        if (older)
            writeFile(folder + "/Shrink.zip", "an older copy");
        setCopyStepHook(callOnStep);
        QString error;
        QCOMPARE(copyIntoFolderUnderFreeName(file, folder, anyName, Cap, &error), QString());
        QCOMPARE(error, QString("\"%1\" changed while it was copied. Choose it again once nothing writes to it.")
                            .arg(QDir::toNativeSeparators(file)));
        QCOMPARE(entriesOf(folder), older ? QStringList{"Shrink.zip"} : QStringList());
        if (older)
            QCOMPARE(readFile(folder + "/Shrink.zip"), QByteArray("an older copy"));
    }

    // A product folder that cannot be made (a plain file stands where a folder of its path would)
    // is told by its name and the system's words, and nothing is made.
    void folderThatCannotBeMadeIsNamed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("fw.zip");
        writeFile(file, bytesOf(1000, 5));
        writeFile(dir.filePath("Firmware"), "a file, not a folder");
        const QString folder = dir.filePath("Firmware/Product");
        QString error;
        QCOMPARE(copyIntoFolderUnderFreeName(file, folder, anyName, Cap, &error), QString());
        QCOMPARE(error, QString("The folder %1 could not be created: %2.")
                            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(ENOTDIR))));
        QCOMPARE(readFile(dir.filePath("Firmware")), QByteArray("a file, not a folder"));
    }

    // A file copied again is the copy made before, found by the digest that copy carries; a file
    // of the same size and name but other bytes is not, nor a copy changed since (its digest is
    // then stale). A file without a digest under the file's own name is read to tell.
    void copyMadeBeforeIsFoundAgain()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("Product");
        QDir().mkpath(folder);
        if (!attributesKept(folder))
            QSKIP("this file system keeps no extended attributes");
        QDir().mkpath(dir.filePath("a"));
        QDir().mkpath(dir.filePath("b"));
        writeFile(dir.filePath("a/fw.zip"), bytesOf(50000, 4));
        writeFile(dir.filePath("b/fw.zip"), bytesOf(50000, 5));
        QString error;
        const auto copy = [&](const QString& file) {
            return QDir::fromNativeSeparators(copyIntoFolderUnderFreeName(file, folder, anyName, Cap, &error));
        };
        QCOMPARE(copy(dir.filePath("a/fw.zip")), folder + "/fw.zip");
        QCOMPARE(copy(dir.filePath("b/fw.zip")), folder + "/fw (2).zip");
        QCOMPARE(copy(dir.filePath("a/fw.zip")), folder + "/fw.zip");
        QCOMPARE(copy(dir.filePath("b/fw.zip")), folder + "/fw (2).zip");

        // Changed in place, the second copy keeps its digest but no longer holds those bytes.
        QFile changed(folder + "/fw (2).zip");
        QVERIFY(changed.open(QIODevice::ReadWrite));
        changed.seek(100);
        changed.write("x");
        changed.close();
        QCOMPARE(copy(dir.filePath("b/fw.zip")), folder + "/fw (3).zip");

        // The user's own file of the name and bytes, with no digest, is the copy too.
        writeFile(dir.filePath("c/mine.zip"), bytesOf(7000, 6));
        writeFile(folder + "/mine.zip", bytesOf(7000, 6));
        QCOMPARE(copy(dir.filePath("c/mine.zip")), folder + "/mine.zip");
    }

    // What a copy reads to find a copy made before is bounded by the file chosen, however many
    // files of its name and size stand beside it: the user's file under its own name (no digest,
    // so read), copies whose digest is the chosen file's but whose bytes changed since (read to be
    // sure, each of them a whole file), and copies without a digest. Counted as the bytes this
    // process reads (the kernel's count, whatever reads them): the file itself and at most two
    // others.
    void findingACopyMadeBeforeReadsBoundedBytes()
    {
        QFile io("/proc/self/io");
        if (!io.open(QIODevice::ReadOnly))
            QSKIP("the kernel counts no bytes read here");
        io.close();
        const auto bytesRead = [] {
            QFile counts("/proc/self/io");
            if (!counts.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray& line : counts.readAll().split('\n')) {
                if (line.startsWith("rchar:"))
                    return line.mid(6).trimmed().toLongLong();
            }
            return qint64(-1);
        };
        QTemporaryDir dir;
        const QString folder = dir.filePath("Product");
        QDir().mkpath(folder);
        if (!attributesKept(folder))
            QSKIP("this file system keeps no extended attributes");
        constexpr int Size = 256 << 10;
        const QByteArray chosen = bytesOf(Size, 9);
        const QByteArray digest = QCryptographicHash::hash(chosen, QCryptographicHash::Sha256).toHex();
        writeFile(folder + "/fw.zip", bytesOf(Size, 10));
        constexpr int Beside = 24;
        for (int n = 2; n <= Beside; ++n) {
            const QString path = folder + QStringLiteral("/fw (%1).zip").arg(n);
            writeFile(path, bytesOf(Size, 10 + n));
            if (n <= 16)
                QCOMPARE(::setxattr(QFile::encodeName(path).constData(), "user.plexa.copy-sha256", digest.constData(),
                                    size_t(digest.size()), 0),
                         0);
        }
        writeFile(dir.filePath("fw.zip"), chosen);

        const qint64 before = bytesRead();
        QString error;
        const QString copy = copyIntoFolderUnderFreeName(dir.filePath("fw.zip"), folder, anyName, Cap, &error);
        const qint64 read = bytesRead() - before;
        QCOMPARE(QDir::fromNativeSeparators(copy), folder + QStringLiteral("/fw (%1).zip").arg(Beside + 1));
        QCOMPARE(readFile(copy), chosen);
        QVERIFY2(read <= 3 * Size + (64 << 10),
                 qPrintable(QStringLiteral("%1 bytes read for a file of %2 (at most %3 wanted)")
                                .arg(read)
                                .arg(Size)
                                .arg(3 * Size + (64 << 10))));
    }

    // The second page's Browse writes only a file of its own: what stands at the chosen name in
    // the firmware folder (a link to a file of the user's elsewhere, a link to nothing, an older
    // copy of other bytes) stays as it was, nothing is written through a link, and the copy takes
    // the next free name. The same bytes browsed again are that copy; other bytes take the next.
    void secondPageWritesOnlyItsOwnFile_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::newRow("a link to the user's file") << "link";
        QTest::newRow("a link to nothing") << "dangling";
        QTest::newRow("an older copy of other bytes") << "older";
    }
    void secondPageWritesOnlyItsOwnFile()
    {
        QFETCH(QString, standing);
        QTemporaryDir elsewhere;
        const QString folder = firmwareFolder();
        QDir().mkpath(folder);
        const QString users = elsewhere.filePath("notes/Good.zip");
        const QByteArray usersBytes("the user's own notes, forty-six bytes of them.");
        writeFile(users, usersBytes);
        const QString atName = folder + "/Good.zip";
        const QString pointedAt = standing == "dangling" ? elsewhere.filePath("gone/Good.zip") : users;
        if (standing == "older")
            writeFile(atName, "an older copy");
        else
            QCOMPARE(::symlink(QFile::encodeName(pointedAt).constData(), QFile::encodeName(atName).constData()), 0);
        const QString picked = elsewhere.filePath("pick/Good.zip");
        writeFile(picked, bytesOf(300000, 7));

        QCOMPARE(browseOnTheSecondPage(picked), QDir::toNativeSeparators(folder + "/Good (2).zip"));
        QCOMPARE(readFile(folder + "/Good (2).zip"), readFile(picked));
        QVERIFY(ui->updatePlxInstall_3->isEnabled());
        QCOMPARE(readFile(users), usersBytes);
        if (standing == "older") {
            QCOMPARE(readFile(atName), QByteArray("an older copy"));
        } else {
            QCOMPARE(QFileInfo(atName).symLinkTarget(), pointedAt);
            QCOMPARE(QFileInfo::exists(elsewhere.filePath("gone")), false);
        }

        QCOMPARE(browseOnTheSecondPage(picked), QDir::toNativeSeparators(folder + "/Good (2).zip"));
        writeFile(elsewhere.filePath("other/Good.zip"), bytesOf(300000, 8));
        QCOMPARE(browseOnTheSecondPage(elsewhere.filePath("other/Good.zip")),
                 QDir::toNativeSeparators(folder + "/Good (3).zip"));
        QCOMPARE(readFile(folder + "/Good (3).zip"), bytesOf(300000, 8));
        QCOMPARE(readFile(users), usersBytes);
        QCOMPARE(entriesOf(folder), (QStringList{"Good (2).zip", "Good (3).zip", "Good.zip"}));
    }

    // A package larger than a download may be is refused by the second page's Browse too, before
    // a byte is copied (the file here is sparse: nothing of it is on the disk).
    void secondPageRefusesAPackageTooLarge()
    {
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("Huge.zip");
        writeFile(picked, QByteArray());
        QVERIFY(QFile::resize(picked, updateDownloadManager::MaxPackageBytes + 1));
        QVERIFY2(browseOnTheSecondPage(picked).endsWith(
                     QStringLiteral(": \"%1\" is too large for a firmware package: it holds more than %2 bytes.")
                         .arg(QDir::toNativeSeparators(picked))
                         .arg(updateDownloadManager::MaxPackageBytes)),
                 qPrintable(dialogs.shown().last().text));
        QCOMPARE(entriesOf(firmwareFolder()), QStringList());
        QCOMPARE(ui->updateFilename_2->text(), QString());
    }

    // Where the file system has no unnamed files, a second page's copy stopped midway (this program
    // run again and killed once the bytes are written, on a file system as NFS is) leaves its
    // hidden file only until the next copy into the folder: nothing of it stays.
    void secondPageCopyStoppedLeavesNothing()
    {
        QTemporaryDir elsewhere;
        const QString folder = firmwareFolder();
        writeFile(elsewhere.filePath("Good.zip"), bytesOf(500000, 11));
        const auto killed = startChild({"page-kill", elsewhere.filePath("Good.zip")}, underNfs(false));
        QVERIFY(killed);
        QVERIFY(killed->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
        const QStringList left = entriesOf(folder);
        QVERIFY2(left.size() == 1 && left.first() != "Good.zip", qPrintable(left.join(", ")));

        writeFile(elsewhere.filePath("Other.zip"), bytesOf(2000, 12));
        QCOMPARE(browseOnTheSecondPage(elsewhere.filePath("Other.zip")),
                 QDir::toNativeSeparators(folder + "/Other.zip"));
        QCOMPARE(entriesOf(folder), QStringList{"Other.zip"});
    }

    // On a file system that takes no rename flags and makes no links (this program run again under
    // the NFS shim), the second page's Browse copies the package in as the download's save is
    // saved there, beside a file of the user's at its name, which stays.
    void secondPageBrowsesWhereLinksAreRefused()
    {
        QTemporaryDir elsewhere;
        const QString folder = firmwareFolder();
        writeFile(folder + "/Good.zip", "the user's own");
        writeFile(elsewhere.filePath("Good.zip"), bytesOf(200000, 18));
        QCOMPARE(runChild({"page-copy", elsewhere.filePath("Good.zip")}, underNfs(true)),
                 QStringList{"copy: " + QDir::toNativeSeparators(folder + "/Good (2).zip")});
        QCOMPARE(readFile(folder + "/Good (2).zip"), bytesOf(200000, 18));
        QCOMPARE(readFile(folder + "/Good.zip"), QByteArray("the user's own"));
        QCOMPARE(entriesOf(folder), (QStringList{"Good (2).zip", "Good.zip"}));
    }

    // A disk that fills up while the second page copies (here the files this program run again may
    // write held short, which fails a write as a full disk does) is told in the system's words,
    // and nothing of the copy is left.
    void fullDiskIsToldInTheSystemsWords()
    {
        QTemporaryDir elsewhere;
        const QString picked = elsewhere.filePath("Good.zip");
        writeFile(picked, bytesOf(300000, 13));
        const QStringList out = runChild({"page-fsize", picked, QString::number(100000)});
        QCOMPARE(out, QStringList{"error: "
                                  + QStringLiteral("Could not copy %1 into %2: %3")
                                        .arg(picked, QDir::toNativeSeparators(firmwareFolder()),
                                             QString::fromLocal8Bit(std::strerror(EFBIG)))});
        QCOMPARE(entriesOf(firmwareFolder()), QStringList());
    }

    // A file replaced on a disk that fills up midway (a tmpfs of its own, a file of the user's
    // filling it but for `free` bytes) keeps its old bytes, and the failure is the system's: the
    // new bytes fewer than the write buffer of Qt's files (which a flush at the end would cut short
    // without a word), more, and written in pieces through copyOpenFile. With room again, the file
    // is replaced and keeps its permissions.
    void replacementOnAFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("free");
        QTest::addColumn<bool>("pieces");
        QTest::newRow("fewer bytes than the write buffer") << 6000 << 4096 << false;
        QTest::newRow("more bytes than the write buffer") << 440000 << 102400 << false;
        QTest::newRow("written in pieces") << 440000 << 102400 << true;
    }
    void replacementOnAFullDiskKeepsTheOldFile()
    {
        QFETCH(int, size);
        QFETCH(int, free);
        QFETCH(bool, pieces);
        QTemporaryDir dir;
        PlexaTest::SmallFileSystem disk(dir.filePath("disk"), 2 << 20);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.error()));
        const QString path = dir.filePath("disk/settings.xml");
        const QByteArray old = bytesOf(50000, 3);
        writeFile(path, old);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY(disk.leaveFree(free));
        const QByteArray fresh = bytesOf(size, 4);
        QString source = dir.filePath("source");
        writeFile(source, fresh);
        const auto replace = [&](QString* error) {
            if (!pieces)
                return replaceFileWith(path, fresh, error);
            FileReplacement file(path);
            const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
            qint64 total = 0;
            const bool copied = file.open(error) && copyOpenFile(in, file.handle(), Cap, &total, error);
            ::close(in);
            return copied && file.commit(error);
        };
        QString error;
        QVERIFY(!replace(&error));
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(readFile(path), old);
        QCOMPARE(entriesOf(dir.filePath("disk")), (QStringList{".filler", "settings.xml"}));

        QVERIFY(QFile::remove(dir.filePath("disk/.filler")));
        QVERIFY2(replace(&error), qPrintable(error));
        QCOMPARE(readFile(path), fresh);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(entriesOf(dir.filePath("disk")), QStringList{"settings.xml"});
    }

    // A new file takes what the user's umask leaves of 0666, as any program's new file (a user of
    // umask 077 keeps his settings and exports to himself); a file replaced keeps its own mode,
    // whatever the umask. So whether the new file is unnamed until whole or written under a
    // hidden name of its own (made exclusively, where the file system has no unnamed files).
    void newFileTakesTheUmaskReplacedKeepsItsMode_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("standing"); // the mode of the file replaced; -1: none
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("named");
        for (const bool named : {false, true}) {
            const char* how = named ? "hidden name" : "unnamed";
            QTest::addRow("new, umask 077, %s", how) << 077 << -1 << 0600 << named;
            QTest::addRow("new, umask 022, %s", how) << 022 << -1 << 0644 << named;
            QTest::addRow("new, umask 002, %s", how) << 002 << -1 << 0664 << named;
            QTest::addRow("replaced, umask 077, %s", how) << 077 << 0644 << 0644 << named;
            QTest::addRow("replaced, umask 022, %s", how) << 022 << 0600 << 0600 << named;
        }
    }
    void newFileTakesTheUmaskReplacedKeepsItsMode()
    {
        QFETCH(int, umask);
        QFETCH(int, standing);
        QFETCH(int, mode);
        QFETCH(bool, named);
        setUnnamedFilesOffForTesting(named);
        QTemporaryDir dir;
        const QString path = dir.filePath("VelmoPersistent.xml");
        if (standing >= 0) {
            writeFile(path, "old");
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(standing)), 0);
        }
        const mode_t before = ::umask(mode_t(umask));
        QString error;
        const bool replaced = replaceFileWith(path, "new", &error);
        ::umask(before);
        QVERIFY2(replaced, qPrintable(error));
        QCOMPARE(readFile(path), QByteArray("new"));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(mode));
        QCOMPARE(entriesOf(dir.path()), QStringList{"VelmoPersistent.xml"});
    }

    // A sync or a close that fails (the disk takes the bytes and fails them only as they go to it:
    // a full thin-provisioned volume, NFS) fails the replacement in the system's words, and the old
    // file stays byte for byte, nothing beside it; with none before, none is made.
    void failedSyncOrCloseKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("old");
        QTest::newRow("sync fails") << int(ReplacementStep::Synced) << true;
        QTest::newRow("close fails") << int(ReplacementStep::Closed) << true;
        QTest::newRow("sync fails, no file before") << int(ReplacementStep::Synced) << false;
        QTest::newRow("close fails, no file before") << int(ReplacementStep::Closed) << false;
    }
    void failedSyncOrCloseKeepsTheOldFile()
    {
        QFETCH(int, step);
        QFETCH(bool, old);
        QTemporaryDir dir;
        const QString path = dir.filePath("timings.xml");
        const QByteArray before = bytesOf(20000, 5);
        if (old)
            writeFile(path, before);
        failingStep = step;
        setReplacementStepHook([](ReplacementStep at) { return int(at) == failingStep ? EIO : 0; });
        QString error;
        QVERIFY(!replaceFileWith(path, bytesOf(30000, 6), &error));
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EIO)));
        QCOMPARE(entriesOf(dir.path()), old ? QStringList{"timings.xml"} : QStringList());
        if (old)
            QCOMPARE(readFile(path), before);
    }

    // A replacement killed at any step of its write (this program run again, killed there), then a
    // start of the program (the tidy main() runs): nothing of the write stays, the old file is whole,
    // and files of the user's named as the program's new files are, in the folder or the register,
    // stay. So where the new file is unnamed until whole and where it has a hidden name throughout.
    void killedReplacementLeavesNothingPastTheNextStart_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("named");
        const QList<QPair<const char*, ReplacementStep>> steps{{"opened", ReplacementStep::Opened},
                                                               {"a piece written", ReplacementStep::Written},
                                                               {"synced", ReplacementStep::Synced},
                                                               {"named, not yet renamed", ReplacementStep::Named},
                                                               {"closed, not yet renamed", ReplacementStep::Closed}};
        for (const auto& step : steps) {
            QTest::addRow("unnamed until whole, killed %s", step.first) << int(step.second) << false;
            QTest::addRow("hidden name throughout, killed %s", step.first) << int(step.second) << true;
        }
    }
    void killedReplacementLeavesNothingPastTheNextStart()
    {
        QFETCH(int, step);
        QFETCH(bool, named);
        QTemporaryDir dir;
        const QString path = dir.filePath("VelmoPersistent.xml");
        const QByteArray old = bytesOf(40000, 20);
        writeFile(path, old);
        // The user's own, named as the program's new files are (those of a run before entries were
        // kept among them), and as the register's entries are.
        const QStringList users{".VelmoPersistent.xml.plexa-Ab12Cd", "VelmoPersistent.xml.Xy34Zw"};
        for (const QString& name : users)
            writeFile(dir.filePath(name), "the user's own");
        writeFile(dir.filePath(".empty.plexa-000000"), QByteArray());
        const QString register_ = QDir::homePath() + "/VelmoPlexaT/.staged";
        QDir().mkpath(register_);
        writeFile(register_ + "/staged-user01", "the user's own");

        const auto child = startChild({"replace-killed", path, QString::number(step), named ? "named" : "unnamed"});
        QVERIFY(child);
        QVERIFY(child->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        QCOMPARE(child->exitCode(), SIGKILL);
        // Between the hidden name and the rename the new file stands beside the old one.
        if (named || step >= int(ReplacementStep::Named))
            QCOMPARE(entriesOf(dir.path()).size(), users.size() + 3);

        tidyStagedFiles();
        QCOMPARE(entriesOf(dir.path()),
                 (QStringList{".VelmoPersistent.xml.plexa-Ab12Cd", ".empty.plexa-000000", "VelmoPersistent.xml",
                              "VelmoPersistent.xml.Xy34Zw"}));
        QCOMPARE(readFile(path), old);
        for (const QString& name : users)
            QCOMPARE(readFile(dir.filePath(name)), QByteArray("the user's own"));
        QCOMPARE(entriesOf(register_), QStringList{"staged-user01"});
        QVERIFY(QFile::remove(register_ + "/staged-user01"));
    }

    // A file the user made read-only is not replaced, though its folder takes new files: as a
    // write in place would be, it is refused in the system's words, and it stays as it was. One
    // the user may write is replaced. (Run as a user of no rights: root may write every file.)
    void readOnlyFileIsNotReplaced_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("told");
        QTest::newRow("read-only") << 0444 << "error: " + QString::fromLocal8Bit(std::strerror(EACCES));
        QTest::newRow("writable") << 0644 << "replaced";
    }
    void readOnlyFileIsNotReplaced()
    {
        QFETCH(int, mode);
        QFETCH(QString, told);
        if (::geteuid() != 0)
            QSKIP("needs root, to hand the folder to a user of no rights");
        const uid_t nobody = 65534;
        QTemporaryDir dir;
        const QString path = dir.filePath("edid.bin");
        writeFile(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        for (const QString& owned : {dir.path(), path})
            QCOMPARE(::chown(QFile::encodeName(owned).constData(), nobody, nobody), 0);
        QCOMPARE(runChild({"replace-as", path, QString::number(nobody)}), QStringList{told});
        QCOMPARE(readFile(path), QByteArray(told == "replaced" ? "new" : "old"));
        QCOMPARE(entriesOf(dir.path()), QStringList{"edid.bin"});
    }

    // On a file system that makes no unnamed files and takes no flags with a rename, as NFS (this
    // program run again under a shim that refuses them as NFS does), the copy is made all the same
    // and still replaces nothing: a file of the user's at the name and a link at the next stay as
    // they were, and the copy takes the next free name, its hidden name gone. So also where links
    // are refused as well, as the download's save is made there.
    void fileSystemWithoutRenameFlags_data()
    {
        QTest::addColumn<bool>("noLinks");
        QTest::newRow("links made") << false;
        QTest::newRow("links refused too") << true;
    }
    void fileSystemWithoutRenameFlags()
    {
        QFETCH(bool, noLinks);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Product");
        writeFile(folder + "/fw.zip", "the user's own fw.zip");
        writeFile(dir.filePath("mine.txt"), "the user's other file");
        QCOMPARE(::symlink(QFile::encodeName(dir.filePath("mine.txt")).constData(),
                           QFile::encodeName(folder + "/fw (2).zip").constData()),
                 0);
        writeFile(dir.filePath("fw.zip"), bytesOf(400000, 14));
        const QStringList out = runChild({"copy", dir.filePath("fw.zip"), folder}, underNfs(noLinks));
        QCOMPARE(out.value(0), QStringLiteral("unnamed files: no; rename flags: no"));
        QCOMPARE(out.value(1), "copy: " + QDir::toNativeSeparators(folder + "/fw (3).zip"));
        QCOMPARE(readFile(folder + "/fw (3).zip"), bytesOf(400000, 14));
        QCOMPARE(entriesOf(folder), (QStringList{"fw (2).zip", "fw (3).zip", "fw.zip"}));
        QCOMPARE(out.size(), 2);
        QCOMPARE(readFile(folder + "/fw.zip"), QByteArray("the user's own fw.zip"));
        QCOMPARE(QFileInfo(folder + "/fw (2).zip").symLinkTarget(), dir.filePath("mine.txt"));
        QCOMPARE(readFile(dir.filePath("mine.txt")), QByteArray("the user's other file"));
    }

    // Where the file system takes no rename flags and makes no links either, a move without
    // replacing makes the name its own (an empty file created exclusively) and renames the file
    // over that very file: a file or a link (even one pointing nowhere) at the name stays as it
    // was, the file keeping its name; a file put in place of the move's own meanwhile stays too.
    // The move writes no bytes, so the files it may write held short (as on a full disk) stop
    // nothing.
    void moveWithoutRenameFlagsOrLinks_data()
    {
        QTest::addColumn<QString>("standing"); // at the new name: "nothing", "file", "dangling link"
        QTest::addColumn<int>("sizeLimit");    // of the files the move writes; 0: none
        QTest::addColumn<bool>("displaced");   // another file put in place of the move's own
        QTest::addColumn<QString>("told");
        QTest::newRow("the name free") << "nothing" << 0 << false << "moved";
        QTest::newRow("a file at the name") << "file" << 0 << false << "name taken";
        QTest::newRow("a link pointing nowhere at the name") << "dangling link" << 0 << false << "name taken";
        QTest::newRow("its writes held short, as on a full disk") << "nothing" << 100000 << false << "moved";
        QTest::newRow("a file put in place of the name made its own") << "nothing" << 0 << true << "name taken";
    }
    void moveWithoutRenameFlagsOrLinks()
    {
        QFETCH(QString, standing);
        QFETCH(int, sizeLimit);
        QFETCH(bool, displaced);
        QFETCH(QString, told);
        QTemporaryDir dir;
        const QString from = dir.filePath("fw.zip.part");
        const QString to = dir.filePath("fw.zip");
        writeFile(from, bytesOf(400000, 16));
        if (standing == "file")
            writeFile(to, "the user's own fw.zip");
        else if (standing == "dangling link")
            QVERIFY(QFile::link(dir.filePath("nowhere"), to));
        const auto entries = [&] {
            QMap<QString, QByteArray> seen;
            for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                        | QDir::NoDotAndDotDot))
                seen.insert(info.fileName(), info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget())
                                                              : readFile(info.filePath()));
            return seen;
        };
        QMap<QString, QByteArray> expected = entries();
        QStringList args{displaced ? "move-displaced" : "move", from, to};
        if (sizeLimit > 0)
            args << QString::number(sizeLimit);
        QCOMPARE(runChild(args, underNfs(true)), QStringList{told});
        if (told == "moved") {
            expected.remove("fw.zip.part");
            expected.insert("fw.zip", bytesOf(400000, 16));
        }
        if (displaced)
            expected.insert("fw.zip", "put there meanwhile");
        QCOMPARE(entries(), expected);
    }

    // Where the file system takes no rename flags and makes no links, a move (the download's save)
    // and a Browse's copy taking its name, killed in the instant between making the name their own
    // (an empty file) and renaming over it (this program run again): no part of the package ever
    // stands at its name, and after the next start (its tidy) and the next copy into the folder
    // nothing of the stopped one is left: the download's part stays whole until it is moved, the
    // copy's hidden file goes, and the empty file at the name too.
    void killedWhileTakingItsNameLeavesNoCutPackage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("the download's save") << "move-killed";
        QTest::newRow("a Browse's copy") << "kill-publish";
    }
    void killedWhileTakingItsNameLeavesNoCutPackage()
    {
        QFETCH(QString, action);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Product");
        QDir().mkpath(folder);
        const QByteArray bytes = bytesOf(3 << 20, 17);
        const bool save = action == "move-killed";
        const QString from = save ? folder + "/fw.zip.part" : dir.filePath("fw.zip");
        writeFile(from, bytes);
        const auto child =
            startChild(save ? QStringList{action, from, folder + "/fw.zip"} : QStringList{action, from, folder},
                       underNfs(true));
        QVERIFY(child);
        QVERIFY(child->waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        QCOMPARE(child->exitCode(), SIGKILL);
        const QString atName = folder + "/fw.zip";
        QCOMPARE(readFile(atName), QByteArray());
        QCOMPARE(readFile(from), bytes);

        tidyStagedFiles();
        QVERIFY(!QFileInfo::exists(atName));
        writeFile(dir.filePath("other.zip"), "another package");
        QString error;
        QCOMPARE(QDir::fromNativeSeparators(copyIntoFolderUnderFreeName(dir.filePath("other.zip"), folder, anyName,
                                                                        Cap, &error)),
                 folder + "/other.zip");
        if (save)
            QCOMPARE(entriesOf(folder), (QStringList{"fw.zip.part", "other.zip"}));
        else if (attributesKept(folder))
            QCOMPARE(entriesOf(folder), QStringList{"other.zip"});
    }

    // The program closing while a copy runs off its main thread (this program run again, asked to
    // quit once a piece of the copy is written, the copy held there until the quit is taken): the
    // copy stops at its next piece and leaves nothing, unnamed or hidden, and the program ends.
    void closingStopsTheCopy_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("written unnamed") << true;
        QTest::newRow("written hidden") << false;
    }
    void closingStopsTheCopy()
    {
        QFETCH(bool, unnamed);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Product");
        writeFile(dir.filePath("Large.zip"), bytesOf(4 << 20, 15));
        const QStringList out =
            runChild({unnamed ? "quit" : "quit-hidden", dir.filePath("Large.zip"), folder});
        QCOMPARE(out, QStringList{"error: the program is closing."});
        QCOMPARE(entriesOf(folder), QStringList());
    }

private:
    // The second page's Browse of `file`: what its field shows after it, or the message shown.
    QString browseOnTheSecondPage(const QString& file)
    {
        dialogs.clear();
        ui->updateFilename_2->clear();
        dialogs.answerPath(file);
        pickFirmwarePackage(window.get(), ui.get());
        return ui->updateFilename_2->text().isEmpty() ? dialogs.shown().last().text : ui->updateFilename_2->text();
    }

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<Ui_MainUI> ui;
    ScriptedDialogs dialogs;
    std::unique_ptr<ScriptedDialogs::Scope> scope;
};

int main(int argc, char* argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--copy-child") == 0)
        return copyChild(argc, argv);
    PlexaTest::prepareEnvironment();
    QApplication app(argc, argv);
    TestFileCopy tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_filecopy.moc"
