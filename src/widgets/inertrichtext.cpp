#include "inertrichtext.h"
#include "releasenotes.h"

#include <QBuffer>
#include <QImage>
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

InertTextDocument* inertRichTextDocument(const QString& text, QObject* parent)
{
    auto* document = new InertTextDocument(parent);
    document->setUndoRedoEnabled(false);
    if (Qt::mightBeRichText(text))
        document->setHtml(releaseNotesHtml(text));
    else
        document->setPlainText(text);
    return document;
}

void setInertRichText(QTextBrowser* browser, const QString& text)
{
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    QTextDocument* shown = browser->document();
    InertTextDocument* document = inertRichTextDocument(text, browser);
    document->setDefaultFont(shown->defaultFont());
    document->setDocumentMargin(shown->documentMargin());
    // The browser's own first document is its text control's, which lets it go itself; the ones
    // made here belong to the browser.
    const bool ours = qobject_cast<InertTextDocument*>(shown) && shown->parent() == browser;
    browser->setDocument(document);
    if (ours)
        delete shown;
}

QString plainToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
