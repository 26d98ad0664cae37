/*
 * Tests what the editor's timer tick shows: formatLevelText's strings, the level labels and status
 * line chosen from the processor's meters, analyser frame count, gain computer and parameters, the
 * gain-reduction readout's hold and fall, auto toggles greying their knobs, and that an unchanged
 * tick repaints nothing. Most tests store into the processor's atomics and call timerCallback by
 * hand, so each call is exactly one tick; one feeds real blocks through an EngineRig instead.
 */
#include "editor/graphics_recorder.h"
#include "editor/palette.h"
#include "editor_fixture.h"
#include "engine/engine_rig.h"

using qvtest::EditorFixture;

TEST (FormatLevelText, DecibelsWithOneDecimalAndFloors)
{
    struct Case
    {
        float level;
        const char* text;
    };

    // 20 log10 of the level: 0.5 gives -6.02, shown -6.0; 0.999 gives about -0.009, which keeps
    // its sign as -0.0; 1e-7 would be -140 and shows -120, as do NaN and infinity; zero and below
    // show -inf.
    const Case cases[] = {
        { 0.5f, "-6.0 dBFS RMS" },
        { 1.0f, "0.0 dBFS RMS" },
        { 1.0e-7f, "-120.0 dBFS RMS" },
        { 0.999f, "-0.0 dBFS RMS" },
        { 0.0f, "-inf dB" },
        { -0.5f, "-inf dB" },
        { 2.0f, "6.0 dBFS RMS" },
        { std::numeric_limits<float>::quiet_NaN(), "-120.0 dBFS RMS" },
        { std::numeric_limits<float>::infinity(), "-120.0 dBFS RMS" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatLevelText (c.level), juce::String (c.text)) << c.level;
}

TEST_F (EditorFixture, LevelLabelsAndStatusTexts)
{
    auto& e = open();
    auto& meters = processor.meters;

    // With every meter at zero and no sidechain, the first tick shows the disconnected texts.
    e.timerCallback();
    EXPECT_EQ (e.mainInLabel.getText(), "Main In:  -inf dB");
    EXPECT_EQ (e.sidechainLabel.getText(), "Sidechain:  -inf dB   [not connected]");
    EXPECT_EQ (e.statusLabel.getText(), "Activate sidechain in your DAW and route a second track to it.");
    EXPECT_EQ (e.grReadout.getText(), "0.0 dB");

    meters.mainInputRms.store (0.5f);
    meters.sidechainRms.store (1.0f);
    meters.sidechainConnected.store (true);
    setPlain ("autoSensitivity", 1.0f);
    e.timerCallback();
    EXPECT_EQ (e.mainInLabel.getText(), "Main In:  -6.0 dBFS RMS");
    EXPECT_EQ (e.sidechainLabel.getText(), "Sidechain:  0.0 dBFS RMS   [active]");
    EXPECT_EQ (e.statusLabel.getText(), "Sidechain bus active, waiting for first FFT frame...")
        << "before the first frame, even in auto";

    processor.sidechainAnalyser.frameCount.store (42);
    // The threshold is rounded to one decimal in the status line: -37.26 shows as -37.3.
    processor.gainComputer.effectiveThresholdDb.store (-37.26f);
    e.timerCallback();
    EXPECT_EQ (e.statusLabel.getText(), "Auto-Sensitivity tracking. Effective threshold: -37.3 dBFS");

    setPlain ("autoSensitivity", 0.0f);
    e.timerCallback();
    EXPECT_EQ (e.statusLabel.getText(), "Spectral ducker live. Frames: 42    (1024 sample latency)");

    struct SideCase
    {
        float sideRms;
        const char* piece;
    };

    setPlain ("stereoSidechainMode", 2.0f);
    // 0.1 gives -20.0; 1.1e-6, about -119.2 dB, is shown as -100.0, while 1e-6 and zero show -inf.
    for (const auto& c : { SideCase { 0.0f, "-inf" }, SideCase { 1.0e-6f, "-inf" }, SideCase { 0.1f, "-20.0" },
                           SideCase { 1.0e-7f * 11.0f, "-100.0" } })
    {
        meters.sidechainSideRms.store (c.sideRms);
        e.timerCallback();
        EXPECT_EQ (e.statusLabel.getText(),
                   juce::String ("Spectral ducker live. Frames: 42    SC L-R: ") + c.piece
                       + " dB    (1024 sample latency)")
            << c.sideRms;
    }

    setPlain ("stereoSidechainMode", 1.0f);
    e.timerCallback();
    EXPECT_EQ (e.statusLabel.getText(), "Spectral ducker live. Frames: 42    (1024 sample latency)")
        << "no side piece in Max";

    // Losing the sidechain brings back the first message whatever the other state.
    meters.sidechainConnected.store (false);
    e.timerCallback();
    EXPECT_EQ (e.statusLabel.getText(), "Activate sidechain in your DAW and route a second track to it.");
}

// What the engine makes of a block with a NaN or an infinity in it, as the
// read-outs show it: the bad samples count as silence, as in the engine.
TEST_F (EditorFixture, ReadOutsOfABlockWithNonFiniteSamples)
{
    qvtest::EngineRig rig (true);
    rig.setParameter ("stereoSidechainMode", 2.0f);
    VelmoraQuorVaneEditor e (rig.processor);

    // Main 0.25 and a key of 0.5 against -0.5 (its side is 0.5), with the
    // first sample of the main and key left channels bad: counted as
    // silence, each level drops by less than 0.01 dB.
    std::vector<float> mainL (512, 0.25f), mainR (512, 0.25f), keyL (512, 0.5f), keyR (512, -0.5f);

    // One sample in 512 counted as zero scales the mean square by 511/512, about -0.008 dB, so
    // 0.25 still rounds to -12.0 and 0.5 to -6.0 for both the key and its side.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        // Each pass overwrites the previous bad value, so every block holds one bad sample per
        // channel; the rig and editor carry over between passes.
        mainL[0] = keyL[0] = bad;
        rig.processBlock (mainL.data(), mainR.data(), keyL.data(), keyR.data(), 512);
        e.timerCallback();

        EXPECT_EQ (e.mainInLabel.getText(), "Main In:  -12.0 dBFS RMS");
        EXPECT_EQ (e.sidechainLabel.getText(), "Sidechain:  -6.0 dBFS RMS   [active]");
        EXPECT_EQ (e.statusLabel.getText(),
                   "Spectral ducker live. Frames: " + juce::String (rig.processor.sidechainAnalyser.frameCount.load())
                       + "    SC L-R: -6.0 dB    (1024 sample latency)");
    }
}

TEST_F (EditorFixture, GainReductionPeakHoldsThenFalls)
{
    auto& e = open();
    auto& gr = processor.gainComputer.grDbForUi;
    std::vector<juce::String> shown;

    // Writes bin 200 only and runs one tick, recording the readout text; other bins keep whatever
    // was last stored in them.
    auto tick = [&] (float peak)
    {
        gr[200].store (peak);
        e.timerCallback();
        shown.push_back (e.grReadout.getText());
    };

    tick (12.0f);
    for (int i = 0; i < 30; ++i)
        tick (0.0f);
    for (int i = 0; i < 18; ++i)
        tick (0.0f);

    // The peak tick plus 30 holding ticks: the hold lasts 30 ticks after the tick that set it.
    for (int i = 0; i <= 30; ++i)
        EXPECT_EQ (shown[(size_t) i], "12.0 dB") << "tick " << i;

    // Then it falls 2/3 dB per tick: 12 to 11.33, 10.67, 10.0, and after 17 steps 0.67, reaching 0
    // on the 18th.
    EXPECT_EQ (shown[31], "11.3 dB");
    EXPECT_EQ (shown[32], "10.7 dB");
    EXPECT_EQ (shown[33], "10.0 dB");
    EXPECT_EQ (shown[47], "0.7 dB");
    EXPECT_EQ (shown[48], "0.0 dB") << "the 18th falling tick";

    // During the hold a smaller maximum changes nothing; an equal one restarts it.
    shown.clear();
    tick (9.0f);
    for (int i = 0; i < 20; ++i)
        tick (4.0f);
    tick (9.0f);
    for (int i = 0; i < 30; ++i)
        tick (4.0f);
    tick (4.0f);
    EXPECT_EQ (shown[20], "9.0 dB");
    // The equal peak at shown[21] restarts the hold, so shown[51] is its 30th holding tick and
    // shown[52] the first fall, 9 - 0.67.
    EXPECT_EQ (shown[51], "9.0 dB") << "the hold restarted at the equal peak";
    EXPECT_EQ (shown[52], "8.3 dB");

    // During the fall a larger maximum stops it there and restarts the hold.
    tick (4.0f); // 7.7
    // 8.0 is above the falling 7.67, so it shows at once and is held for 30 ticks.
    tick (8.0f);
    EXPECT_EQ (shown.back(), "8.0 dB");
    for (int i = 0; i < 30; ++i)
        tick (0.0f);
    EXPECT_EQ (shown.back(), "8.0 dB");
    tick (0.0f);
    EXPECT_EQ (shown.back(), "7.3 dB");

    // A value that is not a number is skipped.
    gr[300].store (std::numeric_limits<float>::quiet_NaN());
    // The NaN in bin 300 is passed over, so the fall goes on from 7.33 to 6.67.
    tick (0.0f);
    EXPECT_EQ (shown.back(), "6.7 dB");
}

TEST_F (EditorFixture, AutoTogglesDisableTheirKnobsOnTheNextTick)
{
    auto& e = open();
    setPlain ("autoSensitivity", 1.0f);
    setPlain ("autoRelease", 1.0f);
    EXPECT_TRUE (e.autoSensitivityButton.getToggleState());
    // The button follows the parameter at once; the knobs change only on a tick.
    EXPECT_TRUE (e.sensitivitySlider.isEnabled()) << "changes show on the next tick only";

    e.timerCallback();
    EXPECT_FALSE (e.sensitivitySlider.isEnabled());
    EXPECT_FALSE (e.releaseSlider.isEnabled());
    // Auto-controlled knobs get the dim label colour, and the secondary colour once back under
    // manual control.
    EXPECT_EQ (e.sensitivityLabel.findColour (juce::Label::textColourId), VQN::Palette::textDim);
    EXPECT_EQ (e.releaseLabel.findColour (juce::Label::textColourId), VQN::Palette::textDim);
    EXPECT_TRUE (e.depthSlider.isEnabled());

    setPlain ("autoRelease", 0.0f);
    EXPECT_FALSE (e.releaseSlider.isEnabled());
    e.timerCallback();
    EXPECT_TRUE (e.releaseSlider.isEnabled());
    EXPECT_EQ (e.releaseLabel.findColour (juce::Label::textColourId), VQN::Palette::textSecondary);
    EXPECT_FALSE (e.sensitivitySlider.isEnabled());
}

TEST_F (EditorFixture, ASteadyTickRepaintsNothing)
{
    auto& e = open();
    processor.meters.mainInputRms.store (0.25f);
    processor.meters.sidechainConnected.store (true);
    processor.sidechainAnalyser.frameCount.store (7);
    processor.gainComputer.grDbForUi[40].store (3.0f);
    setPlain ("autoSensitivity", 1.0f);

    e.setVisible (true); // so the children's repaints reach the editor
    auto& counter = qvtest::RepaintCounter::attachTo (e);
    e.timerCallback();
    // The first tick after the stores changes texts, so it must repaint something.
    const int afterChange = counter.wholeRepaints + counter.partialRepaints;
    EXPECT_GT (afterChange, 0) << "a changing tick repaints";

    e.timerCallback();
    // The same state again must add no repaint of either kind.
    EXPECT_EQ (counter.wholeRepaints + counter.partialRepaints, afterChange);
}
