/*
 * Checks the two spectrum analysers as samples are pushed one at a time: when a frame falls due,
 * where samples sit in it under the normalised Hann window, and what level a bin-centred sine
 * reads. The key analyser uses 1024-point frames every 256 samples; the display analyser's first
 * frame comes on the 1024th sample.
 */
#include "engine/display_analyser.h"
#include "engine/sidechain_analyser.h"
#include "signals.h"

#include <gtest/gtest.h>

TEST (SidechainAnalyser, FramesFallOnEvery256thSampleAndCount)
{
    SidechainAnalyser analyser;
    analyser.reset();

    for (int i = 1; i <= 1024; ++i)
    {
        analyser.pushSample (0.0f);
        const bool frameDue = i % 256 == 0;
        // pushSample only sets newFrame; the test clears it after each push, so a true value means
        // a frame fell due on that very push.
        EXPECT_EQ (analyser.newFrame, frameDue) << "sample " << i;
        EXPECT_EQ (analyser.frameCount.load(), i / 256) << "sample " << i;
        analyser.newFrame = false;
    }

    // Silence gives silence, but frames still count.
    for (auto m : analyser.magnitudes)
        EXPECT_EQ (m, 0.0f);

    // reset zeroes the frame count, and the next frame comes after a further 256 pushes.
    analyser.reset();
    EXPECT_EQ (analyser.frameCount.load(), 0);
    for (int i = 1; i < 256; ++i)
        analyser.pushSample (1.0f);
    EXPECT_EQ (analyser.frameCount.load(), 0);
    analyser.pushSample (1.0f);
    EXPECT_EQ (analyser.frameCount.load(), 1);
}

TEST (SidechainAnalyser, FramesAreOldestFirstUnderTheNormalisedHannWindow)
{
    SidechainAnalyser analyser;
    analyser.reset();

    // An impulse at push 512 sits at frame position 512 of the frame ending
    // at push 1023 and at position 768 of the one ending at push 767 (which
    // starts 256 samples before the first push). An impulse's spectrum is flat
    // at the window's value there.
    const auto hann = [] (int i) { return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / 1023.0); };
    double sum = 0.0;
    for (int i = 0; i < 1024; ++i)
        sum += hann (i);
    // The window is scaled to sum to 1024, the frame length.
    const double scale = 1024.0 / sum;

    for (int i = 0; i < 1024; ++i)
    {
        analyser.pushSample (i == 512 ? 1.0f : 0.0f);

        if (i == 767 || i == 1023)
        {
            // The frame ending at push 767 began 256 samples before the first push, so push 512
            // sits at position 768 in it.
            const double expected = hann (i == 767 ? 768 : 512) * scale;
            for (int k : { 0, 1, 100, 300, 512 })
                EXPECT_NEAR (analyser.magnitudes[(size_t) k], expected, 1.0e-4)
                    << "frame ending at " << i << " bin " << k;
        }
    }
}

TEST (SidechainAnalyser, BinCentredUnitSineReadsAboutHalfTheWindowSum)
{
    for (int k : { 1, 10, 100, 511 })
    {
        SidechainAnalyser analyser;
        analyser.reset();
        // A frequency of k * 48000 / 1024 falls exactly on bin k. 2048 samples fill whole frames,
        // and the bin reads half the window sum of 1024, about 512.
        const auto s = qvtest::sine (k * 48000.0 / 1024.0, 48000.0, 2048);
        for (auto x : s)
            analyser.pushSample (x);

        EXPECT_NEAR (analyser.magnitudes[(size_t) k], 512.0f, 512.0f * 0.01f) << "bin " << k;
        EXPECT_LT (analyser.magnitudes[(size_t) (k + 4 < 512 ? k + 4 : k - 4)], 1.0f) << "bin " << k;
    }
}

TEST (DisplayAnalyser, FirstFrameOnThe1024thSampleAndSineScale)
{
    DisplayAnalyser analyser;
    analyser.reset();
    const int k = 93;
    // The display frame is 4096 points, so bin 93 lies at 93 * 48000 / 4096 Hz, and a full frame
    // reads half of 4096, about 2048.
    const auto s = qvtest::sine (k * 48000.0 / 4096.0, 48000.0, 8192);

    for (int i = 0; i < 1023; ++i)
        analyser.pushSample (s[(size_t) i]);

    EXPECT_EQ (analyser.magnitudes[(size_t) k].load(), 0.0f) << "no frame before the 1024th sample";
    analyser.pushSample (s[1023]);
    EXPECT_GT (analyser.magnitudes[(size_t) k].load(), 1.0f);

    for (size_t i = 1024; i < s.size(); ++i)
        analyser.pushSample (s[i]);

    EXPECT_NEAR (analyser.magnitudes[(size_t) k].load(), 2048.0f, 2048.0f * 0.01f);

    // 4096 zeros push every sine sample out of the frame.
    for (int i = 0; i < 4096; ++i)
        analyser.pushSample (0.0f);

    for (auto& m : analyser.magnitudes)
        EXPECT_EQ (m.load(), 0.0f);
}
