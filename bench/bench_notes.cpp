// Release notes as the Update page shows them: a server's markup, at most 4,000 characters, in the
// document that loads nothing (setInertRichText). Prints, for each of the worst shapes that fit in
// 4,000 characters (tables and lists nested as deep as they go, many images naming a FIFO and
// /dev/zero, a wide flat table, style sheet links), the time to set, lay out and paint them in a
// browser of the page's size, against 1 s. Run it from a release build: the sanitizers multiply
// the figures.
#include "inertrichtext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <cstdio>

namespace {

constexpr int NotesShown = 4000; // what the page shows of the notes
constexpr qint64 LimitMs = 1000;

// `open` and `close` repeated inward until the text would pass the bound, then closed again.
QString nested(const QString& open, const QString& close, const QString& middle = QStringLiteral("x"))
{
    const int levels = (NotesShown - middle.size()) / (open.size() + close.size());
    return open.repeated(levels) + middle + close.repeated(levels);
}

QString filled(const QString& piece, const QString& head = QString(), const QString& tail = QString())
{
    const int count = (NotesShown - head.size() - tail.size()) / piece.size();
    return head + piece.repeated(count) + tail;
}

struct Shape {
    const char* name;
    QString text;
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

    const QList<Shape> shapes {
        {"tables nested", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"))},
        {"tables nested, unclosed", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<table><tr><td>"))},
        {"tables nested, two cells", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<table><tr><td>a</td><td>"), QStringLiteral("</td></tr></table>"))},
        {"tables nested 6 deep, repeated",
         filled(QStringLiteral("<table><tr><td>a</td><td>").repeated(6) + QStringLiteral("x")
                    + QStringLiteral("</td></tr></table>").repeated(6),
                QStringLiteral("<b>x</b>"))},
        {"tables nested 5 deep, twice", QStringLiteral("<b>x</b>")
             + (QStringLiteral("<table><tr><td>a</td><td>").repeated(5) + QStringLiteral("x")
                + QStringLiteral("</td></tr></table>").repeated(5)).repeated(2)},
        {"tables side by side", filled(QStringLiteral("<table><tr><td>a</td></tr></table>"), QStringLiteral("<b>x</b>"))},
        {"lists nested", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"))},
        {"lists nested, unclosed", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<ol><li>"))},
        {"quotes nested", QStringLiteral("<b>x</b>") + nested(QStringLiteral("<blockquote>"), QStringLiteral("</blockquote>"))},
        {"divs nested", QStringLiteral("<b>x</b>") + filled(QStringLiteral("<div>"))},
        {"flat table", filled(QStringLiteral("<tr><td>a</td></tr>"), QStringLiteral("<table border=1>"), QStringLiteral("</table>"))},
        {"flat table, one row", filled(QStringLiteral("<td>a</td>"), QStringLiteral("<table border=1><tr>"), QStringLiteral("</tr></table>"))},
        {"images at a FIFO", filled(QStringLiteral("<img src=\"%1\">").arg(fifo), QStringLiteral("<b>x</b>"))},
        {"huge images at /dev/zero", filled(QStringLiteral("<img width=30000 height=30000 src=/dev/zero>"), QStringLiteral("<b>x</b>"))},
        {"style sheets at a FIFO", filled(QStringLiteral("<link rel=stylesheet href=\"%1\">").arg(fifo), QStringLiteral("<b>x</b>"))},
        {"background images", filled(QStringLiteral("<table background=/dev/zero><tr><td>"), QStringLiteral("<b>x</b>"))},
        {"one long word", QStringLiteral("<b>x</b>") + QString(NotesShown - 8, QLatin1Char('w'))},
    };

    {
        QTextBrowser warmUp; // the first layout reads the fonts
        warmUp.setHtml(QStringLiteral("<b>x</b>"));
        warmUp.grab();
    }
    // What Qt itself takes for nested tables, by depth (in a document that loads nothing): the
    // reason setInertRichText shows deeper nesting as plain text.
    for (int depth = 2; depth <= 12; depth += 2) {
        QTextBrowser browser;
        browser.resize(571, 221);
        browser.show();
        browser.setDocument(new InertTextDocument(&browser));
        QElapsedTimer clock;
        clock.start();
        const QString html = QStringLiteral("<table><tr><td>a</td><td>").repeated(depth) + QStringLiteral("x")
            + QStringLiteral("</td></tr></table>").repeated(depth);
        browser.setHtml(html);
        browser.document()->documentLayout()->documentSize();
        browser.grab();
        const qint64 ms = clock.elapsed();
        QTextBrowser shown;
        setInertRichText(&shown, html);
        std::printf("tables nested %2d deep (Qt alone)  %7lld ms%s\n", depth, static_cast<long long>(ms),
                    shown.document()->toPlainText() == html ? "  (notes: shown as plain text)" : "");
        std::fflush(stdout);
        if (ms > 10 * LimitMs)
            break;
    }

    qint64 worst = 0;
    for (const Shape& shape : shapes) {
        QTextBrowser browser;
        browser.resize(571, 221); // the page's notes box
        browser.show();
        QElapsedTimer clock;
        clock.start();
        setInertRichText(&browser, shape.text.left(NotesShown));
        browser.document()->documentLayout()->documentSize();
        browser.grab();
        const qint64 ms = clock.elapsed();
        worst = qMax(worst, ms);
        std::printf("%-28s %5d chars %7lld ms  %.3f of the limit%s\n", shape.name, int(shape.text.left(NotesShown).size()),
                    static_cast<long long>(ms), double(ms) / LimitMs,
                    browser.document()->toPlainText() == shape.text.left(NotesShown)
                        ? " (shown as plain text)" : "");
        std::fflush(stdout);
    }
    std::printf("worst %lld ms against %lld ms: ratio %.3f\n", static_cast<long long>(worst),
                static_cast<long long>(LimitMs), double(worst) / LimitMs);
    return worst <= LimitMs ? 0 : 1;
}
