/*
 * Defers an action through an event filter that is the widget's child, so a widget destroyed
 * before it is shown takes the pending action with it, unrun.
 */
#include "firstshow.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace {

class FirstShow : public QObject
{
public:
    FirstShow(QWidget* widget, std::function<void()> action)
        : QObject(widget)
        , action(std::move(action))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Paint) {
            // Removed first, so a Show or Paint raised while the action runs cannot start it
            // again.
            watched->removeEventFilter(this);
            // Held in a local because the action may delete the widget, and this filter with it,
            // while it is still running.
            const std::function<void()> run = std::move(action);
            deleteLater();
            run();
        }
        return false;
    }

private:
    std::function<void()> action;
};

} // namespace

void onFirstShow(QWidget* widget, std::function<void()> action)
{
    if (!widget || !action)
        return;
    if (widget->isVisible()) {
        action();
        return;
    }
    new FirstShow(widget, std::move(action));
}

void setPixmapOnFirstShow(QLabel* label, const QString& file)
{
    if (!label)
        return;
    onFirstShow(label, [label, file] { label->setPixmap(QPixmap(file)); });
}
