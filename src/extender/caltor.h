#ifndef CALTOR_H
#define CALTOR_H

#include "deviceinfodialog.h"
#include "nosetup.h"
#include "unpackedpackage.h"

class Ui_MainUI;
class QSerialPort;
class QTcpSocket;
class TftpServer;

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// Controller of the Caltor extender, reached over a serial port (text commands ended by LF CR)
// and its telnet port, with the updates of its two firmware images: the MCU image goes onto a
// USB drive the unit installs from; the network module fetches its image from a TFTP server of
// this page while the page answers the module's boot menu on the serial console. The page has no
// window of its own: it works through the main form and Dialogs.
class Caltor : public QWidget
{
    Q_OBJECT

public:
    explicit Caltor(Ui_MainUI* ui);
    ~Caltor() override;

    // Address of the unit, written by the product selection; empty for a unit attached by USB
    // (or after its telnet port did not answer).
    QString ipAddress;
    int tcpPort = 23;

    // The serial port the user chose.
    QString portName;
    // Position (1 to 6) in the baud table of the rate the unit answered at; 0 when none.
    int baudIndex = 0;
    // The PC's address the TFTP server binds to.
    QString hostIpAddress;
    // UDP port the TFTP server binds (69; tests use a free port), and the port it got.
    quint16 tftpListenPort = 69;
    quint16 tftpPort = 0;
    // The network-module image of the last package, as the firmware entry read and checked it:
    // the module is served these bytes (also when the network settings dialog's Save starts the
    // update later), never the file read again once the unit is on its way.
    FirmwareImage tcpFirmware;

    static const QList<qint32>& baudRates();

    // Links and commands.
    bool comPortSelection();
    bool openPort();
    bool baudCheck();
    void sendSerialCommand(const QString& command);
    void writeToSerialPort(const QString& text);
    bool readSerialLine(int timeoutMs, const QString& expected);
    void sendTCPCommand(const QString& command);
    bool revertBaud();
    bool rebootDevice();
    bool showDeviceInfoDialog();
    QString serialText() const { return serialResponse; }
    QString tcpText() const { return tcpResponse; }
    QSerialPort* serial() const { return serialPort; }
    DeviceInfoDialog* lastDeviceInfoDialog() const { return deviceInfoDialog; }

    // Network settings: strict dotted quads (four numbers 0-255 without leading zeros), and a
    // subnet mask whose one bits are contiguous.
    static bool isDottedQuad(const QString& text);
    static bool isSubnetMask(const QString& text);

    // Firmware.
    // Each update takes its image as readFirmwareImage() read it: those bytes are what goes.
    void initiate_MCU_FirmwareUpdate(const FirmwareImage& image);
    // True when the module was updated (the serial port is then open for the caller's rate
    // restore); false when the update failed and the page was reset (the port closed).
    bool initiate_TCP_FirmwareUpdate(const FirmwareImage& image);
    bool ipAddressSelection(const QStringList& addresses);
    void abortTcpUpdate();
    void resetParameters();
    // Binds the TFTP server on hostIpAddress:tftpListenPort; one already bound there is kept.
    bool connectTftpServer();
    void disconnectTftpServer();
    // The command that lets this program, run by a normal user, open UDP port 69: it gives the
    // program's helper (which opens the port for it) the capability.
    static QString bindCapabilityCommand();
    // The PC's own IPv4 addresses, loopback left out (tests put their own list in place).
    QStringList pcAddresses() const;
    void setPcAddressesForTest(const QStringList& addresses) { m_testPcAddresses = addresses; m_pcAddressesSet = true; }

public slots:
    void readSerialData();
    virtual void browseUpdateFiles();
    virtual void initiateCALTORFirmwareUpdate();
    void readTCPData();
    void handleDeviceInfoDialogSave();

protected:
    Caltor(Ui_MainUI* ui, NoSetup);

    Ui_MainUI* ui = nullptr;

private:
    void init();
    void showStatus(const QString& text, bool failure);
    void setProgress(int value);
    bool validateUserInput(const QString& text, bool mask);
    QString firmwareFolder() const;
    QString attachNewDrive();
    bool connectTelnet();
    void tcpDisconnect();
    void closingSteps();
    void releaseHeldUnit();
    bool runBootMenu();
    bool transferImage(const QByteArray& image);
    void transferFailed(const QString& status);
    QString tftpServerFailureText() const;
    void tftpServerRefused();

    QSerialPort* serialPort = nullptr;
    QString serialResponse;
    QTcpSocket* tcpSocket = nullptr;
    QString tcpResponse;
    int tcpConnected = 0;
    TftpServer* tftpServer = nullptr;
    // The dialog opened last; every dialog opened is the page's to delete.
    QPointer<DeviceInfoDialog> deviceInfoDialog;
    QList<QPointer<DeviceInfoDialog>> m_dialogs;
    // The dialog the firmware entry left the unit waiting for: at 57600 baud, its port open, until
    // Save takes the unit over or the dialog is closed.
    QPointer<DeviceInfoDialog> m_unitHeldFor;
    QString tcpFirmwareFileName;
    int progress = 0;
    bool m_probing = false;
    bool m_saving = false;
    QStringList m_testPcAddresses;
    bool m_pcAddressesSet = false;
};

#endif // CALTOR_H
