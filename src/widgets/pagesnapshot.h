#ifndef PAGESNAPSHOT_H
#define PAGESNAPSHOT_H

#include <QList>
#include <QPointer>
#include <QSharedPointer>

class QWidget;

// What a page and every widget on it show, recorded once and put back on demand.
//
// Pages that several device families share (the EDID page of the "Configure" tab, its booster
// page) are filled by whichever family was selected last. Putting such a page back as it was
// recorded at the start lets the next family build its page from the same state a fresh start
// gives it, with nothing of the previous family left on it.
//
// Recorded per widget: whether it was hidden or disabled itself (not through a parent), minimum
// and maximum size, tool tip, and what it holds: a label's, button's, line edit's or text box's
// text, a button's check, a list's entries (with their data) and choice, a spin box's, slider's
// or progress bar's range and value.
// Widgets added to the page after the recording are taken off it again (buttons a family laid out
// in a shared frame); the widgets recorded are never deleted, only put back. Whether the page
// itself is shown stays as it is: that is for the tab widget that holds it.
class PageSnapshot
{
public:
    PageSnapshot();
    ~PageSnapshot();

    // Records `page` and every widget on it, replacing an earlier recording.
    void record(QWidget* page);
    bool isRecorded() const;
    // Puts the page back as recorded. No signal of a widget is emitted meanwhile: the page is
    // put back, not edited.
    void restore() const;

private:
    struct WidgetState;
    QPointer<QWidget> m_page;
    QList<QSharedPointer<WidgetState>> m_widgets;
};

#endif // PAGESNAPSHOT_H
