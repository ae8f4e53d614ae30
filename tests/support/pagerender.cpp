/*
 * Inspects a visible widget tree and returns one line of text for each place where it does not
 * render well: a caption or cell text larger than its room, a child reaching out of its parent, or
 * siblings drawn over each other. renderFaults starts a Checker, whose check and visit call each
 * other down the tree and append to one shared list of faults. The room for a text comes from the
 * widget's own style and font, so the result depends on the style in use. For push buttons
 * measuring is not enough: they are also drawn into images, which are compared pixel by pixel to
 * find pictures and the caption's place.
 */
#include "pagerender.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QtMath>

// Counts every pixel of the area, whose bounds are inclusive and must lie inside the image. An
// empty area gives 0, which is fully transparent. When two colours are equally frequent, the
// hash's iteration order decides, so callers must not rely on which one wins.
QRgb mostCommonColour(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb common = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    return common;
}

namespace {

QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString sizeText(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// A caption as the user reads it, short enough for a message.
QString readable(const QString& text)
{
    QString plain = text;
    // Rich text goes through a document first so that the message holds the words and not the
    // tags.
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        plain = doc.toPlainText();
    }
    plain = plain.simplified();
    // The limit of 40 includes the dots: a text of 41 characters is cut to 37 plus three, while
    // one of exactly 40 stays whole.
    return plain.size() > 40 ? plain.left(37) + QStringLiteral("...") : plain;
}

QString captionOf(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return QString();
}

// A widget by its object name; an unnamed one by its class and caption.
QString nameOf(const QWidget* w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    QString name = QString::fromLatin1(w->metaObject()->className());
    const QString caption = captionOf(w);
    if (!caption.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(readable(caption));
    return name;
}

// The rectangle is the widget's geometry, so its position is relative to the parent and not to the
// page or the screen.
QString described(const QWidget* w)
{
    return nameOf(w) + QLatin1Char(' ') + rectText(w->geometry());
}

// Where a widget draws in its parent. That is its rectangle, except for a separator line: it is
// drawn across the middle of its (usually much larger) box, the rest of which stays empty.
QRect drawnRect(const QWidget* w)
{
    const auto* line = qobject_cast<const QFrame*>(w);
    if (!line || (line->frameShape() != QFrame::HLine && line->frameShape() != QFrame::VLine))
        return w->geometry();
    // With a line width of 1 and a mid-line width of 0 the line is 2 pixels thick; in a box at y
    // 10 with height 20 a horizontal one then takes y = 10 + 10 - 1 = 19 and 20.
    const int thickness = 2 * line->lineWidth() + line->midLineWidth();
    const QRect r = w->geometry();
    if (line->frameShape() == QFrame::HLine)
        return QRect(r.x(), r.y() + r.height() / 2 - thickness / 2, r.width(), thickness);
    return QRect(r.x() + r.width() / 2 - thickness / 2, r.y(), thickness, r.height());
}

// An empty label without a frame or background shows nothing that could run into anything.
bool showsNothing(QWidget* w)
{
    // Text, pixmap and movie are ruled out first because they are cheap to ask for; only a label
    // with none of them is rendered.
    auto* label = qobject_cast<QLabel*>(w);
    if (!label || !label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
        return false;
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty render flags leave out the window background and the children, so a pixel that is
    // not transparent comes from the label itself, such as a frame or a background from a style
    // sheet.
    label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Parts that Qt widgets make and place themselves (a tab widget's stack and tab bar, a scroll
// area's viewport): not the form's to place.
bool internal(const QWidget* w)
{
    return w->objectName().startsWith(QLatin1String("qt_"));
}

// Controls whose children are their own working parts, not widgets of the page.
bool closedControl(const QWidget* w)
{
    // Item views and text editors derive from QAbstractScrollArea and count as closed; QScrollArea
    // is excepted because its contents are widgets of the page, which visit must reach.
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTabBar*>(w)
        || (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w));
}

} // namespace

// Builds by hand the option a push button passes to its style, since QPushButton's own
// initStyleOption is protected. State that changes the drawing or the contents rectangle has to be
// carried over here, or checkPushButton measures a button that differs from the one on screen.
QStyleOptionButton pushButtonOption(const QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.features = QStyleOptionButton::None;
    if (b->isFlat())
        opt.features |= QStyleOptionButton::Flat;
    if (b->menu())
        opt.features |= QStyleOptionButton::HasMenu;
    if (b->autoDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (b->isDefault())
        opt.features |= QStyleOptionButton::DefaultButton;
    if (b->isDown())
        opt.state |= QStyle::State_Sunken;
    if (b->isChecked())
        opt.state |= QStyle::State_On;
    // Raised and sunken exclude each other, and a flat button gets neither unless it is pressed.
    if (!b->isFlat() && !b->isDown())
        opt.state |= QStyle::State_Raised;
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    return opt;
}

// Draws the button as described by the option, not as it currently is, so a caller can leave parts
// out. The image has the button's size and starts transparent, so its pixel columns are the
// button's own x coordinates. The widget is passed along because style sheet rules are matched
// against it.
QImage drawnButton(QPushButton* b, const QStyleOptionButton& opt)
{
    QImage image(b->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(b->font());
    b->style()->drawControl(QStyle::CE_PushButton, &opt, &p, b);
    return image;
}

// Returns the outermost columns that differ in at least one row, or (-1, -1) when none do. Equal
// columns in between are not told apart: differences in columns 3 and 9 alone give (3, 9). Both
// images must cover the whole area.
QPair<int, int> differingColumns(const QImage& a, const QImage& b, const QRect& area)
{
    QPair<int, int> span(-1, -1);
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (span.first < 0)
                    span.first = x;
                span.second = x;
                break;
            }
        }
    }
    return span;
}

namespace {

// First and last column of `area` where something other than the plain background is drawn
// (per row, the colour most of the row has); (-1, -1) when nothing is. Only the middle half of
// the rows is looked at: the corners of a rounded border may reach into the top and bottom rows.
QPair<int, int> drawnColumns(const QImage& image, const QRect& whole)
{
    // For a height of 24 starting at row 0 this leaves rows 6 to 17.
    const QRect area = whole.adjusted(0, whole.height() / 4, 0, -whole.height() / 4);
    // The image is not filled beforehand; the loop sets exactly the pixels of the area, and the
    // comparison reads no others.
    QImage background(image.size(), image.format());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Taking the colour row by row keeps a vertical gradient from being mistaken for a
        // picture, as each row is compared with its own background.
        const QRgb common = mostCommonColour(image, QRect(area.left(), y, area.width(), 1));
        for (int x = area.left(); x <= area.right(); ++x)
            background.setPixel(x, y, common);
    }
    return differingColumns(image, background, area);
}

// Walks the tree once and collects what it finds. The flags in checks switch the caption,
// containment and overlap tests on independently of each other; the walk itself goes on whichever
// are set.
class Checker
{
public:
    Checker(const RenderExceptions& exceptions, RenderChecks checks)
        : ex(exceptions)
        , checks(checks)
    {
    }

    // In the order found: a widget's own caption comes before anything about its children, and
    // overlaps among siblings come after all faults inside those siblings.
    QStringList faults;

    // The caption is tested before visit, which returns early for closed controls and scroll
    // areas; their children are left alone, but their own text is still checked.
    void check(QWidget* w)
    {
        if (checks & CaptionsFit)
            checkCaption(w);
        visit(w);
    }

private:
    // Only a reference, so the exceptions must outlive the checker.
    const RenderExceptions& ex;
    const RenderChecks checks;

    void fault(const QWidget* w, const QString& text, const QSize& needed, const QSize& room,
               const QString& note = QString())
    {
        // All the strings go into a single arg call, which replaces the markers in one pass; a
        // caption that itself contains something like %4 is therefore left as it is.
        faults << QStringLiteral("%1: \"%2\" needs %3 px, has %4%5")
                      .arg(described(w), readable(text), sizeText(needed), sizeText(room), note);
    }

    static bool fits(const QSize& needed, const QSize& room)
    {
        // A text exactly as large as its room fits.
        return needed.width() <= room.width() && needed.height() <= room.height();
    }

    // A backdrop lies behind the siblings it holds whole; one that cuts across a sibling is no
    // backdrop there.
    bool allowedOverlap(const QWidget* a, const QWidget* b) const
    {
        const QString na = a->objectName(), nb = b->objectName();
        // Being listed as a backdrop is not enough: a backdrop at 0,0 of 100x100 excuses a sibling
        // at 10,10 of 20x20, but not one at 90,10 of 20x20, which reaches past its right edge.
        if (ex.backdrops.contains(na) && drawnRect(a).contains(drawnRect(b)))
            return true;
        if (ex.backdrops.contains(nb) && drawnRect(b).contains(drawnRect(a)))
            return true;
        // A pair counts either way round, so it needs to be listed only once, and it excuses the
        // overlap whatever its extent.
        for (const auto& pair : ex.overlaps)
            if ((pair.first == na && pair.second == nb) || (pair.first == nb && pair.second == na))
                return true;
        return false;
    }

    void visit(QWidget* parent)
    {
        // The contents are checked directly instead of as a child, so they are never compared with
        // the viewport's rectangle. The viewport and the scroll bars are not visited.
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            // the contents scroll: they may be larger than the viewport
            QWidget* contents = area->widget();
            if (contents && contents->isVisible() && !ex.skipped.contains(contents->objectName()))
                check(contents);
            return;
        }
        if (closedControl(parent))
            return;
        QList<QWidget*> kids;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Child windows such as dialogs have a position on the screen and not in the parent,
            // so they cannot be compared with siblings. Leaving out a skipped widget also leaves
            // out everything below it.
            if (!w || w->isWindow() || !w->isVisible() || ex.skipped.contains(w->objectName()))
                continue;
            kids << w;
        }
        for (QWidget* w : qAsConst(kids)) {
            // Child geometry and parent->rect() share the parent's coordinates: in a parent 200
            // wide, a child at x 150 with width 60 ends at column 209 and is a fault, as the last
            // column is 199. The test that may render the label stands last so that it runs only
            // for widgets already found to reach out.
            if ((checks & InsideParents) && !internal(w) && !ex.outside.contains(w->objectName())
                && !parent->rect().contains(drawnRect(w)) && !showsNothing(w))
                faults << QStringLiteral("%1 reaches out of %2").arg(described(w), nameOf(parent) + QLatin1Char(' ')
                                                                                         + rectText(parent->rect()));
            // Runs for Qt's internal parts too: their own placement is not judged, but the page's
            // widgets may lie inside them, as in the stack of a tab widget.
            check(w);
        }
        if (!(checks & NoOverlaps))
            return;
        QList<QWidget*> shown;
        for (QWidget* w : qAsConst(kids))
            if (!internal(w) && !showsNothing(w))
                shown << w;
        // Each pair of siblings is compared once. Widgets under different parents are not compared
        // with each other.
        for (int i = 0; i < shown.size(); ++i) {
            for (int j = i + 1; j < shown.size(); ++j) {
                // Rectangles that merely touch do not intersect: one at x 0 with width 50 ends at
                // column 49, and its neighbour may start at 50.
                if (!drawnRect(shown[i]).intersects(drawnRect(shown[j])))
                    continue;
                if (!allowedOverlap(shown[i], shown[j]))
                    faults << QStringLiteral("%1 overlaps %2").arg(described(shown[i]), described(shown[j]));
            }
        }
    }

    // Picks the measurement by class. Widgets of other classes have no caption test of their own,
    // but their children are still visited.
    void checkCaption(QWidget* w)
    {
        if (auto* l = qobject_cast<QLabel*>(w))
            checkLabel(l);
        else if (auto* b = qobject_cast<QPushButton*>(w))
            checkPushButton(b);
        else if (auto* t = qobject_cast<QToolButton*>(w))
            checkToolButton(t);
        else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            checkIndicatorButton(static_cast<QAbstractButton*>(w));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            checkGroupBox(g);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            checkComboBox(c);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            checkTextField(e, e);
        else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            // The inner field is checked from here because visit does not enter a spin box;
            // passing the spin box along makes the message name the widget that the page placed.
            if (auto* e = s->findChild<QLineEdit*>())
                checkTextField(e, s);
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w))
            checkItemView(v);
    }

    // As QLabel lays out its text: inside the contents rectangle less the margin and indent.
    void checkLabel(QLabel* l)
    {
        const QString text = l->text();
        if (text.isEmpty())
            return;
        const QFontMetrics fm(l->font());
        QRect room = l->contentsRect();
        const int margin = l->margin();
        room.adjust(margin, margin, -margin, -margin);
        // A negative indent means that none was set. A framed label then gets one from the font:
        // with an x 7 pixels wide and a margin of 2 it is 7 - 4 = 3. With a margin of 4 it would
        // be -1, and nothing is taken off.
        int indent = l->indent();
        if (indent < 0 && l->frameWidth() > 0)
            indent = fm.horizontalAdvance(QLatin1Char('x')) - 2 * margin;
        const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
        if (indent > 0) {
            // The indent applies only at an edge the text is aligned to, so centred text keeps the
            // full width or height.
            if (align & (Qt::AlignLeft | Qt::AlignRight))
                room.setWidth(room.width() - indent);
            if (align & (Qt::AlignTop | Qt::AlignBottom))
                room.setHeight(room.height() - indent);
        }
        QSize needed;
        const bool rich = l->textFormat() == Qt::RichText
            || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            QTextDocument doc;
            // A text document has a margin of its own by default, which would be added to the
            // needed size.
            doc.setDocumentMargin(0);
            doc.setDefaultFont(l->font());
            doc.setHtml(text);
            if (l->wordWrap())
                doc.setTextWidth(room.width());
            // The ideal width is what the laid-out text really takes up, so with word wrap a word
            // too long for the line still shows as too wide.
            needed = QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
        } else {
            int flags = Qt::AlignLeft | Qt::AlignTop;
            if (l->wordWrap())
                flags |= Qt::TextWordWrap;
            // Only with a buddy does an ampersand mark a shortcut and disappear; otherwise it is
            // drawn and has to be measured.
            if (l->buddy())
                flags |= Qt::TextShowMnemonic;
            // Wrapped text gets the real width and practically unlimited height, so a lack of room
            // shows up as too much height. Unwrapped text is limited in neither direction.
            needed = fm.boundingRect(0, 0, l->wordWrap() ? room.width() : 100000, 100000, flags, text).size();
        }
        if (!fits(needed, room.size()))
            fault(l, text, needed, room.size());
    }

    // The caption shares the style's contents rectangle with the icon and with any picture the
    // style draws there (the style sheet draws some push buttons as check boxes and radio
    // buttons, with a picture at one side); the caption must stay clear of that picture.
    void checkPushButton(QPushButton* b)
    {
        if (b->text().isEmpty())
            return;
        const QStyleOptionButton opt = pushButtonOption(b);
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        const QFontMetrics fm(b->font());
        QSize needed = fm.size(Qt::TextShowMnemonic, b->text());
        if (!b->icon().isNull()) {
            // The 4 pixels are the gap between icon and caption: a 16x16 icon beside a 50x14 text
            // needs 70x16.
            needed.rwidth() += b->iconSize().width() + 4;
            needed.setHeight(qMax(needed.height(), b->iconSize().height()));
        }
        if (b->menu())
            needed.rwidth() += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);

        // Drawn without text and icon, the button shows just what the style adds by itself, so
        // whatever stands out from the background there is the picture to stay clear of.
        QStyleOptionButton bare = opt;
        bare.text.clear();
        bare.icon = QIcon();
        const QImage withoutCaption = drawnButton(b, bare);
        // The drawn image covers only the button, so columns and rows outside it must not be read.
        const QRect inside = contents.intersected(b->rect());
        const QPair<int, int> picture = inside.isEmpty() ? qMakePair(-1, -1) : drawnColumns(withoutCaption, inside);
        QSize room = contents.size();
        QString note;
        if (picture.first >= 0) {
            // The caption can use one side of the picture, so the wider side counts: with contents
            // in columns 0 to 99 and a picture in 4 to 19, there are 4 columns on the left and 99
            // - 19 = 80 on the right, giving 80.
            room.setWidth(qMax(picture.first - contents.left(), contents.right() - picture.second));
            note = QStringLiteral(" beside the picture in columns %1-%2").arg(picture.first).arg(picture.second);
        }
        if (!fits(needed, room)) {
            fault(b, b->text(), needed, room, note);
            return;
        }
        // Enough room does not prove that the caption is drawn in it. The columns that change when
        // text and icon are added show where they really land, and that span must not meet the
        // picture's span.
        if (picture.first >= 0) {
            const QPair<int, int> ink = differingColumns(drawnButton(b, opt), withoutCaption, b->rect());
            if (ink.first >= 0 && ink.first <= picture.second && ink.second >= picture.first)
                faults << QStringLiteral("%1: \"%2\" (columns %3-%4) runs into the picture in columns %5-%6")
                              .arg(described(b), readable(b->text()))
                              .arg(ink.first)
                              .arg(ink.second)
                              .arg(picture.first)
                              .arg(picture.second);
        }
    }

    void checkToolButton(QToolButton* t)
    {
        if (t->text().isEmpty())
            return;
        QStyleOptionToolButton opt;
        opt.initFrom(t);
        opt.text = t->text();
        opt.icon = t->icon();
        opt.iconSize = t->iconSize();
        opt.toolButtonStyle = t->toolButtonStyle();
        opt.arrowType = t->arrowType();
        opt.subControls = QStyle::SC_ToolButton;
        opt.features = QStyleOptionToolButton::None;
        if (opt.arrowType != Qt::NoArrow)
            opt.features |= QStyleOptionToolButton::Arrow;
        opt.font = t->font();
        Qt::ToolButtonStyle style = t->toolButtonStyle();
        // The follow-style value says nothing about the layout itself; it must be resolved before
        // the tests below can tell whether text is shown and where.
        if (style == Qt::ToolButtonFollowStyle)
            style = Qt::ToolButtonStyle(t->style()->styleHint(QStyle::SH_ToolButtonStyle, &opt, t));
        if (style == Qt::ToolButtonIconOnly)
            return;
        // what the style puts around the label: its size for a large label, less the label
        const QSize probe(1000, 1000);
        // If the style answers 1006x1005 for the probe, the frame is 6x5, and a button of 40x30
        // has 34x25 left for its label.
        const QSize frame = t->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, probe, t) - probe;
        const QSize room = t->size() - frame;
        const QSize text = QFontMetrics(t->font()).size(Qt::TextShowMnemonic, t->text());
        const bool picture = !t->icon().isNull() || opt.arrowType != Qt::NoArrow;
        // An arrow without an icon takes the nominal icon size. A real icon may be smaller than
        // that, so its actual size is used.
        const QSize icon = t->icon().isNull() ? t->iconSize() : t->icon().actualSize(t->iconSize());
        // Stays the text alone when there is no picture or the style is text only; otherwise the
        // picture is added beside or above it with a gap of 4.
        QSize needed = text;
        if (picture && style == Qt::ToolButtonTextBesideIcon)
            needed = QSize(icon.width() + 4 + text.width(), qMax(icon.height(), text.height()));
        else if (picture && style == Qt::ToolButtonTextUnderIcon)
            needed = QSize(qMax(icon.width(), text.width()), icon.height() + 4 + text.height());
        if (!fits(needed, room))
            fault(t, t->text(), needed, room);
    }

    void checkIndicatorButton(QAbstractButton* b)
    {
        if (b->text().isEmpty())
            return;
        const bool radio = qobject_cast<QRadioButton*>(b);
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.state |= b->isChecked() ? QStyle::State_On : QStyle::State_Off;
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        // The contents rectangle leaves out the indicator, so only icon and caption are added up.
        // It is cut to the button's rectangle because nothing outside the widget is visible.
        const QRect room = b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents
                                                            : QStyle::SE_CheckBoxContents,
                                                      &opt, b);
        QSize needed = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text());
        if (!b->icon().isNull())
            needed.rwidth() += b->iconSize().width() + 4;
        if (!fits(needed, room.intersected(b->rect()).size()))
            fault(b, b->text(), needed, room.intersected(b->rect()).size());
    }

    void checkGroupBox(QGroupBox* g)
    {
        if (g->title().isEmpty())
            return;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        // The style places the title according to these parts; with the check box among them the
        // title has to make way for it.
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        const QSize needed = QFontMetrics(g->font()).size(Qt::TextShowMnemonic, g->title());
        // A long title's rectangle may reach past the box, where it is not drawn; only the part
        // inside counts as room.
        const QRect room = label.intersected(g->rect());
        if (!fits(needed, room.size()))
            fault(g, g->title(), needed, room.size());
    }

    void checkComboBox(QComboBox* c)
    {
        // An editable combo box shows its text in a line edit, not in the field that the style
        // draws.
        if (c->isEditable() || c->currentText().isEmpty())
            return;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = false;
        opt.frame = c->hasFrame();
        opt.currentText = c->currentText();
        opt.currentIcon = c->itemIcon(c->currentIndex());
        opt.iconSize = c->iconSize();
        opt.subControls = QStyle::SC_All;
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
                                .adjusted(1, 0, -1, 0)
                                .intersected(c->rect());
        // No mnemonic flag here, unlike for buttons: an ampersand in an item's text is measured
        // like any other character.
        QSize needed = QFontMetrics(c->font()).size(0, c->currentText());
        if (!opt.currentIcon.isNull())
            needed.rwidth() += c->iconSize().width() + 4;
        if (!fits(needed, field.size()))
            fault(c, c->currentText(), needed, field.size());
    }

    // A text field must be high enough for a line of its font; `shown` is the field itself or
    // the spin box around it.
    void checkTextField(QLineEdit* e, QWidget* shown)
    {
        QStyleOptionFrame opt;
        opt.initFrom(e);
        // A field without a frame must report a width of 0, or the style would take a border off
        // the room that is not drawn.
        opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        const QMargins margins = e->textMargins();
        const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                               .adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
        const QFontMetrics fm(e->font());
        if (fm.height() > room.height())
            faults << QStringLiteral("%1: too low for a line of text: needs %2 px, has %3")
                          .arg(described(shown))
                          .arg(fm.height())
                          .arg(room.height());
        // an empty field shows its placeholder whole, inside the field's 2-pixel side margins
        const QString placeholder = e->placeholderText();
        // The 4 is both side margins together: in a room 100 wide, a placeholder of 96 fits and
        // one of 97 is a fault. It matters only while the field is empty, as any text hides it.
        if (e->text().isEmpty() && !placeholder.isEmpty() && fm.horizontalAdvance(placeholder) > room.width() - 4)
            fault(shown, placeholder, QSize(fm.horizontalAdvance(placeholder), fm.height()),
                  QSize(room.width() - 4, room.height()));
        // a field only the program writes (read-only or disabled) shows its text whole: the user
        // cannot move through it, and a cut text may read as another word
        const QString text = e->displayText();
        if (!text.isEmpty() && (e->isReadOnly() || !e->isEnabled()) && fm.horizontalAdvance(text) > room.width() - 4)
            fault(shown, text, QSize(fm.horizontalAdvance(text), fm.height()), QSize(room.width() - 4, room.height()));
    }

    // Builds the part of the option that is the same for all cells; checkItemView copies it and
    // sets the rectangle for each cell.
    QStyleOptionViewItem itemOption(const QAbstractItemView* v) const
    {
        QStyleOptionViewItem opt;
        opt.initFrom(v);
        // Hover and focus depend on the moment of the check and not on the page, so they must not
        // influence the measurement.
        opt.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
        opt.font = v->font();
        const int small = v->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, v);
        opt.decorationSize = v->iconSize().isValid() ? v->iconSize() : QSize(small, small);
        opt.decorationPosition = QStyleOptionViewItem::Left;
        opt.decorationAlignment = Qt::AlignCenter;
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.textElideMode = v->textElideMode();
        bool wrap = false;
        if (auto* table = qobject_cast<const QTableView*>(v))
            wrap = table->wordWrap();
        else if (auto* tree = qobject_cast<const QTreeView*>(v))
            wrap = tree->wordWrap();
        // With wrapping on, the delegate breaks the text at the width of the option's rectangle,
        // so the hint grows in height instead of width. For views other than tables and trees it
        // stays off.
        if (wrap)
            opt.features = QStyleOptionViewItem::WrapText;
        opt.widget = v;
        return opt;
    }

    // Every cell in view shows its text whole, and so does every header section.
    void checkItemView(QAbstractItemView* v)
    {
        QAbstractItemModel* model = v->model();
        if (!model)
            return;
        const QRect viewport = v->viewport()->rect();
        const QStyleOptionViewItem base = itemOption(v);
        for (int row = 0; row < model->rowCount(v->rootIndex()); ++row) {
            for (int column = 0; column < model->columnCount(v->rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, v->rootIndex());
                const QRect cell = v->visualRect(index);
                const QString text = index.data(Qt::DisplayRole).toString();
                // visualRect answers in viewport coordinates, so cells scrolled out of view or
                // without a size drop out here. A cell only partly in view is still measured by
                // its full size.
                if (text.isEmpty() || cell.isEmpty() || !viewport.intersects(cell))
                    continue;
                QStyleOptionViewItem opt = base;
                opt.rect = cell;
                // Asking the cell's own delegate takes in icons, check marks and margins, not just
                // the text. The rectangle must be set before this call because wrapping depends on
                // it.
                const QSize needed = v->itemDelegate(index)->sizeHint(opt, index);
                if (!fits(needed, cell.size()))
                    faults << QStringLiteral("%1: cell %2,%3 \"%4\" needs %5 px, has %6")
                                  .arg(described(v))
                                  .arg(row)
                                  .arg(column)
                                  .arg(readable(text), sizeText(needed), sizeText(cell.size()));
            }
        }
        QList<QHeaderView*> headers;
        if (auto* table = qobject_cast<QTableView*>(v))
            headers << table->horizontalHeader() << table->verticalHeader();
        else if (auto* tree = qobject_cast<QTreeView*>(v))
            headers << tree->header();
        for (QHeaderView* h : qAsConst(headers))
            if (h->isVisible())
                checkHeader(v, h);
    }

    void checkHeader(const QAbstractItemView* v, QHeaderView* h)
    {
        QAbstractItemModel* model = h->model();
        for (int logical = 0; logical < h->count(); ++logical) {
            // Hidden or zero-sized sections show no text, so they cannot cut one.
            if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0)
                continue;
            const QString text = model->headerData(logical, h->orientation(), Qt::DisplayRole).toString();
            const int start = h->sectionViewportPosition(logical);
            const int length = h->orientation() == Qt::Horizontal ? h->viewport()->width() : h->viewport()->height();
            // A section partly scrolled out is kept: one that starts at -20 with size 50 still
            // ends at 30, inside the viewport.
            if (text.isEmpty() || start + h->sectionSize(logical) <= 0 || start >= length)
                continue;
            QStyleOptionHeader opt;
            opt.initFrom(h);
            opt.section = logical;
            opt.orientation = h->orientation();
            opt.text = text;
            opt.textAlignment = h->defaultAlignment();
            const QVariant font = model->headerData(logical, h->orientation(), Qt::FontRole);
            // A font supplied by the model replaces the header's metrics; without one, those taken
            // from the header by initFrom stay in force.
            if (font.canConvert<QFont>())
                opt.fontMetrics = QFontMetrics(qvariant_cast<QFont>(font));
            const QSize needed = h->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), h);
            // The section size runs along the header, so it is the width in a horizontal header
            // and the height in a vertical one; the header itself gives the other dimension.
            const QSize room = h->orientation() == Qt::Horizontal ? QSize(h->sectionSize(logical), h->height())
                                                                  : QSize(h->width(), h->sectionSize(logical));
            if (!fits(needed, room))
                faults << QStringLiteral("%1: header section %2 \"%3\" needs %4 px, has %5")
                              .arg(described(v))
                              .arg(logical)
                              .arg(readable(text), sizeText(needed), sizeText(room));
        }
    }
};

} // namespace

// An empty list means that the enabled checks found nothing.
QStringList renderFaults(QWidget* shown, const RenderExceptions& exceptions, RenderChecks checks)
{
    Checker checker(exceptions, checks);
    // Hidden widgets are refused because visit passes over children that are not visible, so a
    // hidden page would yield hardly any faults and look fine. A null pointer is reported the same
    // way, under the name "(none)".
    if (shown && shown->isVisible())
        checker.check(shown);
    else
        checker.faults << QStringLiteral("%1 is not shown").arg(shown ? nameOf(shown) : QStringLiteral("(none)"));
    return checker.faults;
}
