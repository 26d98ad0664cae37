#pragma once

#include "engine/magnitude_analyser.h"

// High-resolution spectrum of one mono signal for the spectrum display: 2049
// bins every 1024 samples. A bin-centred sine of amplitude 1 reads about 2048.
struct DisplayAnalyser : MagnitudeAnalyser<12, 1024>
{
    DisplayAnalyser();

    void reset() noexcept;

    // Audio thread.
    void pushSample (float x) noexcept;

    // Audio thread: n samples, at most samplesToNextFrame().
    void pushSamples (const float* x, int n) noexcept;

    // Published to the display, which copies it on the message thread while
    // the audio thread may be rewriting it; a copy may mix two frames.
    std::array<std::atomic<float>, numBins> magnitudes;
};
