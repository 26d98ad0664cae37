#include "engine_rig.h"
#include "signals.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

using qvtest::EngineRig;

TEST (Prepare, RateDependentValuesAndRamps)
{
    struct Case
    {
        double hostRate, rate;
        int engineRamp, outputRamp;
    };

    const Case cases[] = {
        { 0.0, 48000.0, 1440, 0 },        { -1.0, 48000.0, 1440, 0 },       { 44100.0, 44100.0, 1323, 1323 },
        { 48000.0, 48000.0, 1440, 1440 }, { 96000.0, 96000.0, 2880, 2880 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostRate);
        VelmoraQuorVaneProcessor p;
        auto* depth = p.apvts.getParameter ("depth");
        depth->setValueNotifyingHost (depth->convertTo0to1 (12.0f));
        auto* gain = p.apvts.getParameter ("outputGainDb");
        gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));

        p.prepareToPlay (c.hostRate, 512);

        EXPECT_EQ (p.sidechainAnalyser.sampleRate.load(), c.rate);
        EXPECT_EQ (p.gainComputer.sampleRate, c.rate);
        EXPECT_DOUBLE_EQ (p.gainComputer.frameRate, c.rate / 256.0);
        EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 0);
        EXPECT_EQ (p.meters.sidechainConnected.load(), false);

        // The engine's smoothers sit at the setting, with the rate's ramp
        // ready for the next change.
        auto depthSmoother = p.gainComputer.depthSmoother;
        EXPECT_EQ (depthSmoother.getCurrentValue(), 12.0f);
        EXPECT_FALSE (depthSmoother.isSmoothing());
        depthSmoother.setTargetValue (24.0f);
        depthSmoother.skip (c.engineRamp - 1);
        EXPECT_TRUE (depthSmoother.isSmoothing());
        depthSmoother.skip (1);
        EXPECT_EQ (depthSmoother.getCurrentValue(), 24.0f);

        // Output gain sits at -6 dB; a change ramps over the host-rate ramp,
        // or jumps without a host rate.
        auto out = p.outputGainSmoother;
        EXPECT_NEAR (out.getCurrentValue(), 0.501187f, 1.0e-5f);
        EXPECT_FALSE (out.isSmoothing());
        out.setTargetValue (1.0f);
        if (c.outputRamp == 0)
        {
            EXPECT_EQ (out.getCurrentValue(), 1.0f) << "no ramp without a host rate";
        }
        else
        {
            for (int i = 0; i < c.outputRamp - 1; ++i)
                out.getNextValue();
            EXPECT_TRUE (out.isSmoothing());
            EXPECT_EQ (out.getNextValue(), 1.0f);
            EXPECT_FALSE (out.isSmoothing());
        }

        // Windows filled, band mask open across 20 Hz to 20 kHz.
        EXPECT_EQ (p.stftChannels[1].window[512], 1.0f);
        EXPECT_EQ (p.stftChannels[0].window[0], 0.0f);
        EXPECT_EQ (p.gainComputer.bandMask[100], 1.0f);
    }
}

TEST (Prepare, ReleaseClearsHistoryButKeepsTheSetup)
{
    EngineRig rig (true);
    const auto key = qvtest::sine (1000.0, 48000.0, 4096);
    const auto main = qvtest::noise (4096);
    rig.run (main, main, key, key);
    ASSERT_GT (rig.processor.sidechainAnalyser.frameCount.load(), 0);

    rig.processor.releaseResources();
    EXPECT_EQ (rig.processor.sidechainAnalyser.frameCount.load(), 0);
    EXPECT_EQ (rig.processor.gainComputer.envelope[21], 0.0f);
    EXPECT_EQ (rig.processor.stftChannels[0].olaAccumulator[5], 0.0f);
    EXPECT_EQ (rig.processor.stftChannels[0].window[512], 1.0f);

    // Without a new prepare the first frame comes 256 samples later.
    std::vector<float> silence (255, 0.0f);
    rig.run (silence, silence);
    EXPECT_EQ (rig.processor.sidechainAnalyser.frameCount.load(), 0);
    rig.run ({ 0.0f }, { 0.0f });
    EXPECT_EQ (rig.processor.sidechainAnalyser.frameCount.load(), 1);
}

// A host may prepare again at any time, mid-stream: nothing from before may
// come out of the dry delay, and the key's frames must fall on the main
// channels' frames again.
TEST (Prepare, AgainAfterAudioLeavesNothingStale)
{
    struct Case
    {
        bool bypassed;
        float mix;
    };

    for (const auto& c : { Case { true, 100.0f }, Case { false, 50.0f } })
    {
        SCOPED_TRACE (testing::Message() << "bypassed " << c.bypassed << " mix " << c.mix);
        EngineRig rig (true);
        rig.setParameter ("mix", c.mix);
        auto& p = rig.processor;

        // An odd length leaves every ring and hop counter part-way.
        const auto loud = qvtest::noise (1000, 0.9f, 31);
        rig.run (loud, loud, loud, loud, 500, c.bypassed);
        p.prepareToPlay (48000.0, 512);
        EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 0);

        // A new signal with a silent key: out comes that signal 1024 samples
        // late and nothing else, and no frame finds the old key.
        const auto left = qvtest::noise (4096, 0.5f, 32);
        const auto right = qvtest::noise (4096, 0.5f, 33);
        std::vector<float> outL (left.size()), outR (right.size());
        float deepest = 0.0f;

        for (size_t start = 0; start < left.size(); start += 300)
        {
            const int n = static_cast<int> (std::min<size_t> (300, left.size() - start));
            rig.processBlock (left.data() + start, right.data() + start, nullptr, nullptr, n, c.bypassed);
            std::copy_n (rig.buffer.getReadPointer (0), n, outL.begin() + (std::ptrdiff_t) start);
            std::copy_n (rig.buffer.getReadPointer (1), n, outR.begin() + (std::ptrdiff_t) start);

            for (auto& gr : p.gainComputer.grDbForUi)
                deepest = std::max (deepest, gr.load());

            const int keyHop = p.sidechainAnalyser.samplesToNextFrame();
            ASSERT_EQ (p.stftChannels[0].samplesToNextFrame(), keyHop) << "after sample " << start + (size_t) n;
            ASSERT_EQ (p.stftChannels[1].samplesToNextFrame(), keyHop) << "after sample " << start + (size_t) n;
        }

        EXPECT_EQ (p.sidechainAnalyser.frameCount.load(), 16);
        EXPECT_EQ (deepest, 0.0f);
        EXPECT_LT (qvtest::worstDelayedError (outL, left, 1024), 1.0e-5f);
        EXPECT_LT (qvtest::worstDelayedError (outR, right, 1024), 1.0e-5f);
    }
}

namespace
{
// The state a host saved from an instance with these settings.
juce::MemoryBlock savedState (const std::vector<std::pair<const char*, float>>& settings)
{
    VelmoraQuorVaneProcessor source;
    for (const auto& [id, plain] : settings)
    {
        auto* p = source.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

// A 1 kHz square wave: for its peak, the key that reads loudest in its
// strongest bin (2 dB above the peak), so a glide of the threshold from its
// default would show.
std::vector<float> squareWave (double rate, int length, float peak)
{
    auto s = qvtest::sine (1000.0, rate, length);
    for (auto& v : s)
        v = v >= 0.0f ? peak : -peak;
    return s;
}

struct Played
{
    std::vector<float> left, right;
    float deepestReductionDb = 0.0f; // over every frame, every bin
};

// Plays the signals through in blocks of 64, so every analysis frame's
// reductions are seen.
Played play (EngineRig& rig, const std::vector<float>& left, const std::vector<float>& right,
             const std::vector<float>& key)
{
    Played out { std::vector<float> (left.size()), std::vector<float> (left.size()) };

    for (size_t start = 0; start < left.size(); start += 64)
    {
        const int n = static_cast<int> (std::min<size_t> (64, left.size() - start));
        rig.processBlock (left.data() + start, right.data() + start, key.data() + start, key.data() + start, n);
        std::copy_n (rig.buffer.getReadPointer (0), n, out.left.begin() + (std::ptrdiff_t) start);
        std::copy_n (rig.buffer.getReadPointer (1), n, out.right.begin() + (std::ptrdiff_t) start);

        for (auto& gr : rig.processor.gainComputer.grDbForUi)
            out.deepestReductionDb = std::max (out.deepestReductionDb, gr.load());
    }

    return out;
}
} // namespace

// Whenever the host prepares, the output plays at the user's settings from the
// first sample after the latency: nothing glides in from unity gain, a fully
// wet mix or the default ducking, whether the session's state came before
// the prepare, between it and the first block, or the host prepares again
// while running (a rate change, an engine restart, an offline bounce).
TEST (Prepare, SettingsHoldFromTheFirstSampleAfterTheLatency)
{
    enum class Order
    {
        restoredThenPrepared,
        preparedThenRestored,
        preparedAgainAt44k
    };

    struct Setting
    {
        const char* what;
        std::vector<std::pair<const char*, float>> parameters;
        float keyPeak; // of a 1 kHz square wave; 0 is a silent key
        float gain;    // the output's expected gain over the input delayed by the latency; < 0: unchecked
        float deepestReductionDb;
    };

    const Setting settings[] = {
        { "output gain -24 dB", { { "outputGainDb", -24.0f } }, 0.0f, std::pow (10.0f, -1.2f), 0.0f },
        { "mix 0 % with a loud key", { { "mix", 0.0f } }, 0.9f, 1.0f, 24.0f },
        { "depth 6 dB with a loud key", { { "depth", 6.0f } }, 0.9f, -1.0f, 6.0f },
        { "sensitivity -20 dBFS, key peaking at -30 dBFS",
          { { "sensitivity", -20.0f } },
          std::pow (10.0f, -1.5f),
          1.0f,
          0.0f },
    };

    const std::pair<Order, const char*> orders[] = {
        { Order::restoredThenPrepared, "state restored, then prepared" },
        { Order::preparedThenRestored, "prepared, then state restored before the first block" },
        { Order::preparedAgainAt44k, "running, then prepared again at 44.1 kHz" },
    };

    for (const auto& [order, orderName] : orders)
    {
        for (const auto& setting : settings)
        {
            SCOPED_TRACE (testing::Message() << orderName << "; " << setting.what);
            const auto state = savedState (setting.parameters);
            const double rate = order == Order::preparedAgainAt44k ? 44100.0 : 48000.0;
            const auto left = qvtest::noise (6144, 0.5f, 41);
            const auto right = qvtest::noise (6144, 0.5f, 42);
            const auto key = squareWave (rate, 6144, setting.keyPeak);

            EngineRig rig (true, EngineRig::Unprepared {});
            auto& p = rig.processor;
            const auto restore = [&] { p.setStateInformation (state.getData(), static_cast<int> (state.getSize())); };

            if (order == Order::restoredThenPrepared)
            {
                restore();
                p.prepareToPlay (48000.0, 512);
            }
            else
            {
                p.prepareToPlay (48000.0, 512);
                restore();
            }

            if (order == Order::preparedAgainAt44k)
            {
                // A second of the same music first, so every smoother has
                // long settled when the host prepares again.
                const auto before = qvtest::noise (48000, 0.5f, 43);
                const auto beforeKey = squareWave (48000.0, 48000, setting.keyPeak);
                play (rig, before, before, beforeKey);
                p.prepareToPlay (44100.0, 512);
            }

            const auto out = play (rig, left, right, key);

            if (setting.gain >= 0.0f)
            {
                float worst = 0.0f;
                for (size_t n = 0; n < left.size(); ++n)
                {
                    const float expectedL = n >= 1024 ? left[n - 1024] * setting.gain : 0.0f;
                    const float expectedR = n >= 1024 ? right[n - 1024] * setting.gain : 0.0f;
                    worst
                        = std::max ({ worst, std::abs (out.left[n] - expectedL), std::abs (out.right[n] - expectedR) });
                }
                EXPECT_LT (worst, 1.0e-5f)
                    << "the output against the input delayed by the latency, at gain " << setting.gain;
            }

            // The reduction never passes the set depth, and a key below the
            // sensitivity reduces nothing; a loud key does reach the depth.
            EXPECT_NEAR (out.deepestReductionDb, setting.deepestReductionDb, 1.0e-3f);
        }
    }
}

// Only a change made while running glides over 30 ms: the output gain sample
// by sample, the depth frame by frame (256 samples a step, landing on the
// sixth frame at 48 kHz).
TEST (Prepare, ChangesWhileRunningStillRampOver30ms)
{
    {
        SCOPED_TRACE ("output gain 0 to -24 dB");
        EngineRig rig (false);
        const std::vector<float> level (4096, 0.25f);
        rig.run (level, level, {}, {}, 256);
        rig.setParameter ("outputGainDb", -24.0f);
        const auto [outL, outR] = rig.run (level, level, {}, {}, 64);

        const float target = std::pow (10.0f, -1.2f);
        for (size_t k = 0; k < outL.size(); ++k)
        {
            const float gain = 1.0f + (target - 1.0f) * static_cast<float> (std::min<size_t> (k + 1, 1440)) / 1440.0f;
            ASSERT_NEAR (outL[k], 0.25f * gain, 1.0e-5f) << "sample " << k << " after the change";
        }
    }

    {
        SCOPED_TRACE ("depth 24 to 6 dB with a loud key");
        EngineRig rig (true);
        const auto main = qvtest::noise (48000, 0.5f, 44);
        const auto key = qvtest::sine (1500.0, 48000.0, 48000, 0.5f); // bin 32
        rig.run (main, main, key, key, 256);
        ASSERT_NEAR (rig.processor.gainComputer.grDbForUi[32].load(), 24.0f, 1.0e-3f);

        rig.setParameter ("depth", 6.0f);
        for (int frame = 1; frame <= 8; ++frame)
        {
            const auto start = static_cast<size_t> (frame - 1) * 256;
            rig.processBlock (main.data() + start, main.data() + start, key.data() + start, key.data() + start, 256);
            const float expected = 24.0f - 18.0f * std::min (1.0f, static_cast<float> (frame * 256) / 1440.0f);
            EXPECT_NEAR (rig.processor.gainComputer.grDbForUi[32].load(), expected, 1.0e-3f) << "frame " << frame;
        }
    }
}

TEST (BlockProcessing, WithoutReductionTheOutputIsTheInputDelayedByTheLatencyAtEveryMix)
{
    // Both paths come out exactly as late as the reported latency, so any mix
    // of them is free of comb filtering.
    for (float mix : { 0.0f, 25.0f, 50.0f, 100.0f })
    {
        EngineRig rig (false);
        rig.setParameter ("mix", mix);
        const auto left = qvtest::noise (12000, 0.8f, 1);
        const auto right = qvtest::noise (12000, 0.8f, 2);
        const auto [outL, outR] = rig.run (left, right);

        EXPECT_LT (qvtest::worstDelayedError (outL, left, 1024), 1.0e-5f) << "mix " << mix;
        EXPECT_LT (qvtest::worstDelayedError (outR, right, 1024), 1.0e-5f) << "mix " << mix;
    }
}

TEST (BlockProcessing, OutputGainAppliesAfterTheRamp)
{
    EngineRig rig (false);
    rig.setParameter ("outputGainDb", -6.0f);
    const auto x = qvtest::noise (8192);
    const auto [outL, outR] = rig.run (x, x);

    const float g = std::pow (10.0f, -0.3f);
    for (size_t n = 3000; n < x.size(); n += 97)
        EXPECT_NEAR (outL[n], x[n - 1024] * g, 1.0e-5f) << n;
}

TEST (BlockProcessing, KeyDucksTheMainSignalOnlyWhereItHasEnergy)
{
    EngineRig rig (true);
    const int length = 48000;
    const auto key = qvtest::sine (1500.0, 48000.0, length, 0.5f); // bin 32
    const auto main = qvtest::sine (1500.0, 48000.0, length, 0.5f);
    const auto other = qvtest::sine (6000.0, 48000.0, length, 0.5f); // bin 128
    std::vector<float> mixed (static_cast<size_t> (length));
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = main[i] + other[i];

    // Named, not a structured binding: lambdas cannot capture those before C++20.
    const auto out = rig.run (mixed, mixed, key, key);
    const auto& outL = out.first;

    // The 1.5 kHz bin is far above the -50 dBFS threshold: the full 24 dB.
    EXPECT_NEAR (rig.processor.gainComputer.grDbForUi[32].load(), 24.0f, 1.0e-3f);
    EXPECT_EQ (rig.processor.gainComputer.grDbForUi[128].load(), 0.0f);

    // Correlate the settled output with each tone to read its level.
    auto level = [&] (const std::vector<float>& tone)
    {
        double dot = 0.0, norm = 0.0;
        for (size_t n = 24000; n < outL.size(); ++n)
        {
            dot += outL[n] * tone[n - 1024];
            norm += tone[n - 1024] * tone[n - 1024];
        }
        return 20.0 * std::log10 (std::abs (dot / norm));
    };

    EXPECT_LT (level (main), -20.0);
    EXPECT_NEAR (level (other), 0.0, 0.1);
}

TEST (BlockProcessing, ModeIsReadFromTheRawValueRounded)
{
    struct Case
    {
        float raw;
        const char* expected;
    };

    const Case cases[] = { { 0.0f, "stereo" }, { 1.0f, "max" },    { 2.0f, "side" },   { 1.4f, "max" },
                           { 1.5f, "side" },   { 3.0f, "stereo" }, { 0.49f, "stereo" } };

    // An anti-phase key: its mid is silent, its side is the tone, and the
    // larger magnitude is the rectified tone, which has no energy at the
    // tone's own frequency.
    const auto left = qvtest::sine (1500.0, 48000.0, 4096, 0.5f);
    std::vector<float> right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        right[i] = -left[i];
    const std::vector<float> silence (left.size(), 0.0f);

    for (const auto& c : cases)
    {
        EngineRig rig (true);
        rig.processor.stereoSidechainModeParam->store (c.raw);
        rig.run (silence, silence, left, right);

        const float tone = rig.processor.sidechainAnalyser.magnitudes[32];
        const float dc = rig.processor.sidechainAnalyser.magnitudes[0];
        const std::string got = tone > 100.0f ? "side" : (dc > 100.0f ? "max" : "stereo");
        EXPECT_EQ (got, c.expected) << "raw " << c.raw << " tone " << tone << " dc " << dc;
    }
}

TEST (BlockProcessing, MetersAndConnectionState)
{
    EngineRig rig (true);
    const std::vector<float> mainL (512, 0.5f), mainR (512, -0.5f), keyL (512, 0.3f), keyR (512, -0.1f);
    rig.processBlock (mainL.data(), mainR.data(), keyL.data(), keyR.data(), 512);

    EXPECT_TRUE (rig.processor.meters.sidechainConnected.load());
    EXPECT_NEAR (rig.processor.meters.mainInputRms.load(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (rig.processor.meters.sidechainRms.load(), std::sqrt ((0.09f + 0.01f) / 2.0f), 1.0e-6f);
    EXPECT_NEAR (rig.processor.meters.sidechainSideRms.load(), 0.2f, 1.0e-6f);

    // A block of no samples leaves the meters but still updates the connection
    // state and the smoothers' targets.
    rig.setParameter ("mix", 40.0f);
    rig.processor.meters.sidechainConnected.store (false);
    rig.processBlock (mainL.data(), mainR.data(), keyL.data(), keyR.data(), 0);
    EXPECT_TRUE (rig.processor.meters.sidechainConnected.load());
    EXPECT_NEAR (rig.processor.meters.mainInputRms.load(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (rig.processor.mixSmoother.getTargetValue(), 0.4f, 1.0e-6f);

    // Without a key: no key levels, but frames keep coming.
    EngineRig noKey (false);
    const int before = noKey.processor.sidechainAnalyser.frameCount.load();
    noKey.processBlock (mainL.data(), mainR.data(), nullptr, nullptr, 512);
    EXPECT_FALSE (noKey.processor.meters.sidechainConnected.load());
    EXPECT_EQ (noKey.processor.meters.sidechainRms.load(), 0.0f);
    EXPECT_EQ (noKey.processor.meters.sidechainSideRms.load(), 0.0f);
    EXPECT_EQ (noKey.processor.sidechainAnalyser.frameCount.load(), before + 2);
}

TEST (BlockProcessing, SideModeWithIdenticalKeyChannelsReducesNothing)
{
    EngineRig rig (true);
    rig.setParameter ("stereoSidechainMode", 2.0f);
    const auto key = qvtest::noise (16384, 0.9f);
    const auto main = qvtest::noise (16384, 0.5f, 7);
    const auto [outL, outR] = rig.run (main, main, key, key);

    EXPECT_EQ (rig.processor.meters.sidechainSideRms.load(), 0.0f);
    for (size_t m = 0; m < 513; ++m)
        EXPECT_EQ (rig.processor.gainComputer.grDbForUi[m].load(), 0.0f) << m;
    EXPECT_LT (qvtest::worstDelayedError (outL, main, 1024), 1.0e-5f);
}

TEST (Bypass, OutputIsTheInputDelayedByTheLatencyAndSwitchingIsSeamless)
{
    EngineRig rig (true);
    const auto left = qvtest::noise (20480, 0.7f, 3);
    const auto right = qvtest::noise (20480, 0.7f, 4);
    const auto key = qvtest::noise (20480, 0.9f, 5);

    // Bypassed with a loud key: nothing is reduced, the delay stays.
    std::vector<float> outL (left.size()), outR (left.size());
    for (size_t start = 0; start < left.size(); start += 512)
    {
        const bool bypassed = (start / 2048) % 2 == 0;
        rig.processBlock (left.data() + start, right.data() + start, key.data() + start, key.data() + start, 512,
                          bypassed);
        std::copy (rig.buffer.getReadPointer (0), rig.buffer.getReadPointer (0) + 512,
                   outL.begin() + (std::ptrdiff_t) start);
        std::copy (rig.buffer.getReadPointer (1), rig.buffer.getReadPointer (1) + 512,
                   outR.begin() + (std::ptrdiff_t) start);

        if (bypassed)
        {
            for (size_t n = start; n < start + 512; ++n)
            {
                ASSERT_EQ (outL[n], n >= 1024 ? left[n - 1024] : 0.0f) << n;
                ASSERT_EQ (outR[n], n >= 1024 ? right[n - 1024] : 0.0f) << n;
            }
        }
    }

    // Further output channels are cleared; the key channels are inputs only,
    // so a buffer with extra channels beyond the outputs keeps them.
    EXPECT_EQ (rig.processor.getTotalNumOutputChannels(), 2);
}

TEST (Bypass, SwitchingWithoutReductionKeepsTheDelayedSignalContinuous)
{
    EngineRig rig (false);
    const auto x = qvtest::noise (20480, 0.7f, 8);
    std::vector<float> out (x.size());

    for (size_t start = 0; start < x.size(); start += 256)
    {
        const bool bypassed = (start / 1280) % 2 == 1;
        rig.processBlock (x.data() + start, x.data() + start, nullptr, nullptr, 256, bypassed);
        std::copy (rig.buffer.getReadPointer (0), rig.buffer.getReadPointer (0) + 256,
                   out.begin() + (std::ptrdiff_t) start);
    }

    EXPECT_LT (qvtest::worstDelayedError (out, x, 1024), 1.0e-5f);
}

TEST (BadInput, NonFiniteKeySamplesCountAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (float value : bad)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            EngineRig rig (true), reference (true);
            rig.setParameter ("stereoSidechainMode", (float) mode);
            reference.setParameter ("stereoSidechainMode", (float) mode);

            const auto main = qvtest::noise (24576, 0.5f, 11);
            auto keyL = qvtest::sine (1500.0, 48000.0, 24576, 0.5f);
            auto keyR = qvtest::sine (1500.0, 48000.0, 24576, 0.25f);
            auto cleanL = keyL, cleanR = keyR;

            for (size_t n : { 3000u, 3001u, 9000u })
            {
                keyL[n] = value;
                keyR[n] = value;
                cleanL[n] = 0.0f;
                cleanR[n] = 0.0f;
            }

            const auto out = rig.run (main, main, keyL, keyR);
            const auto expected = reference.run (main, main, cleanL, cleanR);

            SCOPED_TRACE (testing::Message() << "value " << value << " mode " << mode);
            EXPECT_EQ (out.first, expected.first);
            for (size_t m = 0; m < 513; ++m)
                ASSERT_TRUE (std::isfinite (rig.processor.gainComputer.envelope[m])) << m;
            float deepest = 0.0f;
            for (auto& gr : rig.processor.gainComputer.grDbForUi)
                deepest = std::max (deepest, gr.load());
            EXPECT_GT (deepest, 20.0f) << "still ducking";
        }
    }
}

// Passed on, one such sample would make up to 2048 samples of output
// non-finite while the input around it is finite.
TEST (BadInput, NonFiniteMainSamplesCountAsSilence)
{
    struct Case
    {
        float value;
        std::vector<size_t> where;
    };

    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), { 5000 } },
        { std::numeric_limits<float>::infinity(), { 5000, 5001, 5100 } },
        { -std::numeric_limits<float>::infinity(), { 4999, 6500 } },
    };

    for (const auto& c : cases)
    {
        for (const bool bypassed : { false, true })
        {
            for (float mix : { 100.0f, 50.0f })
            {
                EngineRig rig (true), reference (true);
                rig.setParameter ("mix", mix);
                reference.setParameter ("mix", mix);

                const auto key = qvtest::sine (1500.0, 48000.0, 16384, 0.5f);
                auto main = qvtest::noise (16384, 0.5f, 12);
                auto clean = main;
                for (auto n : c.where)
                {
                    main[n] = c.value;
                    clean[n] = 0.0f;
                }

                const auto out = rig.run (main, main, key, key, 512, bypassed);
                const auto expected = reference.run (clean, clean, key, key, 512, bypassed);

                SCOPED_TRACE (testing::Message() << "value " << c.value << " mix " << mix << " bypassed " << bypassed);
                for (size_t n = 0; n < main.size(); ++n)
                {
                    ASSERT_TRUE (std::isfinite (out.first[n])) << n;
                    ASSERT_EQ (out.first[n], expected.first[n]) << n;
                }
                EXPECT_TRUE (std::isfinite (rig.processor.meters.mainInputRms.load()));
            }
        }
    }
}

// The read-outs take the samples the engine works on, non-finite ones as
// silence; a finite signal too loud for a float's square still reads finite.
TEST (BadInput, MetersCountNonFiniteSamplesAsSilenceAndStayFinite)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        std::vector<std::pair<size_t, float>> samples; // channel (main L, main R, key L, key R), value
    };

    const Case cases[] = {
        { "NaN in the key", { { 2, nan } } },
        { "infinity in the key", { { 3, inf } } },
        { "opposite infinities in the key", { { 2, inf }, { 3, -inf } } },
        { "opposite finite extremes in the key", { { 2, 3.0e38f }, { 3, -3.0e38f } } },
        { "non-finite main samples", { { 0, nan }, { 1, -inf } } },
        { "a finite main sample beyond a float's square", { { 0, 1.0e30f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::vector<float>> in { qvtest::noise (512, 0.5f, 51), qvtest::noise (512, 0.5f, 52),
                                             qvtest::noise (512, 0.3f, 53), qvtest::noise (512, 0.3f, 54) };
        for (const auto& [channel, value] : c.samples)
            in[channel][100] = in[channel][101] = value;

        EngineRig rig (true);
        rig.processBlock (in[0].data(), in[1].data(), in[2].data(), in[3].data(), 512);

        const auto clean = [] (float x) { return std::isfinite (x) ? static_cast<double> (x) : 0.0; };
        double mainSquares = 0.0, keySquares = 0.0, sideSquares = 0.0;
        for (size_t i = 0; i < 512; ++i)
        {
            mainSquares += clean (in[0][i]) * clean (in[0][i]) + clean (in[1][i]) * clean (in[1][i]);
            keySquares += clean (in[2][i]) * clean (in[2][i]) + clean (in[3][i]) * clean (in[3][i]);
            const double side = (clean (in[2][i]) - clean (in[3][i])) * 0.5;
            sideSquares += side * side;
        }

        const struct
        {
            const char* name;
            float shown;
            double expected;
        } meters[] = {
            { "main", rig.processor.meters.mainInputRms.load(), std::sqrt (mainSquares / 1024.0) },
            { "key", rig.processor.meters.sidechainRms.load(), std::sqrt (keySquares / 1024.0) },
            { "side", rig.processor.meters.sidechainSideRms.load(), std::sqrt (sideSquares / 512.0) },
        };

        for (const auto& m : meters)
        {
            EXPECT_TRUE (std::isfinite (m.shown)) << m.name;
            EXPECT_NEAR (m.shown, m.expected, m.expected * 1.0e-6) << m.name;
        }
    }
}

// A finite key far beyond full scale overflows the key's transform; the bins
// it reached must duck again once the key is back to normal.
TEST (BadInput, AKeyTooLoudForTheTransformLeavesNoBinStuck)
{
    for (const bool automatic : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "automatic sensitivity and release " << automatic);
        EngineRig rig (true);
        rig.setParameter ("autoSensitivity", automatic ? 1.0f : 0.0f);
        rig.setParameter ("autoRelease", automatic ? 1.0f : 0.0f);
        auto& gc = rig.processor.gainComputer;

        // One block of the key at 1e36, then the same tone at a normal level
        // (bin 32).
        const auto main = qvtest::noise (4096, 0.5f, 41);
        auto key = qvtest::sine (1500.0, 48000.0, 4096, 0.5f);
        const auto loud = qvtest::sine (1500.0, 48000.0, 512, 1.0e36f);
        std::copy (loud.begin(), loud.end(), key.begin());

        for (size_t start = 0; start < main.size(); start += 256)
        {
            rig.processBlock (main.data() + start, main.data() + start, key.data() + start, key.data() + start, 256);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (rig.buffer.getSample (ch, i))) << "sample " << start + (size_t) i;

            // The frame ending on sample 1536 is the first whose 1024 samples
            // are all normal; by the second such frame the bin ducks again.
            const int frame = rig.processor.sidechainAnalyser.frameCount.load();
            if (frame >= 7)
            {
                const auto stuck = std::count_if (gc.envelope.begin(), gc.envelope.end(),
                                                  [] (float e) { return !std::isfinite (e); });
                EXPECT_EQ (stuck, 0) << "frame " << frame;
                EXPECT_TRUE (std::isfinite (gc.effectiveThresholdDb.load())) << "frame " << frame;
                EXPECT_GT (gc.grDbForUi[32].load(), 20.0f) << "frame " << frame;
            }
        }
    }
}

// A finite main signal can lie far beyond full scale, up to the largest
// float, where a frame of it sums past the float range in the main channels'
// transforms. The output stays finite, holds at the largest float of its sign
// wherever the result lies beyond it, and is what it would have been once
// the loud part has left the engine.
TEST (BadInput, MainInputUpToTheLargestFloatGivesFiniteOutputAndRecovers)
{
    constexpr float largest = std::numeric_limits<float>::max();

    struct Input
    {
        const char* what;
        float level;
        bool constant; // or noise of that peak level
    };

    const Input inputs[] = {
        { "constant 1e36", 1.0e36f, true },
        { "constant -1e36", -1.0e36f, true },
        { "constant largest float", largest, true },
        { "constant minus the largest float", -largest, true },
        { "noise up to the largest float", largest, false },
    };

    struct Key
    {
        const char* what;
        float level;
    };

    // A key loud enough to duck every bin, and one too loud for its own
    // transform, which counts as silence.
    const Key keys[] = { { "silent", 0.0f }, { "loud", 0.9f }, { "at the largest float", largest } };

    // The loud part runs from sample 2048 to 6144 on the left channel, with
    // the opposite sign on the right. Frames end on every 256th sample (255,
    // 511, ...), so the first frame holding a loud sample ends 255 samples
    // into the loud part and the last 768 samples after it; a frame's
    // samples come out 1024 samples after they went in.
    constexpr size_t length = 12288, loudStart = 2048, loudEnd = 6144;
    constexpr size_t firstLoudFrameEnd = loudStart + 255, lastLoudFrameEnd = loudEnd - 1 + 768;

    for (const auto& input : inputs)
    {
        for (const auto& key : keys)
        {
            for (const float mix : { 100.0f, 50.0f, 0.0f })
            {
                for (const float gainDb : { 0.0f, 24.0f })
                {
                    SCOPED_TRACE (testing::Message() << input.what << ", key " << key.what << ", mix " << mix
                                                     << ", output gain " << gainDb << " dB");
                    EngineRig rig (true), reference (true);

                    for (auto* r : { &rig, &reference })
                    {
                        r->setParameter ("mix", mix);
                        r->setParameter ("outputGainDb", gainDb);
                    }

                    const auto cleanL = qvtest::noise ((int) length, 0.5f, 61);
                    const auto cleanR = qvtest::noise ((int) length, 0.5f, 62);
                    const auto loud = qvtest::noise ((int) (loudEnd - loudStart), input.level, 63);
                    auto mainL = cleanL, mainR = cleanR;

                    for (size_t n = loudStart; n < loudEnd; ++n)
                    {
                        mainL[n] = input.constant ? input.level : loud[n - loudStart];
                        mainR[n] = -mainL[n];
                    }

                    std::vector<float> keyL, keyR;
                    if (key.level > 0.0f)
                    {
                        keyL = qvtest::noise ((int) length, key.level, 64);
                        keyR = qvtest::noise ((int) length, key.level, 65);
                    }

                    const auto out = rig.run (mainL, mainR, keyL, keyR);
                    const auto expected = reference.run (cleanL, cleanR, keyL, keyR);
                    const float gain = std::pow (10.0f, gainDb * 0.05f);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        SCOPED_TRACE (ch == 0 ? "left" : "right");
                        const auto& sent = ch == 0 ? mainL : mainR;
                        const auto& got = ch == 0 ? out.first : out.second;
                        const auto& wanted = ch == 0 ? expected.first : expected.second;

                        for (size_t n = 0; n < length; ++n)
                        {
                            const float y = got[n];
                            ASSERT_TRUE (std::isfinite (y)) << "sample " << n;

                            // Nothing loud has reached the output yet, or it
                            // has all gone.
                            if (n <= firstLoudFrameEnd || n > lastLoudFrameEnd + 1024)
                            {
                                ASSERT_EQ (y, wanted[n]) << "sample " << n;
                            }
                        }

                        // With no reduction the wet path gives back the
                        // delayed input; in the middle of the loud part every
                        // frame around the sample is loud.
                        if (key.level == 0.0f)
                        {
                            for (size_t n = loudStart + 2048; n < loudEnd; ++n)
                            {
                                const double x = sent[n - 1024];
                                const double limit = largest;
                                const double exact = std::clamp (x * gain, -limit, limit);
                                const double tolerance
                                    = 1.0e-5 * std::min (std::abs (static_cast<double> (input.level)) * gain, limit);
                                ASSERT_NEAR (got[n], exact, tolerance) << "sample " << n;

                                if (std::abs (x * gain) > 1.001 * limit)
                                {
                                    ASSERT_EQ (got[n], std::copysign (largest, x)) << "sample " << n;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST (RealTime, ProcessingAllocatesNothing)
{
    ASSERT_TRUE (qvtest::allocationCountingWorks());

    EngineRig rig (true);
    const auto main = qvtest::noise (4096, 0.5f, 21);
    const auto key = qvtest::noise (4096, 0.9f, 22);

    struct Step
    {
        const char* id;
        float value;
    };

    const Step changes[] = { { "stereoSidechainMode", 1.0f }, { "autoSensitivity", 1.0f },     { "autoRelease", 1.0f },
                             { "stereoSidechainMode", 2.0f }, { "activeRangeLow", 300.0f },    { "mix", 50.0f },
                             { "outputGainDb", -3.0f },       { "stereoSidechainMode", 0.0f }, { "attack", 20.0f } };

    for (const auto& change : changes)
    {
        rig.setParameter (change.id, change.value);

        for (int blockSize : { 1, 64, 512, 4096 })
        {
            qvtest::ScopedAllocationCounter counter;
            for (int start = 0; start + blockSize <= 4096; start += blockSize)
                rig.processBlock (main.data() + start, main.data() + start, key.data() + start, key.data() + start,
                                  blockSize);
            EXPECT_EQ (counter.count(), 0) << change.id << " block " << blockSize;
        }

        qvtest::ScopedAllocationCounter counter;
        rig.processBlock (main.data(), main.data(), key.data(), key.data(), 4096, true);
        EXPECT_EQ (counter.count(), 0) << "bypassed after " << change.id;
    }

    // The first block after a prepare, which starts every smoother at the
    // settings.
    rig.processor.prepareToPlay (44100.0, 512);
    {
        qvtest::ScopedAllocationCounter counter;
        rig.processBlock (main.data(), main.data(), key.data(), key.data(), 512);
        EXPECT_EQ (counter.count(), 0) << "first block after a prepare";
    }

    EngineRig noKey (false);
    qvtest::ScopedAllocationCounter counter;
    noKey.processBlock (main.data(), main.data(), nullptr, nullptr, 4096);
    noKey.processBlock (main.data(), main.data(), nullptr, nullptr, 4096, true);
    EXPECT_EQ (counter.count(), 0) << "without a key";
}
