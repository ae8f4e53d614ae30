#include "deferredpolish.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace {

// A widget as it was when its subtree was held: whether it had been polished already (by the plain
// style), and what its own palette and font were. Anything the code changes after that is laid
// over the style sheet once the widget is polished, as it would have been had the sheet been there
// first.
struct Given {
    QPointer<QWidget> widget; // null once destroyed, so a new widget at the same address is not taken for it
    QPalette palette;
    QFont font;
    bool ownPalette = false;
    bool ownFont = false;
    bool wasPolished = false;
};

constexpr QPalette::ColorGroup Groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

class Holder : public QObject
{
public:
    static Holder* instance()
    {
        static Holder* holder = nullptr;
        if (!holder)
            holder = new Holder(qApp);
        return holder;
    }

    bool enabled = true;

    void holdWindow(QWidget* window)
    {
        for (QObject* child : window->children()) {
            if (child->isWidgetType())
                holdHidden(static_cast<QWidget*>(child));
        }
        watch();
    }

    void release(QWidget* root)
    {
        if (QWidget* held = root ? heldRootOf(root) : nullptr) {
            releaseRoot(held, false);
            return;
        }
        // Every held subtree, or those inside `root`, hidden ones included.
        const QList<QObject*> all(roots.begin(), roots.end());
        for (QObject* held : all) {
            auto* widget = static_cast<QWidget*>(held);
            if (roots.contains(held) && (!root || root->isAncestorOf(widget)))
                releaseRoot(widget, false);
        }
    }

    int count() const { return roots.size(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Paint) && watched->isWidgetType()) {
            if (QWidget* held = heldRootOf(static_cast<QWidget*>(watched)))
                releaseRoot(held, true);
        } else if ((type == QEvent::Polish || type == QEvent::StyleChange) && watched->isWidgetType()) {
            // A held widget is polished when its subtree is let go, not when Qt's own pass at the
            // window's first show (or a size asked for meanwhile) comes to it. Widgets answer a
            // style change by asking the style for their sizes, which under a style sheet means
            // matching its rules: the costly part of polishing; a held widget gets its style change
            // when it is polished.
            return heldRootOf(static_cast<QWidget*>(watched)) != nullptr;
        }
        return false;
    }

private:
    explicit Holder(QObject* parent)
        : QObject(parent)
    {
    }

    // Walks down to the first hidden widget of each branch and holds it with its subtree.
    void holdHidden(QWidget* widget)
    {
        if (widget->isWindow())
            return;
        if (widget->isHidden()) {
            holdRoot(widget);
            return;
        }
        for (QObject* child : widget->children()) {
            if (child->isWidgetType())
                holdHidden(static_cast<QWidget*>(child));
        }
    }

    void holdRoot(QWidget* root)
    {
        // Nothing is polished here: polishing a widget tells its parent, which is not held and
        // may answer (a status bar whose size grip was polished ahead of it later lost the colour
        // its page gave it). Widgets polished already are marked unpolished, so that setting the
        // style sheet passes them by.
        unmark(root);
        roots.insert(root);
        connect(root, &QObject::destroyed, this, &Holder::forget, Qt::UniqueConnection);
    }

    void unmark(QWidget* widget)
    {
        const bool polished = widget->testAttribute(Qt::WA_WState_Polished);
        if (polished)
            widget->setAttribute(Qt::WA_WState_Polished, false);
        given.insert(widget, {widget, widget->palette(), widget->font(), widget->testAttribute(Qt::WA_SetPalette),
                              widget->testAttribute(Qt::WA_SetFont), polished});
        for (QObject* child : widget->children()) {
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
                unmark(static_cast<QWidget*>(child));
        }
    }

    void forget(QObject* object)
    {
        roots.remove(object);
        watch();
    }

    QWidget* heldRootOf(QWidget* widget) const
    {
        if (roots.isEmpty())
            return nullptr;
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (roots.contains(w))
                return w;
            if (w->isWindow())
                break;
        }
        return nullptr;
    }

    // Polishes the held subtree at `root`; subtrees still hidden inside it wait in turn, unless the
    // whole subtree is wanted (`onDemand` false: released by the code, or painted into an image).
    void releaseRoot(QWidget* root, bool onDemand)
    {
        roots.remove(root);
        polishTree(root, true, onDemand);
        watch();
    }

    void polishTree(QWidget* widget, bool isRoot, bool onDemand)
    {
        if (!isRoot && widget->isWindow())
            return;
        if (!isRoot && onDemand && widget->isHidden()) {
            roots.insert(widget);
            connect(widget, &QObject::destroyed, this, &Holder::forget, Qt::UniqueConnection);
            return;
        }
        polishOne(widget);
        const QObjectList children = widget->children();
        for (QObject* child : children) {
            if (child->isWidgetType())
                polishTree(static_cast<QWidget*>(child), false, onDemand);
        }
    }

    void polishOne(QWidget* widget)
    {
        Given before;
        const auto entry = given.find(widget);
        if (entry != given.end()) {
            if (entry->widget == widget)
                before = *entry;
            given.erase(entry);
        }
        if (widget->testAttribute(Qt::WA_WState_Polished))
            return; // polished meanwhile, by a style sheet of its own for one

        const QPalette codePalette = widget->palette();
        const QFont codeFont = widget->font();
        // A widget made after its subtree was held carries nothing over: styled at once, it would
        // have been polished as soon as the event loop came round after it was made, over what it
        // was given by then.
        const bool known = !before.widget.isNull();
        const uint changedRoles =
            known && widget->testAttribute(Qt::WA_SetPalette) ? changedPaletteRoles(before, codePalette) : 0;
        const bool fontSet = known && widget->testAttribute(Qt::WA_SetFont);
        // What setting the style sheet does to a polished widget: polish it again, then tell it
        // that its style changed.
        QEvent polish(QEvent::Polish);
        QCoreApplication::sendEvent(widget, &polish);
        QEvent styleChange(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &styleChange);
        widget->update();

        if (changedRoles) {
            QPalette palette = widget->palette();
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                if (!(changedRoles & (1u << role)))
                    continue;
                for (QPalette::ColorGroup group : Groups)
                    palette.setBrush(group, QPalette::ColorRole(role), codePalette.brush(group, QPalette::ColorRole(role)));
            }
            widget->setPalette(palette);
        }
        if (fontSet)
            carryFont(widget, before, codeFont);
    }

    // Lays over the widget's styled font what the code set since the widget was held: the
    // properties the code's font names as its own (its resolve mask) that are new or changed. A
    // font read from a widget and set back with one change names that change alone, and so keeps
    // what the sheet gives the rest, as the same code run under the sheet would.
    static void carryFont(QWidget* widget, const Given& before, const QFont& code)
    {
        const uint named = code.resolve();
        const QFont old = before.ownFont ? before.font : QFont();
        const uint oldNamed = before.ownFont ? old.resolve() : 0;
        auto changed = [&](uint bit, bool differs) { return (named & bit) && (!(oldNamed & bit) || differs); };
        QFont font = widget->font();
        bool any = false;
        const auto carry = [&](uint bit, auto get, auto set) {
            if (changed(bit, (old.*get)() != (code.*get)())) {
                (font.*set)((code.*get)());
                any = true;
            }
        };
        carry(QFont::FamilyResolved, &QFont::family, &QFont::setFamily);
        if (changed(QFont::SizeResolved, old.pixelSize() != code.pixelSize() || old.pointSizeF() != code.pointSizeF())) {
            if (code.pixelSize() > 0)
                font.setPixelSize(code.pixelSize());
            else
                font.setPointSizeF(code.pointSizeF());
            any = true;
        }
        carry(QFont::WeightResolved, &QFont::weight, &QFont::setWeight);
        carry(QFont::StyleResolved, &QFont::italic, &QFont::setItalic);
        carry(QFont::UnderlineResolved, &QFont::underline, &QFont::setUnderline);
        carry(QFont::StrikeOutResolved, &QFont::strikeOut, &QFont::setStrikeOut);
        if (any)
            widget->setFont(font);
    }

    // The roles of the widget's own palette that the code set or changed since it was held.
    static uint changedPaletteRoles(const Given& before, const QPalette& now)
    {
        uint changed = 0;
        const uint own = now.resolve();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (!(own & (1u << role)))
                continue;
            bool differs = !before.ownPalette || !(before.palette.resolve() & (1u << role));
            for (QPalette::ColorGroup group : Groups) {
                if (before.palette.brush(group, QPalette::ColorRole(role)) != now.brush(group, QPalette::ColorRole(role)))
                    differs = true;
            }
            if (differs)
                changed |= 1u << role;
        }
        return changed;
    }

    // The application-wide filter is there only while something is held.
    void watch()
    {
        const bool want = !roots.isEmpty();
        if (want == watching)
            return;
        watching = want;
        if (want)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

    // Keyed by object: a widget's entry is dropped when it is destroyed, by then no longer a widget.
    QSet<QObject*> roots;
    QHash<QObject*, Given> given;
    bool watching = false;
};

} // namespace

namespace DeferredPolish {

void hold(QWidget* window)
{
    if (!window || !qApp)
        return;
    Holder* holder = Holder::instance();
    if (holder->enabled)
        holder->holdWindow(window);
}

void release(QWidget* root)
{
    if (qApp)
        Holder::instance()->release(root);
}

int heldCount()
{
    return qApp ? Holder::instance()->count() : 0;
}

void setEnabled(bool enabled)
{
    Holder::instance()->enabled = enabled;
}

} // namespace DeferredPolish
