#ifndef INERTRICHTEXT_H
#define INERTRICHTEXT_H

#include <QString>
#include <QTextDocument>

class QTextBrowser;

// Rich text from outside the program that loads nothing. Qt's text documents fetch what a text
// names while they lay it out: an <img src=...> has the window thread open that path (a FIFO
// nobody writes to holds the window for good, /dev/zero is read until memory runs out), a
// <link rel=stylesheet href=...> reads a file too. A server's release notes keep the formatting
// the server wrote, in a document that answers every such request with nothing.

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

// Shows `text` in `browser` as QTextEdit::setText would (as rich text when its first line looks
// like markup, else as plain text), in an InertTextDocument (installed on the first call), with
// links not followed. Rich text whose nesting of tables, lists or blocks weighs more than
// MaxInertNestingWeight, which Qt lays out in time that grows steeply with the depth, is shown as
// plain text.
void setInertRichText(QTextBrowser* browser, const QString& text);

// Qt lays a table out about twice over for each table around it: tables nested 12 deep took it
// more than 2 s, 18 deep 17 s (bench_notes, sanitizer build). So each table, list, quote or
// division weighs 2 to the power of its depth (1 at the top), and the notes' elements together may
// weigh this much: one nest 6 deep (2 + 4 + ... + 64), or 64 side by side. Real notes nest two or
// three deep.
constexpr int MaxInertNestingWeight = 128;

// Text from outside the program for a tool tip, shown as written: Qt reads a tool tip as rich
// text when its first line looks like markup (an <img src=...> would be loaded), so the text is
// escaped into rich text of its own (which also wraps a long message). Empty stays empty.
QString plainToolTip(const QString& text);

#endif // INERTRICHTEXT_H
