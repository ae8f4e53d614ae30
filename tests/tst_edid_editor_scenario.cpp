// A user's session with the EDID editor: open a real monitor's EDID, add a custom timing, change
// the audio, save; or open a small one and edit a timing. Debian's edid-decode reads the saved
// file: it reports no failure that it did not report for the original, and it shows the edits.

#include "audioformatmodel.h"
#include "customtimingdialog.h"
#include "edidbuilder.h"
#include "edidmanagement.h"
#include "plexatest.h"
#include "resources.h"
#include "scripteddialogs.h"
#include "timingmodel.h"
#include "ui_customtimingdialog.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace {

struct EdidDecodeReport
{
    bool ran = false;
    QString text;
    QSet<QString> failures; // the lines of the "Failures:" part, numbers masked
};

EdidDecodeReport edidDecode(const QString& path)
{
    EdidDecodeReport r;
    QProcess p;
    p.start(QStringLiteral("edid-decode"), {QStringLiteral("-c"), path});
    if (!p.waitForFinished(30000))
        return r;
    r.ran = true;
    r.text = QString::fromUtf8(p.readAllStandardOutput());
    const int at = r.text.indexOf(QLatin1String("\nFailures:\n"));
    if (at < 0)
        return r;
    const QString part = r.text.mid(at + 11);
    for (QString line : part.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("EDID conformity")) || line.startsWith(QLatin1String("Block "))
            || line == QLatin1String("EDID:"))
            continue;
        // The range failure quotes the ranges themselves; an edit that moves them is no new fault.
        line.replace(QRegularExpression(QStringLiteral("[0-9]+(\\.[0-9]+)?")), QStringLiteral("#"));
        r.failures.insert(line);
    }
    return r;
}

// What edid-decode reports for the saved file and not for the original; `after` receives its
// report on the saved file.
QStringList addedFailures(const QString& original, const QString& saved, EdidDecodeReport* after)
{
    const EdidDecodeReport before = edidDecode(original);
    *after = edidDecode(saved);
    if (!before.ran || !after->ran)
        return {QStringLiteral("edid-decode did not run")};
    return QStringList((after->failures - before.failures).values());
}

void type(QLineEdit* e, const QString& text)
{
    e->selectAll();
    QTest::keyClicks(e, text);
}

// The editor on the main form, as the viewer holds it, with every dialog scripted.
struct Session {
    QMainWindow window;
    Ui_MainUI ui;
    QList<EdidEntry> monitors;
    std::unique_ptr<EdidManagement> em;
    QTextEdit view;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope{dialogs};

    Session()
    {
        initPlexaResources();
        setUpMainForm(ui, &window);
        em = std::make_unique<EdidManagement>(&ui, &monitors);
        em->setTextEdit(&view);
    }
    // Opens the EDID as the viewer shows it and starts editing it.
    void open(const QByteArray& edid, const QString& name)
    {
        em->setEdidData(edid);
        em->displayEDID(name);
        em->editEDID();
    }
    // Saves through the save dialog; the path of the file written, or empty.
    QString save(const QTemporaryDir& dir)
    {
        const QString saved = dir.filePath(QStringLiteral("edited.bin"));
        dialogs.answerPath(saved);
        em->saveEDID();
        return QFile::exists(saved) ? saved : QString();
    }
};

} // namespace

class TestEdidEditorScenario : public QObject
{
    Q_OBJECT

private slots:
    void openEditSave_data();
    void openEditSave();
    void editedTimingKeepsTheOthers();
};

void TestEdidEditorScenario::openEditSave_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("AOC 2260 (HDMI)") << "Digital_AOC_AOC2260_1767AB4053CD.bin";
    QTest::newRow("AOC 2369 (DisplayPort)") << "Digital_AOC_AOC2369_8F537FD52363.bin";
}

void TestEdidEditorScenario::openEditSave()
{
    QFETCH(QString, file);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("edid-decode")).isEmpty(), "edid-decode is not installed");
    Session session;
    Ui_MainUI& ui = session.ui;
    EdidManagement* em = session.em.get();
    ScriptedDialogs& dialogs = session.dialogs;

    const QString source = PlexaTest::edidCorpusDir() + QLatin1Char('/') + file;
    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    session.open(in.readAll(), source);
    QVERIFY(em->isEditing());

    // A custom timing from the timing dialog's calculator: 1600 x 900 at 60 Hz.
    ui.managementTabs->setCurrentIndex(2);
    QCOMPARE(em->activeTable(), ui.timingTable);
    const int rowsBefore = em->getTimingModel()->rowCount();
    bool dialogRan = false;
    QTimer::singleShot(0, [&] {
        CustomTimingDialog* d = em->timingDialog();
        Ui_CustomTimingDialog* f = d->form();
        type(f->horizontalPixelsCalc, QStringLiteral("1600"));
        type(f->verticalLinesCalc, QStringLiteral("900"));
        type(f->refreshRateCalc, QStringLiteral("60"));
        f->calculateDTD->click();
        // The monitor's image size, as a user copies it from the display's other timings.
        type(f->hImageSize, QString::number(em->getTimingModel()->getTiming(0).hSize));
        type(f->vImageSize, QString::number(em->getTimingModel()->getTiming(0).vSize));
        // Custom timing names are unique in the catalogue, which the rows share.
        type(f->timingName, QStringLiteral("Scenario 1600x900 ") + QString::fromLatin1(QTest::currentDataTag()));
        dialogRan = true;
        d->accept();
        if (d->isVisible())
            d->reject(); // refused: never leave the test waiting on the dialog
    });
    em->createYourOwnTiming();
    QVERIFY(dialogRan);
    QCOMPARE(em->getTimingModel()->rowCount(), rowsBefore + 1);
    // Up to the second row, below the preferred timing: the second detailed timing.
    const int added = em->getTimingModel()->rowCount() - 1;
    QCOMPARE(em->getTimingModel()->getTiming(added).hActive, 1600);
    ui.timingTable->selectRow(added);
    for (int i = 1; i < added; ++i)
        em->moveUp();
    QCOMPARE(em->getTimingModel()->getTiming(1).hActive, 1600);
    QVERIFY(em->getTimingModel()->isChecked(1, TimingModel::DtdColumn));

    // The audio: a multichannel AC-3 format besides what the monitor had.
    ui.managementTabs->setCurrentIndex(4);
    const int audioBefore = em->getAudioModel()->rowCount();
    const QString ac3 = QStringLiteral("AC-3 6ch 32-48kHz 640kbps");
    if (!ui.basicAudio->isChecked())
        ui.basicAudio->click();
    const int item = ui.audioDropdown->findText(ac3);
    QVERIFY(item > 0);
    ui.audioDropdown->setCurrentIndex(item);
    em->addAudioToEDID(ac3);
    QCOMPARE(em->getAudioModel()->rowCount(), audioBefore + 1);

    QTemporaryDir dir;
    const QString saved = session.save(dir);
    QVERIFY2(!saved.isEmpty(), qPrintable(dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().text));

    EdidDecodeReport after;
    const QStringList newFailures = addedFailures(source, saved, &after);
    QVERIFY2(newFailures.isEmpty(), qPrintable(newFailures.join(QLatin1Char('\n'))));
    QVERIFY2(after.text.contains(QRegularExpression(QStringLiteral("DTD 2: +1600x900 +(59\\.9|60)"))),
             qPrintable(after.text));
    QVERIFY2(after.text.contains(QLatin1String("AC-3:")), qPrintable(after.text));
    QVERIFY(after.text.contains(QRegularExpression(QStringLiteral("AC-3:\\s+Max channels: 6"))));
}

// The front porch of the preferred timing changed in the timing dialog, then saved: the other
// timings stay as they were, the 720x480 timing the extension lists twice included.
void TestEdidEditorScenario::editedTimingKeepsTheOthers()
{
    const QByteArray dtd1080 = QByteArray::fromHex("023a801871382d40582c4500c48e2100001e");
    const QByteArray dtd720 = QByteArray::fromHex("011d007251d01e206e285500c48e2100001e");
    const QByteArray dtd480 = QByteArray::fromHex("8c0ad08a20e02d10103e9600c48e21000018");
    // An HDMI EDID 1.3 of a 71 x 40 cm display.
    const QByteArray edid = EdidBuilder()
                                .set(19, {3, 0x80, 71, 40})
                                .set(24, {0x0A})
                                .set(35, {0x20})
                                .set(54, dtd1080)
                                .set(72, dtd720)
                                .displayDescriptor(2, 0xFC, "Velmo")
                                .displayDescriptor(3, 0xFD, QByteArray::fromHex("3b3d1f440f000a202020202020"))
                                .cea(0x80)
                                .dataBlock(2, {0x90, 4, 3})
                                .dataBlock(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D})
                                .ceaDescriptor(dtd480)
                                .ceaDescriptor(dtd480)
                                .build();
    Session session;
    EdidManagement* em = session.em.get();
    session.open(edid, QStringLiteral("repeat.bin"));
    session.ui.managementTabs->setCurrentIndex(2);
    QCOMPARE(em->getTimingModel()->getTiming(0).hActive, 1920);
    session.ui.timingTable->selectRow(0);
    bool dialogRan = false;
    QTimer::singleShot(0, [&] {
        CustomTimingDialog* d = em->timingDialog();
        type(d->form()->hFrontPorch, QStringLiteral("96"));
        type(d->form()->timingName, QStringLiteral("Scenario 1080p front porch 96"));
        dialogRan = true;
        d->accept();
        if (d->isVisible())
            d->reject();
    });
    em->editTiming();
    QVERIFY(dialogRan);
    QCOMPARE(em->getTimingModel()->getTiming(0).hFront, 96);
    // The EDID the edit makes (the one the undo history records) has the timing where it was:
    // the first detailed timing.
    const QByteArray edited = em->currentEdid();
    QCOMPARE(quint8(edited.at(56)) | (quint8(edited.at(58)) & 0xF0) << 4, 1920);
    QCOMPARE(int(quint8(edited.at(54 + 8))), 96);

    QTemporaryDir dir;
    const QString saved = session.save(dir);
    QVERIFY(!saved.isEmpty());
    QFile original(dir.filePath(QStringLiteral("original.bin")));
    QVERIFY(original.open(QIODevice::WriteOnly));
    original.write(edid);
    original.close();
    EdidDecodeReport after;
    const QStringList newFailures = addedFailures(original.fileName(), saved, &after);
    QVERIFY2(newFailures.isEmpty(), qPrintable(newFailures.join(QLatin1Char('\n'))));
    QVERIFY2(after.text.contains(QRegularExpression(QStringLiteral("DTD 1: +1920x1080.*\\n +Hfront +96 "))),
             qPrintable(after.text));
    QVERIFY2(after.text.contains(QRegularExpression(QStringLiteral("DTD 2: +1280x720"))), qPrintable(after.text));
    QCOMPARE(after.text.count(QRegularExpression(QStringLiteral("DTD \\d+: +720x480 "))), 2);
}

PLEXA_TEST_MAIN(TestEdidEditorScenario)
#include "tst_edid_editor_scenario.moc"
