/*
 * Acts as one of three video scalers on a pseudo terminal: text lines report or change a table of
 * settings, and raw bytes feed an EDID upload or a packet boot loader. handleLine() passes a line
 * to an answer method, which finds the noun in entries(), checks the argument with format() and
 * words the reply with reportLine(). The table holds values as the unit reports them, under keys
 * such as "COLOR_BALANCE 2". handleBytes() picks the raw consumer. Line mode, and for the boot
 * loader the baud rate, must change together with the mode. Test accessors go through
 * runOnSimThread().
 */
#include "scalersim.h"
#include "simedid.h"
#include "timescale.h"

#include <QRegularExpression>

// The unit's side is written from the command protocol alone, without any of the program's
// scaler code, so a misreading of the protocol cannot hide itself on both sides.

namespace {

// Decides how an argument is checked and how its value is worded. format() turns the argument into
// the reported text and argumentFor() turns it back, so a new kind needs a case in both.
enum class Kind {
    Choice,   // a list position, reported as the entry's text
    Number,   // a decimal in [min, max]
    Scan,     // a decimal in [min, max], reported with "%"
    Switch,   // 0 / 1, reported OFF / ON
    Phase,    // 0 is automatic (AUTO), else a decimal in [min, max]
    Timeout,  // 0 is OFF, else "<n> SECONDS"
    EdidMode, // 0 / 1, reported INTERNAL / CUSTOM; one per input
    ReadOnly, // reported only
    Preset,   // a timing preset: lines "key = value", reported as they are
};

// The position in the list is the number the host sends, so an entry put in the middle renumbers
// those after it. "1920x1080 RB", the default of the models that use this list, is number 17.
const QStringList& resolutionsA()
{
    static const QStringList list {
        "640x480 60Hz", "640x480 75Hz", "800x600 60Hz", "800x600 75Hz", "1024x768 60Hz", "1024x768 75Hz",
        "1280x768 60Hz", "1280x800 60Hz", "1280x1024 60Hz", "1280x1024 75Hz", "1360x768 60Hz",
        "1366x768 60Hz", "1440x900 60Hz", "1440x900 75Hz", "1400x1050 60Hz", "1680x1050 60Hz",
        "1680x1050 RB", "1920x1080 RB", "1920x1200 60Hz", "1920x1200 RB", "Bypass", "Auto-Detect",
        "SD (480i) 60Hz", "SD (576i) 50Hz", "SD (480p) 60Hz", "SD (576p) 50Hz", "HD (720p) 60Hz",
        "HD (720p) 59Hz", "HD (720p) 50Hz", "HD (720p) 30Hz", "HD (720p) 29Hz", "HD (720p) 25Hz",
        "HD (1080i) 60Hz", "HD (1080i) 59Hz", "HD (1080i) 50Hz", "HD (1080p) 60Hz", "HD (1080p) 59Hz",
        "HD (1080p) 50Hz", "HD (1080p) 30Hz", "HD (1080p) 29Hz", "HD (1080p) 25Hz", "HD (1080p) 24Hz",
        "HD (1080p) 23Hz", "2048x1080 60Hz", "2048x1080 50Hz"};
    return list;
}

// The list of the Sdi model, numbered on its own: "HD (1080i) 60Hz" is 8 here but 32 in
// resolutionsA().
const QStringList& resolutionsB()
{
    static const QStringList list {
        "SD (480i) 60Hz", "SD (576i) 50Hz", "HD (720p) 60Hz", "HD (720p) 59Hz", "HD (720p) 50Hz",
        "HD (720p) 30Hz", "HD (720p) 29Hz", "HD (720p) 25Hz", "HD (1080i) 60Hz", "HD (1080i) 59Hz",
        "HD (1080i) 50Hz", "3G-A (1080p) 60Hz", "3G-A (1080p) 59Hz", "3G-A (1080p) 50Hz",
        "HD (1080p) 30Hz", "HD (1080p) 29Hz", "HD (1080p) 25Hz", "HD (1080p) 24Hz", "HD (1080p) 23Hz",
        "3G-B (1080p) 60Hz", "3G-B (1080p) 59Hz", "3G-B (1080p) 50Hz"};
    return list;
}

QString timingPreset(int index)
{
    // A 1080p60 timing; the presets differ in their active width so a test can tell them apart.
    const int active = 1920 - 16 * index;
    return QStringLiteral("Hor Scan = 67.500\r\nHor Active = %1\r\nHor Ft Porch = 88\r\nHor Sync W = 44\r\n"
                          "Hor Bk Porch = 148\r\nHor Total = 2200\r\nHor Polarity = +\r\nPixel Clk = 148.500\r\n"
                          "Ver Refresh = 60.000\r\nVer Active = 1080\r\nVer Ft Porch = 4\r\nVer Sync W = 5\r\n"
                          "Ver Bk Porch = 36\r\nVer Total = 1125\r\nVer Polarity = +")
        .arg(active);
}

// Indexed by the channel number at the end of a COLOR_BALANCE key.
const char* const BalanceNames[3] = {"RED", "GREEN", "BLUE"};

} // namespace

// One row of the command table. The rows in entries() are brace-initialized by position, so the
// order of these members matters.
struct ScalerSim::Entry {
    QString noun;
    QString name; // as the unit reports it, before " IS "
    Kind kind;
    QStringList choices; // Choice; empty for the output resolution (it depends on the model)
    int min = 0;
    int max = 0;
    int indexes = 0; // > 0: the key carries an index 0..indexes-1 ("COLOR_BALANCE 2")
};

// The noun is what follows "#GET_" or "#SET_" in a command. The numbers in a row are min, max and
// the count of indexes: COLOR_BALANCE takes 0 to 100 on three channels. TIMING_PRESET has no name
// because reportLine() returns its text as it stands.
const QList<ScalerSim::Entry>& ScalerSim::entries()
{
    static const QList<Entry> list {
        {"OUTPUT_RES", "OUTPUT RESOLUTION", Kind::Choice, {}},
        {"OUTPUT_COLOR", "OUTPUT COLOR SPACE", Kind::Choice, {"RGB 4:4:4", "YCbCr 4:4:4", "YCbCr 4:2:2"}},
        {"OUTPUT_MODE", "OUTPUT MODE", Kind::Choice, {"HDMI", "DVI", "Auto Detect"}},
        {"OUTPUT_LOCK", "OUTPUT", Kind::Choice, {"Free Run", "HDMI"}},
        {"COLOR_RANGE", "PICTURE COLOR RANGE", Kind::Choice, {"Full", "Limited"}},
        {"COLOR_TEMP", "PICTURE COLOR TEMPERATURE", Kind::Choice, {"Warm", "Neutral", "Cool"}},
        {"EDGE_ENHANCE", "PICTURE EDGE ENHANCEMENT", Kind::Choice, {"Off", "Mid", "Max", "User"}},
        {"ASPECT_RATIO", "ASPECT RATIO", Kind::Choice, {"16:9", "4:3", "Stretch", "Source"}},
        {"TEST_PATTERNS", "TEST PATTERNS", Kind::Choice, {"White", "Cross", "Hatch", "Color", "Gray", "Window", "Off"}},
        {"INPUT_SELECT", "INPUT SELECT", Kind::Choice, {"VGA", "HDMI"}},
        {"CONTRAST", "PICTURE CONTRAST", Kind::Number, {}, 0, 100},
        {"BRIGHTNESS", "PICTURE BRIGHTNESS", Kind::Number, {}, 0, 100},
        {"SATURATION", "PICTURE SATURATION", Kind::Number, {}, 0, 100},
        {"HUE", "PICTURE HUE", Kind::Number, {}, 0, 100},
        {"SHARPNESS", "PICTURE SHARPNESS", Kind::Number, {}, 0, 100},
        {"COLOR_BALANCE", "PICTURE COLOR BALANCE", Kind::Number, {}, 0, 100, 3},
        {"UO_SCAN", "UNDER/OVER SCAN", Kind::Scan, {}, -50, 50},
        {"HORIZONTAL_SHIFT", "HORIZONTAL SHIFT", Kind::Number, {}, -100, 100},
        {"VERTICAL_SHIFT", "VERTICAL SHIFT", Kind::Number, {}, -100, 100},
        {"HORIZONTAL_MIRROR", "HORIZONTAL MIRROR", Kind::Switch, {}},
        {"VERTICAL_MIRROR", "VERTICAL MIRROR", Kind::Switch, {}},
        {"PHASE", "PHASE", Kind::Phase, {}, 1, 64},
        {"OSD_TIMEOUT", "OSD TIMEOUT", Kind::Timeout, {}, 0, 255},
        {"DISPLAY_NOTIFY", "DISPLAY NOTIFY", Kind::Switch, {}},
        {"EDID_MODE", "EDID MODE", Kind::EdidMode, {}, 0, 0, 2},
        {"FIRMWARE_VERSION", "FIRMWARE VERSION", Kind::ReadOnly, {}},
        {"INPUT_RESOLUTION", "INPUT RESOLUTION", Kind::ReadOnly, {}},
        {"TIMING_PRESET", "", Kind::Preset, {}, 0, 0, 6},
    };
    return list;
}

// Takes the bare noun, without an index. The pointer leads into the static table, so it stays
// valid; null means the noun is unknown, and callers test for that.
const ScalerSim::Entry* ScalerSim::entryFor(const QString& noun)
{
    for (const Entry& e : entries()) {
        if (e.noun == noun)
            return &e;
    }
    return nullptr;
}

ScalerSim::ScalerSim(Model model)
    : m_model(model)
{
    setTerminator("\r");
    setRequiredBaudRate(CommandRate);
    // defaults() reads m_model, which the initializer list has set by now.
    m_settings = defaults();
    m_edidReceiver.setScript(edidUploadScript());
    m_edidReceiver.send = [this](const QByteArray& bytes) { reply(bytes); };
    // Line mode comes back however the upload ends, or later commands would not be read as lines.
    // The EDID is replaced only after a completed transfer, so a broken one leaves the old bytes
    // in place.
    m_edidReceiver.ended = [this] {
        if (m_edidReceiver.state() == SimYmodemReceiver::State::Done)
            m_edids[m_edidInput] = m_edidReceiver.data();
        setLineMode(true);
    };
}

// Stops the device while this class's members and overrides still exist; by the time the base
// destructor runs, both are gone.
ScalerSim::~ScalerSim()
{
    stop();
}

QString ScalerSim::modelName(Model model)
{
    switch (model) {
    case Model::Sdi: return QStringLiteral("HDMI/VGA to 3GSDI Scaler");
    case Model::Dvi: return QStringLiteral("VGA to DVI Scaler");
    case Model::Hdmi: return QStringLiteral("VGA w/Audio to HDMI Scaler");
    }
    return QString();
}

// Sets nothing but the description; a test that needs USB ids passes an identity of its own to the
// other start().
SerialPortEntry ScalerSim::portIdentity(Model model)
{
    SerialPortEntry id;
    switch (model) {
    case Model::Sdi: id.description = QStringLiteral("CORMITH"); break;
    case Model::Dvi: id.description = QStringLiteral("FORNALE"); break;
    case Model::Hdmi: id.description = QStringLiteral("Darvosk"); break;
    }
    return id;
}

bool ScalerSim::start()
{
    return startPty(portIdentity(m_model));
}

bool ScalerSim::start(const SerialPortEntry& identity)
{
    return startPty(identity);
}

// Values are written as the unit reports them, not as arguments: "AUTO DETECT" is what format()
// makes of choice 2, "Auto Detect". Nouns with indexes get one key per index, and these keys must
// match the ones answerGet() and answerSet() build.
QMap<QString, QString> ScalerSim::defaults() const
{
    QMap<QString, QString> d;
    d["OUTPUT_RES"] = m_model == Model::Sdi ? QStringLiteral("HD (1080i) 60Hz") : QStringLiteral("1920x1080 RB");
    d["OUTPUT_COLOR"] = "RGB 4:4:4";
    d["OUTPUT_MODE"] = "AUTO DETECT";
    d["OUTPUT_LOCK"] = "FREE RUN";
    d["COLOR_RANGE"] = "FULL";
    d["COLOR_TEMP"] = "NEUTRAL";
    d["EDGE_ENHANCE"] = "MID";
    d["ASPECT_RATIO"] = "16:9";
    d["TEST_PATTERNS"] = "OFF";
    d["INPUT_SELECT"] = "VGA";
    for (const char* noun : {"CONTRAST", "BRIGHTNESS", "SATURATION", "HUE", "SHARPNESS"})
        d[noun] = "50";
    for (int c = 0; c < 3; ++c)
        d[QStringLiteral("COLOR_BALANCE %1").arg(c)] = "50";
    d["UO_SCAN"] = "0%";
    d["HORIZONTAL_SHIFT"] = "0";
    d["VERTICAL_SHIFT"] = "0";
    d["HORIZONTAL_MIRROR"] = "OFF";
    d["VERTICAL_MIRROR"] = "OFF";
    d["PHASE"] = "AUTO";
    d["OSD_TIMEOUT"] = "10 SECONDS";
    d["DISPLAY_NOTIFY"] = "ON";
    d["EDID_MODE 0"] = "INTERNAL";
    d["EDID_MODE 1"] = "INTERNAL";
    d["FIRMWARE_VERSION"] = "V1.0.3";
    d["INPUT_RESOLUTION"] = "1920x1080 60Hz";
    for (int p = 0; p < 6; ++p)
        d[QStringLiteral("TIMING_PRESET %1").arg(p)] = timingPreset(p);
    return d;
}

// ---- Test access ----------------------------------------------------------------------------

QString ScalerSim::setting(const QString& key) const
{
    QString v;
    runOnSimThread([&] { v = m_settings.value(key); });
    return v;
}

// Stores the text unchecked and leaves no SetRecord, so sets() still lists just what the host
// changed. A value the unit could not report itself makes programValue() return an empty string
// for most kinds.
void ScalerSim::setSetting(const QString& key, const QString& value)
{
    runOnSimThread([&] { m_settings[key] = value; });
}

QMap<QString, QString> ScalerSim::settings() const
{
    QMap<QString, QString> copy;
    runOnSimThread([&] { copy = m_settings; });
    return copy;
}

// Restores the table alone; the recorded sets and the stored EDIDs stay.
void ScalerSim::resetSettings()
{
    runOnSimThread([&] { m_settings = defaults(); });
}

QList<ScalerSim::SetRecord> ScalerSim::sets() const
{
    QList<SetRecord> copy;
    runOnSimThread([&] { copy = m_sets; });
    return copy;
}

void ScalerSim::clearSets()
{
    runOnSimThread([&] { m_sets.clear(); });
}

void ScalerSim::setEcho(bool echo)
{
    runOnSimThread([&] { m_echo = echo; });
}

// Puts the unit in the same state as "#FW_UPGRADE" but without an answer. The buffer is emptied so
// that leftovers of an earlier session cannot be read as the start of a packet.
void ScalerSim::enterBootLoader()
{
    runOnSimThread([&] {
        m_bootLoader = true;
        m_packetBuffer.clear();
        setRequiredBaudRate(BootLoaderRate);
        setLineMode(false);
    });
}

// Undoes enterBootLoader() without starting the restart clock, so the unit answers commands at
// once unless an earlier reset is still running its time.
void ScalerSim::leaveBootLoader()
{
    runOnSimThread([&] {
        m_bootLoader = false;
        m_packetBuffer.clear();
        setRequiredBaudRate(CommandRate);
        setLineMode(true);
    });
}

bool ScalerSim::inBootLoader() const
{
    bool in = false;
    runOnSimThread([&] { in = m_bootLoader; });
    return in;
}

// Holds the packets that passed the length and sum checks, in order of arrival. Entering or
// leaving the boot loader does not clear the list.
QList<QByteArray> ScalerSim::bootLoaderPackets() const
{
    QList<QByteArray> copy;
    runOnSimThread([&] { copy = m_packets; });
    return copy;
}

// ---- Firmware: text commands ----------------------------------------------------------------

QStringList ScalerSim::choices(const Entry& entry) const
{
    if (entry.noun == QLatin1String("OUTPUT_RES"))
        return m_model == Model::Sdi ? resolutionsB() : resolutionsA();
    return entry.choices;
}

// Turns a command's argument into the text the unit reports, or clears *ok when it is no decimal
// integer or out of range. For example "2" for COLOR_TEMP gives "COOL", "-50" for UO_SCAN gives
// "-50%", and "101" for CONTRAST fails. The table is not touched, so a refused argument changes
// nothing.
QString ScalerSim::format(const Entry& entry, const QString& argument, bool* ok) const
{
    bool isNumber = false;
    const int n = argument.toInt(&isNumber, 10);
    *ok = isNumber;
    if (!isNumber)
        return QString();
    // Writes the result to *ok as well, so a case that returns through it needs no further step.
    auto inRange = [&](int lo, int hi) {
        *ok = n >= lo && n <= hi;
        return *ok;
    };
    switch (entry.kind) {
    case Kind::Choice: {
        const QStringList list = choices(entry);
        if (!inRange(0, list.size() - 1))
            return QString();
        // Resolutions keep their letters ("1920x1080 RB"); every other choice is reported in capitals.
        return entry.noun == QLatin1String("OUTPUT_RES") ? list.at(n) : list.at(n).toUpper();
    }
    case Kind::Number: return inRange(entry.min, entry.max) ? QString::number(n) : QString();
    case Kind::Scan: return inRange(entry.min, entry.max) ? QString::number(n) + '%' : QString();
    case Kind::Switch: return inRange(0, 1) ? QString(n ? "ON" : "OFF") : QString();
    case Kind::Phase:
        // Tested before the range, which starts at 1; *ok is still true from the number check.
        if (n == 0)
            return QStringLiteral("AUTO");
        return inRange(entry.min, entry.max) ? QString::number(n) : QString();
    case Kind::Timeout:
        if (!inRange(entry.min, entry.max))
            return QString();
        return n == 0 ? QStringLiteral("OFF") : QStringLiteral("%1 SECONDS").arg(n);
    case Kind::EdidMode: return inRange(0, 1) ? QString(n ? "CUSTOM" : "INTERNAL") : QString();
    case Kind::ReadOnly:
    case Kind::Preset: break;
    }
    *ok = false;
    return QString();
}

// The entry is found by the first word of the key, the value by the whole key. "COLOR_BALANCE 2"
// holding 70 gives "PICTURE COLOR BALANCE BLUE CHANNEL IS 70". The channel indexes BalanceNames
// directly, so callers must have checked it to be 0 to 2.
QString ScalerSim::reportLine(const QString& key) const
{
    const QString noun = key.section(' ', 0, 0);
    const Entry* e = entryFor(noun);
    if (!e)
        return QString();
    const QString value = m_settings.value(key);
    if (e->kind == Kind::Preset)
        return value;
    QString name = e->name;
    if (noun == QLatin1String("COLOR_BALANCE"))
        name += QStringLiteral(" %1 CHANNEL").arg(BalanceNames[key.section(' ', 1, 1).toInt()]);
    return name + QStringLiteral(" IS ") + value;
}

QString ScalerSim::currentInput() const
{
    // The two-input scaler's EDID mode without an input is that of the input it shows.
    return m_model == Model::Sdi && m_settings.value("INPUT_SELECT") == QLatin1String("HDMI") ? "1" : "0";
}

// Adds the line end and the ">" prompt that close an answer, so callers pass bare lines. A single
// line "OUTPUT MODE IS DVI" leaves as that text, "\r\n" and ">".
QByteArray ScalerSim::answer(const QStringList& lines) const
{
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n>")).toLatin1();
}

// The second line depends on the model: Sdi reports its output lock where the others report the
// color space.
QStringList ScalerSim::videoOutputLines() const
{
    return {reportLine("OUTPUT_RES"), reportLine(m_model == Model::Sdi ? "OUTPUT_LOCK" : "OUTPUT_COLOR"),
            reportLine("OUTPUT_MODE")};
}

// Gives eleven lines, or ten for Sdi, which leaves out the color range.
QStringList ScalerSim::pictureLines() const
{
    QStringList lines {reportLine("CONTRAST"), reportLine("BRIGHTNESS"), reportLine("SATURATION"), reportLine("HUE")};
    if (m_model != Model::Sdi)
        lines << reportLine("COLOR_RANGE");
    lines << reportLine("COLOR_TEMP") << reportLine("COLOR_BALANCE 0") << reportLine("COLOR_BALANCE 1")
          << reportLine("COLOR_BALANCE 2") << reportLine("EDGE_ENHANCE") << reportLine("SHARPNESS");
    return lines;
}

QStringList ScalerSim::videoSettingsLines() const
{
    return {reportLine("UO_SCAN"), reportLine("ASPECT_RATIO"), reportLine("HORIZONTAL_MIRROR"),
            reportLine("VERTICAL_MIRROR"), reportLine("HORIZONTAL_SHIFT"), reportLine("VERTICAL_SHIFT"),
            reportLine("PHASE")};
}

QByteArray ScalerSim::answerGet(const QString& noun, const QStringList& args) const
{
    const QByteArray wrong = answer({QStringLiteral("Wrong parameter")});
    // The three group nouns have no row in entries(), so they must be handled before the lookup,
    // which would call them wrong commands.
    if (noun == QLatin1String("VIDEO_OUTPUT"))
        return answer(videoOutputLines());
    if (noun == QLatin1String("PICTURE_SETTINGS"))
        return answer(pictureLines());
    if (noun == QLatin1String("VIDEO_SETTINGS"))
        return answer(videoSettingsLines());
    const Entry* e = entryFor(noun);
    if (!e)
        return answer({QStringLiteral("Wrong command")});
    QString key = noun;
    if (e->indexes > 0) {
        QString index = args.value(0);
        // EDID_MODE may come without an input and then means the one shown. COLOR_BALANCE has no
        // such default: its empty index fails the number check below.
        if (index.isEmpty() && e->kind == Kind::EdidMode)
            index = currentInput();
        bool ok = false;
        const int i = index.toInt(&ok);
        if (!ok || i < 0 || i >= e->indexes || args.size() > 1)
            return wrong;
        // The key is built from the parsed number, so "01" finds the same setting as "1".
        key += ' ' + QString::number(i);
    } else if (!args.isEmpty()) {
        return wrong;
    }
    return answer({reportLine(key)});
}

// Checks the noun, then the argument count and index, then the value, and stores only when all of
// them pass. On success the answer is the same line that a "#GET_" of the key would give.
QByteArray ScalerSim::answerSet(const QString& noun, const QStringList& args)
{
    const QByteArray wrong = answer({QStringLiteral("Wrong parameter")});
    const Entry* e = entryFor(noun);
    if (!e || e->kind == Kind::ReadOnly || e->kind == Kind::Preset)
        return answer({QStringLiteral("Wrong command")});
    QString key = noun;
    QString argument;
    // Tested before the general index case because the order is reversed: here the value comes
    // first and the input last. "#SET_EDID_MODE 1 0" sets the key "EDID_MODE 0" to "CUSTOM".
    if (e->kind == Kind::EdidMode) {
        // "#SET_EDID_MODE <mode> [<input>]"
        if (args.isEmpty() || args.size() > 2)
            return wrong;
        const QString input = args.size() == 2 ? args.at(1) : currentInput();
        if (input != QLatin1String("0") && input != QLatin1String("1"))
            return wrong;
        key += ' ' + input;
        argument = args.at(0);
    } else if (e->indexes > 0) {
        // "#SET_COLOR_BALANCE <channel> <value>"
        bool ok = false;
        const int i = args.value(0).toInt(&ok);
        if (args.size() != 2 || !ok || i < 0 || i >= e->indexes)
            return wrong;
        key += ' ' + QString::number(i);
        argument = args.at(1);
    } else {
        if (args.size() != 1)
            return wrong;
        argument = args.at(0);
    }
    bool ok = false;
    const QString value = format(*e, argument, &ok);
    if (!ok)
        return wrong;
    m_settings[key] = value;
    // Keeps the argument as sent beside the stored value: "#SET_CONTRAST 070" records "070" and
    // "70".
    m_sets.append(SetRecord {key, argument, value});
    return answer({reportLine(key)});
}

bool ScalerSim::handleLine(const QByteArray& raw)
{
    if (m_bootLoader)
        return true; // not reached in raw mode; a late line is dropped
    // During a restart lines are counted and dropped before the echo, so the host hears nothing at
    // all.
    if (restarting()) {
        ++m_linesWhileRestarting;
        return true;
    }
    const QString line = QString::fromLatin1(raw);
    if (m_echo)
        reply(raw + "\r");
    // Runs of spaces count as one, so an empty or blank line has no first word and ends as "Wrong
    // command".
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    const QString word = words.value(0);
    const QStringList args = words.mid(1);
    // Must stand before the "#GET_" prefix test, which would match it too and find no entry named
    // EDID. "#GET_EDID_MODE" is a different word and goes on to answerGet().
    if (word == QLatin1String("#GET_EDID")) {
        reply(answerEdid(args)); // EDID readout, see the end of this file
    } else if (word.startsWith(QLatin1String("#GET_"))) {
        reply(answerGet(word.mid(5), args));
    } else if (word.startsWith(QLatin1String("#SET_"))) {
        // The timing fields are tried first because they have no rows in entries(). An empty
        // result means the noun is not one of them; a bad timing argument comes back as a "Wrong
        // parameter" answer and so never reaches answerSet().
        const QByteArray presetAnswer = answerPresetSet(word.mid(5), args);
        reply(presetAnswer.isEmpty() ? answerSet(word.mid(5), args) : presetAnswer);
    } else if (word == QLatin1String("#FACTORY_RESET") && args.isEmpty()) {
        m_settings = defaults();
        reply(answer({QStringLiteral("FACTORY RESET DONE")}));
    } else if (word == QLatin1String("#REBOOT") && args.isEmpty()) {
        reply(answer({QStringLiteral("REBOOTING")}));
    } else if (word == QLatin1String("#SEND_EDID")) {
        startEdidUpload(args);
    } else if (word == QLatin1String("#FW_UPGRADE") && args.isEmpty()) {
        // The answer still goes out as text; the boot loader takes the very next bytes.
        reply(answer({QStringLiteral("FIRMWARE UPGRADE MODE")}));
        m_bootLoader = true;
        m_packetBuffer.clear();
        setRequiredBaudRate(BootLoaderRate);
        setLineMode(false);
    } else {
        reply(answer({QStringLiteral("Wrong command")}));
    }
    return true;
}

// ---- Boot loader: packets -------------------------------------------------------------------

void ScalerSim::handleBytes(const QByteArray& data)
{
    if (m_edidReceiver.state() == SimYmodemReceiver::State::Receiving) {
        m_edidReceiver.feed(data);
        return;
    }
    if (!m_bootLoader) {
        SimDevice::handleBytes(data);
        return;
    }
    bootLoaderBytes(data);
}

// Whether `bytes` start with a packet of a length the boot loader takes, all there, its sum right.
static bool isWholePacket(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    const int length = quint8(bytes.at(0));
    if (length < 3 || length > 83 || bytes.size() < length)
        return false;
    quint8 sum = 0;
    for (int i = 2; i < length; ++i)
        sum = quint8(sum + quint8(bytes.at(i)));
    return sum == quint8(bytes.at(1));
}

void ScalerSim::bootLoaderBytes(const QByteArray& data)
{
    // A packet comes in one burst: bytes left waiting from before a pause are dropped, so a
    // stray byte cannot hold up the next packet. The pause is seen when the bytes are read,
    // though, and a busy machine can hold a packet's second half that long on its way through
    // the pty: bytes that complete a packet with the ones waiting are that packet's, not a new one.
    if (!m_packetBuffer.isEmpty() && m_lastBytes.isValid() && m_lastBytes.elapsed() > TimeScale::pauseMs(PacketGapMs)
        && !isWholePacket(m_packetBuffer + data))
        m_packetBuffer.clear();
    // Restarted at each arrival, so the gap is measured between bursts and not from the start of a
    // packet.
    m_lastBytes.start();
    m_packetBuffer.append(data);
    while (!m_packetBuffer.isEmpty()) {
        const int length = quint8(m_packetBuffer.at(0));
        // A packet holds at most 80 data bytes. Anything else in front of one (the host's CC
        // after a status packet, stray text) is skipped a byte at a time.
        if (length < 3 || length > 83) {
            m_packetBuffer.remove(0, 1);
            continue;
        }
        // The rest has not come yet; what is here waits for the next call. A stray ">" is 62 and
        // would wait for 61 more bytes, which is why a pause clears the buffer.
        if (m_packetBuffer.size() < length)
            return;
        // With a wrong sum just the first byte goes, since a good packet may begin at the next
        // one.
        if (!isWholePacket(m_packetBuffer)) {
            m_packetBuffer.remove(0, 1);
            continue;
        }
        const QByteArray packet = m_packetBuffer.left(length);
        m_packetBuffer.remove(0, length);
        m_packets.append(packet);
        const quint8 command = quint8(packet.at(2));
        // Answers before the reset below, so the reply to 0x25 is handed over while the unit is
        // still at the boot-loader rate.
        bootLoaderAnswer(command, packet);
        // Bytes that followed the reset in the same burst are thrown away with the buffer. Line
        // mode and the command rate return at once; restarting() then decides whether lines are
        // answered.
        if (command == 0x25) {
            // Reset: the unit starts its firmware again.
            m_restartedAt.start();
            m_bootLoader = false;
            m_packetBuffer.clear();
            setRequiredBaudRate(CommandRate);
            setLineMode(true);
            return;
        }
    }
}

// ---- Boot-loader personality: images, variants, faults ----------------------------------------

void ScalerSim::setBootLoaderVariant(BootLoaderVariant variant)
{
    runOnSimThread([&] { m_variant = variant; });
}

// Fills in the manufacturer and the USB ids with their flags, which portIdentity() leaves alone.
SerialPortEntry ScalerSim::zarrickIdentity(const QString& model)
{
    SerialPortEntry id;
    id.description = model + QStringLiteral(" USB Serial Port");
    id.manufacturer = QStringLiteral("STMicroelectronics");
    id.vendorId = 0x0483;
    id.hasVendorId = true;
    id.productId = 0x5740;
    id.hasProductId = true;
    return id;
}

QByteArray ScalerSim::bootLoaderImage() const
{
    QByteArray copy;
    runOnSimThread([&] { copy = m_image; });
    return copy;
}

qint64 ScalerSim::announcedSize() const
{
    qint64 size = -1;
    runOnSimThread([&] { size = m_announced; });
    return size;
}

// Forgets earlier pings as well, so the next 0x20 counts as the first.
void ScalerSim::setFirstPingBusy(bool busy)
{
    runOnSimThread([&] {
        m_firstPingBusy = busy;
        m_pingSeen = false;
    });
}

// The occurrence counts from 1 over the packets of that command since the counters were last
// cleared, not since this call. If two 0x24 packets have already come, the next one is occurrence
// 3.
void ScalerSim::addBootFault(BootFault fault, quint8 command, int occurrence)
{
    runOnSimThread([&] { m_bootFaults.append(BootFaultRule {fault, command, occurrence}); });
}

// Also sets the counters back, so rules added afterwards count from the next packet.
void ScalerSim::clearBootFaults()
{
    runOnSimThread([&] {
        m_bootFaults.clear();
        m_commandCounts.clear();
    });
}

// 0 means no restart time and a negative value a unit that never comes back after its reset. A
// positive time goes through TimeScale::pauseMs() when it is compared.
void ScalerSim::setRestartTime(int ms)
{
    runOnSimThread([&] { m_restartMs = ms; });
}

int ScalerSim::linesWhileRestarting() const
{
    int lines = 0;
    runOnSimThread([&] { lines = m_linesWhileRestarting; });
    return lines;
}

bool ScalerSim::restarting() const
{
    // The clock is started by a 0x25 packet; before the first one the unit is not restarting,
    // whatever the setting.
    if (m_restartMs == 0 || !m_restartedAt.isValid())
        return false;
    return m_restartMs < 0 || m_restartedAt.elapsed() < TimeScale::pauseMs(m_restartMs);
}

// Takes the packet's effect first and then builds the answer, so a fault spoils the reply but not
// the image: data answered with Nak or Silence is in m_image all the same.
void ScalerSim::bootLoaderAnswer(quint8 command, const QByteArray& packet)
{
    const QByteArray data = packet.mid(3);
    const bool generic = m_variant == BootLoaderVariant::Generic;
    // The two variants load differently. Generic starts a new image with 0x2D and adds to it with
    // 0x2E; the other clears it with 0x21 and adds with 0x24. A command of the wrong variant is
    // still answered but leaves the image alone.
    if (generic && command == 0x2D) {
        m_image = data;
    } else if (generic && command == 0x2E) {
        m_image += data;
    } else if (!generic && command == 0x21 && data.size() == 8) {
        m_image.clear();
        // The size is in the last four of the eight data bytes, highest first: 00 01 86 A0 is
        // 100000.
        m_announced = (qint64(quint8(data.at(4))) << 24) | (quint8(data.at(5)) << 16) | (quint8(data.at(6)) << 8)
                      | quint8(data.at(7));
    } else if (!generic && command == 0x24) {
        m_image += data;
    }

    // The length is given because the first byte is zero and would end the string at once.
    QByteArray answer("\x00\xcc", 2);
    if (command == 0x20 && !generic && m_firstPingBusy && !m_pingSeen)
        answer = QByteArray("\x01\xcc", 2);
    if (command == 0x20)
        m_pingSeen = true;
    // The status follows as a small packet of its own: length 3, sum 40, value 40, in hex.
    if (command == 0x23)
        answer += QByteArray("\x03\x40\x40", 3); // status: success

    const int count = ++m_commandCounts[command];
    bool split = false;
    // Several rules can hit the same packet and apply in the order they were added, each to the
    // result of the one before. StrayPrompt and then Nak gives a plain 00 33, while Nak and then
    // StrayPrompt gives ">" and 00 33.
    for (const BootFaultRule& rule : qAsConst(m_bootFaults)) {
        if (rule.command != command || rule.occurrence != count)
            continue;
        switch (rule.fault) {
        case BootFault::Nak:
            answer = QByteArray("\x00\x33", 2);
            break;
        case BootFault::BadStatus:
            answer = QByteArray("\x00\xcc\x03\x41\x41", 5);
            break;
        case BootFault::Silence:
            answer.clear();
            break;
        case BootFault::StrayPrompt:
            answer.prepend('>');
            break;
        case BootFault::ExtraByte:
            answer.append('\0');
            break;
        case BootFault::SplitAnswer:
            split = true;
            break;
        }
    }
    if (answer.isEmpty())
        return;
    if (split) {
        // One byte per piece, so even the plain two-byte answer arrives in two parts and the host
        // has to put it together.
        SimReply pieces;
        pieces.data = answer;
        pieces.chunkSize = 1;
        pieces.chunkGapMs = 20;
        reply(pieces);
    } else {
        reply(answer);
    }
}

// ---- EDID upload ----------------------------------------------------------------------------

SimYmodemReceiver::Script ScalerSim::edidUploadScript()
{
    SimYmodemReceiver::Script script;
    script.readyText = QByteArrayLiteral("WAITING FOR EDID FILE\r\n");
    // The unit asks for the closing block by itself; the program sends it after a pause anyway.
    script.requestAfterEot = true;
    // Ends with the prompt like the answers made by answer().
    script.completionText = QByteArrayLiteral("\r\nThe EDID file transmission is complete.\r\n>");
    return script;
}

void ScalerSim::startEdidUpload(const QStringList& args)
{
    const QString input = args.value(0, currentInput());
    if (args.size() > 1 || (input != QLatin1String("0") && input != QLatin1String("1"))) {
        reply(answer({QStringLiteral("Wrong parameter")}));
        return;
    }
    // The input is noted before the receiver starts, since the ended callback stores the data
    // under it. Line mode goes off first as well, because file data may contain the line
    // terminator. The callback turns it on again.
    m_edidInput = input.toInt();
    setLineMode(false);
    m_edidReceiver.start();
}

// ---- EDID readout ---------------------------------------------------------------------------

void ScalerSim::setEdid(int input, const QByteArray& bytes)
{
    runOnSimThread([&] { m_edids[input] = bytes; });
}

void ScalerSim::setEdidUploadScript(const SimYmodemReceiver::Script& script)
{
    runOnSimThread([&] { m_edidReceiver.setScript(script); });
}

SimYmodemReceiver::State ScalerSim::edidUploadState() const
{
    SimYmodemReceiver::State state = SimYmodemReceiver::State::Idle;
    runOnSimThread([&] { state = m_edidReceiver.state(); });
    return state;
}

QList<QByteArray> ScalerSim::edidUploadFrames() const
{
    QList<QByteArray> frames;
    runOnSimThread([&] { frames = m_edidReceiver.frames(); });
    return frames;
}

QByteArray ScalerSim::edid(int input) const
{
    QByteArray copy;
    // An input that was never given an EDID has a sample, number 70 for input 0 and 71 for input
    // 1. Bytes set on purpose win, even empty ones.
    runOnSimThread([&] { copy = m_edids.value(input, simSampleEdid(70 + input)); });
    return copy;
}

QByteArray ScalerSim::answerEdid(const QStringList& args) const
{
    const int inputs = m_model == Model::Sdi ? 2 : 1;
    QString input = args.value(0);
    if (input.isEmpty())
        input = m_model == Model::Sdi ? currentInput() : QStringLiteral("0");
    bool ok = false;
    const int n = input.toInt(&ok);
    if (!ok || n < 0 || n >= inputs || args.size() > 1)
        return answer({QStringLiteral("Wrong parameter")});
    const QByteArray bytes = m_edids.value(n, simSampleEdid(70 + n));
    // Happens only when empty bytes were stored for this input, because the sample stands in just
    // for a missing entry.
    if (bytes.isEmpty())
        return answer({QStringLiteral("NO EDID")});
    QStringList lines {QStringLiteral("EDID:")};
    // Sixteen bytes to a line: 128 bytes give eight lines after "EDID:". A last line may be
    // shorter.
    for (int at = 0; at < bytes.size(); at += 16)
        lines << QString::fromLatin1(bytes.mid(at, 16).toHex(' ').toUpper());
    return answer(lines);
}

// ---- Settings as the program sets them ------------------------------------------------------

// The inverse of format(): the argument that makes the unit report what the table holds.
QString ScalerSim::argumentFor(const QString& key) const
{
    const Entry* e = entryFor(key.section(' ', 0, 0));
    if (!e)
        return QString();
    const QString value = m_settings.value(key);
    bool ok = false;
    switch (e->kind) {
    case Kind::Choice: {
        const QStringList list = choices(*e);
        for (int i = 0; i < list.size(); ++i) {
            // Case is ignored because format() reports most choices in capitals: "AUTO DETECT"
            // finds "Auto Detect" and gives "2".
            if (list.at(i).compare(value, Qt::CaseInsensitive) == 0)
                return QString::number(i);
        }
        return QString();
    }
    case Kind::Number: {
        const int n = value.toInt(&ok);
        return ok ? QString::number(n) : QString();
    }
    case Kind::Scan: {
        if (!value.endsWith('%'))
            return QString();
        // The "%" is cut off before the number is read, so "-5%" gives "-5".
        const int n = value.chopped(1).toInt(&ok);
        return ok ? QString::number(n) : QString();
    }
    case Kind::Switch:
        if (value == QLatin1String("ON") || value == QLatin1String("OFF"))
            return value == QLatin1String("ON") ? QStringLiteral("1") : QStringLiteral("0");
        return QString();
    case Kind::Phase: {
        if (value == QLatin1String("AUTO"))
            return QStringLiteral("0");
        const int n = value.toInt(&ok);
        return ok ? QString::number(n) : QString();
    }
    case Kind::Timeout: {
        if (value == QLatin1String("OFF"))
            return QStringLiteral("0");
        // The anchored pattern takes the form format() writes, "10 SECONDS" giving "10"; other
        // wording gives an empty string.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+) SECONDS$")).match(value);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    case Kind::EdidMode:
        if (value == QLatin1String("CUSTOM") || value == QLatin1String("INTERNAL"))
            return value == QLatin1String("CUSTOM") ? QStringLiteral("1") : QStringLiteral("0");
        return QString();
    case Kind::ReadOnly:
    case Kind::Preset: break;
    }
    return QString();
}

// Empty when the key is unknown, cannot be set, or holds text that no argument produces.
QString ScalerSim::programValue(const QString& key) const
{
    QString v;
    runOnSimThread([&] { v = argumentFor(key); });
    return v;
}

// ---- Timing presets, line by line ------------------------------------------------------------

namespace {
// The index of the "field = value" line of `field` in a preset's text, -1 when it has none.
int presetLine(const QStringList& lines, const QString& field)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).section(QStringLiteral(" = "), 0, 0) == field)
            return i;
    }
    return -1;
}
} // namespace

QString ScalerSim::presetField(int preset, const QString& field) const
{
    QString v;
    runOnSimThread([&] {
        const QString text = m_settings.value(QStringLiteral("TIMING_PRESET %1").arg(preset));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        const int i = presetLine(lines, field);
        // A missing field leaves the result empty, the same as a field with no value.
        if (i >= 0)
            v = lines.at(i).section(QStringLiteral(" = "), 1);
    });
    return v;
}

// Changes one line and keeps the order of the rest; a field the preset lacks goes to the end.
// Unlike the host's commands it does no checks and leaves no SetRecord.
void ScalerSim::setPresetField(int preset, const QString& field, const QString& value)
{
    runOnSimThread([&] {
        const QString key = QStringLiteral("TIMING_PRESET %1").arg(preset);
        QStringList lines = m_settings.value(key).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const QString line = field + QStringLiteral(" = ") + value;
        const int i = presetLine(lines, field);
        if (i >= 0)
            lines[i] = line;
        else
            lines.append(line);
        m_settings[key] = lines.join(QStringLiteral("\r\n"));
    });
}

// ---- Timing preset commands -------------------------------------------------------------------

QByteArray ScalerSim::answerPresetSet(const QString& noun, const QStringList& args)
{
    static const QMap<QString, QString> fields {
        {"PIXEL_CLOCK", "Pixel Clk"},         {"HORZ_SCAN_RATE", "Hor Scan"},
        {"HORZ_SYNC_WIDTH", "Hor Sync W"},    {"HORZ_FRONT_PORCH", "Hor Ft Porch"},
        {"HORZ_ACTIVE", "Hor Active"},        {"HORZ_BACK_PORCH", "Hor Bk Porch"},
        {"HORZ_TOTAL", "Hor Total"},          {"HORZ_SYNC_POLARITY", "Hor Polarity"},
        {"VERT_REFRESH_RATE", "Ver Refresh"}, {"VERT_SYNC_WIDTH", "Ver Sync W"},
        {"VERT_FRONT_PORCH", "Ver Ft Porch"}, {"VERT_ACTIVE", "Ver Active"},
        {"VERT_BACK_PORCH", "Ver Bk Porch"},  {"VERT_TOTAL", "Ver Total"},
        {"VERT_SYNC_POLARITY", "Ver Polarity"}};
    const auto field = fields.constFind(noun);
    if (field == fields.constEnd())
        return QByteArray();
    const QByteArray wrong = answer({QStringLiteral("Wrong parameter")});
    bool ok = false;
    const int preset = args.value(1).toInt(&ok);
    if (args.size() != 2 || !ok || preset < 0 || preset > 5)
        return wrong;
    QString value = args.at(0);
    // Digits with an optional fraction: "60" and "148.5" pass, "-3", ".5" and "60." do not. The
    // text is stored as sent, without padding the decimals.
    static const QRegularExpression number(QStringLiteral("\\A[0-9]+(\\.[0-9]+)?\\z"));
    if (noun.endsWith(QLatin1String("POLARITY"))) {
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            return wrong;
        // The host sends 1 or 0, but the preset shows a sign, "+" for 1 and "-" for 0.
        value = value == QLatin1String("1") ? QStringLiteral("+") : QStringLiteral("-");
    } else if (!number.match(value).hasMatch()) {
        return wrong;
    }
    const QString key = QStringLiteral("TIMING_PRESET %1").arg(preset);
    // Empty parts are skipped so that a preset with no text does not gain a blank first line.
    QStringList lines = m_settings.value(key).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QString line = field.value() + QStringLiteral(" = ") + value;
    const int i = presetLine(lines, field.value());
    if (i >= 0)
        lines[i] = line;
    else
        lines.append(line);
    m_settings[key] = lines.join(QStringLiteral("\r\n"));
    // The record names the whole preset as its key, so the changed line is given as the value to
    // show which field was set.
    m_sets.append(SetRecord {key, args.at(0), line});
    return answer({line});
}
