#ifndef PAGERENDER_H
#define PAGERENDER_H

#include <QColor>
#include <QFlags>
#include <QStyleOptionButton>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QImage;
class QPushButton;
class QRect;
class QWidget;

// What a page may do on purpose that the render check would otherwise report. Widgets are named
// by object name.
struct RenderExceptions
{
    // Sibling pairs laid over one another on purpose (a radio button on the edge of its box).
    QVector<QPair<QString, QString>> overlaps;
    // Widgets drawn as a backdrop behind their siblings: they may overlap any of them.
    QStringList backdrops;
    // Widgets that may reach out of their parent.
    QStringList outside;
    // Widgets left out of the check together with everything in them (checked elsewhere, or
    // filled in later by a controller).
    QStringList skipped;
};

enum RenderCheck {
    // Every caption fits the room its widget gives it, measured in the widget's own font and
    // contents margins: label texts (plain, rich and word-wrapped), push and tool button captions
    // beside their icon and beside any picture the style draws in the button, check box and radio
    // button texts, group box titles, a combo box's current entry, an empty field's placeholder,
    // the text of a field only the program writes (read-only or disabled),
    // the cells and header sections of item views; text fields are high enough for a line.
    CaptionsFit = 0x1,
    // No two sibling widgets overlap. A separator line counts where it is drawn, across the
    // middle of its box; an empty label that draws nothing does not count.
    NoOverlaps = 0x2,
    // No widget reaches out of its parent, which would cut it off.
    InsideParents = 0x4,
    AllRenderChecks = CaptionsFit | NoOverlaps | InsideParents
};
Q_DECLARE_FLAGS(RenderChecks, RenderCheck)
Q_DECLARE_OPERATORS_FOR_FLAGS(RenderChecks)

// Checks a shown page or dialog as the user sees it, and returns one line per fault (empty when
// it renders clean). Only visible widgets count. Each line names the widgets and their
// rectangles in their parent.
QStringList renderFaults(QWidget* shown, const RenderExceptions& exceptions = RenderExceptions(),
                         RenderChecks checks = AllRenderChecks);

// Fails the running test when `faults` is not empty. A test message holds only about 1,000
// characters, so every fault is also written to the log on a line of its own.
#define VERIFY_RENDERS_CLEAN(faults)                                                                         \
    do {                                                                                                     \
        const QStringList faultList_ = (faults);                                                             \
        for (const QString& fault_ : faultList_)                                                             \
            qWarning("render fault: %s", qPrintable(fault_));                                                \
        QVERIFY2(faultList_.isEmpty(), qPrintable(faultList_.join(QLatin1Char('\n'))));                      \
    } while (false)

// The style option `b` is painted with in its present state (checked, pressed).
QStyleOptionButton pushButtonOption(const QPushButton* b);

// `b` as its style paints it with `opt`, in the button's font, on a transparent image of its size.
QImage drawnButton(QPushButton* b, const QStyleOptionButton& opt);

// First and last column of `area` where the two images differ; (-1, -1) when they agree.
QPair<int, int> differingColumns(const QImage& a, const QImage& b, const QRect& area);

// The colour most pixels of `area` have: the background that whatever else is there is drawn on.
QRgb mostCommonColour(const QImage& image, const QRect& area);

#endif // PAGERENDER_H
