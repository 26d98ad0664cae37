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

    // Frames are transformed and overlap-added at 2^-24 of the signal's scale,
    // so no finite input can overflow them: a bin sums at most 1024 windowed
    // samples, at most 2^-14 of the largest float, and the inverse transform
    // at most 1024 such bins before JUCE divides by 1024, at most 2^-4 of it,
    // which leaves room for the transforms' own intermediate sums. Scaling by
    // a power of two is exact; only parts of a frame below about 2e-31, which
    // turn subnormal at this scale and which the processor flushes to zero,
    // come out otherwise.
    static constexpr float transformScale = 1.0f / 16777216.0f;

    StftChannel();

    // Clears the signal history; keeps the window and the gain.
    void reset() noexcept;

    // Fills the periodic sine window (synthesis) and the analysis window (the
    // same, at the transform scale), sets the overlap-add gain and resets.
    void prepare() noexcept;

    // One input sample in, one wet sample out, exactly 1024 samples late (the
    // dry path's delay and the reported latency); a wet sample beyond the
    // float range comes out as the largest float of its sign. The gains must
    // hold 513 values.
    float processSample (float x, const float* gains) noexcept;

    // Samples to process up to and including the one that makes a frame.
    int samplesToNextFrame() const noexcept { return hopSize - hopCounter; }

    // processSample for n samples at once, n at most samplesToNextFrame();
    // the gains are read only if the last sample makes a frame.
    void processSamples (const float* in, float* wetOut, int n, const float* gains) noexcept;

    juce::dsp::FFT fft;
    alignas (32) std::array<float, fftSize> window {};
    alignas (32) std::array<float, fftSize> analysisWindow {};
    // Also undoes the transform scale.
    float olaGain = 0.5f / transformScale;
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
