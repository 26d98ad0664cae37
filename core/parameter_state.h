#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Makes newState the parameter tree's state, as a host restore and a user
// preset load both do. JUCE would put a parameter that has no child in the new
// state back to its default; here it keeps its current value instead (the new
// tree gains a child holding that value), so a partial state changes only what
// it names.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree newState);
