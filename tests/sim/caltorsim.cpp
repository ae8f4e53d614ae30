/*
 * Simulates, on a pseudo-terminal, a serial unit with a line command set and a boot menu that
 * loads an image by TFTP, and offers helpers that run a real TFTP client against a server.
 * Received bytes enter at handleBytes, where m_state picks their path: command lines go to
 * command(), while after the boot keys single characters go to typed(), whose prompts lead through
 * addresses and file name to startFetch and runTftpClient. The state belongs to the simulator's
 * thread, so setters and getters reach it through runOnSimThread.
 */
#include "caltorsim.h"

#include "tftpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

// Written from the unit's command protocol and boot-menu dialogue alone, sharing nothing with the
// program's controller code.

namespace {
// Line feed first, then carriage return: a command ended by "\r\n" alone does not match.
const QByteArray kTerminator = QByteArrayLiteral("\n\r");
}

// A non-empty source address overrides the choice of client: curl is run, bound to that address
// and limited to 120 seconds. A client name other than "atftp" or "curl" gets the plain tftp
// program. The process may not be running yet on return, so callers wait for it or connect to its
// signals.
QProcess* startTftpClient(const QString& client, const QString& host, quint16 port, const QString& remote,
                          const QString& local, QObject* parent, const QString& source)
{
    auto* process = new QProcess(parent);
    // Error text arrives with normal output, so one readAll() gives the whole log.
    process->setProcessChannelMode(QProcess::MergedChannels);
    const QString portText = QString::number(port);
    if (!source.isEmpty())
        process->start(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("--interface"), source, QStringLiteral("--max-time"),
                        QStringLiteral("120"), QStringLiteral("-o"), local,
                        QStringLiteral("tftp://%1:%2/%3").arg(host, portText, remote)});
    else if (client == QLatin1String("atftp"))
        process->start(QStringLiteral("atftp"),
                       {QStringLiteral("-g"), QStringLiteral("-r"), remote, QStringLiteral("-l"), local, host, portText});
    else if (client == QLatin1String("curl"))
        process->start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), local,
                                                QStringLiteral("tftp://%1:%2/%3").arg(host, portText, remote)});
    else
        process->start(QStringLiteral("tftp"), {QStringLiteral("-m"), QStringLiteral("binary"), host, portText,
                                                QStringLiteral("-c"), QStringLiteral("get"), remote, local});
    return process;
}

// Returns an empty string on success, otherwise a text that says what went wrong. The transfer
// counts as good when the server reports Done, the client exits normally with 0, the requested
// name matches and the bytes equal the image.
QString serveToClient(TftpServer& server, const QString& client, const QByteArray& image, quint16 port)
{
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), port))
        return QStringLiteral("listen: ") + server.errorString();
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("got.bin"));
    // Declared after the temporary folder, so the process is destroyed before the folder it writes
    // to is removed. It is given the server's own localPort(), not the port argument.
    QScopedPointer<QProcess> process(startTftpClient(client, QStringLiteral("127.0.0.1"), server.localPort(),
                                                     QStringLiteral("KAVRELL.bin"), local));
    if (!process->waitForStarted())
        return client + QStringLiteral(" did not start");
    const TftpServer::Outcome outcome = server.serve(image);
    // The server runs the event loop while it serves, so the client may be reaped before the wait.
    const bool finished = process->state() == QProcess::NotRunning || process->waitForFinished(60000);
    const QString log = QString::fromLocal8Bit(process->readAll());
    if (!finished)
        process->kill();
    if (outcome != TftpServer::Outcome::Done || !finished || process->exitStatus() != QProcess::NormalExit
        || process->exitCode() != 0)
        return QStringLiteral("outcome %1, %2 retransmissions, client finished %3 with %4: %5")
            .arg(int(outcome))
            .arg(server.retransmissions())
            .arg(finished)
            .arg(process->exitCode())
            .arg(log);
    if (server.requestedName() != "KAVRELL.bin")
        return QStringLiteral("request for ") + QString::fromLatin1(server.requestedName());
    QFile got(local);
    if (!got.open(QIODevice::ReadOnly))
        return QStringLiteral("no file");
    const QByteArray bytes = got.readAll();
    if (bytes != image)
        return QStringLiteral("%1 bytes arrived of %2, or they differ").arg(bytes.size()).arg(image.size());
    return QString();
}

// The seed depends on the size alone, so equal sizes give equal bytes and a test can rebuild the
// image it expects. The product wraps at 32 bits: size 2 gives 1013904226, and with 7 added the
// seed is 1013904233.
QByteArray sampleImage(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(quint32(size) * 2654435761u + 7);
    for (char& c : data)
        c = char(rng.bounded(256));
    return data;
}

CaltorSim::CaltorSim()
{
    setTerminator(kTerminator);
    setLineMode(false);
    setRequiredBaudRate(rateOf(m_baudCode));
    // The object's address in hex keeps simulators alive together in one process apart. The folder
    // itself is made in runTftpClient.
    m_folder = QDir::tempPath() + QStringLiteral("/caltorsim-%1").arg(quintptr(this), 0, 16);
}

CaltorSim::~CaltorSim()
{
    runOnSimThread([this] {
        if (m_client) {
            // Signals are cut before the kill, otherwise the finished handler would run during the
            // wait and use an object that is being destroyed.
            m_client->disconnect();
            m_client->kill();
            m_client->waitForFinished(2000);
            delete m_client;
            m_client = nullptr;
        }
    });
    stop();
    // Comes last, when the client that writes into the folder is gone.
    QDir(m_folder).removeRecursively();
}

bool CaltorSim::start()
{
    SerialPortEntry identity;
    identity.description = QStringLiteral("Caltor");
    identity.manufacturer = QStringLiteral("Velmo");
    // A name of this process's own: the unit vanishes on some commands, and the page then opens
    // its port again by name. A bare /dev/pts/N is soon another test process's unit, which the
    // page would then talk to; the link is gone with the unit.
    identity.portName = QDir::tempPath()
                        + QStringLiteral("/ttyCaltorSim-%1-%2").arg(QCoreApplication::applicationPid()).arg(quintptr(this), 0, 16);
    return startPty(identity);
}

// Codes count from 1: code 1 is 115200, code 3 is 38400, code 6 is 4800. Codes outside 1 to 6 give
// 0, which command() takes as a refusal.
qint32 CaltorSim::rateOf(int code)
{
    static const QList<qint32> rates{115200, 57600, 38400, 19200, 9600, 4800};
    return code >= 1 && code <= rates.size() ? rates.at(code - 1) : 0;
}

// Changes the rate at once, unlike the serial command, which delays it until its answer is out.
void CaltorSim::setBaudCode(int code)
{
    runOnSimThread([&] { m_baudCode = code; });
    setRequiredBaudRate(rateOf(code));
}

int CaltorSim::baudCode() const
{
    int v = 0;
    runOnSimThread([&] { v = m_baudCode; });
    return v;
}

QStringList CaltorSim::commands() const
{
    QStringList v;
    runOnSimThread([&] { v = m_commands; });
    return v;
}

// The key is the command word without "#SET_", such as "IP_ADDRESS". A noun not yet set gives an
// empty string.
QString CaltorSim::setting(const QString& noun) const
{
    QString v;
    runOnSimThread([&] { v = m_settings.value(noun); });
    return v;
}

// The value is copied on the simulator's thread into a local that starts zeroed or empty, so the
// caller holds a snapshot that later traffic does not change.
#define CALTORSIM_GETTER(type, name, member) \
    type CaltorSim::name() const             \
    {                                        \
        type v{};                            \
        runOnSimThread([&] { v = member; }); \
        return v;                            \
    }
CALTORSIM_GETTER(int, reboots, m_reboots)
CALTORSIM_GETTER(int, firmwareUpdates, m_firmwareUpdates)
CALTORSIM_GETTER(int, bootAttempts, m_attempts)
CALTORSIM_GETTER(int, aborts, m_aborts)
CALTORSIM_GETTER(QString, typedModuleAddress, m_moduleAddress)
CALTORSIM_GETTER(QString, typedServerAddress, m_serverAddress)
CALTORSIM_GETTER(QString, typedFileName, m_fileName)
CALTORSIM_GETTER(QByteArray, fetchedImage, m_image)
CALTORSIM_GETTER(bool, fetchFinished, m_fetched)
#undef CALTORSIM_GETTER

void CaltorSim::setBootAttemptsIgnored(int attempts)
{
    // With 2, the first two key sequences are counted but ignored and the third opens the menu. A
    // negative number keeps the menu shut.
    runOnSimThread([&] { m_ignoreAttempts = attempts; });
}

void CaltorSim::setSilentPrompt(const QByteArray& prompt)
{
    runOnSimThread([&] { m_silentPrompt = prompt; });
}

void CaltorSim::setAbortAnswered(bool answered)
{
    runOnSimThread([&] { m_abortAnswered = answered; });
}

void CaltorSim::setVanishOnCommand(const QString& line)
{
    // Compared with the whole line from "#" on, argument included; an empty string turns it off.
    runOnSimThread([&] { m_vanishOn = line; });
}

void CaltorSim::setFault(Fault fault)
{
    runOnSimThread([&] { m_fault = fault; });
}

void CaltorSim::setTftpServerPort(quint16 port)
{
    runOnSimThread([&] { m_tftpPort = port; });
}

// Drops the whole text when it contains the silenced prompt. The caller's state still moves on, so
// the dialogue continues unseen.
void CaltorSim::say(const QByteArray& text)
{
    if (!m_silentPrompt.isEmpty() && text.contains(m_silentPrompt))
        return;
    push(text);
}

void CaltorSim::handleBytes(const QByteArray& data)
{
    // Bytes are judged one by one because the state can change within a chunk: in "wbdg2" the
    // first four open the menu and the "2" already goes to typed().
    for (const char c : data) {
        if (m_state != State::Firmware || c == 0x03) {
            typed(c);
            continue;
        }
        // The boot loader listens for its keys while the module starts; the firmware ignores them.
        if (c == 'w' || c == 'b' || c == 'd' || c == 'g') {
            // Other bytes do not clear the collected keys, so the sequence may arrive spread over
            // several reads or with other characters between.
            m_keys.append(c);
            if (m_keys.endsWith("wbdg")) {
                m_keys.clear();
                ++m_attempts;
                if (m_ignoreAttempts >= 0 && m_attempts > m_ignoreAttempts) {
                    m_state = State::Menu;
                    // A half-received command must not be joined to what arrives after the menu is
                    // left.
                    m_line.clear();
                    say("\r\nNetwork module boot menu\r\n 1: Boot the kernel\r\n 2: Load a new image by TFTP\r\n"
                        " 3: Show settings\r\n10: Restart\r\nChoice: ");
                }
            }
            // Inside a line already begun these letters are also its text; outside one they are
            // boot keys and do not start a line.
            if (!m_line.isEmpty())
                m_line.append(c);
            continue;
        }
        m_line.append(c);
        const int end = m_line.indexOf(kTerminator);
        if (end < 0)
            continue;
        QByteArray line = m_line.left(end);
        m_line.remove(0, end + kTerminator.size());
        // Noise before the "#" is cut off, so "xx#HELP" runs as "#HELP". A line without "#" gets
        // no answer.
        const int hash = line.indexOf('#');
        if (hash >= 0)
            command(line.mid(hash));
    }
}

// The line is recorded before anything else, so commands() also lists unknown ones and the one the
// unit vanishes on.
void CaltorSim::command(const QByteArray& line)
{
    m_commands.append(QString::fromLatin1(line));
    if (!m_vanishOn.isEmpty() && line == m_vanishOn.toLatin1()) {
        schedule(0, [this] { disconnectAll(); });
        return;
    }
    const int blank = line.indexOf(' ');
    const QByteArray word = blank < 0 ? line : line.left(blank);
    const QByteArray argument = blank < 0 ? QByteArray() : line.mid(blank + 1);
    if (word == "#HELP") {
        reply("#HELP" + kTerminator
              + "#HELP #REBOOT #FIRMWARE_UPDATE #SET_RS232_BAUD #SET_IP_ADDRESS #SET_GATEWAY #SET_SUBNET" + kTerminator
              + ">");
    } else if (word == "#SET_RS232_BAUD") {
        // Text that is not a number becomes 0, which has no rate and so takes the error path too.
        const int code = argument.toInt();
        if (rateOf(code) == 0) {
            reply("ERROR" + kTerminator + ">");
            return;
        }
        reply("RS232_BAUD " + argument + kTerminator + ">");
        // The new rate applies once the answer is out.
        schedule(20, [this, code] {
            m_baudCode = code;
            setRequiredBaudRate(rateOf(code));
        });
    } else if (word == "#SET_IP_ADDRESS" || word == "#SET_GATEWAY" || word == "#SET_SUBNET") {
        // mid(5) removes "#SET_". The argument is stored and echoed as it came, without a check of
        // the address.
        m_settings[QString::fromLatin1(word.mid(5))] = QString::fromLatin1(argument);
        reply(word.mid(5) + ' ' + argument + kTerminator + ">");
    } else if (word == "#REBOOT") {
        ++m_reboots;
        // No ">" prompt follows, unlike the other answers. The state stays Firmware, where the
        // boot keys are heard.
        reply("REBOOTING" + kTerminator);
    } else if (word == "#FIRMWARE_UPDATE") {
        ++m_firmwareUpdates;
        reply("FIRMWARE UPDATE STARTED" + kTerminator + ">");
    } else {
        reply("UNKNOWN COMMAND" + kTerminator + ">");
    }
}

// Takes one character of the boot dialogue. Ctrl-C works in every state and returns to the
// firmware; other characters count only where the current state expects them.
void CaltorSim::typed(char c)
{
    if (c == 0x03) {
        ++m_aborts;
        // A killed client does not exit normally, so the finished handler stores no image.
        if (m_client)
            m_client->kill();
        m_state = State::Firmware;
        m_field.clear();
        if (m_abortAnswered)
            say("^C\r\nAborted.\r\nStarting kernel ...\r\n");
        return;
    }
    switch (m_state) {
    case State::Menu:
        if (c == '2') {
            m_state = State::Confirm;
            say("2\r\nWarning!! The image in flash will be replaced. Continue (Y/N)? ");
        }
        break;
    case State::Confirm:
        // Capitals only: "y" and "n" are ignored and the question stays open.
        if (c == 'Y') {
            m_state = State::ModuleAddress;
            say("Y\r\nInput module IP address (Ctrl-W to change) [192.168.1.254]: ");
        } else if (c == 'N') {
            m_state = State::Menu;
        }
        break;
    case State::ModuleAddress:
    case State::ServerAddress:
    case State::FileName:
        if (c == 0x17) {
            m_field.clear();
        } else if (c == '\n') {
            const QString text = QString::fromLatin1(m_field);
            m_field.clear();
            if (m_state == State::ModuleAddress) {
                m_moduleAddress = text;
                m_state = State::ServerAddress;
                say("\r\nInput server IP address (Ctrl-W to change) [192.168.1.1]: ");
            } else if (m_state == State::ServerAddress) {
                m_serverAddress = text;
                m_state = State::FileName;
                say("\r\nInput file name: ");
            } else {
                m_fileName = text;
                // Set before the fetch starts; from here typed() ignores everything but Ctrl-C.
                m_state = State::Fetching;
                startFetch();
            }
        } else if (c != '\r') {
            m_field.append(c);
        }
        break;
    default:
        break;
    }
}

void CaltorSim::startFetch()
{
    // No client is started and the state stays Fetching, so the dialogue hangs until Ctrl-C.
    if (m_fault == Fault::ArpTimeout) {
        say("\r\nTFTP from server " + m_serverAddress.toLatin1() + "\r\nArpTimeoutCheck\r\n");
        return;
    }
    say("\r\nTFTP from server " + m_serverAddress.toLatin1() + "; our IP address is " + m_moduleAddress.toLatin1()
        + "\r\nFilename '" + m_fileName.toLatin1() + "'.\r\n");
    if (m_fault == Fault::NotBlockOne || m_fault == Fault::NotBlockOneTwice)
        say("Received block 2 is not block 1, starting again\r\n");
    if (m_fault == Fault::NotBlockOneTwice)
        schedule(10000, [this] { say("Received block 3 is not block 1, starting again\r\n"); });
    // The complaint stands for a block that came first; the client's own request must not
    // overtake it on its way to the program, or the restart would meet a transfer well under way
    // that the tftp client cannot start again.
    if (m_fault == Fault::NotBlockOne || m_fault == Fault::NotBlockOneTwice)
        afterPeersHaveRead([this] { runTftpClient(); });
    else
        runTftpClient();
}

void CaltorSim::runTftpClient()
{
    QDir().mkpath(m_folder);
    const QString local = m_folder + QStringLiteral("/fetched.bin");
    // A file left by an earlier fetch must not pass for the result of this one.
    QFile::remove(local);
    // Deleting the previous client also drops its finished connection, so a late end of the old
    // run cannot report into the new one.
    delete m_client;
    m_client = startTftpClient(QStringLiteral("tftp"), m_serverAddress, m_tftpPort, m_fileName, local);
    QObject::connect(m_client, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     [this, local](int code, QProcess::ExitStatus status) {
                         QFile file(local);
                         // The file is opened only after a clean exit with code 0. On failure the
                         // state stays Fetching and m_image keeps its earlier content.
                         if (status != QProcess::NormalExit || code != 0 || !file.open(QIODevice::ReadOnly)) {
                             say("\r\nTFTP error: " + m_client->readAll() + "\r\n");
                             return;
                         }
                         // Image, flag and state are set before the text goes out, so whoever
                         // reads "Transfer done" finds them ready. With NoDone they are set just
                         // the same and only the text is held back.
                         m_image = file.readAll();
                         m_fetched = true;
                         m_state = State::Firmware;
                         if (m_fault != Fault::NoDone)
                             say("\r\nBytes transferred = " + QByteArray::number(m_image.size())
                                 + "\r\nTransfer done\r\nWriting flash ...\r\n");
                     });
}
