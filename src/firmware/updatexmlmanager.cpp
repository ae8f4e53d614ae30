#include "updatexmlmanager.h"

#include "constants.h"
#include "filecopy.h"
#include "movenoreplace.h"
#include "myxmlmanager.h"
#include "regularfile.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"
#include "xmlguard.h"
#include "xmlread.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace {

const QString UPDATE = QStringLiteral("update");
const QString STARTCHECK = QStringLiteral("startcheck");
const QString LASTCHECKED = QStringLiteral("lastchecked");
const QString LASTDOWNLOADED = QStringLiteral("lastdownloadedfw");
const QString PRODUCT = QStringLiteral("product");
const QString INFO = QStringLiteral("info");
const QString ID = QStringLiteral("id");
const QString LATESTFW = QStringLiteral("latestfw");
const QString ZIPFILE = QStringLiteral("zipfile");

// How long each value of the products XML and the update settings may be. A value past its bound
// (or an element holding elements where a value belongs) is skipped with one debug line for the
// read: the lookup finds nothing there, as when the element is missing.
constexpr int VERSION_CHARS = 64; // a firmware version: digits, dots and a few letters
constexpr int FLAG_CHARS = 16;    // "true", "enabled", "disabled"
constexpr int DATE_CHARS = 64;    // the time of the last check, as Qt's text form writes it
constexpr int PREFIX_CHARS = 255; // the start of a file name
// Release notes and instructions: their whole text, markup inside and all, as servers write them
// (`<br/>`, `<p>`); past this they are cut, far beyond what the page shows.
constexpr int NOTES_CHARS = 64 * 1024;
// The longest file name of the file systems the program runs on (255 bytes on Linux's, 255
// UTF-16 units on Windows'): a longer package name names no file that could be there.
constexpr int FILE_NAME_CHARS = 255;

// Adds whatever of "update" with "startcheck" (on) and "lastchecked" (never) is missing; true
// when something was added.
bool addUpdateDefaults(QDomDocument& doc)
{
    bool added = false;
    QDomElement root = doc.documentElement();
    QDomElement update = root.firstChildElement(UPDATE);
    if (update.isNull()) {
        update = root.appendChild(doc.createElement(UPDATE)).toElement();
        added = true;
    }
    const struct {
        const QString& name;
        QString value;
    } defaults[] = {{STARTCHECK, QStringLiteral("enabled")}, {LASTCHECKED, QString()}};
    for (const auto& d : defaults) {
        if (update.firstChildElement(d.name).isNull()) {
            QDomElement e = update.appendChild(doc.createElement(d.name)).toElement();
            e.appendChild(doc.createTextNode(d.value));
            added = true;
        }
    }
    return added;
}

// Copies a template beside the program into the firmware folder; never over an existing file,
// and only a regular file of a sensible size.
void copyTemplate(const QString& name, const QString& folder)
{
    const QString target = folder + QDir::separator() + name;
    if (QFileInfo::exists(target))
        return;
    const RegularFileRead source = readRegularFile(QDir::current().absoluteFilePath(name), MaxPerUserXmlBytes);
    if (!source.ok())
        return;
    QString reason;
    if (!replaceFileWith(target, source.bytes, &reason))
        qDebug() << "Could not copy" << name << "into" << folder << ":" << reason;
}

// The whole text of the product's own `name` child, cut at NOTES_CHARS.
QString notesText(const QDomElement& product, const QString& name)
{
    QString text;
    if (XmlRead::wholeText(product.firstChildElement(name), NOTES_CHARS, &text) == XmlRead::Value::TooLong)
        qDebug().noquote() << QStringLiteral("Products XML: <%1> cut to %2 characters").arg(name).arg(NOTES_CHARS);
    return text;
}

// What the record keeps of the saved file, beside the catalogue's names.
const QString SAVEDFILE = QStringLiteral("file");
const QString SAVEDSIZE = QStringLiteral("size");
const QString SAVEDSHA256 = QStringLiteral("sha256");
const QString SAVEDMODIFIED = QStringLiteral("modified");
const QString SAVEDINODE = QStringLiteral("inode");

bool keepsAsFileName(const QString& name)
{
    return updateXMLManager::isPlainFileName(name) && name.size() <= FILE_NAME_CHARS;
}

// The record of the download of `name`: what the program reads back from it (getDeprecatedZipFile
// and downloadRecord: the id it is found by, the package name, the version shown and the saved
// file). Nothing else of the catalogue's entry is kept: it may hold megabytes of notes,
// instructions and attributes, which the settings file would carry, and write again, at every save
// of any setting. Numbers are written in decimal digits, the same under any locale.
QDomElement recordElement(QDomDocument& doc, const DownloadRecord& download, const QString& name)
{
    QDomElement record = doc.createElement(PRODUCT);
    record.setAttribute(ID, name);
    if (keepsAsFileName(download.zipfile))
        record.setAttribute(ZIPFILE, download.zipfile);
    if (download.isSaved() && keepsAsFileName(download.file) && download.size >= 0) {
        record.setAttribute(SAVEDFILE, download.file);
        record.setAttribute(SAVEDSIZE, QString::number(download.size));
        record.setAttribute(SAVEDSHA256, QString::fromLatin1(download.sha256));
        record.setAttribute(SAVEDMODIFIED, QString::number(download.modifiedNs));
        record.setAttribute(SAVEDINODE, QString::number(download.inode));
    }
    if (!download.version.isNull()) {
        QDomElement latest = doc.createElement(LATESTFW);
        latest.appendChild(doc.createTextNode(download.version));
        record.appendChild(doc.createElement(INFO)).appendChild(latest);
    }
    return record;
}

bool isSha256Hex(const QString& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// A value of the settings file as its read took it, and why it is none when it is none.
struct Leaf
{
    XmlRead::Value value = XmlRead::Value::Missing;
    QString text;
    QString refusal;
};

Leaf leafOf(const QDomElement& element, const QString& name, int maxLength)
{
    Leaf leaf;
    QString text;
    leaf.value = XmlRead::leafText(element, maxLength, &text);
    leaf.text = myXMLManager::ownCopy(text);
    leaf.refusal = XmlRead::refusal(leaf.value, name, maxLength);
    return leaf;
}

// The download of one product as the settings file records it.
struct StoredDownload
{
    DownloadRecord record; // what downloadRecord hands out (nothing when the record counts as none)
    bool damaged = false;  // a record of this version with something damaged: it counts as none
    QString package;       // what getDeprecatedZipFile names: the package, when a plain file name
    Leaf version;          // info/latestfw
};

// What downloadRecord and getDeprecatedZipFile take of a record under "lastdownloadedfw".
StoredDownload storedDownload(const QDomElement& stored)
{
    StoredDownload s;
    const QString zip = myXMLManager::ownCopy(stored.attribute(ZIPFILE));
    s.version = leafOf(XmlRead::child(stored, {INFO, LATESTFW}), LATESTFW, VERSION_CHARS);
    if (!updateXMLManager::isPlainFileName(zip))
        return s;
    s.package = zip;
    DownloadRecord& download = s.record;
    download.zipfile = zip;
    if (s.version.value == XmlRead::Value::Ok)
        download.version = s.version.text;
    if (!stored.hasAttribute(SAVEDFILE)) {
        // An earlier version saved the package under the catalogue's name and kept nothing more.
        download.file = zip;
        return s;
    }
    // A record of this version's is taken whole or not at all: a damaged one counts as no download.
    bool sizeOk = false;
    bool modifiedOk = false;
    bool inodeOk = false;
    // Mostly the package's own name: one text for both then.
    const QString saved = stored.attribute(SAVEDFILE);
    const QString file = saved == zip ? zip : myXMLManager::ownCopy(saved);
    const qint64 size = stored.attribute(SAVEDSIZE).toLongLong(&sizeOk);
    const qint64 modified = stored.attribute(SAVEDMODIFIED).toLongLong(&modifiedOk);
    const quint64 inode = stored.attribute(SAVEDINODE).toULongLong(&inodeOk);
    const QString sha256 = stored.attribute(SAVEDSHA256);
    if (!keepsAsFileName(file) || !sizeOk || size < 0 || !modifiedOk || !inodeOk || !isSha256Hex(sha256)) {
        s.damaged = true;
        download = DownloadRecord();
        return s;
    }
    download.file = file;
    download.size = size;
    download.modifiedNs = modified;
    download.inode = inode;
    download.sha256 = sha256.toLatin1();
    return s;
}

// The update values of the settings file, with the bound each is read within.
const struct
{
    const QString& name;
    int maxLength;
} UPDATE_VALUES[] = {{STARTCHECK, FLAG_CHARS}, {LASTCHECKED, DATE_CHARS}};

// What the update page looks up in the settings file at every pick, taken once for each content
// the file has (myXMLManager::settingsView): the update values, and the download of each product
// (the first record of its id under "lastdownloadedfw").
struct UpdateSettings : myXMLManager::SettingsView
{
    QHash<QString, Leaf> values;
    QHash<QString, StoredDownload> downloads;
};

std::shared_ptr<const myXMLManager::SettingsView> takeUpdateSettings(const QDomDocument& doc)
{
    auto view = std::make_shared<UpdateSettings>();
    const QDomElement root = doc.documentElement();
    for (const auto& v : UPDATE_VALUES)
        view->values.insert(v.name, leafOf(XmlRead::child(root, {UPDATE, v.name}), v.name, v.maxLength));
    const QDomElement list = root.firstChildElement(LASTDOWNLOADED);
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (!e.hasAttribute(ID))
            continue;
        const QString id = e.attribute(ID);
        if (!view->downloads.contains(id))
            view->downloads.insert(myXMLManager::ownCopy(id), storedDownload(e));
    }
    return view;
}

std::shared_ptr<const UpdateSettings> updateSettings()
{
    return std::static_pointer_cast<const UpdateSettings>(myXMLManager::settingsView(&takeUpdateSettings));
}

} // namespace

updateXMLManager::updateXMLManager(Ui_MainUI* ui)
    : folderPath(firmwareFolder())
    , ui(ui)
{
    // Before any read: the first parse of the settings file serves the update page's view too.
    myXMLManager::addSettingsView(&takeUpdateSettings);
}

QString updateXMLManager::firmwareFolder()
{
    return QDir::toNativeSeparators(QDir::homePath() + QDir::separator() + QStringLiteral("VelmoFWUpgrade"));
}

bool updateXMLManager::isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool updateXMLManager::isProductFolderName(const QString& productName)
{
    const QStringList parts = productName.split(QLatin1Char('/'));
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) { return isPlainFileName(part); });
}

QString updateXMLManager::productFolder(const QString& productName)
{
    return isProductFolderName(productName) ? firmwareFolder() + QDir::separator() + productName : QString();
}

QString updateXMLManager::baseName(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

void updateXMLManager::setupFirmwareFolder()
{
    if (!QDir().mkpath(folderPath)) {
        qDebug() << "Cannot create the firmware folder" << folderPath;
        return;
    }
    copyTemplate(PERSISTENT_FILE, folderPath);
    copyTemplate(FIRMWARE_TAB_INFO_FILE, folderPath);
    myXMLManager::editSettings(addUpdateDefaults);
}

bool updateXMLManager::openDeviceXML(QString path)
{
    // Every lookup reads the file again, but a file whose bytes are those parsed last is not
    // parsed again, whether they parsed or were refused: picking a unit makes several lookups in
    // a row, and the catalogue may be as large as any per-user file.
    if (!productsPath.isEmpty() && path == productsPath && regularFileHolds(path, productsBytes))
        return productsParsed;
    const RegularFileRead file = readRegularFile(path, MaxPerUserXmlBytes);
    productsDocument = QDomDocument(FIRMWARE_DOCTYPE);
    productsPath.clear();
    productsBytes.clear();
    productsParsed = false;
    if (!file.ok()) {
        qDebug() << "Cannot read the products XML:" << file.error;
        return false;
    }
    productsPath = path;
    productsBytes = file.bytes;
    QString message;
    if (!parseXmlGuarded(productsDocument, file.bytes, false, &message)) {
        qDebug() << "The products XML does not parse:" << message;
        productsDocument = QDomDocument(FIRMWARE_DOCTYPE);
        return false;
    }
    productsParsed = true;
    return true;
}

bool updateXMLManager::openProductsXML()
{
    return openDeviceXML(folderPath + QDir::separator() + FIRMWARE_TAB_INFO_FILE);
}

QDomNode updateXMLManager::getProductNodeByName(QDomDocument* doc, QString name)
{
    // Products stand at any depth: one walk of the document, in document order.
    for (const QDomElement& product : XmlRead::descendants(*doc, PRODUCT)) {
        if (product.hasAttribute(ID) && product.attribute(ID) == name)
            return product;
    }
    return QDomNode();
}

QDomElement updateXMLManager::findProduct(QString name)
{
    if (!openProductsXML())
        return QDomElement();
    return getProductNodeByName(&productsDocument, name).toElement();
}

QString updateXMLManager::getZipFileName(QString name)
{
    const QString zip = findProduct(name).attribute(QStringLiteral("zipfile"));
    if (!zip.isEmpty() && !isPlainFileName(zip)) {
        qDebug() << "Package name that leaves the product folder refused:" << zip;
        return QString();
    }
    return zip;
}

UpdateInfo updateXMLManager::readUpdateInfo(QString name)
{
    UpdateInfo info;
    const QDomElement product = findProduct(name);
    if (product.isNull())
        return info;
    XmlRead::Skips skips(QStringLiteral("Products XML, \"%1\"").arg(name));
    info.latestfw = XmlRead::value(XmlRead::child(product, {INFO, LATESTFW}), VERSION_CHARS, skips);
    info.notes = notesText(product, QStringLiteral("notes"));
    info.instructions = notesText(product, QStringLiteral("instructions"));
    info.noupdate = XmlRead::value(XmlRead::child(product, {INFO, QStringLiteral("noupdate")}), FLAG_CHARS, skips);
    return info;
}

PackageFile updateXMLManager::prefixedFile(const QString& folder, const QString& prefix)
{
    if (prefix.isEmpty() || folder.isEmpty()) {
        PackageFile none;
        none.name = prefix + QLatin1Char('*');
        return none;
    }
    // Two files with the prefix are refused: which one a listing gives last is chance, and
    // installing either could flash the wrong image.
    const PackageFile file = UnpackedPackage(folder).matching(NameRule::startAndEnd(prefix));
    if (file.ambiguous())
        qDebug().noquote() << "Firmware file with the prefix" << prefix << "refused:" << file.reason();
    return file;
}

QString updateXMLManager::firmwarePrefix(QString name)
{
    const QDomElement product = findProduct(name);
    XmlRead::Skips skips(QStringLiteral("Products XML, \"%1\"").arg(name));
    return XmlRead::value(XmlRead::child(product, {INFO, QStringLiteral("fwprefix")}), PREFIX_CHARS, skips);
}

QString updateXMLManager::partPrefix(const QDomElement& product, const QString& name, int number)
{
    QDomElement part;
    for (const QDomElement& e : XmlRead::children(XmlRead::child(product, {INFO, QStringLiteral("fwextension")}))) {
        bool ok = false;
        if (e.hasAttribute(QStringLiteral("number")) && e.attribute(QStringLiteral("number")).toInt(&ok, 10) == number
            && ok)
            part = e;
    }
    XmlRead::Skips skips(QStringLiteral("Products XML, \"%1\"").arg(name));
    return XmlRead::value(XmlRead::child(part, {QStringLiteral("extprefix")}), PREFIX_CHARS, skips);
}

QString updateXMLManager::firmwarePartPrefix(QString name, int number)
{
    return partPrefix(findProduct(name), name, number);
}

PackageFile updateXMLManager::firmwareFile(QString folder, QString name)
{
    return prefixedFile(folder, firmwarePrefix(name));
}

PackageFile updateXMLManager::firmwarePart(QString folder, QString name, int number)
{
    const QDomElement product = findProduct(name);
    const QString prefix = partPrefix(product, name, number);
    if (!prefix.isEmpty() && folder.isEmpty()) {
        const QString zip = product.attribute(QStringLiteral("zipfile"));
        if (isPlainFileName(zip))
            folder = folderPath + QDir::separator() + name + QDir::separator() + baseName(zip);
    }
    return prefixedFile(folder, prefix);
}

QString updateXMLManager::getFirmwareFileName(QString folder, QString name)
{
    return firmwareFile(folder, name).path;
}

QString updateXMLManager::getNextFirmwareFile(QString folder, QString name, int number)
{
    return firmwarePart(folder, name, number).path;
}

QString updateXMLManager::getDeprecatedZipFile(QString name)
{
    const std::shared_ptr<const UpdateSettings> settings = updateSettings();
    if (!settings || !settings->downloads.contains(name))
        return QString();
    const StoredDownload& stored = *settings->downloads.constFind(name);
    if (!stored.version.refusal.isEmpty()) {
        XmlRead::Skips skips(QStringLiteral("Settings file, the download of \"%1\"").arg(name));
        skips.add(stored.version.refusal);
    }
    if (stored.version.value == XmlRead::Value::Ok && ui)
        ui->updateDownloadedLabel->setText(QStringLiteral("Downloaded Version: ") + stored.version.text
                                           + QStringLiteral(" (Deprecated)"));
    return stored.package;
}

bool DownloadRecord::describeFile(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = qint64(st.st_size);
    modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    inode = quint64(st.st_ino);
    return true;
}

bool DownloadRecord::describes(const QString& path) const
{
    DownloadRecord standing;
    if (!isSaved() || !standing.describeFile(path))
        return false;
    return fromEarlierVersion()
        || (standing.size == size && standing.modifiedNs == modifiedNs && standing.inode == inode);
}

bool DownloadRecord::holdsRecordedBytes(const QString& path, FileIdentity* identity) const
{
    const QByteArray encoded = QFile::encodeName(path);
    const FileIdentity before = fileIdentityOf(encoded);
    *identity = before;
    if (!isSaved() || !before.isFile)
        return false;
    if (fromEarlierVersion())
        return true;
    // Other bytes of another length are another file: nothing to read.
    if (before.size != size)
        return false;
    const QByteArray digest = sha256OfRegularFile(path, size);
    return !digest.isEmpty() && digest == sha256 && fileIdentityOf(encoded) == before;
}

DownloadRecord updateXMLManager::catalogueDownload(QString name)
{
    DownloadRecord download;
    const QDomElement product = findProduct(name);
    if (product.isNull())
        return download;
    const QString zip = product.attribute(ZIPFILE);
    if (keepsAsFileName(zip))
        download.zipfile = zip;
    QString version;
    if (XmlRead::leafText(XmlRead::child(product, {INFO, LATESTFW}), VERSION_CHARS, &version) == XmlRead::Value::Ok)
        download.version = version.isNull() ? QStringLiteral("") : version;
    return download;
}

DownloadRecord updateXMLManager::downloadRecord(QString name)
{
    const std::shared_ptr<const UpdateSettings> settings = updateSettings();
    if (!settings)
        return DownloadRecord();
    const StoredDownload stored = settings->downloads.value(name);
    if (stored.damaged)
        qDebug() << "Settings file: the record of the download of" << name << "is damaged; it counts as none";
    return stored.record;
}

namespace {

// Takes every record of `name` out of `list`; the first as it stood, and its place among the
// list's nodes, into *replaced when given.
void removeRecordsOf(QDomElement list, const QString& name, ReplacedDownloadRecord* replaced)
{
    int place = 0;
    for (QDomNode n = list.firstChild(); !n.isNull(); ++place) {
        const QDomNode next = n.nextSibling();
        const QDomElement e = n.toElement();
        if (!e.isNull() && e.hasAttribute(QStringLiteral("id")) && e.attribute(QStringLiteral("id")) == name) {
            if (replaced && replaced->place < 0) {
                replaced->held = QDomDocument();
                replaced->held.appendChild(replaced->held.importNode(e, true));
                replaced->place = place;
            }
            list.removeChild(e);
        }
        n = next;
    }
}

} // namespace

bool updateXMLManager::updateDownloadListXML(QString name, const DownloadRecord& download,
                                             ReplacedDownloadRecord* replaced, QString* error)
{
    if (download.zipfile.isEmpty() && download.version.isNull())
        return false;
    if (replaced)
        *replaced = ReplacedDownloadRecord();
    const bool written = myXMLManager::editSettings([&](QDomDocument& doc) {
        QDomElement root = doc.documentElement();
        QDomElement list = root.firstChildElement(LASTDOWNLOADED);
        if (list.isNull())
            list = root.appendChild(doc.createElement(LASTDOWNLOADED)).toElement();
        removeRecordsOf(list, name, replaced);
        list.appendChild(recordElement(doc, download, name));
        return true;
    }, QStringLiteral("The record of the downloaded package"), error);
    if (!written && replaced)
        *replaced = ReplacedDownloadRecord();
    return written;
}

bool updateXMLManager::restoreDownloadRecord(QString name, const ReplacedDownloadRecord& replaced)
{
    const bool written = myXMLManager::editSettings([&](QDomDocument& doc) {
        QDomElement list = doc.documentElement().firstChildElement(LASTDOWNLOADED);
        if (list.isNull())
            return false;
        removeRecordsOf(list, name, nullptr);
        if (replaced.place >= 0) {
            const QDomNode record = doc.importNode(replaced.held.documentElement(), true);
            QDomNode at = list.firstChild();
            for (int i = 0; i < replaced.place && !at.isNull(); ++i)
                at = at.nextSibling();
            if (at.isNull())
                list.appendChild(record);
            else
                list.insertBefore(record, at);
        }
        return true;
    });
    return written;
}

QString updateXMLManager::updateValue(const QString& element)
{
    const std::shared_ptr<const UpdateSettings> settings = updateSettings();
    if (!settings)
        return QString();
    const Leaf value = settings->values.value(element);
    if (!value.refusal.isEmpty()) {
        XmlRead::Skips skips(QStringLiteral("Settings file"));
        skips.add(value.refusal);
    }
    return value.text;
}

bool updateXMLManager::setUpdateValue(const QString& element, const QString& text, const QString& change,
                                      QString* error)
{
    return myXMLManager::editSettings([&](QDomDocument& doc) {
        addUpdateDefaults(doc);
        QDomElement e = doc.documentElement().firstChildElement(UPDATE).firstChildElement(element);
        while (e.hasChildNodes())
            e.removeChild(e.firstChild());
        e.appendChild(doc.createTextNode(text));
        return true;
    }, change, error);
}

bool updateXMLManager::isCheckOnStartup()
{
    return updateValue(STARTCHECK) == QLatin1String("enabled");
}

void updateXMLManager::setCheckOnStartup(bool enabled)
{
    setUpdateValue(STARTCHECK, enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                   QStringLiteral("The start-up check setting"));
}

QString updateXMLManager::getLastChecked()
{
    return updateValue(LASTCHECKED);
}

bool updateXMLManager::setLastChecked(QString text, QString* error)
{
    return setUpdateValue(LASTCHECKED, text, QString(), error);
}
