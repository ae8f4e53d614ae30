// Scaler controller: the page wiring made at construction. The button grids and slider editors
// carry their command word; every page widget the controller serves is connected to its slot.
#include "scaler.h"

#include "constants.h"
#include "mybuttongroup.h"
#include "myrangeeditor.h"
#include "timingpreset.h"
#include "ui_mainui.h"

#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>

namespace {
// One string serves the three output resolution groups, so a choice carries the same command word
// whichever group is in use.
const QString outputResCommand = QStringLiteral("#SET_OUTPUT_RES");
}

// Meant to run once per controller. A second run would create another set of groups and editors,
// add six more preset tabs, and connect the page buttons again, so that one click would call its
// slot twice.
void Scaler::wirePages()
{
    // Output resolution: one grid per generic scaler; the selection builds the one in use.
    outputResHdmiGroup = new MyButtonGroup(OUTPUT_RES_CHOICES, ui->outputResolutionFrame, outputResCommand, this);
    // These three groups share one frame, so no buttons are created for them here and their
    // sendCommand is not connected here either. The groups made through grid() below get both at
    // once.
    outputResDviGroup = new MyButtonGroup(OUTPUT_RES_CHOICES_2, ui->outputResolutionFrame, outputResCommand, this);
    outputResSdiGroup = new MyButtonGroup(SDI_OUTPUT_RES_CHOICES, ui->outputResolutionFrame, outputResCommand, this);

    // The connections are made by signature text, which Qt checks at run time. A misspelt signal
    // or slot still compiles; connect then only prints a warning and the buttons do nothing.
    auto grid = [this](const QStringList& choices, QWidget* frame, const char* command) {
        auto* group = new MyButtonGroup(choices, frame, QString::fromLatin1(command), this);
        group->createButtons();
        connect(group, SIGNAL(sendCommand(QString, QString)), this, SLOT(handleCommand(QString, QString)));
        return group;
    };
    colorSpaceGroup = grid(OUTPUT_COLOR_CHOICES, ui->colorSpaceFrame, "#SET_OUTPUT_COLOR");
    outputModeGroup = grid(OUTPUT_MODE_CHOICES, ui->outputModeFrame, "#SET_OUTPUT_MODE");
    outputLockGroup = grid(OUTPUT_LOCK_CHOICES, ui->outputLockFrame, "#SET_OUTPUT_LOCK");
    outputLockGroup->setToolTips({QStringLiteral("The SDI output will not be synchronized to input video source."),
                                  QStringLiteral("The SDI output will use the HDMI input as a reference clock")});
    colorRangeGroup = grid(COLOR_RANGE_CHOICES, ui->colorRangeFrame, "#SET_COLOR_RANGE");
    colorTempGroup = grid(COLOR_TEMP_CHOICES, ui->colorTempFrame, "#SET_COLOR_TEMP");
    edgeEnhanceGroup = grid(EDGE_ENHANCE_CHOICES, ui->edgeEnhanceFrame, "#SET_EDGE_ENHANCE");
    aspectRatioGroup = grid(ASPECT_RATIO_CHOICES, ui->aspectRatioFrame, "#SET_ASPECT_RATIO");
    // toggled also fires when code changes the checked state, not just on a user's click. Filling
    // the page from a reply therefore reaches these slots too, unless the widget's signals are
    // blocked meanwhile.
    connect(ui->phaseAuto, SIGNAL(toggled(bool)), this, SLOT(phaseAutoClicked(bool)));
    connect(ui->horizontalMirror, SIGNAL(toggled(bool)), this, SLOT(horizontalMirrorClicked(bool)));
    connect(ui->verticalMirror, SIGNAL(toggled(bool)), this, SLOT(verticalMirrorClicked(bool)));
    testPatternGroup = grid(TEST_PATTERN_CHOICES, ui->testPatternFrame, "#SET_TEST_PATTERNS");

    // Slider editors; their text fields only take the unit's range (a digit that would leave it
    // is refused as it is typed).
    for (QLineEdit* edit : {ui->contrastText, ui->brightnessText, ui->saturationText, ui->hueText, ui->sharpnessText,
                            ui->redText, ui->greenText, ui->blueText})
        edit->setValidator(new RangeValidator(0, 100, edit));
    // These four fields stay out of the loop because their ranges differ from its 0 to 100: three
    // are signed, and the phase starts at 1, so 0 is outside its range.
    ui->scanText->setValidator(new RangeValidator(-50, 50, ui->scanText));
    ui->horizontalShiftText->setValidator(new RangeValidator(-100, 100, ui->horizontalShiftText));
    ui->verticalShiftText->setValidator(new RangeValidator(-100, 100, ui->verticalShiftText));
    ui->phaseText->setValidator(new RangeValidator(1, 64, ui->phaseText));
    auto editor = [this](QSlider* slider, QLineEdit* edit, const char* command) {
        auto* e = new MyRangeEditor(slider, edit, QString::fromLatin1(command), this);
        connect(e, SIGNAL(sendCommand(QString, QString)), this, SLOT(handleCommand(QString, QString)));
        return e;
    };
    contrastEditor = editor(ui->contrastSlider, ui->contrastText, "#SET_CONTRAST");
    brightnessEditor = editor(ui->brightnessSlider, ui->brightnessText, "#SET_BRIGHTNESS");
    saturationEditor = editor(ui->saturationSlider, ui->saturationText, "#SET_SATURATION");
    hueEditor = editor(ui->hueSlider, ui->hueText, "#SET_HUE");
    sharpnessEditor = editor(ui->sharpnessSlider, ui->sharpnessText, "#SET_SHARPNESS");
    // The three colour editors share a command word and differ in the number after it: 0 for red,
    // 1 for green, 2 for blue. The channel is thus part of the command string given to the editor,
    // not of the value.
    redEditor = editor(ui->redSlider, ui->redText, "#SET_COLOR_BALANCE 0");
    greenEditor = editor(ui->greenSlider, ui->greenText, "#SET_COLOR_BALANCE 1");
    blueEditor = editor(ui->blueSlider, ui->blueText, "#SET_COLOR_BALANCE 2");
    scanEditor = editor(ui->scanSlider, ui->scanText, "#SET_UO_SCAN");
    horizontalShiftEditor = editor(ui->horizontalShiftSlider, ui->horizontalShiftText, "#SET_HORIZONTAL_SHIFT");
    verticalShiftEditor = editor(ui->verticalShiftSlider, ui->verticalShiftText, "#SET_VERTICAL_SHIFT");
    phaseEditor = editor(ui->phaseSlider, ui->phaseText, "#SET_PHASE");

    connect(ui->ConfiguratorTabs, SIGNAL(currentChanged(int)), this, SLOT(scalerTabChanged(int)));
    // This connection exists before any preset tab does. Adding the first tab to an empty tab
    // widget moves its current index from -1 to 0 and would call presetTabChanged(0), which is why
    // the signals are blocked around the loop.
    connect(ui->timingPresets, SIGNAL(currentChanged(int)), this, SLOT(presetTabChanged(int)));
    inputSelectGroup = grid(INPUT_SELECT_CHOICES, ui->inputselectframe, "#SET_INPUT_SELECT");

    // The preset tabs are added with the tab widget's signals blocked: building them reads nothing.
    ui->timingPresets->blockSignals(true);
    // Indexes count from 0 and labels from 1: i = 0 gives "Preset 1" and i = 5 gives "Preset 6".
    // Presets are appended and tabs added in the same order, so the two sequences match.
    for (int i = 0; i < 6; ++i) {
        // The loop takes page(), not value(): value() would build the editor at once, and six of
        // them would slow start-up.
        auto* preset = new TimingPreset(ui, i);
        presets.append(preset);
        // The page is empty until the preset builds its editor in it.
        ui->timingPresets->addTab(preset->page(), QStringLiteral("Preset %1").arg(i + 1));
        // Blocking the tab widget does not affect the preset's own signals. Each preset puts its
        // index in the parameter after the value, so all six can share this slot.
        connect(preset, SIGNAL(sendCommand(QString, QString)), this, SLOT(handleCommand(QString, QString)));
    }
    // The selected preset tab's white face is a rule of the application style sheet: a sheet of
    // its own here would restyle the whole preset subtree a second time at start-up.
    ui->timingPresets->blockSignals(false);

    connect(ui->osdTimeoutButton, SIGNAL(toggled(bool)), this, SLOT(osdTimeoutToggled(bool)));
    // editingFinished comes on Enter or loss of focus, so typing 15 does not first report 1. It
    // carries no value, so the slot has to read the box itself.
    connect(ui->osdTimeoutSpinBox, SIGNAL(editingFinished()), this, SLOT(osdTimeoutChanged()));
    connect(ui->displayNotify, SIGNAL(toggled(bool)), this, SLOT(displayNotifyToggled(bool)));
    connect(ui->scalerFactoryReset, SIGNAL(clicked()), this, SLOT(factoryReset()));
    connect(ui->scalerReboot, SIGNAL(clicked()), this, SLOT(reboot()));
    connect(ui->refreshOutput, SIGNAL(clicked()), this, SLOT(refreshOutputData()));
    connect(ui->refreshPicture, SIGNAL(clicked()), this, SLOT(refreshPictureData()));
    connect(ui->refreshAdjust, SIGNAL(clicked()), this, SLOT(refreshAdjustData()));
    connect(ui->refreshSystem, SIGNAL(clicked()), this, SLOT(refreshSystemData()));
    connect(ui->refreshTestPatterns, SIGNAL(clicked()), this, SLOT(refreshTestPatternData()));
    connect(ui->refreshTimings, SIGNAL(clicked()), this, SLOT(refreshTimingData()));
    wireJovarisPages();
}

// Every widget of the Jovaris and Norrith pages goes to handleJOVARIS_buttons(), which tells them
// apart by the sender.
void Scaler::wireJovarisPages()
{
    // The slot takes no argument, so the int of valueChanged and sliderMoved is dropped and the
    // handler has to read the value from the widget.
    const char* const jovarisSlot = SLOT(handleJOVARIS_buttons());
    // QWidget has no clicked signal; the connection works because Qt looks it up in the actual
    // object's class at run time. A listed widget without one compiles but stays unconnected.
    auto clicks = [&](std::initializer_list<QWidget*> buttons) {
        for (QWidget* b : buttons)
            connect(b, SIGNAL(clicked()), this, jovarisSlot);
    };
    // The signature must be valueChanged(int) exactly. A QDoubleSpinBox, whose signal carries a
    // double, would not be connected.
    auto values = [&](std::initializer_list<QWidget*> boxes) {
        for (QWidget* b : boxes)
            connect(b, SIGNAL(valueChanged(int)), this, jovarisSlot);
    };
    // sliderMoved comes only while the user drags; valueChanged comes on any change, including one
    // made by code. With tracking on, Qt's default, dragging from 10 to 11 emits both, so the
    // handler runs twice for that step. A null box connects the slider alone.
    auto sliderPair = [&](QSlider* slider, QWidget* box) {
        connect(slider, SIGNAL(sliderMoved(int)), this, jovarisSlot);
        connect(slider, SIGNAL(valueChanged(int)), this, jovarisSlot);
        if (box)
            values({box});
    };

    // The order within a list has no effect, but a button listed twice would call the handler
    // twice per click.
    clicks({ui->routingASDisable, ui->routingASEnable, ui->routingHDMI, ui->routingMDisable, ui->routingMEnable,
            ui->routingVGA});
    sliderPair(ui->routingSlider, ui->routingVolume);
    clicks({ui->setupres1, ui->setupres2, ui->setupres3, ui->setupres4, ui->setupres5, ui->setupres6, ui->setupres7,
            ui->setupres8, ui->setupres9, ui->setupActive, ui->setupOn, ui->setupDynamic, ui->setupStandard,
            ui->setupVivid, ui->setupUser});
    sliderPair(ui->setupContrastSlider, ui->setupContrastValue);
    sliderPair(ui->setupBrightnessSlider, ui->setupBrightnessValue);
    sliderPair(ui->setupSaturationSlider, ui->setupSaturationValue);
    sliderPair(ui->setupSharpnessSlider, ui->setupSharpnessValue);
    clicks({ui->systemFR, ui->systemReboot, ui->vgaEnable, ui->vgaDisable, ui->vgaAutosync, ui->vgaWarm, ui->vgaMedium,
            ui->vgaCool, ui->vgaUser, ui->vgaAspect1, ui->vgaAspect2, ui->vgaAspect3, ui->vgaHorizontalPlus,
            ui->vgaHorizontalMinus, ui->vgaVerticalPlus, ui->vgaVerticalMinus});
    // These boxes have no slider beside them, so they are connected alone.
    values({ui->vgaAdjustDown, ui->vgaAdjustLeft, ui->vgaAdjustRight, ui->vgaStretchH, ui->vgaStretchV});
    sliderPair(ui->vgaPSlider, ui->vgaPhase);
    sliderPair(ui->vgaCSlider, ui->vgaClock);
    sliderPair(ui->vgaCBRSlider, ui->vgaCBR);
    sliderPair(ui->vgaCBGSlider, ui->vgaCBG);
    sliderPair(ui->vgaCBBSlider, ui->vgaCBB);
    clicks({ui->systemPT, ui->systemCFR, ui->systemBR1, ui->systemBR2, ui->systemBR3, ui->systemBR4, ui->systemBR5,
            ui->systemBR6, ui->systemBR7, ui->routingDisplayport, ui->routingDvi, ui->inputModeNormal,
            ui->inputModeYPbPr, ui->inputModeComposite, ui->inputModeDvi, ui->dviAudioEmbedded,
            ui->dviAudioExternal, ui->irmodePass, ui->irmodeControl});
}
