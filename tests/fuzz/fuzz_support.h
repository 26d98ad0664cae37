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

// Calls tearDown, then shuts JUCE down, when the fuzzer ends the process
// normally (at the end of a timed run), so that JUCE's leak detector and
// LeakSanitizer judge a clean exit. Crashes exit without it.
void atExit (void (*tearDown)());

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
