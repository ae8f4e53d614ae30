// The EDID test and booster page against simulated units on a pty: finding the units by their
// port description, the poll, the lists and frames per unit type, the page refresh, the booster
// settings and status queries, the EDID preview dump, the YMODEM download and upload, the copy,
// and the routing of the shared EDID box, and a port another program holds. The YMODEM variant
// also runs against lrzsz.
#include "plexatest.h"

#include "connections.h"
#include "ediddecoder.h"
#include "formtestutil.h"
#include "lrzszbridge.h"
#include "myxmlmanager.h"
#include "portholder.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "simedid.h"
#include "sorvaneinterface.h"
#include "sorvanesim.h"
#include "timescale.h"
#include "mainform.h"
#include "ui_mainui.h"
#include "unitswap.h"
#include "ymodem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A page whose converter hand-overs are recorded instead of run.
class Page : public SorvaneInterface
{
public:
    Page(Ui_MainUI* ui, const QList<EdidEntry>* monitors, QSerialPort* port)
        : SorvaneInterface(ui, monitors, port)
    {
    }
    QStringList converterCalls;

protected:
    QByteArray readConverterEdid(bool scalerVariant) override
    {
        converterCalls << QStringLiteral("read %1").arg(scalerVariant);
        return QByteArray();
    }
    void uploadConverterEdid(bool scalerVariant, const QString& fileName) override
    {
        converterCalls << QStringLiteral("upload %1 %2").arg(scalerVariant).arg(QFileInfo(fileName).fileName());
    }
};

// The form, the real page over it and one simulated unit, selected as the hub would.
struct Fixture {
    QMainWindow window;
    Ui_MainUI ui;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope{dialogs};
    QSerialPort port;
    QList<EdidEntry> monitors;
    SorvaneSim sim;
    std::unique_ptr<Page> page;
    bool started = false;

    explicit Fixture(int type = 2)
        : sim(type)
    {
        setUpMainForm(ui, &window);
        started = sim.start();
        page = std::make_unique<Page>(&ui, &monitors, &port);
        page->init();
    }
    ~Fixture()
    {
        page.reset();
        sim.stop();
        SerialPortLister::clearRegisteredPorts();
    }
    Device device() const
    {
        Device d;
        d.name = SorvaneInterface::deviceTypeName(sim.type());
        d.portName = sim.portName();
        d.type = sim.type();
        return d;
    }
    void select()
    {
        page->updateDeviceList();
        page->selectedProductChanged(device());
        sim.clearLog();
        dialogs.clear();
    }
    QString status() const { return ui.statusBar->currentMessage(); }
    bool statusIsError() const { return ui.statusBar->palette().color(QPalette::WindowText) == QColor(255, 70, 50); }
    QStringList items(QComboBox* box) const
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }
};

} // namespace

class TestSorvane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
        // The page's fixed pauses (a second for the version banner, 100 ms for a query's first
        // byte) must stay longer than a pty's and the simulator thread's own latency on a fully
        // loaded machine.
        TimeScale::setFactor(qMax(TimeScale::factor(), 0.25));
    }

    void descriptionGivesTheType_data();
    void descriptionGivesTheType();
    void pollCountsUnitsAndReportsAChangeOnce();
    void pollReportsAUnitSwappedOnItsPort();
    void listsFollowTheTypeFamily();
    void refreshReadsTheUnitsSettings();
    void refreshOfAnHdbaseTUnitAddsItsVersion();
    void boosterActions_data();
    void boosterActions();
    void boosterFailures();
    void lateAnswerIsNotTheNextCommands();
    void lateVersionIsNotTheCopysReply_data();
    void lateVersionIsNotTheCopysReply();
    void previewDump_data();
    void previewDump();
    void parseStatusKeepsOnlyWholeEdids_data();
    void parseStatusKeepsOnlyWholeEdids();
    void downloadReceivesTheLocalEdid_data();
    void downloadReceivesTheLocalEdid();
    void downloadFailureKeepsTheOldFile();
    void unitVanishingEndsTheExchange();
    void portThatWillNotOpenIsSaidForItsTime();
    void heldPortLeavesNoVersionShown();
    void uploadSendsAFileToABank();
    void uploadRefusesWhatIsNoEdid();
    void copyCommandsAndTheirReply_data();
    void copyCommandsAndTheirReply();
    void routing_data();
    void routing();
    void uploadRouteReachesTheConverterPage();
    void variantAgainstLrzsz();
};

void TestSorvane::descriptionGivesTheType_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("type");
    QTest::newRow("DisplayPort") << "DP-Sorvane Plus" << 1;
    QTest::newRow("booster") << "WISTREL 1" << 2;
    QTest::newRow("WISTREL naming DPSorvane further on") << "WISTREL DP Sorvane" << 1;
    QTest::newRow("HDMI 1.3") << "HDMI 1.3 Sorvane" << 3;
    QTest::newRow("HDMI 1.4 with blanks and hyphens") << "HDMI-1.4 - Sorvane" << 2;
    QTest::newRow("lower case is another unit") << "hdmi1.4sorvane" << 0;
    QTest::newRow("prefix after other text") << "USB HDMI1.3Sorvane" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestSorvane::descriptionGivesTheType()
{
    QFETCH(QString, description);
    QFETCH(int, type);
    QCOMPARE(sorvaneTypeForDescription(description), type);
}

void TestSorvane::pollCountsUnitsAndReportsAChangeOnce()
{
    Fixture f(2);
    QVERIFY(f.started);
    QSignalSpy refresh(f.page.get(), &SorvaneInterface::refreshImmediately);
    const QList<Device> found = f.page->updateDeviceList();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].name, QStringLiteral("Booster for HDMI w/EDID Sorvane"));
    QCOMPARE(found[0].type, 2);
    QCOMPARE(found[0].portName, f.sim.portName());
    QCOMPARE(found[0].manufacturer, QStringLiteral("Velmo"));
    QCOMPARE(found[0].vendorId, 0x0403u);

    f.page->checkDeviceCount();
    QCOMPARE(refresh.count(), 0); // the first count after init() was only recorded
    SorvaneSim second(3);
    QVERIFY(second.start());
    f.page->checkDeviceCount();
    f.page->checkDeviceCount();
    QCOMPARE(refresh.count(), 1);
    // The poll stays stopped until the hub asks for the list again.
    QTest::qWait(TimeScale::ms(5000));
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(f.page->updateDeviceList().size(), 2);

    // While the hub rebuilds its list the poll does nothing.
    f.page->setSorvaneFlag(false);
    second.stop();
    f.page->checkDeviceCount();
    QCOMPARE(refresh.count(), 1);
}

// A unit swapped for another type on the same port name within one poll (a USB unit replugged at
// once keeps its name, manufacturer and ids).
void TestSorvane::pollReportsAUnitSwappedOnItsPort()
{
    std::unique_ptr<Fixture> f;
    SorvaneSim other(3);
    checkPollReportsAUnitSwappedOnItsPort({
        [&](const QString& port) -> QObject* {
            f = std::make_unique<Fixture>(2);
            f->sim.stop(); // the booster, back under the shared name
            f->sim.setStablePortName(port);
            return f->sim.start() ? f->page.get() : nullptr;
        },
        [&] { f->sim.stop(); }, startUnder(other), SorvaneInterface::deviceTypeName(3), 3});
}

void TestSorvane::listsFollowTheTypeFamily()
{
    Fixture f(1);
    QVERIFY(f.started);
    f.select();
    QStringList sources = f.items(f.ui.selectEDIDFromDevice);
    QVERIFY(sources.contains("Sorvane: Bank 7"));
    QCOMPARE(f.items(f.ui.copyFromDropdown).mid(7), (QStringList{"Bank 7", "Default EDID 1"}));
    QCOMPARE(f.items(f.ui.uploadToDropdown).last(), QStringLiteral("Bank 7"));
    QVERIFY(f.ui.ddcFrame->isHidden());
    f.select(); // the same unit again: nothing doubles
    QCOMPARE(f.items(f.ui.copyFromDropdown).mid(7), (QStringList{"Bank 7", "Default EDID 1"}));
    QCOMPARE(f.items(f.ui.selectEDIDFromDevice).count(QStringLiteral("Sorvane: Bank 7")), 1);

    // From the DisplayPort unit to an HDMI unit: six default EDIDs in place of bank 7.
    Device hdmi = f.device();
    hdmi.type = 3;
    f.page->selectedProductChanged(hdmi);
    const QStringList defaults{"Default EDID 1", "Default EDID 2", "Default EDID 3",
                               "Default EDID 4", "Default EDID 5", "Default EDID 6"};
    QCOMPARE(f.items(f.ui.copyFromDropdown).mid(7), defaults);
    QVERIFY(!f.items(f.ui.selectEDIDFromDevice).contains("Sorvane: Bank 7"));
    QCOMPARE(f.items(f.ui.uploadToDropdown).size(), 7);
    hdmi.type = 2; // same family: left as it is
    f.page->selectedProductChanged(hdmi);
    QCOMPARE(f.items(f.ui.copyFromDropdown).mid(7), defaults);

    // The copy and download buttons keep exactly one receiver each.
    f.page->selectedProductChanged(hdmi);
    QCOMPARE(outgoingConnections(f.ui.copyButton).filter("clicked").size(), 1);
    QCOMPARE(outgoingConnections(f.ui.downloadButton).filter("clicked").size(), 1);
}

// A unit whose port will not open is said in red, for ten seconds (taken short here, but not as
// short as the device waits), and then cleared.
void TestSorvane::portThatWillNotOpenIsSaidForItsTime()
{
    const PlexaTest::LimitScale shown(0.4);
    Fixture f(2);
    QVERIFY(f.started);
    QCOMPARE(f.page->updateDeviceList().size(), 1);
    Device gone = f.device();
    gone.portName = QStringLiteral("/dev/ttyPLEXA-gone");
    const QString failed = QStringLiteral("Failed to open serial port.");
    const MessageStand said(f.ui.statusBar, failed);
    f.page->selectedProductChanged(gone);
    QVERIFY2(f.status().startsWith(failed), qPrintable(f.status()));
    QVERIFY(f.statusIsError());
    QTRY_VERIFY(said.stoodMs() >= 0);
    QVERIFY(f.status().isEmpty());
    // A coarse timer may fire 5 % early.
    QVERIFY2(said.stoodItsTime(10000),
             qPrintable(QString::number(said.stoodMs())));
}

// A unit whose port another program holds: the refusal names that program, and "Version Info"
// shows no version (neither "Updating..." nor the one read before); nothing reaches the unit.
void TestSorvane::heldPortLeavesNoVersionShown()
{
    const PlexaTest::TimeScaleAtLeast scale(1.0);
    Fixture f(2);
    QVERIFY(f.started);
    f.sim.setVersion(QStringLiteral("2.7.1"));
    f.select();
    QVERIFY(f.ui.versionInfo->toPlainText().contains("Release version: 2.7.1"));
    // The page keeps its port open, and with it the lock on the device: it lets it go first.
    f.port.close();
    const PortHolder holder(f.sim.portName(), PortHolder::Hold::Flock);
    QVERIFY2(holder.holding(), qPrintable(holder.problem));
    f.sim.clearLog();
    f.page->selectedProductChanged(f.device());
    QCOMPARE(f.status(), QStringLiteral("Failed to open serial port %1: The port %1 is locked by another program, "
                                        "process %2: close that program, then try again.")
                             .arg(f.sim.portName(), holder.processText()));
    QVERIFY(f.statusIsError());
    QCOMPARE(f.ui.versionInfo->toPlainText(), QString());
    QVERIFY(f.sim.requests().isEmpty());
    QVERIFY(f.ui.ConfiguratorTabs->isEnabled());
}

// The version is whatever the unit has said after a fixed second (250 ms at this file's 0.25, which
// a loaded machine once let pass before the answer was read): the two refreshes that check it
// read it at real time.
void TestSorvane::refreshReadsTheUnitsSettings()
{
    const PlexaTest::TimeScaleAtLeast scale(1.0);
    Fixture f(2);
    QVERIFY(f.started);
    f.sim.setVersion(QStringLiteral("2.7.1"));
    f.sim.setSetting("eq", 3);
    f.sim.setSetting("de", 2);
    f.sim.setSetting("cdr", 1);
    f.sim.setSetting("mask", 1);
    f.sim.setSetting("ddc", 3);
    f.sim.setInvalidFor("#maskout", 2); // answered on the third try
    f.select();
    QCOMPARE(f.ui.updateCurrentFirmware->text(), QStringLiteral("2.7.1"));
    QVERIFY(f.ui.versionInfo->toPlainText().contains("Release version: 2.7.1"));
    QCOMPARE(f.ui.ddcmodeDropdown->currentIndex(), 2);
    QCOMPARE(f.ui.eqDropdown->currentIndex(), 3);
    QCOMPARE(f.ui.deemphasisDropdown->currentIndex(), 2);
    QVERIFY(f.ui.cdrCheckbox->isChecked());
    QVERIFY(f.ui.deemphasisDropdown->isEnabled());
    QVERIFY(f.ui.maskCheckbox->isChecked());
    QVERIFY(f.ui.ConfiguratorTabs->isEnabled());
    // Setting the controls from the unit sends nothing back.
    QTest::qWait(TimeScale::ms(500));
    QCOMPARE(f.sim.requests().filter(QRegularExpression("^#(eq|de|ddcmode) ")).size(), 0);
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
}

void TestSorvane::refreshOfAnHdbaseTUnitAddsItsVersion()
{
    const PlexaTest::TimeScaleAtLeast scale(1.0);
    Fixture f(7);
    QVERIFY(f.started);
    f.page->selectedProductChanged(f.device());
    QCOMPARE(f.ui.updateCurrentFirmware->text(), QStringLiteral("1234"));
}

void TestSorvane::boosterActions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    QTest::newRow("equalizer 16 dB") << "eq" << 2 << "#eq 2" << "eq" << 2;
    QTest::newRow("de-emphasis -9 dB") << "de" << 3 << "#de 3" << "de" << 3;
    QTest::newRow("DDC pass through") << "ddc" << 2 << "#ddcmode 3" << "ddc" << 3;
    QTest::newRow("CDR bypass on") << "cdr" << 1 << "#cdr 1" << "cdr" << 1;
    QTest::newRow("output mask on") << "mask" << 1 << "#maskout 1" << "mask" << 1;
}

void TestSorvane::boosterActions()
{
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(int, stored);
    Fixture f(2);
    QVERIFY(f.started);
    f.select();
    if (control == "eq")
        f.ui.eqDropdown->setCurrentIndex(value);
    else if (control == "de")
        f.ui.deemphasisDropdown->setCurrentIndex(value);
    else if (control == "ddc")
        f.ui.ddcmodeDropdown->setCurrentIndex(value);
    else if (control == "cdr")
        f.ui.cdrCheckbox->click();
    else
        f.ui.maskCheckbox->click();
    QVERIFY(f.sim.waitForRequest(line));
    QCOMPARE(f.sim.setting(key), stored);
    QTRY_COMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
    QVERIFY(!f.statusIsError());
    QCOMPARE(f.status().trimmed(), QStringLiteral("OK"));
    if (control == "cdr")
        QVERIFY(f.ui.deemphasisDropdown->isEnabled());
    QVERIFY(f.dialogs.shown().isEmpty());
}

void TestSorvane::boosterFailures()
{
    Fixture f(2);
    QVERIFY(f.started);
    f.select();

    // The unit refuses: the box, nothing else.
    f.sim.setInvalidFor("#eq", 1);
    f.ui.eqDropdown->setCurrentIndex(5);
    QVERIFY(f.dialogs.wasShown("Command failed."));
    QCOMPARE(f.dialogs.shown().last().title, QStringLiteral("Invalid Command Error"));
    f.dialogs.clear();

    // A status query in capitals "INVALID": the box and "Command Failed" on the panel.
    f.sim.addRule(SimRule::exact("#vstat").reply("#vstat\r\nINVALID COMMAND\r\n>"));
    f.ui.vstatButton->click();
    QVERIFY(f.dialogs.wasShown("Command failed."));
    QCOMPARE(f.ui.boosterTextPanel->toPlainText(), QStringLiteral("Command Failed"));
    f.dialogs.clear();
    f.ui.eqButton->click();
    QVERIFY(f.ui.boosterTextPanel->toPlainText().contains("EQ level"));

    // A unit that does not answer: a time-out, and the link is free again.
    f.sim.addRule(SimRule::prefix("#de").silence());
    f.ui.deemphasisDropdown->setCurrentIndex(1);
    QVERIFY(f.statusIsError());
    QVERIFY(f.status().contains("timed out"));
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));

    // The link held by the HDBaseT monitor: the action fails without writing, the drop-down
    // goes back to the last index sent.
    f.page->setupPlot();
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Monitoring));
    QVERIFY(f.sim.waitForRequest("#rdstatus 1"));
    f.sim.clearLog();
    f.dialogs.clear();
    f.ui.eqDropdown->setCurrentIndex(7);
    QCOMPARE(f.status(), QStringLiteral("Change Equalizer Failed."));
    QVERIFY(f.dialogs.wasShown("Change equalizer failed."));
    QCOMPARE(f.dialogs.shown().size(), 1);
    QCOMPARE(f.ui.eqDropdown->currentIndex(), 5);
    f.page->setupPlot(); // stops the monitor
    QVERIFY(f.sim.waitForReceived("a\r"));
    QCOMPARE(f.sim.requestCount("#eq 7"), 0);
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
}

// A slow booster answers the refresh's queries after the page stopped listening; a setting
// changed right after the refresh shows its own answer, not the late "#maskout" one.
void TestSorvane::lateAnswerIsNotTheNextCommands()
{
    Fixture f(2);
    QVERIFY(f.started);
    f.sim.setSetting("mask", 0);
    f.sim.setAnswerDelay(400);
    f.select();
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
    f.sim.setAnswerDelay(0);
    f.ui.eqDropdown->setCurrentIndex(4);
    QVERIFY(f.sim.waitForRequest("#eq 4"));
    QTRY_COMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
    QCOMPARE(f.status().trimmed(), QStringLiteral("OK"));
    QVERIFY(!f.statusIsError());
    QCOMPARE(f.sim.setting("eq"), 4);
    QVERIFY(f.dialogs.shown().isEmpty());
}

// The version banner that came after the page stopped waiting for it is not the reply to the
// copy that follows: the copy reports the unit's own answer to it. The HDBaseT unit's second
// version question, answered as late, is no reply to the copy either.
void TestSorvane::lateVersionIsNotTheCopysReply_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("line");
    QTest::newRow("DisplayPort unit, its banner late") << 1 << 8 << "DEFAULT 1" << "#ediddetolo";
    QTest::newRow("HDBaseT unit, banner and unit version late") << 7 << 0 << "DS" << "#ediddstolo";
}

void TestSorvane::lateVersionIsNotTheCopysReply()
{
    QFETCH(int, type);
    QFETCH(int, from);
    QFETCH(QString, store);
    QFETCH(QString, line);
    // Past the page's one second for the answer, within the second a late reply may still take
    // (both at the test's scale: a wait the floor raised would outlast the answer). The answer comes
    // 600 ms before that second ends: at this file's 0.25 the 150 ms left were once passed on a
    // loaded machine before the simulator's thread sent it, and the late banner was then read as
    // the copy's reply.
    const PlexaTest::TimeScaleAtLeast scale(1.0);
    const PlexaTest::WaitFloor scaledWaits(0);
    Fixture f(type);
    QVERIFY(f.started);
    const QByteArray edid = simSampleEdid(11);
    f.sim.setEdid(store, edid);
    f.sim.setAnswerDelay(1400);
    f.select();
    QVERIFY(f.ui.versionInfo->toPlainText().startsWith(QLatin1String("Updating")));
    f.sim.setAnswerDelay(0);
    f.ui.copyFromDropdown->setCurrentIndex(from);
    f.ui.copyToDropdown->setCurrentIndex(0);
    f.ui.copyButton->click();
    QCOMPARE(f.sim.requestCount(line), 1);
    QCOMPARE(f.sim.edid("LOCAL"), edid);
    QCOMPARE(f.status(), QStringLiteral("Copy result: EDID copied"));
}

void TestSorvane::previewDump_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("size");
    QTest::newRow("DisplayPort local, with heading and addresses") << 1 << 1 << "LOCAL" << 256;
    QTest::newRow("DisplayPort bank 7") << 1 << 9 << "BANK 7" << 128;
    QTest::newRow("booster downstream") << 2 << 2 << "DS" << 256;
    QTest::newRow("HDMI bank 2") << 3 << 4 << "BANK 2" << 128;
}

void TestSorvane::previewDump()
{
    QFETCH(int, type);
    QFETCH(int, source);
    QFETCH(QString, store);
    QFETCH(int, size);
    Fixture f(type);
    QVERIFY(f.started);
    const QByteArray edid = size == 256 ? simTwoBlockEdid(type) : simSampleEdid(type);
    f.sim.setEdid(store, edid);
    f.select();
    QCOMPARE(f.page->getEDID(source), edid);
    QVERIFY(f.dialogs.shown().isEmpty());
    QVERIFY(f.ui.tabWidget->widget(1)->isEnabled());
}

void TestSorvane::parseStatusKeepsOnlyWholeEdids_data()
{
    QTest::addColumn<QString>("dump");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    auto lines = [](const QByteArray& edid, bool address) {
        QString out;
        for (int i = 0; i < edid.size(); i += 16) {
            QStringList words;
            if (address)
                words << QString::number(i, 16).rightJustified(4, '0') + ":";
            for (int k = i; k < i + 16; ++k)
                words << QString::number(quint8(edid[k]), 16).rightJustified(2, '0');
            out += words.join(' ') + "\r\n";
        }
        return out;
    };
    const QByteArray edid = simTwoBlockEdid(3);
    QTest::newRow("16 lines of 16 bytes") << lines(edid, false) << 2 << 256;
    QTest::newRow("heading, then addressed lines") << QString("h\nh\nh\nh\nh\nh\nh\n") + lines(edid, true) << 1 << 256;
    QTest::newRow("sink not detected anywhere") << lines(edid, false) + "Sink not detected\r\n" << 2 << 0;
    QTest::newRow("a line cut short") << lines(edid, false).remove(40, 6) << 2 << 0;
    QTest::newRow("a byte garbled") << lines(edid, false).replace(3, 1, "G") << 3 << 0;
    QTest::newRow("only eight lines") << lines(edid.left(128), false) << 7 << 128;
    QTest::newRow("unknown type") << lines(edid, false) << 5 << 0;
    QTest::newRow("empty") << QString() << 2 << 0;
}

void TestSorvane::parseStatusKeepsOnlyWholeEdids()
{
    QFETCH(QString, dump);
    QFETCH(int, type);
    QFETCH(int, size);
    const QByteArray bytes = SorvaneInterface::parseStatus(dump, type);
    QCOMPARE(bytes.size(), size);
    if (size)
        QVERIFY(edidTransferError(bytes).isEmpty());
}

void TestSorvane::downloadReceivesTheLocalEdid_data()
{
    QTest::addColumn<bool>("finalEot");
    QTest::addColumn<int>("duplicate");
    QTest::addColumn<int>("corrupt");
    QTest::addColumn<QByteArray>("sizeText");
    QTest::newRow("final EOT") << true << 0 << 0 << QByteArray();
    QTest::newRow("empty block 0 ending") << false << 0 << 0 << QByteArray();
    QTest::newRow("a block sent twice is taken once") << true << 2 << 0 << QByteArray();
    QTest::newRow("a damaged block is asked for again") << true << 0 << 1 << QByteArray();
    QTest::newRow("size followed by other text") << true << 0 << 0 << QByteArray("256 0 100644");
}

void TestSorvane::downloadReceivesTheLocalEdid()
{
    QFETCH(bool, finalEot);
    QFETCH(int, duplicate);
    QFETCH(int, corrupt);
    QFETCH(QByteArray, sizeText);
    Fixture f(2);
    QVERIFY(f.started);
    const QByteArray edid = simTwoBlockEdid(9);
    f.sim.setEdid("LOCAL", edid);
    SorvaneSim::SendScript script;
    script.finalEot = finalEot;
    script.duplicateBlock = duplicate;
    script.corruptBlock = corrupt;
    script.sizeText = sizeText;
    f.sim.setSendScript(script);
    f.select();
    QTemporaryDir dir;
    const QString path = dir.filePath("local.bin");
    f.ui.selectEDIDFromDevice->setCurrentIndex(1);
    f.dialogs.answerPath(path);
    f.page->downloadEdid();
    QCOMPARE(f.status(), QStringLiteral("Download Complete."));
    QCOMPARE(PlexaTest::readFile(path), edid);
    QCOMPARE(myXMLManager::getLastSavedDirectory(), dir.path()); // where the next save starts
    QCOMPARE(f.sim.requestCount("#saveloedid edid.bin"), 1);
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
    QVERIFY(f.ui.sorvaneBox->isEnabled());
}

void TestSorvane::downloadFailureKeepsTheOldFile()
{
    Fixture f(3);
    QVERIFY(f.started);
    f.sim.setEdid("LOCAL", simTwoBlockEdid(4));
    f.select();
    QTemporaryDir dir;
    QTemporaryDir before;
    myXMLManager::setLastSavedDirectory(before.filePath("earlier.bin"));
    const QByteArray old("old contents");
    const QString path = writeFile(dir, "local.bin", old);
    f.ui.selectEDIDFromDevice->setCurrentIndex(1);

    // The whole EDID came, but the folder refuses it (its "folder" is a file): told, and that
    // folder is not where the next save dialog opens.
    f.dialogs.answerPath(path + "/inside.bin");
    f.page->downloadEdid();
    QCOMPARE(f.status(), QStringLiteral("Download Failed."));
    QCOMPARE(f.dialogs.shown().last().title, QStringLiteral("I/O Error"));
    QCOMPARE(PlexaTest::readFile(path), old);
    QCOMPARE(myXMLManager::getLastSavedDirectory(), before.path());
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));

    SorvaneSim::SendScript script;
    script.silentAfterBlock = 1;
    f.sim.setSendScript(script);
    f.dialogs.answerPath(path);
    f.page->downloadEdid();
    QCOMPARE(f.status(), QStringLiteral("Download Failed."));
    QVERIFY(f.statusIsError());
    QCOMPARE(PlexaTest::readFile(path), old);
    QCOMPARE(myXMLManager::getLastSavedDirectory(), before.path());
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));

    // A unit that never answers the command: ten tries, then the box.
    f.sim.addRule(SimRule::prefix("#saveloedid").silence());
    f.sim.clearLog();
    f.dialogs.answerPath(path);
    f.page->downloadEdid();
    QTRY_COMPARE(f.sim.requestCount("#saveloedid edid.bin"), 10); // the last try may be heard late
    QVERIFY(f.dialogs.wasShown("Download failed."));
    QCOMPARE(PlexaTest::readFile(path), old);
}

void TestSorvane::unitVanishingEndsTheExchange()
{
    Fixture f(2);
    QVERIFY(f.started);
    f.sim.setEdid("LOCAL", simTwoBlockEdid(8));
    SorvaneSim::SendScript script;
    script.silentAfterBlock = 1;
    f.sim.setSendScript(script);
    f.select();
    QTemporaryDir dir;
    const QString path = dir.filePath("local.bin");
    f.ui.selectEDIDFromDevice->setCurrentIndex(1);
    f.dialogs.answerPath(path);
    // The unit vanishes while the page waits for the block after block 1: once both blocks have
    // been acknowledged, not at a fixed time that a loaded machine may reach before or after.
    QTimer vanish;
    vanish.setInterval(TimeScale::ms(100));
    QObject::connect(&vanish, &QTimer::timeout, [&] {
        if (f.sim.received().count('\x06') >= 2) {
            vanish.stop();
            f.sim.disconnectAll();
        }
    });
    vanish.start();
    f.page->downloadEdid();
    QVERIFY(!vanish.isActive());
    QCOMPARE(f.status(), QStringLiteral("Download Failed."));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));

    // The hub sees the unit gone while the link monitor runs: the monitor stops. The unit comes
    // back on a new pty, whose name may differ (other tests create ptys meanwhile): the hub picks
    // it again.
    QVERIFY(f.sim.start());
    f.select();
    f.page->setupPlot();
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Monitoring));
    f.page->closePort();
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
}

void TestSorvane::uploadSendsAFileToABank()
{
    Fixture f(2);
    QVERIFY(f.started);
    f.select();
    QTemporaryDir dir;
    const QByteArray edid = simTwoBlockEdid(5);
    const QString path = writeFile(dir, QString(150, 'n') + ".bin", edid);
    f.dialogs.answerPath(path);
    f.ui.uploadBrowse->click();
    QCOMPARE(f.ui.uploadFilename->text(), path);
    f.ui.uploadToDropdown->setCurrentIndex(3);
    f.ui.uploadButton->click();
    QCOMPARE(f.status(), QStringLiteral("Upload Complete."));
    QCOMPARE(f.sim.edid("BANK 3"), edid);
    QCOMPARE(f.page->linkState(), int(SorvaneInterface::Idle));
    QVERIFY(f.dialogs.shown().size() == 1); // only the file dialog

    // The local EDID, from a unit that answers the command only on the fourth try.
    f.sim.addRule(SimRule::exact("#loedidtolo").silence().times(3));
    f.ui.uploadToDropdown->setCurrentIndex(0);
    f.ui.uploadButton->click();
    QCOMPARE(f.status(), QStringLiteral("Upload Complete."));
    QCOMPARE(f.sim.requestCount("#loedidtolo"), 4);
    QCOMPARE(f.sim.edid("LOCAL"), edid);
}

void TestSorvane::uploadRefusesWhatIsNoEdid()
{
    Fixture f(2);
    QVERIFY(f.started);
    f.select();
    QTemporaryDir dir;
    QByteArray bad = simTwoBlockEdid(6);
    bad[200] = char(bad[200] + 1);
    for (const QString& path : {writeFile(dir, "bad.bin", bad), dir.filePath("missing.bin"), dir.path()}) {
        f.dialogs.clear();
        f.page->uploadEdid(path, 1);
        QCOMPARE(f.dialogs.shown().size(), 1);
        QCOMPARE(f.dialogs.shown().first().title, QStringLiteral("File Selection Error"));
    }
    QTest::qWait(TimeScale::ms(300));
    QVERIFY(f.sim.requests().filter("#loedid").isEmpty());
    QVERIFY(f.ui.sorvaneBox->isEnabled());
}

void TestSorvane::copyCommandsAndTheirReply_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("target");
    QTest::newRow("downstream to bank 2") << 2 << 0 << 2 << "#ediddstoba 2" << "BANK 2";
    QTest::newRow("downstream to local") << 2 << 0 << 0 << "#ediddstolo" << "LOCAL";
    QTest::newRow("bank 4 to local") << 3 << 4 << 0 << "#edidbatolo 4" << "LOCAL";
    QTest::newRow("first of six default EDIDs") << 2 << 7 << 0 << "#ediddetolo 1" << "LOCAL";
    QTest::newRow("DisplayPort bank 7") << 1 << 7 << 0 << "#edidbatolo 7" << "LOCAL";
    QTest::newRow("DisplayPort default EDID") << 1 << 8 << 0 << "#ediddetolo" << "LOCAL";
}

void TestSorvane::copyCommandsAndTheirReply()
{
    QFETCH(int, type);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, line);
    QFETCH(QString, target);
    Fixture f(type);
    QVERIFY(f.started);
    const QByteArray edid = simSampleEdid(11);
    for (const char* store : {"DS", "BANK 4", "BANK 7", "DEFAULT 1"})
        f.sim.setEdid(store, edid);
    f.select();
    f.ui.copyFromDropdown->setCurrentIndex(from);
    if (from != 0) // only the local EDID is a target now
        QCOMPARE(f.ui.copyToDropdown->currentIndex(), 0);
    f.ui.copyToDropdown->setCurrentIndex(to);
    f.ui.copyButton->click();
    QCOMPARE(f.sim.requestCount(line), 1);
    QCOMPARE(f.sim.edid(target), edid);
    QCOMPARE(f.status(), QStringLiteral("Copy result: EDID copied"));

    // The unit's refusal, and its silence, are failures.
    f.sim.addRule(SimRule::prefix("#edid").reply("#x\r\nInvalid bank\r\n>").times(1));
    f.ui.copyButton->click();
    QCOMPARE(f.status(), QStringLiteral("Copy EDID Failed."));
    QCOMPARE(f.dialogs.shown().last().title, QStringLiteral("Invalid Command Error"));
    f.sim.addRule(SimRule::prefix("#edid").silence().times(1));
    f.ui.copyButton->click();
    QCOMPARE(f.status(), QStringLiteral("Copy EDID Failed."));
    QCOMPARE(f.dialogs.shown().last().title, QStringLiteral("Communication Error"));
}

void TestSorvane::routing_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("route");
    QTest::newRow("converter item wins") << "Converter Scaler EDID" << "Perrick DP" << int(EdidRoute::Converter);
    QTest::newRow("Perrick product") << "Local EDID" << "Perrick DP" << int(EdidRoute::ConverterScaler);
    QTest::newRow("scaler item") << "Scaler: HDMI" << "Norrith TX" << int(EdidRoute::Scaler);
    QTest::newRow("Norrith") << "Input 1" << "Norrith TX" << int(EdidRoute::JovarisScaler);
    QTest::newRow("Surrow") << "Input 1" << "Surrow" << int(EdidRoute::JovarisScaler);
    QTest::newRow("Zarrick") << "Input 1" << "Zarrick 4K" << int(EdidRoute::ZarrickScaler);
    QTest::newRow("Cavrosh") << "Input 1" << "Cavrosh" << int(EdidRoute::CavroshScaler);
    QTest::newRow("splitter") << "Preset EDID" << "Harlisk 1x4" << int(EdidRoute::Splitter);
    QTest::newRow("test unit") << "Sorvane: Bank 1" << "HDMI Sorvane Plus" << int(EdidRoute::TestDevice);
    QTest::newRow("case counts") << "converter" << "perrick" << int(EdidRoute::TestDevice);
}

void TestSorvane::routing()
{
    QFETCH(QString, item);
    QFETCH(QString, product);
    QFETCH(int, route);
    QCOMPARE(int(edidRouteFor(item, product)), route);
}

void TestSorvane::uploadRouteReachesTheConverterPage()
{
    Fixture f(2);
    QVERIFY(f.started);
    f.select();
    f.ui.uploadToDropdown->addItem(QStringLiteral("Converter EDID"));
    f.ui.uploadToDropdown->setCurrentIndex(f.ui.uploadToDropdown->count() - 1);
    f.page->uploadEdid(QStringLiteral("/tmp/x.bin"), 7);
    f.ui.productCombobox->addItem(QStringLiteral("Perrick DP"));
    f.ui.productCombobox->setCurrentIndex(f.ui.productCombobox->count() - 1);
    f.ui.uploadToDropdown->setCurrentIndex(0);
    f.page->uploadEdid(QStringLiteral("/tmp/y.bin"), 0);
    QCOMPARE(f.page->converterCalls, (QStringList{"upload 0 x.bin", "upload 1 y.bin"}));
    QTest::qWait(TimeScale::ms(200));
    QVERIFY(f.sim.requests().filter("#loedid").isEmpty());
}

// The units' YMODEM variant against lrzsz: sb's file arrives whole (its ending is the empty block
// 0), and rb takes the upload, though it asks for the ending and sends no confirmation.
void TestSorvane::variantAgainstLrzsz()
{
    QVERIFY2(LrzszBridge::available(), "lrzsz (rb, sb) is missing: scripts/install-deps.sh installs it");
    // Slower than real time: after the EOT the send waits only a second for the receiver's
    // request before it sends the ending anyway; rb, held up that long on a loaded machine,
    // then asks for an ending that has already gone and waits for it until its own time-outs.
    const double factor = TimeScale::factor();
    TimeScale::setFactor(3.0);
    const auto restore = qScopeGuard([factor] { TimeScale::setFactor(factor); });
    QTemporaryDir dir;
    const QByteArray edid = simTwoBlockEdid(12);
    QVERIFY(!writeFile(dir, "sent.bin", edid).isEmpty());

    LrzszBridge peer;
    QVERIFY(peer.startPty());
    QSerialPort port;
    port.setPortName(peer.portName());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QVERIFY(peer.startPeer(QStringLiteral("sb"), {"-t", "50", "sent.bin"}, dir.path()));
    YmodemPortChannel channel(port);
    YmodemReceiveOptions receive = YmodemReceiveOptions::testDeviceEdid(QByteArray(), 65536);
    const YmodemResult got = YmodemReceiver(channel, receive).receive();
    QVERIFY2(got.ok(), qPrintable(got.reason + "\n" + peer.peerLog()));
    QCOMPARE(got.data, edid);
    QVERIFY(peer.waitForPeerExit(10000));
    QCOMPARE(peer.peerExitCode(), 0);

    QTemporaryDir inbox;
    QVERIFY(peer.startPeer(QStringLiteral("rb"), {"-b", "-u", "-t", "50"}, inbox.path()));
    YmodemSendOptions send = YmodemSendOptions::testDeviceEdid(QByteArray());
    send.readyByte = 0;
    send.headerPauseMs = 0;
    send.successText.clear();
    const YmodemResult sent = YmodemSender(channel, send).send(QStringLiteral("up.bin"), edid);
    QVERIFY2(sent.ok(), qPrintable(sent.reason + "\n" + peer.peerLog()));
    QVERIFY(peer.waitForPeerExit(10000));
    QCOMPARE(peer.peerExitCode(), 0);
    QCOMPARE(PlexaTest::readFile(inbox.filePath("up.bin")), edid);
}

PLEXA_TEST_MAIN(TestSorvane)
#include "tst_sorvane.moc"
