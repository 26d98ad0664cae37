// Real-time factor of the engine, and of the bare transform schedule the
// engine cannot avoid, on the same FFT engine. Not a test: run it by hand
// (see the README) and read the figures.

#include "engine/engine_rig.h"
#include "engine/signals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int signalLength = 48000;

void processBlockBenchmark (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    qvtest::EngineRig rig (true, sampleRate, blockSize);

    // Loud noise in the key drives a reduction in every bin of the range.
    const auto mainL = qvtest::noise (signalLength, 0.5f, 1);
    const auto mainR = qvtest::noise (signalLength, 0.5f, 2);
    const auto keyL = qvtest::noise (signalLength, 0.9f, 3);
    const auto keyR = qvtest::noise (signalLength, 0.9f, 4);

    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > signalLength)
            position = 0;

        rig.processBlock (mainL.data() + position, mainR.data() + position, keyL.data() + position,
                          keyR.data() + position, blockSize);
        position += blockSize;
    }

    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
}

// Per 256 samples: one 1024-point magnitude transform of the key and, per main
// channel, one forward and one inverse 1024-point transform; per 1024 samples
// two 4096-point magnitude transforms for the display. One iteration is 1024
// samples of stereo audio.
void transformFloorBenchmark (benchmark::State& state)
{
    juce::dsp::FFT small (10), large (12);
    std::vector<float> key (2048), channel (2048), display (8192);
    const auto noise = qvtest::noise (8192, 0.5f);

    for (auto _ : state)
    {
        for (int hop = 0; hop < 4; ++hop)
        {
            std::copy (noise.begin(), noise.begin() + 1024, key.begin());
            small.performFrequencyOnlyForwardTransform (key.data(), true);

            for (int ch = 0; ch < 2; ++ch)
            {
                std::copy (noise.begin() + 1024, noise.begin() + 2048, channel.begin());
                small.performRealOnlyForwardTransform (channel.data(), true);
                small.performRealOnlyInverseTransform (channel.data());
            }
        }

        for (int analyser = 0; analyser < 2; ++analyser)
        {
            std::copy (noise.begin(), noise.begin() + 4096, display.begin());
            large.performFrequencyOnlyForwardTransform (display.data(), true);
        }

        benchmark::DoNotOptimize (key.data());
        benchmark::DoNotOptimize (channel.data());
        benchmark::DoNotOptimize (display.data());
    }

    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * 1024.0 / sampleRate,
                                                benchmark::Counter::kIsRate);
}

BENCHMARK (processBlockBenchmark)->Arg (32)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (transformFloorBenchmark)->Unit (benchmark::kMicrosecond);

// Collects the real-time factors so the ratio to the floor can be printed.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (auto it = run.counters.find ("rtf"); it != run.counters.end())
                factors[run.benchmark_name()] = it->second.value;
    }

    std::map<std::string, double> factors;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto floor = reporter.factors.find ("transformFloorBenchmark");
    if (floor == reporter.factors.end())
        return 0;

    std::printf ("\nReal-time factor (seconds of 48 kHz stereo audio with a stereo key per second of CPU):\n");
    std::printf ("  transform floor: %.0f\n", floor->second);

    for (const auto& [name, factor] : reporter.factors)
        if (name.rfind ("processBlockBenchmark", 0) == 0)
            std::printf ("  %s: %.0f (%.2f x the floor's cost)\n", name.c_str(), factor, floor->second / factor);

    return 0;
}
