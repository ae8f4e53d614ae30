#include "releasenotes.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace {

// --- The notes as the program will write them: a tree of its own ---
//
// Containers (the document, a list, an item, a table, a row, a cell) hold paragraphs and other
// containers; a paragraph holds runs of text, each with its formatting and link.

enum class Kind : quint8 { Root, Para, List, Item, Table, Row, Cell };

enum Format : quint8 { Bold = 1, Italic = 2, Underline = 4 };

constexpr int Pre = 7; // a paragraph's level: 0 a paragraph, 1 to 6 a heading, 7 preformatted

struct Run {
    QString text;
    quint8 format = 0;
    int link = -1; // index into the addresses, -1 for none
    bool lineBreak = false;
};

struct Block {
    Kind kind = Kind::Root;
    int parent = -1;
    QVector<int> children;
    int level = 0;         // Para: 0, 1..6 or Pre; List: 1 when ordered; Cell: 1 for a header cell
    bool implicit = false; // made for content its container cannot hold itself (text in a row)
    bool pendingSpace = false; // Para: collapsed white space, written before the next text
    int spineAt = 0;       // its depth in the tree, where it stands on the last path when it does
    int continuedIn = -1;  // the block made to go on with it once something came after it
    QVector<Run> runs;
};

bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// What an element of the source is to the notes.
enum class Role : quint8 {
    Inline,    // its text is kept (span, font, code, unknown elements, a frameset: a browser ignores
               // one written after text, and libxml2 nests the rest of the body into it)
    Empty,     // written alone, while libxml2 nests what follows it inside it
    Dropped,   // nothing of it is shown (script, style, head, images)
    Block,     // a paragraph of its own (p, div, blockquote ...)
    Heading,   // h1..h6
    Preformatted,
    LineBreak,
    Bold,
    Italic,
    Underline,
    Link,
    List,
    OrderedList,
    Item,
    Table,
    Row,
    Cell,
    HeaderCell,
    Transparent, // thead, tbody, tfoot: their rows belong to the table
};

Role roleOf(const char* name)
{
    static const QHash<QByteArray, Role> roles = [] {
        QHash<QByteArray, Role> r;
        // What a browser does not show: scripts, style sheets, the head, images and other elements
        // of no text, what stands in for a frame, the choices a field merely offers. An object's or
        // applet's own text is what a browser shows when it loads nothing (and nothing is loaded
        // here); text drawn in a picture (svg) or a formula (math), a field's text (textarea) and
        // a list's choices (select) show. Where libxml2 nests text that follows one of these into
        // it (an unclosed <title>, <template>, <noembed>, <iframe> or <datalist>), a browser hides
        // that text too; written as <x/>, libxml2 leaves it empty and what follows shows.
        for (const char* n : {"script", "style", "head", "title", "template", "meta", "link", "base", "img", "input",
                              "param", "area", "col", "frame", "iframe", "noembed", "datalist"})
            r.insert(n, Role::Dropped);
        // Elements HTML writes alone that libxml2 2.9 does not know as such: it nests what follows
        // one, up to the end of the element around it, inside it. They show nothing of their own
        // (a <wbr> neither: Qt's browser breaks a word too long for its line anywhere, and a
        // character for the break would go with every copy of the word).
        for (const char* n : {"wbr", "embed", "source", "track", "image", "keygen", "bgsound"})
            r.insert(n, Role::Empty);
        for (const char* n : {"html", "body", "p", "div", "blockquote", "section", "article", "aside", "header",
                              "footer", "nav", "main", "address", "center", "figure", "figcaption", "details",
                              "summary", "fieldset", "legend", "form", "hgroup", "dl", "dt", "dd", "hr",
                              "caption", "noframes", "option", "optgroup"})
            r.insert(n, Role::Block);
        for (const char* n : {"h1", "h2", "h3", "h4", "h5", "h6"})
            r.insert(n, Role::Heading);
        for (const char* n : {"pre", "listing", "xmp", "plaintext", "textarea"})
            r.insert(n, Role::Preformatted);
        r.insert("br", Role::LineBreak);
        for (const char* n : {"b", "strong"})
            r.insert(n, Role::Bold);
        for (const char* n : {"i", "em", "cite", "dfn", "var"})
            r.insert(n, Role::Italic);
        for (const char* n : {"u", "ins"})
            r.insert(n, Role::Underline);
        r.insert("a", Role::Link);
        for (const char* n : {"ul", "menu", "dir"})
            r.insert(n, Role::List);
        r.insert("ol", Role::OrderedList);
        r.insert("li", Role::Item);
        r.insert("table", Role::Table);
        r.insert("tr", Role::Row);
        r.insert("td", Role::Cell);
        r.insert("th", Role::HeaderCell);
        for (const char* n : {"thead", "tbody", "tfoot"})
            r.insert(n, Role::Transparent);
        return r;
    }();
    return roles.value(QByteArray(name), Role::Inline);
}

// Reads libxml2's tree into the program's own, one node at a time (the source may nest a
// thousand elements deep: no recursion).
class Reader
{
public:
    Reader()
    {
        blocks.append(Block());
        spine.append(0);
    }

    QVector<Block> blocks;
    QStringList addresses;

    void read(xmlNode* first)
    {
        for (xmlNode* node = first; node;) {
            if (enter(node) && node->children) {
                node = node->children;
                continue;
            }
            for (;;) {
                leave(node);
                if (node->next) {
                    node = node->next;
                    break;
                }
                node = node->parent;
                if (!node || node->type != XML_ELEMENT_NODE) {
                    node = nullptr;
                    break;
                }
            }
        }
    }

private:
    struct Frame {
        int container = -1; // the container to go back to when the element ends, when it opened one
        quint8 format = 0;  // formatting it adds
        bool link = false;  // it pushed a link
        bool mark = false;  // it pushed a paragraph level
        bool block = false; // it ends the paragraph at its start and end
        bool empty = false; // an element written alone that libxml2 nested what follows into
    };
    struct Mark {
        int container;
        int level;
    };

    QVector<Frame> frames;
    QVector<Mark> marks;
    QVector<int> links;
    // The container each empty element libxml2 nested content into stands in, innermost last.
    QVector<int> emptyIn;
    // The last path of the tree: the root, its last child, that one's last child and so on. The
    // document is written in the order of the tree, so content goes in order only where it is
    // added on this path.
    QVector<int> spine;
    int current = 0; // the container the source's content goes to
    int para = -1;   // the paragraph text goes on in, until a block ends it
    int bold = 0, italic = 0, underline = 0;

    bool onSpine(int index) const
    {
        const int at = blocks[index].spineAt;
        return at < spine.size() && spine[at] == index;
    }

    // Adds a block as the last child of `parent`, which is on the last path.
    int add(Kind kind, int parent, bool implicit = false, int level = 0)
    {
        Block block;
        block.kind = kind;
        block.parent = parent;
        block.implicit = implicit;
        block.level = level;
        block.spineAt = blocks[parent].spineAt + 1;
        blocks.append(block);
        const int index = blocks.size() - 1;
        blocks[parent].children.append(index);
        spine.resize(block.spineAt);
        spine.append(index);
        return index;
    }

    // The block that goes on with `index`: itself, or the last continuation made for it.
    int latest(int index)
    {
        int last = index;
        while (blocks[last].continuedIn >= 0)
            last = blocks[last].continuedIn;
        while (blocks[index].continuedIn >= 0 && blocks[index].continuedIn != last) {
            const int next = blocks[index].continuedIn;
            blocks[index].continuedIn = last; // the next look-up goes there at once
            index = next;
        }
        return last;
    }

    // The container that content meant for `container` goes to. When something was added after
    // it (a row the source nested in its row belongs to its table, after it), content that comes
    // later in the source would be written before that: it goes on in a continuation instead, a
    // block of the same kind made at the end for it and for each container between it and the
    // last path, as a browser goes on with a misnested element after what it closed.
    int reopened(int container)
    {
        QVector<int> chain;
        int at = latest(container);
        while (!onSpine(at)) {
            chain.append(at);
            at = latest(blocks[at].parent);
        }
        for (int i = chain.size() - 1; i >= 0; --i) {
            const int copy = add(blocks[chain[i]].kind, at, true, blocks[chain[i]].level);
            blocks[chain[i]].continuedIn = copy;
            at = copy;
        }
        return at;
    }

    // The last child of `parent` when it is of `kind` and was made for stray content, else a new one.
    int implicitChild(int parent, Kind kind)
    {
        const QVector<int>& children = blocks[parent].children;
        if (!children.isEmpty() && blocks[children.last()].kind == kind && blocks[children.last()].implicit)
            return children.last();
        return add(kind, parent, true);
    }

    // The container that can hold paragraphs where the source's content now is: text in a table
    // or row outside a cell goes to a cell of its own, text in a list outside an item to an item.
    int flow()
    {
        const int at = reopened(current);
        switch (blocks[at].kind) {
        case Kind::Table:
            return implicitChild(implicitChild(at, Kind::Row), Kind::Cell);
        case Kind::Row:
            return implicitChild(at, Kind::Cell);
        case Kind::List:
            return implicitChild(at, Kind::Item);
        default:
            return at;
        }
    }

    // The level of a paragraph begun here: the innermost heading or preformatted element begun in
    // the current container.
    int level() const
    {
        return !marks.isEmpty() && marks.last().container == current ? marks.last().level : 0;
    }

    int paragraph()
    {
        const int container = flow();
        const int at = level();
        if (para < 0 || blocks[para].parent != container || blocks[para].level != at || !onSpine(para))
            para = add(Kind::Para, container, false, at);
        return para;
    }

    quint8 format() const
    {
        return quint8((bold ? Bold : 0) | (italic ? Italic : 0) | (underline ? Underline : 0));
    }

    void addRun(Block& p, const QString& text)
    {
        const quint8 f = format();
        const int link = links.isEmpty() ? -1 : links.last();
        if (!p.runs.isEmpty() && !p.runs.last().lineBreak && p.runs.last().format == f && p.runs.last().link == link)
            p.runs.last().text += text;
        else
            p.runs.append(Run {text, f, link, false});
    }

    void addText(QString text)
    {
        if (text.isEmpty())
            return;
        const Kind where = blocks[current].kind;
        const bool blank = std::all_of(text.cbegin(), text.cend(), isHtmlSpace);
        if (blank && (where == Kind::Table || where == Kind::Row || where == Kind::List))
            return;
        if (blank && para < 0 && level() != Pre)
            return; // white space between blocks
        Block& p = blocks[paragraph()];
        if (p.level == Pre) {
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            addRun(p, text);
            return;
        }
        // White space collapsed as HTML shows it: one space between words, none at either end of
        // a paragraph or line.
        QString collapsed;
        collapsed.reserve(text.size() + 1);
        const bool lineStarted = !p.runs.isEmpty() && !p.runs.last().lineBreak;
        bool space = p.pendingSpace;
        for (const QChar c : qAsConst(text)) {
            if (isHtmlSpace(c)) {
                space = true;
                continue;
            }
            if (space && (lineStarted || !collapsed.isEmpty()))
                collapsed += QLatin1Char(' ');
            space = false;
            collapsed += c;
        }
        p.pendingSpace = space;
        if (!collapsed.isEmpty())
            addRun(p, collapsed);
    }

    void lineBreak()
    {
        Block& p = blocks[paragraph()];
        p.pendingSpace = false;
        Run run;
        run.lineBreak = true;
        p.runs.append(run);
    }

    // Opens a container of `kind` where the source's content is, with the rows and cells or the
    // items the source left out, and makes it current.
    void open(Frame& frame, Kind kind, int level = 0)
    {
        frame.container = current;
        int parent = reopened(current);
        // An item, row or cell that libxml2 nested into an empty element standing in an item or a
        // cell comes after the element: it ends that item or cell, as it would right after it.
        if (!emptyIn.isEmpty() && emptyIn.last() == current
            && ((kind == Kind::Item && blocks[parent].kind == Kind::Item)
                || ((kind == Kind::Row || kind == Kind::Cell) && blocks[parent].kind == Kind::Cell)))
            parent = blocks[parent].parent;
        switch (kind) {
        case Kind::Row:
            if (blocks[parent].kind == Kind::Row)
                parent = blocks[parent].parent;
            else if (blocks[parent].kind != Kind::Table)
                parent = implicitChild(flow(), Kind::Table);
            break;
        case Kind::Cell:
            if (blocks[parent].kind == Kind::Table)
                parent = implicitChild(parent, Kind::Row);
            else if (blocks[parent].kind != Kind::Row)
                parent = implicitChild(implicitChild(flow(), Kind::Table), Kind::Row);
            break;
        case Kind::Item:
            if (blocks[parent].kind != Kind::List)
                parent = implicitChild(flow(), Kind::List);
            break;
        default:
            parent = flow();
            break;
        }
        current = add(kind, parent, false, level);
    }

    bool enter(xmlNode* node)
    {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                addText(QString::fromUtf8(reinterpret_cast<const char*>(node->content)));
            return false;
        }
        if (node->type == XML_ENTITY_REF_NODE) {
            addText(QLatin1Char('&') + QString::fromUtf8(reinterpret_cast<const char*>(node->name)) + QLatin1Char(';'));
            return false;
        }
        if (node->type != XML_ELEMENT_NODE)
            return false; // comments, processing instructions, the document type
        frames.append(Frame());
        Frame& frame = frames.last();
        const Role role = roleOf(reinterpret_cast<const char*>(node->name));
        switch (role) {
        case Role::Dropped:
            return false;
        case Role::Inline:
        case Role::Transparent:
            return true;
        case Role::Empty:
            frame.empty = true;
            emptyIn.append(current);
            return true;
        case Role::LineBreak:
            lineBreak();
            return false;
        case Role::Bold:
            ++bold;
            frame.format = Bold;
            return true;
        case Role::Italic:
            ++italic;
            frame.format = Italic;
            return true;
        case Role::Underline:
            ++underline;
            frame.format = Underline;
            return true;
        case Role::Link: {
            xmlChar* href = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>("href"));
            if (href) {
                const QString address = QString::fromUtf8(reinterpret_cast<const char*>(href)).trimmed();
                xmlFree(href);
                addresses.append(address);
                links.append(addresses.size() - 1);
                frame.link = true;
            }
            return true;
        }
        default:
            break;
        }
        para = -1;
        frame.block = true;
        switch (role) {
        case Role::Heading:
            marks.append(Mark {current, node->name[1] - '0'});
            frame.mark = true;
            break;
        case Role::Preformatted:
            marks.append(Mark {current, Pre});
            frame.mark = true;
            break;
        case Role::List:
        case Role::OrderedList:
            open(frame, Kind::List, role == Role::OrderedList ? 1 : 0);
            break;
        case Role::Item:
            open(frame, Kind::Item);
            break;
        case Role::Table:
            open(frame, Kind::Table);
            break;
        case Role::Row:
            open(frame, Kind::Row);
            break;
        case Role::Cell:
        case Role::HeaderCell:
            open(frame, Kind::Cell, role == Role::HeaderCell ? 1 : 0);
            break;
        default:
            break;
        }
        return true;
    }

    void leave(xmlNode* node)
    {
        if (node->type != XML_ELEMENT_NODE)
            return;
        const Frame frame = frames.takeLast();
        if (frame.format & Bold)
            --bold;
        if (frame.format & Italic)
            --italic;
        if (frame.format & Underline)
            --underline;
        if (frame.link)
            links.removeLast();
        if (frame.mark)
            marks.removeLast();
        if (frame.container >= 0)
            current = frame.container;
        if (frame.block)
            para = -1;
        if (frame.empty)
            emptyIn.removeLast();
    }
};

// --- The program's document, written from that tree ---

class Writer
{
public:
    Writer(const QVector<Block>& blocks, const QStringList& addresses, int shownBefore)
        : blocks(blocks)
        , addresses(addresses)
        , textRoom(NotesTextRoom - qMax(0, shownBefore))
    {
    }

    QString write()
    {
        struct Open {
            int block;
            int next;
        };
        QVector<Open> stack {{0, 0}};
        while (!stack.isEmpty()) {
            Open& top = stack.last();
            const Block& container = blocks[top.block];
            if (full || top.next >= container.children.size()) {
                close(container);
                stack.removeLast();
                continue;
            }
            const int index = container.children[top.next++];
            const Block& block = blocks[index];
            if (block.kind == Kind::Para) {
                writeParagraph(block);
            } else if (opened(block)) {
                stack.append(Open {index, 0});
            }
        }
        if (full)
            out += QLatin1String("<p><i>") + QLatin1String(NotesGoOnNotice) + QLatin1String("</i></p>");
        return out;
    }

private:
    const QVector<Block>& blocks;
    const QStringList& addresses;
    QString out;
    int tableDepth = 0;
    int listDepth = 0;
    qint64 gridWork = 0;
    qint64 addressWritten = 0;
    // What the document shows, counted as it is written (MaxNotesText): every character of
    // text, every line break and every block (paragraph, heading, item, cell), twice over for
    // every table around it past the first. The notice that the notes go on is kept room for.
    const qint64 textRoom;
    qint64 shown = 0;
    bool full = false; // the text bound is reached: nothing more is written

    qint64 weight() const
    {
        return qint64(1) << qMax(0, tableDepth - 1);
    }

    // Takes one block or line break of the text bound, or tells the bound is reached.
    bool take()
    {
        if (full || shown + weight() > textRoom) {
            full = true;
            return false;
        }
        shown += weight();
        return true;
    }

    // `text` as far as the text bound lets it go, the cut marked with an ellipsis.
    QString within(const QString& text)
    {
        const qint64 room = full ? 0 : (textRoom - shown) / weight();
        full = full || text.size() > room;
        const QString kept = notesTextWithin(text, room);
        shown += kept.size() * weight();
        return kept;
    }

    static const char* headingTag(int level)
    {
        static const char* const tags[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"};
        return tags[level];
    }

    // Writes a run, formatted as it is when `formatted` is true; tells whether it wrote formatting.
    bool writeRun(const Run& run, bool formatted)
    {
        if (run.lineBreak) {
            if (take())
                out += QLatin1String("<br>");
            return false;
        }
        const QString text = within(run.text);
        if (text.isEmpty())
            return false;
        if (!formatted) {
            out += text.toHtmlEscaped();
            return false;
        }
        bool link = false;
        if (run.link >= 0) {
            const QString& address = addresses.at(run.link);
            if (address.size() <= MaxNotesLinkAddress && addressWritten + address.size() <= MaxNotesLinkAddressTotal) {
                addressWritten += address.size();
                out += QLatin1String("<a href=\"") + address.toHtmlEscaped() + QLatin1String("\">");
                link = true;
            }
        }
        if (run.format & Bold)
            out += QLatin1String("<b>");
        if (run.format & Italic)
            out += QLatin1String("<i>");
        if (run.format & Underline)
            out += QLatin1String("<u>");
        out += text.toHtmlEscaped();
        if (run.format & Underline)
            out += QLatin1String("</u>");
        if (run.format & Italic)
            out += QLatin1String("</i>");
        if (run.format & Bold)
            out += QLatin1String("</b>");
        if (link)
            out += QLatin1String("</a>");
        return link || run.format;
    }

    void writeParagraph(const Block& p)
    {
        if (p.runs.isEmpty())
            return;
        if (p.level == Pre
            && std::all_of(p.runs.cbegin(), p.runs.cend(), [](const Run& r) {
                   return !r.lineBreak && std::all_of(r.text.cbegin(), r.text.cend(), isHtmlSpace);
               }))
            return;
        if (!take())
            return;
        const QLatin1String tag(headingTag(p.level));
        out += QLatin1Char('<') + tag + QLatin1Char('>');
        int formattedRuns = 0;
        for (const Run& run : p.runs) {
            if (full)
                break;
            formattedRuns += writeRun(run, formattedRuns < MaxNotesFormattedRuns);
        }
        out += QLatin1String("</") + tag + QLatin1Char('>');
    }

    void writePlain(const QString& text)
    {
        const QString simplified = text.simplified();
        if (simplified.isEmpty() || !take())
            return;
        out += QLatin1String("<p>") + within(simplified).toHtmlEscaped() + QLatin1String("</p>");
    }

    // The text of `root` and everything in it, paragraphs and lines apart by a space, the cells of
    // a row by " | ".
    QString textOf(int root) const
    {
        QString text;
        QVector<int> pending {root};
        while (!pending.isEmpty()) {
            const int index = pending.takeLast();
            if (index < 0) {
                text += QLatin1String(" | ");
                continue;
            }
            const Block& block = blocks[index];
            if (block.kind == Kind::Para) {
                text += QLatin1Char(' ');
                for (const Run& run : block.runs)
                    text += run.lineBreak ? QStringLiteral(" ") : run.text;
                continue;
            }
            for (int i = block.children.size() - 1; i >= 0; --i) {
                pending.append(block.children[i]);
                if (block.kind == Kind::Row && i > 0)
                    pending.append(-1); // between two cells
            }
        }
        return text;
    }

    bool opened(const Block& block)
    {
        switch (block.kind) {
        case Kind::Table: {
            int rows = 0;
            int widest = 0;
            for (int row : block.children) {
                const int cells = blocks[row].children.size();
                rows += cells > 0;
                widest = qMax(widest, cells);
            }
            if (rows == 0)
                return false;
            const qint64 work = qint64(rows) * widest << tableDepth;
            if (tableDepth + 1 > MaxNotesTableDepth || gridWork + work > MaxNotesGridWork) {
                for (int row : block.children) {
                    if (full)
                        break;
                    writePlain(textOfRow(row));
                }
                return false;
            }
            gridWork += work;
            ++tableDepth;
            out += QLatin1String("<table>");
            return true;
        }
        case Kind::Row:
            if (block.children.isEmpty())
                return false;
            out += QLatin1String("<tr>");
            return true;
        case Kind::Cell:
            if (!take())
                return false;
            out += block.level ? QLatin1String("<th>") : QLatin1String("<td>");
            return true;
        case Kind::List:
            if (block.children.isEmpty())
                return false;
            if (listDepth + 1 > MaxNotesListDepth || block.children.size() > MaxNotesListItems) {
                for (int item : block.children) {
                    if (full)
                        break;
                    writePlain(textOf(item));
                }
                return false;
            }
            ++listDepth;
            out += block.level ? QLatin1String("<ol>") : QLatin1String("<ul>");
            return true;
        case Kind::Item:
            if (!take())
                return false;
            out += QLatin1String("<li>");
            return true;
        default:
            return false;
        }
    }

    QString textOfRow(int row) const
    {
        QStringList cells;
        for (int cell : blocks[row].children)
            cells << textOf(cell).simplified();
        return cells.join(QLatin1String(" | "));
    }

    void close(const Block& block)
    {
        switch (block.kind) {
        case Kind::Table:
            --tableDepth;
            out += QLatin1String("</table>");
            break;
        case Kind::Row:
            out += QLatin1String("</tr>");
            break;
        case Kind::Cell:
            out += block.level ? QLatin1String("</th>") : QLatin1String("</td>");
            break;
        case Kind::List:
            --listDepth;
            out += block.level ? QLatin1String("</ol>") : QLatin1String("</ul>");
            break;
        case Kind::Item:
            out += QLatin1String("</li>");
            break;
        default:
            break;
        }
    }
};

// --- Markup libxml2 leaves as text ---
//
// libxml2 2.9 hands markup it does not know to the tree as text: a declaration that is neither a
// comment nor a document type (a word processor's "<![if !supportLists]>" and "<![endif]>",
// "<![CDATA[...]]>", "<!anything>"), and what follows a "</" or "<?" that begins no end tag or
// processing instruction ("</3>", "<?>"). A browser takes each for a comment that ends at the
// source's next '>'. Decoded text cannot tell it from the same characters written as references
// ("&lt;!-- --&gt;" is text to show as written): it is recognised where libxml2 hands text over,
// beside its place in the source, and kept out of the tree there.

struct SourceMarkup {
    explicit SourceMarkup(const htmlSAXHandler& sax)
        : characters(sax.characters)
        , startElement(sax.startElement)
        , endElement(sax.endElement)
        , comment(sax.comment)
        , instruction(sax.processingInstruction)
    {
    }

    charactersSAXFunc characters;
    startElementSAXFunc startElement;
    endElementSAXFunc endElement;
    commentSAXFunc comment;
    processingInstructionSAXFunc instruction;
    const xmlChar* held = nullptr; // a '<' not handed on yet, at its place in the source
    bool dropping = false;         // within markup left as text, until the source's next '>'
};

SourceMarkup* sourceMarkupOf(void* context)
{
    return static_cast<SourceMarkup*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

// A declaration libxml2 does not read begins at `at`: "<!" but not "<!--" nor "<!DOCTYPE" (the
// source ends in a NUL, which matches neither).
bool unreadDeclarationAt(const xmlChar* at)
{
    if (at[0] != '<' || at[1] != '!')
        return false;
    if (at[2] == '-' && at[3] == '-')
        return false;
    static const char doctype[] = "DOCTYPE";
    for (int i = 0; doctype[i]; ++i) {
        if ((at[2 + i] & ~0x20) != doctype[i])
            return true;
    }
    return false;
}

void sourceCharacters(void* context, const xmlChar* text, int length)
{
    auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
    SourceMarkup* markup = sourceMarkupOf(context);
    const xmlChar* at = ctxt->input ? ctxt->input->cur : nullptr;
    const xmlChar* base = ctxt->input ? ctxt->input->base : nullptr;
    if (!markup->characters)
        return;
    if (!at || length <= 0) {
        markup->characters(context, text, length);
        return;
    }
    // libxml2 hands the '<' of such a declaration over on its own, its place still at the '<'.
    // A reference to '<' just before it ("&lt;<!x>") is handed over first, from the same place:
    // the later of the two is the source's.
    const bool declaration = length == 1 && text[0] == '<' && unreadDeclarationAt(at);
    if (markup->held) {
        const bool again = declaration && at == markup->held;
        markup->held = nullptr;
        if (again) {
            markup->characters(context, text, length); // the reference's '<'
            markup->held = at;
            return;
        }
        markup->dropping = true;
    } else if (!markup->dropping) {
        if (declaration) {
            markup->held = at;
            return;
        }
        // Text handed over as the source holds it, right after a "</" or "<?" libxml2 took in
        // alone.
        const xmlChar* from = at - std::min<std::ptrdiff_t>(at - base, length);
        markup->dropping = at - base >= length + 2 && from[-2] == '<' && (from[-1] == '/' || from[-1] == '?')
            && std::memcmp(from, text, size_t(length)) == 0;
    }
    if (markup->dropping) {
        // A reference's character is handed over on its own, after the reference (which ends in
        // ';' or a digit): only a '>' the source holds as it stands ends the markup.
        const bool asInSource = at > base && at[-1] == text[length - 1];
        const auto* end = asInSource ? static_cast<const xmlChar*>(std::memchr(text, '>', size_t(length))) : nullptr;
        if (!end)
            return;
        markup->dropping = false;
        length -= int(end + 1 - text);
        text = end + 1;
        if (length == 0)
            return;
    }
    markup->characters(context, text, length);
}

// A tag, a comment or an instruction ends markup left as text: its '>' was the source's next.
// The elements libxml2 opens for a declaration's text before it (the body and a paragraph at the
// start) come while its '<' is held and change nothing.
void sourceStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
    SourceMarkup* markup = sourceMarkupOf(context);
    markup->dropping = false;
    if (markup->startElement)
        markup->startElement(context, name, attributes);
}

void sourceEndElement(void* context, const xmlChar* name)
{
    SourceMarkup* markup = sourceMarkupOf(context);
    markup->dropping = false;
    if (markup->endElement)
        markup->endElement(context, name);
}

void sourceComment(void* context, const xmlChar* value)
{
    SourceMarkup* markup = sourceMarkupOf(context);
    markup->dropping = false;
    if (markup->comment)
        markup->comment(context, value);
}

void sourceInstruction(void* context, const xmlChar* target, const xmlChar* data)
{
    SourceMarkup* markup = sourceMarkupOf(context);
    markup->dropping = false;
    if (markup->instruction)
        markup->instruction(context, target, data);
}

} // namespace

QString releaseNotesHtml(const QString& notes, int shownBefore)
{
    // Once, on the thread that reads the notes (the window's).
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised)
    // libxml2 ends the text at a NUL character; a browser shows it as U+FFFD.
    QString text = notes;
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    const QByteArray bytes = text.toUtf8();
    // The bytes are UTF-8 whatever a <meta charset> or byte order mark says; nothing is loaded
    // (no network, no DTD); no message is printed; the tree is not cut at 256 levels (the text
    // below them would be lost).
    const int options
        = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context)
        return QString();
    SourceMarkup markup(*context->sax);
    context->_private = &markup;
    context->sax->characters = sourceCharacters;
    context->sax->startElement = sourceStartElement;
    context->sax->endElement = sourceEndElement;
    context->sax->comment = sourceComment;
    context->sax->processingInstruction = sourceInstruction;
    htmlDocPtr document = htmlCtxtReadMemory(context, bytes.constData(), bytes.size(), nullptr, "UTF-8", options);
    htmlFreeParserCtxt(context);
    if (!document)
        return QString();
    Reader reader;
    reader.read(document->children);
    xmlFreeDoc(document);
    return Writer(reader.blocks, reader.addresses, shownBefore).write();
}

QString notesTextWithin(const QString& text, qint64 room)
{
    if (text.size() <= room)
        return text;
    if (room <= 0)
        return QString();
    int keep = int(room) - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiAlphanumeric(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool isAsciiHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Whether a character reference HTML's parser decodes begins at `at` (an '&'): "&#" and up to 7
// digits, "&#x" and up to 6 hexadecimal digits, or a name libxml2 knows, each ended by ';'.
bool referenceAt(const QString& notes, int at)
{
    const int size = notes.size();
    int from = at + 1;
    int most = 32; // HTML's longest names are shorter
    bool (*allowed)(QChar) = isAsciiAlphanumeric;
    if (from < size && notes.at(from) == QLatin1Char('#')) {
        const bool hex = from + 1 < size && notes.at(from + 1).toLower() == QLatin1Char('x');
        from += hex ? 2 : 1;
        most = hex ? 6 : 7;
        allowed = hex ? isAsciiHexDigit : [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    }
    int end = from;
    while (end < size && end - from < most && allowed(notes.at(end)))
        ++end;
    if (end == from || end >= size || notes.at(end) != QLatin1Char(';'))
        return false;
    if (notes.at(at + 1) == QLatin1Char('#'))
        return true;
    const QByteArray name = notes.mid(from, end - from).toLatin1();
    return htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.constData())) != nullptr;
}

} // namespace

bool notesAreMarkup(const QString& notes)
{
    // Every element HTML defines, obsolete ones included.
    static const QSet<QString> elements = [] {
        QSet<QString> names;
        for (const char* n :
             {"a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b", "base", "basefont",
              "bdi", "bdo", "bgsound", "big", "blink", "blockquote", "body", "br", "button", "canvas", "caption",
              "center", "cite", "code", "col", "colgroup", "data", "datalist", "dd", "del", "details", "dfn", "dialog",
              "dir", "div", "dl", "dt", "em", "embed", "fieldset", "figcaption", "figure", "font", "footer", "form",
              "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "i",
              "iframe", "image", "img", "input", "ins", "isindex", "kbd", "keygen", "label", "legend", "li", "link",
              "listing", "main", "map", "mark", "marquee", "math", "menu", "menuitem", "meta", "meter", "multicol",
              "nav", "nextid", "nobr", "noembed", "noframes", "noscript", "object", "ol", "optgroup", "option",
              "output", "p", "param", "picture", "plaintext", "pre", "progress", "q", "rb", "rp", "rt", "rtc", "ruby",
              "s", "samp", "script", "search", "section", "select", "slot", "small", "source", "spacer", "span",
              "strike", "strong", "style", "sub", "summary", "sup", "svg", "table", "tbody", "td", "template",
              "textarea", "tfoot", "th", "thead", "time", "title", "tr", "track", "tt", "u", "ul", "var", "video",
              "wbr", "xmp"})
            names.insert(QString::fromLatin1(n));
        return names;
    }();
    static const QSet<QString> alone {QStringLiteral("br"), QStringLiteral("hr"),  QStringLiteral("p"),
                                      QStringLiteral("li"), QStringLiteral("img"), QStringLiteral("tr"),
                                      QStringLiteral("td"), QStringLiteral("th"),  QStringLiteral("html"),
                                      QStringLiteral("body")};
    for (int at = notes.indexOf(QLatin1Char('&')); at >= 0; at = notes.indexOf(QLatin1Char('&'), at + 1)) {
        if (referenceAt(notes, at))
            return true;
    }
    const int size = notes.size();
    const int lastCommentEnd = notes.lastIndexOf(QLatin1String("-->"));
    for (int at = notes.indexOf(QLatin1Char('<')); at >= 0; at = notes.indexOf(QLatin1Char('<'), at + 1)) {
        if (notes.midRef(at, 4) == QLatin1String("<!--")) {
            if (lastCommentEnd >= at + 4)
                return true;
            continue;
        }
        if (notes.midRef(at, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0)
            return true;
        const bool end = at + 1 < size && notes.at(at + 1) == QLatin1Char('/');
        int i = at + 1 + (end ? 1 : 0);
        if (i >= size || !isAsciiLetter(notes.at(i)))
            continue;
        QString name;
        while (i < size && name.size() <= 10 && isAsciiAlphanumeric(notes.at(i)))
            name += notes.at(i++).toLower();
        if (!elements.contains(name))
            continue;
        // The rest of the tag, up to its '>' (never past another '<': each character is looked
        // at a bounded number of times).
        int close = i;
        while (close < size && notes.at(close) != QLatin1Char('>') && notes.at(close) != QLatin1Char('<'))
            ++close;
        if (close >= size || notes.at(close) != QLatin1Char('>'))
            continue;
        const QStringRef rest = notes.midRef(i, close - i);
        if (end) {
            if (rest.trimmed().isEmpty())
                return true;
            continue;
        }
        const QStringRef inside = rest.trimmed();
        if (inside.isEmpty() || inside == QLatin1String("/")) {
            if (alone.contains(name))
                return true;
            // A tag that holds what follows it, rather than a word that stands apart.
            const bool holds = inside.isEmpty() && close + 1 < size && notes.at(close + 1).isLetterOrNumber()
                && (at == 0 || !notes.at(at - 1).isLetterOrNumber());
            if (holds)
                return true;
            continue;
        }
        // Attributes: the name is followed by white space, and an attribute is given a value.
        if (notes.at(i).isSpace() && inside.contains(QLatin1Char('=')))
            return true;
    }
    return false;
}
