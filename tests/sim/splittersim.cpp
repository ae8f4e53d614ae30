/*
 * Plays an HDMI splitter that answers text commands on a serial line. Each line heard goes to
 * handleLine(), which splits it into words, matches the command together with its word count,
 * reads or changes the stored state and sends one reply through answer(). Settings, status codes
 * and EDIDs are separate sets of state: a factory reset restores the first two and leaves the
 * EDIDs alone. Tests reach the same state through setters and getters that run on the simulator
 * thread, where the replies are made too.
 */
#include "splittersim.h"

#include "simedid.h"

#include <QRegularExpression>

// resetSettings() sizes the per-output lists from the model, so it has to run before a command can
// index them. The EDIDs are filled in here once, with sample numbers 100 to 106 for the presets,
// 200 for EXT and 301 onwards for the outputs. The user EDID starts empty, so "#GET_USER_EDID"
// answers "NO_EDID" until one is copied, sent or set.
SplitterSim::SplitterSim(Model model)
    : m_model(model)
{
    setTerminator("\r");
    resetSettings();
    for (int i = 0; i < 7; ++i)
        m_presets.append(simSampleEdid(100 + i));
    m_ext = simSampleEdid(200);
    for (int k = 1; k <= outputCount(model); ++k)
        m_ds.append(simSampleEdid(300 + k));
}

// Stops the simulator while the members of this class still exist. handleLine() uses them, and
// they are already gone when the base destructor runs.
SplitterSim::~SplitterSim()
{
    stop();
}

QString SplitterSim::modelName(Model model)
{
    switch (model) {
    case Model::Farrund: return QStringLiteral("Farrund");
    case Model::Harlisk: return QStringLiteral("Harlisk");
    case Model::Jorvale: return QStringLiteral("Jorvale");
    }
    return {};
}

int SplitterSim::outputCount(Model model)
{
    switch (model) {
    case Model::Farrund: return 2;
    case Model::Harlisk: return 4;
    case Model::Jorvale: return 8;
    }
    return 0;
}

bool SplitterSim::start()
{
    SerialPortEntry id;
    id.description = modelName(m_model) + QStringLiteral(" HDMI Splitter");
    id.manufacturer = QStringLiteral("Velmo");
    id.vendorId = 0x0483;
    id.hasVendorId = true;
    id.productId = 0x5740;
    id.hasProductId = true;
    return start(id);
}

// Works on a copy of the identity so that a stable name can replace its port name; without a
// stable name the caller's port name is passed on as it came.
bool SplitterSim::start(const SerialPortEntry& identity)
{
    SerialPortEntry id = identity;
    if (!m_stableName.isEmpty())
        id.portName = m_stableName;
    return startPty(id);
}

// Takes effect at the next start(), the one place that reads the name; a running unit keeps the
// port it has.
void SplitterSim::setStablePortName(const QString& path)
{
    m_stableName = path;
}

// Shared by the constructor and "#FACTORY_RESET". The per-output lists are rebuilt to the model's
// output count, which also undoes a setStatus() that gave them another length. The EDIDs, the
// firmware version and the echo, prompt, leading and trailing options stay as they are.
void SplitterSim::resetSettings()
{
    m_inputHdcp = 1;
    m_outputHdcp = QList<int>();
    for (int k = 0; k < outputCount(m_model); ++k)
        m_outputHdcp.append(0);
    m_edidMode = 1;
    m_input = QStringList{QStringLiteral("Y"), QStringLiteral("U"), QStringLiteral("H"), QStringLiteral("H")};
    m_outHpd.clear();
    m_outHdcp.clear();
    m_outRsense.clear();
    for (int k = 0; k < outputCount(m_model); ++k) {
        m_outHpd.append(QStringLiteral("H"));
        m_outHdcp.append(QStringLiteral("U"));
        m_outRsense.append(QStringLiteral("H"));
    }
}

// Builds the whole reply as one byte array and sends it with a single reply(), so that trailing
// noise arrives together with the prompt. With the default options "#GET_FW" gives "#GET_FW\r\nFW
// 1.0.0\r\n>". The echo is the trimmed line, not the raw bytes.
void SplitterSim::answer(const QByteArray& line, const QString& words)
{
    QByteArray out = m_leading;
    if (m_echo)
        out += line + "\r\n";
    out += words.toLatin1() + "\r\n";
    if (m_prompt)
        out += '>';
    out += m_trailing;
    reply(out);
}

bool SplitterSim::handleLine(const QByteArray& rawLine)
{
    const QByteArray line = rawLine.trimmed();
    const QString text = QString::fromLatin1(line);
    const QStringList w = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A blank line is the one case reported as not handled; unknown commands are answered below
    // and count as handled.
    if (w.isEmpty())
        return false;
    const QString cmd = w[0];
    const int n = outputCount(m_model);
    // Reads word i as a decimal number within lo..hi. A missing or non-numeric word fails like one
    // out of range, and *out is then left untouched.
    auto number = [&](int i, int lo, int hi, int* out) {
        bool ok = false;
        const int v = w.value(i).toInt(&ok);
        if (!ok || v < lo || v > hi)
            return false;
        *out = v;
        return true;
    };
    auto hex = [](const QByteArray& bytes) {
        return bytes.isEmpty() ? QStringLiteral("NO_EDID") : QString::fromLatin1(bytes.toHex().toUpper());
    };
    const QString wrongParameter = QStringLiteral("WRONG_PARAMETER");
    int a = 0;
    int b = 0;

    // The word count is part of each match, so a known command with too few or too many words
    // falls through to the end: "#SET_INPUT_HDCP" alone gets "WRONG_COMMAND", while
    // "#SET_INPUT_HDCP 3" gets "WRONG_PARAMETER".
    if (cmd == QLatin1String("#GET_INPUT_HDCP") && w.size() == 1) {
        answer(line, QStringLiteral("INPUT_HDCP %1").arg(m_inputHdcp));
    } else if (cmd == QLatin1String("#SET_INPUT_HDCP") && w.size() == 2) {
        if (!number(1, 0, 2, &a))
            return answer(line, wrongParameter), true;
        m_inputHdcp = a;
        answer(line, QStringLiteral("INPUT_HDCP %1").arg(a));
    } else if (cmd == QLatin1String("#GET_OUTPUT_HDCP") && w.size() == 2) {
        // Outputs count from 1 on the wire and from 0 in the lists. On a Farrund n is 2, so output
        // 2 reads index 1 and output 3 is refused before the list is touched.
        if (!number(1, 1, n, &a))
            return answer(line, wrongParameter), true;
        answer(line, QStringLiteral("OUTPUT_HDCP %1 %2").arg(a).arg(m_outputHdcp[a - 1]));
    } else if (cmd == QLatin1String("#SET_OUTPUT_HDCP") && w.size() == 3) {
        if (!number(1, 1, n, &a) || !number(2, 0, 1, &b))
            return answer(line, wrongParameter), true;
        m_outputHdcp[a - 1] = b;
        answer(line, QStringLiteral("OUTPUT_HDCP %1 %2").arg(a).arg(b));
    } else if (cmd == QLatin1String("#SET_EDID_MODE") && w.size() == 2) {
        if (!number(1, 1, 8, &a))
            return answer(line, wrongParameter), true;
        m_edidMode = a;
        answer(line, QStringLiteral("EDID_MODE %1").arg(a));
    } else if (cmd == QLatin1String("#GET_EDID_MODE") && w.size() == 1) {
        answer(line, QStringLiteral("EDID_MODE IS %1").arg(m_edidMode));
    } else if (cmd == QLatin1String("#GETS_INPUT_SIGNAL") && w.size() == 1) {
        answer(line, QStringLiteral("INPUT_SIGNAL ") + m_input[0]);
    } else if (cmd == QLatin1String("#GETS_INPUT_HDCP") && w.size() == 1) {
        // This is the status code from m_input, not the setting in m_inputHdcp, although both
        // replies begin with "INPUT_HDCP". Changing one does not change the other.
        answer(line, QStringLiteral("INPUT_HDCP ") + m_input[1]);
    } else if (cmd == QLatin1String("#GETS_INPUT_HPD") && w.size() == 1) {
        answer(line, QStringLiteral("INPUT_HPD ") + m_input[2]);
    } else if (cmd == QLatin1String("#GETS_INPUT_MODE") && w.size() == 1) {
        answer(line, QStringLiteral("INPUT_MODE ") + m_input[3]);
    } else if (cmd == QLatin1String("#GETS_OUTPUT_HPD") && w.size() == 2 && w[1] == QLatin1String("0")) {
        // The 0 asks for all outputs at once. Another number does not match this branch and ends
        // as "WRONG_COMMAND".
        answer(line, QStringLiteral("OUTPUT_HPD 0 ") + m_outHpd.join(QLatin1Char(' ')));
    } else if (cmd == QLatin1String("#GETS_OUTPUT_HDCP") && w.size() == 2 && w[1] == QLatin1String("0")) {
        answer(line, QStringLiteral("OUTPUT_HDCP 0 STATE ") + m_outHdcp.join(QLatin1Char(' ')));
    } else if (cmd == QLatin1String("#GETS_OUTPUT_RSENSE") && w.size() == 2 && w[1] == QLatin1String("0")) {
        answer(line, QStringLiteral("OUTPUT_RSENSE 0 ") + m_outRsense.join(QLatin1Char(' ')));
    } else if (cmd == QLatin1String("#GET_FW") && w.size() == 1) {
        answer(line, QStringLiteral("FW ") + m_version);
    } else if (cmd == QLatin1String("#GET_PRESET_EDID") && w.size() == 2) {
        if (!number(1, 0, 6, &a))
            return answer(line, wrongParameter), true;
        answer(line, hex(m_presets[a]));
    } else if (cmd == QLatin1String("#GET_USER_EDID") && w.size() == 1) {
        answer(line, hex(m_user));
    } else if (cmd == QLatin1String("#GET_EXT_EDID") && w.size() == 1) {
        answer(line, hex(m_ext));
    } else if (cmd == QLatin1String("#GET_DS_EDID") && w.size() == 2) {
        if (!number(1, 1, n, &a))
            return answer(line, wrongParameter), true;
        answer(line, hex(m_ds[a - 1]));
    } else if (cmd == QLatin1String("#SET_EDID_COPY") && w.size() == 2) {
        // The range check must come first, because its success is what makes the index a - 1
        // valid. An output with an empty EDID is refused too, so a copy cannot clear the user
        // EDID.
        if (!number(1, 1, n, &a) || m_ds[a - 1].isEmpty())
            return answer(line, wrongParameter), true;
        m_user = m_ds[a - 1];
        answer(line, QStringLiteral("EDID_COPY_COMPLETE"));
    } else if (cmd == QLatin1String("#SEND_USER_EDID") && w.size() == 2) {
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9a-fA-F]*$"));
        // fromHex() skips characters that are not hexadecimal instead of failing, so the digits
        // and the even length are checked on the text itself. A refused EDID leaves the previous
        // user EDID in place.
        const QByteArray bytes = QByteArray::fromHex(w[1].toLatin1());
        if (w[1].size() % 2 != 0 || !hexDigits.match(w[1]).hasMatch() || !simEdidBlocksSumToZero(bytes))
            return answer(line, wrongParameter), true;
        m_user = bytes;
        answer(line, QStringLiteral("USER_EDID_RECEIVED"));
    } else if (cmd == QLatin1String("#FACTORY_RESET") && w.size() == 1) {
        // Reset and count both come before the answer, so a test that has read
        // "FACTORY_RESET_DONE" finds them done.
        resetSettings();
        ++m_resets;
        answer(line, QStringLiteral("FACTORY_RESET_DONE"));
    } else {
        answer(line, QStringLiteral("WRONG_COMMAND"));
    }
    return true;
}

// These setters change what answer() and "#GET_FW" use, so they run on the simulator thread,
// between two commands and not in the middle of a reply. The lambdas capture by reference and need
// runOnSimThread() to finish before it returns.
void SplitterSim::setEcho(bool echo) { runOnSimThread([&] { m_echo = echo; }); }
void SplitterSim::setPromptSent(bool sent) { runOnSimThread([&] { m_prompt = sent; }); }
void SplitterSim::setLeadingText(const QByteArray& text) { runOnSimThread([&] { m_leading = text; }); }
void SplitterSim::setTrailingText(const QByteArray& text) { runOnSimThread([&] { m_trailing = text; }); }
void SplitterSim::setFirmwareVersion(const QString& version) { runOnSimThread([&] { m_version = version; }); }

int SplitterSim::inputHdcp() const
{
    int v = 0;
    runOnSimThread([&] { v = m_inputHdcp; });
    return v;
}

// Stores the value without the 0..2 check that "#SET_INPUT_HDCP" makes, so a test can have the
// unit report a value that the command would refuse.
void SplitterSim::setInputHdcp(int value) { runOnSimThread([&] { m_inputHdcp = value; }); }

int SplitterSim::outputHdcp(int output) const
{
    int v = -1;
    // An output outside 1..N gives -1, which the command cannot store, as it accepts 0 and 1.
    runOnSimThread([&] { v = m_outputHdcp.value(output - 1, -1); });
    return v;
}

void SplitterSim::setOutputHdcp(int output, int value)
{
    runOnSimThread([&] {
        // An output outside 1..N is ignored.
        if (output >= 1 && output <= m_outputHdcp.size())
            m_outputHdcp[output - 1] = value;
    });
}

int SplitterSim::edidMode() const
{
    int v = 0;
    runOnSimThread([&] { v = m_edidMode; });
    return v;
}

void SplitterSim::setEdidMode(int mode) { runOnSimThread([&] { m_edidMode = mode; }); }

void SplitterSim::setStatus(const QString& key, const QStringList& codes)
{
    runOnSimThread([&] {
        static const QStringList inputKeys = {QStringLiteral("SIGNAL"), QStringLiteral("HDCP"), QStringLiteral("HPD"),
                                              QStringLiteral("MODE")};
        // The order of inputKeys must match the order in m_input, since the position found is used
        // as the index there: "HPD" is 2, the entry that "#GETS_INPUT_HPD" prints. An input key
        // with no codes changes nothing, and so does an unknown key. The output lists are replaced
        // whole, with no check of their length.
        const int i = inputKeys.indexOf(key);
        if (i >= 0 && !codes.isEmpty())
            m_input[i] = codes.first();
        else if (key == QLatin1String("OUT_HPD"))
            m_outHpd = codes;
        else if (key == QLatin1String("OUT_HDCP"))
            m_outHdcp = codes;
        else if (key == QLatin1String("OUT_RSENSE"))
            m_outRsense = codes;
    });
}

void SplitterSim::setEdid(const QString& slot, const QByteArray& bytes)
{
    runOnSimThread([&] {
        const QStringList parts = slot.split(QLatin1Char(' '));
        // A missing or unreadable number becomes 0, so "PRESET" alone means preset 0 while "DS"
        // alone is ignored, as outputs start at 1. The bytes are stored without the checksum test
        // of "#SEND_USER_EDID", and empty bytes make the slot answer "NO_EDID".
        const int i = parts.value(1).toInt();
        if (parts[0] == QLatin1String("PRESET") && i >= 0 && i < m_presets.size())
            m_presets[i] = bytes;
        else if (parts[0] == QLatin1String("USER"))
            m_user = bytes;
        else if (parts[0] == QLatin1String("EXT"))
            m_ext = bytes;
        else if (parts[0] == QLatin1String("DS") && i >= 1 && i <= m_ds.size())
            m_ds[i - 1] = bytes;
    });
}

QByteArray SplitterSim::edid(const QString& slot) const
{
    QByteArray out;
    runOnSimThread([&] {
        const QStringList parts = slot.split(QLatin1Char(' '));
        // value() returns an empty array for an index outside the list, so an unknown slot and a
        // number out of range both read as empty.
        const int i = parts.value(1).toInt();
        if (parts[0] == QLatin1String("PRESET"))
            out = m_presets.value(i);
        else if (parts[0] == QLatin1String("USER"))
            out = m_user;
        else if (parts[0] == QLatin1String("EXT"))
            out = m_ext;
        else if (parts[0] == QLatin1String("DS"))
            out = m_ds.value(i - 1);
    });
    return out;
}

int SplitterSim::factoryResets() const
{
    int v = 0;
    runOnSimThread([&] { v = m_resets; });
    return v;
}
