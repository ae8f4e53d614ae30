#ifndef UPDATEDOWNLOADMANAGER_H
#define UPDATEDOWNLOADMANAGER_H

#include "movenoreplace.h"
#include "stagedfiles.h"
#include "statuscolour.h"
#include "unpackedpackage.h"
#include "updatexmlmanager.h"
#include "ziparchive.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace Platform {
class HttpTransfer;
}
class QFile;
class Ui_MainUI;

// Fetches the products XML and the firmware packages from the download server into the
// firmware folder, follows the server's HTML redirect pages, reports in the status bar and the
// progress bar, and unpacks a package into a folder beside it.
//
// A download is written to a part file beside its target, "<target>.plexa-XXXXXX.part" (a name no
// other program or copy of this one chooses; whatever stands beside stays), entered in the register
// of staged files (stagedfiles.h) so that a part the program did not live to finish with goes at a
// later start, and takes the target's name only when it has completed, and a package only once it opens as a whole archive (the ZIP reader reads every
// entry through, off the window's thread): a failed, cut or refused transfer never leaves a
// package or catalogue that looks whole, and is never reported as downloaded. A package downloaded
// into the firmware folder replaces nothing but the program's own earlier download of it: the file
// at the name its record gives, while its bytes are the recorded ones (read through with the
// check; a download touched since is still it, one written over with its time put back is not),
// and only the very file so read. Anything else at the catalogue's name (a browsed copy, a file of
// the user's) stays, and the package is saved under a free name beside it ("<name> (2).zip"),
// never over anything, also where the file system takes no rename flags nor makes links (a copy
// then, made exclusively). A plain file met at one of those names that holds the package's very
// bytes (the catalogue naming an earlier package again) is taken as the download instead, as it
// stood while read, and recorded; the bytes that came are dropped: the same package downloaded
// again never piles up copies of itself. What it was saved as is recorded in the settings file
// (DownloadRecord), and only the file so recorded counts as the download: the earlier download and
// its record stay as they were until the new record is written (over the earlier download the
// record goes first and the rename after, the record put back when the rename fails), and a
// download that fails at any step removes only what it made. Elsewhere what stands at the target
// (a file or a symbolic link, which the save dialog asked about) is replaced, a link never
// followed. One download runs at a time (a package's until it is recorded); starting another ends
// the running one. A folder that takes no file (one the user may not write) is told by its name
// and the system's reason before any request goes out.
class updateDownloadManager : public QWidget
{
    Q_OBJECT

public:
    explicit updateDownloadManager(Ui_MainUI* ui);
    ~updateDownloadManager() override;

    // Starts the products XML download; false (and no signal, no request sent) when the incoming
    // file cannot be created, the status bar telling the folder and the system's reason.
    bool getProductsXML();

    // Largest products XML and package taken; more is refused as a failed download (a length
    // announced beyond it before a byte is written). Real packages are a few MiB; the real products
    // XML a few kilobytes, and no larger than the XML guard parses.
    static constexpr qint64 MaxProductsXmlBytes = 4 * 1024 * 1024;
    static constexpr qint64 MaxPackageBytes = MaxFirmwarePackageBytes;
    // Names a package saved into its product's folder may take: its own and numbered ones after it.
    static constexpr int MaxSavedNames = 100;
    // Redirect pages followed for one download.
    static constexpr int MaxRedirectPages = 2;
    // A transfer that brings no byte for this long (a TimeScale limit) is given up.
    static constexpr int IdleTimeoutMs = 30000;
    // Every download, its redirect pages included, ends by a deadline that grows with its size
    // cap: a set-up allowance plus the cap at the slowest rate still worth waiting for. A server
    // that sends a byte now and then is given up at the deadline, not kept open for ever.
    static constexpr int DeadlineBaseMs = 30000;
    static constexpr qint64 SlowestBytesPerSecond = 512 * 1024;
    static int deadlineMs(qint64 sizeCap);
    // Tests: replaces the deadline and the idle time-out (milliseconds, not scaled); 0 keeps
    // the normal value.
    static void overrideTimeLimits(int deadlineMs, int idleMs);
    // Tests: called off the window's thread once a package's save has read the earlier download
    // through and found it the program's own, before it is replaced, or found a file holding the
    // package's bytes, before that is recorded (empty: nothing).
    static void setEarlierDownloadReadHookForTests(std::function<void()> hook);
    // Tests: called on the window's thread once the record of a package saved over the earlier
    // download is written, before the package takes the earlier download's name (empty: nothing).
    static void setRecordWrittenHookForTests(std::function<void()> hook);

    // Why the last unzip failed, for the user; empty after a success, and after a failure when the
    // program was asked to quit while the package unpacked (nothing to tell then).
    QString unzipError() const { return lastUnzipError; }
    QString extractFolder() const { return extractDir; }
    // Whether a file named `name` in a product's folder would stand where the program keeps what
    // belongs to the package `package` of that folder: the package itself, its partial download (as
    // this version or an earlier one names it), the folders its unpack may take (unpackFolderFor's
    // and the alternates beside it) and their work folders; or would unpack into one of those
    // places. A package the user brings in is copied under no such name, so that it neither
    // replaces the download nor is taken for it.
    static bool landsOnDownload(const QString& name, const QString& package);
    // A package download runs until its package has been checked and saved (and recorded).
    bool isDownloading() const { return reply != nullptr || checkingPackage; }
    bool isDownloadingPackage() const { return (reply != nullptr || checkingPackage) && downloadingProductZip; }
    // The package that came is being checked (off the window's thread) and saved before it is
    // told downloaded.
    bool isCheckingPackage() const { return checkingPackage; }

signals:
    // Once per products XML download: true when a valid catalogue is in place, false otherwise.
    void finishedDownloadingProductsXML(bool finished);
    // Once per package download. `intoFirmwareFolder` is false for a place the user chose.
    void finishedDownloadingPackage(QString deviceName, bool intoFirmwareFolder, bool ok);

public slots:
    void downloadFilesTo(QString deviceName, bool askDialog);
    void downloadFilesToPlexaT(QString deviceName);
    bool parseProd();
    // Unpacks the package `absFile` into the folder beside it named after it, or, where something
    // the program did not unpack stands there, into an alternate beside it (unpackPackage); its
    // folder is then extractFolder(). The folder is replaced only when the whole package came out
    // good, and the names two or more of its files landed on are recorded (UnpackedPackage,
    // through which a file is taken from the folder). The unpacking runs on a thread of its own
    // while the window's event loop runs (runOffThread): the caller keeps a second Install out
    // meanwhile, and this object may be deleted before the call returns (false).
    // With `expectedSha256` (the download's, as its record keeps it), the package is unpacked only
    // when the copy read of it reads so, and the unpack reads that same copy (unpackPackage): a
    // file that reads otherwise is not unpacked (false, with unzipChanged() and no error text: the
    // caller tells it), and one written over once read unpacks as it was checked.
    bool unzip(QString absFile, const QByteArray& expectedSha256);
    bool unzip(QString absFile) { return unzip(absFile, QByteArray()); }
    // Whether the last unzip refused a package that was not the file checked.
    bool unzipChanged() const { return lastUnzipChanged; }
    // Why the last products XML download failed on this computer, not on the way (the firmware
    // folder full: the system's words); empty when it did not fail, or the network or the server
    // failed it.
    QString catalogueNotSavedReason() const { return catalogueNotSaved; }

    void slot_http_readyRead1();
    void slot_http_finished1();

private slots:
    void deadlinePassed();

private:
    void showStatus(const QString& message, StatusOutcome outcome);
    // The part file beside `target` (`file`, at partPath): false with the reason in *why (the
    // system's words) when it cannot be made.
    bool openPartFile(const QString& target, QString* why);
    void startGet(const QString& address, bool showProgress);
    void headersReceived();
    void startDeadline();
    void endRunning();
    void discardPart();
    // Ends the running download as failed: `why` for the log, `message` for the status bar
    // ("Error occurred while downloading." when empty).
    void failDownload(const QString& why, const QString& message = QString());
    // Ends the running download as failed on this computer: `path` could not be written or read
    // again, for the reason `why` (the system's words), which the status bar tells.
    void failHere(const QString& path, const QString& why);
    void finishProductsXml();
    void finishPackage();
    // A package saved into its product's folder: what the work off the window's thread finds and
    // does (prepareProductFolderSave), then what the window's thread finishes (saveIntoProductFolder).
    struct ProductFolderSave
    {
        QString part;           // the checked download
        QString folder;         // the product's folder
        QString zipfile;        // the catalogue's package name
        DownloadRecord before;  // the product's record as the package came
        QByteArray sha256;      // of the part; empty when it could not be read
        bool replacesEarlier = false; // the recorded file holds the recorded bytes: replaced
        FileIdentity earlier;   // that file (or sameBytes) as its bytes were read
        QString besideEarlier;  // otherwise: where the part was moved, beside what stands
        QByteArray partStamp;   // the part's stamp (fileStamp), which it keeps there
        QString sameBytes;      // or the file found at a name it may take holding the part's bytes
                                // (the part stays where it is, and goes once this is recorded)
    };
    // Plain work: the part's SHA-256, whether the recorded download is still the program's own
    // and, when it is not, the part moved to the first free name beside what stands, or the file
    // met on the way that holds the part's bytes found (*error why neither).
    static void prepareProductFolderSave(ProductFolderSave& save, QString* error);
    // Removes what a download that is not recorded left: its part, or the part saved beside.
    static void removeUnrecorded(const ProductFolderSave& save);
    // Records the package and, over the earlier download, puts it in place (see the class
    // comment); the saved path, or empty with *error, the earlier download and its record as they
    // were (the caller removes the part and what was saved beside). A record that cannot be
    // written may ask the user: this object may be gone when it returns empty.
    QString saveIntoProductFolder(const ProductFolderSave& save, QString* error);

    QString downloadDir;
    QString downloadBaseUrl;
    DownloadRecord product; // what the catalogue named for the running download when it started
    QString extractDir;
    QFile* file = nullptr;
    QString partPath; // where `file` stands
    // `file` entered in the register of staged files while it is the download's part: a part the
    // program did not live to finish with goes at its next start.
    StagedFileEntry partEntry;
    bool downloadingProductsXML = false;
    bool downloadingProductZip = false;
    QString filePath;
    QString deviceName;
    // The running transfer, read here as it comes: the network holds no more than a little ahead.
    Platform::HttpTransfer* reply = nullptr;
    bool networkError = false;
    // Why the running download's bytes could not be written (the system's words), once they
    // could not.
    QString writeFailure;
    // Why the program gave the running transfer up (its deadline), once it did.
    QString givenUpWhy;
    QString catalogueNotSaved;
    Ui_MainUI* ui = nullptr;

    QString targetPath;        // where the running download goes once complete
    bool intoFirmwareFolder = false;
    qint64 received = 0;
    bool progressShown = false;
    int redirects = 0;
    QString lastUnzipError;
    bool lastUnzipChanged = false;
    QTimer deadline;
    QString shownMessage; // as the status bar shows it
    bool checkingPackage = false;
    int packageCheck = 0; // counts the checks started and given up: a check's end knows its own
};

#endif // UPDATEDOWNLOADMANAGER_H
