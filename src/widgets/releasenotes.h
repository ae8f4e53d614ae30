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
// What Qt's layout grows with is counted exactly on what is written, and what is past a bound is
// written as plain paragraphs of its text: a table as a paragraph a row (its cells' texts
// separated by " | "), a list as a paragraph an item. Nothing of the notes' text is lost but
// what a browser does not show either (scripts, style sheets, the head, comments).
QString releaseNotesHtml(const QString& notes);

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
// A link's address; a longer one is written as the link's text alone.
constexpr int MaxNotesLinkAddress = 2048;
// Address characters written in all: each run of a link's text carries its address.
constexpr int MaxNotesLinkAddressTotal = 16384;

#endif // RELEASENOTES_H
