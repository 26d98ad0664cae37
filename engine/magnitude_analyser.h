#pragma once

#include "engine/ring_buffer.h"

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
        // The same table, for assembling and windowing a frame in one pass.
        windowTable.fill (1.0f);
        window.multiplyWithWindowingTable (windowTable.data(), windowTable.size());
        clear();
    }

    // Samples to push up to and including the one that completes a frame.
    int samplesToNextFrame() const noexcept { return hopSize - hopCounter; }

    // Pushes n samples, at most samplesToNextFrame(). Returns true when the
    // last of them completed a frame; the frame then holds the spectrum's
    // non-negative frequencies as (real, imaginary) pairs, which
    // magnitudesInto reads.
    bool push (const float* x, int n) noexcept
    {
        jassert (n > 0 && n <= samplesToNextFrame());

        ring::write (fifo, fifoWriteIndex, x, n);
        fifoWriteIndex = (fifoWriteIndex + n) & (fftSize - 1);
        hopCounter += n;

        if (hopCounter < hopSize)
            return false;

        hopCounter = 0;

        // Oldest sample first, so the frame ends on the sample just pushed.
        ring::forEachPart<static_cast<size_t> (fftSize)> (fifoWriteIndex, fftSize,
                                                          [this] (int at, int to, int length)
                                                          {
                                                              for (int i = 0; i < length; ++i)
                                                                  frame[static_cast<size_t> (to + i)]
                                                                      = fifo[static_cast<size_t> (at + i)]
                                                                      * windowTable[static_cast<size_t> (to + i)];
                                                          });

        fft.performRealOnlyForwardTransform (frame.data(), true);
        return true;
    }

    // |X(k)| of the latest frame for k = 0 to numBins - 1, without the slow
    // overflow-safe path of std::abs of a complex value. With Squares as
    // double the sum of squares cannot overflow, so the result agrees with
    // std::abs to the last bit or so at any level; as float it agrees to
    // single-precision rounding for magnitudes up to about 1e19 (a full-scale
    // sine reads about 2048 in the display's bins), and is several times
    // faster.
    template <typename Squares> void magnitudesInto (float* __restrict destination) const noexcept
    {
        // A whole number of vectors, then the Nyquist bin.
        constexpr auto paired = static_cast<size_t> (numBins - 1);

        for (size_t k = 0; k < paired; ++k)
            destination[k] = magnitude<Squares> (k);

        destination[paired] = magnitude<Squares> (paired);
    }

    void clear() noexcept
    {
        fifo.fill (0.0f);
        frame.fill (0.0f);
        fifoWriteIndex = 0;
        hopCounter = 0;
    }

    template <typename Squares> float magnitude (size_t k) const noexcept
    {
        const auto re = static_cast<Squares> (frame[2 * k]);
        const auto im = static_cast<Squares> (frame[2 * k + 1]);
        return static_cast<float> (std::sqrt (re * re + im * im));
    }

    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    std::array<float, static_cast<size_t> (fftSize)> fifo {};
    int fifoWriteIndex = 0;
    int hopCounter = 0;
    alignas (32) std::array<float, static_cast<size_t> (2 * fftSize)> frame {};
    alignas (32) std::array<float, static_cast<size_t> (fftSize)> windowTable {};
};
