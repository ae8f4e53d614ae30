// What units and files hand the program reaches the family pages' version label and box, and the
// EDID viewer's label, as it was written: markup in a version or a file name is shown as those
// characters, and the window never opens the file an image in it names. Each family's unit is
// simulated and answers with such a version; the viewer is given a file with such a name. The
// image names a FIFO: read as rich text, the window thread would block in its open() for good.
#include "plexatest.h"
#include "constants.h"
#include "edidmanagement.h"
#include "edidplus.h"
#include "jovarissim.h"
#include "lunmora.h"
#include "mainform.h"
#include "scalerfixture.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "simedid.h"
#include "sorvaneinterface.h"
#include "sorvanesim.h"
#include "splittersim.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "zarricksim.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO named "FIFO" in the working directory, which is a folder of its own while the watch lives:
// a relative name survives the upper-casing some pages give a version. A thread notes whether
// anyone opened the FIFO for reading (a writer's non-blocking open succeeds only then) and, by
// opening it, lets such a reader go on, so a fault fails the test instead of hanging it.
class FifoWatch
{
public:
    FifoWatch()
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        m_made = ::mkfifo("FIFO", 0600) == 0;
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("FIFO")));
        m_thread = std::thread([this, path] {
            while (!m_stop) {
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                ::usleep(1000); // polling a FIFO: there is nothing to wait on
            }
        });
    }
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
        QDir::setCurrent(m_previous);
    }
    bool made() const { return m_made; }
    bool opened() const { return m_opened; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_made = false;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_opened {false};
    std::thread m_thread;
};

// What a unit says, in the shape its version takes: one word (a no-break space inside the tag,
// which the rich-text reader takes for a space) without ">", which ends every answer as the
// prompt. Read as rich text, the first opens the FIFO (an "&lt;" on its first line marks a text as
// rich, and a tag left open at the end is still read); the second, a version that the page
// upper-cases, shows as nothing at all.
const QString opensFifo = QStringLiteral("&lt;<img\u00A0src=FIFO");
const QString hidesItself = QStringLiteral("<!doctype<img\u00A0src=FIFO");

// The widget is drawn (a label or a box loads its images when it lays out its text), then shows
// `text` as written, and nothing opened the FIFO.
void checkShownAsWritten(QLabel* label, const QString& text, const FifoWatch& watch)
{
    label->sizeHint();
    label->grab();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), text);
    QVERIFY(!watch.opened());
}

void checkShownAsWritten(QTextBrowser* box, const QString& text, const FifoWatch& watch)
{
    box->grab();
    QCOMPARE(box->toPlainText(), QString(text).replace(QChar::Nbsp, QLatin1Char(' '))); // as it reads them back
    QVERIFY(!watch.opened());
}

// A FIFO to name, every dialog scripted and, for a page of its own, the main form.
struct Guarded {
    FifoWatch watch;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope {dialogs};
};
struct Bench : Guarded {
    QMainWindow window;
    Ui_MainUI ui;
    Bench() { setUpMainForm(ui, &window); }
};

// A simulated serial unit, started; it stops, and its port is forgotten, at the end of the scope.
template <class Sim>
auto stoppedAtEnd(Sim& sim)
{
    return qScopeGuard([&sim] {
        sim.stop();
        SerialPortLister::clearRegisteredPorts();
    });
}

// The EDID viewer without monitors and with the real test-device controller (no unit on it).
class FileViewer : public EdidPlus
{
public:
    FileViewer(Ui_MainUI* ui, QSerialPort* port)
        : EdidPlus(ui, port)
    {
    }
    void readGpuEdids() override {}
};

} // namespace

class TestOutsideLabels : public QObject
{
    Q_OBJECT

private slots:
    void splitterVersion()
    {
        // The page's one wait for each answer, with room for a loaded machine's simulator thread.
        const PlexaTest::TimeScaleAtLeast scale(0.25);
        Bench b;
        QVERIFY(b.watch.made());
        SplitterSim sim(SplitterSim::Model::Harlisk);
        QVERIFY(sim.start());
        const auto stop = stoppedAtEnd(sim);
        Lunmora lunmora(&b.ui);
        Device d;
        d.name = SplitterSim::modelName(sim.model());
        d.portName = sim.portName();
        d.type = 9;
        lunmora.setTabState(1);
        lunmora.selectedProductChanged(d);
        sim.setFirmwareVersion(opensFifo);
        b.ui.productCombobox->addItem(MODEL_HARLISK);

        lunmora.tabChanged(3); // the EDID page asks for the version

        checkShownAsWritten(b.ui.versionInfo, QStringLiteral("FW ") + opensFifo, b.watch);
        checkShownAsWritten(b.ui.updateCurrentFirmware, opensFifo, b.watch);
    }

    // The test device's whole answer goes into the box (its first line is the unit's name), the
    // version into the label.
    void testDeviceVersion()
    {
        const PlexaTest::TimeScaleAtLeast scale(1.0); // the page reads what came within a second
        Bench b;
        QVERIFY(b.watch.made());
        SorvaneSim sim(2);
        QVERIFY(sim.start());
        const auto stop = stoppedAtEnd(sim);
        sim.setVersion(opensFifo);
        QSerialPort port;
        QList<EdidEntry> monitors;
        SorvaneInterface page(&b.ui, &monitors, &port);
        page.init();
        page.updateDeviceList();
        Device d;
        d.name = SorvaneInterface::deviceTypeName(sim.type());
        d.portName = sim.portName();
        d.type = sim.type();

        page.selectedProductChanged(d);

        checkShownAsWritten(b.ui.versionInfo,
                            QStringLiteral("Velmo EDID Sorvane\nRelease version: ") + opensFifo
                                + QStringLiteral("\nBuild date 2024\n"),
                            b.watch);
        checkShownAsWritten(b.ui.updateCurrentFirmware, opensFifo, b.watch);
    }

    // The network scalers' EDID pages show the version upper-cased (a Cavrosh's after a "V").
    void networkScalerVersion_data()
    {
        QTest::addColumn<bool>("zarrick");
        QTest::newRow("Zarrick") << true;
        QTest::newRow("Cavrosh") << false;
    }
    void networkScalerVersion()
    {
        QFETCH(bool, zarrick);
        Guarded g;
        QVERIFY(g.watch.made());
        ScalerFixture f;
        ZarrickSim sim(zarrick ? ZarrickSim::Model::Zarrick : ZarrickSim::Model::Cavrosh);
        QVERIFY(sim.start());
        sim.setFirmwareVersion(hidesItself);
        f.selectProductText(zarrick ? QStringLiteral("Zarrick Savrano") : QStringLiteral("Cavrosh Borlune"));
        f.scaler->ipAddress = QStringLiteral("127.0.0.1");
        f.scaler->tcpPort = sim.tcpPort();
        f.scaler->TCPConnect();
        QCOMPARE(f.scaler->tcpSocket->state(), QAbstractSocket::ConnectedState);

        if (zarrick) {
            f.scaler->zarrickInput = QStringLiteral("1");
            f.scaler->refreshZARRICK_edidPage();
        } else {
            f.scaler->refreshCAVROSH_edidPage();
        }

        const QString shown = (zarrick ? QString() : QStringLiteral("V")) + hidesItself.toUpper();
        checkShownAsWritten(f.ui.versionInfo, shown, g.watch);
        checkShownAsWritten(f.ui.updateCurrentFirmware_2, shown, g.watch);
    }

    // The serial scalers' routing page: a Surrow's version is its whole answer, a Jovaris's the
    // second of three words.
    void serialScalerVersion_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("Surrow") << int(JovarisSim::Model::Surrow);
        QTest::newRow("Jovaris") << int(JovarisSim::Model::Jovaris);
    }
    void serialScalerVersion()
    {
        QFETCH(int, model);
        // Real time: each answer must come within the family sender's 300 ms wait, which a loaded
        // machine's simulator thread misses at the suite's scale.
        const PlexaTest::TimeScaleAtLeast scale(1.0);
        Guarded g;
        QVERIFY(g.watch.made());
        ScalerFixture f;
        JovarisSim sim {JovarisSim::Model(model)};
        QVERIFY(sim.start());
        sim.setSetting("FIRMWARE_VERSION", hidesItself);
        f.selectProductText(JovarisSim::modelName(JovarisSim::Model(model)) + QStringLiteral(" Transmitter"));
        f.scaler->serialPortName = sim.portName();
        f.scaler->baudRateText = QString::number(JovarisSim::factoryRate(JovarisSim::Model(model)));

        f.scaler->refreshJOVARIS_routingPage();

        checkShownAsWritten(f.ui.versionInfo, hidesItself.toUpper(), g.watch);
        checkShownAsWritten(f.ui.updateCurrentFirmware_2, hidesItself.toUpper(), g.watch);
    }

    // A file's name is shown while the EDID is viewed and when it is edited.
    void edidFileName()
    {
        Bench b;
        QVERIFY(b.watch.made());
        QSerialPort port;
        FileViewer viewer(&b.ui, &port);
        const QString name = QStringLiteral("<img src=FIFO>");
        QFile file(QDir(b.watch.folder()).filePath(name + QStringLiteral(".bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(simSampleEdid(3));
        file.close();

        viewer.openEDIDFromFile(file.fileName());
        QCOMPARE(viewer.edidManagement()->currentEdid(), simSampleEdid(3));
        checkShownAsWritten(b.ui.loadedEDID, QStringLiteral("Viewing File: ") + name, b.watch);

        viewer.edidManagement()->editEDID();
        checkShownAsWritten(b.ui.loadedEDID, QStringLiteral("Editing File: ") + name, b.watch);
    }
};

PLEXA_TEST_MAIN(TestOutsideLabels)
#include "tst_outside_labels.moc"
