#pragma once

#include <juce_core/juce_core.h>

// Parameter IDs double as the keys under which saved state and preset files
// hold the values, so they must never change.
namespace ParamIDs
{
extern const juce::String sensitivity;
extern const juce::String depth;
extern const juce::String attack;
extern const juce::String release;
extern const juce::String autoSensitivity;
extern const juce::String autoRelease;
extern const juce::String activeRangeLow;
extern const juce::String activeRangeHigh;
extern const juce::String outputGainDb;
extern const juce::String mix;
extern const juce::String stereoSidechainMode;
} // namespace ParamIDs

namespace ParamNames
{
extern const juce::String sensitivity;
extern const juce::String depth;
extern const juce::String attack;
extern const juce::String release;
extern const juce::String autoSensitivity;
extern const juce::String autoRelease;
extern const juce::String activeRangeLow;
extern const juce::String activeRangeHigh;
extern const juce::String outputGainDb;
extern const juce::String mix;
extern const juce::String stereoSidechainMode;
} // namespace ParamNames

// Texts the host and the editor show for a plain parameter value. The length
// argument is the host's limit; the whole text is always returned.
juce::String sensitivityValueText (float value, int maximumLength);
juce::String depthValueText (float value, int maximumLength);
juce::String attackValueText (float value, int maximumLength);
juce::String releaseValueText (float value, int maximumLength);
juce::String frequencyValueText (float value, int maximumLength);
juce::String mixValueText (float value, int maximumLength);
juce::String outputGainValueText (float value, int maximumLength);
