#include "updatedownloadmanager.h"

#include "applicationxml.h"
#include "constants.h"
#include "dialogs.h"
#include "endpoints.h"
#include "filecopy.h"
#include "httptransfer.h"
#include "inertrichtext.h"
#include "myxmlmanager.h"
#include "offthread.h"
#include "regularfile.h"
#include "timescale.h"
#include "unpackedpackage.h"
#include "ui_mainui.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"
#include "xmlread.h"
#include "ziparchive.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

const QString DOWNLOAD_FAILED = QStringLiteral("Error occurred while downloading.");
const QString CANNOT_CREATE_ZIP = QStringLiteral("Can't create zip file locally!");

// The redirect test looks at the first 51 lines; a redirect page is far smaller than this.
constexpr qint64 RedirectHeadBytes = 64 * 1024;

int deadlineOverrideMs = 0;
int idleOverrideMs = 0;

QString partPathOf(const QString& target)
{
    return target + QStringLiteral(".part");
}

// Replaces `target` by `source` in one step (a reader sees the old file or the new one).
bool replaceFile(const QString& source, const QString& target)
{
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

// Puts the folder `fresh` in the place of `target` (a folder, a link or a file, or nothing);
// what stood there is removed, a link without what it points to.
bool replaceFolder(const QString& fresh, const QString& target)
{
    const QFileInfo old(target);
    if (!old.exists() && !old.isSymLink())
        return replaceFile(fresh, target);
    QTemporaryDir aside(target + QStringLiteral(".old-XXXXXX"));
    if (!aside.isValid())
        return false;
    const QString oldPlace = aside.path() + QStringLiteral("/old");
    if (!replaceFile(target, oldPlace))
        return false;
    if (!replaceFile(fresh, target)) {
        replaceFile(oldPlace, target);
        return false;
    }
    if (old.isSymLink() || !old.isDir())
        QFile::remove(oldPlace);
    // `aside` removes the old folder with it.
    return true;
}

// What the status bar says of a downloaded package that does not open: a transfer cut short
// shows as a damaged archive; a form the reader cannot read, or an entry that is no file, is told
// as what it is.
QString packageFaultText(const ZipFault& fault)
{
    switch (fault.code) {
    case ZR_CORRUPT:
    case ZR_READ:
    case ZR_FLATE:
    case ZR_MISMATCH:
    case ZR_NOTFOUND:
    case ZR_SEEK:
        return QStringLiteral("Error occurred while downloading: the package is incomplete or damaged.");
    default:
        return QStringLiteral("Error occurred while downloading: ") + zipResultText(fault);
    }
}

} // namespace

updateDownloadManager::updateDownloadManager(Ui_MainUI* ui)
    : QWidget(nullptr)
    , downloadDir(updateXMLManager::firmwareFolder())
    , downloadBaseUrl(Endpoints::downloadBaseUrl())
    , ui(ui)
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &updateDownloadManager::deadlinePassed);
    // The whole text of a shortened message belongs to that message only.
    connect(ui->statusBar, &QStatusBar::messageChanged, this, [this](const QString& now) {
        if (now != shownMessage && !this->ui->statusBar->toolTip().isEmpty())
            this->ui->statusBar->setToolTip(QString());
    });
}

int updateDownloadManager::deadlineMs(qint64 sizeCap)
{
    if (deadlineOverrideMs > 0)
        return deadlineOverrideMs;
    return TimeScale::ms(int(DeadlineBaseMs + sizeCap * 1000 / SlowestBytesPerSecond), TimeScale::Limit);
}

void updateDownloadManager::overrideTimeLimits(int deadline, int idle)
{
    deadlineOverrideMs = qMax(0, deadline);
    idleOverrideMs = qMax(0, idle);
}

updateDownloadManager::~updateDownloadManager()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        reply = nullptr;
    }
    discardPart();
}

void updateDownloadManager::showStatus(const QString& message, StatusOutcome outcome)
{
    // A long message (a path) is shortened in its middle to what the bar shows; the tool tip
    // keeps it whole.
    QString shown = message;
    if (ui->statusBar->isVisible()) {
        const int room = ui->statusBar->contentsRect().width() - 30; // margins and the size grip
        shown = ui->statusBar->fontMetrics().elidedText(message, Qt::ElideMiddle, qMax(room, 40));
    }
    shownMessage = shown;
    // Everything but a failure stands in the page's light blue, a finished download too.
    showStatusMessage(ui->statusBar, shown, outcome, StatusColour::LightBlue);
    // The message names a folder, which can hold anything: the tip shows it as written.
    ui->statusBar->setToolTip(shown == message ? QString() : plainToolTip(message));
}

bool updateDownloadManager::openPartFile(const QString& path)
{
    file = new QFile;
    QString why;
    if (openFreshFile(*file, path, &why))
        return true;
    qDebug() << "Cannot create" << path << ":" << why;
    delete file;
    file = nullptr;
    return false;
}

// Closes and removes what the running download has written so far.
void updateDownloadManager::discardPart()
{
    if (!file)
        return;
    file->close();
    file->remove();
    delete file;
    file = nullptr;
}

// Ends a download still running when another starts: it counts as failed, once. A package
// whose check is under way is given up the same way; the check's end then touches nothing.
void updateDownloadManager::endRunning()
{
    if (reply) {
        Platform::HttpTransfer* running = reply;
        reply = nullptr;
        running->disconnect(this);
        running->abort();
        running->deleteLater();
        failDownload(QStringLiteral("replaced by a new download"));
    } else if (checkingPackage) {
        checkingPackage = false;
        ++packageCheck;
        failDownload(QStringLiteral("replaced by a new download"));
    }
    discardPart();
    downloadingProductsXML = false;
    downloadingProductZip = false;
}

void updateDownloadManager::startGet(const QString& address, bool showProgress)
{
    received = 0;
    progressShown = showProgress;
    reply = new Platform::HttpTransfer(this);
    // Handled once control is back in the event loop: a transfer that is given up (the deadline,
    // a cap, the idle time-out) ends inside abort(), and the dialogs that follow a failure are
    // better shown outside the handlers of the transfer.
    connect(reply, &Platform::HttpTransfer::finished, this, &updateDownloadManager::slot_http_finished1, Qt::QueuedConnection);
    connect(reply, &Platform::HttpTransfer::headersReceived, this, &updateDownloadManager::headersReceived);
    connect(reply, &Platform::HttpTransfer::readyRead, this, &updateDownloadManager::slot_http_readyRead1);
    reply->get(QUrl(address, QUrl::TolerantMode),
               idleOverrideMs > 0 ? idleOverrideMs : TimeScale::ms(IdleTimeoutMs, TimeScale::Limit));
}

void updateDownloadManager::startDeadline()
{
    deadline.start(deadlineMs(downloadingProductsXML ? MaxProductsXmlBytes : MaxPackageBytes));
}

void updateDownloadManager::deadlinePassed()
{
    if (!reply)
        return;
    qDebug() << "Download not complete by its deadline; given up.";
    networkError = true;
    reply->abort(); // its finished() reports the failure
}

bool updateDownloadManager::getProductsXML()
{
    endRunning();
    downloadingProductsXML = true;
    downloadingProductZip = false;
    networkError = false;
    redirects = 0;

    QDir().mkpath(downloadDir);
    targetPath = downloadDir + QDir::separator() + FIRMWARE_TAB_INFO_IN_FILE;
    if (!openPartFile(targetPath)) {
        showStatus(QStringLiteral("Can't create products XML file!"), StatusOutcome::Failure);
        downloadingProductsXML = false;
        return false;
    }
    startDeadline();
    startGet(downloadBaseUrl + QStringLiteral("PlexaT/") + FIRMWARE_TAB_INFO_FILE, true);
    return !networkError;
}

void updateDownloadManager::downloadFilesToPlexaT(QString deviceName)
{
    downloadFilesTo(deviceName, false);
}

void updateDownloadManager::downloadFilesTo(QString deviceName, bool askDialog)
{
    endRunning();
    // The bar shows this transfer from its start, not what the one before reached.
    ui->updateBar->setRange(0, 100);
    ui->updateBar->setValue(0);
    networkError = false;
    redirects = 0;
    this->deviceName = deviceName;
    downloadingProductsXML = false;
    downloadingProductZip = true;
    intoFirmwareFolder = !askDialog;

    parseProd();
    const QString productFolder = downloadDir + QDir::separator() + deviceName;
    QString target;
    if (updateXMLManager::isPlainFileName(product.zipfile)) {
        if (askDialog) {
            const QString start = myXMLManager::getLastSavedDirectory() + QDir::separator() + product.zipfile;
            target = Dialogs::getSaveFileName(this, tr("Save File"), start, tr("Files (*.zip)"));
            myXMLManager::setLastSavedDirectory(target);
        } else {
            QDir().mkpath(productFolder);
            target = productFolder + QDir::separator() + product.zipfile;
        }
    }
    if (target.isEmpty() || !openPartFile(partPathOf(target))) {
        showStatus(CANNOT_CREATE_ZIP, StatusOutcome::Failure);
        downloadingProductZip = false;
        emit finishedDownloadingPackage(deviceName, intoFirmwareFolder, false);
        return;
    }
    targetPath = target;
    showStatus(QStringLiteral("Downloading firmware files. Please wait."), StatusOutcome::Neutral);
    startDeadline();
    startGet(downloadBaseUrl + product.zipfile, true);
}

bool updateDownloadManager::parseProd()
{
    updateXMLManager catalogue(ui);
    if (!catalogue.openProductsXML())
        return false;
    product = ProductRecord();
    const QDomElement found = catalogue.findProduct(deviceName);
    product.version = found.attribute(QStringLiteral("version"));
    product.zipfile = found.attribute(QStringLiteral("zipfile"));
    return true;
}

// A length announced beyond the cap, or an error status, is refused before a byte is written.
void updateDownloadManager::headersReceived()
{
    if (!reply || sender() != reply)
        return;
    const qint64 limit = downloadingProductsXML ? MaxProductsXmlBytes : MaxPackageBytes;
    const qint64 announced = reply->contentLength();
    const int status = reply->statusCode();
    if (announced > limit || status < 200 || status > 299) {
        if (announced > limit)
            qDebug() << "Download announced as" << announced << "bytes, more than" << limit;
        networkError = true;
        reply->abort(); // its finished() reports the failure
    }
}

void updateDownloadManager::slot_http_readyRead1()
{
    if (!reply || sender() != reply)
        return;
    const qint64 limit = downloadingProductsXML ? MaxProductsXmlBytes : MaxPackageBytes;
    const QByteArray data = reply->readAll();
    received += data.size();
    const bool written = received <= limit && file && file->isOpen() && file->write(data) == data.size();
    if (!written) {
        qDebug() << (received > limit ? "Download larger than" : "Cannot write the download") << limit;
        networkError = true;
        reply->abort(); // its finished() reports the failure
        return;
    }
    const qint64 total = reply->contentLength();
    if (progressShown && !downloadingProductsXML && total > 0)
        ui->updateBar->setValue(int(qMin<qint64>(100, received * 100 / total)));
}

void updateDownloadManager::failDownload(const QString& why, const QString& message)
{
    qDebug() << "Download failed:" << why;
    deadline.stop();
    discardPart();
    showStatus(message.isEmpty() ? DOWNLOAD_FAILED : message, StatusOutcome::Failure);
    networkError = true;
    if (downloadingProductsXML) {
        downloadingProductsXML = false;
        emit finishedDownloadingProductsXML(false);
    } else if (downloadingProductZip) {
        downloadingProductZip = false;
        // Nothing of the failed transfer was kept.
        ui->updateBar->setValue(0);
        emit finishedDownloadingPackage(deviceName, intoFirmwareFolder, false);
    }
}

void updateDownloadManager::slot_http_finished1()
{
    if (!reply || sender() != reply)
        return;
    Platform::HttpTransfer* done = reply;
    reply = nullptr;
    done->deleteLater();
    const int status = done->statusCode();
    if (!done->errorString().isEmpty() || networkError || status < 200 || status > 299) {
        failDownload(QStringLiteral("%1 (HTTP %2)").arg(done->errorString()).arg(status));
        return;
    }
    if (!file || !file->flush()) {
        failDownload(QStringLiteral("cannot write the download"));
        return;
    }
    file->close();
    if (!downloadingProductsXML && !downloadingProductZip) {
        deadline.stop();
        discardPart();
        return;
    }

    QFile readBack(file->fileName());
    if (!readBack.open(QIODevice::ReadOnly)) {
        failDownload(QStringLiteral("cannot read back ") + file->fileName());
        return;
    }
    const QByteArray start = readBack.read(RedirectHeadBytes);
    readBack.close();
    // An archive is never a redirect page, whatever text its stored files hold.
    const bool archive =
        start.startsWith("PK\x03\x04") || start.startsWith("PK\x05\x06") || start.startsWith("\x1f\x8b");
    const QString head = archive ? QString() : ApplicationXml::redirectHead(start);
    if (ApplicationXml::isRedirectPage(head)) {
        const QString link = ApplicationXml::redirectLink(head);
        if (++redirects > MaxRedirectPages || link.isEmpty()) {
            failDownload(link.isEmpty() ? QStringLiteral("a redirect page without a web address")
                                        : QStringLiteral("too many redirect pages"));
            return;
        }
        qDebug() << "Redirect page: fetching" << link;
        if (!openFreshFile(*file, file->fileName())) {
            failDownload(QStringLiteral("cannot rewrite ") + file->fileName());
            return;
        }
        startGet(link, false);
        return;
    }

    if (downloadingProductsXML)
        finishProductsXml();
    else
        finishPackage();
}

void updateDownloadManager::finishProductsXml()
{
    deadline.stop();
    const QString in = file->fileName();
    delete file;
    file = nullptr;
    const QString current = downloadDir + QDir::separator() + FIRMWARE_TAB_INFO_FILE;
    const RegularFileRead downloaded = readRegularFile(in, MaxProductsXmlBytes);
    QFile::remove(in);

    // Only a whole catalogue replaces the one in use: an error page, a portal's page or a cut
    // transfer leaves it as it was.
    QDomDocument doc;
    const bool valid = downloaded.ok() && parseXmlGuarded(doc, downloaded.bytes)
        && doc.documentElement().tagName() == FIRMWARE_DOCTYPE;
    bool kept = valid && replaceFileWith(current, downloaded.bytes);
    const RegularFileRead inUse = readRegularFile(current, MaxProductsXmlBytes);
    if (inUse.ok())
        replaceFileWith(downloadDir + QDir::separator() + FIRMWARE_TAB_INFO_OK_FILE, inUse.bytes);
    downloadingProductsXML = false;
    if (!kept) {
        qDebug() << "The download is not a products XML; the catalogue in use stays.";
        showStatus(DOWNLOAD_FAILED, StatusOutcome::Failure);
    } else {
        showStatus(QString(), StatusOutcome::Neutral);
    }
    emit finishedDownloadingProductsXML(kept);
}

void updateDownloadManager::finishPackage()
{
    deadline.stop();
    const QString part = file->fileName();
    delete file;
    file = nullptr;
    // Only a package that opens is taken: its directory, and every entry read through with its
    // size and CRC-32, the archive the whole file. The end of a transfer is no proof that all of
    // it came (a reply without a length ends with the connection, wherever that was cut; cut just
    // after an archive the package stores whole, the part is that archive with bytes in front).
    // Reading up to the reader's gigabyte takes seconds: it runs off the window's thread while the
    // window runs on, and this object may be gone when the wait returns, the program closing, or
    // another download started meanwhile (which gave this one up): then nothing more is done or
    // told here, and the part is removed unless the new download writes to it now.
    const QByteArray partName = QFile::encodeName(part);
    int archive = ZR_OK;
    ZipFault fault;
    const QPointer<updateDownloadManager> alive(this);
    const int check = ++packageCheck;
    checkingPackage = true;
    const bool waited =
        runOffThread([&] { archive = testZipAll(partName.constData(), ZipExtent::WholeFile, &fault); });
    if (!alive || !waited || check != packageCheck) {
        if (!alive || !waited || !file || file->fileName() != part)
            QFile::remove(part);
        if (alive && check == packageCheck) {
            checkingPackage = false;
            downloadingProductZip = false;
        }
        return;
    }
    checkingPackage = false;
    if (archive != ZR_OK) {
        QFile::remove(part);
        failDownload(QStringLiteral("the package does not open (code %1)").arg(archive), packageFaultText(fault));
        return;
    }
    if (!replaceFile(part, targetPath)) {
        QFile::remove(part);
        failDownload(QStringLiteral("cannot rename ") + part);
        return;
    }
    downloadingProductZip = false;
    filePath = targetPath;
    zipName = product.zipfile;
    showStatus(QStringLiteral("Firmware zip file was downloaded successfully to ")
                   + QDir::toNativeSeparators(QFileInfo(targetPath).absolutePath()),
               StatusOutcome::Success);
    ui->updateBar->setValue(100);
    emit finishedDownloadingPackage(deviceName, intoFirmwareFolder, true);
}

bool updateDownloadManager::copyInto(const QString& source, const QString& target)
{
    const QFileInfo from(source);
    if (!from.isFile())
        return false;
    if (from.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return true;
    const QString part = partPathOf(target);
    QFile::remove(part);
    if (!QFile::copy(source, part) || !replaceFile(part, target)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

namespace {

// An entry's name as a message quotes it: decoded as UTF-8 (bytes that are none shown as U+FFFD),
// every control, format or unassigned character (a line break, a direction override) shown as
// U+FFFD, cut to a line and quoted. Messages are plain text: markup shows as written.
QString quotedEntryName(const std::string& stored)
{
    constexpr int MaxShownNameLength = 80;
    const QVector<uint> points = QString::fromUtf8(stored.data(), int(stored.size())).toUcs4();
    QString shown;
    for (const uint point : points) {
        if (QChar::isPrint(point))
            shown += QString::fromUcs4(&point, 1);
        else
            shown += QChar(QChar::ReplacementCharacter);
    }
    return QLatin1Char('"') + XmlRead::cut(shown, MaxShownNameLength) + QLatin1Char('"');
}

// A compression method by the name its makers give it.
QString methodName(uint16_t method)
{
    switch (method) {
    case 1:
        return QStringLiteral("the Shrink method");
    case 2:
    case 3:
    case 4:
    case 5:
        return QStringLiteral("the Reduce method");
    case 6:
        return QStringLiteral("the Implode method");
    case 7:
        return QStringLiteral("the Tokenize method");
    case 9:
        return QStringLiteral("Deflate64");
    case 10:
        return QStringLiteral("PKWARE's DCL Implode");
    case 12:
        return QStringLiteral("bzip2");
    case 14:
        return QStringLiteral("LZMA");
    case 16:
        return QStringLiteral("IBM's CMPSC");
    case 18:
        return QStringLiteral("IBM's TERSE");
    case 19:
        return QStringLiteral("IBM's LZ77");
    case 20:
    case 93:
        return QStringLiteral("Zstandard");
    case 94:
        return QStringLiteral("MP3");
    case 95:
        return QStringLiteral("XZ");
    case 96:
        return QStringLiteral("JPEG");
    case 97:
        return QStringLiteral("WavPack");
    case 98:
        return QStringLiteral("PPMd");
    default:
        return QStringLiteral("method %1").arg(method);
    }
}

// What a form the reader cannot read is told as.
QString unreadableFormText(const ZipFault& fault)
{
    const QString cannot = QStringLiteral(", a form this program cannot read.");
    const QString entry = quotedEntryName(fault.entry);
    switch (fault.form) {
    case ZipForm::Method:
        if (fault.method == 99)
            return QStringLiteral("the package's file %1 is encrypted with AES").arg(entry) + cannot;
        return QStringLiteral("the package's file %1 is compressed with %2").arg(entry, methodName(fault.method)) + cannot;
    case ZipForm::StrongEncryption:
        return QStringLiteral("the package's file %1 is encrypted with PKWARE's strong encryption").arg(entry) + cannot;
    case ZipForm::Zip64:
        if (!fault.entry.empty())
            return QStringLiteral("the package's file %1 is stored as ZIP64").arg(entry) + cannot;
        return QStringLiteral("the package is a ZIP64 archive") + cannot;
    case ZipForm::Spanned:
        return QStringLiteral("the package is an archive spread over several disks") + cannot;
    case ZipForm::GzipMembers:
        return QStringLiteral("the package is a gzip file of several members") + cannot;
    case ZipForm::GzipMethod:
        return QStringLiteral("the package is a gzip file compressed by another method than deflate") + cannot;
    default:
        return QStringLiteral("the package uses a form this program cannot read.");
    }
}

// What an entry that is no file is told as.
QString notAFileText(const ZipFault& fault)
{
    QString kind;
    switch (fault.form) {
    case ZipForm::SymbolicLink:
        kind = QStringLiteral("a symbolic link");
        break;
    default:
        kind = QStringLiteral("a special file");
        break;
    }
    return QStringLiteral("the package's entry %1 is %2, not a firmware file.").arg(quotedEntryName(fault.entry), kind);
}

} // namespace

QString zipResultText(const ZipFault& fault)
{
    switch (fault.code) {
    case ZR_NOFILE:
        return QStringLiteral("the package or a file in the folder cannot be opened or created.");
    case ZR_NOALLOC:
        return QStringLiteral("out of memory.");
    case ZR_WRITE:
        return QStringLiteral("a file of the package could not be written.");
    case ZR_DISKFULL:
        return QStringLiteral("there is not enough free space on the disk.");
    case ZR_PASSWORD:
        if (!fault.entry.empty())
            return QStringLiteral("the package's file %1 is protected by a password.").arg(quotedEntryName(fault.entry));
        return QStringLiteral("the package is protected by a password.");
    case ZR_NOTSUPPORTED:
        return unreadableFormText(fault);
    case ZR_NOTAFILE:
        return notAFileText(fault);
    case ZR_BADNAME:
        return QStringLiteral("the package holds a file name that would leave its folder or names no file.");
    case ZR_TOOBIG:
        return QStringLiteral("the package unpacks to more than a firmware package can hold.");
    case ZR_TOOMANY:
        return QStringLiteral("the package holds more than %1 files and folders; a firmware package holds far fewer.")
            .arg(ZipMaxEntries);
    default:
        if (fault.gzip)
            return QStringLiteral("the package is a damaged gzip file (code %1).").arg(fault.code);
        return QStringLiteral("the package is damaged or not a ZIP archive (code %1).").arg(fault.code);
    }
}

PackageUnpack unpackPackage(QString archive, QString folder)
{
    const QByteArray archivePath = QFile::encodeName(archive);
    PackageUnpack outcome;
    ZipFault fault;
    std::vector<ZipSharedName> shared;
    outcome.ended = runOffThread([&] {
        QTemporaryDir fresh(folder + QStringLiteral(".new-XXXXXX"));
        if (!fresh.isValid()) {
            outcome.error = QStringLiteral("the folder %1 cannot be created.").arg(folder);
            return;
        }
        if (unzipAllFlat(archivePath.constData(), QFile::encodeName(fresh.path()).constData(), &shared, &fault)
            != ZR_OK) {
            outcome.error = zipResultText(fault);
            return;
        }
        if (!replaceFolder(fresh.path(), folder)) {
            outcome.error = QStringLiteral("the folder %1 cannot be replaced.").arg(folder);
            return;
        }
        fresh.setAutoRemove(false);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
    });
    if (fault.code != ZR_OK)
        qDebug() << "Unpacking" << archivePath << "failed with" << fault.code;
    if (outcome.ended && outcome.error.isEmpty())
        UnpackedPackage::record(folder, shared);
    return outcome;
}

bool updateDownloadManager::unzip(QString absFile)
{
    lastUnzipError.clear();
    const QFileInfo archive(absFile);
    if (!archive.isFile()) {
        lastUnzipError = QStringLiteral("the package does not exist.");
        return false;
    }
    const QString base = updateXMLManager::baseName(archive.fileName());
    extractDir = QDir::toNativeSeparators(archive.absolutePath() + QDir::separator() + base);
    filePath = QDir::toNativeSeparators(archive.absoluteFilePath());
    if (base.isEmpty() || extractDir == filePath) {
        lastUnzipError = QStringLiteral("the package name has no extension.");
        return false;
    }
    // The unpacking runs while the window runs on: this object may be gone when it returns, or the
    // program closing, and then nothing more is done or told.
    const QPointer<updateDownloadManager> alive(this);
    const PackageUnpack unpacked = unpackPackage(filePath, extractDir);
    if (!alive || !unpacked.ended)
        return false;
    lastUnzipError = unpacked.error;
    return unpacked.ok();
}
