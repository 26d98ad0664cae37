#pragma once

#include "core/processor.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points, which each fuzz target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace qvfuzz
{
// Once per process: points HOME at a fresh throw-away folder, so nothing the
// plug-in writes (presets, crash logs) reaches the real user's folders, and
// makes the calling thread JUCE's message thread, as a host's would be.
void initialise();

// Removes the throw-away home and shuts JUCE down, so that JUCE's leak
// detector and LeakSanitizer judge a clean exit.
void shutdown();

// Calls tearDown, then shutdown, when a fuzzer ends the process normally (at
// the end of a timed run). Crashes exit without it. Call it once JUCE's
// singletons exist, so that it runs before their own clean-up at exit.
void atExit (void (*tearDown)());

// The target's one rig (its processor and whatever else it keeps between
// inputs), made on first use and torn down at a normal exit.
template <typename Rig> Rig& sharedRig()
{
    static Rig* instance = nullptr;

    if (instance == nullptr)
    {
        instance = new Rig();
        atExit (
            []
            {
                delete instance;
                instance = nullptr;
            });
    }

    return *instance;
}

// Ends the process (so the fuzzer reports the input) unless every parameter
// of the processor is finite and inside its range, normalised and plain.
void checkParameters (VelmoraQuorVaneProcessor& processor);

// Enables the sidechain and prepares the processor for checkProcessing.
void prepareForProcessing (VelmoraQuorVaneProcessor& processor);

// Runs one block of noise with a key through the prepared processor and ends
// the process unless every output sample is finite.
void checkProcessing (VelmoraQuorVaneProcessor& processor);

// The processor's state as the host would save it.
juce::MemoryBlock stateOf (VelmoraQuorVaneProcessor& processor);
} // namespace qvfuzz
