// Feeds each input to setStateInformation, as a host restoring a project
// would, then requires every parameter finite and inside its range, the state
// written afterwards to restore cleanly, and a block of audio to come out
// finite.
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
    }

    std::unique_ptr<VelmoraQuorVaneProcessor> processor;
    juce::MemoryBlock defaults;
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
        return -1; // larger than any state the plug-in writes by far; not worth the time

    auto& r = rig();
    auto& processor = *r.processor;

    // Every input starts from the defaults, so a finding replays alone.
    processor.setStateInformation (r.defaults.getData(), (int) r.defaults.getSize());

    processor.setStateInformation (data, (int) size);
    qvfuzz::checkParameters (processor);

    // What the plug-in writes after any restore must read back the same way.
    const auto saved = qvfuzz::stateOf (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    qvfuzz::checkParameters (processor);

    qvfuzz::checkProcessing (processor);
    return 0;
}
