#include "myxmlmanager.h"

#include "constants.h"
#include "dialogs.h"
#include "endpoints.h"
#include "filecopy.h"
#include "httptransfer.h"
#include "regularfile.h"
#include "timescale.h"
#include "xmlguard.h"
#include "xmlread.h"
#include "xmlwrite.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVector>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

const QString myXMLManager::STAT_OPENED = QStringLiteral("opened_plexat");
const QString myXMLManager::STAT_CONVERTER_FW_UPDATE = QStringLiteral("perform_converter_fw_update");
const QString myXMLManager::STAT_SORVANE_FW_UPDATE = QStringLiteral("perform_sorvane_fw_update");
const QString myXMLManager::STAT_ROLVANE_FW_UPDATE = QStringLiteral("perform_rolvane_fw_update");
const QString myXMLManager::STAT_SCALER_FW_UPDATE = QStringLiteral("perform_scaler_fw_update");
const QString myXMLManager::STAT_LUNMORA_FW_UPDATE = QStringLiteral("perform_lunmora_fw_update");
const QString myXMLManager::STAT_KORVINA_FW_UPDATE = QStringLiteral("perform_korvina_fw_update");
const QString myXMLManager::STAT_VIEW_MONITOR_EDID = QStringLiteral("view_monitor_edid");
const QString myXMLManager::STAT_HDBASET_MONITORING = QStringLiteral("hdbaset_monitoring_started");

namespace {

const QString LAST_SAVED_DIRECTORY = QStringLiteral("lastSavedDirectory");
const QString STAT_ROOT = QStringLiteral("DataSheet");
const QString STAT_ACCEPTANCE = QStringLiteral("acceptance");
const QString STAT_ID = QStringLiteral("id");
const QString STAT_LAST_SENT = QStringLiteral("lastSent");
const QString STAT_DATA = QStringLiteral("data");
const QString CONSENT_TITLE = QStringLiteral("Anonymous Data");
const QString CONSENT_TEXT = QStringLiteral(
    "To help improve the software and user experience, Velmo would like to anonymously collect user statistics on "
    "how this software is being used. No personal information will be collected, and data that is captured will "
    "only be used to determine the scope and extent to which this software is used.");

const QString NOT_KEPT_TEXT = QStringLiteral(
    "No anonymous usage statistics are collected: %1 Your answer about them cannot be kept there. Remove or "
    "rename it to be asked at the next start.");
const QString ANSWER_NOT_KEPT_TEXT = QStringLiteral(
    "Your answer about anonymous usage statistics could not be kept (%1). It holds until the program is closed, "
    "and you will be asked again at the next start.");

const QString SETTINGS_NOT_SAVED_TITLE = QStringLiteral("Settings Not Saved");
const QString SETTINGS_NOT_SAVED_TEXT = QStringLiteral("%1 could not be saved: %2. The file was left as it was.");

// How long each value of these files may be. A value past its bound (or an element holding
// elements where a value belongs) is skipped with one debug line for the read; the rest of the
// file is read as before.
constexpr int ACCEPTANCE_CHARS = 16; // "yes" or "no"
constexpr int ID_CHARS = 64;         // a braced UUID: 38
constexpr int NUMBER_CHARS = 32;     // a time in seconds or a counter: at most 20
constexpr int ITEM_CHARS = 256;      // a product name (a unit reports at most 255 bytes of it)
// A list's text as a whole: the size of the file is its only bound, its items each have theirs.
constexpr int LIST_CHARS = int(MaxPerUserXmlBytes);
// A folder: Windows' longest path, in the same UTF-16 units.
constexpr int PATH_CHARS = 32767;

constexpr qint64 SEND_INTERVAL_SECS = 7 * 24 * 60 * 60; // 604800
// A statistics server that accepts the connection and never answers must not keep the send
// pending for the rest of the run: the post is given up after this long without a byte, and in
// any case once its deadline has passed (a server that sends a little now and then, interim
// answers or its headers a byte at a time, is no answer). Both TimeScale limits.
constexpr int SEND_TIMEOUT_MS = 30000;
constexpr int SEND_DEADLINE_MS = 60000;

bool g_accepted = false;
bool g_sending = false;
// Set once this run has found that no answer to the consent question can be kept (the user was
// told): the question is not asked again, nor the user told again, until the next start.
bool g_settledForRun = false;
// Set once the user has been told that a change of theirs to the settings file was not kept.
bool g_settingsRefusalTold = false;
std::function<QDateTime()> g_clock;

qint64 nowSecs()
{
    return (g_clock ? g_clock() : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch();
}

QString userFolder(const QString& name)
{
    return QDir::toNativeSeparators(QDir::homePath() + QDir::separator() + name);
}

enum class ReadResult { Ok, Missing, Unreadable, Malformed };

// The statistics file parsed last, for the reads that follow it within one turn of the event
// loop: the window's start reads it for the consent and the post and at once again to count the
// start. A file whose bytes are those parsed last is not parsed again; each read gets a copy of
// its own to change. Let go at the next turn, so that no parsed file stays in memory. (The
// settings file keeps views of its own instead: see settingsView.)
struct LastParse
{
    QString path;
    const QTextCodec* locale = nullptr; // the 8-bit encoding an earlier version's file is read in
    QByteArray bytes;
    QDomDocument doc;
};

LastParse& lastParse()
{
    static LastParse last;
    return last;
}

void rememberParse(const QString& path, const QTextCodec* locale, const QByteArray& bytes, const QDomDocument& doc)
{
    if (!QCoreApplication::instance())
        return;
    LastParse& last = lastParse();
    const bool forgetting = !last.path.isEmpty();
    last = {path, locale, bytes, doc.cloneNode(true).toDocument()};
    if (!forgetting)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { lastParse() = LastParse(); });
}

// Parses the bytes of a whole per-user file. Files written by earlier versions carry no XML
// declaration and are in the system's 8-bit encoding (`locale`); when such a file is not valid
// UTF-8 it is read in that encoding instead. Any other file that is not the UTF-8 it declares is
// malformed: the parser would take the bytes as U+FFFD and the next write would keep that loss.
// Nothing in these files is looked up by namespace, so they are read without namespace
// processing: the parser's work on prefixes in scope is spared, and a namespace declared in the
// file is written back as it stood rather than again on every element it covers (which could
// make the file one the guard refuses).
// `reason` (when given) says for the user why the file could not be used.
bool parseFileBytes(const QString& path, const QByteArray& bytes, const QTextCodec* locale, QDomDocument& doc,
                    QString* reason)
{
    QString message;
    int line = 0;
    int column = 0;
    bool declared = false;
    xmlTextIsUtf8(bytes, &declared);
    bool parsed = false;
    if (xmlUtf8Error(bytes, &line, &column)) {
        parsed = !declared && locale && locale->mibEnum() != 106 /* UTF-8 */
            && parseXmlGuarded(doc, QString::fromLocal8Bit(bytes), false, &message, &line, &column);
        if (!parsed && message.isEmpty())
            message = QStringLiteral("a byte that is not UTF-8");
    } else {
        parsed = parseXmlGuarded(doc, bytes, false, &message, &line, &column);
    }
    if (parsed)
        return true;
    qDebug() << "Failed to parse" << path << ":" << message << "at line" << line << "column" << column;
    if (reason)
        *reason = QStringLiteral("cannot read \"%1\": %2 (line %3, column %4)")
                      .arg(QDir::toNativeSeparators(path), message)
                      .arg(line)
                      .arg(column);
    return false;
}

enum class Reuse { LastParse, None };

// Reads and parses a whole per-user file: only a regular file of a sensible size (a FIFO or a
// device in its place would block the GUI thread for good). With Reuse::LastParse, bytes parsed
// last within this turn of the event loop are not parsed again. `reason` (when given) says for
// the user why a file that is there could not be used; `read` (when given) takes the bytes read.
ReadResult readDocument(const QString& path, QDomDocument& doc, QString* reason = nullptr,
                        Reuse reuse = Reuse::LastParse, QByteArray* read = nullptr)
{
    const RegularFileRead file = readRegularFile(path, MaxPerUserXmlBytes);
    if (file.status == RegularFileRead::Missing)
        return ReadResult::Missing;
    if (!file.ok()) {
        qDebug() << " Failed to open file." << file.error;
        if (reason) {
            *reason = file.error;
            if (reason->endsWith(QLatin1Char('.')))
                reason->chop(1);
            if (reason->startsWith(QLatin1String("Cannot ")))
                (*reason)[0] = QLatin1Char('c');
        }
        return ReadResult::Unreadable;
    }
    const QByteArray& bytes = file.bytes;
    if (read)
        *read = bytes;
    const QTextCodec* locale = QTextCodec::codecForLocale();
    LastParse& last = lastParse();
    if (reuse == Reuse::LastParse && last.path == path && last.locale == locale && last.bytes == bytes) {
        doc = last.doc.cloneNode(true).toDocument();
        return ReadResult::Ok;
    }
    if (!parseFileBytes(path, bytes, locale, doc, reason))
        return ReadResult::Malformed;
    if (reuse == Reuse::LastParse)
        rememberParse(path, locale, bytes, doc);
    return ReadResult::Ok;
}

// --- The views of the settings file ----------------------------------------------------------

using SettingsView = myXMLManager::SettingsView;
using SettingsViewTaker = myXMLManager::SettingsViewTaker;

// The views taken of the settings file's content read or written last, and those bytes. Bytes
// that did not parse are kept too (with no views), so that they are not parsed again.
struct SettingsViews
{
    QString path;
    const QTextCodec* locale = nullptr; // as for LastParse
    QByteArray bytes;
    bool parsed = false;
    std::vector<std::pair<SettingsViewTaker, std::shared_ptr<const SettingsView>>> views;

    std::shared_ptr<const SettingsView> view(SettingsViewTaker take) const
    {
        for (const auto& v : views) {
            if (v.first == take)
                return v.second;
        }
        return nullptr;
    }
};

SettingsViews& settingsViews()
{
    static SettingsViews views;
    return views;
}

// The folder file dialogs start in, as the file holds it.
struct FolderView : SettingsView
{
    XmlRead::Value value = XmlRead::Value::Missing;
    QString text;
};

std::shared_ptr<const SettingsView> takeFolderView(const QDomDocument& doc)
{
    auto view = std::make_shared<FolderView>();
    QString text;
    view->value = XmlRead::leafText(doc.documentElement().firstChildElement(LAST_SAVED_DIRECTORY), PATH_CHARS, &text);
    view->text = myXMLManager::ownCopy(text);
    return view;
}

std::vector<SettingsViewTaker>& settingsTakers()
{
    static std::vector<SettingsViewTaker> takers{&takeFolderView};
    return takers;
}

// Whether the views held are of the file at `path` read in `locale`, with every taker's view (or of
// bytes that did not parse), and, when `bytes` are given, of those bytes.
bool viewsServe(const QString& path, const QTextCodec* locale, const QByteArray* bytes = nullptr)
{
    const SettingsViews& held = settingsViews();
    return !held.path.isEmpty() && held.path == path && held.locale == locale
        && (!held.parsed || held.views.size() == settingsTakers().size()) && (!bytes || held.bytes == *bytes);
}

// Every taker's view of `doc`, the document of the settings file's content `bytes`, in place of the
// views held.
void takeSettingsViews(const QString& path, const QTextCodec* locale, const QByteArray& bytes, const QDomDocument& doc)
{
    SettingsViews fresh;
    fresh.path = path;
    fresh.locale = locale;
    fresh.bytes = bytes;
    fresh.parsed = true;
    for (const SettingsViewTaker take : settingsTakers())
        fresh.views.emplace_back(take, take(doc));
    settingsViews() = std::move(fresh);
}

// A document the program built or changed, made what parsing its written bytes gives, wherever a
// view could tell: the parser makes one text of each run of text between markup, and drops a text
// of nothing but white space (as QChar::isSpace counts it, an entity or character reference of one
// too); an edit may leave several texts side by side, or one of spaces. CDATA sections stay as
// they are, as the parser keeps them.
void makeAsParsed(QDomDocument& doc)
{
    for (QDomElement element = doc.documentElement(); !element.isNull();) {
        for (QDomNode child = element.firstChild(); !child.isNull();) {
            if (child.nodeType() != QDomNode::TextNode) {
                child = child.nextSibling();
                continue;
            }
            QDomText run = child.toText();
            QString text = run.data();
            QDomNode next = child.nextSibling();
            bool joined = false;
            while (!next.isNull() && next.nodeType() == QDomNode::TextNode) {
                text += next.nodeValue();
                const QDomNode after = next.nextSibling();
                element.removeChild(next);
                next = after;
                joined = true;
            }
            if (text.trimmed().isEmpty())
                element.removeChild(run);
            else if (joined)
                run.setData(text);
            child = next;
        }
        // The next element in document order.
        QDomElement next = element.firstChildElement();
        for (QDomElement up = element; next.isNull() && !up.isNull(); up = up.parentNode().toElement())
            next = up.nextSiblingElement();
        element = next;
    }
}

enum class WriteResult { Written, Refused, Failed };

// Replaces the file with the whole document, atomically: a failed write leaves the old file.
// Refused: the document is one the next read would refuse, so it is not written. On failure
// `error` (when given) says why, for the user; once written, `written` (when given) takes the bytes.
WriteResult writeDocument(const QString& path, QDomDocument& doc, QString* error = nullptr,
                          QByteArray* written = nullptr)
{
    for (QDomNode n = doc.firstChild(); !n.isNull();) {
        const QDomNode next = n.nextSibling();
        if (n.isProcessingInstruction() && n.nodeName() == QLatin1String("xml"))
            doc.removeChild(n);
        n = next;
    }
    doc.insertBefore(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                     QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                     doc.firstChild());

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qDebug() << "Cannot create the folder" << folder;
        if (error)
            *error = QStringLiteral("cannot create the folder \"%1\"").arg(QDir::toNativeSeparators(folder));
        return WriteResult::Failed;
    }
    // What the next read would refuse is not written: the file as it stands stays in use.
    QString refusal;
    const QByteArray bytes = xmlDocumentBytes(doc, 4, &refusal);
    if (bytes.isEmpty() || bytes.size() > MaxPerUserXmlBytes || !xmlPassesGuard(bytes, &refusal)) {
        if (refusal.isEmpty())
            refusal = QStringLiteral("%1 bytes, more than the %2 the file may have").arg(bytes.size()).arg(MaxPerUserXmlBytes);
        qDebug() << "Not writing" << path << ": it could not be read again:" << refusal;
        if (error)
            *error = QStringLiteral("cannot write \"%1\": it could not be read again (%2)")
                         .arg(QDir::toNativeSeparators(path), refusal);
        return WriteResult::Refused;
    }
    // A disk that fills up midway leaves the file as it was, and says so in the system's words.
    QString reason;
    if (!replaceFileWith(path, bytes, &reason)) {
        qDebug() << "Cannot write" << path << ":" << reason;
        if (error)
            *error = QStringLiteral("cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
        return WriteResult::Failed;
    }
    if (written)
        *written = bytes;
    return WriteResult::Written;
}

void setElementText(QDomElement element, const QString& text)
{
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(text));
}

QDomElement appendTextElement(QDomElement parent, const QString& name, const QString& text)
{
    QDomDocument doc = parent.ownerDocument();
    QDomElement element = doc.createElement(name);
    element.appendChild(doc.createTextNode(text));
    parent.appendChild(element);
    return element;
}

// A key becomes an element name; anything else would make the file unreadable from then on.
bool isValidKey(const QString& key)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    return name.match(key).hasMatch();
}

// The "data" element of a statistics file that can be recorded into, or a null element.
QDomElement statisticsData(const QDomDocument& doc)
{
    const QDomElement data = doc.documentElement().firstChildElement(STAT_DATA);
    if (data.isNull())
        qDebug() << "Statistics Malformed";
    return data;
}

QDomElement openStatisticsData(QDomDocument& doc)
{
    if (readDocument(myXMLManager::statisticsFilePath(), doc) != ReadResult::Ok)
        return QDomElement();
    return statisticsData(doc);
}

QStringList listItems(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A counter is a number (blanks around it allowed) within its bound; any other text in "data" is
// a list of items.
bool asCount(const QString& text, qlonglong* count)
{
    bool ok = false;
    *count = text.size() <= NUMBER_CHARS ? text.trimmed().toLongLong(&ok) : 0;
    return ok;
}

// Whether an item of the list `text` is longer than any product name, found without taking a
// list of any length apart.
bool hasLongItem(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        run = c == QLatin1Char(',') ? 0 : run + 1;
        if (run > ITEM_CHARS)
            return true;
    }
    return false;
}

// One child of "data" as it was posted: its key, its place among the children of that key, and
// its text.
struct SentStatistic
{
    QString key;
    int occurrence = 0;
    QString text;
};

// The children of "data" to post, in one pass. A child that is no value (it holds elements) is
// taken out of the document to post, and so is a list item past its bound: it is not sent, and
// the settle leaves it in the file as it stands.
QVector<SentStatistic> takeForPost(QDomElement data, XmlRead::Skips& skips)
{
    QVector<SentStatistic> sent;
    QHash<QString, int> seen;
    for (QDomElement e : XmlRead::children(data)) {
        const QString key = e.tagName();
        const int occurrence = seen[key]++;
        QString text;
        if (skips.add(XmlRead::leafText(e, LIST_CHARS, &text), key, LIST_CHARS)) {
            data.removeChild(e);
            continue;
        }
        qlonglong count = 0;
        if (!asCount(text, &count) && hasLongItem(text)) {
            const QStringList items = listItems(text);
            QStringList kept;
            for (const QString& item : items) {
                if (item.size() <= ITEM_CHARS)
                    kept.append(item);
                else
                    skips.add(QStringLiteral("an item of <%1> is longer than %2 characters").arg(key).arg(ITEM_CHARS));
            }
            if (kept.size() < items.size()) {
                text = kept.join(QLatin1Char(','));
                if (text.isEmpty()) {
                    data.removeChild(e);
                    continue;
                }
                setElementText(e, text);
            }
        }
        sent.append({key, occurrence, text});
    }
    return sent;
}

// What is left of a child of "data" once what was posted of it is taken off: the count less the
// count sent, or the list without the items sent (in their order, every copy of a sent item).
QString remainingAfterSend(const QString& current, const QString& sent)
{
    // What nothing was recorded into while the post was on its way goes whole, without taking a
    // list of any length apart.
    if (current == sent)
        return QString();
    qlonglong currentCount = 0;
    qlonglong sentCount = 0;
    if (asCount(sent, &sentCount) && asCount(current, &currentCount))
        return currentCount > sentCount ? QString::number(currentCount - sentCount) : QString();
    const QStringList sentItems = listItems(sent);
    const QSet<QString> taken(sentItems.begin(), sentItems.end());
    QStringList items;
    for (const QString& item : listItems(current)) {
        if (!taken.contains(item))
            items.append(item);
    }
    return items.join(QLatin1Char(','));
}

// After a successful send: take what was sent off the counters and lists, keeping whatever was
// recorded while the post was on its way, and note the time of the send. Each child of "data" is
// settled against what was posted of it, the child of its key at the same place: recordings
// change the first child of a key or add a key that was not there, so this is the child the post
// took, however many of a key a planted file holds. One pass over "data", one look-up per child.
void settleSentStatistics(const QVector<SentStatistic>& sent)
{
    const QString path = myXMLManager::statisticsFilePath();
    QDomDocument doc;
    if (readDocument(path, doc) != ReadResult::Ok)
        return;
    QDomElement root = doc.documentElement();
    QDomElement lastSent = root.firstChildElement(STAT_LAST_SENT);
    if (lastSent.isNull())
        lastSent = appendTextElement(root, STAT_LAST_SENT, QString());
    setElementText(lastSent, QString::number(nowSecs()));

    QDomElement data = root.firstChildElement(STAT_DATA);
    if (data.isNull())
        data = appendTextElement(root, STAT_DATA, QString());
    QHash<QPair<QString, int>, int> posted;
    for (int i = 0; i < sent.size(); ++i)
        posted.insert(qMakePair(sent.at(i).key, sent.at(i).occurrence), i);
    XmlRead::Skips skips(QStringLiteral("Statistics file, after the send"));
    QHash<QString, int> seen;
    for (QDomElement current : XmlRead::children(data)) {
        const QString key = current.tagName();
        const int index = posted.value(qMakePair(key, seen[key]++), -1);
        if (index < 0)
            continue;
        QString text;
        if (skips.add(XmlRead::leafText(current, LIST_CHARS, &text), key, LIST_CHARS))
            continue; // no value now: left as it stands
        const QString remaining = remainingAfterSend(text, sent.at(index).text);
        if (remaining.isEmpty())
            data.removeChild(current);
        else
            setElementText(current, remaining);
    }
    writeDocument(path, doc);
}

// Without consent nothing leaves the machine, not even the refusal; and one post at a time.
bool mayPostStatistics()
{
    if (!g_accepted) {
        qDebug() << "Statistics not accepted: nothing sent";
        return false;
    }
    return !g_sending;
}

// The consent of the statistics file, read into `doc`; no readable answer is no consent.
bool readConsent(QDomDocument& doc)
{
    if (readDocument(myXMLManager::statisticsFilePath(), doc) != ReadResult::Ok) {
        g_accepted = false;
        return false;
    }
    XmlRead::Skips skips(QStringLiteral("Statistics file"));
    g_accepted = XmlRead::value(doc.documentElement().firstChildElement(STAT_ACCEPTANCE), ACCEPTANCE_CHARS, skips)
        == QLatin1String("yes");
    return g_accepted;
}

// Posts the statistics file read into `doc` when seven days have passed since the last send.
void sendStatistics(QDomDocument& doc)
{
    if (!mayPostStatistics())
        return;
    const QDomElement data = statisticsData(doc);
    if (data.isNull())
        return;
    QDomElement root = doc.documentElement();
    XmlRead::Skips skips(QStringLiteral("Statistics file, for the post"));

    // Not a number counts as never sent. A time of the last send in the future means the clock
    // was turned back; waiting for it could postpone the send for years.
    bool ok = false;
    qint64 lastSent =
        XmlRead::value(root.firstChildElement(STAT_LAST_SENT), NUMBER_CHARS, skips).trimmed().toLongLong(&ok);
    if (!ok)
        lastSent = 0;
    const qint64 now = nowSecs();
    if (lastSent <= now && now - lastSent < SEND_INTERVAL_SECS) {
        qDebug() << "Not time to send statistics yet";
        return;
    }

    // What is no value is not sent (and stays in the file as it stands).
    const QDomElement id = root.firstChildElement(STAT_ID);
    QString idText;
    if (skips.add(XmlRead::leafText(id, ID_CHARS, &idText), STAT_ID, ID_CHARS))
        root.removeChild(id);
    const QVector<SentStatistic> sent = takeForPost(data, skips);

    // The server takes the document as it has always been posted: from the document type on.
    for (QDomNode n = doc.firstChild(); !n.isNull();) {
        const QDomNode next = n.nextSibling();
        if (n.isProcessingInstruction() && n.nodeName() == QLatin1String("xml"))
            doc.removeChild(n);
        n = next;
    }
    const QString text = QString::fromUtf8(xmlDocumentBytes(doc, 1));
    if (text.isEmpty())
        return; // never the case: what was read from the file can be written
    qDebug().noquote() << text;
    qDebug() << "Sent a statistics page.";

    // Everything but the unreserved characters is escaped: a "+" or "&" in a value must reach the
    // server as itself.
    const QByteArray body = QByteArrayLiteral("xmlData=") + QUrl::toPercentEncoding(text);

    g_sending = true;
    // Owned by the application, so it ends with the event loop it runs on.
    auto* post = new Platform::HttpTransfer(QCoreApplication::instance());
    // The answer's status is all the program uses of it: the connection ends as soon as the
    // status has come, whatever (and however much) the server would send after it.
    QObject::connect(post, &Platform::HttpTransfer::headersReceived, post, [post] { post->abort(); });
    auto* deadline = new QTimer(post);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, post, [post] {
        qDebug() << "Statistics post given up: no answer by its deadline";
        post->abort();
    });
    QObject::connect(post, &Platform::HttpTransfer::finished, deadline, &QTimer::stop);
    QObject::connect(post, &Platform::HttpTransfer::finished, post, [post, sent](bool) {
        const int status = post->statusCode(); // 0 when no answer came
        if (status >= 200 && status < 300) {
            settleSentStatistics(sent);
        } else {
            // Keep the counters and the time of the last send: the next start tries again.
            qDebug() << "Statistics not sent:" << status << post->errorString();
        }
        g_sending = false;
        post->deleteLater();
    });
    post->post(QUrl(Endpoints::statisticsUrl()), "application/x-www-form-urlencoded", body,
               TimeScale::ms(SEND_TIMEOUT_MS, TimeScale::Limit));
    deadline->start(TimeScale::ms(SEND_DEADLINE_MS, TimeScale::Limit));
}

} // namespace

// --- Settings --------------------------------------------------------------------------------

QString myXMLManager::settingsFilePath()
{
    return QDir::toNativeSeparators(QDir(userFolder(QStringLiteral("VelmoFWUpgrade"))).filePath(PERSISTENT_FILE));
}

QString myXMLManager::getLastSavedDirectory()
{
    const QString fallback = QDir::homePath();
    const auto view = std::static_pointer_cast<const FolderView>(settingsView(&takeFolderView));
    if (!view)
        return fallback;
    XmlRead::Skips skips(QStringLiteral("Settings file"));
    skips.add(view->value, LAST_SAVED_DIRECTORY, PATH_CHARS);
    // A folder deleted since is still offered: the dialog copes with it.
    return view->text.isEmpty() ? fallback : view->text;
}

void myXMLManager::setLastSavedDirectory(QString path)
{
    if (path.isEmpty()) {
        qDebug() << "Did not save directory due to empty";
        return;
    }
    const QFileInfo chosen(path);
    const QString folder = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
    editSettings([&folder](QDomDocument& doc) {
        QDomElement root = doc.documentElement();
        QDomElement element = root.firstChildElement(LAST_SAVED_DIRECTORY);
        if (element.isNull())
            element = appendTextElement(root, LAST_SAVED_DIRECTORY, QString());
        setElementText(element, folder);
        return true;
    }, QStringLiteral("The folder you chose"));
}

QString myXMLManager::ownCopy(const QString& text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

void myXMLManager::addSettingsView(SettingsViewTaker take)
{
    std::vector<SettingsViewTaker>& takers = settingsTakers();
    if (std::find(takers.begin(), takers.end(), take) == takers.end())
        takers.push_back(take);
}

std::shared_ptr<const myXMLManager::SettingsView> myXMLManager::settingsView(SettingsViewTaker take)
{
    addSettingsView(take);
    const QString path = settingsFilePath();
    const QTextCodec* locale = QTextCodec::codecForLocale();
    // The file is read every time: one rewritten in place within one tick of the file system's
    // clock, or with its time put back, keeps its size, time and inode, and only its bytes tell.
    if (viewsServe(path, locale) && regularFileHolds(path, settingsViews().bytes))
        return settingsViews().view(take);
    const RegularFileRead file = readRegularFile(path, MaxPerUserXmlBytes);
    if (!file.ok()) {
        if (file.status != RegularFileRead::Missing)
            qDebug() << " Failed to open file." << file.error;
        settingsViews() = SettingsViews();
        return nullptr;
    }
    if (!viewsServe(path, locale, &file.bytes)) {
        QDomDocument doc;
        if (parseFileBytes(path, file.bytes, locale, doc, nullptr)) {
            takeSettingsViews(path, locale, file.bytes, doc);
        } else {
            SettingsViews refused;
            refused.path = path;
            refused.locale = locale;
            refused.bytes = file.bytes;
            settingsViews() = std::move(refused);
        }
    }
    return settingsViews().view(take);
}

bool myXMLManager::editSettings(const std::function<bool(QDomDocument& doc)>& edit, const QString& change,
                                QString* failure)
{
    const QString file = settingsFilePath();
    if (failure)
        failure->clear();
    // A file that cannot be read or written, or that the guard would refuse once written, stays
    // as it is, and so every later edit of it would be lost too: the user hears of it once a run,
    // at the first change of theirs that is lost, not at every file dialog.
    const auto notSaved = [&change, failure](const QString& reason) {
        if (failure)
            *failure = reason;
        if (change.isEmpty() || g_settingsRefusalTold)
            return;
        g_settingsRefusalTold = true;
        Dialogs::warning(nullptr, SETTINGS_NOT_SAVED_TITLE, SETTINGS_NOT_SAVED_TEXT.arg(change, reason));
    };
    QDomDocument doc;
    QString error;
    QByteArray bytes;
    const QTextCodec* locale = QTextCodec::codecForLocale();
    switch (readDocument(file, doc, &error, Reuse::None, &bytes)) {
    case ReadResult::Ok:
        // The views of the file as it stands, from this parse: the reads after an edit that
        // writes nothing (or cannot write) parse nothing again.
        if (!viewsServe(file, locale, &bytes))
            takeSettingsViews(file, locale, bytes, doc);
        break;
    case ReadResult::Missing:
        doc = QDomDocument(PERSISTENT_DOCTYPE);
        doc.appendChild(doc.createElement(PERSISTENT_DOCTYPE));
        break;
    case ReadResult::Unreadable:
    case ReadResult::Malformed:
        // Several pages keep their settings here: never replace what could not be read.
        notSaved(error);
        return false;
    }
    if (doc.documentElement().isNull())
        doc.appendChild(doc.createElement(PERSISTENT_DOCTYPE));
    if (!edit(doc))
        return false;
    QByteArray written;
    if (writeDocument(file, doc, &error, &written) != WriteResult::Written) {
        notSaved(error);
        return false;
    }
    makeAsParsed(doc);
    takeSettingsViews(file, locale, written, doc);
    return true;
}

// --- Usage statistics ------------------------------------------------------------------------

QString myXMLManager::statisticsFilePath()
{
    return QDir::toNativeSeparators(QDir(userFolder(QStringLiteral("VelmoPlexaT"))).filePath(STATISTICS_FILE));
}

bool myXMLManager::statisticsAccepted()
{
    return g_accepted;
}

bool myXMLManager::isSendingStatistics()
{
    return g_sending;
}

void myXMLManager::setClockForTests(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

void myXMLManager::startAgainForTests()
{
    g_accepted = false;
    g_settledForRun = false;
    g_settingsRefusalTold = false;
}

bool myXMLManager::checkStatisticsAcceptance()
{
    qDebug() << "Statistics accepted:" << g_accepted;
    if (g_settledForRun) {
        qDebug() << "Statistics answer not kept: not asked again before the next start";
        return g_accepted;
    }
    const QString path = statisticsFilePath();
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > 0) {
        qDebug() << "CHECK FOR STATS POSITIVE ";
        // One read serves the consent and the post: the file may be as large as any per-user
        // file, and this runs before the window is first painted.
        QDomDocument doc;
        if (readConsent(doc))
            sendStatistics(doc);
    } else if (info.exists() && !info.isFile()) {
        // A folder, FIFO or device stands where the answer is kept. It is not the program's to
        // remove, and no answer could be kept in its place: asking would bring the question back
        // at every start. Nothing is collected; the user is told once.
        qDebug() << "Statistics file is not a regular file:" << path;
        g_accepted = false;
        g_settledForRun = true;
        Dialogs::information(nullptr, CONSENT_TITLE, NOT_KEPT_TEXT.arg(readRegularFile(path, 0).error));
    } else {
        qDebug() << "CHECK FOR STATS NEGATIVE";
        createStatisticsFile();
    }
    return g_accepted;
}

bool myXMLManager::checkStatisticsAcceptanceFileRead()
{
    QDomDocument doc;
    return readConsent(doc);
}

void myXMLManager::createStatisticsFile()
{
    qDebug() << "In createStatisticsFile";
    const QMessageBox::StandardButton answer =
        Dialogs::question(nullptr, CONSENT_TITLE, CONSENT_TEXT, QMessageBox::Yes | QMessageBox::No);
    g_accepted = answer == QMessageBox::Yes;

    QDomDocument doc(STATISTICS_DOCTYPE);
    QDomElement root = doc.createElement(STAT_ROOT);
    doc.appendChild(root);
    appendTextElement(root, STAT_ACCEPTANCE, g_accepted ? QStringLiteral("yes") : QStringLiteral("no"));
    // A user who refused is not given an identity at all.
    appendTextElement(root, STAT_ID, g_accepted ? QUuid::createUuid().toString() : QString());
    appendTextElement(root, STAT_LAST_SENT, QString::number(nowSecs()));
    appendTextElement(root, STAT_DATA, QString());
    // The answer holds for this run even when the file cannot be written; the user is told that
    // it will be asked again at the next start.
    QString error;
    if (writeDocument(statisticsFilePath(), doc, &error) != WriteResult::Written) {
        g_settledForRun = true;
        Dialogs::information(nullptr, CONSENT_TITLE, ANSWER_NOT_KEPT_TEXT.arg(error));
    }
}

void myXMLManager::checkSendStatisticsData()
{
    QDomDocument doc;
    if (mayPostStatistics() && readDocument(statisticsFilePath(), doc) == ReadResult::Ok)
        sendStatistics(doc);
}

void myXMLManager::cleanStatisticsXML()
{
    const QString path = statisticsFilePath();
    QDomDocument doc;
    if (readDocument(path, doc) != ReadResult::Ok)
        return;
    QDomElement root = doc.documentElement();
    QDomElement lastSent = root.firstChildElement(STAT_LAST_SENT);
    if (lastSent.isNull())
        lastSent = appendTextElement(root, STAT_LAST_SENT, QString());
    setElementText(lastSent, QString::number(nowSecs()));
    const QDomElement data = root.firstChildElement(STAT_DATA);
    if (!data.isNull())
        root.removeChild(data);
    appendTextElement(root, STAT_DATA, QString());
    writeDocument(path, doc);
}

void myXMLManager::incrementStatistic(QString key)
{
    if (!g_accepted || !isValidKey(key))
        return;
    QDomDocument doc;
    QDomElement data = openStatisticsData(doc);
    if (data.isNull())
        return;
    QDomElement counter = data.firstChildElement(key);
    if (counter.isNull()) {
        qDebug() << "NULL INSERT" << key;
        appendTextElement(data, key, QStringLiteral("1"));
    } else {
        // Not a number, or no value at all (it holds elements, or is too long for a number): 0.
        XmlRead::Skips skips(QStringLiteral("Statistics file"));
        const qlonglong count = XmlRead::value(counter, NUMBER_CHARS, skips).trimmed().toLongLong();
        setElementText(counter, QString::number(count + 1));
    }
    writeDocument(statisticsFilePath(), doc);
}

void myXMLManager::appendStatistic(QString key, QString value)
{
    appendStatistics(key, {value});
}

void myXMLManager::appendStatistics(QString key, const QStringList& values)
{
    if (!g_accepted || !isValidKey(key))
        return;
    XmlRead::Skips skips(QStringLiteral("Statistics recorded"));
    QStringList added;
    QSet<QString> unique;
    for (const QString& value : values) {
        if (value.isEmpty() || unique.contains(value))
            continue;
        if (value.size() > ITEM_CHARS) { // the post would leave it out
            skips.add(QStringLiteral("a value of <%1> is longer than %2 characters").arg(key).arg(ITEM_CHARS));
            continue;
        }
        unique.insert(value);
        added.append(value);
    }
    if (added.isEmpty())
        return;
    QDomDocument doc;
    QDomElement data = openStatisticsData(doc);
    if (data.isNull())
        return;
    QDomElement list = data.firstChildElement(key);
    if (list.isNull()) {
        appendTextElement(data, key, added.join(QLatin1Char(',')));
    } else {
        // Whole items: "Palomir" is not already listed because "Palomir Pro" is. A list that is no
        // value (it holds elements) starts again with these.
        const QString text = XmlRead::value(list, LIST_CHARS, skips);
        const QStringList listedItems = listItems(text);
        const QSet<QString> listed(listedItems.begin(), listedItems.end());
        added.erase(std::remove_if(added.begin(), added.end(),
                                   [&listed](const QString& value) { return listed.contains(value); }),
                    added.end());
        if (added.isEmpty())
            return;
        const QString joined = added.join(QLatin1Char(','));
        setElementText(list, text.isEmpty() ? joined : text + QLatin1Char(',') + joined);
    }
    writeDocument(statisticsFilePath(), doc);
}
