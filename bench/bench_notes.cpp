// Release notes as the Update page shows them: a server's markup, as much as the products XML's
// reader keeps (64 KiB), read whole by libxml2's HTML parser and shown as the document the program
// writes from it (setInertRichText); plain notes as plain text. Prints, for every shape of the
// notes test (real notes, tables nested however their tags are spelt, wide and ragged grids,
// spans, style sheets over deep nesting, lists, lengths of every kind, images at a FIFO and at
// /dev/zero, long link addresses, notes read again for their empty comments after what libxml2
// takes time growing with their square over, one tag crowded with attribute names, whose names
// libxml2 compares with one another on every reading, the first too) and for shapes written right
// at each of the writer's bounds
// (the text shown among them: the longest text in one paragraph, in many, in table cells, in list
// items, deepest in tables), for elements left open deep and closed by end tags libxml2 looks for
// among them all (in every combination of the elements that cost it most), for what libxml2 nests
// into elements HTML writes alone and for what
// the choice of markup or plain text reads most closely (key names, stray end tags, references in
// a plain list, elements ended before a comment never closed), the time
// to read, show, lay out and paint them in a browser of the page's size against 1 s, and the
// growth of the process's peak memory against 100 MB, with what the written document shows
// against MaxNotesText. Run it from a release build configured with
// the tests too (their helpers read the peak memory): the sanitizers multiply the figures.
#include "inertrichtext.h"
#include "notesshapes.h"
#include "plexatest.h"
#include "releasenotes.h"
#include "writtennotes.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTextTable>

#include <cstdio>

namespace {

constexpr qint64 LimitMs = 1000;
constexpr qint64 LimitKb = 100 * 1024;

struct Measure {
    qint64 ms = 0;
    qint64 kb = 0;
};

// Runs `work` and gives its time and the growth of the peak memory.
template <typename Work>
Measure measured(Work work)
{
    ::malloc_trim(0); // what earlier shapes freed is not counted as held
    PlexaTest::resetPeakResident();
    const qint64 before = PlexaTest::statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    work();
    Measure m;
    m.ms = clock.elapsed();
    m.kb = qMax<qint64>(0, PlexaTest::statusKiB("VmHWM:") - before);
    return m;
}

// Shapes whose written document stands right at one of the writer's bounds.
QVector<NotesShape> atTheBounds()
{
    const QString cell = QStringLiteral("<table><tr><td>");
    // A grid of `rows` rows, the first `columns` cells wide and the others one cell: Qt fills
    // every row out to the widest.
    auto grid = [](int columns, int rows) {
        return QStringLiteral("<table><tr>") + QStringLiteral("<td>").repeated(columns)
            + QStringLiteral("<tr><td>").repeated(rows - 1) + QStringLiteral("</table>");
    };
    const int depth = MaxNotesTableDepth;
    const qint64 weight = qint64(1) << (depth - 1);
    const qint64 around = weight - 1; // the one-cell tables around the deepest
    const int deepRows = int((MaxNotesGridWork - around) / weight / 30);
    const QString deepGrid = cell.repeated(depth - 1) + grid(30, deepRows);
    const QString longest = QString(NotesReadCharacters - 3, QLatin1Char('w'));
    QString lists; // lists of the most items, each item a paragraph, until the text bound
    while (lists.size() < NotesReadCharacters - 5 * MaxNotesListItems - 9)
        lists += QStringLiteral("<ul>") + QStringLiteral("<li>w").repeated(MaxNotesListItems) + QStringLiteral("</ul>");
    QVector<NotesShape> shapes {
        {"at the bound: one grid of 60 by 50", grid(60, MaxNotesGridWork / 60), false, {}},
        {"at the bound: a ragged grid of 300 by 10", grid(300, MaxNotesGridWork / 300), false, {}},
        {"at the bound: one row of 900 cells", grid(900, 1), false, {}},
        {"at the bound: the deepest table's grid", deepGrid, false, {}},
        {"at the bound: lines in the deepest table",
         notesFilled(QStringLiteral("w<br>"), cell.repeated(depth)), false, {}},
        {"at the bound: paragraphs in the deepest table", notesFilled(QStringLiteral("<p>w"), cell.repeated(depth)),
         false, {}},
        {"at the bound: words in the deepest table", notesFilled(QStringLiteral("w "), cell.repeated(depth)), false,
         {}},
        {"at the bound: lists nested with items",
         notesFilled(QStringLiteral("<li>w"), QStringLiteral("<ul><li>").repeated(MaxNotesListDepth)), false, {}},
        {"at the bound: lists in the deepest table",
         notesFilled(QStringLiteral("<ul><li>w</ul>"), cell.repeated(depth)), false, {}},
        {"at the bound: link addresses",
         notesFilled(QStringLiteral("<b>x</b>y"),
                     "<a href=\"http://example.com/" + QString(MaxNotesLinkAddress - 19, QLatin1Char('a')) + "\">"),
         false, {}},
        {"at the bound: the text of one paragraph", "<p>" + longest, false, {}},
        {"at the bound: the text of one word in the deepest table", cell.repeated(depth) + longest, false, {}},
        {"at the bound: text in paragraphs", notesFilled(QStringLiteral("<p>w")), false, {}},
        {"at the bound: text in line breaks", notesFilled(QStringLiteral("w<br>"), "<p>"), false, {}},
        {"at the bound: text in table cells", notesFilled(QStringLiteral("<tr><td>w<td>w"), "<table>"), false, {}},
        {"at the bound: text in list items", lists, false, {}},
        {"at the bound: the items of one list",
         "<ul>" + QStringLiteral("<li><p>w</p><p>w</p>").repeated(MaxNotesListItems), false, {}},
        {"at the bound: preformatted lines in the deepest table",
         notesFilled(QStringLiteral("w\n"), cell.repeated(depth) + "<pre>"), false, {}},
        {"at the bound: formatting changed on every character",
         notesFilled(QStringLiteral("<b>w</b><i>w</i>"), "<p>"), false, {}},
        {"plain notes: lines as long as the reader keeps", notesFilled(QStringLiteral("a line of notes\n")), false, {}},
        {"plain notes: one word as long as the reader keeps", QString(NotesReadCharacters, QLatin1Char('w')), false,
         {}},
    };
    return shapes;
}

// Elements HTML writes alone that libxml2 nests what follows into, as many as the notes' length
// allows: a word broken at every few letters (libxml2 nests it 10,000 deep), and items, cells and
// rows left open after one, which stand side by side as written.
QVector<NotesShape> afterEmptyElements()
{
    return {
        {"empty elements: a word broken by <wbr> throughout", notesFilled(QStringLiteral("w<wbr>"), "<p>"), false, {}},
        {"empty elements: words after <embed>, <source> and <track>",
         notesFilled(QStringLiteral("w <embed>w <source>w <track>"), "<p>"), false, {}},
        {"empty elements: items after <wbr>", notesFilled(QStringLiteral("<li>w<wbr>"), "<ul>"), false, {}},
        {"empty elements: cells after <embed>", notesFilled(QStringLiteral("<td>w<embed>"), "<table><tr>"), false,
         {}},
        {"empty elements: rows after <source>", notesFilled(QStringLiteral("<tr><td>w<source>"), "<table>"), false,
         {}},
    };
}

// Notes whose reading the decision (notesAreMarkup) looks at most closely, as long as the notes
// can be: key names and tags named in prose throughout (plain, and among HTML, where each shows as
// written in its place, right against a tag too), end tags that close nothing, a
// list kept in its written lines by its references, elements libxml2 ends at once before a
// comment never closed, white space before the first tag, a web framework's attributes, and empty
// comments ("<!-->"), for which the notes are read again.
QVector<NotesShape> forTheDecision()
{
    return {
        {"decision: key names throughout", notesFilled(QStringLiteral("Press <Menu>1, <P> or <Title>Home now.\n")),
         false, {}},
        {"decision: end tags that close nothing", notesFilled(QStringLiteral("</b>w "), "<b>x</b>"), false, {}},
        {"decision: key names among HTML, shown",
         notesFilled(QStringLiteral("Press <Menu>1, <P> or <Title>Home, </b> and a<b are kept <!-- x\n"), "<b>x</b>"),
         false, {}},
        {"decision: stray end tags, shown",
         notesFilled(QStringLiteral("</b> w "), "<b>x</b>"), false, {}},
        {"decision: a list of references in its lines", notesFilled(QStringLiteral("- 0&deg;C &amp; 40&deg;C\n")),
         false, {}},
        {"decision: elements ended before a comment never closed",
         notesFilled(QStringLiteral("<i>"), "<b>x</b>", "<!-- " + QString(20000, QLatin1Char('w'))), false, {}},
        {"decision: white space before the first tag", QString(NotesReadCharacters - 8, QLatin1Char(' ')) + "<p>x</p>",
         false, {}},
        {"decision: key names against tags throughout",
         notesFilled(QStringLiteral("<li><Menu>1 w<b><Enter></b><td><Select></td><br><F1><code><MENU></code>\n"),
                     "<b>x</b>"),
         false, {}},
        {"decision: a web framework's attributes throughout",
         notesFilled(QStringLiteral("<p data-v-7ba5bd90 _ngcontent-c0>w<img src=a.png alt></p>")), false, {}},
        {"decision: empty comments throughout, read again", notesFilled(QStringLiteral("<!-->w <!--->w "), "<b>x</b>"),
         false, {}},
        {"decision: empty comments a link address takes in",
         notesFilled(QStringLiteral("<!--> <a href=\" --> <!--> -->\">w</a>"), "<b>x</b>"), false, {}},
    };
}

// Elements left open below one that an end tag may not close, then that end tag, or one of no
// element open, until the notes are as long as the reader keeps: libxml2 looks for each among all
// the elements open (the first shape of these held the window 3.9 s). In every combination of an
// element an end tag closes and one it may not close below the nesting, of the elements nested, as
// deep as the notes allow and right at the nesting libxml2 is given in one part.
QVector<NotesShape> nestingClosedByEndTags()
{
    QVector<NotesShape> shapes;
    for (const char* outer : {"i", "a", "font", "u"}) {
        for (const char* blocker : {"div", "td", "tr", "table", "li", "blockquote"}) {
            for (const char* nested : {"b", "span", "x"}) {
                for (const int count : {MaxNotesNesting - 6, 10922}) {
                    for (const bool own : {true, false}) {
                        const QString head = QStringLiteral("<%1><%2>Faster boot.")
                                                 .arg(QLatin1String(outer), QLatin1String(blocker));
                        const QString close = QStringLiteral("</%1>").arg(QLatin1String(own ? outer : "x"));
                        const QString name = QStringLiteral("nesting: <%1><%2>, %3 <%4>, then %5")
                                                 .arg(QLatin1String(outer), QLatin1String(blocker))
                                                 .arg(count)
                                                 .arg(QLatin1String(nested), close);
                        shapes.append(NotesShape(
                            qPrintable(name),
                            notesNestedThenClosed(head, QStringLiteral("<%1>").arg(QLatin1String(nested)), count, close),
                            true, {QStringLiteral("Faster boot.")}));
                    }
                }
            }
        }
    }
    return shapes;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        std::printf("cannot make a FIFO in %s\n", qPrintable(dir.path()));
        return 1;
    }

    {
        QTextBrowser warmUp; // the first layout reads the fonts
        warmUp.setHtml(QStringLiteral("<b>x</b><table><tr><td>x</td></tr></table>"));
        warmUp.show();
        warmUp.grab();
    }

    const QVector<NotesShape> shapes
        = atTheBounds() + afterEmptyElements() + forTheDecision() + notesShapes(fifo) + nestingClosedByEndTags();
    qint64 worstMs = 0;
    qint64 worstKb = 0;
    QString worstTime;
    QString worstMemory;
    bool sound = true;
    for (const NotesShape& shape : shapes) {
        const QString text = shape.notes.left(NotesReadCharacters);
        const bool markup = notesAreMarkup(text);
        const QString written = markup ? releaseNotesHtml(text) : QString();
        const WrittenNotes read = readWrittenNotes(written);
        int shownTables = 0;
        int plainShown = 0;
        const Measure m = measured([&] {
            QTextBrowser browser;
            browser.resize(571, 221); // the page's notes box
            browser.show();
            setInertRichText(&browser, text);
            browser.document()->documentLayout()->documentSize();
            browser.grab();
            for (QTextFrame* frame : browser.document()->rootFrame()->childFrames())
                shownTables += qobject_cast<QTextTable*>(frame) != nullptr;
            plainShown = browser.document()->characterCount() - 1;
        });
        if (m.ms > worstMs) {
            worstMs = m.ms;
            worstTime = shape.name;
        }
        if (m.kb > worstKb) {
            worstKb = m.kb;
            worstMemory = shape.name;
        }
        const bool tablesKept = shape.tables < 0 || read.tables == shape.tables;
        sound = sound && read.fault.isEmpty() && tablesKept;
        std::printf("%-58s %5d chars, %6d written, %5lld shown, %4d tables %6lld ms %.3f of 1 s %6.1f MB %.3f of 100 MB%s%s\n",
                    qPrintable(shape.name), int(text.size()), int(written.size()),
                    static_cast<long long>(markup ? read.shown : plainShown), read.tables,
                    static_cast<long long>(m.ms), double(m.ms) / LimitMs, m.kb / 1024.0, double(m.kb) / LimitKb,
                    read.fault.isEmpty() ? "" : "  WRITTEN PAST THE VOCABULARY OR A BOUND",
                    tablesKept ? "" : "  TABLES NOT KEPT");
        std::fflush(stdout);
    }
    std::printf("worst time %lld ms (%s) against %lld ms: ratio %.3f; worst peak growth %.1f MB (%s) against 100 MB: "
                "ratio %.3f%s\n",
                static_cast<long long>(worstMs), qPrintable(worstTime), static_cast<long long>(LimitMs),
                double(worstMs) / LimitMs, worstKb / 1024.0, qPrintable(worstMemory), double(worstKb) / LimitKb,
                sound ? "" : "; A DOCUMENT WAS WRITTEN PAST ITS BOUNDS OR LOST ITS TABLES");
    return worstMs <= LimitMs && worstKb <= LimitKb && sound ? 0 : 1;
}
