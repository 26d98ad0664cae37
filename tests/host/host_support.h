#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace Steinberg
{
class IPluginFactory;

namespace Vst
{
class IComponent;
}
} // namespace Steinberg

namespace qvhost
{
// The bundle under test: $QV_PLUGIN_BUNDLE when set (the installed copy, say),
// otherwise the one this build produced.
juce::File pluginBundle();

// The shared library inside the bundle that a host loads on this platform
// (Contents/x86_64-linux/<name>.so, Contents/x86_64-win/<name>.vst3).
juce::File moduleBinary (const juce::File& bundle);

// What JUCE's VST3 hosting takes to stand for the bundle on this platform: the
// bundle folder on Linux, the library inside it on Windows.
juce::File scanTarget (const juce::File& bundle);

// Scans the bundle as a DAW's plug-in scanner does.
juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

// The module's library loaded straight from the file, without JUCE's hosting,
// as a host's loader does. enter() calls the platform's VST3 entry point
// (ModuleEntry on Linux, InitDll on Windows); the matching exit runs before
// the library is unloaded.
class ModuleLibrary
{
public:
    explicit ModuleLibrary (const juce::File& binary);
    ~ModuleLibrary();

    bool isOpen() const { return handle != nullptr; }
    bool enter();
    void* symbol (const char* name) const;

    // Why the library did not load, when it did not.
    juce::String loadError() const { return error; }

    ModuleLibrary (const ModuleLibrary&) = delete;
    ModuleLibrary& operator= (const ModuleLibrary&) = delete;

private:
    void* handle = nullptr;
    bool entered = false;
    juce::String error;
};

// The module as a host loads it: the library, entered, and its factory
// (null when any step failed).
struct LoadedModule
{
    explicit LoadedModule (const juce::File& binary);
    ~LoadedModule();

    // A new instance of the effect's component, as a host creates one for a
    // track; null when there is none.
    Steinberg::Vst::IComponent* createComponent() const;

    ModuleLibrary library;
    Steinberg::IPluginFactory* factory = nullptr;

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;
};

// A VST3 class ID made of four 32-bit words, as the SDK stores it on this
// platform: on Windows the first two words in COM GUID order (the first word
// and both halves of the second little-endian), elsewhere all big-endian.
std::array<juce::uint8, 16> classIdBytes (juce::uint32 first, juce::uint32 second, juce::uint32 third,
                                          juce::uint32 fourth);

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
