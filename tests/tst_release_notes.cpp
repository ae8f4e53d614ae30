// A server's release notes on the Update page: read by libxml2's HTML parser and written again as
// the program's own document (releaseNotesHtml), which is all Qt parses of them. Every shape that
// fits in the 4,000 characters the page shows is written in the writer's few elements and within
// its bounds, keeps its text, and then shows on the page: tables as tables where the notes had
// real ones, plain paragraphs where a bound was passed, never markup as text.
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

    // The notes shown on the Update page's second box as the products XML gives them, laid out
    // and painted in the box's size.
    QTextDocument* shownOnPage(const QString& notes)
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
        const QString folder = updateXMLManager::firmwareFolder();
        QDir(folder).removeRecursively();
        QByteArray cdata = notes.toUtf8();
        cdata.replace("]]>", "]]]]><![CDATA[>");
        PlexaTest::writeFile(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
                             "<VelmoFirmwareUpgrade><product id=\"Korvina\" zipfile=\"Korvina_1.2.zip\">"
                             "<info><latestfw>1.2</latestfw></info><notes><![CDATA["
                                 + cdata + "]]></notes></product></VelmoFirmwareUpgrade>\n");
        page->setCALTORDevice(QStringLiteral("Korvina"));
        box->document()->documentLayout()->documentSize();
        box->grab();
        return box->document();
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
        QVERIFY2(shape.notes.size() <= NotesShownCharacters, qPrintable(QString::number(shape.notes.size())));
        QVERIFY(Qt::mightBeRichText(shape.notes) || !shape.notes.startsWith(QLatin1Char('<')));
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
        QVERIFY2(!text.contains(kMarkup), qPrintable(text.left(300)));
        const QVector<TableShape> tables = tablesOf(shown);
        QCOMPARE(tables.size(), read.tables);
        for (const TableShape& table : tables)
            QVERIFY(table.depth <= MaxNotesTableDepth);
        for (const QString& part : qAsConst(shape.reads)) {
            // A table's cells are apart in its rows, not by " | ".
            const QString words = QString(part).remove(QLatin1String("| ")).simplified();
            QVERIFY2(simplified.contains(words) || read.tables > 0,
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

    // Two tables a server really writes are shown as tables, row for row and cell for cell.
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
        const QTextTableCell last = table->cellAt(rows - 1, columns - 1);
        QCOMPARE(QTextCursor(last.firstCursorPosition()).block().text(),
                 rows == 100 ? QStringLiteral("ok") : QStringLiteral("r7"));
        const QTextTableCell header = table->cellAt(0, 0);
        QCOMPARE(header.firstCursorPosition().block().text(), rows == 100 ? QStringLiteral("Version") : "a0");
        if (rows == 100)
            QVERIFY(header.firstCursorPosition().charFormat().fontWeight() >= QFont::Bold);
    }

    // Notes a word processor exported keep their form: the title bold, the word it wrote in
    // italic, the list of 80 items a list; its style sheet, classes and comments show nothing.
    void wordProcessorNotesShownFormatted()
    {
        const QString notes = wordProcessorNotes();
        QVERIFY(notes.size() > 3000 && notes.size() <= NotesShownCharacters);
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
};

PLEXA_TEST_MAIN(TestReleaseNotes)
#include "tst_release_notes.moc"
