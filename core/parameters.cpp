/*
 * Holds the parameter IDs and display names that the processor's layout uses, and the functions
 * that turn a plain parameter value into the text the host and the editor show.
 */
#include "core/parameters.h"

namespace ParamIDs
{
const juce::String sensitivity { "sensitivity" };
const juce::String depth { "depth" };
const juce::String attack { "attack" };
const juce::String release { "release" };
const juce::String autoSensitivity { "autoSensitivity" };
const juce::String autoRelease { "autoRelease" };
const juce::String activeRangeLow { "activeRangeLow" };
const juce::String activeRangeHigh { "activeRangeHigh" };
const juce::String outputGainDb { "outputGainDb" };
const juce::String mix { "mix" };
const juce::String stereoSidechainMode { "stereoSidechainMode" };
} // namespace ParamIDs

namespace ParamNames
{
const juce::String sensitivity { "Sensitivity" };
const juce::String depth { "Depth" };
const juce::String attack { "Attack" };
const juce::String release { "Release" };
const juce::String autoSensitivity { "Auto Sensitivity" };
const juce::String autoRelease { "Auto Release" };
const juce::String activeRangeLow { "Active Range Low" };
const juce::String activeRangeHigh { "Active Range High" };
const juce::String outputGainDb { "Output Gain" };
const juce::String mix { "Mix" };
const juce::String stereoSidechainMode { "Sidechain Mode" };
} // namespace ParamNames

namespace
{
// Fixed notation, one digit after the point, locale independent.
juce::String oneDecimal (float value)
{
    // One decimal place and no scientific notation, so 12.34 becomes "12.3" and 0.05 may round to
    // "0.1".
    return juce::String (static_cast<double> (value), 1, false);
}

// The sum is formed in single precision and truncated toward zero, so the
// texts agree with what the editor's read-outs compute.
juce::String roundedInteger (float value)
{
    // For example 99.5 gives 100.0, which truncates to "100", while -2.7 gives -2.2, which
    // truncates to "-2".
    return juce::String (static_cast<int> (value + 0.5f));
}
} // namespace

juce::String sensitivityValueText (float value, int)
{
    return oneDecimal (value) + " dBFS";
}

juce::String depthValueText (float value, int)
{
    return oneDecimal (value) + " dB";
}

juce::String attackValueText (float value, int)
{
    return oneDecimal (value) + " ms";
}

juce::String releaseValueText (float value, int)
{
    return roundedInteger (value) + " ms";
}

juce::String frequencyValueText (float value, int)
{
    // Values from 1000 up switch to kilohertz, so 1500 reads "1.5 kHz"; 999.6 stays below the
    // switch and rounds to "1000 Hz".
    if (value >= 1000.0f)
        return oneDecimal (value / 1000.0f) + " kHz";

    return roundedInteger (value) + " Hz";
}

juce::String mixValueText (float value, int)
{
    return roundedInteger (value) + " %";
}

juce::String outputGainValueText (float value, int)
{
    // Only positive gains get an explicit plus; 0 reads "0.0 dB", and a negative value brings its
    // own minus sign.
    if (value > 0.0f)
        return "+" + oneDecimal (value) + " dB";

    return oneDecimal (value) + " dB";
}
