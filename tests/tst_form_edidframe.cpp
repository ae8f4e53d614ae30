// The frame of the Manage EDID page: the EDID source strip, the editor's tool bar and the
// wizard's controls, which the main window and the EDID editor address by name.
#include "appfonts.h"
#include "formtestutil.h"
#include "plexatest.h"
#include "resources.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScopeGuard>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace {

// Pixmaps keep premultiplied pixels: compare in that form, where fully transparent pixels agree.
QImage argb(const QImage& image)
{
    // QImage's equality also looks at the pixel format, so both sides of a comparison go through
    // here first.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// The form is built once and every test reads the same widgets, so a test that changes one has to
// put it back. captionsFit() does so for the label text, the tab bar and the style sheet.
class TestFormEdidFrame : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;
    Ui_MainUI ui;

private slots:
    void initTestCase()
    {
        // Resources and fonts come before the form, so that its ":/images" paths and font requests
        // can be met while it is set up.
        initPlexaResources();
        installApplicationFonts();
        setUpMainForm(ui, &window);
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        // The class name is compared exactly in widgets(): a subclass of QFrame put in place of a
        // plain QFrame fails its row.
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        // A default QRect is invalid, which tells widgets() to skip the geometry check. The layout
        // places these three controls, so their position follows from it and not from the form.
        const QRect inLayout;
        QTest::newRow("previewDownloadFrame_2") << "previewDownloadFrame_2" << "QFrame" << "tab_7" << QRect(10, 10, 551, 40) << "" << "";
        QTest::newRow("layoutWidget_46") << "layoutWidget_46" << "QWidget" << "previewDownloadFrame_2" << QRect(10, 5, 531, 32) << "" << "";
        QTest::newRow("selectEDIDFromMonitor") << "selectEDIDFromMonitor" << "QComboBox" << "layoutWidget_46" << inLayout
            << "Select EDID From Display" << "Select an EDID from the sorvane device or a connected display.";
        QTest::newRow("downloadButtonMonitor") << "downloadButtonMonitor" << "QPushButton" << "layoutWidget_46" << inLayout
            << "Save As" << "Download selected EDID.";
        QTest::newRow("openEDIDFromMonitor") << "openEDIDFromMonitor" << "QPushButton" << "layoutWidget_46" << inLayout << "View" << "";
        // The label covers rows 5 to 25 and the panel below starts at row 27. stacking() relies on
        // that gap.
        QTest::newRow("loadedEDID") << "loadedEDID" << "QLabel" << "EDIDPlusTabs" << QRect(10, 5, 551, 21) << "" << "";
        // The panel and the buttons on it are siblings in EDIDPlusTabs, so all these rectangles
        // share one coordinate system. It spans columns 125 to 304, and Open, Save and Edit span
        // 130 to 299.
        QTest::newRow("topMenuFrame") << "topMenuFrame" << "QFrame" << "EDIDPlusTabs" << QRect(125, 27, 180, 47) << "" << "";
        QTest::newRow("newEDID") << "newEDID" << "QToolButton" << "EDIDPlusTabs" << QRect(10, 30, 50, 41) << "New" << "New EDID";
        QTest::newRow("showAsText") << "showAsText" << "QToolButton" << "EDIDPlusTabs" << QRect(69, 30, 50, 41) << "Details" << "View Details";
        QTest::newRow("openEDIDFromFile") << "openEDIDFromFile" << "QToolButton" << "EDIDPlusTabs" << QRect(130, 30, 50, 41) << "Open" << "Open EDID from File";
        QTest::newRow("saveEDID") << "saveEDID" << "QToolButton" << "EDIDPlusTabs" << QRect(190, 30, 50, 41) << "Save" << "Save";
        QTest::newRow("editEDID") << "editEDID" << "QToolButton" << "EDIDPlusTabs" << QRect(250, 30, 50, 41) << "Edit" << "Edit";
        QTest::newRow("saveToDevice") << "saveToDevice" << "QToolButton" << "EDIDPlusTabs" << QRect(340, 30, 50, 41) << "Upload\nTo\nDevice" << "Save";
        QTest::newRow("undoEDID") << "undoEDID" << "QToolButton" << "EDIDPlusTabs" << QRect(440, 30, 51, 41) << "Undo" << "Undo";
        QTest::newRow("undoEDIDAll") << "undoEDIDAll" << "QToolButton" << "EDIDPlusTabs" << QRect(500, 30, 51, 41) << "Undo All" << "Undo All";
        QTest::newRow("wizardBack") << "wizardBack" << "QPushButton" << "EDIDPlusTabs" << QRect(10, 710, 91, 30) << "Back" << "Back";
        // The page label ends at column 469 and Next begins at 470: they touch without
        // overlapping. Both are centred on the same height, 715 + 10 and 710 + 15.
        QTest::newRow("wizardPage") << "wizardPage" << "QLabel" << "EDIDPlusTabs" << QRect(400, 715, 70, 20) << "Page 1 of 7" << "";
        QTest::newRow("wizardNext") << "wizardNext" << "QPushButton" << "EDIDPlusTabs" << QRect(470, 710, 91, 30) << "Next" << "Next";
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        // The search goes through all levels below the window; the parent is checked on its own
        // further down, so a widget moved to another container is still found and then reported.
        auto* w = window.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(QString(w->metaObject()->className()), className);
        // The fetched variable hides the helper function of the same name, hence the leading
        // colons.
        QCOMPARE(::parentName(w), parentName);
        if (geometry.isValid())
            QCOMPARE(w->geometry(), geometry);
        // Stays empty for plain frames and containers, which matches the empty text in their rows.
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(w))
            shown = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            shown = b->text();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            shown = c->currentText();
        QCOMPARE(shown, text);
        QCOMPARE(w->toolTip(), toolTip);
        // A widget also counts as disabled when one of its ancestors is, so this covers the
        // containers too.
        QVERIFY(w->isEnabled());
    }

    // The tool bar: icons from the resource bundle at their natural size, caption under the icon.
    void toolButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("hPolicy");
        QTest::addColumn<int>("vPolicy");
        // This is the maximum width of a widget that was given no limit, so the two undo rows
        // assert that none is set.
        const int none = QWIDGETSIZE_MAX;
        // The policies travel as int columns, and toolButtons() casts the button's own values to
        // int to match.
        const int expanding = QSizePolicy::Expanding, preferred = QSizePolicy::Preferred, minimum = QSizePolicy::Minimum;
        QTest::newRow("newEDID") << "newEDID" << ":/images/Assets/EDID/BlankDocument.png" << false << 50 << expanding << expanding;
        QTest::newRow("showAsText") << "showAsText" << ":/images/Assets/EDID/ViewText.png" << true << 50 << minimum << expanding;
        QTest::newRow("openEDIDFromFile") << "openEDIDFromFile" << ":/images/Assets/EDID/DocumentOpen.png" << false << 50 << preferred << preferred;
        QTest::newRow("saveEDID") << "saveEDID" << ":/images/Assets/EDID/Save.png" << false << 50 << preferred << preferred;
        QTest::newRow("editEDID") << "editEDID" << ":/images/Assets/EDID/Edit.png" << false << 50 << preferred << preferred;
        // The empty icon path marks the button without a picture; toolButtons() then asks for a
        // null icon and stops there.
        QTest::newRow("saveToDevice") << "saveToDevice" << "" << false << 50 << preferred << preferred;
        QTest::newRow("undoEDID") << "undoEDID" << ":/images/Assets/LeftArrow.png" << false << none << preferred << preferred;
        QTest::newRow("undoEDIDAll") << "undoEDIDAll" << ":/images/Assets/UndoAll.png" << false << none << expanding << expanding;
    }

    void toolButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(bool, checkable);
        QFETCH(int, maxWidth);
        QFETCH(int, hPolicy);
        QFETCH(int, vPolicy);
        auto* b = window.findChild<QToolButton*>(name);
        QVERIFY(b);
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(b->isCheckable(), checkable);
        QVERIFY(!b->isChecked());
        QCOMPARE(b->maximumWidth(), maxWidth);
        QCOMPARE(int(b->sizePolicy().horizontalPolicy()), hPolicy);
        QCOMPARE(int(b->sizePolicy().verticalPolicy()), vPolicy);
        // Without a button group no button can uncheck another, so Details toggles on its own.
        QVERIFY(!b->group());
        if (icon.isEmpty()) {
            QVERIFY(b->icon().isNull());
            return;
        }
        // A path that does not exist would load as a null image and fail below as a puzzling size
        // mismatch; this names the path instead.
        QVERIFY2(QFile::exists(icon), qPrintable(icon + " is missing from the resource bundle"));
        const QImage expected(icon);
        // Exactly one size, equal to that of the picture, means the icon holds a single unscaled
        // pixmap.
        QCOMPARE(b->icon().availableSizes(), QList<QSize>{expected.size()});
        // Asking for the picture's own size avoids scaling, which would change pixels and break
        // the comparison.
        QCOMPARE(argb(b->icon().pixmap(expected.size()).toImage()), argb(expected));
    }

    void wizardArrows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("wizardBack") << "wizardBack" << ":/images/Assets/LeftArrow.png";
        QTest::newRow("wizardNext") << "wizardNext" << ":/images/Assets/RightArrow.png";
    }

    void wizardArrows()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        auto* b = window.findChild<QPushButton*>(name);
        QVERIFY(b);
        QVERIFY2(QFile::exists(icon), qPrintable(icon + " is missing from the resource bundle"));
        const QImage expected(icon);
        // The size is taken from the resource, so a replaced picture needs no change here as long
        // as the button uses the same path.
        QCOMPARE(argb(b->icon().pixmap(expected.size()).toImage()), argb(expected));
        QVERIFY(!b->isCheckable());
    }

    // The upload button carries a three-line caption and no picture.
    void uploadButton()
    {
        QCOMPARE(ui.saveToDevice->text().split(QLatin1Char('\n')), (QStringList{"Upload", "To", "Device"}));
        // The style is text under icon, so a zero icon size leaves the height to the three lines
        // of text.
        QCOMPARE(ui.saveToDevice->iconSize(), QSize(0, 0));
        QVERIFY(ui.saveToDevice->styleSheet().isEmpty());
    }

    void sourceStrip()
    {
        QCOMPARE(ui.horizontalLayout_12->parentWidget(), ui.layoutWidget_46);
        // Spacers count as layout items as well, so three means the strip holds these controls and
        // nothing between or after them.
        QCOMPARE(ui.horizontalLayout_12->count(), 3);
        QCOMPARE(ui.horizontalLayout_12->itemAt(0)->widget(), ui.selectEDIDFromMonitor);
        QCOMPARE(ui.horizontalLayout_12->itemAt(1)->widget(), ui.downloadButtonMonitor);
        QCOMPARE(ui.horizontalLayout_12->itemAt(2)->widget(), ui.openEDIDFromMonitor);
        QCOMPARE(ui.horizontalLayout_12->spacing(), 6);
        // Default margins are all zero: the strip is inset by the position of layoutWidget_46 in
        // its frame alone.
        QCOMPARE(ui.horizontalLayout_12->contentsMargins(), QMargins());
        QCOMPARE(ui.previewDownloadFrame_2->frameShape(), QFrame::StyledPanel);
        QCOMPARE(ui.previewDownloadFrame_2->frameShadow(), QFrame::Raised);
        QCOMPARE(ui.topMenuFrame->frameShape(), QFrame::StyledPanel);
        QCOMPARE(ui.topMenuFrame->frameShadow(), QFrame::Raised);

        // The sources found at run time are added after the one entry of the form.
        QCOMPARE(ui.selectEDIDFromMonitor->count(), 1);
        QCOMPARE(ui.selectEDIDFromMonitor->itemText(0), QStringLiteral("Select EDID From Display"));
        // An index of 0, not -1, means the prompt is what the box shows at first.
        QCOMPARE(ui.selectEDIDFromMonitor->currentIndex(), 0);
        QCOMPARE(ui.selectEDIDFromMonitor->minimumSize(), QSize(200, 30));
        QCOMPARE(ui.downloadButtonMonitor->minimumHeight(), 30);
        QCOMPARE(ui.openEDIDFromMonitor->minimumHeight(), 30);
        QCOMPARE(ui.openEDIDFromMonitor->maximumWidth(), 200);
    }

    void loadedEdidLabel()
    {
        // Holds only while no test leaves a caption behind; captionsFit() clears the one it sets.
        QVERIFY(ui.loadedEDID->text().isEmpty());
        QCOMPARE(ui.loadedEDID->alignment(), Qt::AlignCenter);
        QVERIFY(ui.loadedEDID->wordWrap());
        QCOMPARE(ui.loadedEDID->layoutDirection(), Qt::LeftToRight);
    }

    // The editor's panel lies behind Open, Save and Edit, round them, clear of the file caption
    // above them.
    void stacking()
    {
        for (QToolButton* b : {ui.openEDIDFromFile, ui.saveEDID, ui.editEDID}) {
            QVERIFY2(ui.topMenuFrame->geometry().contains(b->geometry()), qPrintable(b->objectName()));
            // childAt() returns the topmost child at a point. For Open that point is (154, 50),
            // which also lies inside the panel; with the panel raised it would be returned
            // instead, and would take the clicks.
            QCOMPARE(ui.EDIDPlusTabs->childAt(b->geometry().center()), b);
        }
        QVERIFY(!ui.topMenuFrame->geometry().intersects(ui.loadedEDID->geometry()));
    }

    // The frame as shown in the application style (the editor's pages are the editor tests'):
    // its captions fit, nothing overlaps and nothing is cut off.
    void captionsFit()
    {
        qApp->setStyleSheet(plexaStyleSheet());
        // With an empty style sheet the check would measure the default style and prove nothing
        // about the program's.
        QVERIFY(!qApp->styleSheet().isEmpty());
        // the program keeps the function tabs' own tab bar hidden, which gives the page its height
        ui.tabWidget->tabBar()->hide();
        // A failed check returns from the test early, so the undoing sits in a guard that runs on
        // every way out from here on.
        const auto restore = qScopeGuard([this] {
            window.hide();
            ui.tabWidget->tabBar()->show();
            qApp->setStyleSheet(QString());
        });
        // The label is empty in the form, so it needs a caption for the check to have something to
        // measure.
        ui.loadedEDID->setText(QStringLiteral("Viewing File: Velmo Display"));
        bringToFront(ui.tab_7);
        window.show();
        // Style and layout take full effect only once the window is really on screen, so measuring
        // waits for that.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settleLayouts(ui.tab_7);
        RenderExceptions exceptions = mainFormRenderExceptions();
        exceptions.skipped << QStringLiteral("managementTabs");
        const QStringList faults = renderFaults(ui.tab_7, exceptions);
        // The guard does not touch this text, so it is cleared before the verdict, which may end
        // the test.
        ui.loadedEDID->clear();
        VERIFY_RENDERS_CLEAN(faults);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
PLEXA_TEST_MAIN(TestFormEdidFrame)
#include "tst_form_edidframe.moc"
