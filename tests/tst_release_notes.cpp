// A server's release notes on the Update page: read by libxml2's HTML parser and written again as
// the program's own document (releaseNotesHtml), which is all Qt parses of them. Every shape the
// products XML can bring is written in the writer's few elements and within its bounds, keeps the
// text a browser shows in its order (up to the bound on what is shown, past which a last paragraph
// says the notes go on), and then shows on the page: tables as tables where the notes had real
// ones, plain paragraphs where a bound was passed, never markup as text. Instructions come first,
// as the plain text they are.
#include "plexatest.h"
#include "inertrichtext.h"
#include "mainform.h"
#include "notesshapes.h"
#include "releasenotes.h"
#include "ui_mainui.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"
#include "writtennotes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

Q_DECLARE_METATYPE(NotesShape)

namespace {

// Markup as a browser would read it (a '<' before a letter, '/', '!' or '?'), shown as text.
const QRegularExpression kMarkup(QStringLiteral("<[A-Za-z/!?]"));

struct TableShape {
    int rows;
    int columns;
    int depth; // tables around it, itself included
};

// The tables of a document, in order, without recursion.
QVector<TableShape> tablesOf(QTextDocument* document)
{
    QVector<TableShape> tables;
    QVector<QPair<QTextFrame*, int>> pending {{document->rootFrame(), 0}};
    while (!pending.isEmpty()) {
        const QPair<QTextFrame*, int> next = pending.takeLast();
        QTextFrame* frame = next.first;
        const int depth = next.second;
        int inner = depth;
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            inner = depth + 1;
            tables.append(TableShape {table->rows(), table->columns(), inner});
        }
        const QList<QTextFrame*> children = frame->childFrames();
        for (int i = children.size() - 1; i >= 0; --i)
            pending.append({children.at(i), inner});
    }
    return tables;
}

// The notes as releaseNotesHtml writes them, with what libxml2 printed meanwhile (nothing, it
// should be).
QString writtenQuietly(const QString& notes, QByteArray* printed)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QString();
    fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    const QString written = releaseNotesHtml(notes);
    fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    *printed = capture.readAll();
    return written;
}

// The text of a block run of a document, the format at its last character.
QTextCharFormat formatOf(QTextDocument* document, const QString& text)
{
    const QTextCursor found = document->find(text);
    return found.isNull() ? QTextCharFormat() : found.charFormat();
}

} // namespace

class TestReleaseNotes : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir fifoDir;
    QString fifo;
    QMainWindow window;
    Ui_MainUI ui;
    UpdateTabControl* page = nullptr;

    // The notes shown on the Update page's second box as the products XML gives them (with the
    // instructions, when there are any), laid out and painted in the box's size.
    QTextDocument* shownOnPage(const QString& notes, const QString& instructions = QString())
    {
        QTextBrowser* box = ui.updateNotes_2;
        box->resize(571, 221);
        if (notes.contains(QChar(0))) {
            // Which no XML document can carry: shown as the page shows notes.
            setInertRichText(box, notes);
            box->document()->documentLayout()->documentSize();
            box->grab();
            return box->document();
        }
        auto cdata = [](const QString& text) {
            QByteArray bytes = text.toUtf8();
            bytes.replace("]]>", "]]]]><![CDATA[>");
            return "<![CDATA[" + bytes + "]]>";
        };
        const QString folder = updateXMLManager::firmwareFolder();
        QDir(folder).removeRecursively();
        PlexaTest::writeFile(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
                             "<VelmoFirmwareUpgrade><product id=\"Korvina\" zipfile=\"Korvina_1.2.zip\">"
                             "<info><latestfw>1.2</latestfw></info><notes>"
                                 + cdata(notes) + "</notes><instructions>" + cdata(instructions)
                                 + "</instructions></product></VelmoFirmwareUpgrade>\n");
        page->setUSBProduct(QStringLiteral("Korvina"));
        box->document()->documentLayout()->documentSize();
        box->grab();
        return box->document();
    }

    // `check` of the notes on the second box, then on the first, for the product picked while its
    // unit is not connected.
    template <typename Check>
    void onBothBoxes(const QString& notes, Check check)
    {
        check(shownOnPage(notes));
        if (QTest::currentTestFailed())
            return;
        page->setOfflineDevice(QStringLiteral("Korvina"));
        check(ui.updateNotes->document());
    }

private slots:
    void initTestCase()
    {
        fifo = fifoDir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        setUpMainForm(ui, &window);
        page = new UpdateTabControl(&ui);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void cleanupTestCase()
    {
        delete page;
    }

    // Each shape is first written and read back on its own, before anything lays it out (notes let
    // through by mistake fail the row at once instead of holding it for hours): the writer's
    // elements only, within every bound, the notes' text kept, scripts and style sheets not, and
    // nothing printed. Hostile notes handed to Qt as written would fail those checks. Then the
    // page shows it: the same tables, and no markup on screen.
    void everyShape_data()
    {
        QTest::addColumn<NotesShape>("shape");
        for (const NotesShape& shape : notesShapes(fifo))
            QTest::newRow(qPrintable(shape.name)) << shape;
    }

    void everyShape()
    {
        QFETCH(NotesShape, shape);
        QVERIFY2(shape.notes.size() <= NotesReadCharacters, qPrintable(QString::number(shape.notes.size())));
        if (shape.hostile) {
            const WrittenNotes asWritten = readWrittenNotes(shape.notes);
            QVERIFY2(!asWritten.fault.isEmpty(), "the notes as written pass the checks");
        }

        QByteArray printed;
        const QString written = writtenQuietly(shape.notes, &printed);
        QVERIFY2(printed.isEmpty(), printed.left(300).constData());
        const WrittenNotes read = readWrittenNotes(written);
        QVERIFY2(read.fault.isEmpty(), qPrintable(read.fault));
        for (const QString& text : qAsConst(shape.reads))
            QVERIFY2(read.text.contains(text), qPrintable(text + QStringLiteral(" not in: ") + read.text.left(300)));
        for (const QString& text : qAsConst(shape.hidden))
            QVERIFY2(!read.text.contains(text), qPrintable(text + QStringLiteral(" in: ") + read.text.left(300)));
        if (shape.tables >= 0)
            QCOMPARE(read.tables, shape.tables);

        QTextDocument* shown = shownOnPage(shape.notes);
        const QString text = shown->toPlainText();
        const QString simplified = text.simplified();
        QString unexpected = simplified; // markup the shape writes as text is the notes' own
        for (const QString& part : qAsConst(shape.reads))
            unexpected.remove(part);
        QVERIFY2(!unexpected.contains(kMarkup), qPrintable(unexpected.left(300)));
        const QVector<TableShape> tables = tablesOf(shown);
        QCOMPARE(tables.size(), read.tables);
        for (const TableShape& table : tables)
            QVERIFY(table.depth <= MaxNotesTableDepth);
        for (const QString& part : qAsConst(shape.reads)) {
            // A table's cells are apart in its rows, not by " | ".
            const QString words = QString(part).remove(QLatin1String("| ")).simplified();
            QVERIFY2(simplified.contains(part.simplified()) || simplified.contains(words) || read.tables > 0,
                     qPrintable(words + QStringLiteral(" not shown: ") + simplified.left(300)));
        }
    }

    // Preformatted notes keep their spaces and lines (Qt drops the line break right after <pre>,
    // which is the tag's); elsewhere white space collapses as a browser shows it.
    void whiteSpaceAsABrowserShowsIt()
    {
        const QScopedPointer<QTextDocument> document(inertRichTextDocument(
            QStringLiteral("<pre>\n<b>  </b>col  umn\n  next</pre><p>  a \n  <b> b </b>  c</p>")));
        QCOMPARE(document->toPlainText(), QStringLiteral("  col  umn\n  next\na b c"));
    }

    // Two tables a server really writes are shown whole as tables, every row and cell in its place
    // (the version table of 9,700 characters was cut at row 38 when the page cut the notes'
    // markup at 4,000 characters).
    void realTablesShownAsTables_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("a version table, 100 rows of 3 cells") << versionTableNotes() << 100 << 3;
        QTest::newRow("a table of 18 rows of 18 cells") << wideTableNotes() << 18 << 18;
    }

    void realTablesShownAsTables()
    {
        QFETCH(QString, notes);
        QFETCH(int, rows);
        QFETCH(int, columns);
        const WrittenNotes read = readWrittenNotes(releaseNotesHtml(notes));
        QVERIFY2(read.fault.isEmpty(), qPrintable(read.fault));
        QCOMPARE(read.tables, 1);

        QTextDocument* shown = shownOnPage(notes);
        const QVector<TableShape> tables = tablesOf(shown);
        QCOMPARE(tables.size(), 1);
        QCOMPARE(tables.first().rows, rows);
        QCOMPARE(tables.first().columns, columns);
        QTextTable* table = nullptr;
        for (QTextFrame* frame : shown->rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable*>(frame);
        QVERIFY(table);
        const bool versions = rows == 100;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                QString expected;
                if (!versions)
                    expected = QStringLiteral("%1%2").arg(QChar('a' + row)).arg(column % 10);
                else if (row == 0)
                    expected = QStringList {"Version", "Date", "Notes"}.at(column);
                else
                    expected = versionTableRow(row - 1).at(column);
                const QTextTableCell cell = table->cellAt(row, column);
                QCOMPARE(cell.firstCursorPosition().block().text(), expected);
            }
        }
        if (versions)
            QVERIFY(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight() >= QFont::Bold);
        QVERIFY(!shown->toPlainText().contains(QLatin1String(NotesGoOnNotice)));
    }

    // Notes a word processor exported keep their form: the title bold, the word it wrote in
    // italic, the list of 80 items a list; its style sheet, classes and comments show nothing.
    void wordProcessorNotesShownFormatted()
    {
        const QString notes = wordProcessorNotes();
        QVERIFY(notes.size() > 3000);
        QTextDocument* shown = shownOnPage(notes);
        const QString text = shown->toPlainText();
        QVERIFY2(!text.contains(kMarkup), qPrintable(text.left(300)));
        for (const char* css : {"MsoNormal", "margin", "font-size", "{", "Author"})
            QVERIFY2(!text.contains(QLatin1String(css)), css);
        QVERIFY(formatOf(shown, QStringLiteral("Firmware 2.4")).fontWeight() >= QFont::Bold);
        QVERIFY(formatOf(shown, QStringLiteral("improves")).fontItalic());
        QVERIFY(!formatOf(shown, QStringLiteral("the HDMI link")).fontItalic());
        QTextList* list = nullptr;
        for (QTextBlock block = shown->begin(); block.isValid(); block = block.next())
            list = list ? list : block.textList();
        QVERIFY(list);
        QCOMPARE(list->count(), 80);
        QCOMPARE(list->item(0).text(), QStringLiteral("Fix 1"));
        QCOMPARE(list->item(79).text(), QStringLiteral("Fix 80"));
        QVERIFY(text.contains(QStringLiteral("\u00b7Power the unit off first.")));
    }

    // Notes an office program saved as a web page: some 9,400 characters of name spaces, meta data,
    // conditional comments and a style sheet before the body (of which the page's old cut of the
    // markup at 4,000 characters left nothing, and the box told that the product had no update).
    // Every paragraph shows, in order, the title bold, the list's bullets as the program wrote
    // them; nothing of the head.
    void officeExportShownWhole()
    {
        const QString notes = officeExportNotes();
        QVERIFY(notes.indexOf(QLatin1String("<body")) > 9000);
        QStringList expected;
        for (const auto& paragraph : officeExportParagraphs())
            expected << paragraph.first;
        auto check = [&](QTextDocument* shown) {
            QStringList paragraphs;
            for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
                if (!block.text().simplified().isEmpty())
                    paragraphs << block.text().simplified();
            }
            QCOMPARE(paragraphs, expected);
            for (const auto& paragraph : officeExportParagraphs()) {
                const QString words = paragraph.first.mid(paragraph.first.indexOf(QLatin1Char(' ')) + 1);
                QCOMPARE(formatOf(shown, words).fontWeight() >= QFont::Bold, paragraph.second);
            }
        };
        onBothBoxes(notes, check);
    }

    // What the page decides is HTML, wherever the markup stands; plain text with a '<' or '&'
    // of its own stays plain.
    void markupWhereverItStands_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("markup");
        QTest::newRow("a paragraph") << "<p>Fixes the link.</p>" << true;
        QTest::newRow("a comment first") << "<!-- written by the release tool -->\nFixes the link." << true;
        QTest::newRow("a plain first line, then a list") << "Release 2.4\n<ul><li>Fixes the link.</li></ul>" << true;
        QTest::newRow("plain lines around a line break") << "Release 2.4\nFixes<br>the link." << true;
        QTest::newRow("a tag with an attribute") << "Fixes the <font color=red>link</font" << true;
        QTest::newRow("a heading left open at the start") << "  <H1>Release 2.4" << true;
        QTest::newRow("an XML declaration, then a tag") << "<?xml version=\"1.0\"?>\n<b>Release 2.4" << true;
        QTest::newRow("escaped markup") << "Fixed &lt;b&gt; in names" << true;
        QTest::newRow("a numeric reference") << "Caf&#233; mode" << true;
        QTest::newRow("a document type") << "<!DOCTYPE html>Release" << true;
        QTest::newRow("a comparison") << "A volume < 10 or > 90 is kept." << false;
        QTest::newRow("a heart and an arrow") << "Thanks <3 and 1 <- 2" << false;
        QTest::newRow("key names") << "Press <Enter>, then choose <Menu> and <Select>." << false;
        QTest::newRow("a tag-like word with words") << "if a<b and c>d" << false;
        QTest::newRow("an ampersand") << "R&D and AT&T; Q&A" << false;
        QTest::newRow("a document's own tags, on lines of their own") << "<html>\n<body>\nFixes the link.\n" << true;
        QTest::newRow("a hexadecimal reference") << "Caf&#xE9; mode" << true;
        QTest::newRow("a tag-like word right after a word") << "Presets where a<b>c are kept." << false;
        QTest::newRow("a tag that stands apart from its words") << "Hold <b> and <i> for 2 s." << false;
        QTest::newRow("a comment never closed") << "Fixed <!-- in names" << false;
        QTest::newRow("an element HTML does not know") << "<release>2.4</release" << false;
    }

    void markupWhereverItStands()
    {
        QFETCH(QString, notes);
        QFETCH(bool, markup);
        QCOMPARE(notesAreMarkup(notes), markup);
    }

    // Real notes of both kinds as the page's two boxes show them. Plain notes whose '<' or '&' is
    // their own show every word and every line break as written (a key's name first made the box
    // show nothing, and the first box then told that the product had no update); notes whose only
    // markup is a tag left open, a named reference or an element of old HTML show formatted,
    // without a tag on screen.
    void notesShownAsTheirWriterMeant_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("shown"); // the box's text; empty: the notes as written
        QTest::addColumn<QString>("bold");  // a part shown bold, if any
        // A vendor's change log, its keys named as on the unit's front panel.
        auto plain = [](const char* name, const char* notes) {
            QTest::newRow(name) << QString::fromUtf8(notes) << QString() << QString();
        };
        plain("a key's name first", "<Source> key now selects the input.\nHDMI 2 is the default again.");
        plain("key names first on each line",
              "<Title> shows the unit's name for 5 s.\n<Track> skips to the next preset.\n<Input> cycles HDMI 1 to 4.");
        plain("a key's name, lines indented and apart",
              "<Menu> opens the on-screen menu.\n  Hold <Menu> for 5 s to lock the keys.\n\nFixes the EDID copy.");
        plain("key names in capitals", "<MENU> + <INPUT> for 3 s resets the unit.");
        plain("keys in a sentence", "Press <Enter>, then choose <Menu> and <Select>.");
        plain("a command's placeholders",
              "#SET_ROUTE <input> <output> routes one input.\n#GET_EDID <source> reads its EDID.");
        plain("comparisons and a heart",
              "Thanks for the reports <3\nA volume < 10 or > 90 is kept; a<b in presets is fixed.");
        plain("an address in angle brackets", "Questions: Velmo support <support@velmo.com>");
        plain("a placeholder of two words", "Open http://<IP address>/ to reach the web page.");
        plain("a type of code", "The scheduler keeps its presets in a std::vector<int> now.");
        plain("a line of a settings file",
              "Set <hostname>velmo-1</hostname> in config.xml; R&D and AT&T; units &check; too.");
        // A web editor's, a word processor's and a Markdown renderer's fragments.
        QTest::newRow("a bold run left open")
            << "Firmware 2.4\n<strong>Power the unit off before the update.\nThe update takes 2 minutes."
            << "Firmware 2.4 Power the unit off before the update. The update takes 2 minutes."
            << "Power the unit off before the update.";
        QTest::newRow("a dash as a named reference")
            << "Faster start &mdash; about 3 s." << "Faster start \u2014 about 3 s." << QString();
        QTest::newRow("a space that does not break")
            << "Version&nbsp;2.4 adds 4K60.\nFixes HDMI." << "Version 2.4 adds 4K60. Fixes HDMI." << QString();
        QTest::newRow("accents as named references") << "R&eacute;solution 4K and caf&eacute; mode"
                                                     << "R\u00e9solution 4K and caf\u00e9 mode" << QString();
        QTest::newRow("an element of old HTML") << "<marquee>New!</marquee> Firmware 2.4 is out."
                                                << "New! Firmware 2.4 is out." << QString();
        QTest::newRow("line breaks and a bold word")
            << "<b>New</b>: faster boot.<br>Fixes the HDMI link." << "New: faster boot.\nFixes the HDMI link." << "New";
    }

    void notesShownAsTheirWriterMeant()
    {
        QFETCH(QString, notes);
        QFETCH(QString, shown);
        QFETCH(QString, bold);
        if (shown.isEmpty())
            shown = notes;
        auto check = [&](QTextDocument* document) {
            QCOMPARE(document->toPlainText(), shown);
            if (!bold.isEmpty())
                QVERIFY(formatOf(document, bold).fontWeight() >= QFont::Bold);
        };
        onBothBoxes(notes, check);
    }

    // The elements HTML writes alone show nothing themselves, and what follows one shows, with its
    // formatting, in its place, whatever libxml2 makes of the element: it nests what follows an
    // element it does not know as one written alone (wbr, embed, source, track, image, keygen,
    // bgsound) inside it ("Very<wbr>long<wbr>word" showed "Very"). A frameset a browser ignores
    // after text keeps what libxml2 nests into it.
    void textAfterEmptyElements_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("shown");
        const QString shown = QStringLiteral("Verylongword, bold too\nNext");
        for (const char* name : {"wbr", "embed", "source", "track", "image", "keygen", "bgsound", "img", "input",
                                 "area", "base", "link", "meta", "param", "basefont", "frame", "isindex"})
            QTest::newRow(name) << QStringLiteral("<p>Very<%1>long<%1 src=a.bin>word, <b>bold</b> too</p><p>Next</p>")
                                       .arg(QLatin1String(name))
                            << shown;
        QTest::newRow("wbr in a heading, then a paragraph")
            << "<h2>Release<wbr>notes</h2>Fixes the <em>HDMI<wbr>link</em>." << "Releasenotes\nFixes the HDMIlink.";
        QTest::newRow("a video's sources and fallback, then text")
            << "<p>Setup: <video controls><source src=a.mp4><track src=a.vtt>Plays in a browser.</video>"
               " Fixes HDMI.</p>"
            << "Setup: Plays in a browser. Fixes HDMI.";
        QTest::newRow("a frameset after text") << "<p>Release 2.4</p><frameset>Fixes the link.<p>Adds 4K60."
                                               << "Release 2.4\nFixes the link.\nAdds 4K60.";
    }

    void textAfterEmptyElements()
    {
        QFETCH(QString, notes);
        QFETCH(QString, shown);
        QTextDocument* document = shownOnPage(notes);
        QCOMPARE(document->toPlainText(), shown);
        if (notes.contains(QLatin1String("<b>")))
            QVERIFY(formatOf(document, QStringLiteral("bold")).fontWeight() >= QFont::Bold);
    }

    // Items and cells left open after an empty element that libxml2 nested them into stand side by
    // side, as written: one list of three items, one table of one row of three cells.
    void itemsAndCellsAfterEmptyElements()
    {
        QTextDocument* shown = shownOnPage(QStringLiteral("<ul><li>Very<wbr>long<li>Next<embed src=a><li>Last</ul>"));
        QTextList* list = shown->begin().textList();
        QVERIFY(list);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2).text(), QStringLiteral("Last"));
        QCOMPARE(list->item(1).textList(), list);

        shown = shownOnPage(QStringLiteral("<table><tr><td>2.4<wbr>.1<td>HDMI<source src=a><td>4K</table>"));
        const QVector<TableShape> tables = tablesOf(shown);
        QCOMPARE(tables.size(), 1);
        QCOMPARE(tables.first().rows, 1);
        QCOMPARE(tables.first().columns, 3);
    }

    // The instructions, "---" and the notes, in that order on both boxes of the page: the
    // instructions as the plain text they are (their spaces and any markup as written), the notes
    // formatted when they are HTML, wherever their markup begins, else plain.
    void instructionsBeforeNotes_data()
    {
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("shown"); // every block with text: its kind and formatting
        const QString keep = QStringLiteral("Keep the unit powered.\nUse the  front USB port.");
        QTest::newRow("markup notes") << keep << "<p><b>Fixes</b> the link.</p><ul><li>EDID blocks</li></ul>"
                                      << QStringList {"Keep the unit powered.", "Use the  front USB port.", "---",
                                                      "b Fixes the link.", "li EDID blocks"};
        QTest::newRow("notes beginning with a comment")
            << keep << "<!-- release tool -->\n<p><i>Faster</i> start.</p>"
            << QStringList {"Keep the unit powered.", "Use the  front USB port.", "---", "i Faster start."};
        QTest::newRow("notes whose first line is plain")
            << keep << "Release 2.4\n<ol><li>Fixes the link.</li></ol>"
            << QStringList {"Keep the unit powered.", "Use the  front USB port.", "---", "Release 2.4",
                            "li Fixes the link."};
        QTest::newRow("notes beginning with a heading")
            << QStringLiteral("Power off first.") << "<h3>Version 2.4</h3><p>Fixes the link.</p>"
            << QStringList {"Power off first.", "---", "h3 b Version 2.4", "Fixes the link."};
        QTest::newRow("notes beginning with a list")
            << QStringLiteral("Power off first.") << "<ul><li>one</li><li>two</li></ul>"
            << QStringList {"Power off first.", "---", "li one", "li two"};
        QTest::newRow("notes beginning with a table")
            << QStringLiteral("Power off first.") << "<table><tr><td>2.4</td><td>fixes</td></tr></table>"
            << QStringList {"Power off first.", "---", "td 2.4", "td fixes"};
        QTest::newRow("plain notes beginning with a key's name")
            << keep << "<Source> key now selects the input.\nHDMI 2 is the default."
            << QStringList {"Keep the unit powered.", "Use the  front USB port.", "---",
                            "<Source> key now selects the input.", "HDMI 2 is the default."};
        QTest::newRow("plain notes with a '<' of their own")
            << keep << "A volume < 10 is kept.\nPress <Menu> twice."
            << QStringList {"Keep the unit powered.", "Use the  front USB port.", "---", "A volume < 10 is kept.",
                            "Press <Menu> twice."};
        QTest::newRow("instructions written with markup stay as written")
            << QStringLiteral("<b>Power</b> the unit &amp; wait.") << "<p><u>Fixes</u></p>"
            << QStringList {"<b>Power</b> the unit &amp; wait.", "---", "u Fixes"};
        QTest::newRow("markup notes alone") << QString() << "<p><b>Fixes</b> the link.</p>"
                                            << QStringList {"b Fixes the link."};
    }

    void instructionsBeforeNotes()
    {
        QFETCH(QString, instructions);
        QFETCH(QString, notes);
        QFETCH(QStringList, shown);
        auto described = [](QTextDocument* document) {
            QStringList blocks;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                if (block.text().isEmpty())
                    continue;
                QString kind;
                if (block.blockFormat().headingLevel() > 0)
                    kind += QStringLiteral("h%1 ").arg(block.blockFormat().headingLevel());
                if (block.textList())
                    kind += QStringLiteral("li ");
                if (QTextCursor(block).currentTable())
                    kind += QStringLiteral("td ");
                QTextCursor first(block);
                first.movePosition(QTextCursor::NextCharacter);
                const QTextCharFormat format = first.charFormat();
                if (format.fontWeight() >= QFont::Bold)
                    kind += QStringLiteral("b ");
                if (format.fontItalic())
                    kind += QStringLiteral("i ");
                if (format.fontUnderline())
                    kind += QStringLiteral("u ");
                blocks << kind + block.text();
            }
            return blocks;
        };
        QCOMPARE(described(shownOnPage(notes, instructions)), shown);
        // The first box, as a product picked in the list shows it.
        Device unit;
        unit.name = QStringLiteral("Korvina");
        unit.portName = QStringLiteral("USB");
        page->setUSBDevice(unit);
        QCOMPARE(described(ui.updateNotes->document()), shown);
    }

    // What is shown of the notes is bounded on the document written from them, and notes past the
    // bound end with a paragraph that says so: right at the bound nothing is cut, one character
    // more is cut (never inside a character) and told; paragraphs, cells, items and paragraphs
    // written past another bound are counted alike.
    void textShownUpToItsBound_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("first"); // the first text shown
        QTest::addColumn<bool>("cut");
        QTest::newRow("the longest paragraph") << "<p>" + QString(NotesTextRoom - 1, QLatin1Char('a')) + "</p>"
                                               << "aaa" << false;
        QTest::newRow("one character more") << "<p>" + QString(NotesTextRoom, QLatin1Char('a')) << "aaa" << true;
        QTest::newRow("a character of two at the cut")
            << "<p>" + QString(NotesTextRoom - 3, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600") << "aaa"
            << true;
        QTest::newRow("paragraphs") << notesFilled(QStringLiteral("<p>words")) << "words" << true;
        QTest::newRow("table cells") << notesFilled(QStringLiteral("<tr><td>ab<td>cd"), "<table>") << "ab" << true;
        QTest::newRow("list items") << notesFilled(QStringLiteral("<li>item</li>"), "<ul>") << "item" << true;
        QTest::newRow("lists past their depth")
            << notesFilled(QStringLiteral("<ul><li>deep")) << "deep" << true;
        QTest::newRow("line breaks") << notesFilled(QStringLiteral("line<br>"), "<p>") << "line" << true;
    }

    void textShownUpToItsBound()
    {
        QFETCH(QString, notes);
        QFETCH(QString, first);
        QFETCH(bool, cut);
        const QString notice = QString::fromLatin1(NotesGoOnNotice);
        const QString written = releaseNotesHtml(notes);
        const WrittenNotes read = readWrittenNotes(written);
        QVERIFY2(read.fault.isEmpty(), qPrintable(read.fault));
        QVERIFY2(read.shown > MaxNotesText - 200, qPrintable(QString::number(read.shown))); // right at the bound
        QCOMPARE(written.endsWith(QStringLiteral("<p><i>") + notice + QStringLiteral("</i></p>")), cut);
        QVERIFY(read.text.startsWith(first));

        QTextDocument* shown = shownOnPage(notes);
        const QString text = shown->toPlainText();
        for (int i = 0; i < text.size(); ++i) {
            const bool pairedHigh = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            const bool pairedLow = text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate();
            QVERIFY2(!text.at(i).isSurrogate() || pairedHigh || pairedLow, "half a character shown");
        }
        QTextBlock last = shown->lastBlock();
        while (last.isValid() && last.text().isEmpty())
            last = last.previous();
        QCOMPARE(last.text() == notice, cut);
        if (cut) {
            QTextCursor inNotice(last);
            inNotice.movePosition(QTextCursor::NextCharacter);
            QVERIFY(inNotice.charFormat().fontItalic());
        } else {
            QCOMPARE(text.count(QLatin1Char('a')), NotesTextRoom - 1);
        }
    }
};

PLEXA_TEST_MAIN(TestReleaseNotes)
#include "tst_release_notes.moc"
