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
// (scripts, style sheets, the head, each up to its own end tag; comments, markup the parser
// leaves as text); the text a browser shows is kept, and so is what one of those left open holds,
// and every piece the decision takes for a word (notesAreMarkup) shows as written in its place,
// up to the bound on what is shown (MaxNotesText, of which `shownBefore` is taken by what the page
// shows before the notes), past which one last paragraph says that the notes go on. Where the
// notes' markup gives no line structure, the writer's line breaks stand (notesAreMarkup).
// libxml2 is given the notes in parts none of which nests deeper than MaxNotesNesting (what would
// stand deeper goes on in the element the tree stands in, and a later part's end tags and start tags
// close the elements it stands in as one reading of the notes would), so that its look for each end
// tag among the elements open costs it little however the notes nest, and the notes show the same
// words and line breaks as read whole.
QString releaseNotesHtml(const QString& notes, int shownBefore = 0);

// Whether notes are written in HTML: read by the HTML reading, a piece of them is markup.
//
// The notes are read once (again where an empty comment, "<!-->", hid text), and each piece the
// HTML reading sees (a tag, a comment, a processing instruction, a document type, a character
// reference, markup libxml2 leaves as text) is decided on its own: markup, or a word of the notes
// shown as written where it stands, in notes formatted by the rest. One piece read the other way
// changes no other: a key's name among HTML shows as "<Menu>" in its item, and a "<br>" on a line
// of its own is a line break in HTML notes.
//
// A tag is markup, its name and attributes written as such, when it is
//  1. a start tag and a later end tag of the same element HTML defines (one written as a key's name
//     is, with an end tag spelt alike: "<b><P></b>" in a paragraph names the key P);
//  2. a start tag of one with an attribute given a value (<font color=red>, also where the end of
//     the notes cuts it before its '>');
//  3. a tag of such a name alone written against the text before it: right after a letter, digit
//     or punctuation that ends a word or sentence (Very<wbr>long, x<sup>2, a<b>c, link.<br>,
//     word</i>);
//  4. a start tag of such a name alone that gives the word right after it (a letter first) a form
//     the reading shows: bold, italic, underlined, a heading, preformatted, a paragraph, an item, a
//     cell or a new line (<strong>Power, <H1>Release, <p>Fixes, <li>x, <br>Next; not "<LI>1", a
//     key's name holding its number);
//  5. a container's start tag followed by the start tag of what it holds, and that part however it
//     is spelt (<ul><li>, <table> <tr>, <tr><td>, <tr><Td> among tags in small letters);
//  6. <html>, <head> or <body> before any text, as a document begins;
//  7. a tag written right against one of these (nothing between them, or comments only) with no
//     white space on its other side either (<b>x</b><x>y, <o:p></o:p></p>), unless it is a key's
//     name: a name alone of letters and digits, a capital first, maybe joined by '+', '-', '_',
//     '.' or '/' ("<Menu>", "<Enter>", "<F1>", "<Vol+>", "<HDMI-1>", "<Input_2>", "<Ch.Up>",
//     "<Vol+/->"; one of letters and digits alone, "<MENU>", in notes that write no tag of their
//     markup in capitals, "<Menu>" in notes that write none with a capital and small letters, as
//     old HTML writes "<TD>" or "<Table><Tr><Td>"; one joined by a sign whatever the notes write,
//     as no element's name holds one: "<P>PRESS <B><VOL+></B>"). A key's name is a word right
//     against a tag too ("<b><Menu></b>", "<li><Menu>1", "<td><Enter></td>"), and what is written
//     against it is written against a word;
//  8. a <br> or <hr> in notes that hold another tag of markup, wherever it stands (alone on a line,
//     right after an end tag: "</strong><br />", "</p>\n<hr>\n<p>").
// unless reading it so would hide a word of the sentence it stands in: a start tag whose attributes
// are words given no value ("a<b are kept."; an attribute HTML gives no value on that element,
// "<video controls>", is one, as is one HTML gives every element where the tag stands apart from
// the word before it, "<div hidden>", and so is a name holding a '-', '_' or digit,
// "<ul data-v-7ba5bd90>", or one name of an attribute HTML gives that element beside an attribute
// given a value on an element HTML defines, the tag apart from the word before it,
// "<img src=a.png alt>"; not "a<b when x=0 -> now", "a<b open x=0 -> now", "a<b hidden x=0 ->
// now", "n <b size=3 width> now"); an element that
// hides what it holds (a script, style sheet, title ...) that its own end tag never closes
// ("<Title>Home screen"); one that shows nothing (a field, an image, what HTML writes alone)
// written as a word of a sentence, white space and a word on either side ("the <input type=text>
// box"). Every other tag is a word: a key's name or a placeholder
// ("<Menu>1 for the settings", "Press <P> to switch on", "(<Menu>)"), a tag named in prose
// ("holds <br> and </b>"), a name HTML does not define ("<hostname>", "std::vector<int>"), a tag of
// words the notes end in without its '>' ("a<b in presets").
// A comment closed by its "-->" is markup; one never closed, and markup libxml2 leaves as text that
// no '>' of its own ends ("I </3 this"), are words. "<!-->" and "<!--->" are empty comments, as a
// browser reads them: what follows one is read as the notes go on (libxml2 runs each on to the
// next "-->", or to the end of the notes where none follows; the notes are read again with it
// ended there, as long as libxml2's work on them stays small; where they are not, what libxml2
// ran on over shows as written, its words in their place, a comment holding them hiding none). A '<' that begins no tag is text
// wherever it stands, first in the notes too ("<= 1.2", "<- Back"). A processing instruction is markup
// before any text or written against text ("d<?php x ?>e"), a word in a sentence ("Removed the
// <?xml version="1.0"?> line"). A document type is markup before any text when it names one, else a
// word. A character reference libxml2 decodes is markup; a '<' or '&' of prose ("volume < 10",
// "<3", "R&D", "&check;") is text to libxml2 as well.
// The notes are HTML when a piece of them is markup that does something plain text does not: a
// tag, a reference decoded, a comment holding a word, an instruction, a document type. An empty
// comment alone ("(<!-- -->)") does nothing: such notes are plain, every word and line break as
// written.
// Where the markup of notes read as HTML gives no line structure (no paragraph or other block, no
// line break, list or table), the writer's line breaks stand: the reading keeps each one between
// two lines of text (releaseNotesHtml), so notes whose only markup is a reference or a bold run
// keep their lines, and show the character the reference names ("0&deg;C" shows "0°C": the
// writer, or the tool that escaped the notes, wrote the reference for it).
bool notesAreMarkup(const QString& notes);

// The notes as the page shows them, from one reading by the parser: whether they are written in
// HTML (notesAreMarkup) and, when they are, the document written from them (releaseNotesHtml).
struct ReleaseNotesReading {
    bool markup = false;
    QString html; // empty when the notes are plain
    // What libxml2's readings of the notes cost, counted, not timed: 16 a byte read, and the
    // attribute names of each tag compared with one another (libxml2 looks for each name among
    // those before it).
    qint64 work = 0;
};
ReleaseNotesReading readReleaseNotes(const QString& notes, int shownBefore = 0);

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
// Elements libxml2 is let nest in one part of the notes (the rest is read as the next part, in the
// element the tree stands in): it looks for each end tag among the elements open, and for one of an
// element below one it may not close ("</i>" under "<div><b><b>...") a second time, each by its
// priority among a dozen names. 128 elements deep, 16,000 such end tags take it about 50 ms; 10,922
// deep, 8,187 took 2.5 s. Real notes nest a few dozen deep.
constexpr int MaxNotesNesting = 128;
// The last paragraph of notes cut at MaxNotesText, in italic.
constexpr char NotesGoOnNotice[] = "The release notes go on, but the rest is too long to show here.";
// What the notes' own text may take of MaxNotesText: the rest is kept for the notice.
constexpr int NotesTextRoom = MaxNotesText - int(sizeof(NotesGoOnNotice) - 1) - 1;

#endif // RELEASENOTES_H
