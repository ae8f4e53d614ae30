// Copying a chosen package into a folder beside other files (copyIntoFolderUnderFreeName): what a
// copy stopped midway leaves and what the next copy tidies (nothing but that), a file that changes
// while it is copied, and a copy made before found again. Stopped copies are real ones: this
// program run again, copying as where the file system has no unnamed files, killed or paused
// once its bytes are written.
#include "plexatest.h"
#include "filecopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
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

// --- The child: the test program run again to copy and stop ------------------------------------

int stopSignal = 0;

void stopOnceWritten(CopyStep step)
{
    if (step == CopyStep::Written)
        ::raise(stopSignal);
}

// argv: --copy-child <kill|pause> <file> <folder>
int copyChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    stopSignal = qstrcmp(argv[2], "kill") == 0 ? SIGKILL : SIGSTOP;
    setUnnamedFilesOffForTesting(true);
    setCopyStepHook(stopOnceWritten);
    QString error;
    const QString copy =
        copyIntoFolderUnderFreeName(QFile::decodeName(argv[3]), QFile::decodeName(argv[4]), anyName, Cap, &error);
    std::printf("%s\n", qPrintable(copy.isEmpty() ? error : copy));
    return copy.isEmpty() ? 1 : 0;
}

std::unique_ptr<QProcess> startChild(const QString& how, const QString& file, const QString& folder)
{
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), {"--copy-child", how, file, folder});
    if (!child->waitForStarted(PlexaTest::ProcessWaitMs))
        return nullptr;
    return child;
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
    void cleanup()
    {
        setUnnamedFilesOffForTesting(false);
        setCopyStepHook(nullptr);
        onStep = nullptr;
    }

    // A copy killed once its bytes were written leaves its hidden file; the next copy into the
    // folder removes it, whether that copy writes unnamed or not. Nothing else goes: a copy under
    // way (paused, holding its lock), a file of the user's of the same form of name, and a stopped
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
        const auto paused = startChild("pause", dir.filePath("second.zip"), folder);
        QVERIFY(paused);
        QTRY_COMPARE_WITH_TIMEOUT(PlexaTest::processState(paused->processId()), 'T', 60000);
        QCOMPARE(hiddenIn(folder).size(), 1);
        const QString underWay = folder + "/" + hiddenIn(folder).first();
        QCOMPARE(readFile(underWay), bytesOf(200000, 2));

        const auto killed = startChild("kill", dir.filePath("first.zip"), folder);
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
    // put back or not) once it was read. So for both copies: beside others under a free name
    // (written unnamed or hidden), and into the firmware folder replacing a copy of its name
    // (which stays as it was).
    void fileChangedWhileCopiedIsRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("copy");
        for (const char* copy : {"written unnamed", "written hidden", "replacing"}) {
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
        if (copy == "replacing")
            writeFile(folder + "/Shrink.zip", "an older copy");
        setCopyStepHook(callOnStep);
        QString error;
        if (copy == "replacing")
            QCOMPARE(copyIntoFolder(file, folder, &error), QString());
        else
            QCOMPARE(copyIntoFolderUnderFreeName(file, folder, anyName, Cap, &error), QString());
        QCOMPARE(error, QString("\"%1\" changed while it was copied. Choose it again once nothing writes to it.")
                            .arg(QDir::toNativeSeparators(file)));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 copy == "replacing" ? QStringList{"Shrink.zip"} : QStringList());
        if (copy == "replacing")
            QCOMPARE(readFile(folder + "/Shrink.zip"), QByteArray("an older copy"));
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
};

int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--copy-child") == 0)
        return copyChild(argc, argv);
    PlexaTest::prepareEnvironment();
    QCoreApplication app(argc, argv);
    TestFileCopy tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_filecopy.moc"
