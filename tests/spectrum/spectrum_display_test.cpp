/*
 * Checks SpectrumDisplay's layout and logarithmic frequency scale, and the per-tick smoothing of
 * the spectrum and gain-reduction curves it copies from the processor. It also checks the free
 * helpers smoothFivePoint and addSmoothCurve, and what paint draws. DisplayTest lays the display
 * out at 600 x 200 and writes values straight into the processor's analyser and gain-computer
 * atomics, then calls timerCallback by hand to pull them in. Drawing tests render through
 * qvtest::Recording and find fills by exact colour, then compare their path bounds and single
 * pixels. A sample rate of 0 gives the drawing without curves, and the last test writes pictures
 * for a person to judge.
 */
#include "spectrum/spectrum_display.h"

#include "editor/font_compat.h"
#include "editor/graphics_recorder.h"
#include "editor/palette.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Non-finite published values, which the tick tests expect to count as silence or as no reduction.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// A display laid out at 600 x 200, which gives the plot (4, 4, 588, 182).
struct DisplayTest : ::testing::Test
{
    DisplayTest()
    {
        display.setBounds (0, 0, 600, 200);
        display.setVisible (true);
    }

    // Stores one magnitude into every bin of both the input and output analysers, the atomics that
    // timerCallback reads.
    void publishSpectra (float input, float output)
    {
        for (auto& m : processor.inputAnalyser.magnitudes)
            m.store (input);
        for (auto& m : processor.outputAnalyser.magnitudes)
            m.store (output);
    }

    // Stores one reduction in dB into every entry of the gain computer's UI array.
    void publishReduction (float db)
    {
        for (auto& g : processor.gainComputer.grDbForUi)
            g.store (db);
    }

    // With a rate of 0, paint draws no curves, which the drawing tests use to look at the grid,
    // frame and labels alone.
    void setSampleRate (double rate) { processor.sidechainAnalyser.sampleRate.store (rate); }

    // Plot edges as floats; right() and bottom() are the exclusive edges, 592 and 186 at the
    // default size.
    float left() const { return static_cast<float> (display.plotArea.getX()); }
    float top() const { return static_cast<float> (display.plotArea.getY()); }
    float right() const { return static_cast<float> (display.plotArea.getRight()); }
    float bottom() const { return static_cast<float> (display.plotArea.getBottom()); }
    float height() const { return static_cast<float> (display.plotArea.getHeight()); }

    VelmoraQuorVaneProcessor processor;
    SpectrumDisplay display { processor };
};

//==============================================================================
TEST (SpectrumDisplayLayout, PlotLeavesMarginsAndTheLabelStrip)
{
    // The plot is the component less 4 px on the left and top, 8 px on the right, and 14 px below
    // for the label strip, so 600 x 200 gives 588 x 182. Width and height shrink to zero but not
    // below, while the position stays at (4, 4): 12 x 18 and 0 x 0 both give an empty plot, and 5
    // x 300 keeps a height of 282 with zero width.
    const struct
    {
        int width, height;
        juce::Rectangle<int> plot;
    } cases[] = {
        { 600, 200, { 4, 4, 588, 182 } }, { 808, 240, { 4, 4, 796, 222 } }, { 13, 19, { 4, 4, 1, 1 } },
        { 12, 18, { 4, 4, 0, 0 } },       { 5, 300, { 4, 4, 0, 282 } },     { 0, 0, { 4, 4, 0, 0 } },
    };

    VelmoraQuorVaneProcessor processor;
    SpectrumDisplay display (processor);

    for (const auto& c : cases)
    {
        display.setSize (c.width, c.height);
        EXPECT_EQ (display.plotArea, c.plot) << c.width << " x " << c.height;
    }
}

// A display that was never sized has an empty plot at the origin. frequencyToX then gives 0 for
// any frequency, and xToFrequency gives 20 Hz for any x.
TEST (SpectrumDisplayLayout, BeforeTheFirstLayoutTheScaleIsFlat)
{
    VelmoraQuorVaneProcessor processor;
    SpectrumDisplay display (processor);

    EXPECT_TRUE (display.plotArea.isEmpty());
    EXPECT_EQ (display.plotArea.getPosition(), juce::Point<int>());

    for (const float x : { -50.0f, 0.0f, 3.0f, 400.0f })
        EXPECT_EQ (display.xToFrequency (x), 20.0f) << "x " << x;

    for (const float f : { -1.0f, 0.0f, 20.0f, 1000.0f, 20000.0f, 40000.0f })
        EXPECT_EQ (display.frequencyToX (f), 0.0f) << f << " Hz";
}

// 20 Hz maps to the plot's left edge and 20 kHz to its exclusive right edge, 592. Frequencies
// beyond either end, including zero and negatives, clamp to the nearer edge. Any x at or left of 4
// reads as 20 Hz, and any x at or right of 592 reads as 20 kHz.
TEST_F (DisplayTest, ScaleEndsAreThePlotEdgesAndSaturateBeyond)
{
    EXPECT_EQ (display.frequencyToX (20.0f), left());
    EXPECT_EQ (display.frequencyToX (20000.0f), right());

    for (const float f : { 19.9f, 1.0f, 0.0f, -100.0f })
        EXPECT_EQ (display.frequencyToX (f), left()) << f << " Hz";
    for (const float f : { 20000.5f, 24000.0f, 1.0e9f })
        EXPECT_EQ (display.frequencyToX (f), right()) << f << " Hz";

    for (const float x : { -1000.0f, 0.0f, 3.0f, 4.0f })
        EXPECT_EQ (display.xToFrequency (x), 20.0f) << "x " << x;
    for (const float x : { 592.0f, 593.0f, 600.0f, 5000.0f })
        EXPECT_EQ (display.xToFrequency (x), 20000.0f) << "x " << x;
}

// The scale spans the three decades from 20 Hz to 20 kHz, so a frequency f lies log10(f / 20) / 3
// of the way across. For 1000 Hz that is log10(50) / 3, about 0.5663; for 30 Hz it is log10(1.5) /
// 3, about 0.0587.
TEST_F (DisplayTest, GridFrequenciesFallAtTheirFractionsOfTheWidth)
{
    const struct
    {
        float hertz, fraction;
    } grid[] = { { 30, 0.0587f },   { 100, 0.2330f },   { 300, 0.3920f }, { 1000, 0.5663f },
                 { 3000, 0.7254f }, { 10000, 0.8997f }, { 20000, 1.0f } };

    for (const auto& g : grid)
        EXPECT_NEAR ((display.frequencyToX (g.hertz) - left()) / 588.0f, g.fraction, 5.0e-5f) << g.hertz << " Hz";
}

// Entry i of displayFrequencies lands i / 255 of the way across the plot, so the curve points are
// evenly spaced in pixels. The second loop checks, in 1 % steps across the range, that
// xToFrequency undoes frequencyToX to 10 parts per million.
TEST_F (DisplayTest, DisplayPointsAreEvenlySpacedAndTheConversionsInverse)
{
    for (size_t i = 0; i < displayFrequencies.size(); ++i)
        EXPECT_NEAR (display.frequencyToX (displayFrequencies[i]), left() + 588.0f * float (i) / 255.0f, 1.0e-3f)
            << "entry " << i;

    for (float f = 20.0f; f <= 20000.0f; f *= 1.01f)
        EXPECT_NEAR (display.xToFrequency (display.frequencyToX (f)), f, f * 1.0e-5f) << f << " Hz";
}

//==============================================================================
TEST_F (DisplayTest, StartsAtZeroWithThe33msTimerRunning)
{
    EXPECT_TRUE (display.isTimerRunning());
    EXPECT_EQ (display.getTimerInterval(), 33);
    EXPECT_EQ (display.spectrumDecay, 0.85f);
    EXPECT_EQ (display.grDecay, 0.5f);
    EXPECT_EQ (display.dragZone, SpectrumDisplay::RangeZone::none);
    EXPECT_EQ (display.hoverZone, SpectrumDisplay::RangeZone::none);

    for (const auto* curve : { &display.inSpectrum, &display.outSpectrum })
        for (const float v : *curve)
            ASSERT_EQ (v, 0.0f);
    for (const float v : display.grCurve)
        ASSERT_EQ (v, 0.0f);
}

// One bin's smoothed value before a tick, what the engine published, and the
// smoothed value after the tick.
struct TickCase
{
    const char* what;
    float stored, published, expected;
};

// On each tick, for each bin, a published value above the stored one replaces it. Otherwise the
// stored value becomes 0.85 of itself plus 0.15 of the published value, so 500 followed by 100
// gives 425 + 15 = 440. A published 0.2 is treated as 0 while 0.2048 is kept, and NaN and infinity
// are treated as 0, giving 500 × 0.85 = 425.
TEST_F (DisplayTest, SpectraRiseAtOnceAndFallByPointEightFive)
{
    const TickCase cases[] = {
        { "a new peak shows at full value", 0.0f, 500.0f, 500.0f },
        { "a higher value replaces the old", 300.0f, 500.0f, 500.0f },
        { "silence keeps 0.85", 500.0f, 0.0f, 425.0f },
        { "a lower value pulls down", 500.0f, 100.0f, 440.0f },
        { "0.2 counts as silence", 1.0f, 0.2f, 0.85f },
        { "0.2 from nothing stays nothing", 0.0f, 0.2f, 0.0f },
        { "0.2048 is copied", 0.0f, 0.2048f, 0.2048f },
        { "NaN counts as silence", 500.0f, nan, 425.0f },
        { "infinity counts as silence", 500.0f, infinity, 425.0f },
    };

    for (const bool input : { true, false })
    {
        auto& smoothed = input ? display.inSpectrum : display.outSpectrum;
        auto& other = input ? display.outSpectrum : display.inSpectrum;
        // The analyser that feeds the curve under test. The other curve must stay at zero, which
        // shows that input and output are smoothed independently.
        auto& published = (input ? processor.inputAnalyser : processor.outputAnalyser).magnitudes;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (input ? "input: " : "output: ") + c.what);

            // Bins 0, 700 and 2048 are checked, so the arrays reach at least index 2048 and the
            // tick handles the start as well as far-in bins.
            for (size_t bin : { size_t (0), size_t (700), size_t (2048) })
            {
                // Everything is reset before each tick, because the tick updates every bin and a
                // leftover value would blend into the next case.
                smoothed.fill (0.0f);
                other.fill (0.0f);
                publishSpectra (0.0f, 0.0f);
                smoothed[bin] = c.stored;
                published[bin].store (c.published);

                display.timerCallback();

                EXPECT_FLOAT_EQ (smoothed[bin], c.expected) << "bin " << bin;
                EXPECT_EQ (other[bin], 0.0f) << "bin " << bin;
            }
        }
    }
}

// The reduction uses the same rule with a decay of 0.5 and no treatment of small values, so 10 dB
// followed by 0.1 gives 5 + 0.05 = 5.05. A negative published value is blended in as it is, so 10
// followed by -2 gives 5 - 1 = 4. NaN still counts as 0.
TEST_F (DisplayTest, ReductionRisesAtOnceAndHalvesWithoutAFloor)
{
    const TickCase cases[] = {
        { "a new reduction shows at full value", 0.0f, 12.0f, 12.0f },
        { "no reduction halves it", 12.0f, 0.0f, 6.0f },
        { "a small value is not floored", 10.0f, 0.1f, 5.05f },
        { "an equal value keeps it", 10.0f, 10.0f, 10.0f },
        { "a value below zero pulls it below half", 10.0f, -2.0f, 4.0f },
        { "NaN counts as no reduction", 10.0f, nan, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (size_t bin : { size_t (0), size_t (300), size_t (512) })
        {
            display.grCurve.fill (0.0f);
            publishReduction (0.0f);
            display.grCurve[bin] = c.stored;
            processor.gainComputer.grDbForUi[bin].store (c.published);

            display.timerCallback();

            EXPECT_FLOAT_EQ (display.grCurve[bin], c.expected) << "bin " << bin;
        }
    }
}

// After one tick takes the peaks at full value, every silent tick multiplies them by the decay.
// Ten ticks leave the input at 1000 × 0.85^10, about 197, and the reduction at 24 × 0.5^10, about
// 0.023.
TEST_F (DisplayTest, APeakDecaysTickByTickWhenTheInputStops)
{
    publishSpectra (1000.0f, 800.0f);
    publishReduction (24.0f);
    display.timerCallback();

    publishSpectra (0.0f, 0.0f);
    publishReduction (0.0f);

    float in = 1000.0f, out = 800.0f, gr = 24.0f;

    for (int tick = 1; tick <= 10; ++tick)
    {
        display.timerCallback();
        in *= 0.85f;
        out *= 0.85f;
        gr *= 0.5f;

        EXPECT_FLOAT_EQ (display.inSpectrum[1], in) << "tick " << tick;
        EXPECT_FLOAT_EQ (display.outSpectrum[2048], out) << "tick " << tick;
        EXPECT_FLOAT_EQ (display.grCurve[512], gr) << "tick " << tick;
    }
}

// Every bin gets a distinct value, so a skipped or shifted bin would show. There is one whole
// repaint per tick, even on the second tick, whose data is unchanged.
TEST_F (DisplayTest, EveryTickCopiesEveryBinAndRepaints)
{
    for (size_t i = 0; i < processor.inputAnalyser.magnitudes.size(); ++i)
    {
        processor.inputAnalyser.magnitudes[i].store (float (i) + 1.0f);
        processor.outputAnalyser.magnitudes[i].store (float (i) + 2.0f);
    }
    for (size_t i = 0; i < processor.gainComputer.grDbForUi.size(); ++i)
        processor.gainComputer.grDbForUi[i].store (float (i) * 0.1f);

    auto& repaints = qvtest::RepaintCounter::attachTo (display);
    const int before = repaints.wholeRepaints;
    display.timerCallback();

    EXPECT_EQ (repaints.wholeRepaints - before, 1);

    for (size_t i = 0; i < display.inSpectrum.size(); ++i)
    {
        ASSERT_EQ (display.inSpectrum[i], float (i) + 1.0f) << "bin " << i;
        ASSERT_EQ (display.outSpectrum[i], float (i) + 2.0f) << "bin " << i;
    }
    for (size_t i = 0; i < display.grCurve.size(); ++i)
        ASSERT_EQ (display.grCurve[i], float (i) * 0.1f) << "bin " << i;

    display.timerCallback();
    EXPECT_EQ (repaints.wholeRepaints - before, 2);
}

// The tick must not touch the heap. The first assertion confirms the allocation hook is active,
// because without it a count of 0 would prove nothing.
TEST_F (DisplayTest, TimerCallbackAllocatesNothing)
{
    ASSERT_TRUE (qvtest::allocationCountingWorks());
    publishSpectra (100.0f, 50.0f);
    publishReduction (6.0f);

    qvtest::ScopedAllocationCounter allocations;
    display.timerCallback();
    display.timerCallback();

    EXPECT_EQ (allocations.count(), 0);
}

//==============================================================================
TEST (SmoothFivePoint, KeepsAConstantCurveConstant)
{
    // The five weights sum to one, so any constant curve, zero included, comes back unchanged.
    for (const float value : { 0.0f, 1.0f, 0.2048f, 2048.0f, 36.0f })
    {
        std::array<float, 256> values;
        values.fill (value);
        smoothFivePoint (values);

        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ (values[i], value) << "point " << i;
    }
}

// Inside the curve, a unit spike spreads as 1, 4, 6, 4, 1 sixteenths. Neighbours beyond an end are
// replaced by the end point. So a spike at point 0 reaches point 0 with 1 + 4 + 6 = 11 sixteenths
// and point 1 with 1 + 4 = 5. A spike at point 1 gets no such extra weight and sends only 4
// sixteenths to point 0.
TEST (SmoothFivePoint, SpreadsASpikeAndRepeatsTheEnds)
{
    const struct
    {
        const char* what;
        size_t spike;
        std::vector<std::pair<size_t, float>> expected; // all other points 0
    } cases[] = {
        { "inside",
          128,
          { { 126, 1 / 16.0f }, { 127, 4 / 16.0f }, { 128, 6 / 16.0f }, { 129, 4 / 16.0f }, { 130, 1 / 16.0f } } },
        { "first point", 0, { { 0, 11 / 16.0f }, { 1, 5 / 16.0f }, { 2, 1 / 16.0f } } },
        { "second point", 1, { { 0, 4 / 16.0f }, { 1, 6 / 16.0f }, { 2, 4 / 16.0f }, { 3, 1 / 16.0f } } },
        { "last point", 255, { { 253, 1 / 16.0f }, { 254, 5 / 16.0f }, { 255, 11 / 16.0f } } },
    };

    for (const auto& c : cases)
    {
        std::array<float, 256> values {};
        values[c.spike] = 1.0f;
        smoothFivePoint (values);

        std::array<float, 256> expected {};
        for (const auto& [index, value] : c.expected)
            expected[index] = value;

        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_FLOAT_EQ (values[i], expected[i]) << c.what << ", point " << i;
    }
}

// The segment from A to B, with neighbour P before A and N after B, becomes a cubic with control
// points A + (B - P) × tension / 6 and B - (N - A) × tension / 6; a missing neighbour is the end
// point itself. For the first segment at tension 1, P is (0, 0), so the controls are (1, 2) and
// (6, 12) - (18, 6) / 6 = (3, 11). The curve opens a new sub-path and leaves the earlier one
// intact.
TEST (AddSmoothCurve, AppendsCatmullRomSegmentsAsANewSubPath)
{
    const std::vector<juce::Point<float>> points { { 0, 0 }, { 6, 12 }, { 18, 6 } };

    const struct
    {
        float tension;
        juce::Point<float> c1, c2, c3, c4;
    } cases[] = {
        { 1.0f, { 1, 2 }, { 3, 11 }, { 9, 13 }, { 16, 7 } },
        { 2.0f, { 2, 4 }, { 0, 10 }, { 12, 14 }, { 14, 8 } },
    };

    for (const auto& c : cases)
    {
        juce::Path path;
        path.startNewSubPath (-5, -5);
        path.lineTo (-1, -1);
        addSmoothCurve (path, points, c.tension);

        juce::Path expected;
        expected.startNewSubPath (-5, -5);
        expected.lineTo (-1, -1);
        expected.startNewSubPath (0, 0);
        expected.cubicTo (c.c1, c.c2, { 6, 12 });
        expected.cubicTo (c.c3, c.c4, { 18, 6 });

        EXPECT_TRUE (qvtest::pathsNear (path, expected, 1.0e-5f)) << "tension " << c.tension;
    }
}

// With no points or one point the path stays exactly as it was, without even an added empty
// sub-path.
TEST (AddSmoothCurve, FewerThanTwoPointsAddNothing)
{
    for (const auto& points : { std::vector<juce::Point<float>>(), std::vector<juce::Point<float>> { { 3, 4 } } })
    {
        juce::Path path;
        path.startNewSubPath (1, 1);
        path.lineTo (2, 2);
        const juce::Path before (path);

        addSmoothCurve (path, points, 1.0f);

        EXPECT_TRUE (qvtest::pathsNear (path, before, 0.0f)) << points.size() << " points";
    }
}

//==============================================================================
std::vector<qvtest::RecordedFill> fillsInColour (const qvtest::Recording& recording, juce::Colour colour)
{
    // Keeps only fills that are a plain colour exactly equal to the one asked for, alpha included.
    // That is how the tests tell a curve's stroke from its translucent fill.
    std::vector<qvtest::RecordedFill> result;
    for (const auto& f : recording.fills)
        if (f.fill.isColour() && f.fill.colour == colour)
            result.push_back (f);
    return result;
}

// Matches on a fill path's bounding box only, within 0.001 on each of x, y, width and height, so
// any shape with those bounds counts as the rectangle.
bool hasRectangle (const std::vector<qvtest::RecordedFill>& fills, juce::Rectangle<float> bounds)
{
    for (const auto& f : fills)
    {
        const auto b = f.path.getBounds();
        if (std::abs (b.getX() - bounds.getX()) < 1.0e-3f && std::abs (b.getY() - bounds.getY()) < 1.0e-3f
            && std::abs (b.getWidth() - bounds.getWidth()) < 1.0e-3f
            && std::abs (b.getHeight() - bounds.getHeight()) < 1.0e-3f)
            return true;
    }
    return false;
}

// The colour the tests look for as the shading outside the active range.
const juce::Colour shade { 0x66000000 };

// Pins each palette entry to its exact ARGB value.
TEST_F (DisplayTest, ColoursAreThePaletteEntries)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } cases[] = {
        { "background", spectrumBackgroundColour, 0xff0e1014 },
        { "grid", spectrumGridColour, 0xff2a2e35 },
        { "labels", spectrumLabelColour, 0xff5a6068 },
        { "input", inputCurveColour, 0xffe8a04a },
        { "output", outputCurveColour, 0xff4ac0e8 },
        { "reduction", grCurveColour, 0xffc8453d },
        { "reduction fill", grFillColour, 0x38c8453d },
        { "marker", rangeMarkerColour, 0xff3a3f48 },
        { "active marker", rangeMarkerActiveColour, 0xffe0e3e8 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

// With a sample rate of 0, none of the curves is drawn, as stroke or as fill. The grid, the range
// markers and the shading are still drawn; the shading appears because the low value is moved up.
// Labels are checked only when the recorder can see glyphs.
TEST_F (DisplayTest, WithoutASampleRateOnlyTheCurvesAreMissing)
{
    setSampleRate (0.0);
    publishSpectra (500.0f, 300.0f);
    publishReduction (20.0f);
    display.timerCallback();
    // Raises the low value through the parameter itself, in normalised units, so there is a shaded
    // area to find.
    processor.apvts.getParameter ("activeRangeLow")->setValueNotifyingHost (0.3f);

    const qvtest::Recording recording (display);

    // inputCurveColour at alpha 0x2e is the input curve's fill colour.
    for (const auto colour : { inputCurveColour, inputCurveColour.withAlpha ((juce::uint8) 0x2e), outputCurveColour,
                               grCurveColour, grFillColour })
        EXPECT_TRUE (fillsInColour (recording, colour).empty()) << colour.toDisplayString (true);

    EXPECT_FALSE (fillsInColour (recording, shade).empty());
    EXPECT_FALSE (fillsInColour (recording, rangeMarkerColour).empty());
    EXPECT_FALSE (fillsInColour (recording, spectrumGridColour).empty());

    if (qvtest::recordsGlyphs)
    {
        EXPECT_FALSE (qvtest::glyphsInColour (recording.glyphs, spectrumLabelColour).empty());
    }
}

// The background covers the whole component, and the border colour runs along the plot's first and
// last rows, 4 and 185. Each grid frequency and each grid level gets a 1 px rectangle across the
// whole plot at its truncated position.
TEST_F (DisplayTest, BackgroundFrameAndGrid)
{
    setSampleRate (0.0);
    const qvtest::Recording recording (display);
    const auto& image = recording.image;
    const auto grid = fillsInColour (recording, spectrumGridColour);

    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 1, 1), spectrumBackgroundColour, 0));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 597, 100), spectrumBackgroundColour, 0));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 300, 100), spectrumBackgroundColour, 0));

    // The frame's top and bottom rows, inside the plot rectangle.
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 100, 4), VQN::Palette::border, 0));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 100, 185), VQN::Palette::border, 0));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 100, 3), spectrumBackgroundColour, 0));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 100, 186), spectrumBackgroundColour, 0));

    for (const float f : { 30.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f, 20000.0f })
    {
        // Vertical lines sit at the truncated x of their frequency, not the rounded one.
        const int x = static_cast<int> (display.frequencyToX (f));
        EXPECT_TRUE (hasRectangle (grid, { float (x), top(), 1.0f, height() })) << f << " Hz";

        // The 20 kHz line lies under the high marker.
        if (f < 20000.0f)
        {
            EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, x, 100), spectrumGridColour, 0)) << f << " Hz";
            // Two columns to the right is background again, so the line is narrow rather than a
            // wide band.
            EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, x + 2, 100), spectrumBackgroundColour, 0))
                << f << " Hz";
        }
    }

    for (const float level : { -20.0f, -40.0f, -60.0f, -80.0f })
    {
        // Levels run from -100 dB at the bottom to 0 dB at the top. At the default size, -20 dB
        // gives 186 - 182 × 0.8 = 40.4, truncated to row 40.
        const int y = static_cast<int> (bottom() - height() * (level + 100.0f) / 100.0f);
        EXPECT_TRUE (hasRectangle (grid, { left(), float (y), 588.0f, 1.0f })) << level << " dB";
        EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (image, 100, y), spectrumGridColour, 0)) << level << " dB";
    }
}

TEST_F (DisplayTest, GridLevelLinesLieAtFifthsOfTheHeight)
{
    // A plot 100 high puts them on exact rows, where the order of the
    // arithmetic decides the truncation.
    display.setSize (112, 118);
    ASSERT_EQ (display.plotArea, juce::Rectangle<int> (4, 4, 100, 100));
    setSampleRate (0.0);

    const auto grid = fillsInColour (qvtest::Recording (display), spectrumGridColour);

    // The expected rows are the bottom edge 104 less 80, 60, 40 and 20. A result landing a hair
    // below the exact value would truncate to the row above.
    for (const auto& [level, y] : { std::pair { -20, 24 }, { -40, 44 }, { -60, 64 }, { -80, 84 } })
        EXPECT_TRUE (hasRectangle (grid, { 4.0f, float (y), 100.0f, 1.0f })) << level << " dB";
}

// Each label's glyphs must appear in the label colour, in order from 30 Hz up, with nothing else
// in that colour. A label is centred in a 32 px box that starts 16 px left of its grid line, so
// its first glyph is at lineX - 16 + (32 - textWidth) / 2. Its y lies between 1 and 13 px below
// the plot, in a plain 10 px font.
TEST_F (DisplayTest, FrequencyLabelsAreCentredUnderTheGridLines)
{
    if (!qvtest::recordsGlyphs)
        GTEST_SKIP() << "glyph positions are not recorded with this JUCE";

    setSampleRate (0.0);
    const qvtest::Recording recording (display);
    const auto glyphs = qvtest::glyphsInColour (recording.glyphs, spectrumLabelColour);
    const auto font = VQN::makeDefaultFont (10.0f, false);

    const struct
    {
        float hertz;
        const char* text;
    } labels[] = { { 30, "30" },   { 100, "100" },   { 300, "300" },  { 1000, "1k" },
                   { 3000, "3k" }, { 10000, "10k" }, { 20000, "20k" } };

    // Running index into the recorded glyphs, advanced label by label.
    size_t next = 0;

    for (const auto& label : labels)
    {
        SCOPED_TRACE (label.text);
        const auto expected = qvtest::glyphsOf (font, label.text);
        ASSERT_LE (next + size_t (expected.size()), glyphs.size());

        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (glyphs[next + size_t (i)].glyph, expected[i]);

        const auto& first = glyphs[next];
        const int lineX = static_cast<int> (display.frequencyToX (label.hertz));
        const float textWidth = VQN::stringWidth (font, label.text);

        EXPECT_NEAR (first.position.x, float (lineX - 16) + (32.0f - textWidth) * 0.5f, 0.5f);
        EXPECT_GT (first.position.y, bottom() + 1.0f);
        EXPECT_LT (first.position.y, bottom() + 13.0f);
        EXPECT_FLOAT_EQ (first.font.getHeight(), 10.0f);
        EXPECT_FALSE (first.font.isBold());

        next += size_t (expected.size());
    }

    EXPECT_EQ (next, glyphs.size());
}

// The stroke of a flat curve through the display points at height y.
juce::Path flatCurveStroke (const SpectrumDisplay& display, float y, float width)
{
    std::vector<juce::Point<float>> points;
    for (const float f : displayFrequencies)
        points.emplace_back (display.frequencyToX (f), y);

    juce::Path curve;
    // Builds the expected outline the way the comparison requires of the display: one point per
    // display frequency, addSmoothCurve at tension 1, then a mitered stroke of the given width
    // with butt ends.
    addSmoothCurve (curve, points, 1.0f);

    juce::Path stroke;
    juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (stroke, curve);
    return stroke;
}

// A magnitude of 2048 is 0 dB, and the level 20 log10(m / 2048) is placed on a -100 to 0 dB scale
// from bottom to top, clamped at both ends. So 20.48 is -40 dB, 60 of the 100 dB above the bottom,
// a proportion of 0.6; zero sits on the bottom edge and 40960 stays on the top. Identical flat
// results at three sample rates show that a flat spectrum does not depend on the rate.
TEST_F (DisplayTest, SpectrumLevelsMapFromMinus100To0Decibels)
{
    // Level of the published magnitude, as a proportion of the height above
    // the bottom edge.
    const struct
    {
        const char* what;
        float magnitude, proportion;
    } cases[] = {
        { "silence on the bottom edge", 0.0f, 0.0f },
        { "-80 dB", 0.2048f, 0.2f },
        { "-40 dB", 20.48f, 0.6f },
        { "-20 dB", 204.8f, 0.8f },
        { "0 dB on the top edge", 2048.0f, 1.0f },
        { "louder stays on the top edge", 40960.0f, 1.0f },
    };

    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        setSampleRate (rate);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (rate));
            // Clearing the smoothed curves first lets the tick take the new level at once, instead
            // of blending it down from the previous case's level.
            display.inSpectrum.fill (0.0f);
            display.outSpectrum.fill (0.0f);
            publishSpectra (c.magnitude, c.magnitude);
            display.timerCallback();

            const qvtest::Recording recording (display);
            const float y = bottom() - height() * c.proportion;

            for (const auto colour : { inputCurveColour, outputCurveColour })
            {
                const auto strokes = fillsInColour (recording, colour);
                // Exactly one stroke, 1.5 px wide, per curve colour.
                ASSERT_EQ (strokes.size(), 1u) << colour.toDisplayString (true);
                EXPECT_TRUE (qvtest::pathsNear (strokes.front().path, flatCurveStroke (display, y, 1.5f), 2.0e-3f))
                    << colour.toDisplayString (true);
            }

            // Only the input is filled, down to the bottom edge.
            const auto fills = fillsInColour (recording, inputCurveColour.withAlpha ((juce::uint8) 0x2e));
            ASSERT_EQ (fills.size(), 1u);
            const auto b = fills.front().path.getBounds();
            EXPECT_NEAR (b.getX(), left(), 1.0e-3f);
            EXPECT_NEAR (b.getRight(), right(), 1.0e-3f);
            EXPECT_NEAR (b.getY(), y, 2.0e-3f);
            EXPECT_NEAR (b.getBottom(), bottom(), 1.0e-3f);
            // The output curve has no fill of its own.
            EXPECT_TRUE (fillsInColour (recording, outputCurveColour.withAlpha ((juce::uint8) 0x2e)).empty());
        }
    }
}

// The reduction is drawn down from the top edge at y = top + height × 0.33 × dB / 36, with dB kept
// between 0 and 36. So 9 dB lies a quarter of a third of the way down, 0.0825; -5 dB stays on the
// top edge and 60 dB stops at 0.33. The stroke is 1.2 px wide, and the fill runs from the top edge
// down to the curve.
TEST_F (DisplayTest, ReductionHangsFromTheTopEdgeDownToAThirdOfTheHeight)
{
    setSampleRate (48000.0);

    const struct
    {
        float db, proportion;
    } cases[]
        = { { 0.0f, 0.0f }, { -5.0f, 0.0f }, { 9.0f, 0.0825f }, { 18.0f, 0.165f }, { 36.0f, 0.33f }, { 60.0f, 0.33f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.db) + " dB");
        display.grCurve.fill (0.0f);
        publishReduction (c.db);
        display.timerCallback();

        const qvtest::Recording recording (display);
        const float y = top() + height() * c.proportion;

        const auto strokes = fillsInColour (recording, grCurveColour);
        ASSERT_EQ (strokes.size(), 1u);
        EXPECT_TRUE (qvtest::pathsNear (strokes.front().path, flatCurveStroke (display, y, 1.2f), 2.0e-3f));

        const auto fills = fillsInColour (recording, grFillColour);
        ASSERT_EQ (fills.size(), 1u);
        const auto b = fills.front().path.getBounds();
        EXPECT_NEAR (b.getX(), left(), 1.0e-3f);
        EXPECT_NEAR (b.getRight(), right(), 1.0e-3f);
        EXPECT_NEAR (b.getY(), top(), 1.0e-3f);
        EXPECT_NEAR (b.getBottom(), y, 2.0e-3f);
    }
}

// The row of a column where the red of the reduction curve stands out most.
int reddestRow (const juce::Image& image, int x)
{
    // Scans the whole column and keeps the first row with the largest red-minus-green; because the
    // comparison is strict, the earliest row wins a tie.
    int best = -1, bestRedness = -1000;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (x, y);
        const int redness = int (c.getRed()) - int (c.getGreen());
        if (redness > bestRedness)
        {
            bestRedness = redness;
            best = y;
        }
    }
    return best;
}

// 0 dB should put the reddest row on the top edge, row 4, and 36 dB at 4 + 182 × 0.33, about 64. A
// red value above 120 shows the row is the curve itself and not just background.
TEST_F (DisplayTest, ReductionPixelsAtTheTopEdgeAndAtAThirdOfTheHeight)
{
    setSampleRate (48000.0);

    for (const auto& [db, expectedY] : { std::pair { 0.0f, 4.0f }, { 36.0f, 4.0f + 182.0f * 0.33f } })
    {
        display.grCurve.fill (0.0f);
        publishReduction (db);
        display.timerCallback();
        const qvtest::Recording recording (display);

        for (const int x : { 60, 300, 500 })
        {
            EXPECT_NEAR (reddestRow (recording.image, x), expectedY, 1.0f) << db << " dB, x " << x;
            EXPECT_GT (recording.image.getPixelAt (x, reddestRow (recording.image, x)).getRed(), 120)
                << db << " dB, x " << x;
        }
    }
}

// A single bin at 2048, which is 0 dB, must peak at that bin's frequency, bin × 48000 / 4096,
// about 11.72 Hz per bin; bin 85 is about 996 Hz. The tolerance is one and a half display-point
// spacings, 588 / 255 × 1.5, about 3.5 px.
TEST_F (DisplayTest, APeakShowsAtItsFrequency)
{
    setSampleRate (48000.0);

    for (const int bin : { 40, 85, 853, 1500 })
    {
        publishSpectra (0.0f, 0.0f);
        processor.inputAnalyser.magnitudes[static_cast<size_t> (bin)].store (2048.0f);
        display.inSpectrum.fill (0.0f);
        display.timerCallback();

        const auto strokes = fillsInColour (qvtest::Recording (display), inputCurveColour);
        ASSERT_EQ (strokes.size(), 1u);

        // The highest point of the stroke's outline.
        juce::Point<float> peak { 0.0f, 1.0e9f };
        // The smallest y on the flattened outline is the highest point on screen.
        for (juce::PathFlatteningIterator it (strokes.front().path); it.next();)
            if (it.y1 < peak.y)
                peak = { it.x1, it.y1 };

        const float expectedX = display.frequencyToX (float (bin) * 48000.0f / 4096.0f);
        EXPECT_NEAR (peak.x, expectedX, 588.0f / 255.0f * 1.5f) << "bin " << bin;
        // The peak must rise above mid-height, so it is not smoothed away.
        EXPECT_LT (peak.y, bottom() - 0.5f * height()) << "bin " << bin;
    }
}

//==============================================================================
struct RangeDrawingTest : DisplayTest
{
    // Unlike the range-marker fixture's setRange, this one does not check the values it reads
    // back.
    void setRange (float low, float high)
    {
        display.setRangeLow (low);
        display.setRangeHigh (high);
    }
};

// Shading covers the plot from its left edge to the low marker and from the high marker to its
// right edge, at full plot height, as exactly two rectangles. At this size 200 Hz lies at x = 4 +
// 588 / 3 = 200 and 5000 Hz lies near 474. So columns 14 and 560 are shaded, column 300 is clear,
// and the label strip below the plot is untouched.
TEST_F (RangeDrawingTest, OutsideTheRangeIsShaded)
{
    setSampleRate (48000.0);
    setRange (200.0f, 5000.0f);
    const float lowX = display.frequencyToX (200.0f);
    const float highX = display.frequencyToX (5000.0f);

    const qvtest::Recording recording (display);
    const auto shading = fillsInColour (recording, shade);

    ASSERT_EQ (shading.size(), 2u);
    EXPECT_TRUE (hasRectangle (shading, { left(), top(), lowX - left(), height() }));
    EXPECT_TRUE (hasRectangle (shading, { highX, top(), right() - highX, height() }));

    // The expected shaded pixel is the background with the shade composited over it, allowed to
    // differ by 1 per channel.
    const auto shaded = spectrumBackgroundColour.overlaidWith (shade);
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (recording.image, 14, 100), shaded, 1));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (recording.image, 560, 100), shaded, 1));
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (recording.image, 300, 100), spectrumBackgroundColour, 0));
    // The label strip is not shaded.
    EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (recording.image, 14, 195), spectrumBackgroundColour, 0));
}

// At full range neither shading rectangle would have any width, and none is drawn. Each marker is
// a 2 px strip centred on its x, so the low one starts 1 px left of the plot.
TEST_F (RangeDrawingTest, FullRangeHasNoShadingAndMarkersOnThePlotEdges)
{
    setRange (20.0f, 20000.0f);

    const qvtest::Recording recording (display);
    const auto markers = fillsInColour (recording, rangeMarkerColour);

    EXPECT_TRUE (fillsInColour (recording, shade).empty());
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_TRUE (hasRectangle (markers, { left() - 1.0f, top(), 2.0f, height() }));
    EXPECT_TRUE (hasRectangle (markers, { right() - 1.0f, top(), 2.0f, height() }));
}

// A marker takes the active colour when it is being dragged, or when nothing is dragged and it is
// hovered. A hover on the other marker during a drag is ignored, and the band lights neither
// marker. The zones are set directly, bypassing the mouse.
TEST_F (RangeDrawingTest, MarkersLightUpWhenHoveredOrDragged)
{
    using Zone = SpectrumDisplay::RangeZone;
    setRange (200.0f, 5000.0f);
    const float lowX = display.frequencyToX (display.getRangeLow());
    const float highX = display.frequencyToX (display.getRangeHigh());

    const struct
    {
        const char* what;
        Zone hover, drag;
        bool lowActive, highActive;
    } cases[] = {
        { "idle", Zone::none, Zone::none, false, false },
        { "low hovered", Zone::low, Zone::none, true, false },
        { "high hovered", Zone::high, Zone::none, false, true },
        { "band hovered", Zone::band, Zone::none, false, false },
        { "band dragged", Zone::band, Zone::band, false, false },
        { "low dragged, high hovered before", Zone::high, Zone::low, true, false },
        { "high dragged, low hovered before", Zone::low, Zone::high, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        display.hoverZone = c.hover;
        display.dragZone = c.drag;

        const qvtest::Recording recording (display);

        for (const auto& [x, active] : { std::pair { lowX, c.lowActive }, { highX, c.highActive } })
        {
            const auto colour = active ? rangeMarkerActiveColour : rangeMarkerColour;
            EXPECT_TRUE (hasRectangle (fillsInColour (recording, colour), { x - 1.0f, top(), 2.0f, height() }))
                << "marker at " << x;
            EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (recording.image, int (x), 100), colour, 0))
                << "marker at " << x;
        }
    }
}

//==============================================================================
// A spectrum a person can judge: a falling noise floor with three tones at
// the input, the output ducked where the reduction bump sits.
void publishKnownSpectrum (VelmoraQuorVaneProcessor& processor)
{
    // Spectrum bins are 48000 / 4096 Hz apart, about 11.72 Hz, matching the 48 kHz rate the
    // picture test sets.
    const float binHz = 48000.0f / 4096.0f;

    // A bell in octaves around 300 Hz, 14 dB at its peak; one octave away, at 150 or 600 Hz, it is
    // 14 / e, about 5.2 dB.
    const auto reductionAt = [] (float hertz)
    {
        const float octaves = std::log2 (std::max (hertz, 1.0f) / 300.0f);
        return 14.0f * std::exp (-octaves * octaves);
    };

    // Reduction entries are 48000 / 1024 Hz apart, four times the spectrum bin spacing.
    for (size_t k = 0; k < processor.gainComputer.grDbForUi.size(); ++k)
        processor.gainComputer.grDbForUi[k].store (reductionAt (float (k) * 48000.0f / 1024.0f));

    for (size_t k = 0; k < processor.inputAnalyser.magnitudes.size(); ++k)
    {
        const float hertz = std::max (float (k) * binHz, 1.0f);
        // A floor of -30 dB at 1 kHz that falls 3 dB per octave; 0 Hz is treated as 1 Hz so the
        // log stays finite.
        float levelDb = -30.0f - 3.0f * std::log2 (hertz / 1000.0f);

        for (const auto& [toneHz, toneDb] : { std::pair { 110.0f, -12.0f }, { 440.0f, -15.0f }, { 2500.0f, -20.0f } })
        {
            const float bins = (hertz - toneHz) / binHz;
            // Each tone is a parabola in dB that falls 6 dB per squared bin of distance, kept only
            // where it rises above the floor.
            levelDb = std::max (levelDb, toneDb - 6.0f * bins * bins);
        }

        // Converts dB to the analyser's magnitude, where 2048 is 0 dB.
        const float input = 2048.0f * std::pow (10.0f, levelDb / 20.0f);
        processor.inputAnalyser.magnitudes[k].store (input);
        // The output is the input lowered by the reduction at the same frequency.
        processor.outputAnalyser.magnitudes[k].store (input * std::pow (10.0f, -reductionAt (hertz) / 20.0f));
    }
}

// Writes pictures at the editor's 808 x 248 size. The first is empty; the others use the known
// spectrum with a range of 80 Hz to 8 kHz, first with the low marker hovered and then with the
// band dragged. The last returns to full range with the high marker hovered, with zones set
// directly.
TEST_F (RangeDrawingTest, WritesPicturesOfTheDisplay)
{
    setSampleRate (48000.0);
    // The size the editor gives it.
    display.setSize (808, 248);

    // Renders the current state, writes it under QV_PICTURE_DIR as a PNG, and checks that the file
    // exists.
    const auto picture = [this] (const juce::String& name)
    {
        const qvtest::Recording recording (display);
        qvtest::writePicture (recording.image, name);
        EXPECT_TRUE (juce::File (QV_PICTURE_DIR).getChildFile (name + ".png").existsAsFile()) << name;
    };

    picture ("spectrum_display_empty");

    publishKnownSpectrum (processor);
    // One tick copies the published spectrum at full value, because the curves start at zero.
    display.timerCallback();
    setRange (80.0f, 8000.0f);
    display.hoverZone = SpectrumDisplay::RangeZone::low;
    picture ("spectrum_display_low_marker_hovered");

    display.dragZone = SpectrumDisplay::RangeZone::band;
    picture ("spectrum_display_band_dragged");

    display.dragZone = SpectrumDisplay::RangeZone::none;
    display.hoverZone = SpectrumDisplay::RangeZone::high;
    setRange (20.0f, 20000.0f);
    picture ("spectrum_display_full_range_high_hovered");
}
} // namespace
