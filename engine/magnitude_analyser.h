#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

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

    // Returns true when this sample completed a frame; the frame then holds the
    // spectrum's non-negative frequencies as (real, imaginary) pairs, which
    // magnitudesInto reads.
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
        fft.performRealOnlyForwardTransform (frame.data(), true);
        return true;
    }

    // |X(k)| of the latest frame for k = 0 to numBins - 1. Squares summed in
    // double precision cannot overflow, so this agrees with std::abs of the
    // complex bin to the last bit or so, without its slow overflow-safe path.
    void magnitudesInto (float* __restrict destination) const noexcept
    {
        // A whole number of vectors, then the Nyquist bin.
        constexpr auto paired = static_cast<size_t> (numBins - 1);

        for (size_t k = 0; k < paired; ++k)
            destination[k] = magnitude (k);

        destination[paired] = magnitude (paired);
    }

    void clear() noexcept
    {
        fifo.fill (0.0f);
        frame.fill (0.0f);
        fifoWriteIndex = 0;
        hopCounter = 0;
    }

    float magnitude (size_t k) const noexcept
    {
        const auto re = static_cast<double> (frame[2 * k]);
        const auto im = static_cast<double> (frame[2 * k + 1]);
        return static_cast<float> (std::sqrt (re * re + im * im));
    }

    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    std::array<float, static_cast<size_t> (fftSize)> fifo {};
    int fifoWriteIndex = 0;
    int hopCounter = 0;
    alignas (32) std::array<float, static_cast<size_t> (2 * fftSize)> frame {};
};
