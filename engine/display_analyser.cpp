#include "engine/display_analyser.h"

DisplayAnalyser::DisplayAnalyser()
{
    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

void DisplayAnalyser::reset() noexcept
{
    clear();

    for (auto& m : magnitudes)
        m.store (0.0f, std::memory_order_relaxed);
}

void DisplayAnalyser::pushSample (float x) noexcept
{
    pushSamples (&x, 1);
}

void DisplayAnalyser::pushSamples (const float* x, int n) noexcept
{
    if (!push (x, n))
        return;

    // The frame's upper half is free once the spectrum is in its lower half.
    float* spectrum = frame.data() + 2 * numBins;
    // Only drawn: squares in float.
    magnitudesInto<float> (spectrum);

    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k].store (spectrum[k], std::memory_order_relaxed);
}
