// The EDID editor's rules: TMDS clock and range limits, the 4:2:0 threshold, the audio limit and
// duplicates, speaker pairs, VIC slots and their 3D structures. First on plain values, then
// through the editor's widgets on the real form, with edid-decode reading what the editor wrote.
#include "plexatest.h"
#include "scripteddialogs.h"

#include "audioformatmodel.h"
#include "edidcatalogues.h"
#include "edidencoder.h"
#include "edidmanagement.h"
#include "edidrules.h"
#include "resources.h"
#include "timingmodel.h"
#include "customtimingdialog.h"
#include "ui_customtimingdialog.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDomDocument>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

namespace {

// Builds a 1080-line timing for the rule tests. The size stays 1920x1080 whatever `vic` says, so a
// test that needs another size sets it afterwards. `subsampling` is 0 for no 4:2:0, 1 for 4:2:0
// only and 2 for both formats; `pixelFreq` is in MHz.
Timing timingOf(double pixelFreq, int subsampling, int fieldRate = 60, double hFreq = 67.5, int vic = 0)
{
    Timing t;
    t.type = QStringLiteral("CEA");
    t.vic = vic;
    t.hActive = 1920;
    t.vActive = 1080;
    t.pixelFreq = pixelFreq;
    t.subsampling = subsampling;
    t.fieldRate = fieldRate;
    t.hFreq = hFreq;
    return t;
}

// Without a name, the name is derived from the channel count, so two calls with the same count
// give equal rows and count as duplicates. Passing a name makes an otherwise identical row differ.
AudioFormat lpcm(int channels, const QString& name = QString())
{
    AudioFormat f;
    f.type = 1;
    f.name = name.isEmpty() ? QStringLiteral("LPCM %1ch").arg(channels) : name;
    f.channels = channels;
    f.samplingFreqs = {32, 44.1, 48};
    f.bitDepths = {16, 24};
    return f;
}

// edid-decode's text for an EDID (empty when it is not installed).
QString edidDecode(const QByteArray& edid)
{
    QProcess p;
    // The "-" argument makes edid-decode read the EDID from standard input, so no temporary file
    // is needed.
    p.start(QStringLiteral("edid-decode"), {QStringLiteral("-")});
    // Starting fails when the program is missing. Callers see the empty string and either skip
    // their checks or fail on it.
    if (!p.waitForStarted(PlexaTest::ProcessWaitMs))
        return QString();
    p.write(edid);
    // Closing the channel sends end of input; without it edid-decode would keep waiting for more
    // bytes and the wait below would run into its timeout.
    p.closeWriteChannel();
    p.waitForFinished(PlexaTest::ProcessWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Lets a list of timings travel through a QVariant, which the `rows` column of the range limit
// test relies on. The macro has to stand at global scope, after the anonymous namespace.
Q_DECLARE_METATYPE(QList<Timing>)

class TestEdidEditorRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before everything else. `init` and `cleanup` run around each test
    // function and each of its data rows, so the plain value tests get a fresh editor too,
    // although they do not use it.
    void initTestCase();

    // Plain values.
    void rangeLimitsAndTmdsClock_data();
    void rangeLimitsAndTmdsClock();
    void tmds420Threshold();
    void deepColourChoicesPreselectTheLargestFit();
    void audioLimitAndDuplicates();
    void speakerPairs_data();
    void speakerPairs();
    void vicSlotRemovalMoves3DStructures();
    void vicMaskToggle_data();
    void vicMaskToggle();

    // Through the widgets.
    void init();
    void cleanup();
    void timingsAddMoveRemove();
    void timingShiftsTo420BelowThreshold();
    void editingATimingReplacesItsRow();
    void removingAVicKeepsEach3DStructureWithItsVic();
    void threeDEntriesBeyondTheBlockAreRefused();
    void audioAddWithinTheLimit();
    void speakersGoInPairs();
    void chromaticitySelectStoreRemove();
    void deepColourDropdownAndManualClock();

private:
    // A new EDID in edit mode, on the given page of the editor.
    void startEditing(int tab);
    // Both lookups, this one and `tableRowOfVic`, return -1 when nothing matches.
    int dropdownItem(QComboBox* box, const QString& prefix);
    void addCatalogueVic(int vic);
    int tableRowOfVic(int vic);
    QStringList vicLabels();

    // The window and its form are built once and shared by all tests, while the editor is made
    // anew for each one. Widget state can therefore carry over from one test to the next, which is
    // why `startEditing` sets and checks its starting point.
    QMainWindow window;
    Ui_MainUI ui;
    EdidManagement* editor = nullptr;
    ScriptedDialogs dialogs;
};

// The resources come first so that they are in place when the form is set up on the window. The
// form then serves each editor that `init` creates.
void TestEdidEditorRules::initTestCase()
{
    initPlexaResources();
    qRegisterMetaType<QList<Timing>>();
    setUpMainForm(ui, &window);
}

// ---- plain values ------------------------------------------------------------------------------------

void TestEdidEditorRules::rangeLimitsAndTmdsClock_data()
{
    QTest::addColumn<QList<Timing>>("rows");
    QTest::addColumn<int>("deepColour"); // 0, 30, 36 or 48 bits per pixel
    QTest::addColumn<int>("minVRate");
    QTest::addColumn<int>("maxVRate");
    // The pixel clock limit includes the deep colour factor; the TMDS column is the same table's
    // clock without it. The two differ only in the rows with deep colour.
    QTest::addColumn<double>("maxPixelClock");
    QTest::addColumn<int>("maxTmds");

    // With no timings the minimum stays above the maximum (255 and 0), and both clocks are 0.
    QTest::newRow("empty table") << QList<Timing>() << 0 << 255 << 0 << 0.0 << 0;
    // 148.5 MHz goes up to the next multiple of 5, which is 150.
    QTest::newRow("1080p60 148.5") << QList<Timing>{timingOf(148.5, 0)} << 0 << 60 << 60 << 150.0 << 150;
    // A 4:2:0-only timing counts with half its clock: 594 / 2 = 297, which goes up to 300. That
    // still beats the 148.5 MHz row, while the 24 Hz row supplies the lowest vertical rate.
    QTest::newRow("4:2:0-only 594 counts half, TMDS 300")
        << QList<Timing>{timingOf(594, 1), timingOf(148.5, 0, 24)} << 0 << 24 << 60 << 300.0 << 300;
    // A timing offered in both formats counts in full. 594 rounds up to 595, and that one value is
    // then lifted to 600.
    QTest::newRow("both formats at 594: 595 becomes 600")
        << QList<Timing>{timingOf(594, 2, 50)} << 0 << 50 << 50 << 600.0 << 600;
    // 36 bits are 1.5 times 24 bits: 148.5 * 1.5 = 222.75, up to 225. The TMDS figure ignores the
    // colour depth and stays at 150.
    QTest::newRow("12-bit colour scales the pixel clock") << QList<Timing>{timingOf(148.5, 0)} << 36 << 60 << 60
                                                         << 225.0 << 150;
    // 48 bits double the clock: 148.5 * 2 = 297, up to 300. The test sets the two smaller depths
    // as well, and they must not lower the result.
    QTest::newRow("16-bit wins over the others") << QList<Timing>{timingOf(148.5, 0)} << 48 << 60 << 60 << 300.0
                                                 << 150;
    // 30 bits are 1.25 times 24 bits: 74.25 * 1.25 = 92.8125, up to 95. The plain clock goes from
    // 74.25 to 75.
    QTest::newRow("10-bit") << QList<Timing>{timingOf(74.25, 0, 30)} << 30 << 30 << 30 << 95.0 << 75;
}

void TestEdidEditorRules::rangeLimitsAndTmdsClock()
{
    QFETCH(QList<Timing>, rows);
    QFETCH(int, deepColour);
    EdidRules::DeepColour dc;
    dc.bits30 = deepColour == 30;
    dc.bits36 = deepColour == 36;
    dc.bits48 = deepColour == 48;
    if (deepColour == 48)
        dc.bits36 = dc.bits30 = true; // the deepest one counts
    const EdidRules::RangeLimits r = EdidRules::rangeLimits(rows, dc);
    // QTEST compares with the column of that name in the current data row, so the names here must
    // match those in the `_data` function.
    QTEST(r.minVRate, "minVRate");
    QTEST(r.maxVRate, "maxVRate");
    QTEST(r.maxPixelClock, "maxPixelClock");
    // The horizontal limits have no column of their own, so they are checked only for the empty
    // table, where they show the same inverted pair of 255 and 0.
    if (rows.isEmpty()) {
        QCOMPARE(r.minHRate, 255.0);
        QCOMPARE(r.maxHRate, 0.0);
    }
    QTEST(EdidRules::maxTmdsClock(rows), "maxTmds");
}

void TestEdidEditorRules::tmds420Threshold()
{
    // The field's text: a number, else 0.
    QCOMPARE(EdidRules::tmdsClockFieldValue(QStringLiteral("600")), 600);
    // Empty and non-numeric text both read as 0, so the field can be evaluated while it is still
    // being filled in.
    QCOMPARE(EdidRules::tmdsClockFieldValue(QString()), 0);
    QCOMPARE(EdidRules::tmdsClockFieldValue(QStringLiteral("abc")), 0);

    Timing vic97 = timingOf(594, 0, 60, 135, 97);
    QVERIFY(EdidRules::shiftsTo420(vic97, 340));
    // 589 and 590 pin the exact threshold. A limit of 590 already lets the 594 MHz timing keep
    // full colour, although 590 is the smaller number.
    QVERIFY(EdidRules::shiftsTo420(vic97, 589));
    QVERIFY(!EdidRules::shiftsTo420(vic97, 590));
    QVERIFY(!EdidRules::shiftsTo420(timingOf(148.5, 0, 60, 67.5, 16), 340));
    for (int vic : {96, 97, 101, 102, 106, 107})
        QVERIFY(EdidRules::isTmds420Vic(vic));
    // 95 is the direct neighbour of 96, so a rule that tested a range beginning too early would
    // fail here.
    QVERIFY(!EdidRules::isTmds420Vic(95));

    // One row for each case: both formats, no 4:2:0, both formats at a lower clock, and 4:2:0
    // only. The original stays in `table` so that the second run starts from unchanged rows.
    const QList<Timing> table = {timingOf(594, 2), timingOf(148.5, 0), timingOf(297, 2), timingOf(594, 1)};
    QList<Timing> rows = table;
    // The result lists the rows that were changed. Both rows with value 2 drop to 1, the 297 MHz
    // one included, so the row's own clock does not matter. Row 3 is already 1 and is not
    // reported.
    QCOMPARE(EdidRules::downgradeTo420(&rows, 589), (QList<int>{0, 2}));
    QCOMPARE(rows.at(0).subsampling, 1);
    QCOMPARE(rows.at(1).subsampling, 0);
    QCOMPARE(rows.at(2).subsampling, 1);
    rows = table;
    // From 590 on nothing is changed and the list is empty, so row 0 keeps both formats.
    QVERIFY(EdidRules::downgradeTo420(&rows, 590).isEmpty());
    QCOMPARE(rows.at(0).subsampling, 2);
}

void TestEdidEditorRules::deepColourChoicesPreselectTheLargestFit()
{
    Timing uhd = timingOf(594, 2, 60);
    uhd.hActive = 3840;
    uhd.vActive = 2160;
    Timing interlaced = timingOf(74.25, 0, 60);
    // An interlaced timing holds the lines of one field, so 540 has to appear as 1080i in the
    // entry's text.
    interlaced.ip = true;
    interlaced.vActive = 540;
    const QList<Timing> rows = {interlaced, timingOf(148.5, 0), uhd, timingOf(297, 1)};
    // Each clock is multiplied by 1.5: 594 gives 891, 148.5 gives 222.75 and 74.25 gives 111.375.
    // The 4:2:0-only 297 MHz row yields no entry, and the largest clock comes first although the
    // table starts with the smallest.
    const EdidRules::DeepColourChoices c = EdidRules::deepColourChoices(rows, 1.5, 225);
    QCOMPARE(c.entries,
             (QStringList{QStringLiteral("891 MHz / 3840x2160p 60Hz"), QStringLiteral("222.75 MHz / 1920x1080p 60Hz"),
                          QStringLiteral("111.375 MHz / 1920x1080i 60Hz")}));
    // The value counts from 1, because position 0 in the drop-down is the prompt. 891 exceeds the
    // limit of 225 and 222.75 fits, so the second entry is chosen.
    QCOMPARE(c.preselected, 2);
    // With a limit of 100 even 111.375 is too much, so 0 leaves the prompt selected.
    QCOMPARE(EdidRules::deepColourChoices(rows, 1.5, 100).preselected, 0);
}

void TestEdidEditorRules::audioLimitAndDuplicates()
{
    using EdidRules::AudioAddCheck;
    QList<AudioFormat> rows;
    // Nine rows with 1 to 9 channels leave exactly one place free, so the checks below can tell a
    // duplicate from a full table.
    for (int i = 0; i < 9; ++i)
        rows << lpcm(i + 1);
    QCOMPARE(EdidRules::checkAudioAdd(rows, lpcm(2)), AudioAddCheck::Duplicate);
    // Only an equal row is a duplicate: the name counts.
    QCOMPARE(EdidRules::checkAudioAdd(rows, lpcm(2, QStringLiteral("Other name"))), AudioAddCheck::Ok);
    QCOMPARE(EdidRules::checkAudioAdd(rows, lpcm(10)), AudioAddCheck::Ok);
    // The tenth row fills the table, which also fixes `MaxAudioFormats` at ten.
    rows << lpcm(10);
    QCOMPARE(rows.size(), EdidRules::MaxAudioFormats);
    QCOMPARE(EdidRules::checkAudioAdd(rows, lpcm(11)), AudioAddCheck::LimitReached);
    // Replacing a row of a full table does not grow it.
    QCOMPARE(EdidRules::checkAudioAdd(rows, lpcm(11), true), AudioAddCheck::Ok);
}

void TestEdidEditorRules::speakerPairs_data()
{
    QTest::addColumn<QString>("speaker");
    QTest::addColumn<QString>("partner");
    // Pairs work from either side, as the first two entries show with FL and FR. A speaker without
    // a partner gives an empty string, and so does a name that does not exist, such as
    // `speakerXY`.
    const char* const table[][2] = {
        {"speakerFL", "speakerFR"},   {"speakerFR", "speakerFL"},   {"speakerFLH", "speakerFRH"},
        {"speakerFRW", "speakerFLW"}, {"speakerFLC", "speakerFRC"}, {"speakerRR", "speakerRL"},
        {"speakerRLC", "speakerRRC"}, {"speakerFC", ""},            {"speakerRC", ""},
        {"speakerLFE", ""},           {"speakerTC", ""},            {"speakerFCH", ""},
        {"speakerXY", ""},
    };
    // The speaker's name doubles as the name of the data row. An empty partner becomes an empty
    // QString, which compares equal to a null one, so the rule may return either.
    for (const auto& row : table)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void TestEdidEditorRules::speakerPairs()
{
    QFETCH(QString, speaker);
    QTEST(EdidRules::speakerPartner(speaker), "partner");
}

void TestEdidEditorRules::vicSlotRemovalMoves3DStructures()
{
    // Slots, structures, details and mask bits are parallel: index 3 means VIC 32 in all of them.
    // The values differ from slot to slot so that a shift by the wrong amount shows up.
    EdidState s;
    for (int vic : {16, 4, 31, 32, 19})
        s.vicSlots << timingOf(148.5, 0, 60, 67.5, vic);
    s.vicThreeDStructures = {0x001, 0x040, 0x100, 0x041, 0x008};
    s.vicThreeDDetails = {0, 0, 1, 0, 0};
    s.threeDMask = 0b10110; // slots 1, 2 and 4

    // Everything above slot 2 moves down by one and the last used place is cleared. In the mask
    // 0b10110, bit 1 stays, bit 2 disappears with its VIC and bit 4 becomes bit 3, which gives
    // 0b1010.
    EdidRules::removeVicSlot(&s, 2); // VIC 31
    QCOMPARE(s.vicSlots.size(), 4);
    QCOMPARE(s.vicSlots.at(2).vic, 32);
    QCOMPARE(s.vicThreeDStructures[0], 0x001);
    QCOMPARE(s.vicThreeDStructures[1], 0x040);
    QCOMPARE(s.vicThreeDStructures[2], 0x041); // VIC 32 keeps its structures
    QCOMPARE(s.vicThreeDStructures[3], 0x008);
    QCOMPARE(s.vicThreeDStructures[4], 0);
    // The 1 belonged to VIC 31; the 0 that VIC 32 had now stands in its place.
    QCOMPARE(s.vicThreeDDetails[2], 0);
    QCOMPARE(s.threeDMask, 0b1010); // slot 1 stays, VIC 19 moves from 4 to 3

    // The last of 16 slots, and a mask that stands for every VIC.
    EdidState full;
    // This state has no VIC slots at all, only structures and a mask, so the removal must also
    // cope with an index beyond the slot list.
    full.vicThreeDStructures.fill(0x001);
    full.threeDMask = -1;
    EdidRules::removeVicSlot(&full, 15);
    QCOMPARE(full.vicThreeDStructures[15], 0);
    QCOMPARE(full.vicThreeDStructures[14], 0x001);
    // -1 is a marker and not a set of bits. Shifting it like a normal mask would turn "every VIC"
    // into a fixed selection.
    QCOMPARE(full.threeDMask, -1);
    int mask = 0xFFFF;
    // The mask can be adjusted on its own, with null for both arrays. Removing slot 0 moves all 16
    // bits down by one, and nothing comes in at the top: 0xFFFF becomes 0x7FFF.
    EdidRules::removeVicSlot3D(0, &mask, nullptr, nullptr);
    QCOMPARE(mask, 0x7FFF);
    EdidRules::removeVicSlot3D(16, &mask, nullptr, nullptr); // no such slot
    QCOMPARE(mask, 0x7FFF);

    // A slot is found by the number at the start of its label.
    QCOMPARE(EdidRules::findVicSlot({QStringLiteral("16  1920x1080p"), QStringLiteral("4   1280x720p"), QString()}, 4), 1);
    // Searching for VIC 0 finds the first empty label, that is, the next free slot. When neither a
    // match nor a free slot exists, the result is -1.
    QCOMPARE(EdidRules::findVicSlot({QStringLiteral("16  1920x1080p"), QString()}, 0), 1);
    QCOMPARE(EdidRules::findVicSlot({QStringLiteral("16  1920x1080p")}, 5), -1);
}

void TestEdidEditorRules::vicMaskToggle_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("all");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("expected");
    // Toggling bit 1 of 0b101 sets it (0b111), and toggling bit 0 in the next row clears it
    // (0b100).
    QTest::newRow("set a bit") << 0b101 << 0x001 << 1 << 0b111;
    QTest::newRow("clear a bit") << 0b101 << 0x001 << 0 << 0b100;
    // The mask's -1 has two readings, and `all` decides between them. Without an all-VIC structure
    // the toggle starts from no bits, so slot 3 gives 0b1000.
    QTest::newRow("-1 without an all-VIC structure is none") << -1 << -1 << 3 << 0b1000;
    // With an all-VIC structure the toggle starts from all 16 bits, so the same click takes slot 3
    // out: 0xFFFF without 0x0008 is 0xFFF7.
    QTest::newRow("-1 with an all-VIC structure is every VIC") << -1 << 0x041 << 3 << 0xFFF7;
    QTest::newRow("slot 15") << 0 << 0 << 15 << 0x8000;
}

void TestEdidEditorRules::vicMaskToggle()
{
    QFETCH(int, mask);
    QFETCH(int, all);
    QFETCH(int, slot);
    QTEST(EdidRules::toggleVicMask(mask, all, slot), "expected");
}

// ---- through the widgets -----------------------------------------------------------------------------

void TestEdidEditorRules::init()
{
    // The script is emptied and installed before the editor exists, so a message raised during
    // construction already goes to the scripted dialogs and does not open a real one.
    dialogs.clear();
    Dialogs::setBackend(&dialogs);
    editor = new EdidManagement(&ui, nullptr);
}

void TestEdidEditorRules::cleanup()
{
    // The editor goes first, while the scripted backend is still in place for anything its
    // destruction might show.
    delete editor;
    editor = nullptr;
    Dialogs::setBackend(nullptr);
}

// Brings the shared form to a known state: EDID loaded, edit mode on, timing table empty, no
// recorded dialogs. A failed check in here by default returns from this helper only, so the
// calling test still runs on.
void TestEdidEditorRules::startEditing(int tab)
{
    // A real HDMI monitor's EDID (a video data block and an HDMI block), its timing table emptied.
    const QString path = PlexaTest::edidCorpusDir() + QStringLiteral("/Digital_Samsung_SAM0C12_BF824DAD6E56.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    editor->setEdidData(file.readAll());
    // 256 bytes are the base block and one extension block of 128 bytes each.
    QCOMPARE(editor->currentEdid().size(), 256);
    // The EDID has to be shown before it can be edited: `displayEDID` fills the form, and
    // `editEDID` then switches that form to editing.
    editor->displayEDID(path);
    editor->editEDID();
    QVERIFY(editor->isEditing());
    QVERIFY(ui.hdmiRadio->isChecked());
    ui.managementTabs->setCurrentIndex(2);
    editor->clearTimingTable();
    QCOMPARE(editor->getTimingModel()->rowCount(), 0);
    // The one remaining item is the entry for all VICs; each VIC in a slot adds one more after it.
    QCOMPARE(ui.vic3Ddropdown->count(), 1);
    ui.managementTabs->setCurrentIndex(tab);
    // Only page 2 (timings) and page 4 (audio) have a table that the shared move commands act on.
    QCOMPARE(editor->activeTable(), tab == 2 ? ui.timingTable : tab == 4 ? ui.audioTable : nullptr);
    // Messages from loading and clearing must not satisfy or spoil a test's own `wasShown` checks.
    dialogs.clear();
}

int TestEdidEditorRules::dropdownItem(QComboBox* box, const QString& prefix)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// Picks a CEA timing from the pick list, as the user does.
void TestEdidEditorRules::addCatalogueVic(int vic)
{
    // The space after the number matters: without it a search for VIC 1 would also match "CEA VIC
    // 16".
    const int i = dropdownItem(ui.timingDropdown, QStringLiteral("CEA VIC %1 ").arg(vic));
    // Requiring an index above 0 rejects both a missing entry (-1) and the prompt at position 0.
    QVERIFY2(i > 0, qPrintable(QStringLiteral("VIC %1 in the pick list").arg(vic)));
    ui.timingDropdown->setCurrentIndex(i);
    // `setCurrentIndex` does not send `textActivated`, which Qt reserves for a choice made by the
    // user, so the signal is emitted by hand.
    emit ui.timingDropdown->textActivated(ui.timingDropdown->itemText(i));
}

int TestEdidEditorRules::tableRowOfVic(int vic)
{
    for (int row = 0; row < editor->getTimingModel()->rowCount(); ++row) {
        if (editor->getTimingModel()->getTiming(row).vic == vic)
            return row;
    }
    return -1;
}

QStringList TestEdidEditorRules::vicLabels()
{
    QStringList labels;
    for (QPushButton* b : editor->vicSlotButtons()) {
        // Empty buttons are unused slots. Of the others only the first word, the VIC number, is
        // kept, so the lists compared in the tests do not depend on the resolution text.
        if (!b->text().isEmpty())
            labels << b->text().split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    }
    return labels;
}

void TestEdidEditorRules::timingsAddMoveRemove()
{
    startEditing(2);
    const int rowsBefore = editor->getTimingModel()->rowCount();
    const int historyBefore = editor->undoHistory().size();

    // Item 0 is the prompt.
    ui.timingDropdown->setCurrentIndex(0);
    emit ui.timingDropdown->textActivated(ui.timingDropdown->itemText(0));
    // Choosing the prompt adds no row.
    QCOMPARE(editor->getTimingModel()->rowCount(), rowsBefore);

    addCatalogueVic(16);
    addCatalogueVic(4);
    QCOMPARE(editor->getTimingModel()->rowCount(), rowsBefore + 2);
    QCOMPARE(editor->undoHistory().size(), historyBefore + 2);
    QCOMPARE(vicLabels(), (QStringList{QStringLiteral("16"), QStringLiteral("4")}));
    QCOMPARE(ui.vic3Ddropdown->count(), 3);
    QVERIFY(ui.vic3Ddropdown->itemText(1).startsWith(QLatin1String("16  1920x1080p(16:9)")));
    QVERIFY(!dialogs.wasShown(QStringLiteral("will not appear")));

    // The same timing again is refused and changes nothing.
    addCatalogueVic(16);
    QVERIFY(dialogs.wasShown(QStringLiteral("Duplicate timings are not allowed.")));
    QCOMPARE(editor->getTimingModel()->rowCount(), rowsBefore + 2);
    QCOMPARE(editor->undoHistory().size(), historyBefore + 2);

    // Move the last row up: it lands above, stays selected, and the move is an undo step.
    const int last = editor->getTimingModel()->rowCount() - 1;
    ui.timingTable->selectRow(last);
    editor->moveUp();
    QCOMPARE(editor->getTimingModel()->getTiming(last - 1).vic, 4);
    QCOMPARE(ui.timingTable->currentIndex().row(), last - 1);
    QCOMPARE(ui.moveTimingDown->isEnabled(), true);
    // The table was empty at the start, so the moved row ends up at 0 and the up button has to be
    // off.
    QCOMPARE(ui.moveTimingUp->isEnabled(), last - 1 > 0);
    QCOMPARE(editor->undoHistory().size(), historyBefore + 3);
    // The row is written to the EDID: edid-decode finds both VICs.
    const QString text = edidDecode(editor->currentEdid());
    // Without edid-decode these checks are skipped; the rest of the test does not need it.
    if (!text.isEmpty()) {
        QVERIFY2(text.contains(QLatin1String("VIC  16:")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("VIC   4:")), qPrintable(text));
    }

    // Removing VIC 16 frees its slot; VIC 4 moves to slot 0.
    ui.timingTable->selectRow(tableRowOfVic(16));
    editor->removeTiming();
    QCOMPARE(tableRowOfVic(16), -1);
    QCOMPARE(vicLabels(), QStringList{QStringLiteral("4")});
    QCOMPARE(ui.vic3Ddropdown->count(), 2);
    // `isHidden` asks whether the button itself was hidden. `isVisible` would also be false when a
    // parent is not shown.
    QVERIFY(editor->vicSlotButtons()[1]->isHidden());
    QVERIFY(editor->vicSlotButtons()[1]->text().isEmpty());

    // Removing the last CEA timing leaves no VIC and switches the 3D frame off.
    ui.threeDFrame->setEnabled(true);
    ui.timingTable->selectRow(tableRowOfVic(4));
    editor->removeTiming();
    QVERIFY(vicLabels().isEmpty());
    QCOMPARE(ui.vic3Ddropdown->count(), 1);
    QVERIFY(!ui.threeDFrame->isEnabled());
}

void TestEdidEditorRules::timingShiftsTo420BelowThreshold()
{
    startEditing(2);
    // In manual mode adding a timing does not recalculate the field, so the 340 typed next stays
    // the limit for the whole step.
    ui.maxTMDSClockManual->click();
    ui.maxTMDSClock->setText(QStringLiteral("340"));
    addCatalogueVic(97);
    const int row = tableRowOfVic(97);
    QVERIFY(row >= 0);
    QCOMPARE(editor->getTimingModel()->getTiming(row).subsampling, 1);
    QVERIFY(!dialogs.wasShown(QStringLiteral("will not appear")));
    QCOMPARE(ui.maxTMDSClock->text(), QStringLiteral("340")); // manual: as typed

    ui.maxTMDSClock->setText(QStringLiteral("600"));
    // 600 lies above the threshold, so this VIC joins the table without being moved to 4:2:0.
    addCatalogueVic(102);
    QCOMPARE(editor->getTimingModel()->getTiming(tableRowOfVic(102)).subsampling, 0);

    // Entering edit mode again below the threshold turns "both" rows into 4:2:0-only ones.
    editor->getTimingModel()->setSubsampling(tableRowOfVic(102), 2);
    ui.maxTMDSClock->setText(QStringLiteral("340"));
    QCOMPARE(editor->getTimingModel()->getTiming(tableRowOfVic(102)).subsampling, 2);
    editor->displayEDID(QStringLiteral("Edited"));
    QCOMPARE(editor->getTimingModel()->getTiming(tableRowOfVic(102)).subsampling, 2);
    editor->editEDID();
    QCOMPARE(editor->getTimingModel()->getTiming(tableRowOfVic(102)).subsampling, 1);
}

void TestEdidEditorRules::editingATimingReplacesItsRow()
{
    startEditing(2);
    addCatalogueVic(16);
    addCatalogueVic(4);
    const int row = tableRowOfVic(16);
    const int rows = editor->getTimingModel()->rowCount();
    const int historyBefore = editor->undoHistory().size();

    // Only the name changes: the edited timing is no duplicate of the row it replaces.
    CustomTimingDialog* dialog = editor->timingDialog();
    // The timer is started before `editTiming` because that call does not return while the dialog
    // is open. The lambda runs in the dialog's own event loop, types the name and presses OK. This
    // works only if the editor uses the very dialog that `timingDialog` returns.
    QTimer::singleShot(0, dialog, [dialog] {
        QTest::keyClicks(dialog->form()->timingName, QStringLiteral("Studio 1080p"));
        dialog->form()->timingButtonBox->button(QDialogButtonBox::Ok)->click();
    });
    QTimer::singleShot(3000, dialog, &QDialog::reject); // never hang on a dialog that stays open
    ui.timingTable->selectRow(row);
    editor->editTiming();

    QVERIFY(!dialogs.wasShown(QStringLiteral("Duplicate timings")));
    QCOMPARE(editor->getTimingModel()->rowCount(), rows);
    const Timing edited = editor->getTimingModel()->getTiming(row);
    QCOMPARE(edited.name, QStringLiteral("Studio 1080p"));
    // The edited row becomes a custom timing even though only its name changed, and a custom
    // timing holds no VIC slot. That is why only VIC 4 is left below.
    QCOMPARE(edited.type, QStringLiteral("Custom"));
    QCOMPARE(edited.hActive, 1920);
    QCOMPARE(ui.timingTable->currentIndex().row(), row);
    // The removal and the new row are two undo steps; the old VIC gave up its slot.
    QCOMPARE(editor->undoHistory().size(), historyBefore + 2);
    QCOMPARE(vicLabels(), QStringList{QStringLiteral("4")});
    // The new name also enters the catalogue of custom timings.
    QVERIFY(editor->timings().customNames.contains(QStringLiteral("Studio 1080p")));
}

void TestEdidEditorRules::removingAVicKeepsEach3DStructureWithItsVic()
{
    startEditing(2);
    ui.threeDPresent->click();
    QVERIFY(ui.threeDPresent->isChecked());
    // 16, 4 and 31 stand in the source's video block in this order; 32 and 34 are new.
    const QList<int> vics = {16, 4, 31, 32, 34};
    for (int vic : vics)
        addCatalogueVic(vic);
    QCOMPARE(vicLabels(), (QStringList{"16", "4", "31", "32", "34"}));
    QVERIFY(ui.threeDFrame->isEnabled());

    // Per VIC: VIC 4 top-and-bottom, VIC 32 frame packing, VIC 34 side-by-side (half).
    const struct
    {
        int slot;
        QPushButton* format;
    } own[] = {{1, ui.topAndBottom}, {3, ui.framePacking}, {4, ui.sideBySideHalf}};
    for (const auto& o : own) {
        // Item 0 stands for all VICs, so slot n is item n + 1.
        ui.vic3Ddropdown->setCurrentIndex(o.slot + 1);
        o.format->click();
    }
    // All VICs: frame packing, for VICs 31 and 34 only.
    ui.vic3Ddropdown->setCurrentIndex(0);
    ui.framePacking->click();
    // While the all-VIC item is selected, clicking a slot button changes the mask and not that
    // VIC's own structures.
    editor->vicSlotButtons()[2]->click();
    editor->vicSlotButtons()[4]->click();
    // Bits 2 and 4, for VICs 31 and 34. The three values below show that the all-VIC structure was
    // not written into the VICs' own entries.
    QCOMPARE(editor->decodedState().threeDMask, 0b10100);
    QCOMPARE(editor->decodedState().vicThreeDStructures[1], 0x040);
    QCOMPARE(editor->decodedState().vicThreeDStructures[3], 0x001);
    QCOMPARE(editor->decodedState().vicThreeDStructures[4], 0x100);

    // Remove VIC 31 (slot 2).
    ui.timingTable->selectRow(tableRowOfVic(31));
    // VIC 32 moves from slot 3 to 2 and VIC 34 from 4 to 3, each with its structure. The mask
    // loses bit 2, and its bit 4 becomes bit 3.
    editor->removeTiming();
    QCOMPARE(vicLabels(), (QStringList{"16", "4", "32", "34"}));
    QCOMPARE(editor->decodedState().vicThreeDStructures[2], 0x001); // VIC 32
    QCOMPARE(editor->decodedState().vicThreeDStructures[3], 0x100); // VIC 34
    QCOMPARE(editor->decodedState().vicThreeDStructures[4], 0);
    QCOMPARE(editor->decodedState().threeDMask, 0b01000); // VIC 34 only
    QVERIFY(!editor->vicSlotButtons()[2]->isChecked());
    QVERIFY(editor->vicSlotButtons()[3]->isChecked());
    QVERIFY(editor->vicSlotButtons()[4]->isHidden());

    // The dropdown shows each VIC's own structures, plus the all-VIC one where the mask says so.
    ui.vic3Ddropdown->setCurrentIndex(4); // VIC 34
    QVERIFY(ui.sideBySideHalf->isChecked());
    QVERIFY(ui.framePacking->isChecked());
    QVERIFY(!ui.topAndBottom->isChecked());
    // VIC 32 shows frame packing as its own structure, since its mask bit is clear.
    ui.vic3Ddropdown->setCurrentIndex(3); // VIC 32
    QVERIFY(ui.framePacking->isChecked());
    QVERIFY(!ui.sideBySideHalf->isChecked());
    // A bit that comes from the all-VIC structure is not the VIC's own to clear.
    ui.vic3Ddropdown->setCurrentIndex(4);
    // The click is undone in the form: the shared structure still applies to VIC 34, so the box
    // stays ticked and the stored 0x100 is untouched.
    ui.framePacking->click();
    QCOMPARE(editor->decodedState().vicThreeDStructures[3], 0x100);
    QVERIFY(ui.framePacking->isChecked());

    // edid-decode finds each structure at its VIC, and the all-VIC structure at VIC 34 only.
    const QString text = edidDecode(editor->currentEdid());
    // Unlike in the other tests, edid-decode is required here, because the rest of the test
    // consists of reading its output.
    QVERIFY2(!text.isEmpty(), "edid-decode gave no description (is it installed?)");
    QMap<int, QString> specific;
    QList<int> maskVics;
    bool inMask = false, inSpecific = false;
    // Group 1 is the VIC number, group 3 the text in brackets that closes the line. Brackets
    // earlier in the line are passed over because the group must end at the line's end.
    const QRegularExpression vicLine(QStringLiteral("^\\s+VIC\\s+(\\d+):.*?(\\(([^)]*)\\))?$"));
    // VIC lines look alike wherever they are listed, so the last heading decides where a line
    // belongs. Any line that is neither a heading nor a VIC ends the current list; otherwise VICs
    // from another block would be counted too.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("3D VIC indices that support these capabilities"))) {
            inMask = true;
            inSpecific = false;
        } else if (line.contains(QLatin1String("3D VIC indices with specific capabilities"))) {
            inSpecific = true;
            inMask = false;
        } else {
            const QRegularExpressionMatch m = vicLine.match(line);
            if (!m.hasMatch()) {
                inMask = inSpecific = false;
            } else if (inMask) {
                maskVics << m.captured(1).toInt();
            } else if (inSpecific) {
                specific.insert(m.captured(1).toInt(), m.captured(3));
            }
        }
    }
    QVERIFY2(text.contains(QLatin1String("3D: Frame-packing")), qPrintable(text));
    // After the removal the shared structure must reach VIC 34 alone.
    QCOMPARE(maskVics, QList<int>{34});
    QCOMPARE(specific.value(4), QStringLiteral("top-and-bottom"));
    QCOMPARE(specific.value(32), QStringLiteral("frame packing"));
    QVERIFY2(specific.value(34).startsWith(QLatin1String("side-by-side")), qPrintable(text));
    // Exactly VICs 4, 32 and 34 have structures of their own; nothing is left over from VIC 31.
    QCOMPARE(specific.size(), 3);
}

void TestEdidEditorRules::threeDEntriesBeyondTheBlockAreRefused()
{
    startEditing(2);
    ui.threeDPresent->click();
    // Sixteen VICs, one for each slot the editor has.
    const QList<int> vics = {1, 2, 3, 4, 5, 16, 17, 18, 19, 20, 31, 32, 33, 34, 39, 40};
    for (int vic : vics)
        addCatalogueVic(vic);
    QCOMPARE(vicLabels().size(), 16);
    // A 17th CEA timing joins the table but gets no VIC slot.
    addCatalogueVic(60);
    QVERIFY(tableRowOfVic(60) >= 0);
    QCOMPARE(vicLabels().size(), 16);

    // Side-by-side (half) takes two bytes per VIC; sixteen of them do not fit the HDMI block.
    int refusedAt = -1;
    // The loop stops at the first refusal. A data block's length field holds at most 31 bytes, and
    // 16 entries of two bytes would need 32 on their own, so a refusal must come before the last
    // slot is done.
    for (int slot = 0; slot < 16 && refusedAt < 0; ++slot) {
        // Cleared in each round so that a message can be tied to the slot just tried.
        dialogs.clear();
        ui.vic3Ddropdown->setCurrentIndex(slot + 1);
        ui.sideBySideHalf->click();
        if (dialogs.wasShown(QStringLiteral("3D")) || dialogs.wasShown(QStringLiteral("HDMI")))
            refusedAt = slot;
    }
    // Above 0 means that at least one entry was accepted, and it makes the index `refusedAt - 1`
    // below valid.
    QVERIFY2(refusedAt > 0, "the editor refused a 3D entry the HDMI block cannot hold");
    QCOMPARE(dialogs.shown().constLast().title, QStringLiteral("Editing EDID"));
    // A refused entry is taken back completely, in the stored state and in the button, while the
    // one accepted before it stays.
    QCOMPARE(editor->decodedState().vicThreeDStructures[size_t(refusedAt)], 0);
    QVERIFY(!ui.sideBySideHalf->isChecked());
    QCOMPARE(editor->decodedState().vicThreeDStructures[size_t(refusedAt - 1)], 0x100);
    // What the editor holds can still be written.
    QCOMPARE(edidEncodableError(editor->formState()), QString());
}

void TestEdidEditorRules::audioAddWithinTheLimit()
{
    startEditing(4);
    // Position 0 is skipped and positions 1 and 2 are used below, so the list needs at least three
    // items.
    QVERIFY(ui.audioDropdown->count() > 2);
    const int historyBefore = editor->undoHistory().size();
    const QString first = ui.audioDropdown->itemText(1);
    ui.audioDropdown->setCurrentIndex(1);
    emit ui.audioDropdown->textActivated(first);
    QCOMPARE(editor->getAudioModel()->rowCount(), 1);
    QCOMPARE(editor->getAudioModel()->formatAt(0).name, first);
    QCOMPARE(editor->undoHistory().size(), historyBefore + 1);

    // Sending the same choice again is enough; the drop-down's index does not have to change.
    emit ui.audioDropdown->textActivated(first);
    QVERIFY(dialogs.wasShown(QStringLiteral("Duplicate audio formats are not allowed.")));
    QCOMPARE(editor->getAudioModel()->rowCount(), 1);

    // The rows go straight into the model, past the editor's own checks. One row exists already,
    // so i runs from 1 to 9 and the table ends up with ten.
    for (int i = editor->getAudioModel()->rowCount(); i < EdidRules::MaxAudioFormats; ++i)
        editor->getAudioModel()->insertFormat(i, lpcm(i));
    dialogs.clear();
    const QString second = ui.audioDropdown->itemText(2);
    ui.audioDropdown->setCurrentIndex(2);
    emit ui.audioDropdown->textActivated(second);
    // A single message shows that the limit alone is reported.
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Audio Formats Limit Reached"));
    QCOMPARE(dialogs.shown().at(0).text, QStringLiteral("You have reached the limit on audio formats."));
    QCOMPARE(editor->getAudioModel()->rowCount(), EdidRules::MaxAudioFormats);
    // A new custom format is refused before the dialog opens.
    dialogs.clear();
    editor->createYourOwnAudioFormat();
    QVERIFY(dialogs.wasShown(QStringLiteral("You have reached the limit on audio formats.")));

    // Ten rows are written: edid-decode lists ten descriptors.
    editor->edidFileEdited();
    const QString text = edidDecode(editor->currentEdid());
    // The count reaches ten only because the format picked first from the drop-down is linear PCM
    // as well, like the nine inserted rows.
    if (!text.isEmpty())
        QCOMPARE(text.count(QStringLiteral("Linear PCM:")), EdidRules::MaxAudioFormats);

    // Moving and removing rows.
    ui.audioTable->selectRow(1);
    // A copy taken before the move, so that the row can be recognised afterwards whatever its
    // position.
    const AudioFormat moved = editor->getAudioModel()->formatAt(1);
    editor->moveUp();
    QCOMPARE(editor->getAudioModel()->formatAt(0), moved);
    QVERIFY(!ui.moveAudioUp->isEnabled());
    // Nothing is selected again here, so the selection must have followed the row to position 0
    // for `removeAudio` to remove the right one.
    editor->removeAudio();
    QCOMPARE(editor->getAudioModel()->rowCount(), EdidRules::MaxAudioFormats - 1);
    QVERIFY(!editor->getAudioModel()->contains(moved));
}

void TestEdidEditorRules::speakersGoInPairs()
{
    startEditing(4);
    // Basic audio offers the speakers.
    if (!ui.basicAudio->isChecked())
        ui.basicAudio->click();
    QVERIFY(ui.speakerFL->isEnabled());
    // The starting state comes from the loaded EDID, so the checks compare with it and assume
    // neither on nor off.
    const bool fl = ui.speakerFL->isChecked();
    QCOMPARE(ui.speakerFR->isChecked(), fl);
    const int historyBefore = editor->undoHistory().size();
    ui.speakerFL->click();
    QCOMPARE(ui.speakerFL->isChecked(), !fl);
    QCOMPARE(ui.speakerFR->isChecked(), !fl);
    // Clicking the right-hand speaker must pull the left one along, the reverse of the FL click
    // above.
    ui.speakerRRC->click();
    QVERIFY(ui.speakerRLC->isChecked());
    // The front centre has no partner, so the other single speakers must stay as they were.
    const bool rc = ui.speakerRC->isChecked();
    const bool lfe = ui.speakerLFE->isChecked();
    ui.speakerFC->click();
    QVERIFY(ui.speakerFC->isChecked());
    QCOMPARE(ui.speakerRC->isChecked(), rc);
    QCOMPARE(ui.speakerLFE->isChecked(), lfe);
    QVERIFY(editor->undoHistory().size() > historyBefore);
    const EdidState s = editor->formState();
    QCOMPARE(s.speakerFL, s.speakerFR);
    QVERIFY(s.speakerRLC && s.speakerRRC && s.speakerFC);
}

void TestEdidEditorRules::chromaticitySelectStoreRemove()
{
    startEditing(3);
    const QString file = CatalogueFiles::path(QStringLiteral("chromaticity.xml"));
    QCOMPARE(ui.chromaticityDropdown->itemText(1), QStringLiteral("sRGB"));

    // Another set is picked first, so that going back to sRGB is a real change of index; QComboBox
    // sends no change signal for the index it already has.
    ui.chromaticityDropdown->setCurrentIndex(2);
    QVERIFY(!editor->decodedState().srgbDefault);
    QVERIFY(ui.removeChromaticity->isEnabled());
    QVERIFY(!ui.storeChromaticity->isEnabled());
    ui.chromaticityDropdown->setCurrentIndex(1);
    // Coordinates are shown with four decimals, and the checks below compare that exact text.
    QCOMPARE(ui.redX->text(), QStringLiteral("0.6400"));
    QCOMPARE(ui.whiteY->text(), QStringLiteral("0.3290"));
    QVERIFY(editor->decodedState().srgbDefault);
    QVERIFY(editor->formState().srgbDefault);
    QVERIFY(!ui.removeChromaticity->isEnabled()); // the first set stays
    QVERIFY(!ui.storeChromaticity->isEnabled());

    // Typing a coordinate offers storing it.
    ui.redX->setText(QStringLiteral("0.6800"));
    QVERIFY(ui.storeChromaticity->isEnabled());
    QVERIFY(!ui.removeChromaticity->isEnabled());

    // A name that is already in the catalogue is refused with a message, and nothing is stored.
    dialogs.answerText(QStringLiteral("sRGB"));
    editor->storeChromaticity();
    QVERIFY(dialogs.wasShown(QStringLiteral("Please provide a unique name for the set of chromaticity values.")));
    dialogs.clear();
    dialogs.answerText(QStringLiteral("Wide red"));
    editor->storeChromaticity();
    // Exactly one dialog, the name prompt itself, means that no warning followed it.
    QVERIFY(dialogs.shown().size() == 1 && dialogs.shown().at(0).kind == DialogBackend::Kind::Text);
    const int stored = ui.chromaticityDropdown->count() - 1;
    QCOMPARE(ui.chromaticityDropdown->itemText(stored), QStringLiteral("Wide red"));
    // Storing appends the set at the end of the list without selecting it; the current item is
    // still sRGB.
    QCOMPARE(ui.chromaticityDropdown->currentIndex(), 1);
    ChromaticityCatalogue reread;
    // The file is read again into a separate catalogue, which shows that the set reached the disk
    // and not just the editor's memory.
    QVERIFY(loadChromaticityCatalogue(file, &reread));
    QCOMPARE(reread.sets.constLast().name, QStringLiteral("Wide red"));
    QCOMPARE(reread.sets.constLast().redX, 0.68);

    // Removing the picked set takes it out of the file and the list; the EDID keeps its values.
    ui.chromaticityDropdown->setCurrentIndex(stored);
    QCOMPARE(ui.redX->text(), QStringLiteral("0.6800"));
    const int historyBefore = editor->undoHistory().size();
    editor->removeChromaticity();
    QCOMPARE(ui.chromaticityDropdown->count(), stored);
    QCOMPARE(ui.chromaticityDropdown->currentIndex(), 0);
    QCOMPARE(ui.redX->text(), QStringLiteral("0.6800"));
    // Removing a set changes the catalogue and not the EDID, so no undo step may appear.
    QCOMPARE(editor->undoHistory().size(), historyBefore);
    QVERIFY(loadChromaticityCatalogue(file, &reread));
    QVERIFY(!reread.names.contains(QStringLiteral("Wide red")));
    // The editor's own list must match the file again after the removal.
    QCOMPARE(editor->chromaticities().sets.size(), reread.sets.size());
}

void TestEdidEditorRules::deepColourDropdownAndManualClock()
{
    startEditing(2);
    addCatalogueVic(16); // 148.5 MHz
    // In automatic mode the clock follows the table: 148.5 MHz gives 150 in the field and in the
    // state.
    ui.maxTMDSClockAuto->click();
    QCOMPARE(ui.maxTMDSClock->text(), QStringLiteral("150"));
    QCOMPARE(editor->decodedState().maxPixelClock, 150.0);

    ui.managementTabs->setCurrentIndex(5);
    // Enabled by hand because `click` does nothing on a disabled widget, whatever the loaded EDID
    // allows.
    ui.hdmiColorBox->setEnabled(true);
    ui.hdmi36bitspixel->setEnabled(true);
    ui.hdmi36bitspixel->click();
    QVERIFY(ui.combohdmi36bitspixel->isEnabled());
    // 148.5 * 1.5 = 222.75, the entry for the one timing added above. An index above 0 rules out
    // the prompt.
    const int entry = dropdownItem(ui.combohdmi36bitspixel, QStringLiteral("222.75 MHz / 1920x1080p 60Hz"));
    QVERIFY(entry > 0);
    ui.combohdmi36bitspixel->setCurrentIndex(entry);
    // Picking the entry lifts both values from 150 to 225, which is 222.75 taken up to the next
    // multiple of 5.
    QCOMPARE(ui.maxTMDSClock->text(), QStringLiteral("225"));
    QCOMPARE(editor->decodedState().maxPixelClock, 225.0);
    // The prompt is no longer a choice.
    auto* model = qobject_cast<QStandardItemModel*>(ui.combohdmi36bitspixel->model());
    QVERIFY(model && !model->item(0)->isEnabled());

    // Manual: the clock stays as typed whatever the table and drop-downs do.
    ui.maxTMDSClockManual->click();
    QVERIFY(ui.maxTMDSClock->isEnabled());
    ui.maxTMDSClock->setText(QStringLiteral("400"));
    // A disabled item can still be selected from code. Together with the new timing this gives two
    // reasons for a recalculation, and neither may touch the typed 400.
    ui.combohdmi36bitspixel->setCurrentIndex(0);
    addCatalogueVic(4);
    QCOMPARE(ui.maxTMDSClock->text(), QStringLiteral("400"));
}

// The class with Q_OBJECT is defined in this source file, so the generated moc file has to be
// included after it, as the next line does.
PLEXA_TEST_MAIN(TestEdidEditorRules)
#include "tst_edid_editor_rules.moc"
