#include "engine/sidechain_analyser.h"

SidechainAnalyser::SidechainAnalyser()
{
    magnitudes.fill (0.0f);
}

void SidechainAnalyser::reset() noexcept
{
    clear();
    magnitudes.fill (0.0f);
    newFrame = false;
    frameCount.store (0);
}

void SidechainAnalyser::pushSample (float x) noexcept
{
    pushSamples (&x, 1);
}

void SidechainAnalyser::pushSamples (const float* x, int n) noexcept
{
    if (!push (x, n))
        return;

    // The key's magnitudes drive the envelopes, which would keep an overflow
    // until the next reset: squares in double.
    magnitudesInto<double> (magnitudes.data());
    frameCount.fetch_add (1);
    newFrame = true;
}
