#ifndef DEFERREDPOLISH_H
#define DEFERREDPOLISH_H

class QWidget;

// Styles hidden pages when they are first shown instead of at start-up.
//
// Polishing a widget under the application style sheet (matching every rule against it, building
// its palette, font and sizes) is the largest cost of start-up, and most of the main form sits on
// pages nobody sees before choosing a unit. hold() runs before the application style sheet is set:
// every subtree of the window that is hidden at that moment is taken out of the sheet's first pass.
// The first time anything in such a subtree is shown or painted, the subtree is polished, parents
// before children as Qt itself does; the pages still hidden inside it wait in turn. What the code
// did to a waiting widget's palette or font meanwhile is put back over the sheet afterwards, as if
// the sheet had been there first, so a page looks exactly as if it had been polished at start-up.
namespace DeferredPolish {

// Holds every hidden subtree of `window` (dialogs and other windows are left alone). Call it before
// the application style sheet is set. With holding disabled it does nothing.
void hold(QWidget* window);

// Polishes now whatever is held at or inside `root` (the whole held tree when null), hidden or not.
void release(QWidget* root = nullptr);

// The number of subtrees waiting.
int heldCount();

// On by default; tests that compare with the start-up-time polish turn it off.
void setEnabled(bool enabled);

} // namespace DeferredPolish

#endif // DEFERREDPOLISH_H
