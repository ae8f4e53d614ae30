#include "updatexmlmanager.h"

#include "constants.h"
#include "myxmlmanager.h"
#include "regularfile.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"
#include "xmlguard.h"
#include "xmlread.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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
    QSaveFile out(target);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(source.bytes);
        if (!out.commit())
            qDebug() << "Could not copy" << name << "into" << folder << ":" << out.errorString();
    }
}

// The whole text of the product's own `name` child, cut at NOTES_CHARS.
QString notesText(const QDomElement& product, const QString& name)
{
    QString text;
    if (XmlRead::wholeText(product.firstChildElement(name), NOTES_CHARS, &text) == XmlRead::Value::TooLong)
        qDebug().noquote() << QStringLiteral("Products XML: <%1> cut to %2 characters").arg(name).arg(NOTES_CHARS);
    return text;
}

// The record of the download of `name` from its catalogue entry `product`: what the program reads
// back from it (getDeprecatedZipFile: the id it is found by, the package name and the version
// shown), each only when that read takes it. Nothing else of the entry is kept: it may hold
// megabytes of notes, instructions and attributes, which the settings file would carry, and
// write again, at every save of any setting.
QDomElement downloadRecord(QDomDocument& doc, const QDomElement& product, const QString& name)
{
    QDomElement record = doc.createElement(PRODUCT);
    record.setAttribute(ID, name);
    const QString zip = product.attribute(ZIPFILE);
    if (updateXMLManager::isPlainFileName(zip) && zip.size() <= FILE_NAME_CHARS)
        record.setAttribute(ZIPFILE, zip);
    QString version;
    if (XmlRead::leafText(XmlRead::child(product, {INFO, LATESTFW}), VERSION_CHARS, &version) == XmlRead::Value::Ok) {
        QDomElement latest = doc.createElement(LATESTFW);
        latest.appendChild(doc.createTextNode(version));
        record.appendChild(doc.createElement(INFO)).appendChild(latest);
    }
    return record;
}

} // namespace

updateXMLManager::updateXMLManager(Ui_MainUI* ui)
    : folderPath(firmwareFolder())
    , ui(ui)
{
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
    const RegularFileRead file = readRegularFile(path, MaxPerUserXmlBytes);
    // Every lookup reads the file again, but a file whose bytes are those parsed last is not
    // parsed again, whether they parsed or were refused: picking a unit makes several lookups in
    // a row, and the catalogue may be as large as any per-user file.
    if (file.ok() && path == productsPath && file.bytes == productsBytes)
        return productsParsed;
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

bool updateXMLManager::openXMLPersistent()
{
    persistentDocument = QDomDocument(PERSISTENT_DOCTYPE);
    if (myXMLManager::readSettings(persistentDocument))
        return true;
    persistentDocument = QDomDocument(PERSISTENT_DOCTYPE);
    return false;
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

QDomNode updateXMLManager::getPersistentProductNode(QDomDocument* doc, QString name)
{
    const QDomElement list = doc->documentElement().firstChildElement(LASTDOWNLOADED);
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.hasAttribute(QStringLiteral("id")) && e.attribute(QStringLiteral("id")) == name)
            return e;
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
    if (!openXMLPersistent())
        return QString();
    const QDomElement stored = getPersistentProductNode(&persistentDocument, name).toElement();
    if (stored.isNull())
        return QString();
    XmlRead::Skips skips(QStringLiteral("Settings file, the download of \"%1\"").arg(name));
    QString version;
    const XmlRead::Value latest = XmlRead::leafText(XmlRead::child(stored, {INFO, LATESTFW}), VERSION_CHARS, &version);
    skips.add(latest, LATESTFW, VERSION_CHARS);
    if (latest == XmlRead::Value::Ok && ui)
        ui->updateDownloadedLabel->setText(QStringLiteral("Downloaded Version: ") + version
                                           + QStringLiteral(" (Deprecated)"));
    const QString zip = stored.attribute(QStringLiteral("zipfile"));
    return isPlainFileName(zip) ? zip : QString();
}

bool updateXMLManager::updateDownloadListXML(QString name)
{
    if (!openProductsXML())
        return false;
    const QDomElement product = getProductNodeByName(&productsDocument, name).toElement();
    const bool written = myXMLManager::editSettings([&](QDomDocument& doc) {
        QDomElement root = doc.documentElement();
        QDomElement list = root.firstChildElement(LASTDOWNLOADED);
        if (list.isNull())
            list = root.appendChild(doc.createElement(LASTDOWNLOADED)).toElement();
        for (QDomElement e = list.firstChildElement(); !e.isNull();) {
            const QDomElement next = e.nextSiblingElement();
            if (e.hasAttribute(QStringLiteral("id")) && e.attribute(QStringLiteral("id")) == name)
                list.removeChild(e);
            e = next;
        }
        if (!product.isNull())
            list.appendChild(downloadRecord(doc, product, name));
        return true;
    }, QStringLiteral("The record of the downloaded package"));
    openXMLPersistent();
    return written;
}

QString updateXMLManager::updateValue(const QString& element, int maxLength)
{
    if (!openXMLPersistent())
        return QString();
    XmlRead::Skips skips(QStringLiteral("Settings file"));
    return XmlRead::value(XmlRead::child(persistentDocument.documentElement(), {UPDATE, element}), maxLength, skips);
}

bool updateXMLManager::setUpdateValue(const QString& element, const QString& text, const QString& change)
{
    const bool written = myXMLManager::editSettings([&](QDomDocument& doc) {
        addUpdateDefaults(doc);
        QDomElement e = doc.documentElement().firstChildElement(UPDATE).firstChildElement(element);
        while (e.hasChildNodes())
            e.removeChild(e.firstChild());
        e.appendChild(doc.createTextNode(text));
        return true;
    }, change);
    openXMLPersistent();
    return written;
}

bool updateXMLManager::isCheckOnStartup()
{
    return updateValue(STARTCHECK, FLAG_CHARS) == QLatin1String("enabled");
}

void updateXMLManager::setCheckOnStartup(bool enabled)
{
    setUpdateValue(STARTCHECK, enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                   QStringLiteral("The start-up check setting"));
}

QString updateXMLManager::getLastChecked()
{
    return updateValue(LASTCHECKED, DATE_CHARS);
}

void updateXMLManager::setLastChecked(QString text)
{
    setUpdateValue(LASTCHECKED, text);
}
