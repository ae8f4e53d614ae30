#include "updatedownloadmanager.h"

#include "applicationxml.h"
#include "constants.h"
#include "dialogs.h"
#include "endpoints.h"
#include "filecopy.h"
#include "httptransfer.h"
#include "inertrichtext.h"
#include "movenoreplace.h"
#include "myxmlmanager.h"
#include "offthread.h"
#include "regularfile.h"
#include "timescale.h"
#include "unpackedpackage.h"
#include "ui_mainui.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"
#include "ziparchive.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

const QString DOWNLOAD_FAILED = QStringLiteral("Error occurred while downloading.");
const QString CANNOT_CREATE_ZIP = QStringLiteral("Can't create zip file locally!");

// The redirect test looks at the first 51 lines; a redirect page is far smaller than this.
constexpr qint64 RedirectHeadBytes = 64 * 1024;

int deadlineOverrideMs = 0;
int idleOverrideMs = 0;
std::function<void()> earlierDownloadReadHook;
std::function<void()> recordWrittenHook;

// A download is written beside its target into "<target>.plexa-XXXXXX.part" (six letters or
// digits): a name neither another program (a browser saves into "<name>.part") nor another copy of
// this one chooses.
QByteArray partPrefixOf(const QString& target)
{
    return QFile::encodeName(target) + ".plexa-";
}
const QByteArray PartSuffix = QByteArrayLiteral(".part");

// Whether `name` is one a package's partial download takes beside `package`: its own, or the one
// earlier versions gave it ("<package>.part", which a download of theirs may have left).
bool isPartNameOf(const QString& name, const QString& package)
{
    const QString prefix = QString::fromUtf8(partPrefixOf(package));
    const QString suffix = QString::fromLatin1(PartSuffix);
    if (name == package + suffix)
        return true;
    if (name.size() != prefix.size() + 6 + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QStringRef letters = name.midRef(prefix.size(), 6);
    return std::all_of(letters.begin(), letters.end(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
}

// What the status bar says of a file that cannot be made in `folder`: `what` first, as it has
// always been told, then where and the system's words.
QString cannotCreateIn(const QString& what, const QString& folder, const QString& why)
{
    return QStringLiteral("%1 Cannot write in %2: %3.").arg(what, QDir::toNativeSeparators(folder), why);
}

// Replaces `target` by `source` in one step (a reader sees the old file or the new one).
bool replaceFile(const QString& source, const QString& target)
{
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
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

// A size for the user in MiB, rounded up to a tenth ("300", "256.1"): a length past a cap never
// reads as the cap itself. Written the same under any locale.
QString mebibytesText(qint64 bytes)
{
    constexpr qint64 MiB = 1024 * 1024;
    qint64 whole = bytes / MiB;
    qint64 tenths = ((bytes % MiB) * 10 + MiB - 1) / MiB;
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    return tenths == 0 ? QString::number(whole) : QStringLiteral("%1.%2").arg(whole).arg(tenths);
}

// What the status bar says of an answer the server gave that is not the file: its status (a file
// the server does not have, a refusal, a failure of the server's), or a length past what `what`
// may be, announced or sent (`received` bytes came, at most `limit` are taken). Empty when the
// transfer failed for no reason the server gave (a cut connection, a time-out).
QString refusedAnswerText(const Platform::HttpTransfer& answer, qint64 received, qint64 limit, const QString& what)
{
    const int status = answer.statusCode();
    QString why;
    if (status != 0 && (status < 200 || status > 299)) {
        const QString which = status == 404 || status == 410   ? QStringLiteral("the server has no such file")
            : status >= 300 && status < 400                    ? QStringLiteral("the server sends it elsewhere")
            : status >= 500                                     ? QStringLiteral("the server could not send it")
                                                                : QStringLiteral("the server refused to send it");
        why = QStringLiteral("%1 (HTTP %2)").arg(which, Platform::HttpTransfer::statusText(status));
    } else if (answer.contentLength() > limit) {
        why = QStringLiteral("the server announces %1 MiB, more than the %2 MiB %3 may be")
                  .arg(mebibytesText(answer.contentLength()), mebibytesText(limit), what);
    } else if (received > limit) {
        why = QStringLiteral("the server sent more than the %1 MiB %2 may be").arg(mebibytesText(limit), what);
    }
    return why.isEmpty() ? QString() : QStringLiteral("Error occurred while downloading: %1.").arg(why);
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

void updateDownloadManager::setEarlierDownloadReadHookForTests(std::function<void()> hook)
{
    earlierDownloadReadHook = std::move(hook);
}

void updateDownloadManager::setRecordWrittenHookForTests(std::function<void()> hook)
{
    recordWrittenHook = std::move(hook);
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

// The part file is made new beside the target, exclusively, under a name of its own (partPrefixOf):
// whatever stands beside (a browser's own "<name>.part" in the folder the user saves into, a part
// left by a download the program did not live to end, a link) is no part of this download and
// stays as it is. Only the part made here is removed again.
bool updateDownloadManager::openPartFile(const QString& target, QString* why)
{
    QByteArray path;
    const int fd = createExclusively(partPrefixOf(target), &path, &partEntry, PartSuffix);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        partEntry.strikeOff();
        qDebug() << "Cannot create a partial download beside" << target << ":" << *why;
        return false;
    }
    file = new QFile;
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        ::close(fd);
        ::unlink(path.constData());
        partEntry.strikeOff();
        delete file;
        file = nullptr;
        return false;
    }
    partPath = QFile::decodeName(path);
    return true;
}

// Closes and removes what the running download has written so far.
void updateDownloadManager::discardPart()
{
    if (!file)
        return;
    file->close();
    QFile::remove(partPath);
    delete file;
    file = nullptr;
    partPath.clear();
    partEntry.strikeOff();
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
    writeFailure.clear();
    givenUpWhy.clear();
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
    givenUpWhy = QStringLiteral("the download did not complete in time");
    reply->abort(); // its finished() reports the failure
}

bool updateDownloadManager::getProductsXML()
{
    endRunning();
    downloadingProductsXML = true;
    downloadingProductZip = false;
    networkError = false;
    redirects = 0;
    catalogueNotSaved.clear();

    targetPath = downloadDir + QDir::separator() + FIRMWARE_TAB_INFO_IN_FILE;
    // A folder the user may not write (left another user's by a run as that user) is told as what
    // it is: no request goes out.
    QString why;
    if (!makeFolderPath(downloadDir, &why) || !openPartFile(targetPath, &why)) {
        showStatus(cannotCreateIn(QStringLiteral("Can't create products XML file!"), downloadDir, why),
                   StatusOutcome::Failure);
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
    // A name that would leave the firmware folder gets no folder: nothing is saved for it there.
    const QString productFolder = updateXMLManager::isProductFolderName(deviceName)
        ? downloadDir + QDir::separator() + deviceName
        : QString();
    QString target;
    QString why;
    bool folderMade = true;
    if (updateXMLManager::isPlainFileName(product.zipfile) && (askDialog || !productFolder.isEmpty())) {
        if (askDialog) {
            const QString start = myXMLManager::getLastSavedDirectory() + QDir::separator() + product.zipfile;
            target = Dialogs::getSaveFileName(this, tr("Save File"), start, tr("Files (*.zip)"));
        } else {
            folderMade = makeFolderPath(productFolder, &why);
            target = productFolder + QDir::separator() + product.zipfile;
        }
    }
    if (target.isEmpty() || !folderMade || !openPartFile(target, &why)) {
        // Where a folder would not take the file, the user hears which and why.
        showStatus(target.isEmpty() ? CANNOT_CREATE_ZIP
                                    : cannotCreateIn(CANNOT_CREATE_ZIP, QFileInfo(target).absolutePath(), why),
                   StatusOutcome::Failure);
        downloadingProductZip = false;
        emit finishedDownloadingPackage(deviceName, intoFirmwareFolder, false);
        return;
    }
    // A folder that takes the package's file is where the next save dialog opens; one that refused it is not.
    if (askDialog)
        myXMLManager::setLastSavedDirectory(target);
    targetPath = target;
    showStatus(QStringLiteral("Downloading firmware files. Please wait."), StatusOutcome::Neutral);
    startDeadline();
    startGet(downloadBaseUrl + product.zipfile, true);
}

bool updateDownloadManager::parseProd()
{
    // Nothing of a download before stays: without a catalogue there is no package to fetch.
    product = DownloadRecord();
    updateXMLManager catalogue(nullptr);
    if (!catalogue.openProductsXML())
        return false;
    product = catalogue.catalogueDownload(deviceName);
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
    // Written as it comes, each write counted: a disk that fills up is told in its own words.
    const bool written = received <= limit && file && file->isOpen()
        && writeWholly(file->handle(), data.constData(), data.size(), &writeFailure);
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

void updateDownloadManager::failHere(const QString& path, const QString& why)
{
    const QString reason = why.isEmpty() ? QStringLiteral("the file could not be written") : why;
    if (downloadingProductsXML)
        catalogueNotSaved = QStringLiteral("cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
    failDownload(QStringLiteral("cannot write or read again ") + path + QStringLiteral(": ") + reason,
                 QStringLiteral("Error occurred while downloading: %1.").arg(reason));
}

void updateDownloadManager::slot_http_finished1()
{
    if (!reply || sender() != reply)
        return;
    Platform::HttpTransfer* done = reply;
    reply = nullptr;
    done->deleteLater();
    const int status = done->statusCode();
    if (!writeFailure.isEmpty()) {
        failHere(file ? partPath : targetPath, writeFailure);
        return;
    }
    if (!done->errorString().isEmpty() || networkError || status < 200 || status > 299) {
        // Why, with the words the failure always had: the server's reason when it gave one, else
        // the transfer's own (a connection cut midway, a server gone silent, one that never
        // answered), or why the program gave it up.
        QString refused = downloadingProductsXML
            ? refusedAnswerText(*done, received, MaxProductsXmlBytes, QStringLiteral("the firmware update information"))
            : refusedAnswerText(*done, received, MaxPackageBytes, QStringLiteral("a package"));
        const QString why = givenUpWhy.isEmpty() ? done->errorString() : givenUpWhy;
        if (refused.isEmpty() && !why.isEmpty())
            refused = QStringLiteral("Error occurred while downloading: %1.").arg(why);
        failDownload(QStringLiteral("%1 (HTTP %2)").arg(done->errorString()).arg(status), refused);
        return;
    }
    if (!file || !file->flush()) {
        failHere(file ? partPath : targetPath, file ? file->errorString() : QString());
        return;
    }
    if (!downloadingProductsXML && !downloadingProductZip) {
        deadline.stop();
        discardPart();
        return;
    }

    QFile readBack(partPath);
    if (!readBack.open(QIODevice::ReadOnly)) {
        failHere(partPath, readBack.errorString());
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
        // The same part is written again from its start: it stays the file its entry names.
        if (::ftruncate(file->handle(), 0) != 0 || ::lseek(file->handle(), 0, SEEK_SET) != 0) {
            failHere(partPath, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        startGet(link, false);
        return;
    }
    file->close();

    if (downloadingProductsXML)
        finishProductsXml();
    else
        finishPackage();
}

void updateDownloadManager::finishProductsXml()
{
    deadline.stop();
    const QString in = partPath;
    delete file;
    file = nullptr;
    partPath.clear();
    // Struck off once the part is gone, below.
    const StagedFileEntry entry = std::move(partEntry);
    const QString current = downloadDir + QDir::separator() + FIRMWARE_TAB_INFO_FILE;
    const RegularFileRead downloaded = readRegularFile(in, MaxProductsXmlBytes);
    QFile::remove(in);

    // Only a whole catalogue replaces the one in use: an error page, a portal's page or a cut
    // transfer leaves it as it was.
    QDomDocument doc;
    const bool valid = downloaded.ok() && parseXmlGuarded(doc, downloaded.bytes)
        && doc.documentElement().tagName() == FIRMWARE_DOCTYPE;
    QString notSaved;
    bool kept = valid && replaceFileWith(current, downloaded.bytes, &notSaved);
    const RegularFileRead inUse = readRegularFile(current, MaxProductsXmlBytes);
    QString copyNotSaved;
    if (inUse.ok()
        && !replaceFileWith(downloadDir + QDir::separator() + FIRMWARE_TAB_INFO_OK_FILE, inUse.bytes, &copyNotSaved))
        qDebug() << "The last good copy of the products XML stays as it was:" << copyNotSaved;
    downloadingProductsXML = false;
    if (valid && !kept) {
        // A full disk: the catalogue in use stays, and the user hears why.
        qDebug() << "Cannot save the products XML:" << notSaved;
        catalogueNotSaved = notSaved;
        showStatus(QStringLiteral("Error occurred while downloading: the firmware update information could not be "
                                  "saved: %1.").arg(notSaved),
                   StatusOutcome::Failure);
    } else if (!kept) {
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
    const QString part = partPath;
    delete file;
    file = nullptr;
    partPath.clear();
    // The part is this check's now (a download started meanwhile enters its own): struck off once
    // it is saved or removed, whichever way this ends.
    const StagedFileEntry entry = std::move(partEntry);
    // Only a package that opens is taken: its directory, and every entry read through with its
    // size and CRC-32, the archive the whole file. The end of a transfer is no proof that all of
    // it came (a reply without a length ends with the connection, wherever that was cut; cut just
    // after an archive the package stores whole, the part is that archive with bytes in front).
    // Reading up to the reader's gigabyte takes seconds: it runs off the window's thread while the
    // window runs on, and this object may be gone when the wait returns, the program closing, or
    // another download started meanwhile (which gave this one up): then nothing more is done or
    // told here, and what the download made is removed (the part, or the package saved beside the
    // earlier download).
    // Its SHA-256 goes into the record of the download, by which the download's Install knows the
    // package is still as it came. Into the firmware folder, the same work reads the earlier
    // download through, to know whether it is still the program's own, and, when it is not, saves
    // the package beside it (a copy, seconds long, where the file system makes no links).
    const QByteArray partName = QFile::encodeName(part);
    int archive = ZR_OK;
    ZipFault fault;
    ProductFolderSave save;
    save.part = part;
    QString why;
    const QPointer<updateDownloadManager> alive(this);
    const int check = ++packageCheck;
    checkingPackage = true;
    // The work reads only its locals: this object may be deleted while it runs.
    const bool recorded = intoFirmwareFolder;
    if (recorded) {
        save.folder = QFileInfo(targetPath).absolutePath();
        save.zipfile = product.zipfile;
        save.before = updateXMLManager(nullptr).downloadRecord(deviceName);
    }
    // Its names are held to what its Install will hold them to, where that unpacks it.
    const ZipLanding landing = packageLanding(
        unpackFolderFor(updateXMLManager::productFolder(deviceName), QFileInfo(targetPath).fileName()));
    const bool waited = runOffThread([&] {
        archive = testZipAll(partName.constData(), ZipExtent::WholeFile, &fault, &landing);
        if (archive == ZR_OK && recorded)
            prepareProductFolderSave(save, &why);
    });
    // Once the part is saved beside, its name is free for a download started meanwhile.
    if (!alive || !waited || check != packageCheck) {
        removeUnrecorded(save);
        if (alive && check == packageCheck) {
            checkingPackage = false;
            downloadingProductZip = false;
        }
        return;
    }
    if (archive != ZR_OK) {
        checkingPackage = false;
        QFile::remove(part);
        failDownload(QStringLiteral("the package does not open (code %1)").arg(archive), packageFaultText(fault));
        return;
    }
    if (intoFirmwareFolder) {
        // The download counts as running until it is recorded: a failure to record it may ask the
        // user (the window running meanwhile).
        const QString saved = save.sha256.isEmpty() ? QString() : saveIntoProductFolder(save, &why);
        // The file of the same bytes taken as the download is no part of it: only the part goes.
        if (saved.isEmpty())
            removeUnrecorded(save);
        else if (!save.sameBytes.isEmpty())
            QFile::remove(part);
        if (!alive || check != packageCheck)
            return;
        checkingPackage = false;
        if (saved.isEmpty()) {
            failDownload(QStringLiteral("cannot save ") + part + QStringLiteral(": ") + why,
                         QStringLiteral("Error occurred while downloading: the package could not be saved: ") + why);
            return;
        }
        targetPath = saved;
    } else {
        checkingPackage = false;
        if (!replaceFile(part, targetPath)) {
            QFile::remove(part);
            failDownload(QStringLiteral("cannot rename ") + part);
            return;
        }
    }
    downloadingProductZip = false;
    filePath = targetPath;
    showStatus(QStringLiteral("Firmware zip file was downloaded successfully to ")
                   + QDir::toNativeSeparators(QFileInfo(targetPath).absolutePath()),
               StatusOutcome::Success);
    ui->updateBar->setValue(100);
    emit finishedDownloadingPackage(deviceName, intoFirmwareFolder, true);
}

void updateDownloadManager::removeUnrecorded(const ProductFolderSave& save)
{
    // The part under its own name; saved beside under a name others may use as well, only while it
    // is still the very file saved there (the user, another program or another copy of the program
    // may have put one of their own there since).
    if (save.besideEarlier.isEmpty())
        QFile::remove(save.part);
    else
        removeIfStillStamped(QFile::encodeName(save.besideEarlier), save.partStamp);
}

void updateDownloadManager::prepareProductFolderSave(ProductFolderSave& save, QString* error)
{
    save.sha256 = sha256OfRegularFile(save.part, MaxPackageBytes, error);
    if (save.sha256.isEmpty())
        return;
    save.partStamp = stampOfFile(QFile::encodeName(save.part));
    // The program's own earlier download of the package, known by its bytes (a download touched
    // since is still it; one written over with its time put back is not), is replaced under its
    // name; anything else stands, and the package goes beside it.
    save.replacesEarlier = save.before.zipfile == save.zipfile
        && save.before.holdsRecordedBytes(QDir(save.folder).filePath(save.before.file), &save.earlier);
    if (save.replacesEarlier) {
        if (earlierDownloadReadHook)
            earlierDownloadReadHook();
        return;
    }
    const QByteArray from = QFile::encodeName(save.part);
    // A plain file at a name it may take that holds the package's very bytes is this download
    // already (the catalogue naming an earlier package again): it is taken, no copy of it made
    // beside it. What is read of it is bounded by the package's size (another length is not read),
    // and it counts only when it stood unchanged while read.
    DownloadRecord downloaded;
    downloaded.size = fileIdentityOf(from).size;
    downloaded.sha256 = save.sha256;
    for (int n = 1; n <= MaxSavedNames; ++n) {
        const QString name = n == 1 ? save.zipfile : numberedCopyName(save.zipfile, n);
        const QString candidate = QDir(save.folder).filePath(name);
        switch (moveIntoFreeName(from, QFile::encodeName(candidate), error)) {
        case MoveOutcome::Moved:
            save.besideEarlier = candidate;
            return;
        case MoveOutcome::NameTaken:
            downloaded.file = name;
            if (downloaded.size >= 0 && downloaded.holdsRecordedBytes(candidate, &save.earlier)) {
                save.sameBytes = candidate;
                if (earlierDownloadReadHook)
                    earlierDownloadReadHook();
                return;
            }
            continue;
        default:
            return;
        }
    }
    *error = QStringLiteral("none of the %1 names it may take in %2 is free.")
                 .arg(MaxSavedNames)
                 .arg(QDir::toNativeSeparators(save.folder));
}

QString updateDownloadManager::saveIntoProductFolder(const ProductFolderSave& save, QString* error)
{
    // Why the settings file was not written goes into what the page says ("... : No space left on
    // device."): the package and the record before stay as they were.
    QString settingsError;
    const auto recordFailed = [&settingsError] {
        return QStringLiteral("its record could not be written to the settings file (%1).").arg(settingsError);
    };
    updateXMLManager settings(nullptr);
    const QString device = deviceName;
    DownloadRecord record = product;
    record.sha256 = save.sha256;
    // Saved beside what stands (off the window's thread): it is the download once recorded. A
    // record that cannot be written leaves the record before as it was, and the caller takes the
    // saved file back out. (Only the failure may ask the user, this object gone meanwhile.)
    if (!save.replacesEarlier) {
        const QString saved = save.sameBytes.isEmpty() ? save.besideEarlier : save.sameBytes;
        if (saved.isEmpty())
            return QString();
        record.file = QFileInfo(saved).fileName();
        if (!record.describeFile(saved)) {
            *error = QStringLiteral("the downloaded file is gone.");
            return QString();
        }
        // The file of the same bytes is recorded only as it stood while read.
        if (!save.sameBytes.isEmpty() && fileIdentityOf(QFile::encodeName(saved)) != save.earlier) {
            *error = QStringLiteral("the file of the same bytes already at its name changed while it was compared; "
                                    "it stays as it is.");
            return QString();
        }
        if (!settings.updateDownloadListXML(device, record, nullptr, &settingsError)) {
            *error = recordFailed();
            return QString();
        }
        return saved;
    }
    // In place of the earlier download: the record goes first, describing the package as it will
    // stand at the earlier download's name (a rename keeps its size, time and inode), so that the
    // earlier download and its record stay as they were until the new one is recorded. Only the
    // file whose bytes were read is replaced: one put there meanwhile stays, and so does the
    // record before it.
    const QString saved = QDir(save.folder).filePath(save.before.file);
    const QByteArray savedName = QFile::encodeName(saved);
    const QString changed = QStringLiteral("the package downloaded before changed while this one was saved over it; "
                                           "it stays as it is.");
    record.file = save.before.file;
    if (!record.describeFile(save.part)) {
        *error = QStringLiteral("the downloaded file is gone.");
        return QString();
    }
    if (fileIdentityOf(savedName) != save.earlier) {
        *error = changed;
        return QString();
    }
    ReplacedDownloadRecord before;
    if (!settings.updateDownloadListXML(device, record, &before, &settingsError)) {
        *error = recordFailed();
        return QString();
    }
    if (recordWrittenHook)
        recordWrittenHook();
    QString notReplaced = changed;
    if (fileIdentityOf(savedName) == save.earlier) {
        if (replaceFile(save.part, saved))
            return saved;
        notReplaced = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!settings.restoreDownloadRecord(device, before))
        qDebug() << "The record of the download of" << device << "could not be put back as it was";
    *error = notReplaced;
    return QString();
}

namespace {

// The name of the folder a package named `package` unpacks into (empty for no file name).
QString unpackFolderNameOf(const QString& package)
{
    const QString folder = unpackFolderFor(QStringLiteral("."), package);
    return folder.isEmpty() ? QString() : QFileInfo(folder).fileName();
}

} // namespace

bool updateDownloadManager::landsOnDownload(const QString& name, const QString& package)
{
    const QStringList kept = QStringList{package} + unpackFolderNames(unpackFolderNameOf(package));
    if (kept.contains(name) || isPartNameOf(name, package))
        return true;
    // Unpacked, the file would take a folder of these names. An unpack's work folder,
    // "<place>.unpacking-XXXXXX", is a name whose unpack folder is that place, so it counts here.
    const QStringList places = unpackFolderNames(unpackFolderNameOf(name));
    return std::any_of(places.begin(), places.end(), [&kept, &package](const QString& place) {
        return kept.contains(place) || isPartNameOf(place, package);
    });
}

bool updateDownloadManager::unzip(QString absFile, const QByteArray& expectedSha256)
{
    lastUnzipError.clear();
    lastUnzipChanged = false;
    const QFileInfo archive(absFile);
    if (!archive.isFile()) {
        lastUnzipError = QStringLiteral("the package does not exist.");
        return false;
    }
    extractDir = unpackFolderFor(archive.absolutePath(), archive.fileName());
    filePath = QDir::toNativeSeparators(archive.absoluteFilePath());
    // The unpacking runs while the window runs on: this object may be gone when it returns, or the
    // program closing, and then nothing more is done or told.
    const QPointer<updateDownloadManager> alive(this);
    const PackageUnpack unpacked = unpackPackage(filePath, extractDir, expectedSha256);
    if (!alive || !unpacked.ended)
        return false;
    lastUnzipError = unpacked.error;
    lastUnzipChanged = unpacked.changed;
    if (unpacked.ok())
        extractDir = unpacked.folder;
    return unpacked.ok();
}
