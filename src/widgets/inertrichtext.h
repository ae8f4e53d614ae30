#ifndef INERTRICHTEXT_H
#define INERTRICHTEXT_H

#include <QString>
#include <QTextDocument>

class QTextBrowser;

// Rich text from outside the program that loads nothing. Qt's text documents fetch what a text
// names while they lay it out: an <img src=...> has the window thread open that path (a FIFO
// nobody writes to holds the window for good, /dev/zero is read until memory runs out), a
// <link rel=stylesheet href=...> reads a file too. A server's release notes keep the formatting
// the server wrote, in a document that answers every such request with nothing, as long as Qt
// parses and lays them out within bounds.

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

// The document setInertRichText shows for `text`, not laid out yet: as QTextEdit::setText would
// read it (as rich text when its first line looks like markup, else as plain text), parsed by Qt
// when the text is within the bounds below and what Qt built from it is too, else the text as
// written.
InertTextDocument* inertRichTextDocument(const QString& text, QObject* parent = nullptr);

// Shows `text` in `browser` in the document inertRichTextDocument makes, with links not followed.
void setInertRichText(QTextBrowser* browser, const QString& text);

// The bounds, each about 0.3 s of Qt's own work on 4,000 characters (bench_notes, release build).
// Qt counts out a table's whole grid while it parses (a colspan of up to 20,480 columns in full),
// and matches a <style> element's rules against every element with the elements around it; so the
// text is first read for the most these could come to (counting too much, never too little), and
// Qt parses it only within these:
constexpr qint64 MaxInertParsedGridCells = 100000;
constexpr qint64 MaxInertStyleMatches = 2000000; // rules times elements times elements
// What Qt built is then weighed. Layout work: each character counts as a line, each block as two
// more, each grid cell of a table as six, and each of these twice over for every table around it
// (Qt lays a cell out about twice over for each). Height: the tallest the document could be laid
// out, every line, margin, padding, border and image stacked; Qt's layout of a block placed below
// 8,388,608 pixels never ends.
constexpr qint64 MaxInertLayoutWork = 65536;
constexpr qreal MaxInertLayoutHeight = 4000000;

// Text from outside the program for a tool tip, shown as written: Qt reads a tool tip as rich
// text when its first line looks like markup (an <img src=...> would be loaded), so the text is
// escaped into rich text of its own (which also wraps a long message). Empty stays empty.
QString plainToolTip(const QString& text);

#endif // INERTRICHTEXT_H
