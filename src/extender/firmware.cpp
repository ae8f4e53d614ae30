// Caltor page: the firmware entry of the update router (which images the unpacked package holds,
// which update runs, how the unit's link is prepared) and the MCU update, whose image travels on
// a USB drive that the unit installs from when told "#FIRMWARE_UPDATE".
#include "caltor.h"

#include "delay.h"
#include "dialogs.h"
#include "portaccess.h"
#include "removabledrives.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkInterface>
#include <QProgressBar>
#include <QSerialPort>
#include <QSet>
#include <QStatusBar>
#include <QTcpSocket>

namespace {
const QString kFirmwareTitle = QStringLiteral("Firmware update");

bool askOk(QWidget* parent, const QString& text)
{
    return Dialogs::question(parent, kFirmwareTitle, text, QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}
} // namespace

QStringList Caltor::pcAddresses() const
{
    if (m_pcAddressesSet)
        return m_testPcAddresses;
    // The machine's own interfaces: resolving the host name gives 127.0.1.1 on Debian.
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            addresses.append(address.toString());
    }
    return addresses;
}

void Caltor::initiateCALTORFirmwareUpdate()
{
    // A unit an earlier run left waiting for its dialog's Save goes back to its own rate first: this
    // run searches for it afresh and restores what it finds, and that dialog is done with.
    if (m_unitHeldFor) {
        m_unitHeldFor->close();
        if (m_unitHeldFor) // the dialog was not on the screen to be closed
            releaseHeldUnit();
    }
    baudIndex = 0;
    const bool hasAddress = !ipAddress.isEmpty();

    // Each image is the package's one file of its kind: of two (CALTORV20.bin, CALTORV21.bin) the
    // one a listing gives last is chance, and a name two of the package's files landed on holds
    // only the last of them. Either is refused, naming the files, before the unit is touched. The
    // network-module image comes from this package only, never from an earlier run's.
    const QDir folder(firmwareFolder());
    const UnpackedPackage package(folder.path());
    const QString image = QStringLiteral(".bin");
    const PackageFile mcu = package.matching(NameRule::startAndEnd(QStringLiteral("CALTORV"), image));
    const PackageFile module = package.matching(NameRule::startAndEnd(QStringLiteral("KAVRELL"), image));
    for (const PackageFile& image : {mcu, module}) {
        if (image.ambiguous()) {
            Dialogs::warning(this, kFirmwareTitle, image.refusalText());
            return;
        }
    }
    tcpFirmware = FirmwareImage();
    const bool hasMcu = mcu.ok();
    const bool hasTcp = module.ok();
    if (!hasMcu && !hasTcp) {
        Dialogs::warning(this, kFirmwareTitle,
                         QStringLiteral("The firmware package holds no Caltor image (CALTORV*.bin or KAVRELL*.bin) in "
                                        "%1.")
                             .arg(QDir::toNativeSeparators(folder.path())));
        return;
    }
    const QStringList addresses = pcAddresses();

    bool mcuFlow = hasMcu;
    if (hasMcu && hasTcp) {
        bool ok = false;
        const QString chosen = Dialogs::getItem(this, kFirmwareTitle, QStringLiteral("Select module to be updated:"),
                                                {QStringLiteral("MCU"), QStringLiteral("TCP")}, 0, false, &ok);
        if (!ok)
            return;
        mcuFlow = chosen == QLatin1String("MCU");
    }
    // The image is read through before the unit is touched: an empty one, or one that cannot be
    // read or is past what the module's transfer takes, would be found only once the unit was
    // told to take it (the module's boot menu answered, or the drive's copy made). Those bytes
    // are what goes, whatever becomes of the file meanwhile.
    const FirmwareImage chosenImage = readFirmwareImage(mcuFlow ? mcu.path : module.path);
    if (!chosenImage.ok()) {
        Dialogs::warning(this, kFirmwareTitle, chosenImage.refusalText());
        return;
    }

    if (mcuFlow) {
        if (!hasAddress && !comPortSelection())
            return;
        initiate_MCU_FirmwareUpdate(chosenImage);
        return;
    }
    tcpFirmware = chosenImage;

    // The unit not found, or lost: the status says the update failed (never the baud search as if
    // it still ran), the box why, with the remedy when the port was refused.
    const auto unitLost = [this] {
        showStatus(QStringLiteral("Update Failed!!"), true);
        Dialogs::warning(this, QStringLiteral("Update Failed"),
                         PortAccess::explained(
                             QStringLiteral("Either Device is not connected or wrong Com-Port is selected."), *serialPort));
    };
    if (!comPortSelection())
        return;
    // Every choice is made, and the TFTP server's port taken, before the unit is told anything: a
    // port this program may not open (run by a normal user, port 69 is root's) ends the update
    // with the unit as it was, not moved to another rate, renumbered and rebooted first.
    if (!ipAddressSelection(addresses)) // with no address, says that the PC has none
        return;
    if (!connectTftpServer()) {
        tftpServerRefused();
        return;
    }
    if (!baudCheck()) {
        disconnectTftpServer();
        unitLost();
        return;
    }
    if (baudIndex != 2) {
        // Code 2 is the unit's code for 57600 baud, the rate of the module's boot console.
        sendSerialCommand(QStringLiteral("#SET_RS232_BAUD 2"));
        delay(500);
        serialPort->setBaudRate(57600);
        if (!openPort()) {
            // The link went while the unit changed its rate (unplugged, powered off): the search
            // message must not stay as if it still ran.
            qDebug() << "Caltor: the port did not reopen at 57600:" << serialPort->errorString();
            disconnectTftpServer();
            unitLost();
            return;
        }
    }
    if (!hasAddress) {
        // The dialog's Save takes the port again: the user may take a while over it, or never save.
        // Until then the unit waits at 57600; closing the dialog puts it back.
        disconnectTftpServer();
        showDeviceInfoDialog();
        m_unitHeldFor = deviceInfoDialog;
        return;
    }
    // A failed update has restored the rate and closed the port already.
    if (initiate_TCP_FirmwareUpdate(tcpFirmware))
        revertBaud();
}

bool Caltor::connectTelnet()
{
    delete tcpSocket;
    tcpSocket = new QTcpSocket(this);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &Caltor::readTCPData);
    tcpSocket->connectToHost(ipAddress, quint16(tcpPort));
    for (int waited = 0; waited < 1000 && tcpSocket->state() != QAbstractSocket::ConnectedState; waited += 50) {
        if (tcpSocket->state() == QAbstractSocket::UnconnectedState)
            break; // refused: no point waiting out the second
        delay(50);
    }
    return tcpSocket->state() == QAbstractSocket::ConnectedState;
}

void Caltor::tcpDisconnect()
{
    if (tcpSocket && tcpSocket->state() == QAbstractSocket::ConnectedState) {
        tcpConnected = 0;
        tcpSocket->disconnectFromHost();
    }
}

// Asks for an empty drive until one appears that was not there before; the last new one listed
// is taken. Empty when the user cancels.
QString Caltor::attachNewDrive()
{
    const QStringList before = RemovableDriveLister::drivePaths();
    const QSet<QString> known(before.begin(), before.end());
    while (true) {
        if (!askOk(this, QStringLiteral("Please connect empty USB drive(FAT format) to the PC.\nSelect OK to continue")))
            return QString();
        QString found;
        for (const QString& path : RemovableDriveLister::drivePaths()) {
            if (!known.contains(path))
                found = path;
        }
        if (!found.isEmpty())
            return found;
    }
}

void Caltor::closingSteps()
{
    if (serialPort->isOpen())
        serialPort->close();
    ui->updateBar_2->setValue(0);
    ui->updateBarNumber_2->setText(QStringLiteral("0%"));
    ui->statusBar->clearMessage();
    tcpDisconnect();
}

void Caltor::initiate_MCU_FirmwareUpdate(const FirmwareImage& image)
{
    // Only an image its check read goes onto the drive: never an empty file in its place.
    if (!image.ok()) {
        Dialogs::warning(this, kFirmwareTitle, image.refusalText());
        return;
    }
    bool linked = false;
    if (!ipAddress.isEmpty()) {
        if (connectTelnet()) {
            tcpConnected = 1;
            linked = true;
        } else {
            tcpConnected = 0;
            showStatus(QStringLiteral("TCP connection Failed. Activating Serial connection."), true);
            ipAddress.clear();
            // The unit was known by its address only: the serial port is still to be chosen.
            if (portName.isEmpty() && !comPortSelection())
                return;
        }
    } else {
        tcpConnected = 0;
    }
    if (!linked && !baudCheck()) {
        // As in the module's update: the failure in the status, the remedy for a refused port.
        showStatus(QStringLiteral("Update Failed!!"), true);
        Dialogs::warning(this, QStringLiteral("Update Failed"),
                         PortAccess::explained(
                             QStringLiteral("Either Device is not connected or a wrong Com-Port is selected!!"),
                             *serialPort));
        return;
    }

    const QString drive = attachNewDrive();
    if (drive.isEmpty()) {
        // Cancelled: the baud search's message must not stay as if the page still worked.
        ui->statusBar->clearMessage();
        return;
    }
    QString error;
    // The image goes under its own name, as the bytes its check read.
    if (!writeImageToDrive(image.bytes, drive + QFileInfo(image.path).fileName(), &error)) {
        Dialogs::critical(this, kFirmwareTitle,
                          QStringLiteral("Copying the firmware to the USB drive failed: %1.\nPlease check the drive "
                                         "and try again.")
                              .arg(error));
        closingSteps();
        return;
    }
    if (!askOk(this, QStringLiteral("Please disconnect the USB drive from the PC(using the safely remove "
                                    "option).\nSelect OK to continue"))
        || !askOk(this, QStringLiteral("Please connect the USB drive to the unit's rear panel USB port.\nSelect OK "
                                       "to continue"))) {
        closingSteps();
        return;
    }

    const QString command = QStringLiteral("#FIRMWARE_UPDATE");
    if (tcpConnected == 1)
        sendTCPCommand(command);
    else
        sendSerialCommand(command);
    showStatus(QStringLiteral("Updating MCU..."), false);
    ui->updateBar_2->setRange(0, 100);
    for (int i = 0; i <= 40; ++i) {
        const double percent = i * 2.5;
        ui->updateBar_2->setValue(int(percent));
        ui->updateBarNumber_2->setText(QString::number(percent, 'g', 6) + QLatin1Char('%'));
        delay(500);
    }
    ui->updateBar_2->setValue(100);
    ui->updateBarNumber_2->setText(QStringLiteral("100%"));

    // Only what the unit said is reported: its answer to the command means the update started.
    const QString answer = tcpConnected == 1 ? tcpResponse : serialResponse;
    if (!answer.trimmed().isEmpty())
        Dialogs::information(this, kFirmwareTitle,
                             QStringLiteral("The unit started the firmware update from the USB drive.\nPlease "
                                            "disconnect the USB drive from the unit once it has finished."));
    else
        Dialogs::warning(this, kFirmwareTitle,
                         QStringLiteral("The unit did not answer the firmware update command.\nPlease check that the "
                                        "USB drive is in the unit's rear panel USB port and try again."));
    closingSteps();
}
