// The EDID editor's audio page (the audio table, basic audio, speaker allocation) and the
// chromaticity sets of the colour page.
#include "edidmanagement.h"

#include "audioformatmodel.h"
#include "cataloguepicklists.h"
#include "customaudiodialog.h"
#include "dialogs.h"
#include "edidformbinder.h"
#include "edidrules.h"
#include "ui_mainui.h"

#include <QSignalBlocker>

namespace {

void showDuplicateAudioError(Ui_MainUI* ui)
{
    Dialogs::critical(ui->centralFrame, QStringLiteral("Duplicate Audio Formats Error"),
                      QStringLiteral("Duplicate audio formats are not allowed. Please select another audio format to "
                                     "add."));
}

// Rows come out in table order, so a position in the returned list is also a table row;
// addAudioFormat relies on this when it drops the row being edited.
QList<AudioFormat> audioRows(const AudioFormatModel* model)
{
    QList<AudioFormat> rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->formatAt(row);
    return rows;
}

} // namespace

void EdidManagement::showAudioLimitMessage()
{
    Dialogs::critical(ui->centralFrame, QStringLiteral("Audio Formats Limit Reached"),
                      QStringLiteral("You have reached the limit on audio formats."));
}

// ---- the audio table -------------------------------------------------------------------------------

// As addTimingToEDID: the item's entry is looked up by its full name, not by the text shown.
void EdidManagement::addAudioToEDID(QString shown)
{
    Q_UNUSED(shown);
    // The limit is settled here, so of the results of checkAudioAdd below only Duplicate still
    // needs handling.
    if (audioModel->rowCount() >= EdidRules::MaxAudioFormats) {
        showAudioLimitMessage();
        return;
    }
    const int entry = CataloguePickLists::pickedEntry(ui->audioDropdown);
    if (entry < 0 || entry >= audioCatalogue.formats.size())
        return;
    const auto found = audioIndexByName.constFind(audioCatalogue.formats.at(entry).name);
    if (found == audioIndexByName.constEnd() || found.value() < 0 || found.value() >= audioCatalogue.formats.size())
        return;
    const AudioFormat format = audioCatalogue.formats.at(found.value());
    if (EdidRules::checkAudioAdd(audioRows(audioModel), format) == EdidRules::AudioAddCheck::Duplicate) {
        showDuplicateAudioError(ui);
        return;
    }
    // The edit is tried on a copy of the form's state first, so a refusal leaves the table and the
    // EDID untouched.
    EdidState after = formState();
    after.audioFormats.append(format);
    if (refuseUnencodable(after))
        return;
    // editingTiming is set only while editAudio or editTiming runs, so here the format goes in as
    // a new last row.
    replaceSelectedAudioFormat(format);
    edidFileEdited();
}

void EdidManagement::createYourOwnAudioFormat()
{
    if (audioModel->rowCount() >= EdidRules::MaxAudioFormats) {
        showAudioLimitMessage();
        return;
    }
    AudioFormat format;
    addAudioFormat(&format);
}

void EdidManagement::editAudio()
{
    const QModelIndex current = ui->audioTable->currentIndex();
    if (!current.isValid())
        return;
    // The dialog gets a copy of the row; cancelling it leaves the table as it was.
    AudioFormat format = audioModel->formatAt(current.row());
    // The timing and audio pages share this flag. It makes addAudioFormat and
    // replaceSelectedAudioFormat replace the current row instead of appending. It is lowered here,
    // after the call, so that every early return of addAudioFormat is covered and the next add
    // does not overwrite a row.
    editingTiming = true;
    addAudioFormat(&format);
    editingTiming = false;
}

// Shared end of creating and editing: the dialog fills `format`, then the result is checked for
// duplicates and the limit, tried on a copy of the state, and only then put in the table. The
// caller's format must outlive the call.
void EdidManagement::addAudioFormat(AudioFormat* format)
{
    audioDialog()->resetForm();
    audioDialog()->loadAudioFormat(format);
    if (audioDialog()->exec() != QDialog::Accepted)
        return;

    const QModelIndex current = ui->audioTable->currentIndex();
    const bool replacing = editingTiming && current.isValid();
    QList<AudioFormat> others = audioRows(audioModel);
    if (replacing)
        others.removeAt(current.row()); // the row being edited is replaced, not duplicated
    const EdidRules::AudioAddCheck check = EdidRules::checkAudioAdd(others, *format, replacing);
    if (check != EdidRules::AudioAddCheck::Ok) {
        loadAudioFormats(); // the dialog has stored the format in the catalogue all the same
        if (check == EdidRules::AudioAddCheck::Duplicate)
            showDuplicateAudioError(ui);
        else
            showAudioLimitMessage();
        return;
    }

    EdidState after = formState();
    // Without a matching entry in the state, the edited format is tried as an addition.
    if (replacing && current.row() < after.audioFormats.size())
        after.audioFormats[current.row()] = *format;
    else
        after.audioFormats.append(*format);
    if (refuseUnencodable(after)) {
        // The dialog has already stored the format, so the pick list is refilled even though the
        // table does not change.
        loadAudioFormats();
        return;
    }

    replaceSelectedAudioFormat(*format);
    loadAudioFormats();
    // Comes last, so that the form is read with the new row in place.
    edidFileEdited();
}

// Puts the format in the table without checking it; callers test for duplicates, the limit and
// encodability beforehand.
void EdidManagement::replaceSelectedAudioFormat(const AudioFormat& format)
{
    int row = audioModel->rowCount();
    const QModelIndex current = ui->audioTable->currentIndex();
    if (editingTiming && current.isValid()) {
        // The row number is saved before the removal changes the current index, then limited to
        // the rows left. Editing row 2 of three leaves two rows, so the new version goes in at 2,
        // the end again.
        row = current.row();
        removeAudio();
        row = qMin(row, audioModel->rowCount());
    }
    audioModel->insertFormat(row, format);
    // The new row becomes the current one, which is the row that editing, removing and moving act
    // on.
    ui->audioTable->selectRow(row);
    ui->audioTable->resizeColumnsToContents();
    if (editMode)
        ui->clearAudioTable->setEnabled(true);
}

void EdidManagement::removeAudio()
{
    const QModelIndex current = ui->audioTable->currentIndex();
    if (!current.isValid())
        return;
    audioModel->removeRows(current.row(), 1);
    ui->audioTable->resizeColumnsToContents();
    edidFileEdited();
    // Counted after edidFileEdited, because a refused edit puts the form back and the table may
    // then have rows again.
    if (audioModel->rowCount() == 0)
        updateTableButtons(false);
}

void EdidManagement::clearAudioTable()
{
    audioModel->clear();
    ui->audioTable->resizeColumnsToContents();
    updateTableButtons(false);
    edidFileEdited();
}

void EdidManagement::audioFormatRowChanged(QModelIndex current, QModelIndex previous)
{
    Q_UNUSED(previous)
    if (!editMode)
        return;
    const bool valid = current.isValid();
    ui->editAudio->setEnabled(valid);
    ui->removeAudio->setEnabled(valid);
    // With three rows, row 0 can only move down, row 2 only up, and row 1 both ways; a single row
    // cannot move. Without a valid row all four buttons are off.
    ui->moveAudioDown->setEnabled(valid && current.row() < audioModel->rowCount() - 1);
    ui->moveAudioUp->setEnabled(valid && current.row() > 0);
}

void EdidManagement::audioSettingChanged(bool checked)
{
    if (!editMode)
        return;
    // Only availability changes here: the table rows and speaker choices are kept. The casts give
    // the different widget classes the one element type the list needs.
    for (QWidget* w : {static_cast<QWidget*>(ui->audioFormatFrame), static_cast<QWidget*>(ui->speakerAllocLabel),
                       static_cast<QWidget*>(ui->speakerAllocBox), static_cast<QWidget*>(ui->selectAudioLabel),
                       static_cast<QWidget*>(ui->selectAudioBox)})
        w->setEnabled(checked);
}

// ---- speaker allocation ----------------------------------------------------------------------------

void EdidManagement::speakerAllocChanged(bool checked)
{
    // The two speakers of a pair share one allocation bit, so they go on and off together.
    if (auto* clicked = qobject_cast<QPushButton*>(sender())) {
        // An empty name means the button has no partner. Calls that do not come from a button skip
        // the pairing and only report the edit.
        const QString partnerName = EdidRules::speakerPartner(clicked->objectName());
        if (!partnerName.isEmpty()) {
            for (QPushButton* b : {ui->speakerFLH, ui->speakerFRH, ui->speakerFLW, ui->speakerFRW, ui->speakerFL,
                                   ui->speakerFR, ui->speakerFLC, ui->speakerFRC, ui->speakerRL, ui->speakerRR,
                                   ui->speakerRLC, ui->speakerRRC}) {
                if (b->objectName() == partnerName)
                    b->setChecked(checked);
            }
            clicked->setChecked(checked);
        }
    }
    edidFileEdited();
}

// ---- chromaticity ----------------------------------------------------------------------------------

void EdidManagement::chromaticitySelected(int index)
{
    // Item 0 is the prompt, so item n stands for set n - 1; with five sets, items 1 to 5 are
    // accepted.
    if (index <= 0 || index > chromaticityCatalogue.sets.size())
        return;
    const Chromaticity set = chromaticityCatalogue.sets.at(index - 1);
    // Raised only while the eight fields are filled one by one, and lowered before edidFileEdited
    // reports the whole set as one edit.
    suppressHistory = true;
    const struct
    {
        QLineEdit* field;
        double value;
    } fields[] = {{ui->redX, set.redX},     {ui->redY, set.redY},   {ui->greenX, set.greenX},
                  {ui->greenY, set.greenY}, {ui->blueX, set.blueX}, {ui->blueY, set.blueY},
                  {ui->whiteX, set.whiteX}, {ui->whiteY, set.whiteY}};
    for (const auto& f : fields)
        f.field->setText(QString::number(f.value, 'f', 4));
    suppressHistory = false;

    // Must follow the filling of the fields, because chromaticityValueChanged sets these two
    // buttons the opposite way.
    ui->storeChromaticity->setEnabled(false);
    // The first set of the catalogue stays.
    ui->removeChromaticity->setEnabled(index > 1);
    // The form does not show this value, so it is kept in parsedState, where formState starts
    // from. It has to be set before edidFileEdited; choosing a set with another name clears it.
    parsedState.srgbDefault = set.name == QLatin1String("sRGB");
    edidFileEdited();
}

// Changed coordinates no longer stand for the chosen set, so they can be stored as a new one but
// there is nothing to remove.
void EdidManagement::chromaticityValueChanged()
{
    ui->storeChromaticity->setEnabled(true);
    ui->removeChromaticity->setEnabled(false);
}

void EdidManagement::storeChromaticity()
{
    Chromaticity values;
    values.redX = ui->redX->text().toDouble();
    values.redY = ui->redY->text().toDouble();
    values.greenX = ui->greenX->text().toDouble();
    values.greenY = ui->greenY->text().toDouble();
    values.blueX = ui->blueX->text().toDouble();
    values.blueY = ui->blueY->text().toDouble();
    values.whiteX = ui->whiteX->text().toDouble();
    values.whiteY = ui->whiteY->text().toDouble();
    CataloguePickLists::storeChromaticity(ui->color, ui->centralFrame,
                                          CatalogueFiles::path(QStringLiteral("chromaticity.xml")), values,
                                          &chromaticityCatalogue, ui->chromaticityDropdown);
}

void EdidManagement::removeChromaticity()
{
    // Removing a set from the catalogue does not change the EDID: the coordinates stay as they
    // are, and the list goes back to its prompt instead of picking a neighbouring set.
    const QSignalBlocker blocker(ui->chromaticityDropdown);
    if (CataloguePickLists::removeChromaticity(ui->centralFrame,
                                               CatalogueFiles::path(QStringLiteral("chromaticity.xml")),
                                               &chromaticityCatalogue, ui->chromaticityDropdown)) {
        ui->chromaticityDropdown->setCurrentIndex(0);
        // Set by hand, because chromaticitySelected does not run for the index change while the
        // list's signals are blocked.
        ui->removeChromaticity->setEnabled(false);
    }
}
