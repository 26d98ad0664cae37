/*
 * Shared helpers for the fuzz targets and the seed writer. initialise must run first: it makes a
 * temporary folder, points HOME at it and creates JUCE's message manager before any processor
 * exists. prepareForProcessing sets two stereo inputs (main and key) and a stereo output at 48 kHz
 * with 32-sample blocks, which checkProcessing then depends on. checkParameters and
 * checkProcessing end the process through fail on any non-finite or out-of-range value, so
 * libFuzzer records the input. atExit chains a target's own tear-down before shutdown when the
 * process ends normally.
 */
#include "fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvfuzz
{
namespace
{
// Aborting rather than returning is what makes the fuzzer keep the current input as a crash; the
// message on stderr names what failed.
[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "qvfuzz: %s\n", what.toRawUTF8());
    std::abort();
}

constexpr double sampleRate = 48000.0;

// Short, to keep the fuzzers fast: an analysis frame (and so the values a
// state restored reaching the engine) every eighth input.
constexpr int blockSize = 32;

// mkdtemp overwrites the trailing XXXXXX in place, so the array must be writable and afterwards
// holds the real path. A second initialise then finds no XXXXXX, mkdtemp fails and the process
// aborts.
char home[] = "/tmp/quorvane-fuzz-home-XXXXXX";
} // namespace

void initialise()
{
    if (mkdtemp (home) == nullptr)
        fail ("no temporary home");

    setenv ("HOME", home, 1);
    // A set XDG_CONFIG_HOME would take precedence over HOME for config folders, so it is removed
    // to keep them inside the temporary home.
    unsetenv ("XDG_CONFIG_HOME");

    // Kept for the life of the process; the fuzzer never returns to main.
    juce::MessageManager::getInstance();
}

void shutdown()
{
    juce::File (home).deleteRecursively();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

void atExit (void (*tearDown)())
{
    // The lambda handed to std::atexit can capture nothing, so tearDown is reached through this
    // static.
    static void (*registered)() = nullptr;
    registered = tearDown;

    std::atexit (
        []
        {
            registered();
            shutdown();
        });
}

void checkParameters (VelmoraQuorVaneProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            fail ("a parameter that is not ranged");

        const auto normalised = ranged->getValue();

        // The normalised value must lie in [0, 1]; NaN fails isfinite before the comparisons
        // matter.
        if (!std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail (ranged->paramID + " normalised " + juce::String (normalised));

        const auto* raw = processor.apvts.getRawParameterValue (ranged->paramID);
        const auto& range = ranged->getNormalisableRange();

        if (raw == nullptr)
            fail (ranged->paramID + " has no raw value");

        // The plain value comes from the tree's atomic and must lie within the range's start and
        // end, both inclusive.
        const auto plain = raw->load();

        if (!std::isfinite (plain) || plain < range.start || plain > range.end)
            fail (ranged->paramID + " plain " + juce::String (plain));
    }
}

void prepareForProcessing (VelmoraQuorVaneProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    // The second stereo input is the key; checkProcessing fills four channels on the assumption
    // that this layout was accepted.
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (!processor.setBusesLayout (layout))
        fail ("the sidechain layout was refused");

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void checkProcessing (VelmoraQuorVaneProcessor& processor)
{
    // Both are static, so one buffer is reused and the seed-1 sequence carries on from one input
    // to the next; each block is fresh noise in [-1, 1) on all four channels.
    static juce::AudioBuffer<float> buffer (4, blockSize);
    static juce::Random random (1);
    juce::MidiBuffer midi;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int n = 0; n < blockSize; ++n)
            buffer.setSample (ch, n, random.nextFloat() * 2.0f - 1.0f);

    processor.processBlock (buffer, midi);

    // Only the first two channels carry the stereo output; channels 2 and 3 held the key.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < blockSize; ++n)
            if (!std::isfinite (buffer.getSample (ch, n)))
                fail ("non-finite output");
}

juce::MemoryBlock stateOf (VelmoraQuorVaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace qvfuzz
