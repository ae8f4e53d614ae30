// The scaler controller without a unit: construction, unit state, status bar, serial unit
// discovery and the device-count poll, the output widgets per generic scaler, page switching,
// the page wiring and the page utilities. Exchanges with simulated units: tst_scaler_channel.
#include "plexatest.h"
#include "formtestutil.h"
#include "scalerfixture.h"
#include "connections.h"
#include "constants.h"
#include "mybuttongroup.h"
#include "scaler.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "timescale.h"
#include "mainform.h"
#include "ui_mainui.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

SerialPortEntry port(const QString& name, const QString& description)
{
    SerialPortEntry entry;
    entry.portName = name;
    entry.systemLocation = name;
    entry.description = description;
    entry.manufacturer = QStringLiteral("Velmo");
    entry.vendorId = 0x0483;
    entry.hasVendorId = true;
    entry.productId = 0x5740;
    entry.hasProductId = true;
    return entry;
}

QStringList buttonTexts(QWidget* frame)
{
    QStringList texts;
    for (QAbstractButton* b : frame->findChildren<QAbstractButton*>())
        texts.append(b->text());
    return texts;
}

} // namespace

class TestScaler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
    }

    void constructionBuildsPresetTabsAndTakesBaselineSilently()
    {
        // Units attached at start-up are the baseline, not a change.
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE0"), QStringLiteral("CORMITH Scaler")));
        ScalerFixture f;
        QSignalSpy refresh(f.scaler.get(), SIGNAL(refreshImmediately()));
        QCOMPARE(f.ui.timingPresets->count(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.ui.timingPresets->tabText(i), QStringLiteral("Preset %1").arg(i + 1));
        QCOMPARE(f.scaler->presets.size(), 6);
        QCOMPARE(f.scaler->lastDevicePorts.size(), 1);
        QVERIFY(f.scaler->pollTimer->isActive());
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 0);
        // Hidden until a generic scaler is picked.
        QVERIFY(f.ui.outputResolutionFrame->isHidden());
        QVERIFY(f.ui.outputLockFrame->isHidden());
    }

    void inertConstructorOpensAndWiresNothing()
    {
        struct Inert : Scaler {
            explicit Inert(Ui_MainUI* ui) : Scaler(ui, NoSetup()) {}
        };
        QMainWindow window;
        Ui_MainUI ui;
        setUpMainForm(ui, &window);
        Inert inert(&ui);
        QVERIFY(!inert.serialPort);
        QVERIFY(!inert.tcpSocket);
        QVERIFY(!inert.pollTimer);
        QVERIFY(inert.presets.isEmpty());
        QCOMPARE(ui.timingPresets->count(), 0);
        QVERIFY(outgoingConnections(ui.ConfiguratorTabs).filter(QStringLiteral("scalerTabChanged")).isEmpty());
    }

    // Plugging a unit in is reported once; the poll stays stopped until the list refresh answers,
    // and with polling off (the hub's refresh holds it) nothing is counted. Whatever the drop-down
    // names: no other poll watches these ports, so a splitter picked must not hide a scaler that
    // comes or goes. Another family's port that comes is no change of the scalers.
    void devicePollReportsCountChangesOnce_data()
    {
        QTest::addColumn<QString>("picked"); // the drop-down's text; empty: nothing picked
        QTest::newRow("nothing picked") << QString();
        QTest::newRow("a splitter picked") << MODEL_HARLISK + QStringLiteral(", /dev/ttyFAKE3");
    }
    void devicePollReportsCountChangesOnce()
    {
        QFETCH(QString, picked);
        ScalerFixture f;
        if (!picked.isEmpty())
            f.selectProductText(picked);
        QSignalSpy refresh(f.scaler.get(), SIGNAL(refreshImmediately()));
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE3"), MODEL_HARLISK + QStringLiteral(" Splitter")));
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 0);

        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE1"), QStringLiteral("FORNALE")));
        f.scaler->setPollingEnabled(false);
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 0);
        f.scaler->setPollingEnabled(true);
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 1);
        QVERIFY(!f.scaler->pollTimer->isActive());
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 1);

        QCOMPARE(f.scaler->updateDeviceList().size(), 1);
        QVERIFY(f.scaler->pollTimer->isActive());
        SerialPortLister::unregisterPort(QStringLiteral("/dev/ttyFAKE1"));
        QTRY_COMPARE(refresh.count(), 2);
    }

    // One unit gone and another come between two polls: as many ports as before, but not the
    // same ones, and the list must show the new one.
    void devicePollReportsAUnitSwappedWithinOnePoll()
    {
        ScalerFixture f;
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE7"), QStringLiteral("FORNALE")));
        f.scaler->checkDeviceCount();
        // The list refresh that answers the plug restarts the poll.
        QCOMPARE(f.scaler->updateDeviceList().size(), 1);
        QSignalSpy refresh(f.scaler.get(), SIGNAL(refreshImmediately()));
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 0);

        SerialPortLister::unregisterPort(QStringLiteral("/dev/ttyFAKE7"));
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE8"), QStringLiteral("Darvosk")));
        QTRY_COMPARE(refresh.count(), 1);
        const QList<Device> listed = f.scaler->updateDeviceList();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].portName, QStringLiteral("/dev/ttyFAKE8"));
        // The list answered: the same ports are no change.
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 1);
        SerialPortLister::unregisterPort(QStringLiteral("/dev/ttyFAKE8"));
    }

    // The poll compares what the listing shows of each port: a unit replaced on the same device
    // name within one poll (another model, another unit of the model, other USB ids) is a change,
    // and the list then names what is there now; the same ports listed in another order are not.
    void devicePollComparesWhatTheListingShows_data()
    {
        QTest::addColumn<QString>("description"); // of the first port after the swap
        QTest::addColumn<QString>("serialNumber");
        QTest::addColumn<int>("productId");
        QTest::addColumn<bool>("reordered");
        QTest::addColumn<QString>("listedName"); // empty: no change to report
        QTest::newRow("another model") << "Darvosk" << "A1" << 0x5740 << false << NAME_SCALER_VGA_AUDIO_TO_HDMI;
        QTest::newRow("another unit of the model") << "FORNALE" << "B2" << 0x5740 << false << NAME_SCALER_VGA_TO_DVI;
        QTest::newRow("other USB ids") << "FORNALE" << "A1" << 0x5741 << false << NAME_SCALER_VGA_TO_DVI;
        QTest::newRow("same ports, other order") << "FORNALE" << "A1" << 0x5740 << true << QString();
    }
    void devicePollComparesWhatTheListingShows()
    {
        QFETCH(QString, description);
        QFETCH(QString, serialNumber);
        QFETCH(int, productId);
        QFETCH(bool, reordered);
        QFETCH(QString, listedName);
        const QString swapped = QStringLiteral("/dev/ttyFAKE9");
        const QString other = QStringLiteral("/dev/ttyFAKE10");
        SerialPortEntry first = port(swapped, QStringLiteral("FORNALE"));
        first.serialNumber = QStringLiteral("A1");
        SerialPortLister::registerPort(first);
        SerialPortLister::registerPort(port(other, QStringLiteral("CORMITH")));
        const auto unregister = qScopeGuard([&] {
            SerialPortLister::unregisterPort(swapped);
            SerialPortLister::unregisterPort(other);
        });
        ScalerFixture f; // its first poll takes the ports as they are
        const int units = f.scaler->updateDeviceList().size();
        QSignalSpy refresh(f.scaler.get(), SIGNAL(refreshImmediately()));

        SerialPortEntry now = port(swapped, description);
        now.serialNumber = serialNumber;
        now.productId = quint16(productId);
        if (reordered)
            SerialPortLister::unregisterPort(swapped); // listed again, after the other one
        SerialPortLister::registerPort(now);
        QCOMPARE(SerialPortLister::portNames().indexOf(swapped) > SerialPortLister::portNames().indexOf(other),
                 reordered);
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), listedName.isEmpty() ? 0 : 1);
        if (listedName.isEmpty())
            return;
        QVERIFY(!f.scaler->pollTimer->isActive()); // reported once, until the list answers
        const QList<Device> listed = f.scaler->updateDeviceList();
        QCOMPARE(listed.size(), units);
        const auto unit = std::find_if(listed.cbegin(), listed.cend(), [&](const Device& d) { return d.portName == swapped; });
        QVERIFY(unit != listed.cend());
        QCOMPARE(unit->name, listedName);
        QCOMPARE(unit->productId, quint32(productId));
        // The list answered: what it shows now is no change.
        f.scaler->checkDeviceCount();
        QCOMPARE(refresh.count(), 1);
    }

    void findDevicesRecognisesModelCodes_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("name"); // empty: not a generic scaler
        QTest::addColumn<int>("type");
        QTest::newRow("3GSDI") << "CORMITH" << NAME_SCALER_HDMI_VGA_TO_3GSDI << 4;
        QTest::newRow("dashes and blanks") << "COR-MITH Scaler - A" << NAME_SCALER_HDMI_VGA_TO_3GSDI << 4;
        QTest::newRow("HDMI") << "Dar vosk" << NAME_SCALER_VGA_AUDIO_TO_HDMI << 6;
        QTest::newRow("DVI") << "FORNALE-2" << NAME_SCALER_VGA_TO_DVI << 5;
        QTest::newRow("other case") << "Cormith" << QString() << 0;
        QTest::newRow("code not first") << "USB CORMITH" << QString() << 0;
    }

    void findDevicesRecognisesModelCodes()
    {
        QFETCH(QString, description);
        QFETCH(QString, name);
        QFETCH(int, type);
        ScalerFixture f;
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE3"), description));
        const QList<Device> devices = f.scaler->updateDeviceList();
        if (name.isEmpty()) {
            QVERIFY(devices.isEmpty());
            return;
        }
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].name, name);
        QCOMPARE(devices[0].type, type);
        QCOMPARE(devices[0].portName, QStringLiteral("/dev/ttyFAKE3"));
        QCOMPARE(devices[0].vendorId, quint32(0x0483));
        QCOMPARE(devices[0].productId, quint32(0x5740));
        QCOMPARE(devices[0].manufacturer, QStringLiteral("Velmo"));
    }

    // The selected scaler unplugged: its state drops to 0 so tabs read nothing. A Zarrick unit
    // picked meanwhile is in no list of this poll and keeps its state.
    void listRefreshResetsStateOnlyForGenericScaler()
    {
        ScalerFixture f;
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE4"), QStringLiteral("FORNALE")));
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE5"), QStringLiteral("FORNALE")));
        const QList<Device> two = f.scaler->updateDeviceList();
        QCOMPARE(two.size(), 2);
        QCOMPARE(two[0].name, two[1].name);
        QVERIFY(two[0].portName != two[1].portName);

        f.selectProductText(QStringLiteral("Savrano HDMI 4x1, MAC: 02:1C:9A:0A:FF:3E ") + MODEL_ZARRICK);
        f.scaler->setState(1);
        f.scaler->updateDeviceList();
        QCOMPARE(f.scaler->deviceState, 1);

        f.scaler->selectedDevice = two[1];
        f.selectProductText(NAME_SCALER_VGA_TO_DVI + QStringLiteral(", /dev/ttyFAKE5"));
        f.scaler->updateDeviceList();
        QCOMPARE(f.scaler->deviceState, 1);
        SerialPortLister::unregisterPort(QStringLiteral("/dev/ttyFAKE5"));
        f.scaler->updateDeviceList();
        QCOMPARE(f.scaler->deviceState, 0);
        // Directly, not through setState: the pages keep their look.
        QVERIFY(f.ui.outputTab->isEnabled());
    }

    void updateDeviceListKeepsOldListWhileLinkIsBusy()
    {
        ScalerFixture f;
        SerialPortLister::registerPort(port(QStringLiteral("/dev/ttyFAKE6"), QStringLiteral("CORMITH")));
        QCOMPARE(f.scaler->updateDeviceList().size(), 1);
        SerialPortLister::unregisterPort(QStringLiteral("/dev/ttyFAKE6"));
        f.scaler->pollTimer->stop();
        f.ui.statusBar->showMessage(QStringLiteral("old"));
        f.scaler->availability = Scaler::OCCUPIED;
        QCOMPARE(f.scaler->updateDeviceList().size(), 1);
        QVERIFY(f.scaler->pollTimer->isActive());
        QVERIFY(f.ui.statusBar->currentMessage().isEmpty());
        f.scaler->availability = Scaler::AVAILABLE;
        QCOMPARE(f.scaler->updateDeviceList().size(), 0);
    }

    void setStateSwitchesGenericPagesOnChange()
    {
        ScalerFixture f;
        const QList<QWidget*> pages = {f.ui.outputTab, f.ui.timingTab, f.ui.edidConfigureTab, f.ui.osdTimeoutSpinBox,
                                       f.ui.scalerExportSettings};
        auto allEnabled = [&](bool enabled) {
            for (QWidget* w : pages) {
                if (w->isEnabled() != enabled)
                    return false;
            }
            return true;
        };
        f.scaler->setState(2);
        QVERIFY(allEnabled(false));
        // The same state again changes nothing, even when the pages were enabled meanwhile.
        f.ui.outputTab->setEnabled(true);
        f.scaler->setState(2);
        QVERIFY(f.ui.outputTab->isEnabled());
        // 0 changes no widget but makes the next 2 take effect.
        f.scaler->setState(0);
        QVERIFY(f.ui.outputTab->isEnabled());
        f.scaler->setState(2);
        QVERIFY(allEnabled(false));
        f.scaler->setState(1);
        QVERIFY(allEnabled(true));
        QCOMPARE(f.scaler->deviceState, 1);
    }

    // Only the last message's timer clears the bar.
    void statusMessageStaysThreeSecondsAfterTheLastOne()
    {
        // The messages' times taken short, but coarse enough that the steps here do not blur
        // into each other.
        const PlexaTest::LimitScale shown(0.2);
        ScalerFixture f;
        f.scaler->showStatus(QStringLiteral("first"));
        QTest::qWait(TimeScale::ms(1000, TimeScale::Limit)); // the second message comes while the first one's time runs
        QElapsedTimer sinceSecond;
        qint64 clearedAfter = -1;
        QObject::connect(f.ui.statusBar, &QStatusBar::messageChanged, [&](const QString& text) {
            if (text.isEmpty() && clearedAfter < 0)
                clearedAfter = sinceSecond.elapsed();
        });
        sinceSecond.start();
        f.scaler->showStatus(QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(clearedAfter >= 0, 10000);
        // Not when the first one's three seconds end, two seconds after the second one: a timer
        // never fires early by more than its 5 % of leeway, however loaded the machine.
        QVERIFY2(clearedAfter >= TimeScale::ms(3000, TimeScale::Limit) * 95 / 100,
                 qPrintable(QString::number(clearedAfter)));
        QCOMPARE(f.ui.statusBar->palette().color(QPalette::WindowText), QColor(Qt::green));
    }

    void clearRunFlagStopsRunFlag()
    {
        ScalerFixture f;
        QVERIFY(f.scaler->runFlag);
        f.scaler->clearRunFlag();
        QVERIFY(!f.scaler->runFlag);
    }

    void showProductWidgetsPicksGridAndFrames_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("colorSpace");
        QTest::addColumn<bool>("outputLock");
        QTest::addColumn<bool>("colorRange");
        QTest::newRow("HDMI") << NAME_SCALER_VGA_AUDIO_TO_HDMI << 45 << true << false << true;
        QTest::newRow("DVI") << NAME_SCALER_VGA_TO_DVI << 45 << false << false << true;
        QTest::newRow("3GSDI") << NAME_SCALER_HDMI_VGA_TO_3GSDI << 22 << false << true << false;
    }

    void showProductWidgetsPicksGridAndFrames()
    {
        QFETCH(QString, product);
        QFETCH(int, buttons);
        QFETCH(bool, colorSpace);
        QFETCH(bool, outputLock);
        QFETCH(bool, colorRange);
        ScalerFixture f;
        f.window.show();
        // Another scaler first: its buttons must not stay in the shared frame.
        f.scaler->showProductWidgets(product == NAME_SCALER_HDMI_VGA_TO_3GSDI ? NAME_SCALER_VGA_TO_DVI
                                                                             : NAME_SCALER_HDMI_VGA_TO_3GSDI);
        f.scaler->showProductWidgets(product);
        QCOMPARE(buttonTexts(f.ui.outputResolutionFrame).size(), buttons);
        QVERIFY(!f.ui.outputResolutionFrame->isHidden());
        QCOMPARE(!f.ui.colorSpaceFrame->isHidden(), colorSpace);
        QCOMPARE(!f.ui.outputModeLabel->isHidden(), colorSpace);
        QCOMPARE(!f.ui.outputLockFrame->isHidden(), outputLock);
        QCOMPARE(!f.ui.colorRangeLabel->isHidden(), colorRange);

        // An unknown name changes nothing.
        f.scaler->showProductWidgets(QStringLiteral("Some Other Product"));
        QCOMPARE(buttonTexts(f.ui.outputResolutionFrame).size(), buttons);
    }

    void outputResolutionButtonsSendTheirListPosition()
    {
        ScalerFixture f;
        f.scaler->showProductWidgets(NAME_SCALER_VGA_TO_DVI);
        QSignalSpy sent(f.scaler->currentOutputResGroup, SIGNAL(sendCommand(QString, QString)));
        buttonWithText(f.ui.outputResolutionFrame, QStringLiteral("Auto-Detect"))->click();
        buttonWithText(f.ui.outputResolutionFrame, QStringLiteral("Bypass"))->click();
        buttonWithText(f.ui.outputResolutionFrame, QStringLiteral("2048x1080 50Hz"))->click();
        QCOMPARE(sent.count(), 3);
        QCOMPARE(sent[0], (QList<QVariant>{QStringLiteral("#SET_OUTPUT_RES"), QStringLiteral("21")}));
        QCOMPARE(sent[1].at(1).toString(), QStringLiteral("20"));
        QCOMPARE(sent[2].at(1).toString(), QStringLiteral("44"));
    }

    void editorFieldsRefuseOutOfRangeNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("contrast 100") << "contrastText" << "100" << true;
        QTest::newRow("contrast 101") << "contrastText" << "101" << false;
        QTest::newRow("scan -50") << "scanText" << "-50" << true;
        QTest::newRow("scan -51") << "scanText" << "-51" << false;
        QTest::newRow("shift -100") << "horizontalShiftText" << "-100" << true;
        QTest::newRow("shift 101") << "verticalShiftText" << "101" << false;
        QTest::newRow("phase 0") << "phaseText" << "0" << false;
        QTest::newRow("phase 64") << "phaseText" << "64" << true;
    }

    void editorFieldsRefuseOutOfRangeNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        ScalerFixture f;
        auto* edit = f.window.findChild<QLineEdit*>(field);
        QVERIFY(edit && edit->validator());
        QString input = text;
        int pos = 0;
        QCOMPARE(edit->validator()->validate(input, pos) == QValidator::Acceptable, accepted);
    }

    // Every Jovaris/Norrith page widget reaches the one button slot, sliders by both signals.
    void jovarisWidgetsReachTheButtonSlot_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QStringList>("signalNames");
        QTest::newRow("button") << "routingHDMI" << QStringList{"clicked"};
        QTest::newRow("setup resolution") << "setupres5" << QStringList{"clicked"};
        QTest::newRow("ir mode") << "irmodeControl" << QStringList{"clicked"};
        QTest::newRow("volume slider") << "routingSlider" << QStringList{"sliderMoved", "valueChanged"};
        QTest::newRow("volume box") << "routingVolume" << QStringList{"valueChanged"};
        QTest::newRow("contrast slider") << "setupContrastSlider" << QStringList{"sliderMoved", "valueChanged"};
        QTest::newRow("vga box") << "vgaStretchV" << QStringList{"valueChanged"};
        QTest::newRow("colour balance") << "vgaCBBSlider" << QStringList{"sliderMoved", "valueChanged"};
    }

    void jovarisWidgetsReachTheButtonSlot()
    {
        QFETCH(QString, widget);
        QFETCH(QStringList, signalNames);
        ScalerFixture f;
        QObject* sender = f.window.findChild<QObject*>(widget);
        QVERIFY(sender);
        QStringList found;
        for (const QString& line : outgoingConnections(sender)) {
            if (line.endsWith(QLatin1String("handleJOVARIS_buttons")))
                found.append(line.section(QLatin1Char(' '), 0, 0));
        }
        found.sort();
        QCOMPARE(found, signalNames);
    }

    void genericPageWidgetsReachTheirSlots_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("connection");
        QTest::newRow("phase auto") << "phaseAuto" << "toggled phaseAutoClicked";
        QTest::newRow("h mirror") << "horizontalMirror" << "toggled horizontalMirrorClicked";
        QTest::newRow("osd timeout") << "osdTimeoutSpinBox" << "editingFinished osdTimeoutChanged";
        QTest::newRow("notify") << "displayNotify" << "toggled displayNotifyToggled";
        QTest::newRow("reset") << "scalerFactoryReset" << "clicked factoryReset";
        QTest::newRow("reboot") << "scalerReboot" << "clicked reboot";
        QTest::newRow("refresh timings") << "refreshTimings" << "clicked refreshTimingData";
        QTest::newRow("export") << "scalerExportSettings" << "clicked exportAllSettings";
        QTest::newRow("edid source") << "selectEDIDFromDevice" << "currentIndexChanged multiEDIDModeSet";
        QTest::newRow("presets") << "timingPresets" << "currentChanged presetTabChanged";
    }

    void genericPageWidgetsReachTheirSlots()
    {
        QFETCH(QString, widget);
        QFETCH(QString, connection);
        ScalerFixture f;
        QObject* sender = f.window.findChild<QObject*>(widget);
        QVERIFY(sender);
        // "signal -> Scaler::<object name> slot"
        const QStringList lines = outgoingConnections(sender);
        bool found = false;
        for (const QString& line : lines) {
            found = found
                    || (line.startsWith(connection.section(' ', 0, 0) + QStringLiteral(" -> Scaler::"))
                        && line.endsWith(QLatin1Char(' ') + connection.section(' ', 1)));
        }
        QVERIFY2(found, qPrintable(lines.join('\n')));
    }

    void tabChangeOfOtherControllersProductsIsIgnored()
    {
        ScalerFixture f;
        f.scaler->setState(1);
        f.scaler->selectedDevice.name = NAME_SCALER_VGA_TO_DVI;
        f.ui.inputselectframe->setEnabled(true);
        f.selectProductText(MODEL_HARLISK + QStringLiteral(" 1x2"));
        f.scaler->scalerTabChanged(3);
        QVERIFY(f.ui.inputselectframe->isEnabled());
        // The DVI scaler has no input choice: its System tab disables it before reading.
        f.selectProductText(NAME_SCALER_VGA_TO_DVI + QStringLiteral(", /dev/ttyFAKE7"));
        f.scaler->scalerTabChanged(3);
        QVERIFY(!f.ui.inputselectframe->isEnabled());
        QVERIFY(!f.ui.inputselectlabel->isEnabled());
        f.scaler->selectedDevice.name = NAME_SCALER_HDMI_VGA_TO_3GSDI;
        f.selectProductText(NAME_SCALER_HDMI_VGA_TO_3GSDI + QStringLiteral(", /dev/ttyFAKE8"));
        f.scaler->scalerTabChanged(3);
        QVERIFY(f.ui.inputselectframe->isEnabled());
        // A unit of another family picked after the DVI scaler: its pages are not the scaler's,
        // and the scaler picked before is not read behind them.
        f.scaler->selectedDevice.name = NAME_SCALER_VGA_TO_DVI;
        f.selectProductText(NAME_HDMI_SORVANE_PLUS + QStringLiteral(", /dev/ttyFAKE9"));
        f.scaler->scalerTabChanged(3);
        QVERIFY(f.ui.inputselectframe->isEnabled());
        // No unit, or a unit in its boot loader: nothing happens.
        f.scaler->setState(2);
        f.scaler->selectedDevice.name = NAME_SCALER_VGA_TO_DVI;
        f.scaler->scalerTabChanged(3);
        QVERIFY(f.ui.inputselectframe->isEnabledTo(f.ui.systemTab));
    }

    void familyIsToldByProductText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("family");
        QTest::newRow("generic") << NAME_SCALER_VGA_TO_DVI << int(Scaler::Family::GenericScaler);
        QTest::newRow("Jovaris") << "Jovaris HDBaseT Transmitter" << int(Scaler::Family::Jovaris);
        QTest::newRow("Surrow") << "Surrow Transmitter" << int(Scaler::Family::Surrow);
        QTest::newRow("Norrith") << "Norrith Extender" << int(Scaler::Family::Norrith);
        QTest::newRow("Zarrick") << "Zarrick EDID" << int(Scaler::Family::Zarrick);
        QTest::newRow("Cavrosh") << "Cavrosh 4x4" << int(Scaler::Family::Cavrosh);
        // Substring tests in a fixed order: Jovaris wins over Norrith.
        QTest::newRow("two names") << "Norrith/Jovaris kit" << int(Scaler::Family::Jovaris);
        QTest::newRow("lower case") << "jovaris" << int(Scaler::Family::GenericScaler);
    }

    void familyIsToldByProductText()
    {
        QFETCH(QString, text);
        QFETCH(int, family);
        QCOMPARE(int(Scaler::familyOfProduct(text)), family);
    }

    void layoutSearchFindsNestedWidgets()
    {
        ScalerFixture f;
        QWidget page;
        auto* outer = new QVBoxLayout(&page);
        auto* middle = new QHBoxLayout;
        auto* inner = new QGridLayout;
        outer->addLayout(middle);
        middle->addLayout(inner);
        auto* deep = new QPushButton(&page);
        auto* direct = new QPushButton(&page);
        auto* outside = new QPushButton(&page);
        inner->addWidget(deep, 0, 0);
        outer->addWidget(direct);
        outside->move(0, 0);
        QVERIFY(f.scaler->isChildWidgetOfAnyLayout(outer, deep));
        QVERIFY(f.scaler->isChildWidgetOfAnyLayout(outer, direct));
        QVERIFY(!f.scaler->isChildWidgetOfAnyLayout(inner, direct));
        QVERIFY(!f.scaler->isChildWidgetOfAnyLayout(outer, outside));
        QVERIFY(!f.scaler->isChildWidgetOfAnyLayout(nullptr, deep));
        QVERIFY(!f.scaler->isChildWidgetOfAnyLayout(outer, nullptr));

        f.scaler->setEnabledWidgetsInLayout(middle, false);
        QVERIFY(!deep->isEnabled());
        QVERIFY(direct->isEnabled());
        QVERIFY(outside->isEnabled());
        f.scaler->setEnabledWidgetsInLayout(nullptr, false); // nothing to do
    }

    // The archive lands in the download folder (made when missing), and the second page's field
    // names the copy; an archive of other bytes under the same name goes beside the older copy,
    // which stays.
    void firmwareArchiveIsCopiedIntoDownloadFolder()
    {
        ScalerFixture f;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        const QString folder = QDir::homePath() + QStringLiteral("/VelmoFWUpgrade");
        QDir(folder).removeRecursively();
        QTemporaryDir source;
        const QString archive = source.filePath(QStringLiteral("scaler_fw.zip"));
        auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(archive, "new package");

        dialogs.answerPath(archive);
        f.scaler->updateSelectBrowse_2();
        const QString copy = QDir(folder).filePath(QStringLiteral("scaler_fw.zip"));
        QCOMPARE(PlexaTest::readFile(copy), QByteArray("new package"));
        QCOMPARE(QDir::fromNativeSeparators(f.ui.updateFilename_2->text()), copy);
        QCOMPARE(f.ui.updateFilename->text(), QString()); // the Update page's field is that page's
        QVERIFY(f.ui.updatePlxInstall_3->isEnabled());

        write(archive, "newer package");
        dialogs.answerPath(archive);
        f.scaler->updateSelectBrowse_2();
        const QString beside = QDir(folder).filePath(QStringLiteral("scaler_fw (2).zip"));
        QCOMPARE(PlexaTest::readFile(beside), QByteArray("newer package"));
        QCOMPARE(PlexaTest::readFile(copy), QByteArray("new package"));
        QCOMPARE(QDir::fromNativeSeparators(f.ui.updateFilename_2->text()), beside);

        // Cancelled: nothing changes.
        f.ui.updateFilename->clear();
        dialogs.answerCancel();
        f.scaler->updateSelectBrowse_2();
        QVERIFY(f.ui.updateFilename->text().isEmpty());
        QVERIFY(dialogs.shown().size() == 3);
    }

    void failedArchiveCopyIsReported()
    {
        ScalerFixture f;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        const QString folder = QDir::homePath() + QStringLiteral("/VelmoFWUpgrade");
        QDir(folder).removeRecursively();
        // A file where the folder should be.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTemporaryDir source;
        const QString archive = source.filePath(QStringLiteral("fw.zip"));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("zip");
        file.close();

        dialogs.answerPath(archive);
        f.scaler->updateSelectBrowse_2();
        QVERIFY(dialogs.wasShown(QStringLiteral("Could not copy")));
        QVERIFY(f.ui.updateFilename->text().isEmpty());
        QVERIFY(f.ui.updateFilename_2->text().isEmpty());
        QFile::remove(folder);
    }
};

PLEXA_TEST_MAIN(TestScaler)
#include "tst_scaler.moc"
