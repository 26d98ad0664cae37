/*
 * Checks the processor's parameters as a host sees them: order, ids, names, labels, ranges and
 * defaults. It also checks the text each parameter shows for plain and normalised values, and the
 * value it reads from typed text. The fixture holds one processor. param looks a parameter up by
 * id through its value tree state. textForPlain converts a plain value to normalised before asking
 * for its text, so every text case passes through the parameter's own range.
 */
#include "core/parameters.h"
#include "core/processor.h"

#include <gtest/gtest.h>

namespace
{
// One row of the expected layout. start, end, interval and skew are compared with the parameter's
// NormalisableRange fields; defaultValue is in plain units.
struct ParameterShape
{
    const char* id;
    const char* name;
    const char* label;
    float start, end, interval, skew, defaultValue;
};

class ParametersTest : public ::testing::Test
{
protected:
    VelmoraQuorVaneProcessor processor;

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        // Reports which id was not found, tagged with that id.
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    juce::String textForPlain (const juce::String& id, float plain)
    {
        auto& p = param (id);
        // 0 is passed as the host's length limit.
        return p.getText (p.convertTo0to1 (plain), 0);
    }
};
} // namespace

TEST_F (ParametersTest, HostOrderIdsNamesRangesDefaultsAndLabels)
{
    const ParameterShape expected[] = {
        { "sensitivity", "Sensitivity", "dBFS", -80.0f, -20.0f, 0.1f, 1.0f, -50.0f },
        { "depth", "Depth", "dB", 0.0f, 36.0f, 0.1f, 0.5f, 24.0f },
        { "attack", "Attack", "ms", 0.1f, 50.0f, 0.1f, 0.3f, 5.0f },
        { "release", "Release", "ms", 10.0f, 1000.0f, 1.0f, 0.4f, 100.0f },
        { "autoSensitivity", "Auto Sensitivity", "", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "autoRelease", "Auto Release", "", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "activeRangeLow", "Active Range Low", "Hz", 20.0f, 20000.0f, 1.0f, 0.25f, 20.0f },
        { "activeRangeHigh", "Active Range High", "Hz", 20.0f, 20000.0f, 1.0f, 0.25f, 20000.0f },
        { "mix", "Mix", "%", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f },
        { "stereoSidechainMode", "Sidechain Mode", "", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f },
        { "outputGainDb", "Output Gain", "dB", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    };

    const auto& params = processor.getParameters();
    // Exactly eleven, in host order. The loop below matches expected rows by position, so an added
    // or moved parameter shows up as a mismatch at its index.
    ASSERT_EQ (params.size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        const auto& e = expected[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr) << i;
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p->paramID, juce::String (e.id));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_EQ (p->getLabel(), juce::String (e.label));
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is compared in plain units through the range, e.g. depth's normalised
        // default must map back to 24 dB.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    // Index 9 in host order is stereoSidechainMode; its three choices are the texts for steps 0, 1
    // and 2.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (params[9]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, (juce::StringArray { "Stereo", "Max", "Side" }));
}

TEST_F (ParametersTest, DeclarationOrderConstantsNameTheSameParameters)
{
    // These constants list outputGainDb before mix and stereoSidechainMode, unlike the host order
    // above. Each entry is therefore checked by id, not by position in getParameters.
    const juce::String ids[] = { ParamIDs::sensitivity,
                                 ParamIDs::depth,
                                 ParamIDs::attack,
                                 ParamIDs::release,
                                 ParamIDs::autoSensitivity,
                                 ParamIDs::autoRelease,
                                 ParamIDs::activeRangeLow,
                                 ParamIDs::activeRangeHigh,
                                 ParamIDs::outputGainDb,
                                 ParamIDs::mix,
                                 ParamIDs::stereoSidechainMode };
    const juce::String names[] = { ParamNames::sensitivity,
                                   ParamNames::depth,
                                   ParamNames::attack,
                                   ParamNames::release,
                                   ParamNames::autoSensitivity,
                                   ParamNames::autoRelease,
                                   ParamNames::activeRangeLow,
                                   ParamNames::activeRangeHigh,
                                   ParamNames::outputGainDb,
                                   ParamNames::mix,
                                   ParamNames::stereoSidechainMode };
    // The processor's cached atomic pointers, in the same order as the ids.
    std::atomic<float>* pointers[] = { processor.sensitivityParam,
                                       processor.depthParam,
                                       processor.attackParam,
                                       processor.releaseParam,
                                       processor.autoSensitivityParam,
                                       processor.autoReleaseParam,
                                       processor.activeRangeLowParam,
                                       processor.activeRangeHighParam,
                                       processor.outputGainDbParam,
                                       processor.mixParam,
                                       processor.stereoSidechainModeParam };

    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE (ids[i]);
        EXPECT_EQ (param (ids[i]).getName (100), names[i]);
        // Each cached pointer must be the very atomic the state returns for that id, so the
        // processor reads live parameter values through it.
        EXPECT_EQ (pointers[i], processor.apvts.getRawParameterValue (ids[i]));
    }
}

TEST_F (ParametersTest, ValueTextsForPlainValues)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };

    // On the kHz switch, 1050 / 1000 in single precision is the float just below 1.05, so it
    // rounds to "1.0 kHz", while 1051 gives "1.1 kHz". Mix shows whole percent, so 49.5 gives "50
    // %" and 0.4 gives "0 %". Output gain carries an explicit sign above zero.
    const Case cases[] = {
        // defaults
        { "sensitivity", -50.0f, "-50.0 dBFS" },
        { "depth", 24.0f, "24.0 dB" },
        { "attack", 5.0f, "5.0 ms" },
        { "release", 100.0f, "100 ms" },
        { "autoSensitivity", 0.0f, "Off" },
        { "autoRelease", 0.0f, "Off" },
        { "activeRangeLow", 20.0f, "20 Hz" },
        { "activeRangeHigh", 20000.0f, "20.0 kHz" },
        { "mix", 100.0f, "100 %" },
        { "stereoSidechainMode", 0.0f, "Stereo" },
        { "outputGainDb", 0.0f, "0.0 dB" },
        // range ends
        { "sensitivity", -80.0f, "-80.0 dBFS" },
        { "sensitivity", -20.0f, "-20.0 dBFS" },
        { "depth", 0.0f, "0.0 dB" },
        { "depth", 36.0f, "36.0 dB" },
        { "attack", 0.1f, "0.1 ms" },
        { "attack", 50.0f, "50.0 ms" },
        { "release", 10.0f, "10 ms" },
        { "release", 1000.0f, "1000 ms" },
        { "activeRangeLow", 20000.0f, "20.0 kHz" },
        { "activeRangeHigh", 20.0f, "20 Hz" },
        { "mix", 0.0f, "0 %" },
        { "outputGainDb", -24.0f, "-24.0 dB" },
        { "outputGainDb", 24.0f, "+24.0 dB" },
        // the kHz switch, divided in single precision
        { "activeRangeLow", 999.0f, "999 Hz" },
        { "activeRangeLow", 1000.0f, "1.0 kHz" },
        { "activeRangeHigh", 1050.0f, "1.0 kHz" },
        { "activeRangeHigh", 1051.0f, "1.1 kHz" },
        // output gain signs
        { "outputGainDb", 0.1f, "+0.1 dB" },
        { "outputGainDb", -0.1f, "-0.1 dB" },
        // mix shows whole percent
        { "mix", 49.5f, "50 %" },
        { "mix", 0.4f, "0 %" },
        { "autoRelease", 1.0f, "On" },
        { "stereoSidechainMode", 1.0f, "Max" },
        { "stereoSidechainMode", 2.0f, "Side" },
    };

    // Every case goes through textForPlain, so the plain value is first made normalised by the
    // parameter's own range.
    for (const auto& c : cases)
        EXPECT_EQ (textForPlain (c.id, c.plain), juce::String (c.text)) << c.id << " at " << c.plain;
}

TEST (ValueTextFunctions, IgnoreTheHostLengthLimit)
{
    // The second argument is the host's length limit. -49.95 still gives the full ten characters
    // of "-50.0 dBFS" with a limit of 2, and -0.04 keeps its minus sign as "-0.0 dB".
    EXPECT_EQ (sensitivityValueText (-49.95f, 2), "-50.0 dBFS");
    EXPECT_EQ (frequencyValueText (12345.0f, 3), "12.3 kHz");
    EXPECT_EQ (outputGainValueText (-0.04f, 1), "-0.0 dB");
}

TEST_F (ParametersTest, TextsAtNormalisedPositions)
{
    struct Case
    {
        const char* id;
        float normalised;
        const char* text;
    };

    // Skewed ranges put the midpoint below the middle of the range. Release, 10 to 1000 ms with
    // skew 0.4, gives 10 + 990 × 0.5^2.5 ≈ 185 ms at 0.5, not 505. Depth, 0 to 36 with skew 0.5,
    // gives 36 × 0.25 = 9 dB. The three-way mode at 0.5 lands on index 1, "Max".
    const Case cases[] = {
        { "sensitivity", 0.5f, "-50.0 dBFS" },
        { "depth", 0.5f, "9.0 dB" },
        { "attack", 0.5f, "5.1 ms" },
        { "release", 0.5f, "185 ms" },
        { "activeRangeLow", 0.5f, "1.3 kHz" },
        { "activeRangeHigh", 0.5f, "1.3 kHz" },
        { "mix", 0.5f, "50 %" },
        { "outputGainDb", 0.5f, "0.0 dB" },
        { "stereoSidechainMode", 0.5f, "Max" },
        { "activeRangeLow", 0.25f, "98 Hz" },
        { "activeRangeHigh", 0.75f, "6.3 kHz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (param (c.id).getText (c.normalised, 0), juce::String (c.text)) << c.id << " at " << c.normalised;

    // With skew 0.25 the exponent is 4: 20 + 19980 × 0.5^4 = 1268.75. The test expects the whole
    // hertz 1269, so this range snaps to its interval of 1.
    EXPECT_FLOAT_EQ (param ("activeRangeLow").convertFrom0to1 (0.5f), 1269.0f);
    // 20 + 19980 × 0.25^4 ≈ 98.05, expected as 98.
    EXPECT_FLOAT_EQ (param ("activeRangeLow").convertFrom0to1 (0.25f), 98.0f);
    // 20 + 19980 × 0.75^4 ≈ 6341.8, expected as 6342.
    EXPECT_FLOAT_EQ (param ("activeRangeHigh").convertFrom0to1 (0.75f), 6342.0f);
}

TEST_F (ParametersTest, TypedTextsReadTheLeadingNumberAndAreLimited)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float plain;
    };

    // Only the leading number of the text is read. "1.5 kHz" gives 1.5, with no kHz scaling, which
    // is then limited up to the range start of 20. "abc" reads as 0 and is limited into each
    // range: sensitivity's top of -20, or the start of attack, release and activeRangeLow. "12.34
    // dB" lands on depth's 0.1 step as 12.3, and mix "250" is limited to 100.
    const Case cases[] = {
        { "activeRangeLow", "1.5 kHz", 20.0f },
        { "activeRangeHigh", "440 Hz", 440.0f },
        { "sensitivity", "abc", -20.0f },
        { "attack", "abc", 0.1f },
        { "release", "abc", 10.0f },
        { "activeRangeLow", "abc", 20.0f },
        { "depth", "12.34 dB", 12.3f },
        { "mix", "250", 100.0f },
        { "outputGainDb", "-3", -3.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // The tolerance absorbs the float round trip through the normalised value.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.typed)), c.plain, 1.0e-4f) << c.id << " <- " << c.typed;
    }

    struct BoolCase
    {
        const char* typed;
        float value;
    };

    const BoolCase bools[] = { { "on", 1.0f }, { "YES", 1.0f },   { "True", 1.0f }, { "off", 0.0f },
                               { "No", 0.0f }, { "FALSE", 0.0f }, { "7", 1.0f },    { "0", 0.0f } };

    // Words are matched in any letter case, and a number other than 0, here 7, also reads as on.
    for (const auto& b : bools)
        EXPECT_EQ (param ("autoSensitivity").getValueForText (b.typed), b.value) << b.typed;

    // A choice of three maps index 1 to 0.5 and index 2 to 1.0, so "Side" reads as 1 and "Max" as
    // 0.5.
    EXPECT_EQ (param ("stereoSidechainMode").getValueForText ("Side"), 1.0f);
    EXPECT_EQ (param ("stereoSidechainMode").getValueForText ("Max"), 0.5f);
}
