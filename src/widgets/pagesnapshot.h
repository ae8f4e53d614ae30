#ifndef PAGESNAPSHOT_H
#define PAGESNAPSHOT_H

#include <QList>
#include <QPointer>
#include <QSharedPointer>

class QWidget;

// What a page and every widget on it show, recorded once and put back on demand.
//
// The pages of the "Configure" tab are filled by whichever unit was selected last: the shared
// ones (the EDID page, the booster page) by every family in turn, a family's own pages by each of
// its units. Putting such a page back as it was recorded at the start lets the next unit build
// its page from the same state a fresh start gives it, with nothing of the previous one left on
// it: a unit that never answers shows no value another unit gave.
//
// Recorded per widget: whether it was hidden or disabled itself (not through a parent), minimum
// and maximum size, tool tip, and what it holds: a label's, button's, line edit's or text box's
// text, a button's check (also within an exclusive group, whose checked button is unchecked as
// the recording has it), a list's entries (with their data) and choice, a spin box's, slider's
// or progress bar's range and value, the page a tab widget or stack shows.
// Widgets added to the page after the recording are taken off it again (buttons a family laid out
// in a shared frame); the widgets recorded are never deleted, only put back. Whether the page
// itself is shown stays as it is: that is for the tab widget that holds it, as the pages of a
// stack on the page are for the stack.
class PageSnapshot
{
public:
    PageSnapshot();
    ~PageSnapshot();

    // Records `page` and every widget on it, replacing an earlier recording.
    void record(QWidget* page);
    // Puts the page back as recorded. No signal of a widget is emitted meanwhile: the page is
    // put back, not edited.
    void restore() const;

    // Leaves `widget` and what it holds out of every recording: its owner builds it when it is
    // first wanted and puts it back itself (a snapshot would take a part built after the
    // recording for an addition and delete it under its owner).
    static void leaveOut(QWidget* widget);
    // Leaves the user's choice in `widget` (a button's check, a list's current entry, a spin
    // box's or slider's value, a tab widget's page) as it is at every restore: a choice of how to
    // view what units say, which no unit sets. The rest of it (text, entries, range, whether it is
    // shown or enabled) is put back as for any other widget.
    static void keepChoice(QWidget* widget);

private:
    struct WidgetState;
    QPointer<QWidget> m_page;
    QList<QSharedPointer<WidgetState>> m_widgets;
};

#endif // PAGESNAPSHOT_H
