/*
 * Tests the hand-over of parameter changes made off the message thread: such a change only records
 * itself, without allocating, and the preset state follows when handlePendingParameterChanges runs
 * on the message thread. Further tests check that this pick-up gives the same state as changing
 * the values directly, that a preset load discards changes still waiting, and that a host state
 * restore is recognised as a factory preset on either thread. Two stress tests run host
 * automation, and then audio processing, on their own threads while the message thread keeps
 * loading, restoring and picking up, so that ThreadSanitizer can see every access. The helpers set
 * plain values through the host-notifying path, run a function on a joined thread, and build saved
 * state from a separate processor.
 */
#include "preset_fixture.h"
#include "support/allocation_counter.h"

#include <cmath>
#include <thread>
#include <vector>

using namespace qvtest;

namespace
{
using PresetThreadsTest = PresetFixture;
using Changes = std::vector<std::pair<const char*, float>>;

// Runs fn on a thread that is not the message thread, as host automation or
// a state restore on a worker thread would, and waits for it.
template <typename Fn> void onOtherThread (Fn&& fn)
{
    // Joining makes the call synchronous, so the test only carries on after every change has been
    // recorded.
    std::thread thread (std::forward<Fn> (fn));
    thread.join();
}

void apply (VelmoraQuorVaneProcessor& processor, const Changes& changes)
{
    for (const auto& [id, v] : changes)
    {
        auto* p = processor.apvts.getParameter (id);
        // The plain value is converted to the normalised range first, because
        // setValueNotifyingHost takes the same 0 to 1 value a host sends.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
}

Changes changesTo (const FactoryPreset& preset)
{
    // Turns an entry into the (id, value) pairs that apply sets one by one.
    return valuesOf (preset);
}

juce::MemoryBlock stateWithValuesOf (int factoryIndex)
{
    // A separate processor is used, so building the state leaves the fixture's processor and
    // manager untouched.
    VelmoraQuorVaneProcessor source;
    source.presetManager.loadFactoryPreset (factoryIndex);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}
} // namespace

TEST_F (PresetThreadsTest, ChangeOffTheMessageThreadAllocatesNothingAndWaitsForThePickUp)
{
    // If the counter cannot see allocations, a count of zero would prove nothing.
    ASSERT_TRUE (allocationCountingWorks());

    manager.loadFactoryPreset (0);
    listener.calls = 0;
    auto* sensitivity = processor.apvts.getParameter ("sensitivity");
    // -50.1 is outside Default's sensitivity tolerance, so picking it up must mark Default as
    // modified.
    const auto moved = sensitivity->convertTo0to1 (-50.1f);
    // The value starts at -1, so the test also fails if the lambda never stored a count.
    long allocations = -1;

    onOtherThread (
        [&]
        {
            // The counter's scope covers only the parameter change made on the other thread.
            ScopedAllocationCounter counter;
            sensitivity->setValueNotifyingHost (moved);
            allocations = counter.count();
        });

    EXPECT_EQ (allocations, 0);
    // The parameter itself already holds the new value; only the preset state waits for the
    // pick-up.
    EXPECT_FLOAT_EQ (plain ("sensitivity"), -50.1f);
    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, false, "Default" }))
        << "nothing changes off the message thread";
    EXPECT_EQ (listener.calls, 0);

    // The test thread plays the message thread here, so the flag and the notification arrive only
    // now.
    manager.handlePendingParameterChanges();

    EXPECT_EQ (stateOf (manager), (PresetState { 0, -1, true, "Default" }));
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (listener.offMessageThread);

    // A second pick-up with nothing new waiting must not notify again.
    manager.handlePendingParameterChanges();
    EXPECT_EQ (listener.calls, 1) << "a change is picked up once";
}

TEST_F (PresetThreadsTest, PickUpGivesTheSameOutcomeAsTheMessageThread)
{
    // These are sentinels for start: fresh loads nothing, and userPreset loads user preset 0.
    constexpr int fresh = -1, userPreset = -2;

    struct Scenario
    {
        const char* what;
        int start; // a factory index, fresh or userPreset
        Changes changes;
    };

    const Scenario scenarios[] = {
        { "Default, sensitivity moved", 0, { { "sensitivity", -50.1f } } },
        { "Default, mix within tolerance", 0, { { "mix", 99.9f } } },
        { "Default, moved away and back", 0, { { "depth", 20.0f }, { "depth", 24.0f } } },
        { "Tight, release moved", 1, { { "release", 61.0f } } },
        { "fresh, unrelated change", fresh, { { "depth", 10.0f } } },
        { "fresh, every value of Tight", fresh, changesTo (factoryPresets[1]) },
        { "user preset, depth moved", userPreset, { { "depth", 4.0f } } },
        { "user preset, every value of Loose", userPreset, changesTo (factoryPresets[2]) },
    };

    // This is the only user preset added, which is why the scenarios load it as index 0.
    addPreset ("Mine", presetFileText ("PARAMETERS", { { "depth", "3" }, { "mix", "70" } }));

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.what);
        // There are two fresh processors per scenario, one changed directly on this thread and one
        // from another thread and then picked up.
        VelmoraQuorVaneProcessor onMessageThread, offMessageThread;

        for (auto* p : { &onMessageThread, &offMessageThread })
        {
            if (s.start >= 0)
            {
                p->presetManager.loadFactoryPreset (s.start);
            }
            else if (s.start == userPreset)
            {
                ASSERT_TRUE (p->presetManager.loadUserPreset (0));
            }
        }

        // The snapshot is taken to show that the off-thread changes alone leave the preset state
        // as it was.
        const auto before = stateOf (offMessageThread.presetManager);

        apply (onMessageThread, s.changes);
        onOtherThread ([&] { apply (offMessageThread, s.changes); });

        EXPECT_EQ (stateOf (offMessageThread.presetManager), before);
        offMessageThread.presetManager.handlePendingParameterChanges();
        // After the pick-up both processors must agree on index, flag and name.
        EXPECT_EQ (stateOf (offMessageThread.presetManager), stateOf (onMessageThread.presetManager));
    }
}

TEST_F (PresetThreadsTest, ALoadSupersedesChangesNotYetPickedUp)
{
    const auto index = addPreset ("Same as Default", fileWithValuesOf (factoryPresets[0]));
    // Entry 3 is current while a change waits unpicked.
    manager.loadFactoryPreset (3);

    // The mix change on the other thread only records itself, and the user preset load that
    // follows must discard it.
    onOtherThread ([&] { setPlain ("mix", 80.0f); });
    ASSERT_TRUE (manager.loadUserPreset (index));
    manager.handlePendingParameterChanges();

    // Matching the loaded values now would wrongly switch to "Default".
    EXPECT_EQ (stateOf (manager), (PresetState { -1, index, false, "Same as Default" }));
}

TEST_F (PresetThreadsTest, HostStateRestoreRecognisesAFactoryPreset)
{
    // This is saved state carrying entry 1's values, restored here once on this thread and once
    // from a worker.
    const auto tight = stateWithValuesOf (1);

    for (const bool worker : { false, true })
    {
        SCOPED_TRACE (worker ? "restored on a worker thread" : "restored on the message thread");
        VelmoraQuorVaneProcessor restored;
        CountingListener told;
        // A listener is attached per restored processor, and it is removed before it goes out of
        // scope ahead of restored.
        restored.presetManager.addListener (&told);

        auto restore = [&] { restored.setStateInformation (tight.getData(), (int) tight.getSize()); };

        if (worker)
            onOtherThread (restore);
        else
            restore();

        // A restore is picked up like any other change, so the match and its single notification
        // happen here on the message thread.
        restored.presetManager.handlePendingParameterChanges();

        EXPECT_EQ (stateOf (restored.presetManager), (PresetState { 1, -1, false, "Kick to Bass - Tight" }));
        EXPECT_EQ (told.calls, 1);
        EXPECT_FALSE (told.offMessageThread);
        restored.presetManager.removeListener (&told);
    }
}

TEST_F (PresetThreadsTest, RestoreThatChangesNoValueKeepsTheCurrentPreset)
{
    // The user preset holds exactly entry 1's values, so restoring entry 1's state leaves every
    // parameter where it was.
    const auto index = addPreset ("Tight copy", fileWithValuesOf (factoryPresets[1]));
    ASSERT_TRUE (manager.loadUserPreset (index));
    const auto tight = stateWithValuesOf (1);

    processor.setStateInformation (tight.getData(), (int) tight.getSize());
    // With no value changed there is nothing to match, so the user preset stays current instead of
    // becoming entry 1.
    manager.handlePendingParameterChanges();

    EXPECT_EQ (stateOf (manager), (PresetState { -1, index, false, "Tight copy" }));
}

// Host automation keeps changing parameters on another thread while the
// message thread loads presets, adds and removes listeners and picks changes
// up. Run under ThreadSanitizer this shows the hand-over is free of races.
TEST_F (PresetThreadsTest, HammeredFromAnotherThreadWhileTheMessageThreadWorks)
{
    // The user preset copies entry 6's values and is reloaded every sixth round.
    const auto userIndex = addPreset ("Hammer", fileWithValuesOf (factoryPresets[6]));
    const auto& parameters = processor.getParameters();

    // Both atomics are shared with the automation thread: stop ends its loop, and the counter
    // shows how far it has run.
    std::atomic<bool> stop { false };
    std::atomic<int> automationChanges { 0 };

    std::thread automation (
        [&]
        {
            // A fixed seed makes the sequence of parameter choices the same on every run.
            juce::Random random (4711);

            while (!stop.load())
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                // A random parameter gets a random normalised value, as unsynchronised host
                // automation would send.
                parameter->setValueNotifyingHost (random.nextFloat());
                ++automationChanges;
            }
        });

    // Waiting for the first change makes sure automation is already running when the
    // message-thread work starts.
    while (automationChanges.load() == 0)
        std::this_thread::yield();

    CountingListener extra;
    int loads = 0;

    for (int round = 0; round < 3000; ++round)
    {
        // A six-step cycle loads factory and user presets, attaches the extra listener, picks up,
        // detaches it, and picks up again.
        switch (round % 6)
        {
            case 0:
                // round / 6 steps through the factory entries in turn, wrapping at the table's
                // end.
                manager.loadFactoryPreset ((round / 6) % numFactoryPresets);
                ++loads;
                break;
            case 1:
                EXPECT_TRUE (manager.loadUserPreset (userIndex));
                ++loads;
                break;
            case 2:
                manager.addListener (&extra);
                break;
            case 3:
            {
                // Something to pick up while the extra listener is there: at
                // least one change since the loads. Without the wait a busy
                // machine can starve the automation thread for these few
                // microseconds every time.
                const auto before = automationChanges.load();
                while (automationChanges.load() == before)
                    std::this_thread::yield();

                manager.handlePendingParameterChanges();
                break;
            }
            case 4:
                manager.removeListener (&extra);
                break;
            default:
                manager.handlePendingParameterChanges();
                // After any pick-up, a factory and a user preset are never current at once, and a
                // name is always set, since a load has already happened.
                EXPECT_FALSE (manager.currentFactoryIndex >= 0 && manager.currentUserIndex >= 0);
                EXPECT_FALSE (manager.currentName.isEmpty());
                break;
        }
    }

    // The count is read before stopping, so it shows only the changes made while the loop ran.
    const auto changesDuringTheRun = automationChanges.load();
    stop.store (true);
    automation.join();

    EXPECT_GT (changesDuringTheRun, loads) << "the two threads overlapped";
    EXPECT_FALSE (listener.offMessageThread);
    EXPECT_FALSE (extra.offMessageThread);
    // The wait in step 3 guarantees the extra listener saw at least one pick-up while attached.
    EXPECT_GT (extra.calls, 0);

    // Still in step afterwards.
    manager.handlePendingParameterChanges();
    // Entry 9 must turn modified at mix 50 and match again at 100, which shows the manager still
    // follows message-thread changes after the run.
    manager.loadFactoryPreset (9);
    setPlain ("mix", 50.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 9, -1, true, "Mix Glue - Auto Adapt" }));
    setPlain ("mix", 100.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 9, -1, false, "Mix Glue - Auto Adapt" }));
}

// The whole processor at once: audio runs with host automation on its own
// thread while the message thread loads factory and user presets, saves and
// restores state and picks changes up. Under ThreadSanitizer this shows the
// engine's reads of the parameters are free of races with all of it.
TEST_F (PresetThreadsTest, AudioAndAutomationRunWhileTheMessageThreadLoadsAndRestores)
{
    const auto userIndex = addPreset ("Loud", fileWithValuesOf (factoryPresets[10]));
    const auto& parameters = processor.getParameters();

    // Two stereo input buses and one stereo output bus give four input channels, matching the
    // four-channel buffer below.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // The processor is prepared for 256-sample blocks before the audio thread starts, and
    // releaseResources runs only after that thread has been joined.
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFinite { 0 };

    std::thread audio (
        [&]
        {
            juce::Random random (99);
            juce::AudioBuffer<float> buffer (4, 256);
            juce::MidiBuffer midi;

            while (!stop.load())
            {
                // Each block is fresh noise in the range -0.5 to 0.5 on all four channels.
                for (int ch = 0; ch < 4; ++ch)
                    for (int n = 0; n < 256; ++n)
                        buffer.setSample (ch, n, random.nextFloat() - 0.5f);

                auto* parameter = parameters[random.nextInt (parameters.size())];
                // Each block also makes one automation change, so parameter writes and the
                // engine's reads interleave on this thread.
                parameter->setValueNotifyingHost (random.nextFloat());

                processor.processBlock (buffer, midi);

                // Only the first two channels are checked, the ones the stereo output uses.
                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < 256; ++n)
                        if (!std::isfinite (buffer.getSample (ch, n)))
                            ++nonFinite;

                ++blocks;
            }
        });

    // Waiting for the first block makes sure audio is already running when the message-thread work
    // starts.
    while (blocks.load() == 0)
        std::this_thread::yield();

    juce::MemoryBlock saved;

    // Until the audio thread has kept going for a good while alongside.
    for (int round = 0; round < 600 || blocks.load() < 400; ++round)
    {
        switch (round % 5)
        {
            case 0:
                manager.loadFactoryPreset ((round / 5) % numFactoryPresets);
                break;
            case 1:
                // Step 1 fills saved before step 3 first restores it, so a restore never uses an
                // empty block.
                processor.getStateInformation (saved);
                break;
            case 2:
                EXPECT_TRUE (manager.loadUserPreset (userIndex));
                break;
            case 3:
                processor.setStateInformation (saved.getData(), (int) saved.getSize());
                break;
            default:
                manager.handlePendingParameterChanges();
                break;
        }
    }

    stop.store (true);
    audio.join();
    processor.releaseResources();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_FALSE (listener.offMessageThread);

    // Still in step afterwards.
    manager.handlePendingParameterChanges();
    // Entry 2 is Kick to Bass - Loose, and depth 13 lies outside its tolerance, so the pick-up
    // still reports it modified.
    manager.loadFactoryPreset (2);
    setPlain ("depth", 13.0f);
    EXPECT_EQ (stateOf (manager), (PresetState { 2, -1, true, "Kick to Bass - Loose" }));
}
