#include "statuswrap.h"
#include "inertrichtext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>

namespace {

// The bar's own room above and below its line (QStatusBar lays its line out with 3 pixels on
// either side).
const int kVerticalMargin = 3;

} // namespace

void StatusWrap::install(QStatusBar* bar)
{
    if (!bar)
        return;
    bar->installEventFilter(new StatusWrap(bar));
}

StatusWrap::StatusWrap(QStatusBar* bar)
    : QObject(bar)
    , bar(bar)
{
    connect(bar, &QStatusBar::messageChanged, this, &StatusWrap::messageChanged);
}

bool StatusWrap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar) {
        switch (event->type()) {
        case QEvent::Paint:
            if (wrapping && paintWrapped())
                return true;
            break;
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            fit();
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusWrap::messageChanged(const QString&)
{
    fit();
}

// Where QStatusBar draws its message: 6 pixels in from the left, and up to the size grip or a
// widget of the bar on the right, else 12 pixels short of the right edge.
QRect StatusWrap::messageRect() const
{
    int right = bar->width() - 12;
    for (QWidget* child : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            right = qMin(right, qobject_cast<QSizeGrip*>(child) ? child->x() : child->x() - 4);
    }
    const int left = 6;
    return QRect(left, 0, qMax(0, right - left), bar->height());
}

int StatusWrap::wrappedHeight(const QString& message) const
{
    const QRect room = messageRect();
    return bar->fontMetrics()
        .boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::AlignLeading | Qt::TextWordWrap, message)
        .height();
}

void StatusWrap::fit()
{
    const QString message = bar->currentMessage();
    const QFontMetrics metrics = bar->fontMetrics();
    const bool wide = !message.isEmpty() && metrics.horizontalAdvance(message) > messageRect().width();
    if (!wide) {
        if (wrapping) {
            wrapping = false;
            bar->setMinimumHeight(0);
            bar->update();
        }
        if (ownToolTip) {
            bar->setToolTip(QString());
            ownToolTip = false;
        }
        return;
    }
    const int maxHeight = MaxLines * metrics.lineSpacing();
    const int height = wrappedHeight(message);
    wrapping = true;
    bar->setMinimumHeight(qMin(height, maxHeight) + 2 * kVerticalMargin);
    if (height > maxHeight) {
        // The message often quotes a file name or a unit's reply.
        bar->setToolTip(plainToolTip(message));
        ownToolTip = true;
    } else if (ownToolTip) {
        bar->setToolTip(QString());
        ownToolTip = false;
    }
    bar->update();
}

// Paints what QStatusBar paints for a message (its panel, then the text in the palette's text
// colour, which the pages set), with the text wrapped at word boundaries.
bool StatusWrap::paintWrapped()
{
    const QString message = bar->currentMessage();
    if (message.isEmpty())
        return false;
    QPainter painter(bar);
    QStyleOption option;
    option.initFrom(bar);
    bar->style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, bar);
    const QRect room = messageRect().adjusted(0, kVerticalMargin, 0, -kVerticalMargin);
    painter.setClipRect(room);
    painter.setPen(bar->palette().windowText().color());
    const int flags = Qt::AlignLeading | Qt::TextWordWrap
        | (wrappedHeight(message) > room.height() ? Qt::AlignTop : Qt::AlignVCenter);
    painter.drawText(room, flags, message);
    return true;
}
