#include "inertrichtext.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>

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

// --- What Qt's HTML import may cost, before it runs ---
//
// Two things Qt does inside setHtml grow faster than the text, before what it built can be looked
// at: it counts out every table's whole grid (rows times columns, a colspan of up to 20,480 columns
// in full), and it matches every rule of a <style> element against every element together with
// the elements around it. 105 characters of colspans held it 7.7 s and 86 MB; 2,500 characters of
// rules over nested elements, 1.5 s. So the text is read first for the most these could come to,
// however Qt reads the tags: in the text as Qt decodes it (character references spell a tag or an
// attribute as well as its letters do), every '<' may begin an element (comments and attribute
// values included), every '<' followed by a 't' a table, row or cell, every "colspan" the widest
// value that can follow it. The reading only ever counts too much; whatever passes it, Qt's
// document says what it really built.

// The text of `html` with its markup made text and its character references decoded (by Qt's own
// parser), in lower case.
QString decodedText(const QString& html)
{
    QString escaped = html;
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return QTextDocumentFragment::fromHtml(escaped).toPlainText().toLower();
}

// Index past the spaces from `i`; Qt's tag reader skips what QChar::isSpace() calls a space.
int skipSpaces(const QString& text, int i)
{
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// The widest colspan Qt can read after the attribute name ending before `i`: what follows "=" (in
// quotes or not, with a plus sign), else 1. Qt reads at most 20,480 columns for a cell.
int mostColumnSpan(const QString& text, int i)
{
    constexpr int QtMaxColumnSpan = 20480;
    i = skipSpaces(text, i);
    if (i >= text.size() || text.at(i) != QLatin1Char('='))
        return 1;
    i = skipSpaces(text, i + 1);
    if (i < text.size() && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\'')))
        i = skipSpaces(text, i + 1);
    if (i < text.size() && text.at(i) == QLatin1Char('+'))
        ++i;
    qint64 span = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        span = qMin<qint64>(QtMaxColumnSpan, span * 10 + (text.at(i).unicode() - '0'));
    return int(qBound<qint64>(1, span, QtMaxColumnSpan));
}

struct ParseCost {
    qint64 gridCells = 0;    // table grid cells Qt may count out
    qint64 styleMatches = 0; // style rules times elements times the elements they may stand in
};

ParseCost mostParseCost(const QString& html)
{
    const QString text = decodedText(html);
    qint64 elements = 0; // each begins at a '<'
    qint64 tableTags = 0; // tables, rows, cells (and whatever else begins with a 't')
    qint64 cells = 0;     // <td>, <th> (and <thead>)
    bool style = false;
    for (int at = text.indexOf(QLatin1Char('<')); at >= 0; at = text.indexOf(QLatin1Char('<'), at + 1)) {
        ++elements;
        const int name = skipSpaces(text, at + 1);
        if (name < text.size() && text.at(name) == QLatin1Char('t')) {
            ++tableTags;
            const QChar next = name + 1 < text.size() ? text.at(name + 1) : QChar();
            if (next == QLatin1Char('d') || next == QLatin1Char('h'))
                ++cells;
        }
        style = style || text.midRef(name, 5) == QLatin1String("style");
    }
    // A row begins at a <tr> or, unnamed, at its first cell; a table is as wide as the columns its
    // rows' cells span (a rowspan only moves cells along).
    qint64 columns = cells;
    const QLatin1String colspan("colspan");
    for (int at = text.indexOf(colspan); at >= 0; at = text.indexOf(colspan, at + 1))
        columns += mostColumnSpan(text, at + colspan.size()) - 1;
    ParseCost cost;
    cost.gridCells = tableTags * columns;
    if (style)
        cost.styleMatches = (text.count(QLatin1Char('{')) + 1) * elements * elements;
    return cost;
}

// --- What Qt's layout of the parsed document may cost ---
//
// Qt lays the content of a table cell out about twice over for each table around it: a line costs
// it as much as 64 lines outside when six tables stand around it.
constexpr qint64 BlockWork = 2;
constexpr qint64 GridCellWork = 6;

qint64 weighed(qint64 work, int tables)
{
    return tables >= 40 ? MaxInertLayoutWork + 1 : qMin<qint64>(MaxInertLayoutWork + 1, work << tables);
}

// A fixed length in pixels (a percentage of an unknown width counts nothing).
qreal pixels(const QTextLength& length)
{
    return length.type() == QTextLength::FixedLength ? qMax<qreal>(0, length.rawValue()) : 0;
}

qreal positive(qreal value)
{
    return qMax<qreal>(0, value);
}

// The tallest one line of `format` may be: its font's size in pixels twice over (a point size
// counted at 144 dots an inch), or an image's own height (one as wide as given when only its
// width is: the placeholder is square).
qreal mostLineHeight(const QTextCharFormat& format)
{
    const QFont font = format.font();
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : 2 * positive(font.pointSizeF());
    qreal height = 2 * size;
    if (format.isImageFormat()) {
        const QTextImageFormat image = format.toImageFormat();
        height += image.height() > 0 ? image.height() : qMax<qreal>(1, image.width());
    }
    return height;
}

struct LayoutCost {
    qint64 work = 0;
    qreal height = 0; // the tallest the document could be laid out, every part stacked
    bool over() const { return work > MaxInertLayoutWork || height > MaxInertLayoutHeight; }
};

void addBlock(const QTextBlock& block, int tables, LayoutCost* cost)
{
    cost->work = qMin(MaxInertLayoutWork + 1, cost->work + weighed(BlockWork + block.length(), tables));
    const QTextBlockFormat format = block.blockFormat();
    qreal lines = mostLineHeight(block.charFormat()); // the line an empty block still has
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        lines += it.fragment().length() * mostLineHeight(it.fragment().charFormat());
    qreal perLine = 0;
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        lines *= qMax<qreal>(1, format.lineHeight() / 100);
        break;
    case QTextBlockFormat::FixedHeight:
    case QTextBlockFormat::MinimumHeight:
    case QTextBlockFormat::LineDistanceHeight:
        perLine = positive(format.lineHeight());
        break;
    default:
        break;
    }
    cost->height += positive(format.topMargin()) + positive(format.bottomMargin()) + lines
        + perLine * (block.length() + 1);
}

void addFrame(QTextFrame* frame, int tables, LayoutCost* cost)
{
    const QTextFrameFormat format = frame->frameFormat();
    cost->height += positive(format.topMargin()) + positive(format.bottomMargin())
        + 2 * (positive(format.border()) + positive(format.padding())) + pixels(format.height());
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        ++tables;
        const qint64 rows = table->rows();
        const qint64 grid = rows * table->columns();
        cost->work = qMin(MaxInertLayoutWork + 1, cost->work + weighed(grid * GridCellWork, tables));
        if (cost->over()) // before its cells are read one by one
            return;
        const QTextTableFormat tableFormat = table->format();
        cost->height += (rows + 1) * positive(tableFormat.cellSpacing())
            + rows * 2 * (positive(tableFormat.cellPadding()) + positive(tableFormat.border()));
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column) // spanned
                    continue;
                const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                cost->height += positive(cellFormat.topPadding()) + positive(cellFormat.bottomPadding())
                    + positive(cellFormat.topBorder()) + positive(cellFormat.bottomBorder());
            }
        }
    }
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd() && !cost->over(); ++it) {
        if (QTextFrame* inner = it.currentFrame())
            addFrame(inner, tables, cost);
        else
            addBlock(it.currentBlock(), tables, cost);
    }
}

bool layoutWithinBounds(QTextDocument* document)
{
    LayoutCost cost;
    addFrame(document->rootFrame(), 0, &cost);
    return !cost.over();
}

bool parseWithinBounds(const QString& html)
{
    const ParseCost cost = mostParseCost(html);
    return cost.gridCells <= MaxInertParsedGridCells && cost.styleMatches <= MaxInertStyleMatches;
}

} // namespace

InertTextDocument* inertRichTextDocument(const QString& text, QObject* parent)
{
    auto* document = new InertTextDocument(parent);
    document->setUndoRedoEnabled(false);
    bool parsed = false;
    if (Qt::mightBeRichText(text) && parseWithinBounds(text)) {
        document->setHtml(text);
        parsed = layoutWithinBounds(document);
    }
    if (!parsed)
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
