// What a write the program did not live to finish leaves (a file under a name of its own, entered in
// the register of staged files), and the tidy of a later start, the one routine that removes files
// at start: what it must leave (another program's file at a leftover's name and inode number on a
// real ext4, a running copy's file, an empty file of the user's, a file of another user, a link, an
// entry planted through a register that is a link or that others may write, an entry of another
// user), what it removes (a file killed at each step of its entry, an entry never written, entries
// taken as NFS takes flock), and a share that never answers (a FUSE file system whose server reads
// no request): the tidy runs beside it, leaves its entry for a later start and tidies the others,
// and the program itself shows its window and ends while the look at the share waits. Leftovers are
// real ones: this program run again, killed or stopped midway.
#include "plexatest.h"
#include "filecopy.h"
#include "nfsshimrun.h"
#include "selfrun.h"
#include "smallfilesystem.h"
#include "stagedfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using PlexaTest::readFile;
using PlexaTest::writeFile;

// The user another user's files and folders are given to.
constexpr uid_t Nobody = 65534;

QString registerFolder()
{
    return QDir::homePath() + QStringLiteral("/VelmoPlexaT/.staged");
}

QStringList registerEntries()
{
    return QDir(registerFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Everything in `folder`: each name with its bytes, or where it links to.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> seen;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        seen.insert(info.fileName(), info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget())
                                                      : readFile(info.filePath()));
    return seen;
}

quint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Whether a thread of the process `pid` waits in the kernel where only a fatal signal ends the wait
// (state D: a look at a share that does not answer).
int threadsWaitingInTheKernel(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    int waiting = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        const int end = stat.lastIndexOf(')');
        if (end > 0 && stat.mid(end + 2, 1) == "D")
            ++waiting;
    }
    return waiting;
}

// Whether the entry `name` stands in the register, held by nobody.
bool entryUnlocked(const QString& name)
{
    const int fd = ::open(QFile::encodeName(registerFolder() + QLatin1Char('/') + name).constData(),
                          O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// --- The child: the test program run again as the program writing, killed or stopped midway ----

// argv: --staged-child <action> [<path or prefix> [<folder>]]
//   leave <prefix>        makes a staged file "<prefix>XXXXXX" as the program does (entered in the
//                         register), writes to it, prints its path and is killed;
//   leave-marked <prefix> as leave, killed once the file is made and carries its mark, before its
//                         entry tells which file it is;
//   leave-entry           killed once it has made an entry in the register, before writing it;
//   about-to-create <path>
//                         enters <path> as a file it is about to make, and is killed before making it;
//   hold <prefix>         as leave, stopped (SIGSTOP) in place of killed: a copy of the program under
//                         way, its entry held;
//   copy-killed <file> <folder>
//                         copies <file> into <folder> as where the file system has no unnamed files,
//                         killed once the bytes are written (its hidden file left);
//   copy <file> <folder>  copies <file> into <folder>; prints "copied" or "error: <message>";
//   tidy                  runs the tidy of a start to its end; prints "tidied".

StagedStep killAt = StagedStep::EntryMade;

void killAtItsStep(StagedStep step)
{
    if (step == killAt)
        ::raise(SIGKILL);
}

void killOnceWritten(CopyStep step)
{
    if (step == CopyStep::Written)
        ::raise(SIGKILL);
}

int stagedChild(int argc, char* argv[])
{
    const QByteArray action = argv[2];
    const QByteArray path = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    StagedFileEntry entry;
    if (action == "tidy") {
        tidyStagedFiles();
        std::printf("tidied\n");
        return 0;
    }
    if (action == "copy" || action == "copy-killed") {
        if (action == "copy-killed") {
            setUnnamedFilesOffForTesting(true);
            setCopyStepHook(killOnceWritten);
        }
        QString error;
        const QString copy = copyIntoFolderUnderFreeName(QFile::decodeName(path), QFile::decodeName(argv[4]),
                                                         [](const QString&) { return true; }, qint64(1) << 30, &error);
        std::printf("%s\n", qPrintable(copy.isEmpty() ? "error: " + error : QStringLiteral("copied")));
        return copy.isEmpty() ? 1 : 0;
    }
    if (action == "leave-entry") {
        killAt = StagedStep::EntryMade;
        setStagedStepHook(killAtItsStep);
        entry.aboutToCreate("/nowhere/never-made");
        return 1;
    }
    if (action == "about-to-create") {
        entry.aboutToCreate(path);
        ::raise(SIGKILL);
    }
    if (action == "leave-marked") {
        killAt = StagedStep::FileMarked;
        setStagedStepHook(killAtItsStep);
    }
    QByteArray made;
    const int fd = createExclusively(path, &made, &entry);
    if (fd < 0) {
        std::printf("error: %s\n", std::strerror(errno));
        return 1;
    }
    const QByteArray bytes = "a write the program did not live to finish";
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        return 1;
    std::printf("%s\n", made.constData());
    std::fflush(stdout);
    ::raise(action == "hold" ? SIGSTOP : SIGKILL);
    return 0;
}

std::unique_ptr<QProcess> startChild(const QStringList& args,
                                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return PlexaTest::startSelf(QStringLiteral("--staged-child"), args, env);
}

// Runs a child to its end: its output's lines.
QStringList runChild(const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return PlexaTest::runSelf(QStringLiteral("--staged-child"), args, env);
}

// What a killed write left: its file and the entry that names it.
struct Leftover
{
    QString file;
    QString entry;
};

// Runs the child `action` on `target`, which is killed: what it left (empty when it left no file or
// no entry, the running test failed).
Leftover leave(const QString& action, const QString& target)
{
    const QStringList before = registerEntries();
    const QStringList out = runChild({action, target});
    Leftover left;
    left.file = out.value(0);
    QStringList entries = registerEntries();
    for (const QString& name : before)
        entries.removeOne(name);
    left.entry = entries.value(0);
    [&] {
        QCOMPARE(entries.size(), 1);
        if (action != "leave-marked" && action != "leave-entry" && action != "about-to-create")
            QVERIFY2(QFileInfo::exists(left.file), qPrintable(out.join('\n')));
    }();
    return left;
}

// What killed downloads left in `dir`: a part in a share ("share"), which then stops answering, and
// one elsewhere ("Downloads").
struct BesideAShare
{
    explicit BesideAShare(const QTemporaryDir& dir)
        : share(dir.filePath("share"))
    {
        QDir().mkpath(share);
        QDir().mkpath(dir.filePath("Downloads"));
        stuck = leave("leave", share + "/Quillon_2.1.zip.plexa-");
        good = leave("leave", dir.filePath("Downloads/Korvina_1.zip.plexa-"));
        unanswering = std::make_unique<PlexaTest::UnansweringShare>(share);
    }
    QString share;
    Leftover stuck;
    Leftover good;
    std::unique_ptr<PlexaTest::UnansweringShare> unanswering;
};

} // namespace

class TestStagedFiles : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        const QString folder = registerFolder();
        if (QFileInfo(folder).isSymLink())
            QFile::remove(folder);
        QDir(folder).removeRecursively();
    }

    // Files a killed write did not leave, or that are no longer what it left, stay through the
    // tidy of a start, each kept by its own safeguard: one the tidy takes for the leftover removes
    // it. Beside each, a leftover of the program's elsewhere goes (the tidy ran), unless the
    // register itself is not to be read.
    void tidyLeavesWhatIsNotTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("registerRead");
        // The user removed a killed download's part; a browser saved its own file at that name,
        // and ext4 gave it the part's inode number.
        QTest::newRow("another program's file at a leftover's name and inode number (ext4)") << "reused" << true;
        // Another instance of the program, writing.
        QTest::newRow("a running copy's file") << "running" << true;
        // Its entry copied while it ran (the register put back from a backup, say).
        QTest::newRow("a running copy's file, named also by a stale copy of its entry") << "stale entry" << true;
        // A copy killed between entering a name and making it; the user made an empty file there.
        QTest::newRow("an empty file of the user's at a name entered as about to be made") << "empty" << true;
        QTest::newRow("a file given to another user") << "other user's" << true;
        // The user moved the leftover and left a link to it at its name.
        QTest::newRow("a link at a leftover's name") << "link" << true;
        // The register folder linked to a shared folder, where anyone may plant an entry.
        QTest::newRow("an entry in a register that is a link") << "linked register" << false;
        QTest::newRow("an entry in a register others may write") << "open register" << false;
        QTest::newRow("an entry in a register of another user") << "other user's register" << false;
        QTest::newRow("an entry of another user") << "other user's entry" << true;
        // A Browse copy killed midway left its hidden file; restored from a copy of it (attributes
        // kept) at its name, ext4 gave it the hidden file's inode number. The next copy into the
        // folder tidies as well as the start.
        QTest::newRow("a stopped copy's file restored at its name and inode number (ext4)") << "restored copy" << true;
    }
    void tidyLeavesWhatIsNotTheProgramsOwn()
    {
        QFETCH(QString, situation);
        QFETCH(bool, registerRead);
        const bool root = ::geteuid() == 0;
        if (situation.contains("other user's") && !root)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir dir;
        const QString folder = dir.filePath("Downloads");
        QDir().mkpath(folder);
        std::unique_ptr<PlexaTest::SmallExt4> ext4;
        if (situation == "reused" || situation == "restored copy") {
            ext4 = std::make_unique<PlexaTest::SmallExt4>(folder, dir.filePath("disk.img"), 16 << 20);
            if (!ext4->isMounted())
                QSKIP(qPrintable(ext4->error()));
        }
        QDir().mkpath(dir.filePath("Elsewhere"));
        const Leftover elsewhere = leave("leave", dir.filePath("Elsewhere/fw.zip.plexa-"));
        std::unique_ptr<QProcess> running;
        const QByteArray registerPath = QFile::encodeName(registerFolder());

        if (situation == "reused") {
            const Leftover left = leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            const quint64 inode = inodeOf(left.file);
            bool same = false;
            for (int attempt = 0; attempt < 20 && !same; ++attempt) {
                QVERIFY(QFile::remove(left.file));
                writeFile(left.file, "a browser's own download");
                same = inodeOf(left.file) == inode;
            }
            if (!same)
                QSKIP("the file system gave no new file the leftover's inode number");
        } else if (situation == "running" || situation == "stale entry") {
            const QStringList before = registerEntries();
            running = startChild({"hold", folder + "/Quillon_2.1.zip.plexa-"});
            QVERIFY(running);
            QTRY_COMPARE_WITH_TIMEOUT(PlexaTest::processState(running->processId()), 'T', PlexaTest::ProcessWaitMs);
            QStringList held = registerEntries();
            for (const QString& name : before)
                held.removeOne(name);
            QCOMPARE(held.size(), 1);
            if (situation == "stale entry")
                writeFile(registerFolder() + "/staged-Stale0", readFile(registerFolder() + "/" + held.first()));
        } else if (situation == "empty") {
            leave("about-to-create", folder + "/Quillon_2.1.zip.plexa-Ab12Cd.part");
            writeFile(folder + "/Quillon_2.1.zip.plexa-Ab12Cd.part", QByteArray());
        } else if (situation == "other user's") {
            const Leftover left = leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            QCOMPARE(::chown(QFile::encodeName(left.file).constData(), Nobody, Nobody), 0);
        } else if (situation == "link") {
            const Leftover left = leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            QVERIFY(QFile::rename(left.file, folder + "/kept.zip"));
            QVERIFY(QFile::link(folder + "/kept.zip", left.file));
        } else if (situation == "linked register") {
            leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            QVERIFY(QDir().rename(registerFolder(), dir.filePath("shared")));
            QVERIFY(QFile::link(dir.filePath("shared"), registerFolder()));
        } else if (situation == "open register") {
            leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            QCOMPARE(::chmod(registerPath.constData(), 0777), 0);
        } else if (situation == "other user's register") {
            leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            QCOMPARE(::chown(registerPath.constData(), Nobody, Nobody), 0);
        } else if (situation == "other user's entry") {
            const Leftover left = leave("leave", folder + "/Quillon_2.1.zip.plexa-");
            QCOMPARE(::chown(QFile::encodeName(registerFolder() + "/" + left.entry).constData(), Nobody, Nobody), 0);
        } else if (situation == "restored copy") {
            writeFile(dir.filePath("Quillon_2.1.zip"), "a package of the user's");
            const QStringList out = runChild({"copy-killed", dir.filePath("Quillon_2.1.zip"), folder});
            QCOMPARE(out, QStringList());
            const QStringList hidden = QDir(folder).entryList({".plexa-copy-*"}, QDir::Files | QDir::Hidden);
            QCOMPARE(hidden.size(), 1);
            const QString stopped = folder + "/" + hidden.first();
            const quint64 inode = inodeOf(stopped);
            QProcess cp;
            cp.start("cp", {"--preserve=xattr", stopped, dir.filePath("backup")});
            QVERIFY(cp.waitForFinished(PlexaTest::ProcessWaitMs) && cp.exitCode() == 0);
            bool same = false;
            for (int attempt = 0; attempt < 20 && !same; ++attempt) {
                QVERIFY(QFile::remove(stopped));
                cp.start("cp", {"--preserve=xattr", dir.filePath("backup"), stopped});
                QVERIFY(cp.waitForFinished(PlexaTest::ProcessWaitMs) && cp.exitCode() == 0);
                same = inodeOf(stopped) == inode;
            }
            if (!same)
                QSKIP("the file system gave no new file the stopped copy's inode number");
        }

        const QMap<QString, QByteArray> before = snapshot(folder);
        tidyStagedFiles();
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(QFileInfo::exists(elsewhere.file), !registerRead);
        if (situation == "restored copy") {
            writeFile(dir.filePath("other.zip"), "another package");
            QString error;
            QVERIFY2(!copyIntoFolderUnderFreeName(dir.filePath("other.zip"), folder, [](const QString&) { return true; },
                                                  1 << 20, &error).isEmpty(),
                     qPrintable(error));
            QMap<QString, QByteArray> after = snapshot(folder);
            after.remove("other.zip");
            QCOMPARE(after, before);
        }
        if (running) {
            // Killed in its turn, the running copy's write is a leftover: the next start removes it.
            running->kill();
            QVERIFY(running->waitForFinished(PlexaTest::ProcessWaitMs));
            tidyStagedFiles();
            QCOMPARE(snapshot(folder), (QMap<QString, QByteArray>()));
        }
    }

    // What a write killed at each step of its entry left goes at the next start, and so does its
    // entry: the register is empty again. So also where flock is emulated by record locks (NFS:
    // the tidy run again under the shim), which take an exclusive lock only on a file open for
    // writing: the register's tidy, and the next copy into a folder where a copy was stopped.
    void tidyRemovesWhatAKillLeft_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tidy"); // "start", "start as on NFS", "copy as on NFS"
        QTest::newRow("killed with its file entered") << "leave" << "start";
        QTest::newRow("killed between making its file and entering which file it is") << "leave-marked" << "start";
        QTest::newRow("killed between making its entry and writing it") << "leave-entry" << "start";
        QTest::newRow("tidied where flock takes record locks (NFS)") << "leave" << "start as on NFS";
        QTest::newRow("a stopped copy tidied by the next copy where flock takes record locks (NFS)")
            << "copy-killed" << "copy as on NFS";
    }
    void tidyRemovesWhatAKillLeft()
    {
        QFETCH(QString, action);
        QFETCH(QString, tidy);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Product");
        QDir().mkpath(folder);
        const QProcessEnvironment nfs = PlexaTest::environmentUnderNfsShim({"NFSSHIM_FLOCK_AS_RECORD_LOCKS"});
        if (action == "copy-killed") {
            writeFile(dir.filePath("fw.zip"), "a package");
            QCOMPARE(runChild({action, dir.filePath("fw.zip"), folder}), QStringList());
            QCOMPARE(QDir(folder).entryList({".plexa-copy-*"}, QDir::Files | QDir::Hidden).size(), 1);
            cleanup(); // a copy of a run that kept no entries: the copy tidies
        } else {
            leave(action, folder + "/fw.zip.plexa-");
        }
        QVERIFY(action == "leave-entry" || !snapshot(folder).isEmpty());

        if (tidy == "start")
            tidyStagedFiles();
        else if (tidy == "start as on NFS")
            QCOMPARE(runChild({"tidy"}, nfs), QStringList{"tidied"});
        else
            QCOMPARE(runChild({"copy", dir.filePath("fw.zip"), folder}, nfs), QStringList{"copied"});
        QCOMPARE(snapshot(folder).keys(), tidy.startsWith("copy") ? QStringList{"fw.zip"} : QStringList());
        QCOMPARE(registerEntries(), QStringList());
    }

    // A killed "Download to computer" into a share left its part; the share has stopped answering
    // (a look at a name under it waits in the kernel for good). A tidy gives the share's place a
    // bounded wait and returns, having removed a leftover elsewhere meanwhile; it leaves the share's
    // entry, held while the look waits, for a later start. The tidy of a start returns at once,
    // whatever its looks wait for. Once the share is back, a later tidy removes the part.
    void unansweringShareIsLeftForALaterStart()
    {
        QTemporaryDir dir;
        const BesideAShare left(dir);
        if (!left.unanswering->isMounted())
            QSKIP(qPrintable(left.unanswering->error()));

        // Run on a thread of the test's, which a tidy that waited for good would never leave.
        const auto tidied = std::make_shared<std::atomic<bool>>(false);
        std::thread([tidied] {
            tidyStagedFiles(1000);
            *tidied = true;
        }).detach();
        QTRY_VERIFY_WITH_TIMEOUT(*tidied, 15000);
        QVERIFY(!QFileInfo::exists(left.good.file));
        QCOMPARE(registerEntries(), QStringList{left.stuck.entry});
        QVERIFY(!entryUnlocked(left.stuck.entry));
        QTRY_VERIFY_WITH_TIMEOUT(threadsWaitingInTheKernel(QCoreApplication::applicationPid()) >= 1, 20000);

        // Another copy killed as it was about to make its part in the share.
        const Leftover later = leave("about-to-create", left.share + "/Korvina_1.zip.plexa-Ab12Cd.part");
        QElapsedTimer clock;
        clock.start();
        startTidyingStagedFiles();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!entryUnlocked(later.entry), 20000);
        // Its look has reached the share too (a look not yet begun when the share goes away would
        // find the plain folder beneath, and rightly strike the entry off).
        QTRY_VERIFY_WITH_TIMEOUT(threadsWaitingInTheKernel(QCoreApplication::applicationPid()) >= 2, 20000);

        // The share fails the looks (its connection ended): the entries stay, let go.
        left.unanswering->release();
        QTRY_VERIFY_WITH_TIMEOUT(entryUnlocked(left.stuck.entry) && entryUnlocked(later.entry), 20000);
        QCOMPARE(registerEntries().size(), 2);
        QVERIFY(QFileInfo::exists(left.stuck.file));
        tidyStagedFiles();
        QVERIFY(!QFileInfo::exists(left.stuck.file));
        QCOMPARE(registerEntries(), QStringList());
    }

    // The program itself (its start in main(), offscreen, in this test's home), beside a share that
    // never answers and holds a killed download's part: it shows its window while the look at the
    // share waits in the kernel, removes a leftover elsewhere, and, started again, shows its window
    // and ends of itself, the look still waiting: the process's end ends it.
    void programStartsAndEndsBesideAnUnansweringShare()
    {
#ifndef PLEXA_PROGRAM
        QSKIP("built without the program");
#else
        QTemporaryDir dir;
        const BesideAShare left(dir);
        if (!left.unanswering->isMounted())
            QSKIP(qPrintable(left.unanswering->error()));

        // The user answered the question of usage statistics at an earlier start.
        writeFile(QDir::homePath() + "/VelmoPlexaT/VelmoPlexa-T-Stat.xml",
                  "<!DOCTYPE Info>\n<DataSheet>\n    <acceptance>no</acceptance>\n    <id></id>\n"
                  "    <lastSent>0</lastSent>\n    <data></data>\n</DataSheet>\n");
        const auto start = [](QProcess& program, const QByteArray& firstPaint) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PLEXA_REPORT_FIRST_PAINT", firstPaint);
            env.insert("PLEXA_SERVER", "http://127.0.0.1:9"); // a closed port
            // The leak check of a sanitized build stops every thread first, and waits for good on one
            // that waits in the kernel: it is no part of the program's end.
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::SeparateChannels);
            program.setStandardErrorFile(QProcess::nullDevice());
            program.start(QStringLiteral(PLEXA_PROGRAM), QStringList());
        };
        QProcess staying;
        start(staying, "stay");
        QByteArray shown;
        QVERIFY2(QTest::qWaitFor([&] { return (shown += staying.readAllStandardOutput()).contains("PAINTED"); },
                                 PlexaTest::ProcessWaitMs),
                 "the window was not shown");
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(left.good.file), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(threadsWaitingInTheKernel(staying.processId()) > 0, 20000);
        QCOMPARE(registerEntries(), QStringList{left.stuck.entry});
        staying.kill();
        QVERIFY(staying.waitForFinished(PlexaTest::ProcessWaitMs));

        QProcess ending;
        start(ending, "quit");
        QVERIFY(ending.waitForFinished(PlexaTest::ProcessWaitMs));
        QCOMPARE(ending.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ending.exitCode(), 0);
        QVERIFY(ending.readAllStandardOutput().contains("PAINTED"));
        QCOMPARE(registerEntries(), QStringList{left.stuck.entry});
        left.unanswering->release();
#endif
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--staged-child") == 0)
        return stagedChild(argc, argv);
    PlexaTest::prepareEnvironment();
    QCoreApplication app(argc, argv);
    TestStagedFiles tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_stagedfiles.moc"
