/*
 * Checks the controllers from the main window's side, once with the objects of the standard
 * factory and once with recording doubles. The setup builds the real controllers around one shared
 * form and stores them by run-time class name; the signature, ownership and signal-forwarding
 * tests then look them up there, and the cleanup deletes them. The last test builds its own set of
 * doubles through the same factory interface, calls them as the window would and compares the
 * resulting log entry by entry. Both sets receive the same form, so it has to be set up before
 * anything else is created.
 */
#include "plexatest.h"
#include "recordingcontrollers.h"
#include "mainform.h"
#include "ui_mainui.h"

#include "caltor.h"
#include "controllerfactory.h"
#include "converter.h"
#include "discovery.h"
#include "edidmanagement.h"
#include "edidplus.h"
#include "firmwareupdate.h"
#include "hdbaset.h"
#include "korvinaupdater.h"
#include "lunmora.h"
#include "ostrand.h"
#include "rolvanecontrol.h"
#include "scaler.h"
#include "sorvaneinterface.h"
#include "updatetabcontrol.h"

#include <QMainWindow>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>

// The controllers as the main window sees them: the signals and slots it connects by name, the
// objects the default factory builds, and the recording doubles that stand in for them in tests
// of the window.
class TestControllers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectedSignatures_data();
    void connectedSignatures();
    void defaultFactoryBuildsParentlessPlatformControllers();
    void edidViewerPassesTestDeviceReportsAndLinksOn();
    void recordingFactoryRecordsCreationsCallsAndScriptedAnswers();

private:
    // The window and form are members, not locals of the setup, because the controllers keep being
    // used across all test functions and were handed a pointer to the form. As members they also
    // outlive the controllers, which are deleted in cleanupTestCase().
    QMainWindow m_window;
    Ui_MainUI m_ui;
    QSerialPort* m_port = nullptr;
    // The key is the name of the most derived class, which can differ from the type the factory
    // returns: the EdidPlus object is found under "EdidPlusWin".
    QHash<QString, QObject*> m_controllers; // by class name, built by the default factory
};

// Qt Test calls this once before the first test function. If a check in here fails, the test
// functions are skipped, so they can use the stored controllers without testing again that the
// setup worked.
void TestControllers::initTestCase()
{
    // The form comes first because each create call below receives its address, and the port comes
    // before the list because createEdidPlus() needs it.
    setUpMainForm(m_ui, &m_window);

    ControllerFactory* factory = ControllerFactory::standard();
    m_port = factory->createSerialPort();
    const QList<QObject*> created = {
        factory->createDiscovery(&m_ui),      factory->createScaler(&m_ui),
        factory->createOstrand(&m_ui),        factory->createLunmora(&m_ui),
        factory->createConverter(&m_ui),      factory->createRolvaneControl(&m_ui),
        factory->createKorvinaUpdater(&m_ui), factory->createUpdateTabControl(&m_ui),
        factory->createCaltor(&m_ui),         factory->createFirmwareUpdate(&m_ui),
        factory->createEdidPlus(&m_ui, m_port),
    };
    // metaObject() is virtual, so the name is that of the real object even through a QObject
    // pointer. Two controllers with the same class name would overwrite each other here, and the
    // first would no longer be reachable for deletion.
    for (QObject* controller : created)
        m_controllers.insert(QString::fromLatin1(controller->metaObject()->className()), controller);

    // value() gives null for an unknown key and qobject_cast passes null on, so the check that
    // follows covers both a missing object and one of the wrong type.
    auto* edidPlus = qobject_cast<EdidPlus*>(m_controllers.value(QStringLiteral("EdidPlusWin")));
    QVERIFY(edidPlus);
    QVERIFY(edidPlus->sorvaneInterface());
    QVERIFY(edidPlus->sorvaneInterface()->hdbaseT());
    // These two are reached through the EDID controller and not created by the factory directly.
    // They are stored only so that the signature table can look them up, and the cleanup leaves
    // them out of its deletions.
    m_controllers.insert(QStringLiteral("SorvaneInterface"), edidPlus->sorvaneInterface());
    m_controllers.insert(QStringLiteral("HDBaseT"), edidPlus->sorvaneInterface()->hdbaseT());
}

void TestControllers::cleanupTestCase()
{
    // The window never deletes its controllers; the test does, so leak checks stay meaningful.
    const QStringList topLevel = {"Discovery", "Scaler", "Ostrand", "Lunmora", "Converter", "rolvaneControl",
                                  "KorvinaUpdater", "UpdateTabControl", "Caltor", "FirmwareUpdateWin",
                                  "EdidPlusWin"};
    // take() removes the entry and returns its pointer, or null if the name isn't there, and
    // deleting null does nothing. The cleanup therefore also works when the setup stopped halfway.
    for (const QString& name : topLevel)
        delete m_controllers.take(name);
    // The port goes last because the EDID controller was constructed with a pointer to it.
    delete m_port;
}

void TestControllers::connectedSignatures_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("methodType");

    // Qt's keyword macros are the plural forms "signals" and "slots", so the singular names are
    // free to use for variables.
    const int signal = QMetaMethod::Signal;
    const int slot = QMetaMethod::Slot;
    const struct {
        const char* className;
        const char* signature;
        int methodType;
    } rows[] = {
        {"Discovery", "refreshPerformed()", signal},
        {"Discovery", "ipTableClicked(QString)", signal},
        {"Discovery", "selectedRowChanged(QItemSelection,QItemSelection)", slot},
        {"Discovery", "detectChanges()", slot},
        {"Scaler", "refreshImmediately()", signal},
        {"Scaler", "setFirmwareColorSignal()", signal},
        {"Scaler", "firmwareUpdateEvent(bool)", signal},
        {"Scaler", "clearStatus()", slot},
        {"Scaler", "scalerTabChanged(int)", slot},
        {"Ostrand", "refreshImmediately()", signal},
        {"Lunmora", "refreshImmediately()", signal},
        {"Lunmora", "firmwareUpdateEvent(bool)", signal},
        {"Lunmora", "setFirmwareColorSignal()", signal},
        {"Converter", "refreshImmediately()", signal},
        {"Converter", "setUSBDiscover(bool)", signal},
        {"rolvaneControl", "setUSBDiscover(bool)", signal},
        {"KorvinaUpdater", "setUSBDiscover(bool)", signal},
        {"UpdateTabControl", "FirmwareUpdateSignal(int)", signal},
        {"UpdateTabControl", "setFirmwareColors()", slot},
        {"FirmwareUpdateWin", "slot_ui_browse()", slot},
        {"FirmwareUpdateWin", "slot_ui_startUpgrading()", slot},
        {"FirmwareUpdateWin", "slot_ui_startDownload()", slot},
        {"FirmwareUpdateWin", "slot_ui_updateConsole(QString)", slot},
        {"FirmwareUpdateWin", "slot_ui_updateProgressBar(int,int)", slot},
        {"EdidPlusWin", "refreshImmediately()", signal},
        {"EdidPlusWin", "firmwareUpdateEvent(bool)", signal},
        {"EdidPlusWin", "sendRefreshImmediately()", slot},
        {"EdidPlusWin", "sendscalerFirmwareUpdateEvent(bool)", slot},
        {"SorvaneInterface", "refreshImmediately()", signal},
        {"SorvaneInterface", "firmwareUpdateEvent(bool)", signal},
        {"HDBaseT", "refreshImmediately()", signal},
    };
    for (const auto& row : rows) {
        // The row name combines class and signature because signatures such as
        // refreshImmediately() occur in several classes, and a failure should name the exact pair.
        QTest::addRow("%s::%s", row.className, row.signature)
            << QString::fromLatin1(row.className) << QByteArray(row.signature) << row.methodType;
    }
}

// The window connects these by signature text: a missing or misspelt one fails only at run time,
// with a warning, so each is looked up here.
void TestControllers::connectedSignatures()
{
    QFETCH(QString, className);
    QFETCH(QByteArray, signature);
    QFETCH(int, methodType);

    QObject* controller = m_controllers.value(className);
    QVERIFY2(controller, qPrintable(className));
    const QMetaObject* meta = controller->metaObject();
    // indexOfMethod() compares text, so the signature must be in Qt's normalized form, without
    // extra blanks or const references. The search includes base classes, so a slot inherited by
    // the platform class is found as well.
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()));
    QVERIFY2(index >= 0, signature.constData());
    // Finding the name isn't enough: a connection that uses SIGNAL() needs a real signal, and a
    // slot with the same signature would not serve as the sender's side.
    QCOMPARE(int(meta->method(index).methodType()), methodType);
}

void TestControllers::defaultFactoryBuildsParentlessPlatformControllers()
{
    // Controllers live for the whole run outside the Qt object tree.
    for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
        // The two inner objects are exempt because they belong to the EDID controller's side and
        // may have a parent; the rule is for what the factory itself returns.
        if (it.key() != QLatin1String("SorvaneInterface") && it.key() != QLatin1String("HDBaseT"))
            QVERIFY2(!it.value()->parent(), qPrintable(it.key()));
    }
    QVERIFY(!m_port->parent());
    // inherits() compares class names along the meta-object chain, so this shows that the object
    // found under the platform name is also usable through the base class.
    QVERIFY(m_controllers.value(QStringLiteral("FirmwareUpdateWin"))->inherits("FirmwareUpdate"));
    QVERIFY(m_controllers.value(QStringLiteral("EdidPlusWin"))->inherits("EdidPlus"));
    QVERIFY(qobject_cast<EdidPlus*>(m_controllers.value(QStringLiteral("EdidPlusWin")))->edidManagement());

    // 23 is the standard Telnet port, and it must be set from construction, before any device has
    // been selected.
    QCOMPARE(qobject_cast<Caltor*>(m_controllers.value(QStringLiteral("Caltor")))->tcpPort, 23);

    // Firmware uploads block this timer's signals, so it must exist from construction on.
    QTimer* detect = qobject_cast<Discovery*>(m_controllers.value(QStringLiteral("Discovery")))->changeDetectionTimer();
    QVERIFY(detect);
    // A single-shot timer fires once per start, so a new round of detection begins only when the
    // timer is started again.
    QVERIFY(detect->isSingleShot());
}

// Uses the real controllers from the setup. The inner test-device object emits, and the outer EDID
// controller must repeat each signal once, since the window's connections are made to the outer
// one.
void TestControllers::edidViewerPassesTestDeviceReportsAndLinksOn()
{
    auto* edidPlus = qobject_cast<EdidPlus*>(m_controllers.value(QStringLiteral("EdidPlusWin")));
    SorvaneInterface* sorvane = edidPlus->sorvaneInterface();

    // The spies have to exist before the signals are emitted, because a QSignalSpy records only
    // what happens after its construction.
    QSignalSpy refresh(edidPlus, SIGNAL(refreshImmediately()));
    QSignalSpy firmware(edidPlus, SIGNAL(firmwareUpdateEvent(bool)));
    emit sorvane->refreshImmediately();
    emit sorvane->firmwareUpdateEvent(true);
    emit sorvane->firmwareUpdateEvent(false);
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(firmware.count(), 2);
    // The two emissions carry different values, so this checks that the argument is passed on
    // unchanged and in order, not only that something was emitted.
    QCOMPARE(firmware.at(0).at(0).toBool(), true);
    QCOMPARE(firmware.at(1).at(0).toBool(), false);

    // The EDID controls reach scaler-driven units and splitters through these links.
    auto* scaler = qobject_cast<Scaler*>(m_controllers.value(QStringLiteral("Scaler")));
    auto* lunmora = qobject_cast<Lunmora*>(m_controllers.value(QStringLiteral("Lunmora")));
    Device unit;
    unit.name = QStringLiteral("VGA to DVI Scaler");
    unit.type = 5;
    // Side A is given the scaler and side B the splitter controller. Each call must store its
    // pointer in the matching link of the inner object, which is where the checks read it.
    edidPlus->setDeviceInfoA(unit, scaler);
    QCOMPARE(sorvane->scalerLink, scaler);
    edidPlus->setDeviceInfoB(unit, lunmora);
    QCOMPARE(sorvane->lunmoraLink, lunmora);
}

// Creation and use are checked in two stages with the log cleared in between. The calls go through
// base-class pointers, so an entry appears only if the double really overrides the virtual method.
void TestControllers::recordingFactoryRecordsCreationsCallsAndScriptedAnswers()
{
    RecordingControllerFactory recording;
    ControllerFactory& factory = recording; // the window sees only the base class
    QSerialPort* port = factory.createSerialPort();
    Discovery* discovery = factory.createDiscovery(&m_ui);
    Scaler* scaler = factory.createScaler(&m_ui);
    factory.createOstrand(&m_ui);
    Lunmora* lunmora = factory.createLunmora(&m_ui);
    Converter* converter = factory.createConverter(&m_ui);
    factory.createRolvaneControl(&m_ui);
    factory.createKorvinaUpdater(&m_ui);
    UpdateTabControl* update = factory.createUpdateTabControl(&m_ui);
    factory.createCaltor(&m_ui);
    FirmwareUpdate* firmware = factory.createFirmwareUpdate(&m_ui);
    EdidPlus* edidPlus = factory.createEdidPlus(&m_ui, port);

    QCOMPARE(recording.log.calls(),
             QStringList({"ControllerFactory::createSerialPort()", "ControllerFactory::createDiscovery()",
                          "ControllerFactory::createScaler()", "ControllerFactory::createOstrand()",
                          "ControllerFactory::createLunmora()", "ControllerFactory::createConverter()",
                          "ControllerFactory::createRolvaneControl()", "ControllerFactory::createKorvinaUpdater()",
                          "ControllerFactory::createUpdateTabControl()", "ControllerFactory::createCaltor()",
                          "ControllerFactory::createFirmwareUpdate()", "ControllerFactory::createEdidPlus()"}));
    QCOMPARE(recording.sorvaneInterface, edidPlus->sorvaneInterface());
    QCOMPARE(recording.hdbaseT, edidPlus->sorvaneInterface()->hdbaseT());
    // Without this, the twelve creation entries would stand in front of the calls compared at the
    // end.
    recording.log.clear();

    Device scalerUnit;
    scalerUnit.name = QStringLiteral("VGA to DVI Scaler");
    scalerUnit.portName = QStringLiteral("ttyUSB0");
    scalerUnit.type = 5;
    // The answers are scripted after the doubles were created, so the doubles must read the script
    // at the time of the call and not when they are constructed.
    recording.script.scalerDevices = {scalerUnit};
    _Device ethernetUnit;
    const quint8 mac[6] = {0x02, 0x1C, 0x9A, 0x0A, 0xFF, 0x3E};
    std::copy(mac, mac + 6, ethernetUnit.mac);
    // The script holds the address of a local object, so that object has to stay alive for as long
    // as the doubles may return or log it. The list comparison below compares these addresses, not
    // the contents.
    recording.script.discoveredDevices = {&ethernetUnit};

    // Through base-class pointers, as the window calls them.
    QCOMPARE(scaler->updateDeviceList(), recording.script.scalerDevices);
    QCOMPARE(discovery->updateDeviceList(), recording.script.discoveredDevices);
    // A controller with nothing scripted answers with an empty list, and the call is still logged.
    QVERIFY(converter->updateDeviceList().isEmpty());
    // TCPConnect() takes no arguments; it uses the address and port set in these fields
    // beforehand. The log shows both values, so a test can tell where the connection would have
    // gone.
    scaler->ipAddress = QStringLiteral("192.168.1.20");
    scaler->tcpPort = 23;
    scaler->TCPConnect();
    scaler->setState(1);
    scaler->selectedProductChanged(scalerUnit);
    edidPlus->setDeviceInfoA(scalerUnit, scaler);
    lunmora->setPollingEnabled(false);
    discovery->selectDeviceRow(&ethernetUnit);
    update->setIPProduct(&ethernetUnit);
    QVERIFY(update->isGroupOneDevice(QStringLiteral("Kalvisk-PB")));
    // The trailing blank makes this a different name, so the double applies the same exact
    // comparison as the real group check. The log keeps the blank too.
    QVERIFY(!update->isGroupOneDevice(QStringLiteral("Kalvisk-PB ")));
    QVERIFY(!edidPlus->setSorvaneFlag(false));
    edidPlus->sorvaneInterface()->monitoringClose();
    edidPlus->sorvaneInterface()->hdbaseT()->updateDeviceList();
    firmware->slot_ui_startUpgrading();
    // Slots connected by name reach the doubles too.
    QTimer::singleShot(0, update, SLOT(setFirmwareColors()));
    QTimer::singleShot(0, scaler, SLOT(clearStatus()));
    // QTRY_VERIFY runs the event loop until the condition holds or its time limit passes. The
    // entry waited for is the one queued last, so the earlier one is already in the log when this
    // succeeds.
    QTRY_VERIFY(recording.log.contains(QStringLiteral("Scaler::clearStatus()")));

    // One list covers all the doubles, so the order between different controllers is checked as
    // well. Devices are logged as name, port and type, and network devices by their address in
    // two-digit upper-case hex, so 0x0A appears as 0A.
    QCOMPARE(recording.log.calls(),
             QStringList({"Scaler::updateDeviceList()",
                          "Discovery::updateDeviceList()",
                          "Converter::updateDeviceList()",
                          "Scaler::TCPConnect(192.168.1.20, 23)",
                          "Scaler::setState(1)",
                          "Scaler::selectedProductChanged(Device(VGA to DVI Scaler, ttyUSB0, 5))",
                          "EdidPlus::setDeviceInfoA(Device(VGA to DVI Scaler, ttyUSB0, 5), Scaler)",
                          "Lunmora::setPollingEnabled(false)",
                          "Discovery::selectDeviceRow(02:1C:9A:0A:FF:3E)",
                          "UpdateTabControl::setIPProduct(02:1C:9A:0A:FF:3E)",
                          "UpdateTabControl::isGroupOneDevice(Kalvisk-PB)",
                          "UpdateTabControl::isGroupOneDevice(Kalvisk-PB )",
                          "EdidPlus::setSorvaneFlag(false)",
                          "SorvaneInterface::monitoringClose()",
                          "HDBaseT::updateDeviceList()",
                          "FirmwareUpdate::slot_ui_startUpgrading()",
                          "UpdateTabControl::setFirmwareColors()",
                          "Scaler::clearStatus()"}));
    // count() takes the full entry text with its arguments, so the same method called with another
    // value would not be included.
    QCOMPARE(recording.log.count(QStringLiteral("Scaler::setState(1)")), 1);
}

PLEXA_TEST_MAIN(TestControllers)
#include "tst_controllers.moc"
