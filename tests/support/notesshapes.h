// Release notes of every shape the products XML can bring (its reader keeps 64 KiB of the notes,
// all of which the HTML parser reads): real notes (a version table, a wide table, a word
// processor's export, an office program's web page) and hostile ones (what made Qt's own parser
// and layout take seconds, hours or all memory, however the tags are spelt, and what stands at the
// bounds of the document written from them). Shared by the notes test and the notes benchmark.
// Qt Core only.
#ifndef NOTESSHAPES_H
#define NOTESSHAPES_H

#include "releasenotes.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct NotesShape {
    NotesShape() = default;
    NotesShape(const char* name, const QString& notes, bool hostile, const QStringList& reads,
               const QStringList& hidden = {}, int tables = -1)
        : name(QString::fromUtf8(name))
        , notes(notes)
        , hostile(hostile)
        , reads(reads)
        , hidden(hidden)
        , tables(tables)
    {
    }

    QString name;
    QString notes;
    // Handed to Qt as written, the notes break the writer's vocabulary or a bound.
    bool hostile = true;
    QStringList reads;  // text the reader must find
    QStringList hidden; // text that must not be shown (scripts, style sheets, comments)
    int tables = -1;    // the tables to be shown as tables, when the shape says (-1: any)
};

constexpr int NotesReadCharacters = 64 * 1024; // what the products XML's reader keeps of the notes

// `open` and `close` around `middle`, after `head`, as deep as the notes can be long.
inline QString notesNested(const QString& open, const QString& close, const QString& middle = QStringLiteral("x"),
                           const QString& head = QString())
{
    const int levels = (NotesReadCharacters - head.size() - middle.size()) / (open.size() + close.size());
    return head + open.repeated(levels) + middle + close.repeated(levels);
}

// `piece` repeated between `head` and `tail` until the notes would be longer than the reader keeps.
inline QString notesFilled(const QString& piece, const QString& head = QString(), const QString& tail = QString())
{
    const int count = (NotesReadCharacters - head.size() - tail.size()) / piece.size();
    return head + piece.repeated(count) + tail;
}

// `head`, then `open` `count` times, then `close` repeated until the notes, with `tail` last, are as
// long as the reader keeps.
inline QString notesNestedThenClosed(const QString& head, const QString& open, int count, const QString& close,
                                     const QString& tail = QString())
{
    return notesFilled(close, head + open.repeated(count), tail);
}

// One paragraph whose start tag holds as many distinct attribute names as the notes can be long
// ("a0 b0 ... z9 aa0 ...", each a program's name, as no sentence's word holds a digit).
inline QString notesCrowdedTag()
{
    const QString text = QStringLiteral(">Faster boot.</p>");
    QString notes = QStringLiteral("<p");
    for (int n = 0;; ++n) {
        QString name = QString::number(n % 10);
        for (int k = n / 10 + 1; k > 0; k = (k - 1) / 26)
            name.prepend(QChar('a' + (k - 1) % 26));
        if (notes.size() + 1 + name.size() + text.size() > NotesReadCharacters)
            break;
        notes += QLatin1Char(' ') + name;
    }
    return notes + text;
}

// A row of the version table: its version, date and note.
inline QStringList versionTableRow(int row)
{
    static const char* const notes[] = {
        "Fixes the HDMI link after a hot plug on input 2.",  "Reads the EDID in blocks of 256 bytes at once.",
        "The telnet password is asked only once a session.", "Starts faster after a power cut or a reboot.",
        "Scaler presets keep their names when imported.",    "Audio follows the selected input again.",
        "The front panel buttons lock with a long press.",   "HDCP 2.2 sources show a picture at once."};
    return {QStringLiteral("2.%1.%2").arg(row / 10).arg(row % 10),
            QStringLiteral("20%1-%2-%3")
                .arg(15 + row / 12)
                .arg(row % 12 + 1, 2, 10, QLatin1Char('0'))
                .arg(row % 28 + 1, 2, 10, QLatin1Char('0')),
            QString::fromLatin1(notes[row % 8])};
}

// A version table as a server writes one: a header row of <th> and 99 rows of a version, its date
// and its note (about 9,400 characters, 5,900 of them text).
inline QString versionTableNotes()
{
    QString rows;
    for (int i = 0; i < 99; ++i) {
        const QStringList cells = versionTableRow(i);
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n").arg(cells[0], cells[1], cells[2]);
    }
    return QStringLiteral("<table border=1 cellpadding=3>\n<tr><th>Version</th><th>Date</th><th>Notes</th></tr>\n")
        + rows + QStringLiteral("</table>\n");
}

// A table of 18 rows of 18 cells.
inline QString wideTableNotes()
{
    QString rows;
    for (int r = 0; r < 18; ++r) {
        rows += QStringLiteral("<tr>");
        for (int c = 0; c < 18; ++c)
            rows += QStringLiteral("<td>%1%2</td>").arg(QChar('a' + r)).arg(c % 10);
        rows += QStringLiteral("</tr>");
    }
    return QStringLiteral("<table>") + rows + QStringLiteral("</table>");
}

// Release notes as a word processor exports them: its conditional comments and XML islands, a
// style sheet of 20 rules, classes and inline styles everywhere, and an 80-item list.
inline QString wordProcessorNotes()
{
    QString rules;
    const char* const names[] = {"p.MsoNormal", "li.MsoNormal", "div.MsoNormal", "h1", "h2", "h3", "a:link",
                                 "a:visited", "p.MsoListParagraph", "span.Heading1Char", "p.MsoTitle",
                                 "span.TitleChar", ".MsoChpDefault", ".MsoPapDefault", "div.WordSection1",
                                 "ol", "ul", "table.MsoNormalTable", "p.Note", "span.NoteChar"};
    for (const char* name : names)
        rules += QLatin1String(name) + QStringLiteral("{margin:0cm;font-size:11pt}");
    QString items;
    for (int i = 1; i <= 80; ++i)
        items += QStringLiteral("<li class=MsoNormal>Fix %1</li>").arg(i);
    return QStringLiteral(
               "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\">\n<head>\n"
               "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\n"
               "<!--[if gte mso 9]><xml><o:DocumentProperties><o:Author>Release</o:Author>"
               "</o:DocumentProperties></xml><![endif]-->\n<style>\n<!--\n")
        + rules
        + QStringLiteral(
               "-->\n</style>\n</head>\n<body lang=EN-GB style='tab-interval:36.0pt'>\n<div class=WordSection1>\n"
               "<p class=MsoTitle><b><span style='font-size:14.0pt'>Firmware 2.4</span></b><o:p></o:p></p>\n"
               "<p class=MsoNormal>This release <i>improves</i> the HDMI link after a hot plug.<o:p></o:p></p>\n"
               "<ul style='margin-top:0cm' type=disc>\n")
        + items
        + QStringLiteral("</ul>\n<p class=MsoNormal><![if !supportLists]><span style='font-family:Symbol'>"
                         "&middot;</span><![endif]>Power the unit off first.<o:p></o:p></p>\n</div>\n</body>\n</html>\n");
}

// The paragraphs of the office export below, as a browser shows them, and whether bold.
inline QVector<QPair<QString, bool>> officeExportParagraphs()
{
    return {{QStringLiteral("Firmware 3.1.4"), true},
            {QStringLiteral("Fixes the HDMI hot plug detection after a reboot."), false},
            {QStringLiteral("\u00b7 EDID is read in blocks of 256 bytes."), false},
            {QStringLiteral("\u00b7 The telnet password is asked once."), false},
            {QStringLiteral("Power the unit off before you install."), false}};
}

// Release notes as an office program saves a document "as web page": its namespaces, meta data and
// conditional comments, a style sheet of 70 rules (some 9,000 characters before the body), then a
// few paragraphs of classes, spans and <o:p>, a bulleted list as the program writes one.
inline QString officeExportNotes()
{
    QString rules;
    const char* const selectors[] = {"p.MsoNormal, li.MsoNormal, div.MsoNormal", "h1", "h2", "h3", "p.MsoTitle",
                                     "p.MsoListParagraph", "p.MsoListParagraphCxSpFirst",
                                     "p.MsoListParagraphCxSpMiddle", "p.MsoListParagraphCxSpLast",
                                     "span.Heading1Char", "span.TitleChar", ".MsoChpDefault", ".MsoPapDefault",
                                     "div.WordSection1", "a:link, span.MsoHyperlink",
                                     "a:visited, span.MsoHyperlinkFollowed"};
    for (int i = 0; i < 70; ++i) {
        const QString selector = i < 16 ? QString::fromLatin1(selectors[i]) : QStringLiteral("@list l0:level%1").arg(i - 15);
        rules += QStringLiteral(" %1\n\t{mso-style-priority:%2;\n\tmargin:0cm 0cm 8.0pt;\n"
                                "\tfont-size:11.0pt;\n\tfont-family:\"Calibri\",sans-serif;}\n")
                     .arg(selector)
                     .arg(i + 1);
    }
    const QString bullet = QStringLiteral(
        "<p class=MsoListParagraphCxSpMiddle style='text-indent:-18.0pt;mso-list:l0 level1 lfo1'>"
        "<![if !supportLists]><span lang=EN-GB style='font-family:Symbol;mso-fareast-font-family:Symbol'>"
        "<span style='mso-list:Ignore'>&middot;<span style='font:7.0pt \"Times New Roman\"'>&nbsp; </span>"
        "</span></span><![endif]><span lang=EN-GB>%1<o:p></o:p></span></p>\n");
    return QStringLiteral(
               "<html xmlns:v=\"urn:schemas-microsoft-com:vml\"\nxmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
               "xmlns:w=\"urn:schemas-microsoft-com:office:word\"\nxmlns=\"http://www.w3.org/TR/REC-html40\">\n\n<head>\n"
               "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\n"
               "<meta name=ProgId content=Word.Document>\n<meta name=Generator content=\"Microsoft Word 15\">\n"
               "<link rel=File-List href=\"notes_files/filelist.xml\">\n"
               "<!--[if gte mso 9]><xml>\n <o:DocumentProperties>\n  <o:Author>Release Engineering</o:Author>\n"
               "  <o:Revision>4</o:Revision>\n </o:DocumentProperties>\n</xml><![endif]-->\n"
               "<!--[if gte mso 9]><xml>\n <w:WordDocument>\n  <w:View>Normal</w:View>\n"
               "  <w:TrackMoves>false</w:TrackMoves>\n </w:WordDocument>\n</xml><![endif]-->\n<style>\n<!--\n"
               " /* Style Definitions */\n")
        + rules
        + QStringLiteral(
            "-->\n</style>\n<!--[if gte mso 10]>\n<style>\n table.MsoNormalTable\n\t{mso-style-name:\"Table Normal\";}\n"
            "</style>\n<![endif]-->\n</head>\n\n<body lang=EN-US style='tab-interval:36.0pt;word-wrap:break-word'>\n\n"
            "<div class=WordSection1>\n\n<p class=MsoTitle><b><span lang=EN-GB style='font-size:14.0pt'>Firmware 3.1.4"
            "<o:p></o:p></span></b></p>\n\n<p class=MsoNormal><span lang=EN-GB>Fixes the HDMI hot plug detection "
            "after a reboot.<o:p></o:p></span></p>\n\n")
        + bullet.arg(QStringLiteral("EDID is read in blocks of 256 bytes."))
        + bullet.arg(QStringLiteral("The telnet password is asked once."))
        + QStringLiteral("\n<p class=MsoNormal><o:p>&nbsp;</o:p></p>\n\n<p class=MsoNormal><span lang=EN-GB>Power the "
                         "unit off before you install.<o:p></o:p></span></p>\n\n</div>\n\n</body>\n\n</html>\n");
}

// Every shape; `fifo` names a FIFO nobody writes to.
inline QVector<NotesShape> notesShapes(const QString& fifo)
{
    const QString cell = QStringLiteral("<table><tr><td>");
    const QString deep6 = cell.repeated(6);
    const QString realNotes = QStringLiteral(
        "<h3>Version 2.4</h3><p><b>Fixes</b> the <i>HDMI</i> link after a hot plug.<br/>Faster start.</p>"
        "<ul><li>EDID: reads blocks of 256 bytes</li><li>Telnet: <b>password</b> asked once<ul><li>also on "
        "port 2323</li></ul></li></ul><ol><li>Power the unit.</li><li>Install.</li></ol>"
        "<table border=1 cellpadding=2><tr><th>Input</th><th colspan=2>Mode</th></tr><tr><td>1</td><td>HDMI</td>"
        "<td>4K</td></tr><tr><td>2</td><td>DVI</td><td>1080p</td></tr></table><p>See the manual.</p>");
    QString styleSelectors = QStringLiteral("<style>") + QStringLiteral("*,").repeated(329)
        + QStringLiteral("*{}</style>") + QStringLiteral("<b>").repeated(880);
    styleSelectors += QString(3986 - styleSelectors.size(), QLatin1Char('x'));
    const QString longAddress = QStringLiteral("http://example.com/") + QString(1900, QLatin1Char('a'));
    QString ragged = QStringLiteral("<table><tr>") + QStringLiteral("<td>").repeated(700);
    ragged = notesFilled(QStringLiteral("<tr><td>r"), ragged, QStringLiteral("<tr><td>end"));
    QString surrogate = QStringLiteral("<b>before</b> ");
    surrogate += QChar(0xD800);
    surrogate += QStringLiteral(" <i>after</i>");
    QString nul = QStringLiteral("<b>before</b>");
    nul += QChar(0);
    nul += QStringLiteral("<i>after</i> end");

    const QString goesOn = QString::fromLatin1(NotesGoOnNotice);
    // Empty comments libxml2 runs on, for which the notes are read again, after what costs libxml2
    // time growing with the square of the notes (each end tag that closes nothing is looked for
    // among all the elements open; each attribute among the tag's others).
    const QString emptyComments = QStringLiteral("<!---><?<!--><!--->");
    QString attributes = QStringLiteral("<b");
    for (int i = 0; attributes.size() < NotesReadCharacters - emptyComments.size() - 16; ++i)
        attributes += QStringLiteral(" a%1").arg(i);
    attributes += QStringLiteral(">x</b>") + emptyComments;
    return {
        // Real notes, which keep their form.
        {"real notes, whole", notesFilled(realNotes), true, {"Fixes the HDMI link", "port 2323", "1080p", goesOn}},
        {"real notes: 70 small tables", QStringLiteral("<table><tr><td>2.4<td><b>Fixes</b> HDMI</table>").repeated(70),
         false, {"2.4 Fixes HDMI"}, {}, 70},
        {"real notes: lists in quotes nested 7 deep",
         QStringLiteral("<div><blockquote><ul><li>a<ol><li>b<ul><li>c<ul><li>d<ul><li>e") + "</ul>", false,
         {"a", "e"}},
        {"real notes: a version table of 100 rows of 3 cells", versionTableNotes(), true,
         {"Version Date Notes", versionTableRow(0).join(QLatin1Char(' ')), versionTableRow(98).join(QLatin1Char(' '))},
         {goesOn}, 1},
        {"real notes: a table of 18 rows of 18 cells", wideTableNotes(), false, {"a0", "r7"}, {}, 1},
        {"real notes: a word processor's export", wordProcessorNotes(), true,
         {"Firmware 2.4", "improves the HDMI link", "Fix 1", "Fix 80", "Power the unit off first."},
         {"MsoNormal", "margin", "Author", "supportLists", "<!"}},
        {"real notes: an office program's web page", officeExportNotes(), true,
         {"Firmware 3.1.4 Fixes the HDMI hot plug detection after a reboot.",
          "\u00b7 EDID is read in blocks of 256 bytes.", "\u00b7 The telnet password is asked once.",
          "Power the unit off before you install."},
         {"MsoNormal", "mso-", "Calibri", "Author", "Normal", "supportLists", "endif", "<!", goesOn}, 0},

        // What a browser shows of the notes, and in what order.
        {"escaped markup", QStringLiteral("Fixed &lt;!-- comments --&gt; and &lt;!DOCTYPE&gt; lines"), false,
         {"Fixed <!-- comments --> and <!DOCTYPE> lines"}},
        {"markup the parser leaves as text",
         QStringLiteral("<p>a<![if !supportLists]>b<![endif]>c &lt;<!x>d</3>e<?>f &lt;![if]&gt;</p>"), true,
         {"abc <def <![if]>"}, {"supportLists", "endif", "3>"}},
        {"text a browser shows",
         QStringLiteral("<p>a <textarea>field text</textarea> <select><option>first choice<option>second choice"
                        "</select> <object data=movie.swf>fallback text</object> <svg><text>drawn text</text></svg> "
                        "<math><mi>formula</mi></math> <iframe>frame text</iframe><datalist><option>offered"
                        "</datalist></p>"),
         true, {"field text", "first choice second choice", "fallback text", "drawn text", "formula"},
         {"frame text", "offered"}},
        {"a misnested row keeps its place",
         QStringLiteral("<table><tr><td>1</td><span><tr><td>2</td></tr></span>3</table>"), true, {"1 2 3"}, {}, 1},

        // The Update page's own rows: tables however their tags are spelt, grids, style rules, lengths.
        {"tables nested 20 deep, a space after <", QStringLiteral("< table>< tr>< td>").repeated(20) + "x", true,
         {"x"}, {}, 0},
        {"tables nested 20 deep, a newline after <", QStringLiteral("<\ntable><\ntr><\ntd>").repeated(20) + "x",
         true, {"x"}, {}, 0},
        {"tables nested 20 deep, closing tags in comments",
         QStringLiteral("<table><tr><td><!--</table>-->").repeated(20) + "x", true, {"x"}, {"</table>"},
         MaxNotesTableDepth},
        {"tables nested 20 deep, names as references",
         "<b>x</b>" + QStringLiteral("<t&#97;ble><t&#114;><t&#100;>").repeated(20) + "y", true, {"x", "y"}},
        {"paragraphs in tables 6 deep", deep6 + QStringLiteral("<p>w").repeated(800), true, {"w w w"}},
        {"a table 20,480 columns wide", "<table><tr><td colspan=20480>x<tr><td>y", true, {"x", "y"}, {}, 1},
        {"a grid of 100 by 100 cells", "<table><tr>" + QStringLiteral("<td>").repeated(100) + QStringLiteral("<tr>").repeated(99),
         true, {}, {}, 1},
        {"style rules over nested elements",
         "<style>" + QStringLiteral("b{color:red}").repeated(12) + "</style>" + QStringLiteral("<b>x").repeated(430),
         true, {"xxx"}, {"color"}},
        {"a paragraph below 8,388,608 pixels", "<img width=1 height=8500000 src=a><p>x</p><p>y</p>", true,
         {"x y"}},
        {"huge cell padding", QStringLiteral("<table cellpadding=99999><tr><td>x</td></tr></table>").repeated(42),
         true, {"x"}, {}, 42},
        {"huge line heights", QStringLiteral("<p style='line-height:99999999%'>x</p>").repeated(105), true,
         {"x x"}},

        // Style sheets: a descendant selector over deep nesting, a group of selectors.
        {"a descendant selector over 990 nested <i>",
         QStringLiteral("<style>x i{color:red}</style>") + QStringLiteral("<i>").repeated(990) + "z", true, {"z"},
         {"color"}},
        {"300 selectors in a group over 150 <b>",
         "<style>" + QStringLiteral("*,").repeated(300) + "*{}</style>" + QStringLiteral("<b>x").repeated(150), true,
         {"xxx"}, {"*{}"}},
        {"330 selectors over 880 nested elements", styleSelectors, true, {"xxx"}, {"*{}"}},

        // Tables, lists and blocks nested or side by side as deep and as many as the notes' length
        // allows: past a bound their text is written as paragraphs, past the text bound it ends
        // with the notice.
        {"tables nested", notesNested(cell, QStringLiteral("</td></tr></table>"), "z", "<b>x</b>"), true, {"z"},
         {}, MaxNotesTableDepth},
        {"tables nested, unclosed", notesFilled(cell, "<b>x</b>", "z"), true, {"z"}, {},
         MaxNotesTableDepth},
        {"tables nested, two cells",
         notesNested(QStringLiteral("<table><tr><td>a</td><td>"), QStringLiteral("</td></tr></table>"), "z", "<b>x</b>"),
         true, {"a | a", goesOn}},
        {"tables nested 6 deep, repeated",
         notesFilled(QStringLiteral("<table><tr><td>a</td><td>").repeated(6) + "x"
                         + QStringLiteral("</td></tr></table>").repeated(6),
                     "<b>x</b>"),
         true, {"a | a"}},
        {"lines in tables 8 deep", notesFilled(QStringLiteral("w<br>"), cell.repeated(8)), true,
         {"w w", goesOn}},
        {"paragraphs in tables 3 deep", notesFilled(QStringLiteral("<p>w"), cell.repeated(3)),
         true, {"w w", goesOn}, {}, 3},
        {"tables side by side", notesFilled(QStringLiteral("<table><tr><td>a</td></tr></table>"), "<b>x</b>"), true,
         {"a"}},
        {"tables of one cell, unclosed", notesFilled(QStringLiteral("<table><td>x</table>")), true, {"x"}},
        {"flat table", notesFilled(QStringLiteral("<tr><td>a</td></tr>"), "<table border=1>", "</table>"), true,
         {"a"}, {}, 0},
        {"flat table, one row", notesFilled(QStringLiteral("<td>a</td>"), "<table border=1><tr>", "</tr></table>"),
         true, {"a | a", goesOn}, {}, 0},
        {"flat table, one row, unclosed cells", notesFilled(QStringLiteral("<td>"), "<table><tr>", "z"), true,
         {goesOn}},
        {"grid of 500 cells by 497 rows",
         notesFilled(QStringLiteral("<tr>"), "<table><tr>" + QStringLiteral("<td>").repeated(500)), true, {}},
        {"a ragged table: one row of 700 cells, then rows of one", ragged, true, {"r r", goesOn}, {}, 0},
        {"a grid of 40 by 40 in tables 3 deep", cell.repeated(2) + "<table><tr>" + QStringLiteral("<td>g").repeated(40)
             + QStringLiteral("<tr><td>h").repeated(39),
         true, {"g | g", "h"}, {}, 2},
        {"180 rows of colspan=20480", notesFilled(QStringLiteral("<tr><td colspan=20480>"), "<table>"), true, {}},
        {"110 colspans in a row, then rows",
         notesFilled(QStringLiteral("<tr>"), "<table><tr>" + QStringLiteral("<td colspan=20480>").repeated(110)),
         true, {}},
        {"colspans as references", notesFilled(QStringLiteral("<tr><td col&#115;pan=&#50;0480>"), "<table>"), true,
         {}},
        {"180 rows of rowspan=20480", notesFilled(QStringLiteral("<tr><td rowspan=20480>"), "<table>"), true, {}},
        {"cells outside a table", notesFilled(QStringLiteral("<td>c")), true, {"c | c", goesOn}, {}, 0},
        {"rows outside a table", notesFilled(QStringLiteral("<tr><td>c")), true, {"c"}},
        {"style rules over nested <b>",
         notesFilled(QStringLiteral("<b>x"), "<style>" + QStringLiteral("b{color:red}").repeated(40) + "</style>"),
         true, {"xxx"}, {"color"}},
        {"lists nested", notesNested(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), "z", "<b>x</b>"), true,
         {"z"}},
        {"lists nested, unclosed", notesFilled(QStringLiteral("<ol><li>"), "<b>x</b>", "z"), true, {"z"}},
        {"lists nested with text", notesFilled(QStringLiteral("<ul><li>t")), true, {"t t"}},
        {"lists side by side", notesFilled(QStringLiteral("<ul><li>x</ul>")), true, {"x", goesOn}},
        {"items outside a list", notesFilled(QStringLiteral("<li>x")), true, {"x", goesOn}},
        {"quotes nested", notesNested(QStringLiteral("<blockquote>"), QStringLiteral("</blockquote>"), "x", "<b>x</b>"),
         true, {"x"}},
        {"divs nested", notesFilled(QStringLiteral("<div>"), "<b>x</b>", "z"), true, {"z"}},
        {"headings nested", notesFilled(QStringLiteral("<h1>h"), QString(), "z"), true, {"h", goesOn}},
        {"italics nested 1,300 deep", QStringLiteral("<i>").repeated(1300) + "z", true, {"z"}},
        {"formatting misnested in every paragraph",
         notesFilled(QStringLiteral("<p>x</b></i></u>"), QStringLiteral("<b><i><u><a href=l>").repeated(40)), true,
         {"x x"}},
        {"unknown elements nested", notesFilled(QStringLiteral("<x>"), "<b>x</b>", "z"), true, {"z"}},
        {"line breaks", notesFilled(QStringLiteral("<br>"), "<b>a</b>", "z"), true, {"a", goesOn}},
        {"paragraphs", notesFilled(QStringLiteral("<p>w"), "<b>a</b>"), true, {"w w", goesOn}},
        {"preformatted text", "<pre>" + QStringLiteral("col  umn\t\n").repeated(390) + "</pre>", false, {"col umn"}},
        {"preformatted text, white space first", QStringLiteral("<pre>\n<b>  </b>indented\n  <i>too</i></pre>"), false,
         {"indented too"}},

        // Lengths, images, style sheets and resources that named files.
        {"huge cellpadding", notesFilled(QStringLiteral("<table cellpadding=99999><tr><td>x</td></tr></table>")), true,
         {"x"}},
        {"huge cellspacing", notesFilled(QStringLiteral("<table cellspacing=99999><tr><td>x</td></tr></table>")), true,
         {"x"}},
        {"huge borders", notesFilled(QStringLiteral("<table border=99999><tr><td>x</td></tr></table>")), true, {"x"}},
        {"huge cell padding (style)", notesFilled(QStringLiteral("<td style='padding:99999999px'>x"), "<table><tr>"),
         true, {"x x"}, {}, 1},
        {"huge widths", notesFilled(QStringLiteral("<table width=99999999><tr><td width=99999999>x</td></tr></table>")),
         true, {"x"}},
        {"a block below 8,388,608 px", notesFilled(QStringLiteral("<p>x"), "<img width=1 height=8500000 src=a>"), true,
         {"x x"}},
        {"huge margins", notesFilled(QStringLiteral("<p style='margin-top:99999px;margin-bottom:99999px'>x</p>")), true,
         {"x x"}},
        {"huge font sizes", notesFilled(QStringLiteral("<span style='font-size:99999px'>xy</span>")), true, {"xyxy"}},
        {"huge indents", notesFilled(QStringLiteral("<p style='-qt-block-indent:99999999;text-indent:99999999px'>x</p>")),
         true, {"x x"}},
        {"huge letter spacing", notesFilled(QStringLiteral("<span style='letter-spacing:99999px'>xy</span>")), true,
         {"xyxy"}},
        {"floating images", notesFilled(QStringLiteral("<img align=left width=1 height=1 src=a>"), "<b>x</b>"), true,
         {"x"}},
        {"images at a FIFO", notesFilled(QStringLiteral("<img src=\"%1\">").arg(fifo), "<b>x</b>"), true, {"x"}},
        {"huge images at /dev/zero", notesFilled(QStringLiteral("<img width=30000 height=30000 src=/dev/zero>"), "<b>x</b>"),
         true, {"x"}},
        {"style sheets at a FIFO", notesFilled(QStringLiteral("<link rel=stylesheet href=\"%1\">").arg(fifo), "<b>x</b>"),
         true, {"x"}},
        {"background images", notesFilled(QStringLiteral("<table background=/dev/zero><tr><td>"), "<b>x</b>"), true,
         {"x"}},
        {"one long word", "<b>x</b>" + QString(NotesReadCharacters - 8, QLatin1Char('w')), true, {"wwww", goesOn}},
        {"an escaped image in tables 4 deep", cell.repeated(4) + QStringLiteral("&lt;img src=/dev/zero&gt;"), true,
         {"<img src=/dev/zero>"}, {}, MaxNotesTableDepth},

        // Links, encodings, characters.
        {"a long link address on every run",
         notesFilled(QStringLiteral("<b>x</b>y"), "<a href=\"" + longAddress + "\">"), true, {"xyxy"}},
        {"a link address past its bound",
         "<a href=\"http://example.com/" + QString(3000, QLatin1Char('a')) + "\">the link</a> after", true,
         {"the link after"}},
        {"a link address that would end its quote", QStringLiteral("<a href='x\" style=\"font-size:900px'>big</a> text"),
         true, {"big text"}},
        {"a <meta charset> of another encoding",
         QStringLiteral("<meta charset=iso-8859-1><p>caf\u00e9 \u00fcber \u65e5\u672c \U0001F600</p>"), true,
         {"caf\u00e9 \u00fcber \u65e5\u672c \U0001F600"}},
        {"a <meta http-equiv> of another encoding",
         QStringLiteral("<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">"
                        "<p>caf\u00e9 \u00fcber</p>"),
         true, {"caf\u00e9 \u00fcber"}},
        {"a byte order mark", QStringLiteral("\ufeff<p>caf\u00e9</p><b>\u00fcber</b>"), false, {"caf\u00e9", "\u00fcber"}},
        {"a NUL character", nul, false, {"before", "after end"}},
        {"a lone surrogate", surrogate, false, {"before", "after"}},
        {"references", "<b>AT&amp;T</b> &eacute;t&eacute; &#x263A; &#9731; &unknown; &lt;3 &gt; &quot;", false,
         {"AT&T \u00e9t\u00e9 \u263a \u2603 &unknown; <3 > \""}},
        {"scripts and style sheets",
         "<script>alert('script text')</script><style>p{color:red}</style><b>shown</b>"
         "<noscript>no script</noscript><template>template text</template>",
         true, {"shown", "no script"}, {"script text", "color", "template text"}},
        {"comments and CDATA", "<b>a</b><!-- hidden comment -->b<![CDATA[c]]>d<?php hidden ?>e", true,
         {"a", "b", "d", "e"}, {"hidden", "CDATA", "<!"}},
        {"an image at a FIFO", QStringLiteral("<b>Fixes</b> the link. <img src=\"%1\">").arg(fifo), true,
         {"Fixes the link."}},

        // Read again for empty comments, after what libxml2 takes long over.
        {"read again: end tags that close nothing under 10,916 elements, then empty comments",
         "<i>x</i>" + QStringLiteral("<b>").repeated(10916) + QStringLiteral("</i>").repeated(8190) + emptyComments,
         false, {"x"}},
        {"read again: a tag of 11,000 attributes, then empty comments", attributes, false, {"x"}},
        // One tag crowded with attribute names as the notes can hold (some 14,500): libxml2 looks
        // for each among the ones before it, on the first reading too.
        {"one tag crowded with attribute names", notesCrowdedTag(), false, {"Faster boot."}},
        // Read in parts, the notes are read again as often as they need: the empty comment hides
        // nothing, and the tags it hid, none of them markup, show as written up to the bound (as
        // the same notes 100 elements deep always did), the empty comment too on the page.
        {"read again: an empty comment hiding end tags that close nothing under 10,000 elements",
         "<!-->" + QStringLiteral("<b>").repeated(10000) + QStringLiteral("</i>").repeated(8000) + "-->y"
             + emptyComments,
         false, {"<b>", "<", goesOn}},
        {"key names holding '+' in bold throughout", notesFilled(QStringLiteral("<b><Vol+></b>")), false,
         {"<Vol+>", goesOn}},
        {"key names holding '+' in bold throughout, in capitals", notesFilled(QStringLiteral("<B><VOL+></B> ")), false,
         {"<VOL+>", goesOn}},
        {"key names holding '/' in bold throughout", notesFilled(QStringLiteral("<b><Vol+/-></b> ")), false,
         {"<Vol+/->", goesOn}},

        // Elements left open deep below one that an end tag may not close, then as many of that end
        // tag as the notes hold: libxml2 looks for each among all the elements open, twice (the
        // first of these held the window 3.9 s). As deep as the notes allow, and right at the
        // nesting the reading gives libxml2 in one part, where each look is longest.
        {"nesting: <i><div>, 10,922 <b>, then </i>", notesNestedThenClosed("<i><div>Faster boot.", "<b>", 10922, "</i>"),
         true, {"Faster boot."}},
        {"nesting: <i><div>, <b> to the nesting bound, then </i>",
         notesNestedThenClosed("<i><div>Faster boot.", "<b>", MaxNotesNesting - 4, "</i>"), true, {"Faster boot."}},
        {"nesting: <a><td>, <span> to the nesting bound, then </a>",
         notesNestedThenClosed("<a href=x><td>Faster boot.", "<span>", MaxNotesNesting - 6, "</a>"), true,
         {"Faster boot."}},
        {"nesting: <font><table>, unknown elements to the nesting bound, then </font>",
         notesNestedThenClosed("<font color=red><table>Faster boot.", "<x>", MaxNotesNesting - 4, "</font>"), true,
         {"Faster boot."}},
        {"nesting: 10,922 <b>, then end tags of no element open",
         notesNestedThenClosed("<div>Faster boot.", "<b>", 10922, "</x>"), true, {"Faster boot."}},
        {"nesting: <i><div>, <b> to the nesting bound, then </i> and empty comments, read once",
         notesNestedThenClosed("<i><div>Faster boot.", "<b>", MaxNotesNesting - 4, "</i>", "<!--> after <!--> w"),
         true, {"Faster boot.", "<!--> after <!-->", "w"}},
    };
}

#endif // NOTESSHAPES_H
