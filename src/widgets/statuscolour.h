#ifndef STATUSCOLOUR_H
#define STATUSCOLOUR_H

#include <QColor>
#include <QObject>
#include <QString>

class QStatusBar;

// What a status message reports; its colour follows from it: red for a failure, green for a
// success, light blue for progress and plain information.
enum class StatusOutcome { Neutral, Success, Failure };

// The colour a page gives a message that is not a failure, where the page's own look is not its
// outcome's: some pages show their progress in green, some their results in light blue. A
// failure is red whatever is asked.
enum class StatusColour { OfOutcome, Green, LightBlue };

QColor statusOutcomeColour(StatusOutcome outcome);
QColor statusColour(StatusOutcome outcome, StatusColour colour);

// Shows `text` on the bar in the colour of `outcome` (or the page's `colour`). A `timeoutMs` above
// 0 clears it after that many milliseconds (as given, not scaled). Every page reports through
// this, so that a message never takes the colour another page gave an earlier one.
void showStatusMessage(QStatusBar* bar, const QString& text, StatusOutcome outcome, int timeoutMs = 0);
void showStatusMessage(QStatusBar* bar, const QString& text, StatusOutcome outcome, StatusColour colour,
                       int timeoutMs = 0);

// The outcome of the message on the bar now: Neutral when the bar is empty or the message was not
// written by showStatusMessage().
StatusOutcome shownStatusOutcome(const QStatusBar* bar);
inline bool statusShowsFailure(const QStatusBar* bar)
{
    return shownStatusOutcome(bar) == StatusOutcome::Failure;
}

// Keeps the status bar's text in the colour of the message it shows.
//
// Under the application style sheet a palette set by code does not last: each time the style
// sheet re-polishes the bar it puts back the palette the bar had when it was first polished, so a
// failure could be painted in the colour of an earlier success. The keeper turns the colour of
// the message shown into a one-rule style sheet of the bar itself, which every re-polish honours.
//
// The colour of a message written by showStatusMessage() is the one it was shown in, whatever
// palette is set while it is shown: another page's palette cannot recolour it. A message written
// directly on the bar is painted in the bar's palette colour.
class StatusColourKeeper : public QObject
{
public:
    // Installs the keeper on `bar` (owned by the bar); once per bar.
    static void install(QStatusBar* bar);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit StatusColourKeeper(QStatusBar* bar);
    void follow();
    void apply(const QColor& colour);

    QStatusBar* bar;
    QColor painted;
    bool restyling = false;
};

#endif // STATUSCOLOUR_H
