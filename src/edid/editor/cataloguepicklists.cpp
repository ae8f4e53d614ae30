#include "cataloguepicklists.h"

#include "combolist.h"
#include "dialogs.h"
#include "xmlread.h"

#include <QComboBox>
#include <QListView>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace CataloguePickLists {

namespace {
QString shown(const QString& name)
{
    return XmlRead::cut(name, ShownNameLength);
}

// Replaces the items of `box` with `prompt`, then `texts`, each with its entry of `entries` (when
// given) as item data, in one insertion: an item at a time costs the model's signals and the box's
// bookkeeping per item, which a catalogue of many thousand entries turns into seconds. The box's
// signals are blocked; the current item is the prompt.
void refill(QComboBox* box, const QString& prompt, const QStringList& texts, const QVector<int>& entries = {})
{
    // The items are lines of text in one font: laid out in the size of one, the list costs nothing
    // per item when the box's font or style changes (every time its page is shown) or it opens,
    // where asking the style for every item's size took a second for 100,000 of them. Set on the
    // list as the box makes it: asking view() for the list here would make the box's popup, styled
    // and measured, at start-up, for a page that may never be shown.
    static const char* const uniform = "plexaUniformItemSizes";
    if (!box->property(uniform).toBool()) {
        box->setProperty(uniform, true);
        onComboListMade(box, [](QAbstractItemView* view) {
            if (auto* list = qobject_cast<QListView*>(view))
                list->setUniformItemSizes(true);
        });
    }
    const QSignalBlocker blocker(box);
    box->clear();
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    if (!model) {
        box->addItem(prompt);
        for (int i = 0; i < texts.size(); ++i)
            box->addItem(texts.at(i), entries.isEmpty() ? QVariant() : QVariant(entries.at(i)));
        return;
    }
    QList<QStandardItem*> items;
    items.reserve(texts.size() + 1);
    items.append(new QStandardItem(prompt));
    for (int i = 0; i < texts.size(); ++i) {
        auto* item = new QStandardItem(texts.at(i));
        if (!entries.isEmpty())
            item->setData(entries.at(i), Qt::UserRole);
        items.append(item);
    }
    model->invisibleRootItem()->appendRows(items);
    box->setCurrentIndex(0);
}
} // namespace

void fillFilterList(QComboBox* box, const QList<int>& values)
{
    QStringList texts;
    texts.reserve(values.size());
    for (int value : values)
        texts.append(QString::number(value));
    refill(box, QStringLiteral("Any"), texts);
}

void fillTimingList(QComboBox* box, const QList<Timing>& timings, const TimingFilter& filter,
                    const std::function<QString(const Timing&)>& displayName)
{
    QStringList texts;
    QVector<int> entries;
    for (int i = 0; i < timings.size(); ++i) {
        if (filter.accepts(timings.at(i))) {
            texts.append(shown(displayName(timings.at(i))));
            entries.append(i);
        }
    }
    refill(box, QStringLiteral("Select Timing from List"), texts, entries);
    box->setEnabled(box->count() > 1);
}

void fillAudioList(QComboBox* box, const QList<AudioFormat>& formats)
{
    QStringList texts;
    QVector<int> entries;
    texts.reserve(formats.size());
    entries.reserve(formats.size());
    for (int i = 0; i < formats.size(); ++i) {
        texts.append(shown(formats.at(i).name));
        entries.append(i);
    }
    refill(box, QStringLiteral("Select Audio Format from List"), texts, entries);
    box->setEnabled(box->count() > 1);
}

void fillChromaticityList(QComboBox* box, const QList<Chromaticity>& sets)
{
    QStringList texts;
    texts.reserve(sets.size());
    for (const Chromaticity& c : sets)
        texts.append(shown(c.name));
    refill(box, QStringLiteral("Select from List"), texts);
    box->setEnabled(true);
}

int pickedEntry(const QComboBox* box)
{
    if (box->currentIndex() <= 0)
        return -1;
    bool ok = false;
    const int entry = box->currentData().toInt(&ok);
    return ok ? entry : -1;
}

bool storeChromaticity(QWidget* askParent, QWidget* messageParent, const QString& path, const Chromaticity& values,
                       ChromaticityCatalogue* catalogue, QComboBox* box)
{
    bool ok = false;
    const QString name = Dialogs::getText(askParent, QObject::tr("Chromaticity Name"), QObject::tr("Name"),
                                          QLineEdit::Normal, QString(), &ok);
    if (!ok || name.isEmpty() || catalogue->names.contains(name)) {
        Dialogs::warning(messageParent, QObject::tr("Chromaticity Name Required"),
                         QObject::tr("Please provide a unique name for the set of chromaticity values."));
        return false;
    }

    Chromaticity set = values;
    set.name = name;
    QString error;
    if (!appendChromaticityEntry(path, set, &error)) {
        Dialogs::critical(messageParent, QObject::tr("Chromaticity Not Stored"), error);
        return false;
    }
    catalogue->sets << set;
    catalogue->names.insert(name);
    box->addItem(shown(name));
    return true;
}

bool removeChromaticity(QWidget* messageParent, const QString& path, ChromaticityCatalogue* catalogue, QComboBox* box)
{
    const int index = box->currentIndex();
    if (index < 1 || index > catalogue->sets.size())
        return false;
    const QString name = catalogue->sets.at(index - 1).name;
    QString error;
    if (!removeChromaticityEntry(path, name, &error)) {
        Dialogs::critical(messageParent, QObject::tr("Chromaticity Not Removed"), error);
        return false;
    }
    catalogue->names.remove(name);
    catalogue->sets.removeAt(index - 1);
    box->removeItem(index);
    return true;
}

} // namespace CataloguePickLists
