#ifndef COMBOLIST_H
#define COMBOLIST_H

#include <functional>

class QAbstractItemView;
class QComboBox;

// Runs `action` once with the list of `combo`: at once when QComboBox has made it already, or as
// it is made otherwise, before it shows or lays out any item. QComboBox makes the list, with the
// popup window it opens in, on the first use of view(): when the list opens, when the combo's font
// changes (its page styled when first shown), or when code asks for view(). Asking for view() only
// to set the list up makes it, styles it and measures it for a combo that may never open: most of
// the program's combos sit on pages hidden at start-up.
void onComboListMade(QComboBox* combo, std::function<void(QAbstractItemView*)> action);

#endif // COMBOLIST_H
