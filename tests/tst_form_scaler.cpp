// The scaler pages of the main form (output, picture, adjust, system, test patterns, timings and
// the two-output scaler's controls): the widgets the scaler and converter controllers address,
// where they sit, their ranges and limits, the button groups, and how the pages look with the
// application style sheet.
#include "appfonts.h"
#include "plexatest.h"
#include "formtestutil.h"
#include "resources.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Pairs an object name with the exact class expected from the meta object. Layouts appear next to
// widgets because both are QObjects and can be looked up by name in the same way.
struct NamedClass
{
    const char* name;
    const char* className;
};

// One page of the tab widget with the named objects below it, at whatever depth. The table built
// from these drives objectNames, noStrayObjects and pagesRenderClean, so a widget added to the
// form needs an entry here or noStrayObjects fails.
struct PageObjects
{
    const char* page;
    QVector<NamedClass> objects;
};

// Every named widget and layout of the scaler pages, page by page, with its class.
const QVector<PageObjects> kPageObjects{
    {"outputTab",
     {{"verticalLayout_6", "QVBoxLayout"}, {"outputResolutionHeader", "QFrame"}, {"gridLayout_22", "QGridLayout"},
      {"outputResolutionLabel", "QLabel"}, {"scalerOutputRes", "QLineEdit"}, {"refreshOutput", "QPushButton"},
      {"outputResolutionFrame", "QFrame"}, {"colorSpaceLabel", "QLabel"}, {"colorSpaceFrame", "QFrame"},
      {"outputModeLabel", "QLabel"}, {"outputModeFrame", "QFrame"}, {"outputLockLabel", "QLabel"},
      {"outputLockFrame", "QFrame"}}},
    {"pictureTab",
     {{"gridLayout_14", "QGridLayout"}, {"refreshPicture", "QPushButton"}, {"label_34", "QLabel"},
      {"contrastText", "QLineEdit"}, {"contrastSlider", "QSlider"}, {"label_35", "QLabel"},
      {"brightnessText", "QLineEdit"}, {"brightnessSlider", "QSlider"}, {"label_36", "QLabel"},
      {"saturationText", "QLineEdit"}, {"saturationSlider", "QSlider"}, {"label_43", "QLabel"},
      {"hueText", "QLineEdit"}, {"hueSlider", "QSlider"}, {"label_45", "QLabel"}, {"sharpnessText", "QLineEdit"},
      {"sharpnessSlider", "QSlider"}, {"colorRangeLabel", "QLabel"}, {"colorRangeFrame", "QFrame"},
      {"colorTempLabel", "QLabel"}, {"colorTempFrame", "QFrame"}, {"colorBalanceLabel", "QLabel"},
      {"label_52", "QLabel"}, {"redText", "QLineEdit"}, {"redSlider", "QSlider"}, {"label_58", "QLabel"},
      {"greenText", "QLineEdit"}, {"greenSlider", "QSlider"}, {"label_53", "QLabel"}, {"blueText", "QLineEdit"},
      {"blueSlider", "QSlider"}, {"edgeEnhancementLabel", "QLabel"}, {"edgeEnhanceFrame", "QFrame"}}},
    {"adjustTab",
     {{"gridLayout_13", "QGridLayout"}, {"refreshAdjust", "QPushButton"}, {"label_62", "QLabel"},
      {"scanText", "QLineEdit"}, {"scanSlider", "QSlider"}, {"aspectRatioLabel", "QLabel"},
      {"aspectRatioFrame", "QFrame"}, {"mirrorLabel", "QLabel"}, {"mirrorFrame", "QFrame"},
      {"horizontalLayout_6", "QHBoxLayout"}, {"horizontalMirror", "QPushButton"},
      {"verticalMirror", "QPushButton"}, {"label_64", "QLabel"}, {"horizontalShiftText", "QLineEdit"},
      {"horizontalShiftSlider", "QSlider"}, {"label_63", "QLabel"}, {"verticalShiftText", "QLineEdit"},
      {"verticalShiftSlider", "QSlider"}, {"label_65", "QLabel"}, {"phaseAuto", "QPushButton"},
      {"phaseText", "QLineEdit"}, {"phaseSlider", "QSlider"}}},
    {"systemTab",
     {{"refreshSystem", "QPushButton"}, {"osdTimeoutButton", "QPushButton"}, {"osdTimeoutSpinBox", "QSpinBox"},
      {"label_106", "QLabel"}, {"label_101", "QLabel"}, {"label_102", "QLabel"}, {"displayNotify", "QPushButton"},
      {"scalerInputRes", "QLineEdit"}, {"label_103", "QLabel"}, {"inputselectframe", "QFrame"},
      {"inputselectlabel", "QLabel"}, {"scalerFactoryReset", "QPushButton"}, {"scalerReboot", "QPushButton"},
      {"scalerExportSettings", "QPushButton"}, {"scalerImportSettings", "QPushButton"},
      {"firmwareUpdateInstructions", "QLabel"}}},
    {"testPatternTab",
     {{"verticalLayout_8", "QVBoxLayout"}, {"refreshTestPatterns", "QPushButton"}, {"testPatternFrame", "QFrame"}}},
    {"timingTab",
     {{"verticalLayout_9", "QVBoxLayout"}, {"refreshTimings", "QPushButton"}, {"timingPresets", "QTabWidget"}}},
    {"scaler12controlsTab",
     {{"gridLayoutWidget_4", "QWidget"}, {"gridLayout_18", "QGridLayout"}, {"out1_2", "QLabel"},
      {"line_7", "QFrame"}, {"hDCPLabel_17", "QLabel"}, {"scaler12hdcp14", "QCheckBox"},
      {"scaler12hdcp22", "QCheckBox"}, {"label_95", "QLabel"}, {"out1_3", "QLabel"}, {"line_8", "QFrame"},
      {"hDCPLabel_18", "QLabel"}, {"scaler12o1bypass", "QPushButton"}, {"scaler12o1scale", "QPushButton"},
      {"hDCPLabel_20", "QLabel"}, {"scaler12o1color", "QCheckBox"}, {"label_87", "QLabel"}, {"label_94", "QLabel"},
      {"out1_10", "QLabel"}, {"line_12", "QFrame"}, {"hDCPLabel_46", "QLabel"},
      {"scaler12o2bypass", "QPushButton"}, {"scaler12o2scale", "QPushButton"}, {"hDCPLabel_45", "QLabel"},
      {"scaler12o2color", "QCheckBox"}, {"label_88", "QLabel"}}},
};

// The longest message the scaler controller puts into firmwareUpdateInstructions.
const char* const kBootLoaderMessage =
    "The firmware update process was started but did not run to completion. In order to return the unit to a "
    "functional state, try power cycling the unit. If you still get this message, please use the browse button "
    "above to select a valid firmware file and push the Update button to complete the update.";

// Tool tips that several widgets share are kept as constants so that the expected rows cannot
// drift apart. The phase tip, for example, is expected on the label, the Auto button, the number
// field and the slider.
const QString kOsdTip = QStringLiteral("Sets time-out delay. If off, the OSD will be displayed until manual exit.");
const QString kSourceTip = QStringLiteral("Displays current resolution of the Source device.");
const QString kScanTip = QStringLiteral("Adjusts the size of the output picture to compensate for display scan.");
const QString kMirrorTip = QStringLiteral("When set to on, the output image is flipped horizontally or vertically.");
const QString kPhaseTip = QStringLiteral("Sets horizontal synch pulse phase of output video.");
// The caption of label_87 and label_88, the notes beside the YUV 4:2:0 boxes of the two outputs.
const QString kOnlyAt4k = QStringLiteral("(Only applicable when input is 4k2k 50H/60Hz)");

// The page a widget or layout lives on: the nearest ancestor that is a page of ConfiguratorTabs.
QString pageOf(const QObject* o)
{
    // The argument must be a widget or a layout. A layout is not a widget, so the search starts
    // from the widget it is installed on; any other kind of object would make the second cast
    // return null and crash.
    const QWidget* w = qobject_cast<const QWidget*>(o);
    if (!w)
        w = qobject_cast<const QLayout*>(o)->parentWidget();
    // QTabWidget keeps its pages in an internal stacked widget, so a page is recognised by its
    // parent and grandparent. For scaler12hdcp14 the walk passes gridLayoutWidget_4 and stops at
    // scaler12controlsTab, whose parent is that stack. Checking the grandparent's name as well
    // keeps a page of a nested tab widget, such as timingPresets, from being taken for a page of
    // the form.
    for (; w; w = w->parentWidget()) {
        const QWidget* p = w->parentWidget();
        if (p && p->objectName() == QLatin1String("qt_tabwidget_stackedwidget")
            && p->parentWidget()->objectName() == QLatin1String("ConfiguratorTabs"))
            return w->objectName();
    }
    // Reached when the object lies outside the main tab widget. The empty result matches no page
    // name, so the comparison in objectNames fails instead of passing by accident.
    return QString();
}


// Labels and buttons have no common text accessor, so each is tried in turn. Frames, sliders, line
// edits and other widgets give an empty string, which is what their rows in widgets_data expect;
// the contents of a line edit are not looked at here.
QString caption(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return QString();
}

} // namespace

// Runs all checks against one form that is built once. Since the tests share its widgets, those
// that change a value, a check state, a text or the style sheet undo it through a scope guard,
// which also runs when a failed check returns early.
class TestFormScaler : public QObject
{
    Q_OBJECT

private:
    // Top of the widget tree that every lookup by name starts from. As a widget member it needs
    // the application object to exist before the test object is constructed.
    QMainWindow window;
    // Gives direct pointers to the form's objects. They are usable only after initTestCase has set
    // up the form.
    Ui_MainUI ui;

    // Searches the whole tree below the window by name and type. A widget of another class counts
    // as missing, so the result is null in both cases and callers must check it before use. The
    // check stays with the caller because QVERIFY returns from the function it stands in, which
    // only works in a void function.
    template <typename T>
    T* find(const QString& name)
    {
        auto* w = window.findChild<T*>(name);
        if (!w)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return w;
    }

    // The cell of a widget in the grid layout that manages it.
    static QList<int> cellOf(QGridLayout* grid, QWidget* w)
    {
        // The index is -1 for a widget this grid does not manage itself. The empty list returned
        // then differs from any four-number cell, so a misplaced widget shows up as an ordinary
        // comparison failure.
        const int index = grid->indexOf(w);
        if (index < 0)
            return {};
        // The order is row, column, row span, column span, the same as in gridCells_data. A cell
        // of {8, 0, 1, 3} is row 8 from column 0, one row high and three columns wide.
        int r, c, rs, cs;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        return {r, c, rs, cs};
    }

private slots:
    // Qt Test calls this once before the first test, so the pointers in ui and the names below the
    // window are available to all the tests that follow.
    void initTestCase()
    {
        initPlexaResources();
        installApplicationFonts();
        setUpMainForm(ui, &window);
    }

    // Every object name of the scaler pages exists once, with its class, on its page.
    void objectNames_data()
    {
        // The values streamed into a row must follow the order of these columns. C strings from
        // the table are stored as QString by the stream operator, so they match the column type.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("page");
        // Flattens the table to one row per object, tagged with the object's name, so a failure
        // names the widget and a single one can be run from the command line.
        for (const PageObjects& p : kPageObjects) {
            for (const NamedClass& o : p.objects)
                QTest::newRow(o.name) << o.name << o.className << p.page;
        }
    }

    void objectNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, page);
        // Collects every match instead of using find, which would return the first one and hide a
        // duplicate. Asking for QObject lets the same search cover widgets and layouts.
        const auto all = window.findChildren<QObject*>(name);
        // Also protects the lines below: a failed comparison returns here, so first() is not
        // called on an empty list.
        QCOMPARE(all.size(), 1);
        // Compares the name of the actual class, so a subclass of the expected type fails as well.
        QCOMPARE(QString(all.first()->metaObject()->className()), className);
        QCOMPARE(pageOf(all.first()), page);
    }

    // The pages hold nothing but the listed objects (and the unnamed internals of Qt's widgets).
    void noStrayObjects()
    {
        // The names of all pages go into one set. An object that sits on the wrong page therefore
        // passes here; objectNames catches that case by comparing the page.
        QSet<QString> listed;
        for (const PageObjects& p : kPageObjects)
            for (const NamedClass& o : p.objects)
                listed.insert(o.name);
        for (const PageObjects& p : kPageObjects) {
            auto* page = find<QWidget>(p.page);
            QVERIFY(page);
            // Without a name argument this returns all descendants, not just direct children, and
            // includes layouts and other objects that are not widgets.
            const auto all = page->findChildren<QObject*>();
            for (QObject* o : all) {
                // The parent is read without a null check in the condition below, which holds
                // because each object found is a descendant of the page and so has a parent.
                const QString n = o->objectName();
                // skip Qt's own parts, such as the scroll buttons of a tab bar
                if (n.isEmpty() || n.startsWith(QLatin1String("qt_"))
                    || o->parent()->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                QVERIFY2(listed.contains(n), qPrintable(QStringLiteral("%1 on %2").arg(n, p.page)));
            }
        }
    }

    // Widgets the controllers address: parent, fixed geometry, caption and tool tip.
    void widgets_data()
    {
        // The parent column holds the parent widget's object name. For a widget placed by a layout
        // that is the widget carrying the layout, not the layout itself, so horizontalMirror
        // expects mirrorFrame and not horizontalLayout_6.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        // A default rectangle is invalid and serves as the mark for widgets placed by a layout.
        // Their geometry depends on fonts, style and window size, so widgets() skips the
        // comparison for them.
        const QRect inLayout;
        // The widget name doubles as the row tag, so each widget can have just one row in this
        // table.
        auto row = [](const char* n, const char* parent, const QRect& r, const QString& text, const QString& tip) {
            QTest::newRow(n) << n << parent << r << text << tip;
        };
        // The header frame groups the label, the display and the Refresh button of the output
        // page, so these three have it as their parent while the other labels sit on the page
        // itself.
        row("outputResolutionHeader", "outputTab", inLayout, "", "");
        row("outputResolutionLabel", "outputResolutionHeader", inLayout, "Output Resolution", "Displays current output resolution.");
        row("scalerOutputRes", "outputResolutionHeader", inLayout, "", "Displays current output resolution.");
        row("refreshOutput", "outputResolutionHeader", inLayout, "Refresh", "");
        row("colorSpaceLabel", "outputTab", inLayout, "Output Color Space", "");
        row("outputModeLabel", "outputTab", inLayout, "Output Mode", "");
        row("outputLockLabel", "outputTab", inLayout, "Output Lock", "Sets the output signal lock mode.");

        // The sliders and number fields of this page have no rows here; their cells, ranges and
        // input limits are covered by gridCells, ranges and lineEdits.
        row("refreshPicture", "pictureTab", inLayout, "Refresh", "");
        row("colorRangeLabel", "pictureTab", inLayout, "Color Range", "Some displays only accept a limited color range.");
        row("colorRangeFrame", "pictureTab", inLayout, "", "Some displays only accept a limited color range.");
        row("colorTempLabel", "pictureTab", inLayout, "Color Temperature", "Set color temperature of output video.");
        row("colorTempFrame", "pictureTab", inLayout, "", "Set color temperature of output video.");
        row("colorBalanceLabel", "pictureTab", inLayout, "Color Balance", "Set red / green / blue color balance.");
        row("edgeEnhancementLabel", "pictureTab", inLayout, "Edge Enhancement",
            "Sets the picture edge enhancement (sharpness) threshold.");
        row("edgeEnhanceFrame", "pictureTab", inLayout, "", "Sets the picture edge enhancement (sharpness) threshold.");

        row("refreshAdjust", "adjustTab", inLayout, "Refresh", "");
        row("label_62", "adjustTab", inLayout, "Under/Over Scan", kScanTip);
        row("scanText", "adjustTab", inLayout, "", kScanTip);
        row("scanSlider", "adjustTab", inLayout, "", kScanTip);
        row("aspectRatioLabel", "adjustTab", inLayout, "Aspect Ratio", "Set output aspect ratio to match screen.");
        row("aspectRatioFrame", "adjustTab", inLayout, "", "Set output aspect ratio to match screen.");
        row("mirrorLabel", "adjustTab", inLayout, "Mirrors", kMirrorTip);
        // The frame carries no tip of its own; the label and both buttons inside the frame carry
        // the mirror tip.
        row("mirrorFrame", "adjustTab", inLayout, "", "");
        row("horizontalMirror", "mirrorFrame", inLayout, "Horizontal Mirror", kMirrorTip);
        row("verticalMirror", "mirrorFrame", inLayout, "Vertical Mirror", kMirrorTip);
        row("horizontalShiftText", "adjustTab", inLayout, "", "");
        row("verticalShiftText", "adjustTab", inLayout, "", "");
        row("label_65", "adjustTab", inLayout, "Phase", kPhaseTip);
        row("phaseAuto", "adjustTab", inLayout, "Auto", kPhaseTip);
        row("phaseText", "adjustTab", inLayout, "", kPhaseTip);
        row("phaseSlider", "adjustTab", inLayout, "", kPhaseTip);

        // The system page has no layout, so its widgets keep the rectangles given to them and
        // these can be compared exactly. The numbers are x, y, width and height relative to the
        // page: this button covers x from 460 up to 560.
        row("refreshSystem", "systemTab", QRect(460, 9, 100, 40), "Refresh", "");
        row("osdTimeoutButton", "systemTab", QRect(150, 10, 75, 40), "ON", kOsdTip);
        row("osdTimeoutSpinBox", "systemTab", QRect(240, 10, 51, 31), "", kOsdTip);
        row("label_106", "systemTab", QRect(300, 10, 51, 31), "seconds", kOsdTip);
        row("label_101", "systemTab", QRect(10, 15, 111, 31), "OSD Timeout", kOsdTip);
        row("label_102", "systemTab", QRect(10, 60, 101, 31), "Display Notify",
            "Display input/output resolution momentarily when source changes.");
        row("displayNotify", "systemTab", QRect(150, 60, 75, 40), "ON",
            "Display input/output resolution momentarily when source changes.");
        row("scalerInputRes", "systemTab", QRect(150, 109, 141, 31), "", kSourceTip);
        row("label_103", "systemTab", QRect(10, 110, 111, 21), "Input Resolution", kSourceTip);
        row("inputselectframe", "systemTab", QRect(150, 140, 281, 41), "", "");
        row("inputselectlabel", "systemTab", QRect(10, 150, 111, 21), "Input Select", kSourceTip);
        row("scalerFactoryReset", "systemTab", QRect(10, 190, 260, 41), "Factory Reset",
            "Resets all settings to factory default values.");
        row("scalerReboot", "systemTab", QRect(300, 190, 260, 41), "Reboot", "");
        row("scalerExportSettings", "systemTab", QRect(10, 250, 261, 41), "Export Settings To File",
            "Downloads all current settings to a file which can be used to restore a device.");
        row("scalerImportSettings", "systemTab", QRect(300, 250, 261, 41), "Import Settings From File",
            "Upload an exported file which can be used to restore settings on this device.");
        // wide enough for the recovery messages the scaler controller shows in it
        row("firmwareUpdateInstructions", "systemTab", QRect(9, 315, 552, 100), "", "");

        row("refreshTestPatterns", "testPatternTab", inLayout, "Refresh", "");
        row("testPatternFrame", "testPatternTab", inLayout, "", "");
        row("refreshTimings", "timingTab", inLayout, "Refresh", "");
        row("timingPresets", "timingTab", inLayout, "",
            "Sets each parameter and saves it to selected preset. See Manual for details.");

        // The container is placed by hand because its page has no layout, so it has a real
        // rectangle. Everything inside it is arranged by gridLayout_18 and is checked by cell
        // instead.
        row("gridLayoutWidget_4", "scaler12controlsTab", QRect(20, 20, 461, 261), "", "");
        row("out1_2", "gridLayoutWidget_4", inLayout, "Input", "");
        row("hDCPLabel_17", "gridLayoutWidget_4", inLayout, "HDCP", "");
        row("scaler12hdcp14", "gridLayoutWidget_4", inLayout, "Accept HDCP 1.4", "");
        row("scaler12hdcp22", "gridLayoutWidget_4", inLayout, "Accept HDCP 2.2", "");
        row("label_95", "gridLayoutWidget_4", inLayout, "", "");
        row("out1_3", "gridLayoutWidget_4", inLayout, "Output 1", "");
        row("hDCPLabel_18", "gridLayoutWidget_4", inLayout, "Resolution", "");
        row("scaler12o1bypass", "gridLayoutWidget_4", inLayout, "Bypass", "");
        row("scaler12o1scale", "gridLayoutWidget_4", inLayout, "Down-scale to 1080P", "");
        row("hDCPLabel_20", "gridLayoutWidget_4", inLayout, "Color Space", "");
        row("scaler12o1color", "gridLayoutWidget_4", inLayout, "Enable YUV 4:2:0", "");
        row("label_87", "gridLayoutWidget_4", inLayout, kOnlyAt4k, "");
        row("label_94", "gridLayoutWidget_4", inLayout, "", "");
        row("out1_10", "gridLayoutWidget_4", inLayout, "Output 2", "");
        row("hDCPLabel_46", "gridLayoutWidget_4", inLayout, "Resolution", "");
        row("scaler12o2bypass", "gridLayoutWidget_4", inLayout, "Bypass", "");
        row("scaler12o2scale", "gridLayoutWidget_4", inLayout, "Up-scale to 4K2K", "");
        row("hDCPLabel_45", "gridLayoutWidget_4", inLayout, "Color Space", "");
        row("scaler12o2color", "gridLayoutWidget_4", inLayout, "Enable YUV 4:2:0", "");
        row("label_88", "gridLayoutWidget_4", inLayout, kOnlyAt4k, "");
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        // Looked up as a plain QWidget so that one test serves frames, labels, buttons, fields and
        // sliders alike.
        auto* w = find<QWidget>(name);
        QVERIFY(w);
        QCOMPARE(parentName(w), parent);
        // Only rows with a real rectangle are compared; the invalid one stands for a widget whose
        // place belongs to a layout.
        if (geometry.isValid())
            QCOMPARE(w->geometry(), geometry);
        QCOMPARE(caption(w), text);
        QCOMPARE(w->toolTip(), toolTip);
    }

    // Cells of the grid layouts; the value rows keep label, number field and slider side by side.
    void gridCells_data()
    {
        // A cell is given as row, column, row span and column span, matching what cellOf returns.
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("cell");
        auto row = [](const char* grid, const char* n, QList<int> cell) {
            QTest::newRow(n) << grid << n << cell;
        };
        row("gridLayout_22", "outputResolutionLabel", {0, 1, 1, 1});
        row("gridLayout_22", "scalerOutputRes", {0, 2, 1, 1});
        row("gridLayout_22", "refreshOutput", {0, 3, 1, 1});

        row("gridLayout_14", "refreshPicture", {2, 2, 1, 1});
        // Pairs the first part of the widget names with a grid row. The jump from 7 to 13 leaves
        // rows 8 to 12 to the color range, color temperature and color balance entries listed
        // after the loop.
        const QList<QPair<const char*, int>> pictureRows{{"contrast", 3}, {"brightness", 4}, {"saturation", 5},
                                                         {"hue", 6},      {"sharpness", 7},  {"red", 13},
                                                         {"green", 14},   {"blue", 15}};
        // Runs parallel to pictureRows and is read with the same index, so both must keep the same
        // order and length. The label numbers do not follow the rows: red, green and blue use
        // label_52, label_58 and label_53.
        const char* const pictureLabels[] = {"label_34", "label_35", "label_36", "label_43",
                                             "label_45", "label_52", "label_58", "label_53"};
        // Each pass adds three rows, for the label in column 0, the field in column 1 and the
        // slider in column 2. With i = 5 these are label_52 at {13, 0, 1, 1}, redText at {13, 1,
        // 1, 1} and redSlider at {13, 2, 1, 1}.
        for (int i = 0; i < pictureRows.size(); ++i) {
            const int r = pictureRows[i].second;
            row("gridLayout_14", pictureLabels[i], {r, 0, 1, 1});
            const QString text = QString(pictureRows[i].first) + "Text", slider = QString(pictureRows[i].first) + "Slider";
            // These two rows bypass the helper because their names are built at run time. The tag
            // may come from a temporary since newRow makes its own copy of it.
            QTest::newRow(qPrintable(text)) << "gridLayout_14" << text << QList<int>{r, 1, 1, 1};
            QTest::newRow(qPrintable(slider)) << "gridLayout_14" << slider << QList<int>{r, 2, 1, 1};
        }
        // Headings and choice frames span all three columns, so they take the full width under the
        // label, field and slider rows.
        row("gridLayout_14", "colorRangeLabel", {8, 0, 1, 3});
        row("gridLayout_14", "colorRangeFrame", {9, 0, 1, 3});
        row("gridLayout_14", "colorTempLabel", {10, 0, 1, 3});
        row("gridLayout_14", "colorTempFrame", {11, 0, 1, 3});
        row("gridLayout_14", "colorBalanceLabel", {12, 0, 1, 3});
        row("gridLayout_14", "edgeEnhancementLabel", {16, 0, 1, 3});
        row("gridLayout_14", "edgeEnhanceFrame", {17, 0, 1, 3});

        // In this grid the field is in column 2 and the slider in column 4, since column 1 is
        // needed for the Auto button of the phase row. Headings and frames span columns 0 to 4.
        row("gridLayout_13", "refreshAdjust", {1, 4, 1, 1});
        row("gridLayout_13", "label_62", {2, 0, 1, 1});
        row("gridLayout_13", "scanText", {2, 2, 1, 1});
        row("gridLayout_13", "scanSlider", {2, 4, 1, 1});
        row("gridLayout_13", "aspectRatioLabel", {3, 0, 1, 5});
        row("gridLayout_13", "aspectRatioFrame", {4, 0, 1, 5});
        row("gridLayout_13", "mirrorLabel", {5, 0, 1, 5});
        row("gridLayout_13", "mirrorFrame", {6, 0, 1, 5});
        // The row numbers are absolute and have gaps, here from 6 to 9 and further down from 10 to
        // 12. Closing a gap in the form moves the later rows and breaks these expectations, even
        // if the page looks the same.
        row("gridLayout_13", "label_64", {9, 0, 1, 1});
        row("gridLayout_13", "horizontalShiftText", {9, 2, 1, 1});
        row("gridLayout_13", "horizontalShiftSlider", {9, 4, 1, 1});
        row("gridLayout_13", "label_63", {10, 0, 1, 1});
        row("gridLayout_13", "verticalShiftText", {10, 2, 1, 1});
        row("gridLayout_13", "verticalShiftSlider", {10, 4, 1, 1});
        row("gridLayout_13", "label_65", {12, 0, 1, 1});
        row("gridLayout_13", "phaseAuto", {12, 1, 1, 1});
        row("gridLayout_13", "phaseText", {12, 2, 1, 1});
        row("gridLayout_13", "phaseSlider", {12, 4, 1, 1});

        // The grid has three blocks that start at rows 0, 3 and 8, for the input and the two
        // outputs. Each starts with a heading in column 0 and a line across columns 1 and 2,
        // followed by the rows with the controls.
        row("gridLayout_18", "out1_2", {0, 0, 1, 1});
        row("gridLayout_18", "line_7", {0, 1, 1, 2});
        row("gridLayout_18", "hDCPLabel_17", {1, 0, 1, 1});
        row("gridLayout_18", "scaler12hdcp14", {1, 1, 1, 1});
        row("gridLayout_18", "scaler12hdcp22", {1, 2, 1, 1});
        row("gridLayout_18", "label_95", {2, 0, 1, 1});
        row("gridLayout_18", "out1_3", {3, 0, 1, 1});
        row("gridLayout_18", "line_8", {3, 1, 1, 2});
        row("gridLayout_18", "hDCPLabel_18", {4, 0, 1, 1});
        row("gridLayout_18", "scaler12o1bypass", {4, 1, 1, 1});
        row("gridLayout_18", "scaler12o1scale", {4, 2, 1, 1});
        row("gridLayout_18", "hDCPLabel_20", {6, 0, 1, 1});
        row("gridLayout_18", "scaler12o1color", {6, 1, 1, 1});
        row("gridLayout_18", "label_87", {6, 2, 1, 1});
        row("gridLayout_18", "label_94", {7, 0, 1, 1});
        row("gridLayout_18", "out1_10", {8, 0, 1, 1});
        row("gridLayout_18", "line_12", {8, 1, 1, 2});
        row("gridLayout_18", "hDCPLabel_46", {9, 0, 1, 1});
        row("gridLayout_18", "scaler12o2bypass", {9, 1, 1, 1});
        row("gridLayout_18", "scaler12o2scale", {9, 2, 1, 1});
        row("gridLayout_18", "hDCPLabel_45", {10, 0, 1, 1});
        row("gridLayout_18", "scaler12o2color", {10, 1, 1, 1});
        row("gridLayout_18", "label_88", {10, 2, 1, 1});
    }

    void gridCells()
    {
        QFETCH(QString, grid);
        QFETCH(QString, name);
        QFETCH(QList<int>, cell);
        // Works for layouts too, because a layout installed on a widget is a QObject child of it
        // and is found by name like any other.
        auto* layout = find<QGridLayout>(grid);
        auto* w = find<QWidget>(name);
        // Both pointers are needed by cellOf, which uses the grid without checking it.
        QVERIFY(layout && w);
        QCOMPARE(cellOf(layout, w), cell);
    }

    // Row and column layouts: which layout rules each page and the order of its items.
    void boxLayouts()
    {
        // layout() returns the layout installed on the widget itself. Comparing pointers shows
        // that the named layout really rules the page and is not merely nested somewhere inside
        // it.
        QCOMPARE(ui.outputTab->layout(), ui.verticalLayout_6);
        QCOMPARE(ui.pictureTab->layout(), ui.gridLayout_14);
        QCOMPARE(ui.adjustTab->layout(), ui.gridLayout_13);
        QCOMPARE(ui.testPatternTab->layout(), ui.verticalLayout_8);
        QCOMPARE(ui.timingTab->layout(), ui.verticalLayout_9);
        QCOMPARE(ui.outputResolutionHeader->layout(), ui.gridLayout_22);
        QCOMPARE(ui.mirrorFrame->layout(), ui.horizontalLayout_6);
        QCOMPARE(ui.gridLayoutWidget_4->layout(), ui.gridLayout_18);
        // The exact rectangles in widgets_data depend on these two pages having no layout; one
        // installed here would move the widgets on its own.
        QVERIFY(!ui.systemTab->layout());
        QVERIFY(!ui.scaler12controlsTab->layout());

        // Lists the widgets of a layout in item order. Spacers and nested layouts have no widget
        // and are passed over, so the test fixes the order of the widgets but not the spacing
        // between them.
        auto widgetsOf = [](QLayout* l) {
            QStringList names;
            for (int i = 0; i < l->count(); ++i) {
                if (QWidget* w = l->itemAt(i)->widget())
                    names << w->objectName();
            }
            return names;
        };
        QCOMPARE(widgetsOf(ui.verticalLayout_6),
                 (QStringList{"outputResolutionHeader", "outputResolutionFrame", "colorSpaceLabel", "colorSpaceFrame",
                              "outputModeLabel", "outputModeFrame", "outputLockLabel", "outputLockFrame"}));
        QCOMPARE(widgetsOf(ui.horizontalLayout_6), (QStringList{"horizontalMirror", "verticalMirror"}));
        QCOMPARE(widgetsOf(ui.verticalLayout_8), (QStringList{"refreshTestPatterns", "testPatternFrame"}));
        QCOMPARE(widgetsOf(ui.verticalLayout_9), (QStringList{"refreshTimings", "timingPresets"}));
    }

    // Slider and spin-box ranges: the ends are reachable and nothing lies beyond them.
    void ranges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        for (const char* n : {"contrastSlider", "brightnessSlider", "saturationSlider", "hueSlider",
                              "sharpnessSlider", "redSlider", "greenSlider", "blueSlider"})
            QTest::newRow(n) << n << 0 << 100;
        // Scan and shift run symmetrically around zero. Phase starts at 1, so zero is not a value
        // its slider can take.
        QTest::newRow("scanSlider") << "scanSlider" << -50 << 50;
        QTest::newRow("horizontalShiftSlider") << "horizontalShiftSlider" << -100 << 100;
        QTest::newRow("verticalShiftSlider") << "verticalShiftSlider" << -100 << 100;
        QTest::newRow("phaseSlider") << "phaseSlider" << 1 << 64;
        // The only spin box in the table; the part of ranges() that is meant for sliders skips it.
        QTest::newRow("osdTimeoutSpinBox") << "osdTimeoutSpinBox" << 5 << 60;
    }

    void ranges()
    {
        QFETCH(QString, name);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        // QSlider and QSpinBox share no base class with a value, so value, minimum and maximum are
        // reached through the property system, where both use the same names.
        auto* range = find<QWidget>(name);
        QVERIFY(range);
        const int before = range->property("value").toInt();
        // Puts the starting value back for the tests that follow, whichever of the checks below
        // ends the function.
        const auto restore = qScopeGuard([&] { range->setProperty("value", before); });
        QVERIFY(before >= minimum && before <= maximum);
        QCOMPARE(range->property("minimum").toInt(), minimum);
        QCOMPARE(range->property("maximum").toInt(), maximum);
        // Each pair is the value written and the value expected back. For the phase slider the
        // pairs are 1 to 1, 64 to 64, 0 to 1 and 65 to 64: a value outside the range is pulled to
        // the nearest end, not refused.
        for (const QPair<int, int>& set : {qMakePair(minimum, minimum), qMakePair(maximum, maximum),
                                           qMakePair(minimum - 1, minimum), qMakePair(maximum + 1, maximum)}) {
            range->setProperty("value", set.first);
            QCOMPARE(range->property("value").toInt(), set.second);
        }
        if (auto* slider = qobject_cast<QSlider*>(range)) {
            QCOMPARE(slider->orientation(), Qt::Horizontal);
            // With tracking on, valueChanged is emitted while the handle is being dragged and not
            // just on release, so a connected slot sees the intermediate values.
            QVERIFY(slider->hasTracking());
            // Only the contrast slider has an interval set; zero is Qt's default for the others.
            QCOMPARE(slider->tickInterval(), name == QLatin1String("contrastSlider") ? 2 : 0);
        }
    }

    // Number fields beside the sliders and the two read-only resolution displays.
    void lineEdits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("digitsHint");
        // Three characters are enough for 100, the upper end of the sliders these fields stand
        // beside.
        for (const char* n : {"contrastText", "brightnessText", "saturationText", "hueText", "sharpnessText",
                              "redText", "greenText", "blueText"})
            QTest::newRow(n) << n << true << 3 << true;
        // signed values: no digits-only hint, Qt's default length
        for (const char* n : {"scanText", "horizontalShiftText", "verticalShiftText", "phaseText"})
            QTest::newRow(n) << n << true << 32767 << false;
        // Both displays are expected to be disabled, which is what keeps the user from typing into
        // them; the read-only flag stays off.
        QTest::newRow("scalerOutputRes") << "scalerOutputRes" << false << 32767 << false;
        QTest::newRow("scalerInputRes") << "scalerInputRes" << false << 32767 << false;
    }

    void lineEdits()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(int, maxLength);
        QFETCH(bool, digitsHint);
        auto* e = find<QLineEdit>(name);
        QVERIFY(e);
        QCOMPARE(e->isEnabled(), enabled);
        QCOMPARE(e->maxLength(), maxLength);
        // Masks out the single flag, so other input hints on the field do not affect the result.
        QCOMPARE(bool(e->inputMethodHints() & Qt::ImhDigitsOnly), digitsHint);
        // Nothing in the fields themselves enforces a number or a range. Code that reads them can
        // meet a lone minus sign, letters or a value outside the slider's range.
        QVERIFY(!e->validator());
        QVERIFY(!e->isReadOnly());
        // The typing check below compares the whole text, so it relies on the field being empty at
        // this point.
        QVERIFY(e->text().isEmpty());
        const auto restore = qScopeGuard([e] { e->clear(); });
        // The text starts with a character that is no digit and is longer than three characters,
        // so it tries the digits hint and the length limit in one go. The events go straight to
        // the field, so the window need not be shown.
        QTest::keyClicks(e, "-1234");
        if (!enabled)
            QVERIFY(e->text().isEmpty()); // a disabled display ignores typing
        else if (maxLength == 3)
            QCOMPARE(e->text(), QStringLiteral("-12")); // a hint, not a validator: the fourth character is refused
        else
            QCOMPARE(e->text(), QStringLiteral("-1234"));
    }

    // Every button of the pages starts unchecked and enabled; the switches are checkable.
    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checkable");
        // Includes the check boxes, which are checkable by nature, along with the push buttons
        // that act as switches or choices.
        for (const char* n : {"horizontalMirror", "verticalMirror", "phaseAuto", "osdTimeoutButton", "displayNotify",
                              "scaler12o1bypass", "scaler12o1scale", "scaler12o2bypass", "scaler12o2scale",
                              "scaler12hdcp14", "scaler12hdcp22", "scaler12o1color", "scaler12o2color"})
            QTest::newRow(n) << n << true;
        for (const char* n : {"refreshOutput", "refreshPicture", "refreshAdjust", "refreshSystem",
                              "refreshTestPatterns", "refreshTimings", "scalerFactoryReset", "scalerReboot",
                              "scalerExportSettings", "scalerImportSettings"})
            QTest::newRow(n) << n << false;
    }

    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(bool, checkable);
        // The common base class covers push buttons and check boxes.
        auto* b = find<QAbstractButton>(name);
        QVERIFY(b);
        QCOMPARE(b->isCheckable(), checkable);
        QVERIFY(!b->isChecked());
        QVERIFY(b->isEnabled());
        // Check boxes are left out of the direction check. Among the refresh buttons refreshOutput
        // is the exception: it sits in the header frame and runs left to right.
        if (qobject_cast<QPushButton*>(b)) {
            // the page Refresh buttons run right to left, the others left to right
            const bool refresh = name.startsWith(QLatin1String("refresh")) && name != QLatin1String("refreshOutput");
            QCOMPARE(b->layoutDirection(), refresh ? Qt::RightToLeft : Qt::LeftToRight);
        }
    }

    // The two-output scaler's groups: automatic ids in adding order, parent the window.
    void buttonGroups_data()
    {
        // The buttons are listed in the order of their ids and not as they appear on the page.
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("exclusive");
        QTest::addColumn<QStringList>("buttons");
        // This group is not exclusive, so it merely collects the four check boxes. The other two
        // each hold the pair of resolution buttons of one output, where one choice replaces the
        // other.
        QTest::newRow("scaler12controls") << "scaler12controls" << false
            << QStringList{"scaler12o2color", "scaler12hdcp22", "scaler12o1color", "scaler12hdcp14"};
        QTest::newRow("scaler12o1res") << "scaler12o1res" << true
                                       << QStringList{"scaler12o1scale", "scaler12o1bypass"};
        QTest::newRow("scaler12o2res") << "scaler12o2res" << true
                                       << QStringList{"scaler12o2scale", "scaler12o2bypass"};
    }

    void buttonGroups()
    {
        QFETCH(QString, group);
        QFETCH(bool, exclusive);
        QFETCH(QStringList, buttons);
        // Button groups are neither widgets nor layouts and belong to the window instead of a
        // page, which is why they are missing from the object table and do not disturb
        // noStrayObjects.
        auto* g = window.findChild<QButtonGroup*>(group);
        QVERIFY(g);
        QCOMPARE(g->parent(), &window);
        QCOMPARE(g->exclusive(), exclusive);
        // Compares the counts first, since the loop below walks the expected names and would not
        // notice an extra button.
        QCOMPARE(g->buttons().size(), buttons.size());
        for (int i = 0; i < buttons.size(); ++i) {
            // QButtonGroup hands out automatic ids from -2 downwards, as -1 means no button. In
            // scaler12controls, scaler12o2color has -2 and scaler12hdcp14, the fourth one added,
            // has -5. Adding the buttons in another order or with explicit ids changes this
            // mapping.
            QAbstractButton* b = g->button(-2 - i);
            QVERIFY2(b, qPrintable(QString::number(-2 - i)));
            QCOMPARE(b->objectName(), buttons.at(i));
            QCOMPARE(b->group(), g);
        }
    }

    // Both HDCP versions can be accepted together, and both outputs can use YUV 4:2:0;
    // the two resolution buttons of one output exclude each other, across outputs they do not.
    void groupBehaviour()
    {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // switched off while the buttons are cleared and then set back to what it was. Without
        // this the resolution choices would stay checked for later tests.
        const auto restore = qScopeGuard([this] {
            for (QButtonGroup* g : {ui.scaler12controls, ui.scaler12o1res, ui.scaler12o2res}) {
                const bool exclusive = g->exclusive();
                g->setExclusive(false);
                for (QAbstractButton* b : g->buttons())
                    b->setChecked(false);
                g->setExclusive(exclusive);
            }
        });
        // click() toggles the button and emits its signals as a press by the user would, and it
        // takes the group's exclusivity into account.
        ui.scaler12hdcp14->click();
        ui.scaler12hdcp22->click();
        ui.scaler12o1color->click();
        ui.scaler12o2color->click();
        for (QAbstractButton* b : ui.scaler12controls->buttons())
            QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
        // A second click switches off this box alone; its neighbour in the same group must keep
        // its state.
        ui.scaler12hdcp22->click();
        QVERIFY(!ui.scaler12hdcp22->isChecked());
        QVERIFY(ui.scaler12hdcp14->isChecked());

        // Picks one choice in each output's group, so that the next click can show that a change
        // on output 1 leaves output 2 alone.
        ui.scaler12o1bypass->click();
        ui.scaler12o2scale->click();
        QVERIFY(ui.scaler12o1bypass->isChecked());
        QVERIFY(ui.scaler12o2scale->isChecked());
        ui.scaler12o1scale->click();
        QVERIFY(ui.scaler12o1scale->isChecked());
        QVERIFY(!ui.scaler12o1bypass->isChecked());
        QVERIFY(ui.scaler12o2scale->isChecked());
        // a checked choice stays checked when clicked again
        ui.scaler12o1scale->click();
        QVERIFY(ui.scaler12o1scale->isChecked());
        QCOMPARE(ui.scaler12o1res->checkedButton(), ui.scaler12o1scale);
    }

    // The controllers build the choices; the form leaves these empty.
    void placeholdersStartEmpty()
    {
        // children() also returns layouts, so an empty list rules out leftover widgets and layouts
        // alike. The header and mirror frames are not in this list because the form does fill
        // them.
        for (QFrame* f : {ui.outputResolutionFrame, ui.colorSpaceFrame, ui.outputModeFrame, ui.outputLockFrame,
                          ui.colorRangeFrame, ui.colorTempFrame, ui.edgeEnhanceFrame, ui.aspectRatioFrame,
                          ui.inputselectframe, ui.testPatternFrame}) {
            QVERIFY2(f->children().isEmpty(), qPrintable(f->objectName()));
            QVERIFY(!f->layout());
        }
        // Counts the tabs instead of the children, because a tab widget has internal children even
        // when it has no page.
        QCOMPARE(ui.timingPresets->count(), 0);
        QVERIFY(ui.firmwareUpdateInstructions->text().isEmpty());
        // Word wrap is what lets instructionsHoldTheMessages ask for a height at a given width;
        // without it a long message would run on in a single line.
        QVERIFY(ui.firmwareUpdateInstructions->wordWrap());
    }

    // Checks the look that is set on the widgets themselves, without the application style sheet:
    // bold headings, sunken separator lines and frames without a border.
    void fontsAndLines()
    {
        for (QLabel* l : {ui.out1_2, ui.out1_3, ui.out1_10})
            QVERIFY2(l->font().bold(), qPrintable(l->objectName()));
        // A plain label from the same grid as a counter-check, so that a bold font set on the
        // container would not pass for bold headings.
        QVERIFY(!ui.label_87->font().bold());
        for (QFrame* line : {ui.line_7, ui.line_8, ui.line_12}) {
            QCOMPARE(line->frameShape(), QFrame::HLine);
            QCOMPARE(line->frameShadow(), QFrame::Sunken);
        }
        for (QFrame* f : {ui.outputResolutionHeader, ui.mirrorFrame, ui.testPatternFrame, ui.inputselectframe})
            QCOMPARE(f->frameShape(), QFrame::NoFrame);
    }

    // Shown with the application style sheet, in the size the window gives them: every caption
    // fits its widget, no widgets overlap, and nothing leaves its parent.
    void pagesRenderClean_data()
    {
        // One row per page, so each page is shown and judged by itself and a failure names the
        // page.
        QTest::addColumn<QString>("page");
        for (const PageObjects& p : kPageObjects)
            QTest::newRow(p.page) << p.page;
    }

    void pagesRenderClean()
    {
        QFETCH(QString, page);
        auto* root = find<QWidget>(page);
        QVERIFY(root);
        // The style sheet belongs to the application and would restyle the widgets in later tests
        // too, so the guard below removes it and hides the window again.
        qApp->setStyleSheet(plexaStyleSheet());
        QVERIFY(!qApp->styleSheet().isEmpty());
        const auto restore = qScopeGuard([this] {
            window.hide();
            qApp->setStyleSheet(QString());
        });
        // The page is chosen before the window is shown, so it is the one laid out and painted
        // from the start.
        bringToFront(root);
        window.show();
        // Showing a window is asynchronous. Waiting until it is exposed, and then settling the
        // layouts, ensures that the geometry examined below is the final one.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settleLayouts(root);
        // A tab page is visible only while it is the current one, so this fails if another page is
        // in front and the check below would be looking at a hidden page.
        QVERIFY(root->isVisible());
        VERIFY_RENDERS_CLEAN(renderFaults(root, mainFormRenderExceptions()));
    }

    // The recovery messages of the scaler controller wrap inside the instructions label.
    void instructionsHoldTheMessages()
    {
        // Must be in place before anything is measured, because a style sheet can change the font
        // and padding of the label and with them the height the text needs.
        qApp->setStyleSheet(plexaStyleSheet());
        const auto restore = qScopeGuard([this] {
            ui.firmwareUpdateInstructions->clear();
            qApp->setStyleSheet(QString());
        });
        // The label has a fixed rectangle on the system page, 552 wide and 100 high according to
        // widgets_data, so it cannot grow with its text.
        QLabel* l = ui.firmwareUpdateInstructions;
        l->setText(QString::fromLatin1(kBootLoaderMessage));
        // This test does not show the window, and a widget normally gets its final style when it
        // is first shown. Polishing it here makes the measurement use the style sheet's font.
        l->ensurePolished();
        // Compares the height the wrapped text needs at the label's width with the height there
        // is. On failure the needed height is printed, which tells how much taller the label would
        // have to be.
        QVERIFY2(l->heightForWidth(l->width()) <= l->height(),
                 qPrintable(QString::number(l->heightForWidth(l->width()))));
    }
};

// The class is declared in a source file, so the moc output is included below, after the full
// class definition it refers to.
PLEXA_TEST_MAIN(TestFormScaler)
#include "tst_form_scaler.moc"
