// Every page of the main form and every dialog of the program as the user sees it: the program's
// window at its normal size, in the program's fonts and style sheet, each page brought up the way
// the program brings it up. No caption is cut off, no two widgets run into each other and nothing
// reaches out of its parent.
#include "appfonts.h"
#include "constants.h"
#include "lunmora.h"
#include "scaler.h"
#include "zarricksim.h"
#include "edidbuilder.h"
#include "edidmanagement.h"
#include "edidwindowfixture.h"
#include "formtestutil.h"
#include "mainwin.h"
#include "plexatest.h"
#include "rebootdialog.h"
#include "resources.h"
#include "scripteddialogs.h"
#include "timescale.h"
#include "serialports.h"
#include "ui_mainui.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>

#include <functional>

// Adds no behaviour. It makes the listed members of MainWindow public, so that the tests can call
// up a product family's controls directly and reach the dock and the upload dialog, and it takes
// over the constructors of MainWin.
class PagesWindow : public MainWin
{
public:
    using MainWin::MainWin;
    using MainWindow::showBORLUNEControls;
    using MainWindow::showGenericControls;
    using MainWindow::showHDBaseTControls;
    using MainWindow::showHdmiEdidToolControls;
    using MainWindow::showIpProductControls;
    using MainWindow::showNORRITHControls;
    using MainWindow::showSAVRANOControls;
    using MainWindow::showScalerControls;
    using MainWindow::showSplitterControls;
    using MainWindow::summaryDock;
    using MainWindow::uploadEdidDialog;
};

namespace {

// An HDMI EDID with a timing, a name and the audio formats a sound bar offers.
QByteArray soundBarEdid()
{
    // initTestCase() writes these bytes to disk and openEdid() loads them from there.
    // customAudioDialog() selects the second row of the audio table, so the EDID has to keep at
    // least two audio formats.
    return EdidBuilder()
        .descriptor(0, {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0xC4, 0x8E, 0x21,
                        0x00, 0x00, 0x1E})
        .displayDescriptor(1, 0xFC, "VELMO BAR")
        .cea(0x70)
        .dataBlock(2, {0x90, 0x04, 0x03, 0x05})
        .dataBlock(1, {0x09, 0x7F, 0x07, 0x15, 0x07, 0x50, 0x3D, 0x07, 0xC0, 0x57, 0x06, 0x00, 0x5F, 0x7E, 0x01})
        .dataBlock(4, {0x4F, 0x00, 0x00})
        .dataBlock(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0xB8, 0x3C, 0xE0, 0x0A, 0x0A, 0x14, 0x14})
        .build();
}

// One value for each page that arrange() can build. The rows of checkOnItself_data() pair it with
// the message expected, so a new value needs a case there and a row here below.
enum Arrangement {
    NarrowLabel,
    WrappedLabelTooLow,
    OverlappingButtons,
    OverlapMeant,
    ChildOutside,
    CaptionBesidePicture,
    CentredCaptionOverPicture,
    BackdropHoldsWhole,
    BackdropCutsAcross,
    CaptionAboveLine,
    EmptyLabel,
    SqueezedCell,
};

// Lays out one small made-up page for the check on itself; `ex` gets the page's exceptions.
void arrange(QWidget* page, Arrangement arrangement, RenderExceptions* ex)
{
    // The object names turn up in the fault messages that the rows expect, such as "a (10,10
    // 80x30)". The page is the parent and deletes the button.
    auto button = [page](const char* name, const QRect& r, const char* text = "OK") {
        auto* b = new QPushButton(QString::fromLatin1(text), page);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        return b;
    };
    // a push button drawn as a check box, with its picture at the right as the style sheet does it
    auto pictureButton = [&](const QRect& r, const char* text, const char* align) {
        // Only the alignment differs between the two callers: text from the left edge can grow
        // until it meets the picture, while centred text spreads towards it from the middle.
        QPushButton* b = button("switch", r, text);
        b->setStyleSheet(QStringLiteral("QPushButton { image: url(:/images/Assets/Style/Unchecked.png); "
                                        "image-position: right; text-align: %1; padding-right: 15px; }")
                             .arg(QLatin1String(align)));
    };
    switch (arrangement) {
    case NarrowLabel: {
        auto* l = new QLabel(QStringLiteral("Audio Latency (ms)"), page);
        // Eighteen characters without word wrap do not fit into 60 pixels.
        l->setGeometry(10, 10, 60, 20);
        break;
    }
    case WrappedLabelTooLow: {
        auto* l = new QLabel(QStringLiteral("From the list, choose the input to configure"), page);
        l->setWordWrap(true);
        // At 150 pixels the sentence wraps onto several lines, but a height of 16 has room for one
        // at most.
        l->setGeometry(10, 10, 150, 16);
        break;
    }
    case OverlappingButtons:
    case OverlapMeant:
        // The buttons share columns 60 to 89 and rows 20 to 39. Both cases use this same geometry,
        // so the exception alone decides whether it is reported.
        button("a", QRect(10, 10, 80, 30));
        button("b", QRect(60, 20, 80, 30));
        // The pair is listed as b, a although the message names a first: an exception has to work
        // whichever way round it is written.
        if (arrangement == OverlapMeant)
            ex->overlaps = {{"b", "a"}};
        break;
    case ChildOutside: {
        auto* box = new QFrame(page);
        box->setObjectName(QStringLiteral("box"));
        box->setGeometry(10, 10, 100, 50);
        auto* l = new QLabel(QStringLiteral("TMDS"), box);
        // The label begins at 50 and is 80 wide, so it ends at 130 in a box of 100 and loses 30
        // pixels. Its height fits, which leaves a single fault.
        l->setGeometry(50, 10, 80, 20);
        break;
    }
    case CaptionBesidePicture:
        pictureButton(QRect(10, 10, 120, 30), "Enable Audio Support", "left");
        break;
    case CentredCaptionOverPicture:
        pictureButton(QRect(10, 10, 75, 30), "HDMI", "center");
        break;
    case BackdropHoldsWhole:
    case BackdropCutsAcross: {
        auto* panel = new QFrame(page);
        panel->setObjectName(QStringLiteral("panel"));
        panel->setFrameShape(QFrame::StyledPanel);
        // The large panel spans 5 to 204 by 5 to 104 and encloses the button. The small one ends
        // at column 64 and row 24, inside the button, and must be reported even though it is
        // listed as a backdrop.
        panel->setGeometry(arrangement == BackdropHoldsWhole ? QRect(5, 5, 200, 100) : QRect(5, 5, 60, 20));
        // Made after the panel and therefore stacked above it, as siblings are in Qt.
        button("open", QRect(10, 10, 80, 30));
        ex->backdrops << QStringLiteral("panel");
        break;
    }
    case CaptionAboveLine: {
        auto* l = new QLabel(QStringLiteral("Product Options"), page);
        l->setGeometry(10, 0, 150, 22);
        auto* line = new QFrame(page);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // The two rectangles share rows 20 and 21, but a sunken line is drawn in the middle of its
        // frame, at about row 28, well below the caption.
        line->setGeometry(10, 20, 200, 16);
        break;
    }
    case EmptyLabel: {
        auto* l = new QLabel(page);
        // The label's rectangle reaches under the button, yet a label without text or picture
        // draws nothing there, so no fault is expected.
        l->setGeometry(10, 10, 100, 30);
        button("open", QRect(50, 20, 80, 30));
        break;
    }
    case SqueezedCell: {
        auto* table = new QTableWidget(1, 2, page);
        table->setGeometry(10, 10, 280, 120);
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("LPCM 2ch 32-192kHz 16/20/24bit")));
        // The caption of cell 0,0 needs far more than 40 pixels. The second column has no item and
        // so no text to cut off.
        table->setColumnWidth(0, 40);
        break;
    }
    }
}

} // namespace

// Needed for the enum to serve as a test data column and in QFETCH. It has to stand at global
// scope, after the enum is defined.
Q_DECLARE_METATYPE(Arrangement)

class TestFormPagesRender : public QObject
{
    Q_OBJECT

private:
    ScriptedDialogs dialogs;
    // Declared after the dialogs it refers to: members are destroyed in reverse order, so the
    // scope goes first.
    QScopedPointer<ScriptedDialogs::Scope> scope;
    QTemporaryDir drm;
    QTemporaryDir files;
    QString edidPath;
    // Built in initTestCase() and shared by all tests, so products added to the combo box or
    // dialogs left open would carry over into the next one.
    QScopedPointer<EdidWindowFixture<PagesWindow>> f;
    // Starts empty, so the first row of edidPages() always sets its mode up.
    QString editorMode; // how the EDID pages were last brought up

    Ui_MainUI* ui() const { return f->ui(); }
    PagesWindow* window() const { return f->window.data(); }

    // The main form as it stands: everything in the window's frame.
    void checkWindow()
    {
        // Pending layout work would otherwise leave old rectangles to be measured.
        settleLayouts(ui()->centralFrame);
        const QStringList faults = renderFaults(ui()->centralFrame, mainFormRenderExceptions());
        // A failure returns from this method only; a caller such as ethernetEdidPages() goes on to
        // its own tidying up.
        VERIFY_RENDERS_CLEAN(faults);
    }

    // Opens a modal dialog with `open` and checks it while it runs; the dialog is then cancelled,
    // or accepted when `accept` is set.
    QStringList faultsOfModal(const std::function<void()>& open, const QString& name, bool accept = false)
    {
        // The list starts out as a failure and is replaced only once the dialog has been measured,
        // so a dialog that never appears is reported.
        QStringList faults{QStringLiteral("no %1 was shown").arg(name)};
        // A modal dialog keeps open() from returning until it is closed. The timer still fires
        // inside the dialog's own event loop, and that is where the check runs.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != name)
                return;
            // The wait below processes events, so a timer still running would enter this handler
            // again for the same dialog.
            poll.stop();
            if (QTest::qWaitForWindowExposed(dialog)) {
                settleLayouts(dialog);
                faults = renderFaults(dialog, RenderExceptions());
            }
            // Closed even when it never got exposed, because open() returns only then.
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        poll.start();
        // Comes back after the handler has closed the dialog, so the locals captured by reference
        // are alive for as long as the handler can run.
        open();
        return faults;
    }

    // For windows that do not block: they are shown directly, without the timer that
    // faultsOfModal() needs.
    QStringList faultsOfWindow(QWidget* w)
    {
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            return {QStringLiteral("%1 was not shown").arg(w->objectName())};
        settleLayouts(w);
        const QStringList faults = renderFaults(w, RenderExceptions());
        w->hide();
        return faults;
    }

    void openEdid()
    {
        // The path is queued first, because the program asks for a file during the next call.
        dialogs.answerPath(edidPath);
        window()->openEDIDFromFile();
        // A description is there only when the EDID was really loaded; without this the page
        // checks would run on an empty editor.
        QVERIFY(!f->editor()->description().isEmpty());
    }

    void showEditorPage(const QString& page)
    {
        window()->setFunctionTab(-4);
        QWidget* p = window()->findChild<QWidget*>(page);
        QVERIFY(p);
        // These two pages sit in the inner tab widget on the color page, so both levels have to be
        // switched. The other pages belong to managementTabs itself.
        if (p == ui()->tab || p == ui()->tab_2) {
            ui()->managementTabs->setCurrentWidget(ui()->color);
            ui()->tabWidget_2->setCurrentWidget(p);
        } else {
            ui()->managementTabs->setCurrentWidget(p);
        }
    }

private slots:
    void initTestCase()
    {
        initPlexaResources();
        installApplicationFonts();
        // In place before the window is built, so that a dialog the program raises from then on is
        // answered from the script.
        scope.reset(new ScriptedDialogs::Scope(dialogs));
        // With the machine's own ports left out, the registered one is all that the port dialog
        // and the port list can offer, and the result does not depend on the hardware.
        // configurePages() answers with this same name.
        SerialPortLister::setSystemPortsListed(false);
        SerialPortEntry port;
        port.portName = QStringLiteral("/dev/ttyUSB7");
        port.systemLocation = port.portName;
        SerialPortLister::registerPort(port);
        // A fixed desktop height keeps the window's size the same on every screen. It is set
        // before the window exists, and cleanupTestCase() sets it back to 0.
        MainWindow::setDesktopHeightForTests(1080);
        edidPath = files.filePath(QStringLiteral("soundbar.bin"));
        QFile file(edidPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(soundBarEdid());
        // Closing flushes the bytes to disk before the program opens the same path.
        file.close();
        f.reset(new EdidWindowFixture<PagesWindow>(drm.path()));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The style sheet has to come from building the window; without it the tests would measure
        // the default look.
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    void cleanupTestCase()
    {
        // The window goes first, while the simulated port and the desktop height still apply to
        // it. The global settings are put back after that.
        f.reset();
        MainWindow::setDesktopHeightForTests(0);
        SerialPortLister::clearRegisteredPorts();
        SerialPortLister::setSystemPortsListed(true);
    }

    // Runs before every data row. It drops unused answers and the record of shown dialogs, which
    // ethernetEdidPages() requires to be empty.
    void init() { dialogs.clear(); }

    // The check on small made-up pages: each kind of fault it reports (by a part of its one
    // message), and what it lets pass.
    void checkOnItself_data()
    {
        QTest::addColumn<Arrangement>("arrangement");
        // A part of the one expected message; empty means that the page must pass without a fault.
        QTest::addColumn<QString>("fault");
        QTest::newRow("label too narrow") << NarrowLabel << "\"Audio Latency (ms)\" needs";
        QTest::newRow("wrapped label too low") << WrappedLabelTooLow << "needs";
        QTest::newRow("siblings overlap") << OverlappingButtons << "a (10,10 80x30) overlaps b (60,20 80x30)";
        QTest::newRow("overlap meant") << OverlapMeant << "";
        QTest::newRow("child cut off") << ChildOutside << "reaches out of box (0,0 100x50)";
        QTest::newRow("caption beside a style picture") << CaptionBesidePicture << "beside the picture";
        QTest::newRow("centred caption over a style picture") << CentredCaptionOverPicture
                                                               << "runs into the picture";
        QTest::newRow("backdrop behind a whole button") << BackdropHoldsWhole << "";
        QTest::newRow("backdrop across a button") << BackdropCutsAcross << "panel (5,5 60x20) overlaps open";
        QTest::newRow("caption above a line's drawn stroke") << CaptionAboveLine << "";
        QTest::newRow("empty label") << EmptyLabel << "";
        QTest::newRow("squeezed table cell") << SqueezedCell << "cell 0,0 \"LPCM 2ch";
    }

    void checkOnItself()
    {
        QFETCH(Arrangement, arrangement);
        QFETCH(QString, fault);
        QWidget page;
        // Larger than anything arrange() places on it (the table ends at 290 by 130), so the page
        // itself never causes a fault.
        page.resize(300, 150);
        RenderExceptions ex;
        arrange(&page, arrangement, &ex);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settleLayouts(&page);
        const QStringList faults = renderFaults(&page, ex);
        if (fault.isEmpty()) {
            VERIFY_RENDERS_CLEAN(faults);
        } else {
            // Exactly one: a fault reported twice, or a second one nobody planned, fails the row
            // too.
            QCOMPARE(faults.size(), 1);
            QVERIFY2(faults.first().contains(fault), qPrintable(faults.first()));
        }
    }

    // The function tabs without a product: Discover, and the empty Configure and Update pages.
    void functionPages_data()
    {
        QTest::addColumn<QString>("page");
        for (const char* page : {"tab_5", "tab_8", "depUpdateTab", "updateTab"})
            QTest::newRow(page) << page;
    }

    void functionPages()
    {
        QFETCH(QString, page);
        // The tab number brings up the function, and the page is then selected by hand, since
        // tab_8, depUpdateTab and updateTab all go through the same number.
        window()->setFunctionTab(page == QLatin1String("tab_5") ? -2 : -3);
        ui()->tabWidget->setCurrentWidget(window()->findChild<QWidget*>(page));
        checkWindow();
    }

    // Each page of the Configure tab, in the page set of a family that shows it.
    void configurePages_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("page");
        // Each pair of family and page becomes a row, such as "booster/boosterTab". Norrith,
        // Jovaris and Surrow keep their capital because configurePages() builds the product entry
        // from them, as in "Norrith HDBaseT Extender".
        const QVector<QPair<const char*, QStringList>> sets{
            {"booster", {"boosterTab", "edidConfigureTab", "updateConfigureTab"}},
            {"hdbaset", {"statusTab", "edidConfigureTab"}},
            {"scaler", {"outputTab", "pictureTab", "adjustTab", "systemTab", "testPatternTab", "timingTab"}},
            {"splitter", {"lunmoraHdcpTab", "lunmoraStatusTab", "lunmoraSystem"}},
            {"generic", {"scaler12controlsTab"}},
            {"savrano", {"edidConfigureTab", "updatetab2"}},
            {"borlune", {"edidConfigureTab"}},
            {"ip", {"edidConfigureTab"}},
            {"Norrith", {"routeTab", "setupTab", "vgaTab", "hdbtSystem"}},
            {"Jovaris", {"routeTab", "setupTab", "vgaTab", "hdbtSystem"}},
            {"Surrow", {"routeTab", "setupTab", "vgaTab", "hdbtSystem"}},
            {"firmware", {"firmwareTab", "firmwareTabSorvane", "firmwareTabROLVANE"}},
        };
        for (const auto& set : sets)
            for (const QString& page : set.second)
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(set.first), page)))
                    << set.first << page;
    }

    void configurePages()
    {
        QFETCH(QString, family);
        QFETCH(QString, page);
        PagesWindow* w = window();
        w->setFunctionTab(-3);
        QComboBox* products = ui()->productCombobox;
        if (family == QLatin1String("booster")) {
            w->showHdmiEdidToolControls();
        } else if (family == QLatin1String("hdbaset")) {
            w->showHDBaseTControls(false, true);
        } else if (family == QLatin1String("scaler")) {
            w->showScalerControls();
        } else if (family == QLatin1String("splitter")) {
            w->showSplitterControls();
        } else if (family == QLatin1String("generic")) {
            w->showGenericControls();
        } else if (family == QLatin1String("savrano")) {
            w->showSAVRANOControls(true, false);
        } else if (family == QLatin1String("borlune")) {
            w->showBORLUNEControls(true, false);
        } else if (family == QLatin1String("ip")) {
            w->showIpProductControls(true);
        } else if (family == QLatin1String("firmware")) {
            // pages the form holds for the firmware controllers, shown on their own
            QTabWidget* tabs = ui()->ConfiguratorTabs;
            // clear() takes the pages out of the tab widget without deleting them, so they can
            // still be found by name and added again.
            tabs->clear();
            tabs->addTab(w->findChild<QWidget*>(page), QStringLiteral("Firmware"));
            tabs->tabBar()->show();
        } else {
            // the serially controlled extenders: the product entry names the model, the port is
            // chosen in the program's own dialog (or, for the Norrith, from a list)
            const QSignalBlocker blocker(products);
            products->addItem(family + QStringLiteral(" HDBaseT Extender"));
            products->setCurrentIndex(products->count() - 1);
            if (family == QLatin1String("Norrith")) {
                dialogs.answerText(QStringLiteral("/dev/ttyUSB7"));
                w->showNORRITHControls(true);
            } else {
                // Accepting the dialog chooses the port. The faults returned are dropped here,
                // since comPortDialog() checks how the dialog looks.
                faultsOfModal([w] { w->showNORRITHControls(true); }, QStringLiteral("comPortDialog"), true);
            }
            products->removeItem(products->count() - 1);
        }
        QWidget* p = w->findChild<QWidget*>(page);
        QVERIFY(p);
        // findChild() also finds a page that this family does not show. Selecting such a page
        // would change nothing, and the check would then pass on some other page.
        QVERIFY2(ui()->ConfiguratorTabs->indexOf(p) >= 0, "the family's page set lacks the page");
        ui()->ConfiguratorTabs->setCurrentWidget(p);
        checkWindow();
    }

    // The EDID pages of the units reached over Ethernet, built and filled from a simulated unit
    // as the scaler controller does it, after a splitter (whose buttons share the page's frames)
    // and the other Ethernet unit were shown: the page holds its own buttons alone.
    void ethernetEdidPages_data()
    {
        QTest::addColumn<QString>("model");
        // The units shown beforehand, in order. They leave their buttons in the shared frames, and
        // the last unit has to get rid of them.
        QTest::addColumn<QStringList>("shownBefore");
        QTest::newRow("Zarrick after a splitter") << "Zarrick" << QStringList {"splitter"};
        QTest::newRow("Cavrosh after a splitter") << "Cavrosh" << QStringList {"splitter"};
        QTest::newRow("Zarrick after a splitter and a Cavrosh") << "Zarrick" << QStringList {"splitter", "Cavrosh"};
        QTest::newRow("Cavrosh after a Zarrick") << "Cavrosh" << QStringList {"Zarrick"};
    }

    void ethernetEdidPages()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, shownBefore);
        PagesWindow* w = window();
        w->setFunctionTab(-3);
        QComboBox* products = ui()->productCombobox;
        // Each Ethernet unit adds one product entry, so a row may add two. The count taken here
        // tells the end of the test how many to remove.
        const int productsBefore = products->count();
        // Looks at direct children only, and isVisible() is true only while the page itself is in
        // front, so the page has to be selected before this is used.
        auto visibleButtons = [](QWidget* frame) {
            QStringList texts;
            for (QAbstractButton* b : frame->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (b->isVisible())
                    texts << b->text();
            }
            return texts;
        };
        // The unit answers across its thread and loopback TCP within the page's waits: a reply
        // that has not started within the quiet time is a gone unit, so the time scale leaves a
        // loaded machine some hundreds of milliseconds for the first byte (at a quarter, 325 ms
        // once passed with no answer).
        const PlexaTest::TimeScaleAtLeast scale(0.5);
        // The window holds doubles of the device controllers: the real ones work on its form here.
        Lunmora splitter(ui());
        Scaler scaler(ui());
        // Holds the unit now being talked to. Starting the next one replaces it, which ends the
        // previous simulated unit.
        std::unique_ptr<ZarrickSim> sim;
        auto show = [&](const QString& shown) {
            if (shown == QLatin1String("splitter")) {
                w->showSplitterControls();
                splitter.previewProductControls(MODEL_JORVALE);
                return;
            }
            const bool zarrick = shown == QLatin1String("Zarrick");
            // The new unit is built before the old one is destroyed, so the two exist side by side
            // for a moment; the controller is pointed at the new one further down.
            sim = std::make_unique<ZarrickSim>(zarrick ? ZarrickSim::Model::Zarrick : ZarrickSim::Model::Cavrosh);
            QVERIFY(sim->start());
            {
                // Blocked only while the entry is added and selected: the product name must be
                // current for the calls below, but the program must not act on the change itself.
                const QSignalBlocker blocker(products);
                products->addItem(zarrick ? QStringLiteral("Zarrick Savrano") : QStringLiteral("Cavrosh Borlune"));
                products->setCurrentIndex(products->count() - 1);
            }
            if (zarrick)
                w->showSAVRANOControls(true, false);
            else
                w->showBORLUNEControls(true, false);
            Scaler* s = &scaler;
            s->ipAddress = QStringLiteral("127.0.0.1");
            // The port is known only after the simulated unit has started, so it is read here and
            // not earlier. Address and port have to be set before TCPConnect() uses them.
            s->tcpPort = sim->tcpPort();
            s->TCPConnect();
            if (zarrick)
                s->refreshZARRICK_edidPage();
            else
                s->refreshCAVROSH_edidPage();
            // Brings the page to the front, or visibleButtons() would find nothing.
            ui()->ConfiguratorTabs->setCurrentWidget(ui()->edidConfigureTab);
        };
        for (const QString& shown : shownBefore)
            show(shown);
        show(model);
        settleLayouts(ui()->centralFrame);
        // No answer was scripted, so any dialog here is unexpected, and its title and text become
        // the failure message.
        for (const ScriptedDialogs::Shown& shown : dialogs.shown())
            QFAIL(qPrintable(shown.title + QLatin1String(": ") + shown.text));
        if (model == QLatin1String("Zarrick")) {
            // The exact names in the exact order: a button left over from the splitter or the
            // Cavrosh would lengthen the list.
            QCOMPARE(visibleButtons(ui()->scalerEDIDFrame), ZARRICK_INPUT_NAMES);
            QCOMPARE(visibleButtons(ui()->edidInputFrame), ZARRICK_EDID_MODE_CHOICES);
        } else {
            // The Cavrosh has no input buttons, so its modes fill the first frame and the second
            // must be empty, even after a Zarrick that used both.
            QCOMPARE(visibleButtons(ui()->scalerEDIDFrame).size(), CAVROSH_EDID_MODE_CHOICES.size());
            QVERIFY(visibleButtons(ui()->edidInputFrame).isEmpty());
        }
        checkWindow();
        // Disconnects while the simulated unit still exists; it is destroyed before the controller
        // when the test returns.
        scaler.TCPDisconnect();
        const QSignalBlocker blocker(products);
        // Removes from the end until the old count is reached, with signals blocked, so the
        // program does not see the entries go.
        while (products->count() > productsBefore)
            products->removeItem(products->count() - 1);
    }

    // The EDID viewer with an EDID open, the editor editing it, and the new-EDID wizard, on
    // each of the editor's pages.
    void edidPages_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("page");
        // The mode is the outer loop, so the nine pages of one mode follow each other and the 27
        // rows need only three set-ups.
        for (const char* mode : {"viewer", "editor", "wizard"})
            for (const char* page : {"edidType", "general", "timings", "tab", "tab_2", "audioFormat", "hdmi", "threeD", "HDR"})
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(mode), QLatin1String(page))))
                    << mode << page;
    }

    void edidPages()
    {
        QFETCH(QString, mode);
        QFETCH(QString, page);
        // Rows of the same mode carry on with the editor as the row before left it; only a change
        // of mode opens the EDID or starts the wizard again.
        if (mode != editorMode) {
            editorMode = mode;
            window()->setFunctionTab(-4);
            if (mode == QLatin1String("wizard")) {
                // The answer has to be queued before the click, because the click brings up the
                // question.
                dialogs.answerButton(QMessageBox::Yes);
                ui()->newEDID->click();
            } else {
                window()->expertMode();
                openEdid();
                // Editing starts from the EDID just opened, so viewer and editor differ in this
                // one call.
                if (mode == QLatin1String("editor"))
                    f->editor()->editEDID();
            }
        }
        showEditorPage(page);
        checkWindow();
    }

    // The program's own dialogs and windows.
    void customTimingDialog()
    {
        // Sets up its own state from the start, whatever mode edidPages() ended in, so the test
        // can also run alone.
        window()->expertMode();
        openEdid();
        f->editor()->editEDID();
        showEditorPage(QStringLiteral("timings"));
        // The click returns only after faultsOfModal() has measured and cancelled the dialog.
        const QStringList faults = faultsOfModal([this] { ui()->createYourOwnTiming->click(); },
                                                 QStringLiteral("CustomTimingDialog"));
        VERIFY_RENDERS_CLEAN(faults);
    }

    void customAudioDialog_data()
    {
        QTest::addColumn<bool>("editRow");
        QTest::newRow("new format") << false;
        QTest::newRow("a row of the table") << true;
    }

    void customAudioDialog()
    {
        QFETCH(bool, editRow);
        window()->expertMode();
        openEdid();
        f->editor()->editEDID();
        showEditorPage(QStringLiteral("audioFormat"));
        // the audio controls open up as the user turns audio support on
        ui()->basicAudio->click();
        // The first click toggles. If audio was off it is now on and this is skipped; if it was
        // on, the click turned it off and a second one turns it on again. Either way the box was
        // clicked and ends up checked.
        if (!ui()->basicAudio->isChecked())
            ui()->basicAudio->click();
        QPushButton* opener = ui()->createYourOwnAudioFormat;
        if (editRow) {
            // Editing works on the selected row, so a row is chosen before its button is used.
            ui()->audioTable->selectRow(1);
            opener = ui()->editAudio;
        }
        // click() does nothing on a disabled button, which would show up only as a dialog that
        // never came; this names the button instead.
        QVERIFY2(opener->isEnabled(), qPrintable(opener->objectName()));
        const QStringList faults = faultsOfModal([opener] { opener->click(); }, QStringLiteral("CustomAudioDialog"));
        VERIFY_RENDERS_CLEAN(faults);
    }

    void comPortDialog()
    {
        const QSignalBlocker blocker(ui()->productCombobox);
        ui()->productCombobox->addItem(QStringLiteral("Jovaris HDBaseT Extender"));
        ui()->productCombobox->setCurrentIndex(ui()->productCombobox->count() - 1);
        const QStringList faults = faultsOfModal([this] { window()->showNORRITHControls(true); },
                                                 QStringLiteral("comPortDialog"));
        // The made-up product is removed before the verdict, so a failure does not leave it in the
        // list for later tests.
        ui()->productCombobox->removeItem(ui()->productCombobox->count() - 1);
        VERIFY_RENDERS_CLEAN(faults);
    }

    void rebootDialog_data()
    {
        QTest::addColumn<bool>("disconnected");
        QTest::newRow("waiting") << false;
        QTest::newRow("disconnect detected") << true;
    }

    void rebootDialog()
    {
        QFETCH(bool, disconnected);
        RebootDialog dialog(window());
        // Switches the dialog to its second state before it is shown, so that each row measures
        // one state from the start.
        if (disconnected)
            dialog.showDisconnectDetected();
        const QStringList faults = faultsOfWindow(&dialog);
        VERIFY_RENDERS_CLEAN(faults);
    }

    void uploadEdidDialog()
    {
        // This call returns with the dialog still open, so the timer of faultsOfModal() is not
        // needed. The pointer is read afterwards, when the dialog is sure to have been asked for.
        window()->uploadEDIDToDevice();
        QDialog* dialog = window()->uploadEdidDialog;
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Showing it again does no harm, and the helper hides it when done, so it does not cover
        // the window in later tests.
        const QStringList faults = faultsOfWindow(dialog);
        VERIFY_RENDERS_CLEAN(faults);
    }

    void summaryDock()
    {
        window()->expertMode();
        // The summary describes the open EDID, so one has to be loaded before the dock is shown.
        openEdid();
        window()->showSummaryWindow();
        settleLayouts(window()->summaryDock);
        QDockWidget* dock = window()->summaryDock;
        QVERIFY(dock->isVisible());
        const QStringList faults = renderFaults(dock, RenderExceptions());
        // Hidden before the verdict, because a docked panel that stayed open would take room from
        // the main form.
        window()->summaryDock->hide();
        VERIFY_RENDERS_CLEAN(faults);
    }
};

// As the test class is defined in this source file, its generated moc code is included after it.
PLEXA_TEST_MAIN(TestFormPagesRender)
#include "tst_form_pagesrender.moc"
