#include "releasenotes.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace {

// --- The pieces of the source as libxml2 read them ---
//
// Beside the tree, the SAX callbacks behind it tell where in the source each thing libxml2 read
// stands: a tag (the element it made or closed), a comment, a processing instruction, a document
// type, text. What it read without a callback lies between them: a tag it skipped (an end tag
// that closes nothing, a second <body>), a comment never closed, markup it left as text that no
// '>' of its own ends. Each is a piece, decided on its own (notesAreMarkup): markup, or a word of
// the notes, shown as written where it stands.

enum class MarkKind : quint8 { StartTag, EndTag, Comment, Instruction, Doctype, Unread };

struct SourceMark {
    MarkKind kind = MarkKind::StartTag;
    int from = 0;            // its '<'
    int to = 0;              // one past its '>', or the end of the notes when it has none
    int nameEnd = 0;         // a tag's: one past its name
    QByteArray name;         // a tag's element, in lower case
    bool read = true;        // a tag libxml2 made or closed an element with (not one it skipped)
    bool terminated = true;  // its '>' is written
    bool alone = false;      // a tag of a name alone: nothing but white space before its '>'
    bool valued = false;     // a start tag with an attribute given a value
    bool word = false;       // a comment or instruction that holds a letter or digit, a named document type
    bool beforeText = false; // no letter or digit of text before it
    int shownTo = -1;        // where the piece shown as written ends, when past `to`
    bool closed = false;     // a start tag whose element its own end tag closed
    bool runOn = false;      // a comment libxml2 ran on from an empty comment, no later reading ended
    bool markup = false;     // the reading takes it for markup (decided on all the marks)
};

// What the reading knows of a node of libxml2's tree, in its application data: the tag that made
// an element and the one that closed it, or the piece a placeholder stands for (a processing
// instruction node the reading adds where libxml2 left nothing in the tree).
struct NodeInfo {
    int start = -1; // the element's start tag, or the placeholder's piece
    int end = -1;   // the element's own end tag
};

struct NotesPieces {
    QByteArray bytes; // the notes as libxml2 read them
    QVector<SourceMark> marks;
    std::deque<NodeInfo> nodes; // the nodes' application data points here

    static const NodeInfo* infoOf(const xmlNode* node)
    {
        return static_cast<const NodeInfo*>(node->_private);
    }

    // A piece the decision took for a word, or null.
    const SourceMark* word(int index) const
    {
        return index >= 0 && index < marks.size() && !marks.at(index).markup ? &marks.at(index) : nullptr;
    }

    QString textOf(const SourceMark& mark) const
    {
        const int to = qMax(mark.to, mark.shownTo);
        return QString::fromUtf8(bytes.constData() + mark.from, to - mark.from);
    }
};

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
    int pendingBreaks = 0;     // Para: the writer's line breaks, written before the next text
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
        // a list's choices (select) show. One of these hides what it holds only where its own end
        // tag closes it: the text libxml2 nests into one left open (<title>, <script>, <template>
        // ...) up to the end of the notes shows.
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
// thousand elements deep: no recursion). Where the notes' markup gives no line structure, the
// writer's line breaks stand (`linesStand`). A piece of the source the decision took for a word
// is text where it stands: a tag's element then holds its content as a span does.
class Reader
{
public:
    Reader(const NotesPieces& pieces, bool linesStand)
        : pieces(pieces)
        , linesStand(linesStand)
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

    const NotesPieces& pieces;
    const bool linesStand;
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

    // Whether text here goes on in the paragraph before it, in the item or cell made for content
    // written right in a list, row or table (without adding any block).
    bool goesOnInStrayContent()
    {
        if (para < 0 || !onSpine(para) || blocks[para].level != level())
            return false;
        int at = blocks[para].parent;
        while (blocks[at].implicit && (blocks[at].kind == Kind::Item || blocks[at].kind == Kind::Cell
                                       || blocks[at].kind == Kind::Row))
            at = blocks[at].parent;
        return at != blocks[para].parent && at == latest(current);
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
        // White space between rows, cells or items shows nothing; between two runs of text that
        // stand right in a list or table (which go on in one item or cell made for them) it is the
        // space between their words.
        if (blank && (where == Kind::Table || where == Kind::Row || where == Kind::List) && !goesOnInStrayContent())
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
        // a paragraph or line. Where the writer's line breaks stand, each one is kept until text
        // follows it in the paragraph (none is shown before its first text or after its last).
        QString collapsed;
        collapsed.reserve(text.size() + 1);
        bool space = p.pendingSpace;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (linesStand && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
                if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                if (!collapsed.isEmpty())
                    addRun(p, collapsed);
                collapsed.clear();
                ++p.pendingBreaks;
                space = false;
                continue;
            }
            if (isHtmlSpace(c)) {
                space = true;
                continue;
            }
            if (p.pendingBreaks > 0) {
                if (!collapsed.isEmpty())
                    addRun(p, collapsed);
                collapsed.clear();
                for (int k = p.runs.isEmpty() ? 0 : p.pendingBreaks; k > 0; --k)
                    p.runs.append(Run {QString(), 0, -1, true});
                p.pendingBreaks = 0;
                space = false;
            }
            const bool lineStarted = !p.runs.isEmpty() && !p.runs.last().lineBreak;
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
        const NodeInfo* info = NotesPieces::infoOf(node);
        if (node->type == XML_PI_NODE) {
            // A placeholder shows its piece when that is a word; libxml2's own instructions are
            // read through their placeholders.
            if (const SourceMark* word = info ? pieces.word(info->start) : nullptr)
                addText(pieces.textOf(*word));
            return false;
        }
        if (node->type != XML_ELEMENT_NODE)
            return false; // comments, the document type
        frames.append(Frame());
        Frame& frame = frames.last();
        if (const SourceMark* word = info ? pieces.word(info->start) : nullptr) {
            addText(pieces.textOf(*word));
            return true;
        }
        const Role role = roleOf(reinterpret_cast<const char*>(node->name));
        // The document, its body and a paragraph libxml2 makes itself around text written outside
        // any (which the next start tag may end: a key's name the decision took for a word, "Press
        // (<Title>)") are no blocks of the writer's: a piece shown before or after them, where the
        // tree holds no element, goes on with their text.
        if (role == Role::Block && !(info && info->start >= 0)
            && (xmlStrEqual(node->name, BAD_CAST "p") || xmlStrEqual(node->name, BAD_CAST "body")
                || xmlStrEqual(node->name, BAD_CAST "html")))
            return true;
        switch (role) {
        case Role::Dropped:
            return !(info && info->end >= 0); // left open, what it holds shows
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

    // Whether libxml2 ended the element, without an end tag of its own, for the element after it
    // only, whose tag the decision took for a word (a key's name HTML calls a block, "<p>Keys:<br>
    // <Menu>"): that word goes on in the element's paragraph, as it stands in the source.
    bool endedByWord(const xmlNode* node, const NodeInfo* info) const
    {
        if ((info && info->end >= 0) || !node->next || node->next->type != XML_ELEMENT_NODE)
            return false;
        const NodeInfo* next = NotesPieces::infoOf(node->next);
        return next && pieces.word(next->start);
    }

    void leave(xmlNode* node)
    {
        if (node->type != XML_ELEMENT_NODE)
            return;
        const NodeInfo* info = NotesPieces::infoOf(node);
        if (const SourceMark* word = info ? pieces.word(info->end) : nullptr)
            addText(pieces.textOf(*word));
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
        if (frame.block && !endedByWord(node, info))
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

// --- The source as libxml2 read it ---

bool isAsciiLetterByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A byte of a letter or digit: an ASCII one, or any byte of a character past ASCII.
bool isWordByte(char c)
{
    return isAsciiLetterByte(c) || (c >= '0' && c <= '9') || (uchar(c) & 0x80);
}

bool hasWordByte(const char* text, int length)
{
    return std::any_of(text, text + length, isWordByte);
}

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A byte of an element's name as libxml2 reads one.
bool isNameByte(char c)
{
    return isAsciiLetterByte(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}

// html, head or body: a part's frame, not an element of its own.
bool isFrameName(const xmlChar* name)
{
    return xmlStrEqual(name, BAD_CAST "body") || xmlStrEqual(name, BAD_CAST "html") || xmlStrEqual(name, BAD_CAST "head");
}

// How far an end tag reaches, as libxml2 ranks elements (its own table, which it does not export):
// it closes no element of a higher rank on its way to its own ("</b>" stops at a <div>, "</td>"
// at a <tr>).
int endPriority(const xmlChar* name)
{
    static const struct {
        const char* name;
        int rank;
    } ranks[] = {{"div", 150},   {"td", 160},    {"th", 160},    {"tr", 170},   {"thead", 180}, {"tbody", 180},
                 {"tfoot", 180}, {"table", 190}, {"head", 200}, {"body", 200}, {"html", 220}};
    for (const auto& rank : ranks) {
        if (name[0] == rank.name[0] && xmlStrEqual(name, reinterpret_cast<const xmlChar*>(rank.name)))
            return rank.rank;
    }
    return 100;
}

// Whether libxml2 ends an open element of `open` where a start tag of `start` comes ("<li>" an
// item, "<p>" a paragraph, "<tr>" a cell). It tells for two names (htmlAutoCloseTag); for one name
// with itself it is asked once, on a document of two such tags.
bool startCloses(const xmlChar* start, const xmlChar* open)
{
    if (!htmlTagLookup(start) || !htmlTagLookup(open))
        return false; // libxml2 ends no element it does not know, for none
    if (!xmlStrEqual(start, open)) {
        xmlNodePtr probe = xmlNewNode(nullptr, start);
        const bool closes = probe && htmlAutoCloseTag(nullptr, open, probe) == 1;
        xmlFreeNode(probe);
        return closes;
    }
    static QHash<QByteArray, bool> itself;
    const QByteArray name(reinterpret_cast<const char*>(start));
    const auto known = itself.constFind(name);
    if (known != itself.cend())
        return *known;
    const QByteArray two = "<body><" + name + ">x<" + name + ">y";
    bool closes = false;
    if (htmlDocPtr document = htmlReadMemory(two.constData(), two.size(), nullptr, "UTF-8",
                                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                                 | HTML_PARSE_NONET)) {
        // Ended: the second element stands beside the first, not in it.
        int beside = 0;
        const xmlNode* root = xmlDocGetRootElement(document);
        for (const xmlNode* body = root ? root->children : nullptr; body; body = body->next) {
            for (const xmlNode* child = body->children; child; child = child->next)
                beside += child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, start);
        }
        closes = beside == 2;
        xmlFreeDoc(document);
    }
    itself.insert(name, closes);
    return closes;
}

// The elements a later part of the notes is read in (the tree of the parts before it), outermost
// first, none of which libxml2 knows is open as it reads the part alone: an end tag of the part
// may close one of them, and a start tag end the innermost ones, as in one reading of the whole
// notes (a "</p>" ends the paragraph the part began in, an "<li>" the item).
class EnclosingElements
{
public:
    int size() const
    {
        return elements.size();
    }

    xmlNodePtr node(int index) const
    {
        return elements.at(index).node;
    }

    const xmlChar* name(int index) const
    {
        return elements.at(index).node->name;
    }

    // The element a part was cut in, and those it stands in down to the part's root, outermost
    // first (html, head and body are the part's own frame).
    void enter(xmlNodePtr innermost)
    {
        QVector<xmlNodePtr> chain;
        for (xmlNodePtr node = innermost; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
            if (!isFrameName(node->name))
                chain.append(node);
        }
        for (int i = chain.size() - 1; i >= 0; --i) {
            const QByteArray name(reinterpret_cast<const char*>(chain.at(i)->name));
            const int priority = endPriority(chain.at(i)->name);
            elements.append(Element {chain.at(i), name, priority});
            byName[name].append(elements.size() - 1);
            if (priority > 100)
                ranked[priority].append(elements.size() - 1);
        }
    }

    // Ends the elements from `index` in.
    void leave(int index)
    {
        while (elements.size() > index) {
            const Element& last = elements.last();
            QVector<int>& named = byName[last.name];
            named.removeLast();
            if (named.isEmpty())
                byName.remove(last.name);
            if (last.priority > 100)
                ranked[last.priority].removeLast();
            elements.removeLast();
        }
    }

    // The innermost element named `name` that an end tag of that name reaches past those inside it
    // (it passes none of a higher rank), or -1.
    int reachedBy(const QByteArray& name) const
    {
        const auto named = byName.constFind(name);
        if (named == byName.cend())
            return -1;
        const int at = named->last();
        const int priority = endPriority(reinterpret_cast<const xmlChar*>(name.constData()));
        for (auto rank = ranked.cbegin(); rank != ranked.cend(); ++rank) {
            if (rank.key() > priority && !rank->isEmpty() && rank->last() > at)
                return -1;
        }
        return at;
    }

private:
    struct Element {
        xmlNodePtr node;
        QByteArray name;
        int priority;
    };
    QVector<Element> elements;
    QHash<QByteArray, QVector<int>> byName; // each name's elements, innermost last
    QMap<int, QVector<int>> ranked;         // the elements of each rank past the default, innermost last
};

struct SourceReading {
    SourceReading(const htmlSAXHandler& sax, NotesPieces& pieces)
        : characters(sax.characters)
        , whitespace(sax.ignorableWhitespace)
        , cdata(sax.cdataBlock)
        , startElement(sax.startElement)
        , endElement(sax.endElement)
        , comment(sax.comment)
        , instruction(sax.processingInstruction)
        , doctype(sax.internalSubset)
        , pieces(pieces)
        , bytes(pieces.bytes)
        , marks(pieces.marks)
    {
    }

    charactersSAXFunc characters;
    ignorableWhitespaceSAXFunc whitespace;
    cdataBlockSAXFunc cdata;
    startElementSAXFunc startElement;
    endElementSAXFunc endElement;
    commentSAXFunc comment;
    processingInstructionSAXFunc instruction;
    internalSubsetSAXFunc doctype;

    NotesPieces& pieces;
    const QByteArray& bytes;
    QVector<SourceMark>& marks;
    htmlParserCtxtPtr context = nullptr; // while libxml2 reads
    xmlDocPtr document = nullptr;        // once it has read
    // Where the part of the notes libxml2 reads now begins (see MaxNotesNesting).
    int origin = 0;
    // The part was cut where libxml2 would nest deeper than MaxNotesNesting: what follows `resumeAt`
    // is read as the next part, in `deepest`, the element the tree stood in.
    bool cut = false;
    int resumeAt = -1;
    xmlNodePtr deepest = nullptr;
    EnclosingElements enclosing;    // the elements the part is read in
    xmlNodePtr closing = nullptr;   // one of them the end of the notes closes, after the last part
    int pos = 0; // where what libxml2 has read ends
    // What libxml2's reading costs, as far as it grows faster than the notes (see readingWork).
    qint64 work = 0;
    bool textSeen = false; // text with a letter or digit read
    bool decoded = false;  // a character reference decoded
    // The '>' that ends a tag-like run from `closeFrom` before `closeLimit` (-1: none), as found
    // last: libxml2 may end many elements at one place, each looked for from the same byte.
    int closeFrom = -1;
    int closeLimit = -1;
    int closeAt = -1;
    // Markup left as text (below).
    const xmlChar* held = nullptr; // a '<' not handed on yet, at its place in the source
    int heldAt = -1;               // its offset
    bool dropping = false;         // within markup left as text, until the source's next '>'
    int droppedFrom = -1;          // its '<'
    bool droppedWord = false;      // a letter or digit dropped since, that no '>' of its own ended yet
    // Empty comments (below): where the notes were given to libxml2 as an instruction in their
    // place (sorted), the ones of those it read so, and the comments it ran on from one.
    const QVector<int>* emptied = nullptr;
    QVector<int> emptiedRead;
    QVector<int> emptyRunOn;
    QVector<int> emptyNeverClosed; // where libxml2 read an empty comment on to the end of the notes
};

int emptyCommentAt(const QByteArray& bytes, int at);

int skipSpace(const QByteArray& bytes, int at, int limit)
{
    while (at < limit && isSpaceByte(bytes.at(at)))
        ++at;
    return at;
}

// Gives the node the reading's data on it (its application data), made when it has none.
NodeInfo* infoFor(NotesPieces& pieces, xmlNodePtr node)
{
    if (!node->_private) {
        pieces.nodes.push_back(NodeInfo());
        node->_private = &pieces.nodes.back();
    }
    return static_cast<NodeInfo*>(node->_private);
}

// Where the tree stands in the source: the element libxml2 adds to, or the document.
xmlNodePtr treeEnd(const SourceReading& s)
{
    if (s.closing)
        return s.closing;
    if (s.context)
        return s.context->node ? s.context->node : reinterpret_cast<xmlNodePtr>(s.context->myDoc);
    return reinterpret_cast<xmlNodePtr>(s.document);
}

// A piece that libxml2 leaves nothing of in its tree is marked there, where the tree stands, by a
// processing instruction node of the reading's own: the document shows the piece in its place
// when the decision takes it for a word.
void addPlaceholder(SourceReading& s, int mark)
{
    xmlNodePtr parent = treeEnd(s);
    if (!parent)
        return;
    xmlNodePtr node = xmlNewDocPI(parent->doc ? parent->doc : reinterpret_cast<xmlDocPtr>(parent),
                                  reinterpret_cast<const xmlChar*>("plexa-piece"), nullptr);
    if (!node)
        return;
    infoFor(s.pieces, node)->start = mark;
    if (!xmlAddChild(parent, node)) {
        xmlFreeNode(node);
        return;
    }
    // Before the document's first element libxml2 skips the white space after the piece: shown,
    // the piece keeps it (a line break after a document type named at the start).
    if (parent->type != XML_ELEMENT_NODE) {
        SourceMark& m = s.marks[mark];
        m.shownTo = skipSpace(s.bytes, m.to, s.bytes.size());
    }
}

int addMark(SourceReading& s, const SourceMark& mark)
{
    s.marks.append(mark);
    return s.marks.size() - 1;
}

// A piece of the source libxml2 read without showing it nor taking it for markup: a comment never
// closed, markup left as text that no '>' of its own ends. It is a word of the notes.
void addUnread(SourceReading& s, int from, int to)
{
    SourceMark mark;
    mark.kind = MarkKind::Unread;
    mark.from = from;
    mark.to = to;
    mark.beforeText = !s.textSeen;
    addPlaceholder(s, addMark(s, mark));
}

SourceReading* readingOf(void* context)
{
    return static_cast<SourceReading*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

// Where libxml2 stands in the source, -1 when it cannot tell.
int offsetIn(void* context)
{
    auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
    const SourceReading* reading = readingOf(context);
    if (!ctxt->input || !ctxt->input->cur || !ctxt->input->base)
        return -1;
    const qint64 at = reading->origin + qint64(ctxt->input->consumed) + (ctxt->input->cur - ctxt->input->base);
    return at < 0 || at > reading->bytes.size() ? -1 : int(at);
}

// The '>' after the '<' at `from` and before `limit`, -1 when there is none.
int closeBefore(SourceReading& s, int from, int limit)
{
    if (s.closeFrom != from || s.closeLimit != limit) {
        s.closeFrom = from;
        s.closeLimit = limit;
        s.closeAt = -1;
        for (int i = from + 1; i < limit; ++i) {
            if (s.bytes.at(i) == '>') {
                s.closeAt = i;
                break;
            }
        }
    }
    return s.closeAt;
}

// Whether a tag of `name` begins at `at` ("<name" or "</name", any letter case).
bool tagNamedAt(const QByteArray& bytes, int at, const xmlChar* name, bool end)
{
    const int size = bytes.size();
    int i = at + 1 + (end ? 1 : 0);
    if (bytes.at(at) != '<' || i > size || (end && bytes.at(at + 1) != '/'))
        return false;
    for (const xmlChar* n = name; *n; ++n, ++i) {
        if (i >= size || QChar::toLower(uint(uchar(bytes.at(i)))) != uint(*n))
            return false;
    }
    return i >= size || !isNameByte(bytes.at(i));
}

// A tag written from `from` to `to`, read as the source holds it.
SourceMark tagMark(const QByteArray& bytes, int from, int to, bool terminated, bool read)
{
    SourceMark mark;
    const bool end = bytes.at(from + 1) == '/';
    mark.kind = end ? MarkKind::EndTag : MarkKind::StartTag;
    mark.from = from;
    mark.to = to;
    mark.read = read;
    mark.terminated = terminated;
    int i = from + (end ? 2 : 1);
    while (i < to && isNameByte(bytes.at(i)))
        mark.name += char(QChar::toLower(uint(uchar(bytes.at(i++)))));
    mark.nameEnd = i;
    const int last = terminated ? to - 1 : to; // its '>'
    int rest = skipSpace(bytes, i, last);
    if (rest < last && bytes.at(rest) == '/' && !end)
        rest = skipSpace(bytes, rest + 1, last);
    mark.alone = terminated && rest == last;
    mark.valued = !end && !mark.alone && std::memchr(bytes.constData() + i, '=', size_t(last - i));
    return mark;
}

// --- Tags crowded with attributes ---
//
// libxml2 looks for each attribute of a start tag among the ones before it, and adds each to the
// element's list at its end: one tag of 16,000 attribute names held the window a second. The view
// uses no attribute but a link's address and whether a tag gives one a value (notesAreMarkup), so
// past the first MaxTagAttributes of a tag, every attribute but the first address and the first
// one given a value is made white space before libxml2 reads the notes: the tag keeps its place
// and length (the pieces are marked where the source has them, and shown from the source), only
// libxml2 reads fewer attributes. The source is scanned as libxml2 reads it (its attribute names,
// quoted and bare values, stray characters up to the next blank, the text of scripts and style
// sheets, comments), so that nothing it reads as text is touched.

// Attributes of one start tag that libxml2 is given: a tag of real notes holds a handful.
constexpr int MaxTagAttributes = 256;

// White space as libxml2 skips it within a tag.
bool isTagBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A byte of a name as libxml2 reads an element's or attribute's name (letters first).
bool isHtmlNameByte(char c)
{
    return isAsciiLetterByte(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}

// Whether the `size` bytes at `d` hold `text` at `at`, in any letter case.
bool startsWithAnyCase(const char* d, int size, int at, const char* text)
{
    const int length = int(std::strlen(text));
    return at + length <= size && qstrnicmp(d + at, text, uint(length)) == 0;
}

// The attributes of the start tag whose name ends at `at`, in the `size` bytes at `d`: returns
// where the tag ends (past its '>' or "/>", or the end of the notes), and adds to `quieted` those
// past the bound.
int quietAttributes(const char* d, int size, int at, bool* selfClosed, QVector<QPair<int, int>>* quieted)
{
    int count = 0;
    bool addressKept = false;
    bool valueKept = false;
    *selfClosed = false;
    for (;;) {
        while (at < size && isTagBlank(d[at]))
            ++at;
        if (at >= size)
            return size;
        if (d[at] == '>')
            return at + 1;
        if (d[at] == '/' && at + 1 < size && d[at + 1] == '>') {
            *selfClosed = true;
            return at + 2;
        }
        const int from = at;
        if (!isAsciiLetterByte(d[at]) && d[at] != '_' && d[at] != ':' && d[at] != '.') {
            // What begins no name is passed over up to the next blank or the tag's end.
            while (at < size && !isTagBlank(d[at]) && d[at] != '>' && !(d[at] == '/' && at + 1 < size && d[at + 1] == '>'))
                ++at;
            continue;
        }
        while (at < size && isHtmlNameByte(d[at]))
            ++at;
        const bool address = at - from == 4 && qstrnicmp(d + from, "href", 4) == 0;
        bool valued = false;
        int next = at;
        while (next < size && isTagBlank(d[next]))
            ++next;
        if (next < size && d[next] == '=') {
            valued = true;
            at = next + 1;
            while (at < size && isTagBlank(d[at]))
                ++at;
            if (at < size && (d[at] == '"' || d[at] == '\'')) {
                const void* close = std::memchr(d + at + 1, d[at], size_t(size - at - 1));
                at = close ? int(static_cast<const char*>(close) - d) + 1 : size;
            } else {
                while (at < size && !isTagBlank(d[at]) && d[at] != '>')
                    ++at;
            }
        }
        ++count;
        const bool keep = count <= MaxTagAttributes || (address && !addressKept) || (valued && !valueKept);
        addressKept = addressKept || address;
        valueKept = valueKept || valued;
        if (!keep)
            quieted->append({from, at});
    }
}

// The notes as libxml2 is given them: every start tag holding at most MaxTagAttributes attributes
// (and the first address and value past them), of the same length as `bytes`.
void quietCrowdedTags(QByteArray& bytes)
{
    const char* d = bytes.constData();
    const int size = bytes.size();
    auto after = [&](char c, int from) {
        const void* found = from < size ? std::memchr(d + from, c, size_t(size - from)) : nullptr;
        return found ? int(static_cast<const char*>(found) - d) : size;
    };
    QVector<QPair<int, int>> quieted;
    for (int at = after('<', 0); at < size; at = after('<', at)) {
        const char next = at + 1 < size ? d[at + 1] : 0;
        const char third = at + 2 < size ? d[at + 2] : 0;
        if (next == '!' && third == '-' && startsWithAnyCase(d, size, at, "<!--")) {
            // A comment ends at "-->" or "--!>" after its opening, or runs on to the end.
            int end = size;
            for (int i = at + 4; i + 2 < size && end == size; ++i) {
                if (d[i] == '-' && d[i + 1] == '-' && (d[i + 2] == '>' || (d[i + 2] == '!' && i + 3 < size && d[i + 3] == '>')))
                    end = i;
            }
            at = end == size ? size : after('>', end) + 1;
            continue;
        }
        if ((next == '!' && startsWithAnyCase(d, size, at, "<!doctype"))
            || (next == '?' && (isAsciiLetterByte(third) || third == '_' || third == ':'))
            || (next == '/' && isAsciiLetterByte(third))) {
            // A document type, an instruction or an end tag: libxml2 reads no attribute in it.
            at = qMin(size, after('>', at + 2) + 1);
            continue;
        }
        if (!isAsciiLetterByte(next)) {
            ++at; // text
            continue;
        }
        int name = at + 1;
        while (name < size && isHtmlNameByte(d[name]))
            ++name;
        const char* raw = nullptr;
        if (name - at == 7 && startsWithAnyCase(d, size, at, "<script"))
            raw = "</script";
        else if (name - at == 6 && startsWithAnyCase(d, size, at, "<style"))
            raw = "</style";
        bool selfClosed = false;
        at = quietAttributes(d, size, name, &selfClosed, &quieted);
        if (!raw || selfClosed)
            continue;
        // A script's or style sheet's text, in which libxml2 reads no tag, goes on up to its own
        // end tag.
        const int length = int(std::strlen(raw));
        at = after('<', at);
        while (at < size && !(startsWithAnyCase(d, size, at, raw) && (at + length >= size || !isHtmlNameByte(d[at + length]))))
            at = after('<', at + 1);
    }
    for (const auto& range : qAsConst(quieted))
        std::fill(bytes.begin() + range.first, bytes.begin() + range.second, ' ');
}

// --- What a reading costs ---
//
// libxml2 reads most of the notes in time linear in them, but for two things whose cost grows with
// the square of the notes: each tag it skips (an end tag that closes nothing, a second <body>) is
// looked for among all the elements open, and each attribute of a tag among the ones before it (and
// again as it is added to the element). An end tag of an element open below one it may not close
// ("</i>" under <div><b><b>...) is looked for a second time, each element's priority among a dozen
// names of libxml2's own: 64 KiB of "<i><div>", "<b>" and then "</i>" took 2.5 s under
// XML_PARSE_HUGE. So the notes are given to libxml2 in parts, none of which nests deeper than
// MaxNotesNesting: where an element would stand deeper, the part ends before its tag and the rest
// of the notes is read as the next part, in the element the tree stood in (graft), so that no text
// is lost and every skipped tag is looked for among at most that many elements. Notes real servers
// write nest a few dozen deep and are read in one part. A reading's work is counted in comparisons
// (about 2 ns each, release build), with each byte read as ByteWork: the readings past the first
// are held to MaxRereadingWork in all.
constexpr qint64 ByteWork = 16;
// A skipped tag's look among the elements open, by name and then by priority.
constexpr qint64 OpenElementWork = 15;
constexpr qint64 MaxRereadingWork = 24 * 1000 * 1000;

// How many attributes a tag's text holds: the words after its name.
qint64 attributesIn(const QByteArray& b, const SourceMark& m)
{
    qint64 count = 0;
    bool space = false;
    for (int i = m.nameEnd; i < m.to; ++i) {
        const bool isSpace = isSpaceByte(b.at(i));
        count += space && !isSpace && b.at(i) != '>' && b.at(i) != '/';
        space = isSpace;
    }
    return count;
}

// What libxml2 spent on a tag it skipped: a look among the elements open, and its attributes.
qint64 skippedTagWork(const SourceReading& s, const SourceMark& m)
{
    const qint64 attributes = attributesIn(s.bytes, m);
    return (s.context ? qMax(0, s.context->nameNr) : 0) * OpenElementWork + attributes * attributes;
}

// Closes the enclosing element at `index`, and those inside it, with the end tag `mark`: the notes
// go on after the tag in the element's parent.
void closeEnclosing(SourceReading& s, SourceMark& mark, int index)
{
    mark.read = true;
    const int at = addMark(s, mark);
    xmlNodePtr element = s.enclosing.node(index);
    NodeInfo* info = infoFor(s.pieces, element);
    info->end = at;
    if (info->start >= 0)
        s.marks[info->start].closed = true;
    s.pos = mark.to;
    s.deepest = element->parent;
    s.enclosing.leave(index);
}

// Whether an end tag libxml2 passed over, reading a later part of the notes alone, closes one of
// the elements the part is read in, as one reading of the notes would (libxml2 looks for it among
// the elements open, innermost first, and passes none of a higher rank): then the part ends after
// it, and the notes go on in the parent of the element it closed ("<p>Fixed <b>audio</b></p>Faster
// boot" ends the paragraph however deep it stands).
bool closesEnclosing(SourceReading& s, SourceMark& mark)
{
    if (!s.context || s.enclosing.size() == 0 || mark.kind != MarkKind::EndTag)
        return false;
    const int closed = s.enclosing.reachedBy(mark.name);
    if (closed < 0)
        return false;
    // Nor when it is an element of the part's own (libxml2 found it, and closed nothing past one of
    // a higher rank), or passes one of a higher rank.
    const xmlChar* name = reinterpret_cast<const xmlChar*>(mark.name.constData());
    const int priority = endPriority(name);
    for (xmlNodePtr node = treeEnd(s); node && node->type == XML_ELEMENT_NODE; node = node->parent) {
        if (xmlStrEqual(node->name, name) || (!isFrameName(node->name) && endPriority(node->name) > priority))
            return false;
    }
    closeEnclosing(s, mark, closed);
    // End tags right after it that close more of them are taken at once (as notes nested deep end,
    // "</td></tr></table>" over and over), with the white space between them, which stands in the
    // element each is closed in: the notes go on after the last.
    const QByteArray& b = s.bytes;
    for (;;) {
        int next = s.pos;
        while (next < b.size() && isTagBlank(b.at(next)))
            ++next;
        if (next + 2 >= b.size() || b.at(next) != '<' || b.at(next + 1) != '/' || !isAsciiLetterByte(b.at(next + 2)))
            break;
        const int close = b.indexOf('>', next);
        SourceMark end = tagMark(b, next, close >= 0 ? close + 1 : b.size(), close >= 0, true);
        end.beforeText = !s.textSeen;
        const int reached = s.enclosing.reachedBy(end.name);
        if (reached < 0)
            break;
        if (next > s.pos) {
            xmlNodePtr blank = xmlNewDocTextLen(s.deepest->doc, reinterpret_cast<const xmlChar*>(b.constData() + s.pos),
                                                next - s.pos);
            if (blank && !xmlAddChild(s.deepest, blank))
                xmlFreeNode(blank);
        }
        closeEnclosing(s, end, reached);
    }
    s.cut = true;
    s.resumeAt = s.pos;
    xmlStopParser(s.context);
    return true;
}

// Whether a start tag at `from`, of an element libxml2 opens at the root of a later part of the
// notes, ends the innermost elements the part is read in, as one reading would: then the part ends
// before it, and the notes go on from it in the parent of the outermost element it ended.
bool endsEnclosing(SourceReading& s, const xmlChar* name, int from)
{
    if (!s.context || s.enclosing.size() == 0 || isFrameName(name))
        return false;
    for (xmlNodePtr node = s.context->node; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
        if (!isFrameName(node->name))
            return false; // within an element of the part's own
    }
    int kept = s.enclosing.size();
    while (kept > 0 && startCloses(name, s.enclosing.name(kept - 1)))
        --kept;
    if (kept == s.enclosing.size())
        return false;
    s.pos = from;
    s.cut = true;
    s.resumeAt = from;
    s.deepest = s.enclosing.node(kept)->parent;
    s.enclosing.leave(kept);
    xmlStopParser(s.context);
    return true;
}

// What libxml2 read from where it stood last up to `to` without a callback: tags it skipped, and
// what else holds a letter or digit (a comment never closed), are pieces of their own.
void skipped(SourceReading& s, int to)
{
    const QByteArray& b = s.bytes;
    int unread = -1; // where a run of other bytes began
    bool word = false;
    auto endUnread = [&](int at) {
        if (unread >= 0 && word)
            addUnread(s, unread, at);
        unread = -1;
        word = false;
    };
    for (int i = s.pos; i < to;) {
        const bool tag = b.at(i) == '<' && i + 1 < to
            && (isAsciiLetterByte(b.at(i + 1)) || (b.at(i + 1) == '/' && i + 2 < to && isAsciiLetterByte(b.at(i + 2))));
        if (!tag) {
            // A comment libxml2 read without a callback is one no "-->" ends: from an empty comment,
            // what follows is hidden (the notes are read again). Until a reading gives the empty
            // comment as one, the rest of the notes is a piece of its own, its words shown as
            // written in one run.
            if (b.at(i) == '<' && emptyCommentAt(b, i) > 0) {
                s.emptyNeverClosed.append(i);
                endUnread(i);
                if (hasWordByte(b.constData() + i, b.size() - i))
                    addUnread(s, i, b.size());
                s.pos = b.size();
                return;
            }
            if (unread < 0 && !isSpaceByte(b.at(i)))
                unread = i;
            word = word || isWordByte(b.at(i));
            ++i;
            continue;
        }
        endUnread(i);
        const int close = closeBefore(s, i, to);
        const int end = close >= 0 ? close + 1 : to;
        SourceMark mark = tagMark(b, i, end, close >= 0, false);
        mark.beforeText = !s.textSeen;
        s.work += skippedTagWork(s, mark);
        if (closesEnclosing(s, mark))
            return;
        addPlaceholder(s, addMark(s, mark));
        i = end;
    }
    endUnread(to);
    s.pos = qMax(s.pos, to);
}

// Looks for what libxml2 just read from where it stood last, before `limit`: past white space and
// the tags it skipped; true when `here(at)` holds at its place.
template <typename Here>
bool found(SourceReading& s, int limit, int* at, Here here)
{
    int i = s.pos;
    for (;;) {
        i = skipSpace(s.bytes, i, limit);
        skipped(s, i); // white space
        if (s.cut)
            return false;
        // What follows an empty comment libxml2 ran on to the end of the notes is a piece already.
        if (i >= limit || s.pos > i || s.bytes.at(i) != '<')
            return false;
        if (here(i)) {
            *at = i;
            return true;
        }
        const int close = closeBefore(s, i, limit);
        if (close < 0)
            return false;
        skipped(s, close + 1);
        if (s.cut)
            return false;
        i = close + 1;
    }
}

// Text libxml2 hands over, standing past it (or on the last character of a piece of a long text)
// or, for what a character reference decodes to, past the reference.
void readText(void* context, const xmlChar* text, int length)
{
    SourceReading& s = *readingOf(context);
    const int at = offsetIn(context);
    if (at < 0 || length <= 0)
        return;
    const QByteArray& b = s.bytes;
    // libxml2 hands a long text over in pieces of 1,000 bytes, standing on the first byte of each
    // piece's last character.
    int last = at + 1;
    while (last < b.size() && (uchar(b.at(last)) & 0xC0) == 0x80)
        ++last;
    for (const int end : {at, length >= 1000 ? last : at}) {
        const int start = end - length;
        if (start >= s.pos && end <= b.size() && std::memcmp(b.constData() + start, text, size_t(length)) == 0) {
            skipped(s, start);
            if (s.cut)
                return;
            s.textSeen = s.textSeen || hasWordByte(b.constData() + start, length);
            s.pos = end;
            return;
        }
    }
    // A '<' that begins no markup is handed over with libxml2 still on it; a reference to '<'
    // ("&lt;") is handed over past the reference, which lies between.
    if (length == 1 && text[0] == '<' && at >= s.pos && at < b.size() && b.at(at) == '<'
        && !std::memchr(b.constData() + s.pos, '&', size_t(at - s.pos))) {
        skipped(s, at);
        if (s.cut)
            return;
        s.pos = at + 1;
        return;
    }
    if (at <= s.pos)
        return; // a reference's name libxml2 did not know, handed over after its '&'
    int amp = at - 1;
    while (amp >= s.pos && b.at(amp) != '&')
        --amp;
    if (amp < s.pos) {
        s.pos = at;
        return;
    }
    skipped(s, amp);
    if (s.cut)
        return;
    // Decoded when written whole; a name libxml2 does not know comes back as written.
    s.decoded = s.decoded || b.at(at - 1) == ';' || (amp + 1 < at && b.at(amp + 1) == '#');
    s.textSeen = s.textSeen || hasWordByte(reinterpret_cast<const char*>(text), length);
    s.pos = at;
}

// A tag libxml2 made an element of, standing on its '>' (or the '/' of "/>", or the end of the
// notes when it has none). An element libxml2 implies (the html, body or p around text) has none.
int readStartTag(void* context, const xmlChar* name, const xmlChar** attributes)
{
    SourceReading& s = *readingOf(context);
    qint64 attributeCount = 0;
    while (attributes && attributes[2 * attributeCount])
        ++attributeCount;
    s.work += attributeCount * attributeCount;
    const int at = offsetIn(context);
    if (at < 0)
        return -1;
    const QByteArray& b = s.bytes;
    int close = -1;
    if (at < b.size() && b.at(at) == '>')
        close = at;
    else if (at + 1 < b.size() && b.at(at) == '/' && b.at(at + 1) == '>')
        close = at + 1;
    const int end = close >= 0 ? close + 1 : at;
    int from = 0;
    if (!found(s, close >= 0 ? close : at, &from, [&](int i) { return tagNamedAt(b, i, name, false); })
        || endsEnclosing(s, name, from))
        return -1;
    SourceMark mark = tagMark(b, from, end, close >= 0, true);
    mark.valued = false;
    for (int i = 0; attributes && attributes[i]; i += 2)
        mark.valued = mark.valued || attributes[i + 1];
    mark.beforeText = !s.textSeen;
    s.pos = mark.to;
    return addMark(s, mark);
}

// The end tag with which libxml2 ends an element, standing past its '>' (or at the end of the
// notes, which cut it); -1 when the element ends without one of its own.
int readEndTag(void* context, const xmlChar* name)
{
    SourceReading& s = *readingOf(context);
    const int at = offsetIn(context);
    const QByteArray& b = s.bytes;
    const bool terminated = at > 0 && b.at(at - 1) == '>';
    if (!terminated && at != b.size())
        return -1;
    int from = 0;
    if (!found(s, terminated ? at - 1 : at, &from, [&](int i) { return tagNamedAt(b, i, name, true); }))
        return -1;
    SourceMark mark = tagMark(b, from, at, terminated, true);
    mark.beforeText = !s.textSeen;
    s.pos = at;
    return addMark(s, mark);
}

// A comment, instruction or document type, libxml2 standing past it (or on its '>').
int readOther(void* context, MarkKind kind, const char* opening, bool word)
{
    SourceReading& s = *readingOf(context);
    const int at = offsetIn(context);
    if (at < 0 || at < s.pos)
        return -1;
    const QByteArray& b = s.bytes;
    const int length = int(std::strlen(opening));
    int from = 0;
    if (!found(s, at, &from, [&](int i) { return b.mid(i, length).compare(opening, Qt::CaseInsensitive) == 0; }))
        from = s.pos;
    if (s.cut)
        return -1;
    SourceMark mark;
    mark.kind = kind;
    mark.from = from;
    mark.to = at < b.size() && b.at(at) == '>' ? at + 1 : at;
    mark.word = word;
    mark.beforeText = !s.textSeen;
    s.pos = mark.to;
    return addMark(s, mark);
}

// --- Markup libxml2 leaves as text ---
//
// libxml2 2.9 hands markup it does not know to the tree as text: a declaration that is neither a
// comment nor a document type (a word processor's "<![if !supportLists]>" and "<![endif]>",
// "<![CDATA[...]]>", "<!anything>"), and what follows a "</" or "<?" that begins no end tag or
// processing instruction ("</3>", "<?>"). A browser takes each for a comment that ends at the
// source's next '>'. Decoded text cannot tell it from the same characters written as references
// ("&lt;!-- --&gt;" is text to show as written): it is recognised where libxml2 hands text over,
// beside its place in the source, and kept out of the tree there. Its words are markup where its
// own '>' ends it; where none does (a tag, a comment or the end of the notes comes first: "I </3
// this"), it is a piece of the notes that holds words, and shows as written.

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

// Markup left as text ends where a tag, comment or instruction comes.
void endDropping(SourceReading& s)
{
    if (s.dropping && s.droppedWord && s.droppedFrom >= 0)
        addUnread(s, s.droppedFrom, qMax(s.droppedFrom, s.pos));
    s.dropping = false;
    s.droppedWord = false;
    s.droppedFrom = -1;
}

// The offset in the source of a place in libxml2's input.
int offsetOf(htmlParserCtxtPtr ctxt, const xmlChar* at)
{
    return readingOf(ctxt)->origin + int(qint64(ctxt->input->consumed) + (at - ctxt->input->base));
}

void sourceCharacters(void* context, const xmlChar* text, int length)
{
    auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
    SourceReading* markup = readingOf(context);
    if (markup->cut)
        return;
    readText(context, text, length);
    if (markup->cut)
        return; // an end tag before the text closed what the part is read in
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
            markup->heldAt = offsetOf(ctxt, at);
            return;
        }
        markup->dropping = true;
        markup->droppedFrom = markup->heldAt;
    } else if (!markup->dropping) {
        if (declaration) {
            markup->held = at;
            markup->heldAt = offsetOf(ctxt, at);
            return;
        }
        // Text handed over as the source holds it, right after a "</" or "<?" libxml2 took in
        // alone.
        const xmlChar* from = at - std::min<std::ptrdiff_t>(at - base, length);
        markup->dropping = at - base >= length + 2 && from[-2] == '<' && (from[-1] == '/' || from[-1] == '?')
            && std::memcmp(from, text, size_t(length)) == 0;
        if (markup->dropping)
            markup->droppedFrom = offsetOf(ctxt, from - 2);
    }
    if (markup->dropping) {
        // A reference's character is handed over on its own, after the reference (which ends in
        // ';' or a digit): only a '>' the source holds as it stands ends the markup.
        const bool asInSource = at > base && at[-1] == text[length - 1];
        const auto* end = asInSource ? static_cast<const xmlChar*>(std::memchr(text, '>', size_t(length))) : nullptr;
        const int dropped = end ? int(end - text) : length;
        markup->droppedWord = markup->droppedWord || hasWordByte(reinterpret_cast<const char*>(text), dropped);
        if (!end)
            return;
        markup->dropping = false;
        markup->droppedWord = false;
        markup->droppedFrom = -1;
        length -= int(end + 1 - text);
        text = end + 1;
        if (length == 0)
            return;
    }
    // Before the document's first element the tree takes no text: a '<' handed over there ("<= 1.2
    // first", "<- Back") is a piece of its own, shown as written.
    if (!ctxt->node && length == 1 && text[0] == '<' && *at == '<') {
        const int from = offsetOf(ctxt, at);
        addUnread(*markup, from, from + 1);
        return;
    }
    markup->characters(context, text, length);
}

void sourceWhitespace(void* context, const xmlChar* text, int length)
{
    if (readingOf(context)->cut)
        return;
    readText(context, text, length);
    if (!readingOf(context)->cut && readingOf(context)->whitespace)
        readingOf(context)->whitespace(context, text, length);
}

// A script's or style sheet's text.
void sourceCdata(void* context, const xmlChar* text, int length)
{
    if (readingOf(context)->cut)
        return;
    readText(context, text, length);
    if (!readingOf(context)->cut && readingOf(context)->cdata)
        readingOf(context)->cdata(context, text, length);
}

// A tag, a comment or an instruction ends markup left as text: its '>' was the source's next.
// The elements libxml2 opens for a declaration's text before it (the body and a paragraph at the
// start) come while its '<' is held and change nothing.
void sourceStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
{
    auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
    SourceReading* reading = readingOf(context);
    if (reading->cut)
        return;
    endDropping(*reading);
    if (ctxt->nameNr > MaxNotesNesting) {
        // The element would stand deeper than libxml2 is let nest: this part ends before its tag,
        // and the notes go on from there in the element the tree stands in.
        reading->cut = true;
        reading->resumeAt = reading->pos;
        reading->deepest = ctxt->node;
        reading->enclosing.enter(ctxt->node);
        xmlStopParser(ctxt);
        return;
    }
    const int mark = readStartTag(context, name, attributes);
    if (reading->cut)
        return; // the part ends before the tag, or before an end tag ahead of it
    if (reading->startElement)
        reading->startElement(context, name, attributes);
    if (mark >= 0 && ctxt->node && xmlStrEqual(ctxt->node->name, name))
        infoFor(reading->pieces, ctxt->node)->start = mark;
}

// Whether what is left of the source after where libxml2 stood last begins with markup (white
// space first), not with text.
bool markupLeft(const SourceReading& s)
{
    const int at = skipSpace(s.bytes, s.pos, s.bytes.size());
    return at < s.bytes.size() && s.bytes.at(at) == '<';
}

// Whether what is left of the source after where libxml2 stood last (white space first) is an end
// tag the notes end in, which libxml2 may close an element still open with: a later close takes it.
// (Looked at in constant time: libxml2 closes every element still open there, thousands deep.)
bool endTagLeft(const SourceReading& s)
{
    const int at = skipSpace(s.bytes, s.pos, s.bytes.size());
    return at + 2 < s.bytes.size() && s.bytes.at(at) == '<' && s.bytes.at(at + 1) == '/'
        && isAsciiLetterByte(s.bytes.at(at + 2));
}

void sourceEndElement(void* context, const xmlChar* name)
{
    auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
    SourceReading* reading = readingOf(context);
    if (reading->cut)
        return;
    endDropping(*reading);
    const bool markupNext = markupLeft(*reading);
    const int mark = readEndTag(context, name);
    if (reading->cut)
        return;
    if (mark >= 0 && ctxt->node && xmlStrEqual(ctxt->node->name, name)) {
        NodeInfo* info = infoFor(reading->pieces, ctxt->node);
        info->end = mark;
        if (info->start >= 0)
            reading->marks[info->start].closed = true;
    } else if (mark < 0 && offsetIn(context) == reading->bytes.size() && markupNext && !endTagLeft(*reading)) {
        // The end of the notes closes what is open: what libxml2 read without a word to the tree
        // (a comment never closed) stands inside the innermost, where it was written. (Text left
        // is handed over next: an element its text closes, the head, ends while libxml2 holds it.)
        skipped(*reading, reading->bytes.size());
    }
    if (!reading->cut && reading->endElement)
        reading->endElement(context, name);
}

// --- Empty comments ---
//
// "<!-->" and "<!--->" are empty comments as HTML reads them; libxml2 2.9 runs each on to the next
// "-->", hiding every word between, or, where no "-->" follows, on to the end of the notes (with no
// callback). Where it read a comment from one, the notes are read again with the empty comment
// given to it as a processing instruction of the same length ("<?x->", "<?x-->", which it ends at
// once): the reading takes that for the empty comment, and what follows is read as the notes go
// on. A comment's "-->" may be the end of the next empty comment ("a <!--> b <!--> c"), which is
// given so at the same time.

constexpr char EmptyComment[] = "<!-->";
constexpr char EmptyCommentDashed[] = "<!--->";
constexpr char EmptyCommentRead[] = "<?x->";
constexpr char EmptyCommentDashedRead[] = "<?x-->";
// Readings of the notes with empty comments given so: real notes take two. The notes show as the
// last reading that read every empty comment given so as one (the first reads none): where the
// last still finds an empty comment run on, that one stays as libxml2 reads it. Readings past the
// first are made while their work stays within MaxRereadingWork (notes whose one reading is costly
// are read once).
constexpr int MaxNotesReadings = 4;

int emptyCommentAt(const QByteArray& bytes, int at)
{
    if (bytes.mid(at, int(sizeof(EmptyComment) - 1)) == EmptyComment)
        return int(sizeof(EmptyComment) - 1);
    if (bytes.mid(at, int(sizeof(EmptyCommentDashed) - 1)) == EmptyCommentDashed)
        return int(sizeof(EmptyCommentDashed) - 1);
    return 0;
}

void sourceComment(void* context, const xmlChar* value)
{
    SourceReading* reading = readingOf(context);
    if (reading->cut)
        return;
    endDropping(*reading);
    const char* text = reinterpret_cast<const char*>(value);
    const int mark = readOther(context, MarkKind::Comment, "<!--", text && hasWordByte(text, int(std::strlen(text))));
    if (reading->cut)
        return;
    const bool runOn = mark >= 0 && emptyCommentAt(reading->bytes, reading->marks.at(mark).from) > 0;
    if (runOn)
        reading->emptyRunOn.append(mark);
    if (reading->comment)
        reading->comment(context, value);
    // Where no later reading gives the empty comment as one, the words libxml2 ran on over show
    // in its place.
    if (runOn)
        addPlaceholder(*reading, mark);
}

void sourceInstruction(void* context, const xmlChar* target, const xmlChar* data)
{
    SourceReading* reading = readingOf(context);
    if (reading->cut)
        return;
    endDropping(*reading);
    const int mark = readOther(context, MarkKind::Instruction, "<?", true);
    if (reading->cut)
        return;
    if (mark >= 0 && reading->emptied
        && std::binary_search(reading->emptied->cbegin(), reading->emptied->cend(), reading->marks.at(mark).from)) {
        SourceMark& m = reading->marks[mark];
        m.kind = MarkKind::Comment;
        m.word = false;
        reading->emptiedRead.append(m.from);
        return;
    }
    if (reading->instruction)
        reading->instruction(context, target, data);
    if (mark >= 0)
        addPlaceholder(*reading, mark);
}

void sourceDoctype(void* context, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId)
{
    SourceReading* reading = readingOf(context);
    if (reading->cut)
        return;
    endDropping(*reading);
    const int mark = readOther(context, MarkKind::Doctype, "<!doctype", name && *name);
    if (reading->cut)
        return;
    if (reading->doctype)
        reading->doctype(context, name, externalId, systemId);
    if (mark >= 0)
        addPlaceholder(*reading, mark);
}

// libxml2 passes over an end tag of no element open with no callback but an error: in a later part
// of the notes it is looked at at once, as it may close an element the part is read in (else it
// would be looked at with what comes next, which may be the end of the notes, and libxml2 would read
// all of that for each part). The error is given here (not printed); libxml2 tells it in its last
// error.
void sourceError(void* context, const char*, ...)
{
    auto* ctxt = static_cast<htmlParserCtxtPtr>(context);
    const xmlError* error = &ctxt->lastError;
    SourceReading* reading = readingOf(context);
    if (reading->cut || reading->enclosing.size() == 0 || !error || error->code != XML_ERR_TAG_NAME_MISMATCH
        || !error->str1
        || reading->enclosing.reachedBy(QByteArray::fromRawData(error->str1, int(std::strlen(error->str1)))) < 0)
        return; // one that closes none of them is looked at with what comes next
    for (int i = 0; i < ctxt->nameNr; ++i) {
        if (xmlStrEqual(ctxt->nameTab[i], reinterpret_cast<const xmlChar*>(error->str1)))
            return; // an end tag of an element open, which libxml2 closes with a callback
    }
    const int at = offsetIn(context);
    if (at > reading->pos)
        skipped(*reading, at);
}

// --- Whether the notes are written in HTML ---

// Every element HTML defines, obsolete ones included.
bool definedElement(const QByteArray& name)
{
    static const QSet<QByteArray> elements = [] {
        QSet<QByteArray> names;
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
            names.insert(QByteArray(n));
        return names;
    }();
    return elements.contains(name);
}

bool isFrame(const QByteArray& name)
{
    return name == "html" || name == "head" || name == "body";
}

// An element that gives the text it holds a form the reading shows: bold, italic, underlined, a
// heading, preformatted, a paragraph, an item, a cell, or a new line.
bool givesForm(const QByteArray& name)
{
    switch (roleOf(name.constData())) {
    case Role::Bold:
    case Role::Italic:
    case Role::Underline:
    case Role::Heading:
    case Role::Preformatted:
    case Role::Item:
    case Role::Cell:
    case Role::HeaderCell:
    case Role::LineBreak:
        return true;
    case Role::Block:
        return !isFrame(name);
    default:
        return false;
    }
}

// An element that gives the notes lines of their own: a paragraph or other block, a line break, a
// list, a table.
bool givesLines(const QByteArray& name)
{
    switch (roleOf(name.constData())) {
    case Role::Block:
        return !isFrame(name);
    case Role::Heading:
    case Role::Preformatted:
    case Role::LineBreak:
    case Role::List:
    case Role::OrderedList:
    case Role::Item:
    case Role::Table:
    case Role::Row:
    case Role::Cell:
    case Role::HeaderCell:
    case Role::Transparent:
        return true;
    default:
        return false;
    }
}

// Whether a container holds an element of `part` as HTML writes it: a list its items, a table its
// rows, cells and parts, a row its cells, a definition list its terms, a field its choices.
bool holds(const QByteArray& container, const QByteArray& part)
{
    switch (roleOf(container.constData())) {
    case Role::List:
    case Role::OrderedList:
        return part == "li";
    case Role::Table:
        return part == "tr" || part == "td" || part == "th" || part == "thead" || part == "tbody" || part == "tfoot"
            || part == "caption" || part == "colgroup" || part == "col";
    case Role::Transparent:
        return part == "tr";
    case Role::Row:
        return part == "td" || part == "th";
    default:
        return (container == "dl" && (part == "dt" || part == "dd"))
            || ((container == "select" || container == "optgroup") && (part == "option" || part == "optgroup"));
    }
}

// The character that ends before `at` and the one that begins there (0 at either end).
uint characterBefore(const QByteArray& bytes, int at)
{
    int from = at - 1;
    while (from > 0 && from > at - 4 && (uchar(bytes.at(from)) & 0xC0) == 0x80)
        --from;
    if (from < 0)
        return 0;
    const QString character = QString::fromUtf8(bytes.constData() + from, at - from);
    return character.isEmpty() ? 0 : character.toUcs4().value(0);
}

uint characterAt(const QByteArray& bytes, int at)
{
    if (at >= bytes.size())
        return 0;
    int to = at + 1;
    while (to < bytes.size() && to < at + 4 && (uchar(bytes.at(to)) & 0xC0) == 0x80)
        ++to;
    const QString character = QString::fromUtf8(bytes.constData() + at, to - at);
    return character.isEmpty() ? 0 : character.toUcs4().value(0);
}

// A tag written against the text before it: right after a letter or digit, or after punctuation
// that ends a word or a sentence (none opens one: "(<Menu>)" stands apart).
bool writtenAgainstText(uint before)
{
    return QChar::isLetterOrNumber(before) || (before < 128 && before && std::strchr(".,;:!?)]}", int(before)));
}

// Where HTML takes an attribute: on every element, on the elements named, or on none.
enum class Taken : quint8 { Nowhere, OnElement, Everywhere };

using AttributeTable = QHash<QByteArray, QSet<QByteArray>>; // no element named: every element

AttributeTable attributeTable(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    AttributeTable table;
    for (const auto& entry : entries) {
        QSet<QByteArray>& elements = table[QByteArray(entry.first)];
        for (const QByteArray& element : QByteArray(entry.second).split(' ')) {
            if (!element.isEmpty())
                elements.insert(element);
        }
    }
    return table;
}

Taken takenBy(const AttributeTable& table, const QByteArray& element, const QByteArray& name)
{
    const auto found = table.constFind(name);
    if (found == table.cend())
        return Taken::Nowhere;
    if (found->isEmpty())
        return Taken::Everywhere;
    return found->contains(element) ? Taken::OnElement : Taken::Nowhere;
}

// Attributes HTML gives no value, with the elements that take them: written alone there, they are
// markup; on another element they are the words of a sentence ("a<b open x=0 -> now": a <b> has
// no "open"), as a tag's other names given no value are ("a<b are kept.", "if a<b and c>d").
Taken booleanAttribute(const QByteArray& element, const QByteArray& name)
{
    static const AttributeTable table = attributeTable({
        {"allowfullscreen", "iframe"}, {"async", "script"}, {"autofocus", ""}, {"autoplay", "audio video"},
        {"border", "table img object"}, {"checked", "input menuitem"}, {"compact", "ul ol dl menu dir"},
        {"contenteditable", ""}, {"controls", "audio video"}, {"declare", "object"}, {"default", "track menuitem"},
        {"defer", "script"},
        {"disabled", "button fieldset input optgroup option select textarea link keygen menuitem"},
        {"download", "a area"}, {"formnovalidate", "button input"}, {"hidden", ""}, {"inert", ""},
        {"ismap", "img"}, {"itemscope", ""}, {"loop", "audio video marquee bgsound"}, {"multiple", "input select"},
        {"muted", "audio video"}, {"nohref", "area"}, {"noresize", "frame"}, {"noshade", "hr"},
        {"novalidate", "form"}, {"nowrap", "td th"}, {"open", "details dialog"}, {"playsinline", "video"},
        {"readonly", "input textarea"}, {"required", "input select textarea"}, {"reversed", "ol"},
        {"scoped", "style"}, {"seamless", "iframe"}, {"selected", "option"}, {"typemustmatch", "object"},
    });
    return takenBy(table, element, name);
}

// A name given no value that may be a word of a sentence: one holding a '-', '_' or digit is an
// attribute a program wrote ("data-v-7ba5bd90", "_ngcontent-c0"), as no sentence's word is.
bool sentenceWord(const QByteArray& name)
{
    return std::none_of(name.cbegin(), name.cend(),
                        [](char c) { return c == '-' || c == '_' || (c >= '0' && c <= '9'); });
}

// Attributes HTML gives a value, with the elements that take them, which a writer or a tool that
// shortens HTML may leave empty and then write alone ("<img src=a.png alt>", "<td class>"). The
// few that are everyday words of a comparison's sentence ("a<b for x=1 >", "as", "is") are left
// out.
Taken valuedAttribute(const QByteArray& element, const QByteArray& name)
{
    static const QByteArray sized = "img iframe embed object video canvas input td th table applet image";
    static const QByteArray cellAligned = "col colgroup tbody td tfoot th thead tr";
    static const AttributeTable table = attributeTable({
        {"accesskey", ""}, {"class", ""}, {"dir", ""}, {"id", ""}, {"inputmode", ""}, {"itemprop", ""},
        {"itemtype", ""}, {"lang", ""}, {"nonce", ""}, {"role", ""}, {"style", ""}, {"tabindex", ""},
        {"title", ""}, {"translate", ""}, {"xmlns", ""},
        {"abbr", "th td"}, {"accept", "input form"}, {"action", "form"},
        {"align", "applet caption col colgroup div h1 h2 h3 h4 h5 h6 hr iframe img input legend object p table tbody "
                  "td tfoot th thead tr"},
        {"alink", "body"}, {"alt", "img area input applet image"}, {"archive", "object applet"},
        {"autocomplete", "form input select textarea"}, {"axis", "td th"}, {"background", "body table td th tr"},
        {"bgcolor", "body table td th tr"}, {"cellpadding", "table"}, {"cellspacing", "table"},
        {"char", cellAligned.constData()}, {"charoff", cellAligned.constData()},
        {"charset", "meta script a link"}, {"cite", "blockquote q del ins"}, {"classid", "object"},
        {"clear", "br"}, {"codebase", "object applet"}, {"codetype", "object"}, {"color", "font basefont hr"},
        {"cols", "textarea frameset"}, {"colspan", "td th"}, {"content", "meta"}, {"coords", "area a"},
        {"crossorigin", "img script link audio video"}, {"datetime", "del ins time"}, {"decoding", "img"},
        {"dirname", "input textarea"}, {"enctype", "form"}, {"face", "font basefont"},
        {"formaction", "button input"}, {"formenctype", "button input"}, {"formmethod", "button input"},
        {"formtarget", "button input"}, {"frameborder", "frame iframe"}, {"headers", "td th"},
        {"height", sized.constData()}, {"href", "a area link base"}, {"hreflang", "a area link"},
        {"hspace", "img object applet iframe"}, {"integrity", "script link"},
        {"label", "option optgroup track menu menuitem"}, {"language", "script"}, {"loading", "img iframe"},
        {"longdesc", "img frame iframe"}, {"marginheight", "frame iframe body"},
        {"marginwidth", "frame iframe body"}, {"maxlength", "input textarea"},
        {"media", "link style source meta a area"}, {"method", "form"}, {"minlength", "input textarea"},
        {"name", "a applet button embed fieldset form frame iframe img input map meta object output param select "
                 "slot textarea"},
        {"pattern", "input"}, {"placeholder", "input textarea"}, {"poster", "video"}, {"preload", "audio video"},
        {"referrerpolicy", "a area img iframe link script"}, {"rel", "a area link form"}, {"rev", "a link"},
        {"rows", "textarea frameset"}, {"rowspan", "td th"}, {"rules", "table"}, {"sandbox", "iframe"},
        {"scope", "th td"}, {"scrolling", "frame iframe"}, {"shape", "area a"},
        {"size", "input select font basefont hr"}, {"sizes", "img source link"}, {"span", "col colgroup"},
        {"src", "img script iframe embed input audio video source track frame image bgsound"},
        {"srcdoc", "iframe"}, {"srclang", "track"}, {"srcset", "img source"}, {"standby", "object"},
        {"summary", "table"}, {"target", "a area base form link"},
        {"type", "a button embed input li link menu object ol script source style ul"},
        {"usemap", "img object input"}, {"valign", cellAligned.constData()},
        {"value", "button data input li meter option output param progress"}, {"valuetype", "param"},
        {"vlink", "body"}, {"vspace", "img object applet iframe"},
        {"width", "img iframe embed object video canvas input td th table col colgroup hr pre applet image"},
        {"wrap", "textarea pre"},
    });
    return takenBy(table, element, name);
}

// Whether a start tag's attributes are prose: a word apart from the tag's name that is given no
// value and is no attribute HTML gives none on that element (one every element takes, "hidden",
// only where the tag stands apart from the word before it: "a<b hidden x=0 -> now" is a
// comparison). What is written right against the name is the name's to a browser ("<t&#97;ble>"),
// and an attribute given a value is one, however it is spelt ("col&#115;pan=&#50;0"). Beside one,
// on an element HTML defines that its '>' closes, a single name given no value is an attribute too
// where HTML gives that element one so and the tag stands apart from the word before it
// ("<img src=a.png alt>"; not "n <b size=3 width> now"). Otherwise it is the word of a comparison
// written in a sentence ("a<b when x=0 -> now", "a<b and x=1 > are kept"), and words of a sentence
// that run on to a later '>' are more than one ("a<b then set x=1 (c>d)").
bool proseAttributes(const QByteArray& b, const SourceMark& m)
{
    const int last = m.terminated ? m.to - 1 : m.to; // its '>'
    const bool apart = !QChar::isLetterOrNumber(characterBefore(b, m.from));
    int words = 0;
    QByteArray word; // the last of them
    bool valued = false;
    int i = m.nameEnd;
    while (i < last && !isSpaceByte(b.at(i)) && b.at(i) != '/')
        ++i;
    while (i < last) {
        i = skipSpace(b, i, last);
        if (i >= last)
            break;
        if (b.at(i) == '/') {
            ++i;
            continue;
        }
        const int nameFrom = i;
        while (i < last && !isSpaceByte(b.at(i)) && b.at(i) != '=' && b.at(i) != '/')
            ++i;
        const QByteArray name = b.mid(nameFrom, i - nameFrom).toLower();
        const int equals = skipSpace(b, i, last);
        if (equals >= last || b.at(equals) != '=') {
            const Taken taken = booleanAttribute(m.name, name);
            const bool attribute = taken == Taken::OnElement || (taken == Taken::Everywhere && apart);
            if (!attribute && sentenceWord(name)) {
                ++words;
                word = name;
            }
            continue;
        }
        valued = true;
        i = skipSpace(b, equals + 1, last);
        if (i < last && (b.at(i) == '"' || b.at(i) == '\'')) {
            const char quote = b.at(i);
            ++i;
            while (i < last && b.at(i) != quote)
                ++i;
            ++i;
        } else {
            while (i < last && !isSpaceByte(b.at(i)))
                ++i;
        }
    }
    if (valued && m.terminated && words == 1 && definedElement(m.name)
        && valuedAttribute(m.name, word) != Taken::Nowhere && apart)
        return false;
    return words > 0;
}

// An element whose content a browser does not show when its own end tag closes it.
bool hidesWhatItHolds(const QByteArray& name)
{
    return name == "script" || name == "style" || name == "title" || name == "template" || name == "iframe"
        || name == "noembed" || name == "datalist";
}

// An element that shows nothing where it is written: an image, a field, what a head holds, what
// HTML writes alone.
bool showsNothing(const QByteArray& name)
{
    const Role role = roleOf(name.constData());
    return (role == Role::Dropped || role == Role::Empty) && !hidesWhatItHolds(name);
}

// A tag written as a word of a sentence: white space on both sides, and a letter or digit beyond
// each on its line ("Fixed the <input type=text> box").
bool standsAsAWord(const QByteArray& b, const SourceMark& m)
{
    int before = m.from;
    while (before > 0 && (b.at(before - 1) == ' ' || b.at(before - 1) == '\t'))
        --before;
    int after = m.to;
    while (after < b.size() && (b.at(after) == ' ' || b.at(after) == '\t'))
        ++after;
    return before < m.from && after > m.to && QChar::isLetterOrNumber(characterBefore(b, before))
        && QChar::isLetterOrNumber(characterAt(b, after));
}

// A line break or a rule: in notes whose other markup is evident, one wherever it stands.
bool breaksLines(const QByteArray& name)
{
    return name == "br" || name == "hr";
}

// How a name is written when it begins with a capital: in capitals only ("TD", "MENU", "HDMI-1"),
// or a capital and small letters ("Td", "Menu", "Ctrl+Alt"); 0 when it begins otherwise.
enum NameCase : quint8 { InCapitals = 1, Capitalised = 2 };

quint8 nameCase(QByteArray::const_iterator begin, QByteArray::const_iterator end)
{
    if (begin == end || *begin < 'A' || *begin > 'Z')
        return 0;
    return std::any_of(begin, end, [](char c) { return c >= 'a' && c <= 'z'; }) ? Capitalised : InCapitals;
}

// How a tag's element name is written.
quint8 tagNameCase(const QByteArray& b, const SourceMark& m)
{
    const int from = m.from + (m.kind == MarkKind::EndTag ? 2 : 1);
    return nameCase(b.cbegin() + from, b.cbegin() + qMax(from, m.nameEnd));
}

// A sign that joins the parts of a key's name: "<Vol+>", "<HDMI-1>", "<Input_2>", "<Ch.Up>",
// "<Vol+/->".
bool keySign(char c)
{
    return c == '+' || c == '-' || c == '_' || c == '.' || c == '/';
}

// A start tag written as a key's name is: letters and digits with a capital first, maybe joined
// by '+', '-', '_', '.' or '/', alone between its '<' and '>' ("<Menu>", "<F1>", "<Vol+>",
// "<HDMI-1>", "<Input_2>", "<Ctrl+Alt>", "<Ch.Up>", "<Vol+/->"; libxml2 reads "<Vol+>" as an
// element "vol"). A '/' last closes the tag as XML writes one ("<BR/>"): it is no key's.
bool keyShaped(const QByteArray& b, const SourceMark& m)
{
    if (m.kind != MarkKind::StartTag || !m.terminated || m.to < m.from + 3)
        return false;
    const auto begin = b.cbegin() + m.from + 1;
    const auto end = b.cbegin() + m.to - 1;
    return *begin >= 'A' && *begin <= 'Z' && end[-1] != '/' && std::all_of(begin, end, [](char c) {
               return isAsciiLetterByte(c) || (c >= '0' && c <= '9') || keySign(c);
           });
}

// A key's name as the unit's panel labels it, or a word in angle brackets standing for one
// ("<Menu>", "<Enter>", "<MENU>", "<F1>", "<Vol+>"): a tag written as one, unless the notes write
// a tag of their markup the same way (`markupCases`). Old HTML writes its tags in capitals
// ("<TD>", "<P>") or with a capital first ("<Table><Tr><Td>"), and a key of letters and digits
// alone is not told from them there; one joined by a sign is, as no element's name holds one
// ("<VOL+>", "<HDMI-1>" among "<TD>" and "<B>").
bool keyName(const QByteArray& b, const SourceMark& m, quint8 markupCases)
{
    if (!keyShaped(b, m))
        return false;
    const auto begin = b.cbegin() + m.from + 1;
    const auto end = b.cbegin() + m.to - 1;
    return std::any_of(begin, end, keySign) || !(markupCases & nameCase(begin, end));
}

// A start tag written as a key's name joined by a sign ("<P+>", "<TD+>", "<VOL+>"): libxml2 reads
// the name up to the sign ("<P+>" makes a "p"), but no element's name holds one, so it is a key's
// name however the notes write their tags, and no end tag closes it.
bool signedKeyName(const QByteArray& b, const SourceMark& m)
{
    return keyShaped(b, m) && std::any_of(b.cbegin() + m.from + 1, b.cbegin() + m.to - 1, keySign);
}

struct NotesDecision {
    bool markup = false;    // written in HTML: a piece of the notes is markup
    bool linesStand = true; // the markup gives no line structure: the writer's line breaks stand
};

// The decision on what libxml2 read, piece by piece (see notesAreMarkup in the header for the
// rules): each tag, comment, instruction, document type and what libxml2 left unread is markup or
// a word of the notes on its own, so that one piece read the other way changes nothing else.
NotesDecision decide(NotesPieces& pieces, bool decoded)
{
    QVector<SourceMark>& marks = pieces.marks;
    const QByteArray& b = pieces.bytes;
    NotesDecision decision;
    auto isTag = [](const SourceMark& m) { return m.kind == MarkKind::StartTag || m.kind == MarkKind::EndTag; };
    // Tags that would hide a word read as markup, however else they stand: attributes that are the
    // words of a sentence; an element that hides what it holds, which its own end tag never closes
    // ("<Title>Home screen", "<Style> picks a preset"); one that shows nothing, written as a word of
    // a sentence.
    QVector<bool> word(marks.size(), false);
    for (int i = 0; i < marks.size(); ++i) {
        const SourceMark& m = marks.at(i);
        if (m.kind != MarkKind::StartTag)
            continue;
        word[i] = proseAttributes(b, m) || (m.read && hidesWhatItHolds(m.name) && !m.closed)
            || (showsNothing(m.name) && standsAsAWord(b, m));
    }
    // A start tag and a later end tag of an element HTML defines are a pair. One written as a key's
    // name is, with an end tag spelt as it is ("<Menu>...</Menu>"): "<b><P></b>...</p>" names the
    // key P in a paragraph.
    QHash<QByteArray, QVector<int>> open;      // by the element's name
    QHash<QByteArray, QVector<int>> openAsKeys; // written as a key's name, by its spelling
    auto spelling = [&](const SourceMark& m) {
        const int from = m.from + (m.kind == MarkKind::EndTag ? 2 : 1);
        return b.mid(from, m.nameEnd - from);
    };
    for (int i = 0; i < marks.size(); ++i) {
        SourceMark& m = marks[i];
        if (!isTag(m) || word.at(i) || !definedElement(m.name))
            continue;
        if (m.kind == MarkKind::StartTag) {
            if (!signedKeyName(b, m))
                (keyShaped(b, m) ? openAsKeys[spelling(m)] : open[m.name]).append(i);
            continue;
        }
        QVector<int>& starts = open[m.name];
        auto spelt = openAsKeys.find(spelling(m));
        QVector<int>* from = &starts;
        if (spelt != openAsKeys.end() && !spelt->isEmpty() && (starts.isEmpty() || spelt->last() > starts.last()))
            from = &*spelt;
        if (!from->isEmpty()) {
            marks[from->takeLast()].markup = true;
            m.markup = true;
        }
    }
    // Tags markup as written.
    int markupTags = 0;
    for (int i = 0; i < marks.size(); ++i) {
        SourceMark& m = marks[i];
        if (!isTag(m) || word.at(i) || !definedElement(m.name))
            continue;
        const bool start = m.kind == MarkKind::StartTag;
        m.markup = m.markup || (start && m.valued) || (m.alone && writtenAgainstText(characterBefore(b, m.from)))
            || (start && m.alone && QChar::isLetter(characterAt(b, m.to)) && givesForm(m.name))
            || (start && isFrame(m.name) && m.beforeText);
        if (start && i + 1 < marks.size()) {
            // A container followed by what it holds: both are markup, the part however it is spelt
            // ("<tr><Td>2.4", among tags in small letters, is a cell and no key's name).
            SourceMark& next = marks[i + 1];
            const bool holding = next.kind == MarkKind::StartTag && skipSpace(b, m.to, next.from) == next.from
                && holds(m.name, next.name) && !signedKeyName(b, next);
            m.markup = m.markup || holding;
            if (holding && !word.at(i + 1))
                next.markup = true;
        }
        markupTags += m.markup;
    }
    quint8 markupCases = 0;
    for (const SourceMark& m : qAsConst(marks)) {
        if (isTag(m) && m.markup)
            markupCases |= tagNameCase(b, m);
    }
    // Line breaks and rules in notes whose other markup is evident, wherever they stand (alone on
    // a line, after an end tag: "</strong><br />", "</p>\n<hr>\n<p>").
    for (int i = 0; i < marks.size(); ++i) {
        SourceMark& m = marks[i];
        if (m.kind == MarkKind::StartTag && !word.at(i) && breaksLines(m.name) && markupTags - m.markup > 0)
            m.markup = true;
    }
    // Tags and instructions written right against markup: in each run of marks with nothing
    // between them, one with no white space on either side is markup when a tag of the run is (a
    // key's name written after a <br> stands apart from the words after it: "<br><Menu> opens").
    // A key's name is a word of the run's, as text would be: it ends the run, and what is written
    // against it is written against a word ("<b><Menu></b>", "<li><Menu>1", "<td><Enter></td>").
    QVector<bool> key(marks.size(), false);
    for (int i = 0; i < marks.size(); ++i)
        key[i] = !word.at(i) && !marks.at(i).markup && keyName(b, marks.at(i), markupCases);
    auto joins = [&](int i) { return (isTag(marks.at(i)) || marks.at(i).kind == MarkKind::Instruction) && !word.at(i); };
    for (int first = 0; first < marks.size();) {
        int last = first;
        bool markup = isTag(marks.at(first)) && marks.at(first).markup;
        while (!key.at(last) && last + 1 < marks.size() && !key.at(last + 1)
               && marks[last + 1].from == marks[last].to) {
            ++last;
            markup = markup || (isTag(marks.at(last)) && marks.at(last).markup);
        }
        for (int i = first; markup && i <= last; ++i) {
            SourceMark& m = marks[i];
            const bool joinedBefore = i > first || m.from == 0 || !isSpaceByte(b.at(m.from - 1));
            const bool joinedAfter = i < last || m.to >= b.size() || !isSpaceByte(b.at(m.to));
            m.markup = m.markup || (joins(i) && joinedBefore && joinedAfter);
        }
        first = last + 1;
    }
    // The other pieces. A comment closed by its "-->" is markup. An instruction is where a document
    // begins or written against text ("d<?php x ?>e"); after text, apart from it, it is the words of
    // a sentence ("Removed the <?xml version="1.0"?> line"). A document type is markup where a
    // document begins, and names one. What libxml2 left unread is a word.
    bool evidence = decoded;
    for (SourceMark& m : marks) {
        switch (m.kind) {
        case MarkKind::Comment:
            m.markup = !(m.runOn && m.word);
            evidence = evidence || (m.markup && m.word);
            break;
        case MarkKind::Instruction:
            m.markup = m.markup || m.beforeText || writtenAgainstText(characterBefore(b, m.from));
            evidence = evidence || m.markup;
            break;
        case MarkKind::Doctype:
            m.markup = m.word && m.beforeText;
            evidence = evidence || m.markup;
            break;
        case MarkKind::Unread:
            m.markup = false;
            break;
        default: // a tag
            evidence = evidence || m.markup;
            if (m.markup && m.kind == MarkKind::StartTag && m.read && givesLines(m.name))
                decision.linesStand = false;
            break;
        }
    }
    decision.markup = evidence;
    return decision;
}

// The notes as libxml2 reads them, with the decision on them; the caller frees the document.
struct ParsedNotes {
    htmlDocPtr document = nullptr;
    NotesDecision decision;
    bool decoded = false; // a character reference decoded
    QVector<int> runOn;   // the marks of the comments it ran on from an empty comment
    std::shared_ptr<NotesPieces> pieces = std::make_shared<NotesPieces>(); // the document's nodes point into it
    qint64 work = 0; // what every reading made of the notes cost (ReadingFound::work, summed)
};

// What a reading found beside the document.
struct ReadingFound {
    QVector<int> emptiedRead; // the empty comments given as instructions that it read so
    QVector<int> emptyRunOn;  // the empty comments it ran on past their end
    qint64 work = 0;          // what it cost (ByteWork a byte, and the comparisons counted)
};

// One reading of `parsed.pieces->bytes` by libxml2, with the empty comments at `emptied` given as
// instructions.
// Moves the nodes `from` holds into `deepest`, after what it holds already: the frame libxml2 made
// for the part (html, head and body of no tag of the notes) gives its content, as that goes on in
// `deepest` (an element the part ended is followed by what came after it in the notes).
void graftContent(xmlNodePtr from, xmlNodePtr deepest)
{
    for (xmlNodePtr node = from->children; node;) {
        xmlNodePtr next = node->next;
        if (node->type == XML_ELEMENT_NODE && isFrameName(node->name) && !NotesPieces::infoOf(node)) {
            graftContent(node, deepest);
        } else if (node->type != XML_DTD_NODE) {
            xmlUnlinkNode(node);
            if (!xmlAddChild(deepest, node))
                xmlFreeNode(node);
        }
        node = next;
    }
}

// Moves what libxml2 read of a later part of the notes into `deepest`, the element the tree of the
// parts before stood in where that part begins, after what it holds already.
void graft(xmlDocPtr part, xmlNodePtr deepest)
{
    graftContent(reinterpret_cast<xmlNodePtr>(part), deepest);
    xmlFreeDoc(part);
}

// The end of the notes closes an element the last part was read in, as one reading closes each
// element open there, innermost first: an end tag the notes end in goes with the element of its
// name, and what is passed over on the way stands in the element closed.
void closeAtEnd(SourceReading& s, xmlNodePtr element)
{
    const QByteArray& b = s.bytes;
    s.closing = element;
    const bool markupNext = markupLeft(s);
    const int at = b.size();
    const bool terminated = at > 0 && b.at(at - 1) == '>';
    int from = 0;
    if (found(s, terminated ? at - 1 : at, &from, [&](int i) { return tagNamedAt(b, i, element->name, true); })) {
        SourceMark mark = tagMark(b, from, at, terminated, true);
        mark.beforeText = !s.textSeen;
        s.pos = at;
        NodeInfo* info = infoFor(s.pieces, element);
        info->end = addMark(s, mark);
        if (info->start >= 0)
            s.marks[info->start].closed = true;
    } else if (markupNext && !endTagLeft(s)) {
        skipped(s, b.size());
    }
}

// A later part of the notes as libxml2 reads it: in a body of its own, as the part goes on in the
// body's content. Text first in it then stands in no paragraph libxml2 makes for it (which an end
// tag after it would close in place of the element the part is read in), white space first is
// kept, and a script or style sheet first stays where it is written.
constexpr char PartBody[] = "<body>";

struct PartInput {
    const QByteArray& bytes;
    int at;            // the next byte of the notes to hand over
    int bodyGiven = 0; // of PartBody
};

int readPart(void* context, char* buffer, int length)
{
    auto* input = static_cast<PartInput*>(context);
    int given = 0;
    while (given < length && input->bodyGiven < int(sizeof(PartBody) - 1))
        buffer[given++] = PartBody[input->bodyGiven++];
    const int notes = qMin(length - given, input->bytes.size() - input->at);
    std::memcpy(buffer + given, input->bytes.constData() + input->at, size_t(notes));
    input->at += notes;
    return given + notes;
}

int closePart(void*)
{
    return 0;
}

ReadingFound readOnce(ParsedNotes& parsed, const QVector<int>& emptied)
{
    // The bytes are UTF-8 whatever a <meta charset> says; nothing is loaded (no network, no DTD);
    // no message is printed; the tree is not cut at 256 levels (libxml2 would stop there and lose
    // the rest of the notes): the reading cuts the notes into parts itself (MaxNotesNesting).
    const int options
        = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE;
    NotesPieces& pieces = *parsed.pieces;
    const QByteArray& bytes = pieces.bytes;
    ReadingFound outcome;
    std::unique_ptr<SourceReading> reading;
    xmlNodePtr deepest = nullptr;
    for (int from = 0;;) {
        htmlParserCtxtPtr context = htmlNewParserCtxt();
        if (!context)
            break;
        if (!reading) {
            reading.reset(new SourceReading(*context->sax, pieces));
            reading->emptied = &emptied;
        }
        // A later part is given to libxml2 in a body of its own, as the part goes on in the body's
        // content: text first in it then stands in no paragraph libxml2 makes for it (which an end
        // tag after it would close in place of the element the part is read in), white space first
        // is kept, and a script or style sheet first stays where it is written.
        PartInput input {bytes, from};
        reading->context = context;
        reading->origin = from > 0 ? from - int(sizeof(PartBody) - 1) : from;
        reading->cut = false;
        const int enclosingBefore = reading->enclosing.size();
        context->_private = reading.get();
        context->sax->characters = sourceCharacters;
        context->sax->ignorableWhitespace = sourceWhitespace;
        context->sax->cdataBlock = sourceCdata;
        context->sax->startElement = sourceStartElement;
        context->sax->endElement = sourceEndElement;
        context->sax->comment = sourceComment;
        context->sax->processingInstruction = sourceInstruction;
        context->sax->internalSubset = sourceDoctype;
        context->sax->error = sourceError;
        context->sax->fatalError = sourceError;
        // A later part is handed to libxml2 as it reads on (it stops where the part is cut).
        const htmlDocPtr part = from > 0
            ? htmlCtxtReadIO(context, readPart, closePart, &input, nullptr, "UTF-8", options & ~HTML_PARSE_NOERROR)
            : htmlCtxtReadMemory(context, bytes.constData(), bytes.size(), nullptr, "UTF-8", options);
        htmlFreeParserCtxt(context);
        reading->context = nullptr;
        if (!parsed.document)
            parsed.document = part;
        else if (part)
            graft(part, deepest ? deepest : reinterpret_cast<xmlNodePtr>(parsed.document));
        // A part read to its end, or one that read nothing and ended no enclosing element (it
        // cannot end the loop otherwise).
        if (!reading->cut || !reading->deepest
            || (reading->resumeAt <= from && reading->enclosing.size() >= enclosingBefore))
            break;
        deepest = reading->deepest;
        from = reading->resumeAt;
    }
    if (!reading)
        return outcome;
    reading->document = parsed.document;
    for (int i = reading->enclosing.size() - 1; i >= 0; --i)
        closeAtEnd(*reading, reading->enclosing.node(i));
    reading->closing = nullptr;
    endDropping(*reading);
    skipped(*reading, bytes.size());
    parsed.decoded = reading->decoded;
    parsed.runOn = reading->emptyRunOn;
    outcome.emptiedRead = reading->emptiedRead;
    outcome.emptyRunOn = reading->emptyNeverClosed;
    for (const int mark : qAsConst(reading->emptyRunOn)) {
        const SourceMark& m = pieces.marks.at(mark);
        outcome.emptyRunOn.append(m.from);
        // The "-->" that ended it, when it ends the next empty comment.
        for (const int length : {int(sizeof(EmptyComment) - 1), int(sizeof(EmptyCommentDashed) - 1)}) {
            const int next = m.to - length;
            if (next >= m.from + emptyCommentAt(bytes, m.from) && emptyCommentAt(bytes, next) == length)
                outcome.emptyRunOn.append(next);
        }
    }
    outcome.work = reading->work + bytes.size() * ByteWork;
    return outcome;
}

ParsedNotes parseNotes(const QString& notes)
{
    // Once, on the thread that reads the notes (the window's).
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised)
    // libxml2 ends the text at a NUL character; a browser shows it as U+FFFD. A byte order mark
    // first is no text (libxml2 leaves it out; so the marks stand where the bytes do).
    QString text = notes;
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    const QByteArray source = text.toUtf8();
    // The last reading in which every empty comment given as an instruction was read as one: the
    // first, as libxml2 reads the notes, and each later one that shows more of them.
    ParsedNotes kept;
    if (source.isEmpty())
        return kept;
    QVector<int> emptied; // sorted
    qint64 rereadingWork = 0;
    qint64 work = 0;
    for (int reading = 1;; ++reading) {
        ParsedNotes next;
        next.pieces->bytes = source;
        for (const int at : qAsConst(emptied)) {
            const bool dashed = emptyCommentAt(source, at) == int(sizeof(EmptyCommentDashed) - 1);
            next.pieces->bytes.replace(at, dashed ? int(sizeof(EmptyCommentDashed) - 1) : int(sizeof(EmptyComment) - 1),
                                       dashed ? EmptyCommentDashedRead : EmptyCommentRead);
        }
        quietCrowdedTags(next.pieces->bytes);
        const ReadingFound outcome = readOnce(next, emptied);
        work += outcome.work;
        if (reading > 1)
            rereadingWork += outcome.work;
        // An empty comment given as an instruction is read as one where what comes before it reads
        // as it did (an unclosed script or attribute value in the text it hid may take it in).
        const bool asGiven = outcome.emptiedRead.size() == emptied.size();
        if (asGiven) {
            xmlFreeDoc(kept.document);
            kept = next;
            emptied += outcome.emptyRunOn;
            std::sort(emptied.begin(), emptied.end());
            emptied.erase(std::unique(emptied.begin(), emptied.end()), emptied.end());
            if (outcome.emptyRunOn.isEmpty())
                break;
        } else {
            xmlFreeDoc(next.document);
            emptied = outcome.emptiedRead; // in the order read, the order of the source
            if (emptied.isEmpty())
                break;
        }
        // The next reading is about as costly as this one.
        if (reading >= MaxNotesReadings || rereadingWork + outcome.work > MaxRereadingWork)
            break;
    }
    // The pieces shown as written show the notes' own characters. A comment libxml2 ran on from an
    // empty comment that no reading gave as one (the readings it would take were not made) is a
    // piece of words, not a comment that hides them.
    kept.pieces->bytes = source;
    for (const int mark : qAsConst(kept.runOn))
        kept.pieces->marks[mark].runOn = true;
    kept.work = work;
    kept.decision = decide(*kept.pieces, kept.decoded);
    return kept;
}

QString written(const ParsedNotes& parsed, int shownBefore)
{
    if (!parsed.document)
        return QString();
    Reader reader(*parsed.pieces, parsed.decision.linesStand);
    reader.read(parsed.document->children);
    return Writer(reader.blocks, reader.addresses, shownBefore).write();
}

} // namespace

QString releaseNotesHtml(const QString& notes, int shownBefore)
{
    const ParsedNotes parsed = parseNotes(notes);
    const QString html = written(parsed, shownBefore);
    xmlFreeDoc(parsed.document);
    return html;
}

bool notesAreMarkup(const QString& notes)
{
    const ParsedNotes parsed = parseNotes(notes);
    xmlFreeDoc(parsed.document);
    return parsed.decision.markup;
}

ReleaseNotesReading readReleaseNotes(const QString& notes, int shownBefore)
{
    const ParsedNotes parsed = parseNotes(notes);
    ReleaseNotesReading reading;
    reading.work = parsed.work;
    reading.markup = parsed.decision.markup;
    if (reading.markup)
        reading.html = written(parsed, shownBefore);
    xmlFreeDoc(parsed.document);
    return reading;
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
