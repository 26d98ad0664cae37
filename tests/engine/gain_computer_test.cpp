/*
 * Checks the per-bin gain computer by feeding it whole magnitude frames through processFrame and
 * reading back its envelopes, gains, band mask and automatic-mode state. Each test prepares a
 * fresh computer, and most then pin every parameter smoother with settle so that the first frame
 * already sees settled values. Magnitude spectra are built on the scale the tests assume
 * throughout, where a magnitude of 512 reads as 0 dBFS. Cases trace the smoothing coefficient, the
 * band mask edges, the excess-over-threshold reduction, the attack and release envelopes, and
 * automatic sensitivity and release. A final case shows that non-finite input frames leave the
 * same state as silent ones.
 */
#include "engine/gain_computer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A gain computer prepared at 48 kHz with every smoother sitting at a value.
struct Settings
{
    // Defaults for an aggregate brace list, so a partial list such as { -50.0f, c.depth } keeps
    // the later defaults, including the 0.1 ms attack that makes each envelope jump to the
    // magnitude in one frame.
    float sensitivity = -50.0f, depth = 24.0f, attack = 0.1f, release = 100.0f, low = 20.0f, high = 20000.0f;
};

// Sets current and target together so no smoother ramps and processFrame reads these exact values
// from its first frame.
void settle (GainComputer& gc, const Settings& s)
{
    gc.sensitivitySmoother.setCurrentAndTargetValue (s.sensitivity);
    gc.depthSmoother.setCurrentAndTargetValue (s.depth);
    gc.attackSmoother.setCurrentAndTargetValue (s.attack);
    gc.releaseSmoother.setCurrentAndTargetValue (s.release);
    gc.rangeLowSmoother.setCurrentAndTargetValue (s.low);
    gc.rangeHighSmoother.setCurrentAndTargetValue (s.high);
}

// Magnitudes that read as the given level in dBFS in every bin.
std::vector<float> flatSpectrum (float dbfs)
{
    // 512 stands for 0 dBFS, so -50 dBFS gives 512 * 10^(-2.5), about 1.62, in all numBins bins,
    // DC and Nyquist included.
    return std::vector<float> (GainComputer::numBins, 512.0f * std::pow (10.0f, dbfs / 20.0f));
}
} // namespace

TEST (SmoothingCoefficient, OnePoleValuesPerAnalysisFrameAt48k)
{
    struct Case
    {
        float ms;
        double rate;
        float expected;
        float tolerance;
    };

    // A rate of 187.5 is 48000 / 256, one analysis frame per 256 samples. The expected values
    // match 1 - exp(-1 / (seconds * rate)); for 100 ms that is 1 - exp(-1 / 18.75), about 0.05194.
    // A time or rate of zero or below expects exactly 1.
    const Case cases[] = {
        { 5.0f, 187.5, 0.6558f, 1.0e-4f },      { 30.0f, 187.5, 0.1629f, 1.0e-4f },
        { 100.0f, 187.5, 0.05194f, 1.0e-5f },   { 200.0f, 187.5, 0.02631f, 1.0e-5f },
        { 5000.0f, 187.5, 0.001066f, 1.0e-6f }, { 0.0f, 187.5, 1.0f, 0.0f },
        { -3.0f, 187.5, 1.0f, 0.0f },           { 100.0f, 0.0, 1.0f, 0.0f },
        { 100.0f, -1.0, 1.0f, 0.0f },           { 0.1f, 187.5, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (smoothingCoefficient (c.ms, c.rate), c.expected, c.tolerance) << c.ms << " ms at " << c.rate;

    // An attack of 0.1 ms rounds to exactly 1 in single precision.
    EXPECT_EQ (smoothingCoefficient (0.1f, 187.5), 1.0f);
}

TEST (GainComputer, PrepareSetsRateDependentValues)
{
    struct Case
    {
        double rate;
        int ramp;
    };

    // Each ramp is 30 ms in samples, for example 0.03 * 44100 = 1323.
    for (const auto& c : { Case { 44100.0, 1323 }, Case { 48000.0, 1440 }, Case { 96000.0, 2880 } })
    {
        GainComputer gc;
        gc.prepare (c.rate);
        SCOPED_TRACE (c.rate);

        EXPECT_DOUBLE_EQ (gc.frameRate, c.rate / 256.0);
        EXPECT_FLOAT_EQ (gc.trackerCoef, smoothingCoefficient (5000.0f, c.rate / 256.0));
        EXPECT_FLOAT_EQ (gc.autoReleaseFastCoef, smoothingCoefficient (30.0f, c.rate / 256.0));
        EXPECT_FLOAT_EQ (gc.autoReleaseSlowCoef, smoothingCoefficient (200.0f, c.rate / 256.0));
        // One over the number of frames in 50 ms; at 48 kHz that is 1 / 9.375, about 0.10667, the
        // per-frame step checked in the automatic release test.
        EXPECT_FLOAT_EQ (gc.autoReleaseIncrement, static_cast<float> (1.0 / (c.rate / 256.0 * 0.05)));
        EXPECT_EQ (gc.trackedLevelDb, -60.0f);
        EXPECT_EQ (gc.effectiveThresholdDb.load(), -50.0f);
        EXPECT_EQ (gc.binGain[10], 1.0f);
        EXPECT_EQ (gc.releaseBlend[10], 1.0f);

        EXPECT_EQ (gc.depthSmoother.getCurrentValue(), 24.0f);
        gc.depthSmoother.setTargetValue (0.0f);
        // Stepping a copy leaves gc untouched. Still smoothing after ramp - 1 samples and done
        // after one more pins the ramp to exactly ramp samples.
        auto copy = gc.depthSmoother;
        copy.skip (c.ramp - 1);
        EXPECT_TRUE (copy.isSmoothing()) << "ramp shorter than " << c.ramp;
        copy.skip (1);
        EXPECT_FALSE (copy.isSmoothing()) << "ramp longer than " << c.ramp;
    }
}

TEST (GainComputer, BandMaskForTheFullRangeAt48k)
{
    GainComputer gc;
    gc.prepare (48000.0);
    gc.buildBandMask (20.0f, 20000.0f);

    EXPECT_EQ (gc.bandMask[0], 0.0f);
    // Bins are 46.875 Hz apart at 48 kHz. The upper edge runs from 20000 / 2^(1/6), about 17818
    // Hz, to 20000 * 2^(1/6), about 22449 Hz, so bin 380 (17812.5 Hz) is fully open and bin 479
    // (22453 Hz) is shut.
    for (size_t i = 1; i <= 380; ++i)
        EXPECT_EQ (gc.bandMask[i], 1.0f) << i;
    for (size_t i = 381; i <= 478; ++i)
    {
        EXPECT_GT (gc.bandMask[i], 0.0f) << i;
        EXPECT_LT (gc.bandMask[i], 1.0f) << i;
        EXPECT_LT (gc.bandMask[i], gc.bandMask[i - 1]) << "falls steadily at " << i;
    }
    for (size_t i = 479; i <= 512; ++i)
        EXPECT_EQ (gc.bandMask[i], 0.0f) << i;
}

TEST (GainComputer, BandMaskEdgesAreHalfAtTheLimitsAndRaisedCosines)
{
    GainComputer gc;
    gc.prepare (1024.0); // bins one hertz apart
    gc.buildBandMask (100.0f, 300.0f);

    // Edges span a third of an octave centred on each limit.
    EXPECT_NEAR (gc.bandMask[100], 0.5f, 1.0e-5f);
    EXPECT_NEAR (gc.bandMask[300], 0.5f, 1.0e-5f) << "bin 300 is below nyquist 512";
    // The edge at 100 Hz spans 100 / 1.1225 to 100 * 1.1225, about 89.1 to 112.2 Hz, so bin 89 is
    // shut and bin 113 open. At 300 Hz it spans about 267.3 to 336.7 Hz, which puts bins 267 and
    // 337 just outside.
    EXPECT_EQ (gc.bandMask[89], 0.0f);
    EXPECT_EQ (gc.bandMask[113], 1.0f);
    EXPECT_EQ (gc.bandMask[267], 1.0f);
    EXPECT_EQ (gc.bandMask[337], 0.0f);

    const float k = 1.122462f;
    const float f = 95.0f;
    // The rising edge, in log frequency, is 0 at 100 / k and 1 at 100 * k, and crosses 0.5 at the
    // limit itself.
    const float expectedRise = (1.0f
                                + std::cos (juce::MathConstants<float>::pi * (std::log (f) - std::log (100.0f * k))
                                            / (std::log (100.0f / k) - std::log (100.0f * k))))
        / 2.0f;
    EXPECT_NEAR (gc.bandMask[95], expectedRise, 1.0e-6f);

    // A rate of 0 leaves every bin open; limits that cross widen to an octave.
    gc.sampleRate = 0.0;
    gc.buildBandMask (100.0f, 300.0f);
    for (auto v : gc.bandMask)
        EXPECT_EQ (v, 1.0f);

    GainComputer a, b;
    a.prepare (1024.0);
    b.prepare (1024.0);
    // A low limit above the high one behaves like a high limit one octave above the low one, here
    // 200 to 400 Hz.
    a.buildBandMask (200.0f, 150.0f);
    b.buildBandMask (200.0f, 400.0f);
    EXPECT_EQ (a.bandMask, b.bandMask);
}

TEST (GainComputer, RangeNarrowerThanAnOctaveIsWidenedByTheFrame)
{
    GainComputer gc, reference;
    gc.prepare (48000.0);
    reference.prepare (48000.0);
    // 1200 Hz is less than an octave above 1000 Hz, so processFrame builds the mask for 1000 to
    // 2000 Hz and records those limits.
    settle (gc, { -50.0f, 24.0f, 0.1f, 100.0f, 1000.0f, 1200.0f });

    gc.processFrame (flatSpectrum (-100.0f).data());
    reference.buildBandMask (1000.0f, 2000.0f);

    EXPECT_EQ (gc.bandMask, reference.bandMask);
    EXPECT_EQ (gc.lastMaskLowHz, 1000.0f);
    EXPECT_EQ (gc.lastMaskHighHz, 2000.0f);
}

TEST (GainComputer, ReductionIsTheExcessOverTheThresholdUpToTheDepth)
{
    struct Case
    {
        float levelAboveThreshold, depth, expectedReduction;
    };

    // The expected reduction is the level over the threshold, floored at 0 and capped at the
    // depth; 30 dB over with a 24 dB depth gives 24 dB, a gain of 10^(-24 / 20), about 0.063.
    const Case cases[] = {
        { 10.0f, 24.0f, 10.0f }, { 30.0f, 24.0f, 24.0f }, { 10.0f, 0.0f, 0.0f },
        { -5.0f, 24.0f, 0.0f },  { 0.0f, 24.0f, 0.0f },   { 36.0f, 36.0f, 36.0f },
    };

    for (const auto& c : cases)
    {
        GainComputer gc;
        gc.prepare (48000.0);
        settle (gc, { -50.0f, c.depth });
        gc.processFrame (flatSpectrum (-50.0f + c.levelAboveThreshold).data());

        SCOPED_TRACE (testing::Message() << c.levelAboveThreshold << " dB over, depth " << c.depth);
        for (size_t bin : { 1u, 100u, 300u })
        {
            EXPECT_NEAR (gc.grDbForUi[bin].load(), c.expectedReduction, 1.0e-3f) << bin;
            EXPECT_NEAR (gc.binGain[bin], std::pow (10.0f, -c.expectedReduction / 20.0f), 1.0e-5f) << bin;
        }

        // DC is outside every band.
        EXPECT_EQ (gc.grDbForUi[0].load(), 0.0f);
        EXPECT_EQ (gc.binGain[0], 1.0f);
        EXPECT_EQ (gc.effectiveThresholdDb.load(), -50.0f);
    }
}

TEST (GainComputer, EnvelopeFollowsAttackAndReleaseCoefficients)
{
    GainComputer gc;
    gc.prepare (48000.0);
    // With a 5 ms attack the coefficient is about 0.6558. The envelope starts from 0, so one loud
    // frame leaves it at that fraction of the magnitude.
    settle (gc, { -50.0f, 24.0f, 5.0f, 100.0f });

    const auto loud = flatSpectrum (-20.0f);
    gc.processFrame (loud.data());
    const float a = smoothingCoefficient (5.0f, 187.5);
    EXPECT_NEAR (gc.envelope[50], loud[50] * a, 1.0e-4f);
    EXPECT_EQ (gc.attackCoef, a);

    const float afterAttack = gc.envelope[50];
    const auto silent = flatSpectrum (-200.0f);
    gc.processFrame (silent.data());
    const float r = smoothingCoefficient (100.0f, 187.5);
    EXPECT_NEAR (gc.envelope[50], afterAttack + (silent[50] - afterAttack) * r, 1.0e-4f);

    // A change of the release time of 0.05 ms or less keeps the old coefficient.
    gc.releaseSmoother.setCurrentAndTargetValue (100.04f);
    gc.processFrame (silent.data());
    EXPECT_EQ (gc.releaseCoef, r);
    gc.releaseSmoother.setCurrentAndTargetValue (100.2f);
    gc.processFrame (silent.data());
    EXPECT_EQ (gc.releaseCoef, smoothingCoefficient (100.2f, 187.5));
}

TEST (GainComputer, AutomaticSensitivityTracksTheKeyWithinLimits)
{
    GainComputer gc;
    gc.prepare (48000.0);
    settle (gc, {});

    // The tracker runs whether automatic sensitivity is on or not.
    gc.processFrame (flatSpectrum (-30.0f).data());
    // The tracker starts at -60 dB and moves one step of trackerCoef, about 0.001066, toward -30
    // dB, reaching about -59.97 dB, while the threshold stays at the manual -50 dB.
    EXPECT_NEAR (gc.trackedLevelDb, -60.0f + (-30.0f + 60.0f) * gc.trackerCoef, 1.0e-4f);
    EXPECT_EQ (gc.effectiveThresholdDb.load(), -50.0f);

    gc.autoSensitivity = true;

    struct Case
    {
        float tracked, key, threshold;
    };

    // Cases run on one computer in order, with trackedLevelDb overwritten before each. The 0.05 dB
    // tolerance absorbs the one tracker step each frame takes toward the key level.
    const Case cases[] = {
        { 0.0f, 0.0f, -20.0f },       // a loud key cannot lift it above -20 dBFS
        { -200.0f, -100.0f, -80.0f }, // silence cannot take it below -80 dBFS
        { -40.0f, -40.0f, -46.0f },   // otherwise 6 dB under the tracked level
    };

    for (const auto& c : cases)
    {
        gc.trackedLevelDb = c.tracked;
        gc.processFrame (flatSpectrum (c.key).data());
        EXPECT_NEAR (gc.effectiveThresholdDb.load(), c.threshold, 0.05f) << "tracked " << c.tracked;
    }
}

TEST (GainComputer, AutomaticReleaseBlendReachesSlowOnTheTenthFallingFrame)
{
    GainComputer gc;
    gc.prepare (48000.0);
    settle (gc, {});
    gc.autoRelease = true;

    gc.processFrame (flatSpectrum (-20.0f).data());
    EXPECT_EQ (gc.releaseBlend[40], 0.0f) << "a rise resets the blend";

    const auto silent = flatSpectrum (-200.0f);
    for (int frame = 1; frame <= 10; ++frame)
    {
        const float before = gc.envelope[40];
        gc.processFrame (silent.data());
        const float blend = gc.releaseBlend[40];

        if (frame < 10)
        {
            // The blend grows by autoReleaseIncrement, about 0.10667, on each falling frame. On
            // the tenth frame it would reach about 1.067 and is held at 1.
            EXPECT_NEAR (blend, static_cast<float> (frame) * 0.10667f, 1.0e-3f) << frame;
        }
        else
        {
            EXPECT_EQ (blend, 1.0f);
        }

        // The release coefficient is a linear blend between the 30 ms fast and 200 ms slow
        // coefficients.
        const float k = (1.0f - blend) * gc.autoReleaseFastCoef + blend * gc.autoReleaseSlowCoef;
        EXPECT_NEAR (gc.envelope[40], before + (silent[40] - before) * k, 1.0e-5f) << frame;
    }

    // Switching automatic release off sets every blend to 1 on the next frame.
    gc.processFrame (flatSpectrum (-20.0f).data());
    gc.autoRelease = false;
    gc.processFrame (silent.data());
    EXPECT_EQ (gc.releaseBlend[40], 1.0f);
}

TEST (GainComputer, SmoothersReachTheirTargetsOnTheSixthFrameAt48k)
{
    GainComputer gc;
    gc.prepare (48000.0);
    // The 30 ms ramp is 1440 samples at 48 kHz, or 5.625 frames of 256 samples, so the depth is
    // still above 0 after five frames (1280 samples) and reaches it on the sixth.
    gc.depthSmoother.setTargetValue (0.0f);

    for (int frame = 1; frame <= 6; ++frame)
    {
        gc.processFrame (flatSpectrum (-100.0f).data());
        if (frame < 6)
        {
            EXPECT_GT (gc.depthSmoother.getCurrentValue(), 0.0f) << frame;
        }
    }

    EXPECT_EQ (gc.depthSmoother.getCurrentValue(), 0.0f);
}

TEST (GainComputer, ReductionAndGainAreExactToSinglePrecisionAcrossLevels)
{
    // Levels spread over the 36 dB between each threshold and the depth, for
    // thresholds far apart, in the band's open bins; the attack of 0.1 ms
    // makes each envelope the magnitude itself.
    for (float threshold : { -80.0f, -43.0f, -6.5f, 30.0f })
    {
        GainComputer gc;
        gc.prepare (48000.0);
        settle (gc, { threshold, 36.0f, 0.1f });

        std::vector<float> magnitudes (GainComputer::numBins, 0.0f);
        // Bins 1 to 380 are fully open in the full-range mask. The levels step 0.0945 dB apart,
        // from 0.1445 dB over the threshold to about 35.96 dB, so none reaches the 36 dB depth.
        for (size_t m = 1; m <= 380; ++m)
            magnitudes[m] = 512.0f * std::pow (10.0f, (threshold + 0.05f + 0.0945f * (float) m) / 20.0f);

        gc.processFrame (magnitudes.data());
        SCOPED_TRACE (threshold);

        for (size_t m = 1; m <= 380; ++m)
        {
            // Reduction and gain are recomputed in double from the envelope each bin actually
            // holds. Tolerances are relative to the level's size and to the gain.
            const double level = 20.0 * std::log10 ((double) gc.envelope[m] / 512.0);
            const double reduction = level - threshold;
            const double gain = std::pow (10.0, -reduction / 20.0);
            ASSERT_NEAR (gc.grDbForUi[m].load(), reduction, 3.0e-7 * std::max (1.0, std::abs (level))) << m;
            ASSERT_NEAR (gc.binGain[m], gain, 5.0e-7 * gain) << m;
        }
    }
}

// A key loud enough to overflow its transform hands over infinite or NaN
// magnitudes; kept, they would stay in the envelopes and the tracked level
// until the next reset.
TEST (GainComputer, NonFiniteMagnitudesCountAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (float value : bad)
    {
        for (const bool automatic : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "value " << value << " automatic modes " << automatic);
            GainComputer gc, reference;

            for (auto* g : { &gc, &reference })
            {
                g->prepare (48000.0);
                settle (*g, { -50.0f, 24.0f, 5.0f, 100.0f });
                g->autoSensitivity = automatic;
                g->autoRelease = automatic;
            }

            auto key = flatSpectrum (-20.0f), broken = key, silent = key;
            // Damaged bins include DC, Nyquist and the bin next to it, as well as in-band bins.
            for (size_t m : { 0u, 1u, 50u, 300u, 511u, 512u })
            {
                broken[m] = value;
                silent[m] = 0.0f;
            }

            // The damaged frame comes second, between good frames; the reference sees zeros in the
            // same bins, and afterwards all state must match exactly.
            for (const auto* frame : { &key, &broken, &key, &key })
                gc.processFrame (frame->data());
            for (const auto* frame : { &key, &silent, &key, &key })
                reference.processFrame (frame->data());

            EXPECT_EQ (gc.trackedLevelDb, reference.trackedLevelDb);
            EXPECT_EQ (gc.effectiveThresholdDb.load(), reference.effectiveThresholdDb.load());
            EXPECT_EQ (gc.envelope, reference.envelope);
            EXPECT_EQ (gc.binGain, reference.binGain);
            // Bin 50 sits 30 dB over the -50 dB threshold, so after the following good frames its
            // reduction is back above 20 dB.
            EXPECT_GT (gc.grDbForUi[50].load(), 20.0f) << "the bin ducks again";
        }
    }
}
