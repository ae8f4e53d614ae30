// The first EDID editor pages of the Manage EDID tab ("EDID Type", "General", "Timings", the two
// colour sub-pages and "Audio"): every object the EDID editor and the style sheet address by name,
// the editor's exclusive button groups, the item lists whose indexes the editor reads, and how the
// pages look in the application style.
#include "appfonts.h"
#include "formtestutil.h"
#include "plexatest.h"
#include "resources.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Every object of these pages, with its class and the page that holds it (button groups belong
// to the window).
struct NamedObject
{
    // Object name as the form sets it. It is the search key and the row tag in objectNames and an
    // entry of the listed set in nothingUnnamed; objectNames expects exactly one object of that
    // name in the whole window.
    const char* name;
    // Compared with the class name from the meta-object, which names the object's own class and
    // not a base: an entry "QFrame" does not accept a QLabel, although a QLabel is a QFrame.
    const char* className;
    // Name of the page widget, which need not be the direct parent. dpRadio, for example, is
    // listed under edidType although its parent is layoutWidget_2, inside digitalFrame. The direct
    // parent is checked by widgets(). An empty string marks a button group, whose parent must be
    // the window.
    const char* page;
};

// Read in two directions: objectNames asks that each entry exists, and nothingUnnamed asks that
// each named widget or layout on the pages has an entry. A new object on one of these pages
// therefore needs a row here, and an object taken off the form needs its row removed. The page
// widgets themselves are not entries, because a search below a page does not return the page.
// Layouts are listed under the page that holds the widget they are installed on.
const NamedObject kObjects[] = {
    {"edidTypeLabel", "QLabel", "edidType"},
    {"digitalRadio", "QPushButton", "edidType"},
    {"videoInterfaceGroup", "QButtonGroup", ""},
    {"digitalFrame", "QGroupBox", "edidType"},
    {"dpRadio", "QPushButton", "edidType"},
    {"horizontalLayout_2", "QHBoxLayout", "edidType"},
    {"digitalVideoInterfaceGroup", "QButtonGroup", ""},
    {"hdmiRadio", "QPushButton", "edidType"},
    {"dviRadio", "QPushButton", "edidType"},
    {"analogRadio", "QPushButton", "edidType"},
    {"analogFrame", "QGroupBox", "edidType"},
    {"gridLayout_3", "QGridLayout", "edidType"},
    {"edidSizeBox", "QGroupBox", "edidType"},
    {"edidSizeLabel", "QLabel", "edidType"},
    {"layoutWidget_2", "QWidget", "edidType"},
    {"signalLevelStdLabel", "QLabel", "edidType"},
    {"syncTypeLabel", "QLabel", "edidType"},
    {"signalLevel1", "QPushButton", "edidType"},
    {"signalLevelGroup", "QButtonGroup", ""},
    {"signalLevel2", "QPushButton", "edidType"},
    {"signalLevel3", "QPushButton", "edidType"},
    {"signalLevel4", "QPushButton", "edidType"},
    {"separateSync", "QPushButton", "edidType"},
    {"compositeSyncHoriz", "QPushButton", "edidType"},
    {"compositeSyncGreen", "QPushButton", "edidType"},
    {"videoSetupLabel", "QLabel", "edidType"},
    {"serrationsLabel", "QLabel", "edidType"},
    {"videoSetup1", "QPushButton", "edidType"},
    {"videoSetupGroup", "QButtonGroup", ""},
    {"videoSetup2", "QPushButton", "edidType"},
    {"serrationVertSync", "QPushButton", "edidType"},
    {"layoutWidget3", "QWidget", "edidType"},
    {"horizontalLayout_3", "QHBoxLayout", "edidType"},
    {"edidSize128", "QPushButton", "edidType"},
    {"edidSizeGroup", "QButtonGroup", ""},
    {"edidSize256", "QPushButton", "edidType"},
    {"generalLabel", "QLabel", "general"},
    {"layoutWidget_6", "QWidget", "general"},
    {"horizontalLayout_15", "QHBoxLayout", "general"},
    {"label_47", "QLabel", "general"},
    {"monitorName", "QLineEdit", "general"},
    {"featureSupportLabel", "QLabel", "general"},
    {"featureSupportBox", "QGroupBox", "general"},
    {"imageSizeLabel", "QLabel", "general"},
    {"imageSizeBox", "QGroupBox", "general"},
    {"layoutWidget_3", "QWidget", "general"},
    {"verticalLayout_7", "QVBoxLayout", "general"},
    {"standbyMode", "QPushButton", "general"},
    {"suspendMode", "QPushButton", "general"},
    {"activeOff", "QPushButton", "general"},
    {"underscan", "QPushButton", "general"},
    {"layoutWidget4", "QWidget", "general"},
    {"gridLayout_5", "QGridLayout", "general"},
    {"label_9", "QLabel", "general"},
    {"displaySize", "QLineEdit", "general"},
    {"label_20", "QLabel", "general"},
    {"label_21", "QLabel", "general"},
    {"aspectRatio", "QComboBox", "general"},
    {"layoutWidget_5", "QWidget", "general"},
    {"horizontalLayout_4", "QHBoxLayout", "general"},
    {"hdmiImageSizeLabel", "QLabel", "general"},
    {"hdmiImageSize", "QComboBox", "general"},
    {"timingsLabel", "QLabel", "timings"},
    {"filterLabel", "QLabel", "timings"},
    {"filterTimingBox", "QGroupBox", "timings"},
    {"selectTimingLabel", "QLabel", "timings"},
    {"selectTimingBox", "QGroupBox", "timings"},
    {"timingTable", "QTableView", "timings"},
    {"moveTimingUp", "QPushButton", "timings"},
    {"moveTimingDown", "QPushButton", "timings"},
    {"editTiming", "QPushButton", "timings"},
    {"removeTiming", "QPushButton", "timings"},
    {"clearTimingTable", "QPushButton", "timings"},
    {"layoutWidget_7", "QWidget", "timings"},
    {"horizontalLayout_10", "QHBoxLayout", "timings"},
    {"preferredTimingKey", "QWidget", "timings"},
    {"label_44", "QLabel", "timings"},
    {"layoutWidget_12", "QWidget", "timings"},
    {"gridLayout_11", "QGridLayout", "timings"},
    {"label_28", "QLabel", "timings"},
    {"horizontalPixels", "QComboBox", "timings"},
    {"label_31", "QLabel", "timings"},
    {"verticalLines", "QComboBox", "timings"},
    {"label_32", "QLabel", "timings"},
    {"refreshRate", "QComboBox", "timings"},
    {"label_78", "QLabel", "timings"},
    {"scanType", "QComboBox", "timings"},
    {"timingDropdown", "QComboBox", "timings"},
    {"label_60", "QLabel", "timings"},
    {"createYourOwnTiming", "QPushButton", "timings"},
    {"colorLabel", "QLabel", "tab"},
    {"digitalColorLabel", "QLabel", "tab"},
    {"digitalColorBox", "QGroupBox", "tab"},
    {"analogColorLabel", "QLabel", "tab"},
    {"analogColorBox", "QGroupBox", "tab"},
    {"hdmiColorLabel", "QLabel", "tab"},
    {"hdmiColorBox", "QGroupBox", "tab"},
    {"label_23", "QLabel", "tab"},
    {"layoutWidget_10", "QWidget", "tab"},
    {"verticalLayout_2", "QVBoxLayout", "tab"},
    {"rgb444Checkbox", "QPushButton", "tab"},
    {"ycbcr444Checkbox", "QPushButton", "tab"},
    {"ycbcr422Checkbox", "QPushButton", "tab"},
    {"colorBitDepthFrame", "QFrame", "tab"},
    {"label_24", "QLabel", "tab"},
    {"layoutWidget_13", "QWidget", "tab"},
    {"verticalLayout", "QVBoxLayout", "tab"},
    {"colorBitDepthGroup", "QButtonGroup", ""},
    {"eightBitsPPC", "QPushButton", "tab"},
    {"tenBitsPPC", "QPushButton", "tab"},
    {"twelveBitsPPC", "QPushButton", "tab"},
    {"fourteenBitsPPC", "QPushButton", "tab"},
    {"sixteenBitsPPC", "QPushButton", "tab"},
    {"label_22", "QLabel", "tab"},
    {"layoutWidget_16", "QWidget", "tab"},
    {"verticalLayout_3", "QVBoxLayout", "tab"},
    {"vgaDisplayColorGroup", "QButtonGroup", ""},
    {"monochromeGrayscale", "QPushButton", "tab"},
    {"rgbColor", "QPushButton", "tab"},
    {"nonrgbColor", "QPushButton", "tab"},
    {"undefinedColor", "QPushButton", "tab"},
    {"layoutWidget_14", "QWidget", "tab"},
    {"verticalLayout_5", "QVBoxLayout", "tab"},
    {"hdmi48bitspixel", "QPushButton", "tab"},
    {"hdmi36bitspixel", "QPushButton", "tab"},
    {"hdmi30bitspixel", "QPushButton", "tab"},
    {"hdmiYCrCb444", "QPushButton", "tab"},
    {"combohdmi48bitspixel", "QComboBox", "tab"},
    {"combohdmi36bitspixel", "QComboBox", "tab"},
    {"combohdmi30bitspixel", "QComboBox", "tab"},
    {"layoutWidget_15", "QWidget", "tab"},
    {"gridLayout_12", "QGridLayout", "tab"},
    {"label_46", "QLabel", "tab"},
    {"maxTMDSClockAuto", "QPushButton", "tab"},
    {"tmdsClockGroup", "QButtonGroup", ""},
    {"maxTMDSClockManual", "QPushButton", "tab"},
    {"maxTMDSClock", "QLineEdit", "tab"},
    {"label_49", "QLabel", "tab"},
    {"chromaticityLabel", "QLabel", "tab_2"},
    {"chromaticityBox", "QGroupBox", "tab_2"},
    {"chromaticityDropdown", "QComboBox", "tab_2"},
    {"layoutWidget_8", "QWidget", "tab_2"},
    {"gridLayout_7", "QGridLayout", "tab_2"},
    {"label_37", "QLabel", "tab_2"},
    {"label_38", "QLabel", "tab_2"},
    {"label_39", "QLabel", "tab_2"},
    {"label_40", "QLabel", "tab_2"},
    {"label_41", "QLabel", "tab_2"},
    {"label_42", "QLabel", "tab_2"},
    {"redX", "QLineEdit", "tab_2"},
    {"redY", "QLineEdit", "tab_2"},
    {"greenX", "QLineEdit", "tab_2"},
    {"greenY", "QLineEdit", "tab_2"},
    {"blueX", "QLineEdit", "tab_2"},
    {"blueY", "QLineEdit", "tab_2"},
    {"whiteX", "QLineEdit", "tab_2"},
    {"whiteY", "QLineEdit", "tab_2"},
    {"storeChromaticity", "QPushButton", "tab_2"},
    {"removeChromaticity", "QPushButton", "tab_2"},
    {"colorimetryLabel", "QLabel", "tab_2"},
    {"chromaticityBox_2", "QGroupBox", "tab_2"},
    {"verticalLayoutWidget", "QWidget", "tab_2"},
    {"verticalLayout_11", "QVBoxLayout", "tab_2"},
    {"colorimetry0", "QCheckBox", "tab_2"},
    {"colorimetry1", "QCheckBox", "tab_2"},
    {"colorimetry2", "QCheckBox", "tab_2"},
    {"colorimetry3", "QCheckBox", "tab_2"},
    {"colorimetry4", "QCheckBox", "tab_2"},
    {"colorimetry5", "QCheckBox", "tab_2"},
    {"colorimetry6", "QCheckBox", "tab_2"},
    {"colorimetry7", "QCheckBox", "tab_2"},
    {"colorimetry8", "QCheckBox", "tab_2"},
    {"audioLabel", "QLabel", "audioFormat"},
    {"basicAudio", "QPushButton", "audioFormat"},
    {"audioLatencyFrame", "QFrame", "audioFormat"},
    {"audioFormatFrame", "QFrame", "audioFormat"},
    {"layoutWidget_11", "QWidget", "audioFormat"},
    {"gridLayout_10", "QGridLayout", "audioFormat"},
    {"label_59", "QLabel", "audioFormat"},
    {"interlacedLatencyLabel_2", "QLabel", "audioFormat"},
    {"label_67", "QLabel", "audioFormat"},
    {"latencyProgressiveAudio", "QLineEdit", "audioFormat"},
    {"latencyInterlacedAudio", "QLineEdit", "audioFormat"},
    {"speakerAllocLabel", "QLabel", "audioFormat"},
    {"speakerAllocBox", "QGroupBox", "audioFormat"},
    {"speakerFLH", "QPushButton", "audioFormat"},
    {"speakerFCH", "QPushButton", "audioFormat"},
    {"speakerFRH", "QPushButton", "audioFormat"},
    {"speakerFLW", "QPushButton", "audioFormat"},
    {"speakerFL", "QPushButton", "audioFormat"},
    {"speakerFLC", "QPushButton", "audioFormat"},
    {"speakerFC", "QPushButton", "audioFormat"},
    {"speakerFRC", "QPushButton", "audioFormat"},
    {"speakerFR", "QPushButton", "audioFormat"},
    {"speakerFRW", "QPushButton", "audioFormat"},
    {"speakerLFE", "QPushButton", "audioFormat"},
    {"speakerTC", "QPushButton", "audioFormat"},
    {"speakerRL", "QPushButton", "audioFormat"},
    {"speakerRLC", "QPushButton", "audioFormat"},
    {"speakerRC", "QPushButton", "audioFormat"},
    {"speakerRRC", "QPushButton", "audioFormat"},
    {"speakerRR", "QPushButton", "audioFormat"},
    {"line_3", "QFrame", "audioFormat"},
    {"selectAudioLabel", "QLabel", "audioFormat"},
    {"selectAudioBox", "QGroupBox", "audioFormat"},
    {"audioDropdown", "QComboBox", "audioFormat"},
    {"label_25", "QLabel", "audioFormat"},
    {"createYourOwnAudioFormat", "QPushButton", "audioFormat"},
    {"layoutWidget5", "QWidget", "audioFormat"},
    {"gridLayout_24", "QGridLayout", "audioFormat"},
    {"audioTable", "QTableView", "audioFormat"},
    {"moveAudioUp", "QPushButton", "audioFormat"},
    {"moveAudioDown", "QPushButton", "audioFormat"},
    {"editAudio", "QPushButton", "audioFormat"},
    {"removeAudio", "QPushButton", "audioFormat"},
    {"clearAudioTable", "QPushButton", "audioFormat"},
};

// Drives the sweeps over whole pages: unnamed objects, initial choices, button heights, group box
// titles and the two render checks. A page left out here is still covered by the tables of named
// widgets, but drops out of those sweeps.
const QStringList kPages{"edidType", "general", "timings", "tab", "tab_2", "audioFormat"};

// One cell of a layout: row and column of a grid, or the place in box order (column -1).
struct Cell
{
    // Object name of the widget in the cell, or "" for a spacer. It must not be null, since
    // layouts() reads its first character to tell the two apart.
    const char* name;
    // For a grid the row, for a box layout the index handed to itemAt. Spacers count as items: in
    // horizontalLayout_2 hdmiRadio has index 2 because a spacer stands at 1.
    int row;
    // Read for grids alone. The -1 in box rows is a filler that layouts() does not look at.
    int column;
    // Both spans are compared in grids only; the box rows carry 1 and 1 to fill the structure.
    int rowSpan;
    int columnSpan;
};

// Bits that can be joined with | and travel through the int column "flags": Checkable | Checked is
// 3, Checkable | Disabled is 5. The bit stands for disabled rather than enabled, so that Plain,
// with the value 0, describes an enabled widget that cannot be checked.
enum Flag { Plain = 0, Checkable = 1, Checked = 2, Disabled = 4 };

// Visible wording of a caption or tool tip, whether it is carried as rich text or not.
QString wording(const QString& text)
{
    // Plain text goes back untouched. Passing it through the HTML parser would fold runs of blanks
    // and line breaks, and a difference of that kind would then escape the comparison.
    if (!Qt::mightBeRichText(text))
        return text;
    // Markup is dropped by reading the document back as plain text, and trimmed() takes off blanks
    // at the ends. The tables can thus hold just the words, while the tests for headings, tool
    // tips and caption labels look at the markup itself.
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText().trimmed();
}

// Gives the text of labels and of anything derived from QAbstractButton, check boxes included. For
// other classes the result is a null string, which compares equal to the "" in the table; the
// title of a group box is therefore not seen here but in framesAndBoxes().
QString caption(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return QString();
}

// Reads the list in index order, so that comparing it with the expected list checks number,
// wording and position of the entries at once. An empty combo box gives an empty list.
QStringList items(const QComboBox* c)
{
    QStringList list;
    for (int i = 0; i < c->count(); ++i)
        list << c->itemText(i);
    return list;
}

} // namespace

// A test column can hold only types known to the meta-type system, and layouts_data() has a column
// of this type. The macro specialises a Qt template, so it has to stand outside the unnamed
// namespace and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(QList<Cell>)

class TestFormEdidEditor1 : public QObject
{
    Q_OBJECT

private:
    // One window serves all slots of the class. Whatever a slot clicks, types or shows is seen by
    // the slots after it, which is why those that change something carry a scope guard that puts
    // the form back.
    QMainWindow window;
    Ui_MainUI ui;

    // Searches all levels below the window and returns the first match, or null when the name is
    // missing or belongs to another class than T. That one name means one object is established by
    // objectNames().
    template <typename T> T* find(const QString& name) { return window.findChild<T*>(name); }

    // Shows the window in the application style with the given editor page in front; the guard
    // hides it again and drops the style sheet.
    auto showStyled(const QString& page)
    {
        // The style comes before the window is shown, since it decides fonts and sizes and with
        // them what the layouts do. The caller has to keep the returned guard in a named variable
        // until its checks are done: a guard that is dropped at once hides the window again before
        // anything is measured.
        qApp->setStyleSheet(plexaStyleSheet());
        QWidget* p = find<QWidget>(page);
        bringToFront(p);
        window.show();
        // a page that did not come up is reported by the render check
        static_cast<void>(QTest::qWaitForWindowExposed(&window));
        // Follows the showing of the window so that the page is measured with the sizes it has in
        // the application style, not with those it had when the form was built.
        settleLayouts(p);
        // The return type is auto because the guard's type contains that of the lambda, which has
        // no name to write. The lambda keeps this, so the guard must end before the test object
        // does; as a local of a slot it does.
        return qScopeGuard([this] {
            window.hide();
            qApp->setStyleSheet(QString());
        });
    }

private slots:
    void initTestCase()
    {
        // Fonts are installed ahead of the form because text widths, and with them the render
        // checks further down, depend on which fonts the application has.
        initPlexaResources();
        installApplicationFonts();
        setUpMainForm(ui, &window);
    }

    // Every object named for these pages exists with its class, under its page.
    void objectNames_data()
    {
        // One row per entry of kObjects, tagged with the object's name, so that a failure names
        // the object and the other rows still run.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("page");
        for (const NamedObject& o : kObjects)
            QTest::newRow(o.name) << QString::fromLatin1(o.name) << QString::fromLatin1(o.className)
                                  << QString::fromLatin1(o.page);
    }

    void objectNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, page);
        // Searching for QObject finds widgets, layouts and button groups alike. The size must be
        // exactly 1: 0 means the object is gone, 2 means that a lookup by name would depend on the
        // order of the children.
        const auto found = window.findChildren<QObject*>(name);
        QCOMPARE(found.size(), 1);
        QObject* o = found.first();
        QCOMPARE(QString(o->metaObject()->className()), className);
        if (page.isEmpty()) {
            // A group is not a widget and has no place on a page, so its parent is compared and
            // the page check below is skipped.
            QCOMPARE(o->parent(), &window); // button groups
            return;
        }
        auto* root = find<QWidget>(page);
        QVERIFY(root);
        // Null when the object is a layout. In that case the widget the layout is installed on
        // stands in for it: for horizontalLayout_2 this is layoutWidget_2, whose parent chain
        // leads through digitalFrame to edidType.
        QWidget* w = qobject_cast<QWidget*>(o);
        if (auto* l = qobject_cast<QLayout*>(o))
            w = l->parentWidget();
        // Any depth below the page will do. The test for w comes first because an object that is
        // neither widget nor layout leaves it null.
        QVERIFY2(w && root->isAncestorOf(w), qPrintable(name + " is not on " + page));
    }

    // No object of these pages is missing from the list above: the pages hold exactly the
    // widgets and layouts named for them.
    void nothingUnnamed()
    {
        // A set of names without their pages: this slot asks whether a name is known at all, and
        // objectNames() has already tied each name to its page.
        QSet<QString> listed;
        for (const NamedObject& o : kObjects)
            listed.insert(QString::fromLatin1(o.name));
        for (const QString& page : kPages) {
            auto* root = find<QWidget>(page);
            QVERIFY(root);
            // Reaches all levels below the page, so widgets inside group boxes and layout
            // containers are included.
            for (QWidget* w : root->findChildren<QWidget*>()) {
                // the table views' and combo boxes' own inner widgets carry no name of the form
                if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                QVERIFY2(listed.contains(w->objectName()), qPrintable(w->objectName()));
            }
            // Layouts are a separate search because they are not widgets. Those without a name are
            // passed over, as views and other composite widgets may have inner layouts that do not
            // come from the form.
            for (QLayout* l : root->findChildren<QLayout*>())
                if (!l->objectName().isEmpty())
                    QVERIFY2(listed.contains(l->objectName()), qPrintable(l->objectName()));
        }
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<int>("flags");
        // A default QRect has width and height 0 and is not valid. widgets() takes that as the
        // sign to skip the geometry check, because the layout works out the position of such a
        // widget; its cell is checked by layouts() instead.
        const QRect inLayout;
        // Takes the columns in the order they were added above and uses the name as row tag as
        // well. The conversions to QString matter: a value of another type would not fit its
        // column.
        const auto row = [](const char* name, const char* cls, const char* parent, const QRect& geometry,
                            const QString& text, const QString& toolTip, int flags) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                                << geometry << text << toolTip << flags;
        };
        // edidType
        row("edidTypeLabel", "QLabel", "edidType", QRect(10, 10, 111, 21), "EDID Type", "", Plain);
        // This button covers y 40 to 69, while digitalFrame in the next row starts at 60, so the
        // two share ten pixel rows. analogRadio does the same, with y 140 to 169 over a box that
        // starts at 160. stacking() checks that the buttons are the ones on top.
        row("digitalRadio", "QPushButton", "edidType", QRect(20, 40, 111, 30), "Digital", "Input is a Digital Video Signal Interface", Checkable);
        row("digitalFrame", "QGroupBox", "edidType", QRect(10, 60, 531, 71), "", "", Plain);
        row("dpRadio", "QPushButton", "layoutWidget_2", inLayout, "DisplayPort", "DisplayPort is supported", Checkable);
        row("hdmiRadio", "QPushButton", "layoutWidget_2", inLayout, "HDMI", "HDMI is supported", Checkable);
        row("dviRadio", "QPushButton", "layoutWidget_2", inLayout, "DVI", "DVI is supported", Checkable);
        row("analogRadio", "QPushButton", "edidType", QRect(20, 140, 111, 30), "VGA", "Input is an Analog Video Signal Interface", Checkable);
        row("analogFrame", "QGroupBox", "edidType", QRect(10, 160, 531, 341), "", "", Plain);
        row("signalLevelStdLabel", "QLabel", "analogFrame", inLayout, "Signal Level Standard", "", Plain);
        row("syncTypeLabel", "QLabel", "analogFrame", inLayout, "Synchronization Types Supported", "", Plain);
        // The tool tip gives the order of the three numbers, and the third is the sum of the other
        // two: 0.700 + 0.300 = 1.000 here, 0.714 + 0.286 = 1.000, 1.000 + 0.400 = 1.400 and 0.700
        // + 0.000 = 0.700 in the rows below.
        row("signalLevel1", "QPushButton", "analogFrame", inLayout, "0.700 : 0.300 : 1.000 V p-p", "Video : Sync : Total", Checkable);
        row("signalLevel2", "QPushButton", "analogFrame", inLayout, "0.714 : 0.286 : 1.000 V p-p", "Video : Sync : Total", Checkable);
        row("signalLevel3", "QPushButton", "analogFrame", inLayout, "1.000 : 0.400 : 1.400 V p-p", "Video : Sync : Total", Checkable);
        row("signalLevel4", "QPushButton", "analogFrame", inLayout, "0.700 : 0.000 : 0.700 V p-p", "Video : Sync : Total", Checkable);
        row("separateSync", "QPushButton", "analogFrame", inLayout, "Separate Sync H and V Signals", "Separate Sync H and V Signals", Checkable);
        // Caption and tool tip are separate columns because they can differ: this button shows the
        // short "Comp", its tool tip the full "Composite".
        row("compositeSyncHoriz", "QPushButton", "analogFrame", inLayout, "Comp Sync Signal on Horizontal", "Composite Sync Signal on Horizontal", Checkable);
        row("compositeSyncGreen", "QPushButton", "analogFrame", inLayout, "Comp Sync Signal on Green", "Composite Sync Signal on Green Video", Checkable);
        row("videoSetupLabel", "QLabel", "analogFrame", inLayout, "Video Setup", "", Plain);
        row("serrationsLabel", "QLabel", "analogFrame", inLayout, "Serrations Supported", "", Plain);
        row("videoSetup1", "QPushButton", "analogFrame", inLayout, "Blank Level = Black Level", "Blank Level = Black Level", Checkable);
        row("videoSetup2", "QPushButton", "analogFrame", inLayout, "Blank-to-Black setup or pedestal", "Refer to the appropriate analog video signal level standard for the correct blank-to-black setup level or pedestal amplitude.", Checkable);
        row("serrationVertSync", "QPushButton", "analogFrame", inLayout, "Serration on Vertical Sync", "Serrations of the Vertical Sync Pulse are required when composite sync or sync-on-green video is used.", Checkable);
        row("edidSizeBox", "QGroupBox", "edidType", QRect(10, 530, 531, 51), "", "", Plain);
        row("edidSize128", "QPushButton", "layoutWidget3", inLayout, "128 Bytes", "", Checkable);
        row("edidSize256", "QPushButton", "layoutWidget3", inLayout, "256 Bytes", "", Checkable);
        row("edidSizeLabel", "QLabel", "edidType", QRect(10, 510, 531, 21), "EDID Size", "", Plain);
        // general
        row("generalLabel", "QLabel", "general", QRect(10, 10, 111, 21), "General", "", Plain);
        // A label and the field it describes carry the same tool tip, so hovering over either
        // shows it. The same holds for the filter rows and for hdmiImageSizeLabel with
        // hdmiImageSize.
        row("label_47", "QLabel", "layoutWidget_6", inLayout, "Monitor Name", "Model name of the display product", Plain);
        row("monitorName", "QLineEdit", "layoutWidget_6", inLayout, "", "Model name of the display product", Plain);
        row("featureSupportLabel", "QLabel", "general", QRect(10, 99, 411, 30), "Feature Support", "", Plain);
        row("featureSupportBox", "QGroupBox", "general", QRect(10, 130, 411, 191), "", "", Plain);
        row("standbyMode", "QPushButton", "layoutWidget_3", inLayout, "Standby Mode Supported", "DPMS Standby Mode Supported", Checkable);
        row("suspendMode", "QPushButton", "layoutWidget_3", inLayout, "Suspend Mode Supported", "DPMS Suspend Mode Supported", Checkable);
        row("activeOff", "QPushButton", "layoutWidget_3", inLayout, "Active Off = Very Low Power Supported", "DPMS Active Off = Very Low Power Supported", Checkable);
        row("underscan", "QPushButton", "layoutWidget_3", inLayout, "Underscan Supported", "Sink underscans IT Video Formats by default.", Checkable);
        row("imageSizeLabel", "QLabel", "general", QRect(10, 349, 411, 30), "Image Size", "", Plain);
        row("imageSizeBox", "QGroupBox", "general", QRect(10, 380, 411, 151), "", "", Plain);
        row("label_9", "QLabel", "layoutWidget4", inLayout, "Display Size", "", Plain);
        row("displaySize", "QLineEdit", "layoutWidget4", inLayout, "", "", Plain);
        row("label_20", "QLabel", "layoutWidget4", inLayout, "inches", "", Plain);
        row("label_21", "QLabel", "layoutWidget4", inLayout, "Aspect Ratio", "", Plain);
        row("aspectRatio", "QComboBox", "layoutWidget4", inLayout, "", "", Plain);
        row("hdmiImageSizeLabel", "QLabel", "layoutWidget_5", inLayout, "Additional Info", "Indicates additional properties of the above horizontal and vertical image size values.", Plain);
        row("hdmiImageSize", "QComboBox", "layoutWidget_5", inLayout, "", "Indicates additional properties of the above horizontal and vertical image size values.", Plain);
        // timings
        row("timingsLabel", "QLabel", "timings", QRect(10, 10, 111, 21), "Timings", "", Plain);
        // The caption covers y 40 to 60 and the box below starts at 60, so they meet in one pixel
        // row, the top border of the box. The same one-row overlap occurs between
        // selectTimingLabel, with its last row at 190, and selectTimingBox.
        row("filterLabel", "QLabel", "timings", QRect(50, 40, 451, 21), "Filter", "", Plain);
        row("filterTimingBox", "QGroupBox", "timings", QRect(50, 60, 451, 91), "", "", Plain);
        row("label_28", "QLabel", "layoutWidget_12", inLayout, "Horizontal Pixels", "Filter timing list by horizontal pixel count.", Plain);
        row("horizontalPixels", "QComboBox", "layoutWidget_12", inLayout, "", "Filter timing list by horizontal pixel count.", Plain);
        row("label_31", "QLabel", "layoutWidget_12", inLayout, "Vertical Lines", "Filter timing list by vertical line count.", Plain);
        row("verticalLines", "QComboBox", "layoutWidget_12", inLayout, "", "Filter timing list by vertical line count.", Plain);
        row("label_32", "QLabel", "layoutWidget_12", inLayout, "Refresh Rate", "Filter timing list by refresh rate.", Plain);
        row("refreshRate", "QComboBox", "layoutWidget_12", inLayout, "", "Filter timing list by refresh rate.", Plain);
        row("label_78", "QLabel", "layoutWidget_12", inLayout, "Scan Type", "Filter timing list by scan type.", Plain);
        row("scanType", "QComboBox", "layoutWidget_12", inLayout, "", "Filter timing list by scan type.", Plain);
        row("selectTimingLabel", "QLabel", "timings", QRect(50, 170, 451, 21), "Make Selection", "", Plain);
        row("selectTimingBox", "QGroupBox", "timings", QRect(50, 190, 451, 111), "", "", Plain);
        row("timingDropdown", "QComboBox", "selectTimingBox", QRect(20, 10, 410, 30), "", "Select a timing to add to the EDID file. The timing will appear in the table below.", Plain);
        // Lies between the pick list, which ends before y 40, and the button, which starts at 70:
        // with y 47 and height 16 the word ends before 63.
        row("label_60", "QLabel", "selectTimingBox", QRect(217, 47, 20, 16), "OR", "", Plain);
        row("createYourOwnTiming", "QPushButton", "selectTimingBox", QRect(160, 70, 131, 30), "Create Your Own", "Create a custom timing that will be added to the EDID file and will be stored for future access.", Plain);
        row("timingTable", "QTableView", "timings", QRect(10, 320, 451, 231), "", "Timing table", Plain);
        // The five buttons stand in a column to the right of the table, which ends before x 461.
        // They are 40 apart and 30 high, which leaves gaps of 10. They start disabled; at this
        // point the table has no model, as fonts() checks, and so no row they could act on.
        row("moveTimingUp", "QPushButton", "timings", QRect(470, 320, 71, 30), "Move up", "Move selected timing up in table.", Disabled);
        row("moveTimingDown", "QPushButton", "timings", QRect(470, 360, 71, 30), "Move down", "Move selected timing down in table.", Disabled);
        row("editTiming", "QPushButton", "timings", QRect(470, 400, 71, 30), "Edit", "Edit selected timing.", Disabled);
        row("removeTiming", "QPushButton", "timings", QRect(470, 440, 71, 30), "Remove", "Remove selected timing from table.", Disabled);
        row("clearTimingTable", "QPushButton", "timings", QRect(470, 480, 71, 30), "Clear", "Clear all timings from table.", Disabled);
        row("preferredTimingKey", "QWidget", "layoutWidget_7", inLayout, "", "", Plain);
        row("label_44", "QLabel", "layoutWidget_7", inLayout, "Preferred Timing", "", Plain);
        // tab
        row("colorLabel", "QLabel", "tab", QRect(10, 10, 111, 21), "Color", "", Plain);
        row("digitalColorLabel", "QLabel", "tab", QRect(10, 39, 281, 21), "Digital", "", Plain);
        row("digitalColorBox", "QGroupBox", "tab", QRect(10, 60, 281, 211), "", "", Plain);
        row("label_23", "QLabel", "digitalColorBox", QRect(10, 10, 155, 16), "Color Encoding Formats:", "", Plain);
        // A push button in spite of its name, and the one row here that joins Checkable with
        // Disabled. It is disabled and unchecked at the start, and since click() does nothing on a
        // disabled button, independentSwitches_data() leaves it out of the colour encodings.
        row("rgb444Checkbox", "QPushButton", "layoutWidget_10", inLayout, "RGB 4:4:4", "RGB 4:4:4", Checkable | Disabled);
        row("ycbcr444Checkbox", "QPushButton", "layoutWidget_10", inLayout, "YCrCb 4:4:4", "YCrCb 4:4:4", Checkable);
        row("ycbcr422Checkbox", "QPushButton", "layoutWidget_10", inLayout, "YCrCb 4:2:2", "YCrCb 4:2:2", Checkable);
        row("colorBitDepthFrame", "QFrame", "digitalColorBox", QRect(170, 10, 111, 191), "", "", Plain);
        row("label_24", "QLabel", "colorBitDepthFrame", QRect(10, 0, 101, 16), "Color Bit Depth:", "", Plain);
        row("eightBitsPPC", "QPushButton", "layoutWidget_13", inLayout, "8", "8 Bits per Primary Color", Checkable);
        row("tenBitsPPC", "QPushButton", "layoutWidget_13", inLayout, "10", "10 Bits per Primary Color", Checkable);
        row("twelveBitsPPC", "QPushButton", "layoutWidget_13", inLayout, "12", "12 Bits per Primary Color", Checkable);
        row("fourteenBitsPPC", "QPushButton", "layoutWidget_13", inLayout, "14", "14 Bits per Primary Color", Checkable);
        row("sixteenBitsPPC", "QPushButton", "layoutWidget_13", inLayout, "16", "16 Bits per Primary Color", Checkable);
        row("analogColorLabel", "QLabel", "tab", QRect(300, 40, 221, 21), "Analog", "", Plain);
        row("analogColorBox", "QGroupBox", "tab", QRect(300, 61, 221, 211), "", "", Plain);
        row("label_22", "QLabel", "analogColorBox", QRect(9, 10, 151, 16), "Display Color Type:", "", Plain);
        row("monochromeGrayscale", "QPushButton", "layoutWidget_16", inLayout, "Monochrome/grayscale", "Monochrome or Grayscale display", Checkable);
        row("rgbColor", "QPushButton", "layoutWidget_16", inLayout, "RGB color", "RGB color display", Checkable);
        row("nonrgbColor", "QPushButton", "layoutWidget_16", inLayout, "Non-RGB color", "Non-RGB color display", Checkable);
        row("undefinedColor", "QPushButton", "layoutWidget_16", inLayout, "Undefined", "Display color type is undefined", Checkable);
        row("hdmiColorLabel", "QLabel", "tab", QRect(10, 280, 281, 21), "HDMI Settings", "", Plain);
        row("hdmiColorBox", "QGroupBox", "tab", QRect(10, 300, 511, 261), "", "", Plain);
        row("hdmi48bitspixel", "QPushButton", "layoutWidget_14", inLayout, "48 bits/pixel (16 bits/color)", "48 bits/pixel (16 bits/color)", Checkable);
        row("hdmi36bitspixel", "QPushButton", "layoutWidget_14", inLayout, "36 bits/pixel (12 bits/color)", "36 bits/pixel (12 bits/color)", Checkable);
        row("hdmi30bitspixel", "QPushButton", "layoutWidget_14", inLayout, "30 bits/pixel (10 bits/color)", "30 bits/pixel (10 bits/color)", Checkable);
        row("hdmiYCrCb444", "QPushButton", "layoutWidget_14", inLayout, "YCrCb 4:4:4 in Deep Color", "YCrCb 4:4:4 in Deep Color", Checkable);
        // The three pick lists are placed by hand beside the buttons in layoutWidget_14 and belong
        // to no layout, so their rectangles are compared. They start 40 apart, at y 10, 50 and 90.
        row("combohdmi48bitspixel", "QComboBox", "hdmiColorBox", QRect(280, 10, 221, 21), "", "", Plain);
        row("combohdmi36bitspixel", "QComboBox", "hdmiColorBox", QRect(280, 50, 221, 21), "", "", Plain);
        row("combohdmi30bitspixel", "QComboBox", "hdmiColorBox", QRect(280, 90, 221, 21), "", "", Plain);
        row("label_46", "QLabel", "layoutWidget_15", inLayout, "Max TMDS Clock", "", Plain);
        // The one row with Checked, in agreement with initialChoices(), which expects this button
        // and no other to be on after the form is built.
        row("maxTMDSClockAuto", "QPushButton", "layoutWidget_15", inLayout, "Automatic", "Automatically compute Max TMDS Clock based on number of bits/pixel in HDMI Settings and the maximum pixel frequency in all timings in the EDID.", Checkable | Checked);
        row("maxTMDSClockManual", "QPushButton", "layoutWidget_15", inLayout, "Manual", "Manually specify the Max TMDS Clock rate.", Checkable);
        // Disabled in the starting state, in which the automatic clock is chosen.
        row("maxTMDSClock", "QLineEdit", "layoutWidget_15", inLayout, "", "Maximum TMDS Clock Rate", Disabled);
        row("label_49", "QLabel", "layoutWidget_15", inLayout, "MHz", "", Plain);
        // tab_2
        row("chromaticityLabel", "QLabel", "tab_2", QRect(20, 20, 221, 21), "Chromaticity", "", Plain);
        row("chromaticityBox", "QGroupBox", "tab_2", QRect(20, 40, 221, 261), "", "", Plain);
        row("chromaticityDropdown", "QComboBox", "chromaticityBox", QRect(10, 10, 201, 30), "", "Select a set of chromaticity coordinates to populate the fields below.", Plain);
        row("label_37", "QLabel", "layoutWidget_8", inLayout, "X", "", Plain);
        row("label_38", "QLabel", "layoutWidget_8", inLayout, "Y", "", Plain);
        row("label_39", "QLabel", "layoutWidget_8", inLayout, "Red", "", Plain);
        row("redX", "QLineEdit", "layoutWidget_8", inLayout, "", "Red, X", Plain);
        row("redY", "QLineEdit", "layoutWidget_8", inLayout, "", "Red, Y", Plain);
        row("label_40", "QLabel", "layoutWidget_8", inLayout, "Green", "", Plain);
        row("greenX", "QLineEdit", "layoutWidget_8", inLayout, "", "Green, X", Plain);
        row("greenY", "QLineEdit", "layoutWidget_8", inLayout, "", "Green, Y", Plain);
        row("label_41", "QLabel", "layoutWidget_8", inLayout, "Blue", "", Plain);
        row("blueX", "QLineEdit", "layoutWidget_8", inLayout, "", "Blue, X", Plain);
        row("blueY", "QLineEdit", "layoutWidget_8", inLayout, "", "Blue, Y", Plain);
        row("label_42", "QLabel", "layoutWidget_8", inLayout, "White", "", Plain);
        row("whiteX", "QLineEdit", "layoutWidget_8", inLayout, "", "White, X", Plain);
        row("whiteY", "QLineEdit", "layoutWidget_8", inLayout, "", "White, Y", Plain);
        row("storeChromaticity", "QPushButton", "chromaticityBox", QRect(8, 220, 91, 30), "Store", "Store the current set of chromaticity coordinates in a file for future access.", Disabled);
        row("removeChromaticity", "QPushButton", "chromaticityBox", QRect(120, 220, 91, 30), "Remove", "Remove the stored set of chromaticity coordinates.", Disabled);
        row("colorimetryLabel", "QLabel", "tab_2", QRect(280, 20, 141, 21), "Colorimetry", "", Plain);
        row("chromaticityBox_2", "QGroupBox", "tab_2", QRect(280, 40, 141, 261), "", "", Plain);
        // Check boxes are listed as Plain although they can be checked. QCheckBox is checkable by
        // nature, and widgets() allows for the class, so the flag is kept for push buttons that
        // the form makes checkable.
        row("colorimetry0", "QCheckBox", "verticalLayoutWidget", inLayout, "xvYCC 601", "", Plain);
        row("colorimetry1", "QCheckBox", "verticalLayoutWidget", inLayout, "xvYCC 709", "", Plain);
        row("colorimetry2", "QCheckBox", "verticalLayoutWidget", inLayout, "sYCC 601", "", Plain);
        row("colorimetry3", "QCheckBox", "verticalLayoutWidget", inLayout, "opYCC 601", "", Plain);
        row("colorimetry4", "QCheckBox", "verticalLayoutWidget", inLayout, "opRGB", "", Plain);
        row("colorimetry5", "QCheckBox", "verticalLayoutWidget", inLayout, "BT2020 cYCC", "", Plain);
        row("colorimetry6", "QCheckBox", "verticalLayoutWidget", inLayout, "BT2020 YCC", "", Plain);
        row("colorimetry7", "QCheckBox", "verticalLayoutWidget", inLayout, "BT2020 RGB", "", Plain);
        row("colorimetry8", "QCheckBox", "verticalLayoutWidget", inLayout, "DCI-P3", "", Plain);
        // audioFormat
        row("audioLabel", "QLabel", "audioFormat", QRect(10, 10, 111, 21), "Audio", "", Plain);
        row("basicAudio", "QPushButton", "audioFormat", QRect(10, 50, 201, 30), "Enable Audio Support", "Supports Basic Audio and the audio formats listed below", Checkable);
        row("audioLatencyFrame", "QFrame", "audioFormat", QRect(245, 20, 301, 61), "", "", Plain);
        row("label_59", "QLabel", "layoutWidget_11", inLayout, "Progressive", "", Plain);
        row("interlacedLatencyLabel_2", "QLabel", "layoutWidget_11", inLayout, "Interlaced", "", Plain);
        row("label_67", "QLabel", "layoutWidget_11", inLayout, "Audio Latency (ms)", "The amount of time between the audio entering the HDMI input to the actual presentation to the user (on speakers), whether that presentation is performed by the device itself or by another device downstream.", Plain);
        row("latencyProgressiveAudio", "QLineEdit", "layoutWidget_11", inLayout, "", "Progressive Audio Latency", Plain);
        row("latencyInterlacedAudio", "QLineEdit", "layoutWidget_11", inLayout, "", "Interlaced Audio Latency", Plain);
        row("audioFormatFrame", "QFrame", "audioFormat", QRect(0, 90, 548, 501), "", "", Plain);
        row("speakerAllocLabel", "QLabel", "audioFormatFrame", QRect(10, 10, 531, 21), "Speaker Allocation", "", Plain);
        row("speakerAllocBox", "QGroupBox", "audioFormatFrame", QRect(10, 30, 531, 151), "", "", Plain);
        // The speaker buttons are placed by hand around a vertical middle line at x 260.5. FLH
        // starts at 20 and FRH ends at 501, and half of 521 is 260.5; FL from 90 and FR up to 431
        // give the same, as do the centre buttons, for example FC from 220 to 301. A button moved
        // on one side needs its partner moved as well.
        row("speakerFLH", "QPushButton", "speakerAllocBox", QRect(20, 10, 31, 25), "FLH", "Front Left High", Checkable);
        row("speakerFCH", "QPushButton", "speakerAllocBox", QRect(245, 10, 31, 25), "FCH", "Front Center High", Checkable);
        row("speakerFRH", "QPushButton", "speakerAllocBox", QRect(470, 10, 31, 25), "FRH", "Front Right High", Checkable);
        row("speakerFLW", "QPushButton", "speakerAllocBox", QRect(50, 40, 31, 25), "FLW", "Front Left Wide", Checkable);
        row("speakerFL", "QPushButton", "speakerAllocBox", QRect(90, 40, 81, 25), "FL", "Front Left", Checkable);
        row("speakerFLC", "QPushButton", "speakerAllocBox", QRect(180, 40, 31, 25), "FLC", "Front Left Center", Checkable);
        row("speakerFC", "QPushButton", "speakerAllocBox", QRect(220, 40, 81, 25), "FC", "Front Center", Checkable);
        row("speakerFRC", "QPushButton", "speakerAllocBox", QRect(310, 40, 31, 25), "FRC", "Front Right Center", Checkable);
        row("speakerFR", "QPushButton", "speakerAllocBox", QRect(350, 40, 81, 25), "FR", "Front Right", Checkable);
        // Not an exact mirror of FLW: that one is 31 wide and starts at 50, this one is 33 wide
        // and starts at 439. The values are compared as they stand.
        row("speakerFRW", "QPushButton", "speakerAllocBox", QRect(439, 40, 33, 25), "FRW", "Front Right Wide", Checkable);
        // The only speaker button with an empty tool tip.
        row("speakerLFE", "QPushButton", "speakerAllocBox", QRect(380, 70, 81, 25), "LFE", "", Checkable);
        row("speakerTC", "QPushButton", "speakerAllocBox", QRect(245, 80, 31, 25), "TC", "Top Center", Checkable);
        row("speakerRL", "QPushButton", "speakerAllocBox", QRect(65, 120, 81, 25), "RL", "Rear Left", Checkable);
        row("speakerRLC", "QPushButton", "speakerAllocBox", QRect(155, 120, 81, 25), "RLC", "Rear Left Center", Checkable);
        row("speakerRC", "QPushButton", "speakerAllocBox", QRect(245, 120, 31, 25), "RC", "Rear Center", Checkable);
        row("speakerRRC", "QPushButton", "speakerAllocBox", QRect(285, 120, 81, 25), "RRC", "Rear Right Center", Checkable);
        row("speakerRR", "QPushButton", "speakerAllocBox", QRect(375, 120, 81, 25), "RR", "Rear Right", Checkable);
        row("line_3", "QFrame", "audioFormatFrame", QRect(10, 190, 531, 20), "", "", Plain);
        row("selectAudioLabel", "QLabel", "audioFormatFrame", QRect(60, 210, 421, 21), "Make Selection", "", Plain);
        row("selectAudioBox", "QGroupBox", "audioFormatFrame", QRect(60, 230, 421, 101), "", "", Plain);
        row("audioDropdown", "QComboBox", "selectAudioBox", QRect(20, 10, 381, 30), "", "Select an audio format to add to the Audio Data Block in the EDID file. The audio format will appear in the table below.", Plain);
        row("label_25", "QLabel", "selectAudioBox", QRect(200, 40, 20, 20), "OR", "", Plain);
        row("createYourOwnAudioFormat", "QPushButton", "selectAudioBox", QRect(145, 60, 131, 30), "Create Your Own", "Create a custom audio format that will be added to the Audio Data Block in the EDID file and will be stored for future access.", Plain);
        // Table and buttons of the audio page sit in gridLayout_24, unlike those of the timings
        // page, which have fixed rectangles. Their positions are therefore checked as cells in
        // layouts_data().
        row("audioTable", "QTableView", "layoutWidget5", inLayout, "", "Audio formats table", Plain);
        row("moveAudioUp", "QPushButton", "layoutWidget5", inLayout, "Move up", "Move selected audio format up in table.", Disabled);
        row("moveAudioDown", "QPushButton", "layoutWidget5", inLayout, "Move down", "Move selected audio format down in table.", Disabled);
        row("editAudio", "QPushButton", "layoutWidget5", inLayout, "Edit", "Edit selected audio format.", Disabled);
        row("removeAudio", "QPushButton", "layoutWidget5", inLayout, "Remove", "Remove selected audio format from table.", Disabled);
        row("clearAudioTable", "QPushButton", "layoutWidget5", inLayout, "Clear", "Clear audio formats table.", Disabled);
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QFETCH(int, flags);
        auto* w = find<QWidget>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(QString(w->metaObject()->className()), className);
        // Here the direct parent counts, where objectNames() accepts any depth. It is also the
        // origin of the geometry compared next, so a widget moved into another box fails here
        // before its numbers are looked at.
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        if (geometry.isValid())
            QCOMPARE(w->geometry(), geometry);
        // Both texts go through wording(), so a change from plain to rich text does not fail here
        // as long as the visible words stay the same.
        QCOMPARE(wording(caption(w)), text);
        QCOMPARE(wording(w->toolTip()), toolTip);
        // isEnabled() is the effective state: a widget also counts as disabled when one of its
        // parents is. A box that is switched off would thus show up in the rows of the widgets
        // inside it.
        QCOMPARE(w->isEnabled(), !(flags & Disabled));
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // The second half covers check boxes, whose rows carry no Checkable flag. For a push
            // button the flag alone decides, so one that became checkable without a change to its
            // row fails as well.
            QCOMPARE(b->isCheckable(), bool(flags & Checkable) || qobject_cast<QCheckBox*>(w) != nullptr);
            QCOMPARE(b->isChecked(), bool(flags & Checked));
        }
    }

    // Cells of the layouts; a blank name stands for a spacer. Box layouts give the place in box
    // order as the row.
    void layouts_data()
    {
        // One margin value stands for all four sides. The cells column carries the whole expected
        // content of a layout in a single row of the table.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QList<Cell>>("cells");
        // Five items for three buttons: the two spacers are listed too, since the length of this
        // list is compared with the item count of the layout.
        QTest::newRow("horizontalLayout_2") << "horizontalLayout_2" << 6 << 0 << QList<Cell>{{"dpRadio", 0, -1, 1, 1}, {"", 1, -1, 1, 1}, {"hdmiRadio", 2, -1, 1, 1}, {"", 3, -1, 1, 1}, {"dviRadio", 4, -1, 1, 1}};
        // The one layout in this table with a margin, 11, as it is installed on analogFrame itself
        // and not on a bare container. Captions and buttons span two columns, 0 and 1 on the left
        // and 3 and 4 on the right, and the spacer at row 0 keeps column 2 open between them.
        QTest::newRow("gridLayout_3") << "gridLayout_3" << 6 << 11 << QList<Cell>{{"signalLevelStdLabel", 0, 0, 1, 2}, {"", 0, 2, 1, 1}, {"syncTypeLabel", 0, 3, 1, 2}, {"signalLevel1", 1, 0, 1, 2}, {"signalLevel2", 2, 0, 1, 2}, {"signalLevel3", 3, 0, 1, 2}, {"signalLevel4", 4, 0, 1, 2}, {"separateSync", 1, 3, 1, 2}, {"compositeSyncHoriz", 2, 3, 1, 2}, {"compositeSyncGreen", 3, 3, 1, 2}, {"videoSetupLabel", 5, 0, 1, 2}, {"serrationsLabel", 5, 3, 1, 2}, {"videoSetup1", 6, 0, 1, 2}, {"videoSetup2", 7, 0, 1, 2}, {"serrationVertSync", 6, 3, 1, 2}};
        QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << 6 << 0 << QList<Cell>{{"edidSize128", 0, -1, 1, 1}, {"", 1, -1, 1, 1}, {"edidSize256", 2, -1, 1, 1}};
        QTest::newRow("horizontalLayout_15") << "horizontalLayout_15" << 6 << 0 << QList<Cell>{{"label_47", 0, -1, 1, 1}, {"", 1, -1, 1, 1}, {"monitorName", 2, -1, 1, 1}};
        QTest::newRow("verticalLayout_7") << "verticalLayout_7" << 6 << 0 << QList<Cell>{{"standbyMode", 0, -1, 1, 1}, {"suspendMode", 1, -1, 1, 1}, {"activeOff", 2, -1, 1, 1}, {"underscan", 3, -1, 1, 1}};
        // The pick list covers columns 1 and 2, so it is as wide as the size field and the
        // "inches" label above it together, with the gap between them.
        QTest::newRow("gridLayout_5") << "gridLayout_5" << 6 << 0 << QList<Cell>{{"label_9", 0, 0, 1, 1}, {"displaySize", 0, 1, 1, 1}, {"label_20", 0, 2, 1, 1}, {"label_21", 1, 0, 1, 1}, {"aspectRatio", 1, 1, 1, 2}};
        QTest::newRow("horizontalLayout_4") << "horizontalLayout_4" << 6 << 0 << QList<Cell>{{"hdmiImageSizeLabel", 0, -1, 1, 1}, {"hdmiImageSize", 1, -1, 1, 1}};
        QTest::newRow("gridLayout_11") << "gridLayout_11" << 6 << 0 << QList<Cell>{{"label_28", 0, 0, 1, 1}, {"horizontalPixels", 0, 1, 1, 1}, {"", 0, 2, 1, 1}, {"label_31", 0, 3, 1, 1}, {"verticalLines", 0, 4, 1, 1}, {"label_32", 1, 0, 1, 1}, {"refreshRate", 1, 1, 1, 1}, {"", 1, 2, 1, 1}, {"label_78", 1, 3, 1, 1}, {"scanType", 1, 4, 1, 1}};
        QTest::newRow("horizontalLayout_10") << "horizontalLayout_10" << 6 << 0 << QList<Cell>{{"preferredTimingKey", 0, -1, 1, 1}, {"label_44", 1, -1, 1, 1}};
        QTest::newRow("verticalLayout_2") << "verticalLayout_2" << 6 << 0 << QList<Cell>{{"rgb444Checkbox", 0, -1, 1, 1}, {"ycbcr444Checkbox", 1, -1, 1, 1}, {"ycbcr422Checkbox", 2, -1, 1, 1}};
        QTest::newRow("verticalLayout") << "verticalLayout" << 6 << 0 << QList<Cell>{{"eightBitsPPC", 0, -1, 1, 1}, {"tenBitsPPC", 1, -1, 1, 1}, {"twelveBitsPPC", 2, -1, 1, 1}, {"fourteenBitsPPC", 3, -1, 1, 1}, {"sixteenBitsPPC", 4, -1, 1, 1}};
        QTest::newRow("verticalLayout_3") << "verticalLayout_3" << 6 << 0 << QList<Cell>{{"monochromeGrayscale", 0, -1, 1, 1}, {"rgbColor", 1, -1, 1, 1}, {"nonrgbColor", 2, -1, 1, 1}, {"undefinedColor", 3, -1, 1, 1}};
        // Spacing 5, where the other layouts of this table have 6.
        QTest::newRow("verticalLayout_5") << "verticalLayout_5" << 5 << 0 << QList<Cell>{{"hdmi48bitspixel", 0, -1, 1, 1}, {"hdmi36bitspixel", 1, -1, 1, 1}, {"hdmi30bitspixel", 2, -1, 1, 1}, {"hdmiYCrCb444", 3, -1, 1, 1}};
        // The clock field and its unit span rows 1 and 2 and thus stand beside both buttons, the
        // automatic and the manual one.
        QTest::newRow("gridLayout_12") << "gridLayout_12" << 6 << 0 << QList<Cell>{{"label_46", 0, 0, 1, 2}, {"maxTMDSClockAuto", 1, 0, 1, 1}, {"maxTMDSClockManual", 2, 0, 1, 1}, {"maxTMDSClock", 1, 1, 2, 1}, {"label_49", 1, 2, 2, 1}};
        QTest::newRow("gridLayout_7") << "gridLayout_7" << 6 << 0 << QList<Cell>{{"label_37", 0, 1, 1, 1}, {"label_38", 0, 2, 1, 1}, {"label_39", 1, 0, 1, 1}, {"redX", 1, 1, 1, 1}, {"redY", 1, 2, 1, 1}, {"label_40", 2, 0, 1, 1}, {"greenX", 2, 1, 1, 1}, {"greenY", 2, 2, 1, 1}, {"label_41", 3, 0, 1, 1}, {"blueX", 3, 1, 1, 1}, {"blueY", 3, 2, 1, 1}, {"label_42", 4, 0, 1, 1}, {"whiteX", 4, 1, 1, 1}, {"whiteY", 4, 2, 1, 1}};
        QTest::newRow("verticalLayout_11") << "verticalLayout_11" << 6 << 0 << QList<Cell>{{"colorimetry0", 0, -1, 1, 1}, {"colorimetry1", 1, -1, 1, 1}, {"colorimetry2", 2, -1, 1, 1}, {"colorimetry3", 3, -1, 1, 1}, {"colorimetry4", 4, -1, 1, 1}, {"colorimetry5", 5, -1, 1, 1}, {"colorimetry6", 6, -1, 1, 1}, {"colorimetry7", 7, -1, 1, 1}, {"colorimetry8", 8, -1, 1, 1}};
        QTest::newRow("gridLayout_10") << "gridLayout_10" << 6 << 0 << QList<Cell>{{"label_59", 0, 1, 1, 1}, {"interlacedLatencyLabel_2", 0, 2, 1, 1}, {"label_67", 1, 0, 1, 1}, {"latencyProgressiveAudio", 1, 1, 1, 1}, {"latencyInterlacedAudio", 1, 2, 1, 1}};
        // The table spans five rows, one for each button in column 1, so table and column of
        // buttons share the same height.
        QTest::newRow("gridLayout_24") << "gridLayout_24" << 6 << 0 << QList<Cell>{{"audioTable", 0, 0, 5, 1}, {"moveAudioUp", 0, 1, 1, 1}, {"moveAudioDown", 1, 1, 1, 1}, {"editAudio", 2, 1, 1, 1}, {"removeAudio", 3, 1, 1, 1}, {"clearAudioTable", 4, 1, 1, 1}};
    }

    void layouts()
    {
        QFETCH(QString, name);
        QFETCH(int, spacing);
        QFETCH(int, margin);
        QFETCH(QList<Cell>, cells);
        auto* layout = window.findChild<QLayout*>(name);
        QVERIFY(layout);
        QCOMPARE(layout->spacing(), spacing);
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
        // Catches items that are not listed. For a box layout it also makes the itemAt call below
        // good: with as many items as cells, each index from 0 up to the last cell has an item.
        QCOMPARE(layout->count(), cells.size());
        // Null for horizontal and vertical box layouts; this decides below whether a cell is read
        // as row and column or as a plain index.
        auto* grid = qobject_cast<QGridLayout*>(layout);
        for (const Cell& c : qAsConst(cells)) {
            QLayoutItem* item = nullptr;
            if (grid) {
                // itemAtPosition also answers for cells an item merely covers. maxTMDSClock starts
                // at row 1 with a row span of 2, so asking for row 2, column 1 would find it too;
                // the comparison with getItemPosition shows where the item really starts.
                item = grid->itemAtPosition(c.row, c.column);
                QVERIFY2(item, qPrintable(QStringLiteral("%1: nothing at %2,%3").arg(name).arg(c.row).arg(c.column)));
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(grid->indexOf(item), &row, &column, &rowSpan, &columnSpan);
                // QPoint and QSize serve as pairs, so that one comparison covers two numbers and a
                // failure prints both. The point holds row and column in that order, the size
                // holds column span and row span.
                QCOMPARE(QPoint(row, column), QPoint(c.row, c.column));
                QCOMPARE(QSize(columnSpan, rowSpan), QSize(c.columnSpan, c.rowSpan));
            } else {
                item = layout->itemAt(c.row);
            }
            // An empty name asks for a spacer. Otherwise the item must hold a widget, and
            // item->widget() is tested first because it is null for a spacer or a nested layout.
            if (c.name[0] == '\0')
                QVERIFY2(item->spacerItem(), qPrintable(QStringLiteral("%1: no spacer at %2").arg(name).arg(c.row)));
            else
                QVERIFY2(item->widget() && item->widget()->objectName() == QLatin1String(c.name),
                         qPrintable(QStringLiteral("%1: %2 is not at its place").arg(name, c.name)));
        }
    }

    void spacers()
    {
        // The index counts the items of a box layout, spacers included, in the same way as the row
        // of a Cell. Grids are asked by cell further down instead.
        const auto spacerAt = [](QLayout* l, int index) { return l->itemAt(index)->spacerItem(); };
        // A failed check returns from the lambda and not from the slot, so the remaining calls
        // still run and one pass can report several spacers. The null test comes first because
        // spacerItem() gives null for anything that is not a spacer.
        const auto check = [](QSpacerItem* s, QSize size, QSizePolicy::Policy h, QSizePolicy::Policy v) {
            QVERIFY(s);
            QCOMPARE(s->sizeHint(), size);
            QCOMPARE(s->sizePolicy().horizontalPolicy(), h);
            QCOMPARE(s->sizePolicy().verticalPolicy(), v);
        };
        check(spacerAt(ui.horizontalLayout_2, 1), QSize(20, 40), QSizePolicy::Minimum, QSizePolicy::Expanding);
        check(spacerAt(ui.horizontalLayout_2, 3), QSize(20, 40), QSizePolicy::Minimum, QSizePolicy::Expanding);
        // A gap of fixed width: 38 pixels lie between the two size buttons however wide the row
        // gets. The Minimum spacers above may be given more than their 20 pixels.
        check(spacerAt(ui.horizontalLayout_3, 1), QSize(38, 20), QSizePolicy::Fixed, QSizePolicy::Minimum);
        check(spacerAt(ui.horizontalLayout_15, 1), QSize(20, 40), QSizePolicy::Minimum, QSizePolicy::Expanding);
        // The three grid spacers are fixed in width too, so the halves of these grids keep their
        // distance of 15 or 20 pixels, and extra width goes to the columns with widgets.
        check(ui.gridLayout_3->itemAtPosition(0, 2)->spacerItem(), QSize(15, 20), QSizePolicy::Fixed, QSizePolicy::Minimum);
        check(ui.gridLayout_11->itemAtPosition(0, 2)->spacerItem(), QSize(20, 20), QSizePolicy::Fixed, QSizePolicy::Minimum);
        check(ui.gridLayout_11->itemAtPosition(1, 2)->spacerItem(), QSize(20, 20), QSizePolicy::Fixed, QSizePolicy::Minimum);
    }

    void layoutWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        // These containers are placed by hand and fit their parents: this one ends before x 491
        // and y 52 in a box of 531 by 71. gridLayout_3 has no row here because it is installed on
        // analogFrame directly, and that box is checked in widgets_data().
        QTest::newRow("layoutWidget_2") << "layoutWidget_2" << "digitalFrame" << QRect(30, 20, 461, 32);
        QTest::newRow("layoutWidget3") << "layoutWidget3" << "edidSizeBox" << QRect(100, 10, 331, 32);
        QTest::newRow("layoutWidget_6") << "layoutWidget_6" << "general" << QRect(10, 50, 411, 41);
        QTest::newRow("layoutWidget_3") << "layoutWidget_3" << "featureSupportBox" << QRect(60, 8, 291, 171);
        QTest::newRow("layoutWidget4") << "layoutWidget4" << "imageSizeBox" << QRect(10, 20, 255, 68);
        QTest::newRow("layoutWidget_5") << "layoutWidget_5" << "imageSizeBox" << QRect(11, 101, 358, 32);
        QTest::newRow("layoutWidget_12") << "layoutWidget_12" << "filterTimingBox" << QRect(10, 10, 431, 71);
        QTest::newRow("layoutWidget_7") << "layoutWidget_7" << "timings" << QRect(10, 560, 121, 20);
        QTest::newRow("layoutWidget_10") << "layoutWidget_10" << "digitalColorBox" << QRect(10, 30, 141, 121);
        QTest::newRow("layoutWidget_13") << "layoutWidget_13" << "colorBitDepthFrame" << QRect(10, 20, 91, 171);
        QTest::newRow("layoutWidget_16") << "layoutWidget_16" << "analogColorBox" << QRect(10, 30, 201, 171);
        QTest::newRow("layoutWidget_14") << "layoutWidget_14" << "hdmiColorBox" << QRect(10, 10, 261, 137);
        QTest::newRow("layoutWidget_15") << "layoutWidget_15" << "hdmiColorBox" << QRect(10, 160, 261, 87);
        QTest::newRow("layoutWidget_8") << "layoutWidget_8" << "chromaticityBox" << QRect(10, 50, 201, 161);
        QTest::newRow("verticalLayoutWidget") << "verticalLayoutWidget" << "chromaticityBox_2" << QRect(9, 9, 123, 241);
        QTest::newRow("layoutWidget_11") << "layoutWidget_11" << "audioLatencyFrame" << QRect(0, 0, 291, 61);
        QTest::newRow("layoutWidget5") << "layoutWidget5" << "audioFormatFrame" << QRect(10, 340, 531, 161);
    }

    void layoutWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        auto* w = find<QWidget>(name);
        QVERIFY(w);
        // Plain QWidget exactly, since className() would give the name of a derived class.
        QCOMPARE(QString(w->metaObject()->className()), QStringLiteral("QWidget"));
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        QCOMPARE(w->geometry(), geometry);
        // A container without its layout would keep its own rectangle, but the widgets inside
        // would no longer be arranged. Which layout it is and what it holds is the matter of
        // layouts().
        QVERIFY(w->layout());
    }

    // The exclusive groups of the editor and their automatic ids, in the order of adding.
    void buttonGroups_data()
    {
        // The order of the names is part of the expectation, because the ids that buttonGroups()
        // compares follow from it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("videoInterfaceGroup") << "videoInterfaceGroup" << QStringList{"digitalRadio", "analogRadio"};
        // dpRadio gets id -2, hdmiRadio -3 and dviRadio -4. Adding a button in front or swapping
        // two would shift the ids that code reading the group gets back.
        QTest::newRow("digitalVideoInterfaceGroup") << "digitalVideoInterfaceGroup" << QStringList{"dpRadio", "hdmiRadio", "dviRadio"};
        QTest::newRow("signalLevelGroup") << "signalLevelGroup"
                                          << QStringList{"signalLevel1", "signalLevel2", "signalLevel3", "signalLevel4"};
        QTest::newRow("videoSetupGroup") << "videoSetupGroup" << QStringList{"videoSetup1", "videoSetup2"};
        QTest::newRow("edidSizeGroup") << "edidSizeGroup" << QStringList{"edidSize128", "edidSize256"};
        QTest::newRow("tmdsClockGroup") << "tmdsClockGroup" << QStringList{"maxTMDSClockAuto", "maxTMDSClockManual"};
        // The bit depths run from 8 to 16 in steps of two, so ids -2 to -6 stand for 8, 10, 12, 14
        // and 16 bits.
        QTest::newRow("colorBitDepthGroup") << "colorBitDepthGroup"
                                            << QStringList{"eightBitsPPC", "tenBitsPPC", "twelveBitsPPC", "fourteenBitsPPC", "sixteenBitsPPC"};
        QTest::newRow("vgaDisplayColorGroup") << "vgaDisplayColorGroup"
                                              << QStringList{"monochromeGrayscale", "rgbColor", "nonrgbColor", "undefinedColor"};
    }

    void buttonGroups()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, buttons);
        auto* group = find<QButtonGroup>(name);
        QVERIFY(group);
        QCOMPARE(group->parent(), &window);
        QVERIFY(group->exclusive());
        QStringList members;
        // buttons() returns the members in the order they were added, so the comparison below
        // covers both membership and order. A button that joined the group without being listed
        // makes the lists differ in length.
        for (QAbstractButton* b : group->buttons())
            members << b->objectName();
        QCOMPARE(members, buttons);
        for (int i = 0; i < buttons.size(); ++i) {
            auto* b = find<QAbstractButton>(buttons.at(i));
            // QButtonGroup numbers buttons added without an id from -2 downwards, since -1 means
            // that there is no such button. For i = 0 the expected id is -2, for i = 3 it is -5.
            // The lookup is checked both ways, from button to id and from id to button.
            QCOMPARE(group->id(b), -2 - i);
            QCOMPARE(group->button(-2 - i), b);
            QCOMPARE(b->group(), group);
        }

        // Picking one button drops the others; picking the checked one again keeps it.
        QAbstractButton* before = group->checkedButton();
        // Exclusiveness is lifted first, because an exclusive group does not let its checked
        // button be switched off. before is null for a group in which nothing was chosen; no
        // button equals null, so then all are cleared. For tmdsClockGroup the automatic choice
        // comes back, which initialChoices() relies on.
        const auto restore = qScopeGuard([&] {
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons())
                b->setChecked(b == before);
            group->setExclusive(true);
        });
        // Each button takes its turn, so the change is tried from each member to the next. click()
        // goes through the same path as a user's click and would have no effect on a disabled
        // button.
        for (QAbstractButton* picked : group->buttons()) {
            picked->click();
            QCOMPARE(group->checkedButton(), picked);
            for (QAbstractButton* other : group->buttons())
                QCOMPARE(other->isChecked(), other == picked);
            // The second click on the same button must leave it on; a checkable button outside an
            // exclusive group would go off here.
            picked->click();
            QVERIFY(picked->isChecked());
        }
    }

    // After the form is built only the automatic TMDS clock is chosen.
    void initialChoices()
    {
        // Runs after buttonGroups(), which clicks through all the groups and restores them. The
        // comparison works in both directions: the automatic clock button has to be on, and any
        // other button on these pages has to be off, check boxes included.
        for (const QString& page : kPages)
            for (QAbstractButton* b : find<QWidget>(page)->findChildren<QAbstractButton*>())
                QVERIFY2(b->isChecked() == (b == ui.maxTMDSClockAuto), qPrintable(b->objectName()));
    }

    // Switches outside the groups toggle on their own and do not affect their neighbours.
    void independentSwitches_data()
    {
        // Each row is a list of button names that are clicked together, so the row tag names a
        // family of switches and not a single widget.
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("sync types") << QStringList{"separateSync", "compositeSyncHoriz", "compositeSyncGreen", "serrationVertSync"};
        QTest::newRow("feature support") << QStringList{"standbyMode", "suspendMode", "activeOff", "underscan"};
        // rgb444Checkbox is not in this list: it is disabled, so a click would not switch it on.
        QTest::newRow("colour encodings") << QStringList{"ycbcr444Checkbox", "ycbcr422Checkbox"};
        QTest::newRow("deep colour") << QStringList{"hdmi48bitspixel", "hdmi36bitspixel", "hdmi30bitspixel", "hdmiYCrCb444"};
        QTest::newRow("colorimetry") << QStringList{"colorimetry0", "colorimetry1", "colorimetry2", "colorimetry3", "colorimetry4",
                                                    "colorimetry5", "colorimetry6", "colorimetry7", "colorimetry8"};
        // The speaker names are collected from the box itself instead of being written out again.
        // This works because initTestCase() has built the form before a _data slot is called.
        // Buttons added to the box are picked up by themselves, and an empty box is caught by the
        // check at the start of independentSwitches().
        QStringList speakers;
        for (QAbstractButton* b : window.findChild<QWidget*>("speakerAllocBox")->findChildren<QAbstractButton*>())
            speakers << b->objectName();
        QTest::newRow("speakers") << speakers;
    }

    void independentSwitches()
    {
        QFETCH(QStringList, buttons);
        QVERIFY(!buttons.isEmpty());
        QList<QAbstractButton*> list;
        for (const QString& n : qAsConst(buttons))
            list << find<QAbstractButton>(n);
        // The form starts these switches off, so clearing them brings back the state that was
        // found. The guard captures list by reference and is declared after it, hence it runs
        // while the list still exists.
        const auto restore = qScopeGuard([&] {
            for (QAbstractButton* b : qAsConst(list))
                b->setChecked(false);
        });
        for (QAbstractButton* b : qAsConst(list)) {
            // Both ways of being exclusive are ruled out: membership in a QButtonGroup, and
            // autoExclusive, by which buttons with the same parent switch each other off without a
            // group.
            QVERIFY2(!b->group() && !b->autoExclusive(), qPrintable(b->objectName()));
            b->click();
        }
        // Read in a loop of its own after the last click. If the buttons were exclusive, a later
        // click would have switched an earlier one off, and checking inside the first loop would
        // miss that.
        for (QAbstractButton* b : qAsConst(list))
            QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
        // Switching the first one off must leave the last one on. This needs two different
        // buttons, and the shortest list above has two.
        list.first()->click();
        QVERIFY(!list.first()->isChecked());
        QVERIFY(list.last()->isChecked());
    }

    // The editor turns indexes into EDID values: the lists keep exactly this order.
    void comboItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        // Seven entries with indexes 0 to 6: "16:9" is 0, "64:27" is 5 and "256:135" is 6. A new
        // ratio put in the middle would move the index of those after it.
        QTest::newRow("aspectRatio") << "aspectRatio" << QStringList{"16:9", "4:3", "16:10", "5:4", "18:10", "64:27", "256:135"};
        QTest::newRow("hdmiImageSize") << "hdmiImageSize"
                                       << QStringList{"None", "Correct aspect ratio but sizes not guaranteed",
                                                      "Sizes rounded to nearest centimeter", "Sizes rounded to nearest 5 centimeters"};
        // The form supplies just this first entry for the three numeric filters, whereas scanType
        // below has its full list of three.
        QTest::newRow("horizontalPixels") << "horizontalPixels" << QStringList{"Any"};
        QTest::newRow("verticalLines") << "verticalLines" << QStringList{"Any"};
        QTest::newRow("refreshRate") << "refreshRate" << QStringList{"Any"};
        QTest::newRow("scanType") << "scanType" << QStringList{"Any", "Progressive", "Interlaced"};
        QTest::newRow("timingDropdown") << "timingDropdown" << QStringList{"Select Timing from List"};
        // As with the other pick lists that have a single entry, the text at index 0 is a heading
        // and no choice, which moves later additions to index 1 and up.
        QTest::newRow("combohdmi48bitspixel") << "combohdmi48bitspixel" << QStringList{"Maximum Resolution in 16bits"};
        QTest::newRow("combohdmi36bitspixel") << "combohdmi36bitspixel" << QStringList{"Maximum Resolution in 12bits"};
        QTest::newRow("combohdmi30bitspixel") << "combohdmi30bitspixel" << QStringList{"Maximum Resolution in 10bits"};
        QTest::newRow("chromaticityDropdown") << "chromaticityDropdown" << QStringList{"Select from List"};
        QTest::newRow("audioDropdown") << "audioDropdown" << QStringList{"Select Audio Format from List"};
    }

    void comboItems()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        auto* c = find<QComboBox>(name);
        QVERIFY(c);
        // The fetched variable items hides the helper of that name inside this slot; the leading
        // :: reaches past it to the function in the unnamed namespace.
        QCOMPARE(::items(c), items);
        // A combo box selects its first entry as soon as it is filled, so the heading or "Any" is
        // what shows at the start.
        QCOMPARE(c->currentIndex(), 0);
        QVERIFY(!c->isEditable());
        QVERIFY(c->isEnabled());
    }

    // Text fields: free text without validators or masks; only the monitor name has a limit.
    void lineEdits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("placeholder");
        // Taken from a fresh QLineEdit instead of written as a number, so the expectation is "no
        // limit set by the form" whatever Qt's own default is.
        const int unlimited = QLineEdit().maxLength();
        QTest::newRow("monitorName") << "monitorName" << 13 << "Optional";
        QTest::newRow("displaySize") << "displaySize" << unlimited << "Optional";
        QTest::newRow("maxTMDSClock") << "maxTMDSClock" << unlimited << "";
        // The eight coordinate fields share one expectation; n serves as row tag and, converted to
        // QString by the stream operator, as value of the name column.
        for (const char* n : {"redX", "redY", "greenX", "greenY", "blueX", "blueY", "whiteX", "whiteY"})
            QTest::newRow(n) << n << unlimited << "0.0000";
        QTest::newRow("latencyProgressiveAudio") << "latencyProgressiveAudio" << unlimited << "Optional";
        QTest::newRow("latencyInterlacedAudio") << "latencyInterlacedAudio" << unlimited << "Optional";
    }

    void lineEdits()
    {
        QFETCH(QString, name);
        QFETCH(int, maxLength);
        QFETCH(QString, placeholder);
        auto* e = find<QLineEdit>(name);
        QVERIFY(e);
        QCOMPARE(e->maxLength(), maxLength);
        // The placeholder is a grey hint and not content, which is why text() on the next line
        // must still be empty. Code that reads an untouched coordinate field gets "" and not
        // "0.0000".
        QCOMPARE(e->placeholderText(), placeholder);
        QVERIFY(e->text().isEmpty());
        // Without validator or mask the field accepts any characters, so whoever reads it has to
        // cope with text that is not a number.
        QVERIFY(!e->validator());
        QVERIFY(e->inputMask().isEmpty());
        QCOMPARE(e->inputMethodHints(), Qt::ImhNone);
        QVERIFY(!e->isReadOnly());
        QCOMPARE(e->minimumHeight(), 30);
    }

    // A monitor-name descriptor holds 13 characters: typing more keeps the first 13.
    void monitorNameLimit()
    {
        // Clears the name when the slot ends, also after a failed comparison.
        const auto restore = qScopeGuard([this] { ui.monitorName->clear(); });
        // Twenty letters, A to T, are typed; the thirteenth is M, and the seven after it are
        // dropped one by one as they arrive.
        QTest::keyClicks(ui.monitorName, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(ui.monitorName->text(), QStringLiteral("ABCDEFGHIJKLM"));
        // The limit holds for text set by code as well. The string has 17 characters; five
        // letters, a blank and seven letters make 13, so the cut falls exactly after the second
        // word.
        ui.monitorName->setText(QStringLiteral("Velmo Display Pro"));
        QCOMPARE(ui.monitorName->text(), QStringLiteral("Velmo Display"));
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<int>("hPolicy");
        QTest::addColumn<int>("vPolicy");
        // The value Qt uses for a widget without a maximum size, so QSize(none, none) in a row
        // means that the form sets no upper limit.
        const int none = QWIDGETSIZE_MAX;
        // Plain ints, as the two policy columns are int and streaming the enum values would give a
        // type that does not fit them.
        const int pref = QSizePolicy::Preferred, fixed = QSizePolicy::Fixed, exp = QSizePolicy::Expanding,
                  maxi = QSizePolicy::Maximum, mini = QSizePolicy::Minimum;
        QTest::newRow("edidTypeLabel") << "edidTypeLabel" << QSize(0, 0) << QSize(none, none) << pref << pref;
        QTest::newRow("digitalRadio") << "digitalRadio" << QSize(0, 30) << QSize(none, none) << mini << fixed;
        QTest::newRow("dpRadio") << "dpRadio" << QSize(0, 30) << QSize(none, none) << exp << fixed;
        QTest::newRow("hdmiRadio") << "hdmiRadio" << QSize(0, 30) << QSize(none, none) << exp << fixed;
        QTest::newRow("dviRadio") << "dviRadio" << QSize(0, 30) << QSize(none, none) << exp << fixed;
        // Minimum and maximum height are both 30, so the caption keeps this height although its
        // policy is Preferred; the width has no upper limit.
        QTest::newRow("signalLevelStdLabel") << "signalLevelStdLabel" << QSize(0, 30) << QSize(none, 30) << pref << pref;
        QTest::newRow("videoSetup2") << "videoSetup2" << QSize(200, 30) << QSize(none, none) << mini << fixed;
        QTest::newRow("edidSize256") << "edidSize256" << QSize(0, 30) << QSize(none, none) << mini << fixed;
        QTest::newRow("label_21") << "label_21" << QSize(73, 0) << QSize(none, none) << pref << pref;
        QTest::newRow("hdmiImageSize") << "hdmiImageSize" << QSize(280, 30) << QSize(none, none) << pref << fixed;
        QTest::newRow("aspectRatio") << "aspectRatio" << QSize(0, 30) << QSize(none, none) << pref << fixed;
        // The upper limits keep the filter lists narrow. The two lists of the left column, this
        // one and refreshRate, stop at 82 pixels, and the two of the right column at 69.
        QTest::newRow("horizontalPixels") << "horizontalPixels" << QSize(0, 30) << QSize(82, none) << maxi << fixed;
        QTest::newRow("verticalLines") << "verticalLines" << QSize(0, 30) << QSize(69, none) << maxi << fixed;
        QTest::newRow("refreshRate") << "refreshRate" << QSize(0, 30) << QSize(82, none) << pref << fixed;
        QTest::newRow("scanType") << "scanType" << QSize(0, 30) << QSize(69, none) << pref << fixed;
        QTest::newRow("timingDropdown") << "timingDropdown" << QSize(0, 30) << QSize(410, none) << fixed << fixed;
        QTest::newRow("label_60") << "label_60" << QSize(0, 0) << QSize(20, none) << pref << pref;
        QTest::newRow("createYourOwnTiming") << "createYourOwnTiming" << QSize(0, 30) << QSize(160, none) << mini << fixed;
        QTest::newRow("moveTimingUp") << "moveTimingUp" << QSize(0, 30) << QSize(none, none) << mini << fixed;
        // 25 pixels instead of the usual 30: five buttons and four gaps of 6 need 5 * 25 + 24 =
        // 149 and fit the 171 pixels of layoutWidget_13, while 5 * 30 + 24 = 174 would not.
        QTest::newRow("eightBitsPPC") << "eightBitsPPC" << QSize(0, 25) << QSize(none, none) << mini << fixed;
        QTest::newRow("sixteenBitsPPC") << "sixteenBitsPPC" << QSize(0, 25) << QSize(none, none) << mini << fixed;
        QTest::newRow("maxTMDSClockAuto") << "maxTMDSClockAuto" << QSize(120, 30) << QSize(none, none) << pref << fixed;
        QTest::newRow("maxTMDSClockManual") << "maxTMDSClockManual" << QSize(120, 30) << QSize(none, none) << pref << fixed;
        QTest::newRow("storeChromaticity") << "storeChromaticity" << QSize(0, 30) << QSize(none, none) << mini << fixed;
        QTest::newRow("basicAudio") << "basicAudio" << QSize(0, 30) << QSize(none, none) << mini << fixed;
        QTest::newRow("audioDropdown") << "audioDropdown" << QSize(0, 30) << QSize(500, none) << fixed << fixed;
        QTest::newRow("createYourOwnAudioFormat") << "createYourOwnAudioFormat" << QSize(0, 30) << QSize(160, none) << mini << fixed;
        // No minimum height and an expanding policy: the five buttons share the height of the
        // table beside them. In the 161 pixels of layoutWidget5, four gaps of 6 leave 137, about
        // 27 for each button. The timing buttons, which are placed by hand, have the usual 30.
        QTest::newRow("moveAudioUp") << "moveAudioUp" << QSize(0, 0) << QSize(none, none) << mini << exp;
        QTest::newRow("clearAudioTable") << "clearAudioTable" << QSize(0, 0) << QSize(none, none) << mini << exp;
    }

    void sizes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(int, hPolicy);
        QFETCH(int, vPolicy);
        auto* w = find<QWidget>(name);
        QVERIFY(w);
        QCOMPARE(w->minimumSize(), minimum);
        QCOMPARE(w->maximumSize(), maximum);
        QCOMPARE(int(w->sizePolicy().horizontalPolicy()), hPolicy);
        QCOMPARE(int(w->sizePolicy().verticalPolicy()), vPolicy);
    }

    // Every checkable button of the analog box and the feature, colour and latency rows is at
    // least 30 px high, like the rest of the editor's buttons.
    void buttonHeights()
    {
        for (const QString& page : kPages) {
            for (QPushButton* b : find<QWidget>(page)->findChildren<QPushButton*>()) {
                // Three parents are left out: the speaker box with its small keys, the bit-depth
                // column with a minimum of 25, and the audio table's buttons, which have no
                // minimum at all. The test is on the direct parent, so a button moved to another
                // container comes under the rule again.
                if (b->parentWidget() == ui.speakerAllocBox || b->parentWidget() == ui.layoutWidget_13
                    || b->parentWidget() == ui.layoutWidget5)
                    continue;
                // Compares for exactly 30, so a button with a larger minimum height fails just
                // like one with a smaller.
                QVERIFY2(b->minimumHeight() == 30, qPrintable(b->objectName()));
            }
        }
    }

    // Page headings: a 10 pt caption, bold and centred.
    void headings_data()
    {
        QTest::addColumn<QString>("name");
        // Five headings for six pages: the second colour page, tab_2, has none of this kind and
        // starts with two section captions.
        for (const char* n : {"edidTypeLabel", "generalLabel", "timingsLabel", "colorLabel", "audioLabel"})
            QTest::newRow(n) << n;
    }

    void headings()
    {
        QFETCH(QString, name);
        auto* l = find<QLabel>(name);
        QVERIFY(l);
        // The same rectangle on all five pages, so the heading does not jump when the user changes
        // pages.
        QCOMPARE(l->geometry(), QRect(10, 10, 111, 21));
        QVERIFY(Qt::mightBeRichText(l->text()));
        // The label's markup is parsed here in order to read the formatting it carries, which
        // text() and font() of the label do not show.
        QTextDocument doc;
        doc.setHtml(l->text());
        QCOMPARE(doc.blockCount(), 1);
        const QTextBlock block = doc.firstBlock();
        // Size and weight come from different places: the 10 pt are in the markup of the first
        // text fragment, while bold is a property of the label's own font and is read from the
        // label below.
        QCOMPARE(block.begin().fragment().charFormat().font().pointSize(), 10);
        QVERIFY(l->font().bold());
        // bold() is true for a range of heavy weights, so the exact weight is compared as well.
        QCOMPARE(l->font().weight(), int(QFont::Bold));
        QCOMPARE(l->alignment(), Qt::AlignCenter);
    }

    // Long tool tips are justified paragraphs.
    void justifiedToolTips_data()
    {
        QTest::addColumn<QString>("name");
        // Each name is a widget whose tool tip is a sentence or more; the label and the pick list
        // for the image size share one text and are both listed.
        for (const char* n : {"videoSetup2", "serrationVertSync", "hdmiImageSizeLabel", "hdmiImageSize", "createYourOwnTiming",
                              "maxTMDSClockAuto", "label_67", "audioDropdown", "createYourOwnAudioFormat"})
            QTest::newRow(n) << n;
    }

    void justifiedToolTips()
    {
        QFETCH(QString, name);
        auto* w = find<QWidget>(name);
        QVERIFY(w);
        QVERIFY(Qt::mightBeRichText(w->toolTip()));
        QTextDocument doc;
        doc.setHtml(w->toolTip());
        // A single paragraph, so the alignment read from the first block holds for the whole tool
        // tip.
        QCOMPARE(doc.blockCount(), 1);
        // Alignment is a set of bits, hence the test with & and not for equality. The wording of
        // the same tool tips is compared in widgets(), where the markup is stripped.
        QVERIFY(doc.firstBlock().blockFormat().alignment() & Qt::AlignJustify);
    }

    void captionLabels()
    {
        // The four captions inside the analog box. They carry rich text, whereas the longer list
        // below is asked for its alignment alone.
        for (QLabel* l : {ui.signalLevelStdLabel, ui.syncTypeLabel, ui.videoSetupLabel, ui.serrationsLabel}) {
            QVERIFY(Qt::mightBeRichText(l->text()));
            QCOMPARE(l->alignment(), Qt::AlignCenter);
            QVERIFY(l->toolTip().isEmpty());
        }
        for (QLabel* l : {ui.featureSupportLabel, ui.imageSizeLabel, ui.filterLabel, ui.selectTimingLabel, ui.digitalColorLabel,
                          ui.analogColorLabel, ui.hdmiColorLabel, ui.chromaticityLabel, ui.colorimetryLabel,
                          ui.speakerAllocLabel, ui.selectAudioLabel, ui.edidSizeLabel, ui.label_37, ui.label_38})
            QVERIFY2(l->alignment() == Qt::AlignCenter, qPrintable(l->objectName()));
        // the timing list's tool tip is a document in the dialog font, not justified
        QTextDocument doc;
        // The tool tip names its own font in the markup, so the font is read from the character
        // format of the first fragment and not from the widget.
        doc.setHtml(ui.timingDropdown->toolTip());
        const QFont font = doc.firstBlock().begin().fragment().charFormat().font();
        QCOMPARE(font.family(), QStringLiteral("MS Shell Dlg 2"));
        QCOMPARE(font.pointSize(), 8);
        QVERIFY(!(doc.firstBlock().blockFormat().alignment() & Qt::AlignJustify));
    }

    void fonts()
    {
        for (QTableView* t : {ui.timingTable, ui.audioTable}) {
            // family() returns the name that was asked for and not the font the system finally
            // picks, so this also holds on a machine without that font.
            QCOMPARE(t->font().family(), QStringLiteral("MS Shell Dlg 2"));
            QCOMPARE(t->font().pointSize(), 8);
            QVERIFY(!t->font().bold());
            QVERIFY(t->styleSheet().isEmpty());
            QVERIFY(!t->model()); // the editor sets its models
        }
        // The list type is spelled out because label, frame and button pointers are different
        // types, from which a bare braced list could not be deduced.
        for (QWidget* w : QList<QWidget*>{ui.edidSizeLabel, ui.audioFormatFrame, ui.label_25, ui.createYourOwnAudioFormat})
            QCOMPARE(w->font().pointSize(), 8);
        QVERIFY(ui.preferredTimingKey->styleSheet().isEmpty());
        QVERIFY(ui.filterTimingBox->styleSheet().isEmpty());
        QVERIFY(!ui.filterTimingBox->autoFillBackground());

        // the application style sheet sets the pick lists, and their drop-down lists, in 11 px Courier
        qApp->setStyleSheet(plexaStyleSheet());
        // Declared right after the style is set, as the comparisons below leave the slot at the
        // first failure and the style would otherwise stay on the application for the slots that
        // follow.
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        for (QComboBox* c : {ui.timingDropdown, ui.audioDropdown}) {
            // The drop-down list is a widget of its own, so the style has to reach it separately
            // from the combo box. The casts give both the same type, which the braced list needs.
            for (QWidget* w : {static_cast<QWidget*>(c), static_cast<QWidget*>(c->view())}) {
                // Style sheet fonts are applied when a widget is polished, normally just before it
                // is first shown. The window is not shown here, so without this call font() could
                // still return the form's font.
                w->ensurePolished();
                QCOMPARE(w->font().family(), QStringLiteral("Courier"));
                // The style gives the size in pixels, so pixelSize() is the value to read;
                // pointSize() is -1 for such a font.
                QCOMPARE(w->font().pixelSize(), 11);
                QVERIFY(!w->font().bold() && !w->font().italic());
            }
        }
    }

    void framesAndBoxes()
    {
        // Shape and shadow are what the form asks for; how a StyledPanel is finally drawn is up to
        // the style in use.
        for (QFrame* f : {ui.colorBitDepthFrame, ui.audioLatencyFrame, ui.audioFormatFrame}) {
            QCOMPARE(f->frameShape(), QFrame::StyledPanel);
            QCOMPARE(f->frameShadow(), QFrame::Raised);
        }
        QCOMPARE(ui.line_3->frameShape(), QFrame::HLine);
        QCOMPARE(ui.line_3->frameShadow(), QFrame::Sunken);
        // The boxes have no title of their own: their captions are separate labels placed over
        // them. A title set by mistake would be drawn in addition to that label, and widgets()
        // would not notice, because caption() does not read group boxes.
        for (const QString& page : kPages)
            for (QGroupBox* g : find<QWidget>(page)->findChildren<QGroupBox*>())
                QVERIFY2(g->title().isEmpty() && !g->isCheckable(), qPrintable(g->objectName()));
        // the empty help texts some widgets carry
        QVERIFY(ui.redX->statusTip().isEmpty() && ui.redX->whatsThis().isEmpty());
        QVERIFY(ui.speakerFRH->statusTip().isEmpty());
        QVERIFY(ui.speakerFCH->whatsThis().isEmpty());
    }

    // The interface buttons lie over the upper edge of the box below each of them, and the
    // size caption over its box.
    void stacking()
    {
        // Siblings are stacked in the order of children(): a later one is drawn over an earlier
        // one and gets the mouse first. The expected list therefore has both boxes ahead of the
        // buttons that lie on their edges, and edidSizeBox ahead of its label.
        const QList<QObject*> order = ui.edidType->children();
        const QStringList expected{"analogFrame", "digitalFrame", "edidTypeLabel", "digitalRadio", "analogRadio",
                                   "edidSizeBox", "edidSizeLabel"};
        QStringList actual;
        // children() can also hold objects that are not widgets, such as a layout, which have no
        // part in the stacking.
        for (QObject* o : order)
            if (o->isWidgetType())
                actual << o->objectName();
        QCOMPARE(actual, expected);
        // The point lies in both rectangles: the button covers x 20 to 130 and y 40 to 69, and its
        // box starts at x 10 and y 60. childAt returns the one on top, so getting the box would
        // mean that the strip from y 60 to 69 no longer answers to a click on the button. The next
        // line asks the same for the pair 100 pixels lower.
        QCOMPARE(ui.edidType->childAt(25, 65), ui.digitalRadio);
        QCOMPARE(ui.edidType->childAt(25, 165), ui.analogRadio);
    }


    // The pages as the user sees them: shown in the application style, every caption fits what
    // its widget and the widget's parents show of it.
    void captionsFit_data()
    {
        QTest::addColumn<QString>("page");
        // One row per page, tagged with the page's name. noOverlaps_data() uses these rows too, so
        // both render checks cover the same pages.
        for (const QString& p : kPages)
            QTest::newRow(qPrintable(p)) << p;
    }

    void captionsFit()
    {
        QFETCH(QString, page);
        // The guard is not used by name, but it has to live to the end of the slot: its end hides
        // the window and removes the style, which must not happen before renderFaults has looked
        // at the page.
        const auto restore = showStyled(page);
        // Combines two checks in one pass over the page. The exceptions are handed in here and
        // again in noOverlaps(), so an entry added to them affects both slots.
        VERIFY_RENDERS_CLEAN(renderFaults(find<QWidget>(page), mainFormRenderExceptions(), CaptionsFit | InsideParents));
    }

    // Widgets do not cover one another, but for the overlaps the form means (the interface
    // buttons of "EDID Type" on the upper edge of their boxes, section captions over the top
    // border of their boxes).
    void noOverlaps_data() { captionsFit_data(); }

    void noOverlaps()
    {
        QFETCH(QString, page);
        // The page is shown afresh instead of reusing the state of captionsFit(), whose guard has
        // hidden the window; either slot can thus be run alone.
        const auto restore = showStyled(page);
        VERIFY_RENDERS_CLEAN(renderFaults(find<QWidget>(page), mainFormRenderExceptions(), NoOverlaps));
    }
};

PLEXA_TEST_MAIN(TestFormEdidEditor1)
#include "tst_form_edideditor1.moc"
