#ifndef FORMTESTUTIL_H
#define FORMTESTUTIL_H

#include "pagerender.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct Device;
class QAbstractButton;
class QComboBox;
class QImage;
class QStatusBar;
class QWidget;

// The object name of a widget's parent as the form names it: a tab page's parent is its tab
// widget, not the tab widget's internal stack.
QString parentName(const QWidget* w);

// Brings `page` to the front: each tab widget and stacked widget above it shows the page, or
// the page that holds it.
void bringToFront(QWidget* page);

// Lays out everything in `w` that waits for it and lets the posted layout and polish work run.
void settleLayouts(QWidget* w);

// The first button inside `frame` whose text is `text`; null when there is none.
QAbstractButton* buttonWithText(QWidget* frame, const QString& text);

// The first drop-down entry that holds `part` as a whole: not followed by a letter or digit, so
// that "/dev/pts/2" is not found in the entry of "/dev/pts/20". -1 when no entry holds it.
int findEntry(const QComboBox* combo, const QString& part);

// Picks the first drop-down entry that holds `part` (as findEntry), as the user would (activating
// it); false when no entry holds it.
bool pickEntry(QComboBox* combo, const QString& part);

// When PLEXA_SCREENSHOT_DIR is set (scripts/screenshots.sh), saves `widget` there as name.png.
// False only when a screenshot was asked for and could not be saved.
bool saveScreenshot(QWidget* widget, const QString& name);
// The same for an image the test painted.
bool saveScreenshot(const QImage& image, const QString& name);

// What a family's list says of its units: "name, port name, type" for each, in list order.
QStringList listedUnits(const QList<Device>& units);

// Spins until a timer of `intervalMs` armed at once would fall due `dueAtMs` (within 10 ms) into
// a second of the monotonic clock Qt's timers count on, so a test can arm one where Qt would round
// a coarse timer early or late. False when that moment did not come within 5 s.
bool waitForTimerPhase(int intervalMs, int dueAtMs);

// How long a message stood on a status bar, timed as Qt's timers count (the monotonic clock):
// from the change that showed a message beginning with `text` to the change that took it away,
// watched from the making of this object on. -1 until the message has come and gone.
class MessageStand : public QObject
{
public:
    MessageStand(QStatusBar* bar, const QString& text);
    qint64 stoodMs() const { return m_goneAt < 0 ? -1 : m_goneAt - m_shownAt; }
    // Whether it stood the time a status message of `shownMs` stands (a limit, as the time scale
    // takes it): a coarse timer may fire 5 % early, and its start and the message's change are
    // a few milliseconds apart, in either order.
    bool stoodItsTime(int shownMs) const;

private:
    QElapsedTimer m_clock;
    qint64 m_shownAt = -1;
    qint64 m_goneAt = -1;
};

// What the main form lays out on purpose, for the render check.
RenderExceptions mainFormRenderExceptions();

#endif // FORMTESTUTIL_H
