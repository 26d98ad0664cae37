/*
 * Checks the processor's fixed properties as a host reads them: name, latency, MIDI flags and
 * programs. It also checks the bus set and which layouts it accepts, that instances do not share
 * parameter values, and that an editor can be made again after one is destroyed. layoutOf builds a
 * BusesLayout from lists of channel sets. Each case therefore states its buses in the order
 * isBusesLayoutSupported receives them.
 */
#include "core/processor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Buses are added in list order. Index 0 is the main bus and, for inputs only, index 1 is the
// sidechain.
juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<Set> inputs, std::initializer_list<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& s : inputs)
        layout.inputBuses.add (s);
    for (const auto& s : outputs)
        layout.outputBuses.add (s);
    return layout;
}
} // namespace

TEST (Processor, IdentityLatencyTailMidiAndPrograms)
{
    VelmoraQuorVaneProcessor processor;

    EXPECT_EQ (processor.getName(), "Quor Vane");
    // 1024 samples of latency are reported straight after construction, with no prepareToPlay
    // call.
    EXPECT_EQ (processor.getLatencySamples(), 1024);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Init");
    // An index past the single program still gives that program's name.
    EXPECT_EQ (processor.getProgramName (7), "Init");

    // Both calls are ignored: the one program stays current at index 0 and keeps its name.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Init");
}

TEST (Processor, DeclaresInputOutputAndDisabledStereoSidechain)
{
    VelmoraQuorVaneProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    auto* input = processor.getBus (true, 0);
    auto* sidechain = processor.getBus (true, 1);
    auto* output = processor.getBus (false, 0);

    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (sidechain->getName(), "Sidechain");
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (output->getCurrentLayout(), Set::stereo());
    // The sidechain bus exists but starts disabled, with stereo as the layout it takes once
    // enabled.
    EXPECT_FALSE (sidechain->isEnabled());
    EXPECT_EQ (sidechain->getDefaultLayout(), Set::stereo());
    // The bus count is fixed, so a host can neither add nor remove input buses.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (true));

    // enableAllBuses succeeds and turns the sidechain on in its stereo default.
    EXPECT_TRUE (processor.enableAllBuses());
    EXPECT_EQ (sidechain->getCurrentLayout(), Set::stereo());
}

TEST (Processor, AcceptsOnlyStereoMainBusesAndADisabledOrStereoSidechain)
{
    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    // A discrete two-channel set has two channels but is not the stereo set, so it is rejected
    // wherever stereo is required, just like mono.
    const auto discreteTwo = Set::discreteChannels (2);

    // A layout whose single input bus leaves the sidechain out is accepted, like one with the
    // sidechain disabled.
    const Case cases[] = {
        { "sidechain absent", layoutOf ({ Set::stereo() }, { Set::stereo() }), true },
        { "sidechain disabled", layoutOf ({ Set::stereo(), Set::disabled() }, { Set::stereo() }), true },
        { "sidechain stereo", layoutOf ({ Set::stereo(), Set::stereo() }, { Set::stereo() }), true },
        { "sidechain mono", layoutOf ({ Set::stereo(), Set::mono() }, { Set::stereo() }), false },
        { "sidechain 5.1", layoutOf ({ Set::stereo(), Set::create5point1() }, { Set::stereo() }), false },
        { "sidechain discrete pair", layoutOf ({ Set::stereo(), discreteTwo }, { Set::stereo() }), false },
        { "main input mono", layoutOf ({ Set::mono(), Set::stereo() }, { Set::stereo() }), false },
        { "main output mono", layoutOf ({ Set::stereo(), Set::stereo() }, { Set::mono() }), false },
        { "main input disabled", layoutOf ({ Set::disabled() }, { Set::stereo() }), false },
        { "main output disabled", layoutOf ({ Set::stereo() }, { Set::disabled() }), false },
        { "main input discrete pair", layoutOf ({ discreteTwo }, { Set::stereo() }), false },
        { "main output discrete pair", layoutOf ({ Set::stereo() }, { discreteTwo }), false },
    };

    VelmoraQuorVaneProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST (Processor, InstancesKeepSeparateParameters)
{
    VelmoraQuorVaneProcessor a, b;

    // Normalised 0 moves depth to its plain start of 0 dB; the other instance must keep its 24 dB
    // default.
    a.apvts.getParameter ("depth")->setValueNotifyingHost (0.0f);

    EXPECT_FLOAT_EQ (a.depthParam->load(), 0.0f);
    EXPECT_FLOAT_EQ (b.depthParam->load(), 24.0f);
}

TEST (Processor, EachCreateEditorCallGivesANewEditorOverTheSameProcessor)
{
    VelmoraQuorVaneProcessor processor;

    // createEditor hands over ownership, and unique_ptr deletes each editor.
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getAudioProcessor(), &processor);
    // The first editor is destroyed before the second is made, so the second must not depend on
    // the first still existing.
    first.reset();

    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getAudioProcessor(), &processor);
}
