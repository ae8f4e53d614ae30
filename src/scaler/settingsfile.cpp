/*
 * Turns scaler settings into an XML document, and turns such a document back into an ordered list
 * of commands that the caller sends. Export goes from Content through toXml to writeFile. Import
 * goes through planImport, which first judges the file as a whole, then checks each node against
 * static tables and collects either a command or a problem line. The tables also supply the
 * element names and their order to callers, so a new element needs an entry in both elementTable
 * and rulesFor. The one state kept between calls is the replaceable clock behind now().
 */
#include "settingsfile.h"

#include "constants.h"
#include "edidfile.h"
#include "xmlguard.h"
#include "xmlread.h"
#include "xmlwrite.h"

#include <QDir>
#include <QDomDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace ScalerSettingsFile {

namespace {

// How a value is checked and what it becomes on the line to the unit.
enum class Kind {
    Number, // a decimal integer in [min, max], sent as it stands
    Switch, // "0" or "1"
    Choice, // a text of `choices`, letter case ignored, sent as its position
};

// One importable setting. Number and Switch are checked against min and max, Choice against the
// list alone, so its two bounds stay 0. An empty channel means the value is the first argument of
// the command.
struct Rule {
    QString element;
    QString command;
    Kind kind;
    int min = 0;
    int max = 0;
    QStringList choices;
    // Colour balance: the channel goes first on the line, the value second.
    QString channel;
};

// Which models write an element: bit (type - 4).
const int Sdi = 1, Dvi = 2, Hdmi = 4, All = Sdi | Dvi | Hdmi;

// An element name with the mask of models that have it: Dvi | Hdmi is 6, which matches types 5 and
// 6 but not 4.
struct Element {
    const char* name;
    int models;
};

// The order here is the order in which settingElements() and settingElementsFor() list the names.
// Each name also needs an entry in rulesFor, or the import reports it as unknown.
const Element elementTable[] = {
    {"outputResolution", All}, {"contrast", All},         {"brightness", All},        {"saturation", All},
    {"hue", All},              {"sharpness", All},        {"outputLock", Sdi},        {"edidModeVGA", Sdi},
    {"edidModeHDMI", Sdi},     {"colorRange", Dvi | Hdmi}, {"edidMode", Dvi | Hdmi},  {"colorTemperature", All},
    {"colorBalanceRed", All},  {"colorBalanceGreen", All}, {"colorBalanceBlue", All}, {"edgeEnhancement", All},
    {"underOverscan", All},    {"aspectRatio", All},      {"horizontalMirror", All},  {"verticalMirror", All},
    {"horizontalShift", All},  {"verticalShift", All},    {"phase", All},             {"osdTimeout", All},
    {"displayNotify", All},    {"testPattern", All},      {"colorSpaces", Sdi | Hdmi}, {"outputModes", Sdi | Hdmi},
};

// Types 4, 5 and 6 give 1, 2 and 4. Any other type gives 0, which matches no mask and which
// planImport takes as an unsupported unit. The range test also keeps the shift count from going
// negative.
int modelBit(int deviceType)
{
    return deviceType >= 4 && deviceType <= 6 ? 1 << (deviceType - 4) : 0;
}

// The result 0 means the name is not a setting at all, as with "preset". planImport relies on this
// to tell an unknown element, which is skipped, from one of another model, which refuses the file.
int modelsOf(const QString& element)
{
    for (const Element& e : elementTable) {
        if (element == QLatin1String(e.name))
            return e.models;
    }
    return 0;
}

// The list covers the settings of all three models, whatever the type. That is enough because
// planImport has refused files with another model's elements before it looks up a rule. The type
// decides just the list of output resolutions.
QList<Rule> rulesFor(int deviceType)
{
    const QStringList resolutions = deviceType == 4 ? SDI_OUTPUT_RES_CHOICES : OUTPUT_RES_CHOICES;
    const QString balance = QStringLiteral("#SET_COLOR_BALANCE");
    return {
        {"outputResolution", "#SET_OUTPUT_RES", Kind::Choice, 0, 0, resolutions, {}},
        {"contrast", "#SET_CONTRAST", Kind::Number, 0, 100, {}, {}},
        {"brightness", "#SET_BRIGHTNESS", Kind::Number, 0, 100, {}, {}},
        {"saturation", "#SET_SATURATION", Kind::Number, 0, 100, {}, {}},
        {"hue", "#SET_HUE", Kind::Number, 0, 100, {}, {}},
        {"sharpness", "#SET_SHARPNESS", Kind::Number, 0, 100, {}, {}},
        {"outputLock", "#SET_OUTPUT_LOCK", Kind::Number, 0, int(OUTPUT_LOCK_CHOICES.size()) - 1, {}, {}},
        {"edidModeVGA", "#SET_EDID_MODE", Kind::Switch, 0, 1, {}, {}},
        {"edidModeHDMI", "#SET_EDID_MODE", Kind::Switch, 0, 1, {}, {}},
        {"colorRange", "#SET_COLOR_RANGE", Kind::Choice, 0, 0, COLOR_RANGE_CHOICES, {}},
        {"edidMode", "#SET_EDID_MODE", Kind::Switch, 0, 1, {}, {}},
        {"colorTemperature", "#SET_COLOR_TEMP", Kind::Choice, 0, 0, COLOR_TEMP_CHOICES, {}},
        {"colorBalanceRed", balance, Kind::Number, 0, 100, {}, "0"},
        {"colorBalanceGreen", balance, Kind::Number, 0, 100, {}, "1"},
        {"colorBalanceBlue", balance, Kind::Number, 0, 100, {}, "2"},
        {"edgeEnhancement", "#SET_EDGE_ENHANCE", Kind::Choice, 0, 0, EDGE_ENHANCE_CHOICES, {}},
        {"underOverscan", "#SET_UO_SCAN", Kind::Number, -50, 50, {}, {}},
        {"aspectRatio", "#SET_ASPECT_RATIO", Kind::Choice, 0, 0, ASPECT_RATIO_CHOICES, {}},
        {"horizontalMirror", "#SET_HORIZONTAL_MIRROR", Kind::Switch, 0, 1, {}, {}},
        {"verticalMirror", "#SET_VERTICAL_MIRROR", Kind::Switch, 0, 1, {}, {}},
        {"horizontalShift", "#SET_HORIZONTAL_SHIFT", Kind::Number, -100, 100, {}, {}},
        {"verticalShift", "#SET_VERTICAL_SHIFT", Kind::Number, -100, 100, {}, {}},
        // 0 is the automatic phase.
        {"phase", "#SET_PHASE", Kind::Number, 0, 64, {}, {}},
        // 0 is no time-out.
        {"osdTimeout", "#SET_OSD_TIMEOUT", Kind::Number, 0, 255, {}, {}},
        {"displayNotify", "#SET_DISPLAY_NOTIFY", Kind::Switch, 0, 1, {}, {}},
        {"testPattern", "#SET_TEST_PATTERNS", Kind::Choice, 0, 0, TEST_PATTERN_CHOICES, {}},
        {"colorSpaces", "#SET_OUTPUT_COLOR", Kind::Choice, 0, 0, OUTPUT_COLOR_CHOICES, {}},
        {"outputModes", "#SET_OUTPUT_MODE", Kind::Choice, 0, 0, OUTPUT_MODE_CHOICES, {}},
    };
}

// A preset value: integer fields in the editor's range, the three rates as plain decimals, the
// polarities as the buttons' "+" and "-".
enum class PresetKind { Integer, Real, Polarity };
// A child element of a preset, the command that sets it and the form its text must have.
struct PresetRule {
    const char* child;
    const char* command;
    PresetKind kind;
};
// The order matters twice: presetChildren() hands it out as the order of Preset::values, and
// planPreset emits a preset's commands in it, whatever order the file has them in.
const PresetRule presetRules[] = {
    {"pixelClock", "#SET_PIXEL_CLOCK", PresetKind::Real},
    {"hScanRate", "#SET_HORZ_SCAN_RATE", PresetKind::Real},
    {"hSyncWidth", "#SET_HORZ_SYNC_WIDTH", PresetKind::Integer},
    {"hFrontPorch", "#SET_HORZ_FRONT_PORCH", PresetKind::Integer},
    {"hActive", "#SET_HORZ_ACTIVE", PresetKind::Integer},
    {"hBackPorch", "#SET_HORZ_BACK_PORCH", PresetKind::Integer},
    {"hTotal", "#SET_HORZ_TOTAL", PresetKind::Integer},
    {"hPolarityGroup", "#SET_HORZ_SYNC_POLARITY", PresetKind::Polarity},
    {"vRefresh", "#SET_VERT_REFRESH_RATE", PresetKind::Real},
    {"vSyncWidth", "#SET_VERT_SYNC_WIDTH", PresetKind::Integer},
    {"vFrontPorch", "#SET_VERT_FRONT_PORCH", PresetKind::Integer},
    {"vActive", "#SET_VERT_ACTIVE", PresetKind::Integer},
    {"vBackPorch", "#SET_VERT_BACK_PORCH", PresetKind::Integer},
    {"vTotal", "#SET_VERT_TOTAL", PresetKind::Integer},
    {"vPolarityGroup", "#SET_VERT_SYNC_POLARITY", PresetKind::Polarity},
};

// Valid numbers in a file are 0 to 5; the messages about a known preset count from 1, so number 0
// is reported as "Timing preset 1".
const int presetCount = 6;
// Totals are sums of four editor values of at most 9999 each.
const int presetIntegerMax = 4 * 9999;
const double presetRealMax = 9999.0;

// Nothing below a blank and no DEL: a carriage return or line feed in a value would end the
// command line early and start another command on the unit.
bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Plain decimals only, the same under every locale.
bool readInteger(const QString& text, int min, int max, int* value)
{
    // The anchors \A and \z cover the whole text, whereas "$" would also match before a final line
    // feed. Six digits at most keep toInt() far from overflow. Leading zeros pass: "007" reads as
    // 7.
    static const QRegularExpression form(QStringLiteral("\\A-?[0-9]{1,6}\\z"));
    if (!form.match(text).hasMatch())
        return false;
    // The caller's value is written just on success, so a failed read leaves what was there
    // before.
    const int n = text.toInt();
    if (n < min || n > max)
        return false;
    *value = n;
    return true;
}

bool isPlainReal(const QString& text, double max)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9]{1,6}(\\.[0-9]{1,6})?\\z"));
    return form.match(text).hasMatch() && text.toDouble() <= max;
}

// Makes text from the file fit for a problem line: control characters become the replacement
// character, so one problem stays on one line, and anything beyond 40 characters is cut and marked
// with dots.
QString shown(const QString& text)
{
    QString s = text;
    for (QChar& c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0xfffd);
    }
    return s.size() > 40 ? s.left(40) + QStringLiteral("...") : s;
}

// The longest value text a setting or a preset value is read from: the longest choice of any
// list is a few dozen characters, a number a handful.
constexpr int MaxValueLength = 256;

// Once the list is full, further problems are just counted, so the size of the plan's text stays
// bounded while problemReport can still give the number left out.
void addProblem(ImportPlan* plan, const QString& line)
{
    if (plan->problems.size() < MaxListedImportProblems)
        plan->problems << line;
    else
        ++plan->unlistedProblems;
}

// Holds the one clock that setClock replaces and now() reads. It is returned by reference so that
// an assignment reaches the stored function, and it starts out empty, which stands for the system
// time.
std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// Checks one preset element and appends its valid values as commands. A bad value costs just that
// value, while a bad or repeated number drops the whole preset, as its values would have no
// target. The commands go to a list of their own because planImport sends them after the settings.
void planPreset(const QDomElement& preset, ImportPlan* plan, QList<Command>* presetCommands, QSet<int>* seen)
{
    const QDomElement numberElement = preset.firstChildElement(QStringLiteral("number"));
    QString numberRaw;
    QString why;
    int number = -1;
    // The order of the tests matters: the text is looked at after it was read successfully, and
    // for control characters before trimming could remove them.
    if (numberElement.isNull() || !XmlRead::value(numberElement, MaxValueLength, &numberRaw, &why)
        || hasControlCharacter(numberRaw)
        || !readInteger(numberRaw.trimmed(), 0, presetCount - 1, &number)) {
        addProblem(plan, QStringLiteral("A timing preset without a valid number (0 to 5) was skipped."));
        return;
    }
    if (seen->contains(number)) {
        addProblem(plan, QStringLiteral("Timing preset %1 appears twice; the second was skipped.").arg(number + 1));
        return;
    }
    // The number counts as seen before any value is checked, so a second preset with it is skipped
    // even if the first one yields no command.
    seen->insert(number);
    const QString index = QString::number(number);
    for (const PresetRule& rule : presetRules) {
        const QDomElement child = preset.firstChildElement(QLatin1String(rule.child));
        // A missing child is no problem: the unit keeps its value and nothing is reported.
        if (child.isNull())
            continue;
        QString raw;
        if (!XmlRead::value(child, MaxValueLength, &raw, &why)) {
            addProblem(plan, QStringLiteral("Timing preset %1: %2; skipped.").arg(number + 1).arg(why));
            continue;
        }
        const QString text = raw.trimmed();
        QString value;
        // The raw text is tested, not the trimmed one, so a line feed at either end refuses the
        // value too.
        bool ok = !hasControlCharacter(raw);
        if (ok) {
            switch (rule.kind) {
            case PresetKind::Integer: {
                int n = 0;
                ok = readInteger(text, 0, presetIntegerMax, &n);
                // Writing the parsed number back gives a uniform form, "0045" becoming "45". After
                // a failed read the value is dropped below, as ok is false.
                value = QString::number(n);
                break;
            }
            case PresetKind::Real:
                ok = isPlainReal(text, presetRealMax);
                // The text goes out as written, so "59.940" keeps its last zero and no rounding
                // comes in.
                value = text;
                break;
            case PresetKind::Polarity:
                // A preset whose polarity the unit never reported is written empty: nothing to set.
                if (text.isEmpty())
                    continue;
                ok = SYNC_POLARITY_CHOICES.contains(text);
                // The list check above decides what is accepted; here "-" becomes 0 and any other
                // accepted text 1.
                value = text == QLatin1String("-") ? QStringLiteral("0") : QStringLiteral("1");
                break;
            }
        }
        if (!ok) {
            addProblem(plan, QStringLiteral("Timing preset %1: \"%2\" is not a valid %3; skipped.")
                                 .arg(number + 1)
                                 .arg(shown(raw), QString::fromLatin1(rule.child)));
            continue;
        }
        // The value comes before the preset index: an hTotal of 2200 in preset number 0 gives the
        // line "#SET_HORZ_TOTAL 2200 0".
        presetCommands->append(Command{QLatin1String(rule.command), value, index,
                                       QStringLiteral("preset %1 %2").arg(number + 1).arg(QLatin1String(rule.child))});
    }
}

} // namespace

// The list is built on the first call and kept, so the returned reference stays valid for later
// calls.
const QStringList& settingElements()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Element& e : elementTable)
            list << QLatin1String(e.name);
        return list;
    }();
    return names;
}

// For an unsupported type the mask is 0, no entry matches and the list is empty.
QStringList settingElementsFor(int deviceType)
{
    QStringList list;
    for (const Element& e : elementTable) {
        if (e.models & modelBit(deviceType))
            list << QLatin1String(e.name);
    }
    return list;
}

bool modelHasValue(const QString& element, int deviceType)
{
    // The table gives type 4 the colorSpaces element, so the exception has to be made here.
    // planImport uses the answer to pass over an unusable value of such an element without a
    // report.
    return !(deviceType == 4 && element == QLatin1String("colorSpaces"))
           && settingElementsFor(deviceType).contains(element);
}

const QStringList& presetChildren()
{
    static const QStringList names = [] {
        QStringList list;
        for (const PresetRule& rule : presetRules)
            list << QLatin1String(rule.child);
        return list;
    }();
    return names;
}

QByteArray toXml(const Content& content, QString* error)
{
    // The same constant names the doctype and the root element; planImport refuses a file in which
    // either differs.
    QDomDocument doc(SCALER_SETTINGS_DOCTYPE);
    QDomElement root = doc.createElement(SCALER_SETTINGS_DOCTYPE);
    doc.appendChild(root);
    auto leaf = [&doc](QDomElement& parent, const QString& name, const QString& value) {
        QDomElement e = doc.createElement(name);
        e.appendChild(doc.createTextNode(value));
        parent.appendChild(e);
    };
    // Names and values are written as given, in the caller's order. Whether a value is valid is
    // checked on import, not here.
    for (const auto& setting : content.settings)
        leaf(root, setting.first, setting.second);
    for (const Preset& preset : content.presets) {
        QDomElement e = doc.createElement(QStringLiteral("preset"));
        leaf(e, QStringLiteral("number"), QString::number(preset.number));
        // The loop runs over the child names, not the values: a list that is too short still gives
        // all children, the missing ones with empty text.
        for (int i = 0; i < presetChildren().size(); ++i)
            leaf(e, presetChildren().at(i), preset.values.value(i));
        root.appendChild(e);
    }
    return xmlDocumentBytes(doc, 1, error);
}

bool writeFile(const QString& path, const Content& content, QString* error)
{
    // The same atomic, checked write as the EDID files: the bytes are what matters, not the kind.
    const QByteArray bytes = toXml(content, error);
    // An empty result means toXml failed, so nothing is written and the file at the path is left
    // alone.
    return !bytes.isEmpty() && writeEdidFile(path, bytes, error);
}

// The product name just has to contain the known text, so additions before or after it do not
// matter. A name that matches nothing comes back unchanged.
QString shortName(const QString& productName)
{
    if (productName.contains(QLatin1String("Audio to HDMI Scaler")))
        return QStringLiteral("Darvosk");
    if (productName.contains(QLatin1String("VGA to DVI Scaler")))
        return QStringLiteral("Fornale");
    if (productName.contains(QLatin1String("VGA to 3GSDI Scaler")))
        return QStringLiteral("Cormith");
    return productName;
}

// The time goes down to the minute, so two proposals for the same unit within one minute have the
// same name.
QString proposedFileName(const QString& dir, const QString& productName, const QDateTime& when)
{
    // The date is formatted with fixed digits, whatever the user's locale.
    return dir + QDir::separator() + shortName(productName) + QStringLiteral("_settings_")
        + QLocale::c().toString(when, QStringLiteral("yyyy-MM-dd_hhmm")) + QStringLiteral(".xml");
}

QDateTime now()
{
    const auto& clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

// The first match counts. For choices the position is what goes to the unit, so the order of those
// lists is part of the command protocol and must not be changed for display.
int indexInList(const QStringList& list, const QString& text)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// With 23 problems and a limit of 20, the report has 20 lines and then "... and 3 more.".
QString problemReport(const ImportPlan& plan)
{
    QString report = plan.problems.join(QLatin1Char('\n'));
    if (plan.unlistedProblems > 0)
        report += QStringLiteral("\n... and %1 more.").arg(plan.unlistedProblems);
    return report;
}

// Works in stages: checks that refuse the whole file, a walk over the nodes that gathers commands
// and problems, and a final ordering of the commands. Nothing is sent, so a refused file has
// changed nothing on the unit.
ImportPlan planImport(const QByteArray& xml, int deviceType)
{
    ImportPlan plan;
    if (!modelBit(deviceType)) {
        plan.fileError = QStringLiteral("Settings can only be imported into a generic scaler.");
        return plan;
    }
    QDomDocument doc;
    QString parseError;
    int line = 0;
    if (!parseXmlGuarded(doc, xml, false, &parseError, &line)) {
        plan.fileError = QStringLiteral("The file is not readable XML (line %1: %2).").arg(line).arg(parseError);
        return plan;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != SCALER_SETTINGS_DOCTYPE || doc.doctype().name() != SCALER_SETTINGS_DOCTYPE) {
        plan.fileError = QStringLiteral("The file is not a scaler settings file.");
        return plan;
    }

    // The model's own elements say which model wrote the file: one another model has and this
    // one lacks means the file belongs to another unit.
    const int bit = modelBit(deviceType);
    // This pass comes before any command is planned, so a foreign element at the end of the file
    // still refuses all of it. For type 5 the bit is 2: edidModeVGA has mask 1, 1 & 2 is 0, and
    // the file is refused. Unknown names have mask 0 and are left to the main loop.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const int models = modelsOf(e.tagName());
        if (models && !(models & bit)) {
            plan.fileError = QStringLiteral("The file was written for another scaler model (it has %1).").arg(e.tagName());
            return plan;
        }
    }

    const QList<Rule> rules = rulesFor(deviceType);
    QList<Command> presetCommands;
    QSet<int> presetsSeen;
    QSet<QString> settingsSeen;
    // Set by a known name, not by a valid value: a file whose settings are all unusable gives a
    // list of problems, not a file error.
    bool recognised = false;
    // Goes over all nodes rather than just elements, so that stray text between the settings is
    // noticed.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isComment() || node.isProcessingInstruction())
            continue;
        if (!node.isElement()) {
            // The indentation between elements arrives as blank text and is passed over without a
            // report.
            if (!node.nodeValue().trimmed().isEmpty())
                addProblem(&plan, QStringLiteral("Text outside any setting was skipped."));
            continue;
        }
        const QDomElement e = node.toElement();
        const QString name = e.tagName();
        if (name == QLatin1String("preset")) {
            recognised = true;
            planPreset(e, &plan, &presetCommands, &presetsSeen);
            continue;
        }
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.element == name; });
        if (rule == rules.end()) {
            addProblem(&plan, QStringLiteral("Unknown element <%1> was skipped.").arg(shown(name)));
            continue;
        }
        recognised = true;
        if (settingsSeen.contains(name)) {
            addProblem(&plan, QStringLiteral("<%1> appears twice; the second was skipped.").arg(name));
            continue;
        }
        // Noted before the value is checked, so the first occurrence counts even when it is
        // invalid; a valid repeat does not stand in for it.
        settingsSeen.insert(name);
        QString raw;
        QString why;
        // Kept apart from ok because the messages differ: after a failed read `why` holds the
        // reason, otherwise the rejected text itself is shown.
        const bool isValue = XmlRead::value(e, MaxValueLength, &raw, &why);
        const QString text = raw.trimmed();
        QString value;
        bool ok = isValue && !hasControlCharacter(raw);
        if (ok) {
            int n = 0;
            switch (rule->kind) {
            case Kind::Number:
            // A switch is a number in the range 0 to 1, so it takes the same path, and "01" is
            // sent as 1.
            case Kind::Switch:
                ok = readInteger(text, rule->min, rule->max, &n);
                value = QString::number(n);
                break;
            case Kind::Choice:
                // A text that is not in the list gives -1, which fails the test below and is never
                // sent.
                n = indexInList(rule->choices, text);
                ok = n >= 0;
                value = QString::number(n);
                break;
            }
        }
        if (!ok) {
            // An element the model reports nothing for holds no value of this unit (its export
            // leaves it empty): there is nothing to apply and nothing missing.
            if (!modelHasValue(name, deviceType))
                continue;
            addProblem(&plan, isValue ? QStringLiteral("<%1>: \"%2\" is not a valid value; skipped.").arg(name, shown(raw))
                                      : why + QStringLiteral("; skipped."));
            continue;
        }
        Command command{rule->command, value, QString(), name};
        // For colour balance the channel moves in front: a colorBalanceGreen of 50 becomes
        // "#SET_COLOR_BALANCE 1 50".
        if (!rule->channel.isEmpty()) {
            command.param1 = rule->channel;
            command.param2 = value;
        } else if (name == QLatin1String("edidModeVGA") || name == QLatin1String("edidModeHDMI")) {
            // One word with its input: the sender fills in the input of a bare "#SET_EDID_MODE"
            // from the EDID page's source list, which has nothing to do with the file.
            const QString input = name == QLatin1String("edidModeVGA") ? QStringLiteral("0") : QStringLiteral("1");
            // An edidModeVGA of 1 becomes "#SET_EDID_MODE 1 0", value first and input second. The
            // argument is then cleared, or the value would be added to the line again.
            command.command = QStringLiteral("#SET_EDID_MODE %1 %2").arg(value, input);
            command.param1.clear();
        }
        plan.commands << command;
    }
    if (!recognised) {
        plan.fileError = QStringLiteral("The file holds no scaler settings.");
        plan.commands.clear();
        return plan;
    }

    // The unit takes a sharpness only while the edge enhancement is "User": set it after that.
    const auto isNamed = [](const QString& what) { return [what](const Command& c) { return c.what == what; }; };
    const auto sharpness = std::find_if(plan.commands.begin(), plan.commands.end(), isNamed("sharpness"));
    const auto edge = std::find_if(plan.commands.begin(), plan.commands.end(), isNamed("edgeEnhancement"));
    // A file in elementTable order has the sharpness first, so the move is the usual case. With
    // one of the two missing, or the order already right, nothing is moved.
    if (sharpness != plan.commands.end() && edge != plan.commands.end() && sharpness < edge) {
        const Command moved = *sharpness;
        // The copy and the index are taken before removeAt, which makes the iterators unusable.
        // Removing the earlier sharpness shifts the edge enhancement down by one, so inserting at
        // its old index lands right behind it: with positions 0 and 2, the edge moves to 1 and the
        // sharpness goes in at 2.
        const int edgeIndex = int(edge - plan.commands.begin());
        plan.commands.removeAt(int(sharpness - plan.commands.begin()));
        plan.commands.insert(edgeIndex, moved);
    }
    // Preset values follow all settings, preset by preset in file order.
    plan.commands << presetCommands;
    return plan;
}

} // namespace ScalerSettingsFile
