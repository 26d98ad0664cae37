#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// Windowed magnitude spectrum of a mono stream: every Hop samples the latest
// 2^Order samples are transformed under a normalised Hann window. The
// sidechain analyser and the two display analysers are this record.
template <int Order, int Hop> struct MagnitudeAnalyser
{
    static constexpr int fftSize = 1 << Order;
    static constexpr int hopSize = Hop;
    static constexpr int numBins = fftSize / 2 + 1;

    MagnitudeAnalyser()
        : fft (Order),
          window (static_cast<size_t> (fftSize), juce::dsp::WindowingFunction<float>::hann, true)
    {
        clear();
    }

    // Returns true when this sample completed a frame.
    bool push (float x) noexcept
    {
        fifo[static_cast<size_t> (fifoWriteIndex)] = x;
        fifoWriteIndex = (fifoWriteIndex + 1) & (fftSize - 1);

        if (++hopCounter < hopSize)
            return false;

        hopCounter = 0;

        // Oldest sample first, so the frame ends on the sample just pushed.
        const auto split = static_cast<size_t> (fftSize - fifoWriteIndex);
        std::copy (fifo.begin() + fifoWriteIndex, fifo.end(), frame.begin());
        std::copy (fifo.begin(), fifo.begin() + fifoWriteIndex, frame.begin() + static_cast<std::ptrdiff_t> (split));
        std::fill (frame.begin() + fftSize, frame.end(), 0.0f);

        window.multiplyWithWindowingTable (frame.data(), static_cast<size_t> (fftSize));
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);
        return true;
    }

    void clear() noexcept
    {
        fifo.fill (0.0f);
        frame.fill (0.0f);
        fifoWriteIndex = 0;
        hopCounter = 0;
    }

    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    std::array<float, static_cast<size_t> (fftSize)> fifo {};
    int fifoWriteIndex = 0;
    int hopCounter = 0;
    alignas (32) std::array<float, static_cast<size_t> (2 * fftSize)> frame {};
};
