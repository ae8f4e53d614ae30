// The program beside the simulated units that plexa-sim runs, as the README describes: the whole
// window with every real controller, a ports file and the discovery scan on loopback. Each
// family's runner names its unit as a real unit of that model does, so the window lists it under
// "Connected Devices" (by its port, or by its MAC address when it is found on the network), and
// picking it shows that model's pages. A unit on a port leaves the list when its runner stops.
#include "plexatest.h"
#include "formtestutil.h"
#include "discoverydatagrams.h"
#include "endpoints.h"
#include "mainwin.h"
#include "resources.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <csignal>

namespace {

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

// The device path of the one unit the ports file lists, or an empty text.
QString listedPort(const QString& portsFile)
{
    const QList<SerialPortEntry> ports = SerialPortLister::portsFromFile(portsFile);
    return ports.size() == 1 ? ports.first().portName : QString();
}

} // namespace

class TestSimulatedUnits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir folder;
    QString portsFile;
    quint16 requestPort = 0;
    quint16 replyPort = 0;
    ScriptedDialogs dialogs;
    QScopedPointer<ScriptedDialogs::Scope> scope;
    QScopedPointer<MainWin> window;

    QComboBox* combo() const { return window->form()->productCombobox; }

    // The index of the connected entry that starts with `text`; -1 when there is none.
    int connectedEntry(const QString& text) const
    {
        const int others = combo()->findText(QStringLiteral("Other Supported Products"));
        for (int i = 0; i < others; ++i) {
            if (combo()->itemText(i).startsWith(text))
                return i;
        }
        return -1;
    }

    QStringList pageTitles() const
    {
        QStringList titles;
        QTabWidget* pages = window->form()->ConfiguratorTabs;
        for (int i = 0; i < pages->count(); ++i)
            titles << pages->tabText(i).trimmed();
        return titles;
    }

private slots:
    void initTestCase()
    {
        initPlexaResources();
        Endpoints::setServer(QStringLiteral("http://127.0.0.1:9"));
        scope.reset(new ScriptedDialogs::Scope(dialogs));
        // The scan's wait for replies at a quarter of its real length stays roomy on a loaded machine.
        TimeScale::setFactor(0.25);
        QVERIFY(folder.isValid());
        portsFile = folder.filePath(QStringLiteral("ports"));
        qputenv("PLEXA_SERIAL_PORTS", portsFile.toUtf8());

        requestPort = freeUdpPort();
        replyPort = freeUdpPort();
        QVERIFY(requestPort && replyPort && requestPort != replyPort);
        DiscoveryNetwork::setCurrent(DiscoveryNetwork::loopback(requestPort, replyPort));

        window.reset(new MainWin());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QTest::mouseClick(window->form()->functionManageButton, Qt::LeftButton);
    }

    void cleanupTestCase()
    {
        window.reset();
        DiscoveryNetwork::reset();
        qunsetenv("PLEXA_SERIAL_PORTS");
    }

    // One row per product a runner offers: how it is started, the drop-down entry its unit gets
    // (completed by its port when it is on one) and the pages picking it shows.
    void listedAsTheRealUnit_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("onPort");
        QTest::addColumn<QStringList>("pages");
        const QStringList scalerPages = {"Output", "Picture", "Adjust", "System", "Test Patterns", "Timings",
                                         "Manage EDID", "Update"};
        QTest::newRow("scaler") << QStringList{"scaler", "--model", "hdmi"} << "VGA w/Audio to HDMI Scaler, " << true
                                << scalerPages;
        QTest::newRow("splitter") << QStringList{"splitter", "--model", "jorvale"} << "Jorvale, " << true
                                  << QStringList{"HDCP", "Status", "System", "Manage EDID", "Update"};
        QTest::newRow("DisplayPort Sorvane Plus")
            << QStringList{"sorvane", "--model", "1"} << "DisplayPort Sorvane Plus, " << true
            << QStringList{"Manage EDID", "Update"};
        QTest::newRow("Booster for HDMI w/EDID Sorvane")
            << QStringList{"sorvane", "--model", "2"} << "Booster for HDMI w/EDID Sorvane, " << true
            << QStringList{"Booster", "Manage EDID", "Update"};
        QTest::newRow("HDMI Sorvane Plus") << QStringList{"sorvane", "--model", "3"} << "HDMI Sorvane Plus, " << true
                                           << QStringList{"Booster", "Manage EDID", "Update"};
        QTest::newRow("HDBaseT pair unit") << QStringList{"sorvane", "--model", "7"} << "Lomaret-R, " << true
                                           << QStringList{"Status", "Update"};
        QTest::newRow("caltor") << QStringList{"caltor"} << "Caltor, MAC: " << false << QStringList{"Update"};
        QTest::newRow("zarrick") << QStringList{"zarrick"} << "Zarrick Savrano, MAC: " << false
                                 << QStringList{"Manage EDID", "Update"};
        QTest::newRow("cavrosh") << QStringList{"zarrick", "--model", "cavrosh"} << "Cavrosh Borlune, MAC: " << false
                                 << QStringList{"Manage EDID", "Update"};
        QTest::newRow("ostrand") << QStringList{"ostrand", "--model", "rennart"} << "Rennart Ostrand, MAC: " << false
                                 << QStringList{"Manage EDID", "Update"};
    }

    void listedAsTheRealUnit()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, entry);
        QFETCH(bool, onPort);
        QFETCH(QStringList, pages);

        QProcess runner;
        runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runner.start(QStringLiteral(PLEXA_SIM_RUNNER),
                     arguments
                         + QStringList{QStringLiteral("--ports-file"), portsFile, QStringLiteral("--discovery-ports"),
                                       QStringLiteral("%1,%2").arg(requestPort).arg(replyPort)});
        const auto stop = qScopeGuard([&runner] {
            runner.kill();
            runner.waitForFinished(5000);
        });
        // Its first words can be read before the start is noted (a loaded machine runs the child
        // first), so the state is only checked once the start itself is.
        QVERIFY2(runner.waitForStarted(20000), qPrintable(runner.errorString()));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += runner.readAllStandardOutput()).contains("serving until interrupted")
                                     || runner.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(runner.state() == QProcess::Running,
                 qPrintable(QStringLiteral("%1(exit status %2, code %3, error %4)")
                                .arg(QString::fromLocal8Bit(said))
                                .arg(runner.exitStatus())
                                .arg(runner.exitCode())
                                .arg(runner.error())));

        // A unit on a port is found by the families' polls; one on the network by the next scan.
        if (onPort) {
            const QString port = listedPort(portsFile);
            QVERIFY2(!port.isEmpty(), said.constData());
            entry += port;
        } else {
            window->refreshList();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(connectedEntry(entry) >= 0, qPrintable(entry), 30000);
        const int index = connectedEntry(entry);

        // Picked, it shows its model's pages; the page's own reads end before the unit goes.
        combo()->setCurrentIndex(index);
        emit combo()->activated(index);
        QCOMPARE(pageTitles(), pages);
        QTRY_VERIFY_WITH_TIMEOUT(window->form()->ConfiguratorTabs->isEnabled(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window->form()->productCombobox->isEnabled(), 30000);
        QVERIFY(saveScreenshot(window.data(), QStringLiteral("sim-") + QString::fromLatin1(QTest::currentDataTag())
                                                  .replace(QLatin1Char(' '), QLatin1Char('-'))
                                                  .remove(QLatin1Char('/'))));

        ::kill(pid_t(runner.processId()), SIGTERM);
        QVERIFY(runner.waitForFinished(20000));
        QCOMPARE(runner.exitCode(), 0);
        if (onPort)
            QTRY_VERIFY_WITH_TIMEOUT(connectedEntry(entry) < 0, 30000);
    }
};

PLEXA_TEST_MAIN(TestSimulatedUnits)
#include "tst_simulated_units.moc"
