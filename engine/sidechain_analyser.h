#pragma once

#include "engine/magnitude_analyser.h"

// Magnitude spectrum of the detector signal folded out of the key input: 513
// bins every 256 samples, for the gain computer. A bin-centred sine of
// amplitude 1 reads about 512 (half the window's sum).
struct SidechainAnalyser : MagnitudeAnalyser<10, 256>
{
    SidechainAnalyser();

    // Audio thread, or the thread that prepares or releases the engine.
    void reset() noexcept;

    // Audio thread.
    void pushSample (float x) noexcept;

    // Audio thread: n samples, at most samplesToNextFrame().
    void pushSamples (const float* x, int n) noexcept;

    std::array<float, numBins> magnitudes {};

    // Set when a frame has been produced; block processing clears it once the
    // gain computer has used the frame.
    bool newFrame = false;

    // Read by the spectrum display on the message thread.
    std::atomic<double> sampleRate { 48000.0 };

    // Frames since the last reset; read by the editor's status line.
    std::atomic<int> frameCount { 0 };
};
