// The whole window with the real scaler controller and the real network discovery, against two
// simulated units at once: a generic scaler on a pty and a Zarrick unit on loopback TCP that
// announces itself to the discovery scan. The window must list both, open each one's link when it
// is picked and show its pages. The scalers' device poll against units on ptys: a scaler swapped
// on its port, and one that comes and goes while a simulated splitter is picked.
//
// With PLEXA_SCREENSHOT_DIR set, each opened unit's window is saved there as a PNG
// (scripts/screenshots.sh runs this test under Xvfb for that).
#include "plexatest.h"
#include "constants.h"
#include "discovery.h"
#include "discoverydatagrams.h"
#include "discoverysim.h"
#include "endpoints.h"
#include "formtestutil.h"
#include "mainwin.h"
#include "recordingcontrollers.h"
#include "resources.h"
#include "scaler.h"
#include "scalersim.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "splittersim.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "zarricksim.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Puts the discovery scan on loopback (the program on 127.0.0.1, the units on 127.0.0.2) and has
// `discoverySim` announce `unit` there, numbered `number`: a Zarrick unit reports its model and
// family in its product name ("Zarrick" first, as the catalogue lists it), and its telnet port.
bool announce(DiscoverySim& discoverySim, const ZarrickSim& unit, int number, QString* error)
{
    const DiscoveryNetwork loopback = DiscoverySim::programLoopbackNetwork();
    if (!loopback.requestPort || !loopback.replyPort) {
        *error = QStringLiteral("no loopback ports for the scan");
        return false;
    }
    DiscoveryNetwork::setCurrent(loopback);
    SimUnit announced = SimUnit::numbered(number);
    const quint8 localhost[4] = {127, 0, 0, 1};
    std::copy(localhost, localhost + 4, announced.ip);
    announced.productName = QStringLiteral("Zarrick Savrano");
    announced.telnetPort = unit.tcpPort();
    discoverySim.addUnit(announced);
    return discoverySim.start(DiscoverySim::loopbackNetwork(loopback.requestPort, loopback.replyPort), error);
}

// For a window with every family's controller real: its dialogs scripted, and its update page
// fetching nothing, while this lives.
struct RealFamiliesScope {
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope{dialogs};
    RealFamiliesScope() { Endpoints::setServer(QStringLiteral("http://127.0.0.1:9")); }
    ~RealFamiliesScope() { Endpoints::setServer(QString()); }
};

} // namespace

class TestScalerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initPlexaResources();
        // Half the real waits: the scan's window for replies (2.5 s then) stays roomy on a loaded
        // machine, where a unit that misses it is dropped from the list until the next scan.
        TimeScale::setFactor(0.5);
    }

    void cleanup()
    {
        DiscoveryNetwork::reset();
        SerialPortLister::clearRegisteredPorts();
    }

    void serialAndNetworkScalersSideBySide()
    {
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);

        ScalerSim serialUnit(ScalerSim::Model::Sdi); // its port reads "CORMITH"
        QVERIFY(serialUnit.start());
        ZarrickSim networkUnit(ZarrickSim::Model::Zarrick);
        QVERIFY(networkUnit.start());

        DiscoverySim discoverySim;
        QString error;
        QVERIFY2(announce(discoverySim, networkUnit, 7, &error), qPrintable(error));

        RecordingControllerFactory factory;
        factory.realScaler = true;
        factory.realDiscovery = true;
        MainWin window(&factory);
        Scaler* scaler = factory.realScalerController;
        QVERIFY(scaler && factory.realDiscoveryController);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The user manages a product from its own page, where the product drop-down is.
        QTest::mouseClick(window.form()->functionManageButton, Qt::LeftButton);
        QTRY_VERIFY(window.form()->productCombobox->isVisible());

        // Both units reach the drop-down: the scaler from its port, the Zarrick from the scan.
        QComboBox* combo = window.form()->productCombobox;
        const QString serialEntry = NAME_SCALER_HDMI_VGA_TO_3GSDI + QStringLiteral(", ") + serialUnit.portName();
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(serialEntry) >= 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(QStringLiteral("Zarrick Savrano"), Qt::MatchContains) >= 0, 20000);
        QCOMPARE(combo->findText(serialEntry), findEntry(combo, serialUnit.portName()));

        // The generic scaler: its port is opened at the boot-loader rate for the check, then its
        // pages are shown.
        QVERIFY(pickEntry(combo, serialEntry));
        QVERIFY(serialUnit.waitForReceived(QByteArray("\x03\x20\x20", 3)));
        QTRY_COMPARE_WITH_TIMEOUT(scaler->deviceState, 1, 20000);
        QCOMPARE(scaler->selectedDevice.portName, serialUnit.portName());
        QTabWidget* pages = window.form()->ConfiguratorTabs;
        QCOMPARE(pages->tabText(0), QStringLiteral("Output"));
        QVERIFY(!window.form()->outputLockFrame->isHidden());
        QVERIFY(saveScreenshot(&window, QStringLiteral("scaler-serial")));

        // The Zarrick unit: the hub hands it to the controller, which opens its TCP link to the
        // announced address and port and shows the EDID page.
        QVERIFY(pickEntry(combo, QStringLiteral("Zarrick Savrano")));
        QTRY_COMPARE_WITH_TIMEOUT(networkUnit.peerCount(), 1, 20000);
        QCOMPARE(scaler->ipAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(scaler->tcpPort, int(networkUnit.tcpPort()));
        QTRY_COMPARE_WITH_TIMEOUT(scaler->deviceState, 1, 20000);
        QVERIFY(pages->count() > 0);
        QVERIFY(saveScreenshot(&window, QStringLiteral("scaler-zarrick")));

        window.close();
    }

    // A scaler swapped for another model on the same device name within one poll (a USB adapter
    // replugged at once gets its name again): the next poll lists the unit there now, not the one
    // gone. The pick of the gone one no longer reads the port; the new unit is picked afresh.
    void scalerSwappedOnItsPortWithinOnePoll()
    {
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        QTemporaryDir links;
        QVERIFY(links.isValid());
        const QString portName = links.filePath(QStringLiteral("ttyUSB0"));
        const auto onThePort = [&portName](ScalerSim::Model model) {
            SerialPortEntry identity = ScalerSim::portIdentity(model);
            identity.portName = portName;
            return identity;
        };
        ScalerSim gone(ScalerSim::Model::Hdmi);
        QVERIFY(gone.start(onThePort(ScalerSim::Model::Hdmi)));
        ScalerSim come(ScalerSim::Model::Sdi);

        RecordingControllerFactory factory;
        factory.realScaler = true;
        MainWin window(&factory);
        Scaler* scaler = factory.realScalerController;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.form()->functionManageButton, Qt::LeftButton);
        emit factory.discovery->refreshPerformed();
        QComboBox* combo = window.form()->productCombobox;
        const QString goneEntry = NAME_SCALER_VGA_AUDIO_TO_HDMI + QStringLiteral(", ") + portName;
        const QString comeEntry = NAME_SCALER_HDMI_VGA_TO_3GSDI + QStringLiteral(", ") + portName;
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(goneEntry) >= 0, 20000);
        QVERIFY(pickEntry(combo, goneEntry));
        QTRY_COMPARE_WITH_TIMEOUT(scaler->deviceState, 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!scaler->updating && scaler->availability == Scaler::AVAILABLE, 20000);

        // Unplugged and another plugged in under the same name, with no poll in between.
        gone.stop();
        QVERIFY(come.start(onThePort(ScalerSim::Model::Sdi)));
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(comeEntry) >= 0, 20000);
        QCOMPARE(combo->findText(goneEntry), -1);
        // The unit picked has left its port: nothing is read for it from the one there now.
        QCOMPARE(scaler->deviceState, 0);

        QVERIFY(pickEntry(combo, comeEntry));
        QVERIFY(come.waitForReceived(QByteArray("\x03\x20\x20", 3)));
        QTRY_COMPARE_WITH_TIMEOUT(scaler->deviceState, 1, 20000);
        QCOMPARE(scaler->selectedDevice.name, NAME_SCALER_HDMI_VGA_TO_3GSDI);
        window.close();
    }

    // A splitter picked, then a scaler plugged in and pulled out again: the scalers' poll lists it
    // at its next round and drops it the same way, each change reported once, while the splitter
    // stays picked with its pages as they were. Neither the poll nor the list refreshes it asks
    // for write to the splitter's port.
    void scalerComesAndGoesWhileASplitterIsPicked()
    {
        RealFamiliesScope real;
        SplitterSim splitter(SplitterSim::Model::Harlisk);
        QVERIFY(splitter.start());
        ScalerSim scalerUnit(ScalerSim::Model::Dvi);

        RecordingControllerFactory factory;
        factory.realFamilies = true;
        MainWin window(&factory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.form()->functionManageButton, Qt::LeftButton);
        emit factory.discovery->refreshPerformed();
        QComboBox* combo = window.form()->productCombobox;
        QTabWidget* pages = window.form()->ConfiguratorTabs;
        QTRY_VERIFY_WITH_TIMEOUT(findEntry(combo, splitter.portName()) >= 0, 20000);
        QVERIFY(pickEntry(combo, splitter.portName()));
        const QString splitterEntry = combo->currentText();
        QVERIFY2(splitterEntry.startsWith(MODEL_HARLISK), qPrintable(splitterEntry));
        // The pick reads the splitter's page; nothing after it may write to the unit.
        QTRY_VERIFY_WITH_TIMEOUT(!splitter.received().isEmpty() && pages->isEnabled(), 20000);
        const auto tabTexts = [pages] {
            QStringList texts;
            for (int i = 0; i < pages->count(); ++i)
                texts << pages->tabText(i);
            return texts;
        };
        const QStringList tabs = tabTexts();
        splitter.clearLog();
        QSignalSpy reported(factory.realScalerController, SIGNAL(refreshImmediately()));

        QVERIFY(scalerUnit.start());
        const QString scalerEntry = NAME_SCALER_VGA_TO_DVI + QStringLiteral(", ") + scalerUnit.portName();
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(scalerEntry) >= 0, 20000);
        QCOMPARE(reported.count(), 1);
        QCOMPARE(combo->currentText(), splitterEntry);

        scalerUnit.stop();
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(scalerEntry) < 0, 20000);
        QCOMPARE(reported.count(), 2);
        QCOMPARE(combo->currentText(), splitterEntry);
        QVERIFY(pages->isEnabled());
        QCOMPARE(tabTexts(), tabs);
        QCOMPARE(splitter.received(), QByteArray());
        window.close();
    }

    // A Zarrick unit that the scan still lists but that has gone just before it is picked: the
    // user is told once, and the update page under the box already names the Zarrick, not the
    // product picked before. Picking it again while the box is up (the list the scan changed)
    // brings no second box. The update page is the real one, so the check reads what it shows.
    void zarrickGoneAtThePick()
    {
        RealFamiliesScope real;
        ScriptedDialogs& dialogs = real.dialogs;
        ScalerSim serialUnit(ScalerSim::Model::Dvi);
        QVERIFY(serialUnit.start());
        ZarrickSim networkUnit(ZarrickSim::Model::Zarrick);
        QVERIFY(networkUnit.start());

        DiscoverySim discoverySim;
        QString error;
        QVERIFY2(announce(discoverySim, networkUnit, 8, &error), qPrintable(error));

        RecordingControllerFactory factory;
        factory.realFamilies = true;
        factory.realDiscovery = true;
        MainWin window(&factory);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.form()->functionManageButton, Qt::LeftButton);
        QComboBox* combo = window.form()->productCombobox;
        const QString serialEntry = NAME_SCALER_VGA_TO_DVI + QStringLiteral(", ") + serialUnit.portName();
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(serialEntry) >= 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(combo->findText(QStringLiteral("Zarrick Savrano"), Qt::MatchContains) >= 0, 20000);

        // Another product first: its update page is the one a late update would leave behind.
        QVERIFY(pickEntry(combo, serialEntry));
        QTRY_COMPARE_WITH_TIMEOUT(factory.realScalerController->deviceState, 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!factory.realScalerController->updating
                                     && factory.realScalerController->availability == Scaler::AVAILABLE,
                                 20000);
        const QLabel* updateProduct = window.form()->updateProductName_2;
        const QString namesTheUnit = QStringLiteral("Product: Zarrick Savrano");
        QVERIFY2(updateProduct->text() != namesTheUnit, qPrintable(updateProduct->text()));

        networkUnit.stop();
        int boxes = 0;
        QString updatePageUnderTheBox;
        bool pickedAgain = false;
        dialogs.whenShown([&](const ScriptedDialogs::Shown& shown) {
            if (shown.text != QStringLiteral("Device is disconnected."))
                return;
            ++boxes;
            updatePageUnderTheBox = updateProduct->text();
            if (!pickedAgain) {
                pickedAgain = true;
                pickEntry(combo, QStringLiteral("Zarrick Savrano"));
            }
        });
        QVERIFY(pickEntry(combo, QStringLiteral("Zarrick Savrano")));
        QTRY_VERIFY_WITH_TIMEOUT(boxes > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(factory.realScalerController->availability == Scaler::AVAILABLE, 20000);
        QVERIFY(pickedAgain);
        QCOMPARE(boxes, 1);
        QCOMPARE(updatePageUnderTheBox, namesTheUnit);
        dialogs.whenShown(nullptr);
        window.close();
    }
};

PLEXA_TEST_MAIN(TestScalerWindow)
#include "tst_scaler_window.moc"
