#include "engine/dry_delay_line.h"
#include "engine/stft_channel.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

TEST (StftChannel, TransparentWithUnityGainsAndAsLateAsTheDryPath)
{
    StftChannel channel;
    channel.prepare();
    std::vector<float> gains (513, 1.0f);
    const auto x = qvtest::noise (8192);

    float worst = 0.0f;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const float wet = channel.processSample (x[n], gains.data());
        const float expected = n >= 1024 ? x[n - 1024] : 0.0f;
        worst = std::max (worst, std::abs (wet - expected));
    }

    EXPECT_LT (worst, 1.0e-5f);
}

TEST (StftChannel, SilentOnceFramesWithZeroGainsFillTheAccumulator)
{
    StftChannel channel;
    channel.prepare();
    std::vector<float> ones (513, 1.0f), zeros (513, 0.0f);
    const auto x = qvtest::noise (8192);

    for (size_t n = 0; n < 4096; ++n)
        channel.processSample (x[n], ones.data());

    for (size_t n = 4096; n < x.size(); ++n)
    {
        const float wet = channel.processSample (x[n], zeros.data());
        if (n >= 4096 + 1024)
        {
            EXPECT_EQ (wet, 0.0f) << n;
        }
    }
}

TEST (StftChannel, SingleBinGainShapesOnlyThatFrequency)
{
    StftChannel channel;
    channel.prepare();
    // Bins 58 to 70 closed around 3 kHz (bin 64 at 48 kHz): the window
    // spreads a tone over its neighbours.
    std::vector<float> gains (513, 1.0f);
    std::fill (gains.begin() + 58, gains.begin() + 71, 0.0f);

    const auto keep = qvtest::sine (750.0, 48000.0, 16384);  // bin 16
    const auto drop = qvtest::sine (3000.0, 48000.0, 16384); // bin 64

    double keepEnergy = 0.0, dropEnergy = 0.0, inputEnergy = 0.0;
    StftChannel other;
    other.prepare();

    for (size_t n = 0; n < keep.size(); ++n)
    {
        const float a = channel.processSample (keep[n], gains.data());
        const float b = other.processSample (drop[n], gains.data());
        if (n >= 4096)
        {
            keepEnergy += a * a;
            dropEnergy += b * b;
            inputEnergy += keep[n] * keep[n];
        }
    }

    EXPECT_NEAR (keepEnergy / inputEnergy, 1.0, 1.0e-3);
    EXPECT_LT (dropEnergy / inputEnergy, 1.0e-4);
}

// Frames of a signal near the largest float sum far past it in the
// transforms. At any level the channel's output is its output for the same
// signal at a small level, scaled exactly, and the largest float of its sign
// where that lies beyond the float range.
TEST (StftChannel, ScalesExactlyUpToTheLargestFloatAndHoldsThere)
{
    constexpr int size = StftChannel::fftSize;
    const double scale = std::ldexp (1.0, 127);
    const float small = 1.9375f; // times 2^127, 0.97 of the largest float

    // A square wave of period 64 (bin 16) with only its fundamental passed:
    // its peaks stand 4 / pi above the square's.
    std::vector<float> square (8192), lowPass (513, 0.0f);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 32) % 2 == 0 ? small : -small;
    std::fill (lowPass.begin(), lowPass.begin() + 32, 1.0f);

    // A chirp repeating every 1024 samples spreads its energy over all the
    // bins. Passing only the bins that add up in the middle of a frame that
    // starts on a repeat makes that frame's inverse transform a sum of
    // hundreds of large bins.
    std::vector<float> chirp (8192), aligned (513, 0.0f);
    for (size_t i = 0; i < chirp.size(); ++i)
    {
        const auto j = static_cast<double> (i % size);
        chirp[i] = small * static_cast<float> (std::cos (juce::MathConstants<double>::pi * j * j / size));
    }

    StftChannel quiet, loud;
    quiet.prepare();
    loud.prepare();

    for (size_t m = 0; m < aligned.size(); ++m)
    {
        double inMiddle = 0.0; // the bin's part in the middle sample: the real part of X (m) exp (i pi m)
        for (size_t j = 0; j < static_cast<size_t> (size); ++j)
            inMiddle += chirp[j] * quiet.window[j]
                * std::cos (juce::MathConstants<double>::twoPi * static_cast<double> (m)
                            * (static_cast<double> (j) - size / 2) / size);
        aligned[m] = inMiddle > 0.0 ? 1.0f : 0.0f;
    }

    struct Case
    {
        const char* what;
        const std::vector<float>& signal;
        const std::vector<float>& gains;
    };

    for (const auto& c :
         { Case { "square wave, fundamental only", square, lowPass }, Case { "chirp, bins aligned", chirp, aligned } })
    {
        SCOPED_TRACE (c.what);
        quiet.reset();
        loud.reset();
        int held = 0, near = 0;

        for (size_t n = 0; n < c.signal.size(); ++n)
        {
            const double expected = quiet.processSample (c.signal[n], c.gains.data()) * scale;
            const float wet = loud.processSample (static_cast<float> (c.signal[n] * scale), c.gains.data());
            const double largest = std::numeric_limits<float>::max();

            ASSERT_EQ (wet, std::clamp (expected, -largest, largest)) << "sample " << n;
            held += std::abs (expected) > largest;
            near += std::abs (expected) > 1.0e38 && std::abs (expected) <= largest;
        }

        EXPECT_GT (held, 0) << "some of the output lies beyond the float range";
        EXPECT_GT (near, 0) << "some of it lies near the top of the range";
    }
}

TEST (DryDelayLine, EachChannelComesBack1024SamplesLater)
{
    DryDelayLine delay;
    delay.clear();

    for (int n = 0; n < 3000; ++n)
    {
        const float left = delay.exchange (0, static_cast<float> (n));
        const float right = delay.exchange (1, static_cast<float> (-n));
        delay.advance();

        EXPECT_EQ (left, n >= 1024 ? static_cast<float> (n - 1024) : 0.0f) << n;
        EXPECT_EQ (right, n >= 1024 ? static_cast<float> (1024 - n) : 0.0f) << n;
    }
}
