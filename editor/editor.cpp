/*
 * Builds and runs the plug-in's window: a header, a preset navigator with a pop-up menu, level
 * read-outs, the spectrum display, eight rotary knobs, two AUTO toggles and three radio buttons
 * for the sidechain stereo mode, with a status line at the bottom. Attachments keep every control
 * in step with the processor's parameters, while the preset manager reports changes through
 * presetChanged, and navigation reads its indices under its stateLock. A timer polls the
 * processor's atomic meters each tick, holds and lowers the gain-reduction peak, greys out knobs
 * whose AUTO toggle is on and picks a status message. Menu and save-dialog callbacks hold
 * SafePointers, and the destructor unregisters, stops the timer and closes its own menu before
 * clearing the look and feel.
 */
#include "editor/editor.h"

#include "core/parameters.h"
#include "editor/font_compat.h"
#include "editor/palette.h"
#include "presets/factory_presets.h"

#include <cmath>

namespace
{
// Fixed notation, one digit after the point, locale independent; a negative
// value that rounds to zero keeps its sign (-0.0), as a stream would print it.
juce::String oneDecimal (float value)
{
    return juce::String (static_cast<double> (value), 1, false);
}

// 20 log10 of a positive level, raised to floorDb. A level that is not a
// finite number shows the floor as well, so no read-out says "nan" or "inf".
float decibelsAtLeast (float floorDb, float linear)
{
    // Zero gives -inf and a negative level gives NaN; neither passes isfinite, so both show the
    // floor. Example: 0.5 gives about -6.02 and is kept; 1e-7 gives -140 and is raised to -120.
    const float db = 20.0f * std::log10 (linear);
    return std::isfinite (db) && db > floorDb ? db : floorDb;
}

// Shared by the three mode buttons, so turning one on turns the other two off.
constexpr int modeRadioGroup = 1001;

// Indexed by a factory preset's category, 0 to 5. Category 0 has no name because its presets sit
// at the top level of the menu rather than in a sub-menu.
const char* const categoryNames[] = { "", "Kick to Bass", "Vocal to Bed", "Drums to Synth", "Bus / Glue", "Creative" };
} // namespace

juce::String formatLevelText (float linearRms)
{
    // Zero and negative levels return before the logarithm, in a shorter form without "FS RMS".
    if (linearRms <= 0.0f)
        return "-inf dB";

    // Example: an RMS of 0.1 reads "-20.0 dBFS RMS"; anything under 1e-6 reads -120.0.
    return oneDecimal (decibelsAtLeast (-120.0f, linearRms)) + " dBFS RMS";
}

VelmoraQuorVaneEditor::VelmoraQuorVaneEditor (VelmoraQuorVaneProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      spectrumDisplay (p)
{
    // The member lookAndFeel is used by this editor and its children until the destructor sets it
    // back to null.
    setLookAndFeel (&lookAndFeel);
    setSize (width, height);

    addAndMakeVisible (headerBrand);

    versionLabel.setText ("v0.9.0.0", juce::dontSendNotification);
    versionLabel.setFont (VQN::makeDefaultFont (11.0f, false));
    versionLabel.setJustificationType (juce::Justification::centredRight);
    versionLabel.setColour (juce::Label::textColourId, VQN::Palette::textDim);
    addAndMakeVisible (versionLabel);

    // Callbacks that outlive a click (a menu, a dialog) hold a SafePointer, so
    // closing the editor meanwhile is harmless.
    juce::Component::SafePointer<VelmoraQuorVaneEditor> safeThis (this);

    // With no current preset, previous mirrors next and starts from the other
    // end of the combined list.
    selectPreviousPreset = [this]
    {
        int target;
        {
            const juce::ScopedLock sl (audioProcessor.presetManager.stateLock);
            const int position = currentPresetPosition();
            const int total = presetListSize();
            // Adding total before the modulo keeps the operand non-negative, since % of a negative
            // number stays negative in C++. With 10 presets: position 4 gives 3, position 0 wraps
            // to 9, and no preset (-1) also gives 9.
            target = position < 0 ? total - 1 : (position + total - 1) % total;
        }
        // Only the target index is worked out under the lock; the load itself runs after the lock
        // is released.
        loadPresetAt (target);
    };

    selectNextPreset = [this]
    {
        int target;
        {
            const juce::ScopedLock sl (audioProcessor.presetManager.stateLock);
            // No preset (-1) becomes 0, the first factory preset; the last position wraps round to
            // 0 as well.
            target = (currentPresetPosition() + 1) % presetListSize();
        }
        loadPresetAt (target);
    };

    handlePresetMenuResult = [safeThis] (int result)
    {
        if (safeThis == nullptr)
            return;

        auto& pm = safeThis->audioProcessor.presetManager;

        // Menu IDs carry the list index: factory items run from factoryItemBase up to
        // userItemBase, and user items take the next maxUserItems IDs. buildPresetMenu assigns IDs
        // in the same way.
        if (result >= factoryItemBase && result < userItemBase)
            pm.loadFactoryPreset (result - factoryItemBase);
        else if (result >= userItemBase && result < userItemBase + maxUserItems)
            pm.loadUserPreset (result - userItemBase);
        else if (result == saveCommand)
            safeThis->openSaveDialog();
        else if (result == refreshCommand)
            pm.refreshUserPresets();
        else if (result == resetCommand)
        {
            // Resets to the first factory preset of category 0, the top-level group, or to index 0
            // if there is none.
            int defaultIndex = 0;
            for (int i = 0; i < numFactoryPresets; ++i)
            {
                if (factoryPresets[i].category == 0)
                {
                    defaultIndex = i;
                    break;
                }
            }
            pm.loadFactoryPreset (defaultIndex);
        }
        else if (result == openFolderCommand)
            PresetManager::getUserPresetFolder().revealToUser();
    };

    showPresetMenu = [this]
    {
        // One menu per editor, so the destructor knows which one to close.
        dismissPresetMenu();

        // buildPresetMenu takes the preset lock and refreshes the user list, so the menu shows the
        // folder as it is now.
        auto menu = buildPresetMenu();
        auto& modal = *juce::ModalComponentManager::getInstance();
        // Comparing the modal count before and after showing tells whether a menu window actually
        // opened; if none did, presetMenuWindow stays null from dismissPresetMenu.
        const int modalBefore = modal.getNumModalComponents();
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetNavigator), handlePresetMenuResult);

        // The menu's window has just become the newest modal component.
        if (modal.getNumModalComponents() > modalBefore)
            presetMenuWindow = juce::Component::getCurrentlyModalComponent();
    };

    // The navigator gets copies of the same functions, so its buttons and these members behave the
    // same way.
    presetNavigator.onPrev = selectPreviousPreset;
    presetNavigator.onNext = selectNextPreset;
    presetNavigator.onMenu = showPresetMenu;
    addAndMakeVisible (presetNavigator);

    for (auto* label : { &mainInLabel, &sidechainLabel })
    {
        label->setFont (VQN::makeDefaultFont (13.0f, false));
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*label);
    }

    statusLabel.setFont (VQN::makeDefaultFont (12.0f, false));
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, VQN::Palette::textDim);
    addAndMakeVisible (statusLabel);

    addAndMakeVisible (grReadout);
    addAndMakeVisible (spectrumDisplay);

    setupKnob (sensitivitySlider, sensitivityLabel, "SENSITIVITY");
    setupKnob (depthSlider, depthLabel, "DEPTH");
    setupKnob (attackSlider, attackLabel, "ATTACK");
    setupKnob (releaseSlider, releaseLabel, "RELEASE");
    setupKnob (rangeLowSlider, rangeLowLabel, "RANGE LOW");
    setupKnob (rangeHighSlider, rangeHighLabel, "RANGE HIGH");
    setupKnob (mixSlider, mixLabel, "MIX");
    setupKnob (outputSlider, outputLabel, "OUTPUT");

    for (auto* toggle : { &autoSensitivityButton, &autoReleaseButton })
    {
        toggle->setButtonText ("AUTO");
        toggle->setColour (juce::ToggleButton::textColourId, VQN::Palette::textSecondary);
        addAndMakeVisible (*toggle);
    }

    scLabel.setText ("SC", juce::dontSendNotification);
    scLabel.setFont (VQN::makeBoldFont());
    scLabel.setJustificationType (juce::Justification::centredRight);
    scLabel.setColour (juce::Label::textColourId, VQN::Palette::textSecondary);
    addAndMakeVisible (scLabel);

    setupModeButton (stereoButton, "STEREO");
    setupModeButton (maxButton, "MAX");
    setupModeButton (sideButton, "SIDE");

    // If the parameter is missing, the mode buttons still toggle among themselves but change
    // nothing and are never updated.
    if (auto* mode = audioProcessor.apvts.getParameter (ParamIDs::stereoSidechainMode))
    {
        updateModeButtons = [this] (float value)
        {
            // 0, 1 and 2 light STEREO, MAX and SIDE in turn; any other rounded value leaves all
            // three off.
            const int m = juce::roundToInt (value);
            stereoButton.setToggleState (m == 0, juce::dontSendNotification);
            maxButton.setToggleState (m == 1, juce::dontSendNotification);
            sideButton.setToggleState (m == 2, juce::dontSendNotification);
        };

        // The attachment calls updateModeButtons whenever the parameter changes. With no undo
        // manager, the change is not recorded for undo. sendInitialUpdate shows the current value
        // at once instead of waiting for the first change.
        modeAttachment = std::make_unique<juce::ParameterAttachment> (*mode, updateModeButtons, nullptr);
        modeAttachment->sendInitialUpdate();

        // When one button of the group turns on, the one that was on turns off
        // with a click of its own; only the button that is on sends anything.
        auto clickHandler = [this] (juce::TextButton& button, float value)
        {
            // The button is captured by reference; it is a member of this editor and lives as long
            // as the lambda stored on it. A complete gesture lets the host record the change as
            // one edit.
            return [this, &button, value]
            {
                if (button.getToggleState())
                    modeAttachment->setValueAsCompleteGesture (value);
            };
        };

        stereoModeButtonClicked = clickHandler (stereoButton, 0.0f);
        maxModeButtonClicked = clickHandler (maxButton, 1.0f);
        sideModeButtonClicked = clickHandler (sideButton, 2.0f);
        stereoButton.onClick = stereoModeButtonClicked;
        maxButton.onClick = maxModeButtonClicked;
        sideButton.onClick = sideModeButtonClicked;
    }

    auto& apvts = audioProcessor.apvts;
    // Each attachment takes its range, default and text from the parameter and writes drags back
    // to it, so the knobs need no ranges of their own.
    sensitivityAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::sensitivity, sensitivitySlider);
    depthAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::depth, depthSlider);
    attackAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::attack, attackSlider);
    releaseAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::release, releaseSlider);
    rangeLowAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::activeRangeLow, rangeLowSlider);
    rangeHighAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::activeRangeHigh, rangeHighSlider);
    mixAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::mix, mixSlider);
    outputAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::outputGainDb, outputSlider);
    autoSensitivityAttachment
        = std::make_unique<ButtonAttachment> (apvts, ParamIDs::autoSensitivity, autoSensitivityButton);
    autoReleaseAttachment = std::make_unique<ButtonAttachment> (apvts, ParamIDs::autoRelease, autoReleaseButton);

    {
        // Registering and drawing the first name under the lock means no preset change can fall
        // between the two and be missed.
        const juce::ScopedLock sl (audioProcessor.presetManager.stateLock);
        audioProcessor.presetManager.addListener (this);
        presetChanged();
    }

    // The timer starts last, when every label and control it updates already exists.
    startTimer (timerIntervalMs);
}

VelmoraQuorVaneEditor::~VelmoraQuorVaneEditor()
{
    // The listener goes first so that no presetChanged reaches an editor that is being destroyed;
    // the timer stops for the same reason.
    audioProcessor.presetManager.removeListener (this);
    stopTimer();

    // Only this editor's menu: another instance's editor in the same host may
    // have one open too.
    dismissPresetMenu();

    // The look and feel is a member destroyed after this body, so nothing may still point at it by
    // then.
    setLookAndFeel (nullptr);
}

void VelmoraQuorVaneEditor::dismissPresetMenu()
{
    // Escape is the menu's own way out: it closes an open sub-menu with it at
    // once and reports 0, which the result handler ignores. A menu already
    // closed and waiting for deletion ignores it.
    if (auto* window = presetMenuWindow.getComponent())
        window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    // Cleared even when no window was open, so the next call never acts on a stale menu.
    presetMenuWindow = nullptr;
}

void VelmoraQuorVaneEditor::setupKnob (juce::Slider& slider, juce::Label& label, const juce::String& text)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The text box under each knob is editable (not read-only) and 70 by 18 pixels.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, VQN::Palette::textPrimary);
    addAndMakeVisible (slider);

    label.setText (text, juce::dontSendNotification);
    label.setFont (VQN::makeDefaultFont (11.0f, true));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, VQN::Palette::textSecondary);
    addAndMakeVisible (label);
}

void VelmoraQuorVaneEditor::setupModeButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    // Together with the radio group, a click turns this button on and the one that was on turns
    // off.
    button.setClickingTogglesState (true);
    button.setRadioGroupId (modeRadioGroup);
    button.setColour (juce::TextButton::buttonColourId, VQN::Palette::panel);
    button.setColour (juce::TextButton::buttonOnColourId, VQN::Palette::accent);
    button.setColour (juce::TextButton::textColourOffId, VQN::Palette::textSecondary);
    button.setColour (juce::TextButton::textColourOnId, VQN::Palette::backgroundDark);
    addAndMakeVisible (button);
}

void VelmoraQuorVaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (VQN::Palette::background);
}

void VelmoraQuorVaneEditor::resized()
{
    // There is a 16-pixel margin and eight equal columns. removeFromTop never changes the width,
    // so columnWidth holds for every row. Example: an 800-pixel editor leaves 768 pixels and
    // columns of 96.
    auto area = getLocalBounds().reduced (16);
    const int columnWidth = area.getWidth() / 8;

    auto header = area.removeFromTop (24);
    versionLabel.setBounds (header.removeFromRight (80));
    headerBrand.setBounds (header);
    area.removeFromTop (8);

    presetNavigator.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);

    auto readouts = area.removeFromTop (24);
    // The gain-reduction read-out takes 112 pixels on the right; main input and sidechain split
    // the rest in half.
    grReadout.setBounds (readouts.removeFromRight (112));
    mainInLabel.setBounds (readouts.removeFromLeft (readouts.getWidth() / 2));
    sidechainLabel.setBounds (readouts);
    area.removeFromTop (8);

    spectrumDisplay.setBounds (area.removeFromTop (248));
    area.removeFromTop (8);

    auto knobs = area.removeFromTop (128);
    // removeFromTop gives less than 128 when the editor is short, so the caption is clamped to
    // fit.
    const int captionHeight = std::min (16, knobs.getHeight());
    const std::pair<juce::Slider*, juce::Label*> columns[] = {
        { &rangeLowSlider, &rangeLowLabel }, { &sensitivitySlider, &sensitivityLabel }, { &depthSlider, &depthLabel },
        { &attackSlider, &attackLabel },     { &releaseSlider, &releaseLabel },         { &mixSlider, &mixLabel },
        { &outputSlider, &outputLabel },     { &rangeHighSlider, &rangeHighLabel },
    };

    // The order of columns is the order on screen, with the two range knobs at the outer ends.
    for (int c = 0; c < 8; ++c)
    {
        const int x = area.getX() + c * columnWidth;
        columns[c].second->setBounds (x, knobs.getY(), columnWidth, captionHeight);
        // Each knob is inset 8 pixels at each side, with 4 pixels under the caption and 4 at the
        // bottom.
        columns[c].first->setBounds (x + 8, knobs.getY() + captionHeight + 4, columnWidth - 16,
                                     knobs.getHeight() - captionHeight - 8);
    }

    area.removeFromTop (4);

    auto controls = area.removeFromTop (24);
    // The two AUTO toggles sit under column 1 (sensitivity) and column 4 (release), inset 16
    // pixels at each side.
    autoSensitivityButton.setBounds (area.getX() + columnWidth + 16, controls.getY(), columnWidth - 32,
                                     controls.getHeight());
    autoReleaseButton.setBounds (area.getX() + 4 * columnWidth + 16, controls.getY(), columnWidth - 32,
                                 controls.getHeight());

    // 24 for the label plus three 75-pixel buttons uses 249 of the 250 pixels at the right.
    auto modeBlock = controls.removeFromRight (250);
    scLabel.setBounds (modeBlock.removeFromLeft (24));
    stereoButton.setBounds (modeBlock.removeFromLeft (75));
    maxButton.setBounds (modeBlock.removeFromLeft (75));
    sideButton.setBounds (modeBlock.removeFromLeft (75));
    area.removeFromTop (4);

    statusLabel.setBounds (area.removeFromTop (24));
}

void VelmoraQuorVaneEditor::timerCallback()
{
    const auto& meters = audioProcessor.meters;
    const float mainIn = meters.mainInputRms.load();
    const float key = meters.sidechainRms.load();
    const bool connected = meters.sidechainConnected.load();

    mainInLabel.setText ("Main In:  " + formatLevelText (mainIn), juce::dontSendNotification);
    sidechainLabel.setText ("Sidechain:  " + formatLevelText (key) + (connected ? "   [active]" : "   [not connected]"),
                            juce::dontSendNotification);

    // Takes the largest reduction over all entries, starting at 0, so a negative value never
    // shows.
    float peak = 0.0f;
    for (const auto& gr : audioProcessor.gainComputer.grDbForUi)
    {
        const float v = gr.load (std::memory_order_relaxed);
        if (v > peak)
            peak = v;
    }

    float shown;
    // Peak hold: a new peak at or above the held value restarts the hold for grHoldTicksAfterPeak
    // ticks. After that, the shown value falls by grFallPerTickDb each tick but never below the
    // live peak. Example: a hold of 6, a peak of 2 and a fall of 0.5 step down to 5.5, then 5.0,
    // and so on, stopping at 2.
    if (peak >= heldGainReductionDb)
    {
        heldGainReductionDb = peak;
        grHoldTicks = grHoldTicksAfterPeak;
        shown = peak;
    }
    else if (grHoldTicks > 0)
    {
        --grHoldTicks;
        shown = heldGainReductionDb;
    }
    else
    {
        heldGainReductionDb = std::max (heldGainReductionDb - grFallPerTickDb, peak);
        shown = heldGainReductionDb;
    }

    grReadout.setText (oneDecimal (shown) + " dB");

    // The toggles are read each tick, so an AUTO change from the host or a preset also greys out
    // its knob.
    const bool autoS = autoSensitivityButton.getToggleState();
    const bool autoR = autoReleaseButton.getToggleState();
    sensitivitySlider.setEnabled (!autoS);
    sensitivityLabel.setColour (juce::Label::textColourId, autoS ? VQN::Palette::textDim : VQN::Palette::textSecondary);
    releaseSlider.setEnabled (!autoR);
    releaseLabel.setColour (juce::Label::textColourId, autoR ? VQN::Palette::textDim : VQN::Palette::textSecondary);

    const int frames = audioProcessor.sidechainAnalyser.frameCount.load();
    juce::String status;

    // The first case that matches wins: no sidechain, then no analysis frame yet, then auto
    // sensitivity, then the live ducker.
    if (!connected)
    {
        status = "Activate sidechain in your DAW and route a second track to it.";
    }
    else if (frames == 0)
    {
        status = "Sidechain bus active, waiting for first FFT frame...";
    }
    else if (autoS)
    {
        status = "Auto-Sensitivity tracking. Effective threshold: "
            + oneDecimal (audioProcessor.gainComputer.effectiveThresholdDb.load()) + " dBFS";
    }
    else
    {
        juce::String side;
        const auto* modeValue = audioProcessor.stereoSidechainModeParam;

        // Adding 0.5 and truncating rounds a non-negative value, so 2 is SIDE, as in the button
        // order.
        if (modeValue != nullptr && static_cast<int> (modeValue->load() + 0.5f) == 2)
        {
            const float sideRms = meters.sidechainSideRms.load();
            const juce::String level
                = sideRms <= 1.0e-6f ? juce::String ("-inf") : oneDecimal (decibelsAtLeast (-100.0f, sideRms));
            side = "    SC L-R: " + level + " dB";
        }

        status = "Spectral ducker live. Frames: " + juce::String (frames) + side + "    (1024 sample latency)";
    }

    statusLabel.setText (status, juce::dontSendNotification);
}

void VelmoraQuorVaneEditor::presetChanged()
{
    const auto& pm = audioProcessor.presetManager;
    // The name is shown only while a factory or user index is set; unsaved edits add " *".
    auto text = pm.currentFactoryIndex < 0 && pm.currentUserIndex < 0 ? juce::String ("(no preset)") : pm.currentName;

    if (pm.modified)
        text += " *";

    presetNavigator.setText (text);
}

int VelmoraQuorVaneEditor::currentPresetPosition() const
{
    const auto& pm = audioProcessor.presetManager;

    // Positions run through factory presets first, then user presets. Example: with 20 factory
    // presets, user preset 2 is position 22.
    if (pm.currentFactoryIndex >= 0)
        return pm.currentFactoryIndex;

    return pm.currentUserIndex >= 0 ? numFactoryPresets + pm.currentUserIndex : -1;
}

int VelmoraQuorVaneEditor::presetListSize() const
{
    // Counts every user preset, even though the menu lists at most maxUserItems of them.
    return numFactoryPresets + static_cast<int> (audioProcessor.presetManager.userPresets.size());
}

void VelmoraQuorVaneEditor::loadPresetAt (int position)
{
    auto& pm = audioProcessor.presetManager;

    // Positions past the factory list are read as user presets counted from zero.
    if (position < numFactoryPresets)
        pm.loadFactoryPreset (position);
    else
        pm.loadUserPreset (position - numFactoryPresets);
}

juce::PopupMenu VelmoraQuorVaneEditor::buildPresetMenu()
{
    auto& pm = audioProcessor.presetManager;
    const juce::ScopedLock sl (pm.stateLock);
    // Refreshing under the lock keeps the listed names and the current indices consistent with
    // each other.
    pm.refreshUserPresets();

    juce::PopupMenu menu;

    for (int category = 0; category <= 5; ++category)
    {
        juce::PopupMenu sub;
        // Category 0 items go straight into the top menu, and the other categories are collected
        // into sub-menus.
        auto& target = category == 0 ? menu : sub;

        for (int i = 0; i < numFactoryPresets; ++i)
            if (factoryPresets[i].category == category)
                target.addItem (factoryItemBase + i, factoryPresets[i].name, true, i == pm.currentFactoryIndex);

        // Categories with no presets get no empty sub-menu.
        if (category > 0 && sub.getNumItems() > 0)
            menu.addSubMenu (categoryNames[category], sub, true);
    }

    if (!pm.userPresets.empty())
    {
        juce::PopupMenu user;
        // The count is capped so every user ID stays inside the range the result handler decodes.
        const int count = std::min (static_cast<int> (pm.userPresets.size()), maxUserItems);

        for (int j = 0; j < count; ++j)
            user.addItem (userItemBase + j, pm.userPresets[static_cast<size_t> (j)].name, true,
                          j == pm.currentUserIndex);

        menu.addSeparator();
        menu.addSubMenu ("User Presets", user, true);
    }

    menu.addSeparator();
    menu.addItem (saveCommand, "Save Preset As...");
    menu.addItem (resetCommand, "Reset to Default");
    menu.addItem (refreshCommand, "Refresh User Preset List");
    menu.addItem (openFolderCommand, "Open User Preset Folder");
    return menu;
}

void VelmoraQuorVaneEditor::openSaveDialog()
{
    // Any earlier dialog is destroyed before a new one is made.
    saveDialog.reset();
    saveDialog = std::make_unique<juce::AlertWindow> (
        "Save Preset", "Enter a name for the preset:", juce::MessageBoxIconType::QuestionIcon);
    // The name field starts with the current preset name.
    saveDialog->addTextEditor ("name", audioProcessor.presetManager.currentName, "Preset name:", false);
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<VelmoraQuorVaneEditor> safeThis (this);
    // The last argument leaves deletion to saveDialog rather than the dialog itself.
    // saveUserPreset gets 1 for Save or Return, and 0 for Cancel or Escape.
    saveDialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [safeThis] (int result)
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->saveUserPreset (result);
                                     }),
                                 false);
}
