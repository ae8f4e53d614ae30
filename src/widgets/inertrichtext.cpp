#include "inertrichtext.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <QTextBrowser>

InertTextDocument::InertTextDocument(QObject* parent)
    : QTextDocument(parent)
{
}

QVariant InertTextDocument::loadResource(int type, const QUrl&)
{
    // Qt's image handler loads the name as a file itself when the document gives no image it can
    // decode. A transparent pixel, as encoded bytes (which the handler decodes whether it draws a
    // pixmap or an image), is nothing to look at and nothing read.
    if (type == QTextDocument::ImageResource) {
        static const QByteArray placeholder = [] {
            QImage pixel(1, 1, QImage::Format_ARGB32);
            pixel.fill(Qt::transparent);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            pixel.save(&buffer, "PNG");
            return bytes;
        }();
        return placeholder;
    }
    return QVariant();
}

namespace {

// What the elements that nest blocks in blocks (tables, lists, quotes, divisions) weigh
// together: each 2 to the power of its depth, counted from the tags as written (an unclosed one
// stays open, as Qt's parser keeps it open). Cells, rows and items do not count: their tables and
// lists do, and Qt closes them at the next sibling. Stops counting past `limit`.
int nestingWeight(const QString& html, int limit)
{
    static const QStringList containers {QStringLiteral("table"), QStringLiteral("ul"), QStringLiteral("ol"),
                                         QStringLiteral("dl"), QStringLiteral("blockquote"), QStringLiteral("div")};
    int depth = 0;
    int weight = 0;
    for (int open = html.indexOf(QLatin1Char('<')); open >= 0 && weight <= limit;
         open = html.indexOf(QLatin1Char('<'), open + 1)) {
        int i = open + 1;
        const bool closing = i < html.size() && html.at(i) == QLatin1Char('/');
        if (closing)
            ++i;
        int end = i;
        while (end < html.size() && html.at(end).isLetterOrNumber())
            ++end;
        if (end == i || !containers.contains(html.mid(i, end - i).toLower()))
            continue;
        if (closing) {
            depth = qMax(0, depth - 1);
        } else {
            ++depth;
            weight += depth < 30 ? 1 << depth : limit + 1;
        }
    }
    return weight;
}

} // namespace

void setInertRichText(QTextBrowser* browser, const QString& text)
{
    if (!qobject_cast<InertTextDocument*>(browser->document())) {
        browser->setOpenLinks(false);
        browser->setOpenExternalLinks(false);
        browser->setDocument(new InertTextDocument(browser));
    }
    if (Qt::mightBeRichText(text) && nestingWeight(text, MaxInertNestingWeight) <= MaxInertNestingWeight)
        browser->setHtml(text);
    else
        browser->setPlainText(text);
}

QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
