// The main window's construction, connections, start state, window events and shutdown, driven
// on recording doubles of the controllers.
#include "plexatest.h"
#include "caltor.h"
#include "caltorsim.h"
#include "connections.h"
#include "constants.h"
#include "discovery.h"
#include "discoverydatagrams.h"
#include "discoverysim.h"
#include "endpoints.h"
#include "firmwareupdate.h"
#include "formtestutil.h"
#include "httppeer.h"
#include "mainwin.h"
#include "ostrand.h"
#include "recordingcontrollers.h"
#include "removabledrives.h"
#include "resources.h"
#include "scaler.h"
#include "scalersim.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "statuscolour.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "updatedownloadmanager.h"
#include "updatexmlmanager.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDockWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

// How many pixels of the bar are painted in `colour`.
int paintedPixels(QStatusBar* bar, const QColor& colour)
{
    bar->repaint();
    const QImage image = bar->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)) == colour;
    return count;
}

// The bar's text is painted in the colour of `outcome` and in no other outcome's colour.
bool paintedAs(QStatusBar* bar, StatusOutcome outcome)
{
    const StatusOutcome all[] = {StatusOutcome::Neutral, StatusOutcome::Success, StatusOutcome::Failure};
    for (StatusOutcome other : all) {
        const int pixels = paintedPixels(bar, statusOutcomeColour(other));
        if (other == outcome ? pixels <= 20 : pixels != 0)
            return false;
    }
    return true;
}

enum class StatusPath { ScanOverOpenFailure, DownloadFailureThenPages, SilentScaler, GarbageAfterSilence, DisconnectAlert,
                        NewFailureAfterAlert };

// The page colour a message is painted in, by name: the green of a success, the light blue of
// plain information.
QColor namedStatusColour(const QString& name)
{
    return statusOutcomeColour(name == QLatin1String("green") ? StatusOutcome::Success : StatusOutcome::Neutral);
}

// The one colour of the three the bar's text is painted in as it is; invalid for none or several.
QColor paintedStatusColour(QStatusBar* bar)
{
    QColor found;
    for (const QColor& colour : {statusOutcomeColour(StatusOutcome::Failure), statusOutcomeColour(StatusOutcome::Success),
                                 statusOutcomeColour(StatusOutcome::Neutral)}) {
        if (paintedPixels(bar, colour) > 20) {
            if (found.isValid())
                return QColor();
            found = colour;
        }
    }
    return found;
}

// Every message the bar shows, with its outcome and the colour it is painted in as it comes.
class StatusProbe
{
public:
    struct Seen {
        QString text;
        StatusOutcome outcome;
        QColor painted;
    };

    explicit StatusProbe(QStatusBar* bar)
    {
        watch = QObject::connect(bar, &QStatusBar::messageChanged, [this, bar](const QString& text) {
            if (!text.isEmpty())
                seen.append({text, shownStatusOutcome(bar), paintedStatusColour(bar)});
        });
    }
    ~StatusProbe() { QObject::disconnect(watch); }

    // The first message that is `text` (or, for a text ending in "…", starts with it; a long
    // message the bar shortened in its middle counts by what it kept of its start).
    const Seen* find(const QString& text) const
    {
        const QChar ellipsis(0x2026);
        const bool prefix = text.endsWith(ellipsis);
        const QString start = prefix ? text.chopped(1) : text;
        for (const Seen& s : seen) {
            const QString kept = s.text.left(s.text.indexOf(ellipsis));
            if (prefix ? (s.text.startsWith(start) || (kept.size() >= 20 && start.startsWith(kept))) : s.text == text)
                return &s;
        }
        return nullptr;
    }
    QList<Seen> seen;

private:
    QMetaObject::Connection watch;
};

// Plugs a drive in when a page asks the user to connect one (the message starting with the key).
class DrivePluggingDialogs : public ScriptedDialogs
{
public:
    QList<QPair<QString, QString>> plugs; // message start, drive

    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        for (const auto& plug : qAsConst(plugs))
            if (text.startsWith(plug.first))
                RemovableDriveLister::registerDrive(plug.second);
        return ScriptedDialogs::message(kind, parent, title, text, buttons, defaultButton);
    }
};

enum class MessagePath { Scan, SettingsFile, ZarrickUpdate, JovarisUpdate, MatrixCommand, BaudCheck, McuUpdate,
                         ModuleUpdate, PackageDownload, SerialUpload };

// Makes `text` the drop-down's entry without selecting it (what a firmware flow reads).
void showEntry(QComboBox* combo, const QString& text)
{
    const QSignalBlocker blocker(combo);
    int index = combo->findText(text);
    if (index < 0) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

} // namespace

Q_DECLARE_METATYPE(StatusPath)
Q_DECLARE_METATYPE(MessagePath)

// The window with its members in reach of the test.
class TestableWindow : public MainWin
{
public:
    using MainWin::MainWin;
    using MainWindow::closeEvent;
    using MainWindow::dropdownPending;
    using MainWindow::dropdownTimer;
    using MainWindow::scaler;
    using MainWindow::edidPlus;
    using MainWindow::summaryDock;
    using MainWindow::summaryVisible;
    using MainWindow::uploadEdidDialog;
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    DrivePluggingDialogs dialogs;
    QScopedPointer<ScriptedDialogs::Scope> scope;

    // A window on doubles; the factory outlives the window (it owns the doubles).
    struct Fixture {
        RecordingControllerFactory factory;
        QScopedPointer<TestableWindow> window;
        Fixture() { window.reset(new TestableWindow(&factory)); }
        Ui_MainUI* ui() const { return window->form(); }
    };

    // One window for the checks that only look; tests that change the window build their own.
    QScopedPointer<Fixture> shared;

private slots:
    void initTestCase()
    {
        initPlexaResources();
        // No server: every download fails at once on a closed port of this machine.
        Endpoints::setServer(QStringLiteral("http://127.0.0.1:9"));
        scope.reset(new ScriptedDialogs::Scope(dialogs));
        shared.reset(new Fixture);
    }
    void cleanupTestCase()
    {
        shared.reset();
        Endpoints::setServer(QString());
    }

    void controllersAreCreatedInOrder()
    {
        Fixture& f = *shared;
        QCOMPARE(f.factory.log.callsTo(QStringLiteral("ControllerFactory")),
                 (QStringList{"ControllerFactory::createSerialPort()", "ControllerFactory::createDiscovery()",
                              "ControllerFactory::createScaler()", "ControllerFactory::createOstrand()",
                              "ControllerFactory::createLunmora()", "ControllerFactory::createConverter()",
                              "ControllerFactory::createRolvaneControl()", "ControllerFactory::createKorvinaUpdater()",
                              "ControllerFactory::createUpdateTabControl()", "ControllerFactory::createCaltor()",
                              "ControllerFactory::createFirmwareUpdate()", "ControllerFactory::createEdidPlus()"}));
        // The summary text view goes to the EDID tools once.
        QCOMPARE(f.factory.log.count(QStringLiteral("EdidPlus::forwardIndexA(QTextEdit)")), 1);
    }

    // The real controllers are released with the window, so nothing of theirs outlives the run
    // (the leak checker of the sanitizer build fails the test otherwise).
    void realControllersAreReleasedWithTheWindow()
    {
        QPointer<QObject> scaler;
        QPointer<QObject> edidTools;
        {
            TestableWindow window(nullptr);
            scaler = window.scaler;
            edidTools = window.edidPlus;
            QVERIFY(scaler && edidTools);
        }
        QVERIFY(!scaler);
        QVERIFY(!edidTools);
    }

    void connections_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("connection");
        const QString w = QStringLiteral("MainWindow::MainUI ");
        auto row = [](const char* tag, const char* sender, const QString& connection) {
            QTest::newRow(tag) << sender << connection;
        };
        row("1", "selectEDIDFromDevice", "currentIndexChanged -> " + w + "selectEDIDFromDevice");
        row("2", "openEDIDFromDevice", "clicked -> " + w + "openEDIDFromDevice");
        row("3", "openEDIDFromFile", "clicked -> " + w + "openEDIDFromFile");
        row("4", "newEDID", "clicked -> " + w + "newEDID");
        row("5", "showAsText", "clicked -> " + w + "showSummaryWindow");
        row("6", "tabWidget", "currentChanged -> " + w + "tabChanged");
        row("7", "rebootButton", "clicked -> " + w + "rebootIpProduct");
        row("8", "wizardNext", "clicked -> " + w + "wizardNext");
        row("9", "wizardBack", "clicked -> " + w + "wizardBack");
        row("10", "selectEDIDFromMonitor", "currentIndexChanged -> " + w + "selectEDIDFromMonitor");
        row("11", "openEDIDFromMonitor", "clicked -> " + w + "openEDIDFromMonitor");
        row("12", "refreshEDIDModes", "clicked -> " + w + "refreshEDID");
        row("13", "saveToDevice", "clicked -> " + w + "uploadEDIDToDevice");
        row("14", "@updateTabControl", "FirmwareUpdateSignal -> " + w + "firmwareUpdateRouter");
        row("15", "updateBar", "valueChanged -> " + w + "changeUpdateBarNumber");
        row("16", "productCombobox", "activated -> " + w + "selectedProductChanged");
        row("17", "@tableSelection", "selectionChanged -> " + w + "selectedRowChanged");
        row("18", "@dropdownTimer", "timeout -> " + w + "updateProductDropdown");
        row("19", "@discovery", "refreshPerformed -> " + w + "updateProductDropdownFromDiscovery");
        row("20", "@discovery", "ipTableClicked -> " + w + "selectProductByMacAddress");
        row("21", "@scaler", "refreshImmediately -> " + w + "autoRefreshList");
        row("22", "@lunmora", "refreshImmediately -> " + w + "autoRefreshList");
        row("23", "@converter", "refreshImmediately -> " + w + "autoRefreshList");
        row("24", "@korvinaUpdater", "setUSBDiscover -> " + w + "converterDeviceCountCheckWrapper");
        row("25", "@converter", "setUSBDiscover -> " + w + "converterDeviceCountCheckWrapper");
        row("26", "@rolvane", "setUSBDiscover -> " + w + "converterDeviceCountCheckWrapper");
        row("27", "@scaler", "setFirmwareColorSignal -> UpdateTabControl::unnamed setFirmwareColors");
        row("28", "functionButtonGroup", "buttonClicked -> " + w + "setFunctionTab");
        row("MainWin hdbaseT", "@hdbaseT", "refreshImmediately -> " + w + "autoRefreshList");
        row("MainWin edidPlus refresh", "@edidPlus", "refreshImmediately -> " + w + "autoRefreshList");
        row("MainWin edidPlus firmware", "@edidPlus", "firmwareUpdateEvent -> UpdateTabControl::unnamed setFirmwareColors");
    }

    // Every connection the window makes reaches the slot it names.
    void connections()
    {
        QFETCH(QString, sender);
        QFETCH(QString, connection);
        Fixture& f = *shared;
        RecordingControllerFactory& c = f.factory;
        const QHash<QString, QObject*> named{
            {"@updateTabControl", c.updateTabControl}, {"@tableSelection", f.ui()->tableWidget->selectionModel()},
            {"@dropdownTimer", f.window->dropdownTimer}, {"@discovery", c.discovery}, {"@scaler", c.scaler},
            {"@lunmora", c.lunmora}, {"@converter", c.converter}, {"@korvinaUpdater", c.korvinaUpdater},
            {"@rolvane", c.rolvane}, {"@hdbaseT", c.hdbaseT}, {"@edidPlus", c.edidPlus}};
        QObject* object = sender.startsWith(QLatin1Char('@')) ? named.value(sender)
                                                               : f.window->findChild<QObject*>(sender);
        QVERIFY2(object, qPrintable(sender));
        const QStringList out = outgoingConnections(object);
        QVERIFY2(out.contains(connection), qPrintable(out.join(QLatin1String("\n"))));
    }

    void startState()
    {
        Fixture& f = *shared;
        Ui_MainUI* ui = f.ui();
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Velmo Plexa-T v2.8.7"));
        QCOMPARE(ui->tabWidget->currentIndex(), 0);
        QVERIFY(ui->tabWidget->tabBar()->isHidden());
        QCOMPARE(ui->tabWidget->property("state").toString(), QStringLiteral("on"));
        QCOMPARE(ui->ConfiguratorTabs->count(), 1);
        QCOMPARE(ui->ConfiguratorTabs->widget(0), ui->boosterTab);
        QCOMPARE(ui->ConfiguratorTabs->tabText(0), QStringLiteral("Booster"));
        QVERIFY(ui->ConfiguratorTabs->tabBar()->isHidden());
        for (QWidget* w : {static_cast<QWidget*>(ui->openEDIDFromDevice), static_cast<QWidget*>(ui->downloadButton),
                           static_cast<QWidget*>(ui->sorvaneBox), static_cast<QWidget*>(ui->openEDIDFromMonitor),
                           static_cast<QWidget*>(ui->downloadButtonMonitor), static_cast<QWidget*>(ui->scalerEDIDBox),
                           static_cast<QWidget*>(ui->selectProductFrame)})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(ui->ddcFrame->isHidden());
        QVERIFY(ui->boosterFrame->isHidden());
        QVERIFY(!ui->configTabMessage->isHidden());
        QVERIFY(!ui->configTabLogo->isHidden());
        QVERIFY(f.window->dropdownPending);
        // The first refresh arms the drop-down timer instead of filling the drop-down.
        QVERIFY(f.window->dropdownTimer->isActive());
        QVERIFY(f.window->dropdownTimer->isSingleShot());
        QVERIFY(!f.window->summaryVisible);
        QVERIFY(f.window->summaryDock->isHidden());
        QVERIFY(f.window->uploadEdidDialog->isHidden());
        QCOMPARE(f.window->uploadEdidDialog->windowTitle(), QStringLiteral("Upload EDID to device"));
        QCOMPARE(f.window->uploadEdidDialog->minimumWidth(), 500);
    }

    void shortDesktop_data()
    {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<int>("height");
        QTest::newRow("909 px") << 909 << 841;
        QTest::newRow("910 px") << 910 << 956;
    }
    void shortDesktop()
    {
        QFETCH(int, desktop);
        QFETCH(int, height);
        MainWindow::setDesktopHeightForTests(desktop);
        Fixture f;
        MainWindow::setDesktopHeightForTests(0);
        QCOMPARE(f.window->height(), height);
    }

    void cleanUp_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("disconnects");
        QTest::newRow("Zarrick") << "Zarrick HDMI Switcher" << true;
        QTest::newRow("Cavrosh") << "Cavrosh" << true;
        QTest::newRow("case matters") << "zarrick" << false;
        QTest::newRow("other model") << "Palomir" << false;
        QTest::newRow("header") << "Connected Devices" << false;
    }
    // Quitting closes the scaler's TCP link only for the two models that use it; the EDID test
    // devices' monitor is ended in every case.
    void cleanUp()
    {
        QFETCH(QString, entry);
        QFETCH(bool, disconnects);
        Fixture f;
        f.ui()->productCombobox->addItem(entry);
        f.factory.log.clear();
        f.window->cleanUp();
        QCOMPARE(f.factory.log.contains(QStringLiteral("Scaler::TCPDisconnect()")), disconnects);
        QCOMPARE(f.factory.log.count(QStringLiteral("SorvaneInterface::monitoringClose()")), 1);
    }

    void closeEventStopsLoopsAndCloses()
    {
        Fixture f;
        f.factory.log.clear();
        QCloseEvent event;
        f.window->closeEvent(&event);
        QVERIFY(event.isAccepted());
        QCOMPARE(f.factory.log.calls(), (QStringList{"Scaler::clearRunFlag()", "Lunmora::deactivate()"}));
    }

    // Resizing an EDID tool button keeps 16 px icons and a small font; the button still gets the event.
    void toolButtonsKeepIconAndFont()
    {
        Fixture f;
        for (QToolButton* b : {f.ui()->newEDID, f.ui()->saveEDID, f.ui()->undoEDIDAll}) {
            b->setIconSize(QSize(40, 40));
            b->resize(b->width() + 7, b->height() + 3);
            QApplication::sendPostedEvents();
            QResizeEvent resize(b->size(), QSize()); // delivered directly, as a layout does
            QCoreApplication::sendEvent(b, &resize);
            QCOMPARE(b->iconSize(), QSize(16, 16));
            QCOMPARE(b->font().pointSize(), b == f.ui()->undoEDIDAll ? 6 : 7);
        }
    }

    void updateBarPercentage_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("percent bar") << 100 << 37 << "37%";
        QTest::newRow("byte count") << 2048 << 512 << "25%";
        QTest::newRow("truncated") << 3 << 1 << "33%";
        QTest::newRow("busy bar has no percentage") << 0 << 0 << "";
    }
    void updateBarPercentage()
    {
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, text);
        Fixture f;
        f.ui()->updateBar->setRange(0, maximum);
        f.window->changeUpdateBarNumber(value);
        QCOMPARE(f.ui()->updateBarNumber->text(), text);
    }

    void manageEdidShowsOrHidesSummary()
    {
        Fixture f;
        f.window->show();
        // Dock hidden and not wanted: nothing changes.
        f.window->tabChanged(2);
        QVERIFY(f.window->summaryDock->isHidden());
        // Dock shown by hand, not wanted: the Details button hides it.
        f.window->summaryDock->show();
        f.window->summaryVisible = false;
        f.window->tabChanged(2);
        QVERIFY(f.window->summaryDock->isHidden());
        // Wanted: shown again.
        f.window->summaryVisible = true;
        f.window->tabChanged(2);
        QVERIFY(f.window->summaryDock->isVisible());
    }

    // Opening "Configure" on a scaler's or a splitter's entry refreshes that unit's page.
    void configureRefreshesScalerAndSplitterPage()
    {
        Fixture f;
        Device scalerUnit;
        scalerUnit.name = QStringLiteral("VGA to DVI Scaler");
        scalerUnit.portName = QStringLiteral("/dev/ttyUSB0");
        scalerUnit.type = 5;
        Device splitter;
        splitter.name = QStringLiteral("Farrund");
        splitter.portName = QStringLiteral("/dev/ttyUSB1");
        splitter.type = 8;
        f.factory.script.scalerDevices = {scalerUnit};
        f.factory.script.lunmoraDevices = {splitter};
        f.window->refreshList();
        emit f.factory.discovery->refreshPerformed(); // the first fill
        QComboBox* combo = f.ui()->productCombobox;

        const QList<QPair<QString, QStringList>> cases{
            {"VGA to DVI Scaler, /dev/ttyUSB0", {"Scaler::scalerTabChanged(1)"}},
            {"Farrund, /dev/ttyUSB1", {"Lunmora::tabChanged(1)"}},
            {"Connected Devices", {}},
        };
        for (const auto& c : cases) {
            combo->setCurrentIndex(combo->findText(c.first));
            QCOMPARE(combo->currentText(), c.first);
            f.factory.log.clear();
            f.window->tabChanged(1);
            QCOMPARE(f.factory.log.calls(), c.second);
        }
        combo->setCurrentIndex(combo->findText("VGA to DVI Scaler, /dev/ttyUSB0"));
        f.factory.log.clear();
        f.window->tabChanged(0);
        QVERIFY(f.factory.log.calls().isEmpty());
    }

    void functionButtons_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("productFrame");
        QTest::addColumn<QString>("state");
        QTest::newRow("discover") << -2 << 0 << false << "on";
        QTest::newRow("manage") << -3 << 1 << true << "off";
        QTest::newRow("edid") << -4 << 2 << false << "on";
    }
    void functionButtons()
    {
        QFETCH(int, id);
        QFETCH(int, page);
        QFETCH(bool, productFrame);
        QFETCH(QString, state);
        Fixture f;
        f.window->show();
        f.ui()->functionButtonGroup->button(id)->click();
        QCOMPARE(f.ui()->tabWidget->currentIndex(), page);
        QCOMPARE(f.ui()->selectProductFrame->isVisible(), productFrame);
        QCOMPARE(f.ui()->tabWidget->property("state").toString(), state);
        QVERIFY(f.ui()->tabWidget->tabBar()->isHidden());
        // Any other number changes nothing.
        f.window->setFunctionTab(7);
        QCOMPARE(f.ui()->tabWidget->currentIndex(), page);
    }

    // The outcome colour a page gives the status bar is the colour painted under the application
    // style sheet, also after the sheet re-polishes the bar (which puts back the palette the bar
    // was first polished with) and after a page's own download fails.
    void statusColourIsPainted()
    {
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.data()));
        QStatusBar* bar = f.ui()->statusBar;
        const QColor failure(255, 70, 50);
        const QColor success(0, 220, 255);
        const auto painted = [bar](const QColor& colour) { return paintedPixels(bar, colour); };
        // As the pages do it: a copy of the bar's palette with the colour, or the colour alone.
        const auto give = [bar](const QColor& colour, bool alone) {
            QPalette palette = alone ? QPalette() : bar->palette();
            palette.setColor(QPalette::WindowText, colour);
            bar->setPalette(palette);
        };
        const auto repolish = [bar] {
            bar->style()->unpolish(bar);
            bar->style()->polish(bar);
        };
        const auto shows = [&](const QColor& colour, const QColor& other) {
            bar->repaint();
            return painted(colour) > 20 && painted(other) == 0;
        };
        bar->showMessage(QStringLiteral("Firmware zip file was downloaded"));
        for (const bool alone : {false, true}) {
            give(success, alone);
            QVERIFY(shows(success, failure));
            give(failure, alone);
            QVERIFY(shows(failure, success));
            repolish();
            QVERIFY2(shows(failure, success), "a re-polish brought the earlier colour back");
            give(success, alone);
            repolish();
            QVERIFY(shows(success, failure));
        }

        // A page's own failure, through its own code: the products XML download (no server, its port
        // closed: the transfer's own reason is told).
        updateDownloadManager downloads(f.ui());
        QSignalSpy done(&downloads, SIGNAL(finishedDownloadingProductsXML(bool)));
        QVERIFY(downloads.getProductsXML());
        QVERIFY(done.wait(10000));
        QCOMPARE(bar->currentMessage(), QStringLiteral("Error occurred while downloading: Connection refused."));
        repolish();
        QVERIFY(shows(failure, success));
    }

    // A message keeps the colour of its own outcome whoever writes to the bar after it: the
    // discovery scan (every 14 s, on any page), a page switch, the disconnect alert and its end.
    // Each path runs the real writers: the scaler controller on a simulated unit (or on a port
    // that cannot be opened), the real discovery scan on loopback, the update page's download.
    // With PLEXA_SCREENSHOT_DIR set, the window at the end of each path is saved there.
    void statusColourOfEachPath_data()
    {
        QTest::addColumn<StatusPath>("path");
        QTest::newRow("scan over a serial port that failed to open") << StatusPath::ScanOverOpenFailure;
        QTest::newRow("download failure, then switching pages") << StatusPath::DownloadFailureThenPages;
        QTest::newRow("silent scaler") << StatusPath::SilentScaler;
        QTest::newRow("garbage after silence") << StatusPath::GarbageAfterSilence;
        QTest::newRow("HDBaseT unit gone") << StatusPath::DisconnectAlert;
        QTest::newRow("a failure after the alert, then another product") << StatusPath::NewFailureAfterAlert;
    }

    void statusColourOfEachPath()
    {
        QFETCH(StatusPath, path);
        // The scan on loopback ports of its own.
        DiscoveryNetwork::setCurrent(DiscoverySim::programLoopbackNetwork());
        SerialPortLister::setSystemPortsListed(false);
        const auto restore = qScopeGuard([] {
            DiscoveryNetwork::reset();
            SerialPortLister::clearRegisteredPorts();
            SerialPortLister::setSystemPortsListed(true);
        });
        ScalerSim unit(ScalerSim::Model::Dvi);
        if (path == StatusPath::SilentScaler || path == StatusPath::GarbageAfterSilence)
            unit.addRule(SimRule::any().silence());
        QVERIFY(unit.start());
        // A scaler whose port is listed but cannot be opened.
        SerialPortEntry gone = ScalerSim::portIdentity(ScalerSim::Model::Hdmi);
        gone.portName = gone.systemLocation = QStringLiteral("/dev/ttyPLEXA-gone");
        SerialPortLister::registerPort(gone);

        RecordingControllerFactory factory;
        factory.realScaler = true;
        factory.realDiscovery = true;
        factory.script.hdbaseTDevices = {Device{QStringLiteral("Lomaret-R"), QStringLiteral("/dev/ttyPLEXA-hdbt"), 0, 0,
                                                QString(), 7}};
        TestableWindow window(&factory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Ui_MainUI* ui = window.form();
        QStatusBar* bar = ui->statusBar;
        Discovery* discovery = factory.realDiscoveryController;
        const auto scanOnEachPage = [&] {
            for (const int function : {-2, -3, -4, -3}) {
                ui->functionButtonGroup->button(function)->click();
                discovery->findDevices();
                if (!paintedAs(bar, StatusOutcome::Failure))
                    return false;
            }
            return true;
        };
        const auto pick = [&](const QString& part) { return pickEntry(ui->productCombobox, part); };
        window.refreshList();
        QTRY_VERIFY(findEntry(ui->productCombobox, unit.portName()) >= 0);
        QVERIFY(findEntry(ui->productCombobox, gone.portName) >= 0);
        ui->functionButtonGroup->button(-3)->click();

        switch (path) {
        case StatusPath::ScanOverOpenFailure:
            QVERIFY(pick(gone.portName));
            QVERIFY2(bar->currentMessage().startsWith(QStringLiteral("Failed to open serial port.")),
                     qPrintable(bar->currentMessage()));
            QVERIFY(scanOnEachPage());
            break;
        case StatusPath::DownloadFailureThenPages: {
            updateDownloadManager downloads(ui);
            QSignalSpy done(&downloads, SIGNAL(finishedDownloadingProductsXML(bool)));
            QVERIFY(downloads.getProductsXML());
            QVERIFY(done.wait(10000));
            QCOMPARE(bar->currentMessage(), QStringLiteral("Error occurred while downloading: Connection refused."));
            QVERIFY(scanOnEachPage());
            QCOMPARE(bar->currentMessage(), QStringLiteral("Error occurred while downloading: Connection refused."));
            break;
        }
        case StatusPath::SilentScaler:
        case StatusPath::GarbageAfterSilence:
            QVERIFY(pick(unit.portName()));
            QTRY_COMPARE(bar->currentMessage(), Scaler::noResponseMessage());
            QVERIFY(scanOnEachPage());
            if (path == StatusPath::SilentScaler)
                break;
            // The unit answers again, with garbage only, and is picked again: the page says so
            // again.
            unit.clearRules();
            unit.addRule(SimRule::any().garbage());
            QTRY_VERIFY(ui->ConfiguratorTabs->isEnabled());
            unit.clearLog();
            bar->clearMessage();
            QVERIFY(pick(unit.portName()));
            QTRY_VERIFY(!unit.requests().isEmpty());
            QTRY_VERIFY(ui->ConfiguratorTabs->isEnabled() && !bar->currentMessage().isEmpty());
            QVERIFY2(statusShowsFailure(bar), qPrintable(bar->currentMessage()));
            QVERIFY(scanOnEachPage());
            break;
        case StatusPath::DisconnectAlert:
        case StatusPath::NewFailureAfterAlert:
            // A success on the bar first, then the unit whose page is shown goes away.
            QVERIFY(pick(QStringLiteral("Lomaret-R")));
            factory.realScalerController->showStatus(QStringLiteral("Setting updated."));
            factory.script.hdbaseTDevices.clear();
            {
                // The alert's own clear (after 10 s, of whatever the bar shows then) is no part of
                // these paths: kept well beyond them on a loaded machine.
                const PlexaTest::LimitScale alertStands(3.0);
                emit factory.hdbaseT->refreshImmediately();
                QTRY_COMPARE(bar->currentMessage(), QStringLiteral("The current device is disconnected."));
            }
            if (path == StatusPath::DisconnectAlert) {
                QVERIFY(scanOnEachPage());
                break;
            }
            {
                // Another page's failure replaces the alert; picking a product that is not
                // connected ends the alert and leaves that failure as it was.
                updateDownloadManager downloads(ui);
                QSignalSpy done(&downloads, SIGNAL(finishedDownloadingProductsXML(bool)));
                QVERIFY(downloads.getProductsXML());
                QVERIFY(done.wait(10000));
            }
            QCOMPARE(bar->currentMessage(), QStringLiteral("Error occurred while downloading: Connection refused."));
            QVERIFY(pick(NAME_DP_SORVANE_PLUS));
            QCOMPARE(bar->currentMessage(), QStringLiteral("Error occurred while downloading: Connection refused."));
            QVERIFY(paintedAs(bar, StatusOutcome::Failure));
            // Nor does the scaler page's timer for its own earlier message take it away.
            QTRY_VERIFY(Scaler::monotonicNowMs() > factory.realScalerController->statusClearDeadline);
            QVERIFY(QMetaObject::invokeMethod(factory.realScalerController, "clearTimedStatus"));
            QCOMPARE(bar->currentMessage(), QStringLiteral("Error occurred while downloading: Connection refused."));
            break;
        }
        QVERIFY(saveScreenshot(&window, QStringLiteral("status-%1").arg(QString::fromLatin1(QTest::currentDataTag()))
                                            .replace(QRegularExpression(QStringLiteral("[^a-zA-Z0-9]+")),
                                                     QStringLiteral("-"))));
        window.close();
    }

    // A scaler that never answers is picked, then a healthy one: the failure said of the first is
    // not left standing under the second's pages, which fill as on a fresh start. A failure of
    // the healthy unit itself would still show.
    void healthyScalerAfterASilentOneShowsNoFailure()
    {
        // The healthy unit's answers must come within the program's own waits on a loaded machine.
        const PlexaTest::TimeScaleAtLeast realTime(1.0);
        SerialPortLister::setSystemPortsListed(false);
        const auto restore = qScopeGuard([] {
            SerialPortLister::clearRegisteredPorts();
            SerialPortLister::setSystemPortsListed(true);
        });
        ScalerSim silent(ScalerSim::Model::Dvi);
        silent.addRule(SimRule::any().silence());
        QVERIFY(silent.start());
        ScalerSim healthy(ScalerSim::Model::Hdmi);
        healthy.setSetting(QStringLiteral("CONTRAST"), QStringLiteral("61"));
        QVERIFY(healthy.start());

        RecordingControllerFactory factory;
        factory.realScaler = true;
        TestableWindow window(&factory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Ui_MainUI* ui = window.form();
        Scaler* scaler = factory.realScalerController;
        QStatusBar* bar = ui->statusBar;
        ui->functionButtonGroup->button(-3)->click();
        window.refreshList();
        QTRY_VERIFY_WITH_TIMEOUT(findEntry(ui->productCombobox, silent.portName()) >= 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(findEntry(ui->productCombobox, healthy.portName()) >= 0, 30000);

        QVERIFY(pickEntry(ui->productCombobox, silent.portName()));
        QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), Scaler::noResponseMessage(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!scaler->updating && scaler->availability == Scaler::AVAILABLE, 30000);

        QVERIFY(pickEntry(ui->productCombobox, healthy.portName()));
        QTRY_COMPARE_WITH_TIMEOUT(scaler->selectedDevice.portName, healthy.portName(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(ui->ConfiguratorTabs->isEnabled() && !scaler->updating
                                     && scaler->availability == Scaler::AVAILABLE
                                     && healthy.requests().size() > 0,
                                 30000);
        QVERIFY2(bar->currentMessage() != Scaler::noResponseMessage(), qPrintable(bar->currentMessage()));
        QVERIFY(!paintedAs(bar, StatusOutcome::Failure) || bar->currentMessage().isEmpty());

        // The silent unit picked again says so again.
        QVERIFY(pickEntry(ui->productCombobox, silent.portName()));
        QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), Scaler::noResponseMessage(), 30000);
        window.close();
    }

    // A message that reports no failure is painted in the colour its page gives it, whatever its
    // outcome: green for the scan and the progress of the firmware, matrix and extender flows,
    // light blue for the results of the settings file, the package download and the serial
    // firmware page. Each path runs the page's own code; every failure on the way is red.
    void statusColourOfEachMessage_data()
    {
        QTest::addColumn<MessagePath>("path");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("colours");
        const QString green = QStringLiteral("green");
        const QString lightBlue = QStringLiteral("light blue");
        QTest::newRow("discovery scan") << MessagePath::Scan << QStringList{"Scanning for devices..."} << QStringList{green};
        QTest::newRow("scaler settings saved and imported")
            << MessagePath::SettingsFile << QStringList{"Settings saved to file.", "Import settings successful."}
            << QStringList{lightBlue, lightBlue};
        QTest::newRow("Zarrick boot-loader update") << MessagePath::ZarrickUpdate << QStringList{"Please wait..."}
                                                    << QStringList{green};
        QTest::newRow("Jovaris USB-drive update") << MessagePath::JovarisUpdate << QStringList{"Please wait..."}
                                                  << QStringList{green};
        QTest::newRow("matrix command") << MessagePath::MatrixCommand << QStringList{"Please wait..."} << QStringList{green};
        QTest::newRow("extender baud-rate check")
            << MessagePath::BaudCheck << QStringList{"Checking compatible baud-rate. Please wait..."} << QStringList{green};
        QTest::newRow("extender MCU update") << MessagePath::McuUpdate << QStringList{"Updating MCU..."} << QStringList{green};
        QTest::newRow("extender network module update")
            << MessagePath::ModuleUpdate << QStringList{"Updating TCP module..."} << QStringList{green};
        QTest::newRow("firmware package download")
            << MessagePath::PackageDownload
            << QStringList{QStringLiteral("Firmware zip file was downloaded successfully to \u2026")}
            << QStringList{lightBlue};
        QTest::newRow("serial firmware upload")
            << MessagePath::SerialUpload
            << QStringList{"Upgrade finished successfully!", "Success. Please reboot the unit.", "Success."}
            << QStringList{lightBlue, lightBlue, lightBlue};
    }

    void statusColourOfEachMessage()
    {
        QFETCH(MessagePath, path);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, colours);
        DiscoveryNetwork::setCurrent(DiscoverySim::programLoopbackNetwork());
        SerialPortLister::setSystemPortsListed(false);
        RemovableDriveLister::setSystemDrivesListed(false);
        // The units answer across threads within the pages' waits, also on a loaded machine.
        const double scale = TimeScale::factor();
        TimeScale::setFactor(0.2);
        const auto restore = qScopeGuard([this, scale] {
            TimeScale::setFactor(scale);
            DiscoveryNetwork::reset();
            SerialPortLister::clearRegisteredPorts();
            SerialPortLister::setSystemPortsListed(true);
            RemovableDriveLister::clearRegisteredDrives();
            RemovableDriveLister::setSystemDrivesListed(true);
            Endpoints::setServer(QStringLiteral("http://127.0.0.1:9"));
            dialogs.plugs.clear();
            dialogs.clear();
        });
        dialogs.clear();
        QTemporaryDir dir;
        RecordingControllerFactory factory;
        factory.realScaler = true;
        factory.realDiscovery = true;
        TestableWindow window(&factory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Ui_MainUI* ui = window.form();
        Scaler* scaler = factory.realScalerController;
        ui->statusBar->clearMessage();
        StatusProbe probe(ui->statusBar);

        switch (path) {
        case MessagePath::Scan:
            // The scan the window runs on its own while the "Discover" page is shown.
            ui->functionButtonGroup->button(-2)->click();
            QTRY_VERIFY_WITH_TIMEOUT(probe.find(messages.first()), 20000);
            break;
        case MessagePath::SettingsFile: {
            // Some hundred exchanges, each answered at once: the waits at their full length cost
            // nothing and hold on a loaded machine.
            TimeScale::setFactor(1.0);
            ScalerSim unit(ScalerSim::Model::Dvi);
            QVERIFY(unit.start());
            window.refreshList();
            ui->functionButtonGroup->button(-3)->click();
            // Picking it reads the unit's pages back within the pick, at the full waits.
            QTRY_VERIFY_WITH_TIMEOUT(pickEntry(ui->productCombobox, unit.portName()), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(ui->ConfiguratorTabs->isEnabled(), 60000);
            // Saved and taken again; once more where a loaded machine held an answer past its wait.
            const QString file = dir.filePath(QStringLiteral("settings.xml"));
            for (int tries = 0; tries < 3 && !(probe.find(messages.at(0)) && probe.find(messages.at(1))); ++tries) {
                dialogs.answerPath(file);
                scaler->exportAllSettings();
                dialogs.answerPath(file);
                scaler->importAllSettings();
            }
            break;
        }
        case MessagePath::ZarrickUpdate: {
            // The unit's port is listed but cannot be opened: a wait, then the failure.
            SerialPortEntry port = ScalerSim::zarrickIdentity();
            port.portName = port.systemLocation = QStringLiteral("/dev/ttyPLEXA-gone-zarrick");
            SerialPortLister::registerPort(port);
            PlexaTest::writeFile(dir.filePath(QStringLiteral("fw.bin")), QByteArray(300, 'x'));
            ui->firmwareFolder->setText(dir.path());
            ui->updateFilename->setText(dir.filePath(QStringLiteral("fw.bin.zip")));
            scaler->initiateOSTRANDFirmwareUpdate();
            break;
        }
        case MessagePath::JovarisUpdate: {
            SimDevice unit;
            unit.setTerminator("\r\n");
            QVERIFY(unit.startPty());
            unit.addRule(SimRule::exact("#FIRMWARE_UPDATE").respond([&unit](const QString&) {
                unit.schedule(100, [&unit] { unit.push("UpdateFinished\r\n"); });
                return QByteArray("#FIRMWARE_UPDATE\r\n>");
            }));
            showEntry(ui->productCombobox, MODEL_JOVARIS);
            scaler->serialPortName = unit.portName();
            scaler->baudRateText = QStringLiteral("115200");
            PlexaTest::writeFile(dir.filePath(QStringLiteral("pkg/JOVARIS_FW.bin")), QByteArray(2000, 'j'));
            PlexaTest::writeFile(dir.filePath(QStringLiteral("pkg/VELMO21.BIN")), QByteArray(500, 'v'));
            ui->firmwareFolder->setText(dir.filePath(QStringLiteral("pkg")));
            for (const char* drive : {"stick/", "unit/"})
                QDir().mkpath(dir.filePath(QLatin1String(drive)));
            dialogs.plugs = {{QStringLiteral("Please connect empty USB drive"), dir.filePath(QStringLiteral("stick/"))},
                             {QStringLiteral("1. Please disconnect"), dir.filePath(QStringLiteral("unit/"))}};
            for (int i = 0; i < 3; ++i)
                dialogs.answerButton(QMessageBox::Ok);
            scaler->initiateJOVARISFirmwareUpdate();
            QVERIFY(dialogs.wasShown(QStringLiteral("1. Please disconnect")));
            break;
        }
        case MessagePath::MatrixCommand: {
            // A unit that does not take the connection: a wait, then the failure.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QString port = QString::number(closed.serverPort());
            closed.close();
            Ostrand matrix(ui);
            matrix.runCommand(QStringLiteral("127.0.0.1"), port, QStringLiteral("#GET_EDID_MODE 1"), true, true);
            break;
        }
        case MessagePath::BaudCheck: {
            Caltor extender(ui);
            extender.portName = QStringLiteral("/dev/ttyPLEXA-gone-caltor");
            QVERIFY(!extender.baudCheck());
            break;
        }
        case MessagePath::McuUpdate: {
            CaltorSim unit;
            QVERIFY(unit.start());
            Caltor extender(ui);
            extender.portName = unit.portName();
            PlexaTest::writeFile(dir.filePath(QStringLiteral("CALTORV2.BIN")), QByteArray(3000, 'c'));
            QDir().mkpath(dir.filePath(QStringLiteral("drive/")));
            dialogs.plugs = {{QStringLiteral("Please connect empty USB drive"), dir.filePath(QStringLiteral("drive/"))}};
            for (int i = 0; i < 3; ++i)
                dialogs.answerButton(QMessageBox::Ok);
            extender.initiate_MCU_FirmwareUpdate(readFirmwareImage(dir.filePath(QStringLiteral("CALTORV2.BIN"))));
            break;
        }
        case MessagePath::ModuleUpdate: {
            // No unit answers the boot menu: the update under way, then its failure.
            Caltor extender(ui);
            extender.tftpListenPort = 0;
            extender.hostIpAddress = QStringLiteral("127.0.0.1");
            PlexaTest::writeFile(dir.filePath(QStringLiteral("KAVRELL.bin")), QByteArray(1000, 'k'));
            extender.initiate_TCP_FirmwareUpdate(readFirmwareImage(dir.filePath(QStringLiteral("KAVRELL.bin"))));
            break;
        }
        case MessagePath::PackageDownload: {
            HttpPeer server;
            QVERIFY(server.start());
            Endpoints::setServer(server.url());
            PlexaTest::writeFile(updateXMLManager::firmwareFolder() + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
                      "<VelmoFirmwareUpgrade>\n <product id=\"Korvina\" version=\"1\" zipfile=\"Korvina_1.zip\">\n"
                      "  <info><latestfw>1</latestfw></info>\n </product>\n</VelmoFirmwareUpgrade>\n");
            server.putFile(QStringLiteral("Download/Korvina_1.zip"),
                           PlexaTest::zipArchive({{QStringLiteral("KVM_1.bin"), QByteArray(4000, 'z')}}));
            updateDownloadManager downloads(ui);
            QSignalSpy done(&downloads, SIGNAL(finishedDownloadingPackage(QString, bool, bool)));
            downloads.downloadFilesTo(QStringLiteral("Korvina"), false);
            QVERIFY(!done.isEmpty() || done.wait(20000));
            break;
        }
        case MessagePath::SerialUpload:
            // The worker's end, for each product's closing words.
            for (const QString& product : {QStringLiteral("Lorvane"), QStringLiteral("Lorvane-PB"), QStringLiteral("Pelmorr-RX")}) {
                showEntry(ui->productCombobox, product);
                factory.firmwareUpdate->slot_upgrade_quit();
            }
            break;
        }

        QStringList report;
        for (const StatusProbe::Seen& s : qAsConst(probe.seen))
            report << QStringLiteral("\"%1\" %2").arg(s.text, s.painted.name());
        for (int i = 0; i < messages.size(); ++i) {
            const StatusProbe::Seen* seen = probe.find(messages.at(i));
            QVERIFY2(seen, qPrintable(messages.at(i) + QStringLiteral(" not shown; shown: ") + report.join(QStringLiteral(", "))));
            QVERIFY2(seen->painted == namedStatusColour(colours.at(i)),
                     qPrintable(QStringLiteral("%1 painted %2").arg(seen->text, seen->painted.name())));
        }
        for (const StatusProbe::Seen& s : qAsConst(probe.seen)) {
            if (s.outcome == StatusOutcome::Failure)
                QVERIFY2(s.painted == statusOutcomeColour(StatusOutcome::Failure), qPrintable(s.text));
        }
        window.close();
    }
};

PLEXA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
