#include "inertrichtext.h"
#include "releasenotes.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextList>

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

// Plain `text` within `room` of what is shown (MaxNotesText: a character or a line feed counts
// one); `cut` tells whether it had to be cut.
QString plainWithin(const QString& text, qint64 room, bool* cut)
{
    *cut = text.size() > room;
    return notesTextWithin(text, room);
}

// The last paragraph of plain text cut at the bound, as the notes' own document ends when cut.
void appendGoOnNotice(QTextDocument* document)
{
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    cursor.insertBlock(QTextBlockFormat(), italic);
    cursor.insertText(QString::fromLatin1(NotesGoOnNotice), italic);
}

} // namespace

InertTextDocument* inertRichTextDocument(const QString& text, QObject* parent, const QString& plainBefore)
{
    auto* document = new InertTextDocument(parent);
    document->setUndoRedoEnabled(false);
    // Plain text is held to the bound on what is shown too: Qt takes time growing with the square
    // of a word it cannot break (a word of 64 KiB, 0.6 s).
    bool cut = false;
    const QString before = plainWithin(plainBefore, NotesTextRoom, &cut);
    const ReleaseNotesReading notes = cut ? ReleaseNotesReading() : readReleaseNotes(text, before.size());
    if (!notes.markup) {
        const QString plain = cut ? QString() : plainWithin(text, NotesTextRoom - before.size(), &cut);
        document->setPlainText(before + plain);
        if (cut)
            appendGoOnNotice(document);
        return document;
    }
    document->setHtml(notes.html);
    if (before.isEmpty())
        return document;
    // The plain lines go in a block of their own before the first one, which keeps its formats
    // (a heading's, a list's, preformatted text's) and its place in a list; the new first block
    // is a plain paragraph.
    QTextCursor cursor(document);
    cursor.insertBlock();
    cursor.movePosition(QTextCursor::Start);
    QTextBlock first = cursor.block();
    if (QTextList* list = first.textList())
        list->remove(first);
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    QString lines = before;
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    cursor.insertText(lines, QTextCharFormat());
    return document;
}

void setInertRichText(QTextBrowser* browser, const QString& text, const QString& plainBefore)
{
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    QTextDocument* shown = browser->document();
    InertTextDocument* document = inertRichTextDocument(text, browser, plainBefore);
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
