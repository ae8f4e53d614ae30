#ifndef APPCAST_H
#define APPCAST_H

#include <QObject>
#include <QString>

class QUrl;

namespace Platform {

class HttpTransfer;

// Silent check of the program's own update feed (an RSS appcast whose items carry a
// sparkle:version). Set the feed address and the program's details, then ask for the check:
// the feed is fetched over HTTP (HttpTransfer), the newest item's version is compared with the program's,
// and updateAvailable() is emitted when it is newer (the main window shows it to the user).
// Failures end in checkFinished(false) and a debug line; a feed that is not an http(s) address,
// too large or too slow (see SmallDownload) is a failure like any other.
class Appcast : public QObject
{
    Q_OBJECT

public:
    static Appcast* instance();

    void setAppcastUrl(const QString& url);
    void setAppDetails(const QString& company, const QString& application, const QString& version);
    void checkUpdateWithoutUi();

    // The longest version taken from a feed: digits and dots, a few dozen at most. A longer one
    // is skipped (a debug line), so the comparison only ever sees short texts.
    static constexpr int MaxVersionLength = 32;

    // Newest version named in an appcast document: the sparkle:version of the channel's items,
    // each item's own version elements and its own enclosures' attribute; empty when it names none.
    static QString newestVersion(const QByteArray& feed);
    // <0, 0, >0 as a is older, equal or newer than b; dotted numbers, missing parts count as 0.
    static int compareVersions(const QString& a, const QString& b);

signals:
    void updateAvailable(const QString& version);
    void checkFinished(bool ok);

private:
    explicit Appcast(QObject* parent = nullptr);
    void fetch(const QUrl& url);
    void finished(HttpTransfer* transfer, bool ok, const QByteArray& feed);

    QString m_url;
    QString m_company;
    QString m_application;
    QString m_version;
};

} // namespace Platform

#endif // APPCAST_H
