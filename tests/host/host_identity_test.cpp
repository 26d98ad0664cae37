/*
 * Checks what a VST3 host learns about the bundle before and after instantiating it. Before, that
 * is the scanner's description and the factory's vendor data and two class IDs. After, it is bus
 * names and layouts, the reported latency, MIDI flags and which bus layouts the instance accepts.
 * All loading goes through the qvhost helpers, and each test that needs an instance creates its
 * own, so no plug-in state carries between tests.
 */
#include "host_support.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

namespace
{
// A class ID from its first two words and the four-character maker and
// plug-in codes that make the last two.
std::array<juce::uint8, 16> classId (juce::uint32 a, juce::uint32 b, const char* maker, const char* code)
{
    // bigEndianInt puts the first character in the top byte of the word, so a four-character code
    // gives the same word on any CPU.
    const auto word = [] (const char* chars) { return (juce::uint32) juce::ByteOrder::bigEndianInt (chars); };

    // classIdBytes lays out the four words in the byte order that the module code for this
    // platform uses, so the expectation can be compared byte for byte with the factory's cid.
    return qvhost::classIdBytes (a, b, word (maker), word (code));
}
} // namespace

TEST (HostIdentity, ScannerSeesOneDynamicsEffectUnderItsName)
{
    const auto found = qvhost::scan (qvhost::pluginBundle());
    // Exactly one description must come back, and on failure the bundle path is printed to show
    // which file was scanned.
    ASSERT_EQ (found.size(), 1) << qvhost::pluginBundle().getFullPathName();

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Quor Vane");
    EXPECT_EQ (d.manufacturerName, "Velmora");
    EXPECT_EQ (d.category, "Fx|Dynamics");
    EXPECT_EQ (d.version, "0.9.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
}

TEST (HostIdentity, FactoryCarriesTheMakerAndTheTwoClassIds)
{
    const auto info = qvhost::readFactory (qvhost::pluginBundle());
    ASSERT_TRUE (info.loaded);

    EXPECT_EQ (info.vendor, "Velmora");
    EXPECT_EQ (info.url, "https://velmora.example");
    EXPECT_EQ (info.email, "support@velmora.example");
    // The flags must equal kUnicode alone, with no other factory flag set beside it.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // Index 0 must be the audio component and index 1 its controller. Their IDs share the first
    // word and the maker and plug-in codes and differ only in the second word.
    ASSERT_EQ (info.classes.size(), 2u);

    const auto& component = info.classes[0];
    EXPECT_EQ (component.category, "Audio Module Class");
    EXPECT_EQ (component.name, "Quor Vane");
    EXPECT_EQ (component.cardinality, Steinberg::PClassInfo::kManyInstances);
    EXPECT_EQ (component.cid, classId (0xABCDEF01, 0x9182FAEB, "VLMR", "Qrvn"));

    const auto& controller = info.classes[1];
    EXPECT_EQ (controller.category, "Component Controller Class");
    EXPECT_EQ (controller.cid, classId (0xABCDEF01, 0x1234ABCD, "VLMR", "Qrvn"));
}

TEST (HostIdentity, BusesLatencyAndPrograms)
{
    auto instance = qvhost::instantiate();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    // The sidechain bus exists but starts disabled, so the default layout carries only the main
    // stereo input.
    EXPECT_FALSE (instance->getBus (true, 1)->isEnabled());

    // The latency must already be 1024 before prepareToPlay. It must stay 1024 after preparing at
    // 44.1 kHz with 256-sample blocks, by both the qvhost query and JUCE's own getter.
    EXPECT_EQ (qvhost::reportedLatency (*instance), 1024) << "before any prepare";
    instance->prepareToPlay (44100.0, 256);
    EXPECT_EQ (qvhost::reportedLatency (*instance), 1024);
    EXPECT_EQ (instance->getLatencySamples(), 1024);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    instance->releaseResources();
}

TEST (HostIdentity, AcceptsOnlyTheLayoutsAStereoDuckerCanRun)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* what;
        Set mainIn, sidechain, mainOut;
        bool accepted;
    };

    // Only two layouts pass: stereo in and out with the sidechain either disabled or stereo. A
    // mono or 5.1 bus anywhere is refused.
    const Case cases[] = {
        { "sidechain disabled", Set::stereo(), Set::disabled(), Set::stereo(), true },
        { "sidechain stereo", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "sidechain mono", Set::stereo(), Set::mono(), Set::stereo(), false },
        { "sidechain 5.1", Set::stereo(), Set::create5point1(), Set::stereo(), false },
        { "main input mono", Set::mono(), Set::stereo(), Set::stereo(), false },
        { "main output mono", Set::stereo(), Set::stereo(), Set::mono(), false },
        { "main input 5.1", Set::create5point1(), Set::disabled(), Set::stereo(), false },
    };

    auto instance = qvhost::instantiate();
    ASSERT_NE (instance, nullptr);

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.mainIn);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.mainOut);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }

    // Enabling the key bus as a DAW does, then running with it.
    juce::AudioProcessor::BusesLayout withKey;
    withKey.inputBuses.add (Set::stereo());
    withKey.inputBuses.add (Set::stereo());
    withKey.outputBuses.add (Set::stereo());
    // Once this layout is accepted, the sidechain becomes enabled and the total input count rises
    // from 2 to 4 channels.
    ASSERT_TRUE (instance->setBusesLayout (withKey));
    EXPECT_TRUE (instance->getBus (true, 1)->isEnabled());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 4);
}
