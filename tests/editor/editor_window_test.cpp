/*
 * Checks the editor window through a fixture that opens it on a processor. It covers the fixed 840
 * by 592 layout, how the rows give way at a smaller height, and what the editor shows when it is
 * built. It also covers knob double-clicks and typed text, colours and knob style, and that
 * closing the editor removes its preset listener. Each test reaches into the editor's public child
 * components and compares bounds, texts, toggle states and colours with written-out numbers.
 * Parameter values are set and read in plain units through the fixture's setPlain and plain.
 */
#include "editor/graphics_recorder.h"
#include "editor/palette.h"
#include "editor_fixture.h"

using qvtest::EditorFixture;

namespace
{
using Rect = juce::Rectangle<int>;
}

TEST_F (EditorFixture, LayoutAt840By592)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 840);
    EXPECT_EQ (e.getHeight(), 592);
    EXPECT_FALSE (e.isResizable());

    // Each case names a child for failure messages, points at it, and holds the bounds it must
    // have in editor coordinates.
    struct Case
    {
        const char* what;
        juce::Component* component;
        Rect bounds;
    };

    // The fixed rows share an 808-pixel inner width inside a 16-pixel margin: header 728 plus
    // version 80, and main in 348, sidechain 348 and read-out 112, each summing to 808.
    std::vector<Case> cases = {
        { "header", &e.headerBrand, { 16, 16, 728, 24 } },
        { "version", &e.versionLabel, { 744, 16, 80, 24 } },
        { "navigator", &e.presetNavigator, { 16, 48, 808, 32 } },
        { "main in", &e.mainInLabel, { 16, 88, 348, 24 } },
        { "sidechain", &e.sidechainLabel, { 364, 88, 348, 24 } },
        { "read-out", &e.grReadout, { 712, 88, 112, 24 } },
        { "spectrum", &e.spectrumDisplay, { 16, 120, 808, 248 } },
        { "auto sensitivity", &e.autoSensitivityButton, { 133, 508, 69, 24 } },
        { "auto release", &e.autoReleaseButton, { 436, 508, 69, 24 } },
        { "SC", &e.scLabel, { 574, 508, 24, 24 } },
        { "stereo", &e.stereoButton, { 598, 508, 75, 24 } },
        { "max", &e.maxButton, { 673, 508, 75, 24 } },
        { "side", &e.sideButton, { 748, 508, 75, 24 } },
        { "status", &e.statusLabel, { 16, 536, 808, 24 } },
    };

    // Slider and caption pairs in left-to-right order; the array index is the column used to place
    // both.
    const std::pair<juce::Slider*, juce::Label*> columns[] = {
        { &e.rangeLowSlider, &e.rangeLowLabel }, { &e.sensitivitySlider, &e.sensitivityLabel },
        { &e.depthSlider, &e.depthLabel },       { &e.attackSlider, &e.attackLabel },
        { &e.releaseSlider, &e.releaseLabel },   { &e.mixSlider, &e.mixLabel },
        { &e.outputSlider, &e.outputLabel },     { &e.rangeHighSlider, &e.rangeHighLabel },
    };

    // Eight columns of 101 pixels fill the 808-pixel width, and each knob is inset 8 on each side,
    // so it is 85 wide. In column 3 the caption starts at 16 + 303 = 319 and the knob at 24 + 303
    // = 327.
    for (int c = 0; c < 8; ++c)
    {
        cases.push_back ({ "caption", columns[c].second, { 16 + 101 * c, 376, 101, 16 } });
        cases.push_back ({ "knob", columns[c].first, { 24 + 101 * c, 396, 85, 104 } });
    }

    for (const auto& c : cases)
    {
        // The actual bounds are printed after the case name, so a failing row shows what the
        // layout gave.
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.what << " " << c.component->getBounds().toString();
        EXPECT_TRUE (c.component->isVisible()) << c.what;
        // Every listed child must sit directly in the editor, because the bounds are compared in
        // the editor's coordinates.
        EXPECT_EQ (c.component->getParentComponent(), &e) << c.what;
    }
}

TEST_F (EditorFixture, RowsAtAHeightOf500)
{
    auto& e = open();
    // Losing 92 pixels leaves every row above the knobs where it was. The knob row shrinks from
    // 104 to 84, and the button and status rows collapse to zero height rather than overlap.
    e.setSize (840, 500);

    EXPECT_EQ (e.presetNavigator.getBounds(), Rect (16, 48, 808, 32));
    EXPECT_EQ (e.spectrumDisplay.getBounds(), Rect (16, 120, 808, 248));
    EXPECT_EQ (e.rangeLowLabel.getBounds(), Rect (16, 376, 101, 16));
    EXPECT_EQ (e.rangeLowSlider.getBounds(), Rect (24, 396, 85, 84));
    EXPECT_EQ (e.autoSensitivityButton.getHeight(), 0);
    EXPECT_EQ (e.sideButton.getHeight(), 0);
    EXPECT_EQ (e.statusLabel.getHeight(), 0);
}

TEST_F (EditorFixture, ConstructionShowsTheCurrentStateBeforeTheFirstTick)
{
    {
        // With untouched state, the new editor must already show the default preset name, mode and
        // read-out, and have its 33 ms timer running.
        auto& e = open();
        EXPECT_EQ (e.presetNavigator.getText(), "(no preset)");
        EXPECT_TRUE (e.stereoButton.getToggleState());
        EXPECT_FALSE (e.maxButton.getToggleState());
        EXPECT_TRUE (e.mainInLabel.getText().isEmpty());
        EXPECT_TRUE (e.sidechainLabel.getText().isEmpty());
        EXPECT_TRUE (e.statusLabel.getText().isEmpty());
        EXPECT_EQ (e.grReadout.getText(), "0.0 dB");
        EXPECT_EQ (e.versionLabel.getText(), "v0.9.0.0");
        EXPECT_EQ (e.scLabel.getText(), "SC");
        EXPECT_EQ (e.sensitivityLabel.getText(), "SENSITIVITY");
        EXPECT_EQ (e.rangeHighLabel.getText(), "RANGE HIGH");
        EXPECT_EQ (e.autoReleaseButton.getButtonText(), "AUTO");
        EXPECT_EQ (e.sideButton.getButtonText(), "SIDE");
        EXPECT_TRUE (e.isTimerRunning());
        EXPECT_EQ (e.getTimerInterval(), 33);
    }

    processor.presetManager.loadFactoryPreset (10); // "Pump - EDM Sidechain", mode Max
    // A parameter changed after a preset load marks the preset as edited, which the navigator
    // shows with a trailing " *". A plain mode value of 2 selects the side button in place of the
    // preset's Max.
    setPlain ("stereoSidechainMode", 2.0f);

    // This editor is checked at once after the changes, so the preset name, mode toggle and depth
    // knob must come from what construction reads, not from a timer tick.
    auto& e = open();
    EXPECT_EQ (e.presetNavigator.getText(), "Pump - EDM Sidechain *");
    EXPECT_TRUE (e.sideButton.getToggleState());
    EXPECT_FALSE (e.stereoButton.getToggleState());
    EXPECT_DOUBLE_EQ (e.depthSlider.getValue(), 24.0);
}

TEST_F (EditorFixture, KnobsResetOnDoubleClickAndTakeTypedTextsThroughTheParameter)
{
    auto& e = open();
    setPlain ("depth", 7.0f);
    EXPECT_DOUBLE_EQ (e.depthSlider.getValue(), 7.0);

    // The double-click goes straight to the slider's handler, with an event inside the knob. It
    // must return the parameter to its default: 24 for depth, 100 for release.
    e.depthSlider.mouseDoubleClick (qvtest::mouseEventAt (e.depthSlider, { 40.0f, 40.0f }));
    EXPECT_FLOAT_EQ (plain ("depth"), 24.0f);
    setPlain ("release", 500.0f);
    e.releaseSlider.mouseDoubleClick (qvtest::mouseEventAt (e.releaseSlider, { 40.0f, 40.0f }));
    EXPECT_FLOAT_EQ (plain ("release"), 100.0f);

    struct Case
    {
        juce::Slider* slider;
        const char* id;
        const char* typed;
        float plain;
    };

    // Each case pairs a typed text with the plain value the parameter must end on, which is not
    // always the typed number. "1.5 kHz" on the low range must give 20, "abc" on sensitivity must
    // give -20, and "12.34" on mix must give 12.3.
    const Case cases[] = {
        { &e.rangeLowSlider, "activeRangeLow", "1.5 kHz", 20.0f },
        { &e.rangeHighSlider, "activeRangeHigh", "440 Hz", 440.0f },
        { &e.sensitivitySlider, "sensitivity", "abc", -20.0f },
        { &e.mixSlider, "mix", "12.34", 12.3f },
    };

    for (const auto& c : cases)
    {
        // The knob's text box is a label among its children.
        juce::Label* box = nullptr;
        // The last label child found is taken as the text box.
        for (auto* child : c.slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;

        ASSERT_NE (box, nullptr) << c.id;
        EXPECT_TRUE (box->isEditable()) << c.id;
        // A synchronous notification makes the label pass the text to the slider before the next
        // line reads the parameter.
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (plain (c.id), c.plain, 1.0e-4f) << c.id << " <- " << c.typed;
        // After the edit, the box must show the slider's own formatting of the resulting value,
        // not the text as typed.
        EXPECT_EQ (box->getText(), c.slider->getTextFromValue (c.slider->getValue())) << c.id;
    }

    EXPECT_EQ (e.rangeHighSlider.getTextFromValue (440.0), "440 Hz");
}

TEST_F (EditorFixture, PaintsTheBackgroundAndStyledCaptions)
{
    auto& e = open();
    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds());
    // Both sampled pixels lie in the margins outside every child: one near the top left, one below
    // the status row's bottom at 560 and right of the 824 edge. Only the editor's own background
    // reaches them.
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (snapshot, 2, 2), VQN::Palette::background));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (snapshot, 830, 585), VQN::Palette::background));
    EXPECT_EQ (e.sensitivityLabel.findColour (juce::Label::textColourId), VQN::Palette::textSecondary);
    EXPECT_EQ (e.statusLabel.findColour (juce::Label::textColourId), VQN::Palette::textDim);
    EXPECT_EQ (e.depthSlider.findColour (juce::Slider::textBoxTextColourId), VQN::Palette::textPrimary);
    EXPECT_EQ (e.maxButton.findColour (juce::TextButton::buttonOnColourId), VQN::Palette::accent);
    EXPECT_EQ (&e.depthSlider.getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (e.depthSlider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (e.depthSlider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    // The 70 by 18 text box below the knob fits within the 85 by 104 knob bounds.
    EXPECT_EQ (e.depthSlider.getTextBoxWidth(), 70);
    EXPECT_EQ (e.depthSlider.getTextBoxHeight(), 18);
    qvtest::writePicture (snapshot, "editor");
}

TEST_F (EditorFixture, ClosingUnregistersAndLeavesNothingBehind)
{
    // Twenty open and close cycles check that each editor adds exactly one preset listener and
    // that destroying it removes that one, so none pile up.
    for (int i = 0; i < 20; ++i)
    {
        open();
        EXPECT_EQ (processor.presetManager.listeners.size(), 1);
        editor.reset();
        EXPECT_EQ (processor.presetManager.listeners.size(), 0);
    }

    // Notifications after the editor is gone reach nobody.
    processor.presetManager.loadFactoryPreset (2);
    // Pumps the message queue, so any notification queued by the preset load is delivered while no
    // editor exists.
    dispatchPendingMessages (0);
}
