#ifndef CATALOGUEPICKLISTS_H
#define CATALOGUEPICKLISTS_H

#include "edidcatalogues.h"

#include <functional>

class QComboBox;
class QWidget;

// Fill the editor's pick lists from the catalogues. Each list is refilled in one insertion, however
// many entries its catalogue has, with its signals blocked, so refilling never counts as a pick (nor
// as a change of a filter, which would refill the timing list again); the prompt is then current.
namespace CataloguePickLists {

// What a pick list shows of a name: a name may be as long as a line edit takes, far more than a
// list can show or should measure; a longer one is cut, and the item keeps its entry's position
// in the catalogue (`pickedEntry`), so two names cut alike still pick their own entries.
constexpr int ShownNameLength = 100;

// "Any" followed by the values.
void fillFilterList(QComboBox* box, const QList<int>& values);
// "Select Timing from List", then the display name of every entry the filter lets through;
// enabled when it offers at least one timing.
void fillTimingList(QComboBox* box, const QList<Timing>& timings, const TimingFilter& filter,
                    const std::function<QString(const Timing&)>& displayName);
// "Select Audio Format from List", then every entry's name.
void fillAudioList(QComboBox* box, const QList<AudioFormat>& formats);
// "Select from List", then every set's name; always enabled.
void fillChromaticityList(QComboBox* box, const QList<Chromaticity>& sets);

// The catalogue position of the timing or audio format picked in `box` (filled by the functions
// above), or -1 when the prompt or nothing is picked.
int pickedEntry(const QComboBox* box);

// Asks for a name for `values` (parent `askParent`), refuses an empty or used name, appends the
// set to the file at `path`, then to `catalogue` and `box`. Every refusal and failure is shown
// (parent `messageParent`); nothing changes unless the file was written. Returns whether stored.
bool storeChromaticity(QWidget* askParent, QWidget* messageParent, const QString& path, const Chromaticity& values,
                       ChromaticityCatalogue* catalogue, QComboBox* box);
// Removes the set picked in `box` (not the prompt) from the file, then from `catalogue` and `box`.
// A failed write is shown and nothing changes. Returns whether removed.
bool removeChromaticity(QWidget* messageParent, const QString& path, ChromaticityCatalogue* catalogue, QComboBox* box);

} // namespace CataloguePickLists

#endif // CATALOGUEPICKLISTS_H
