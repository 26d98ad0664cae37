/*
 * Runs the hosted instance on synthetic audio as a DAW would and measures the result. A 1 kHz key
 * must duck only the noise band around 1 kHz. A missing key or a set bypass must give back the
 * input delayed by the 1024-sample latency. An output gain restored from saved state must apply
 * from the first sample after that latency. process sets the layout and bypass, prepares, runs
 * whole blocks and releases, so it can be called more than once on one instance.
 */
#include "host_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// 480 samples is 10 ms at 48 kHz. process drops any partial last block, and every signal here is a
// whole number of blocks: 400, 100 and 20.
constexpr int blockSize = 480;

// Seeded, so every run gives the same samples, which lie in [-0.5, 0.5).
std::vector<float> whiteNoise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> s (length);
    for (auto& v : s)
        v = 0.5f * (2.0f * random.nextFloat() - 1.0f);
    return s;
}

std::vector<float> sine (double frequency, size_t length, float amplitude)
{
    std::vector<float> s (length);
    for (size_t i = 0; i < length; ++i)
        s[i] = amplitude
            * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate));
    return s;
}

// Power of x[from .. from + length) under a Hann window, summed over the
// frequencies lo, lo + step, ..., hi (Goertzel at each).
double bandPower (const std::vector<float>& x, size_t from, size_t length, double lo, double hi, double step)
{
    double total = 0.0;

    // The small tolerance keeps hi in the sum when repeated additions of step land a hair above
    // it.
    for (double f = lo; f <= hi + 1.0e-9; f += step)
    {
        const double w = juce::MathConstants<double>::twoPi * f / rate;
        const double coeff = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            // A Hann window over the span reduces leakage from other frequencies into each bin.
            // length must be at least 2, or the divisor is zero.
            const double window
                = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) (length - 1));
            const double s0 = window * x[from + i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        // This is the squared magnitude at f from the final two states, without a full transform.
        // The window's gain scales input and output alike, so it cancels in the ratio that
        // changeDb takes.
        total += s1 * s1 + s2 * s2 - coeff * s1 * s2;
    }

    return total;
}

struct HostedRun
{
    std::vector<float> left, right;
};

// Processes the signals through the hosted instance as a DAW does, block by
// block, with the key bus enabled when key channels are given.
HostedRun process (juce::AudioPluginInstance& plugin, const std::vector<float>& main, const std::vector<float>* key,
                   bool bypassed)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    // A disabled sidechain still holds its place in the layout, so the main buses keep the same
    // indices.
    layout.inputBuses.add (key != nullptr ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin.setBusesLayout (layout));

    if (auto* bypass = plugin.getBypassParameter())
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

    plugin.prepareToPlay (rate, blockSize);

    // The buffer is as wide as the wider side, which is four channels with a key, so the key fits
    // in channels 2 and 3.
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    HostedRun out { std::vector<float> (main.size()), std::vector<float> (main.size()) };

    for (size_t start = 0; start + blockSize <= main.size(); start += blockSize)
    {
        // Cleared so that only the new block's samples are in the buffer when it is processed.
        buffer.clear();
        buffer.copyFrom (0, 0, main.data() + start, blockSize);
        buffer.copyFrom (1, 0, main.data() + start, blockSize);

        if (key != nullptr)
        {
            buffer.copyFrom (2, 0, key->data() + start, blockSize);
            buffer.copyFrom (3, 0, key->data() + start, blockSize);
        }

        // Only channels 0 and 1 are read back after processing, and whatever is left in the key
        // channels is ignored.
        plugin.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize,
                   out.left.begin() + (std::ptrdiff_t) start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize,
                   out.right.begin() + (std::ptrdiff_t) start);
    }

    plugin.releaseResources();
    return out;
}

// Returns the largest gap between the output and the input shifted 1024 samples later. The first
// 1024 output samples are compared against silence.
float worstDelayedError (const std::vector<float>& out, const std::vector<float>& in)
{
    float worst = 0.0f;
    for (size_t n = 0; n < out.size(); ++n)
        worst = std::max (worst, std::abs (out[n] - (n >= 1024 ? in[n - 1024] : 0.0f)));
    return worst;
}
} // namespace

TEST (HostProcessing, KeyAt1kHzDucksNoiseOnlyAround1kHz)
{
    auto plugin = qvhost::instantiate (rate, blockSize);
    ASSERT_NE (plugin, nullptr);

    const size_t length = 48000 * 4;
    const auto main = whiteNoise (length, 99);
    const auto key = sine (1000.0, length, 0.5f);
    const auto out = process (*plugin, main, &key, false);

    // The settled second half of the output against the input it came from.
    const size_t from = length / 2, span = length / 2 - 2048;
    // The input is moved 1024 samples later with zeros in front, so each output band is set
    // against the input that produced it. Measuring from the middle skips the first two seconds,
    // and the span leaves 2048 samples at the end.
    std::vector<float> delayedInput (length, 0.0f);
    std::copy (main.begin(), main.end() - 1024, delayedInput.begin() + 1024);

    // Gives the ratio of output power to delayed input power, summed in 1 Hz steps, in dB. A band
    // that passes unchanged reads near 0 dB.
    auto changeDb = [&] (double lo, double hi)
    {
        return 10.0
            * std::log10 (bandPower (out.left, from, span, lo, hi, 1.0)
                          / bandPower (delayedInput, from, span, lo, hi, 1.0));
    };

    const double atKey = changeDb (990.0, 1010.0);
    EXPECT_LT (atKey, -18.0) << "the band the key occupies is ducked (default depth 24 dB)";
    EXPECT_NEAR (changeDb (240.0, 260.0), 0.0, 0.5) << "two octaves below";
    EXPECT_NEAR (changeDb (3960.0, 4040.0), 0.0, 0.5) << "two octaves above";
    // Main and key are copied to both channels, so the two output channels must match sample for
    // sample.
    EXPECT_EQ (out.left, out.right);
}

TEST (HostProcessing, WithoutKeyOrBypassedTheOutputIsTheInputDelayedByTheLatency)
{
    auto plugin = qvhost::instantiate (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);

    const auto main = whiteNoise (48000, 5);
    const auto key = sine (1000.0, 48000, 0.5f);

    const auto disconnected = process (*plugin, main, nullptr, false);
    // With the key disconnected a tiny numerical error is allowed, while bypass must give back the
    // delayed input exactly.
    EXPECT_LT (worstDelayedError (disconnected.left, main), 1.0e-5f) << "key disconnected";

    const auto bypassed = process (*plugin, main, &key, true);
    EXPECT_EQ (worstDelayedError (bypassed.left, main), 0.0f) << "bypassed with a key";
    EXPECT_EQ (worstDelayedError (bypassed.right, main), 0.0f) << "bypassed with a key";
    EXPECT_EQ (plugin->getLatencySamples(), 1024);
}

// A session saved at -24 dB output gain, opened in a DAW and played: the
// first sample after the latency already plays at -24 dB, and again after the
// host prepares once more (as many do before a bounce).
TEST (HostProcessing, ASavedOutputGainHoldsFromTheFirstSampleAfterTheLatency)
{
    auto saved = qvhost::instantiate (rate, blockSize);
    auto opened = qvhost::instantiate (rate, blockSize);
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (opened, nullptr);

    auto* gain = qvhost::findParameter (*saved, "Output Gain");
    ASSERT_NE (gain, nullptr);
    // Normalised 0 is the bottom of the gain's range, which the next line confirms reads -24 dB.
    gain->setValueNotifyingHost (0.0f);
    ASSERT_EQ (gain->getCurrentValueAsText(), "-24.0 dB");

    juce::MemoryBlock state;
    saved->getStateInformation (state);
    opened->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto main = whiteNoise (9600, 8);
    // -24 dB as a linear factor is 10^(-24/20) = 10^-1.2, about 0.063.
    const float g = std::pow (10.0f, -1.2f);

    // The second pass calls process again, so the same instance is prepared a second time before
    // it plays.
    for (int playback = 1; playback <= 2; ++playback)
    {
        const auto out = process (*opened, main, nullptr, false);
        float worst = 0.0f;
        for (size_t n = 0; n < main.size(); ++n)
            worst = std::max (worst, std::abs (out.left[n] - (n >= 1024 ? main[n - 1024] * g : 0.0f)));
        EXPECT_LT (worst, 1.0e-5f) << "playback " << playback;
    }
}
