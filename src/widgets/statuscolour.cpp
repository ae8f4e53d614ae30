#include "statuscolour.h"

#include <QEvent>
#include <QPalette>
#include <QStatusBar>
#include <QStyle>
#include <QVariant>

namespace {

// The message showStatusMessage() wrote last, and its outcome, kept on the bar itself.
const char* const kMessageProperty = "plexaStatusMessage";
const char* const kOutcomeProperty = "plexaStatusOutcome";
const char* const kColourProperty = "plexaStatusColour";

bool showsOwnMessage(const QStatusBar* bar)
{
    const QString shown = bar->currentMessage();
    return !shown.isEmpty() && bar->property(kMessageProperty).toString() == shown;
}

} // namespace

QColor statusOutcomeColour(StatusOutcome outcome)
{
    switch (outcome) {
    case StatusOutcome::Failure: return QColor(255, 70, 50);
    case StatusOutcome::Success: return QColor(Qt::green);
    case StatusOutcome::Neutral: break;
    }
    return QColor(0, 220, 255);
}

QColor statusColour(StatusOutcome outcome, StatusColour colour)
{
    if (outcome != StatusOutcome::Failure) {
        switch (colour) {
        case StatusColour::Green: return statusOutcomeColour(StatusOutcome::Success);
        case StatusColour::LightBlue: return statusOutcomeColour(StatusOutcome::Neutral);
        case StatusColour::OfOutcome: break;
        }
    }
    return statusOutcomeColour(outcome);
}

void showStatusMessage(QStatusBar* bar, const QString& text, StatusOutcome outcome, int timeoutMs)
{
    showStatusMessage(bar, text, outcome, StatusColour::OfOutcome, timeoutMs);
}

void showStatusMessage(QStatusBar* bar, const QString& text, StatusOutcome outcome, StatusColour colour, int timeoutMs)
{
    if (!bar)
        return;
    const QColor shown = statusColour(outcome, colour);
    bar->setProperty(kMessageProperty, text);
    bar->setProperty(kOutcomeProperty, int(outcome));
    bar->setProperty(kColourProperty, shown);
    bar->showMessage(text, qMax(0, timeoutMs));
    QPalette palette = bar->palette();
    palette.setColor(QPalette::WindowText, shown);
    bar->setPalette(palette);
}

StatusOutcome shownStatusOutcome(const QStatusBar* bar)
{
    if (!bar || !showsOwnMessage(bar))
        return StatusOutcome::Neutral;
    return StatusOutcome(bar->property(kOutcomeProperty).toInt());
}

// ---- StatusColourKeeper -----------------------------------------------------------------------

void StatusColourKeeper::install(QStatusBar* bar)
{
    if (!bar)
        return;
    bar->installEventFilter(new StatusColourKeeper(bar));
}

StatusColourKeeper::StatusColourKeeper(QStatusBar* bar)
    : QObject(bar)
    , bar(bar)
{
    connect(bar, &QStatusBar::messageChanged, this, [this] { follow(); });
    follow();
}

bool StatusColourKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar && event->type() == QEvent::PaletteChange && !restyling)
        follow();
    return QObject::eventFilter(watched, event);
}

// A message of showStatusMessage() keeps the colour it was shown in; anything else shows the
// palette's.
void StatusColourKeeper::follow()
{
    apply(showsOwnMessage(bar) ? bar->property(kColourProperty).value<QColor>()
                               : bar->palette().color(QPalette::WindowText));
}

void StatusColourKeeper::apply(const QColor& colour)
{
    if (colour == painted && !bar->styleSheet().isEmpty()
        && bar->palette().color(QPalette::WindowText) == colour)
        return;
    painted = colour;
    QPalette palette = bar->palette();
    palette.setColor(QPalette::WindowText, colour);
    // Re-polishing changes the palette itself; those changes are not the code's.
    restyling = true;
    // The style sheet remembers the palette a widget had when it was polished and puts it back
    // when it polishes the widget again. Let it put back the old one now, and remember the one
    // wanted, so that a later re-polish cannot bring an earlier colour back.
    bar->style()->unpolish(bar);
    bar->setPalette(palette);
    bar->setStyleSheet(QStringLiteral("QStatusBar { color: rgba(%1, %2, %3, %4); }")
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue())
                           .arg(colour.alpha()));
    restyling = false;
}
