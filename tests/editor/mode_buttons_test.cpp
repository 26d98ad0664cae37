/*
 * Checks that the stereo/sidechain mode buttons send the host one begin, value, end gesture for
 * each click that changes the mode, and nothing for a click on the button already on. It also
 * checks that the buttons follow mode changes made elsewhere, by automation or a preset load,
 * without sending anything back. HostLog is attached to the processor and records, as text, only
 * the events for the one parameter index it watches, in arrival order. Each click also runs
 * pending messages, so queued updates reach the buttons and the log before the checks.
 */
#include "editor_fixture.h"

using qvtest::EditorFixture;

namespace
{
// What the host hears about one parameter: values and gesture ends.
struct HostLog : juce::AudioProcessorListener
{
    // The index is fixed at construction; events for every other parameter are dropped, so
    // unrelated parameter traffic cannot disturb the expected sequences.
    explicit HostLog (int indexToWatch) : index (indexToWatch) { }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float v) override
    {
        // The value is written with two decimals, so a normalised 0.5 reads "value 0.50" and
        // matches the expected strings exactly.
        if (i == index)
            events.push_back ("value " + juce::String (v, 2));
    }

    // Required by the listener interface; structural changes do not concern these tests, so
    // nothing is recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            events.push_back ("begin");
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            events.push_back ("end");
    }

    int index;
    std::vector<juce::String> events;
};

// A click as the button itself delivers it.
void click (juce::Button& button)
{
    button.triggerClick();
    // Runs the messages queued by the click, so toggle states and host notifications are settled
    // before the caller checks them.
    qvtest::dispatchPendingMessages (0);
}
} // namespace

TEST_F (EditorFixture, AClickSendsOneCompleteGesture)
{
    auto& e = open();
    auto* mode = processor.apvts.getParameter ("stereoSidechainMode");
    HostLog log (mode->getParameterIndex());
    processor.addListener (&log);

    click (e.maxButton);
    // Normalised 0.50 is the plain value 1, the Max choice, as the plain-value check below
    // confirms; Side is normalised 1.00.
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 0.50", "end" }));
    EXPECT_TRUE (e.maxButton.getToggleState());
    EXPECT_FALSE (e.stereoButton.getToggleState());
    EXPECT_FLOAT_EQ (plain ("stereoSidechainMode"), 1.0f);

    log.events.clear();
    // Clicking the button that is already on must leave the log empty: no begin/end pair without a
    // value.
    click (e.maxButton);
    EXPECT_TRUE (log.events.empty()) << "the button already on sends nothing";
    EXPECT_TRUE (e.maxButton.getToggleState());

    click (e.sideButton);
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 1.00", "end" }));
    EXPECT_TRUE (e.sideButton.getToggleState());
    EXPECT_FALSE (e.maxButton.getToggleState());

    processor.removeListener (&log);
}

TEST_F (EditorFixture, ButtonsFollowTheParameterWithoutSendingAnythingBack)
{
    auto& e = open();
    auto* mode = processor.apvts.getParameter ("stereoSidechainMode");
    HostLog log (mode->getParameterIndex());
    processor.addListener (&log);

    // A host-side change reports only the value and no gesture; if the buttons echoed it, the log
    // would hold more than this one entry.
    mode->setValueNotifyingHost (1.0f); // host automation to Side
    dispatchPendingMessages (0);
    EXPECT_TRUE (e.sideButton.getToggleState());
    EXPECT_FALSE (e.stereoButton.getToggleState());
    EXPECT_FALSE (e.maxButton.getToggleState());
    EXPECT_EQ (log.events, (std::vector<juce::String> { "value 1.00" }));

    processor.presetManager.loadFactoryPreset (3); // "Kick to Bass - Heavy", mode Max
    dispatchPendingMessages (0);
    EXPECT_TRUE (e.maxButton.getToggleState());
    EXPECT_FALSE (e.sideButton.getToggleState());

    processor.removeListener (&log);
}
