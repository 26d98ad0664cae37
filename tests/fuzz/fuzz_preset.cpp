// Writes each input as a user preset file into the preset folder (under the
// throw-away home) and loads it the way the preset menu does, then requires
// every parameter finite and inside its range and a block of audio to come
// out finite.
#include "fuzz_support.h"

namespace
{
struct Rig
{
    Rig()
    {
        qvfuzz::initialise();
        processor = std::make_unique<VelmoraQuorVaneProcessor>();
        qvfuzz::prepareForProcessing (*processor);
        defaults = qvfuzz::stateOf (*processor);
        file = PresetManager::getUserPresetFolder().getChildFile ("Fuzzed.velmorapreset");
    }

    std::unique_ptr<VelmoraQuorVaneProcessor> processor;
    juce::MemoryBlock defaults;
    juce::File file;
};

Rig& rig()
{
    return qvfuzz::sharedRig<Rig>();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1; // larger than any preset file by far; not worth the time

    auto& r = rig();
    auto& processor = *r.processor;
    auto& manager = processor.presetManager;

    // Every input starts from the defaults, so a finding replays alone.
    processor.setStateInformation (r.defaults.getData(), (int) r.defaults.getSize());

    if (!r.file.replaceWithData (data, size))
        std::abort();

    manager.refreshUserPresets();

    for (size_t i = 0; i < manager.userPresets.size(); ++i)
        if (juce::File (manager.userPresets[i].fullPath) == r.file)
            manager.loadUserPreset ((int) i);

    qvfuzz::checkParameters (processor);

    // The state now carries the file's root attributes; it must save and
    // restore cleanly.
    const auto saved = qvfuzz::stateOf (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    qvfuzz::checkParameters (processor);

    qvfuzz::checkProcessing (processor);
    return 0;
}
