/*
 * Builds repeatable test signals as float vectors: a sampled sine wave, and uniform noise from a
 * seeded JUCE random generator, so each run sees the same samples.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Test signals made in the tests themselves.
namespace qvtest
{
inline std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude = 1.0f,
                                double phase = 0.0)
{
    std::vector<float> s (static_cast<size_t> (length));
    // Sample i sits at phase + 2 pi f i / sampleRate; at 750 Hz and 48 kHz one cycle spans 64
    // samples.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude
            * static_cast<float> (std::sin (
                phase + juce::MathConstants<double>::twoPi * frequency * static_cast<double> (i) / sampleRate));
    return s;
}

inline std::vector<float> noise (int length, float amplitude = 1.0f, juce::int64 seed = 1234)
{
    // The same seed gives the same sequence, so a failing test replays exactly.
    juce::Random random (seed);
    std::vector<float> s (static_cast<size_t> (length));
    for (auto& v : s)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return s;
}
} // namespace qvtest
