// The engine runs on whichever FFT engine JUCE picks (FFTW or JUCE's own, as
// the build decides); both must give the same results to single-precision
// rounding. Each transform the engine uses, and the engine's gains and output,
// are held against references computed here in double precision with direct
// DFTs, so the suite shows agreement on either engine.

#include "engine_rig.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
using Spectrum = std::vector<std::complex<double>>;

// exp (-2 pi i k / n) for k from 0 to n - 1.
std::vector<std::complex<double>> twiddles (size_t n)
{
    std::vector<std::complex<double>> t (n);
    for (size_t k = 0; k < n; ++k)
        t[k]
            = std::polar (1.0, -juce::MathConstants<double>::twoPi * static_cast<double> (k) / static_cast<double> (n));
    return t;
}

// Bins 0 to n / 2 of the DFT of n real samples.
Spectrum forwardDft (const std::vector<double>& x)
{
    const size_t n = x.size();
    const auto t = twiddles (n);
    Spectrum out (n / 2 + 1);
    for (size_t k = 0; k < out.size(); ++k)
        for (size_t j = 0, at = 0; j < n; ++j, at = (at + k) & (n - 1))
            out[k] += x[j] * t[at];
    return out;
}

// The n real samples whose DFT has bins 0 to n / 2 as given (and their mirror
// images above), scaled by 1 / n.
std::vector<double> inverseDft (const Spectrum& half, size_t n)
{
    const auto t = twiddles (n);
    std::vector<double> out (n);
    for (size_t j = 0; j < n; ++j)
    {
        double sum = half[0].real() + half[n / 2].real() * ((j % 2 == 0) ? 1.0 : -1.0);
        for (size_t k = 1, at = j; k < n / 2; ++k, at = (at + j) & (n - 1))
            sum += 2.0 * (half[k] * std::conj (t[at])).real();
        out[j] = sum / static_cast<double> (n);
    }
    return out;
}

std::vector<double> toDouble (const float* x, size_t n)
{
    return std::vector<double> (x, x + n);
}

double largestMagnitude (const Spectrum& s)
{
    double m = 0.0;
    for (const auto& c : s)
        m = std::max (m, std::abs (c));
    return m;
}

// JUCE's normalised Hann window of the analysers: 0.5 - 0.5 cos (2 pi i /
// (n - 1)), scaled so that the values sum to n.
std::vector<double> normalisedHann (size_t n)
{
    std::vector<double> w (n);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += w[i] = 0.5
            - 0.5
                * std::cos (juce::MathConstants<double>::twoPi * static_cast<double> (i) / static_cast<double> (n - 1));
    for (auto& v : w)
        v *= static_cast<double> (n) / sum;
    return w;
}

// A test signal with energy spread over every bin and a few strong tones.
std::vector<float> mixedSignal (int length, juce::int64 seed)
{
    auto s = qvtest::noise (length, 0.25f, seed);
    const auto a = qvtest::sine (1500.0, 48000.0, length, 0.5f);
    const auto b = qvtest::sine (9375.0, 48000.0, length, 0.2f);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] += a[i] + b[i];
    return s;
}

// Single-precision rounding of a transform grows with log2 of its size;
// errors are measured against the largest bin (or sample).
constexpr double transformTolerance = 2.0e-6;
} // namespace

TEST (FftAgreement, EveryTransformTheEngineUsesMatchesADoublePrecisionDft)
{
    for (int order : { 10, 12 })
    {
        for (size_t offset : { 0u, 1u }) // aligned buffers, and buffers one float off
        {
            SCOPED_TRACE (testing::Message() << "order " << order << ", offset " << offset);
            const auto n = static_cast<size_t> (1 << order);
            juce::dsp::FFT fft (order);
            const auto input = mixedSignal (static_cast<int> (n), order);
            const auto expected = forwardDft (toDouble (input.data(), n));
            const double scale = largestMagnitude (expected);

            std::vector<float> storage (2 * n + offset);
            float* buffer = storage.data() + offset;

            // Forward real transform, non-negative frequencies.
            std::copy (input.begin(), input.end(), buffer);
            fft.performRealOnlyForwardTransform (buffer, true);
            double worst = 0.0;
            for (size_t k = 0; k <= n / 2; ++k)
                worst = std::max (worst,
                                  std::abs (std::complex<double> (buffer[2 * k], buffer[2 * k + 1]) - expected[k]));
            EXPECT_LT (worst / scale, transformTolerance) << "forward";

            // Magnitudes of the non-negative frequencies, the rest zero.
            std::copy (input.begin(), input.end(), buffer);
            std::fill (buffer + n, buffer + 2 * n, 1.0f);
            fft.performFrequencyOnlyForwardTransform (buffer, true);
            worst = 0.0;
            for (size_t k = 0; k <= n / 2; ++k)
                worst = std::max (worst, std::abs (buffer[k] - std::abs (expected[k])));
            EXPECT_LT (worst / scale, transformTolerance) << "magnitudes";
            for (size_t k = n / 2 + 1; k < 2 * n; ++k)
                ASSERT_EQ (buffer[k], 0.0f) << k;

            // The inverse of the exact spectrum gives back the input.
            for (size_t k = 0; k <= n / 2; ++k)
            {
                buffer[2 * k] = static_cast<float> (expected[k].real());
                buffer[2 * k + 1] = static_cast<float> (expected[k].imag());
            }
            fft.performRealOnlyInverseTransform (buffer);
            worst = 0.0;
            double peak = 0.0;
            for (size_t j = 0; j < n; ++j)
            {
                worst = std::max (worst, std::abs (static_cast<double> (buffer[j]) - input[j]));
                peak = std::max (peak, std::abs (static_cast<double> (input[j])));
            }
            EXPECT_LT (worst / peak, transformTolerance) << "inverse";
        }
    }
}

TEST (FftAgreement, AnalyserMagnitudesMatchTheReference)
{
    // The key's magnitudes (squares in double) and the display's (in float)
    // against the windowed frame's exact DFT.
    const auto signal = mixedSignal (8192, 5);

    SidechainAnalyser key;
    key.reset();
    DisplayAnalyser display;
    display.reset();

    for (auto x : signal)
    {
        key.pushSample (x);
        display.pushSample (x);
    }

    // Both analysers' latest frames end on the last sample.
    const auto check = [&] (size_t n, auto magnitudeOf, const char* what)
    {
        const auto window = normalisedHann (n);
        std::vector<double> frame (n);
        for (size_t i = 0; i < n; ++i)
            frame[i] = window[i] * signal[signal.size() - n + i];

        const auto expected = forwardDft (frame);
        const double scale = largestMagnitude (expected);
        double worst = 0.0;
        for (size_t k = 0; k < expected.size(); ++k)
            worst = std::max (worst, std::abs (magnitudeOf (k) - std::abs (expected[k])));
        EXPECT_LT (worst / scale, transformTolerance) << what;
    };

    check (
        1024, [&] (size_t k) { return static_cast<double> (key.magnitudes[k]); }, "key");
    check (
        4096, [&] (size_t k) { return static_cast<double> (display.magnitudes[k].load()); }, "display");
}

TEST (FftAgreement, EngineGainsAndOutputMatchADoublePrecisionReference)
{
    // The engine at its defaults (threshold -50 dBFS, depth 24 dB, full
    // range, mix 100 %) with a key that reduces most bins, some to the depth
    // and some on the band's edge; one block per analysis frame, so the gains
    // can be read after each frame.
    constexpr int hop = 256, length = 32 * hop, n = 1024;
    qvtest::EngineRig rig (true, 48000.0, hop);
    const auto mainL = qvtest::noise (length, 0.5f, 31), mainR = qvtest::noise (length, 0.5f, 32);
    const auto keyL = mixedSignal (length, 33), keyR = mixedSignal (length, 34);

    // The gains as a gain computer makes them from exactly computed key
    // magnitudes.
    GainComputer reference;
    reference.prepare (48000.0);

    const auto hann = normalisedHann (n);

    std::vector<float> outL (length), outR (length);
    std::vector<std::array<float, 513>> engineGains;
    double worstGain = 0.0;

    for (int start = 0; start < length; start += hop)
    {
        const auto at = static_cast<size_t> (start);
        rig.processBlock (mainL.data() + at, mainR.data() + at, keyL.data() + at, keyR.data() + at, hop);
        std::copy_n (rig.buffer.getReadPointer (0), hop, outL.begin() + start);
        std::copy_n (rig.buffer.getReadPointer (1), hop, outR.begin() + start);
        engineGains.push_back (rig.processor.gainComputer.binGain);

        // The detector ("Stereo" mode) over the frame's 1024 samples, oldest
        // first, silence before the start.
        std::vector<double> frame (n);
        for (int i = 0; i < n; ++i)
        {
            const int t = start + hop - n + i;
            const auto ti = static_cast<size_t> (t);
            frame[static_cast<size_t> (i)]
                = t < 0 ? 0.0 : hann[static_cast<size_t> (i)] * ((keyL[ti] + keyR[ti]) * 0.5f);
        }

        const auto spectrum = forwardDft (frame);
        std::array<float, 513> magnitudes {};
        for (size_t k = 0; k < magnitudes.size(); ++k)
            magnitudes[k] = static_cast<float> (std::abs (spectrum[k]));

        reference.processFrame (magnitudes.data());
        for (size_t k = 0; k < magnitudes.size(); ++k)
            worstGain
                = std::max (worstGain, std::abs (static_cast<double> (reference.binGain[k] - engineGains.back()[k])));
    }

    EXPECT_LT (worstGain, 1.0e-5) << "per-bin gains";

    int reduced = 0, atDepth = 0;
    for (auto g : engineGains.back())
    {
        reduced += g < 0.99f;
        atDepth += g < 0.0632f;
    }
    EXPECT_GT (reduced, 400) << "the key reduces most bins";
    EXPECT_GT (atDepth, 0) << "and some to the depth";

    // The output as an exact STFT with the engine's gains gives it: each
    // frame's samples, windowed, weighted bin by bin, transformed back and
    // windowed again, come out 1 to 1023 samples after the frame's last
    // sample plus one, at half weight.
    std::vector<double> sine (n);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin (juce::MathConstants<double>::pi * static_cast<double> (i) / n);

    for (const auto* channel : { &mainL, &mainR })
    {
        const auto& x = *channel;
        const auto& out = channel == &mainL ? outL : outR;
        std::vector<double> expected (length + n + 1);

        for (size_t j = 0; j < engineGains.size(); ++j)
        {
            const int last = static_cast<int> (j + 1) * hop - 1;
            std::vector<double> frame (n);
            for (int i = 0; i < n; ++i)
            {
                const int t = last - n + 1 + i;
                frame[static_cast<size_t> (i)]
                    = t < 0 ? 0.0 : sine[static_cast<size_t> (i)] * x[static_cast<size_t> (t)];
            }

            auto spectrum = forwardDft (frame);
            for (size_t k = 0; k < spectrum.size(); ++k)
                spectrum[k] *= static_cast<double> (engineGains[j][k]);

            const auto back = inverseDft (spectrum, n);
            for (size_t i = 1; i < static_cast<size_t> (n); ++i)
                expected[static_cast<size_t> (last) + 1 + i] += 0.5 * back[i] * sine[i];
        }

        double worst = 0.0;
        for (size_t s = 0; s < out.size(); ++s)
            worst = std::max (worst, std::abs (out[s] - expected[s]));
        EXPECT_LT (worst, 1.0e-6) << (channel == &mainL ? "left" : "right") << " output";
    }
}
