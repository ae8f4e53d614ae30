#include "releasenotes.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <algorithm>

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
    QVector<Run> runs;
};

bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// What an element of the source is to the notes.
enum class Role : quint8 {
    Inline,    // its text is kept (span, font, code, unknown elements)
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
        for (const char* n : {"script", "style", "head", "title", "template", "meta", "link", "base", "img", "image",
                              "input", "param", "source", "track", "area", "embed", "colgroup", "col", "frameset",
                              "frame", "iframe", "object", "applet", "svg", "math", "select", "datalist",
                              "textarea", "wbr"})
            r.insert(n, Role::Dropped);
        for (const char* n : {"html", "body", "p", "div", "blockquote", "section", "article", "aside", "header",
                              "footer", "nav", "main", "address", "center", "figure", "figcaption", "details",
                              "summary", "fieldset", "legend", "form", "hgroup", "dl", "dt", "dd", "hr",
                              "caption", "noframes", "option", "optgroup"})
            r.insert(n, Role::Block);
        for (const char* n : {"h1", "h2", "h3", "h4", "h5", "h6"})
            r.insert(n, Role::Heading);
        for (const char* n : {"pre", "listing", "xmp", "plaintext"})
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
    };
    struct Mark {
        int container;
        int level;
    };

    QVector<Frame> frames;
    QVector<Mark> marks;
    QVector<int> links;
    int current = 0; // the container the source's content goes to
    int para = -1;   // the paragraph text goes on in, until a block ends it
    int bold = 0, italic = 0, underline = 0;

    int add(Kind kind, int parent, bool implicit = false, int level = 0)
    {
        Block block;
        block.kind = kind;
        block.parent = parent;
        block.implicit = implicit;
        block.level = level;
        blocks.append(block);
        const int index = blocks.size() - 1;
        blocks[parent].children.append(index);
        return index;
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
        switch (blocks[current].kind) {
        case Kind::Table:
            return implicitChild(implicitChild(current, Kind::Row), Kind::Cell);
        case Kind::Row:
            return implicitChild(current, Kind::Cell);
        case Kind::List:
            return implicitChild(current, Kind::Item);
        default:
            return current;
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
        if (para < 0 || blocks[para].parent != container || blocks[para].level != at)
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
        // libxml2 leaves markup it does not know as text: "<![if !supportLists]>" of a word
        // processor, "<![CDATA[", "<!anything>". A browser takes each for a comment up to its '>'.
        for (int at = text.indexOf(QLatin1String("<!")); at >= 0; at = text.indexOf(QLatin1String("<!"), at)) {
            const int end = text.indexOf(QLatin1Char('>'), at);
            text.remove(at, end < 0 ? text.size() - at : end - at + 1);
        }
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
        int parent = current;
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
    }
};

// --- The program's document, written from that tree ---

class Writer
{
public:
    Writer(const QVector<Block>& blocks, const QStringList& addresses)
        : blocks(blocks)
        , addresses(addresses)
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
            if (top.next >= container.children.size()) {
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

    static const char* headingTag(int level)
    {
        static const char* const tags[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"};
        return tags[level];
    }

    void writeRun(const Run& run)
    {
        if (run.lineBreak) {
            out += QLatin1String("<br>");
            return;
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
        out += run.text.toHtmlEscaped();
        if (run.format & Underline)
            out += QLatin1String("</u>");
        if (run.format & Italic)
            out += QLatin1String("</i>");
        if (run.format & Bold)
            out += QLatin1String("</b>");
        if (link)
            out += QLatin1String("</a>");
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
        const QLatin1String tag(headingTag(p.level));
        out += QLatin1Char('<') + tag + QLatin1Char('>');
        for (const Run& run : p.runs)
            writeRun(run);
        out += QLatin1String("</") + tag + QLatin1Char('>');
    }

    void writePlain(const QString& text)
    {
        const QString simplified = text.simplified();
        if (!simplified.isEmpty())
            out += QLatin1String("<p>") + simplified.toHtmlEscaped() + QLatin1String("</p>");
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
                for (int row : block.children)
                    writePlain(textOfRow(row));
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
            out += block.level ? QLatin1String("<th>") : QLatin1String("<td>");
            return true;
        case Kind::List:
            if (block.children.isEmpty())
                return false;
            if (listDepth + 1 > MaxNotesListDepth) {
                for (int item : block.children)
                    writePlain(textOf(item));
                return false;
            }
            ++listDepth;
            out += block.level ? QLatin1String("<ol>") : QLatin1String("<ul>");
            return true;
        case Kind::Item:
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

} // namespace

QString releaseNotesHtml(const QString& notes)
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
    htmlDocPtr document = htmlReadMemory(bytes.constData(), bytes.size(), nullptr, "UTF-8", options);
    if (!document)
        return QString();
    Reader reader;
    reader.read(document->children);
    xmlFreeDoc(document);
    return Writer(reader.blocks, reader.addresses).write();
}
