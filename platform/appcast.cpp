#include "appcast.h"
#include "httptransfer.h"
#include "smalldownload.h"
#include "xmlguard.h"
#include "xmlread.h"

#include <QDebug>
#include <QDomDocument>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace Platform {

namespace {
const char* const sparkleNs = "http://www.andymatuschak.org/xml-namespaces/sparkle";
// A version element's text with the layout around it (a version written on a line of its own);
// the version itself, trimmed, is held to Appcast::MaxVersionLength.
constexpr int MaxVersionTextLength = 256;
}

Appcast::Appcast(QObject* parent)
    : QObject(parent)
{
}

Appcast* Appcast::instance()
{
    static Appcast appcast;
    return &appcast;
}

void Appcast::setAppcastUrl(const QString& url)
{
    m_url = url;
}

void Appcast::setAppDetails(const QString& company, const QString& application, const QString& version)
{
    m_company = company;
    m_application = application;
    m_version = version;
}

void Appcast::checkUpdateWithoutUi()
{
    if (m_url.isEmpty()) {
        qDebug() << "Appcast check: no feed address set";
        emit checkFinished(false);
        return;
    }
    const QUrl url(m_url);
    if (!SmallDownload::isWebAddress(url)) {
        qDebug() << "Appcast check: the feed address is not a web address:" << m_url;
        emit checkFinished(false);
        return;
    }
    // The request goes out once the event loop runs: the network stack's first use would otherwise
    // hold up whatever called, at start-up the main window's first paint.
    QTimer::singleShot(0, this, [this, url] { fetch(url); });
}

void Appcast::fetch(const QUrl& url)
{
    auto* transfer = new HttpTransfer(this);
    // Redirects as a browser takes them, but never from https to http.
    transfer->setFollowRedirects(5);
    transfer->setUserAgent(QStringLiteral("%1/%2").arg(m_application, m_version));
    // The feed is gathered as it comes, and read whole when it ends.
    auto feed = std::make_shared<QByteArray>();
    connect(transfer, &HttpTransfer::readyRead, this, [transfer, feed] {
        if (!SmallDownload::abortIfTooLarge(transfer, feed->size()))
            feed->append(transfer->readAll());
    });
    connect(transfer, &HttpTransfer::finished, this,
            [this, transfer, feed](bool ok) { finished(transfer, ok, *feed); });
    SmallDownload::get(transfer, url);
}

void Appcast::finished(HttpTransfer* transfer, bool ok, const QByteArray& feed)
{
    transfer->deleteLater();
    if (!SmallDownload::succeeded(transfer, ok)) {
        qDebug() << "Appcast check not available:"
                 << (ok ? QStringLiteral("HTTP %1").arg(transfer->statusCode()) : transfer->errorString());
        emit checkFinished(false);
        return;
    }
    const QString newest = newestVersion(feed);
    if (newest.isEmpty()) {
        qDebug() << "Appcast check: the feed names no version";
        emit checkFinished(false);
        return;
    }
    if (compareVersions(newest, m_version) > 0)
        emit updateAvailable(newest);
    emit checkFinished(true);
}

QString Appcast::newestVersion(const QByteArray& feed)
{
    QDomDocument doc;
    if (!parseXmlGuarded(doc, feed, true))
        return QString();
    XmlRead::Skips skips(QStringLiteral("Appcast"));
    const QString ns = QLatin1String(sparkleNs);
    QString newest;
    auto consider = [&newest, &skips](const QString& v, const QString& where) {
        const QString version = v.trimmed();
        if (version.size() > MaxVersionLength) {
            skips.add(QStringLiteral("%1 is longer than %2 characters").arg(where).arg(MaxVersionLength));
            return;
        }
        if (!version.isEmpty() && (newest.isEmpty() || compareVersions(version, newest) > 0))
            newest = version;
    };
    // Along the feed's own path: the channel's items, each item's own versions, then its own
    // enclosures. An item or a version anywhere else is not one of the feed's.
    const QString versionName = QStringLiteral("sparkle:version");
    const QString element = QStringLiteral("<sparkle:version>");
    const QString attribute = QStringLiteral("an enclosure's sparkle:version");
    for (const QDomElement& channel : XmlRead::children(doc.documentElement(), QStringLiteral("channel"))) {
        for (const QDomElement& item : XmlRead::children(channel, QStringLiteral("item"))) {
            const QList<QDomElement> own = XmlRead::children(item);
            for (const QDomElement& e : own) {
                if (e.namespaceURI() != ns || e.localName() != QLatin1String("version"))
                    continue;
                QString text;
                const XmlRead::Value value = XmlRead::leafText(e, MaxVersionTextLength, &text);
                if (!skips.add(value, versionName, MaxVersionTextLength))
                    consider(text, element);
            }
            for (const QDomElement& e : own) {
                if (e.localName() == QLatin1String("enclosure"))
                    consider(e.attributeNS(ns, QStringLiteral("version")), attribute);
            }
        }
    }
    return newest;
}

int Appcast::compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const int x = i < pa.size() ? pa.at(i).toInt() : 0;
        const int y = i < pb.size() ? pb.at(i).toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace Platform
