#ifndef FIRSTSHOW_H
#define FIRSTSHOW_H

#include <functional>

class QLabel;
class QString;
class QWidget;

// Runs `action` once, when `widget` is first shown or painted (at once if it is visible already).
// For what only a visible widget needs, such as a decoded image: a page nobody opens never pays
// for it, and start-up does not.
void onFirstShow(QWidget* widget, std::function<void()> action);

// Gives `label` the picture in `file` when the label is first shown or painted: the picture is
// decoded then, not when the form is built. For labels placed by fixed geometry, whose size does
// not follow the picture.
void setPixmapOnFirstShow(QLabel* label, const QString& file);

#endif // FIRSTSHOW_H
