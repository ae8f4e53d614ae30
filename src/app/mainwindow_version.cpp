// Start-up check for a newer version of the program: the application XML download and the
// appcast feed.
#include "mainwindow.h"
#include "ui_mainui.h"

#include "appcast.h"
#include "regularfile.h"
#include "smalldownload.h"
#include "constants.h"
#include "applicationxml.h"
#include "dialogs.h"
#include "endpoints.h"
#include "filecopy.h"
#include "httptransfer.h"
#include "updatetabcontrol.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {
// A captive portal or a moved server answers with a page that links on; follow a few of them.
const int maxRedirectPages = 3;

// Both checks, the application XML and the appcast feed, can find the same release: the user is
// told once.
void warnNewerVersion(QWidget* parent, bool& alreadyShown)
{
    if (alreadyShown)
        return;
    alreadyShown = true;
    Dialogs::warning(parent, QStringLiteral("Update Available"),
                     QStringLiteral("Newer version of Velmo Plexa-T exists!\nPlease download it from ")
                         + Endpoints::productPageBaseUrl() + QStringLiteral("/plexat/"),
                     QMessageBox::Ok, QMessageBox::NoButton);
}
} // namespace

void MainWindow::getApplicationXML()
{
    appXmlDownloading = true;
    appXmlRedirects = 0;
    QDir().mkpath(dataDir);
    if (!openApplicationXmlTarget()) {
        appXmlDownloading = false;
        loadApplicationXML();
        return;
    }
    const QUrl url(downloadBaseUrl + APPLICATION_XML_FILE);
    qDebug() << "plexat XML file opened." << url.toString(QUrl::RemoveUserInfo);
    // The request goes out once the event loop runs: the network stack's first use (its plugins,
    // the TLS library) would otherwise come before the window's first paint.
    QTimer::singleShot(0, this, [this, url] {
        if (appXmlDownloading && appXmlFile && !appXmlReply)
            startApplicationXmlGet(url);
    });
}

// The download is written beside its name, under a name of its own, and takes the name only once
// it is whole: until then whatever stands there (the last download, another program's file, what
// another copy of the program downloads at the same time) stays as it is, and a link there is
// replaced, never followed. False when no such file can be made there (a folder the user may not
// write, a read-only file at the name).
bool MainWindow::openApplicationXmlTarget()
{
    delete appXmlFile;
    appXmlFile = new FileReplacement(dataDir + QDir::separator() + APPLICATION_XML_FILE);
    appXmlBody.clear();
    QString why;
    if (appXmlFile->open(&why))
        return true;
    qDebug() << "Cannot write the application XML:" << why;
    delete appXmlFile;
    appXmlFile = nullptr;
    return false;
}

void MainWindow::startApplicationXmlGet(const QUrl& url)
{
    appXmlReply = new Platform::HttpTransfer(this);
    connect(appXmlReply, &Platform::HttpTransfer::readyRead, this, &MainWindow::slot_http_readyRead3);
    // Handled once control is back in the event loop: a transfer that is given up ends inside
    // abort(), and the warning a failure may lead to is better shown outside its handlers.
    connect(appXmlReply, &Platform::HttpTransfer::finished, this, &MainWindow::slot_http_finished3,
            Qt::QueuedConnection);
    Platform::SmallDownload::get(appXmlReply, url);
}

void MainWindow::slot_http_readyRead3()
{
    if (!appXmlReply)
        return;
    // A reply past the limit is aborted here; its finished slot follows from the event loop.
    if (Platform::SmallDownload::abortIfTooLarge(appXmlReply, appXmlBody.size()))
        return;
    const QByteArray data = appXmlReply->readAll();
    qDebug() << "httpReadyRead33" << data.size() << "bytes";
    takeApplicationXmlBytes(data);
}

// Bytes of the reply: kept for the check, and written into the download's own file.
void MainWindow::takeApplicationXmlBytes(const QByteArray& data)
{
    if (!appXmlFile)
        return;
    appXmlBody += data;
    // A write that fails cancels the file; its commit tells why.
    appXmlFile->write(data);
}

// Releases the reply and the download's file (not yet in place: removed, whatever stands at the
// name stays); whatever happened, nothing stays open.
void MainWindow::finishApplicationXmlDownload(bool failed)
{
    if (appXmlReply) {
        appXmlReply->disconnect(this);
        appXmlReply->deleteLater();
        appXmlReply = nullptr;
    }
    delete appXmlFile;
    appXmlFile = nullptr;
    appXmlBody.clear();
    if (failed && appXmlDownloading) {
        appXmlDownloading = false;
        loadApplicationXML();
    }
}

void MainWindow::slot_http_finished3(bool ok)
{
    qDebug() << " Slot_http_finished3 ---==== ";
    if (!appXmlReply || sender() != appXmlReply)
        return;
    if (!Platform::SmallDownload::succeeded(appXmlReply, ok)) {
        qDebug() << "Download failed: "
                 << (ok ? QStringLiteral("HTTP %1").arg(appXmlReply->statusCode()) : appXmlReply->errorString());
        // Whatever part of the file came is of no use: it never takes the name.
        finishApplicationXmlDownload(true);
        return;
    }
    if (appXmlReply->bytesAvailable())
        takeApplicationXmlBytes(appXmlReply->readAll());
    // The check goes by this download's own bytes, whatever another copy of the program puts at
    // the name once this one is in place.
    const QByteArray body = appXmlBody;
    QString why = QStringLiteral("more than %1 bytes").arg(Platform::SmallDownload::MaxBytes);
    const bool stored = appXmlFile && body.size() <= Platform::SmallDownload::MaxBytes && appXmlFile->commit(&why);
    finishApplicationXmlDownload(false);
    if (!appXmlDownloading)
        return;
    if (!stored) {
        qDebug() << "Cannot keep the downloaded application XML:" << why;
        appXmlDownloading = false;
        loadApplicationXML();
        return;
    }

    // Only the head of the body is looked at for a redirect page.
    const QString head = ApplicationXml::redirectHead(body);
    if (ApplicationXml::isRedirectPage(head)) {
        if (++appXmlRedirects > maxRedirectPages) {
            qDebug() << "Too many redirect pages; keeping the last good copy.";
            appXmlDownloading = false;
            loadApplicationXML();
            return;
        }
        const QString link = ApplicationXml::redirectLink(head);
        if (link.isEmpty()) {
            qDebug() << "The redirect page links to no web address; keeping the last good copy.";
            appXmlDownloading = false;
            loadApplicationXML();
            return;
        }
        if (!openApplicationXmlTarget()) {
            appXmlDownloading = false;
            loadApplicationXML();
            return;
        }
        qDebug() << "333redirect to -" + link + "-";
        startApplicationXmlGet(QUrl(link));
        return;
    }

    // An error page or a portal's page must never replace the last good copy.
    const QString text = QString::fromUtf8(body);
    const bool good = ApplicationXml::offeredVersion(text).split(QLatin1Char('.')).size() == 3;
    appXmlDownloading = false;
    if (!good) {
        qDebug() << "The application XML download is not the application XML; keeping the last good copy.";
        loadApplicationXML();
        return;
    }
    QString notKept;
    if (!replaceFileWith(dataDir + QDir::separator() + APPLICATION_XML_OK_FILE, body, &notKept))
        qDebug() << "Could not keep the application XML copy:" << notKept;
    loadApplicationXML();
    updateTabControl->startupUpdatesCheck();
}

void MainWindow::loadApplicationXML()
{
    // Either copy may have been replaced by anything (a FIFO, a huge file): read only a regular
    // file no larger than a download may be.
    RegularFileRead file = readRegularFile(dataDir + QDir::separator() + APPLICATION_XML_OK_FILE,
                                           Platform::SmallDownload::MaxBytes);
    if (!file.ok() || file.bytes.isEmpty())
        file = readRegularFile(dataDir + QDir::separator() + APPLICATION_XML_FILE, Platform::SmallDownload::MaxBytes);
    if (!file.ok() || file.bytes.isEmpty())
        return;
    const QByteArray& content = file.bytes;
    appXmlText = QString::fromUtf8(content).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));

    if (ApplicationXml::isNewer(ApplicationXml::offeredVersion(appXmlText), versionMajor, versionMinor, versionPatch))
        warnNewerVersion(ui->centralFrame, updateWarningShown);
}

void MainWindow::initWinSparkle(QString version)
{
    qDebug() << "STARTING SPARKLE";
    Platform::Appcast* appcast = Platform::Appcast::instance();
    appcast->setAppcastUrl(Endpoints::appcastUrl());
    appcast->setAppDetails(QStringLiteral("Velmo"), QStringLiteral("Velmo Plexa-T"), version);
    // Queued: the warning box runs its own event loop, which must not start inside the feed's reply.
    connect(appcast, &Platform::Appcast::updateAvailable, this,
            [this] { warnNewerVersion(ui->centralFrame, updateWarningShown); }, Qt::QueuedConnection);
    appcast->checkUpdateWithoutUi();
}
