#ifndef RELEASENOTES_H
#define RELEASENOTES_H

#include <QString>

// A server's release notes, read by libxml2's HTML parser (which makes a tree of any tag soup, in
// time linear in the text, and loads nothing) and written again as a document of the program's
// own, the only markup Qt's rich text parser is ever given from them. It holds nothing but
//   <p> <br> <b> <i> <u> <h1>..<h6> <ul> <ol> <li> <a href="..."> <pre> <table> <tr> <td> <th>
// with a link's address the one attribute, every text escaped: no style sheet, no style
// attribute, no span, font, image, colspan or rowspan. Bold, italic, underline and a link are
// written as the state of each run of text (at most one <a><b><i><u> around it), never as the
// source's nesting, so however deep the source nests its formatting it costs Qt nothing.
// The notes' text is written in the order of the source whatever its nesting. What Qt's layout
// grows with is counted exactly on what is written, and what is past a bound of the layout is
// written as plain paragraphs of its text: a table as a paragraph a row (its cells' texts
// separated by " | "), a list as a paragraph an item. What a browser does not show is left out
// (scripts, style sheets, the head, comments, markup the parser leaves as text); the text a
// browser shows is kept, up to the bound on what is shown (MaxNotesText, of which `shownBefore`
// is taken by what the page shows before the notes), past which one last paragraph says that the
// notes go on.
QString releaseNotesHtml(const QString& notes, int shownBefore = 0);

// Whether notes are written in HTML: they hold markup that plain text has no use for, wherever it
// stands:
//  - a comment or a document type;
//  - a character reference that HTML's parser decodes (&lt; &amp; &mdash; &nbsp; &eacute; &#233;
//    &#xE9;: the names libxml2 knows, written with their ';');
//  - an end tag of an element HTML defines, current or obsolete (</p>, </b>, </marquee>);
//  - a start tag of one with an attribute given a value (<font color=red>);
//  - a tag written alone or left open: <br>, <hr>, <p>, <li>, <img>, table rows and cells, and
//    the <html> and <body> a document is written in;
//  - a start tag of an element HTML defines that holds what follows it: a letter or digit right
//    after its '>', and none right before its '<' (<strong>Note:, <b>New).
// A word in angle brackets that none of these joins is text: one that stands apart from what
// follows it, as a key's name or a placeholder does ("<Source> key now selects the input",
// "press <Enter>,", "#SET_ROUTE <input> <output>", "<MENU> + <INPUT>"), and anything HTML does not
// define ("<IP address>", "<support@velmo.com>", "std::vector<int>", "<hostname>x</hostname>"),
// as is a '<' or '&' of prose ("volume < 10", "<3", "a<b", "R&D", "AT&T;", "&check;").
bool notesAreMarkup(const QString& notes);

// `text` within `room` characters: whole when it fits, else cut there (never inside a character)
// with an ellipsis, the ellipsis within the room; nothing when there is no room.
QString notesTextWithin(const QString& text, qint64 room);

// The bounds (bench_notes shows every shape at them, release build). Tables inside tables: Qt lays
// out what a cell holds about twice over for each table around it (1,000 paragraphs took 25 ms in
// one table, 66 ms three tables deep, 509 ms six deep).
constexpr int MaxNotesTableDepth = 3;
// Grid cells of every table written (rows times the widest row: a row with fewer cells is filled
// out by Qt), each counted twice over for every table around its table: Qt's time grows with them
// (3,000 cells about 0.1 s, 12,000 about 0.5 s), and real notes' tables hold a few hundred.
constexpr int MaxNotesGridWork = 3000;
// Lists inside lists.
constexpr int MaxNotesListDepth = 8;
// Items of one list: Qt's HTML parser takes time growing with the square of a list's items (1,000
// items 22 ms, 2,000 110 ms, 8,000 2.1 s, release build); a list of more is written as a
// paragraph an item.
constexpr int MaxNotesListItems = 1000;
// A link's address; a longer one is written as the link's text alone.
constexpr int MaxNotesLinkAddress = 2048;
// Address characters written in all: each run of a link's text carries its address.
constexpr int MaxNotesLinkAddressTotal = 16384;
// What the document shows: every character of its text, every line break and every block
// (paragraph, heading, list item, table cell) counts one, twice over for every table around it
// past the first (as Qt lays out a cell's content about twice over for each), the notice below
// included. Qt's time grows with it, most deep in tables (10,000 paragraphs take 73 ms outside a
// table, 178 ms in one, 374 ms two deep, 650 ms three deep); real notes show a few thousand (a
// version table of 100 rows about 6,500). Plain notes are held to it as they are.
constexpr int MaxNotesText = 12000;
// Runs of formatted text (bold, italic, underlined, a link) in one paragraph: Qt takes time growing
// with the square of the format changes within a word it cannot break (8,000 take 548 ms, 1,000
// 12 ms); past the bound a paragraph's text goes on unformatted.
constexpr int MaxNotesFormattedRuns = 500;
// The last paragraph of notes cut at MaxNotesText, in italic.
constexpr char NotesGoOnNotice[] = "The release notes go on, but the rest is too long to show here.";
// What the notes' own text may take of MaxNotesText: the rest is kept for the notice.
constexpr int NotesTextRoom = MaxNotesText - int(sizeof(NotesGoOnNotice) - 1) - 1;

#endif // RELEASENOTES_H
