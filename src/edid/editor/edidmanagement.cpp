// The EDID editor's core: construction and page state, edit mode, clearing and undo, encoding and
// decoding of the current EDID, the ".bin" file and the description view.
#include "edidmanagement.h"

#include "audioformatmodel.h"
#include "cataloguepicklists.h"
#include "customaudiodialog.h"
#include "customtimingdialog.h"
#include "dialogs.h"
#include "edidencoder.h"
#include "edidfile.h"
#include "edidformbinder.h"
#include "edidrules.h"
#include "firstshow.h"
#include "myxmlmanager.h"
#include "mydoublevalidator.h"
#include "plaintext.h"
#include "timingmodel.h"
#include "ui_mainui.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// Sets a toggle as a user's program would: its signals run. A button of an exclusive group is
// let go by its group for the moment, so it can be unchecked.
void setToggle(QAbstractButton* b, bool on)
{
    // Unlike the binder's helper of the same name, this one lets toggled run. setChecked emits no
    // clicked, so slots connected to clicked, edidFileEdited on the edit buttons among them, are
    // not started from here.
    QButtonGroup* group = b->group();
    if (!on && b->isChecked() && group && group->exclusive()) {
        group->setExclusive(false);
        b->setChecked(false);
        group->setExclusive(true);
        return;
    }
    b->setChecked(on);
}

// The bytes 00 FF come out as "00 FF"; used for the log.
QString hexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

} // namespace

// ---- construction --------------------------------------------------------------------------------

EdidManagement::EdidManagement(Ui_MainUI* ui, QList<EdidEntry>* monitorList)
    : QWidget(nullptr)
    , ui(ui)
    , monitorList(monitorList)
{
    connect(ui->saveEDID, &QToolButton::clicked, this, &EdidManagement::saveEDID);
    connect(ui->editEDID, &QToolButton::clicked, this, &EdidManagement::editEDID);

    // The wizard and expert modes switch these.
    for (QWidget* w : {static_cast<QWidget*>(ui->edidTypeLabel), static_cast<QWidget*>(ui->generalLabel),
                       static_cast<QWidget*>(ui->timingsLabel), static_cast<QWidget*>(ui->colorLabel),
                       static_cast<QWidget*>(ui->audioLabel), static_cast<QWidget*>(ui->hdmiLabel),
                       static_cast<QWidget*>(ui->threeDLabel), static_cast<QWidget*>(ui->wizardBack),
                       static_cast<QWidget*>(ui->wizardNext), static_cast<QWidget*>(ui->wizardPage)})
        w->hide();
    ui->combohdmi30bitspixel->setEnabled(false);
    ui->combohdmi36bitspixel->setEnabled(false);
    ui->combohdmi48bitspixel->setEnabled(false);

    auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    for (QComboBox* box : {ui->combohdmi30bitspixel, ui->combohdmi36bitspixel, ui->combohdmi48bitspixel})
        connect(box, indexChanged, this, &EdidManagement::checkColorDepthDropdowns);
    // These are connected to clicked, not toggled, so the interface rules answer the user's choice
    // and not a button set by code. Code that sets the radios and wants the rules must call
    // videoInterfaceChanged itself, as clearEDID does.
    for (QPushButton* b : {ui->digitalRadio, ui->analogRadio})
        connect(b, &QPushButton::clicked, this, &EdidManagement::videoInterfaceChanged);
    for (QPushButton* b : {ui->dpRadio, ui->hdmiRadio, ui->dviRadio})
        connect(b, &QPushButton::clicked, this, &EdidManagement::digitalVideoInterfaceChanged);
    // toggled runs on checking and on unchecking, so this one button reports both directions of
    // the size choice.
    connect(ui->edidSize128, &QPushButton::toggled, this, &EdidManagement::edidSizeChanged);
    connect(ui->aspectRatio, indexChanged, this, &EdidManagement::edidFileEdited);
    // textActivated comes from the user's choice alone, and also when the same item is picked
    // again. Filling or resetting the list therefore adds no timing.
    connect(ui->timingDropdown, &QComboBox::textActivated, this, &EdidManagement::addTimingToEDID);
    connect(ui->createYourOwnTiming, &QPushButton::clicked, this, &EdidManagement::createYourOwnTiming);
    connect(ui->removeTiming, &QPushButton::clicked, this, &EdidManagement::removeTiming);
    connect(ui->clearTimingTable, &QPushButton::clicked, this, &EdidManagement::clearTimingTable);
    connect(ui->moveTimingUp, &QPushButton::clicked, this, &EdidManagement::moveUp);
    connect(ui->moveTimingDown, &QPushButton::clicked, this, &EdidManagement::moveDown);
    connect(ui->audioDropdown, &QComboBox::textActivated, this, &EdidManagement::addAudioToEDID);
    connect(ui->createYourOwnAudioFormat, &QPushButton::clicked, this, &EdidManagement::createYourOwnAudioFormat);
    connect(ui->removeAudio, &QPushButton::clicked, this, &EdidManagement::removeAudio);
    connect(ui->clearAudioTable, &QPushButton::clicked, this, &EdidManagement::clearAudioTable);
    connect(ui->moveAudioUp, &QPushButton::clicked, this, &EdidManagement::moveUp);
    connect(ui->moveAudioDown, &QPushButton::clicked, this, &EdidManagement::moveDown);
    connect(ui->editTiming, &QPushButton::clicked, this, &EdidManagement::editTiming);
    connect(ui->editAudio, &QPushButton::clicked, this, &EdidManagement::editAudio);
    // The lambda captures this and not the constructor's parameter ui, which hides the member of
    // the same name; hence this->ui.
    connect(ui->horizontalPixels, indexChanged, this,
            [this](int i) { horizontalPixelsChanged(this->ui->horizontalPixels->itemText(i)); });
    connect(ui->verticalLines, indexChanged, this,
            [this](int i) { verticalLinesChanged(this->ui->verticalLines->itemText(i)); });
    connect(ui->refreshRate, indexChanged, this,
            [this](int i) { refreshRateChanged(this->ui->refreshRate->itemText(i)); });
    connect(ui->scanType, indexChanged, this, [this](int i) { scanTypeChanged(this->ui->scanType->itemText(i)); });
    connect(ui->basicAudio, &QPushButton::toggled, this, &EdidManagement::audioSettingChanged);
    connect(ui->managementTabs, &QTabWidget::currentChanged, this, &EdidManagement::managementTabChanged);
    connect(ui->maxTMDSClockAuto, &QPushButton::toggled, this, &EdidManagement::maxTMDSOptionChanged);
    for (QPushButton* b : {ui->hdmi48bitspixel, ui->hdmi36bitspixel, ui->hdmi30bitspixel})
        connect(b, &QPushButton::clicked, this, &EdidManagement::clickHandlerColorDepth);
    connect(ui->chromaticityDropdown, indexChanged, this, &EdidManagement::chromaticitySelected);
    connect(ui->storeChromaticity, &QPushButton::clicked, this, &EdidManagement::storeChromaticity);
    connect(ui->removeChromaticity, &QPushButton::clicked, this, &EdidManagement::removeChromaticity);
    for (QLineEdit* e : {ui->redX, ui->redY, ui->greenX, ui->greenY, ui->blueX, ui->blueY, ui->whiteX, ui->whiteY})
        connect(e, &QLineEdit::textChanged, this, &EdidManagement::chromaticityValueChanged);
    connect(ui->threeDPresent, &QPushButton::toggled, this, &EdidManagement::threeDOptionChanged);
    connect(ui->enableHDR, &QPushButton::toggled, this, &EdidManagement::enableHDRChanged);
    connect(ui->vic3Ddropdown, indexChanged, this, &EdidManagement::vic3DdropdownIndexChanged);
    for (QPushButton* b : {ui->framePacking, ui->fieldAlternative, ui->lineAlternative, ui->sideBySideFull,
                           ui->depth, ui->depthGraphics, ui->topAndBottom, ui->sideBySideHalf})
        connect(b, &QPushButton::clicked, this, &EdidManagement::threeDTxFormatToggled);
    for (QPushButton* b : {ui->speakerFLH, ui->speakerFRH, ui->speakerFLW, ui->speakerFRW, ui->speakerFL,
                           ui->speakerFR, ui->speakerFLC, ui->speakerFRC, ui->speakerFCH, ui->speakerFC,
                           ui->speakerTC, ui->speakerLFE, ui->speakerRL, ui->speakerRR, ui->speakerRLC,
                           ui->speakerRRC, ui->speakerRC})
        connect(b, &QPushButton::clicked, this, &EdidManagement::speakerAllocChanged);
    connect(ui->undoEDID, &QToolButton::clicked, this, &EdidManagement::undoEDID);
    connect(ui->undoEDIDAll, &QToolButton::clicked, this, &EdidManagement::undoEDIDAll);

    suppressHistory = false;
    // Set before videoInterfaceChanged runs below, since that passes editMode on to the interface
    // rules.
    editMode = false;

    const QList<QPushButton*> editButtons = {
        ui->digitalRadio,      ui->dpRadio,          ui->hdmiRadio,          ui->dviRadio,
        ui->analogRadio,       ui->edidSize128,      ui->edidSize256,        ui->signalLevel1,
        ui->signalLevel2,      ui->signalLevel3,     ui->signalLevel4,       ui->videoSetup1,
        ui->videoSetup2,       ui->separateSync,     ui->compositeSyncHoriz, ui->compositeSyncGreen,
        ui->serrationVertSync, ui->standbyMode,      ui->suspendMode,        ui->activeOff,
        ui->underscan,         ui->rgb444Checkbox,   ui->ycbcr444Checkbox,   ui->ycbcr422Checkbox,
        ui->eightBitsPPC,      ui->tenBitsPPC,       ui->twelveBitsPPC,      ui->fourteenBitsPPC,
        ui->sixteenBitsPPC,    ui->hdmi48bitspixel,  ui->hdmi36bitspixel,    ui->hdmi30bitspixel,
        ui->hdmiYCrCb444,      ui->monochromeGrayscale, ui->rgbColor,        ui->nonrgbColor,
        ui->undefinedColor,    ui->basicAudio,       ui->enableHDR,          ui->hdroption1,
        ui->hdroption2,        ui->hdroption3,       ui->supportsAI,         ui->supportsDVI,
        ui->graphicsContent,   ui->photoContent,     ui->cinemaContent,      ui->gameContent,
        ui->threeDPresent};
    // Slots run in the order they were connected. The interface and colour depth handlers above
    // are connected to clicked first, so by the time edidFileEdited encodes the form, it holds
    // what those handlers made of the click. Connecting this loop earlier would record the form
    // before they had run.
    for (QPushButton* b : editButtons) {
        if (b->isCheckable())
            connect(b, &QPushButton::clicked, this, &EdidManagement::edidFileEdited);
    }
    const QList<QLineEdit*> editFields = {
        ui->monitorName,        ui->displaySize,  ui->maxTMDSClock, ui->redX,
        ui->redY,               ui->greenX,       ui->greenY,       ui->blueX,
        ui->blueY,              ui->whiteX,       ui->whiteY,       ui->latencyInterlacedAudio,
        ui->latencyProgressiveAudio, ui->latencyInterlacedVideo, ui->latencyProgressiveVideo,
        ui->contentMaxFrameAvgLuminance, ui->contentMaxLuminance, ui->contentMinLuminance,
        ui->addressA,           ui->addressB,     ui->addressC,     ui->addressD};
    // textChanged also fires when code sets a text. The binder blocks it while it writes, and
    // clearEDID relies on the loading flag to keep edidFileEdited from recording.
    for (QLineEdit* e : editFields)
        connect(e, &QLineEdit::textChanged, this, &EdidManagement::edidFileEdited);

    videoInterfaceChanged();

    // A line edit does not own its validator, so each gets this widget as its parent. Validators
    // limit what is typed; a text set by code goes in unfiltered.
    for (QLineEdit* e : {ui->redX, ui->redY, ui->greenX, ui->greenY, ui->blueX, ui->blueY, ui->whiteX, ui->whiteY})
        e->setValidator(new MyDoubleValidator(0, 0.9999, 4, this));
    ui->displaySize->setValidator(new MyDoubleValidator(0, 141.98, 2, this));
    for (QLineEdit* e : {ui->latencyInterlacedAudio, ui->latencyInterlacedVideo, ui->latencyProgressiveAudio,
                         ui->latencyProgressiveVideo})
        e->setValidator(editorIntValidator(0, 500, this));
    // Each part of the HDMI physical address is 4 bits wide, so 15 is the largest value.
    for (QLineEdit* e : {ui->addressA, ui->addressB, ui->addressC, ui->addressD})
        e->setValidator(editorIntValidator(0, 15, this));
    for (QLineEdit* e : {ui->contentMaxFrameAvgLuminance, ui->contentMaxLuminance, ui->contentMinLuminance})
        e->setValidator(editorIntValidator(0, 255, this));
    ui->maxTMDSClock->setValidator(editorIntValidator(165, 1275, this));

    // A table's header measures its sections in the table's own font whenever the table lays
    // itself out (a model set, a column hidden), and these tables' font is used by nothing else
    // shown at start-up: loading it was part of the work before the window's first paint. Hidden,
    // a header measures nothing; each is shown, and measured in the look it is drawn in, when its
    // table is first shown.
    for (QTableView* table : {ui->timingTable, ui->audioTable})
        table->horizontalHeader()->hide();
    timingModel = new TimingModel();
    ui->timingTable->setModel(timingModel);
    for (QTableView* table : {ui->timingTable, ui->audioTable}) {
        table->setLocale(editorNumberLocale()); // the tables show numbers as the fields take them
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // The loop hides a run of neighbouring columns, so it depends on the order of the model's
    // column constants: a column added between these two is hidden as well. It needs the model to
    // be set already.
    for (int column = TimingModel::EstablishedColumn; column <= TimingModel::SubsamplingColumn; ++column)
        ui->timingTable->hideColumn(column);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(ui->timingTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &EdidManagement::timingRowChanged);
    connect(timingModel, &TimingModel::nativeChanged, this, &EdidManagement::edidFileEdited);
    connect(timingModel, &TimingModel::tmdsPromotion, this, &EdidManagement::tmdsPromotion);

    audioModel = new AudioFormatModel();
    ui->audioTable->setModel(audioModel);
    connect(ui->audioTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &EdidManagement::audioFormatRowChanged);
    // The editor's pages are styled when first shown, and the header's bold face is wider than the
    // plain one the columns would have been measured in until then. The table places its header
    // at once, before anything is drawn.
    for (QTableView* table : {ui->timingTable, ui->audioTable}) {
        onFirstShow(table, [ui, table] {
            table->horizontalHeader()->show();
            // An opened EDID brings its audio rows without a resize: each column follows its
            // contents, so no format name or frequency list is squeezed to an ellipsis. (Set
            // earlier, the header measures its sections, hidden or not, soon after.)
            if (table == ui->audioTable)
                table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
            table->resizeColumnsToContents();
            // updateGeometries is a protected slot of the view and can be reached only by name.
            // The direct connection runs it before this call returns, so the header has its place
            // before the first paint.
            QMetaObject::invokeMethod(table, "updateGeometries", Qt::DirectConnection);
        });
    }

    // Comes after both models are made, because leaving edit mode calls into timingModel.
    enableEditButtons(false);
    for (QToolButton* b : {ui->showAsText, ui->saveEDID, ui->saveToDevice, ui->editEDID, ui->undoEDID, ui->undoEDIDAll})
        b->setEnabled(false);

    // The same order as the binder's slots: entry i is slot i.
    vicButtons = {ui->firstVIC,      ui->secondVIC,     ui->thirdVIC,     ui->fourthVIC,
                  ui->fifthVIC,      ui->sixthVIC,      ui->seventhVIC,   ui->eighthVIC,
                  ui->ninthVIC,      ui->tenthVIC,      ui->eleventhVIC,  ui->twelfthVIC,
                  ui->thirteenthVIC, ui->fourteenthVIC, ui->fifteenthVIC, ui->sixteenthVIC};
    for (QPushButton* b : vicButtons)
        connect(b, &QPushButton::clicked, this, &EdidManagement::vicMaskToggled);
    resetVICButtons();

    // An empty descriptionText means that no EDID is shown yet. edidFileEdited then records
    // nothing and refreshEditView returns at once, so the widget changes during set-up do not
    // encode a half-built form.
    edidData.clear();
    descriptionText.clear();
    showDiffMode = true;
    // The timing catalogue, the largest, is read when first needed (ensureTimingCatalogue).
    loadAudioFormats();
    loadChromaticities();

    // currentChanged comes only when the page changes, so the page the form opens on has to be
    // announced by hand; without this currentTable would not match it.
    managementTabChanged(ui->managementTabs->currentIndex());

    // The custom timing and audio dialogs are built when first opened (timingDialog(),
    // audioDialog()): few sessions open them, and building and styling them is a good part of
    // start-up.

    editingTiming = false;
}

EdidManagement::~EdidManagement()
{
    // The dialogs belong to the form when it goes first.
    delete timingDialogGuard.data();
    // Deleting null does nothing, which covers a dialog that was never opened.
    delete audioDialogGuard.data();
    // The models were made without a parent, and a view does not own its model, so both are
    // deleted here.
    delete timingModel;
    delete audioModel;
}

CustomTimingDialog* EdidManagement::timingDialog()
{
    if (!customTimingDialog) {
        customTimingDialog = new CustomTimingDialog(ui->centralFrame);
        // The dialog gets the address of the catalogue's own name set, not a copy. A name added on
        // either side is thereby known to both, and the set must live as long as the dialog uses
        // it.
        customTimingDialog->setTimingNames(&timingCatalogue.customNames);
        customTimingDialog->setCatalogueFile(CatalogueFiles::path(QStringLiteral("timings.xml")));
        timingDialogGuard = customTimingDialog;
    }
    return customTimingDialog;
}

CustomAudioDialog* EdidManagement::audioDialog()
{
    if (!customAudioDialog) {
        customAudioDialog = new CustomAudioDialog(ui->centralFrame);
        customAudioDialog->setAudioFormatNames(&audioCatalogue.names);
        customAudioDialog->setCatalogueFile(CatalogueFiles::path(QStringLiteral("audio.xml")));
        audioDialogGuard = customAudioDialog;
    }
    return customAudioDialog;
}

// ---- catalogues ------------------------------------------------------------------------------------

const TimingCatalogue& EdidManagement::timings()
{
    ensureTimingCatalogue();
    return timingCatalogue;
}

// The timing catalogue is read the first time something needs it: a decode, the timings page,
// edit mode or the custom timing dialog. Start-up does not pay for it.
void EdidManagement::ensureTimingCatalogue()
{
    if (!timingCatalogueRead)
        loadTimings();
}

void EdidManagement::loadTimings()
{
    // Set before the read and whatever its outcome: a catalogue that fails to load is not tried
    // again on each use, and a nested call of ensureTimingCatalogue while the lists are filled
    // does not start a second read.
    timingCatalogueRead = true;
    QString error;
    // A failure is only logged. The lists below are then filled from what timingCatalogue holds,
    // and the editor goes on working.
    if (!loadTimingCatalogue(CatalogueFiles::path(QStringLiteral("timings.xml")), &timingCatalogue, &error))
        qDebug() << Q_FUNC_INFO << error;
    timingIndexByName.clear();
    // The key is the text that the pick list shows, so a picked text leads back to its catalogue
    // row. Both must be made by timingName; a change to that text on one side alone would break
    // the lookup.
    for (int i = 0; i < timingCatalogue.timings.size(); ++i)
        timingIndexByName.insert(EdidFormBinder::timingName(timingCatalogue.timings.at(i)), i);
    CataloguePickLists::fillFilterList(ui->horizontalPixels, timingCatalogue.horizontalPixels);
    CataloguePickLists::fillFilterList(ui->verticalLines, timingCatalogue.verticalLines);
    CataloguePickLists::fillFilterList(ui->refreshRate, timingCatalogue.refreshRates);
    // The filters are read back from the boxes after they are filled, so the timing list below
    // matches what the boxes show.
    hPixelsFilter = ui->horizontalPixels->currentText();
    vLinesFilter = ui->verticalLines->currentText();
    refreshRateFilter = ui->refreshRate->currentText();
    scanTypeFilter = ui->scanType->currentText();
    populateTimingDropdown();
}

void EdidManagement::populateTimingDropdown()
{
    TimingFilter filter;
    // An empty filter, as before the boxes have any text, counts as "Any" and holds nothing back.
    filter.horizontalPixels = hPixelsFilter.isEmpty() ? QStringLiteral("Any") : hPixelsFilter;
    filter.verticalLines = vLinesFilter.isEmpty() ? QStringLiteral("Any") : vLinesFilter;
    filter.refreshRate = refreshRateFilter.isEmpty() ? QStringLiteral("Any") : refreshRateFilter;
    filter.scanType = scanTypeFilter.isEmpty() ? QStringLiteral("Any") : scanTypeFilter;
    CataloguePickLists::fillTimingList(ui->timingDropdown, timingCatalogue.timings, filter,
                                       &EdidFormBinder::timingName);
}

void EdidManagement::loadAudioFormats()
{
    QString error;
    if (!loadAudioCatalogue(CatalogueFiles::path(QStringLiteral("audio.xml")), &audioCatalogue, &error))
        qDebug() << Q_FUNC_INFO << error;
    audioIndexByName.clear();
    for (int i = 0; i < audioCatalogue.formats.size(); ++i)
        audioIndexByName.insert(audioCatalogue.formats.at(i).name, i);
    CataloguePickLists::fillAudioList(ui->audioDropdown, audioCatalogue.formats);
}

void EdidManagement::loadChromaticities()
{
    QString error;
    if (!loadChromaticityCatalogue(CatalogueFiles::path(QStringLiteral("chromaticity.xml")), &chromaticityCatalogue,
                                   &error))
        qDebug() << Q_FUNC_INFO << error;
    CataloguePickLists::fillChromaticityList(ui->chromaticityDropdown, chromaticityCatalogue.sets);
}

// ---- page state ------------------------------------------------------------------------------------

void EdidManagement::managementTabChanged(int tabIndex)
{
    // Page 2 holds the timing table and page 4 the audio table. On the others currentTable is
    // null, and updateTableButtons then does nothing.
    if (tabIndex == 2)
        ensureTimingCatalogue();
    currentTable = tabIndex == 2 ? ui->timingTable : tabIndex == 4 ? ui->audioTable : nullptr;
}

// The interface rules run only here, when the user picks an interface (and when the form is
// reset): what an EDID states is never overruled by a later refresh.
void EdidManagement::videoInterfaceChanged()
{
    // With neither radio checked there is no interface to apply rules for, and the form stays as
    // it is.
    if (!ui->digitalRadio->isChecked() && !ui->analogRadio->isChecked())
        return;
    // The rules get a fresh state with just the interface choices filled in, so they cannot touch
    // other values of the EDID. What they need beyond that, the edit mode and the size of the
    // current EDID, is passed separately.
    EdidState s;
    EdidFormBinder::readInterfaceChoices(ui, &s);
    EdidRules::applyInterfaceChange(&s, editMode, edidData.size());
    // The binder writes with signals blocked, so edidSizeChanged does not run when a rule changes
    // the size. updateInterfacePageState is called next to bring the enabled states, underscan's
    // included, into line.
    EdidFormBinder::applyInterfaceChoices(s, ui);
    updateInterfacePageState();
}

void EdidManagement::digitalVideoInterfaceChanged()
{
    videoInterfaceChanged();
}

// Changes enabled states only, no values, and takes no account of edit mode. enableEditButtons
// therefore has to run after it, as in showEDID, resumeEditing and restoreLastGoodForm, or pages
// would be open for editing while an EDID is only viewed.
void EdidManagement::updateInterfacePageState()
{
    const bool digital = ui->digitalRadio->isChecked();
    const bool analog = !digital && ui->analogRadio->isChecked();
    if (!digital && !analog)
        return;
    const bool hdmi = digital && ui->hdmiRadio->isChecked();
    const bool dvi = digital && ui->dviRadio->isChecked();

    ui->digitalFrame->setEnabled(digital);
    ui->digitalColorBox->setEnabled(digital);
    ui->analogFrame->setEnabled(analog);
    ui->analogColorBox->setEnabled(analog);
    for (QWidget* w : {static_cast<QWidget*>(ui->hdmi), static_cast<QWidget*>(ui->hdmiColorBox),
                       static_cast<QWidget*>(ui->hdmiImageSize), static_cast<QWidget*>(ui->hdmiImageSizeLabel),
                       static_cast<QWidget*>(ui->threeD), static_cast<QWidget*>(ui->audioLatencyFrame),
                       static_cast<QWidget*>(ui->HDR)})
        w->setEnabled(hdmi);
    // HDMI and DVI fix the colour depth; DisplayPort lets the user choose it.
    ui->colorBitDepthFrame->setEnabled(digital && !hdmi && !dvi);
    ui->audioFormat->setEnabled(digital && !dvi);
    // HDMI and DisplayPort need the extension; DVI and analog may have one or not.
    ui->edidSizeBox->setEnabled(analog || dvi);
    ui->underscan->setEnabled(!ui->edidSize128->isChecked());
    ui->enableHDR->setEnabled(hdmi);
    // Called by hand because enableHDR keeps its check mark when the interface changes: no toggled
    // signal comes, yet its options must go off with HDMI.
    enableHDRChanged(hdmi && ui->enableHDR->isChecked());
    // The 3D controls need three things at once: HDMI, the 3D toggle, and at least one VIC slot
    // for a structure to belong to.
    ui->threeDFrame->setEnabled(hdmi && ui->threeDPresent->isChecked() && EdidFormBinder::vicSlotCount(ui) > 0);
}

void EdidManagement::edidSizeChanged(bool oneBlock)
{
    // The underscan flag lives in the CTA extension. A one-block EDID has no place for it, so it
    // is unchecked as well as disabled; going back to two blocks enables it but does not restore
    // the check.
    ui->underscan->setEnabled(!oneBlock);
    if (oneBlock)
        setToggle(ui->underscan, false);
}

void EdidManagement::enable420CapabilityMap(bool setTo)
{
    Q_UNUSED(setTo)
}

void EdidManagement::enable420VideoBlock(bool setTo)
{
    Q_UNUSED(setTo)
}

void EdidManagement::enableHDRChanged(bool checked)
{
    // Only the enabled state changes. Options ticked earlier keep their marks and are still there
    // when HDR is switched on again.
    for (QWidget* w : {static_cast<QWidget*>(ui->hdroption1), static_cast<QWidget*>(ui->hdroption2),
                       static_cast<QWidget*>(ui->hdroption3), static_cast<QWidget*>(ui->contentMaxLuminance),
                       static_cast<QWidget*>(ui->contentMaxFrameAvgLuminance),
                       static_cast<QWidget*>(ui->contentMinLuminance)})
        w->setEnabled(checked);
}

// ---- edit mode ---------------------------------------------------------------------------------------

void EdidManagement::enableEditButtons(bool enabled)
{
    // Set first because the flag reaches beyond the widgets: decodeContext and the interface rules
    // read it too.
    editMode = enabled;
    for (QWidget* w : {static_cast<QWidget*>(ui->edidType), static_cast<QWidget*>(ui->general),
                       static_cast<QWidget*>(ui->filterLabel), static_cast<QWidget*>(ui->filterTimingBox),
                       static_cast<QWidget*>(ui->selectTimingLabel), static_cast<QWidget*>(ui->selectTimingBox),
                       static_cast<QWidget*>(ui->color), static_cast<QWidget*>(ui->basicAudio),
                       static_cast<QWidget*>(ui->audioLatencyFrame)})
        w->setEnabled(enabled);
    // The hdmi and threeD pages need both edit mode and the HDMI interface. Setting them by edit
    // mode alone would undo what updateInterfacePageState decided.
    const bool hdmi = ui->digitalRadio->isChecked() && ui->hdmiRadio->isChecked();
    ui->hdmi->setEnabled(enabled && hdmi);
    ui->threeD->setEnabled(enabled && hdmi);
    // Speakers and audio formats belong to HDMI or DisplayPort with basic audio on. Otherwise the
    // whole audio frame goes off, even when edit mode is being entered.
    if (ui->digitalRadio->isChecked() && (ui->hdmiRadio->isChecked() || ui->dpRadio->isChecked())
        && ui->basicAudio->isChecked()) {
        for (QWidget* w : {static_cast<QWidget*>(ui->speakerAllocLabel), static_cast<QWidget*>(ui->speakerAllocBox),
                           static_cast<QWidget*>(ui->selectAudioLabel), static_cast<QWidget*>(ui->selectAudioBox)})
            w->setEnabled(enabled);
    } else {
        ui->audioFormatFrame->setEnabled(false);
    }

    if (enabled) {
        ensureTimingCatalogue(); // the pick lists become usable
        ui->clearTimingTable->setEnabled(timingModel->rowCount() > 0);
        ui->clearAudioTable->setEnabled(audioModel->rowCount() > 0);
        timingModel->setEditMode(1);
        const QModelIndex timingRow = ui->timingTable->currentIndex();
        // Switching the mode moves no selection, so no row signal comes. The handler is called
        // directly to give the row buttons the state that fits the row already selected.
        if (timingRow.isValid())
            timingRowChanged(timingRow, QModelIndex());
        const QModelIndex audioRow = ui->audioTable->currentIndex();
        if (audioRow.isValid())
            audioFormatRowChanged(audioRow, QModelIndex());
        if (ui->hdmiRadio->isChecked())
            ui->enableHDR->setEnabled(true);
    } else {
        // These buttons are switched off one by one because row changes and the HDR toggle set
        // them individually while editing.
        for (QWidget* w : {static_cast<QWidget*>(ui->moveTimingUp), static_cast<QWidget*>(ui->moveTimingDown),
                           static_cast<QWidget*>(ui->editTiming), static_cast<QWidget*>(ui->removeTiming),
                           static_cast<QWidget*>(ui->clearTimingTable), static_cast<QWidget*>(ui->enableHDR),
                           static_cast<QWidget*>(ui->hdroption1), static_cast<QWidget*>(ui->hdroption2),
                           static_cast<QWidget*>(ui->hdroption3), static_cast<QWidget*>(ui->contentMaxLuminance),
                           static_cast<QWidget*>(ui->contentMaxFrameAvgLuminance),
                           static_cast<QWidget*>(ui->contentMinLuminance)})
            w->setEnabled(false);
        timingModel->setEditMode(0);
    }
}

void EdidManagement::updateTableButtons(bool enable)
{
    // Works on the table of the current page and on no other; on pages without a table the call
    // has no effect.
    if (!currentTable)
        return;
    if (currentTable->objectName() == QLatin1String("timingTable")) {
        for (QWidget* w : {ui->moveTimingUp, ui->moveTimingDown, ui->editTiming, ui->removeTiming, ui->clearTimingTable})
            w->setEnabled(enable);
    } else if (currentTable->objectName() == QLatin1String("audioTable")) {
        for (QWidget* w : {ui->moveAudioUp, ui->moveAudioDown, ui->editAudio, ui->removeAudio, ui->clearAudioTable})
            w->setEnabled(enable);
    }
}

void EdidManagement::editEDID()
{
    QString name = edidName;
    // For a file edidName is used as a path, and baseName keeps the part of the file name before
    // the first dot: "/tmp/office.v2.bin" becomes "office". The label has to be read before it is
    // overwritten below.
    if (ui->loadedEDID->text().contains(QLatin1String("Viewing File")))
        name = QStringLiteral("File: ") + QFileInfo(edidName).baseName();
    Dialogs::information(ui->centralFrame, QStringLiteral("Editing EDID"),
                         QStringLiteral("Now editing new EDID file based on currently selected EDID (") + name
                             + QLatin1Char(')'));
    setPlainLabelText(ui->loadedEDID, QStringLiteral("Editing %1").arg(name));
    // Blocks past the first extension are not edited; saving says so.
    sourceExtraBlocks = qMax(0, edidData.size() / 128 - 2);
    // The order matters: resumeEditing encodes the form and replaces edidData, and only then does
    // resetHistory take its first entry. The history thus begins with the editor's own encoding,
    // and undoing everything leads back to that, not to the bytes as they were loaded.
    history.clear();
    resumeEditing();
    resetHistory();
}

// Shared by the start of editing and by both undo steps, which need the same way back from viewing
// to editing.
void EdidManagement::resumeEditing()
{
    downgradeTo420();
    // Must come before enableEditButtons. The import refills the tables, whose row counts decide
    // on the clear buttons, and sets enabled states without regard to edit mode.
    importEDID();
    ui->editEDID->setEnabled(false);
    ui->saveEDID->setEnabled(true);
    ui->saveToDevice->setEnabled(true);
    populateColorDepthDropdowns();
    enableEditButtons(true);
    // Removes the outline that showEDID gives the checked speakers while the page is only viewed.
    ui->speakerAllocBox->setStyleSheet(QString());
}

// ---- clearing ------------------------------------------------------------------------------------------

void EdidManagement::clearEDID()
{
    // Stays on when this returns. It keeps the many changes below from being encoded or recorded
    // as edits, and it makes the caller's next parseEDID fill the form. importEDID and refreshEDID
    // switch it off.
    loading = true;

    ui->saveEDID->setEnabled(true);
    ui->saveToDevice->setEnabled(true);

    setToggle(ui->digitalRadio, true);
    setToggle(ui->hdmiRadio, true);
    // setToggle starts no clicked slot, so the rules for digital HDMI have to be run by hand once
    // both radios are set.
    videoInterfaceChanged();

    for (QPushButton* b : {ui->signalLevel1, ui->videoSetup1, ui->compositeSyncHoriz, ui->serrationVertSync})
        setToggle(b, true);
    setToggle(ui->standbyMode, false);
    setToggle(ui->suspendMode, false);
    setToggle(ui->activeOff, true);
    setToggle(ui->underscan, false);

    ui->displaySize->clear();
    ui->aspectRatio->setCurrentIndex(0);
    ui->monitorName->clear();

    for (QPushButton* b : {ui->rgb444Checkbox, ui->ycbcr444Checkbox, ui->monochromeGrayscale})
        setToggle(b, true);
    for (QPushButton* b : {ui->ycbcr422Checkbox, ui->hdmi48bitspixel, ui->hdmi36bitspixel, ui->hdmi30bitspixel,
                           ui->hdmiYCrCb444})
        setToggle(b, false);
    setToggle(ui->maxTMDSClockAuto, true);
    ui->maxTMDSClock->clear();

    // Item 1 exists only when the catalogue gave the list an entry beyond item 0; otherwise the
    // selection stays put.
    if (ui->chromaticityDropdown->count() > 1)
        ui->chromaticityDropdown->setCurrentIndex(1);
    ui->storeChromaticity->setEnabled(false);
    ui->removeChromaticity->setEnabled(false);

    timingModel->clear();
    ui->timingTable->resizeColumnsToContents();
    updateTableButtons(false);
    clearVICButtons();
    // With loading on this neither encodes nor records; it resets editRefused and writes to the
    // log.
    edidFileEdited();

    audioModel->clear();
    ui->audioTable->resizeColumnsToContents();
    updateTableButtons(false);
    edidFileEdited();

    setToggle(ui->basicAudio, false);
    setToggle(ui->speakerFL, true);
    setToggle(ui->speakerFR, true);
    for (QPushButton* b : {ui->speakerFLH, ui->speakerFRH, ui->speakerFLW, ui->speakerFRW, ui->speakerFLC,
                           ui->speakerFRC, ui->speakerRL, ui->speakerRR, ui->speakerRLC, ui->speakerRRC,
                           ui->speakerFCH, ui->speakerFC, ui->speakerTC, ui->speakerLFE, ui->speakerRC})
        setToggle(b, false);

    for (QLineEdit* e : {ui->addressA, ui->addressB, ui->addressC, ui->addressD})
        e->setText(QString());

    setToggle(ui->supportsAI, false);
    setToggle(ui->supportsDVI, false);
    for (QLineEdit* e : {ui->latencyProgressiveAudio, ui->latencyInterlacedAudio, ui->latencyProgressiveVideo,
                         ui->latencyInterlacedVideo})
        e->clear();

    for (QPushButton* b : {ui->graphicsContent, ui->photoContent, ui->cinemaContent, ui->gameContent})
        setToggle(b, false);

    ui->vic3Ddropdown->setCurrentIndex(0);
    for (QPushButton* b : {ui->threeDPresent, ui->framePacking, ui->fieldAlternative, ui->lineAlternative,
                           ui->sideBySideFull, ui->depth, ui->depthGraphics, ui->topAndBottom, ui->sideBySideHalf})
        setToggle(b, false);

    for (QPushButton* b : {ui->hdroption1, ui->hdroption2, ui->hdroption3})
        setToggle(b, false);
    for (QLineEdit* e : {ui->contentMaxLuminance, ui->contentMaxFrameAvgLuminance, ui->contentMinLuminance})
        e->clear();
    // Disabled here as well because enableHDR may be off already; unchecking it below then emits
    // nothing, and its handler would not disable them.
    for (QWidget* w : {static_cast<QWidget*>(ui->hdroption1), static_cast<QWidget*>(ui->hdroption2),
                       static_cast<QWidget*>(ui->hdroption3), static_cast<QWidget*>(ui->contentMaxLuminance),
                       static_cast<QWidget*>(ui->contentMaxFrameAvgLuminance),
                       static_cast<QWidget*>(ui->contentMinLuminance)})
        w->setEnabled(false);
    setToggle(ui->enableHDR, false);

    resetVICButtons();

    // The form does not show these limits, and formState starts from parsedState. Left alone, the
    // values of the previous EDID would pass into the next encoding.
    parsedState.minVRate = parsedState.maxVRate = 0;
    parsedState.minHRate = parsedState.maxHRate = 0;
    parsedState.maxPixelClock = 0;

    if (descriptionView) {
        // The position is saved before clear() resets the scroll bar; setEDIDText puts it back
        // once the new text is in.
        descriptionScroll = descriptionView->verticalScrollBar()->value();
        descriptionView->clear();
    }
    diffs.clear();
}

void EdidManagement::resetParsedLists()
{
    // A successful loading decode replaces parsedState as a whole, but parseEDID returns early on
    // an error and leaves it as it was. Clearing these members keeps HDMI Forum and HDR data of
    // the previous EDID from surviving that case.
    parsedState.yuv420CapabilityVics.clear();
    parsedState.hfVsdbPresent = false;
    parsedState.hfVsdbVersion = 0;
    parsedState.hfVsdbFlags6 = 0;
    parsedState.hfVsdbFlags7 = 0;
    parsedState.hfVsdbMaxTmdsRate = 0;
    parsedState.hfVsdbTail.clear();
    parsedState.hdrStaticMetaDataSupport = false;
    parsedState.hdrStaticMetaData.clear();
}

// ---- history -------------------------------------------------------------------------------------------

void EdidManagement::edidFileEdited()
{
    // Speaks of the latest edit alone, so it is reset on each call, before an early exit is
    // possible.
    editRefused = false;
    // Decided once, up front: the check before the encoding and the history entry after it must
    // agree on whether this is a user's edit. Changes while an EDID is loading, with history
    // suppressed, or with nothing shown yet do not count.
    const bool recording = !suppressHistory && !loading && !descriptionText.isEmpty();
    if (recording) {
        // An edit the EDID cannot hold is refused here, with the reason, and undone on the form.
        const QString problem = edidEncodableError(formState());
        if (!problem.isEmpty()) {
            editRefused = true;
            Dialogs::warning(ui->centralFrame, QStringLiteral("Editing EDID"), problem);
            // The edit is taken back before edidData is touched, so the form, the bytes and the
            // history still agree when this returns.
            restoreLastGoodForm();
            return;
        }
    }
    refreshEditView();
    if (recording) {
        // refreshEditView has just encoded the form, so this stores the bytes after the edit. The
        // last entry is thus the EDID now shown: after three edits the history holds four entries,
        // the start and one for each edit.
        history.append(edidData);
        showUndoState();
        qDebug().noquote() << "APPEND TRUE DATA:" << hexBytes(edidData);
    }
    qDebug().noquote() << "APPENDED HISTORY SIZE: " + QString::number(history.size());
}

void EdidManagement::restoreLastGoodForm()
{
    // Until an EDID has been shown or encoded there is nothing to go back to, and the form keeps
    // the refused value.
    if (!haveLastGoodState)
        return;
    parsedState = lastGoodState;
    // The binder blocks the widgets' signals, so putting the old values back does not start
    // edidFileEdited again for each of them.
    EdidFormBinder::applyStateToForm(parsedState, ui, timingModel, audioModel);
    updateInterfacePageState();
    enableEditButtons(editMode);
    ui->timingTable->resizeColumnsToContents();
}

void EdidManagement::undoEDID()
{
    // The last entry is the current EDID itself, so a step back needs a second one.
    if (history.size() < 2) {
        qDebug() << "Empty history error.";
        return;
    }
    // From A, B, C the entry C is dropped and B is shown; B stays in the list as the new current
    // entry. The dropped entry is not kept, so there is no redo.
    history.removeLast();
    edidData = history.last();
    // Not displayEDID, which would clear the very history being walked. showEDID ends in viewing
    // mode, so resumeEditing follows to make the form editable again.
    showEDID(QString());
    resumeEditing();
    showUndoState();
}

void EdidManagement::undoEDIDAll()
{
    if (history.size() < 2) {
        qDebug() << "Empty history error.";
        return;
    }
    // Taken out before the list is replaced by this one entry.
    edidData = history.first();
    history = {edidData};
    showEDID(QString());
    resumeEditing();
    showUndoState();
}

// A new history starts from the EDID now shown: there is nothing to undo in it yet.
void EdidManagement::resetHistory()
{
    history = {edidData};
    showUndoState();
}

// The undo buttons are on exactly while the history holds a step to go back to.
void EdidManagement::showUndoState()
{
    const bool canUndo = history.size() >= 2;
    ui->undoEDID->setEnabled(canUndo);
    ui->undoEDIDAll->setEnabled(canUndo);
}

void EdidManagement::refreshEDID()
{
    // Encoding comes first because it reads the rows of timingModel, which are emptied next. This
    // method expects loading to be on already: parseEDID fills the form and its table only then.
    updateEDID();
    timingModel->clear();
    clearVICButtons();
    parseEDID();
    loading = false;
    refreshing = false;
    setEDIDText();
}

// ---- encoding and decoding -------------------------------------------------------------------------

EdidState EdidManagement::formState() const
{
    // Starting from a copy of parsedState keeps the values that have no widget; the form then
    // overwrites the rest. Neither the form nor parsedState changes.
    EdidState s = parsedState;
    EdidFormBinder::readStateFromForm(ui, timingModel, audioModel, &s);
    return s;
}

// Returns an empty string on success, else the reason. On failure it leaves edidData, the table
// marks and lastGoodState as they were, so a caller can go on with the last valid encoding.
QString EdidManagement::encodeForm()
{
    EdidState s = formState();
    const EdidEncodeResult r = encodeEdid(s);
    if (!r.ok()) {
        qDebug() << Q_FUNC_INFO << "not encoded:" << r.error;
        return r.error;
    }
    // From here on edidData is the new encoding, and the other members are brought into line with
    // it.
    edidData = r.bytes;
    // The table shows where each row landed.
    for (int row = 0; row < r.placements.size() && row < timingModel->rowCount(); ++row) {
        const EdidTimingPlacement& p = r.placements.at(row);
        const struct
        {
            int column;
            bool on;
        } cells[] = {{TimingModel::EstablishedColumn, p.established}, {TimingModel::StandardColumn, p.standard},
                     {TimingModel::VideoBlockColumn, p.videoBlock},   {TimingModel::DtdColumn, p.dtd},
                     {TimingModel::HdmiBlockColumn, p.hdmiBlock}};
        // Placement i belongs to table row i, as formState read the rows in table order. One row
        // may get several marks, since a timing can be stated in more than one place.
        for (const auto& c : cells)
            timingModel->setCheckState(row, c.column, c.on ? Qt::Checked : Qt::Unchecked);
        // The same marks go into the state itself, so that lastGoodState, when restored, shows the
        // rows as the table does now.
        if (row < s.timings.size()) {
            Timing& t = s.timings[row];
            t.established = p.established;
            t.standard = p.standard;
            t.videoBlock = p.videoBlock;
            t.dtd = p.dtd;
            t.hdmiBlock = p.hdmiBlock;
        }
    }
    lastGoodState = s;
    haveLastGoodState = true;
    return QString();
}

void EdidManagement::updateEDID()
{
    // The reason for a failure is dropped here and stands only in the log. Callers that must tell
    // the user use encodeForm directly.
    encodeForm();
}

void EdidManagement::initNewEDID()
{
    resetParsedLists();
    // Replaces the whole state, and the encoding below is made from it and not from the form. The
    // form still shows the former EDID until the new bytes are displayed.
    parsedState = newEdidState();
    newEdid = true;
    sourceExtraBlocks = 0;
    const EdidEncodeResult r = encodeEdid(parsedState);
    // A failed encoding leaves an empty array, so no bytes of the former EDID pass for the new
    // one.
    edidData = r.ok() ? r.bytes : QByteArray();
}

EdidDecodeContext EdidManagement::decodeContext()
{
    EdidDecodeContext context;
    // Going through timings() makes sure the catalogue is read before a decode uses it. The
    // context holds plain pointers to members of this editor, so it must not outlive it.
    context.timings = &timings();
    context.audio = &audioCatalogue;
    context.editMode = editMode;
    QWidget* parent = ui->centralFrame;
    // The decoder asks and warns through these callbacks, which keeps the dialogs on the editor's
    // side. They capture the parent widget and not the editor.
    context.checksumWarning = [parent] {
        Dialogs::warning(parent, QStringLiteral("Invalid EDID"),
                         QStringLiteral("EDID has an incorrect checksum. Please verify if the EDID has any errors."));
    };
    // Any answer other than Yes gives false; Yes is the preselected button.
    context.keepHdrStaticMetadata = [parent] {
        return Dialogs::question(parent, QString(), QStringLiteral("Would you like to maintain the HDR Static Metdata?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes;
    };
    return context;
}

void EdidManagement::parseEDID()
{
    checksumReported = false;
    EdidState state;
    QString error;
    // Two uses in one call. With loading on, the decode also delivers a state for the form; with
    // it off, only the description is made anew, and the form and parsedState stay as the user has
    // them. That is what lets refreshEditView run after each edit without rewriting fields under
    // the cursor.
    descriptionText = decodeEdid(edidData, decodeContext(), loading ? &state : nullptr, &error);
    // On an error the message takes the place of the description, and the form keeps what it
    // showed.
    if (!error.isEmpty()) {
        descriptionText = error + QLatin1Char('\n');
        return;
    }
    if (loading) {
        // An EDID whose interface no rule named (a digital EDID 1.3 whose first extension is not
        // CTA-861) still shows the size it has.
        if (state.edidSize == EdidState::EdidSize::Unset)
            state.edidSize = edidData.size() >= 256 ? EdidState::EdidSize::Blocks2 : EdidState::EdidSize::Blocks1;
        // A new EDID stays new when the editor decodes its own encoding of it: it keeps the
        // layout and the version rule of a new EDID, not those of the bytes it was made into.
        if (newEdid) {
            state.version = 0;
            state.revision = 0;
            // The bytes are copied out first because rememberOrigin works on the same state that
            // holds them.
            const QByteArray read = state.originBytes;
            state.rememberOrigin(read);
        }
        parsedState = state;
        // The form comes first: updateInterfacePageState reads the radios, the 3D toggle and the
        // slot count that this call writes.
        EdidFormBinder::applyStateToForm(parsedState, ui, timingModel, audioModel);
        updateInterfacePageState();
        computeTMDSClockAndRangeLimits();
        maxTMDSCalculation();
        populateColorDepthDropdowns();
    }
    ui->timingTable->resizeColumnsToContents();
}

// ---- files and the description view ----------------------------------------------------------------

void EdidManagement::setEdidData(const QByteArray& bytes)
{
    // Only stores the bytes; nothing on the form changes until they are displayed. Clearing
    // newEdid makes the next decode keep the version the bytes state.
    edidData = bytes;
    newEdid = false;
}

void EdidManagement::setTextEdit(QTextEdit* view)
{
    // Until a view is given the pointer is tested wherever it is used, so the editor also works
    // without one.
    descriptionView = view;
}

void EdidManagement::displayEDID(QString name)
{
    // Another EDID (a file, a unit's, a monitor's) ends the history of the one shown before:
    // its steps would bring back an EDID the user has left.
    history.clear();
    showUndoState();
    showEDID(name);
}

void EdidManagement::showEDID(const QString& name)
{
    edidName = name;
    // Clearing comes first, so that nothing of the former EDID remains where the new one states
    // nothing or cannot be decoded.
    clearEDID();
    resetParsedLists();
    // Not switched off here: while an EDID is only viewed, changes to the widgets do not count as
    // edits. importEDID ends this state when editing starts.
    loading = true;
    // Off before the decode, since decodeContext hands the flag to the decoder.
    editMode = false;
    parseEDID();
    refreshing = false;
    setEDIDText();
    ui->editEDID->setEnabled(true);
    // clearEDID has switched the save buttons on; viewing needs them off again.
    ui->saveEDID->setEnabled(false);
    ui->saveToDevice->setEnabled(false);
    enableEditButtons(false);
    if (ui->basicAudio->isChecked())
        ui->speakerAllocBox->setStyleSheet(
            QStringLiteral("QGroupBox#speakerAllocBox > QPushButton:disabled:checked {border:3px solid #808080;}"));
    ui->timingTable->resizeColumnsToContents();
    // Gives restoreLastGoodForm something to return to even when the first encoding of this EDID
    // fails.
    lastGoodState = formState();
    haveLastGoodState = true;
}

namespace {
// The comparison of two descriptions, line by line.
QList<Diff> compareDescriptions(const QString& before, const QString& after)
{
    // The last argument lets the comparison match whole lines first, which is faster on long
    // texts. The clean-up then merges small chance matches into their neighbours, so the coloured
    // passages read as words and not as single letters.
    QList<Diff> d = diff_main(before, after, true);
    diff_cleanupSemantic(d);
    return d;
}
} // namespace

void EdidManagement::importEDID()
{
    // Kept before encoding: the comparison below shows what the editor's own encoding changes
    // against the EDID as it was described so far.
    const QString old = descriptionText;
    qDebug() << "BEFORE!!!";
    // After a failure edidData still holds the earlier bytes, so the decode below brings those
    // back onto the form and the user goes on from a valid EDID.
    const QString problem = encodeForm();
    if (!problem.isEmpty())
        Dialogs::warning(ui->centralFrame, QStringLiteral("Editing EDID"), problem);
    // The tables are emptied, so the decode must fill them again whatever state the caller left.
    timingModel->clear();
    clearVICButtons();
    // Switched on just for the decode, so that it fills the emptied tables, and off afterwards, so
    // that the user's next change counts as an edit.
    loading = true;
    parseEDID();
    loading = false;
    // Also restores the scroll position, which showDiff then reads from the view.
    setEDIDText();
    qDebug() << "AFTER!!!";
    diffs = compareDescriptions(old, descriptionText);
    if (showDiffMode)
        showDiff();
    else
        setEDIDText();
}

void EdidManagement::refreshEditView()
{
    // The same conditions under which edidFileEdited records nothing, so the bytes are remade
    // exactly when an edit counts.
    if (suppressHistory || loading || descriptionText.isEmpty())
        return;
    const QString old = descriptionText;
    // updateEDID must run before parseEDID: the description is made from edidData, not from the
    // form.
    updateEDID();
    parseEDID();
    diffs = compareDescriptions(old, descriptionText);
    refreshing = true;
    if (showDiffMode)
        showDiff();
    else
        setEDIDText();
}

void EdidManagement::showDiff()
{
    // Without a comparison the view keeps its present text.
    if (diffs.isEmpty() || !descriptionView)
        return;
    descriptionScroll = descriptionView->verticalScrollBar()->value();
    descriptionView->clear();
    QTextCursor cursor(descriptionView->document());
    for (const Diff& d : diffs) {
        QTextCharFormat format;
        format.setFont(QFont(QStringLiteral("Courier"), 10));
        // Removed text is shown on light red, new text on green, unchanged text on white, so both
        // versions stand in one view.
        switch (d.operation) {
        case Diff::DELETE: format.setBackground(QColor(Qt::red).lighter(150)); break;
        case Diff::INSERT: format.setBackground(QColor(Qt::green)); break;
        case Diff::EQUAL: format.setBackground(QColor(Qt::white)); break;
        }
        cursor.insertText(d.text, format);
        // Repeated after each piece because the scroll bar limits a value to the text present so
        // far; the wanted position is reached once enough text is in.
        descriptionView->verticalScrollBar()->setValue(descriptionScroll);
    }
}

void EdidManagement::setEDIDText()
{
    if (!descriptionView)
        return;
    descriptionView->setPlainText(descriptionText);
    descriptionView->verticalScrollBar()->setValue(descriptionScroll);
}

void EdidManagement::setDiffMode(bool on)
{
    showDiffMode = on;
    // The last comparison is kept in diffs, so switching the view needs no new decode.
    if (on)
        showDiff();
    else
        setEDIDText();
}

void EdidManagement::saveEDID()
{
    // The test applies only while enableHDR is enabled, so a check mark left over from HDMI does
    // not block saving under another interface.
    if (ui->enableHDR->isEnabled() && ui->enableHDR->isChecked() && !ui->hdroption1->isChecked()
        && !ui->hdroption2->isChecked() && !ui->hdroption3->isChecked()) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("Editing EDID"),
                         QStringLiteral("Please select at least one of the HDR Supported EOTF."));
        return;
    }
    // The editor holds the base block and the first extension only.
    if (sourceExtraBlocks > 0) {
        // The count was taken in editEDID before the first encoding replaced the bytes: 512 bytes
        // are 4 blocks, and without the base block and the first extension 2 remain. No is
        // preselected because saving drops them from the file.
        const QString text =
            QStringLiteral("The EDID this one was made from has %1 more extension %2 after the first. The editor "
                           "does not keep %3, so the saved file will not contain %3. Save anyway?")
                .arg(sourceExtraBlocks)
                .arg(sourceExtraBlocks == 1 ? QStringLiteral("block") : QStringLiteral("blocks"))
                .arg(sourceExtraBlocks == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        if (Dialogs::question(ui->centralFrame, QStringLiteral("Editing EDID"), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    const QString fileName = Dialogs::getSaveFileName(ui->centralFrame, QStringLiteral("Select File to Save As"),
                                                      myXMLManager::getLastSavedDirectory(),
                                                      QStringLiteral("Files (*.bin)"));
    // Stored before the test below, so after a cancelled dialog savedFileName is empty and does
    // not name an earlier file.
    savedFileName = fileName;
    qDebug() << fileName;
    if (fileName.isEmpty())
        return;

    // The form is encoded once more, so the file gets what the pages show now. If that fails
    // nothing is written, and a file already there stays as it is.
    const QString problem = encodeForm();
    if (!problem.isEmpty()) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("Editing EDID"), problem);
        return;
    }
    QString error;
    if (!writeEdidFile(fileName, edidData, &error)) {
        Dialogs::critical(ui->centralFrame, QStringLiteral("Editing EDID"),
                          QStringLiteral("The EDID could not be saved to %1: %2").arg(fileName, error));
        return;
    }
    // Only a folder the EDID went into is offered next time: one that refused it would refuse
    // the next save too.
    myXMLManager::setLastSavedDirectory(fileName);
}
