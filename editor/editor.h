#pragma once

#include "core/processor.h"
#include "editor/gr_readout.h"
#include "editor/header_brand.h"
#include "editor/look_and_feel.h"
#include "editor/preset_navigator.h"
#include "presets/preset_manager.h"
#include "spectrum/spectrum_display.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Level in dBFS RMS for the read-outs: "-inf dB" at or below 0, floored at
// -120 dB (a value that is not a number shows the floor).
juce::String formatLevelText (float linearRms);

// The plug-in's window: knobs and toggles bound to the parameters, the preset
// bar, the sidechain mode buttons and read-outs refreshed every 33 ms.
class VelmoraQuorVaneEditor : public juce::AudioProcessorEditor, public juce::Timer, public PresetManager::Listener
{
public:
    explicit VelmoraQuorVaneEditor (VelmoraQuorVaneProcessor& processor);
    ~VelmoraQuorVaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Message thread: refreshes the read-outs (every 33 ms).
    void timerCallback() override;

    // Message thread: the preset manager's notification.
    void presetChanged() override;

    // The preset menu as it would open now (ids and ticks as shown).
    juce::PopupMenu buildPresetMenu();

    // The save dialog's result handler: 1 saves, anything else only closes.
    void saveUserPreset (int result);

    VelmoraQuorVaneProcessor& audioProcessor;
    VQN::LookAndFeel lookAndFeel;
    VQN::HeaderBrand headerBrand;
    juce::Label versionLabel;
    juce::Label mainInLabel;
    juce::Label sidechainLabel;
    juce::Label statusLabel;
    VQN::PresetNavigator presetNavigator;
    SpectrumDisplay spectrumDisplay;

    juce::Slider sensitivitySlider, depthSlider, attackSlider, releaseSlider, rangeLowSlider, rangeHighSlider,
        mixSlider, outputSlider;
    juce::Label sensitivityLabel, depthLabel, attackLabel, releaseLabel, rangeLowLabel, rangeHighLabel, mixLabel,
        outputLabel;
    juce::ToggleButton autoSensitivityButton, autoReleaseButton;
    juce::Label scLabel;
    juce::TextButton stereoButton, maxButton, sideButton;
    VQN::GRReadout grReadout;

    float heldGainReductionDb = 0.0f;
    int grHoldTicks = 0;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    std::unique_ptr<SliderAttachment> sensitivityAttachment, depthAttachment, attackAttachment, releaseAttachment,
        rangeLowAttachment, rangeHighAttachment, mixAttachment, outputAttachment;
    std::unique_ptr<ButtonAttachment> autoSensitivityAttachment, autoReleaseAttachment;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    std::unique_ptr<juce::AlertWindow> saveDialog;

    // Navigator and menu callbacks (message thread).
    std::function<void()> selectPreviousPreset;
    std::function<void()> selectNextPreset;
    std::function<void()> showPresetMenu;
    std::function<void (int)> handlePresetMenuResult;

    // The mode buttons' attachment callback (the parameter's real value) and
    // click handlers.
    std::function<void (float)> updateModeButtons;
    std::function<void()> stereoModeButtonClicked;
    std::function<void()> maxModeButtonClicked;
    std::function<void()> sideModeButtonClicked;

    static constexpr int width = 840;
    static constexpr int height = 592;
    static constexpr int timerIntervalMs = 33;
    static constexpr int grHoldTicksAfterPeak = 30;
    static constexpr float grFallPerTickDb = 0.6666667f;

    // Menu item ids.
    static constexpr int factoryItemBase = 1000;
    static constexpr int userItemBase = 2000;
    static constexpr int maxUserItems = 1001;
    static constexpr int saveCommand = 3001;
    static constexpr int refreshCommand = 3002;
    static constexpr int resetCommand = 3003;
    static constexpr int openFolderCommand = 3004;

private:
    void setupKnob (juce::Slider& slider, juce::Label& label, const juce::String& text);
    void setupModeButton (juce::TextButton& button, const juce::String& text);
    // Position in the combined list (factory presets, then user presets), or
    // -1 while no preset is current; and the list's length.
    int currentPresetPosition() const;
    int presetListSize() const;
    void loadPresetAt (int position);
    void openSaveDialog();
    void dismissPresetMenu();

    // The window of the preset menu this editor opened, while it exists.
    juce::Component::SafePointer<juce::Component> presetMenuWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraQuorVaneEditor)
};
