// The firmware and update pages of the main form: the widgets the firmware controllers and the
// update controller address, where they sit, what they say and the state they start in.
#include "appfonts.h"
#include "plexatest.h"
#include "formtestutil.h"
#include "resources.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScopeGuard>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextDocument>

namespace {


// The caption the user reads on a widget: a label's or button's text, a group box's title,
// a line edit's contents.
QString caption(const QWidget* w)
{
    // The four classes tested here don't derive from one another, so the order of the casts
    // doesn't matter. A null widget fails every cast and ends in the empty string.
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    // Any other class, such as a combo box, a progress bar or a text browser, yields a null
    // string. It compares equal to the "" in the data rows, so for those widgets the text column
    // says nothing about their contents; combosStartEmpty and progressBars look at these.
    return QString();
}

// Object names, not titles: captionsFit_data turns each entry into one row, and captionsFit looks
// the page up under it.
const QStringList kPages{"firmwareTab", "firmwareTabSorvane", "firmwareTabROLVANE",
                         "updateConfigureTab", "updatetab2", "depUpdateTab"};
// The leading colon addresses the Qt resource system, so the path resolves only in a program that
// has the bundle linked in and registered.
const char* const kBarImage = ":/images/Assets/barpicture.PNG";

} // namespace

// Builds the main form once and checks it slot by slot. Qt Test runs the private slots in the
// order they are declared, and a slot ending in _data supplies the rows for the slot of the same
// name without the suffix. All of them share one window, so a test that changes it must put it
// back: rolvaneChoicesAreTwoPairs clears its radio buttons and captionsFit hides the window and
// drops the style sheet.
class TestFormUpdate : public QObject
{
    Q_OBJECT

private:
    // The form's widgets become children of this window, which deletes them with itself. The ui
    // member only holds plain pointers to them, so none may be used after the window is gone.
    QMainWindow window;
    Ui_MainUI ui;

    // Searches the whole tree below the window for an object that has both the name and the type
    // T. A widget of another class counts as not found: find<QLineEdit>("updateBar") gives null
    // although a progress bar has that name. Callers follow up with QVERIFY before they use the
    // pointer.
    template <typename T>
    T* find(const QString& name)
    {
        auto* w = window.findChild<T*>(name);
        // QVERIFY returns without a value, so it can't stand in a function that returns a pointer.
        // The warning puts the missing name in the log, and the caller's own QVERIFY fails the
        // test.
        if (!w)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return w;
    }

private slots:
    void initTestCase()
    {
        // Resources and fonts come first and the form last, so that picture paths and font
        // families can be resolved by the time widgets ask for them. Every other slot relies on
        // this one having run.
        initPlexaResources();
        installApplicationFonts();
        setUpMainForm(ui, &window);
    }

    void widgets_data()
    {
        // The columns must be declared before the first row, and each row must stream its values
        // in this order and with these types. String literals are fine for the QString columns,
        // because Qt Test converts them as they are streamed.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // A default-constructed QRect is invalid, and widgets() takes that as a sign to skip the
        // geometry check. It is meant for widgets whose place a layout works out, since that
        // depends on fonts and size hints.
        const QRect inLayout;

        // The three firmware-file pages share one arrangement under their own prefixes.
        const QList<QPair<QString, QString>> firmwarePages{
            {"firmwareTab", "converter"}, {"firmwareTabSorvane", "sorvane"}, {"firmwareTabROLVANE", "rolvane"}};
        // Three pages with six widgets each make 18 rows. The first of a pair is the page's object
        // name, the second the prefix of its widgets, so "converter" and "FirmwareBar" give
        // converterFirmwareBar on firmwareTab.
        for (const auto& page : firmwarePages) {
            const QString p = page.second;
            // The lambda captures page and p by reference, so it may be used only inside this turn
            // of the loop.
            auto row = [&](const QString& suffix, const char* cls, const QRect& r, const QString& text) {
                const QString name = p + suffix;
                QTest::newRow(qPrintable(name)) << name << cls << page.first << r << text;
            };
            row("FirmwareLabel", "QLabel", QRect(10, 20, 551, 33), "Firmware Update");
            // Only the rolvane field starts with text of its own. A line edit shows its
            // placeholder only while it is empty, so the "Select File" that lineEdits_data expects
            // on all three pages is visible on the other two and covered here.
            row("FirmwareFile", "QLineEdit", QRect(40, 60, 471, 41),
                p == "rolvane" ? "Select File, Product Type, and Firmware Type" : "");
            row("FirmwareStatus", "QLineEdit", QRect(40, 110, 271, 41), "");
            row("FirmwareBrowse", "QPushButton", QRect(320, 110, 91, 41), "Browse");
            row("FirmwareUpdate", "QPushButton", QRect(420, 110, 91, 41), "Update");
            row("FirmwareBar", "QProgressBar", QRect(40, 160, 471, 21), "");
        }
        // Geometry is relative to the parent. The Sender button at (10, 20) inside this box at
        // (70, 210) therefore stands at (80, 230) on the page. The parent column also matters for
        // behaviour: each pair of radio buttons must sit in its own box, or the two choices would
        // exclude one another.
        QTest::newRow("groupBox_4") << "groupBox_4" << "QGroupBox" << "firmwareTabROLVANE" << QRect(70, 210, 120, 80) << "Product Type";
        QTest::newRow("radioButton") << "radioButton" << "QRadioButton" << "groupBox_4" << QRect(10, 20, 82, 17) << "Sender";
        QTest::newRow("radioButton_2") << "radioButton_2" << "QRadioButton" << "groupBox_4" << QRect(10, 50, 82, 17) << "Receiver";
        QTest::newRow("groupBox_5") << "groupBox_5" << "QGroupBox" << "firmwareTabROLVANE" << QRect(240, 210, 120, 80) << "Firmware Type";
        QTest::newRow("radioButton_3") << "radioButton_3" << "QRadioButton" << "groupBox_5" << QRect(10, 20, 82, 17) << "APP";
        QTest::newRow("radioButton_4") << "radioButton_4" << "QRadioButton" << "groupBox_5" << QRect(10, 50, 82, 17) << "MAC";

        // updateConfigureTab
        QTest::newRow("updateProductName") << "updateProductName" << "QLabel" << "groupBox_12" << QRect(10, 5, 361, 21) << "Product:";
        QTest::newRow("updateMethod") << "updateMethod" << "QLabel" << "groupBox_9" << QRect(10, 0, 161, 31) << "Update Method:";
        // The box and its label come as a pair: the label starts at (0, 0) and has the same 61 by
        // 31 size, so it fills the box. Resizing one means resizing the other, and the same holds
        // for the latest firmware pair and for both pairs on updatetab2.
        QTest::newRow("updateCurrentFirmwareBox") << "updateCurrentFirmwareBox" << "QGroupBox" << "updateConfigureTab" << QRect(140, 50, 61, 31) << "";
        QTest::newRow("updateCurrentFirmware") << "updateCurrentFirmware" << "QLabel" << "updateCurrentFirmwareBox" << QRect(0, 0, 61, 31) << "";
        QTest::newRow("label_116") << "label_116" << "QLabel" << "groupBox_20" << QRect(10, 0, 101, 31) << "Latest Firmware";
        QTest::newRow("updateLatestFirmwareBox") << "updateLatestFirmwareBox" << "QGroupBox" << "updateConfigureTab" << QRect(330, 50, 61, 31) << "";
        QTest::newRow("updateLatestFirmware") << "updateLatestFirmware" << "QLabel" << "updateLatestFirmwareBox" << QRect(0, 0, 61, 31) << "";
        QTest::newRow("updateToggleStartupCheck") << "updateToggleStartupCheck" << "QPushButton" << "updateConfigureTab" << QRect(400, 50, 181, 31) << "Check at Startup";
        QTest::newRow("updateLastChecked") << "updateLastChecked" << "QLabel" << "groupBox_23" << QRect(10, 5, 361, 21) << "Last Checked:";
        QTest::newRow("updateCheckLatest") << "updateCheckLatest" << "QPushButton" << "updateConfigureTab" << QRect(400, 90, 181, 31) << "Check for Latest Update";
        QTest::newRow("updateNotes") << "updateNotes" << "QTextBrowser" << "updateConfigureTab" << QRect(10, 140, 571, 221) << "";
        QTest::newRow("updateOptionLabel") << "updateOptionLabel" << "QLabel" << "groupBox_21" << QRect(10, 30, 231, 31) << "None";
        // The names run against the positions: updateOptionTwo starts at x 248 and ends at 419, to
        // the left of updateOptionOne at x 428.
        QTest::newRow("updateOptionTwo") << "updateOptionTwo" << "QComboBox" << "groupBox_21" << QRect(248, 30, 171, 22) << "";
        QTest::newRow("updateOptionOne") << "updateOptionOne" << "QComboBox" << "groupBox_21" << QRect(428, 30, 131, 22) << "";
        QTest::newRow("updateConnectionLabel") << "updateConnectionLabel" << "QLabel" << "groupBox_19" << QRect(150, 0, 211, 31) << "";
        QTest::newRow("label_114") << "label_114" << "QLabel" << "groupBox_19" << QRect(10, 30, 271, 29) << "Download Latest Version to Velmo Plexa-T";
        QTest::newRow("updateDLPlx") << "updateDLPlx" << "QPushButton" << "groupBox_19" << QRect(380, 30, 181, 21) << "Start";
        // The picture is a backdrop. It covers x 0 to 380 and y 59 to 92, and both updateBar (x 30
        // to 290, y 70 to 80) and updateBarNumber (x 315 to 366, y 60 to 91) lie within it. Moving
        // the picture means moving those two as well, and they must stay above it in the stacking
        // order, which barPictures checks for the bar.
        QTest::newRow("barImage") << "barImage" << "QLabel" << "groupBox_19" << QRect(0, 59, 380, 33) << "";
        QTest::newRow("updateBarNumber") << "updateBarNumber" << "QLabel" << "groupBox_19" << QRect(315, 60, 51, 31) << "0%";
        QTest::newRow("updatePlxInstall") << "updatePlxInstall" << "QPushButton" << "groupBox_19" << QRect(380, 60, 181, 31) << "Install";
        QTest::newRow("updateBar") << "updateBar" << "QProgressBar" << "groupBox_19" << QRect(30, 70, 260, 10) << "";
        QTest::newRow("updateDownloadedLabel") << "updateDownloadedLabel" << "QLabel" << "groupBox_19" << QRect(150, 90, 231, 16) << "";
        QTest::newRow("updateDLComp") << "updateDLComp" << "QPushButton" << "groupBox_19" << QRect(380, 100, 181, 21) << "Save";
        QTest::newRow("updateBrowse") << "updateBrowse" << "QPushButton" << "groupBox_22" << QRect(380, 30, 181, 31) << "Browse";
        QTest::newRow("updateFilename") << "updateFilename" << "QLineEdit" << "groupBox_22" << QRect(10, 70, 351, 31) << "";
        QTest::newRow("updateFileInstall") << "updateFileInstall" << "QPushButton" << "groupBox_22" << QRect(380, 70, 181, 31) << "Install";

        // updatetab2: the same head, then the download/install box with the firmware folder
        QTest::newRow("updateProductName_2") << "updateProductName_2" << "QLabel" << "groupBox_13" << QRect(10, 5, 361, 21) << "Product:";
        QTest::newRow("updateMethod_2") << "updateMethod_2" << "QLabel" << "groupBox_10" << QRect(10, 0, 161, 31) << "Update Method:";
        QTest::newRow("updateCurrentFirmwareBox_2") << "updateCurrentFirmwareBox_2" << "QGroupBox" << "updatetab2" << QRect(140, 50, 61, 31) << "";
        QTest::newRow("updateCurrentFirmware_2") << "updateCurrentFirmware_2" << "QLabel" << "updateCurrentFirmwareBox_2" << QRect(0, 0, 61, 31) << "";
        QTest::newRow("label_133") << "label_133" << "QLabel" << "groupBox_25" << QRect(10, 0, 101, 31) << "Latest Firmware";
        QTest::newRow("updateLatestFirmwareBox_2") << "updateLatestFirmwareBox_2" << "QGroupBox" << "updatetab2" << QRect(330, 50, 61, 31) << "";
        QTest::newRow("updateLatestFirmware_2") << "updateLatestFirmware_2" << "QLabel" << "updateLatestFirmwareBox_2" << QRect(0, 0, 61, 31) << "";
        QTest::newRow("updateToggleStartupCheck_2") << "updateToggleStartupCheck_2" << "QPushButton" << "updatetab2" << QRect(400, 50, 181, 31) << "Check at Startup";
        QTest::newRow("updateLastChecked_2") << "updateLastChecked_2" << "QLabel" << "groupBox_26" << QRect(10, 5, 361, 21) << "Last Checked:";
        QTest::newRow("updateCheckLatest_2") << "updateCheckLatest_2" << "QPushButton" << "updatetab2" << QRect(400, 90, 181, 31) << "Check for Latest Update";
        // The notes start 10 pixels higher here than on updateConfigureTab, at 130 instead of 140,
        // though the size is the same. The rows of the two pages can't simply be copied from each
        // other.
        QTest::newRow("updateNotes_2") << "updateNotes_2" << "QTextBrowser" << "updatetab2" << QRect(10, 130, 571, 221) << "";
        QTest::newRow("updateDLComp_2") << "updateDLComp_2" << "QPushButton" << "groupBox_24" << QRect(170, 20, 181, 31) << "Download";
        QTest::newRow("updatePlxInstall_2") << "updatePlxInstall_2" << "QPushButton" << "groupBox_24" << QRect(380, 20, 181, 31) << "Install";
        QTest::newRow("updateDownloadedLabel_2") << "updateDownloadedLabel_2" << "QLabel" << "groupBox_24" << QRect(150, 90, 231, 16) << "";
        QTest::newRow("updateBrowse_2") << "updateBrowse_2" << "QPushButton" << "groupBox_24" << QRect(380, 90, 181, 31) << "Browse";
        QTest::newRow("updateFilename_2") << "updateFilename_2" << "QLineEdit" << "groupBox_24" << QRect(10, 130, 351, 31) << "";
        // This Install button stands beside the file name at y 130, the place updateFileInstall
        // has on the other page. updatePlxInstall_2 is the one in the download row at y 20.
        QTest::newRow("updatePlxInstall_3") << "updatePlxInstall_3" << "QPushButton" << "groupBox_24" << QRect(380, 130, 181, 31) << "Install";
        QTest::newRow("label_132") << "label_132" << "QLabel" << "groupBox_24" << QRect(10, 161, 261, 29) << "Extracted firmware folder:";
        QTest::newRow("firmwareFolder") << "firmwareFolder" << "QLabel" << "groupBox_24" << QRect(10, 190, 551, 31) << "";
        // Here too the picture, x 82 to 463 and y 235 to 286, encloses the bar (x 110 to 371, y
        // 250 to 270) and the number (x 399 to 450, y 245 to 276).
        QTest::newRow("barImage_2") << "barImage_2" << "QLabel" << "groupBox_24" << QRect(82, 235, 381, 51) << "";
        QTest::newRow("updateBarNumber_2") << "updateBarNumber_2" << "QLabel" << "groupBox_24" << QRect(399, 245, 51, 31) << "0%";
        QTest::newRow("updateBar_2") << "updateBar_2" << "QProgressBar" << "groupBox_24" << QRect(110, 250, 261, 20) << "";

        // depUpdateTab: boxes by geometry; the controls inside them sit in layouts (see gridCells)
        QTest::newRow("firmwareInstructionsLabel") << "firmwareInstructionsLabel" << "QLabel" << "groupBox_3" << inLayout
            << "<html><head/><body><p>1. Connect AC power to the unit and turn it ON.<br/>"
               "2. Connect an RS-232 cable between the unit and the computer.<br/>"
               "3. Select the product name and COM port below.<br/>4. Click Start.</p></body></html>";
        // The four parts of this page are stacked at x 10 with a width of 571 and gaps of 9
        // pixels: 10 + 261 = 271 and the next starts at 280, 280 + 241 = 521 and then 530, 530 +
        // 191 = 721 and then 730. Making one taller means moving those below it.
        QTest::newRow("groupBox_3") << "groupBox_3" << "QGroupBox" << "depUpdateTab" << QRect(10, 10, 571, 261) << "";
        QTest::newRow("groupBox_2") << "groupBox_2" << "QGroupBox" << "depUpdateTab" << QRect(10, 280, 571, 241) << "";
        QTest::newRow("console") << "console" << "QPlainTextEdit" << "depUpdateTab" << QRect(10, 530, 571, 191) << "";
        QTest::newRow("progressBar") << "progressBar" << "QProgressBar" << "depUpdateTab" << QRect(10, 730, 571, 21) << "";
    }

    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        // Asking for a plain QWidget finds the name whatever its class is, so a wrong class shows
        // up in the comparison below with both class names instead of as a missing widget.
        auto* w = find<QWidget>(name);
        QVERIFY(w);
        // The comparison is exact: a subclass of the expected class fails here, where a
        // qobject_cast would accept it.
        QCOMPARE(QString(w->metaObject()->className()), className);
        // The leading :: is needed because the fetched parentName hides the helper function of the
        // same name.
        QCOMPARE(::parentName(w), parentName);
        if (geometry.isValid())
            QCOMPARE(w->geometry(), geometry);
        QCOMPARE(caption(w), text);
    }

    void instructionsReadAsFourSteps()
    {
        // A label left at its automatic text format uses this same guess to decide between rich
        // and plain text. If it said no, the user would see the tags.
        QVERIFY(Qt::mightBeRichText(ui.firmwareInstructionsLabel->text()));
        QTextDocument doc;
        // toPlainText turns both line breaks and paragraph ends into newlines, so the text alone
        // can't tell them apart. That is why the block count is checked separately. The three
        // breaks in the single paragraph then give four lines.
        doc.setHtml(ui.firmwareInstructionsLabel->text());
        // one paragraph, its lines separated by line breaks
        QCOMPARE(doc.blockCount(), 1);
        const QStringList lines = doc.toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines, (QStringList{"1. Connect AC power to the unit and turn it ON.",
                                     "2. Connect an RS-232 cable between the unit and the computer.",
                                     "3. Select the product name and COM port below.",
                                     "4. Click Start."}));
    }

    // The serial firmware page: product and port choice, the download path and the file path.
    void gridCells_data()
    {
        // Rows and columns count from zero. The cell at row 6, column 1 has no entry because it
        // holds a spacer, which has no object name to look up; gridDetails checks it by position.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("rowSpan");
        QTest::addColumn<int>("columnSpan");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        // This label spans columns 0 and 1, so it may run across the narrow middle column, while
        // label_19 in the next row keeps to column 0.
        QTest::newRow("label_15") << "label_15" << 0 << 0 << 1 << 2 << "QLabel" << "Select Product";
        QTest::newRow("prodBox") << "prodBox" << 0 << 2 << 1 << 1 << "QComboBox" << "";
        QTest::newRow("label_19") << "label_19" << 1 << 0 << 1 << 1 << "QLabel" << "Select COM Port";
        QTest::newRow("portBox") << "portBox" << 1 << 2 << 1 << 1 << "QComboBox" << "";
        QTest::newRow("line_4") << "line_4" << 2 << 0 << 1 << 3 << "QFrame" << "";
        QTest::newRow("label_17") << "label_17" << 3 << 0 << 1 << 2 << "QLabel" << "Download & Install latest Firmware";
        QTest::newRow("startDownloadButton") << "startDownloadButton" << 3 << 2 << 1 << 1 << "QPushButton" << "Start";
        // Row 4 is a divider in three pieces, one for each column: a line, the word OR, and
        // another line. line_4 above it is a single line across all three.
        QTest::newRow("line") << "line" << 4 << 0 << 1 << 1 << "QFrame" << "";
        QTest::newRow("label_14") << "label_14" << 4 << 1 << 1 << 1 << "QLabel" << "OR";
        QTest::newRow("line_2") << "line_2" << 4 << 2 << 1 << 1 << "QFrame" << "";
        QTest::newRow("label_18") << "label_18" << 5 << 0 << 1 << 1 << "QLabel" << "Select File to Upload";
        QTest::newRow("browseButton") << "browseButton" << 5 << 2 << 1 << 1 << "QPushButton" << "Browse";
        QTest::newRow("fileName") << "fileName" << 6 << 0 << 1 << 1 << "QLineEdit" << "";
        QTest::newRow("startUploadButton") << "startUploadButton" << 6 << 2 << 1 << 1 << "QPushButton" << "Start";
    }

    void gridCells()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, rowSpan);
        QFETCH(int, columnSpan);
        QFETCH(QString, className);
        QFETCH(QString, text);
        auto* w = find<QWidget>(name);
        QVERIFY(w);
        QCOMPARE(QString(w->metaObject()->className()), className);
        // A layout hands its widgets to the widget it is installed on, so the parent is the group
        // box and never the layout itself.
        QCOMPARE(w->parentWidget(), ui.groupBox_2);
        // indexOf gives -1 for a widget that is not in this grid. The check has to stop the test
        // there, because getItemPosition needs a valid index to fill the four integers, which
        // start out uninitialised.
        const int index = ui.gridLayout_2->indexOf(w);
        QVERIFY(index >= 0);
        int r, c, rs, cs;
        ui.gridLayout_2->getItemPosition(index, &r, &c, &rs, &cs);
        // One comparison covers position and span together; for line_4 both lists read {2, 0, 1,
        // 3}.
        QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, column, rowSpan, columnSpan}));
        QCOMPARE(caption(w), text);
    }

    void gridDetails()
    {
        // These counts follow from the cells above, columns 0 to 2 and rows 0 to 6. A widget added
        // outside that range makes the grid grow and fails here, even if it has no row in
        // gridCells_data.
        QCOMPARE(ui.gridLayout_2->columnCount(), 3);
        QCOMPARE(ui.gridLayout_2->rowCount(), 7);
        // the narrow middle column: a fixed 30 px gap before the upload button
        QLayoutItem* gap = ui.gridLayout_2->itemAtPosition(6, 1);
        // An empty cell gives a null item, and an item that holds a widget gives a null spacer.
        // Both are ruled out before the spacer is used below.
        QVERIFY(gap && gap->spacerItem());
        QCOMPARE(gap->sizeHint(), QSize(30, 20));
        QCOMPARE(gap->spacerItem()->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(gap->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        // Fixed for the gap and Expanding for the button means that spare width goes to the button
        // and not to the space before it.
        QCOMPARE(ui.startUploadButton->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(ui.startUploadButton->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(ui.label_14->alignment(), Qt::AlignCenter);
        // gridCells only shows that these are QFrame objects; the shape is what makes them lines.
        for (QFrame* line : {ui.line_4, ui.line, ui.line_2}) {
            QCOMPARE(line->frameShape(), QFrame::HLine);
            QCOMPARE(line->frameShadow(), QFrame::Sunken);
        }
        // the two Start buttons are two objects with two jobs
        QVERIFY(ui.startDownloadButton != ui.startUploadButton);
        // The casts give both entries one type, which a braced list in a range-based for needs.
        for (QLayout* l : {static_cast<QLayout*>(ui.gridLayout_2), static_cast<QLayout*>(ui.verticalLayout_4)}) {
            // For a grid this checks two values, since QGridLayout::spacing returns -1 when the
            // horizontal and vertical spacing differ.
            QCOMPARE(l->spacing(), 6);
            QCOMPARE(l->contentsMargins(), QMargins(11, 11, 11, 11));
        }
        // The instructions label has no geometry check in widgets(), so its place as first item of
        // the layout is checked here.
        QCOMPARE(ui.verticalLayout_4->indexOf(ui.firmwareInstructionsLabel), 0);
        QCOMPARE(ui.groupBox_2->title(), QString());
    }

    // Enabled state, placeholder and read-only flag of every line edit; a field the user may not
    // type into must ignore typing.
    void lineEdits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("placeholder");
        for (const char* p : {"converter", "sorvane", "rolvane"}) {
            const QString file = QString(p) + "FirmwareFile", status = QString(p) + "FirmwareStatus";
            // The firmware pages keep typing out by disabling their fields, while the update pages
            // use enabled fields that are read-only. Each row has one or the other, and the typing
            // check in lineEdits depends on that.
            QTest::newRow(qPrintable(file)) << file << false << false << "Select File";
            QTest::newRow(qPrintable(status)) << status << false << false << "";
        }
        QTest::newRow("updateFilename") << "updateFilename" << true << true << "...";
        QTest::newRow("updateFilename_2") << "updateFilename_2" << true << true << "...";
        QTest::newRow("fileName") << "fileName" << true << true << "";
    }

    void lineEdits()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(bool, readOnly);
        QFETCH(QString, placeholder);
        auto* e = find<QLineEdit>(name);
        QVERIFY(e);
        QCOMPARE(e->isEnabled(), enabled);
        QCOMPARE(e->isReadOnly(), readOnly);
        QCOMPARE(e->placeholderText(), placeholder);
        // The text is compared with what it was and not with an empty string, because
        // rolvaneFirmwareFile starts with a prompt in it.
        const QString before = e->text();
        // A disabled widget drops key events and a read-only line edit doesn't insert them, so
        // none of the nine characters may arrive. A row for an editable field would fail here.
        QTest::keyClicks(e, "C:/fw.bin");
        QCOMPARE(e->text(), before);
    }

    void buttonStates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checkable");
        // the download and install paths open only once the controller knows the product
        for (const char* n : {"updateDLPlx", "updatePlxInstall", "updateDLComp", "updateBrowse", "updateFileInstall"})
            QTest::newRow(n) << n << false << false;
        // on the second update page the page-set builders switch the buttons themselves
        for (const char* n : {"updateDLComp_2", "updatePlxInstall_2", "updateBrowse_2", "updatePlxInstall_3",
                              "updateCheckLatest", "updateCheckLatest_2"})
            QTest::newRow(n) << n << true << false;
        // The two startup toggles are the only checkable buttons in these rows.
        QTest::newRow("updateToggleStartupCheck") << "updateToggleStartupCheck" << true << true;
        QTest::newRow("updateToggleStartupCheck_2") << "updateToggleStartupCheck_2" << true << true;
        for (const char* p : {"converter", "sorvane", "rolvane"}) {
            for (const char* s : {"FirmwareBrowse", "FirmwareUpdate"}) {
                const QString n = QString(p) + s;
                QTest::newRow(qPrintable(n)) << n << true << false;
            }
        }
        for (const char* n : {"startDownloadButton", "browseButton", "startUploadButton"})
            QTest::newRow(n) << n << true << false;
    }

    void buttonStates()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(bool, checkable);
        // QAbstractButton is enough for the properties read here; the exact class is checked by
        // the other data-driven tests.
        auto* b = find<QAbstractButton>(name);
        QVERIFY(b);
        QCOMPARE(b->isEnabled(), enabled);
        QCOMPARE(b->isCheckable(), checkable);
        // A button that isn't checkable always reports unchecked, so this line has weight only for
        // the two startup toggles.
        QVERIFY(!b->isChecked());
    }

    // Product type and firmware type are two independent choices: picking one of each keeps
    // both, picking the other of a pair drops the first.
    void rolvaneChoicesAreTwoPairs()
    {
        const QList<QRadioButton*> all{ui.radioButton, ui.radioButton_2, ui.radioButton_3, ui.radioButton_4};
        // Auto-exclusive buttons may all start unchecked; the form makes no choice for the user.
        for (auto* r : all)
            QVERIFY2(!r->isChecked(), qPrintable(r->objectName()));
        ui.radioButton->click();
        // This takes the first button of one pair and the second of the other. The next two clicks
        // swap both, so every button is seen checked once and unchecked once.
        ui.radioButton_4->click();
        QVERIFY(ui.radioButton->isChecked());
        QVERIFY(ui.radioButton_4->isChecked());
        ui.radioButton_2->click();
        ui.radioButton_3->click();
        QVERIFY(!ui.radioButton->isChecked());
        QVERIFY(ui.radioButton_2->isChecked());
        QVERIFY(ui.radioButton_3->isChecked());
        QVERIFY(!ui.radioButton_4->isChecked());
        // No QButtonGroup is involved. The exclusion comes from autoExclusive, which works among
        // radio buttons with the same parent, so moving a button to another box would change which
        // ones it excludes.
        for (auto* r : all)
            QVERIFY(!r->group());
        // leave the form as built for the tests that follow
        for (auto* r : all) {
            // The checked button of an exclusive set ignores setChecked(false). The exclusion is
            // lifted for the moment of clearing and then put back, which leaves all four unchecked
            // as at the start.
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
    }

    void progressBars_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("textVisible");
        for (const char* p : {"converter", "sorvane", "rolvane"}) {
            const QString n = QString(p) + "FirmwareBar";
            // Zero is a value the form has to set, because a QProgressBar that was never given one
            // reports -1.
            QTest::newRow(qPrintable(n)) << n << 0 << true;
        }
        // the percentage of these two stands in a label beside them
        QTest::newRow("updateBar") << "updateBar" << 0 << false;
        QTest::newRow("updateBar_2") << "updateBar_2" << 0 << false;
        // This bar opens at 24, not at 0, and shows its percentage itself.
        QTest::newRow("progressBar") << "progressBar" << 24 << true;
    }

    void progressBars()
    {
        QFETCH(QString, name);
        QFETCH(int, value);
        QFETCH(bool, textVisible);
        auto* bar = find<QProgressBar>(name);
        QVERIFY(bar);
        // With a range of 0 to 100 the value is the percentage, so 24 in the rows reads as 24%.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), value);
        QCOMPARE(bar->isTextVisible(), textVisible);
        QVERIFY(bar->isEnabled());
    }

    // The controllers fill these; the form leaves them empty.
    void combosStartEmpty()
    {
        // The text column of widgets() and gridCells() can't show this, since caption() gives an
        // empty string for any combo box.
        for (QComboBox* c : {ui.prodBox, ui.portBox, ui.updateOptionOne, ui.updateOptionTwo})
            QVERIFY2(c->count() == 0, qPrintable(c->objectName()));
    }

    // The form's pictures sit on pages hidden at start-up: building the form decodes none of them
    // (decoding them was a tenth of start-up's work before the first paint). Each is decoded when
    // its label is first drawn.
    void noPictureDecodedAsTheFormIsBuilt()
    {
        // The shared form won't do, as its labels may have been drawn by then. A window of its own
        // makes the result independent of the order of tests.
        QMainWindow fresh;
        Ui_MainUI form;
        setUpMainForm(form, &fresh);
        for (QLabel* l : {form.barImage, form.barImage_2, form.configTabLogo}) {
            QVERIFY2(l->pixmap(Qt::ReturnByValue).isNull(), qPrintable(l->objectName()));
            // grab paints the label into a pixmap even though the window is never shown, and that
            // first paint is what brings in the picture.
            l->grab();
            QVERIFY2(!l->pixmap(Qt::ReturnByValue).isNull(), qPrintable(l->objectName()));
        }
    }

    // The bar pictures are read when their label is first drawn (their pages are hidden at
    // start-up).
    void barPictures()
    {
        // Without this check a missing resource would surface further down as an empty picture,
        // with nothing to point to the cause.
        QVERIFY2(QFile::exists(kBarImage), "the resource bundle lacks the bar picture");
        // Images in different pixel formats can compare as unequal even when they look the same,
        // and a pixmap may keep its own format. Both sides are therefore converted to one format
        // first.
        const QImage expected = QImage(kBarImage).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (QLabel* l : {ui.barImage, ui.barImage_2}) {
            l->grab();
            const QPixmap shown = l->pixmap(Qt::ReturnByValue);
            QVERIFY2(!shown.isNull(), qPrintable(l->objectName()));
            QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
            QCOMPARE(l->alignment(), Qt::AlignCenter);
        }
        // the bars are drawn over their picture, not hidden under it
        QVERIFY(ui.groupBox_19->children().indexOf(ui.updateBar) > ui.groupBox_19->children().indexOf(ui.barImage));
        // Siblings are painted in the order of the children list, later ones on top. The bar lies
        // within the area of its picture, so it must have the higher index.
        QVERIFY(ui.groupBox_24->children().indexOf(ui.updateBar_2) > ui.groupBox_24->children().indexOf(ui.barImage_2));
    }

    void fonts()
    {
        for (QLabel* l : {ui.label_116, ui.label_133})
            QCOMPARE(l->font().pointSize(), 8);
        for (QLabel* l : {ui.updateDownloadedLabel, ui.updateDownloadedLabel_2}) {
            // family() returns the name that was asked for, not the font the system found for it,
            // so this passes on machines without that font.
            QCOMPARE(l->font().family(), QStringLiteral("MS Shell Dlg 2"));
            QCOMPARE(l->font().pointSize(), 6);
            QVERIFY(!l->font().bold());
        }
    }

    // Each page as shown in the application style: its captions fit, nothing overlaps and nothing
    // is cut off by its parent.
    void captionsFit_data()
    {
        QTest::addColumn<QString>("page");
        for (const QString& p : kPages)
            QTest::newRow(qPrintable(p)) << p;
    }

    void captionsFit()
    {
        QFETCH(QString, page);
        auto* root = find<QWidget>(page);
        QVERIFY(root);
        // The style sheet applies to the whole application. It is set only for this test, so the
        // others see the form without it.
        qApp->setStyleSheet(plexaStyleSheet());
        QVERIFY(!qApp->styleSheet().isEmpty());
        // The failing macros return from the slot at once, so the clean-up has to hang on a guard
        // to run on every way out. The window is hidden before the style sheet goes.
        const auto restore = qScopeGuard([this] {
            window.hide();
            qApp->setStyleSheet(QString());
        });
        // The widgets of a tab page are painted only while that page is in front, so this comes
        // before the window is shown.
        bringToFront(root);
        window.show();
        // Waits until the window is on screen and gives up after a time limit. Layouts are settled
        // only after that, so that the check at the end works on final sizes.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settleLayouts(root);
        VERIFY_RENDERS_CLEAN(renderFaults(root, mainFormRenderExceptions()));
    }
};

// The class is declared in a .cpp file, so the moc output is included here at the end, where the
// class is already known.
PLEXA_TEST_MAIN(TestFormUpdate)
#include "tst_form_update.moc"
