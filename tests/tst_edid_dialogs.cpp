// The custom timing and custom audio dialogs.

#include "formtestutil.h"
#include "localetest.h"
#include "plexatest.h"
#include "scripteddialogs.h"

#include "constants.h"
#include "customaudiodialog.h"
#include "customtimingdialog.h"
#include "cvt.h"
#include "edidcatalogues.h"
#include "ui_customaudiodialog.h"
#include "ui_customtimingdialog.h"
#include "xmlguard.h"

#include <QPushButton>

namespace {

// Replaces the text of a field as a user would. The key clicks pass through the field's validator
// and send textEdited for what is accepted, neither of which setText does, so what ends up in the
// field may differ from `text`. Without the clear, the new characters would join the old ones.
void type(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Types the calculator's three values into the dialog, made ready for a new timing in `record`,
// and presses Calculate.
void calculate(CustomTimingDialog& dialog, Timing* record, const QString& pixels, const QString& lines,
               const QString& rate)
{
    Ui_CustomTimingDialog* ui = dialog.form();
    // The reset comes before the load, so values from an earlier timing are gone when `record` is
    // shown. The dialog writes its results through this pointer, so the record has to live as long
    // as the dialog works on it.
    dialog.resetForm();
    dialog.loadTiming(record);
    type(ui->horizontalPixelsCalc, pixels);
    type(ui->verticalLinesCalc, lines);
    type(ui->refreshRateCalc, rate);
    ui->calculateDTD->click();
}

// The shipped timing catalogue with as many custom timings as the guard lets its reader take:
// one more would pass the node budget.
QByteArray catalogueAtTheNodeBudget(const QString& scratch)
{
    // A leftover scratch file would be appended to, and the slice below would then hold more than
    // one entry.
    QFile::remove(scratch);
    Timing custom;
    custom.name = QStringLiteral("NAME");
    if (!appendTimingEntry(scratch, custom))
        return QByteArray();
    QByteArray entry = PlexaTest::readFile(scratch);
    // Cuts the written file down to the one timing element, from its opening tag up to the closing
    // tag of the list. The catalogue's own writer thus decides how an entry looks and how many
    // nodes it costs.
    entry = entry.mid(entry.indexOf("<timing>"));
    entry.truncate(entry.indexOf("</timings>"));
    const QByteArray shipped = PlexaTest::readFile(CatalogueFiles::path(QStringLiteral("timings.xml")));
    const int end = shipped.lastIndexOf("</timings>");
    // Builds the shipped catalogue with `count` copies of the entry put in just before its closing
    // tag. The names run from "Custom 0" upwards, so they stay distinct in a set of names. The
    // entry is copied first because replace changes the array it is called on.
    const auto withEntries = [&](int count) {
        QByteArray xml = shipped.left(end);
        for (int i = 0; i < count; ++i)
            xml += QByteArray(entry).replace("NAME", "Custom " + QByteArray::number(i));
        return xml + shipped.mid(end);
    };
    int read = 0; // the guard takes the catalogue with this many
    // An upper bound taken as too large without being tried, just as 0 is taken to pass. The
    // search relies on both.
    int refused = 4000;
    // Halves the gap while keeping `read` on the accepted side and `refused` on the rejected side.
    // The first try is 2000 entries: if it passes, the next is 3000, otherwise 1000. When the two
    // are neighbours, `read` is the largest count that fits, found in about twelve tries instead
    // of thousands.
    while (refused - read > 1) {
        const int middle = (read + refused) / 2;
        (xmlPassesGuard(withEntries(middle)) ? read : refused) = middle;
    }
    return withEntries(read);
}

} // namespace

// Drives both dialogs through their form widgets and their public methods, then checks four
// places: the fields, the record handed in, the set of names and the catalogue file. The slots
// ending in _data supply the rows for the slot of the same name.
class TestEdidDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, and again before each row of a data-driven one.
    void init();
    void calculatorFillsTheFields();
    void calculatorRefusesMissingOrZeroInput_data();
    void calculatorRefusesMissingOrZeroInput();
    void editsKeepTheTimingConsistent();
    void timingNameRules();
    void savedTimingIsAppendedAndReRead();
    void failedTimingWriteKeepsTheDialogOpen();
    void timingPastTheNodeBudgetIsRefused();
    void timingDialogUnderAnyLocale_data();
    void timingDialogUnderAnyLocale();
    void refreshRateAsTyped_data();
    void refreshRateAsTyped();
    void unencodableTimingIsRefused();
    void audioCodingRules();
    void audioOkRule();
    void savedAudioFormatIsAppendedAndReRead();

private:
    // One folder serves the whole run, so files outlive the test that wrote them unless init
    // removes them.
    QTemporaryDir dir;
    QString timingsPath;
    QString audioPath;
    ScriptedDialogs dialogs;
};

void TestEdidDialogs::init()
{
    // Messages recorded by an earlier test would upset the counts and the lookups by position
    // below.
    dialogs.clear();
    timingsPath = dir.filePath(QStringLiteral("timings.xml"));
    audioPath = dir.filePath(QStringLiteral("audio.xml"));
    QFile::remove(timingsPath);
    QFile::remove(audioPath);
}

void TestEdidDialogs::calculatorFillsTheFields()
{
    CustomTimingDialog dialog;
    Ui_CustomTimingDialog* ui = dialog.form();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Create Custom Timing"));
    // A record whose type is still empty counts as a new timing: the calculator is open and the
    // detailed fields stay locked until a calculation succeeds.
    Timing record;
    dialog.resetForm();
    dialog.loadTiming(&record);
    QVERIFY(ui->cvtCalcBox->isEnabled());
    QVERIFY(!ui->customTimingBox->isEnabled());

    type(ui->horizontalPixelsCalc, QStringLiteral("1920"));
    type(ui->verticalLinesCalc, QStringLiteral("1080"));
    type(ui->refreshRateCalc, QStringLiteral("60"));
    ui->calculateDTD->click();
    QVERIFY(ui->customTimingBox->isEnabled());
    // The expected figures hang together: 173 MHz over 2576 pixels a line gives 67.1584 kHz, and
    // that over 1120 lines gives 59.96 frames a second, shown as 60.
    QCOMPARE(ui->hTotal->text(), QStringLiteral("2576"));
    QCOMPARE(ui->vTotal->text(), QStringLiteral("1120"));
    QCOMPARE(ui->pixelClock->text(), QStringLiteral("173.000"));
    QCOMPARE(ui->refreshRate->text(), QStringLiteral("60"));
    QCOMPARE(ui->hFreq->text(), QStringLiteral("67.1584"));
    // Each field says the unit of the number it shows: 60 frames a second, 67 thousand lines.
    QVERIFY(ui->refreshRateLabel->text().endsWith(QLatin1String("(Hz)")));
    QVERIFY(ui->refreshRateLabel->toolTip().endsWith(QLatin1String("(Hz)")));
    QVERIFY(ui->hFreqLabel->text().endsWith(QLatin1String("(kHz)")));
    QVERIFY(saveScreenshot(&dialog, QStringLiteral("custom-timing-dialog")));
    // Standard CVT blanking is marked by negative horizontal and positive vertical sync, reduced
    // blanking by the reverse. The second calculation below has to swap both.
    QVERIFY(!ui->hPolarityPos->isChecked());
    QVERIFY(ui->vPolarityPos->isChecked());
    QCOMPARE(record.type, TIMING_TYPE_CUSTOM);

    // Reduced blanking has a fixed 160 pixels, so the line total becomes 1920 + 160 = 2080. The
    // three typed values are still in place, and Calculate works again on a record that already
    // has its type.
    ui->reducedBlankingCalc->setChecked(true);
    ui->calculateDTD->click();
    QCOMPARE(ui->hTotal->text(), QStringLiteral("2080"));
    QVERIFY(ui->hPolarityPos->isChecked());
    QVERIFY(!ui->vPolarityPos->isChecked());
    QVERIFY(dialogs.shown().isEmpty());
}

void TestEdidDialogs::calculatorRefusesMissingOrZeroInput_data()
{
    QTest::addColumn<QString>("pixels");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("rate");
    QTest::newRow("empty rate") << "1920" << "1080" << "";
    QTest::newRow("zero pixels") << "0" << "1080" << "60";
    QTest::newRow("zero lines") << "1920" << "0" << "60";
    QTest::newRow("zero rate") << "1920" << "1080" << "0";
}

void TestEdidDialogs::calculatorRefusesMissingOrZeroInput()
{
    QFETCH(QString, pixels);
    QFETCH(QString, lines);
    QFETCH(QString, rate);
    ScriptedDialogs::Scope scope(dialogs);
    CustomTimingDialog dialog;
    Ui_CustomTimingDialog* ui = dialog.form();
    Timing record;
    dialog.resetForm();
    dialog.loadTiming(&record);
    // Set the texts directly: a validator may keep a zero from being typed at all.
    ui->horizontalPixelsCalc->setText(pixels);
    ui->verticalLinesCalc->setText(lines);
    ui->refreshRateCalc->setText(rate);
    ui->calculateDTD->click();
    // One message for the whole form, and the record is untouched: its type stays empty and the
    // detailed fields stay locked.
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Missing Field"));
    QVERIFY(!ui->customTimingBox->isEnabled());
    QVERIFY(record.type.isEmpty());
}

void TestEdidDialogs::editsKeepTheTimingConsistent()
{
    ScriptedDialogs::Scope scope(dialogs);
    CustomTimingDialog dialog;
    dialog.setCatalogueFile(timingsPath);
    Ui_CustomTimingDialog* ui = dialog.form();
    Timing record;
    dialog.resetForm();
    dialog.loadTiming(&record);
    type(ui->horizontalPixelsCalc, QStringLiteral("1920"));
    type(ui->verticalLinesCalc, QStringLiteral("1080"));
    type(ui->refreshRateCalc, QStringLiteral("60"));
    ui->calculateDTD->click();

    // A wider front porch widens the blanking and the total; the rates follow.
    type(ui->hFrontPorch, QStringLiteral("228"));
    QCOMPARE(ui->hBlanking->text(), QStringLiteral("756"));
    QCOMPARE(ui->hTotal->text(), QStringLiteral("2676"));
    // A new blanking moves the back porch.
    type(ui->vBlanking, QStringLiteral("45"));
    QCOMPARE(ui->vBack->text(), QStringLiteral("37"));
    QCOMPARE(ui->vTotal->text(), QStringLiteral("1125"));
    // The clock is raised to suit the larger totals: 180600 / 2676 is 67.489 kHz, and over 1125
    // lines that is 59.99, shown as 60.
    type(ui->pixelClock, QStringLiteral("180.6"));
    QCOMPARE(ui->refreshRate->text(), QStringLiteral("60"));
    // Interlacing shows the lines of a whole frame, two fields of 1125 and the extra half line of
    // each: 2 * 1125 + 1 = 2251.
    ui->interlaced->setChecked(true);
    QCOMPARE(ui->vTotal->text(), QStringLiteral("2251"));

    type(ui->timingName, QStringLiteral("Edited"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // From here on the record is checked instead of the fields, since the edits have to reach it
    // by the time the dialog is accepted.
    QCOMPARE(record.hBlank, record.hFront + record.hSync + record.hBack);
    QCOMPARE(record.hTotal, 2676);
    QCOMPARE(record.vBack, 37);
    QCOMPARE(record.hFreq, 180.6 * 1000 / 2676);
    // A field is half of the 2251 lines, 1125.5, so the field rate is 67489 / 1125.5 = 59.96,
    // rounded to 60.
    QCOMPARE(record.fieldRate, qRound(record.hFreq * 1000 / 1125.5));
    QVERIFY(record.ip);
    // The polarities come from the calculation, and the edits of porches, blanking and clock leave
    // them alone.
    QVERIFY(!record.hPol && record.vPol);
    QCOMPARE(record.name, QStringLiteral("Edited"));
}

void TestEdidDialogs::timingNameRules()
{
    ScriptedDialogs::Scope scope(dialogs);
    // The dialog is given a pointer to this set. It looks names up in it and, after a successful
    // save, adds the new one, so the set must outlive that use.
    QSet<QString> names{QStringLiteral("Taken")};
    CustomTimingDialog dialog;
    dialog.setTimingNames(&names);
    dialog.setCatalogueFile(timingsPath);
    Ui_CustomTimingDialog* ui = dialog.form();
    QPushButton* ok = ui->timingButtonBox->button(QDialogButtonBox::Ok);
    QVERIFY(!ok->isEnabled());

    // An existing timing: the calculator is off, OK waits for a name.
    Timing existing = computeTiming(1280, 720, 60, false, false, false);
    // A type that is already set marks the timing as an existing one, which opens the detailed
    // fields at once instead of the calculator.
    existing.type = TIMING_TYPE_VESA;
    dialog.resetForm();
    dialog.loadTiming(&existing);
    QVERIFY(!ui->cvtCalcBox->isEnabled());
    QVERIFY(ui->customTimingBox->isEnabled());
    QCOMPARE(ui->hTotal->text(), QString::number(existing.hTotal));
    QVERIFY(ui->timingName->text().isEmpty());
    QVERIFY(!ok->isEnabled());
    // OK looks at whether there is a name, not whether it is free. A name in use still enables the
    // button and is turned down when the dialog is accepted.
    QTest::keyClicks(ui->timingName, QStringLiteral("Taken"));
    QVERIFY(ok->isEnabled());

    dialog.accept();
    // QDialog's result starts out as Rejected, so this shows that accept returned without closing
    // the dialog as accepted. The missing file shows that the name is checked before anything is
    // written.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialogs.shown().value(0).title, QStringLiteral("Timing Name"));
    QVERIFY(!QFile::exists(timingsPath));

    // Five key presses, one for each letter of "Taken", so the button is seen to follow the field
    // back to empty.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(ui->timingName, Qt::Key_Backspace);
    QVERIFY(!ok->isEnabled());
}

void TestEdidDialogs::savedTimingIsAppendedAndReRead()
{
    QVERIFY(appendTimingEntry(timingsPath, Timing())); // a catalogue with one entry already
    TimingCatalogue catalogue;
    QVERIFY(loadTimingCatalogue(timingsPath, &catalogue));

    ScriptedDialogs::Scope scope(dialogs);
    CustomTimingDialog dialog;
    // The set inside the catalogue is shared with the dialog, so a saved name shows up in
    // `catalogue` without reading the file again.
    dialog.setTimingNames(&catalogue.customNames);
    dialog.setCatalogueFile(timingsPath);
    Ui_CustomTimingDialog* ui = dialog.form();
    Timing record;
    dialog.resetForm();
    dialog.loadTiming(&record);
    type(ui->horizontalPixelsCalc, QStringLiteral("1366"));
    type(ui->verticalLinesCalc, QStringLiteral("768"));
    type(ui->refreshRateCalc, QStringLiteral("60"));
    ui->calculateDTD->click();
    ui->nativeTiming->setChecked(true);
    type(ui->timingName, QStringLiteral("Laptop"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(record.native);
    QVERIFY(catalogue.customNames.contains(QStringLiteral("Laptop")));

    TimingCatalogue reread;
    QVERIFY(loadTimingCatalogue(timingsPath, &reread));
    QCOMPARE(reread.timings.size(), 2);
    // Entries are appended, so the one written before the dialog opened keeps index 0 and the new
    // one is at 1.
    const Timing saved = reread.timings.at(1);
    QCOMPARE(saved.name, QStringLiteral("Laptop"));
    // 1366 is not a multiple of the 8 pixel cell that CVT counts in, yet the width is stored as it
    // was typed.
    QCOMPARE(saved.hActive, 1366);
    QCOMPARE(saved.hTotal, record.hTotal);
    QCOMPARE(saved.vTotal, record.vTotal);
    QCOMPARE(saved.pixelFreq, 84.75);
    QCOMPARE(saved.fieldRate, record.fieldRate);
    QVERIFY(!saved.hPol && saved.vPol);
    QVERIFY(reread.customNames.contains(QStringLiteral("Laptop")));

    // The same name is refused the next time.
    dialog.resetForm();
    Timing another;
    dialog.loadTiming(&another);
    type(ui->timingName, QStringLiteral("Laptop"));
    dialog.accept();
    QCOMPARE(dialogs.shown().last().title, QStringLiteral("Timing Name"));
}

// The calculator's pixel clock is read back as it was written, and typed with a point or a comma,
// whatever the user's locale; the catalogue stores it in the C locale.
void TestEdidDialogs::timingDialogUnderAnyLocale_data()
{
    addLocaleRows();
}

void TestEdidDialogs::timingDialogUnderAnyLocale()
{
    QFETCH(QString, locale);
    // Set before the dialog is built, so that whatever takes the default locale at construction
    // gets the one of this row.
    const DefaultLocaleScope localeScope(locale);

    ScriptedDialogs::Scope scope(dialogs);
    QSet<QString> names;
    CustomTimingDialog dialog;
    dialog.setTimingNames(&names);
    dialog.setCatalogueFile(timingsPath);
    Ui_CustomTimingDialog* ui = dialog.form();
    // Hides the function of the same name within this test. It works on the one dialog and also
    // types a name, which accepting needs.
    const auto calculate = [&](Timing* record, const QString& name) {
        dialog.resetForm();
        dialog.loadTiming(record);
        type(ui->horizontalPixelsCalc, QStringLiteral("1920"));
        type(ui->verticalLinesCalc, QStringLiteral("1080"));
        type(ui->refreshRateCalc, QStringLiteral("60"));
        ui->calculateDTD->click();
        type(ui->timingName, name);
    };

    Timing calculated;
    calculate(&calculated, QStringLiteral("Calculated"));
    // The text has a point in every locale. Read back by the rules of a locale that groups
    // thousands with a point, it would become 173000, which the check of pixelFreq after accept
    // would show.
    QCOMPARE(ui->pixelClock->text(), QStringLiteral("173.000"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialogs.shown().isEmpty());
    QCOMPARE(calculated.pixelFreq, 173.0);
    QCOMPARE(calculated.fieldRate, 60);
    QVERIFY(qAbs(calculated.hFreq - 67.158) < 0.001);

    Timing typed;
    calculate(&typed, QStringLiteral("Typed"));
    // The comma turns into a point while it is being typed, so the field holds a single notation
    // whichever key was used.
    type(ui->pixelClock, QStringLiteral("148,5"));
    QCOMPARE(ui->pixelClock->text(), QStringLiteral("148.5"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(typed.pixelFreq, 148.5);

    QFile file(timingsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // The file holds the shortest form of the number: the field's 173.000 is stored as 173. On
    // failure the whole file is printed.
    QVERIFY2(xml.contains("<pixelFreq>173</pixelFreq>") && xml.contains("<pixelFreq>148.5</pixelFreq>"), xml.constData());
    TimingCatalogue reread;
    QVERIFY(loadTimingCatalogue(timingsPath, &reread));
    QCOMPARE(reread.timings.size(), 2);
    QCOMPARE(reread.timings.at(0).pixelFreq, 173.0);
}

void TestEdidDialogs::refreshRateAsTyped_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept"); // what the field holds
    QTest::addColumn<int>("fieldRate"); // 0: Calculate is refused
    for (const char* locale : {"C", "de_DE"}) {
        const auto row = [locale](const char* tag, const char* typed, const char* kept, int rate) {
            QTest::addRow("%s %s", locale, tag) << QString::fromLatin1(locale) << QString::fromUtf8(typed)
                                                << QString::fromUtf8(kept) << rate;
        };
        // The last column is the whole-number field rate of the record, so 59.94 is expected as 60
        // and 23.976 as 24.
        row("59.94", "59.94", "59.94", 60);
        row("59,94", "59,94", "59.94", 60);
        row("23.976", "23.976", "23.976", 24);
        row("whole", "50", "50", 50);
        // Never another number: what cannot be a rate is not taken as typed.
        row("above 240", "599", "59", 59);
        row("four decimals", "59.9401", "59.940", 60);
        // In German the point groups thousands, so a reading by locale could take this for 24000.
        row("point, not a group separator", "24.000", "24.000", 24);
    }
}

// The refresh field takes the rate as typed, decimals included, under any locale; the calculator
// uses it as it stands and never turns it into another number.
void TestEdidDialogs::refreshRateAsTyped()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, fieldRate);
    const DefaultLocaleScope localeScope(locale);
    ScriptedDialogs::Scope scope(dialogs);
    CustomTimingDialog dialog;
    Ui_CustomTimingDialog* ui = dialog.form();
    Timing record;
    calculate(dialog, &record, QStringLiteral("1920"), QStringLiteral("1080"), typed);
    QCOMPARE(ui->refreshRateCalc->text(), kept);
    QVERIFY(dialogs.shown().isEmpty());
    QCOMPARE(record.fieldRate, fieldRate);
    const double rate = kept.toDouble();
    // The field rate alone cannot tell 59.94 from 60, as both round to 60. The pixel clock is
    // therefore compared with a calculation from the exact decimal rate.
    const Timing expected = computeTiming(1920, 1080, rate, false, false, false);
    QCOMPARE(record.pixelFreq, expected.pixelFreq);
    QCOMPARE(ui->pixelClock->text(), QString::number(expected.pixelFreq, 'f', 3));

    // A text put there by other means than typing is refused when it is no rate.
    ui->refreshRateCalc->setText(QStringLiteral("599"));
    ui->calculateDTD->click();
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Missing Field"));
    // A refused calculation leaves the result of the previous one in the record.
    QCOMPARE(record.fieldRate, fieldRate);
}

// A calculated timing beyond what a detailed timing descriptor holds (a pixel clock over
// 655.35 MHz) is refused with a message, and nothing of it reaches the record or the fields.
void TestEdidDialogs::unencodableTimingIsRefused()
{
    ScriptedDialogs::Scope scope(dialogs);
    CustomTimingDialog dialog;
    Ui_CustomTimingDialog* ui = dialog.form();
    Timing record;
    // The limit comes from the descriptor's 16-bit clock field, which counts in steps of 10 kHz:
    // 65535 steps are 655.35 MHz. This size at 120 Hz needs well over twice that with standard
    // blanking.
    calculate(dialog, &record, QStringLiteral("3840"), QStringLiteral("2160"), QStringLiteral("120"));
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Invalid Timing"));
    QVERIFY(dialogs.shown().at(0).text.contains(QStringLiteral("655.35 MHz")));
    QVERIFY(record.type.isEmpty());
    QVERIFY(ui->pixelClock->text().isEmpty());
    QVERIFY(!ui->customTimingBox->isEnabled());

    // The same resolution at a rate the descriptor can hold is taken.
    type(ui->refreshRateCalc, QStringLiteral("30"));
    ui->calculateDTD->click();
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(record.type, TIMING_TYPE_CUSTOM);
    QVERIFY(record.pixelFreq < 655.35);
}

void TestEdidDialogs::failedTimingWriteKeepsTheDialogOpen()
{
    QFile broken(timingsPath);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Both elements are left open, so the file is not well-formed XML and an entry cannot be added
    // to it. Its 9 + 8 = 17 bytes are the size checked at the end.
    broken.write("<timings><timing>");
    broken.close();

    ScriptedDialogs::Scope scope(dialogs);
    QSet<QString> names;
    CustomTimingDialog dialog;
    dialog.setTimingNames(&names);
    dialog.setCatalogueFile(timingsPath);
    Ui_CustomTimingDialog* ui = dialog.form();
    Timing record;
    dialog.resetForm();
    dialog.loadTiming(&record);
    type(ui->horizontalPixelsCalc, QStringLiteral("800"));
    type(ui->verticalLinesCalc, QStringLiteral("600"));
    type(ui->refreshRateCalc, QStringLiteral("60"));
    ui->calculateDTD->click();
    // A copy, because the dialog keeps writing to `record` itself. It stands for the state after
    // Calculate, which a failed save must leave in place.
    const Timing calculated = record;
    type(ui->timingName, QStringLiteral("Lost"));
    // A dialog that was not shown is invisible anyway. Showing it first gives the isVisible check
    // below a meaning, as a successful accept would hide it.
    dialog.show();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialogs.shown().value(0).title, QStringLiteral("Timing Not Saved"));
    QVERIFY(record.name.isEmpty());
    QCOMPARE(record.hTotal, calculated.hTotal);
    QVERIFY(names.isEmpty());
    QCOMPARE(QFile(timingsPath).size(), qint64(17)); // the broken file is kept as it was
}

// A catalogue grown past what its reader takes would lose every entry of it at the next read:
// the timing is refused with the reason, and the catalogue stays as it was, still read whole.
void TestEdidDialogs::timingPastTheNodeBudgetIsRefused()
{
    // Built in a scratch file of its own, so the catalogue path is written once, with the finished
    // content.
    const QByteArray full = catalogueAtTheNodeBudget(dir.filePath(QStringLiteral("scratch.xml")));
    QVERIFY(!full.isEmpty());
    PlexaTest::writeFile(timingsPath, full);
    CustomTimingDialog dialog;
    dialog.setCatalogueFile(timingsPath);
    TimingCatalogue catalogue;
    QVERIFY(loadTimingCatalogue(timingsPath, &catalogue));
    // Checks the test's own material: had the search found few or no entries that fit, the
    // catalogue would not be near the budget and the refusal below would prove little.
    QVERIFY2(catalogue.customNames.size() > 1500, qPrintable(QString::number(catalogue.customNames.size())));
    dialog.setTimingNames(&catalogue.customNames);

    ScriptedDialogs::Scope scope(dialogs);
    Timing record;
    calculate(dialog, &record, QStringLiteral("1366"), QStringLiteral("768"), QStringLiteral("60"));
    type(dialog.form()->timingName, QStringLiteral("One too many"));
    dialog.show();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialogs.shown().size(), 1);
    QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("Timing Not Saved"));
    // The whole text is compared, so the reason given must be the node budget, with its number and
    // the path in the platform's notation, and not some other failure to write.
    QCOMPARE(dialogs.shown().at(0).text,
             QStringLiteral("The custom timing could not be added to the catalogue.\nCannot write \"%1\": it could not be "
                            "read again (\"more than %2 elements, attributes and texts\"). It was left unchanged.")
                 .arg(QDir::toNativeSeparators(timingsPath))
                 .arg(MaxXmlNodes));
    QVERIFY(!catalogue.customNames.contains(QStringLiteral("One too many")));
    // Compared byte for byte, so even a rewrite with the same entries in another layout would fail
    // here.
    QCOMPARE(PlexaTest::readFile(timingsPath), full);
    TimingCatalogue reread;
    QVERIFY(loadTimingCatalogue(timingsPath, &reread));
    QCOMPARE(reread.timings.size(), catalogue.timings.size());
}

void TestEdidDialogs::audioCodingRules()
{
    CustomAudioDialog dialog;
    Ui_CustomAudioDialog* ui = dialog.form();
    QCOMPARE(ui->audioCodingType->count(), 21);
    // The position in the list is the coding number itself, which lets the tests pass the same
    // number as index and as code.
    QCOMPARE(ui->audioCodingType->itemText(12), QStringLiteral("MAT (MLP)"));
    dialog.resetForm();
    QVERIFY(!ui->samplingFreqBox->isEnabled());

    dialog.audioCodingChanged(1);
    QVERIFY(ui->bitDepthBox->isEnabled());
    QVERIFY(!ui->maxBitRateFrame->isEnabled());
    // Set so that the change to coding 2 has something to clear: a bit depth must not survive
    // under a coding that has a bit rate instead.
    ui->bitDepth24->setChecked(true);

    dialog.audioCodingChanged(2);
    QVERIFY(!ui->bitDepth24->isChecked());
    QVERIFY(ui->maxBitRateFrame->isEnabled());
    QVERIFY(ui->samplingFreqBox->isEnabled());

    // Both codings open the MPEG Surround and AAC groups, with implicit signalling ticked and
    // locked. Coding 15 then has to untick it as well as lock the group.
    for (int code : {18, 19}) {
        dialog.audioCodingChanged(code);
        QVERIFY(ui->mpsFrame->isEnabled());
        QVERIFY(ui->mpsImplicit->isChecked());
        QVERIFY(!ui->mpsImplicit->isEnabled());
        QVERIFY(ui->aacFrame->isEnabled());
    }
    dialog.audioCodingChanged(15);
    QVERIFY(!ui->mpsFrame->isEnabled());
    QVERIFY(!ui->mpsImplicit->isChecked());

    // Coding 0 stands for no choice and locks the settings again, as after a reset.
    dialog.audioCodingChanged(0);
    QVERIFY(!ui->samplingFreqBox->isEnabled());
    QVERIFY(!ui->aacFrame->isEnabled());
}

void TestEdidDialogs::audioOkRule()
{
    CustomAudioDialog dialog;
    Ui_CustomAudioDialog* ui = dialog.form();
    QPushButton* ok = ui->audioButtonBox->button(QDialogButtonBox::Ok);
    dialog.resetForm();
    // OK needs a name, a coding and a channel count. They are given one at a time, and the button
    // must stay off until the third is there.
    QTest::keyClicks(ui->audioName, QStringLiteral("Mine"));
    QVERIFY(!ok->isEnabled());
    ui->audioCodingType->setCurrentIndex(1);
    // The handler is called by hand after the index is set, so the test does not depend on which
    // signal of the combo box is connected to it.
    dialog.audioCodingChanged(1);
    QVERIFY(!ok->isEnabled());
    ui->audioChannels->setCurrentIndex(1);
    dialog.audioChannelsChanged(1);
    QVERIFY(ok->isEnabled());
    dialog.audioCodingChanged(0);
    QVERIFY(!ok->isEnabled());

    // A loaded format keeps its settings, but not its name or bit rate.
    AudioFormat loaded;
    loaded.type = 7;
    loaded.name = QStringLiteral("DTS");
    loaded.channels = 6;
    loaded.samplingFreqs = {44.1, 48};
    loaded.maxBitRate = 1536;
    dialog.resetForm();
    dialog.loadAudioFormat(&loaded);
    QCOMPARE(ui->audioCodingType->currentIndex(), 7);
    QCOMPARE(ui->audioChannels->currentText(), QStringLiteral("6"));
    QVERIFY(ui->sampFreq441->isChecked() && ui->sampFreq48->isChecked() && !ui->sampFreq32->isChecked());
    QVERIFY(ui->audioName->text().isEmpty());
    QVERIFY(ui->maxBitRate->text().isEmpty());
    QVERIFY(!ok->isEnabled());
}

void TestEdidDialogs::savedAudioFormatIsAppendedAndReRead()
{
    ScriptedDialogs::Scope scope(dialogs);
    AudioCatalogue catalogue;
    // The name goes straight into the set, with no file behind it, so the refusal below can come
    // from the set alone.
    catalogue.names.insert(QStringLiteral("Shipped"));
    CustomAudioDialog dialog;
    dialog.setAudioFormatNames(&catalogue.names);
    dialog.setCatalogueFile(audioPath);
    Ui_CustomAudioDialog* ui = dialog.form();

    AudioFormat record;
    dialog.resetForm();
    dialog.loadAudioFormat(&record);
    ui->audioCodingType->setCurrentIndex(19);
    dialog.audioCodingChanged(19);
    // Positions count from zero while channels count from one, so index 5 is stored as 6 channels.
    ui->audioChannels->setCurrentIndex(5);
    dialog.audioChannelsChanged(5);
    ui->sampFreq48->setChecked(true);
    ui->sampFreq1764->setChecked(true);
    // Ticked with the longer frame first, while the record is expected to list them in ascending
    // order, 960 before 1024.
    ui->aac1024->setChecked(true);
    ui->aac960->setChecked(true);
    ui->mpsExplicit->setChecked(true);

    type(ui->audioName, QStringLiteral("Shipped"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialogs.shown().value(0).title, QStringLiteral("Audio Format Name"));

    type(ui->audioName, QStringLiteral("Surround"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(record.type, 19);
    QCOMPARE(record.channels, 6);
    QCOMPARE(record.samplingFreqs, (QList<double>{48, 176.4}));
    QCOMPARE(record.audioFrameLength, (QList<int>{960, 1024}));
    QVERIFY(record.mpegSurroundExplicit);
    QVERIFY(catalogue.names.contains(QStringLiteral("Surround")));

    AudioCatalogue reread;
    QVERIFY(loadAudioCatalogue(audioPath, &reread));
    // Compares the whole format, so a setting lost in writing or reading shows up here. With an
    // empty list, value(0) gives a default format and the comparison fails instead of reading out
    // of range.
    QCOMPARE(reread.formats.value(0), record);

    // A catalogue that cannot be written: said so, the dialog stays, the record keeps its value.
    QFile::remove(audioPath);
    QVERIFY(QDir().mkpath(audioPath)); // a folder where the file should be
    const AudioFormat before = record;
    // Loading the stored format again leaves its name out, so a new one is typed before the save
    // is tried.
    dialog.resetForm();
    dialog.loadAudioFormat(&record);
    type(ui->audioName, QStringLiteral("Never stored"));
    dialog.show();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialogs.shown().last().title, QStringLiteral("Audio Format Not Saved"));
    QCOMPARE(record, before);
    QVERIFY(!catalogue.names.contains(QStringLiteral("Never stored")));
    // QFile::remove, which init uses, does not delete a folder, so this test clears away its own.
    QDir(audioPath).removeRecursively();
}

PLEXA_TEST_MAIN(TestEdidDialogs)
#include "tst_edid_dialogs.moc"
