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
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <functional>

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

// Notes made at random from the pieces real notes are written in, with the words their plain
// reading shows: every word, a key's name in angle brackets, a tag named in prose, the text of a
// comment never closed; not what markup is (a tag written as such, a reference, a comment). In
// notes whose markup is evident (a pair of tags, a valued attribute, a list, a tag written into a
// word), a line break or a rule is one wherever it stands, even one named in prose or a key's
// name ("<BR>", "<HR>"): its name is no word of the notes then.
struct RandomNotes {
    QString notes;
    QVector<QStringList> lines; // the words of the plain reading, line by line
    bool structured = false;    // markup that gives lines of its own: a paragraph, a list, a line break
    bool evident = false;       // markup evident on its own: the notes show formatted, none of it as text
    int endTagsNamed = 0;       // "</b>" named in prose, which shows as written
    int tagsAsWords = 0;        // "<strong>" before a number, which shows as written
};

RandomNotes randomNotes(QRandomGenerator& random)
{
    static const QStringList words {"boot", "hdmi", "4k60", "edid", "preset", "caf\u00e9", "\u00fcber", "link",
                                    "2.4", "ports", "scaler", "audio"};
    // Keys named as HTML names elements that give what they hold a form ("<li>Fixes" is an item)
    // hold no word right after them.
    static const QStringList keys {"Menu", "Title", "Input", "Output", "Audio", "Source", "Enter", "Select",
                                   "Track", "MENU", "INPUT", "P", "TR", "LI", "HR", "BR"};
    static const QStringList references {"&deg;", "&copy;", "&amp;", "&#39;", "&nbsp;", "&mdash;", "&#xE9;"};
    auto pick = [&](const QStringList& from) { return from.at(random.bounded(from.size())); };
    // A word that a line break or rule takes in notes of evident markup: its line and place.
    struct Breaking {
        int line;
        int at;
    };
    QVector<Breaking> breaking;
    RandomNotes made;
    // Half the notes hold no key's name nor markup named in prose: most of those read as HTML.
    const bool prose = random.bounded(2);
    const int lineCount = 1 + random.bounded(6);
    for (int l = 0; l < lineCount; ++l) {
        QStringList shown;
        QString line;
        const int items = 1 + random.bounded(7);
        for (int i = 0; i < items; ++i) {
            const QString word = pick(words);
            const QString key = pick(keys);
            const bool breaks = key == QLatin1String("BR") || key == QLatin1String("HR");
            QString piece;
            // A key's name or markup named in prose stands after a space, as prose writes it: glued
            // to a word before it ("x,</b>", "x<MENU>"), it is written as markup. A key's name
            // written as on the panel, a capital and small letters, is glued to a tag before it
            // ("<br><Menu>1", "</ul><Title>,"): it is a word there too.
            const bool glued = line.endsWith(QLatin1Char('>')) && key != key.toUpper();
            const QString apart = line.isEmpty() || line.endsWith(QLatin1Char(' ')) ? QString() : QStringLiteral(" ");
            int kind = random.bounded(17);
            if (!prose && (kind <= 1 || kind == 9))
                kind = 11;
            switch (kind) {
            case 0: { // a key's name as a word, or holding the word or number after it
                static const QStringList after {" ", ",", ".", "1 ", "x "};
                const QString next = after.at(random.bounded(key.size() > 2 ? 5 : 4));
                piece = (glued ? QString() : apart) + "<" + key + ">" + next;
                if (breaks)
                    breaking.append({l, int(shown.size())});
                shown << key;
                if (next.trimmed() == "1" || next.trimmed() == "x")
                    shown << next.trimmed();
                break;
            }
            case 1:
                piece = apart + "(<" + key + ">) ";
                if (breaks)
                    breaking.append({l, int(shown.size())});
                shown << key;
                break;
            case 2: // formatting the writer closed
                piece = QStringList {"<b>%1</b> ", "<i>%1 %1</i> ", "<font color=red>%1</font> ", "<em>%1</em>, "}
                            .at(random.bounded(4))
                            .arg(word);
                shown << word;
                if (piece.startsWith("<i>"))
                    shown << word;
                made.evident = true;
                break;
            case 3: // a reference, apart or within a word
                piece = random.bounded(2) ? pick(references) + " " : word + pick(references) + word + " ";
                if (!piece.startsWith('&'))
                    shown << word << word;
                break;
            case 4:
                piece = "&lt;" + key + "&gt; ";
                shown << key;
                break;
            case 5: // blocks, lists and line breaks
                piece = QStringList {"<p>%1 %1</p>", "<ul><li>%1</li><li>%1</li></ul>", "%1<br>"}.at(random.bounded(3))
                            .arg(word);
                shown << word << word;
                if (piece.endsWith("<br>"))
                    shown.removeLast();
                made.structured = true;
                made.evident = true;
                break;
            case 6: // tags within a word
                piece = random.bounded(2) ? word + "<wbr>" + word + " " : word + "<sup>2</sup> ";
                shown << word << (piece.contains("sup") ? QStringLiteral("2") : word);
                made.evident = true;
                break;
            case 7:
                piece = "<!-- a remark -->";
                break;
            case 8: // a '<' or '&' of prose
                piece = QStringList {"a < b ", "R&D ", "<3 ", "1 <- 2 ", "AT&T; "}.at(random.bounded(5));
                for (const QString& part : piece.split(QRegularExpression("[^A-Za-z0-9]+"), Qt::SkipEmptyParts))
                    shown << part;
                break;
            case 9: // markup named in prose
                piece = apart + QStringList {"<br> ", "</b> ", "<!DOCTYPE> ", "(<!-- -->) "}.at(random.bounded(4));
                if (piece.contains("<br>"))
                    breaking.append({l, int(shown.size())});
                made.endTagsNamed += piece.contains("</b>");
                if (!piece.contains("--"))
                    shown << piece.mid(piece.indexOf('<') + 1).remove(QRegularExpression("[^A-Za-z]"));
                break;
            case 10: // a bold run left open at the start of a line
                if (line.isEmpty()) {
                    piece = "<strong>" + word + " ";
                    shown << word;
                    // Before a number it may be a key's name holding it ("<LI>1"): a word.
                    made.evident = made.evident || word.at(0).isLetter();
                    made.tagsAsWords += !word.at(0).isLetter();
                    break;
                }
                Q_FALLTHROUGH();
            default:
                piece = word + " ";
                shown << word;
                break;
            }
            line += piece;
        }
        made.notes += line + (l + 1 < lineCount ? "\n" : "");
        made.lines << shown;
    }
    if (made.evident && !breaking.isEmpty()) {
        for (int i = breaking.size() - 1; i >= 0; --i)
            made.lines[breaking.at(i).line].removeAt(breaking.at(i).at);
        made.structured = true;
    }
    if (prose && random.bounded(4) == 0) { // a comment never closed ends the notes
        made.notes += " <!-- draft notes";
        made.lines.last() << "draft" << "notes";
    }
    return made;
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

    // One tag crowded with attribute names costs the reading little more than the same tag with
    // its names as the value of one attribute: libxml2 looks for each attribute among the ones
    // before it, so read as written the crowded tag's 15,988 names made some 200 million
    // comparisons, a second of the window's time.
    void crowdedTagReadInLinearTime()
    {
        const QString crowded = notesCrowdedTag();
        const int names = crowded.count(QLatin1Char(' '));
        const int value = crowded.indexOf(QLatin1Char(' ')) + 1;
        const QString spread = crowded.left(value - 1) + QStringLiteral(" title=\"")
            + crowded.mid(value, crowded.indexOf(QLatin1Char('>')) - value - 9) + QStringLiteral("\"")
            + crowded.mid(crowded.indexOf(QLatin1Char('>')));
        const ReleaseNotesReading crowdedReading = readReleaseNotes(crowded);
        const ReleaseNotesReading spreadReading = readReleaseNotes(spread);
        QVERIFY2(names > 14000, qPrintable(QString::number(names)));
        QVERIFY(crowdedReading.html.contains(QLatin1String("Faster boot.")));
        QVERIFY(spreadReading.html.contains(QLatin1String("Faster boot.")));
        QVERIFY(spreadReading.work > 0);
        QVERIFY2(crowdedReading.work < 2 * spreadReading.work,
                 qPrintable(QStringLiteral("%1 against %2").arg(crowdedReading.work).arg(spreadReading.work)));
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
        QTest::newRow("a tag alone written into a word") << "Presets where a<b>c are kept." << true;
        QTest::newRow("a tag that stands apart from its words") << "Hold <b> and <i> for 2 s." << false;
        QTest::newRow("a comment never closed") << "Fixed <!-- in names" << false;
        QTest::newRow("an element HTML does not know") << "<release>2.4</release" << false;
        // A piece the HTML reading would hide a word of shows as written, and leaves the rest HTML.
        QTest::newRow("a key's name beside a bold word") << "<b>Note:</b> <Menu> opens the menu." << true;
        QTest::newRow("a key's name in brackets") << "<b>Note:</b> the menu key (<Menu>) opens it." << true;
        QTest::newRow("a comment left open beside a bold word") << "<b>Fixed</b> names <!-- draft: more" << true;
        QTest::newRow("a '</' beside a bold word, no '>' after it") << "<b>Fixed</b>: I </3 this bug." << true;
        QTest::newRow("a tag of words cut by the end of the notes") << "<b>Fixed</b> a<b in presets" << true;
        // Such a piece alone is no markup.
        QTest::newRow("an instruction named in prose")
            << "Removed the <?xml version=\"1.0\"?> line from exported files." << false;
        QTest::newRow("a field named in prose") << "Fixed the <input type=text> box on the web page." << false;
        QTest::newRow("a tag of words, an end tag named in prose")
            << "Presets where a<b are kept.\nFaster boot.\nText in <b> and </b> is bold." << false;
        QTest::newRow("a line break named in prose") << "Names may now hold <br> and other tags." << false;
        QTest::newRow("a tag cut by the end of the notes after its attribute")
            << "<p>Fixes the link.</p>\n<font color=red" << true;
        QTest::newRow("a '</' ended by its own '>'") << "<b>Fixed</b>: </3> is dropped." << true;
        QTest::newRow("a style sheet closed by its end tag") << "<style>p{margin:0}</style>Fixes the link." << true;
        QTest::newRow("an end tag that closes a misnested one") << "<b>bold <i>both</b> italic?</i> done" << true;
        QTest::newRow("items written on lines of their own") << "<ul>\n<li>Fixes\n<li>Adds\n</ul>" << true;
        QTest::newRow("a grid of empty cells") << "<table><tr><td><td><tr><td><td>" << true;
    }

    void markupWhereverItStands()
    {
        QFETCH(QString, notes);
        QFETCH(bool, markup);
        QCOMPARE(notesAreMarkup(notes), markup);
    }

    // Real notes of both kinds as the page's two boxes show them. Plain notes whose '<' or '&' is
    // their own show every word and every line break as written: a key's name or a tag named in
    // prose is a word, even where HTML names an element, holds what follows or hides it (a key's
    // name first made the box show nothing, and the first box then told that the product had no
    // update). Notes whose only markup is a tag left open, a reference or an element of old HTML
    // show formatted, without a tag on screen, and keep the writer's lines where their markup
    // gives none (one reference made a list one line).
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
        plain("a key's name holding the line", "<Title>Home screen redesigned.\n- Faster boot.\n- New menu.");
        plain("key names holding their numbers", "Press <Menu>1 for the settings and <Menu>2 for the inputs.");
        plain("key names holding a word or a number",
              "<Input>1-4 picks the input, <Output>1080p60 the output mode.\nAdded <Audio>menu for the audio delay.");
        plain("key names HTML also names", "<P> powers the unit on or off.\n<TR> picks the transmitter.\n"
                                           "<LI> shows the link state.\n<HR> resets the HDMI receiver.");
        plain("a line break named in prose", "Preset names may now hold <br> and other tags.\nFixes HDMI.");
        plain("an end tag named in prose", "Names no longer show </b> after a save.\nFixes HDMI.");
        plain("a document type named in prose", "The web page now begins with <!DOCTYPE>.\nFixes HDMI.");
        plain("an empty comment named in prose", "Comments (<!-- -->) in presets are kept.\nFixes HDMI.");
        plain("an instruction named in prose", "Removed the <?xml version=\"1.0\"?> line from exported files.");
        plain("a field named in prose", "Fixed the <input type=text> box on the web page.");
        plain("a tag of words, then a tag and an end tag named in prose",
              "Presets where a<b are kept.\nFaster boot.\nText in <b> and </b> is bold.");
        // A web editor's, a word processor's and a Markdown renderer's fragments.
        QTest::newRow("a bold run left open")
            << "Firmware 2.4\n<strong>Power the unit off before the update.\nThe update takes 2 minutes."
            << "Firmware 2.4\nPower the unit off before the update.\nThe update takes 2 minutes."
            << "Power the unit off before the update.";
        QTest::newRow("a dash as a named reference")
            << "Faster start &mdash; about 3 s." << "Faster start \u2014 about 3 s." << QString();
        QTest::newRow("a space that does not break")
            << "Version&nbsp;2.4 adds 4K60.\nFixes HDMI." << "Version 2.4 adds 4K60.\nFixes HDMI." << QString();
        QTest::newRow("a degree sign in a list")
            << "Runs at 0&deg;C to 40&deg;C.\n\n- Faster boot.\n- New menu.\n"
            << "Runs at 0\u00b0C to 40\u00b0C.\n\n- Faster boot.\n- New menu." << QString();
        QTest::newRow("a copyright sign in a list")
            << "&copy; 2024 Velmo\n- Faster boot." << "\u00a9 2024 Velmo\n- Faster boot." << QString();
        QTest::newRow("an apostrophe by its number in a list")
            << "The unit&#39;s name is kept.\n- Faster boot." << "The unit's name is kept.\n- Faster boot."
            << QString();
        QTest::newRow("an ampersand escaped twice in a list")
            << "R&amp;D builds are signed.\n- Faster boot." << "R&D builds are signed.\n- Faster boot." << QString();
        QTest::newRow("a word broken where it may break")
            << "Very<wbr>long<wbr>word names are kept.\nFixes HDMI." << "Verylongword names are kept.\nFixes HDMI."
            << QString();
        QTest::newRow("a superscript left open") << "The gain grows as x<sup>2 now." << "The gain grows as x2 now."
                                                 << QString();
        QTest::newRow("small print left open") << "Sizes x<small>y are kept." << "Sizes xy are kept." << QString();
        QTest::newRow("a title left open after a paragraph")
            << "<p>Release 2.4</p><title>Home screen redesigned." << "Release 2.4\n<title>Home screen redesigned."
            << QString();
        QTest::newRow("accents as named references") << "R&eacute;solution 4K and caf&eacute; mode"
                                                     << "R\u00e9solution 4K and caf\u00e9 mode" << QString();
        QTest::newRow("an element of old HTML") << "<marquee>New!</marquee> Firmware 2.4 is out."
                                                << "New! Firmware 2.4 is out." << QString();
        QTest::newRow("line breaks and a bold word")
            << "<b>New</b>: faster boot.<br>Fixes the HDMI link." << "New: faster boot.\nFixes the HDMI link." << "New";
        // HTML as editors, mail programs and Markdown converters write it: a line break or a rule on
        // a line of its own, or right after an end tag, is one.
        QTest::newRow("an editor's bold line and its line break")
            << "<strong>Version 2.1</strong><br />\nFixed audio" << "Version 2.1\nFixed audio" << "Version 2.1";
        QTest::newRow("a line break on a line of its own between paragraphs")
            << "<p>Version 2.1</p>\n<br>\n<p>Fixed audio</p>" << "Version 2.1\n\n\nFixed audio" << QString();
        QTest::newRow("a rule between paragraphs")
            << "<p>Fixed audio</p>\n<hr>\n<p>Fixed video</p>" << "Fixed audio\nFixed video" << QString();
        QTest::newRow("a rich-text editor's paragraph")
            << "<p><strong>Version 2.1</strong><br />\nFixed audio dropouts.<br />\nFixed the EDID copy.</p>\n\n"
               "<p>&nbsp;</p>"
            << "Version 2.1\nFixed audio dropouts.\nFixed the EDID copy.\n " << "Version 2.1";
        QTest::newRow("a mail program's line breaks")
            << "Version 2.1<br>\n<br>\nFixed audio<br>\nFixed EDID<br>" << "Version 2.1\n\nFixed audio\nFixed EDID\n"
            << QString();
        QTest::newRow("a mail program's divisions")
            << "<div>Version 2.1</div>\n<div><br>\n</div>\n<div>Fixed audio</div>" << "Version 2.1\n\n\nFixed audio"
            << QString();
        QTest::newRow("a Markdown converter's headings, lists and rule")
            << "<h2>Version 2.1</h2>\n<ul>\n<li>Fixed audio</li>\n<li>Fixed EDID</li>\n</ul>\n<hr />\n"
               "<h2>Version 2.0</h2>\n<ul>\n<li>Fixed video</li>\n</ul>\n"
            << "Version 2.1\nFixed audio\nFixed EDID\nVersion 2.0\nFixed video" << "Version 2.0";
        // A piece whose HTML reading would hide a word shows as written in its place, in notes shown
        // formatted by the rest.
        QTest::newRow("HTML naming a key")
            << "<p><b>Version 2.1</b></p><ul><li>Press <Menu> to open the settings.</li><li>Fixed audio</li></ul>"
            << "Version 2.1\nPress <Menu> to open the settings.\nFixed audio" << "Version 2.1";
        QTest::newRow("a key's name beside a bold word")
            << "<b>Note:</b> <Menu> opens the menu.\nFixes HDMI." << "Note: <Menu> opens the menu.\nFixes HDMI."
            << "Note:";
        QTest::newRow("a comment never closed beside a bold word")
            << "<b>Fixed</b> names <!-- draft: more" << "Fixed names <!-- draft: more" << "Fixed";
        QTest::newRow("a '</' no '>' ends beside a bold word")
            << "<b>Fixed</b>: I </3 this bug." << "Fixed: I </3 this bug." << "Fixed";
        QTest::newRow("a tag of words and an end tag named in prose beside a bold word")
            << "<b>New</b> presets where a<b are kept.\nText in <b> and </b> is bold."
            << "New presets where a<b are kept.\nText in <b> and </b> is bold." << "New";
        QTest::newRow("a key's name ending the paragraph libxml2 makes, a reference beside it")
            << "Press (<Title>) for the name, &copy; 2024.\nFixes HDMI."
            << "Press (<Title>) for the name, \u00a9 2024.\nFixes HDMI." << QString();
        QTest::newRow("a document type named first, a reference beside it")
            << "<!DOCTYPE> pages are fixed &amp; faster.\nFixes HDMI." << "<!DOCTYPE> pages are fixed & faster.\nFixes HDMI."
            << QString();
        QTest::newRow("an end tag named in prose before an italic word")
            << "<b>Note:</b> names show </b> <i>after</i> a save." << "Note: names show </b> after a save." << "Note:";
        QTest::newRow("a field named in a paragraph")
            << "<p>Fixed the <input type=text> box.</p><p><i>More</i> to come.</p>"
            << "Fixed the <input type=text> box.\nMore to come." << QString();
        QTest::newRow("an instruction named in a paragraph")
            << "<p>Removed the <?xml version=\"1.0\"?> line.</p>" << "Removed the <?xml version=\"1.0\"?> line." << QString();
        // A key's name is a word wherever it stands, right against a tag too.
        QTest::newRow("a key's name in bold")
            << "<p>Press <b><Menu></b> to open the settings.</p><p>Fixed audio.</p>"
            << "Press <Menu> to open the settings.\nFixed audio." << "<Menu>";
        QTest::newRow("key names holding their numbers first in items")
            << "<ul><li><Menu>1 opens the picture page.</li><li><Menu>2 opens the sound page.</li></ul>"
            << "<Menu>1 opens the picture page.\n<Menu>2 opens the sound page." << QString();
        QTest::newRow("key names in cells")
            << "<table><tr><td><Enter></td><td>Confirms</td></tr>"
               "<tr><td><Menu></td><td>Opens the menu</td></tr></table>"
            << "\n<Enter>\nConfirms\n<Menu>\nOpens the menu\n" << QString();
        QTest::newRow("key names between line breaks")
            << "<p>Keys:<br><Menu><br><Enter><br>Done</p>" << "Keys:\n<Menu>\n<Enter>\nDone" << QString();
        QTest::newRow("key names as code")
            << "<p>Hold <code><MENU></code> or <code><F1></code> for 5 s.</p>" << "Hold <MENU> or <F1> for 5 s."
            << QString();
        // Old HTML writes its tags in capitals: there a cell begun right after a bold word is one.
        QTest::newRow("a table in capitals, cells left open")
            << "<TABLE><TR><TD><B>2.4</B><TD><B>Fixes HDMI</B></TABLE>" << "\n2.4\nFixes HDMI\n" << "Fixes HDMI";
        // What a web framework writes: attributes of no value named as no sentence's word is.
        QTest::newRow("a web framework's list")
            << "<ul data-v-7ba5bd90><li data-v-7ba5bd90>Fixed audio</li><li data-v-7ba5bd90>Fixed video</li></ul>"
            << "Fixed audio\nFixed video" << QString();
        QTest::newRow("a web framework's paragraphs")
            << "<p _ngcontent-c0>Version <b _ngcontent-c0>2.4</b></p><p _ngcontent-c0>Fixed audio.</p>"
            << "Version 2.4\nFixed audio." << "2.4";
        QTest::newRow("an image with an empty alternative text")
            << "<p><img src=shot.png alt>New home screen.</p><p>Fixed audio.</p>" << "New home screen.\nFixed audio."
            << QString();
        QTest::newRow("a tag of words holding a value, beside a bold word")
            << "<b>New</b> presets where a<b then set x=1 (c>d) are kept."
            << "New presets where a<b then set x=1 (c>d) are kept." << "New";
        QTest::newRow("a tag of words holding a value, cut by the end of the notes")
            << "<b>New</b> presets where a<b for x=1" << "New presets where a<b for x=1" << "New";
        // "<!-->" and "<!--->" are empty comments: they hide nothing after them.
        plain("an empty comment named in prose",
              "Fixed <!--> in preset names.\nFixed audio.\nComments now end at -->.");
        plain("an empty comment of three dashes named in prose",
              "Fixed <!---> in preset names.\nFixed audio.\nComments now end at -->.");
        QTest::newRow("an empty comment in paragraphs")
            << "<p><b>2.4</b>: fixed <!--> in preset names.</p>\n<p>Fixed audio.</p>\n<p>Comments now end at -->.</p>"
            << "2.4: fixed in preset names.\nFixed audio.\nComments now end at -->." << "2.4";
        QTest::newRow("empty comments one after another")
            << "<b>Fixed</b> a <!--> b <!--> c <!---> d -->" << "Fixed a b c d -->" << "Fixed";
        // An empty comment that no later "-->" ends hides nothing either.
        QTest::newRow("an empty comment in a paragraph, no \"-->\" after it")
            << "<p>x <!--></p><p>Faster boot</p>" << "x\nFaster boot" << QString();
        QTest::newRow("an empty comment of three dashes in a paragraph, no \"-->\" after it")
            << "<p><b>Fixed</b> <!---> in names.</p><p>Faster boot</p>" << "Fixed in names.\nFaster boot" << "Fixed";
        // A comparison holding a value, in a sentence: one word given no value beside it is the
        // sentence's, not an attribute.
        plain("a comparison holding a value, then an arrow", "Fixed the case a<b when x=0 -> now handled.");
        plain("a comparison holding a value, then a '>'", "Presets where a<b and x=1 > are kept.");
        // Old HTML may write its tags with a capital first: cells left open are cells.
        QTest::newRow("a table with capitals first, cells left open")
            << "<Table><Tr><Td>2.4<Td>Fixed audio dropouts.<Tr><Td>2.3<Td>Faster boot.</Table>"
            << "\n2.4\nFixed audio dropouts.\n2.3\nFaster boot.\n" << QString();
        // A key's name holding '+', '-', '_' or '.', right against a tag: a word as written.
        QTest::newRow("a key's name holding '+', in bold")
            << "<p>Press <b><Vol+></b> to raise the volume.</p>" << "Press <Vol+> to raise the volume." << "<Vol+>";
        QTest::newRow("key names holding '-' and '_' in cells")
            << "<table><tr><td><HDMI-1></td><td>first input</td></tr><tr><td><Input_2></td><td>second input</td></tr>"
               "</table>"
            << "\n<HDMI-1>\nfirst input\n<Input_2>\nsecond input\n" << QString();
        QTest::newRow("key names holding '+' and '.' as keys and in bold")
            << "<p>Hold <kbd><Ctrl+Alt></kbd> and press <b><Ch.Up></b>.</p>" << "Hold <Ctrl+Alt> and press <Ch.Up>."
            << "<Ch.Up>";
        QTest::newRow("a key's name HTML calls a paragraph, in bold")
            << "<p>Press <b><P></b> to power on.</p><p>Fixed audio.</p>" << "Press <P> to power on.\nFixed audio."
            << QString();
        // A '<' that begins no tag, first in the notes; a head's title before the text.
        QTest::newRow("a '<' of prose first, then a line break")
            << "<= 1.2: update the boot loader first.<br>Then the rest."
            << "<= 1.2: update the boot loader first.\nThen the rest." << QString();
        QTest::newRow("an arrow of prose first, a reference beside it")
            << "<- Back -> &amp; Next" << "<- Back -> & Next" << QString();
        QTest::newRow("a title, then the text") << "<title>T</title>Fixed audio" << "Fixed audio" << QString();
        // A key's name joined by '/' is a key's name, against a tag too.
        QTest::newRow("a key's name holding '/', in bold")
            << "<p>Press <b><Vol+/-></b> to set the volume.</p><p>Fixed audio.</p>"
            << "Press <Vol+/-> to set the volume.\nFixed audio." << "<Vol+/->";
        QTest::newRow("a key's name holding '/', in bold in a plain line")
            << "Press <b><CH+/-></b> to change channel." << "Press <CH+/-> to change channel." << "<CH+/->";
        QTest::newRow("a key's name holding '/' in a cell")
            << "<table><tr><td><Vol+/-></td><td>sets the volume</td></tr></table>" << "\n<Vol+/->\nsets the volume\n"
            << QString();
        // A key's name joined by a sign is no element's name, however the notes write their tags.
        QTest::newRow("a key's name holding '+' in HTML written in capitals")
            << "<P>PRESS <B><VOL+></B> TO SET.</P>" << "PRESS <VOL+> TO SET." << "<VOL+>";
        QTest::newRow("a key's name holding '-' in a cell written in capitals")
            << "<TABLE><TR><TD><HDMI-1></TD><TD>first input</TD></TR></TABLE>" << "\n<HDMI-1>\nfirst input\n"
            << QString();
        QTest::newRow("a key's name holding '+' in HTML written with capitals first")
            << "<P>Press <B><Vol+></B> to set.</P><Table><Tr><Td>2.4<Td>Fixed audio.</Table>"
            << "Press <Vol+> to set.\n2.4\nFixed audio.\n" << "<Vol+>";
        // The part a container holds, right after it, is its part however it is spelt.
        QTest::newRow("a cell with a capital first among tags in small letters")
            << "<table><tr><Td>2.4</td><td>Fixed audio.</td></tr></table>" << "\n2.4\nFixed audio.\n" << QString();
        // A comparison whose word HTML gives no value on other elements: the sentence's word.
        for (const char* word : {"open", "hidden", "selected", "default", "checked", "disabled", "required",
                                 "multiple", "muted", "loop", "async", "defer", "controls", "reversed", "compact",
                                 "border", "download", "inert", "autofocus", "readonly", "nowrap", "scoped"})
            QTest::newRow(qPrintable(QStringLiteral("a comparison holding a value and the word '%1'").arg(word)))
                << QStringLiteral("Fixed the case a<b %1 x=0 -> now handled.").arg(QLatin1String(word)) << QString()
                << QString();
        plain("a comparison holding a value and a word of another element's",
              "Fixed the case n <b size=3 width> now handled.");
        plain("a comparison holding a value apart from the word before it", "Presets where a <b and x=1 > are kept.");
        // Notes read once, as their reading is costly (end tags under elements they may not close,
        // about 16,000 of them), show the words after an empty comment as written in their place:
        // one that no "-->" ends, and one that a later one's "-->" ends.
        const QString head = QStringLiteral("<i><div>Faster boot.");
        for (const QString& tail : {QStringLiteral("<!--> Words after <i>the</i> comment."),
                                    QStringLiteral("<!--> Words after <i>the</i> comment <!--> and more.")})
            QTest::newRow(qPrintable(QStringLiteral("notes read once, then: %1").arg(tail)))
                << notesNestedThenClosed(head, QStringLiteral("<b>"), 120, QStringLiteral("</i>"), tail)
                << QStringLiteral("Faster boot.") + tail << QString();
        // Elements left open 10,922 deep, then end tags each of which libxml2 would look for among
        // them all, cost little: the empty comment after them is read as one.
        QTest::newRow("notes nested 10,922 deep, end tags under them, then an empty comment")
            << notesNestedThenClosed(head, QStringLiteral("<b>"), 10922, QStringLiteral("</i>"),
                                     QStringLiteral("<!--> Words after <i>the</i> comment."))
            << "Faster boot. Words after the comment." << QString();
        // Notes nested deep enough to be read in parts show the lines they show read whole: an end
        // tag, or a start tag that ends an element left open, in a later part closes what the
        // part stands in.
        const QString div = QStringLiteral("<div>");
        QTest::newRow("a paragraph nested 125 deep, then text")
            << div.repeated(125) + "<p>Fixed <b>audio</b></p>Faster boot" << "Fixed audio\nFaster boot" << "audio";
        QTest::newRow("a table nested 124 deep, then text")
            << div.repeated(124) + "<table><tr><td>Port<td>1<tr><td>Mode<td>2</table>Faster boot."
            << "\nPort\n1\nMode\n2\n\nFaster boot." << QString();
        QTest::newRow("preformatted lines under 130 bold elements, then text")
            << "<pre>" + QStringLiteral("<b>").repeated(130) + "line one\n  line two" + QStringLiteral("</b>").repeated(130)
                   + "</pre>After"
            << "line one\n  line two\nAfter" << "line two";
        QTest::newRow("an item left open 126 deep, then an item and text")
            << div.repeated(124) + "<ul><li>Fixed <i>audio</i><li>Faster boot</ul>Done"
            << "Fixed audio\nFaster boot\nDone" << QString();
        QTest::newRow("an end tag named in prose ending notes read in parts")
            << div.repeated(124) + "<x><tbody><b>Faster boot</x>" << "Faster boot</x>" << "Faster boot";
        // A key's name joined by a sign, in notes whose tags are written in capitals, as in small
        // letters.
        QTest::newRow("a key's name holding '+' named as a paragraph, in capitals")
            << "<P>PRESS <B><P+></B> FOR THE NEXT PRESET.</P>" << "PRESS <P+> FOR THE NEXT PRESET." << QString();
        QTest::newRow("a key's name holding '+' named as bold, in capitals") << "<B><B+></B>" << "<B+>" << "<B+>";
        QTest::newRow("a key's name holding '+' named as a cell, in capitals")
            << "<TD><TD+></TD>" << "\n\n<TD+>" << QString();
        // White space between runs of text written right in a list or table is the space between
        // their words.
        QTest::newRow("words in a list outside its items")
            << "<ul><b>Fixed</b> <i>audio</i> dropouts.</ul>" << "Fixed audio dropouts." << "Fixed";
        QTest::newRow("words in a table outside its cells")
            << "<table><tr><b>Fixed</b> <i>audio</i></tr> <tr><td>Next</td></tr></table>" << "\nFixed audio\nNext\n"
            << "Fixed";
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

    // Well-formed notes made at random (paragraphs, lists and tables, their items, rows, cells and
    // paragraphs sometimes left open, runs formatted up to 40 deep, line breaks, white space), nested
    // 100 to 127 deep so that they are read in parts, show the same words and lines as nested 3 deep
    // (11 of 3,000 ran words together at the seams).
    void notesReadInPartsShowAsReadShallow()
    {
        QRandomGenerator random(20261217);
        auto pick = [&](const QStringList& from) { return from.at(random.bounded(from.size())); };
        auto words = [&] {
            QStringList run;
            for (int i = random.bounded(1, 4); i > 0; --i)
                run << pick({"Fixed", "audio", "boot", "HDMI", "2.4", "menu", "EDID"});
            return run.join(QLatin1Char(' '));
        };
        auto space = [&] { return pick({"", " ", "\n", "  "}); };
        auto closed = [&](const QString& tag) { return random.bounded(3) ? "</" + tag + ">" : QString(); };
        std::function<QString(int)> inlineRun = [&](int depth) -> QString {
            if (depth <= 0 || random.bounded(3) == 0)
                return words();
            const QString tag = pick({"b", "i", "u", "em", "strong", "span", "code", "a"});
            QString run = tag == QLatin1String("a") ? QStringLiteral("<a href=\"http://x/\">") : "<" + tag + ">";
            for (int i = random.bounded(1, 4); i > 0; --i)
                run += space() + inlineRun(depth - 1) + (random.bounded(6) ? QString() : QStringLiteral("<br>"));
            return run + space() + "</" + tag + ">";
        };
        std::function<QString(int)> block = [&](int depth) -> QString {
            switch (depth > 0 ? random.bounded(7) : 0) {
            case 0:
                return "<p>" + inlineRun(3) + closed("p");
            case 1: {
                QString list = QStringLiteral("<ul>");
                for (int i = random.bounded(1, 4); i > 0; --i)
                    list += space() + "<li>" + (random.bounded(2) ? inlineRun(2) : block(depth - 1)) + closed("li");
                return list + "</ul>";
            }
            case 2: {
                QString table = QStringLiteral("<table>");
                for (int r = random.bounded(1, 4); r > 0; --r) {
                    table += QStringLiteral("<tr>");
                    for (int c = random.bounded(1, 4); c > 0; --c)
                        table += "<td>" + inlineRun(1) + closed("td");
                    table += closed("tr");
                }
                return table + "</table>";
            }
            case 3:
                return QStringLiteral("<pre>line one\n  line two</pre>");
            case 4:
                return "<div>" + block(depth - 1) + space() + block(depth - 1) + "</div>";
            default: {
                const int count = random.bounded(1, 41);
                const QString tag = pick({"b", "span"});
                return "<p>" + QString("<" + tag + ">").repeated(count) + words() + QString("</" + tag + ">").repeated(count)
                    + inlineRun(1) + "</p>";
            }
            }
        };
        const QString div = QStringLiteral("<div>");
        const QString endDiv = QStringLiteral("</div>");
        for (int n = 0; n < 300; ++n) {
            QString body;
            for (int i = random.bounded(1, 5); i > 0; --i)
                body += block(3) + space();
            const int deep = random.bounded(100, 128);
            const QScopedPointer<QTextDocument> inParts(
                inertRichTextDocument(div.repeated(deep) + body + endDiv.repeated(deep)));
            const QScopedPointer<QTextDocument> whole(inertRichTextDocument(div.repeated(3) + body + endDiv.repeated(3)));
            QVERIFY2(inParts->toPlainText() == whole->toPlainText(),
                     qPrintable(QStringLiteral("%1 deep:\n%2\nshown:\n%3\nshallow:\n%4")
                                    .arg(deep)
                                    .arg(body, inParts->toPlainText(), whole->toPlainText())));
        }
    }

    // Notes made at random, read either way, show every word of their plain reading in order: a
    // piece whose HTML reading would hide a word shows as written, wherever the rest is markup.
    // Notes whose markup is evident show none of it as text. Where the notes' markup gives no lines
    // of its own, each written line shows on a line of its own.
    void everyWordOfThePlainReadingShown()
    {
        auto runs = [](const QString& text) {
            return text.split(QRegularExpression(QStringLiteral("[^\\w]+|_")), Qt::SkipEmptyParts);
        };
        // `words` in `shown` in order, each within one run of letters and digits (a tag written
        // inside a word, "Very<wbr>long", joins two).
        auto inOrder = [](const QStringList& words, const QStringList& shown) {
            int run = 0;
            int from = 0;
            for (const QString& word : words) {
                for (; run < shown.size(); ++run, from = 0) {
                    const int at = shown.at(run).indexOf(word, from);
                    if (at >= 0) {
                        from = at + word.size();
                        break;
                    }
                }
                if (run == shown.size())
                    return false;
            }
            return true;
        };
        // The markup the pieces write as such (a key's name is in capitals or mixed case).
        static const QStringList evidentTags {"<b>", "<i>", "</i>", "<font", "</font>", "<em>", "</em>",
                                              "<p>", "</p>", "<ul>", "</ul>", "<li>", "</li>", "<br>",
                                              "<wbr>", "<sup>", "</sup>", "<!-- a remark"};
        QRandomGenerator random(20240611);
        int markup = 0;
        for (int n = 0; n < 800; ++n) {
            const RandomNotes made = randomNotes(random);
            const bool isMarkup = notesAreMarkup(made.notes);
            markup += isMarkup;
            const QScopedPointer<QTextDocument> document(inertRichTextDocument(made.notes));
            const QString shown = document->toPlainText();
            const QString what = QStringLiteral("of:\n%1\nshown:\n%2").arg(made.notes, shown);
            QStringList words;
            for (const QStringList& line : made.lines)
                words << runs(line.join(QLatin1Char(' ')));
            QVERIFY2(inOrder(words, runs(shown)), qPrintable(QStringLiteral("words not shown ") + what));
            if (made.evident) {
                QVERIFY2(isMarkup, qPrintable(QStringLiteral("taken for plain ") + what));
                for (const QString& tag : evidentTags)
                    QVERIFY2(!shown.contains(tag), qPrintable(tag + QStringLiteral(" shown ") + what));
                QVERIFY2(shown.count(QLatin1String("</b>")) <= made.endTagsNamed,
                         qPrintable(QStringLiteral("</b> shown ") + what));
                QVERIFY2(shown.count(QLatin1String("<strong>")) <= made.tagsAsWords,
                         qPrintable(QStringLiteral("<strong> shown ") + what));
            }
            if (made.structured)
                continue;
            const QStringList shownLines = shown.split(QLatin1Char('\n'));
            int at = 0;
            for (const QStringList& line : made.lines) {
                const QStringList lineWords = runs(line.join(QLatin1Char(' ')));
                if (lineWords.isEmpty())
                    continue;
                while (at < shownLines.size() && !inOrder(lineWords, runs(shownLines.at(at))))
                    ++at;
                QVERIFY2(at < shownLines.size(), qPrintable(QStringLiteral("lines not kept ") + what));
                ++at;
            }
        }
        // Both readings were taken (the pieces hold notes of either kind; one piece of markup among
        // words makes the notes HTML).
        QVERIFY2(markup > 400 && markup < 780, qPrintable(QString::number(markup)));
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
