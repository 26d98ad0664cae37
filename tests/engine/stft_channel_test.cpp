#include "engine/dry_delay_line.h"
#include "engine/stft_channel.h"
#include "signals.h"

#include <gtest/gtest.h>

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
