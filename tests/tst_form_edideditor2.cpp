// The EDID editor's HDMI, 3D and HDR pages: the widgets the editor, its codec and the style sheet
// address by name, their texts, layout cells and initial states, and how the pages look with the
// application style sheet.
#include "appfonts.h"
#include "formtestutil.h"
#include "plexatest.h"
#include "resources.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Every named object of the three pages (the pages themselves, widgets and layouts), page by page.
struct PageObject
{
    // Must equal one of the strings in pageNames, because pageOf can return nothing else and
    // objectsByName compares the two.
    const char* page;
    const char* name;
    // The exact runtime class, not a base: a subclass of QLabel would not match "QLabel", since
    // objectsByName compares the meta-object's class name as a string.
    const char* className;
};

// A named widget or layout added to one of these pages needs an entry here, and a removed one must
// lose its entry, as objectsByName checks the table in both directions. The page widget is listed
// under its own name because pageOf counts a page as belonging to itself.
const PageObject pageObjects[] = {
    {"hdmi", "hdmi", "QWidget"}, {"hdmi", "hdmiLabel", "QLabel"}, {"hdmi", "layoutWidget_17", "QWidget"},
    {"hdmi", "horizontalLayout_13", "QHBoxLayout"}, {"hdmi", "supportsAI", "QPushButton"},
    {"hdmi", "supportsDVI", "QPushButton"}, {"hdmi", "layoutWidget_18", "QWidget"},
    {"hdmi", "gridLayout_8", "QGridLayout"}, {"hdmi", "label_55", "QLabel"}, {"hdmi", "layoutWidget_9", "QWidget"},
    {"hdmi", "gridLayout_4", "QGridLayout"}, {"hdmi", "label_54", "QLabel"}, {"hdmi", "addressA", "QLineEdit"},
    {"hdmi", "addressB", "QLineEdit"}, {"hdmi", "addressC", "QLineEdit"}, {"hdmi", "addressD", "QLineEdit"},
    {"hdmi", "label_57", "QLabel"}, {"hdmi", "interlacedLatencyLabel", "QLabel"}, {"hdmi", "label_56", "QLabel"},
    {"hdmi", "latencyProgressiveVideo", "QLineEdit"}, {"hdmi", "latencyInterlacedVideo", "QLineEdit"},
    {"hdmi", "graphicsContent", "QPushButton"}, {"hdmi", "photoContent", "QPushButton"},
    {"hdmi", "cinemaContent", "QPushButton"}, {"hdmi", "gameContent", "QPushButton"},

    {"threeD", "threeD", "QWidget"}, {"threeD", "threeDLabel", "QLabel"}, {"threeD", "threeDPresent", "QPushButton"},
    {"threeD", "threeDFrame", "QFrame"}, {"threeD", "label_27", "QLabel"}, {"threeD", "vic3Ddropdown", "QComboBox"},
    {"threeD", "firstVIC", "QPushButton"}, {"threeD", "secondVIC", "QPushButton"},
    {"threeD", "thirdVIC", "QPushButton"}, {"threeD", "fourthVIC", "QPushButton"},
    {"threeD", "fifthVIC", "QPushButton"}, {"threeD", "sixthVIC", "QPushButton"},
    {"threeD", "seventhVIC", "QPushButton"}, {"threeD", "eighthVIC", "QPushButton"},
    {"threeD", "ninthVIC", "QPushButton"}, {"threeD", "tenthVIC", "QPushButton"},
    {"threeD", "eleventhVIC", "QPushButton"}, {"threeD", "twelfthVIC", "QPushButton"},
    {"threeD", "thirteenthVIC", "QPushButton"}, {"threeD", "fourteenthVIC", "QPushButton"},
    {"threeD", "fifteenthVIC", "QPushButton"}, {"threeD", "sixteenthVIC", "QPushButton"},
    {"threeD", "label_26", "QLabel"}, {"threeD", "framePacking", "QPushButton"}, {"threeD", "depth", "QPushButton"},
    {"threeD", "fieldAlternative", "QPushButton"}, {"threeD", "depthGraphics", "QPushButton"},
    {"threeD", "lineAlternative", "QPushButton"}, {"threeD", "topAndBottom", "QPushButton"},
    {"threeD", "sideBySideFull", "QPushButton"}, {"threeD", "sideBySideHalf", "QPushButton"},

    {"HDR", "HDR", "QWidget"}, {"HDR", "threeDLabel_2", "QLabel"}, {"HDR", "enableHDR", "QPushButton"},
    {"HDR", "label_82", "QLabel"}, {"HDR", "layoutWidget_28", "QWidget"}, {"HDR", "verticalLayout_10", "QVBoxLayout"},
    {"HDR", "hdroption1", "QPushButton"}, {"HDR", "hdroption2", "QPushButton"}, {"HDR", "hdroption3", "QPushButton"},
    {"HDR", "label_81", "QLabel"}, {"HDR", "contentMaxLuminance", "QLineEdit"}, {"HDR", "label_85", "QLabel"},
    {"HDR", "contentMaxFrameAvgLuminance", "QLineEdit"}, {"HDR", "label_86", "QLabel"},
    {"HDR", "contentMinLuminance", "QLineEdit"}, {"HDR", "edidSizeLabel_2", "QLabel"},
    {"HDR", "edidSizeBox_2", "QGroupBox"}, {"HDR", "layoutWidget_27", "QWidget"},
    {"HDR", "horizontalLayout_7", "QHBoxLayout"}, {"HDR", "edidSize128_2", "QPushButton"},
    {"HDR", "edidSize256_2", "QPushButton"},
};

// The editor's own pages these three follow in managementTabs.
const char* const pageNames[] = {"hdmi", "threeD", "HDR"};

// The order carries meaning: widgets_data derives a button's column and row from its index here,
// and its loop runs to a fixed 16, so the array must keep at least that many entries.
const char* const vicButtons[] = {"firstVIC", "secondVIC", "thirdVIC", "fourthVIC", "fifthVIC", "sixthVIC",
                                  "seventhVIC", "eighthVIC", "ninthVIC", "tenthVIC", "eleventhVIC", "twelfthVIC",
                                  "thirteenthVIC", "fourteenthVIC", "fifteenthVIC", "sixteenthVIC"};

// How a tool tip is written: as it stands, one justified rich-text paragraph, one plain rich-text
// paragraph, or a whole Qt rich-text document with its own body font.
enum TipKind { Plain, Justified, Rich, Document };

// Reduces markup to the text a reader sees, so that expected captions can be written without tags.
// More than one paragraph would come back separated by line breaks.
QString plainOf(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Climbs the QObject parent chain until an object bears a page name. It works for layouts as well
// as widgets, since a layout's parent is an object in the same tree.
QString pageOf(const QObject* o)
{
    // The walk begins at the object itself, so a page yields its own name; a null pointer skips
    // the loop and gives the empty string.
    for (; o; o = o->parent()) {
        for (const char* page : pageNames) {
            if (o->objectName() == QLatin1String(page))
                return o->objectName();
        }
    }
    // An empty result means the object lies outside the three pages, which fails the comparison
    // with a table entry.
    return QString();
}

// Gives the caption or value of a widget whatever its kind. Types not handled here, such as
// QFrame, QGroupBox and plain QWidget holders, yield an empty string, which is why their rows in
// widgets_data expect "".
QString shownText(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    // The cast is to the abstract base, so push buttons and other button types share this branch.
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    // A combo box is represented by its current entry, so the row for vic3Ddropdown expects
    // "MULTI".
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return QString();
}

} // namespace

// All test functions share one form, built once in initTestCase, so a function that changes its
// state has to put it back. buttonsToggleIndependently, vicDropdown and rendered do this with
// scope guards, which also run when a failing check returns early. The _data functions supply rows
// to the function of the same name, and most lookups go by object name, so objectsByName underpins
// the others by proving the names unique.
class TestFormEdidEditor2 : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;
    Ui_MainUI ui;

    // Searches the whole window recursively. It returns null for an unknown name, and the callers
    // here dereference the result unchecked, so pass names from pageNames.
    QWidget* page(const QString& name) const { return window.findChild<QWidget*>(name); }

    // Collects the buttons at any depth under the three pages, in the order of pageNames. Asking
    // for the abstract class means a button of an unexpected type is caught too, and then fails
    // the push-button check in buttons().
    QList<QAbstractButton*> pageButtons() const
    {
        QList<QAbstractButton*> buttons;
        for (const char* name : pageNames)
            buttons << page(QLatin1String(name))->findChildren<QAbstractButton*>();
        return buttons;
    }

private slots:
    // Qt Test calls this once before the first test function. The form is set up last, after the
    // resources and fonts, and the same window then serves the whole run.
    void initTestCase()
    {
        initPlexaResources();
        installApplicationFonts();
        setUpMainForm(ui, &window);
    }

    void pagesInEditor()
    {
        // Tab indexes count from zero, so 5 is the sixth tab. Inserting a tab ahead of these pages
        // shifts all three numbers and the tab texts checked below.
        QCOMPARE(ui.managementTabs->indexOf(ui.hdmi), 5);
        QCOMPARE(ui.managementTabs->indexOf(ui.threeD), 6);
        QCOMPARE(ui.managementTabs->indexOf(ui.HDR), 7);
        QCOMPARE(ui.managementTabs->tabText(5), QStringLiteral("HDMI"));
        QCOMPARE(ui.managementTabs->tabText(6), QStringLiteral("3D"));
        QCOMPARE(ui.managementTabs->tabText(7), QStringLiteral("HDR"));
    }

    // Each name exists once in the whole form, with its class, on its page; and the pages hold no
    // named object besides these.
    void objectsByName()
    {
        // The first loop checks the table against the form and files the names by page; the second
        // checks the form against the table, which catches objects nobody listed.
        QHash<QString, QSet<QString>> listed;
        for (const PageObject& o : pageObjects) {
            const QString name = QLatin1String(o.name);
            // findChildren is used rather than findChild because findChild would quietly return
            // one match and hide a duplicate name.
            const QList<QObject*> found = window.findChildren<QObject*>(name);
            QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("%1 found %2 times").arg(name).arg(found.size())));
            QCOMPARE(QString(found.first()->metaObject()->className()), QString(o.className));
            QCOMPARE(pageOf(found.first()), QString(o.page));
            listed[QLatin1String(o.page)] << name;
        }
        for (const char* name : pageNames) {
            // The set is seeded with the page's own name, since findChildren returns descendants
            // but not the page itself, while the table lists it.
            QSet<QString> present{QLatin1String(name)};
            for (QObject* child : page(QLatin1String(name))->findChildren<QObject*>()) {
                // Qt gives internal children names with the qt_ prefix, for example the viewport
                // of a scroll area. These and unnamed objects are not part of the form's naming,
                // so they are left out.
                if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
                    present << child->objectName();
            }
            // Comparing whole sets fails on a missing name as well as on an extra one.
            QCOMPARE(present, listed.value(QLatin1String(name)));
        }
    }

    // One row per widget, tagged with its name. The columns must be declared in the order in which
    // the row helper streams its values, with matching types.
    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tipKind");
        QTest::addColumn<QString>("toolTip");
        // A default QRect is invalid, which widgets() takes as a signal to skip the geometry
        // check: the position of these widgets is set by their layout and may vary with fonts and
        // style.
        const QRect inLayout;
        // The enum travels as an int because the tipKind column is declared as int; widgets()
        // compares it with the enumerators again.
        auto row = [](const char* name, const char* parent, QRect geometry, const QString& text, TipKind kind,
                      const QString& tip) {
            QTest::newRow(name) << QString(name) << QString(parent) << geometry << text << int(kind) << tip;
        };

        // HDMI
        row("hdmiLabel", "hdmi", QRect(10, 10, 111, 21), "HDMI", Plain, "");
        // Geometry is relative to the direct parent, so this holder is placed on the page while
        // the widgets inside it are described by layoutCells_data.
        row("layoutWidget_17", "hdmi", QRect(10, 50, 411, 32), "", Plain, "");
        row("label_54", "layoutWidget_17", inLayout, "CEC Physical Address", Plain, "");
        // Builds the rows addressA to addressD; for "B" the tool tip reads "Component B of Source
        // Physical Address".
        for (const char* c : {"A", "B", "C", "D"}) {
            const QByteArray name = QByteArray("address") + c;
            row(name.constData(), "layoutWidget_17", inLayout, "", Plain,
                QStringLiteral("Component %1 of Source Physical Address").arg(c));
        }
        row("supportsAI", "hdmi", QRect(10, 110, 301, 30), "Supports ACP, ISRC1 or ISRC2 packets", Justified,
            "Check this button if the sink supports at least one function that uses information carried by the "
            "ACP, ISRC1, or ISRC2 packets. If this is checked, then the Sink shall accept and process any ACP, ISRC1, "
            "or ISRC2 packet with no regard to non-zero values in fields defined as Reserved.");
        row("supportsDVI", "hdmi", QRect(10, 150, 301, 30), "Supports DVI dual-link operation", Plain,
            "Sink supports DVI dual-link operation.");
        row("layoutWidget_18", "hdmi", QRect(10, 210, 411, 61), "", Plain, "");
        row("label_57", "layoutWidget_18", inLayout, "Progressive", Plain, "");
        row("interlacedLatencyLabel", "layoutWidget_18", inLayout, "Interlaced", Plain, "");
        row("label_56", "layoutWidget_18", inLayout, "Video Latency (in ms)", Justified,
            "The amount of time between the video entering the HDMI input to the actual presentation to the user "
            "(on a display), whether that presentation is performed by the device itself or by another device "
            "downstream.");
        row("latencyProgressiveVideo", "layoutWidget_18", inLayout, "", Plain, "Progressive Video Latency");
        row("latencyInterlacedVideo", "layoutWidget_18", inLayout, "", Plain, "Interlaced Video Latency");
        row("label_55", "hdmi", QRect(10, 300, 101, 16), "Content Type", Plain, "");
        row("layoutWidget_9", "hdmi", QRect(10, 320, 411, 68), "", Plain, "");
        row("graphicsContent", "layoutWidget_9", inLayout, "Graphics (text)", Justified,
            "Sink device can pass the pixel data without filtering and analog reconstruction because adjacent "
            "pixels are completely independent and should not interact.");
        row("photoContent", "layoutWidget_9", inLayout, "Photo", Rich,
            "Sink device has specific processing for still pictures.");
        row("cinemaContent", "layoutWidget_9", inLayout, "Cinema", Rich,
            "Sink device has specific processing for cinema content (e.g., film tone reproduction).");
        row("gameContent", "layoutWidget_9", inLayout, "Game", Rich,
            "Sink device has a specific processing mode with low Audio and Video latency.");

        // 3D
        row("threeDLabel", "threeD", QRect(10, 10, 111, 21), "3D", Plain, "");
        row("threeDPresent", "threeD", QRect(10, 36, 131, 30), "3D Present", Plain, "HDMI sink supports 3D.");
        // The frame starts at y 65 while the switch above it covers rows 36 to 65, so they share
        // one pixel row; threeDSwitchOnTop depends on this.
        row("threeDFrame", "threeD", QRect(0, 65, 541, 521), "", Plain, "");
        row("label_27", "threeDFrame", QRect(10, 10, 431, 16),
            "Select timings from the first 16 VICs in Video Data Blocks:", Plain, "");
        // The one row whose tool tip is a complete rich-text document, so it also goes through the
        // font checks at the end of widgets().
        row("vic3Ddropdown", "threeDFrame", QRect(10, 30, 521, 30), "MULTI", Document,
            "Use the multi mode or select individual VICs to specify support for 3D transmission formats.");
        // Two columns of eight, filled downwards, 36 pixels apart for a height of 30. For i = 9,
        // tenthVIC, the column is x 280 and the row is 71 + 36 * 1 = 107. The last row, i = 7 or
        // 15, starts at 323 and ends just before 353, clear of the label at 360.
        for (int i = 0; i < 16; ++i)
            row(vicButtons[i], "threeDFrame", QRect(i < 8 ? 10 : 280, 71 + 36 * (i % 8), 251, 30), "", Plain,
                "Toggle on/off this timing in the 3D transmission format mask.");
        row("label_26", "threeDFrame", QRect(10, 360, 391, 16), "Select transmission format of 3D video data:", Plain,
            "");
        // The format buttons form two columns in steps of 35 pixels: 380, 415, 450, 485. The left
        // one spans x 10 up to 210, leaving 20 pixels before the right one at 230.
        row("framePacking", "threeDFrame", QRect(10, 380, 200, 30), "Frame packing", Plain, "Frame packing");
        row("fieldAlternative", "threeDFrame", QRect(10, 415, 200, 30), "Field alternative", Plain,
            "Field alternative");
        row("lineAlternative", "threeDFrame", QRect(10, 450, 200, 30), "Line alternative", Plain, "Line alternative");
        row("sideBySideFull", "threeDFrame", QRect(10, 485, 200, 30), "Side-by-Side (full)", Plain,
            "Side-by-Side (full)");
        row("depth", "threeDFrame", QRect(230, 380, 301, 30), "L + depth", Plain, "L + depth");
        row("depthGraphics", "threeDFrame", QRect(230, 415, 301, 30), "L + depth + graphics + graphics-depth", Plain,
            "L + depth + graphics + graphics-depth");
        row("topAndBottom", "threeDFrame", QRect(230, 450, 301, 30), "Top and bottom", Plain, "Top and bottom");
        row("sideBySideHalf", "threeDFrame", QRect(230, 485, 301, 30), "Side-by-Side (half, horizontal sub-sampling)",
            Plain, "Side-by-Side (half, horizontal sub-sampling)");

        // HDR
        row("threeDLabel_2", "HDR", QRect(20, 20, 201, 21), "High Dynamic Range", Plain, "");
        row("enableHDR", "HDR", QRect(20, 50, 201, 30), "Enable HDR Support", Plain,
            "Sink supports the HDR static metadata data block.");
        row("label_82", "HDR", QRect(20, 90, 351, 16), "Supported Electro-Optical Transfer Function", Plain, "");
        row("layoutWidget_28", "HDR", QRect(20, 110, 141, 121), "", Plain, "");
        row("hdroption1", "layoutWidget_28", inLayout, "SDR", Plain, "Traditional gamma, SDR luminance range");
        row("hdroption2", "layoutWidget_28", inLayout, "HDR", Plain, "Traditional gamma, HDR luminance range");
        row("hdroption3", "layoutWidget_28", inLayout, "SMPTE ST 2084", Plain, "SMPTE ST 2084 (perceptual quantizer)");
        row("label_81", "HDR", QRect(21, 260, 211, 30), "Content Max Luminance", Plain, "");
        row("contentMaxLuminance", "HDR", QRect(270, 260, 138, 30), "", Plain, "");
        row("label_85", "HDR", QRect(21, 300, 241, 30), "Content Max Frame-average Luminance", Plain, "");
        row("contentMaxFrameAvgLuminance", "HDR", QRect(270, 300, 138, 30), "", Plain, "");
        row("label_86", "HDR", QRect(20, 340, 221, 30), "Content Min Luminance", Plain, "");
        row("contentMinLuminance", "HDR", QRect(270, 340, 138, 30), "", Plain, "");
        row("edidSizeLabel_2", "HDR", QRect(10, 590, 531, 21), "EDID Size", Plain, "");
        row("edidSizeBox_2", "HDR", QRect(10, 610, 531, 51), "", Plain, "");
        // The parent here is the group box, so x 100 counts from the box; on the page the holder
        // starts at 10 + 100 = 110.
        row("layoutWidget_27", "edidSizeBox_2", QRect(100, 10, 331, 32), "", Plain, "");
        row("edidSize128_2", "layoutWidget_27", inLayout, "128 Bytes", Plain, "");
        row("edidSize256_2", "layoutWidget_27", inLayout, "256 Bytes", Plain, "");
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, tipKind);
        QFETCH(QString, toolTip);
        // Looking up by name in the whole window is unambiguous because objectsByName requires
        // each of these names to occur once.
        auto* w = window.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        // The direct parent is checked before the geometry, as the coordinates mean something else
        // under another parent.
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        if (geometry.isValid())
            QCOMPARE(w->geometry(), geometry);
        const QString shown = shownText(w);
        // Captions with markup, such as the headings, are reduced to their text first. Plain
        // captions are compared as they stand, because passing them through an HTML parser would
        // collapse repeated spaces and hide a difference.
        QCOMPARE(Qt::mightBeRichText(shown) ? plainOf(shown) : shown, text);
        QVERIFY(w->isEnabled());

        const QString tip = w->toolTip();
        // Plain tips must match to the letter, including the empty tip of widgets without one, and
        // need none of the rich-text checks that follow.
        if (tipKind == Plain) {
            QCOMPARE(tip, toolTip);
            return;
        }
        // Qt decides by the same test whether a tool tip is drawn as rich text, so a tip that
        // fails here would show its tags to the user.
        QVERIFY2(Qt::mightBeRichText(tip), qPrintable(tip));
        QTextDocument doc;
        doc.setHtml(tip);
        QCOMPARE(doc.toPlainText(), toolTip);
        // A block is a paragraph; the alignment check below looks at the first block, so there
        // must not be a second.
        QCOMPARE(doc.blockCount(), 1);
        const QTextBlock block = doc.firstBlock();
        // Alignment is a set of flags, so the justify bit is masked out. Both Justified and
        // Document tips must have it, and Rich ones must not.
        QCOMPARE(bool(block.blockFormat().alignment() & Qt::AlignJustify), tipKind != Rich);
        if (tipKind == Document) {
            // Qt writes this marker into the HTML it produces from a rich-text document, which
            // tells a Document tip from a hand-written paragraph.
            QVERIFY(tip.contains(QLatin1String("qrichtext")));
            // The character format holds the family and size requested by the markup, not the font
            // finally picked for drawing, so the check does not depend on that family being
            // installed.
            const QTextCharFormat chars = block.begin().fragment().charFormat();
            QCOMPARE(chars.fontFamily(), QStringLiteral("MS Shell Dlg 2"));
            QCOMPARE(chars.fontPointSize(), 8.0);
        }
    }

    // Every check-box style switch, VIC and format button is a checkable push button that starts off;
    // none of them sits in a button group or excludes its neighbours.
    void buttons()
    {
        const QList<QAbstractButton*> buttons = pageButtons();
        // The total is 6 on the HDMI page, 25 on the 3D page (the switch, 16 VIC buttons and 8
        // formats) and 6 on the HDR page, where the two size buttons count although their box is
        // hidden.
        QCOMPARE(buttons.size(), 37);
        for (QAbstractButton* b : buttons) {
            const QByteArray name = b->objectName().toLatin1();
            QVERIFY2(qobject_cast<QPushButton*>(b), name);
            QVERIFY2(b->isCheckable(), name);
            QVERIFY2(!b->isChecked(), name);
            QVERIFY2(!b->group(), name);
            // Auto-exclusive buttons exclude siblings under the same parent without any
            // QButtonGroup, so the missing group alone does not prove independence.
            QVERIFY2(!b->autoExclusive(), name);
            QCOMPARE(b->minimumHeight(), 30);
            QVERIFY2(b->isEnabled(), name);
        }
        // Looks at the same rule from the side of the groups, so a failure names the group that
        // holds the button.
        for (const QButtonGroup* group : window.findChildren<QButtonGroup*>()) {
            for (QAbstractButton* b : group->buttons())
                QVERIFY2(!buttons.contains(b), qPrintable(b->objectName() + " in " + group->objectName()));
        }
        // the left column of formats is capped in width, the right one is not
        for (const char* name : {"framePacking", "fieldAlternative", "lineAlternative", "sideBySideFull"})
            QCOMPARE(window.findChild<QWidget*>(name)->maximumWidth(), 200);
        // QWIDGETSIZE_MAX is Qt's default maximum and means that no limit has been set.
        for (const char* name : {"depth", "depthGraphics", "topAndBottom", "sideBySideHalf"})
            QCOMPARE(window.findChild<QWidget*>(name)->maximumWidth(), QWIDGETSIZE_MAX);
    }

    // Any mix of choices can stand together: the three EOTFs, the two EDID sizes of the HDR page,
    // the content types and every 3D button.
    void buttonsToggleIndependently()
    {
        // All buttons are clicked first and checked in a second loop: an exclusive pair would
        // reveal itself only once a later click had switched off an earlier button.
        const QList<QAbstractButton*> buttons = pageButtons();
        // buttons() expects everything unchecked, and the form is shared, so the state is reset
        // even if a check below fails and returns.
        const auto restore = qScopeGuard([&] {
            for (QAbstractButton* b : buttons)
                b->setChecked(false);
        });
        for (QAbstractButton* b : buttons)
            b->click();
        for (QAbstractButton* b : buttons)
            QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
        // A second click must switch the button off and leave its neighbours on. In an exclusive
        // group the checked button would have stayed on.
        ui.hdroption2->click();
        QVERIFY(ui.hdroption1->isChecked());
        QVERIFY(!ui.hdroption2->isChecked());
        QVERIFY(ui.hdroption3->isChecked());
    }

    void layoutCells_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("row"); // place in box order for box layouts
        QTest::addColumn<int>("column"); // -1 for box layouts
        QTest::addColumn<int>("rowSpan");
        QTest::addColumn<int>("columnSpan");
        // A column of -1 marks a box layout, for which layoutCells() compares the item index alone
        // and ignores the spans.
        auto box = [](const char* w, const char* l, int place) {
            QTest::newRow(w) << QString(w) << QString(l) << place << -1 << 1 << 1;
        };
        // For grids; every such widget occupies a single cell, hence the fixed spans of 1.
        auto cell = [](const char* w, const char* l, int r, int c) {
            QTest::newRow(w) << QString(w) << QString(l) << r << c << 1 << 1;
        };
        box("label_54", "horizontalLayout_13", 0);
        box("addressA", "horizontalLayout_13", 1);
        box("addressB", "horizontalLayout_13", 2);
        box("addressC", "horizontalLayout_13", 3);
        box("addressD", "horizontalLayout_13", 4);
        // Column 0 of this first row stays empty, so that the two captions stand above their
        // fields while the row label sits at the left of row 1.
        cell("label_57", "gridLayout_8", 0, 1);
        cell("interlacedLatencyLabel", "gridLayout_8", 0, 2);
        cell("label_56", "gridLayout_8", 1, 0);
        cell("latencyProgressiveVideo", "gridLayout_8", 1, 1);
        cell("latencyInterlacedVideo", "gridLayout_8", 1, 2);
        cell("graphicsContent", "gridLayout_4", 0, 0);
        cell("photoContent", "gridLayout_4", 0, 1);
        cell("cinemaContent", "gridLayout_4", 1, 0);
        cell("gameContent", "gridLayout_4", 1, 1);
        box("hdroption1", "verticalLayout_10", 0);
        box("hdroption2", "verticalLayout_10", 1);
        box("hdroption3", "verticalLayout_10", 2);
        box("edidSize128_2", "horizontalLayout_7", 0);
        // Place 2, not 1, because the spacer between the two buttons counts as an item; sizeSpacer
        // looks at index 1.
        box("edidSize256_2", "horizontalLayout_7", 2);
    }

    void layoutCells()
    {
        QFETCH(QString, widget);
        QFETCH(QString, layout);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, rowSpan);
        QFETCH(int, columnSpan);
        auto* w = window.findChild<QWidget*>(widget);
        auto* l = window.findChild<QLayout*>(layout);
        QVERIFY(w);
        QVERIFY(l);
        // indexOf finds direct items of this layout and returns -1 for a widget that is elsewhere,
        // including one in a nested layout.
        const int index = l->indexOf(w);
        QVERIFY2(index >= 0, qPrintable(widget + " is not in " + layout));
        if (column < 0) {
            QCOMPARE(index, row);
            return;
        }
        // In a grid the item index reflects the order of insertion and not the cell, so the
        // position has to be asked for separately.
        auto* grid = qobject_cast<QGridLayout*>(l);
        QVERIFY(grid);
        int r, c, rs, cs;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        // Comparing all four numbers as one list checks position and spans in a single step.
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, column, rowSpan, columnSpan}));
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("count");
        QTest::newRow("horizontalLayout_13") << "horizontalLayout_13" << "layoutWidget_17" << 5;
        QTest::newRow("gridLayout_8") << "gridLayout_8" << "layoutWidget_18" << 5;
        QTest::newRow("gridLayout_4") << "gridLayout_4" << "layoutWidget_9" << 4;
        QTest::newRow("verticalLayout_10") << "verticalLayout_10" << "layoutWidget_28" << 3;
        // Three items for two buttons, since the count includes the spacer.
        QTest::newRow("horizontalLayout_7") << "horizontalLayout_7" << "layoutWidget_27" << 3;
    }

    void layouts()
    {
        QFETCH(QString, layout);
        QFETCH(QString, holder);
        QFETCH(int, count);
        auto* l = window.findChild<QLayout*>(layout);
        QVERIFY(l);
        // For a nested layout parentWidget() also returns the widget that owns the outermost
        // layout, so the next line is needed to prove that this one is the holder's own.
        QCOMPARE(l->parentWidget()->objectName(), holder);
        QCOMPARE(l->parentWidget()->layout(), l);
        QCOMPARE(l->count(), count);
        // A grid returns a value here only if its horizontal and vertical spacing agree, and -1
        // otherwise, so this covers both directions.
        QCOMPARE(l->spacing(), 6);
        // A default QMargins is zero on all four sides.
        QCOMPARE(l->contentsMargins(), QMargins());
    }

    // The gap between the two EDID sizes is a fixed 38-pixel spacer.
    void sizeSpacer()
    {
        // spacerItem() returns null when the item is a widget or a layout, so a changed order
        // fails on the next line instead of crashing.
        QSpacerItem* spacer = ui.horizontalLayout_7->itemAt(1)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(38, 20));
        // With a fixed horizontal policy the 38 pixels of the size hint are the real width,
        // however wide the holder is.
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }

    void lineEdits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<int>("hPolicy");
        QTest::addColumn<int>("vPolicy");
        // Policies are passed as ints to match the column types; lineEdits() casts the actual
        // values the same way.
        const int expanding = QSizePolicy::Expanding, maximum = QSizePolicy::Maximum, fixed = QSizePolicy::Fixed;
        for (const char* name : {"addressA", "addressB", "addressC", "addressD"})
            QTest::newRow(name) << name << "" << expanding << maximum;
        // These fields carry a placeholder, unlike the address fields. A placeholder is not part
        // of text(), so an untouched field still reads as empty.
        for (const char* name : {"latencyProgressiveVideo", "latencyInterlacedVideo", "contentMaxLuminance",
                                 "contentMaxFrameAvgLuminance", "contentMinLuminance"})
            QTest::newRow(name) << name << "Optional" << expanding << fixed;
    }

    // The editor reads the fields as numbers; the form leaves them empty, editable and unbounded.
    void lineEdits()
    {
        QFETCH(QString, name);
        QFETCH(QString, placeholder);
        QFETCH(int, hPolicy);
        QFETCH(int, vPolicy);
        auto* e = window.findChild<QLineEdit*>(name);
        QVERIFY(e);
        QVERIFY(e->text().isEmpty());
        QCOMPARE(e->placeholderText(), placeholder);
        // 32767 is the default limit of QLineEdit, so this value shows that the form sets none of
        // its own.
        QCOMPARE(e->maxLength(), 32767);
        QVERIFY(!e->isReadOnly());
        QVERIFY(e->isEnabled());
        QCOMPARE(e->minimumHeight(), 30);
        QCOMPARE(e->inputMethodHints(), Qt::ImhNone);
        QCOMPARE(int(e->sizePolicy().horizontalPolicy()), hPolicy);
        QCOMPARE(int(e->sizePolicy().verticalPolicy()), vPolicy);
    }

    void headings_data()
    {
        // The names do not follow the pages throughout: threeDLabel_2 is the heading of the HDR
        // page.
        QTest::addColumn<QString>("name");
        QTest::newRow("hdmiLabel") << "hdmiLabel";
        QTest::newRow("threeDLabel") << "threeDLabel";
        QTest::newRow("threeDLabel_2") << "threeDLabel_2";
    }

    // Headings: a 10-point caption in a bold, centred label.
    void headings()
    {
        QFETCH(QString, name);
        auto* l = window.findChild<QLabel*>(name);
        QVERIFY(l);
        QVERIFY(Qt::mightBeRichText(l->text()));
        QTextDocument doc;
        doc.setHtml(l->text());
        QCOMPARE(doc.blockCount(), 1);
        // The size comes from the markup inside the caption, whereas bold is a property of the
        // label's own font and is checked there, so both sources have to stay as they are.
        QCOMPARE(doc.firstBlock().begin().fragment().charFormat().fontPointSize(), 10.0);
        QVERIFY(l->font().bold());
        QCOMPARE(l->font().weight(), int(QFont::Bold));
        QCOMPARE(l->alignment(), Qt::AlignCenter);
    }

    void vicDropdown()
    {
        QCOMPARE(ui.vic3Ddropdown->count(), 1);
        QCOMPARE(ui.vic3Ddropdown->itemText(0), QStringLiteral("MULTI"));
        QCOMPARE(ui.vic3Ddropdown->currentIndex(), 0);
        QCOMPARE(ui.vic3Ddropdown->minimumHeight(), 30);
        // the application style sheet sets the list, and its drop-down list, in Courier
        qApp->setStyleSheet(plexaStyleSheet());
        // The style sheet applies to the whole application and would alter fonts in later tests,
        // so it is removed however this function ends.
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        // The drop-down list is a widget of its own, so its font has to be checked separately. The
        // casts give both pointers one type for the initializer list.
        for (QWidget* w : {static_cast<QWidget*>(ui.vic3Ddropdown), static_cast<QWidget*>(ui.vic3Ddropdown->view())}) {
            // Style sheet fonts take effect when a widget is polished, which normally happens on
            // first show. Forcing it here allows the font to be read without opening the window or
            // the list.
            w->ensurePolished();
            QCOMPARE(w->font().family(), QStringLiteral("Courier"));
            QCOMPARE(w->font().pointSize(), 9);
        }
        // the editor adds the VICs after MULTI: the list must not sort them
        QVERIFY(!ui.vic3Ddropdown->isEditable());
        QCOMPARE(ui.vic3Ddropdown->insertPolicy(), QComboBox::InsertAtBottom);
    }

    void framesAndState()
    {
        QCOMPARE(ui.threeDFrame->frameShape(), QFrame::StyledPanel);
        QCOMPARE(ui.threeDFrame->frameShadow(), QFrame::Raised);
        // shownText does not read group box titles, so the row for this box in widgets_data cannot
        // notice a title; this line does.
        QVERIFY(ui.edidSizeBox_2->title().isEmpty());
        QCOMPARE(ui.edidSizeLabel_2->font().pointSize(), 8);
        QCOMPARE(ui.edidSizeLabel_2->alignment(), Qt::AlignCenter);
        // The form leaves the captions of all sixteen buttons blank.
        for (const char* vic : vicButtons)
            QVERIFY(window.findChild<QAbstractButton*>(vic)->text().isEmpty());
    }

    // The HDR page's twin of the EDID size choice lies at the page's bottom edge, mostly beyond it,
    // and nothing drives it: it is built but never shown, so no sliver of its caption peeks out.
    void spareSizeRowHidden()
    {
        // isHidden() reports the widget's own state and works while the window has not been shown;
        // isVisible() would be false for everything at this point.
        QVERIFY(ui.edidSizeLabel_2->isHidden());
        QVERIFY(ui.edidSizeBox_2->isHidden());
        // The buttons are not hidden themselves: they disappear with their box, and would come
        // back with it if it were shown.
        QVERIFY(!ui.edidSize128_2->isHidden());
        QVERIFY(!ui.edidSize256_2->isHidden());
        // Only direct children are examined, since deeper widgets follow their parent. Apart from
        // the spare row, none of them may be hidden on its own account.
        for (QWidget* w : ui.HDR->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w != ui.edidSizeLabel_2 && w != ui.edidSizeBox_2)
                QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
        }
    }

    // The 3D switch reaches one pixel into the frame below it; the whole switch stays clickable.
    void threeDSwitchOnTop()
    {
        // QRect::bottom() is the last row inside the rectangle: 36 + 30 - 1 = 65, the very row on
        // which the frame begins. The offset of 20 keeps the point well inside the switch.
        const QPoint lastRow(ui.threeDPresent->x() + 20, ui.threeDPresent->geometry().bottom());
        // Confirms that the two really overlap at this point; without that the next check would
        // pass whatever the stacking order.
        QVERIFY(ui.threeDFrame->geometry().contains(lastRow));
        // childAt returns the topmost child at a point given in page coordinates. Siblings stack
        // in order with later ones on top, so the frame must not end up above the switch.
        QCOMPARE(ui.threeD->childAt(lastRow), ui.threeDPresent);
    }

    void rendered_data()
    {
        QTest::addColumn<QString>("pageName");
        for (const char* name : pageNames)
            QTest::newRow(name) << QString(name);
    }

    // Each page as shown with the application style sheet: captions fit their widgets, widgets do
    // not overlap but for the 3D switch over its frame, and what the page shows lies inside it.
    void rendered()
    {
        QFETCH(QString, pageName);
        qApp->setStyleSheet(plexaStyleSheet());
        // An empty sheet would let the page be judged in its unstyled look. Returning here before
        // the guard exists does no harm, as an empty sheet leaves nothing to undo.
        QVERIFY(!qApp->styleSheet().isEmpty());
        // The current tab is noted before the page is brought forward, so that the guard can
        // return to it.
        const int previous = ui.managementTabs->currentIndex();
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(QString());
            ui.managementTabs->setCurrentIndex(previous);
            window.hide();
        });
        QWidget* p = page(pageName);
        bringToFront(p);
        window.show();
        // Geometry and rendering are examined only after the window is on screen; the wait gives
        // up after a timeout and then fails the test.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Pending layout work has to finish before faults are looked for, otherwise sizes from
        // before the style sheet could be measured.
        settleLayouts(p);
        VERIFY_RENDERS_CLEAN(renderFaults(p, mainFormRenderExceptions()));
    }
};

// The class is declared with Q_OBJECT in a source file, so its moc output is included after this
// line, where the full class definition is already known.
PLEXA_TEST_MAIN(TestFormEdidEditor2)
#include "tst_form_edideditor2.moc"
