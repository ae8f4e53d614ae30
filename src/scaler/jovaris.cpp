// Scaler controller: read-back of the Jovaris, Norrith and Surrow pages (routing, setup, VGA, EDID,
// system). Each page sends a fixed burst of queries through the family sender, one at a time,
// and sets its widgets from the replies, read by word position. A page's key query decides
// between the page and the connection-error box; any other reply of the wrong shape leaves its
// widgets alone.
//
// Values written into the slider/spin-box pairs here are written with their signals blocked:
// a read-back must never turn into a "#SET_" command.
#include "scaler.h"

#include "constants.h"
#include "dialogs.h"
#include "mybuttongroup.h"
#include "plaintext.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>

namespace {

// More than one flag can be set, because each is a separate substring test on the product name.
// The pages therefore test norrith and surrow ahead of jovaris, or exclude surrow explicitly,
// before taking the plain Jovaris path.
struct Models {
    bool jovaris = false;
    bool norrith = false;
    bool surrow = false;
};

Models modelsOf(const QString& product)
{
    Models m;
    m.jovaris = product.contains(MODEL_JOVARIS);
    m.norrith = product.contains(MODEL_NORRITH);
    m.surrow = product.contains(MODEL_SURROW);
    return m;
}

// A reply word read as a decimal number; anything else reads as 0.
int numberOf(const QString& word)
{
    bool ok = false;
    const int n = word.toInt(&ok, 10);
    return ok ? n : 0;
}

// Either pointer may be null: the image adjust and stretch boxes have no slider and pass nullptr
// for it. With signals blocked neither widget can move the other, so both are set here. Qt clamps
// the value to each widget's own range.
void setQuietly(QSlider* slider, QSpinBox* box, int value)
{
    if (slider) {
        // The blocker lives only to the end of this if block, after which the slider signals again
        // as before.
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    if (box) {
        const QSignalBlocker block(box);
        box->setValue(value);
    }
}

void setChecked(std::initializer_list<QPushButton*> on, std::initializer_list<QPushButton*> off)
{
    // The off list goes first, so a button named in both lists ends up checked. A button named in
    // neither keeps its state. setChecked() does not emit clicked(), so showing a state does not
    // count as a press.
    for (QPushButton* b : off)
        b->setChecked(false);
    for (QPushButton* b : on)
        b->setChecked(true);
}

// The value of a stretch: the magnitude, negative unless its sign word is "+".
int signedValue(const QString& sign, const QString& magnitude)
{
    // The words "-" and "12" give -12, and "+" and "12" give 12. A magnitude that is not a number
    // gives 0 with either sign.
    const int n = numberOf(magnitude);
    return sign == QLatin1String("+") ? n : -n;
}

} // namespace

QStringList Scaler::jovarisQuery(const QString& cmd, bool openFirst, bool closeAfter, bool expectSilence)
{
    // One exchange with the unit, whose reply comes back split into words. openFirst and
    // closeAfter let a caller hold the link open over several queries: the first opens, the last
    // closes. After the call replyText and lastExchangeTimedOut still describe this exchange, and
    // the command handlers judge success from them, so they must be read before the next query.
    const Family family = selectedFamily();
    // Only these two families take part in the search for a lost rate. A Norrith keeps the rate it
    // has, whatever happens.
    const bool probedRate = family == Family::Jovaris || family == Family::Surrow;
    if (openFirst && probedRate && !jovarisRateInDoubt.isEmpty()) {
        // The unit went quiet at the saved rate last time (its rate may have been changed
        // behind our back): look for it, and keep the saved rate when nothing answers.
        const QString saved = jovarisRateInDoubt;
        // The doubt is cleared before the search, so one silence leads to one search. If the unit
        // stays quiet after it, the test below the exchange raises the doubt again for the next
        // open.
        jovarisRateInDoubt.clear();
        // An empty baudRateText is what makes openPort() look for the rate instead of using the
        // saved one.
        baudRateText.clear();
        if (!openPort(false))
            baudRateText = saved;
    }
    // Reset before sending, so that a timeout left from an earlier exchange is not taken for one
    // of this exchange.
    lastExchangeTimedOut = false;
    sendCommand(cmd, QString(), QString(), 500, openFirst, closeAfter);
    // Only total silence puts the rate in doubt. Some text before the timeout shows that the unit
    // was heard, and a caller that expects silence, such as the poll during a restart, must not
    // spoil a good rate. Without a known rate there is nothing to save.
    if (!expectSilence && probedRate && lastExchangeTimedOut && replyText.isEmpty() && !baudRateText.isEmpty())
        jovarisRateInDoubt = baudRateText;
    return readLine();
}

void Scaler::showJovarisConnectionError()
{
    // A Surrow in pass-through mode is as silent as an unplugged one, so its message has to name
    // both causes.
    const bool surrow = ui->productCombobox->currentText().contains(MODEL_SURROW);
    Dialogs::critical(ui->centralFrame, QStringLiteral("Connection Error"),
                      surrow ? QStringLiteral("Device is disconnected or RS232 mode is set to Pass-through.")
                             : QStringLiteral("Device is disconnected."));
}

// ---- Routing page -------------------------------------------------------------------------

void Scaler::refreshJOVARIS_routingPage()
{
    // Reads the routing page. The input found here also steers the other pages: EDID, setup and
    // VGA look at the checked routing button to decide what to ask and what to enable, so this
    // page has to be read before them.
    const Models m = modelsOf(ui->productCombobox->currentText());
    // Here Jovaris means neither of the other two, so a name that matches no model is also read
    // the Jovaris way.
    const bool jovaris = !m.norrith && !m.surrow;
    ui->updatePlxInstall_2->setEnabled(false);
    ui->updatePlxInstall_3->setEnabled(false);
    ui->firmwareFolder->setText(QString());
    // The tabs stay disabled while the burst runs, and each way out below passes through
    // setAvailable(). A new early return has to do the same.
    updating = true;
    ui->ConfiguratorTabs->setEnabled(false);
    setChecked({}, {ui->routingHDMI, ui->routingVGA});
    ui->ConfiguratorTabs->setTabText(2, m.surrow ? QStringLiteral("DVI/VGA") : QStringLiteral("VGA"));
    ui->label_123->setText(m.surrow ? QStringLiteral("DVI/VGA Picture Settings") : QStringLiteral("VGA Picture Settings"));

    const QList<QWidget*> inputWidgets {ui->hDCPLabel_62, ui->inputModeNormal, ui->inputModeYPbPr,
                                        ui->inputModeComposite, ui->inputModeDvi};
    const QList<QWidget*> audioWidgets {ui->hDCPLabel_67, ui->dviAudioEmbedded, ui->dviAudioExternal};
    bool vgaFound = false;
    bool dviFound = false;

    // This query opens the link and leaves it open, and the ones after it rely on that by passing
    // false for openFirst. A reply of the wrong shape is tolerated here, since the auto-switch
    // query further down is the one that decides.
    QStringList reply = jovarisQuery(QStringLiteral("S"), true, false);
    if (reply.size() == 2) {
        setEnabledWidgetsInLayout(ui->gridLayout_48, true);
        setChecked({}, {ui->routingHDMI, ui->routingVGA, ui->routingDisplayport, ui->routingDvi});
        // All the input-mode and audio widgets are hidden first and then shown for the input that
        // needs them, so nothing stays visible from the input selected before.
        for (QWidget* w : inputWidgets + audioWidgets)
            w->hide();
        const QString input = reply.at(1);
        if (input == QLatin1String("H")) {
            ui->routingHDMI->setChecked(true);
        } else if (input == QLatin1String("V")) {
            // Remembered for the Surrow part below, which has to name the input in its mode query.
            vgaFound = true;
            ui->routingVGA->setChecked(true);
            if (m.surrow) {
                // On VGA the DVI mode button and the audio choice are left out, because they
                // belong to the DVI input.
                for (QWidget* w : QList<QWidget*> {ui->hDCPLabel_62, ui->inputModeNormal, ui->inputModeYPbPr, ui->inputModeComposite})
                    w->show();
            }
        } else if (input == QLatin1String("DP")) {
            ui->routingDisplayport->setChecked(true);
        } else if (input == QLatin1String("D")) {
            dviFound = true;
            ui->routingDvi->setChecked(true);
            for (QWidget* w : inputWidgets + audioWidgets)
                w->show();
        }
    }

    reply = jovarisQuery(QStringLiteral("#GET_FIRMWARE_VERSION"), false, false);
    // An empty reply is one empty word: it must not blank the version shown.
    const int versionWords = jovaris ? 3 : 1;
    if (reply.size() == versionWords) {
        // Only the first line of the word counts. For example "1.2b\nrest" is shown as "1.2B".
        const QString version = reply.at(jovaris ? 1 : 0).section(QLatin1Char('\n'), 0, 0).trimmed().toUpper();
        if (!version.isEmpty()) {
            setPlainLabelText(ui->updateCurrentFirmware_2, version);
            ui->versionInfo->setPlainText(version);
        }
    }

    reply = jovarisQuery(QStringLiteral("#GET_AUTO_SWITCH"), false, false);
    // The key query of this page. Without a two-word answer the whole grid is disabled and none of
    // the later queries is sent, so the user does not wait for each of them to time out.
    if (reply.size() != 2) {
        setEnabledWidgetsInLayout(ui->gridLayout_48, false);
        setAvailable();
        showJovarisConnectionError();
        return;
    }
    // A value other than 0 or 1 leaves both buttons as they were.
    if (reply.at(1) == QLatin1String("0"))
        setChecked({ui->routingASDisable}, {ui->routingASEnable});
    else if (reply.at(1) == QLatin1String("1"))
        setChecked({ui->routingASEnable}, {ui->routingASDisable});

    if (m.surrow) {
        setChecked({}, {ui->inputModeNormal, ui->inputModeYPbPr, ui->inputModeComposite, ui->inputModeDvi});
        // The DVI mode can only be picked while DVI is the input. The other three modes serve both
        // inputs.
        ui->inputModeDvi->setEnabled(dviFound);
        if (dviFound || vgaFound) {
            // The mode is kept per input, so the query carries the letter of the input found
            // above. With HDMI or DisplayPort selected there is no mode to ask for.
            reply = jovarisQuery(dviFound ? QStringLiteral("#GET_INPUT_MODE D") : QStringLiteral("#GET_INPUT_MODE V"),
                                 false, false);
            if (reply.size() == 3) {
                // The order is the unit's own numbering from 0. A reply whose third word is "2"
                // checks inputModeComposite, so reordering this list would show the wrong mode.
                const QList<QPushButton*> modes {ui->inputModeNormal, ui->inputModeYPbPr, ui->inputModeComposite,
                                                 ui->inputModeDvi};
                // The word is compared as text, so "02" or an empty word gives -1 and checks
                // nothing.
                const int index = QStringList {"0", "1", "2", "3"}.indexOf(reply.at(2));
                if (index >= 0)
                    modes.at(index)->setChecked(true);
            }
        }
        if (dviFound) {
            reply = jovarisQuery(QStringLiteral("#GET_DVI_AUDIO"), false, false);
            if (reply.size() == 2 && reply.at(1) == QLatin1String("1"))
                setChecked({ui->dviAudioEmbedded}, {ui->dviAudioExternal});
            else if (reply.size() == 2 && reply.at(1) == QLatin1String("2"))
                setChecked({ui->dviAudioExternal}, {ui->dviAudioEmbedded});
        }
    }
    // Volume and mute are read on a Jovaris only.
    if (!jovaris) {
        setAvailable();
        return;
    }

    reply = jovarisQuery(QStringLiteral("#GET_VOL"), false, false);
    if (reply.size() == 2)
        setQuietly(ui->routingSlider, ui->routingVolume, numberOf(reply.at(1)));
    // Last query of the burst, and the one that closes the link. A query added after it would have
    // to take over the closing.
    reply = jovarisQuery(QStringLiteral("#GET_MUTE"), false, true);
    if (reply.size() == 2 && reply.at(1) == QLatin1String("0"))
        setChecked({ui->routingMDisable}, {ui->routingMEnable});
    else if (reply.size() == 2 && reply.at(1) == QLatin1String("1"))
        setChecked({ui->routingMEnable}, {ui->routingMDisable});
    ui->statusBar->clearMessage();
    setAvailable();
}

// ---- EDID page ----------------------------------------------------------------------------

void Scaler::refreshJOVARIS_edidPage()
{
    const Models m = modelsOf(ui->productCombobox->currentText());
    // Taken from the routing buttons and not asked from the unit, so it is only as fresh as the
    // last read or press on the routing page.
    const bool analog = ui->routingVGA->isChecked() || (m.surrow && ui->routingDvi->isChecked());
    // The lists are in the order of the unit's mode numbers, which start at 1. The read-back below
    // turns a number into a button text through that order.
    const QStringList modes = (m.norrith || m.surrow) ? NORRITH_EDID_MODE_CHOICES : JOVARIS_EDID_MODE_CHOICES;

    updating = true;
    ui->label_93->hide();
    ui->scalerEDIDFrame->setFixedHeight(100);
    // A Surrow on an analog input loses its mode buttons altogether. In the other cases the group
    // is rebuilt, even on an analog input, where the box around it is disabled further down.
    if (m.surrow && analog) {
        if (edidModeGroup) {
            edidModeGroup->clearButtons();
            // deleteLater() destroys the group once control is back in the event loop. The pointer
            // is cleared now, so the null tests elsewhere already see that there is no group.
            edidModeGroup->deleteLater();
            edidModeGroup = nullptr;
        }
    } else {
        replaceEdidModeGroup(modes, ui->scalerEDIDFrame);
        // Each rebuilt group is a new object and needs its own connection. The connection of the
        // old group ends with that group.
        connect(edidModeGroup, SIGNAL(sendCommand(QString, QString)), this, SLOT(handleNORRITHCommand(QString, QString)));
    }

    if (analog) {
        // Both pointers are dropped before the layout is emptied, because the loop deletes the
        // buttons behind them. showJovarisEdidMode() tests them for null before it touches the
        // lock controls.
        edidLockButton = nullptr;
        edidUnlockButton = nullptr;
        // takeAt() hands over the layout item, and the item does not own its widget, so both are
        // deleted. Taking index 0 until nothing is left avoids skipping items as the layout
        // shrinks.
        while (QLayoutItem* item = ui->lockedidLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        ui->previewDownloadFrame->setEnabled(false);
        ui->sorvaneBox->setEnabled(false);
        ui->scalerEDIDBox->setEnabled(false);
        ui->label_109->setText(m.surrow
                                   ? QStringLiteral("EDID management is not available when VGA or DVI input is selected.")
                                   : QStringLiteral("EDID management is not available when VGA input is selected."));
        return;
    }
    ui->previewDownloadFrame->setEnabled(true);
    ui->sorvaneBox->setEnabled(true);
    ui->scalerEDIDBox->setEnabled(true);
    ui->label_109->clear();
    // The lock buttons must exist from here on: the lock read-back below uses both pointers
    // without a null test.
    rebuildLockButtons(SLOT(handleJOVARIS_buttons()));

    ui->ConfiguratorTabs->setEnabled(false);
    ui->label_92->show();
    ui->refreshEDIDModes->show();

    const QList<QWidget*> unitWidgets {ui->updateDLComp_2, ui->updatePlxInstall_2, ui->updateBrowse_2,
                                       ui->updatePlxInstall_3, ui->downloadButton, ui->openEDIDFromDevice,
                                       ui->uploadBrowse, ui->uploadButton, ui->refreshEDIDModes};
    // The two Install buttons are disabled with the rest when the unit is silent, but a good
    // answer alone does not enable them, because they also depend on a package being there.
    const QList<QWidget*> installs {ui->updatePlxInstall_2, ui->updatePlxInstall_3};
    const QStringList reply = jovarisQuery(QStringLiteral("#GET_EDID_MODE"), true, true);
    // No usable answer: everything that needs the unit is disabled and the mode buttons are
    // removed, so the page cannot send a command to a unit that is not there.
    if (reply.size() != 2) {
        for (QWidget* w : unitWidgets)
            w->setEnabled(false);
        if (edidModeGroup)
            edidModeGroup->clearButtons();
        ui->copyButton->setEnabled(false);
        setLockButtonsEnabled(false);
        showJovarisConnectionError();
        setAvailable();
        return;
    }
    for (QWidget* w : unitWidgets) {
        if (!installs.contains(w))
            w->setEnabled(true);
    }
    // Each Install only for what stands: a package browsed for this product, its download.
    emit secondPageUnitRead();
    ui->copyButton->setEnabled(true);
    setLockButtonsEnabled(true);
    // A mode outside the model's list checks nothing.
    const int mode = numberOf(reply.at(1));
    // Mode numbers count from 1, so "2" checks modes.at(1). An unreadable word became 0 above and
    // fails the lower bound.
    if (edidModeGroup && mode >= 1 && mode <= modes.size())
        edidModeGroup->setCheckedByText(modes.at(mode - 1));

    // The custom mode is number 6 on Norrith and Surrow and number 4 on Jovaris. It is the one
    // mode that accepts an uploaded EDID and a lock.
    const QString custom = (m.norrith || m.surrow) ? QStringLiteral("6") : QStringLiteral("4");
    if (reply.at(1) == custom) {
        setLockButtonsEnabled(true);
        ui->uploadToDropdown->setEnabled(true);
        ui->uploadBrowse->setEnabled(true);
        ui->uploadFilename->clear();
        // The lock state is asked for in custom mode only. The mode query has closed the link by
        // now, so this one opens it again.
        const QStringList lock = jovarisQuery(QStringLiteral("#GET_EDID_LOCK"), true, true);
        if (lock.size() == 2 && lock.at(1) == QLatin1String("1"))
            edidLockButton->setChecked(true);
        else if (lock.size() == 2 && lock.at(1) == QLatin1String("0"))
            edidUnlockButton->setChecked(true);
    } else {
        // For any fixed mode the upload and lock controls are switched off again, since the loop
        // over unitWidgets enabled some of them a moment ago.
        ui->uploadToDropdown->setEnabled(false);
        ui->uploadBrowse->setEnabled(false);
        ui->uploadButton->setEnabled(false);
        setLockButtonsEnabled(false);
        ui->uploadFilename->clear();
    }

    finishEdidPageRefresh({QStringLiteral("Custom - User")}, SLOT(handleJOVARIS_buttons()));
}

// ---- Setup page ---------------------------------------------------------------------------

void Scaler::refreshJOVARIS_setupPage()
{
    const Models m = modelsOf(ui->productCombobox->currentText());
    // Picture settings apply to an analog input only. This flag decides which widgets are enabled
    // and whether anything beyond HDCP is asked.
    const bool analog = ui->routingVGA->isChecked() || (m.surrow && ui->routingDvi->isChecked());
    const QList<QPushButton*> resolutions {ui->setupres1, ui->setupres2, ui->setupres3, ui->setupres4, ui->setupres5,
                                           ui->setupres6, ui->setupres7, ui->setupres8, ui->setupres9};
    const QList<QPushButton*> pictureModes {ui->setupDynamic, ui->setupStandard, ui->setupVivid, ui->setupUser};

    updating = true;
    ui->ConfiguratorTabs->setEnabled(false);
    setChecked({}, {ui->setupActive, ui->setupOn});
    // Old choices are cleared before asking, so a failed or unknown reply does not leave the
    // previous setting looking current.
    for (QPushButton* b : resolutions + pictureModes)
        b->setChecked(false);

    // The key query of this page. It is valid for every input, which is why it comes before the
    // analog test.
    QStringList reply = jovarisQuery(QStringLiteral("#GET_INPUT_HDCP"), true, true);
    if (reply.size() != 2) {
        setEnabledWidgetsInLayout(ui->gridLayout_49, false);
        setAvailable();
        showJovarisConnectionError();
        return;
    }
    setEnabledWidgetsInLayout(ui->gridLayout_49, true);
    if (reply.at(1) == QLatin1String("1"))
        ui->setupActive->setChecked(true);
    else if (reply.at(1) == QLatin1String("2"))
        ui->setupOn->setChecked(true);

    const QList<QWidget*> levels {ui->setupContrastSlider, ui->setupContrastValue, ui->setupBrightnessSlider,
                                  ui->setupBrightnessValue, ui->setupSaturationSlider, ui->setupSaturationValue,
                                  ui->setupSharpnessSlider, ui->setupSharpnessValue};
    for (QPushButton* b : pictureModes + resolutions)
        b->setEnabled(analog);
    for (QWidget* w : levels)
        w->setEnabled(analog);
    // With a digital input the scaling and picture widgets were just disabled, so their values are
    // not read.
    if (!analog) {
        setAvailable();
        return;
    }

    reply = jovarisQuery(QStringLiteral("#GET_OUTPUT_RES"), true, true);
    if (reply.size() == 2) {
        const int n = numberOf(reply.at(1));
        // The round trip through a number accepts only the plain form: "3" checks
        // resolutions.at(2), while "03" turns into "3", differs from the reply and checks nothing.
        // An unreadable word becomes 0 and is refused as well.
        if (QString::number(n) == reply.at(1) && n >= 1 && n <= resolutions.size())
            resolutions.at(n - 1)->setChecked(true);
    }
    // A Jovaris has no picture mode or level queries, so its page ends with the resolution.
    if (m.jovaris && !m.surrow) {
        setAvailable();
        return;
    }

    // From here the link stays open for five queries, and the sharpness row of the table below
    // closes it.
    reply = jovarisQuery(QStringLiteral("#GET_PICTURE_MODE"), true, false);
    if (reply.size() == 2) {
        const int index = QStringList {"1", "2", "3", "4"}.indexOf(reply.at(1));
        if (index >= 0)
            pictureModes.at(index)->setChecked(true);
        // The levels can only be edited in the User mode, reply "4". When the reply has the wrong
        // shape they keep the state given by the analog test above.
        for (QWidget* w : levels)
            w->setEnabled(ui->setupUser->isChecked());
    }
    const struct {
        const char* query;
        QSlider* slider;
        QSpinBox* box;
        // True in the last row only. A row added to the table has to go before it, or the link
        // would be closed while queries are still to come.
        bool close;
    } levelQueries[] = {
        {"#GET_CONTRAST", ui->setupContrastSlider, ui->setupContrastValue, false},
        {"#GET_BRIGHTNESS", ui->setupBrightnessSlider, ui->setupBrightnessValue, false},
        {"#GET_SATURATION", ui->setupSaturationSlider, ui->setupSaturationValue, false},
        {"#GET_SHARPNESS", ui->setupSharpnessSlider, ui->setupSharpnessValue, true},
    };
    for (const auto& q : levelQueries) {
        // A failed level query is skipped and the loop goes on, so one missing answer does not
        // cost the others, and the closing query is still sent.
        reply = jovarisQuery(QString::fromLatin1(q.query), false, q.close);
        if (reply.size() == 2)
            setQuietly(q.slider, q.box, numberOf(reply.at(1)));
    }
    setAvailable();
}

// ---- System page --------------------------------------------------------------------------

void Scaler::refreshJOVARIS_systemPage()
{
    const Models m = modelsOf(ui->productCombobox->currentText());
    // Position in this list is the unit's rate number from 0. The command handler uses the same
    // order, with baudRates giving the matching speeds.
    const QList<QPushButton*> rates {ui->systemBR1, ui->systemBR2, ui->systemBR3, ui->systemBR4,
                                     ui->systemBR5, ui->systemBR6, ui->systemBR7};
    updating = true;
    ui->ConfiguratorTabs->setEnabled(false);
    for (QPushButton* b : rates)
        b->setChecked(false);

    // A Surrow in pass-through answers nothing: only the mode pair stays usable.
    auto passThroughOnly = [this] {
        // The whole grid is disabled first and the two mode buttons are enabled again after it.
        // The other order would lock the user out of the only way back from pass-through.
        setEnabledWidgetsInLayout(ui->gridLayout_52, false);
        ui->systemPT->setEnabled(true);
        ui->systemCFR->setEnabled(true);
        setChecked({ui->systemPT}, {ui->systemCFR});
    };

    QStringList reply = jovarisQuery(QStringLiteral("#GET_RS232_MODE"), true, true);
    if (reply.size() != 2) {
        setEnabledWidgetsInLayout(ui->gridLayout_52, false);
        // Silence from a Surrow is read as pass-through, so the mode pair remains usable even
        // though the error box is shown.
        if (m.surrow)
            passThroughOnly();
        showJovarisConnectionError();
        setAvailable();
        return;
    }
    setEnabledWidgetsInLayout(ui->gridLayout_52, true);
    // Mode 1 is pass-through and mode 2 is control. A Surrow that reports 1 is asked nothing
    // further, while the other models go on to the remaining queries.
    if (reply.at(1) == QLatin1String("1")) {
        if (m.surrow) {
            passThroughOnly();
            setAvailable();
            return;
        }
        setChecked({ui->systemPT}, {ui->systemCFR});
    } else if (reply.at(1) == QLatin1String("2")) {
        setChecked({ui->systemCFR}, {ui->systemPT});
    }

    if (m.surrow) {
        ui->systemCFR->setText(QStringLiteral("Control the Sender"));
        // The label and the buttons are of different classes, so each is cast to QWidget* to give
        // the list one element type.
        for (QWidget* w : {static_cast<QWidget*>(ui->hDCPLabel_68), static_cast<QWidget*>(ui->irmodePass),
                           static_cast<QWidget*>(ui->irmodeControl)})
            w->show();
        ui->irmodePass->setEnabled(true);
        ui->irmodeControl->setEnabled(true);
        reply = jovarisQuery(QStringLiteral("#GET_IR_MODE"), true, true);
        if (reply.size() == 2 && reply.at(1) == QLatin1String("1"))
            setChecked({ui->irmodePass}, {ui->irmodeControl});
        else if (reply.size() == 2 && reply.at(1) == QLatin1String("2"))
            setChecked({ui->irmodeControl}, {ui->irmodePass});
    } else {
        ui->systemCFR->setText(QStringLiteral("Control from Receiver"));
        for (QWidget* w : {static_cast<QWidget*>(ui->hDCPLabel_68), static_cast<QWidget*>(ui->irmodePass),
                           static_cast<QWidget*>(ui->irmodeControl)})
            w->hide();
    }
    // A Norrith is not asked for its rate, and the rate buttons stay unchecked.
    if (m.norrith && !m.surrow) {
        setAvailable();
        return;
    }

    reply = jovarisQuery(QStringLiteral("#GET_RS232_BAUD"), true, true);
    if (reply.size() == 2) {
        // A reply of "4" checks rates.at(4), the fifth button. Other words check nothing.
        const int index = QStringList {"0", "1", "2", "3", "4", "5", "6"}.indexOf(reply.at(1));
        if (index >= 0)
            rates.at(index)->setChecked(true);
    }
    setAvailable();
}

// ---- VGA page -----------------------------------------------------------------------------

void Scaler::refreshJOVARIS_vgaPage()
{
    const Models m = modelsOf(ui->productCombobox->currentText());
    const bool vga = ui->routingVGA->isChecked();
    const bool dvi = ui->routingDvi->isChecked();
    const bool jovaris = m.jovaris && !m.surrow;

    // Nothing here applies to a digital input. This return comes before updating is set and before
    // any query, so it needs no setAvailable().
    if (!(vga || (m.surrow && dvi))) {
        setEnabledWidgetsInLayout(ui->gridLayout_51, false);
        return;
    }
    const QList<QWidget*> balance {ui->vgaCBRSlider, ui->vgaCBR, ui->vgaCBGSlider, ui->vgaCBG, ui->vgaCBBSlider, ui->vgaCBB};
    const QList<QPushButton*> temps {ui->vgaWarm, ui->vgaMedium, ui->vgaCool, ui->vgaUser};
    const QList<QPushButton*> aspects {ui->vgaAspect1, ui->vgaAspect2, ui->vgaAspect3};
    // A Surrow on DVI can use only the colour and aspect widgets. The sync, phase, position and
    // stretch widgets stay disabled, and the matching queries are skipped below.
    if (!vga) {
        setEnabledWidgetsInLayout(ui->gridLayout_51, false);
        for (QWidget* w : balance)
            w->setEnabled(true);
        for (QPushButton* b : temps + aspects)
            b->setEnabled(true);
    } else {
        setEnabledWidgetsInLayout(ui->gridLayout_51, true);
    }
    updating = true;
    ui->ConfiguratorTabs->setEnabled(false);

    auto keyQueryFailed = [this] {
        // Two queries on this page can fail it: auto sync, asked on VGA only, and colour balance,
        // which is the first query on DVI. Both leave through here.
        setEnabledWidgetsInLayout(ui->gridLayout_51, false);
        showJovarisConnectionError();
        setAvailable();
    };
    QStringList reply;
    if (vga) {
        reply = jovarisQuery(QStringLiteral("#GET_AUTO_SYNC"), true, true);
        if (reply.size() != 2) {
            keyQueryFailed();
            return;
        }
        if (reply.at(1) == QLatin1String("1"))
            setChecked({ui->vgaEnable}, {ui->vgaDisable});
        else if (reply.at(1) == QLatin1String("0"))
            setChecked({ui->vgaDisable}, {ui->vgaEnable});
        reply = jovarisQuery(QStringLiteral("#GET_PHASE"), true, true);
        if (reply.size() == 2)
            setQuietly(ui->vgaPSlider, ui->vgaPhase, numberOf(reply.at(1)));
        reply = jovarisQuery(QStringLiteral("#GET_CLOCK"), true, true);
        if (reply.size() == 2)
            setQuietly(ui->vgaCSlider, ui->vgaClock, numberOf(reply.at(1)));
    }
    // The page of a Jovaris ends with sync, phase and clock.
    if (jovaris) {
        setAvailable();
        return;
    }

    reply = jovarisQuery(QStringLiteral("#GET_COLOR_BALANCE 0"), true, true);
    // One query returns all three channels, so four words are needed: the values for red, green
    // and blue are words 1 to 3.
    if (reply.size() != 4) {
        keyQueryFailed();
        return;
    }
    setQuietly(ui->vgaCBRSlider, ui->vgaCBR, numberOf(reply.at(1)));
    setQuietly(ui->vgaCBGSlider, ui->vgaCBG, numberOf(reply.at(2)));
    setQuietly(ui->vgaCBBSlider, ui->vgaCBB, numberOf(reply.at(3)));

    reply = jovarisQuery(QStringLiteral("#GET_COLOR_TEMP"), true, true);
    if (reply.size() == 2) {
        for (QPushButton* b : temps)
            b->setChecked(false);
        const int index = QStringList {"1", "2", "3", "4"}.indexOf(reply.at(1));
        if (index >= 0)
            temps.at(index)->setChecked(true);
        // The balance can be edited only with the User temperature, reply "4". This overrides the
        // enabling done at the top of the page.
        for (QWidget* w : balance)
            w->setEnabled(ui->vgaUser->isChecked());
    }
    reply = jovarisQuery(QStringLiteral("#GET_ASPECT"), true, true);
    if (reply.size() == 2) {
        for (QPushButton* b : aspects)
            b->setChecked(false);
        const int index = QStringList {"1", "2", "3"}.indexOf(reply.at(1));
        if (index >= 0)
            aspects.at(index)->setChecked(true);
    }
    if (!vga) {
        setAvailable();
        return;
    }

    reply = jovarisQuery(QStringLiteral("#GET_POLARITY 0"), true, true);
    // The two signs are words 2 and 4 of five. Any word other than "+" is shown as minus.
    if (reply.size() == 5) {
        setChecked({}, {ui->vgaHorizontalPlus, ui->vgaHorizontalMinus, ui->vgaVerticalPlus, ui->vgaVerticalMinus});
        (reply.at(2) == QLatin1String("+") ? ui->vgaHorizontalPlus : ui->vgaHorizontalMinus)->setChecked(true);
        (reply.at(4) == QLatin1String("+") ? ui->vgaVerticalPlus : ui->vgaVerticalMinus)->setChecked(true);
    }
    reply = jovarisQuery(QStringLiteral("#GET_IMAGE_ADJ 0"), true, true);
    if (reply.size() == 4) {
        setQuietly(nullptr, ui->vgaAdjustDown, numberOf(reply.at(1)));
        setQuietly(nullptr, ui->vgaAdjustLeft, numberOf(reply.at(2)));
        setQuietly(nullptr, ui->vgaAdjustRight, numberOf(reply.at(3)));
    }
    reply = jovarisQuery(QStringLiteral("#GET_IMAGE_STRETCH 0"), true, true);
    // The horizontal sign and amount are words 2 and 3, the vertical pair words 5 and 6. With "-"
    // and "8" in the first pair the box shows -8.
    if (reply.size() == 7) {
        setQuietly(nullptr, ui->vgaStretchH, signedValue(reply.at(2), reply.at(3)));
        setQuietly(nullptr, ui->vgaStretchV, signedValue(reply.at(5), reply.at(6)));
    }
    // Position and stretch are manual settings, usable only while automatic sync is off. The state
    // comes from the first query of this page, so this must stay after it.
    const bool manual = ui->vgaDisable->isChecked();
    for (QWidget* w : {ui->vgaAdjustDown, ui->vgaAdjustLeft, ui->vgaAdjustRight, ui->vgaStretchV, ui->vgaStretchH})
        w->setEnabled(manual);
    setAvailable();
}
