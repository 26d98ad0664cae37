#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace qvhost
{
// The bundle under test: $QV_PLUGIN_BUNDLE when set (the installed copy, say),
// otherwise the one this build produced.
juce::File pluginBundle();

// The shared library inside the bundle that a Linux host loads.
juce::File moduleBinary (const juce::File& bundle);

// Scans the bundle as a DAW's plug-in scanner does.
juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

// A new instance of the module's effect class; fails the calling test (and
// returns null) when the module does not load.
std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512);

// What the module's factory says of itself, read straight from the VST3
// factory interface rather than through JUCE's description.
struct FactoryClass
{
    std::array<juce::uint8, 16> cid {};
    juce::String category;
    juce::String name;
    int cardinality = 0;
};

struct FactoryInfo
{
    bool loaded = false;
    juce::String vendor, url, email;
    int flags = 0;
    std::vector<FactoryClass> classes;
};

FactoryInfo readFactory (const juce::File& bundle);

// Plain value text of a hosted parameter at a normalised position.
juce::String textAt (juce::AudioProcessorParameter& parameter, float normalised);

// The latency the module's IAudioProcessor reports right now, asked directly
// (JUCE's hosting only asks when it prepares). -1 when it cannot be asked.
int reportedLatency (juce::AudioPluginInstance& instance);

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);
} // namespace qvhost
