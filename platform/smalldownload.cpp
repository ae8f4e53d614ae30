/*
 * Fetches small files over HTTP within limits on size and time. A caller checks the URL with
 * isWebAddress, starts the transfer with get, and calls abortIfTooLarge as bytes come in, because
 * get itself judges only the declared length. At the end, succeeded combines the transfer's own
 * result with the HTTP status.
 */
#include "smalldownload.h"
#include "httptransfer.h"
#include "timescale.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace Platform {
namespace SmallDownload {

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

void get(HttpTransfer* transfer, const QUrl& url)
{
    QPointer<HttpTransfer> guarded(transfer);
    // The timer is a child of the transfer, so it goes when the transfer does.
    auto* deadline = new QTimer(transfer);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, transfer, [guarded] {
        if (guarded && guarded->isRunning()) {
            qDebug() << "Download given up: no end after" << TotalMs / 1000 << "s:" << guarded->url().toString(QUrl::RemoveUserInfo);
            guarded->abort();
        }
    });
    QObject::connect(transfer, &HttpTransfer::finished, deadline, &QTimer::stop);
    QObject::connect(transfer, &HttpTransfer::headersReceived, transfer, [guarded] {
        if (guarded && guarded->contentLength() > MaxBytes && guarded->isRunning()) {
            qDebug() << "Download refused: the server announces more than" << MaxBytes << "bytes";
            guarded->abort();
        }
    });
    transfer->get(url, TimeScale::ms(IdleMs, TimeScale::Limit));
    deadline->start(TimeScale::ms(TotalMs, TimeScale::Limit));
}

bool abortIfTooLarge(HttpTransfer* transfer, qint64 alreadyTaken)
{
    // Exactly MaxBytes still passes: 4,194,000 bytes taken plus 304 waiting make 4,194,304 and go
    // on; one more aborts.
    if (alreadyTaken + transfer->bytesAvailable() <= MaxBytes)
        return false;
    qDebug() << "Download given up: more than" << MaxBytes << "bytes from" << transfer->url().toString(QUrl::RemoveUserInfo);
    transfer->abort();
    return true;
}

bool succeeded(const HttpTransfer* transfer, bool ok)
{
    // A 404 fails even with `ok` true, and a 200 fails with `ok` false.
    const int status = transfer->statusCode();
    return ok && status >= 200 && status <= 299;
}

} // namespace SmallDownload
} // namespace Platform
