/*
 * Maps frequencies to and from a log axis of exactly three decades, and at static initialisation
 * builds the 256 display-point frequencies and the band edges between them. bandValue uses both
 * tables to reduce a linear-bin spectrum to one value per display point.
 */
#include "spectrum/log_frequency_scale.h"

#include <algorithm>
#include <cmath>

namespace
{
// log10(20) is about 1.301 and the span is 3, so proportion 0.5 is the geometric mean of the ends,
// about 632.5 Hz.
const float logLowest = std::log10 (LogFrequencyScale::lowestFrequency);
const float logSpan = std::log10 (LogFrequencyScale::highestFrequency) - logLowest;

std::array<float, LogFrequencyScale::numPoints> makeDisplayFrequencies()
{
    std::array<float, LogFrequencyScale::numPoints> table {};

    for (size_t i = 0; i < table.size(); ++i)
        table[i] = LogFrequencyScale::frequencyAt (static_cast<float> (i)
                                                   / static_cast<float> (LogFrequencyScale::numPoints - 1));

    return table;
}

std::array<float, LogFrequencyScale::numPoints + 1> makeDisplayBandEdges()
{
    std::array<float, LogFrequencyScale::numPoints + 1> edges {};

    edges.front() = displayFrequencies.front();
    edges.back() = displayFrequencies.back();

    // Each inner edge lies halfway between its two points on the log axis, while the outer edges
    // stay at the axis ends. The first and last bands are therefore half as wide as the rest.
    for (size_t i = 1; i < displayFrequencies.size(); ++i)
        edges[i] = std::sqrt (displayFrequencies[i] * displayFrequencies[i - 1]);

    return edges;
}
} // namespace

float LogFrequencyScale::proportionOf (float frequency) noexcept
{
    return (std::log10 (frequency) - logLowest) / logSpan;
}

float LogFrequencyScale::frequencyAt (float proportion) noexcept
{
    return std::pow (10.0f, logLowest + proportion * logSpan);
}

// Defined in this order in this one file, so the edges are made from a
// finished table.
const std::array<float, LogFrequencyScale::numPoints> displayFrequencies = makeDisplayFrequencies();
const std::array<float, LogFrequencyScale::numPoints + 1> displayBandEdges = makeDisplayBandEdges();

float bandValue (const float* bins, int highestBin, float binWidth, int point) noexcept
{
    const auto index = static_cast<size_t> (point);
    const float top = static_cast<float> (highestBin);

    // Limited as floats first: a tiny bin width must not overflow the int.
    const auto limitToBins = [top] (float bin) { return static_cast<int> (std::clamp (bin, 1.0f, top)); };

    // At 48 kHz with 11.72 Hz bins, point 0 covers 20 to about 20.27 Hz. That gives lo =
    // floor(1.71) = 1 and hi = ceil(1.73) = 2, so the larger of bins 1 and 2 is returned.
    const int lo = limitToBins (std::floor (displayBandEdges[index] / binWidth));
    const int hi = limitToBins (std::ceil (displayBandEdges[index + 1] / binWidth));

    if (hi > lo)
    {
        float value = 0.0f;

        for (int k = lo; k <= hi; ++k)
            value = std::max (value, bins[k]);

        return value;
    }

    // The whole band lies on the first or the last bin: interpolate there.
    const float position = displayFrequencies[index] / binWidth;
    // Reached only when both edges were limited to the same bin. With 46.875 Hz bins, point 0
    // gives position 0.43, k = 1 and fraction 0, so bin 1 itself is returned.
    const int k = static_cast<int> (std::clamp (std::floor (position), 1.0f, top - 1.0f));
    const float fraction = std::clamp (position - static_cast<float> (k), 0.0f, 1.0f);

    return (1.0f - fraction) * bins[k] + fraction * bins[k + 1];
}
