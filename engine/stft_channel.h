#pragma once

#include "engine/ring_buffer.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// Applies the gain computer's per-bin gains to one main channel: every 256
// samples the latest 1024 are transformed under a sine window, weighted bin by
// bin, transformed back, windowed again and overlap-added.
struct StftChannel
{
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 256;
    static constexpr int numBins = fftSize / 2 + 1;

    StftChannel();

    // Clears the signal history; keeps the window and the gain.
    void reset() noexcept;

    // Fills the periodic sine window (analysis and synthesis), sets the
    // overlap-add gain and resets.
    void prepare() noexcept;

    // One input sample in, one wet sample out, exactly 1024 samples late (the
    // dry path's delay and the reported latency). The gains must hold 513
    // values.
    float processSample (float x, const float* gains) noexcept;

    // Samples to process up to and including the one that makes a frame.
    int samplesToNextFrame() const noexcept { return hopSize - hopCounter; }

    // processSample for n samples at once, n at most samplesToNextFrame();
    // the gains are read only if the last sample makes a frame.
    void processSamples (const float* in, float* wetOut, int n, const float* gains) noexcept;

    juce::dsp::FFT fft;
    alignas (32) std::array<float, fftSize> window {};
    float olaGain = 0.5f;
    std::array<float, fftSize> inputFifo {};
    int fifoWriteIndex = 0;
    int hopCounter = 0;
    alignas (32) std::array<float, 2 * fftSize> frame {};
    std::array<float, fftSize> olaAccumulator {};
    int olaReadIndex = 0;

    // The overlap-add comes out 1023 samples late; holding each wet sample
    // back by one more lines it up with the dry path, so any mix of the two
    // is free of comb filtering.
    float heldWet = 0.0f;

private:
    void processFrame (const float* gains) noexcept;
};
