#pragma once

#include <array>

// The spectrum display's frequency axis: logarithmic from 20 Hz to 20 kHz,
// sampled at 256 evenly spaced display points.
namespace LogFrequencyScale
{
constexpr float lowestFrequency = 20.0f;
constexpr float highestFrequency = 20000.0f;
constexpr int numPoints = 256;

// Where a frequency lies on the axis, 0 at 20 Hz and 1 at 20 kHz, not limited.
float proportionOf (float frequency) noexcept;

// The frequency at a proportion of the axis; the proportion is not limited.
float frequencyAt (float proportion) noexcept;
} // namespace LogFrequencyScale

// Frequencies of the display points, geometric from 20 Hz to 20 kHz. Filled
// when the module loads and only read afterwards, so every display shares it.
extern const std::array<float, LogFrequencyScale::numPoints> displayFrequencies;

// Edges of the bands the display points stand for: point i covers
// displayBandEdges[i] to displayBandEdges[i + 1]. Inner edges are the
// geometric means of neighbouring points, so the bands tile 20 Hz to 20 kHz.
extern const std::array<float, LogFrequencyScale::numPoints + 1> displayBandEdges;

// Value of display point i taken from a linear-bin spectrum whose bin k lies
// at k * binWidth Hz and whose bins run from 0 to highestBin: the largest of 0
// and the bins that the point's band touches, or, where the whole band falls
// on one bin at either end of the spectrum, the spectrum interpolated at the
// point's frequency. Bin 0 is never read.
float bandValue (const float* bins, int highestBin, float binWidth, int point) noexcept;
