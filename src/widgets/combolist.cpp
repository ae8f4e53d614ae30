/*
 * Hands a combo box's list to a callback once, without forcing the list into being. An existing
 * popup window means the list is there, so the callback runs at once. Otherwise a ListWatch
 * follows ChildAdded events in two steps, from the combo to its new popup window and from that
 * window to the view, then retires.
 */
#include "combolist.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QComboBox>

namespace {

// The popup window is a child window of the combo; the list, made first, becomes the window's
// child while the window is built.
QWidget* popupOf(const QComboBox* combo)
{
    for (QObject* child : combo->children()) {
        if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow())
            return static_cast<QWidget*>(child);
    }
    return nullptr;
}

class ListWatch : public QObject
{
public:
    // Parented to the combo, so a watch whose list is never made goes with it.
    ListWatch(QComboBox* combo, std::function<void(QAbstractItemView*)> action)
        : QObject(combo)
        , combo(combo)
        , action(std::move(action))
    {
        combo->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ChildAdded)
            return false;
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (watched == combo) {
            if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow())
                child->installEventFilter(this);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(child)) {
            // Both filters go before the action runs, so a child it adds cannot start it twice.
            watched->removeEventFilter(this);
            combo->removeEventFilter(this);
            const std::function<void(QAbstractItemView*)> run = std::move(action);
            deleteLater();
            run(view);
        }
        return false;
    }

private:
    QComboBox* combo;
    std::function<void(QAbstractItemView*)> action;
};

} // namespace

void onComboListMade(QComboBox* combo, std::function<void(QAbstractItemView*)> action)
{
    if (!combo || !action)
        return;
    if (popupOf(combo)) {
        action(combo->view());
        return;
    }
    new ListWatch(combo, std::move(action));
}
