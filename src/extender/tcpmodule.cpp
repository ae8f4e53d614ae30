// Caltor page: the network-module update. The user power-cycles the unit; the page catches the
// module's boot loader on the serial console with its keys, answers the boot menu (confirmation,
// the module's address, the PC's address, the file name) and serves the image from its own TFTP
// server. Success and failure are read from the console text.
#include "caltor.h"

#include "delay.h"
#include "dialogs.h"
#include "port69client.h"
#include "tftpserver.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStatusBar>

#include <cerrno>

namespace {
// How long the module gets to send its read request after the file name, in device ms: the
// boot loader asks at once, so this only bounds a module that never asks.
constexpr int kRequestWaitMs = 10000;
// How long "done" may take to show on the console after the last block was acknowledged.
constexpr int kDoneWaitMs = 2000;
} // namespace

void Caltor::setProgress(int value)
{
    progress = value;
    ui->updateBar_2->setValue(value);
    ui->updateBarNumber_2->setText(QString::number(value) + QLatin1Char('%'));
}

bool Caltor::ipAddressSelection(const QStringList& addresses)
{
    if (addresses.size() > 1) {
        bool ok = false;
        const QString chosen = Dialogs::getItem(this, QStringLiteral("IP Address Connection"),
                                                QStringLiteral("Select PC IP Address:"), addresses, 0, false, &ok);
        if (!ok || chosen.isEmpty())
            return false;
        hostIpAddress = chosen;
        return true;
    }
    if (addresses.size() == 1) {
        hostIpAddress = addresses.first();
        return true;
    }
    Dialogs::information(this, QStringLiteral("Update Failure"), QStringLiteral("IP address not found."));
    return false;
}

bool Caltor::connectTftpServer()
{
    if (!tftpServer)
        tftpServer = new TftpServer(this);
    // A server the update already bound on this address and port goes on: its port was taken
    // before the unit was first told anything, and is not given up while the user answers.
    const QHostAddress host(hostIpAddress);
    const bool kept = tftpServer->isListening() && tftpServer->localAddress() == host
        && tftpServer->localPort() == tftpListenPort;
    const bool bound = kept || tftpServer->listen(host, tftpListenPort);
    // Only the unit being updated is served: its module asks from the address typed into its boot
    // menu. A request of any other host (however early) is ignored and does not take the image.
    tftpServer->setExpectedPeer(QHostAddress(ipAddress));
    tftpPort = bound ? tftpServer->localPort() : 0;
    qDebug() << "Bind socket: " << (bound ? "success" : "failed") << tftpServer->errorString();
    return bound;
}

namespace {
// A path as a shell word: quoted when it holds anything but the plain characters.
QString shellWord(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

QString Caltor::bindCapabilityCommand()
{
    return QStringLiteral("sudo setcap cap_net_bind_service=+ep ") + shellWord(Port69::helperPath());
}

// Why the server's port could not be taken, and what helps: a program run by a normal user may
// not open a port below 1024 (the module fetches from port 69, which it does not let be changed).
// The program holds no such right itself; its helper beside it opens the port for it, once given
// the right, and for the user it belongs to alone.
QString Caltor::tftpServerFailureText() const
{
    QString text = QStringLiteral("Unable to connect to TFTP server. Abort\n\n");
    switch (tftpServer->error()) {
    case QAbstractSocket::SocketAccessError:
        text += QStringLiteral("The unit's network module fetches its firmware from this program on UDP port %1, "
                               "which only root or a program given the capability CAP_NET_BIND_SERVICE may open. ")
                    .arg(tftpListenPort);
        if (tftpServer->helperError() == EPERM)
            text += QStringLiteral("This program opens it through its helper %1, which opens it only for the user "
                                   "it belongs to: run a build of your own (sudo bash scripts/run.sh in your own "
                                   "checkout gives its helper that capability).")
                        .arg(shellWord(Port69::helperPath()));
        else if (tftpServer->helperError() == ENOENT)
            text += QStringLiteral("This program opens it through its helper, which is missing: build it with the "
                                   "program (cmake --build %1), then give it that capability:\n%2")
                        .arg(shellWord(QFileInfo(Port69::helperPath()).absolutePath()), bindCapabilityCommand());
        else
            text += QStringLiteral("This program opens it through its helper, which lacks that capability. To give "
                                   "the helper that capability, run:\n%1")
                        .arg(bindCapabilityCommand());
        break;
    case QAbstractSocket::AddressInUseError:
        text += QStringLiteral("UDP port %1 on %2 is in use by another program (a TFTP server?). Close that "
                               "program, then try again.")
                    .arg(tftpListenPort)
                    .arg(hostIpAddress);
        break;
    default:
        text += QStringLiteral("UDP port %1 on %2 could not be opened: %3.")
                    .arg(tftpListenPort)
                    .arg(hostIpAddress, tftpServer->errorString());
        break;
    }
    return text;
}

// The server's port could not be taken: the update ends as a failed one does, the page idle, the
// failure in the status, the box saying why.
void Caltor::tftpServerRefused()
{
    const QString text = tftpServerFailureText();
    resetParameters();
    if (deviceInfoDialog)
        deviceInfoDialog->close();
    showStatus(QStringLiteral("Update Failed!!"), true);
    Dialogs::information(this, QStringLiteral("TFTP server error"), text);
}

void Caltor::disconnectTftpServer()
{
    qDebug() << "closing tftp server socket!";
    if (tftpServer)
        tftpServer->close();
}

void Caltor::abortTcpUpdate()
{
    sendSerialCommand(QString(QChar(0x03)));
    if (!readSerialLine(15000, QStringLiteral("Starting kernel")))
        showStatus(QStringLiteral("Update Abort Failed!!"), true);
}

void Caltor::resetParameters()
{
    if (baudIndex != 0)
        revertBaud();
    if (serialPort->isOpen())
        serialPort->close();
    ui->updateBar_2->setValue(0);
    ui->updateBarNumber_2->setText(QStringLiteral("0%"));
    ui->statusBar->clearMessage();
    disconnectTftpServer();
}

void Caltor::transferFailed(const QString& status)
{
    showStatus(status, true);
    abortTcpUpdate();
    resetParameters();
}

// Steps 3 to 8: boot keys until the menu shows, then the dialogue up to the file name.
bool Caltor::runBootMenu()
{
    const auto promptFailed = [this] {
        showStatus(QStringLiteral("Update Failed!!"), true);
        Dialogs::warning(this, QStringLiteral("Update Failed"), QStringLiteral("Please try restarting."));
        resetParameters();
        return false;
    };

    for (int attempt = 1;; ++attempt) {
        qDebug() << "boot key attempt" << attempt;
        writeToSerialPort(QStringLiteral("w"));
        delay(25);
        writeToSerialPort(QStringLiteral("b"));
        delay(25);
        writeToSerialPort(QStringLiteral("d"));
        delay(25);
        writeToSerialPort(QStringLiteral("g"));
        delay(1000);
        if (serialResponse.contains(QLatin1String("10")))
            break;
        if (attempt == 10) {
            Dialogs::information(this, QStringLiteral("Boot Mode Failure"),
                                 QStringLiteral("Unable to access boot mode. Please try restarting the device again."));
        } else if (attempt == 20) {
            Dialogs::information(this, QStringLiteral("Boot Mode Failure"),
                                 QStringLiteral("Unable to access boot mode. Quiting.."));
            showStatus(QStringLiteral("Update Failed!!"), true);
            resetParameters();
            return false;
        }
        serialResponse.clear();
    }

    ui->updateBar_2->setRange(0, 100);
    ui->updateBarNumber_2->setText(QStringLiteral("0%"));
    writeToSerialPort(QStringLiteral("2"));
    if (!readSerialLine(15000, QStringLiteral("Warning!!")))
        return promptFailed();
    writeToSerialPort(QStringLiteral("Y"));
    if (!readSerialLine(15000, QStringLiteral("Input")))
        return promptFailed();
    qDebug() << "Part 1";
    setProgress(1);

    qDebug() << "Part 2";
    writeToSerialPort(QString(QChar(0x17)));
    delay(15000);
    qDebug() << "Part 3/Input new device IP";
    writeToSerialPort(ipAddress);
    writeToSerialPort(QStringLiteral("\n"));
    delay(500);
    setProgress(3);

    writeToSerialPort(QString(QChar(0x17)));
    delay(15000);
    qDebug() << "Part 4/Input new server IP";
    writeToSerialPort(hostIpAddress);
    writeToSerialPort(QStringLiteral("\n"));
    delay(500);
    setProgress(5);
    delay(1000);

    writeToSerialPort(tcpFirmwareFileName);
    writeToSerialPort(QStringLiteral("\n"));
    qDebug() << "Part 4/sent filename";
    setProgress(7);
    delay(1000);
    return true;
}

// Step 9: the read request, the option acknowledgement and the blocks of `image` (the bytes the
// firmware entry checked), with the console checks between blocks. False when the update ended
// here (the page is reset).
bool Caltor::transferImage(const QByteArray& image)
{
    const auto arpFailed = [this] {
        if (!serialResponse.contains(QLatin1String("ArpTimeoutCheck")))
            return false;
        Dialogs::critical(this, QStringLiteral("Update Failed"),
                          QStringLiteral("TFTP connection failed.\nPlease reconnect device and try again."));
        abortTcpUpdate();
        resetParameters();
        return true;
    };

    // The module's read request, watching the console meanwhile.
    for (int waited = 0; !tftpServer->hasPeer(); waited += 500) {
        if (arpFailed())
            return false;
        if (waited >= kRequestWaitMs) {
            Dialogs::critical(this, QStringLiteral("Update Failed"),
                              QStringLiteral("The network module did not ask for the firmware file.\nPlease "
                                             "reconnect device and try again."));
            transferFailed(QStringLiteral("Update Failed!!"));
            return false;
        }
        tftpServer->waitForRequest(500);
    }

    qDebug() << "Part 5";
    qDebug() << "Part 8";
    qDebug() << "Part 9";
    int restarts = 0;
    bool illegalBlock = false;
    bool arp = false;
    const TftpServer::Outcome outcome = tftpServer->serve(image, [&](qint64 counter, bool sent) {
        if (!sent) {
            if (serialResponse.contains(QLatin1String("ArpTimeoutCheck"))) {
                arp = true;
                return TftpServer::BlockAction::Abort;
            }
            if (counter % 5000 == 0)
                setProgress(progress + 1);
            return TftpServer::BlockAction::Continue;
        }
        if (!serialResponse.contains(QLatin1String("is not block 1")))
            return TftpServer::BlockAction::Continue;
        serialResponse.clear();
        if (++restarts >= 2) {
            illegalBlock = true;
            return TftpServer::BlockAction::Abort;
        }
        return TftpServer::BlockAction::Restart;
    });

    if (arp) {
        arpFailed();
        return false;
    }
    if (illegalBlock) {
        transferFailed(QStringLiteral("Update Failed! Illegal block"));
        return false;
    }
    if (outcome != TftpServer::Outcome::Done) {
        transferFailed(QStringLiteral("Update Failed!!"));
        return false;
    }
    // The console line may trail the last acknowledgement a little.
    for (int waited = 0; !serialResponse.contains(QLatin1String("done")) && waited < kDoneWaitMs; waited += 100)
        delay(100);
    if (!serialResponse.contains(QLatin1String("done"))) {
        transferFailed(QStringLiteral("Update Failed!!"));
        return false;
    }
    return true;
}

bool Caltor::initiate_TCP_FirmwareUpdate(const FirmwareImage& image)
{
    if (!connectTftpServer()) {
        tftpServerRefused();
        return false;
    }
    // Only an image its check read is served (none is held before the firmware entry has run).
    if (!image.ok()) {
        Dialogs::critical(this, QStringLiteral("Firmware update"), QStringLiteral("File open failed!!\n"));
        resetParameters();
        return false;
    }
    Dialogs::information(this, QStringLiteral("Restart Device"),
                         QStringLiteral("Please remove the power cable, press OK and then re-insert it."));
    showStatus(QStringLiteral("Updating TCP module..."), false);
    serialResponse.clear();

    tcpFirmwareFileName = QFileInfo(image.path).fileName();
    if (!runBootMenu() || !transferImage(image.bytes))
        return false;

    setProgress(progress + 10);
    for (int second = 1; second <= 180; ++second) {
        delay(1000);
        if (second % 2 == 0 && progress < 99)
            setProgress(progress + 1);
    }
    Dialogs::information(this, QStringLiteral("Restart Device"),
                         QStringLiteral("Please remove the power cable and re-insert it."));
    setProgress(100);
    Dialogs::information(this, QStringLiteral("Update Complete"), QStringLiteral("Device Updated Successfully!!"));
    ui->statusBar->clearMessage();
    disconnectTftpServer();
    return true;
}
