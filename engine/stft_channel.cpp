#include "engine/stft_channel.h"

#include <cmath>

StftChannel::StftChannel() : fft (fftOrder) { }

void StftChannel::prepare() noexcept
{
    const float step = juce::MathConstants<float>::pi * (1.0f / static_cast<float> (fftSize));

    for (size_t i = 0; i < window.size(); ++i)
        window[i] = std::sin (static_cast<float> (i) * step);

    // Four sine-squared weights overlap to 2 at every sample.
    olaGain = 0.5f;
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
    const auto read = static_cast<size_t> (olaReadIndex);
    const float wet = heldWet;
    heldWet = olaAccumulator[read] * olaGain;
    olaAccumulator[read] = 0.0f;

    inputFifo[static_cast<size_t> (fifoWriteIndex)] = x;
    fifoWriteIndex = (fifoWriteIndex + 1) & (fftSize - 1);

    if (++hopCounter == hopSize)
    {
        hopCounter = 0;
        processFrame (gains);
    }

    olaReadIndex = (olaReadIndex + 1) & (fftSize - 1);
    return wet;
}

void StftChannel::processFrame (const float* gains) noexcept
{
    // Oldest sample first; the last one is the sample just written.
    const auto split = static_cast<size_t> (fftSize - fifoWriteIndex);
    std::copy (inputFifo.begin() + fifoWriteIndex, inputFifo.end(), frame.begin());
    std::copy (inputFifo.begin(), inputFifo.begin() + fifoWriteIndex,
               frame.begin() + static_cast<std::ptrdiff_t> (split));
    std::fill (frame.begin() + fftSize, frame.end(), 0.0f);

    juce::FloatVectorOperations::multiply (frame.data(), window.data(), fftSize);

    fft.performRealOnlyForwardTransform (frame.data(), true);

    // A real gain on both parts leaves each bin's phase alone.
    for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
    {
        frame[2 * m] *= gains[m];
        frame[2 * m + 1] *= gains[m];
    }

    fft.performRealOnlyInverseTransform (frame.data());

    juce::FloatVectorOperations::multiply (frame.data(), window.data(), fftSize);

    // Overlap-add starting at the slot that was just read and cleared.
    const auto start = static_cast<size_t> (olaReadIndex);
    const auto firstPart = static_cast<int> (olaAccumulator.size() - start);
    juce::FloatVectorOperations::add (olaAccumulator.data() + start, frame.data(), firstPart);
    juce::FloatVectorOperations::add (olaAccumulator.data(), frame.data() + firstPart, fftSize - firstPart);
}
