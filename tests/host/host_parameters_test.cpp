/*
 * Checks the parameter list a host sees. It expects eleven named parameters in a fixed order, each
 * with its unit and default text, then Bypass last. It also checks the display text at chosen
 * normalised positions along each control's travel. qvhost::textAt gives the text for a normalised
 * value, so each case states only that value and the text a host would show.
 */
#include "host_support.h"

#include <gtest/gtest.h>

TEST (HostParameters, ElevenParametersThenBypassInHostOrder)
{
    struct Expected
    {
        const char* name;
        const char* unit;
        const char* defaultText;
    };

    const Expected expected[] = {
        { "Sensitivity", "dBFS", "-50.0 dBFS" },
        { "Depth", "dB", "24.0 dB" },
        { "Attack", "ms", "5.0 ms" },
        { "Release", "ms", "100 ms" },
        { "Auto Sensitivity", "", "Off" },
        { "Auto Release", "", "Off" },
        { "Active Range Low", "Hz", "20 Hz" },
        { "Active Range High", "Hz", "20.0 kHz" },
        { "Mix", "%", "100 %" },
        { "Sidechain Mode", "", "Stereo" },
        { "Output Gain", "dB", "0.0 dB" },
    };

    auto instance = qvhost::instantiate();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    // There are twelve in all: the loop checks the first eleven against the table, and index 11 is
    // checked on its own as Bypass.
    ASSERT_EQ (params.size(), 12);

    for (int i = 0; i < 11; ++i)
    {
        auto* p = params[i];
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (p->getName (128), juce::String (expected[i].name));
        EXPECT_EQ (p->getLabel(), juce::String (expected[i].unit));
        // Both the default value's text and the current text are compared, so a fresh instance
        // must start at its defaults.
        EXPECT_EQ (qvhost::textAt (*p, p->getDefaultValue()), juce::String (expected[i].defaultText));
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (expected[i].defaultText));
        EXPECT_TRUE (p->isAutomatable());
    }

    EXPECT_EQ (params[11]->getName (128), "Bypass");
    EXPECT_EQ (params[11]->getDefaultValue(), 0.0f);
}

TEST (HostParameters, TextsAcrossTheControlsTravel)
{
    struct Case
    {
        const char* name;
        float normalised;
        const char* text;
    };

    // Positions run from 0 to 1, and several controls are not linear. Release reads 185 ms at 0.5
    // with ends of 10 and 1000 ms. Attack reads 5.1 ms at 0.5 with ends of 0.1 and 50 ms.
    const Case cases[] = {
        { "Sensitivity", 0.0f, "-80.0 dBFS" },
        { "Sensitivity", 0.5f, "-50.0 dBFS" },
        { "Sensitivity", 1.0f, "-20.0 dBFS" },
        { "Depth", 0.5f, "9.0 dB" },
        { "Depth", 1.0f, "36.0 dB" },
        { "Attack", 0.0f, "0.1 ms" },
        { "Attack", 0.5f, "5.1 ms" },
        { "Attack", 1.0f, "50.0 ms" },
        { "Release", 0.0f, "10 ms" },
        { "Release", 0.5f, "185 ms" },
        { "Release", 1.0f, "1000 ms" },
        { "Active Range Low", 0.25f, "98 Hz" },
        { "Active Range Low", 0.5f, "1.3 kHz" },
        { "Active Range High", 0.75f, "6.3 kHz" },
        { "Active Range High", 1.0f, "20.0 kHz" },
        { "Mix", 0.0f, "0 %" },
        { "Mix", 0.5f, "50 %" },
        { "Output Gain", 0.0f, "-24.0 dB" },
        { "Output Gain", 0.5f, "0.0 dB" },
        { "Output Gain", 1.0f, "+24.0 dB" },
        { "Auto Release", 1.0f, "On" },
        { "Sidechain Mode", 0.5f, "Max" },
        { "Sidechain Mode", 1.0f, "Side" },
    };

    auto instance = qvhost::instantiate();
    ASSERT_NE (instance, nullptr);

    for (const auto& c : cases)
    {
        auto* p = qvhost::findParameter (*instance, c.name);
        // ASSERT ends the test at the first name not found, since the next line would dereference
        // the null pointer.
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_EQ (qvhost::textAt (*p, c.normalised), juce::String (c.text)) << c.name << " at " << c.normalised;
    }
}
