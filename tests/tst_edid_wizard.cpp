// The new-EDID question, the wizard's page flow (timing required, back, exit, finish and save) and
// expert mode, on the window with the real EDID viewer and editor and doubles of the devices.
#include "plexatest.h"
#include "connections.h"
#include "edidbuilder.h"
#include "ediddecodeparse.h"
#include "edidmanagement.h"
#include "edidwindowfixture.h"
#include "endpoints.h"
#include "mainwin.h"
#include "recordingcontrollers.h"
#include "resources.h"
#include "scripteddialogs.h"
#include "timingmodel.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

class EdidWindow : public MainWin
{
public:
    using MainWin::MainWin;
};

namespace {
using PlexaTest::readFile;

// The slots a button's clicked() reaches, by name.
QStringList clickTargets(QObject* button)
{
    QStringList targets;
    for (const QString& line : outgoingConnections(button)) {
        if (line.startsWith(QLatin1String("clicked -> ")))
            targets << line.section(QLatin1Char(' '), -1);
    }
    return targets;
}
} // namespace

class TestEdidWizard : public EdidWindowTest
{
    Q_OBJECT

private:
    struct Fixture : EdidWindowFixture<EdidWindow> {
        using EdidWindowFixture::EdidWindowFixture;
        int page() const { return ui()->managementTabs->currentIndex(); }
        QList<QWidget*> captions() const
        {
            return {ui()->edidTypeLabel, ui()->generalLabel, ui()->timingsLabel, ui()->colorLabel,
                    ui()->audioLabel,    ui()->hdmiLabel,    ui()->threeDLabel,  ui()->wizardPage};
        }
        // Asserts the look of one mode.
        void checkMode(bool wizard) const
        {
            QCOMPARE(ui()->managementTabs->tabBar()->isHidden(), wizard);
            QCOMPARE(ui()->topMenuFrame->isHidden(), wizard);
            for (QWidget* caption : captions())
                QCOMPARE(caption->isHidden(), !wizard);
            QCOMPARE(ui()->newEDID->text(), wizard ? QStringLiteral("Exit") : QStringLiteral("New"));
            QCOMPARE(ui()->newEDID->toolTip(), wizard ? QStringLiteral("Exit Wizard Mode") : QStringLiteral("New EDID"));
            QCOMPARE(ui()->newEDID->iconSize(), QSize(16, 16));
            QCOMPARE(clickTargets(ui()->newEDID), QStringList{wizard ? "expertMode" : "newEDID"});
            QVERIFY(ui()->managementTabs->styleSheet().startsWith(
                wizard ? QLatin1String("QTabWidget::pane {margin-top:0;") : QLatin1String("QTabWidget::pane {margin-top:-2px;")));
            if (!wizard) {
                QVERIFY(ui()->wizardNext->isHidden());
                QVERIFY(ui()->wizardBack->isHidden());
            }
        }
        // One timing in the editor's table, added as the user adds it: picked from the timing
        // drop-down. False when the editor has no timing table yet.
        bool giveOneTiming() const
        {
            TimingModel* model = editor()->getTimingModel();
            if (!model)
                return false;
            QComboBox* list = ui()->timingDropdown;
            int pick = -1;
            for (int i = 1; i < list->count() && pick < 0; ++i) {
                if (list->itemText(i).contains(QLatin1String("1920x1080")))
                    pick = i;
            }
            if (pick < 0 && list->count() > 1)
                pick = 1;
            if (model->rowCount(QModelIndex()) == 0 && pick > 0) {
                list->setCurrentIndex(pick);
                editor()->addTimingToEDID(list->itemText(pick));
            }
            return model->rowCount(QModelIndex()) > 0;
        }
    };

    void startWizard(Fixture& f)
    {
        dialogs.answerButton(QMessageBox::Yes);
        f.ui()->newEDID->click();
    }

private slots:

    void newEdidQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes: wizard") << int(QMessageBox::Yes);
        QTest::newRow("no: expert") << int(QMessageBox::No);
        QTest::newRow("cancel: nothing") << int(QMessageBox::Cancel);
    }
    void newEdidQuestion()
    {
        QFETCH(int, answer);
        Fixture f(drm.path());
        f.ui()->loadedEDID->setText(QStringLiteral("Viewing File: old"));
        f.ui()->showAsText->setEnabled(false);
        f.ui()->editEDID->setEnabled(true);
        f.ui()->managementTabs->setCurrentIndex(4);
        dialogs.clear();

        dialogs.answerButton(QMessageBox::StandardButton(answer));
        f.ui()->newEDID->click();

        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().kind, DialogBackend::Kind::Question);
        QCOMPARE(dialogs.shown().first().text, QStringLiteral("Would you like to create an EDID using the wizard mode?"));
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(f.ui()->loadedEDID->text(), QStringLiteral("Viewing File: old"));
            QVERIFY(!f.ui()->showAsText->isEnabled());
            QVERIFY(f.ui()->editEDID->isEnabled());
            QCOMPARE(f.page(), 4);
            QCOMPARE(f.ui()->newEDID->text(), QStringLiteral("New"));
            QCOMPARE(clickTargets(f.ui()->newEDID), QStringList{"newEDID"});
            return;
        }
        const bool wizard = answer == QMessageBox::Yes;
        f.checkMode(wizard);
        QVERIFY(f.ui()->loadedEDID->text().isEmpty());
        QVERIFY(f.ui()->showAsText->isEnabled());
        QVERIFY(!f.ui()->editEDID->isEnabled()); // a fresh EDID starts in edit mode
        if (wizard) {
            QCOMPARE(f.page(), 0);
            QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page 1 of 8"));
            QVERIFY(!f.ui()->wizardNext->isHidden());
            QVERIFY(f.ui()->wizardBack->isHidden());
            QCOMPARE(f.ui()->wizardNext->text(), QStringLiteral("Next"));
        } else {
            QCOMPARE(f.page(), 4); // expert mode keeps the page
        }
    }

    // Next and Back walk the eight pages; the timing page refuses to be left without a timing.
    void pageFlow()
    {
        Fixture f(drm.path());
        startWizard(f);
        if (TimingModel* model = f.editor()->getTimingModel())
            model->clear();

        f.ui()->wizardNext->click();
        f.ui()->wizardNext->click();
        QCOMPARE(f.page(), 2);
        QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page 3 of 8"));
        QVERIFY(!f.ui()->wizardBack->isHidden());

        dialogs.clear();
        f.ui()->wizardNext->click();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().kind, DialogBackend::Kind::Critical);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Timing Required"));
        QCOMPARE(dialogs.shown().first().text, QStringLiteral("The EDID requires at least one timing."));
        QCOMPARE(f.page(), 2);
        QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page 3 of 8"));

        QVERIFY2(f.giveOneTiming(), qPrintable(QStringLiteral("The editor refuses a timing for a new EDID: ")
                                               + (dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().text)));
        dialogs.clear();
        f.ui()->wizardNext->click();
        QCOMPARE(f.page(), 3);
        // Only the timing page checks: the other pages go on even with an empty table.
        f.editor()->getTimingModel()->clear();
        for (int page = 4; page <= 7; ++page) {
            f.ui()->wizardNext->click();
            QCOMPARE(f.page(), page);
            QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page %1 of 8").arg(page + 1));
        }
        QVERIFY(dialogs.shown().isEmpty());
        QCOMPARE(f.ui()->wizardNext->text(), QStringLiteral("Finish && Save"));
        QVERIFY(f.ui()->wizardNext->icon().isNull());
        QCOMPARE(clickTargets(f.ui()->wizardNext), QStringList{"wizardFinish"});

        // Back from the last page restores Next with its arrow; Next gives Finish again.
        f.ui()->wizardBack->click();
        QCOMPARE(f.page(), 6);
        QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page 7 of 8"));
        QCOMPARE(f.ui()->wizardNext->text(), QStringLiteral("Next"));
        QVERIFY(!f.ui()->wizardNext->icon().isNull());
        QCOMPARE(clickTargets(f.ui()->wizardNext), QStringList{"wizardNext"});
        f.ui()->wizardNext->click();
        QCOMPARE(f.ui()->wizardNext->text(), QStringLiteral("Finish && Save"));

        for (int page = 6; page >= 0; --page) {
            f.ui()->wizardBack->click();
            QCOMPARE(f.page(), page);
            QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page %1 of 8").arg(page + 1));
            QCOMPARE(f.ui()->wizardBack->isHidden(), page == 0);
        }
        QCOMPARE(clickTargets(f.ui()->wizardNext), QStringList{"wizardNext"});
    }

    // Exit keeps the page and the edits; the button asks about a new EDID again afterwards.
    void exitInTheMiddle()
    {
        Fixture f(drm.path());
        startWizard(f);
        f.ui()->wizardNext->click();
        QCOMPARE(f.page(), 1);
        const QByteArray edid = f.editor()->currentEdid();
        dialogs.clear();

        f.ui()->newEDID->click(); // "Exit"
        QVERIFY(dialogs.shown().isEmpty());
        f.checkMode(false);
        QCOMPARE(f.page(), 1);
        QCOMPARE(f.editor()->currentEdid(), edid);

        dialogs.answerButton(QMessageBox::Cancel);
        f.ui()->newEDID->click();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().kind, DialogBackend::Kind::Question);
    }

    // "Finish && Save" saves through the editor and returns to expert mode on the first page,
    // whether or not the user saves. The saved file reopens as the same EDID.
    void finishSavesAndReopensIdentically()
    {
        Fixture f(drm.path());
        startWizard(f);
        QVERIFY(!f.editor()->currentEdid().isEmpty());
        QVERIFY2(f.giveOneTiming(), qPrintable(QStringLiteral("The editor refuses a timing for a new EDID: ")
                                               + (dialogs.shown().isEmpty() ? QString() : dialogs.shown().last().text)));
        for (int i = 0; i < 7; ++i)
            f.ui()->wizardNext->click();
        QCOMPARE(f.page(), 7);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wizard.bin"));
        dialogs.clear();
        dialogs.answerPath(path);
        f.ui()->wizardNext->click(); // "Finish && Save"
        QCOMPARE(f.page(), 0);
        f.checkMode(false);
        const QByteArray saved = readFile(path);
        QVERIFY2(saved.size() == 128 || saved.size() == 256, qPrintable(QString::number(saved.size())));

        // Reopened, the editor holds the same bytes, and saving again writes them unchanged.
        dialogs.answerPath(path);
        f.window->openEDIDFromFile();
        QCOMPARE(f.editor()->currentEdid(), saved);
        f.editor()->updateEDID();
        QCOMPARE(f.editor()->currentEdid(), saved);
        const QString again = dir.filePath(QStringLiteral("again.bin"));
        dialogs.answerPath(again);
        f.editor()->saveEDID();
        QCOMPARE(readFile(again), saved);
    }

    // What the wizard makes out of its defaults and one timing fails edid-decode's conformity
    // check only where the user has not filled the pages yet (no product name, no display size,
    // no 640x480p60 among the timings) and where the editor has no writer (no video capability
    // block). In particular no speaker allocation is written while basic audio is off.
    void newEdidConforms()
    {
        Fixture f(drm.path());
        startWizard(f);
        QVERIFY(f.giveOneTiming());
        QString raw;
        const EdidDecodeReport report = runEdidDecode(f.editor()->currentEdid(), &raw);
        QVERIFY(!raw.isEmpty());
        const QStringList leftToTheUser = {"Missing Display Product Name", "Required 640x480p60",
                                           "Missing VCDB", "the display size is not specified"};
        QStringList failures = report.failures;
        for (const QString& known : leftToTheUser)
            failures = failures.filter(QRegularExpression(QStringLiteral("^(?!.*%1)").arg(QRegularExpression::escape(known))));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // A new EDID keeps the layout made for it while it is edited (the editor decodes its own
    // encoding after every change): two detailed timing slots with a name, else three; the name at
    // byte 90; the range limits at byte 108 whatever the timings; further timings in the extension.
    void newEdidKeepsItsLayout_data()
    {
        QTest::addColumn<int>("interface"); // 0 analog, 1 DVI, 2 HDMI, 3 DisplayPort
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("timings");
        QTest::addColumn<int>("blocks");
        QTest::newRow("HDMI, name, 4 timings") << 2 << "Velmo" << 4 << 2;
        QTest::newRow("HDMI, no name, 4 timings") << 2 << "" << 4 << 2;
        QTest::newRow("DVI, no name, 4 timings, 1 block") << 1 << "" << 4 << 1;
        QTest::newRow("DisplayPort, name, 3 timings") << 3 << "Velmo" << 3 << 2;
        QTest::newRow("analog, name, no timing, 1 block") << 0 << "Velmo" << 0 << 1;
    }
    void newEdidKeepsItsLayout()
    {
        QFETCH(int, interface);
        QFETCH(QString, name);
        QFETCH(int, timings);
        QFETCH(int, blocks);
        Fixture f(drm.path());
        dialogs.answerButton(QMessageBox::No); // expert mode
        f.ui()->newEDID->click();
        Ui_MainUI* ui = f.ui();
        if (interface == 0) {
            ui->analogRadio->click();
        } else {
            ui->digitalRadio->click();
            (interface == 1 ? ui->dviRadio : interface == 2 ? ui->hdmiRadio : ui->dpRadio)->click();
        }
        (blocks == 2 ? ui->edidSize256 : ui->edidSize128)->click();
        ui->monitorName->setText(name);
        QComboBox* list = ui->timingDropdown;
        for (const char* wanted : {"1920x1080", "1280x720", "1024x768", "1280x1024"}) {
            if (f.editor()->getTimingModel()->rowCount() >= timings)
                break;
            for (int i = 1; i < list->count(); ++i) {
                if (list->itemText(i).contains(QLatin1String(wanted))) {
                    list->setCurrentIndex(i);
                    f.editor()->addTimingToEDID(list->itemText(i));
                    break;
                }
            }
        }
        QCOMPARE(f.editor()->getTimingModel()->rowCount(), timings);

        const QByteArray edid = f.editor()->currentEdid();
        QCOMPARE(edid.size(), 128 * blocks);
        const int dtdSlots = name.isEmpty() ? 3 : 2;
        int baseDtds = 0;
        for (int k = 0; k < 3; ++k)
            baseDtds += edid.at(54 + 18 * k) != 0 || edid.at(55 + 18 * k) != 0;
        QCOMPARE(baseDtds, qMin(timings, dtdSlots));
        if (!name.isEmpty())
            QCOMPARE(edid.mid(90, 10), QByteArray::fromHex("000000fc00") + name.toLatin1());
        QCOMPARE(edid.mid(108, 4), QByteArray::fromHex("000000fd"));
        if (blocks == 2) {
            int extensionDtds = 0;
            for (int p = 128 + quint8(edid.at(130)); p + 18 <= 255 && (edid.at(p) != 0 || edid.at(p + 1) != 0); p += 18)
                ++extensionDtds;
            QCOMPARE(extensionDtds, timings - baseDtds);
        }
        QString raw;
        const EdidDecodeReport report = runEdidDecode(edid, &raw);
        QVERIFY(report.ran);
        QVERIFY2(report.failures.filter(QStringLiteral("Missing Display Range Limits")).isEmpty(), qPrintable(raw));
    }

    void finishWithoutSavingStillEnds()
    {
        Fixture f(drm.path());
        startWizard(f);
        f.window->wizardMode();
        f.ui()->managementTabs->setCurrentIndex(6);
        f.window->wizardNext();
        QCOMPARE(f.ui()->wizardNext->text(), QStringLiteral("Finish && Save"));
        dialogs.answerCancel(); // the save dialog, if the editor asks
        f.ui()->wizardNext->click();
        QCOMPARE(f.page(), 0);
        f.checkMode(false);
    }

    // Opening from a unit or monitor with a real source ends the wizard (covered by the viewer
    // test); the mode switch itself leaves the EDID and the page alone.
    void expertModeKeepsPageAndEdid()
    {
        Fixture f(drm.path());
        startWizard(f);
        f.ui()->managementTabs->setCurrentIndex(5);
        f.editor()->setEdidData(EdidBuilder().build());
        f.window->expertMode();
        f.checkMode(false);
        QCOMPARE(f.page(), 5);
        QCOMPARE(f.editor()->currentEdid(), EdidBuilder().build());
        // And back: a second wizard starts at page 1 again.
        f.window->wizardMode();
        f.checkMode(true);
        QCOMPARE(f.page(), 0);
        QCOMPARE(f.ui()->wizardPage->text(), QStringLiteral("Page 1 of 8"));
    }
};

PLEXA_TEST_MAIN(TestEdidWizard)
#include "tst_edid_wizard.moc"
