#include "engine/gain_computer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
constexpr float floorDb = -100.0f;

float levelDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (20.0f * std::log10 (linear), floorDb) : floorDb;
}

// A bin level the key's transform could not hold (an infinity, or a NaN made
// from one, once the key passes about 1e35) counts as silence: kept, it would
// stay in the bin's envelope, or in the tracked key level, until the next
// reset. A select, so the loops reading it still vectorise.
float finiteLevel (float x) noexcept
{
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// The sum of level (magnitudes[m]) over bins 1 to 511 (DC and the top bin
// left out), in double precision. Four running sums hide the latency of the
// additions; in double precision their order makes no difference once the
// mean is rounded to a float.
template <typename Level> double sumOfKeyBins (const float* magnitudes, Level level) noexcept
{
    constexpr int firstBin = 1, lastBin = GainComputer::numBins - 2;
    double sums[4] = {};
    int m = firstBin;

    for (; m + 3 <= lastBin; m += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += static_cast<double> (level (magnitudes[m + j]));

    for (; m <= lastBin; ++m)
        sums[0] += static_cast<double> (level (magnitudes[m]));

    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// 20 log10 (x) for a positive, normal, finite x, from its exponent and a
// series for the logarithm of its mantissa, in double precision and rounded to
// float once: the C library's single-precision result to the last bit or so.
// Plain arithmetic, so a loop of it vectorises, where a library call per bin
// would not.
float decibelsOfNormal (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa; // 1 to 2
    std::memcpy (&mantissa, &mantissaBits, sizeof (mantissa));

    // The series converges fastest for a mantissa between sqrt (1/2) and
    // sqrt (2); halving is exact.
    const bool high = mantissa > 1.41421356f;
    const auto exponent = static_cast<int> (bits >> 23) - (high ? 126 : 127);
    const auto m = static_cast<double> (high ? mantissa * 0.5f : mantissa);

    // ln m = 2 atanh s = 2 (s + s^3 / 3 + s^5 / 5 + ...), |s| < 0.172, so six
    // terms leave an error far below float precision.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double lnMantissa
        = s * (2.0 + s2 * (2.0 / 3.0 + s2 * (2.0 / 5.0 + s2 * (2.0 / 7.0 + s2 * (2.0 / 9.0 + s2 * (2.0 / 11.0))))));

    constexpr double decibelsPerNeper = 8.6858896380650365;  // 20 / ln 10
    constexpr double decibelsPerOctave = 6.0205999132796239; // 20 log10 (2)
    return static_cast<float> (exponent * decibelsPerOctave + lnMantissa * decibelsPerNeper);
}
} // namespace

float smoothingCoefficient (float ms, double rate) noexcept
{
    if (ms <= 0.0f || rate <= 0.0)
        return 1.0f;

    const auto c = static_cast<float> (1.0 - std::exp (-1.0 / (static_cast<double> (ms) * 0.001 * rate)));
    return juce::jlimit (0.0f, 1.0f, c);
}

GainComputer::GainComputer()
{
    releaseBlend.fill (0.0f);
    envelope.fill (0.0f);
    binGain.fill (0.0f);
    bandMask.fill (0.0f);

    for (auto& g : grDbForUi)
        g.store (0.0f, std::memory_order_relaxed);
}

void GainComputer::prepare (double rate) noexcept
{
    sampleRate = rate;
    frameRate = rate * 0.00390625;

    // The parameters' defaults, until the processor sets them from the
    // parameters themselves.
    const std::pair<juce::SmoothedValue<float>*, float> starts[] = {
        { &sensitivitySmoother, -50.0f }, { &depthSmoother, 24.0f },    { &attackSmoother, 5.0f },
        { &releaseSmoother, 100.0f },     { &rangeLowSmoother, 20.0f }, { &rangeHighSmoother, 20000.0f },
    };

    for (const auto& [smoother, value] : starts)
    {
        smoother->reset (rate, 0.03);
        smoother->setCurrentAndTargetValue (value);
    }

    trackerCoef = smoothingCoefficient (5000.0f, frameRate);
    autoReleaseFastCoef = smoothingCoefficient (30.0f, frameRate);
    autoReleaseSlowCoef = smoothingCoefficient (200.0f, frameRate);
    autoReleaseIncrement = frameRate * 0.05 > 0.0 ? static_cast<float> (1.0 / (frameRate * 0.05)) : 1.0f;

    lastAttackMs = -1.0f;
    lastReleaseMs = -1.0f;
    trackedLevelDb = -60.0f;
    effectiveThresholdDb.store (-50.0f);
    lastMaskLowHz = -1.0f;
    lastMaskHighHz = -1.0f;
    buildBandMask (20.0f, 20000.0f);
    reset();
}

void GainComputer::jumpSmoothersToTargets() noexcept
{
    for (auto* smoother : { &sensitivitySmoother, &depthSmoother, &attackSmoother, &releaseSmoother, &rangeLowSmoother,
                            &rangeHighSmoother })
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
}

void GainComputer::reset() noexcept
{
    envelope.fill (0.0f);
    binGain.fill (1.0f);
    releaseBlend.fill (1.0f);

    for (auto& g : grDbForUi)
        g.store (0.0f, std::memory_order_relaxed);
}

void GainComputer::buildBandMask (float lowHz, float highHz) noexcept
{
    if (sampleRate <= 0.0)
    {
        bandMask.fill (1.0f);
        return;
    }

    const auto nyquist = static_cast<float> (sampleRate * 0.5);
    const float lo = lowHz < 1.0f ? 1.0f : std::min (nyquist, lowHz);
    float hi = highHz < 1.0f ? 1.0f : std::min (nyquist, highHz);

    if (lo >= hi)
        hi = std::min (2.0f * lo, nyquist);

    // Each edge is a raised cosine a third of an octave wide, in log frequency.
    constexpr float k = 1.122462f;
    const float pi = juce::MathConstants<float>::pi;
    const float riseStart = lo / k, riseEnd = lo * k;
    const float fallStart = hi / k, fallEnd = hi * k;
    const float lnRiseStart = std::log (riseStart), lnRiseEnd = std::log (riseEnd);
    const float lnFallStart = std::log (fallStart), lnFallEnd = std::log (fallEnd);
    const auto binWidth = static_cast<float> (sampleRate * (1.0 / 1024.0));

    bandMask[0] = 0.0f;

    for (size_t i = 1; i < bandMask.size(); ++i)
    {
        const float f = static_cast<float> (i) * binWidth;

        float rise;
        if (f <= riseStart)
            rise = 0.0f;
        else if (f >= riseEnd)
            rise = 1.0f;
        else
            rise = (1.0f + std::cos (pi * (std::log (f) - lnRiseEnd) / (lnRiseStart - lnRiseEnd))) / 2.0f;

        float fall;
        if (f <= fallStart)
            fall = 1.0f;
        else if (f >= fallEnd)
            fall = 0.0f;
        else
            fall = (1.0f + std::cos (pi * (std::log (f) - lnFallStart) / (lnFallEnd - lnFallStart))) / 2.0f;

        bandMask[i] = rise * fall;
    }
}

void GainComputer::processFrame (const float* magnitudes) noexcept
{
    sensitivitySmoother.skip (samplesPerFrame);
    depthSmoother.skip (samplesPerFrame);
    attackSmoother.skip (samplesPerFrame);
    releaseSmoother.skip (samplesPerFrame);
    rangeLowSmoother.skip (samplesPerFrame);
    rangeHighSmoother.skip (samplesPerFrame);

    const float sensitivity = sensitivitySmoother.getCurrentValue();
    const float depth = depthSmoother.getCurrentValue();
    const float attackMs = attackSmoother.getCurrentValue();
    const float releaseMs = releaseSmoother.getCurrentValue();
    const float rangeLow = rangeLowSmoother.getCurrentValue();
    const float rangeHigh = rangeHighSmoother.getCurrentValue();

    // The exponentials are only worth recomputing once the time has moved.
    if (std::abs (attackMs - lastAttackMs) > 0.05f)
    {
        attackCoef = smoothingCoefficient (attackMs, frameRate);
        lastAttackMs = attackMs;
    }

    if (std::abs (releaseMs - lastReleaseMs) > 0.05f)
    {
        releaseCoef = smoothingCoefficient (releaseMs, frameRate);
        lastReleaseMs = releaseMs;
    }

    // The band is never narrower than an octave.
    const auto nyquist = static_cast<float> (sampleRate * 0.5);
    const float lo = std::min (nyquist, rangeLow);
    const float hi = std::min (nyquist, std::max (2.0f * rangeLow, rangeHigh));

    if (std::abs (lo - lastMaskLowHz) > 0.5f || std::abs (hi - lastMaskHighHz) > 0.5f)
    {
        buildBandMask (lo, hi);
        lastMaskLowHz = lo;
        lastMaskHighHz = hi;
    }

    // The sum of finite levels cannot overflow a double, so only a frame with
    // a non-finite level needs the pass that drops it.
    double sum = sumOfKeyBins (magnitudes, [] (float x) { return x; });
    if (!std::isfinite (sum))
        sum = sumOfKeyBins (magnitudes, finiteLevel);

    const float keyLevelDb = levelDb (static_cast<float> (sum / 511.0) * (1.0f / 512.0f));
    trackedLevelDb += (keyLevelDb - trackedLevelDb) * trackerCoef;

    float threshold = sensitivity;
    if (autoSensitivity)
    {
        const float t = trackedLevelDb - 6.0f;
        threshold = t < -80.0f ? -80.0f : std::min (t, -20.0f);
    }

    effectiveThresholdDb.store (threshold);

    updateEnvelopes (magnitudes);
    updateGains (threshold, depth);
}

void GainComputer::updateEnvelopes (const float* magnitudes) noexcept
{
    // Written without branches: whether a bin rises is as good as random.
    if (autoRelease)
    {
        for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
        {
            const float x = finiteLevel (magnitudes[m]);
            const float e = envelope[m];
            const bool rising = x > e;
            const float grown = std::min (releaseBlend[m] + autoReleaseIncrement, 1.0f);
            const float blend = rising ? 0.0f : grown;
            const float releaseK = (1.0f - blend) * autoReleaseFastCoef + blend * autoReleaseSlowCoef;
            const float k = rising ? attackCoef : releaseK;
            releaseBlend[m] = blend;
            envelope[m] = (x - e) * k + e;
        }
    }
    else
    {
        for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
        {
            const float x = finiteLevel (magnitudes[m]);
            const float e = envelope[m];
            const float k = x > e ? attackCoef : releaseCoef;
            envelope[m] = (x - e) * k + e;
        }

        releaseBlend.fill (1.0f);
    }
}

void GainComputer::updateGains (float threshold, float depth) noexcept
{
    // A bin is reduced when its level is above the threshold, compared as
    // linear values (so a level of 0, or one too small for the logarithm
    // above, never gets near it). Where the band is fully open the gain needs
    // no power: it is the threshold over the level, or the depth's gain, the
    // same for every bin.
    const float thresholdLinear = std::pow (10.0f, threshold * 0.05f);
    const float depthGain = -depth > floorDb ? std::pow (10.0f, -depth * 0.05f) : 0.0f;
    const bool reducing = depth > 0.0f;

    for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
    {
        const float v = envelope[m] * (1.0f / 512.0f);
        const bool reduced = reducing & (v > thresholdLinear) & (bandMask[m] > 0.0f);
        const float binDb = std::max (decibelsOfNormal (v), floorDb);
        excessDb[m] = reduced ? binDb - threshold : 0.0f;
    }

    // Then everything else without branches (which side of the depth a bin
    // is on is as good as random), in vectors where the compiler can. Below
    // the depth the threshold over the level is the larger gain, beyond it
    // the depth's.
    for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
    {
        const float gr = std::max (std::min (excessDb[m], depth), 0.0f) * bandMask[m];
        const float ratio = thresholdLinear / (envelope[m] * (1.0f / 512.0f));
        reductionDb[m] = gr;
        binGain[m] = gr > 0.0f ? std::max (ratio, depthGain) : 1.0f;
    }

    // Bins on the band's edges, partly reduced, need the power.
    for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
    {
        const float gr = reductionDb[m];
        if (gr > 0.0f && bandMask[m] < 1.0f)
            binGain[m] = -gr > floorDb ? std::pow (10.0f, -gr * 0.05f) : 0.0f;
    }

    for (size_t m = 0; m < static_cast<size_t> (numBins); ++m)
        grDbForUi[m].store (reductionDb[m], std::memory_order_relaxed);
}
