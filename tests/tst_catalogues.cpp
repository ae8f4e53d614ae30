// The catalogue files: loaders (and what they skip), writers, the pick lists, chromaticity sets,
// the per-user copies, and the shipped timing catalogue against the VESA and CTA-861 timings that
// edid-decode knows.

#include "hostilexml.h"
#include "plexatest.h"
#include "scripteddialogs.h"
#include "smallfilesystem.h"

#include "audioformatmodel.h"
#include "cataloguepicklists.h"
#include "constants.h"
#include "edidcatalogues.h"
#include "edidmanagement.h"
#include "mainform.h"
#include "resources.h"
#include "timingmodel.h"
#include "ui_mainui.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool copyFixture(const QString& name, const QString& target)
{
    QFile::remove(target);
    return QFile::copy(PlexaTest::dataPath(QStringLiteral("catalogues/") + name), target)
        && QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What a loader reads of the catalogue at `path`, one line per entry: the length of its name and
// one value (a timing's hActive, an audio format's count of sampling rates, a set's redX); each
// kind read as the editor reads it.
QStringList entriesRead(const QString& kind, const QString& path)
{
    QStringList read;
    if (kind == QLatin1String("timing")) {
        TimingCatalogue c;
        if (loadTimingCatalogue(path, &c))
            for (const Timing& t : c.timings)
                read << QStringLiteral("%1/%2").arg(t.name.size()).arg(t.hActive);
    } else if (kind == QLatin1String("audio")) {
        AudioCatalogue c;
        if (loadAudioCatalogue(path, &c))
            for (const AudioFormat& f : c.formats)
                read << QStringLiteral("%1/%2").arg(f.name.size()).arg(f.samplingFreqs.size());
    } else {
        ChromaticityCatalogue c;
        if (loadChromaticityCatalogue(path, &c))
            for (const Chromaticity& set : c.sets)
                read << QStringLiteral("%1/%2").arg(set.name.size()).arg(set.redX);
    }
    return read;
}

// The names of the entries a loader reads of the catalogue at `path`, in their order.
QStringList namesRead(const QString& kind, const QString& path)
{
    QStringList names;
    if (kind == QLatin1String("timing")) {
        TimingCatalogue c;
        loadTimingCatalogue(path, &c);
        for (const Timing& t : c.timings)
            names << t.name;
    } else if (kind == QLatin1String("audio")) {
        AudioCatalogue c;
        loadAudioCatalogue(path, &c);
        for (const AudioFormat& f : c.formats)
            names << f.name;
    } else {
        ChromaticityCatalogue c;
        loadChromaticityCatalogue(path, &c);
        for (const Chromaticity& set : c.sets)
            names << set.name;
    }
    return names;
}

// The root and entry element of each kind of catalogue.
QByteArray rootOf(const QString& kind)
{
    return kind == QLatin1String("timing") ? "timings" : kind == QLatin1String("audio") ? "audioFormats" : "chromaticities";
}
QByteArray entryOf(const QString& kind)
{
    return kind == QLatin1String("timing") ? "timing" : kind == QLatin1String("audio") ? "audioFormat" : "chromaticity";
}

// A number written with leading zeros to `length` characters.
QByteArray padded(const QByteArray& number, int length)
{
    return QByteArray(length - number.size(), '0') + number;
}

// Sampling rates "32,32,..." `count` times.
QByteArray rates(int count)
{
    return QByteArray("32,").repeated(count).chopped(1);
}

QStringList* debugLines = nullptr;
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg && debugLines)
        debugLines->append(message);
}

// The debug lines written while `run` runs.
QStringList debugLinesOf(const std::function<void()>& run)
{
    QStringList lines;
    debugLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    run();
    qInstallMessageHandler(previous);
    debugLines = nullptr;
    return lines;
}

// `count` entries in one root element, each "#" of `entry` replaced by the entry's number.
QByteArray entries(const QByteArray& root, int count, const QByteArray& entry)
{
    QByteArray xml = "<" + root + ">";
    for (int i = 0; i < count; ++i)
        xml += QByteArray(entry).replace('#', QByteArray::number(i));
    return xml + "</" + root + ">";
}

// Plants the three per-user catalogues the editor reads; what was there before is put back when
// it goes.
class PlantedCatalogues
{
public:
    PlantedCatalogues(const QByteArray& timings, const QByteArray& audio, const QByteArray& chromaticity)
    {
        const QString folder = CatalogueFiles::folder();
        written = QDir().mkpath(folder);
        const QList<QByteArray> contents{timings, audio, chromaticity};
        for (const QString& name : {TIMINGS_FILE, AUDIO_FILE, CHROMATICITY_FILE}) {
            m_paths << folder + QLatin1Char('/') + name;
            m_before << readAll(m_paths.last());
            written = writeFile(m_paths.last(), contents.at(m_paths.size() - 1)) && written;
        }
    }
    ~PlantedCatalogues()
    {
        for (int i = 0; i < m_paths.size(); ++i) {
            QFile::remove(m_paths.at(i));
            if (!m_before.at(i).isEmpty())
                writeFile(m_paths.at(i), m_before.at(i));
        }
    }
    PlantedCatalogues(const PlantedCatalogues&) = delete;
    PlantedCatalogues& operator=(const PlantedCatalogues&) = delete;

    bool written = false;

private:
    QStringList m_paths;
    QList<QByteArray> m_before;
};

// The editor on a form of its own, with scripted dialogs; `open` makes it and leaves it as "New"
// does, on the timings page.
struct EditorForm
{
    QMainWindow window;
    Ui_MainUI ui;
    QList<EdidEntry> monitors;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope{dialogs};
    std::unique_ptr<EdidManagement> editor;

    EditorForm()
    {
        initPlexaResources();
        setUpMainForm(ui, &window);
    }
    EdidManagement* open()
    {
        editor = std::make_unique<EdidManagement>(&ui, &monitors);
        editor->initNewEDID();
        editor->clearEDID();
        editor->enableEditButtons(true);
        editor->refreshEDID();
        editor->managementTabChanged(2);
        return editor.get();
    }
};

} // namespace

class TestCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void timingLoaderReadsKeysAndFillsGaps();
    void audioLoaderReadsLists();
    void brokenFilesAreReportedAndKept_data();
    void brokenFilesAreReportedAndKept();
    void writtenEntriesAreReadBack();
    void failedWriteKeepsTheOldFile();
    void fullDiskKeepsTheCatalogue();
    void filters_data();
    void filters();
    void pickLists();
    void storeAndRemoveChromaticity();
    void perUserCopiesAreSeededOnce();
    void shippedTimingsAgreeWithTheStandards();
    void entriesWithoutValuesAreSkipped_data();
    void entriesWithoutValuesAreSkipped();
    void nestedEntriesAreReadOnce_data();
    void nestedEntriesAreReadOnce();
    void removalTakesTheSetThatWasShown();
    void pickListsShowCutNamesAndPickTheirEntries();
    void catalogueHoldsItsFirstEntries_data();
    void catalogueHoldsItsFirstEntries();
    void bigCataloguesFillTheirListsAtOnce();

private:
    QTemporaryDir dir;
};

void TestCatalogues::timingLoaderReadsKeysAndFillsGaps()
{
    TimingCatalogue catalogue;
    QString error;
    QVERIFY(loadTimingCatalogue(PlexaTest::dataPath(QStringLiteral("catalogues/timings.xml")), &catalogue, &error));
    QCOMPARE(catalogue.timings.size(), 3);

    const Timing wall = catalogue.timings.at(0);
    QCOMPARE(wall.fieldRate, 59);
    QVERIFY(wall.hPol && !wall.vPol);
    QCOMPARE(wall.hBorder, 4);
    // No aspect: the reduced resolution. No size: the aspect ratio, never pixel counts in mm.
    QCOMPARE(wall.hAspect, 16);
    QCOMPARE(wall.vAspect, 9);
    QCOMPARE(wall.hSize, 16);
    QCOMPARE(wall.vSize, 9);
    // The name of a custom entry is taken whatever the order of its children.
    QVERIFY(catalogue.customNames.contains(QStringLiteral("Wall 4K")));
    QCOMPARE(catalogue.customNames.size(), 1);

    const Timing vic5 = catalogue.timings.at(1); // nested entries count too
    QVERIFY(vic5.ip);
    QCOMPARE(vic5.vic, 5);
    QCOMPARE(vic5.hSize, 16);

    const Timing cinema = catalogue.timings.at(2);
    QCOMPARE(cinema.hAspect, 256);
    QCOMPARE(cinema.vAspect, 135);
    QCOMPARE(cinema.hTotal, 0);

    QCOMPARE(catalogue.horizontalPixels, (QList<int>{1920, 3840, 4096}));
    QCOMPARE(catalogue.verticalLines, (QList<int>{1080, 2160}));
    QCOMPARE(catalogue.refreshRates, (QList<int>{24, 59, 60}));
}

void TestCatalogues::audioLoaderReadsLists()
{
    AudioCatalogue catalogue;
    QVERIFY(loadAudioCatalogue(PlexaTest::dataPath(QStringLiteral("catalogues/audio.xml")), &catalogue));
    QCOMPARE(catalogue.formats.size(), 2);
    const AudioFormat pcm = catalogue.formats.at(0);
    QCOMPARE(pcm.type, 1);
    QCOMPARE(pcm.samplingFreqs, (QList<double>{32, 44.1, 0}));
    QCOMPARE(pcm.bitDepths, (QList<int>{16, 24}));
    QVERIFY(pcm.mpegSurroundExplicit);
    QCOMPARE(catalogue.formats.at(1).type, 0);
    QCOMPARE(catalogue.names, (QSet<QString>{QStringLiteral("PCM"), QStringLiteral("Unknown coding")}));
}

void TestCatalogues::brokenFilesAreReportedAndKept_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("levels"); // 0: the malformed fixture; else a timing that deep
    QTest::newRow("missing") << false << 0;
    QTest::newRow("malformed") << true << 0;
    QTest::newRow("nested 50,000 levels") << true << 50000;
}

void TestCatalogues::brokenFilesAreReportedAndKept()
{
    QFETCH(bool, exists);
    QFETCH(int, levels);
    const QString path = dir.filePath(QStringLiteral("broken.xml"));
    QFile::remove(path);
    if (exists && levels == 0) {
        QVERIFY(copyFixture(QStringLiteral("malformed.xml"), path));
    } else if (exists) {
        QFile deep(path);
        QVERIFY(deep.open(QIODevice::WriteOnly));
        deep.write("<timings><timing><name>deep</name>" + QByteArray("<x>").repeated(levels)
                   + QByteArray("</x>").repeated(levels) + "</timing></timings>");
    }
    const QByteArray before = readAll(path);

    TimingCatalogue timings;
    timings.customNames.insert(QStringLiteral("stale"));
    QString error;
    QVERIFY(!loadTimingCatalogue(path, &timings, &error));
    QVERIFY(timings.timings.isEmpty() && timings.customNames.isEmpty());
    QVERIFY2(error.contains(QStringLiteral("broken.xml")), qPrintable(error));
    AudioCatalogue audio;
    QVERIFY(!loadAudioCatalogue(path, &audio, &error));
    ChromaticityCatalogue chroma;
    QVERIFY(!loadChromaticityCatalogue(path, &chroma, &error));

    // Appending to a file that does not parse is refused and leaves it alone.
    if (exists) {
        QVERIFY(!appendTimingEntry(path, Timing(), &error));
        QVERIFY(error.contains(QStringLiteral("not a valid XML")));
        QCOMPARE(readAll(path), before);
    }
    QCOMPARE(QFile::exists(path), exists);
}

void TestCatalogues::writtenEntriesAreReadBack()
{
    const QString timingsPath = dir.filePath(QStringLiteral("new-timings.xml"));
    Timing t;
    // A name holding markup reads back as it was, written escaped by the program's writer (which
    // escapes every ">"; Qt's writer, whose time grew with the square of the escapes, left it bare).
    t.name = QStringLiteral("Panel <16:9> \"A\" & B");
    t.hActive = 1366;
    t.vActive = 384;
    t.ip = true;
    t.hBlank = 160;
    t.hFront = 48;
    t.hSync = 32;
    t.hBack = 80;
    t.hPol = true;
    t.vBlank = 22;
    t.vFront = 3;
    t.vSync = 5;
    t.vBack = 14;
    t.hBorder = 2;
    t.vBorder = 1;
    t.hSize = 344;
    t.vSize = 194;
    t.pixelFreq = 72.25;
    t.updateTotalsAndRates();
    QVERIFY(appendTimingEntry(timingsPath, t)); // no file yet: a new catalogue
    QVERIFY(appendTimingEntry(timingsPath, t));
    TimingCatalogue timings;
    QVERIFY(loadTimingCatalogue(timingsPath, &timings));
    QCOMPARE(timings.timings.size(), 2);
    const Timing back = timings.timings.at(1);
    QCOMPARE(back.type, TIMING_TYPE_CUSTOM);
    QCOMPARE(back.hTotal, t.hTotal);
    QCOMPARE(back.vTotal, t.vTotal);
    QCOMPARE(back.hBorder, 2);
    QCOMPARE(back.vBorder, 1);
    QVERIFY(back.ip && back.hPol && !back.vPol);
    QCOMPARE(back.fieldRate, t.fieldRate);
    QCOMPARE(back.hSize, 344);
    QCOMPARE(back.name, t.name);
    QVERIFY(timings.customNames.contains(t.name));
    QVERIFY(readAll(timingsPath).contains("Panel &lt;16:9&gt; &quot;A&quot; &amp; B"));
    QDomDocument document;
    QVERIFY(CatalogueFiles::readDocument(timingsPath, &document, nullptr));
    QCOMPARE(document.documentElement().tagName(), TIMINGS_DOCTYPE);

    const QString audioPath = dir.filePath(QStringLiteral("new-audio.xml"));
    AudioFormat f;
    f.type = 19;
    f.name = QStringLiteral("HE AAC MPS");
    f.channels = 6;
    f.samplingFreqs = {44.1, 48, 176.4};
    f.audioFrameLength = {960, 1024};
    f.mpegSurroundExplicit = true;
    QVERIFY(appendAudioEntry(audioPath, f));
    AudioCatalogue audio;
    QVERIFY(loadAudioCatalogue(audioPath, &audio));
    QCOMPARE(audio.formats.value(0), f);
}

void TestCatalogues::failedWriteKeepsTheOldFile()
{
    // A catalogue path that is a folder cannot be written: reported, not a crash.
    QString error;
    QVERIFY(!CatalogueFiles::writeDocument(dir.path(), QDomDocument(), &error));
    QVERIFY(error.contains(QStringLiteral("Cannot write")));

    if (::geteuid() == 0)
        QSKIP("running as root: a read-only folder does not stop writes");
    QTemporaryDir locked;
    const QString path = locked.filePath(QStringLiteral("chromaticity.xml"));
    QVERIFY(appendChromaticityEntry(path, Chromaticity{QStringLiteral("One"), 0.6, 0.3, 0.3, 0.6, 0.15, 0.06, 0.31, 0.33}));
    const QByteArray before = readAll(path);
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool written = appendChromaticityEntry(path, Chromaticity{QStringLiteral("Two")}, &error);
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), before);
}

// A custom timing added where the disk fills up midway (the per-user folder a tmpfs of its own,
// a file of the user's filling it but for 16 KiB): the catalogue, seeded there from the shipped
// one, stays byte for byte with every entry, and the failure is told in the system's words.
void TestCatalogues::fullDiskKeepsTheCatalogue()
{
    PlexaTest::SmallFileSystem disk(CatalogueFiles::folder(), 4 << 20);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.error()));
    const QString path = CatalogueFiles::path(TIMINGS_FILE);
    const QByteArray before = readAll(path);
    QVERIFY(before.size() > 32 * 1024);
    QVERIFY(disk.leaveFree(16 * 1024));
    Timing mine;
    mine.name = QStringLiteral("Not kept");
    mine.hActive = 800;
    mine.vActive = 600;
    QString error;
    QVERIFY(!appendTimingEntry(path, mine, &error));
    QCOMPARE(error, QStringLiteral("Cannot write \"%1\": %2. It was left unchanged.")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(ENOSPC))));
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(CatalogueFiles::folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{".filler", TIMINGS_FILE}));
}

void TestCatalogues::filters_data()
{
    QTest::addColumn<QStringList>("filter"); // pixels, lines, rate, scan
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("any") << QStringList{"Any", "Any", "Any", "Any"} << true << true;
    QTest::newRow("interlaced lines count per frame") << QStringList{"1920", "1080", "60", "Interlaced"} << true << true;
    QTest::newRow("not per field") << QStringList{"Any", "540", "Any", "Any"} << true << false;
    QTest::newRow("progressive filter") << QStringList{"Any", "Any", "Any", "Progressive"} << true << false;
    QTest::newRow("other rate") << QStringList{"Any", "Any", "50", "Any"} << true << false;
    QTest::newRow("not a number matches only 0") << QStringList{"wide", "Any", "Any", "Any"} << false << false;
}

void TestCatalogues::filters()
{
    QFETCH(QStringList, filter);
    QFETCH(bool, interlaced);
    QFETCH(bool, accepted);
    Timing t;
    t.hActive = 1920;
    t.vActive = interlaced ? 540 : 1080;
    t.ip = interlaced;
    t.fieldRate = 60;
    const TimingFilter f{filter.at(0), filter.at(1), filter.at(2), filter.at(3)};
    QCOMPARE(f.accepts(t), accepted);
}

void TestCatalogues::pickLists()
{
    TimingCatalogue timings;
    QVERIFY(loadTimingCatalogue(PlexaTest::dataPath(QStringLiteral("catalogues/timings.xml")), &timings));
    QComboBox box;
    int picks = 0;
    connect(&box, QOverload<int>::of(&QComboBox::currentIndexChanged), [&] { ++picks; });
    TimingFilter filter;
    filter.scanType = QStringLiteral("Progressive");
    CataloguePickLists::fillTimingList(&box, timings.timings, filter, [](const Timing& t) { return t.name; });
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.itemText(0), QStringLiteral("Select Timing from List"));
    QCOMPARE(box.itemText(2), QStringLiteral("Cinema"));
    QVERIFY(box.isEnabled());
    filter.refreshRate = QStringLiteral("30");
    CataloguePickLists::fillTimingList(&box, timings.timings, filter, [](const Timing& t) { return t.name; });
    QVERIFY(!box.isEnabled());
    QCOMPARE(picks, 0);

    CataloguePickLists::fillFilterList(&box, timings.refreshRates);
    QCOMPARE(box.itemText(0), QStringLiteral("Any"));
    QCOMPARE(box.itemText(3), QStringLiteral("60"));
}

void TestCatalogues::storeAndRemoveChromaticity()
{
    const QString path = dir.filePath(QStringLiteral("chroma.xml"));
    QFile::remove(path);
    ChromaticityCatalogue catalogue;
    QComboBox box;
    CataloguePickLists::fillChromaticityList(&box, catalogue.sets);
    const Chromaticity values{QString(), 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};

    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope(dialogs);
    dialogs.answerText(QStringLiteral("Studio"));
    QVERIFY(CataloguePickLists::storeChromaticity(nullptr, nullptr, path, values, &catalogue, &box));
    dialogs.answerText(QStringLiteral("Second"));
    QVERIFY(CataloguePickLists::storeChromaticity(nullptr, nullptr, path, values, &catalogue, &box));
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.currentIndex(), 0);

    // A used name, an empty name and a cancelled dialog are refused alike.
    dialogs.answerText(QStringLiteral("Studio"));
    dialogs.answerText(QString());
    dialogs.answerCancel();
    for (int i = 0; i < 3; ++i)
        QVERIFY(!CataloguePickLists::storeChromaticity(nullptr, nullptr, path, values, &catalogue, &box));
    QCOMPARE(dialogs.shown().count(), 8); // five name questions, three warnings
    QCOMPARE(dialogs.shown().last().title, QStringLiteral("Chromaticity Name Required"));

    ChromaticityCatalogue reread;
    QVERIFY(loadChromaticityCatalogue(path, &reread));
    QCOMPARE(reread.sets.size(), 2);
    QCOMPARE(reread.sets.at(0).whiteX, 0.3127);

    box.setCurrentIndex(1);
    QVERIFY(CataloguePickLists::removeChromaticity(nullptr, path, &catalogue, &box));
    QCOMPARE(box.count(), 2);
    QVERIFY(!catalogue.names.contains(QStringLiteral("Studio")));
    QVERIFY(loadChromaticityCatalogue(path, &reread));
    QCOMPARE(reread.sets.size(), 1);
    QCOMPARE(reread.sets.at(0).name, QStringLiteral("Second"));

    // A file that no longer parses: removing reports it and changes nothing.
    QVERIFY(copyFixture(QStringLiteral("malformed.xml"), path));
    box.setCurrentIndex(1);
    QVERIFY(!CataloguePickLists::removeChromaticity(nullptr, path, &catalogue, &box));
    QCOMPARE(box.count(), 2);
    QCOMPARE(dialogs.shown().last().title, QStringLiteral("Chromaticity Not Removed"));
}

void TestCatalogues::perUserCopiesAreSeededOnce()
{
    const QString path = CatalogueFiles::path(TIMINGS_FILE);
    QVERIFY(path.startsWith(QDir::homePath()));
    TimingCatalogue shipped;
    QVERIFY(loadTimingCatalogue(path, &shipped));
    QVERIFY(shipped.timings.size() > 200);

    Timing mine;
    mine.name = QStringLiteral("Survives a restart");
    mine.hActive = 800;
    mine.vActive = 600;
    QVERIFY(appendTimingEntry(path, mine));
    TimingCatalogue again;
    QVERIFY(loadTimingCatalogue(CatalogueFiles::path(TIMINGS_FILE), &again));
    QCOMPARE(again.timings.size(), shipped.timings.size() + 1);
    QVERIFY(again.customNames.contains(mine.name));

    AudioCatalogue audio;
    QVERIFY(loadAudioCatalogue(CatalogueFiles::path(AUDIO_FILE), &audio));
    QVERIFY(!audio.formats.isEmpty());
    ChromaticityCatalogue chroma;
    QVERIFY(loadChromaticityCatalogue(CatalogueFiles::path(CHROMATICITY_FILE), &chroma));
    QCOMPARE(chroma.sets.value(0).name, CHROMATICITY_SRGB);

    // The shipped copies themselves read as well (the decoder's fuzz target takes them).
    TimingCatalogue resource;
    QString error;
    QVERIFY2(loadTimingCatalogue(QStringLiteral(":/catalogues/") + TIMINGS_FILE, &resource, &error), qPrintable(error));
    QCOMPARE(resource.timings.size(), shipped.timings.size());
}

// Every VESA entry carries the DMT id it was made from, every CEA entry its VIC (and HDMI VIC);
// edid-decode's tables of the standards must give the same timing.
void TestCatalogues::shippedTimingsAgreeWithTheStandards()
{
    if (QStandardPaths::findExecutable(QStringLiteral("edid-decode")).isEmpty())
        QSKIP("edid-decode is not installed, so there is no reference to compare with");

    const QString path = QStringLiteral(PLEXA_SOURCE_DIR "/data/timings.xml");
    TimingCatalogue catalogue;
    QVERIFY(loadTimingCatalogue(path, &catalogue));
    QDomDocument document;
    QVERIFY(CatalogueFiles::readDocument(path, &document, nullptr));
    const QDomNodeList entries = document.elementsByTagName(TIMING_ELEMENT);
    QCOMPARE(entries.size(), catalogue.timings.size());

    const QRegularExpression head(QStringLiteral(R"(:\s+(\d+)x(\d+)(i?)\s+([\d.]+) Hz\s+(\d+):(\d+)\s+[\d.]+ kHz\s+([\d.]+) MHz)"));
    const QRegularExpression hLine(QStringLiteral(R"(Hfront\s+(\d+) Hsync\s+(\d+) Hback\s+(\d+) Hpol ([PN]))"));
    const QRegularExpression vLine(QStringLiteral(R"(Vfront\s+(\d+) Vsync\s+(\d+) Vback\s+(\d+) Vpol ([PN]))"));
    int checked = 0;
    int dmts = 0;
    int hdmiVics = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const Timing& t = catalogue.timings.at(i);
        const QString dmt = entries.at(i).toElement().firstChildElement(QStringLiteral("dmt")).text();
        QList<QStringList> queries;
        if (t.type == TIMING_TYPE_VESA && !dmt.isEmpty())
            queries << QStringList{QStringLiteral("--dmt"), dmt};
        if (t.type == TIMING_TYPE_CEA)
            queries << QStringList{QStringLiteral("--vic"), QString::number(t.vic)};
        if (t.hdmiVic != 0)
            queries << QStringList{QStringLiteral("--hdmi-vic"), QString::number(t.hdmiVic)};
        dmts += dmt.isEmpty() ? 0 : 1;
        hdmiVics += t.hdmiVic != 0 ? 1 : 0;

        for (const QStringList& query : queries) {
            QProcess process;
            process.start(QStringLiteral("edid-decode"), query);
            QVERIFY(process.waitForFinished(PlexaTest::ProcessWaitMs));
            const QString out = QString::fromLatin1(process.readAllStandardOutput());
            const auto m = head.match(out), h = hLine.match(out), v = vLine.match(out);
            const QByteArray where = (t.name + QLatin1Char(' ') + query.join(QLatin1Char(' '))).toUtf8();
            QVERIFY2(m.hasMatch() && h.hasMatch() && v.hasMatch(), where.constData());
            QVERIFY2(t.hActive == m.captured(1).toInt(), where.constData());
            QVERIFY2((t.ip ? 2 * t.vActive : t.vActive) == m.captured(2).toInt(), where.constData());
            QVERIFY2(t.ip == !m.captured(3).isEmpty(), where.constData());
            QVERIFY2(t.fieldRate == qRound(m.captured(4).toDouble()), where.constData());
            QVERIFY2(t.hAspect == m.captured(5).toInt() && t.vAspect == m.captured(6).toInt(), where.constData());
            QVERIFY2(qRound(t.pixelFreq * 1000) == qRound(m.captured(7).toDouble() * 1000), where.constData());
            QVERIFY2(t.hFront == h.captured(1).toInt() && t.hSync == h.captured(2).toInt()
                         && t.hBack == h.captured(3).toInt() && t.hPol == (h.captured(4) == QLatin1String("P")),
                     where.constData());
            QVERIFY2(t.vFront == v.captured(1).toInt() && t.vSync == v.captured(2).toInt()
                         && t.vBack == v.captured(3).toInt() && t.vPol == (v.captured(4) == QLatin1String("P")),
                     where.constData());
            QVERIFY2(t.hBlank == t.hFront + t.hSync + t.hBack && t.vBlank == t.vFront + t.vSync + t.vBack,
                     where.constData());
            ++checked;
        }
    }
    // Every DMT and VIC edid-decode knows is in the catalogue.
    QProcess list;
    list.start(QStringLiteral("edid-decode"), {QStringLiteral("--list-dmts")});
    QVERIFY(list.waitForFinished(PlexaTest::ProcessWaitMs));
    QCOMPARE(dmts, QString::fromLatin1(list.readAllStandardOutput()).count(QStringLiteral("DMT 0x")));
    list.start(QStringLiteral("edid-decode"), {QStringLiteral("--list-hdmi-vics")});
    QVERIFY(list.waitForFinished(PlexaTest::ProcessWaitMs));
    QCOMPARE(hdmiVics, QString::fromLatin1(list.readAllStandardOutput()).count(QStringLiteral("HDMI VIC")));
    QVERIFY(checked > 240);
}

// One entry between two plain ones ("before" and "after"): a field that holds elements where
// the format has text, or a value past its bound, skips that entry alone, told in one debug line;
// a value at its bound is read.
void TestCatalogues::entriesWithoutValuesAreSkipped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("fields"); // of the middle entry
    QTest::addColumn<QString>("read");      // what is read of it; empty: skipped

    const QByteArray name = QByteArray(CatalogueLimits::NameLength, 'n');
    const QByteArray longName = name + 'n';
    const int value = CatalogueLimits::ValueLength;
    const QString atBound = QString::number(CatalogueLimits::NameLength);

    QTest::newRow("timing name holds elements")
        << "timing" << QByteArray("<name>a<b>c</b></name><hActive>1920</hActive>") << "";
    QTest::newRow("timing number holds elements")
        << "timing" << QByteArray("<name>m</name><hActive><v>1920</v></hActive>") << "";
    QTest::newRow("timing name at the bound")
        << "timing" << "<name>" + name + "</name><hActive>1920</hActive>" << atBound + "/1920";
    QTest::newRow("timing name past the bound")
        << "timing" << "<name>" + longName + "</name><hActive>1920</hActive>" << "";
    QTest::newRow("timing number at the bound")
        << "timing" << "<name>m</name><hActive>" + padded("1920", value) + "</hActive>" << "1/1920";
    QTest::newRow("timing number past the bound")
        << "timing" << "<name>m</name><hActive>" + padded("1920", value + 1) + "</hActive>" << "";
    QTest::newRow("timing keyword past the bound")
        << "timing" << "<name>m</name><hActive>1920</hActive><hPol>" + QByteArray(value + 1, 'p') + "</hPol>" << "";

    const QByteArray freqs = "<samplingFreqs>";
    const QByteArray freqsEnd = "</samplingFreqs>";
    QTest::newRow("audio rates hold elements") << "audio" << "<name>m</name>" + freqs + "32,<i>48</i>" + freqsEnd << "";
    QTest::newRow("audio name past the bound") << "audio" << "<name>" + longName + "</name>" << "";
    QTest::newRow("audio rates at the bound, in two keys")
        << "audio" << "<name>m</name>" + freqs + rates(40) + freqsEnd + freqs + rates(24) + freqsEnd
        << QStringLiteral("1/%1").arg(CatalogueLimits::ListItems);
    QTest::newRow("audio rates past the bound, in two keys")
        << "audio" << "<name>m</name>" + freqs + rates(40) + freqsEnd + freqs + rates(25) + freqsEnd << "";
    QTest::newRow("audio depths past the bound")
        << "audio" << "<name>m</name><bitDepths>" + rates(65) + "</bitDepths>" << "";
    QTest::newRow("audio list text past the bound")
        << "audio" << "<name>m</name>" + freqs + "32" + QByteArray(CatalogueLimits::ListLength - 1, ' ') + freqsEnd << "";

    const QByteArray red = "<red><x>";
    const QByteArray redEnd = "</x></red><name>m</name>";
    QTest::newRow("set name holds elements") << "chromaticity" << QByteArray("<name><name>m</name></name>") << "";
    QTest::newRow("set colour x holds elements") << "chromaticity" << red + "0.6<b/>" + redEnd << "";
    QTest::newRow("set colour x at the bound") << "chromaticity" << red + padded("0.6", value) + redEnd << "1/0.6";
    QTest::newRow("set colour x past the bound")
        << "chromaticity" << red + padded("0.6", value + 1) + redEnd << "";
    QTest::newRow("set name at the bound") << "chromaticity" << "<name>" + name + "</name>" << atBound + "/0";
    QTest::newRow("set name past the bound") << "chromaticity" << "<name>" + longName + "</name>" << "";
}

void TestCatalogues::entriesWithoutValuesAreSkipped()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, fields);
    QFETCH(QString, read);
    const QByteArray entry = entryOf(kind);
    const auto wrap = [&](const QByteArray& inside) { return "<" + entry + ">" + inside + "</" + entry + ">"; };
    const QString path = dir.filePath(QStringLiteral("entries.xml"));
    QVERIFY(writeFile(path, "<" + rootOf(kind) + ">" + wrap("<name>before</name>") + wrap(fields)
                                + wrap("<name>after</name><hActive>2</hActive>") + "</" + rootOf(kind) + ">"));

    QStringList got;
    const QStringList lines = debugLinesOf([&] { got = entriesRead(kind, path); });

    QStringList expected{QStringLiteral("6/0")};
    if (!read.isEmpty())
        expected << read;
    expected << (kind == QLatin1String("timing") ? QStringLiteral("5/2") : QStringLiteral("5/0"));
    QCOMPARE(got, expected);
    QCOMPARE(lines.filter(QStringLiteral("skipped")).size(), read.isEmpty() ? 1 : 0);
}

// Entries stand anywhere in a catalogue, within one another too: each is read once, from its own
// fields, and an entry nested in another's field makes that field no value.
void TestCatalogues::nestedEntriesAreReadOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("inside"); // the root's content
    QTest::addColumn<QStringList>("read");

    QTest::newRow("timing in a timing")
        << "timing"
        << QByteArray("<timing><name>outer</name><hActive>100</hActive>"
                      "<timing><name>in</name><hActive>200</hActive></timing><vActive>50</vActive></timing>")
        << QStringList{"5/100", "2/200"};
    QTest::newRow("set in a set")
        << "chromaticity"
        << QByteArray("<chromaticity><name>outer</name><red><x>0.5</x></red>"
                      "<chromaticity><name>in</name><red><x>0.25</x></red></chromaticity></chromaticity>")
        << QStringList{"5/0.5", "2/0.25"};
    // The reader's own element names nested to what the depth cap leaves, around one value: only
    // the innermost entry has a value where its field is.
    QTest::newRow("timings nested in their names")
        << "timing" << HostileXml::nested("<timing><name>", "deep", "</name></timing>", 31) << QStringList{"4/0"};
    QTest::newRow("audio formats nested in their rates")
        << "audio" << HostileXml::nested("<audioFormat><samplingFreqs>", "32,48", "</samplingFreqs></audioFormat>", 31)
        << QStringList{"0/2"};
    QTest::newRow("sets nested in their names")
        << "chromaticity" << HostileXml::nested("<chromaticity><name>", "deep", "</name></chromaticity>", 31)
        << QStringList{"4/0"};
    // The same around a name that fills the size cap: the nested timings around it are read, the
    // name is not.
    const QByteArray around = "<timings></timings>" + HostileXml::nested("<timing>", "<name></name>", "</timing>", 31);
    QTest::newRow("timings nested around a name at the size cap")
        << "timing"
        << HostileXml::nested("<timing>", "<name>" + HostileXml::capText(around.size()) + "</name>", "</timing>", 31)
        << QStringList(QVector<QString>(30, QStringLiteral("0/0")).toList());
}

void TestCatalogues::nestedEntriesAreReadOnce()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, inside);
    QFETCH(QStringList, read);
    const QString path = dir.filePath(QStringLiteral("nested.xml"));
    QVERIFY(writeFile(path, "<" + rootOf(kind) + ">" + inside + "</" + rootOf(kind) + ">"));
    QCOMPARE(entriesRead(kind, path), read);
}

// Removing a set takes the one the list showed under its name, not an entry of that name the
// loader skipped.
void TestCatalogues::removalTakesTheSetThatWasShown()
{
    const QString path = dir.filePath(QStringLiteral("remove.xml"));
    QVERIFY(writeFile(path, "<chromaticities>"
                            "<chromaticity><name>Same</name><red><x><b/></x></red></chromaticity>"
                            "<chromaticity><name>Same</name><red><x>0.64</x></red></chromaticity>"
                            "<chromaticity><name>Other</name></chromaticity>"
                            "</chromaticities>"));
    QCOMPARE(entriesRead(QStringLiteral("chromaticity"), path), (QStringList{"4/0.64", "5/0"}));
    QVERIFY(removeChromaticityEntry(path, QStringLiteral("Same")));
    QCOMPARE(entriesRead(QStringLiteral("chromaticity"), path), QStringList{"5/0"});
    QVERIFY(readAll(path).contains("<b/>"));
}

// Names far longer than a list can show: each list shows them cut, and the pick adds the entry
// behind the item, also when two names are cut alike. Of two timings with one display name, the
// later one is added, whichever is picked.
void TestCatalogues::pickListsShowCutNamesAndPickTheirEntries()
{
    const QString common(300, QLatin1Char('W'));
    const QString hd = QStringLiteral(
        "<timing><type>Custom</type><name>%1</name><pixelFreq>74.25</pixelFreq><hActive>1280</hActive>"
        "<hTotal>1650</hTotal><hBlank>370</hBlank><vActive>720</vActive><vTotal>750</vTotal><vBlank>30</vBlank>"
        "<hFront>110</hFront><hSync>40</hSync><hBack>220</hBack><vFront>5</vFront><vSync>5</vSync><vBack>20</vBack>"
        "<hFreq>45</hFreq><fieldRate>60</fieldRate></timing>");
    const QString fullHd = QStringLiteral(
        "<timing><type>Custom</type><name>%1</name><pixelFreq>148.5</pixelFreq><hActive>1920</hActive>"
        "<hTotal>2200</hTotal><hBlank>280</hBlank><vActive>1080</vActive><vTotal>1125</vTotal><vBlank>45</vBlank>"
        "<hFront>88</hFront><hSync>44</hSync><hBack>148</hBack><vFront>4</vFront><vSync>5</vSync><vBack>36</vBack>"
        "<hFreq>67.5</hFreq><fieldRate>60</fieldRate></timing>");
    const QString lpcm = QStringLiteral("<audioFormat><type>Linear PCM</type><name>%1</name><channels>%2</channels>"
                                        "<samplingFreqs>48</samplingFreqs><bitDepths>16</bitDepths></audioFormat>");
    const PlantedCatalogues planted(
        ("<timings>" + hd.arg(common + "A") + fullHd.arg(common + "B") + hd.arg("Twin") + fullHd.arg("Twin")
         + "</timings>").toUtf8(),
        ("<audioFormats>" + lpcm.arg(common + "A", "2") + lpcm.arg(common + "B", "8") + "</audioFormats>").toUtf8(),
        ("<chromaticities><chromaticity><name>sRGB</name></chromaticity><chromaticity><name>" + common
         + "</name><red><x>0.7</x></red></chromaticity></chromaticities>").toUtf8());
    QVERIFY(planted.written);

    EditorForm form;
    EdidManagement& editor = *form.open();
    Ui_MainUI& ui = form.ui;

    const auto shown = [](QComboBox* box) {
        QStringList items;
        for (int i = 1; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    };
    const auto pick = [](QComboBox* box, int item) {
        box->setCurrentIndex(item);
        emit box->textActivated(box->itemText(item));
    };
    const QString cut = common.left(CataloguePickLists::ShownNameLength - 1) + QChar(0x2026);
    const QString cutTiming = ("Custom " + common).left(CataloguePickLists::ShownNameLength - 1) + QChar(0x2026);
    QCOMPARE(shown(ui.timingDropdown), (QStringList{cutTiming, cutTiming, "Custom Twin", "Custom Twin"}));
    QCOMPARE(shown(ui.audioDropdown), (QStringList{cut, cut}));
    QCOMPARE(shown(ui.chromaticityDropdown), (QStringList{"sRGB", cut}));

    TimingModel* table = editor.getTimingModel();
    pick(ui.timingDropdown, 2);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->getTiming(0).name, common + "B");
    pick(ui.timingDropdown, 1);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->getTiming(1).name, common + "A");
    editor.clearTimingTable();
    pick(ui.timingDropdown, 3);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->getTiming(0).hActive, 1920);

    pick(ui.audioDropdown, 2);
    QCOMPARE(editor.getAudioModel()->rowCount(), 1);
    QCOMPARE(editor.getAudioModel()->formatAt(0).name, common + "B");

    ui.chromaticityDropdown->setCurrentIndex(2);
    QCOMPARE(ui.redX->text(), QStringLiteral("0.7000"));
}

// A catalogue holds the first entries that read, up to its bound; the rest are told in one debug
// line. An entry is added to a file one short of the bound, and not to a file at it (the entry
// would be written, never read).
void TestCatalogues::catalogueHoldsItsFirstEntries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("timings") << "timing";
    QTest::newRow("audio formats") << "audio";
    QTest::newRow("chromaticity sets") << "chromaticity";
}

void TestCatalogues::catalogueHoldsItsFirstEntries()
{
    QFETCH(QString, kind);
    constexpr int Bound = CatalogueLimits::Entries;
    const QByteArray entry = "<" + entryOf(kind) + "><name>N#</name></" + entryOf(kind) + ">";
    const QString path = dir.filePath(QStringLiteral("bound.xml"));
    QByteArray xml = entries(rootOf(kind), Bound + 10, entry);
    xml.insert(rootOf(kind).size() + 2, QByteArray(entry).replace("N#", "<b/>")); // one that does not read
    QVERIFY(writeFile(path, xml));

    QStringList names;
    const QStringList lines = debugLinesOf([&] { names = namesRead(kind, path); });
    QCOMPARE(names.size(), Bound);
    QCOMPARE(names.first(), QStringLiteral("N0"));
    QCOMPARE(names.last(), QStringLiteral("N%1").arg(Bound - 1));
    QCOMPARE(lines.filter(QStringLiteral("not read")),
             QStringList(QStringLiteral("%1 \"%2\": the 10 entries after the first %3 are not read")
                             .arg(QString::fromLatin1(entryOf(kind)), QDir::toNativeSeparators(path))
                             .arg(Bound)));

    const auto add = [&kind](const QString& file, QString* error) {
        if (kind == QLatin1String("timing")) {
            Timing t;
            t.name = QStringLiteral("Added");
            return appendTimingEntry(file, t, error);
        }
        if (kind == QLatin1String("audio")) {
            AudioFormat f;
            f.name = QStringLiteral("Added");
            return appendAudioEntry(file, f, error);
        }
        Chromaticity c;
        c.name = QStringLiteral("Added");
        return appendChromaticityEntry(file, c, error);
    };
    QString error;
    QVERIFY(!add(path, &error));
    QVERIFY2(error.contains(QString::number(Bound)), qPrintable(error));
    QCOMPARE(readAll(path), xml);

    QVERIFY(writeFile(path, entries(rootOf(kind), Bound - 1, entry)));
    QVERIFY2(add(path, &error), qPrintable(error));
    QCOMPARE(namesRead(kind, path).constLast(), QStringLiteral("Added"));
}

// Catalogues with more entries than they hold, as many as the guard's node cap lets through: each
// list is filled in one insertion, and once (refilling the filter lists is no change of a filter,
// which would fill the timing list again), with the entries held in file order and the entry
// behind each item.
void TestCatalogues::bigCataloguesFillTheirListsAtOnce()
{
    constexpr int Bound = CatalogueLimits::Entries;
    const PlantedCatalogues planted(entries("timings", 19990, "<timing><name>Wall #</name><hActive>#</hActive></timing>"),
                                    entries("audioFormats", 33330, "<audioFormat><name>Sound #</name></audioFormat>"),
                                    entries("chromaticities", 33330, "<chromaticity><name>Set #</name></chromaticity>"));
    QVERIFY(planted.written);
    EditorForm form;
    Ui_MainUI& ui = form.ui;
    QComboBox* const boxes[] = {ui.timingDropdown, ui.horizontalPixels, ui.audioDropdown, ui.chromaticityDropdown};
    QHash<QComboBox*, int> insertions;
    for (QComboBox* box : boxes)
        connect(box->model(), &QAbstractItemModel::rowsInserted, [&insertions, box] { ++insertions[box]; });
    form.open();

    const QString last = QString::number(Bound - 1);
    const struct
    {
        QComboBox* box;
        QString first, last;
        QVariant lastEntry;
    } expected[] = {
        {ui.timingDropdown, "Custom  Wall 0", "Custom  Wall " + last, Bound - 1},
        {ui.horizontalPixels, "0", last, QVariant()},
        {ui.audioDropdown, "Sound 0", "Sound " + last, Bound - 1},
        {ui.chromaticityDropdown, "Set 0", "Set " + last, QVariant()},
    };
    for (const auto& e : expected) {
        const QByteArray name = e.box->objectName().toLatin1();
        QVERIFY2(insertions.value(e.box) == 1, name + " filled " + QByteArray::number(insertions.value(e.box)) + " times");
        QCOMPARE(e.box->count(), Bound + 1);
        QCOMPARE(e.box->itemText(1), e.first);
        QCOMPARE(e.box->itemText(Bound), e.last);
        QCOMPARE(e.box->itemData(Bound), e.lastEntry);
    }
    QCOMPARE(ui.timingDropdown->currentIndex(), 0);
    // Each list lays its items out in one size (the style is not asked for each of its items when
    // the list opens or its page's look changes), also a list made after the fill, as its page is
    // first shown: the fill itself makes none.
    for (const auto& e : expected) {
        const QByteArray name = e.box->objectName().toLatin1();
        QVERIFY2(e.box->findChildren<QAbstractItemView*>().isEmpty(), name + " made its list when filled");
        auto* list = qobject_cast<QListView*>(e.box->view());
        QVERIFY2(list && list->uniformItemSizes(), name);
    }

    ui.horizontalPixels->setCurrentIndex(ui.horizontalPixels->findText(QStringLiteral("1234")));
    QCOMPARE(insertions.value(ui.timingDropdown), 2);
    QCOMPARE(ui.timingDropdown->count(), 2);
    QCOMPARE(ui.timingDropdown->itemText(1), QStringLiteral("Custom  Wall 1234"));
    QCOMPARE(ui.timingDropdown->itemData(1), QVariant(1234));
}

PLEXA_TEST_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
