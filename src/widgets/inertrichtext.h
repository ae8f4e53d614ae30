#ifndef INERTRICHTEXT_H
#define INERTRICHTEXT_H

#include <QString>
#include <QTextDocument>

class QTextBrowser;

// Rich text from outside the program that loads nothing. Qt's text documents fetch what a text
// names while they lay it out: an <img src=...> has the window thread open that path (a FIFO
// nobody writes to holds the window for good, /dev/zero is read until memory runs out), a
// <link rel=stylesheet href=...> reads a file too. A server's release notes are read by a real
// HTML parser and shown as a document the program writes from them (releasenotes.h), in a
// document that answers every such request with nothing besides.

// A text document that never reads a resource: every image is an empty placeholder (so Qt does
// not fall back to loading the name as a file itself), every style sheet or other resource is
// missing.
class InertTextDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit InertTextDocument(QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// The document setInertRichText shows, not laid out yet: `plainBefore` as the plain text it is
// (in lines of its own: a final line feed ends its last line), then `text` formatted when it is
// written in HTML (notesAreMarkup: its HTML reading shows every word of its plain reading), else
// as plain text too. The HTML parser reads it once for both (readReleaseNotes), and Qt is given
// the program's own document of it (releaseNotesHtml).
// All of it shows at most MaxNotesText (releasenotes.h), past which a last paragraph says that
// the notes go on.
InertTextDocument* inertRichTextDocument(const QString& text, QObject* parent = nullptr,
                                         const QString& plainBefore = QString());

// Shows what inertRichTextDocument makes of `text` and `plainBefore` in `browser`, with links not
// followed.
void setInertRichText(QTextBrowser* browser, const QString& text, const QString& plainBefore = QString());

// Text from outside the program for a tool tip, shown as written: Qt reads a tool tip as rich
// text when its first line looks like markup (an <img src=...> would be loaded), so the text is
// escaped into rich text of its own (which also wraps a long message). Empty stays empty.
QString plainToolTip(const QString& text);

#endif // INERTRICHTEXT_H
