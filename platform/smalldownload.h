#ifndef SMALLDOWNLOAD_H
#define SMALLDOWNLOAD_H

#include <QtGlobal>

class QUrl;

namespace Platform {

class HttpTransfer;

// The program fetches a few small files for itself at start-up (the application XML, the appcast
// feed). A hostile or broken server must not make them large or endless: each GET of such a file
// is given up when it brings more than `MaxBytes`, goes `IdleMs` without a byte, or takes longer
// than `TotalMs` in all. Given up means aborted: the transfer ends as failed like any other
// network failure, and what it brought so far is not used.
namespace SmallDownload {

constexpr qint64 MaxBytes = 4 * 1024 * 1024; // the real files are a few kilobytes
constexpr int IdleMs = 30000;
constexpr int TotalMs = 60000;

// Only plain web addresses are fetched: http or https with a host.
bool isWebAddress(const QUrl& url);

// Starts the GET of such a file on `transfer`, with the idle time-out and the overall deadline,
// and refuses a declared length over the limit.
void get(HttpTransfer* transfer, const QUrl& url);

// Aborts `transfer` when the bytes already taken from it plus those it holds exceed the limit;
// true when it did (the transfer has then emitted its finished(false)).
bool abortIfTooLarge(HttpTransfer* transfer, qint64 alreadyTaken);

// Whether a transfer that has finished (`ok` as it said) brought a whole reply of success.
bool succeeded(const HttpTransfer* transfer, bool ok);

} // namespace SmallDownload
} // namespace Platform

#endif // SMALLDOWNLOAD_H
