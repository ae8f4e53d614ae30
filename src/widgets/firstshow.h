#ifndef FIRSTSHOW_H
#define FIRSTSHOW_H

#include <functional>

class QWidget;

// Runs `action` once, when `widget` is first shown or painted (at once if it is visible already).
// For what only a visible widget needs, such as a decoded image: a page nobody opens never pays
// for it, and start-up does not.
void onFirstShow(QWidget* widget, std::function<void()> action);

#endif // FIRSTSHOW_H
