// Firmware of the boot-loader units: the generic scalers (their own serial port, "#FW_UPGRADE"
// first) and the Zarrick and Cavrosh models (a USB virtual COM port straight to the boot loader).
// Both speak the same packets: length byte (the whole packet), 8-bit sum of command and data, the
// command, up to 80 data bytes; the unit acknowledges with 00 CC and reports status as 03 40 40.
#include "scaler.h"

#include "checksums.h"
#include "constants.h"
#include "delay.h"
#include "dialogs.h"
#include "plaintext.h"
#include "portaccess.h"
#include "serialports.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"

#include <QComboBox>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabWidget>

namespace {
const quint8 CmdPing = 0x20;
const quint8 CmdDownload = 0x21;
const quint8 CmdGetStatus = 0x23;
const quint8 CmdSendData = 0x24;
const quint8 CmdReset = 0x25;
const quint8 CmdHeader = 0x2D;
const quint8 CmdData = 0x2E;
const quint8 CmdFinish = 0x2F;
const char StatusSuccess = 0x40;

// Data bytes per packet of the generic upload, and per progress step of its bar.
const int GenericChunk = 80;
const int GenericProgressUnit = 76;
// A generic scaler starts its new firmware after the reset, which takes it a while: it is asked
// its version, a try of this wait with a pause after each, within the bound (counted from the
// pause that follows the reset). Its pages are read once it answers.
const int GenericRestartLimitMs = 20000;
const int GenericRestartTryMs = 500;
const int GenericRestartPauseMs = 250;
// The longest the read of the System page after an update is waited for (its six queries).
const int GenericRefreshLimitMs = 15000;
// How long the result of an update stands once the unit's pages have been read again.
const int GenericResultShownMs = 10000;
// Data bytes per packet of the Zarrick and Cavrosh upload.
const int OstrandChunk = 76;
// The longest the Zarrick and Cavrosh flow waits for an answer it expects: the unit erases its
// flash after the download command, which takes a few seconds.
const int OstrandAnswerTimeoutMs = 5000;

const QByteArray ackBytes("\x00\xcc", 2);
const QByteArray busyAckBytes("\x01\xcc", 2);
const QByteArray statusAnswer("\x00\xcc\x03\x40\x40", 5);

QString fwTitle() { return QStringLiteral("Firmware update"); }
} // namespace

QByteArray Scaler::bootLoaderPacket(quint8 command, const QByteArray& data)
{
    QByteArray packet;
    packet.reserve(data.size() + 3);
    packet.append(char(data.size() + 3));
    packet.append('\0');
    packet.append(char(command));
    packet.append(data);
    packet[1] = char(quint8(calcByteSum16(packet.constData() + 2, packet.size() - 2)));
    return packet;
}

// ---- Generic scalers ----------------------------------------------------------------------------

static void cannotOpenFirmware(QWidget* parent)
{
    Dialogs::critical(parent, QStringLiteral("I/O Error"), QStringLiteral("Cannot open file for reading."));
}

void Scaler::initiateFirmwareUpdate()
{
    emit firmwareUpdateEvent(true);
    // An image the boot loader would refuse (none to read, an empty one, one past any firmware's
    // size) must not send a running unit into its boot loader first: it would stay there. What is
    // read here is what the upload sends, however the file changes once "#FW_UPGRADE" has gone.
    FirmwareImage image = readFirmwareImage(ui->updateFilename->text());
    if (!image.ok()) {
        if (image.problem == FirmwareImage::Problem::Empty || image.problem == FirmwareImage::Problem::TooLarge)
            Dialogs::critical(ui->centralFrame, QStringLiteral("I/O Error"), image.refusalText());
        else
            cannotOpenFirmware(ui->centralFrame);
        emit firmwareUpdateEvent(false);
        return;
    }
    firmwareImage = std::move(image.bytes);
    disconnect(this, SIGNAL(commandComplete()), nullptr, nullptr);
    replyBytes.clear();
    replyReadPos = 0;
    if (deviceState == 1) {
        // The boot loader takes over once the firmware has answered; this connection serves
        // this one run and firmwareUpdate() removes it.
        connect(this, SIGNAL(commandComplete()), this, SLOT(firmwareUpdate()));
        sendCommand(QStringLiteral("#FW_UPGRADE"), QString(), QString(), 1000);
        if (lastSendFailed) {
            // Nothing was sent and no completion follows: the run ends here.
            disconnect(this, SIGNAL(commandComplete()), this, SLOT(firmwareUpdate()));
            firmwareImage.clear();
            emit firmwareUpdateEvent(false);
        }
    } else if (deviceState == 2) {
        firmwareUpdate();
    } else {
        firmwareImage.clear();
        emit firmwareUpdateEvent(false);
    }
}

void Scaler::firmwareBrowse()
{
    const QString path = Dialogs::getOpenFileName(ui->centralFrame, QStringLiteral("Select File"), QString(),
                                                  QStringLiteral("Files (*.bin)"));
    if (path.isEmpty())
        return;
    delete firmwareFile;
    firmwareFile = new QFile(path, this);
    // The file is only ever read: a firmware image is not the program's to change.
    if (!firmwareFile->open(QIODevice::ReadOnly)) {
        cannotOpenFirmware(ui->centralFrame);
        delete firmwareFile;
        firmwareFile = nullptr;
    }
}

bool Scaler::checkStatus()
{
    serialPort->write(QByteArray("\x03\x23\x23", 3));
    if (!receiveAck(5000))
        return false;
    const char expected[] = {0x03, StatusSuccess, StatusSuccess};
    for (const char byte : expected) {
        if (waitForBytes(byte, 5000)) {
            qDebug() << (byte == 0x03 ? "0x03 not received" : "0x40 not received");
            setAvailable();
            return false;
        }
    }
    serialPort->write(QByteArray(1, char(0xCC)));
    delay(5);
    return true;
}

void Scaler::firmwareUpdateCleanup(QString message)
{
    if (serialPort->isOpen())
        serialPort->close();
    ui->updateBar->setValue(0);
    // A permission hint in the message names the port's group as the system has it.
    setPlainLabelText(ui->firmwareUpdateInstructions, message);
    ui->statusBar->clearMessage();
    firmwareImage.clear();
    setAvailable();
    emit firmwareUpdateEvent(false);
}

void Scaler::firmwareUpdate()
{
    disconnect(this, SIGNAL(commandComplete()), this, SLOT(firmwareUpdate()));

    // The image initiateFirmwareUpdate() checked, taken for this run alone.
    const QByteArray image = std::move(firmwareImage);
    firmwareImage.clear();
    if (image.isEmpty()) {
        cannotOpenFirmware(ui->centralFrame);
        emit firmwareUpdateEvent(false);
        return;
    }

    ui->firmwareUpdateInstructions->clear();
    showStatusMessage(ui->statusBar, QStringLiteral("Updating firmware..."), StatusOutcome::Neutral);
    ui->ConfiguratorTabs->setEnabled(false);
    ui->tabWidget->setEnabled(false);
    ui->productCombobox->setEnabled(false);
    setState(2);

    if (!openPort(true)) {
        firmwareUpdateCleanup(PortAccess::explained(MSG_FW_NO_COMMUNICATION, *serialPort));
        return;
    }
    ui->updateBar->setRange(0, int(image.size() / GenericProgressUnit));
    ui->updateBar->setValue(0);

    qDebug() << "send PING command";
    serialPort->write(bootLoaderPacket(CmdPing, {}));
    if (!receiveAck(5000)) {
        firmwareUpdateCleanup(MSG_FW_NO_COMMUNICATION);
        return;
    }

    qDebug() << "construct header message";
    QByteArray header = image.left(16);
    header.append(QByteArray(16 - header.size(), '\0'));
    serialPort->write(bootLoaderPacket(CmdHeader, header));
    delay(2000);
    if (!receiveAck(5000)) {
        qDebug() << "No ACK after header";
        firmwareUpdateCleanup(MSG_FW_WRONG_FILE);
        return;
    }
    if (!checkStatus()) {
        firmwareUpdateCleanup(MSG_FW_INTERRUPTED);
        return;
    }

    // The data packets carry the image from its 17th byte; the bar counts what they carried.
    qint64 sent = 0;
    for (int offset = 16; offset < image.size(); offset += GenericChunk) {
        if (!runFlag) {
            // The window is closing: no message and no clean-up, but the run is over.
            emit firmwareUpdateEvent(false);
            return;
        }
        const QByteArray chunk = image.mid(offset, GenericChunk);
        serialPort->write(bootLoaderPacket(CmdData, chunk));
        if (!receiveAck(5000) || !checkStatus()) {
            firmwareUpdateCleanup(MSG_FW_INTERRUPTED);
            return;
        }
        sent += chunk.size();
        ui->updateBar->setValue(int(sent / GenericProgressUnit));
        showStatusMessage(ui->statusBar, QStringLiteral("Updating..."), StatusOutcome::Neutral);
    }

    qDebug() << "wrap up the file transfer";
    serialPort->write(bootLoaderPacket(CmdFinish, {}));
    if (!receiveAck(5000)) {
        firmwareUpdateCleanup(MSG_FW_CHECKSUM_FAILED);
        return;
    }
    serialPort->write(bootLoaderPacket(CmdReset, {}));
    delay(2000);

    // The image is in and the unit restarts with it. The result is said now and stands while the
    // unit is waited for and its pages are read again: a unit still starting is not a failure,
    // and a read that went well says nothing that would take the result's place.
    const QString success = QStringLiteral("FIRMWARE UPDATE SUCCESSFUL");
    showStatusMessage(ui->statusBar, success, StatusOutcome::Success);
    setPlainLabelText(ui->firmwareUpdateInstructions,
                      QStringLiteral("The unit is restarting with its new firmware. Please wait..."));
    setState(1);
    ui->updateBar->setValue(0);
    const bool restarted = waitForRestartedUnit();
    setAvailable();
    if (!restarted) {
        setPlainLabelText(ui->firmwareUpdateInstructions,
                          QStringLiteral("The unit has not answered since it restarted with its new firmware. Once "
                                         "it is running, press Refresh to read its settings."));
        emit firmwareUpdateEvent(false);
        return;
    }
    ui->firmwareUpdateInstructions->clear();
    refreshSystemData();
    QDeadlineTimer readLimit(TimeScale::ms(GenericRefreshLimitMs));
    while (updating && runFlag && !readLimit.hasExpired())
        delay(10);
    // A failure the read reported stays on the bar: it tells how the unit runs now.
    if (ui->statusBar->currentMessage() == success)
        clearStatusAfter(TimeScale::ms(GenericResultShownMs, TimeScale::Limit),
                         TimeScale::ms(GenericResultShownMs, TimeScale::Limit));
    emit firmwareUpdateEvent(false);
}

bool Scaler::waitForRestartedUnit()
{
    availability = OCCUPIED;
    const QByteArray probe = genericCommandLine(QStringLiteral("#GET_FIRMWARE_VERSION"), QString(), QString());
    ReplyWait wait;
    wait.waitMs = GenericRestartTryMs;
    const QDeadlineTimer limit(TimeScale::ms(GenericRestartLimitMs));
    // The boot loader's rate gives way to the firmware's. A unit on a USB serial adapter may be
    // gone from the system for a moment while it restarts: its port is opened again on each try
    // until it opens.
    bool open = openPort(false);
    while (runFlag) {
        open = open || openPort(false);
        if (open && serialExchange(probe, ReplyRules::serial(), wait))
            return true;
        open = serialPort->isOpen();
        if (limit.hasExpired())
            return false;
        delay(GenericRestartPauseMs);
    }
    return false;
}

// ---- Zarrick and Cavrosh ------------------------------------------------------------------------

QByteArray Scaler::bootLoaderExchange(const QByteArray& packet, int expectBytes, int settleMs, int timeoutMs)
{
    replyText.clear();
    replyBytes.clear();
    replyReadPos = 0;
    serialPort->write(packet);
    // An answer may come in pieces: wait until it is complete (bounded), and at least `settleMs`
    // so that a byte too many is seen too.
    QDeadlineTimer settle(TimeScale::ms(settleMs));
    QDeadlineTimer limit(TimeScale::ms(qMax(settleMs, timeoutMs)));
    while (!limit.hasExpired()) {
        if (replyBytes.size() >= expectBytes && settle.hasExpired())
            break;
        delay(1);
    }
    return replyBytes;
}

void Scaler::firmwareUpdateFailed(int code)
{
    Dialogs::critical(this, fwTitle(), QStringLiteral("Firmware update failed!!\nPlease try again. Err ") + QString::number(code));
    availability = AVAILABLE;
    ui->updateBar_2->setValue(0);
    ui->updateBarNumber_2->setText(QStringLiteral("0%"));
    if (serialPort->isOpen())
        serialPort->close();
    emit firmwareUpdateEvent(false);
}

// The firmware image of a Zarrick or Cavrosh package: the ".bin" named like the archive, else the
// package's only ".bin"; taken through UnpackedPackage, which refuses a name two of the package's
// files landed on and two images where neither is named like the archive. An archive the program
// saved beside another file of its name ("X.bin (2).zip", a copy's or a download's free name) is
// named like the archive it is a copy of.
static PackageFile ostrandFirmwareFile(const QString& folder, const QString& archive)
{
    const UnpackedPackage package(folder);
    const NameRule image = NameRule::startAndEnd(QString(), QStringLiteral(".bin"));
    const QString named = QFileInfo(archive).fileName().remove(QStringLiteral(".zip"));
    static const QRegularExpression copyNumber(QStringLiteral(" \\([0-9]+\\)$"));
    for (const QString& name : {named, QString(named).remove(copyNumber)}) {
        if (!image.fits(name))
            continue;
        const PackageFile file = package.named(name);
        if (file.refusal != PackageFile::Refusal::Missing)
            return file;
    }
    return package.matching(image);
}

void Scaler::initiateOSTRANDFirmwareUpdate()
{
    qDebug() << "THE UDPATE IS IN PROGRESS: " << Q_FUNC_INFO;
    emit firmwareUpdateEvent(true);

    QString port;
    const auto ports = SerialPortLister::availablePorts();
    for (const SerialPortEntry& entry : ports) {
        if (entry.description.startsWith(MODEL_CAVROSH) || entry.description.startsWith(MODEL_ZARRICK))
            port = entry.portName;
    }
    if (port.isEmpty()) {
        ui->ConfiguratorTabs->setEnabled(false);
        Dialogs::critical(this, fwTitle(), QStringLiteral("Device driver not detected.\n"));
        emit firmwareUpdateEvent(false);
        return;
    }
    serialPortName = port;
    qDebug() << "THIS IS THE COM PORT ----> " << port;

    // The image is read before the unit is touched, so the size announced is the size sent and a
    // package without a clear image sends nothing at all. It is named like the package the Install
    // unpacked, which the Install hands over in the Update page's file field: the second page's own
    // field shows the package its Browse chose, which is not the one the download's Install
    // installs.
    const PackageFile chosen = ostrandFirmwareFile(ui->firmwareFolder->text(), ui->updateFilename->text());
    if (!chosen.ok()) {
        Dialogs::critical(this, fwTitle(),
                          chosen.refusal == PackageFile::Refusal::Missing
                              ? QStringLiteral("No firmware file for this unit was found in the package.\n")
                              : chosen.refusalText());
        emit firmwareUpdateEvent(false);
        return;
    }
    // An empty image would leave the unit with no firmware, and it is read within a bound.
    const FirmwareImage read = readFirmwareImage(chosen.path);
    if (!read.ok()) {
        const bool opened =
            read.problem == FirmwareImage::Problem::Empty || read.problem == FirmwareImage::Problem::TooLarge;
        Dialogs::critical(this, fwTitle(), opened ? read.refusalText() : QStringLiteral("File open failed!!\n"));
        ui->ConfiguratorTabs->setEnabled(true);
        emit firmwareUpdateEvent(false);
        return;
    }
    const QByteArray& image = read.bytes;

    // The update under way, in the green of the firmware flows.
    showStatusMessage(ui->statusBar, QStringLiteral("Please wait..."), StatusOutcome::Neutral, StatusColour::Green);
    ui->ConfiguratorTabs->setEnabled(false);
    ui->updateBar_2->setRange(0, 100);
    ui->updateBar_2->setValue(0);
    ui->updateBarNumber_2->setText(QStringLiteral("0"));
    auto progress = [this](int percent) {
        ui->updateBar_2->setValue(percent);
        ui->updateBarNumber_2->setText(QString::number(percent) + QLatin1Char('%'));
    };

    if (!openPort(false)) {
        ui->ConfiguratorTabs->setEnabled(true);
        showError(PortAccess::explained(
            QStringLiteral("Failed to open serial port. Try disconnect and re-connect the unit."), *serialPort));
        emit firmwareUpdateEvent(false);
        return;
    }
    availability = OCCUPIED;

    const QByteArray ping = bootLoaderPacket(CmdPing, {});
    auto pingUntilAnswered = [&] {
        QByteArray answer;
        int tries = 0;
        while (tries < 20 && answer.size() < 2) {
            answer = bootLoaderExchange(ping, 2, 0, 300);
            ++tries;
        }
        // A slow unit may still answer the earlier pings: let those answers land now, or they
        // would pass for the answer to the next step.
        if (tries > 1)
            delay(300);
        return answer;
    };
    qDebug() << "Step 1 -- ";
    QByteArray answer = pingUntilAnswered();
    progress(1);
    if (answer == busyAckBytes) {
        qDebug() << "Step 2 -- ";
        answer = pingUntilAnswered();
    }
    if (answer != ackBytes) {
        firmwareUpdateFailed(6);
        return;
    }
    progress(2);

    qDebug() << "Step 3 -- ";
    const quint32 size = quint32(image.size());
    QByteArray download("\x00\x00\x40\x00", 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        download.append(char((size >> shift) & 0xFF));
    if (bootLoaderExchange(bootLoaderPacket(CmdDownload, download), 2, 0, qMax(3500, OstrandAnswerTimeoutMs)) != ackBytes) {
        firmwareUpdateFailed(1);
        return;
    }
    progress(3);

    qDebug() << "Step 4 -- ";
    const QByteArray getStatus = bootLoaderPacket(CmdGetStatus, {});
    if (bootLoaderExchange(getStatus, statusAnswer.size(), 100, OstrandAnswerTimeoutMs) != statusAnswer) {
        firmwareUpdateFailed(2);
        return;
    }
    progress(4);

    qDebug() << "Step 5 -- ";
    bootLoaderExchange(QByteArray(1, char(0xCC)), 0, 10, 10);
    progress(5);

    qDebug() << "Step 6 -- ";
    int percent = 6;
    int acknowledged = 0;
    for (int offset = 0; offset < image.size(); offset += OstrandChunk) {
        const QByteArray packet = bootLoaderPacket(CmdSendData, image.mid(offset, OstrandChunk));
        if (bootLoaderExchange(packet, 2, 0, OstrandAnswerTimeoutMs) != ackBytes) {
            firmwareUpdateFailed(3);
            return;
        }
        if (++acknowledged % 150 == 0)
            percent = qMin(percent + 1, 97);
        progress(percent);
    }

    qDebug() << "Step 7 -- ";
    if (bootLoaderExchange(getStatus, statusAnswer.size(), 200, OstrandAnswerTimeoutMs) != statusAnswer) {
        firmwareUpdateFailed(4);
        return;
    }
    progress(98);

    qDebug() << "Step 8 -- ";
    if (bootLoaderExchange(QByteArray(1, char(0xCC)) + bootLoaderPacket(CmdReset, {}), 2, 100, OstrandAnswerTimeoutMs)
        != ackBytes) {
        firmwareUpdateFailed(5);
        return;
    }

    if (serialPort->isOpen())
        serialPort->close();
    progress(100);
    ui->statusBar->clearMessage();
    Dialogs::information(this, fwTitle(), QStringLiteral("Firmware update successful!!"));
    ui->ConfiguratorTabs->setEnabled(true);
    availability = AVAILABLE;
    TCPConnect();
    emit firmwareUpdateEvent(false);
}
