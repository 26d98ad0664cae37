#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The parameter tree's state that an XML element describes, as
// juce::ValueTree::fromXml makes it, with the element's text left out: a tree
// cannot hold text (JUCE drops it as well, but asserts first).
juce::ValueTree parameterStateFromXml (const juce::XmlElement& xml);

// Makes newState the parameter tree's state, as a host restore and a user
// preset load both do. JUCE would put a parameter that has no child in the new
// state back to its default; here it keeps its current value instead (the new
// tree gains a child holding that value), so a partial state changes only what
// it names.
//
// Incoming values are made safe here, the one place every restore and load
// passes: a "value" that is not a finite number counts as missing (the
// parameter's default), and a finite one outside the parameter's range is
// limited to the range.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree newState);
