// The Caltor page's network-module update against the simulated unit: the boot menu reached
// through its keys (attempt limits), the dialogue, a real tftp-hpa client fetching from the
// page's TFTP server (the image as the firmware entry read it, whatever becomes of the file),
// prompt and transfer failures with their reports and clean-up.
#include "caltorfixture.h"
#include "plexatest.h"
#include "removabledrives.h"
#include "timescale.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSerialPort>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Bytes waiting to be read on the UDP socket bound to 127.0.0.1:`port` (its receive queue, from
// the kernel's socket table).
qint64 udpBytesWaiting(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as hex "ADDR:PORT"
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    table.readLine(); // the heading
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(1) == local)
            return fields.at(4).split(':').value(1).toLongLong(nullptr, 16);
    }
    return 0;
}
// Once the module holds the whole `image`, the page's three minutes of flashing wait are nothing
// a test looks into: they pass at a tenth of `scaled`, the factor the update runs at.
void flashingWaitFaster(Fixture& f, const QByteArray& image, double scaled)
{
    QObject::connect(f.ui.updateBar_2, &QProgressBar::valueChanged, [&f, size = image.size(), scaled] {
        if (TimeScale::factor() == scaled && f.unit.fetchedImage().size() == size)
            TimeScale::setFactor(scaled / 10);
    });
}
// From the port's choice to the power-cycle the page finds the unit's rate and moves it to 57600
// with a fixed 500 ms between the command and its own switch: the simulated unit judges the
// command by the rate the port has when it reads it, which a loaded machine may delay past 50 ms.
// Those steps run in real time, the rest at `scaled`; `also` sees each dialog's title first.
void realTimeUntilThePowerCycle(Fixture& f, double scaled, const std::function<void(const QString&)>& also = {})
{
    const auto answer = f.dialogs.answer;
    f.dialogs.answer = [answer, scaled, also](const QString& title, const QString& text) -> QVariant {
        if (title == QLatin1String("Serial Port connection"))
            TimeScale::setFactor(qMax(scaled, 1.0));
        else if (title == QLatin1String("Restart Device"))
            TimeScale::setFactor(scaled);
        if (also)
            also(title);
        return answer(title, text);
    };
}
} // namespace

class TestCaltorModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SerialPortLister::setSystemPortsListed(false); }

    // The whole network-module update from the package entry: 57600 baud for the boot console,
    // the dialogue, a real tftp-hpa client fetching from the page's server, the flashing wait,
    // and the unit's rate restored. Another host (curl from 127.0.0.2) that asks the page's
    // server for the image while the user power-cycles the unit, long before the module asks,
    // gets nothing, and the module (at 127.0.0.1) still gets the whole image.
    void tcpModuleUpdate_data()
    {
        QTest::addColumn<bool>("stranger");
        QTest::newRow("the unit alone") << false;
        QTest::newRow("another host asks first") << true;
    }
    void tcpModuleUpdate()
    {
        QFETCH(bool, stranger);
        // The boot console's key window and the tftp client's start are wall-clock races with
        // the simulated unit; on a busy machine 0.02 leaves them a few milliseconds.
        const double factor = TimeScale::factor();
        const double scaled = qMax(factor, 0.1);
        TimeScale::setFactor(scaled);
        const auto restore = qScopeGuard([factor] { TimeScale::setFactor(factor); });
        Fixture f;
        const QByteArray image = sampleImage(40 * 512 + 77);
        f.package({{QStringLiteral("KAVRELL_2.1.bin"), image}});
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.unit.setBaudCode(5);
        QScopedPointer<QProcess> strangerClient;
        bool strangerAsked = false;
        const QString strangerFile = f.dir.filePath(QStringLiteral("stranger.bin"));
        realTimeUntilThePowerCycle(f, scaled, [&](const QString& title) {
            if (stranger && !strangerClient && title == QLatin1String("Restart Device")) {
                strangerClient.reset(startTftpClient(QStringLiteral("curl"), QStringLiteral("127.0.0.1"),
                                                     f.page->tftpListenPort, QStringLiteral("KAVRELL_2.1.bin"),
                                                     strangerFile, nullptr, QStringLiteral("127.0.0.2")));
                strangerClient->waitForStarted();
                // Its request is in before the boot menu starts.
                strangerAsked = QTest::qWaitFor([&] { return udpBytesWaiting(f.page->tftpListenPort) > 0; }, 30000);
            }
        });
        flashingWaitFaster(f, image, scaled);
        f.page->initiateCALTORFirmwareUpdate();
        QCOMPARE(strangerAsked, stranger);
        if (strangerClient) {
            QVERIFY(!QFileInfo::exists(strangerFile) || QFileInfo(strangerFile).size() == 0);
            strangerClient->kill();
            strangerClient->waitForFinished();
        }

        QCOMPARE(f.unit.fetchedImage(), image);
        QCOMPARE(f.unit.typedModuleAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.unit.typedServerAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.unit.typedFileName(), QStringLiteral("KAVRELL_2.1.bin"));
        QCOMPARE(f.unit.bootAttempts(), 1);
        QCOMPARE(f.dialogs.titles(),
                 QStringList({"Serial Port connection", "Restart Device", "Restart Device", "Update Complete"}));
        QCOMPARE(f.ui.updateBar_2->value(), 100);
        QCOMPARE(f.ui.updateBarNumber_2->text(), QStringLiteral("100%"));
        QVERIFY(f.statusShown(QStringLiteral("Updating TCP module...")));
        QVERIFY(f.unit.commands().contains(QStringLiteral("#SET_RS232_BAUD 2")));
        QCOMPARE(f.unit.commands().last(), QStringLiteral("#SET_RS232_BAUD 5"));
        QTRY_COMPARE(f.unit.baudCode(), 5);
    }

    // The module is served the image as the firmware entry read and checked it, before the unit
    // was touched: the package's file changed, removed or turned into a FIFO while the user
    // power-cycles the unit changes nothing the module fetches.
    void moduleIsServedTheCheckedImage_data() { PlexaTest::FileSwap::addRows(); }
    void moduleIsServedTheCheckedImage()
    {
        QFETCH(int, swap);
        // The boot console's key window and the tftp client's start, as in the whole update.
        const PlexaTest::TimeScaleAtLeast scale(0.1);
        const double scaled = TimeScale::factor();
        Fixture f;
        const QByteArray image = sampleImage(30 * 512 + 5);
        const QString file = f.package({{QStringLiteral("KAVRELL_2.1.bin"), image}}) + QStringLiteral("/KAVRELL_2.1.bin");
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.unit.setBaudCode(2);
        std::unique_ptr<PlexaTest::FileSwap> swapped;
        realTimeUntilThePowerCycle(f, scaled, [&](const QString& title) {
            if (!swapped && title == QLatin1String("Restart Device"))
                swapped = std::make_unique<PlexaTest::FileSwap>(file, PlexaTest::FileSwap::Kind(swap));
        });
        flashingWaitFaster(f, image, scaled);
        f.page->initiateCALTORFirmwareUpdate();
        QVERIFY(swapped);
        QCOMPARE(f.unit.fetchedImage(), image);
        QCOMPARE(f.unit.typedFileName(), QStringLiteral("KAVRELL_2.1.bin"));
        QVERIFY(f.dialogs.wasShown(QStringLiteral("Device Updated Successfully!!")));
    }

    // The unit vanishes when told to switch to the boot console's 57600 baud: the page says
    // the unit is lost instead of ending with the baud search still in the status bar.
    void unitLostAtBaudSwitch()
    {
        // The baud search's answer window, as in the update above.
        const double factor = TimeScale::factor();
        TimeScale::setFactor(qMax(factor, 0.1));
        const auto restore = qScopeGuard([factor] { TimeScale::setFactor(factor); });
        Fixture f;
        f.package({{QStringLiteral("KAVRELL.bin"), sampleImage(600)}});
        f.page->ipAddress = QStringLiteral("127.0.0.1");
        f.unit.setBaudCode(5);
        f.unit.setVanishOnCommand(QStringLiteral("#SET_RS232_BAUD 2"));
        // The rate search and the 500 ms before the page's own switch in real time, as above.
        const auto answer = f.dialogs.answer;
        f.dialogs.answer = [&](const QString& title, const QString& text) -> QVariant {
            if (title == QLatin1String("Serial Port connection"))
                TimeScale::setFactor(1.0);
            return answer(title, text);
        };
        f.page->initiateCALTORFirmwareUpdate();
        QVERIFY(f.unit.commands().contains(QStringLiteral("#SET_RS232_BAUD 2")));
        QVERIFY(f.dialogs.wasShown(QStringLiteral("Either Device is not connected or wrong Com-Port is selected.")));
        QCOMPARE(f.ui.statusBar->currentMessage(), QStringLiteral("Update Failed!!"));
        QVERIFY(!f.dialogs.titles().contains(QStringLiteral("Restart Device")));
    }

    // Boot keys: the hint after ten silent attempts, the end after twenty.
    void bootAttempts_data()
    {
        QTest::addColumn<int>("ignored");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("reached");
        QTest::newRow("first attempt") << 0 << false << true;
        QTest::newRow("after the hint") << 12 << true << true;
        QTest::newRow("never") << -1 << true << false;
    }
    void bootAttempts()
    {
        QFETCH(int, ignored);
        QFETCH(bool, hint);
        QFETCH(bool, reached);
        // The unit must have heard the last attempt's keys before the page gives up and closes
        // the port (a closed port is back at another rate, where the unit hears nothing): 1.5 s
        // of the page's waits lie between them, which 0.02 makes 30 ms.
        PlexaTest::TimeScaleAtLeast scale(0.1);
        Fixture f;
        f.linkAt57600(2);
        f.unit.setBootAttemptsIgnored(ignored);
        f.unit.setFault(CaltorSim::Fault::ArpTimeout); // ends the run right after the dialogue
        f.page->tcpFirmware = readFirmwareImage(f.package({{QStringLiteral("KAVRELL.bin"), "x"}}) + "/KAVRELL.bin");
        f.page->initiate_TCP_FirmwareUpdate(f.page->tcpFirmware);
        QCOMPARE(f.dialogs.textOf(QStringLiteral("Boot Mode Failure")).contains(QLatin1String("restarting")), hint);
        QCOMPARE(f.dialogs.titles().count(QStringLiteral("Boot Mode Failure")), (hint ? 1 : 0) + (reached ? 0 : 1));
        QCOMPARE(f.unit.bootAttempts(), reached ? ignored + 1 : 20);
        QCOMPARE(f.dialogs.wasShown(QStringLiteral("Unable to access boot mode. Quiting..")), !reached);
        QCOMPARE(f.unit.typedFileName().isEmpty(), !reached);
        QVERIFY(!f.page->serial()->isOpen());
        QCOMPARE(f.ui.updateBarNumber_2->text(), QStringLiteral("0%"));
    }

    // Failures in the dialogue and the transfer, each with its report; the page is reset.
    void moduleFailures_data()
    {
        QTest::addColumn<QByteArray>("silentPrompt");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("abortAnswered");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("aborts");
        QTest::newRow("no Warning!!") << QByteArray("Warning!!") << 0 << true << "Update Failed!!"
                                      << "Please try restarting." << 0;
        QTest::newRow("no Input") << QByteArray("Input") << 0 << true << "Update Failed!!" << "Please try restarting."
                                  << 0;
        QTest::newRow("ArpTimeoutCheck") << QByteArray() << int(CaltorSim::Fault::ArpTimeout) << true << ""
                                         << "TFTP connection failed.\nPlease reconnect device and try again." << 1;
        QTest::newRow("is not block 1 twice") << QByteArray() << int(CaltorSim::Fault::NotBlockOneTwice) << true
                                              << "Update Failed! Illegal block" << "" << 1;
        QTest::newRow("no done") << QByteArray() << int(CaltorSim::Fault::NoDone) << true << "Update Failed!!" << ""
                                 << 1;
        QTest::newRow("abort unanswered") << QByteArray() << int(CaltorSim::Fault::NoDone) << false
                                          << "Update Abort Failed!!" << "" << 1;
    }
    void moduleFailures()
    {
        QFETCH(QByteArray, silentPrompt);
        QFETCH(int, fault);
        QFETCH(bool, abortAnswered);
        QFETCH(QString, status);
        QFETCH(QString, box);
        QFETCH(int, aborts);
        // The module's tftp client is a process the simulated unit starts once it has the file
        // name: on a busy machine its request may take longer than the page's wait for it at 0.02.
        PlexaTest::TimeScaleAtLeast scale(0.1);
        Fixture f;
        f.linkAt57600(1);
        f.unit.setSilentPrompt(silentPrompt);
        f.unit.setFault(CaltorSim::Fault(fault));
        f.unit.setAbortAnswered(abortAnswered);
        // The second "is not block 1" must come while blocks still go out (some 1000 of them). The
        // unit's own report follows the first after a fixed time that a loaded machine may reach
        // only after the last block; here it comes once the page has restarted the transfer, and
        // the page (its events still running) sends no further block until the report is in.
        QTimer secondReport;
        bool firstSeen = false;
        bool secondArrived = false;
        const auto reported = [&f] { return f.page->serialText().contains(QLatin1String("is not block 1")); };
        if (CaltorSim::Fault(fault) == CaltorSim::Fault::NotBlockOneTwice) {
            f.unit.setFault(CaltorSim::Fault::NotBlockOne);
            // Connected after the page's own reader: the console text holds what just came.
            QObject::connect(f.page->serial(), &QSerialPort::readyRead, &secondReport, [&] {
                if (reported())
                    firstSeen = true;
            });
            secondReport.setInterval(1);
            QObject::connect(&secondReport, &QTimer::timeout, [&] {
                if (!firstSeen || reported())
                    return;
                // Taken in: the transfer started again from block 1.
                secondReport.stop();
                f.unit.push("Received block 3 is not block 1, starting again\r\n");
                secondArrived = QTest::qWaitFor(reported, 30000);
            });
            secondReport.start();
        }
        const QString path = f.package({{QStringLiteral("KAVRELL.bin"), sampleImage(1000 * 512)}}) + "/KAVRELL.bin";
        f.page->initiate_TCP_FirmwareUpdate(readFirmwareImage(path));
        if (CaltorSim::Fault(fault) == CaltorSim::Fault::NotBlockOneTwice)
            QVERIFY2(secondArrived, "the second report did not arrive while the blocks went out");
        if (!status.isEmpty())
            QVERIFY2(f.statusShown(status), qPrintable(f.statusLog.join(" | ") + " console: " + f.page->serialText()));
        if (!box.isEmpty())
            QVERIFY(f.dialogs.wasShown(box));
        QVERIFY(!f.dialogs.wasShown(QStringLiteral("Device Updated Successfully!!")));
        QCOMPARE(f.unit.aborts(), aborts);
        QVERIFY(!f.page->serial()->isOpen());
        QCOMPARE(f.ui.updateBar_2->value(), 0);
        QVERIFY(f.ui.statusBar->currentMessage().isEmpty() || !abortAnswered);
    }

    // A first "is not block 1" starts the transfer again from block 1; the image still arrives.
    void restartAfterNotBlockOne()
    {
        // The tftp client's start as above; the flashing wait once the module holds its image as
        // in the whole update.
        PlexaTest::TimeScaleAtLeast scale(0.1);
        const double scaled = TimeScale::factor();
        Fixture f;
        f.linkAt57600(1);
        f.unit.setFault(CaltorSim::Fault::NotBlockOne);
        const QByteArray image = sampleImage(20 * 512);
        const QString path = f.package({{QStringLiteral("KAVRELL.bin"), image}}) + "/KAVRELL.bin";
        flashingWaitFaster(f, image, scaled);
        f.page->initiate_TCP_FirmwareUpdate(readFirmwareImage(path));
        QVERIFY2(f.dialogs.wasShown(QStringLiteral("Device Updated Successfully!!")),
                 qPrintable(f.statusLog.join(" | ") + " console: " + f.page->serialText()));
        QCOMPARE(f.unit.fetchedImage(), image);
    }

};

PLEXA_TEST_MAIN(TestCaltorModule)
#include "tst_caltor_module.moc"
