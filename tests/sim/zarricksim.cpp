/*
 * Plays a unit that answers text commands about EDID modes, locks and stored EDIDs, with a few
 * deliberate failures for tests. A received line goes through handleLine() to respond(), which
 * picks a handler by the first word, and answer() adds the prompt and sends the text. An accepted
 * upload command changes the path: handleBytes() then collects raw digits until finishUpload()
 * stores or drops them and returns to lines. The unit's changeable state belongs to the simulator
 * thread, so the test accessors reach it through runOnSimThread().
 */
#include "zarricksim.h"
#include "simedid.h"

#include <QStringList>

#include <cctype>

// Written from the command protocol alone, sharing nothing with the program's controller code.

namespace {

// Takes decimal text between lo and hi, both included. *value is written only on success, so a
// caller's default survives a refusal.
bool readNumber(const QString& text, int lo, int hi, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

const QString Wrong = QStringLiteral("WRONG_PARAMETER");

} // namespace

ZarrickSim::ZarrickSim(Model model)
    : m_model(model)
{
    setTerminator("\n\r");
    for (int input = 1; input <= inputCount(); ++input) {
        // Neither starting mode is the custom mode (4 or 8), so an upload is refused until the
        // mode is changed.
        m_modes[input] = m_model == Model::Zarrick ? 2 : 1;
        m_locks[input] = false;
    }
    // No CUSTOM slot is filled here: reading one gives "NO USER" until an upload or setEdid()
    // stores something.
    if (m_model == Model::Zarrick) {
        for (int n = 1; n <= 2; ++n)
            m_edids[QStringLiteral("INTERNAL %1").arg(n)] = sampleEdid(n);
        m_edids["EXTERNAL"] = sampleEdid(40);
    } else {
        for (int n = 1; n <= 3; ++n)
            m_edids[QStringLiteral("INTERNAL %1").arg(n)] = sampleEdid(n);
        for (int out = 1; out <= 4; ++out)
            m_edids[QStringLiteral("EXTERNAL %1").arg(out)] = sampleEdid(40 + out);
    }
}

ZarrickSim::~ZarrickSim()
{
    // Called here because the base destructor runs too late: by then this class's members and
    // overrides are gone, and the simulator thread might still use them.
    stop();
}

QString ZarrickSim::modelName(Model model)
{
    return model == Model::Zarrick ? QStringLiteral("Zarrick") : QStringLiteral("Cavrosh");
}

bool ZarrickSim::start(quint16 port)
{
    return startTcp(port);
}

QByteArray ZarrickSim::sampleEdid(int seed)
{
    return simSampleEdid(seed);
}

// ---- Test access ----------------------------------------------------------------------------

int ZarrickSim::edidMode(int input) const
{
    int mode = 0;
    // The lambda writes to a local by reference, so this relies on runOnSimThread() returning only
    // after the lambda has run. value() gives 0 for an input that has no entry and does not add
    // one.
    runOnSimThread([&] { mode = m_modes.value(input); });
    return mode;
}

void ZarrickSim::setEdidMode(int input, int mode)
{
    // Stored without a range check or a look at the lock, so a test can set up states that the
    // commands would refuse.
    runOnSimThread([&] { m_modes[input] = mode; });
}

bool ZarrickSim::edidLocked(int input) const
{
    bool locked = false;
    runOnSimThread([&] { locked = m_locks.value(input); });
    return locked;
}

void ZarrickSim::setEdidLocked(int input, bool locked)
{
    runOnSimThread([&] { m_locks[input] = locked; });
}

QString ZarrickSim::firmwareVersion() const
{
    QString v;
    runOnSimThread([&] { v = m_version; });
    return v;
}

void ZarrickSim::setFirmwareVersion(const QString& version)
{
    runOnSimThread([&] { m_version = version; });
}

void ZarrickSim::setEdid(const QString& slot, const QByteArray& bytes)
{
    runOnSimThread([&] {
        // An absent slot and an empty one look the same to readers, since value() returns empty
        // bytes for both.
        if (bytes.isEmpty())
            m_edids.remove(slot);
        else
            m_edids[slot] = bytes;
    });
}

QByteArray ZarrickSim::edid(const QString& slot) const
{
    QByteArray copy;
    runOnSimThread([&] { copy = m_edids.value(slot); });
    return copy;
}

void ZarrickSim::setEdidHeadings(bool headings)
{
    runOnSimThread([&] { m_edidHeadings = headings; });
}

void ZarrickSim::setReplySegments(const QList<int>& sizes, int gapMs)
{
    runOnSimThread([&] {
        m_segments.clear();
        for (int size : sizes) {
            // Only positive sizes are kept: a zero would send an empty piece, and a negative one
            // would move the offset in answer() backwards.
            if (size > 0)
                m_segments.append(size);
        }
        m_segmentGapMs = gapMs;
    });
}

// ---- The unit -------------------------------------------------------------------------------

QString ZarrickSim::respondEdid(const QString& noun, const QStringList& args) const
{
    if (args.size() > 1)
        return Wrong;
    // Builds the key used in m_edids: noun "INTERNAL_EDID" with argument "2" becomes "INTERNAL 2".
    QString slot = noun.left(noun.size() - int(qstrlen("_EDID")));
    if (!args.isEmpty())
        slot += ' ' + args.at(0);
    // Bare "INTERNAL" is let through so that a missing number ends as WRONG_PARAMETER; an unknown
    // noun is WRONG_COMMAND.
    if (slot != QLatin1String("INTERNAL") && !slot.startsWith(QLatin1String("INTERNAL "))
        && !slot.startsWith(QLatin1String("EXTERNAL")) && !slot.startsWith(QLatin1String("CUSTOM")))
        return QStringLiteral("WRONG_COMMAND");
    const QByteArray bytes = m_edids.value(slot);
    if (!bytes.isEmpty() && m_edidHeadings) {
        // "Internal EDID 1:", "External EDID:", "Custom EDID 2:", then the digits in lines of 32.
        const QStringList parts = slot.split(' ');
        QString text = parts.at(0).left(1) + parts.at(0).mid(1).toLower() + QStringLiteral(" EDID");
        if (parts.size() > 1)
            text += ' ' + parts.at(1);
        text += ':';
        const QString hex = QString::fromLatin1(bytes.toHex().toUpper());
        // A 128-byte EDID has 256 digits and so gives 8 lines. The line end goes before each line,
        // because answer() adds the final one.
        for (int at = 0; at < hex.size(); at += 32)
            text += QStringLiteral("\n\r") + hex.mid(at, 32);
        return text;
    }
    if (!bytes.isEmpty())
        return QString::fromLatin1(bytes.toHex().toUpper());
    // Tells a valid but empty custom slot from a bad one: on a Zarrick "CUSTOM 2" gives "NO USER"
    // and "CUSTOM 5" WRONG_PARAMETER, while a Cavrosh takes no number at all.
    const bool customSlot = m_model == Model::Zarrick
        ? slot.startsWith(QLatin1String("CUSTOM ")) && QStringList {"1", "2", "3", "4"}.contains(args.value(0))
        : slot == QLatin1String("CUSTOM");
    return customSlot ? QStringLiteral("NO USER") : Wrong;
}

QString ZarrickSim::respondZarrick(const QString& word, const QStringList& args)
{
    int input = 0;
    int value = 0;
    if (word == QLatin1String("#GET_EDID_MODE")) {
        // Input 0 is compared as text and exists only for the two queries; the SET commands below
        // start at 1 and refuse it.
        if (args == QStringList {QStringLiteral("0")})
            return QStringLiteral("EDID_MODE ALL %1 %2 %3 %4")
                .arg(m_modes.value(1)).arg(m_modes.value(2)).arg(m_modes.value(3)).arg(m_modes.value(4));
        if (args.size() != 1 || !readNumber(args.at(0), 1, 4, &input))
            return Wrong;
        return QStringLiteral("INPUT %1 EDID_MODE %2").arg(input).arg(m_modes.value(input));
    }
    if (word == QLatin1String("#SET_EDID_MODE")) {
        if (args.size() != 2 || !readNumber(args.at(0), 1, 4, &input) || !readNumber(args.at(1), 1, 4, &value))
            return Wrong;
        // The lock does not stop a mode change; among the commands, only the upload checks it.
        m_modes[input] = value;
        return QStringLiteral("INPUT %1 EDID_MODE SET %2").arg(input).arg(value);
    }
    if (word == QLatin1String("#GET_EDID_LOCK")) {
        if (args == QStringList {QStringLiteral("0")})
            return QStringLiteral("EDID_LOCK ALL %1 %2 %3 %4")
                .arg(int(m_locks.value(1))).arg(int(m_locks.value(2))).arg(int(m_locks.value(3)))
                .arg(int(m_locks.value(4)));
        if (args.size() != 1 || !readNumber(args.at(0), 1, 4, &input))
            return Wrong;
        return QStringLiteral("INPUT %1 EDID_LOCK %2").arg(input).arg(m_locks.value(input) ? 1 : 0);
    }
    if (word == QLatin1String("#SET_EDID_LOCK")) {
        if (args.size() != 2 || !readNumber(args.at(0), 1, 4, &input) || !readNumber(args.at(1), 0, 1, &value))
            return Wrong;
        m_locks[input] = value == 1;
        return QStringLiteral("INPUT %1 EDID_LOCK SET %2").arg(input).arg(value);
    }
    // With extra words this does not match and falls through to WRONG_COMMAND, unlike the commands
    // above, which answer WRONG_PARAMETER.
    if (word == QLatin1String("#GET_FIRMWARE_VERSION") && args.isEmpty())
        return QStringLiteral("FIRMWARE VERSION IS ") + m_version;
    return QStringLiteral("WRONG_COMMAND");
}

// The single mode and lock live under key 1, the default input of the test accessors. An input
// number counts as a surplus argument, so "#GET_EDID_MODE 1" is refused.
QString ZarrickSim::respondCavrosh(const QString& word, const QStringList& args)
{
    int value = 0;
    if (word == QLatin1String("#GET_EDID_MODE")) {
        if (!args.isEmpty())
            return Wrong;
        return QStringLiteral("EDID_MODE IS %1").arg(m_modes.value(1));
    }
    if (word == QLatin1String("#SET_EDID_MODE")) {
        if (args.size() != 1 || !readNumber(args.at(0), 1, 8, &value))
            return Wrong;
        m_modes[1] = value;
        return QStringLiteral("EDID_MODE SET TO %1").arg(value);
    }
    if (word == QLatin1String("#GET_EDID_LOCK")) {
        if (!args.isEmpty())
            return Wrong;
        return QStringLiteral("EDID_LOCK IS %1").arg(m_locks.value(1) ? 1 : 0);
    }
    if (word == QLatin1String("#SET_EDID_LOCK")) {
        if (args.size() != 1 || !readNumber(args.at(0), 0, 1, &value))
            return Wrong;
        m_locks[1] = value == 1;
        return QStringLiteral("EDID_LOCK SET TO %1").arg(value);
    }
    if (word == QLatin1String("#GET_FIRMWARE_VERSION") && args.isEmpty())
        return QStringLiteral("CAVROSH FIRMWARE VERSION IS ") + m_version;
    return QStringLiteral("WRONG_COMMAND");
}

QString ZarrickSim::respond(const QString& line)
{
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    const QString word = words.value(0);
    const QStringList args = words.mid(1);
    // "#GET_CUSTOM_EDID 2" is passed on as "CUSTOM_EDID" with argument "2". "#GET_EDID_MODE" does
    // not end in "_EDID" and goes to the model's handler, as does an empty line, which ends as
    // WRONG_COMMAND.
    if (word.startsWith(QLatin1String("#GET_")) && word.endsWith(QLatin1String("_EDID")))
        return respondEdid(word.mid(5), args);
    if (word == QLatin1String("#SEND_CUSTOM_EDID"))
        return respondUpload(args);
    return m_model == Model::Zarrick ? respondZarrick(word, args) : respondCavrosh(word, args);
}

// ---- Custom-EDID upload ---------------------------------------------------------------------

QByteArray ZarrickSim::lastUploadText() const
{
    QByteArray copy;
    runOnSimThread([&] { copy = m_lastUploadText; });
    return copy;
}

void ZarrickSim::setUploadFailure(bool failing)
{
    runOnSimThread([&] { m_uploadFailure = failing; });
}

// Ready for the data when the addressed input takes a custom EDID: custom mode, unlocked.
QString ZarrickSim::respondUpload(const QStringList& args)
{
    int input = 1;
    if (m_model == Model::Zarrick) {
        if (args.size() != 1 || !readNumber(args.at(0), 1, 4, &input))
            return Wrong;
    } else if (!args.isEmpty()) {
        return Wrong;
    }
    const int customMode = m_model == Model::Zarrick ? 4 : 8;
    if (m_modes.value(input) != customMode || m_locks.value(input))
        return Wrong;
    // A non-empty slot is the mark that an upload is under way; handleBytes() and the timer below
    // both test it.
    m_uploadSlot = m_model == Model::Zarrick ? QStringLiteral("CUSTOM %1").arg(input) : QStringLiteral("CUSTOM");
    m_uploadText.clear();
    // The digits come with no line end, so line splitting has to be off before they arrive.
    setLineMode(false);
    const quint64 number = ++m_uploadNumber;
    // Set once on acceptance; arriving digits do not restart it. The number keeps an old timer
    // from ending a later upload: if upload 1 is done and upload 2 is running, timer 1 finds 1
    // against 2 and does nothing.
    schedule(2000, [this, number] {
        if (number == m_uploadNumber && !m_uploadSlot.isEmpty())
            finishUpload(false);
    });
    return QStringLiteral("SEND_CUSTOM_EDID READY");
}

void ZarrickSim::handleBytes(const QByteArray& data)
{
    if (m_uploadSlot.isEmpty()) {
        SimDevice::handleBytes(data);
        return;
    }
    for (char c : data) {
        // Any other character, a line end included, fails the upload, and the rest of this data is
        // dropped. The cast matters because isxdigit() is undefined for negative char values.
        if (!isxdigit(uchar(c))) {
            finishUpload(false);
            return;
        }
        m_uploadText.append(c);
    }
    if (m_uploadText.size() < 256)
        return;
    // Byte 126 of an EDID base block holds the number of extension blocks. With 0 the upload is
    // complete at 256 digits, with 1 at 512; 300 digits with one extension match neither branch
    // below and wait for more data or the timer.
    const int extensions = quint8(QByteArray::fromHex(m_uploadText.left(256)).at(126));
    const int digits = 256 * (1 + extensions);
    if (extensions > 1 || m_uploadText.size() > digits)
        finishUpload(false);
    else if (m_uploadText.size() == digits)
        finishUpload(true);
}

// Ends an upload on success, bad data or timeout. The slot and text are used before they are
// cleared, and clearing the slot also disarms the pending timer. The digits are kept for
// lastUploadText() even when nothing is stored.
void ZarrickSim::finishUpload(bool stored)
{
    stored = stored && !m_uploadFailure;
    if (stored)
        m_edids[m_uploadSlot] = QByteArray::fromHex(m_uploadText);
    m_lastUploadText = m_uploadText;
    m_uploadSlot.clear();
    m_uploadText.clear();
    setLineMode(true);
    answer(stored ? QStringLiteral("SEND_COMPLETE") : QStringLiteral("SEND_FAILED"));
}

// ---- A unit that never stops talking --------------------------------------------------------

void ZarrickSim::setStreamAfterReply(bool stream)
{
    // Switching on only arms the stream, which answer() starts after the next reply; switching off
    // also ends a running one.
    runOnSimThread([&] {
        m_streamAfterReply = stream;
        if (!stream) {
            m_streamPeer = 0;
            ++m_streamEpoch; // a stream under way stops
        }
    });
}

qint64 ZarrickSim::streamedBytes() const
{
    qint64 bytes = 0;
    runOnSimThread([&] { bytes = m_streamed; });
    return bytes;
}

bool ZarrickSim::streamClosed() const
{
    bool closed = false;
    runOnSimThread([&] { closed = m_streamClosed; });
    return closed;
}

void ZarrickSim::peerClosed(quint64 peerId)
{
    // Leaves m_streamed alone, so a test can still read the total after the close. The next
    // streamOn() sees peer 0 and stops.
    if (peerId != 0 && peerId == m_streamPeer) {
        m_streamPeer = 0;
        m_streamClosed = true;
    }
}

void ZarrickSim::streamOn(quint64 epoch)
{
    // The epoch ends a leftover chain of calls once a newer stream has begun; otherwise both would
    // send.
    if (epoch != m_streamEpoch || m_streamPeer == 0)
        return;
    // 26 characters 600 times make 15600 bytes a piece, with no line end or ">", so a reader
    // waiting for the prompt never finds it.
    static const QByteArray piece = QByteArray("FIRMWARE VERSION IS 2.1.0 ").repeated(600);
    push(piece); // one connection is open: the streamed one
    m_streamed += piece.size();
    // Schedules itself again instead of looping, so a close or a switch-off can be handled between
    // pieces.
    schedule(1, [this, epoch] { streamOn(epoch); });
}

// ---- Answers --------------------------------------------------------------------------------

bool ZarrickSim::handleLine(const QByteArray& raw)
{
    answer(respond(QString::fromLatin1(raw).trimmed()));
    return true;
}

void ZarrickSim::answer(const QString& text)
{
    // The prompt is added before the split, so a cut can fall inside the line end too.
    const QByteArray data = (text + QStringLiteral("\n\r>")).toLatin1();
    int offset = 0;
    // With sizes 5 and 10 and a gap of 20, the 16 bytes of "WRONG_COMMAND" plus ending leave as 5,
    // 10 and 1, the last two with a delay of 20. A short answer stops the loop early.
    for (int size : m_segments) {
        if (offset >= data.size())
            break;
        reply(data.mid(offset, size), offset == 0 ? 0 : m_segmentGapMs);
        offset += size;
    }
    if (offset < data.size())
        reply(data.mid(offset), offset == 0 ? 0 : m_segmentGapMs);
    // Starts one stream per arming, after the reply is handed over. With no current peer, or one
    // already being streamed to, the request stays armed for a later answer.
    if (m_streamAfterReply && m_streamPeer == 0 && currentPeer() != 0) {
        m_streamAfterReply = false;
        m_streamPeer = currentPeer();
        m_streamClosed = false;
        m_streamed = 0;
        const quint64 epoch = ++m_streamEpoch;
        schedule(0, [this, epoch] { streamOn(epoch); });
    }
}
