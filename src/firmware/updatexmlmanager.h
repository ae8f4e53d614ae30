#ifndef UPDATEXMLMANAGER_H
#define UPDATEXMLMANAGER_H

#include "unpackedpackage.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QString>

class Ui_MainUI;
struct FileIdentity;

// A product's package as the catalogue named it for a download, and, once the download completed
// into the product's folder, what the settings file keeps of it: the name it was saved under
// there and what that file was then (its size, SHA-256, modification time and inode). Only the
// file that still is what the download saved counts as downloaded: a package of the same name put
// there by anyone else (a browsed copy, the user's own file) is no download of the program's.
// A record written by an earlier version holds the package name and version only.
struct DownloadRecord
{
    QString zipfile; // the catalogue's package name
    QString version; // the catalogue's latest version when the download started
    QString file;    // the name it was saved under in the product's folder
    qint64 size = -1; // -1: recorded by an earlier version, which kept no more than the names
    QByteArray sha256; // hexadecimal
    qint64 modifiedNs = 0;
    quint64 inode = 0;

    bool isSaved() const { return !file.isEmpty(); }
    bool fromEarlierVersion() const { return size < 0; }
    // Takes the size, modification time and inode of the file at `path` (links not followed);
    // false when no plain file stands there.
    bool describeFile(const QString& path);
    // Whether the file at `path` is still the one this record describes (a record of an earlier
    // version: a plain file stands there).
    bool describes(const QString& path) const;
    // Whether the file at `path` holds the bytes the download saved: its SHA-256, read through, is
    // the recorded one, whatever its time or inode now (a record of an earlier version, which kept
    // no digest: a plain file stands there). Links are not followed; what is read is bounded by
    // the recorded size. Plain work for a thread of its own: false when the program is closing
    // (offThreadStopRequested). *identity: the file as it stood before the read, which it still
    // is after it when true (a file changed or replaced meanwhile gives false).
    bool holdsRecordedBytes(const QString& path, FileIdentity* identity) const;
};

// A product's record in the settings file as it stood before a new one took its place: a copy of
// its element (the document's element) and its place among the records' nodes (-1: there was none).
struct ReplacedDownloadRecord
{
    QDomDocument held;
    int place = -1;
};

// What the products XML says about one product; every text is empty when the catalogue cannot
// be read or does not name the product.
struct UpdateInfo
{
    QString latestfw;
    QString notes;
    QString instructions;
    QString noupdate;
};

// The firmware catalogue ("firmwareUpgradeTabInfo.xml", root "VelmoFirmwareUpgrade") and the
// update elements of the settings file ("VelmoPersistent.xml"), both in the per-user firmware
// folder. Every lookup reads the file again (a products XML whose bytes are those parsed last is
// not parsed again, nor guarded again when they were refused, as picking a unit makes several
// lookups in a row). The settings file is read and written through myXMLManager (atomic writes,
// never over a file it cannot read); what the lookups read of it (the update values, the download
// records by id) is taken once for each content the file has, into a view of the update page's
// own (myXMLManager::settingsView).
//
// Each value is read along its fixed path (only "product" elements stand at any depth: the first
// in document order with the id wins) as an element's own text within the length its kind can
// have; an element that holds elements where a value belongs, or a longer text, is skipped with
// one debug line, and the lookup finds nothing there. Release notes and instructions are texts a
// server writes with markup inside: they are read whole (the text of the elements inside too),
// cut at 64 KiB.
//
// Usable on its own: a page that only needs the firmware file of an unpacked package may create
// one with a null form and call getNextFirmwareFile with an empty folder.
class updateXMLManager
{
public:
    explicit updateXMLManager(Ui_MainUI* ui);

    // The user's home folder + "VelmoFWUpgrade", in native separators.
    static QString firmwareFolder();
    // A package name that stays inside the product's folder: no separator, not "." or "..".
    static bool isPlainFileName(const QString& name);
    // Whether a product's name names a folder inside the firmware folder, as the downloads have
    // always made it ("/" in a name, as in "VGA w/Audio to HDMI Scaler", makes folders inside):
    // no part that is empty, "." or "..", or holds "\\" or NUL. A unit on the network names itself.
    static bool isProductFolderName(const QString& productName);
    // The product's folder: the firmware folder, "/" and the name; empty for a name that is not
    // isProductFolderName.
    static QString productFolder(const QString& productName);
    // The name up to its last "." (the whole name when it has none).
    static QString baseName(const QString& fileName);

    // Creates the firmware folder and puts the settings file and the catalogue there: copies of
    // the files of that name in the current folder when present (never over existing ones), and
    // a settings file with the default update elements otherwise.
    void setupFirmwareFolder();

    bool openDeviceXML(QString path);
    bool openProductsXML();
    // The first "product" element of `doc` (any depth, document order) whose "id" is `name`.
    QDomNode getProductNodeByName(QDomDocument* doc, QString name);
    // The catalogue's product element for `name` (read afresh), or a null element.
    QDomElement findProduct(QString name);

    // The package file name; empty when missing or when it would leave the product's folder.
    QString getZipFileName(QString name);
    UpdateInfo readUpdateInfo(QString name);
    // The product's "fwprefix", and the "extprefix" of its firmware part `number` (the last part
    // of that number); empty when the catalogue gives none.
    QString firmwarePrefix(QString name);
    QString firmwarePartPrefix(QString name, int number);
    // The one file of the unpacked package in `folder` whose name starts with `prefix` (in any
    // letter case), taken through UnpackedPackage: refused when there is none, more than one (an ambiguous package
    // installs nothing), or when two or more of the package's files landed on it. An empty prefix
    // or folder takes nothing.
    static PackageFile prefixedFile(const QString& folder, const QString& prefix);
    // The product's firmware file in `folder` (by its "fwprefix"), and its firmware part `number`
    // (by the part's "extprefix"). For a part, an empty folder means where the update page unpacks
    // the downloaded package: firmware folder / name / package name without its extension.
    PackageFile firmwareFile(QString folder, QString name);
    PackageFile firmwarePart(QString folder, QString name, int number);
    // Their paths; empty when nothing is taken.
    QString getFirmwareFileName(QString folder, QString name);
    QString getNextFirmwareFile(QString folder, QString name, int number);
    // The package of the copy stored at the last download of `name`; shows its version in
    // "updateDownloadedLabel" when it has one.
    QString getDeprecatedZipFile(QString name);
    // What the catalogue names for a download of `name` now: its package name (empty when it
    // would leave the product's folder or is longer than any file name) and latest version, each
    // within the bounds the record is read back with.
    DownloadRecord catalogueDownload(QString name);
    // Records `download` as the product's last downloaded package, in place of the one before:
    // its id, package name and version, what getDeprecatedZipFile reads back, and, when it was
    // saved, the file it was saved as. A record stored whole by an earlier version is read as
    // before. False, writing nothing, for a record naming neither a package nor a version.
    // `replaced` (when given): the record it took the place of, as it stood (none: its place is -1).
    // `error` (when given): why the settings file could not be written, in the system's words.
    bool updateDownloadListXML(QString name, const DownloadRecord& download,
                               ReplacedDownloadRecord* replaced = nullptr, QString* error = nullptr);
    // Puts the record `replaced` back where it stood, in place of the record of `name` written
    // since (none before: that record goes): what a download that recorded its package and then
    // could not put it in place leaves. False when the settings file cannot be written.
    bool restoreDownloadRecord(QString name, const ReplacedDownloadRecord& replaced);
    // The product's last download as recorded; empty names when there is none (or its record
    // cannot be read: a download whose record is damaged counts as none).
    DownloadRecord downloadRecord(QString name);

    bool isCheckOnStartup();
    void setCheckOnStartup(bool enabled);
    QString getLastChecked();
    // False, with why in *error when given (the system's words for a failed write), when the
    // settings file could not be written: it stays as it was.
    bool setLastChecked(QString text, QString* error = nullptr);

private:
    static QString partPrefix(const QDomElement& product, const QString& name, int number);
    // The text of "update"/`element` of the settings file, when it is a value within its bound.
    QString updateValue(const QString& element);
    // `change`: what the user is told was not kept, for a value the user set (myXMLManager::editSettings).
    bool setUpdateValue(const QString& element, const QString& text, const QString& change = QString(),
                        QString* error = nullptr);

    QDomDocument productsDocument;
    // The file and the bytes last parsed (empty when none were read), and whether they parsed:
    // productsDocument holds their document when they did and nothing when they were refused.
    QString productsPath;
    QByteArray productsBytes;
    bool productsParsed = false;
    QString folderPath;
    Ui_MainUI* ui = nullptr;
};

#endif // UPDATEXMLMANAGER_H
