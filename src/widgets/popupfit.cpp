#include "popupfit.h"
#include "combolist.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>

void PopupFit::install(QComboBox* combo)
{
    if (!combo)
        return;
    // The list lives in a popup window of its own, made when the list is.
    auto* fitting = new PopupFit(combo);
    onComboListMade(combo, [fitting](QAbstractItemView* view) { view->window()->installEventFilter(fitting); });
}

PopupFit::PopupFit(QComboBox* combo)
    : QObject(combo)
    , combo(combo)
{
}

bool PopupFit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == combo->view()->window())
        fit();
    return QObject::eventFilter(watched, event);
}

// Called as the list's window is shown: it is laid out and styled by then, so the delegate's size
// hints are the sizes it will draw with.
void PopupFit::fit()
{
    QAbstractItemView* view = combo->view();
    QWidget* popup = view->window();
    const int widest = view->sizeHintForColumn(0); // what the delegate needs for the longest item
    if (widest <= 0)
        return;
    const bool scrolls = combo->count() > combo->maxVisibleItems();
    const int scrollBar = scrolls ? view->verticalScrollBar()->sizeHint().width() : 0;
    const int room = view->width() - 2 * view->frameWidth() - scrollBar;
    if (widest <= room)
        return;
    const int grow = widest - room;
    view->setMinimumWidth(view->width() + grow);
    QRect area = popup->geometry();
    area.setWidth(area.width() + grow);
    // Wider to the right, unless that would leave the screen.
    if (const QScreen* screen = popup->screen()) {
        const QRect available = screen->availableGeometry();
        if (area.right() > available.right())
            area.moveRight(available.right());
        if (area.left() < available.left())
            area.moveLeft(available.left());
    }
    popup->setGeometry(area);
}
