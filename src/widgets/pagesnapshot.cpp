#include "pagesnapshot.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVariant>

namespace {

const char* const kLeftOutProperty = "plexaSnapshotLeftOut";

const char* const kChoiceKeptProperty = "plexaSnapshotKeepsChoice";

bool leftOut(const QWidget* widget)
{
    return widget->property(kLeftOutProperty).toBool();
}

bool choiceKept(const QWidget* widget)
{
    return widget->property(kChoiceKeptProperty).toBool();
}

// The widgets of a page whose state is theirs alone: a list, a spin box, a tab bar or a text box
// is recorded as a whole, not the line edit, buttons or scroll bars it is built of; a scroll
// area's contents belong to the page. Windows parented to the page (dialogs) are not on it, nor
// are the parts their owners put back themselves.
void collect(QWidget* widget, QList<QWidget*>* out)
{
    out->append(widget);
    if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QTabBar*>(widget))
        return;
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(widget)) {
        if (auto* area = qobject_cast<QScrollArea*>(scroll)) {
            if (area->widget() && !leftOut(area->widget()))
                collect(area->widget(), out);
        }
        return;
    }
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !leftOut(w))
            collect(w, out);
    }
}

bool explicitlyHidden(const QWidget* widget)
{
    return widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden);
}

// A spin box may show other than its value: nothing at all until its value is first set, or what
// the user typed and has not confirmed.
void restoreText(QAbstractSpinBox* spin, const QString& text)
{
    if (spin->text() == text)
        return;
    if (text.isEmpty()) {
        spin->clear();
    } else if (auto* edit = spin->findChild<QLineEdit*>()) {
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    }
}

// An exclusive group keeps its checked button checked: a check is taken away only with the
// group's exclusivity off. Off also while every check is put back, so that checking one button
// unchecks no other behind its signal blocker.
class ExclusivityPause
{
public:
    void add(QAbstractButton* button)
    {
        if (QButtonGroup* group = button->group()) {
            if (group->exclusive() && !groups.contains(group)) {
                groups.append(group);
                group->setExclusive(false);
            }
        } else if (button->autoExclusive()) {
            buttons.append(button);
            button->setAutoExclusive(false);
        }
    }
    ~ExclusivityPause()
    {
        for (const QPointer<QButtonGroup>& group : qAsConst(groups)) {
            if (group)
                group->setExclusive(true);
        }
        for (const QPointer<QAbstractButton>& button : qAsConst(buttons)) {
            if (button)
                button->setAutoExclusive(true);
        }
    }

private:
    QList<QPointer<QButtonGroup>> groups;
    QList<QPointer<QAbstractButton>> buttons;
};

} // namespace

struct PageSnapshot::WidgetState {
    QPointer<QWidget> widget;
    // Whether the page itself is shown is its tab widget's business, not the page's.
    bool keepsVisibility = true;
    bool hidden = false;
    bool disabled = false;
    QSize minimumSize;
    QSize maximumSize;
    QString toolTip;
    QString text;
    bool checked = false;
    QList<QMap<int, QVariant>> items;
    int current = -1;
    double minimum = 0;
    double maximum = 0;
    double value = 0;
    int page = -1; // the page a tab widget or stack shows

    void record(QWidget* w);
    void restore() const;
};

void PageSnapshot::WidgetState::record(QWidget* w)
{
    widget = w;
    hidden = explicitlyHidden(w);
    disabled = w->testAttribute(Qt::WA_ForceDisabled);
    minimumSize = w->minimumSize();
    maximumSize = w->maximumSize();
    toolTip = w->toolTip();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
        checked = button->isChecked();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        text = edit->text();
    } else if (auto* box = qobject_cast<QTextEdit*>(w)) {
        text = box->toHtml();
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        const QAbstractItemModel* model = combo->model();
        for (int row = 0; row < combo->count(); ++row)
            items.append(model->itemData(model->index(row, combo->modelColumn())));
        current = combo->currentIndex();
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        minimum = spin->minimum();
        maximum = spin->maximum();
        value = spin->value();
        text = spin->text();
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
        minimum = spin->minimum();
        maximum = spin->maximum();
        value = spin->value();
        text = spin->text();
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        minimum = slider->minimum();
        maximum = slider->maximum();
        value = slider->value();
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        minimum = bar->minimum();
        maximum = bar->maximum();
        value = bar->value();
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        page = tabs->currentIndex();
    } else if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        page = stack->currentIndex();
    }
}

void PageSnapshot::WidgetState::restore() const
{
    QWidget* w = widget.data();
    if (!w)
        return;
    const QSignalBlocker blocker(w);
    // The user's choice in it is left as it is (see PageSnapshot::keepChoice()).
    const bool keepsChoice = choiceKept(w);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text() != text)
            label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text() != text)
            button->setText(text);
        if (!keepsChoice && button->isChecked() != checked)
            button->setChecked(checked);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto* box = qobject_cast<QTextEdit*>(w)) {
        if (box->toHtml() != text)
            box->setHtml(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QAbstractItemModel* model = combo->model();
        QList<QMap<int, QVariant>> now;
        for (int row = 0; row < combo->count(); ++row)
            now.append(model->itemData(model->index(row, combo->modelColumn())));
        if (now != items) {
            combo->clear();
            for (int row = 0; row < items.size(); ++row) {
                combo->addItem(QString());
                model->setItemData(model->index(row, combo->modelColumn()), items.at(row));
            }
        }
        // A kept choice stays where it was, as long as the entries are those it was made among.
        if (!(keepsChoice && now == items) && combo->currentIndex() != current)
            combo->setCurrentIndex(current);
        // A combo box measures its entries when first shown and keeps that width; measured while
        // another family's entries were listed, it would cut this family's texts short. Once the
        // family has filled it (when the event loop is back) it measures them again, as at a fresh
        // start; changing the policy is what makes it measure again.
        QTimer::singleShot(0, combo, [combo] {
            const QComboBox::SizeAdjustPolicy policy = combo->sizeAdjustPolicy();
            combo->setSizeAdjustPolicy(policy == QComboBox::AdjustToContents ? QComboBox::AdjustToContentsOnFirstShow
                                                                             : QComboBox::AdjustToContents);
            combo->setSizeAdjustPolicy(policy);
        });
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        if (spin->minimum() != int(minimum) || spin->maximum() != int(maximum))
            spin->setRange(int(minimum), int(maximum));
        if (!keepsChoice) {
            if (spin->value() != int(value))
                spin->setValue(int(value));
            restoreText(spin, text);
        }
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
        if (spin->minimum() != minimum || spin->maximum() != maximum)
            spin->setRange(minimum, maximum);
        if (!keepsChoice) {
            if (spin->value() != value)
                spin->setValue(value);
            restoreText(spin, text);
        }
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        slider->setRange(int(minimum), int(maximum));
        if (!keepsChoice)
            slider->setValue(int(value));
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        bar->setRange(int(minimum), int(maximum));
        bar->setValue(int(value));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        if (!keepsChoice && page >= 0 && page < tabs->count() && tabs->currentIndex() != page)
            tabs->setCurrentIndex(page);
    } else if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
        if (page >= 0 && page < stack->count() && stack->currentIndex() != page)
            stack->setCurrentIndex(page);
    }
    if (w->toolTip() != toolTip)
        w->setToolTip(toolTip);
    if (w->minimumSize() != minimumSize)
        w->setMinimumSize(minimumSize);
    if (w->maximumSize() != maximumSize)
        w->setMaximumSize(maximumSize);
    if (w->testAttribute(Qt::WA_ForceDisabled) != disabled)
        w->setEnabled(!disabled);
    if (keepsVisibility && explicitlyHidden(w) != hidden)
        w->setVisible(!hidden);
}

PageSnapshot::PageSnapshot() = default;
PageSnapshot::~PageSnapshot() = default;

void PageSnapshot::record(QWidget* page)
{
    m_page = page;
    m_widgets.clear();
    if (!page)
        return;
    QList<QWidget*> widgets;
    collect(page, &widgets);
    for (QWidget* w : qAsConst(widgets)) {
        auto state = QSharedPointer<WidgetState>::create();
        state->record(w);
        state->keepsVisibility = w != page && !qobject_cast<QStackedWidget*>(w->parentWidget());
        m_widgets.append(state);
    }
}

void PageSnapshot::leaveOut(QWidget* widget)
{
    if (widget)
        widget->setProperty(kLeftOutProperty, true);
}

void PageSnapshot::keepChoice(QWidget* widget)
{
    if (widget)
        widget->setProperty(kChoiceKeptProperty, true);
}

void PageSnapshot::restore() const
{
    QWidget* page = m_page.data();
    if (!page)
        return;
    QSet<QWidget*> recorded;
    for (const QSharedPointer<WidgetState>& state : m_widgets) {
        if (state->widget)
            recorded.insert(state->widget.data());
    }
    // Added since: off the page, outermost first (what one holds goes with it). Hidden at once and
    // deleted when the event loop is back, since a slot of one may be running below this call.
    QList<QWidget*> now;
    collect(page, &now);
    for (QWidget* w : qAsConst(now)) {
        if (!recorded.contains(w) && recorded.contains(w->parentWidget())) {
            w->hide();
            w->deleteLater();
        }
    }
    ExclusivityPause pause;
    for (const QSharedPointer<WidgetState>& state : m_widgets) {
        if (auto* button = qobject_cast<QAbstractButton*>(state->widget.data()))
            pause.add(button);
    }
    // Parents before children, as recorded, so that a frame is shown before what it holds.
    for (const QSharedPointer<WidgetState>& state : m_widgets)
        state->restore();
}
