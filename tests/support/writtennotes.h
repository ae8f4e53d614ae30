// Reads a document written for release notes (releaseNotesHtml) on its own, as Qt will be given
// it: the tags and the one attribute the writer may write, nested as it writes them, and every
// bound counted again on the document itself. Used by the notes test, the notes benchmark and the
// notes fuzz target; given the notes as a server wrote them, it names what the writer is there for.
// Qt Core only.
#ifndef WRITTENNOTES_H
#define WRITTENNOTES_H

#include "releasenotes.h"

#include <QString>
#include <QStringList>
#include <QVector>

// After a fault the other fields cover only the part of the document read up to it.
struct WrittenNotes {
    QString fault;  // empty when the document keeps to the vocabulary and every bound
    QString text;   // its text as the reader sees it, white space collapsed
    int tables = 0; // tables written as tables
    // What it shows: characters, line breaks and blocks (paragraphs, items, cells), twice over for
    // every table around them past the first.
    qint64 shown = 0;
};

// Goes through the document once, keeping the open elements on a stack and checking each tag
// against its parent. The first fault ends the loop. Bounds are mostly checked as their counts
// grow, the total shown only at the end.
inline WrittenNotes readWrittenNotes(const QString& html)
{
    WrittenNotes read;
    static const QStringList inlineTags {"a", "b", "i", "u"};
    static const QStringList paragraphTags {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"};
    // Measures one open table; its grid is the rows times the widest row.
    struct Table {
        qint64 rows = 0;
        qint64 widest = 0;
        qint64 cells = 0; // in the current row
    };
    // The tables open now, innermost last, in step with the "table" entries of `open`;
    // `read.tables` counts all that were ever opened.
    QVector<Table> tables;
    QStringList open;
    QVector<int> lists; // the items of every list open
    // One counter is enough, since a paragraph inside another is a fault.
    int formattedRuns = 0; // in the paragraph open
    // The factor for what is shown at this point: 1 in no table or in one, 2 in two nested tables,
    // 4 in three.
    auto weight = [&] { return qint64(1) << qMax(0, int(tables.size()) - 1); };
    qint64 addresses = 0;
    qint64 gridWork = 0;
    QString text;
    // Keeps the first fault only, with up to 20 characters before the position and 60 in all. It
    // does not leave the loop itself: where the code after it could not go on, a break follows.
    auto fail = [&](const QString& why, int at) {
        if (read.fault.isEmpty())
            read.fault = why + QStringLiteral(" at ") + QString::number(at) + QStringLiteral(": ")
                + html.mid(qMax(0, at - 20), 60);
    };
    // Looks through the whole stack, not just the parent, because text in a `b` in a `p` is still
    // in the paragraph.
    auto inParagraph = [&] {
        for (const QString& tag : qAsConst(open))
            if (paragraphTags.contains(tag))
                return true;
        return false;
    };
    for (int i = 0; i < html.size() && read.fault.isEmpty();) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('&')) {
            static const QList<QPair<QString, QChar>> references {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
            bool known = false;
            for (const auto& reference : references) {
                if (html.midRef(i, reference.first.size()) == reference.first) {
                    text += reference.second;
                    i += reference.first.size();
                    known = true;
                    break;
                }
            }
            if (!known)
                fail(QStringLiteral("a reference the writer does not write"), i);
            // A reference counts as the one character it shows: "&amp;" adds one, not five.
            read.shown += weight();
            continue;
        }
        if (c == QLatin1Char('>')) {
            // The '>' of a tag is skipped along with the tag, so one met here belongs to none.
            fail(QStringLiteral("a bare '>'"), i);
            break;
        }
        if (c != QLatin1Char('<')) {
            // White space between rows or items is accepted, though it still counts as shown.
            if (!open.isEmpty() && QStringList {"table", "tr", "ul", "ol"}.contains(open.last())
                && !QString(c).trimmed().isEmpty())
                fail(QStringLiteral("text outside a cell or an item"), i);
            text += c;
            read.shown += weight();
            ++i;
            continue;
        }
        const int end = html.indexOf(QLatin1Char('>'), i);
        if (end < 0) {
            fail(QStringLiteral("a tag left open"), i);
            break;
        }
        const QString tag = html.mid(i + 1, end - i - 1);
        const int at = i;
        i = end + 1;
        if (tag.startsWith(QLatin1Char('/'))) {
            const QString name = tag.mid(1);
            // Only the innermost element may be closed, so overlapping tags such as <b><i></b> are
            // a fault.
            if (open.isEmpty() || open.last() != name) {
                fail(QStringLiteral("an end tag that closes nothing open"), at);
                break;
            }
            open.removeLast();
            if (name == QLatin1String("table")) {
                const Table t = tables.takeLast();
                // The product is taken before the shift, and `tables` now holds only the tables
                // around this one. Three rows of at most four cells add 12 at the top level and 24
                // inside one other table.
                gridWork += t.rows * t.widest << tables.size();
                if (gridWork > MaxNotesGridWork)
                    fail(QStringLiteral("more table grid cells than the bound"), at);
            } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
                lists.removeLast();
            }
            // Keeps the words of neighbouring blocks apart; inline tags add nothing, so a word
            // partly in bold stays whole.
            if (!inlineTags.contains(name))
                text += QLatin1Char(' ');
            continue;
        }
        QString name = tag;
        if (tag.startsWith(QLatin1String("a "))) {
            // <a href="..."> and nothing else, the address escaped.
            const QString address = tag.mid(2);
            // Exactly two quotes rule out a second quoted attribute, and also a lone href=" whose
            // one quote would match both the start and the end.
            if (!address.startsWith(QLatin1String("href=\"")) || !address.endsWith(QLatin1Char('"'))
                || address.count(QLatin1Char('"')) != 2) {
                fail(QStringLiteral("an attribute the writer does not write"), at);
                break;
            }
            QString value = address.mid(6, address.size() - 7);
            // "&amp;" must come last: "&amp;lt;" stands for the text "&lt;" and would otherwise
            // turn into "<". The bounds below are measured on this unescaped address.
            value.replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            addresses += value.size();
            if (value.size() > MaxNotesLinkAddress || addresses > MaxNotesLinkAddressTotal)
                fail(QStringLiteral("link addresses past their bound"), at);
            name = QStringLiteral("a");
        }
        const QString parent = open.isEmpty() ? QString() : open.last();
        // A line break has no end tag, so it is never put on the stack.
        if (name == QLatin1String("br")) {
            if (!inParagraph())
                fail(QStringLiteral("a line break outside a paragraph"), at);
            text += QLatin1Char(' ');
            read.shown += weight();
            continue;
        }
        if (QStringList {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "li", "td", "th"}.contains(name))
            read.shown += weight();
        if (inlineTags.contains(name)) {
            // Only the outermost formatting counts as a run: <b><i>x</i></b> is one,
            // <b>x</b><i>y</i> two.
            if (open.contains(name))
                fail(QStringLiteral("formatting nested in itself"), at);
            else if (!inParagraph())
                fail(QStringLiteral("formatting outside a paragraph"), at);
            else if (!inlineTags.contains(parent) && ++formattedRuns > MaxNotesFormattedRuns)
                fail(QStringLiteral("more formatted runs in a paragraph than the bound"), at);
        } else if (paragraphTags.contains(name)) {
            if (inParagraph() || (!open.isEmpty() && !QStringList {"li", "td", "th"}.contains(parent)))
                fail(QStringLiteral("a paragraph where the writer puts none"), at);
            formattedRuns = 0;
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            // Added before the check, so the depth includes this list. Lists around an enclosing
            // table count as well.
            lists.append(0);
            if (lists.size() > MaxNotesListDepth)
                fail(QStringLiteral("lists nested past the bound"), at);
            if (!open.isEmpty() && !QStringList {"li", "td", "th"}.contains(parent))
                fail(QStringLiteral("a list where the writer puts none"), at);
        } else if (name == QLatin1String("li")) {
            // The parent is checked first, so `lists.last()` is used only while a list is open.
            if (parent != QLatin1String("ul") && parent != QLatin1String("ol"))
                fail(QStringLiteral("an item outside a list"), at);
            else if (++lists.last() > MaxNotesListItems)
                fail(QStringLiteral("more items in a list than the bound"), at);
        } else if (name == QLatin1String("table")) {
            tables.append(Table());
            ++read.tables;
            if (tables.size() > MaxNotesTableDepth)
                fail(QStringLiteral("tables nested past the bound"), at);
            if (!open.isEmpty() && !QStringList {"li", "td", "th"}.contains(parent))
                fail(QStringLiteral("a table where the writer puts none"), at);
        } else if (name == QLatin1String("tr")) {
            if (parent != QLatin1String("table")) {
                fail(QStringLiteral("a row outside a table"), at);
                // Leaves the loop at once, since `tables` may be empty and its last entry is used
                // next.
                break;
            }
            ++tables.last().rows;
            tables.last().cells = 0;
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (parent != QLatin1String("tr")) {
                fail(QStringLiteral("a cell outside a row"), at);
                break;
            }
            Table& t = tables.last();
            // Rows of two and five cells make the table five wide.
            t.widest = qMax(t.widest, ++t.cells);
        } else {
            // The whole tag text is compared, so capitals, an attribute on any element but a link,
            // or "br/" end up here.
            fail(QStringLiteral("markup outside the vocabulary"), at);
            break;
        }
        if (!inlineTags.contains(name))
            text += QLatin1Char(' ');
        open.append(name);
    }
    // Reported at the end of the document, so the excerpt shows its last 20 characters.
    if (read.fault.isEmpty() && !open.isEmpty())
        fail(QStringLiteral("elements left open: ") + open.join(QLatin1Char(' ')), html.size());
    if (read.fault.isEmpty() && read.shown > MaxNotesText)
        fail(QStringLiteral("more text shown than the bound: %1").arg(read.shown), html.size());
    read.text = text.simplified();
    return read;
}

#endif // WRITTENNOTES_H
