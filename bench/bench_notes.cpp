// Release notes as the Update page shows them: a server's markup, at most 4,000 characters, in the
// document that loads nothing (setInertRichText). Prints, for each of the worst shapes that fit in
// 4,000 characters (tables nested however Qt reads their tags, wide grids and spans, style rules
// over nested elements, text deep in tables, huge lengths of every kind, images at a FIFO and at
// /dev/zero, style sheet links), the time to set, lay out and paint them in a browser of the
// page's size against 1 s, and the growth of the process's peak memory against 100 MB; and first
// what Qt alone takes at each of setInertRichText's bounds. Run it from a release build configured
// with the tests too (their helpers read the peak memory): the sanitizers multiply the figures.
#include "inertrichtext.h"
#include "plexatest.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocumentFragment>

#include <cstdio>

namespace {

constexpr int NotesShown = 4000; // what the page shows of the notes
constexpr qint64 LimitMs = 1000;
constexpr qint64 LimitKb = 100 * 1024;

QString nested(const QString& open, const QString& close, const QString& middle = QStringLiteral("x"))
{
    const int levels = (NotesShown - middle.size()) / (open.size() + close.size());
    return open.repeated(levels) + middle + close.repeated(levels);
}

// `piece` repeated until the text would pass the cut.
QString filled(const QString& piece, const QString& head = QString(), const QString& tail = QString())
{
    const int count = (NotesShown - head.size() - tail.size()) / piece.size();
    return head + piece.repeated(count) + tail;
}

struct Measure {
    qint64 ms = 0;
    qint64 kb = 0;
};

// Runs `work` and gives its time and the growth of the peak memory.
template <typename Work>
Measure measured(Work work)
{
    ::malloc_trim(0); // what earlier shapes freed is not counted as held
    PlexaTest::resetPeakResident();
    const qint64 before = PlexaTest::statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    work();
    Measure m;
    m.ms = clock.elapsed();
    m.kb = qMax<qint64>(0, PlexaTest::statusKiB("VmHWM:") - before);
    return m;
}

// Qt alone: `html` parsed into a document that loads nothing, and unless `parseOnly`, laid out
// and painted in the page's box.
Measure qtAlone(const QString& html, bool parseOnly)
{
    if (parseOnly) {
        return measured([&] {
            InertTextDocument document;
            document.setHtml(html);
        });
    }
    return measured([&] {
        QTextBrowser browser;
        browser.resize(571, 221);
        browser.show();
        browser.setDocument(new InertTextDocument(&browser));
        browser.setHtml(html);
        browser.document()->documentLayout()->documentSize();
        browser.grab();
    });
}

struct Shape {
    const char* name;
    QString text;
    bool formatted; // real notes, which must keep their formatting
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        std::printf("cannot make a FIFO in %s\n", qPrintable(dir.path()));
        return 1;
    }

    const QString realNotes = QStringLiteral(
        "<h3>Version 2.4</h3><p><b>Fixes</b> the <i>HDMI</i> link after a hot plug.<br/>Faster start.</p>"
        "<ul><li>EDID: reads blocks of 256 bytes</li><li>Telnet: <b>password</b> asked once<ul><li>also on "
        "port 2323</li></ul></li></ul><ol><li>Power the unit.</li><li>Install.</li></ol>"
        "<table border=1 cellpadding=2><tr><th>Input</th><th colspan=2>Mode</th></tr><tr><td>1</td><td>HDMI</td>"
        "<td>4K</td></tr><tr><td>2</td><td>DVI</td><td>1080p</td></tr></table><p>See the manual.</p>");
    const QString deep6 = QStringLiteral("<table><tr><td>").repeated(6);
    const QList<Shape> shapes {
        {"real notes, whole", filled(realNotes), true},
        {"tables nested", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>")), false},
        {"tables nested, unclosed", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<table><tr><td>")), false},
        {"tables nested, space after <", QStringLiteral("<b>x</b>") + filled(QStringLiteral("< table>< tr>< td>")), false},
        {"tables nested, newline after <", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<\ntable><\ntr><\ntd>")), false},
        {"tables nested, </table> in comments", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<table><tr><td><!--</table>-->")), false},
        {"tables nested, names as references", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<t&#97;ble><t&#114;><t&#100;>")), false},
        {"tables nested, two cells", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<table><tr><td>a</td><td>"), QStringLiteral("</td></tr></table>")), false},
        {"tables nested 6 deep, repeated",
         filled(QStringLiteral("<table><tr><td>a</td><td>").repeated(6) + QStringLiteral("x")
                    + QStringLiteral("</td></tr></table>").repeated(6),
                QStringLiteral("<b>x</b>")), false},
        {"paragraphs in tables 6 deep", deep6 + filled(QStringLiteral("<p>w"), deep6), false},
        {"lines in tables 8 deep", QStringLiteral("<table><tr><td>").repeated(8) + filled(QStringLiteral("w<br>"), QStringLiteral("<table><tr><td>").repeated(8)), false},
        {"tables side by side", filled(QStringLiteral("<table><tr><td>a</td></tr></table>"), QStringLiteral("<b>x</b>")), false},
        {"flat table", filled(QStringLiteral("<tr><td>a</td></tr>"), QStringLiteral("<table border=1>"), QStringLiteral("</table>")), false},
        {"flat table, one row", filled(QStringLiteral("<td>a</td>"), QStringLiteral("<table border=1><tr>"), QStringLiteral("</tr></table>")), false},
        {"grid of 500 cells by 497 rows", filled(QStringLiteral("<tr>"), QStringLiteral("<table><tr>") + QStringLiteral("<td>").repeated(500)), false},
        {"180 rows of colspan=20480", filled(QStringLiteral("<tr><td colspan=20480>"), QStringLiteral("<table>")), false},
        {"110 colspans in a row, then rows", filled(QStringLiteral("<tr>"), QStringLiteral("<table><tr>") + QStringLiteral("<td colspan=20480>").repeated(110)), false},
        {"colspans as references", filled(QStringLiteral("<tr><td col&#115;pan=&#50;0480>"), QStringLiteral("<table>")), false},
        {"180 rows of rowspan=20480", filled(QStringLiteral("<tr><td rowspan=20480>"), QStringLiteral("<table>")), false},
        {"style rules over nested <b>", filled(QStringLiteral("<b>x"), QStringLiteral("<style>") + QStringLiteral("b{color:red}").repeated(40) + QStringLiteral("</style>")), false},
        {"lists nested", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>")), false},
        {"lists nested, unclosed", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<ol><li>")), false},
        {"quotes nested", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<blockquote>"), QStringLiteral("</blockquote>")), false},
        {"divs nested", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<div>")), false},
        {"huge cellpadding", filled(QStringLiteral("<table cellpadding=99999><tr><td>x</td></tr></table>")), false},
        {"huge cellspacing", filled(QStringLiteral("<table cellspacing=99999><tr><td>x</td></tr></table>")), false},
        {"huge borders", filled(QStringLiteral("<table border=99999><tr><td>x</td></tr></table>")), false},
        {"huge cell padding (style)", filled(QStringLiteral("<td style='padding:99999999px'>x"), QStringLiteral("<table><tr>")), false},
        {"huge widths", filled(QStringLiteral("<table width=99999999><tr><td width=99999999>x</td></tr></table>")), false},
        {"a block below 8,388,608 px", filled(QStringLiteral("<p>x"), QStringLiteral("<img width=1 height=8500000 src=a>")), false},
        {"huge line heights", filled(QStringLiteral("<p style='line-height:99999999%'>x</p>")), false},
        {"huge margins", filled(QStringLiteral("<p style='margin-top:99999px;margin-bottom:99999px'>x</p>")), false},
        {"huge font sizes", filled(QStringLiteral("<span style='font-size:99999px'>xy</span>")), false},
        {"huge indents", filled(QStringLiteral("<p style='-qt-block-indent:99999999;text-indent:99999999px'>x</p>")), false},
        {"huge letter spacing", filled(QStringLiteral("<span style='letter-spacing:99999px'>xy</span>")), false},
        {"floating images", filled(QStringLiteral("<img align=left width=1 height=1 src=a>")), false},
        {"images at a FIFO", filled(QStringLiteral("<img src=\"%1\">").arg(fifo), QStringLiteral("<b>x</b>")), false},
        {"huge images at /dev/zero", filled(QStringLiteral("<img width=30000 height=30000 src=/dev/zero>"), QStringLiteral("<b>x</b>")), false},
        {"style sheets at a FIFO", filled(QStringLiteral("<link rel=stylesheet href=\"%1\">").arg(fifo), QStringLiteral("<b>x</b>")), false},
        {"background images", filled(QStringLiteral("<table background=/dev/zero><tr><td>"), QStringLiteral("<b>x</b>")), false},
        {"one long word", QStringLiteral("<b>x</b>") + QString(NotesShown - 8, QLatin1Char('w')), false},
    };

    {
        QTextBrowser warmUp; // the first layout reads the fonts
        warmUp.setHtml(QStringLiteral("<b>x</b><table><tr><td>x</td></tr></table>"));
        warmUp.show();
        warmUp.grab();
    }

    // What Qt alone takes at each bound of setInertRichText (in a document that loads nothing).
    {
        // The largest grid the parse admits: read as at most (3 + 200) x 492 = 99,876 cells, and
        // Qt counts out 201 x 492 = 98,892.
        const QString grid = QStringLiteral("<table><tr><td colspan=492>") + QStringLiteral("<tr>").repeated(200);
        // Style matches at the bound: 10 rules over 426 nested elements (11 x 426 x 426).
        const QString style = QStringLiteral("<style>") + QStringLiteral("b{color:red}").repeated(10)
            + QStringLiteral("</style>") + QStringLiteral("<b>x").repeated(424);
        // Layout work at the bound: a flat grid (2 x 6 for each cell), paragraphs 6 tables deep
        // (64 x 4 each), tables nested 12 deep.
        const QString flat = QStringLiteral("<table><tr>") + QStringLiteral("<td>").repeated(74)
            + QStringLiteral("<tr>").repeated(73);
        const QString paragraphs = deep6 + QStringLiteral("<p>w").repeated(250);
        const QString deep12 = QStringLiteral("<table><tr><td>").repeated(12) + QStringLiteral("x");
        const struct {
            const char* name;
            const QString& html;
            bool parseOnly;
        } atBounds[] {{"parse: grid of 98,892 cells", grid, true},
                      {"parse: 2,000,000 style matches", style, true},
                      {"layout: flat grid of 5,476 cells", flat, false},
                      {"layout: 250 paragraphs 6 tables deep", paragraphs, false},
                      {"layout: tables nested 12 deep", deep12, false}};
        for (const auto& bound : atBounds) {
            const Measure m = qtAlone(bound.html, bound.parseOnly);
            std::printf("Qt alone at a bound: %-38s %6lld ms %7.1f MB\n", bound.name, static_cast<long long>(m.ms),
                        m.kb / 1024.0);
            std::fflush(stdout);
        }
    }

    qint64 worstMs = 0;
    qint64 worstKb = 0;
    bool formattingKept = true;
    for (const Shape& shape : shapes) {
        const QString text = shape.text.left(NotesShown);
        bool plain = false;
        const Measure m = measured([&] {
            QTextBrowser browser;
            browser.resize(571, 221); // the page's notes box
            browser.show();
            setInertRichText(&browser, text);
            browser.document()->documentLayout()->documentSize();
            browser.grab();
            plain = browser.document()->toPlainText() == text;
        });
        worstMs = qMax(worstMs, m.ms);
        worstKb = qMax(worstKb, m.kb);
        if (shape.formatted && plain)
            formattingKept = false;
        std::printf("%-38s %5d chars %6lld ms %.3f of 1 s %6.1f MB %.3f of 100 MB  %s\n", shape.name,
                    int(text.size()), static_cast<long long>(m.ms), double(m.ms) / LimitMs, m.kb / 1024.0,
                    double(m.kb) / LimitKb, plain ? "plain text" : "formatted");
        std::fflush(stdout);
    }
    std::printf("worst %lld ms against %lld ms: ratio %.3f; worst peak growth %.1f MB against 100 MB: ratio %.3f%s\n",
                static_cast<long long>(worstMs), static_cast<long long>(LimitMs), double(worstMs) / LimitMs,
                worstKb / 1024.0, double(worstKb) / LimitKb, formattingKept ? "" : "; REAL NOTES LOST THEIR FORMATTING");
    return worstMs <= LimitMs && worstKb <= LimitKb && formattingKept ? 0 : 1;
}
