/*
 * Tests the display's log frequency scale and bandValue, which maps FFT bins onto its points.
 * displayFrequencies holds 256 points running geometrically from 20 Hz to 20 kHz, and
 * displayBandEdges holds the 257 edges that split the scale into one band per point. bandValue
 * returns the largest bin inside a point's band; bin 0 is never read, and bands beyond either end
 * of the spectrum read the first or top bin. Synthetic spectra whose values identify their bins
 * show which bins each band reads at several sample rates and FFT sizes.
 */
#include "spectrum/log_frequency_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TEST (LogFrequencyScale, TableRunsGeometricallyFrom20HzTo20kHz)
{
    EXPECT_FLOAT_EQ (displayFrequencies.front(), 20.0f);
    EXPECT_FLOAT_EQ (displayFrequencies.back(), 20000.0f);

    const struct
    {
        int index;
        float hertz;
    } entries[] = { { 1, 20.549f }, { 64, 113.23f }, { 128, 641.08f }, { 191, 3532.6f }, { 254, 19465.5f } };

    for (const auto& e : entries)
        EXPECT_NEAR (displayFrequencies[static_cast<size_t> (e.index)], e.hertz, e.hertz * 5.0e-5f)
            << "entry " << e.index;

    // Three decades over 255 steps give a ratio of about 1.0274, so entry 1 is about 20 × 1.0274 =
    // 20.549 Hz.
    const double step = std::pow (10.0, 3.0 / 255.0);

    for (size_t i = 1; i < displayFrequencies.size(); ++i)
        EXPECT_NEAR (displayFrequencies[i] / displayFrequencies[i - 1], step, 1.0e-5) << "entry " << i;
}

TEST (LogFrequencyScale, BandsTileTheScaleAroundTheirPoints)
{
    // There is one more edge than points: edge i is the lower edge and edge i + 1 the upper edge
    // of point i.
    EXPECT_EQ (displayBandEdges.front(), displayFrequencies.front());
    EXPECT_EQ (displayBandEdges.back(), displayFrequencies.back());

    for (size_t i = 0; i < displayFrequencies.size(); ++i)
    {
        EXPECT_LE (displayBandEdges[i], displayFrequencies[i]) << "point " << i;
        EXPECT_GE (displayBandEdges[i + 1], displayFrequencies[i]) << "point " << i;
    }

    // Each inner edge is the geometric mean of its neighbouring points, so it lies halfway between
    // them on the log axis.
    for (size_t i = 1; i < displayFrequencies.size(); ++i)
        EXPECT_NEAR (displayBandEdges[i], std::sqrt (double (displayFrequencies[i]) * displayFrequencies[i - 1]),
                     displayBandEdges[i] * 1.0e-6)
            << "edge " << i;
}

//==============================================================================
// Spectra whose values name the bins read: rising, the largest bin read is
// the band's top one; falling, its bottom one.
std::vector<float> risingBins (int highestBin)
{
    // Bin k holds k, so the value read is the number of the highest bin the band covers.
    std::vector<float> bins (static_cast<size_t> (highestBin + 1));
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = static_cast<float> (k);
    return bins;
}

std::vector<float> fallingBins (int highestBin)
{
    std::vector<float> bins (static_cast<size_t> (highestBin + 1));
    // Bin k holds 10000 - k, so the largest value read comes from the lowest bin the band covers.
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = static_cast<float> (10000 - static_cast<int> (k));
    return bins;
}

struct ScaleCase
{
    const char* what;
    double sampleRate;
    int fftSize, highestBin;
    // This is the highest point whose band reads only bin 1; at 48 kHz with 1024 points a bin
    // spans 46.875 Hz, which covers points up to 30.
    int lastPointOnBinOne;  // -1: none
    // This is the lowest point whose band lies past the top bin; at 32 kHz the spectrum ends at 16
    // kHz, which point 248 already exceeds.
    int firstPointOnTopBin; // 256: none
};

const ScaleCase scaleCases[] = {
    { "spectra at 48 kHz", 48000.0, 4096, 2048, -1, 256 },   { "reduction at 48 kHz", 48000.0, 1024, 512, 30, 256 },
    { "spectra at 44.1 kHz", 44100.0, 4096, 2048, -1, 256 }, { "reduction at 44.1 kHz", 44100.0, 1024, 512, 27, 256 },
    { "spectra at 32 kHz", 32000.0, 4096, 2048, -1, 248 },   { "reduction at 32 kHz", 32000.0, 1024, 512, 15, 248 },
    { "spectra at 96 kHz", 96000.0, 4096, 2048, 5, 256 },
};

TEST (LogFrequencyScale, PointsAtEitherEndReadOnlyTheFirstOrTheTopBin)
{
    for (const auto& c : scaleCases)
    {
        SCOPED_TRACE (c.what);
        // Bin width is the sample rate divided by the FFT size, for example 48000 / 4096 = 11.72
        // Hz.
        const float binWidth = static_cast<float> (c.sampleRate) / static_cast<float> (c.fftSize);
        const auto rising = risingBins (c.highestBin);
        const auto falling = fallingBins (c.highestBin);

        for (int i = 0; i < LogFrequencyScale::numPoints; ++i)
        {
            const float fromRising = bandValue (rising.data(), c.highestBin, binWidth, i);
            const float fromFalling = bandValue (falling.data(), c.highestBin, binWidth, i);

            // Only bin 1 read: the rising spectrum shows 1. Only the top bin:
            // the falling spectrum shows the top bin's value.
            EXPECT_EQ (fromRising == 1.0f, i <= c.lastPointOnBinOne) << "point " << i << " reads " << fromRising;
            EXPECT_EQ (fromFalling == falling.back(), i >= c.firstPointOnTopBin)
                << "point " << i << " reads " << fromFalling;
        }
    }
}

TEST (LogFrequencyScale, InnerPointsShowTheLargestBinOfTheirBand)
{
    const int highestBin = 2048;
    const float binWidth = 48000.0f / 4096.0f;
    const auto rising = risingBins (highestBin);
    const auto falling = fallingBins (highestBin);

    for (const int i : { 0, 40, 128, 200, 255 })
    {
        const auto index = static_cast<size_t> (i);
        // A band reads from the bin at or below its lower edge up to the bin at or above its upper
        // edge.
        const float lo = std::floor (displayBandEdges[index] / binWidth);
        const float hi = std::ceil (displayBandEdges[index + 1] / binWidth);

        EXPECT_EQ (bandValue (rising.data(), highestBin, binWidth, i), hi) << "point " << i;
        // The lowest bin read is at least 1, because bin 0 is skipped even when the band starts
        // inside it.
        EXPECT_EQ (bandValue (falling.data(), highestBin, binWidth, i), 10000.0f - std::max (lo, 1.0f))
            << "point " << i;
    }
}

TEST (LogFrequencyScale, EveryBinBelow20kHzShowsAtFullHeightSomewhere)
{
    // Bands overlap by a bin at their edges rather than miss one between.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const float binWidth = static_cast<float> (rate) / 4096.0f;
        // This is the last bin at or below 20 kHz, capped at bin 2048; at 44.1 kHz that is bin
        // 1857.
        const int lastBin = std::min (2048, static_cast<int> (20000.0f / binWidth));
        std::vector<float> bins (2049, 0.0f);

        for (int k = 1; k <= lastBin; ++k)
        {
            // Exactly one bin is lit at a time, and it is cleared after its check so that the next
            // bin is tested alone.
            bins[static_cast<size_t> (k)] = 1.0f;

            float shown = 0.0f;
            for (int i = 0; i < LogFrequencyScale::numPoints; ++i)
                shown = std::max (shown, bandValue (bins.data(), 2048, binWidth, i));

            EXPECT_EQ (shown, 1.0f) << "bin " << k << " at " << rate << " Hz";
            bins[static_cast<size_t> (k)] = 0.0f;
        }
    }
}

TEST (LogFrequencyScale, BinZeroIsNeverRead)
{
    std::vector<float> bins (513, 0.0f);
    // Every other bin is 0, so a band that read bin 0 would show 100.
    bins[0] = 100.0f;

    for (int i = 0; i < LogFrequencyScale::numPoints; ++i)
        EXPECT_EQ (bandValue (bins.data(), 512, 48000.0f / 1024.0f, i), 0.0f) << "point " << i;
}

TEST (LogFrequencyScale, BandsBeyondTheEdgeBinsShowThoseBins)
{
    // At 8 kHz every point above 4 kHz lies past the top bin and shows it;
    // at 500 kHz the lowest points lie below bin 1 and show it.
    const auto rising = risingBins (512);

    // At 8 kHz over 1024 points the top bin, 512, sits at 4 kHz, so the 20 kHz point lies past it.
    EXPECT_EQ (bandValue (rising.data(), 512, 8000.0f / 1024.0f, 255), 512.0f);
    // At 500 kHz a bin spans about 488 Hz, so the 20 Hz point lies below bin 1.
    EXPECT_EQ (bandValue (rising.data(), 512, 500000.0f / 1024.0f, 0), 1.0f);

    // Past the top bin the interpolation is pinned to that bin, not blended
    // with the one below.
    std::vector<float> bins (513, 3.0f);
    bins[511] = 7.0f;
    bins[512] = 5.0f;
    // Point 200 is about 4.5 kHz, past the 4 kHz top bin, so it shows bin 512's 5 and not a blend
    // with bin 511's 7.
    EXPECT_EQ (bandValue (bins.data(), 512, 8000.0f / 1024.0f, 200), 5.0f);
}
} // namespace
