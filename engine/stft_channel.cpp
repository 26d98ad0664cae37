#include "engine/stft_channel.h"

#include "engine/float_range.h"

#include <cmath>

StftChannel::StftChannel() : fft (fftOrder) { }

void StftChannel::prepare() noexcept
{
    const float step = juce::MathConstants<float>::pi * (1.0f / static_cast<float> (fftSize));

    for (size_t i = 0; i < window.size(); ++i)
    {
        window[i] = std::sin (static_cast<float> (i) * step);
        analysisWindow[i] = window[i] * transformScale;
    }

    // Four sine-squared weights overlap to 2 at every sample.
    olaGain = 0.5f / transformScale;
    reset();
}

void StftChannel::reset() noexcept
{
    inputFifo.fill (0.0f);
    olaAccumulator.fill (0.0f);
    frame.fill (0.0f);
    fifoWriteIndex = 0;
    hopCounter = 0;
    olaReadIndex = 0;
    heldWet = 0.0f;
}

float StftChannel::processSample (float x, const float* gains) noexcept
{
    float wet = 0.0f;
    processSamples (&x, &wet, 1, gains);
    return wet;
}

void StftChannel::processSamples (const float* in, float* wetOut, int n, const float* gains) noexcept
{
    jassert (n > 0 && n <= samplesToNextFrame());

    // Each slot read is scaled, held back by one sample, and cleared for the
    // frames still to come. Back at the signal's scale a sample can lie beyond
    // the float range (the gains can raise a frame's peaks); as an infinity it
    // would make a NaN of a mix that leaves the wet path out.
    const int firstRead = olaReadIndex;
    ring::forEachPart<fftSize> (
        firstRead, n,
        [&] (int at, int to, int length)
        {
            wetOut[to] = heldWet;
            for (int i = 1; i < length; ++i)
                wetOut[to + i] = withinFloatRange (olaAccumulator[static_cast<size_t> (at + i - 1)] * olaGain);

            heldWet = withinFloatRange (olaAccumulator[static_cast<size_t> (at + length - 1)] * olaGain);
            std::fill_n (olaAccumulator.begin() + at, length, 0.0f);
        });

    ring::write (inputFifo, fifoWriteIndex, in, n);
    fifoWriteIndex = (fifoWriteIndex + n) & (fftSize - 1);
    hopCounter += n;

    // The frame is added from the slot of the sample that made it on.
    olaReadIndex = (firstRead + n - 1) & (fftSize - 1);

    if (hopCounter == hopSize)
    {
        hopCounter = 0;
        processFrame (gains);
    }

    olaReadIndex = (olaReadIndex + 1) & (fftSize - 1);
}

void StftChannel::processFrame (const float* gains) noexcept
{
    // Oldest sample first (the last one is the sample just written), windowed
    // and scaled on the way in.
    ring::forEachPart<fftSize> (fifoWriteIndex, fftSize,
                                [this] (int at, int to, int length)
                                {
                                    for (int i = 0; i < length; ++i)
                                        frame[static_cast<size_t> (to + i)] = inputFifo[static_cast<size_t> (at + i)]
                                            * analysisWindow[static_cast<size_t> (to + i)];
                                });

    fft.performRealOnlyForwardTransform (frame.data(), true);

    // A real gain on both parts leaves each bin's phase alone.
    for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
    {
        frame[2 * m] *= gains[m];
        frame[2 * m + 1] *= gains[m];
    }

    fft.performRealOnlyInverseTransform (frame.data());

    // Windowed again and overlap-added, starting at the slot that was just
    // read and cleared.
    ring::forEachPart<fftSize> (olaReadIndex, fftSize,
                                [this] (int at, int from, int length)
                                {
                                    for (int i = 0; i < length; ++i)
                                        olaAccumulator[static_cast<size_t> (at + i)]
                                            += frame[static_cast<size_t> (from + i)]
                                            * window[static_cast<size_t> (from + i)];
                                });
}
