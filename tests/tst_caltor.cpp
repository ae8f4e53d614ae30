// The Caltor page against the simulated unit (tests/sim/caltorsim): the six-rate baud search with
// the rate read back from the pty, LF CR endings, telnet commands only when connected, the
// network settings dialog's checks and commands (and the unit put back when it is closed without
// Save), the MCU image onto a drive (as its check read it, and nothing half-written on a drive
// that fills up) with its progress under a comma-decimal locale, the images a package holds (one
// of each kind, or refused), the package copy, a unit the baud search does not find (silent, or
// its port held by another program). The network-module update: tst_caltor_module.
#include "caltorfixture.h"
#include "deviceinfodialog.h"
#include "localetest.h"
#include "plexatest.h"
#include "port69client.h"
#include "port69helpercopy.h"
#include "removabledrives.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "statuscolour.h"
#include "timescale.h"
#include "unpackedfixture.h"
#include "ui_mainui.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Warnings the program writes while it lives (Qt's "device not open" of a write to a closed port
// among them), on top of the usual output.
class WarningLog
{
public:
    WarningLog() { s_log = this; s_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(s_previous); s_log = nullptr; }
    QStringList lines;
    QStringList matching(const QString& part) const { return lines.filter(part); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_log && type != QtDebugMsg && type != QtInfoMsg)
            s_log->lines.append(text);
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline WarningLog* s_log = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

const uid_t nobody = 65534;

// The child of moduleUpdateAsNormalUser: the page run by a user of no rights (as the program run
// by a normal user, with `helper` as the program's helper for port 69), the network-module update
// started `way` with the unit on `port`; prints what the user saw, as JSON.
int moduleUpdateAsNobody(const char* way, const char* port, const char* helper)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
        || ::setresuid(nobody, nobody, nobody) != 0) {
        std::printf("cannot become nobody\n");
        return 1;
    }
    PlexaTest::prepareEnvironment();
    int argc = 1;
    char name[] = "tst_caltor";
    char* argv[] = {name, nullptr};
    PLEXA_TEST_APPLICATION app(argc, argv);
    Port69::setHelperPathForTest(QString::fromLocal8Bit(helper));
    WarningLog warnings;
    SerialPortLister::setSystemPortsListed(false);
    SerialPortEntry entry;
    entry.portName = QString::fromLocal8Bit(port);
    SerialPortLister::registerPort(entry);

    QMainWindow window;
    Ui_MainUI ui;
    setUpMainForm(ui, &window);
    Caltor page(&ui);
    page.setPcAddressesForTest({QStringLiteral("127.0.0.1")}); // the server's port stays 69
    PageDialogs dialogs;
    ScriptedDialogs::Scope scope(dialogs);
    dialogs.answer = [&](const QString& title, const QString&) -> QVariant {
        return title == QLatin1String("Serial Port connection") ? QVariant(entry.portName) : QVariant();
    };
    QTemporaryDir dir;
    PlexaTest::writeFile(dir.filePath(QStringLiteral("KAVRELL.bin")), sampleImage(600));
    ui.firmwareFolder->setText(dir.path());

    const QByteArray how(way);
    if (how == "save") {
        // As the firmware entry leaves the page for the dialog: the link at 57600, the PC's
        // address chosen, the image read.
        page.portName = entry.portName;
        page.serial()->setBaudRate(57600);
        if (!page.openPort()) {
            std::printf("cannot open %s\n", port);
            return 1;
        }
        page.hostIpAddress = QStringLiteral("127.0.0.1");
        page.tcpFirmware = readFirmwareImage(dir.filePath(QStringLiteral("KAVRELL.bin")));
        page.showDeviceInfoDialog();
        DeviceInfoDialog* dialog = page.lastDeviceInfoDialog();
        dialog->ipAddressEdit->setText(QStringLiteral("192.168.1.50"));
        dialog->gatewayEdit->setText(QStringLiteral("192.168.1.1"));
        dialog->subnetEdit->setText(QStringLiteral("255.255.255.0"));
        dialog->saveButton->click();
    } else {
        if (how == "entry with address")
            page.ipAddress = QStringLiteral("127.0.0.1");
        page.initiateCALTORFirmwareUpdate();
    }

    QJsonArray shown;
    for (const ScriptedDialogs::Shown& s : dialogs.shown())
        shown.append(QJsonObject{{QStringLiteral("title"), s.title}, {QStringLiteral("text"), s.text}});
    const QJsonObject seen{
        {QStringLiteral("dialogs"), shown},
        {QStringLiteral("status"), ui.statusBar->currentMessage()},
        {QStringLiteral("statusFailure"), statusShowsFailure(ui.statusBar)},
        {QStringLiteral("settingsDialogOpen"), page.lastDeviceInfoDialog() && page.lastDeviceInfoDialog()->isVisible()},
        {QStringLiteral("serialOpen"), page.serial()->isOpen()},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings.lines)},
    };
    std::printf("%s\n", QJsonDocument(seen).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    std::_Exit(0); // nothing of the run is left to tidy
}
} // namespace


class TestCaltor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
        RemovableDriveLister::setSystemDrivesListed(false);
    }
    void cleanup() { RemovableDriveLister::clearRegisteredDrives(); }

    // The unit is found at its own rate, tried in the table's order; the port stays at it.
    void baudSearch_data()
    {
        QTest::addColumn<int>("code");
        for (int code = 1; code <= 6; ++code)
            QTest::newRow(qPrintable(QString::number(CaltorSim::rateOf(code)))) << code;
    }
    void baudSearch()
    {
        QFETCH(int, code);
        // Each rate gets 500 ms for its answer: at 0.02 that is 10 ms, which a late echo under
        // the sanitizers can miss and leak into the next rate's window.
        const double factor = TimeScale::factor();
        TimeScale::setFactor(0.5);
        Fixture f;
        f.unit.setBaudCode(code);
        f.page->portName = f.unit.portName();
        QVERIFY(f.page->baudCheck());
        QCOMPARE(f.page->baudIndex, code);
        QCOMPARE(f.unit.serialSettings().baudRate, CaltorSim::rateOf(code));
        QCOMPARE(f.unit.commands().last(), QStringLiteral("#HELP"));
        QCOMPARE(f.statusLog.last(), QStringLiteral("Checking compatible baud-rate. Please wait..."));
        TimeScale::setFactor(factor);
    }

    void silentUnitIsNotFound()
    {
        Fixture f;
        f.unit.setRequiredBaudRate(2400); // a rate outside the table: nothing is heard
        f.page->portName = f.unit.portName();
        f.page->baudIndex = 3;
        QVERIFY(!f.page->baudCheck());
        QCOMPARE(f.page->baudIndex, 3);
        QTRY_COMPARE(f.unit.received().count("#HELP\n\r"), 6); // the last may be heard late
        QCOMPARE(f.ui.statusBar->currentMessage(), QString()); // the search is over
    }

    // A unit the baud search does not find ends either update before the unit is touched: the
    // status says it failed (the search's message does not stay), the box says why, and a port
    // another program holds is named with what holds it, as every family's refused port is.
    void unitNotFoundEndsTheUpdate_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("held"); // else the unit is silent
        QTest::addColumn<QString>("told"); // %1 the port, %2 its lock file, %3 the holder's pid
        const QString mcu = QStringLiteral("Either Device is not connected or a wrong Com-Port is selected!!");
        const QString module = QStringLiteral("Either Device is not connected or wrong Com-Port is selected.");
        const QString heldBy = QStringLiteral(" The port %1 is in use by another program: its lock file %2 names "
                                              "process %3 (sleep). Close that program, then try again.");
        QTest::newRow("MCU, silent unit") << "CALTORV2.bin" << false << mcu;
        QTest::newRow("MCU, port held by another program") << "CALTORV2.bin" << true << mcu + heldBy;
        QTest::newRow("module, silent unit") << "KAVRELL.bin" << false << module;
        QTest::newRow("module, port held by another program") << "KAVRELL.bin" << true << module + heldBy;
    }
    void unitNotFoundEndsTheUpdate()
    {
        QFETCH(QString, image);
        QFETCH(bool, held);
        QFETCH(QString, told);
        Fixture f;
        f.package({{image, sampleImage(600)}});
        f.unit.setRequiredBaudRate(2400); // a rate outside the table: nothing is heard
        // Another program holding the port as Qt programs do, which even root is refused: a
        // running process, named with its program in the port's lock file.
        QString node = f.unit.portName();
        if (node.startsWith(QLatin1String("/dev/")))
            node.remove(0, 5);
        const QString lockFile = QStringLiteral("/var/lock/LCK..") + node.replace('/', '_');
        QProcess holder;
        const auto released = qScopeGuard([&] {
            QFile::remove(lockFile);
            holder.kill();
            holder.waitForFinished(5000);
        });
        if (held) {
            if (::access("/var/lock", W_OK) != 0)
                QSKIP("no lock folder /var/lock this test may write");
            holder.start(QStringLiteral("sleep"), {QStringLiteral("300")});
            QVERIFY(holder.waitForStarted(10000));
            const QString program =
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(holder.processId())).symLinkTarget();
            QFile file(lockFile);
            QVERIFY(file.open(QIODevice::NewOnly));
            file.write(QStringLiteral("%1\n%2\n%3\n")
                           .arg(QString::number(holder.processId()), program, QSysInfo::machineHostName())
                           .toLocal8Bit());
            file.close();
        }
        f.page->initiateCALTORFirmwareUpdate();
        QCOMPARE(f.dialogs.textOf(QStringLiteral("Update Failed")),
                 told.arg(f.unit.portName(), lockFile, QString::number(holder.processId())));
        QCOMPARE(f.ui.statusBar->currentMessage(), QStringLiteral("Update Failed!!"));
        QVERIFY(statusShowsFailure(f.ui.statusBar));
        QVERIFY(!f.dialogs.wasShown(QStringLiteral("Please connect empty USB drive")));
        QCOMPARE(f.unit.firmwareUpdates(), 0);
        if (held)
            QVERIFY(f.unit.received().isEmpty());
    }

    // Commands end in LF CR; the console text is kept until the next command, raw writes keep it;
    // the baud restore sends the code found; telnet commands go out only on a connected link.
    void commandsAndReplies()
    {
        // The baud search's answer windows, as in the search above.
        PlexaTest::TimeScaleAtLeast scale(0.5);
        Fixture f;
        f.unit.setBaudCode(4);
        f.page->portName = f.unit.portName();
        QVERIFY(f.page->baudCheck());
        f.page->sendSerialCommand(QStringLiteral("#SET_RS232_BAUD 2"));
        QVERIFY(f.page->readSerialLine(2000, QStringLiteral("RS232_BAUD 2")));
        f.page->writeToSerialPort(QStringLiteral("x"));
        QVERIFY(f.page->readSerialLine(500, QStringLiteral("RS232_BAUD 2")));
        QVERIFY(!f.page->readSerialLine(499, QStringLiteral("RS232_BAUD 2"))); // no pass at all
        QTRY_COMPARE(f.unit.baudCode(), 2);
        f.page->serial()->setBaudRate(57600);
        QVERIFY(f.page->revertBaud());
        QTRY_VERIFY(f.unit.received().endsWith("#SET_RS232_BAUD 4\n\r"));
        QTRY_COMPARE(f.unit.baudCode(), 4);

        f.page->sendTCPCommand(QStringLiteral("#FIRMWARE_UPDATE")); // no link yet: dropped
        QVERIFY(f.unit.startTcp());
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.page->tcpPort = f.unit.tcpPort();
        QCOMPARE(f.unit.firmwareUpdates(), 0);
    }

    void dottedQuads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("address");
        QTest::addColumn<bool>("mask");
        QTest::newRow("address") << "10.0.0.1" << true << false;
        QTest::newRow("mask /24") << "255.255.255.0" << true << true;
        QTest::newRow("mask /0") << "0.0.0.0" << true << true;
        QTest::newRow("mask /32") << "255.255.255.255" << true << true;
        QTest::newRow("mask with a hole") << "255.0.255.0" << true << false;
        QTest::newRow("mask /25") << "255.255.255.128" << true << true;
        QTest::newRow("mask not from the top") << "0.255.255.255" << true << false;
        QTest::newRow("300") << "192.168.1.300" << false << false;
        QTest::newRow("leading zero") << "192.168.01.1" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("mask's dots only") << "..." << false << false;
        QTest::newRow("three groups") << "10.0.1" << false << false;
        QTest::newRow("blank inside") << "10.0. 1.1" << false << false;
        QTest::newRow("sign") << "10.0.+1.1" << false << false;
        QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("10.0.\xd9\xa1.1") << false << false;
    }
    void dottedQuads()
    {
        QFETCH(QString, text);
        QFETCH(bool, address);
        QFETCH(bool, mask);
        QCOMPARE(Caltor::isDottedQuad(text), address);
        QCOMPARE(Caltor::isSubnetMask(text), mask);
    }

    // Invalid entries: one box per entry, one "Error" box listing them, nothing sent.
    void networkDialogChecksEntries()
    {
        Fixture f;
        f.linkAt57600(1);
        f.page->ipAddress.clear();
        QVERIFY(f.page->showDeviceInfoDialog());
        DeviceInfoDialog* dialog = f.page->lastDeviceInfoDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Device Information"));
        dialog->ipAddressEdit->setText(QStringLiteral("192.168.1.300"));
        dialog->subnetEdit->setText(QStringLiteral("255.0.255.0"));
        dialog->saveButton->click();
        QCOMPARE(f.dialogs.titles(),
                 QStringList({"Update Failure", "Update Failure", "Update Failure", "Error"}));
        QCOMPARE(f.dialogs.textOf(QStringLiteral("Error")),
                 QStringLiteral("Device IP inputted is not valid. Please fix and try again.\n"
                                "Device Gateway inputted is not valid. Please fix and try again.\n"
                                "Device Subnet inputted is not valid. Please fix and try again.\n"));
        QVERIFY(f.unit.commands().isEmpty());
        QVERIFY(f.page->ipAddress.isEmpty());
        QVERIFY(dialog->isVisible());
    }

    // Valid entries, the unit found at 115200 and moved to 57600 by the firmware entry. With the
    // TFTP server's port in use the unit is told nothing but its rate back, the dialog closes and
    // the update ends as failed. With the port free: three commands as typed, a reboot and the
    // module update (here its boot menu never shows), Save disabled meanwhile; the failed update
    // restores the rate once and nothing is written to the port it closed.
    void networkDialogSave_data()
    {
        QTest::addColumn<bool>("portHeld");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("box");
        QTest::newRow("server's port in use")
            << true << QStringList({"#SET_RS232_BAUD 1"}) << "TFTP server error";
        QTest::newRow("boot menu never shows")
            << false
            << QStringList({"#SET_IP_ADDRESS 192.168.1.50", "#SET_GATEWAY 192.168.1.1", "#SET_SUBNET 255.255.255.0",
                            "#REBOOT", "#SET_RS232_BAUD 1"})
            << "Boot Mode Failure";
    }
    void networkDialogSave()
    {
        QFETCH(bool, portHeld);
        QFETCH(QStringList, commands);
        QFETCH(QString, box);
        // The page closes the port a pause after it restores the unit's rate, and closing puts the
        // port's settings back: at the suite's scale that pause is 10 ms, which a simulated unit on
        // a loaded machine outran, reading the command only once the line showed the old rate.
        PlexaTest::TimeScaleAtLeast scale(0.25);
        Fixture f;
        f.linkAt57600(1);
        f.page->ipAddress.clear();
        f.unit.setBootAttemptsIgnored(-1);
        f.page->tcpFirmware = readFirmwareImage(f.package({{QStringLiteral("KAVRELL.bin"), "x"}}) + "/KAVRELL.bin");
        QVERIFY(f.page->showDeviceInfoDialog());
        DeviceInfoDialog* dialog = f.page->lastDeviceInfoDialog();
        dialog->ipAddressEdit->setText(QStringLiteral("192.168.1.50"));
        dialog->gatewayEdit->setText(QStringLiteral("192.168.1.1"));
        dialog->subnetEdit->setText(QStringLiteral("255.255.255.0"));
        QUdpSocket holder;
        if (portHeld)
            QVERIFY(holder.bind(QHostAddress(QHostAddress::LocalHost), f.page->tftpListenPort));
        bool saveDisabled = false;
        f.dialogs.answer = [&](const QString& title, const QString&) -> QVariant {
            if (title == box)
                saveDisabled = !dialog->saveButton->isEnabled();
            return QVariant();
        };
        WarningLog warnings;
        dialog->saveButton->click();
        // The reboot's wait and the unit's rate restored after the failed update: up to 30 s on a
        // loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(f.unit.commands(), commands, 30000);
        QVERIFY(f.dialogs.wasShown(box));
        QCOMPARE(f.ui.statusBar->currentMessage().isEmpty(), !portHeld);
        if (portHeld) {
            QCOMPARE(f.dialogs.textOf(box),
                     QStringLiteral("Unable to connect to TFTP server. Abort\n\nUDP port %1 on 127.0.0.1 is in use by "
                                    "another program (a TFTP server?). Close that program, then try again.")
                         .arg(f.page->tftpListenPort));
            QCOMPARE(f.ui.statusBar->currentMessage(), QStringLiteral("Update Failed!!"));
            QVERIFY(statusShowsFailure(f.ui.statusBar));
            QVERIFY(!dialog->isVisible());
            QVERIFY(f.page->ipAddress.isEmpty());
        } else {
            QCOMPARE(f.page->ipAddress, QStringLiteral("192.168.1.50"));
            QVERIFY(saveDisabled);
        }
        QVERIFY(dialog->saveButton->isEnabled());
        QVERIFY(!f.page->serial()->isOpen());
        QCOMPARE(warnings.matching(QStringLiteral("not open")), QStringList());
        QCOMPARE(f.unit.reboots(), portHeld ? 0 : 1);
    }

    // A module update from the firmware entry that fails (here the boot menu never shows) leaves
    // the page as a failed update does: the unit's rate restored once, the port closed, and
    // nothing written to it afterwards.
    void failedModuleUpdateFromTheEntry()
    {
        // The baud search's answer windows as above; the boot keys' twenty attempts faster.
        PlexaTest::TimeScaleAtLeast scale(0.5);
        Fixture f;
        f.package({{QStringLiteral("KAVRELL.bin"), sampleImage(600)}});
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.unit.setBaudCode(2);
        f.unit.setBootAttemptsIgnored(-1);
        f.dialogs.answer = [&](const QString& title, const QString&) -> QVariant {
            if (title == QLatin1String("Restart Device"))
                TimeScale::setFactor(0.1);
            return title == QLatin1String("Serial Port connection") ? QVariant(f.unit.portName()) : QVariant();
        };
        WarningLog warnings;
        f.page->initiateCALTORFirmwareUpdate();
        QVERIFY(f.dialogs.wasShown(QStringLiteral("Unable to access boot mode. Quiting..")));
        QTRY_COMPARE(f.unit.commands().filter(QStringLiteral("#SET_RS232_BAUD")), QStringList{"#SET_RS232_BAUD 2"});
        QVERIFY(!f.page->serial()->isOpen());
        QCOMPARE(warnings.matching(QStringLiteral("not open")), QStringList());
    }

    // A unit known by its serial port only: the firmware entry moves it to 57600 and waits for the
    // network settings dialog. Closed without Save, in any of its ways, the dialog leaves the unit
    // back at its own rate, its port closed and the status clear (the rate search's message gone
    // already while the dialog waited); so a later update finds the unit at its own rate and
    // restores that one (here that update fails at the boot menu, which restores the rate too). A
    // new update started while the dialog still waits closes it and puts the unit back first. A
    // Save that fails (the TFTP server's port in use) puts the unit back itself and closes the
    // dialog: the unit's rate is restored once, nothing written to the port closed.
    void settingsDialogClosedWithoutSave_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close") << "close button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("the window's close") << "window";
        QTest::newRow("a new update") << "new update";
        QTest::newRow("a failed Save") << "failed save";
    }
    void settingsDialogClosedWithoutSave()
    {
        QFETCH(QString, how);
        // The baud search's answer windows, and the pause between the rate restored and the port
        // closed, as in the tests above.
        PlexaTest::TimeScaleAtLeast scale(0.5);
        const double searching = TimeScale::factor();
        Fixture f;
        f.package({{QStringLiteral("KAVRELL.bin"), sampleImage(600)}});
        f.unit.setBaudCode(4);
        f.page->initiateCALTORFirmwareUpdate();
        DeviceInfoDialog* dialog = f.page->lastDeviceInfoDialog();
        QVERIFY(dialog && dialog->isVisible());
        QTRY_COMPARE(f.unit.baudCode(), 2);
        QVERIFY(f.page->serial()->isOpen());
        QCOMPARE(f.ui.statusBar->currentMessage(), QString());

        const int heard = f.unit.commands().size();
        WarningLog warnings;
        if (how != QLatin1String("new update")) {
            if (how == QLatin1String("failed save")) {
                QUdpSocket holder;
                QVERIFY(holder.bind(QHostAddress(QHostAddress::LocalHost), f.page->tftpListenPort));
                dialog->ipAddressEdit->setText(QStringLiteral("192.168.1.50"));
                dialog->gatewayEdit->setText(QStringLiteral("192.168.1.1"));
                dialog->subnetEdit->setText(QStringLiteral("255.255.255.0"));
                dialog->saveButton->click();
                QVERIFY(f.dialogs.wasShown(QStringLiteral("TFTP server error")));
            } else if (how == QLatin1String("close button"))
                dialog->closeButton->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
            QVERIFY(!dialog->isVisible());
            QTRY_COMPARE(f.unit.baudCode(), 4);
            QCOMPARE(f.unit.commands().mid(heard), QStringList{"#SET_RS232_BAUD 4"});
            QVERIFY(!f.page->serial()->isOpen());
            if (how != QLatin1String("failed save"))
                QCOMPARE(f.ui.statusBar->currentMessage(), QString());
        }

        // The unit since selected on the network: the update goes straight to the boot menu, which
        // never shows; its twenty attempts run faster.
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.unit.setBootAttemptsIgnored(-1);
        f.dialogs.answer = [&](const QString& title, const QString& text) -> QVariant {
            if (title == QLatin1String("Restart Device"))
                TimeScale::setFactor(0.1);
            if (text.contains(QLatin1String("Quiting")))
                TimeScale::setFactor(searching);
            return title == QLatin1String("Serial Port connection") ? QVariant(f.unit.portName()) : QVariant();
        };
        f.page->initiateCALTORFirmwareUpdate();
        QVERIFY(!dialog->isVisible());
        QVERIFY(f.dialogs.wasShown(QStringLiteral("Unable to access boot mode. Quiting..")));
        // Its own rate back, the later update's switch to 57600 and its restore.
        QTRY_COMPARE(f.unit.commands().mid(heard).filter(QStringLiteral("#SET_RS232_BAUD")),
                     QStringList({"#SET_RS232_BAUD 4", "#SET_RS232_BAUD 2", "#SET_RS232_BAUD 4"}));
        QTRY_COMPARE(f.unit.baudCode(), 4);
        QCOMPARE(f.unit.reboots(), 0);
        QCOMPARE(warnings.matching(QStringLiteral("not open")), QStringList());
    }

    // The program run by a normal user may not open UDP port 69, which the module fetches its
    // image from, and its helper (the user's own) lacks the right to: the update ends before the
    // unit is told anything (no rate switch, no new address, no reboot, no boot keys), as a failed
    // update ends, and the box names the port and the command that gives the helper the right.
    // The page runs in a child process of uid 65534; the unit is simulated here, on a pty the
    // child may open.
    void moduleUpdateAsNormalUser_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("firmware entry, the unit's address known") << "entry with address";
        QTest::newRow("firmware entry, the unit's address not known") << "entry without address";
        QTest::newRow("network settings dialog's Save") << "save";
    }
    void moduleUpdateAsNormalUser()
    {
        QFETCH(QString, way);
        if (::geteuid() != 0)
            QSKIP("needs root, to run the page as a user of no rights");
        // Some machines (container hosts) let every user open the low ports.
        bool known = false;
        const int firstOpen = PlexaTest::readFile(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"))
                                  .trimmed()
                                  .toInt(&known);
        if (known && firstOpen <= 69)
            QSKIP("this machine lets every user open UDP port 69");
        Port69HelperCopy helper;
        QString why;
        if (!helper.make(nobody, false, 0500, &why))
            QSKIP(qPrintable(why));
        Fixture f;
        f.unit.setBaudCode(way == QLatin1String("save") ? 2 : 5);
        const QString node = QFileInfo(f.unit.portName()).canonicalFilePath();
        const QByteArray path = QFile::encodeName(node);
        QCOMPARE(::chown(path.constData(), nobody, nobody), 0);
        QCOMPARE(::chmod(path.constData(), 0660), 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--module-update-as-nobody"), way, node, helper.path()});
        QVERIFY(child.waitForStarted(PlexaTest::ProcessWaitMs));
        // The simulated unit answers from this process's event loop meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, PlexaTest::ProcessWaitMs);
        const QByteArray out = child.readAllStandardOutput();
        const QJsonObject seen = QJsonDocument::fromJson(out).object();
        QVERIFY2(!seen.isEmpty(), out.constData());

        QVERIFY2(f.unit.received().isEmpty(), f.unit.received().constData());
        QCOMPARE(f.unit.reboots(), 0);
        const QJsonArray shown = seen.value(QStringLiteral("dialogs")).toArray();
        QStringList titles;
        for (const QJsonValue& s : shown)
            titles.append(s.toObject().value(QStringLiteral("title")).toString());
        QCOMPARE(titles.last(), QStringLiteral("TFTP server error"));
        QVERIFY(!titles.contains(QStringLiteral("Restart Device")));
        const QString told = shown.last().toObject().value(QStringLiteral("text")).toString();
        QCOMPARE(told,
                 QStringLiteral("Unable to connect to TFTP server. Abort\n\nThe unit's network module fetches its "
                                "firmware from this program on UDP port 69, which only root or a program given the "
                                "capability CAP_NET_BIND_SERVICE may open. This program opens it through its helper, "
                                "which lacks that capability. To give the helper that capability, run:\nsudo setcap "
                                "cap_net_bind_service=+ep ")
                     + helper.path());
        QCOMPARE(seen.value(QStringLiteral("status")).toString(), QStringLiteral("Update Failed!!"));
        QVERIFY(seen.value(QStringLiteral("statusFailure")).toBool());
        QVERIFY(!seen.value(QStringLiteral("settingsDialogOpen")).toBool());
        QVERIFY(!seen.value(QStringLiteral("serialOpen")).toBool());
        // Nothing written to a port the failure closed.
        QCOMPARE(seen.value(QStringLiteral("warnings")).toVariant().toStringList().filter(QStringLiteral("not open")),
                 QStringList());
    }

    // Both images: the choice; MCU over serial for a unit without an address: the drive that
    // appears after the first OK gets the image (an older copy replaced), the command goes out,
    // the progress moves in 2.5 % steps written the same under any locale.
    void mcuUpdate_data() { addLocaleRows(); }
    void mcuUpdate()
    {
        QFETCH(QString, locale);
        DefaultLocaleScope scope(locale);
        // The baud search's answer windows, as in the search above.
        PlexaTest::TimeScaleAtLeast scale(0.5);
        Fixture f;
        const QByteArray image = sampleImage(3000);
        f.package({{QStringLiteral("CALTORV2.BIN"), image}, {QStringLiteral("KAVRELL.bin"), "tcp"}});
        const QString drive = f.dir.filePath(QStringLiteral("drive/"));
        QDir().mkpath(drive);
        QFile old(drive + QStringLiteral("CALTORV2.BIN"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older image, longer than nothing");
        old.close();
        int asked = 0;
        QStringList progressTexts;
        f.dialogs.answer = [&](const QString& title, const QString& text) -> QVariant {
            if (title == QLatin1String("Serial Port connection"))
                return f.unit.portName();
            if (text.startsWith(QLatin1String("Select module")))
                return QStringLiteral("MCU");
            if (text.startsWith(QLatin1String("Please connect empty USB drive")) && ++asked == 2)
                RemovableDriveLister::registerDrive(drive);
            if (text.startsWith(QLatin1String("Please")))
                return int(QMessageBox::Ok);
            return QVariant();
        };
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const QString t = f.ui.updateBarNumber_2->text();
            if (progressTexts.isEmpty() || progressTexts.last() != t)
                progressTexts.append(t);
        });
        sampler.start(1);
        f.unit.setBaudCode(3);
        f.page->initiateCALTORFirmwareUpdate();
        sampler.stop();

        QCOMPARE(asked, 2);
        QCOMPARE(PlexaTest::readFile(drive + QStringLiteral("CALTORV2.BIN")), image);
        QCOMPARE(f.unit.firmwareUpdates(), 1);
        QCOMPARE(f.page->baudIndex, 3);
        QVERIFY(progressTexts.contains(QStringLiteral("2.5%")));
        QVERIFY(progressTexts.contains(QStringLiteral("97.5%")));
        QVERIFY(f.dialogs.wasShown(QStringLiteral("The unit started the firmware update from the USB drive.")));
        QCOMPARE(f.ui.updateBarNumber_2->text(), QStringLiteral("0%"));
        QVERIFY(!f.page->serial()->isOpen());
    }

    // The drive gets the image as the firmware entry read and checked it: the package's file
    // changed, removed or turned into a FIFO while the user plugs the drive in changes nothing.
    void mcuDriveGetsTheCheckedImage_data() { PlexaTest::FileSwap::addRows(); }
    void mcuDriveGetsTheCheckedImage()
    {
        QFETCH(int, swap);
        Fixture f;
        QVERIFY(f.unit.startTcp());
        const QByteArray image = sampleImage(5000);
        const QString folder = f.package({{QStringLiteral("CALTORV2.bin"), image}});
        const QString drive = f.dir.filePath(QStringLiteral("stick/"));
        QDir().mkpath(drive);
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.page->tcpPort = f.unit.tcpPort();
        std::unique_ptr<PlexaTest::FileSwap> swapped;
        f.dialogs.answer = [&](const QString&, const QString& text) -> QVariant {
            if (text.startsWith(QLatin1String("Please connect empty USB drive"))) {
                swapped = std::make_unique<PlexaTest::FileSwap>(folder + QStringLiteral("/CALTORV2.bin"),
                                                                PlexaTest::FileSwap::Kind(swap));
                RemovableDriveLister::registerDrive(drive);
            }
            return int(QMessageBox::Ok);
        };
        f.page->initiateCALTORFirmwareUpdate();
        QVERIFY(swapped);
        QCOMPARE(PlexaTest::readFile(drive + QStringLiteral("CALTORV2.bin")), image);
        QCOMPARE(QDir(drive).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"CALTORV2.bin"});
        QCOMPARE(f.unit.firmwareUpdates(), 1);
    }

    // A drive that takes only part of the image (full here: the process may write no more than
    // 1000 bytes into a file) is told, and holds nothing the unit could take for an image: not the
    // part written, nor the older image that stood under the name.
    void mcuImageOnADriveThatFillsUp()
    {
        Fixture f;
        QVERIFY(f.unit.startTcp());
        f.package({{QStringLiteral("CALTORV2.bin"), sampleImage(5000)}});
        const QString drive = f.dir.filePath(QStringLiteral("stick/"));
        PlexaTest::writeFile(drive + QStringLiteral("CALTORV2.bin"), "an older image");
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.page->tcpPort = f.unit.tcpPort();
        rlimit unlimited {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const auto noLongerFull = qScopeGuard([unlimited] { setrlimit(RLIMIT_FSIZE, &unlimited); });
        const auto previous = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG
        const auto handlerBack = qScopeGuard([previous] { std::signal(SIGXFSZ, previous); });
        f.dialogs.answer = [&](const QString&, const QString& text) -> QVariant {
            if (text.startsWith(QLatin1String("Please connect empty USB drive"))) {
                RemovableDriveLister::registerDrive(drive);
                const rlimit full {1000, unlimited.rlim_max};
                setrlimit(RLIMIT_FSIZE, &full);
            } else {
                setrlimit(RLIMIT_FSIZE, &unlimited);
            }
            return int(QMessageBox::Ok);
        };
        f.page->initiateCALTORFirmwareUpdate();
        QCOMPARE(f.dialogs.titles().count(QStringLiteral("Firmware update")), 2); // the question, the failure
        const QString told = f.dialogs.shown().last().text;
        QVERIFY2(told.startsWith(QStringLiteral("Copying the firmware to the USB drive failed: the drive did not take "
                                                "the image (")),
                 qPrintable(told));
        QVERIFY(told.endsWith(QStringLiteral(").\nPlease check the drive and try again.")));
        QCOMPARE(QDir(drive).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(f.unit.firmwareUpdates(), 0);
        QVERIFY(!f.page->serial()->isOpen());
    }

    // Each image is the package's one file of its kind: two where the page takes one (which one a
    // listing gives last is chance) and a name two of the package's files landed on (the folder
    // holds only the last) are refused, naming them, before a port or a drive is asked for; so is
    // an image that cannot be sent (a file named "x (empty)" here is an empty x).
    void imagesOfThePackage_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("refusal");
        const QString refused = QStringLiteral("The firmware package could not be installed: ");
        QTest::newRow("two MCU images") << QStringList{"CALTORV20.bin", "CALTORV21.bin", "KAVRELL.bin"}
                                        << refused + "it holds 2 files named CALTORV*.bin: CALTORV20.bin and "
                                                     "CALTORV21.bin.";
        // However many fit, the message names a few and counts the rest.
        QTest::newRow("five MCU images")
            << QStringList{"CALTORV1.bin", "CALTORV2.bin", "CALTORV3.bin", "CALTORV4.bin", "CALTORV5.bin"}
            << refused + "it holds 5 files named CALTORV*.bin: CALTORV1.bin, CALTORV2.bin, CALTORV3.bin and 2 more.";
        QTest::newRow("MCU image twice") << QStringList{"CALTORV21.bin", "old/CALTORV21.bin"}
                                         << refused + "it holds 2 files named CALTORV21.bin.";
        QTest::newRow("two module images") << QStringList{"CALTORV21.bin", "KAVRELL_1.bin", "KAVRELL_2.BIN"}
                                           << refused + "it holds 2 files named KAVRELL*.bin: KAVRELL_1.bin and "
                                                        "KAVRELL_2.BIN.";
        // Letter case tells no names apart: both are MCU images.
        QTest::newRow("two MCU images in two letter cases")
            << QStringList{"CALTORV20.bin", "caltorv21.bin"}
            << refused + "it holds 2 files named CALTORV*.bin: CALTORV20.bin and caltorv21.bin.";
        // The image of the flow is read through before the unit is touched: an empty one would be
        // found only once the module's boot menu was answered, or go to the unit by the drive.
        QTest::newRow("module image empty") << QStringList{"KAVRELL_2.bin (empty)"}
                                            << refused + "its file KAVRELL_2.bin is empty.";
        QTest::newRow("MCU image empty") << QStringList{"caltorv21.bin (empty)"}
                                         << refused + "its file caltorv21.bin is empty.";
    }
    void imagesOfThePackage()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, refusal);
        Fixture f;
        // Every choice and question cancelled: a flow that got past the package ends at once.
        f.dialogs.answer = [](const QString& title, const QString&) {
            return title == QLatin1String("Serial Port connection") ? QVariant() : QVariant(int(QMessageBox::Cancel));
        };
        const QString folder = unpackedPackage(&f.ui, f.dir.filePath(QStringLiteral("Caltor_2.zip")),
                                               packageFiles(files, [](int i) { return sampleImage(500 + i); }));
        QVERIFY(!folder.isEmpty());
        f.ui.firmwareFolder->setText(folder);
        f.page->initiateCALTORFirmwareUpdate();
        QCOMPARE(f.dialogs.shown().size(), 1);
        QCOMPARE(f.dialogs.shown()[0].title, QStringLiteral("Firmware update"));
        QCOMPARE(f.dialogs.shown()[0].text, refusal);
        QVERIFY(!f.page->serial()->isOpen());
        QCOMPARE(f.unit.firmwareUpdates(), 0);
    }

    // The network-module image is this package's: one an earlier package held is never offered.
    void moduleImageOfThisPackageOnly()
    {
        Fixture f;
        f.dialogs.answer = [](const QString& title, const QString&) { // every choice and question cancelled
            return title == QLatin1String("Serial Port connection") ? QVariant() : QVariant(int(QMessageBox::Cancel));
        };
        f.package({{QStringLiteral("KAVRELL.bin"), "module"}});
        f.page->initiateCALTORFirmwareUpdate();
        QCOMPARE(f.dialogs.titles(), QStringList{QStringLiteral("Serial Port connection")});
        f.dialogs.clear();
        const QString next = f.dir.filePath(QStringLiteral("next"));
        QDir().mkpath(next);
        PlexaTest::writeFile(next + QStringLiteral("/CALTORV3.bin"), "mcu");
        f.ui.firmwareFolder->setText(next);
        f.page->initiateCALTORFirmwareUpdate();
        // The MCU flow at once, which asks for the port: no choice of a module to update.
        QCOMPARE(f.dialogs.titles(), QStringList{QStringLiteral("Serial Port connection")});
    }

    // A unit whose telnet port does not answer: the red message, the serial fallback (the port
    // is asked for, as the unit was known by its address only), the address forgotten. The drive
    // question cancelled ends the update with no message left in the status (the baud search's
    // is over).
    void mcuTelnetFallback()
    {
        PlexaTest::TimeScaleAtLeast scale(0.5); // the baud search's answer windows
        Fixture f;
        f.package({{QStringLiteral("CALTORV2.bin"), "mcu"}});
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.page->tcpPort = port;
        f.dialogs.answer = [&](const QString& title, const QString&) -> QVariant {
            if (title == QLatin1String("Serial Port connection"))
                return f.unit.portName();
            return int(QMessageBox::Cancel); // the drive question
        };
        f.page->initiateCALTORFirmwareUpdate();
        QVERIFY(f.statusShown(QStringLiteral("TCP connection Failed. Activating Serial connection.")));
        QVERIFY(f.page->ipAddress.isEmpty());
        QCOMPARE(f.page->baudIndex, 1);
        QCOMPARE(f.unit.firmwareUpdates(), 0);
        QVERIFY(f.dialogs.wasShown(QStringLiteral("Please connect empty USB drive")));
        QCOMPARE(f.ui.statusBar->currentMessage(), QString());
    }

    // Over telnet the command goes on the TCP link.
    void mcuOverTelnet()
    {
        Fixture f;
        QVERIFY(f.unit.startTcp());
        f.package({{QStringLiteral("CALTORV2.bin"), "mcu"}});
        const QString drive = f.dir.filePath(QStringLiteral("stick/"));
        QDir().mkpath(drive);
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.page->tcpPort = f.unit.tcpPort();
        f.dialogs.answer = [&](const QString&, const QString& text) -> QVariant {
            if (text.startsWith(QLatin1String("Please connect empty USB drive")))
                RemovableDriveLister::registerDrive(drive);
            return int(QMessageBox::Ok);
        };
        f.page->initiateCALTORFirmwareUpdate();
        QCOMPARE(PlexaTest::readFile(drive + QStringLiteral("CALTORV2.bin")), QByteArray("mcu"));
        QCOMPARE(f.unit.firmwareUpdates(), 1);
        QVERIFY(!f.dialogs.titles().contains(QStringLiteral("Serial Port connection")));
    }

    // A package of other bytes chosen again under the same name is copied beside the older copy,
    // which stays as it was; the field names the new copy.
    void browseCopiesBesideAnOlderCopy()
    {
        Fixture f;
        const QString chosen = f.dir.filePath(QStringLiteral("Caltor.zip"));
        const QString folder = QDir::homePath() + QStringLiteral("/VelmoFWUpgrade/");
        const QStringList copies{folder + QStringLiteral("Caltor.zip"), folder + QStringLiteral("Caltor (2).zip")};
        const QList<QByteArray> contents{QByteArray("first"), QByteArray("second, longer")};
        for (int i = 0; i < contents.size(); ++i) {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents.at(i));
            file.close();
            f.dialogs.answerPath(chosen);
            f.page->browseUpdateFiles();
            QCOMPARE(PlexaTest::readFile(copies.at(i)), contents.at(i));
        }
        QCOMPARE(PlexaTest::readFile(copies.first()), contents.first());
        QCOMPARE(f.ui.updateFilename_2->text(), QDir::toNativeSeparators(copies.last()));
        QVERIFY(f.ui.updatePlxInstall_3->isEnabled());
    }
};

int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--module-update-as-nobody") == 0)
        return moduleUpdateAsNobody(argv[2], argv[3], argv[4]);
    PlexaTest::prepareEnvironment();
    PLEXA_TEST_APPLICATION app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PLEXA_TEST_PROGRAM_FONTS();
    TestCaltor tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_caltor.moc"
