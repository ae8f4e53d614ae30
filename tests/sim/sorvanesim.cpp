/*
 * Plays the unit's side of the line: handleLine() echoes and answers text commands, and three of
 * them switch line mode off and begin a YMODEM transfer. While one runs, raw bytes reach
 * handleBytes(), which passes them to the firmware receiver, the EDID receiver or the EDID sender,
 * chosen by m_fwPhase and m_receiving. Each of them ends by turning line mode on again. The state
 * belongs to the simulator thread, so the public setters and getters go through runOnSimThread(),
 * except for the atomic transfer counter. Firmware timers carry the number of the transfer that
 * set them and do nothing once a newer one has begun.
 */
#include "sorvanesim.h"

namespace {

const char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// CRC-16 as YMODEM uses it: polynomial 0x1021, start value 0, highest bit first, no final XOR.
// "123456789" gives 0x31C3, and a block of zeros gives 0, so the empty closing block carries a
// zero CRC.
quint16 crc16(const QByteArray& data)
{
    quint16 crc = 0;
    for (char c : data) {
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// Two upper-case digits with a leading zero: 10 becomes "a", then "0a", then "0A".
QByteArray hexPair(quint8 b)
{
    return QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
}

} // namespace

SorvaneSim::SorvaneSim(int type)
    : m_type(type)
{
    setTerminator("\r");
    // The same values as "#fadefault" restores; a change here belongs there too.
    m_settings = {{"eq", 0}, {"de", 0}, {"cdr", 0}, {"mask", 0}, {"ddc", 1}};
    m_receiver.send = [this](const QByteArray& bytes) { reply(bytes); };
    // Runs however the receiver ended. The EDID is stored only when the file came through whole
    // (Done), while the transfer is counted and the command line restored either way.
    m_receiver.ended = [this] {
        if (m_receiver.state() == SimYmodemReceiver::State::Done)
            m_edids[m_receiveStore] = m_receiver.data();
        m_receiving = false;
        setLineMode(true);
        ++m_transfers;
    };
    // Stays null on the other types, so a command that uses the monitor must check for type 7
    // first.
    if (type == 7)
        m_monitor = std::make_unique<HDBaseTStream>(*this);
    SimYmodemReceiver::Script script;
    script.requestAfterEot = false;
    script.completionText = QByteArrayLiteral("\r\nDownload successfully\r\n>");
    m_receiver.setScript(script);
}

SorvaneSim::~SorvaneSim()
{
    // Stops the device here because the members that its handlers work on are destroyed as soon as
    // this body ends.
    stop();
}

QString SorvaneSim::description(int type)
{
    switch (type) {
    case 1: return QStringLiteral("DP-Sorvane Plus");
    case 2: return QStringLiteral("HDMI 1.4 Sorvane Booster");
    case 3: return QStringLiteral("HDMI-1.3-Sorvane");
    default: return QStringLiteral("LOMARET-R HDBaseT Receiver"); // as a Lomaret-R's USB port reads
    }
}

bool SorvaneSim::start(const QString& description)
{
    SerialPortEntry id;
    // The parameter hides the static function of the same name, hence the qualified call. The
    // result is kept for plugIn() and for "#rdstatus", which looks for "-R" in it.
    m_description = description.isEmpty() ? SorvaneSim::description(m_type) : description;
    id.portName = m_stableName;
    id.description = m_description;
    id.manufacturer = QStringLiteral("Velmo");
    id.vendorId = 0x0403;
    id.hasVendorId = true;
    id.productId = 0x6001;
    id.hasProductId = true;
    return startPty(id);
}

void SorvaneSim::setStablePortName(const QString& path)
{
    m_stableName = path;
}

void SorvaneSim::unplug()
{
    stop();
    // A firmware transfer cut off by the unplugging must not swallow the first command after
    // plugIn(). The EDIDs, the settings and the list of firmware files are kept.
    runOnSimThread([&] {
        m_fwPhase = Fw::Off;
        m_fwBuffer.clear();
        setLineMode(true);
    });
}

bool SorvaneSim::plugIn()
{
    return start(m_description);
}

void SorvaneSim::setFirmwareScripts(const QList<FirmwareScript>& scripts)
{
    // The list is never left empty: startFirmware() picks an entry by "size - 1", which has to be
    // a valid index.
    runOnSimThread([&] { m_fwScripts = scripts.isEmpty() ? QList<FirmwareScript>{FirmwareScript()} : scripts; });
}

QList<SorvaneSim::FirmwareFile> SorvaneSim::firmwareFiles() const
{
    QList<FirmwareFile> files;
    // The lambda writes to a local by reference, so these getters rely on runOnSimThread()
    // returning only after the lambda has run.
    runOnSimThread([&] { files = m_fwFiles; });
    return files;
}

bool SorvaneSim::monitoring() const
{
    bool running = false;
    runOnSimThread([&] { running = m_monitor && m_monitor->isRunning(); });
    return running;
}

int SorvaneSim::firmwareCancels() const
{
    int n = 0;
    runOnSimThread([&] { n = m_fwCancels; });
    return n;
}

void SorvaneSim::setVersion(const QString& version)
{
    runOnSimThread([&] { m_version = version; });
}

void SorvaneSim::setEdid(const QString& store, const QByteArray& edid)
{
    runOnSimThread([&] { m_edids[store] = edid; });
}

QByteArray SorvaneSim::edid(const QString& store) const
{
    QByteArray e;
    // value() gives an empty array for an unknown store and does not create it.
    runOnSimThread([&] { e = m_edids.value(store); });
    return e;
}

int SorvaneSim::setting(const QString& key) const
{
    int v = 0;
    runOnSimThread([&] { v = m_settings.value(key); });
    return v;
}

void SorvaneSim::setSetting(const QString& key, int value)
{
    runOnSimThread([&] { m_settings[key] = value; });
}

void SorvaneSim::setSendScript(const SendScript& script)
{
    runOnSimThread([&] { m_sendScript = script; });
}

void SorvaneSim::setReceiveScript(const SimYmodemReceiver::Script& script)
{
    runOnSimThread([&] { m_receiver.setScript(script); });
}

void SorvaneSim::setInvalidFor(const QByteArray& commandPrefix, int times)
{
    // Replaces what was left of an earlier count for the same prefix; 0 turns the refusals off.
    runOnSimThread([&] { m_invalid[commandPrefix] = times; });
}

int SorvaneSim::transfers() const
{
    // Atomic, so it is read without runOnSimThread(). It counts EDID sends that were acknowledged
    // to the end and every EDID reception that ended, even a failed one; firmware transfers are
    // not in it.
    return m_transfers;
}

// Adds the line end and the ">" prompt, which has no line end of its own. Use reply() for output
// that must not show a prompt.
void SorvaneSim::answer(const QByteArray& text)
{
    reply(text + "\r\n>");
}

QByteArray SorvaneSim::dump(const QByteArray& edid) const
{
    QByteArray out;
    if (m_type == 1) {
        for (int i = 0; i < 7; ++i)
            out += "EDID dump heading line " + QByteArray::number(i + 1) + "\r\n";
    }
    for (int offset = 0; offset < edid.size(); offset += 16) {
        QByteArray line;
        // The address is the offset as four hex digits: the second line, offset 16, starts
        // "0010:". As the line is then not empty, a space also comes before its first byte, which
        // the other types do not have.
        if (m_type == 1)
            line = hexPair(quint8(offset >> 8)) + hexPair(quint8(offset)) + ":";
        for (int i = offset; i < offset + 16 && i < edid.size(); ++i)
            line += (line.isEmpty() ? "" : " ") + hexPair(quint8(edid.at(i)));
        out += line + "\r\n";
    }
    return out;
}

bool SorvaneSim::handleLine(const QByteArray& line)
{
    reply(line + "\r\n"); // the echo
    // A scripted refusal uses up one count and returns before the command is looked at, so the
    // command changes nothing.
    for (auto it = m_invalid.begin(); it != m_invalid.end(); ++it) {
        if (line.startsWith(it.key()) && it.value() > 0) {
            --it.value();
            answer("Invalid command");
            return true;
        }
    }
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray command = words.value(0);
    const bool hasArg = words.size() > 1;
    // A missing or non-numeric argument reads as 0, which the bank checks below refuse because
    // banks start at 1. Commands that must tell a missing argument from 0 look at hasArg.
    const int arg = words.value(1).toInt();
    auto set = [&](const char* key, int low, int high) {
        // Outside low..high, or without an argument, the stored value stays as it was.
        if (!hasArg || arg < low || arg > high)
            return answer("Invalid value");
        m_settings[key] = arg;
        answer("OK");
    };
    const int banks = m_type == 1 ? 7 : 6;

    if (command == "#show_ver_data") {
        answer("Velmo EDID Sorvane\r\nRelease version: " + m_version.toLatin1() + "\r\nBuild date 2024");
    } else if (command == "#v2kver" && m_type == 7) {
        answer("3.4 build 7");
    } else if (command == "#rdstatus" && m_type == 7 && arg == 1) {
        // Copied into the lambda because the stream calls it long after this line has been
        // handled. Every cycle gets the same contents. No prompt is sent for this command or for
        // "a".
        const bool receiver = m_description.contains(QLatin1String("-R"));
        m_monitor->start(
            [receiver](int) {
                HDBaseTCycle cycle;
                cycle.receiver = receiver;
                return cycle;
            },
            1000, HDBaseTStream::Chunking::LinePerWrite);
    } else if (command == "a" && m_type == 7) {
        m_monitor->stop();
    } else if (command == "#ddcmode" && m_type != 1) {
        // The comma runs set() for its answer and then returns true; without an argument the
        // command falls through to report the present mode.
        if (hasArg)
            return set("ddc", 1, 3), true;
        const int ddc = m_settings.value("ddc");
        answer(ddc == 1 ? "DDC mode: Local HDCP Enable" : ddc == 2 ? "DDC mode: Local HDCP Disable" : "DDC mode: Pass Through");
    } else if (command == "#eqstat" && m_type == 2) {
        answer("EQ level " + QByteArray::number(m_settings.value("eq")) + ",\r\nCDR " + (m_settings.value("cdr") ? "on" : "off")
               + "\r\nDE level " + QByteArray::number(m_settings.value("de")) + ",");
    } else if (command == "#eq" && m_type == 2) {
        set("eq", 0, 7);
    } else if (command == "#de" && m_type == 2) {
        set("de", 0, 3);
    } else if (command == "#cdr" && m_type == 2) {
        set("cdr", 0, 1);
    } else if (command == "#maskout" && m_type == 2) {
        if (hasArg)
            return set("mask", 0, 1), true;
        answer(m_settings.value("mask") ? "Video output masked" : "Video output activated");
    } else if (command == "#vstat" && m_type == 2) {
        answer("Input: 1920x1080p60\r\nOutput: active");
    } else if (command == "#fadefault") {
        m_settings = {{"eq", 0}, {"de", 0}, {"cdr", 0}, {"mask", 0}, {"ddc", 1}};
        answer("Factory defaults set");
    } else if (command == "#prloedid" || command == "#prdsedid" || command == "#prbaedid") {
        QString store = command == "#prloedid" ? "LOCAL" : command == "#prdsedid" ? "DS" : QString("BANK %1").arg(arg);
        if (command == "#prbaedid" && (arg < 1 || arg > banks))
            return answer("Invalid bank"), true;
        const QByteArray edid = m_edids.value(store);
        if (edid.isEmpty())
            answer(store == "DS" ? "Sink not detected" : "EDID empty");
        else
            answer(dump(edid));
    } else if (command == "#ediddstolo" || command == "#ediddstoba" || command == "#edidbatolo"
               || command == "#ediddetolo") {
        // Picks source and destination first, then copies in one place. "#ediddstoba 3" copies DS
        // to BANK 3, and "#ediddetolo" without a number takes DEFAULT 1.
        QString from, to = QStringLiteral("LOCAL");
        if (command == "#ediddstolo") {
            from = "DS";
        } else if (command == "#ediddstoba") {
            from = "DS";
            to = QString("BANK %1").arg(arg);
            if (arg < 1 || arg > banks)
                return answer("Invalid bank"), true;
        } else if (command == "#edidbatolo") {
            from = QString("BANK %1").arg(arg);
            if (arg < 1 || arg > banks)
                return answer("Invalid bank"), true;
        } else {
            from = QString("DEFAULT %1").arg(hasArg ? arg : 1);
        }
        // Also catches a DEFAULT number that was never set. The destination keeps its old EDID.
        if (m_edids.value(from).isEmpty())
            return answer("Source EDID empty"), true;
        m_edids[to] = m_edids.value(from);
        answer("EDID copied");
    } else if (command == "#saveloedid") {
        // Works on a copy, so a setEdid() during the transfer does not mix two EDIDs. A 256-byte
        // EDID goes out as two 128-byte blocks.
        m_file = m_edids.value("LOCAL");
        m_blockSize = m_file.size() >= 1024 ? 1024 : 128;
        m_block = 0;
        // The scripted faults strike once per transfer, so both marks start afresh.
        m_duplicated = m_corrupted = false;
        m_send = Send::WaitC0;
        // The receiver's "C", ACK and NAK come without a "\r", so they have to arrive as raw bytes
        // in sendFeed().
        setLineMode(false);
        reply("W");
    } else if (command == "#loedidtolo" || command == "#loedidtoba") {
        if (command == "#loedidtoba" && (arg < 1 || arg > banks))
            return answer("Invalid bank"), true;
        // Named now because the receiver's ended callback stores the file under it after this
        // command is over.
        m_receiveStore = command == "#loedidtolo" ? QStringLiteral("LOCAL") : QString("BANK %1").arg(arg);
        m_receiving = true;
        setLineMode(false);
        m_receiver.start();
    } else if (command == "#fw_upgrade") {
        startFirmware();
    } else {
        answer("Invalid command");
    }
    return true;
}

// Builds start byte, number, complement, payload and CRC, high byte first. Up to 128 bytes of data
// make a 133-byte SOH frame, more a 1029-byte STX frame; data must not exceed 1024 bytes. The CRC
// covers the padding too, which is zeros for block 0 and 0x1A otherwise.
QByteArray SorvaneSim::frame(quint8 number, const QByteArray& data, bool corrupt) const
{
    const int size = data.size() > 128 ? 1024 : 128;
    QByteArray padded = data;
    padded.append(QByteArray(size - data.size(), number == 0 ? '\0' : char(0x1A)));
    QByteArray f;
    f.append(size == 1024 ? STX : SOH);
    f.append(char(number));
    f.append(char(0xFF - number));
    f.append(padded);
    quint16 crc = crc16(padded);
    if (corrupt)
        crc ^= 0x5A5A;
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

// Sends block m_block, counted from 1, or EOT once the file is used up. With 256 bytes in 128-byte
// blocks, block 3 has offset 256 and so becomes EOT. A NAK calls this again with the same number.
void SorvaneSim::sendBlock()
{
    if (m_sendScript.silentAfterBlock >= 0 && m_block > m_sendScript.silentAfterBlock) {
        m_send = Send::Off; // gone quiet, stays in its transfer
        return;
    }
    const int offset = (m_block - 1) * m_blockSize;
    if (offset >= m_file.size()) {
        m_send = Send::WaitAckEot;
        reply(QByteArray(1, EOT));
        return;
    }
    // m_corrupted remembers the damage, so the resend after the NAK carries the right CRC.
    const bool corrupt = m_block == m_sendScript.corruptBlock && !m_corrupted;
    m_corrupted = m_corrupted || corrupt;
    QByteArray data = m_file.mid(offset, m_blockSize);
    // frame() chooses the block size from the data length, so a short tail is raised to 129 bytes
    // to get STX. For a 1100-byte file the last 76 bytes get 53 of 0x1A here and frame() fills the
    // rest.
    if (m_blockSize == 1024 && data.size() <= 128)
        data.append(QByteArray(129 - data.size(), char(0x1A))); // keep it a 1K block
    reply(frame(quint8(m_block), data, corrupt));
    if (m_block == m_sendScript.duplicateBlock && !m_duplicated) {
        m_duplicated = true;
        reply(frame(quint8(m_block), data));
    }
    m_send = Send::WaitAckBlock;
}

void SorvaneSim::handleBytes(const QByteArray& data)
{
    // Firmware comes first. Whatever is not for a receiver goes to sendFeed(), even after the
    // sender has gone quiet, so a CAN can still bring back the command line.
    if (m_fwPhase != Fw::Off) {
        feedFirmware(data);
        return;
    }
    if (m_receiving) {
        m_receiver.feed(data);
        return;
    }
    sendFeed(data);
}

// Takes one byte at a time, because an ACK and the "C" after it may come together or in separate
// reads. A byte that the current state does not expect is dropped.
void SorvaneSim::sendFeed(const QByteArray& data)
{
    for (int i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == CAN) { // the receiver gave up: back to the command line
            m_send = Send::Off;
            setLineMode(true);
            // One CAN is enough here. The rest of the run is skipped, and what follows is given
            // back as command-line input.
            while (i < data.size() && data.at(i) == CAN)
                ++i;
            giveBack(data.mid(i));
            return;
        }
        switch (m_send) {
        case Send::Off: break;
        case Send::WaitC0:
            if (c == 'C') {
                QByteArray header = "edid.bin";
                // Appended separately, since a NUL inside the literal would end it.
                header.append('\0');
                header.append(m_sendScript.sizeText.isEmpty() ? QByteArray::number(m_file.size()) : m_sendScript.sizeText);
                header.append('\0');
                reply(frame(0, header));
                m_send = Send::WaitAck0;
            }
            break;
        case Send::WaitAck0:
            if (c == ACK)
                m_send = Send::WaitC1;
            break;
        case Send::WaitC1:
            if (c == 'C') {
                m_block = 1;
                sendBlock();
            }
            break;
        case Send::WaitAckBlock:
            if (c == ACK) {
                ++m_block;
                sendBlock();
            } else if (c == NAK) {
                // The number is not advanced, so the same block goes out again.
                sendBlock();
            }
            break;
        case Send::WaitAckEot:
            if (c == ACK)
                m_send = Send::WaitEnding;
            else if (c == NAK)
                reply(QByteArray(1, EOT));
            break;
        case Send::WaitEnding:
            if (c == 'C') {
                reply(m_sendScript.finalEot ? QByteArray(1, EOT) : frame(0, QByteArray()));
                m_send = Send::WaitAckEnding;
            }
            break;
        case Send::WaitAckEnding:
            if (c == ACK)
                finishTransfer();
            break;
        }
    }
}

void SorvaneSim::finishTransfer()
{
    m_send = Send::Off;
    setLineMode(true);
    ++m_transfers;
}

// ---- Firmware receiver ----------------------------------------------------------------------

void SorvaneSim::startFirmware()
{
    // Indexed by the uploads so far: with two scripts, the third command gets min(2, 1) = 1, the
    // last one. It is a copy, so firmwareFault() can count down its NAKs without changing the
    // script for later uploads.
    m_fw = m_fwScripts.value(qMin(m_fwFiles.size(), m_fwScripts.size() - 1));
    // The list's new length also serves as this transfer's number in the timers below.
    m_fwFiles.append(FirmwareFile());
    m_fwPhase = Fw::Header;
    m_fwGone = false;
    m_fwBuffer.clear();
    m_fwBlocks = 0;
    setLineMode(false);
    reply(m_fw.greeting);
    if (m_fw.request)
        askForHeader(0);
}

void SorvaneSim::askForHeader(int asked)
{
    // Ends the asking as soon as block 0 has been taken. By default "C" goes out at once and then
    // every 2 seconds, ten times in all.
    if (m_fwPhase != Fw::Header || m_fwGone || asked >= m_fw.requestRepeats)
        return;
    push("C");
    const int transfer = m_fwFiles.size();
    schedule(m_fw.requestIntervalMs, [this, asked, transfer] {
        if (m_fwFiles.size() == transfer)
            askForHeader(asked + 1);
    });
}

// Applies the script's fault for this key; true means the caller must not process the frame or EOT
// any further. Silence and vanishing come before cancel and NAK.
bool SorvaneSim::firmwareFault(int key)
{
    if (key == m_fw.silentAt)
        m_fwGone = true;
    if (key == m_fw.vanishAt) {
        // Set at once, so nothing more is answered even before the scheduled disconnect runs.
        m_fwGone = true;
        schedule(0, [this] { disconnectAll(); });
    }
    if (m_fwGone)
        return true;
    if (key == m_fw.cancelAt) {
        reply(QByteArray(2, CAN));
        endFirmware();
        return true;
    }
    // With nak[3] = 2 the third data block is refused twice and taken the third time. These
    // refusals raise naks but add no entry to errors.
    auto it = m_fw.nak.find(key);
    if (it != m_fw.nak.end() && it.value() > 0) {
        --it.value();
        ++m_fwFiles.last().naks;
        reply(QByteArray(1, NAK));
        return true;
    }
    return false;
}

void SorvaneSim::endFirmware()
{
    m_fwPhase = Fw::Off;
    m_fwBuffer.clear();
    setLineMode(true);
}

// Collects bytes until an EOT, a CAN pair or a whole frame is there. An incomplete piece stays in
// m_fwBuffer for the next call.
void SorvaneSim::feedFirmware(const QByteArray& data)
{
    m_fwBuffer.append(data);
    while (!m_fwBuffer.isEmpty() && m_fwPhase != Fw::Off) {
        if (m_fwGone) {
            m_fwBuffer.clear();
            return;
        }
        const char start = m_fwBuffer.at(0);
        if (start == CAN) {
            // A single CAN waits for its partner. If another byte follows instead, the CAN is
            // dropped below as noise.
            if (m_fwBuffer.size() < 2)
                return;
            if (m_fwBuffer.at(1) == CAN) {
                ++m_fwCancels;
                int rest = 2;
                while (rest < m_fwBuffer.size() && m_fwBuffer.at(rest) == CAN)
                    ++rest;
                // Copied before endFirmware(), which clears the buffer.
                const QByteArray after = m_fwBuffer.mid(rest);
                endFirmware();
                giveBack(after);
                return;
            }
        }
        if (start == EOT) {
            m_fwBuffer.remove(0, 1);
            if (m_fwPhase == Fw::Header) {
                m_fwFiles.last().errors << QStringLiteral("EOT before block 0");
                continue;
            }
            if (m_fwPhase == Fw::Closing) { // our ACK went missing
                reply(QByteArray(1, ACK));
                continue;
            }
            if (firmwareFault(Eot))
                continue;
            m_fwPhase = Fw::Closing;
            reply(QByteArray(1, ACK) + (m_fw.requestAfterEot ? QByteArray("C") : QByteArray()));
            continue;
        }
        // Drops one byte and looks again, so the receiver finds the next frame start after stray
        // bytes.
        if (start != SOH && start != STX) {
            m_fwBuffer.remove(0, 1);
            continue;
        }
        const int length = (start == STX ? 1024 : 128) + 5;
        if (m_fwBuffer.size() < length)
            return;
        const QByteArray frame = m_fwBuffer.left(length);
        // Taken out before the frame is handled, as the handling may end the transfer and clear
        // the buffer.
        m_fwBuffer.remove(0, length);
        firmwareFrame(frame);
    }
}

void SorvaneSim::firmwareFrame(const QByteArray& frame)
{
    FirmwareFile& file = m_fwFiles.last();
    const int size = frame.size() - 5;
    const quint8 number = quint8(frame.at(1));
    const QByteArray payload = frame.mid(3, size);
    const quint16 crc = quint16(quint8(frame.at(size + 3)) << 8 | quint8(frame.at(size + 4)));
    // For frames that are really wrong: notes the reason and asks for the frame again. The phase
    // and the block count do not move.
    auto refuse = [&](const QString& why) {
        file.errors << why;
        ++file.naks;
        reply(QByteArray(1, NAK));
    };
    if (quint8(frame.at(2)) != quint8(0xFF - number))
        return refuse(QStringLiteral("block %1: complement").arg(number));
    if (crc != crc16(payload))
        return refuse(QStringLiteral("block %1: CRC").arg(number));

    switch (m_fwPhase) {
    case Fw::Header: {
        if (number != 0 || size != 128)
            return refuse(QStringLiteral("block 0 expected"));
        // Checked only after the frame proved valid, so a damaged frame does not use up a scripted
        // fault.
        if (firmwareFault(0))
            return;
        // For "fw.bin", NUL, "1234", NUL, nul is 6 and end is 11, so the size is the 4 characters
        // from 7.
        const int nul = payload.indexOf('\0');
        const int end = payload.indexOf('\0', nul + 1);
        bool ok = false;
        file.name = QString::fromUtf8(payload.left(nul));
        file.size = payload.mid(nul + 1, end - nul - 1).toLongLong(&ok);
        // A bad header is only recorded; the transfer still goes on with ACK.
        if (nul <= 0 || end < 0 || !ok)
            file.errors << QStringLiteral("block 0: name or size unreadable");
        else if (payload.mid(end).count('\0') != payload.size() - end)
            file.errors << QStringLiteral("block 0: not zeros after the size");
        m_fwPhase = Fw::Data;
        reply(QByteArray(1, ACK) + (m_fw.requestAfterHeader ? QByteArray("C") : QByteArray()));
        return;
    }
    case Fw::Data:
        if (size != 1024)
            return refuse(QStringLiteral("block %1: not a 1024-byte block").arg(number));
        // The number on the wire is one byte, so the count is cut to match: block 256 arrives as
        // 0. A repeat is acknowledged again but not stored twice.
        if (number == quint8(m_fwBlocks)) {
            ++file.repeats;
            reply(QByteArray(1, ACK));
            return;
        }
        if (number != quint8(m_fwBlocks + 1))
            return refuse(QStringLiteral("block %1 where %2 was due").arg(number).arg(quint8(m_fwBlocks + 1)));
        // The fault key is the full count, not the wrapped number, so faults beyond block 255 can
        // be scripted.
        if (firmwareFault(m_fwBlocks + 1))
            return;
        ++m_fwBlocks;
        file.data.append(payload);
        reply(QByteArray(1, ACK));
        return;
    case Fw::Closing:
        if (number != 0 || size != 128 || payload.count('\0') != 128)
            return refuse(QStringLiteral("empty block 0 expected"));
        if (firmwareFault(Closing))
            return;
        // Size 1500 needs two blocks, 2048 bytes; the surplus of 548 is below 1024 and must be all
        // 0x1A. A mismatch is recorded, and the file still counts as complete.
        if (file.data.size() < file.size)
            file.errors << QStringLiteral("%1 bytes of %2 came").arg(file.data.size()).arg(file.size);
        else if (file.data.size() - file.size >= 1024)
            file.errors << QStringLiteral("a block past the size");
        else if (file.data.mid(int(file.size)).count(char(0x1A)) != file.data.size() - file.size)
            file.errors << QStringLiteral("the last block not padded with 0x1A");
        file.data.truncate(int(file.size));
        file.complete = true;
        if (m_fw.ackClosing)
            reply(QByteArray(1, ACK));
        // The command line is back before the programming lines start, so a command can be
        // answered between them.
        endFirmware();
        programmingOutput(0);
        return;
    case Fw::Off: return;
    }
}

// Each call sets one timer, which prints a line and calls for the next. By default the lines come
// after 500 and 1000 ms and the restart text after 1500. A negative count goes on until another
// "#fw_upgrade" changes the number of files.
void SorvaneSim::programmingOutput(int line)
{
    const int transfer = m_fwFiles.size();
    if (m_fw.progressLines < 0 || line < m_fw.progressLines) {
        schedule(m_fw.progressIntervalMs, [this, line, transfer] {
            if (m_fwFiles.size() != transfer)
                return;
            push(m_fw.progressLine);
            programmingOutput(line + 1);
        });
        return;
    }
    if (m_fw.restartText.isEmpty())
        return;
    if (m_fw.restartCharGapMs <= 0) {
        schedule(m_fw.progressIntervalMs, [this, transfer] {
            if (m_fwFiles.size() == transfer)
                push(m_fw.restartText);
        });
        return;
    }
    pushRestart(0);
}

// Prints one character per timer, so the text arrives in pieces; the first comes one gap after the
// call. It stops at the end of the text or when a new upload begins.
void SorvaneSim::pushRestart(int from)
{
    if (from >= m_fw.restartText.size())
        return;
    const int transfer = m_fwFiles.size();
    schedule(m_fw.restartCharGapMs, [this, from, transfer] {
        if (m_fwFiles.size() != transfer)
            return;
        push(m_fw.restartText.mid(from, 1));
        pushRestart(from + 1);
    });
}
