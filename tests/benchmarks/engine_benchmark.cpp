// Real-time factor of the engine, and of the bare schedule the engine cannot
// avoid, on the same FFT engine; and the worst single short block. Not a test:
// run it by hand (see the README) and read the figures.

#include "engine/engine_rig.h"
#include "engine/signals.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int signalLength = 48000;

const char* fftEngineName()
{
#if JUCE_DSP_USE_STATIC_FFTW || JUCE_DSP_USE_SHARED_FFTW
    return "FFTW";
#else
    return "JUCE's built-in FFT";
#endif
}

// Stereo main, and a loud stereo key that drives a reduction in every bin of
// the range.
struct Signals
{
    std::vector<float> mainL = qvtest::noise (signalLength, 0.5f, 1);
    std::vector<float> mainR = qvtest::noise (signalLength, 0.5f, 2);
    std::vector<float> keyL = qvtest::noise (signalLength, 0.9f, 3);
    std::vector<float> keyR = qvtest::noise (signalLength, 0.9f, 4);
};

void processBlockBenchmark (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    qvtest::EngineRig rig (true, sampleRate, blockSize);
    const Signals s;

    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > signalLength)
            position = 0;

        rig.processBlock (s.mainL.data() + position, s.mainR.data() + position, s.keyL.data() + position,
                          s.keyR.data() + position, blockSize);
        position += blockSize;
    }

    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
}

// The work the engine cannot avoid, on the same FFT engine: per 256 samples
// one 1024-point forward transform of the key, one base-10 logarithm and one
// power per bin, and per main channel one forward and one inverse 1024-point
// transform; per 1024 samples two 4096-point forward transforms for the
// display. Bare transforms: turning spectra into magnitudes, windowing and
// every per-sample step count as the engine's own cost. One iteration is 1024
// samples of stereo audio.
void scheduleFloorBenchmark (benchmark::State& state)
{
    juce::dsp::FFT small (10), large (12);
    alignas (32) std::array<float, 2048> key {}, channel {};
    alignas (32) std::array<float, 8192> display {};
    std::array<float, 513> gains {};
    const auto noise = qvtest::noise (8192, 0.5f);

    for (auto _ : state)
    {
        for (int hop = 0; hop < 4; ++hop)
        {
            std::copy (noise.begin(), noise.begin() + 1024, key.begin());
            small.performRealOnlyForwardTransform (key.data(), true);

            for (size_t m = 0; m < gains.size(); ++m)
            {
                const float db = 20.0f * std::log10 (std::abs (key[m]) * (1.0f / 512.0f) + 1.0e-3f);
                gains[m] = std::pow (10.0f, -std::abs (db) * 0.05f);
            }

            benchmark::DoNotOptimize (gains.data());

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
            large.performRealOnlyForwardTransform (display.data(), true);
        }

        benchmark::DoNotOptimize (key.data());
        benchmark::DoNotOptimize (channel.data());
        benchmark::DoNotOptimize (display.data());
    }

    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * 1024.0 / sampleRate,
                                                benchmark::Counter::kIsRate);
}

// The longest single 32-sample block over ten seconds of audio: the block on
// which a key frame, both channels' frames and both display frames fall. Each
// pass measures every block; the pass with the smallest worst block is kept,
// so a pass that the scheduler interrupted does not count against the engine.
void worstShortBlockBenchmark (benchmark::State& state)
{
    constexpr int blockSize = 32;
    constexpr int blocksPerPass = 10 * signalLength / blockSize;
    qvtest::EngineRig rig (true, sampleRate, blockSize);
    const Signals s;

    double bestWorst = 1.0e9, meanOfBest = 0.0;

    for (auto _ : state)
    {
        double worst = 0.0, total = 0.0;
        int position = 0;

        for (int block = 0; block < blocksPerPass; ++block)
        {
            if (position + blockSize > signalLength)
                position = 0;

            const auto start = std::chrono::steady_clock::now();
            rig.processBlock (s.mainL.data() + position, s.mainR.data() + position, s.keyL.data() + position,
                              s.keyR.data() + position, blockSize);
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            position += blockSize;

            worst = std::max (worst, seconds);
            total += seconds;
        }

        if (worst < bestWorst)
        {
            bestWorst = worst;
            meanOfBest = total / blocksPerPass;
        }
    }

    const double budget = blockSize / sampleRate;
    state.counters["worst_us"] = bestWorst * 1.0e6;
    state.counters["mean_us"] = meanOfBest * 1.0e6;
    state.counters["budget_us"] = budget * 1.0e6;
    state.counters["worst_share"] = bestWorst / budget;
}

BENCHMARK (processBlockBenchmark)->Arg (32)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (scheduleFloorBenchmark)->Unit (benchmark::kMicrosecond);
BENCHMARK (worstShortBlockBenchmark)->Iterations (5)->Unit (benchmark::kMillisecond);

// Shows the statistics over the repetitions and keeps each benchmark's best
// repetition (the highest real-time factor, the smallest worst block), so the
// summary relates figures that the machine's other work disturbed least.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter() : benchmark::ConsoleReporter (OO_Tabular) { }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;

        for (const auto& run : runs)
        {
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back (run);

            if (run.run_type != Run::RT_Iteration)
                continue;

            auto& best = figures[run.run_name.str()];
            for (const auto& [name, counter] : run.counters)
            {
                const bool higherIsBetter = name == "rtf";
                const auto known = best.find (name);
                if (known == best.end()
                    || (higherIsBetter ? counter.value > known->second.at (name)
                                       : counter.value < known->second.at (name)))
                    best[name] = run.counters;
            }
        }

        if (!shown.empty())
            ConsoleReporter::ReportRuns (shown);
    }

    // Per benchmark, per counter: the counters of the repetition best in it.
    std::map<std::string, std::map<std::string, benchmark::UserCounters>> figures;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Repetitions in random order, so the engine and the floor take turns on
    // the core; flags given on the command line come later and win.
    std::vector<char*> args { argv[0] };
    std::string defaults[]
        = { "--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.3" };
    for (auto& d : defaults)
        args.push_back (d.data());
    for (int i = 1; i < argc; ++i)
        args.push_back (argv[i]);

    int count = static_cast<int> (args.size());
    benchmark::Initialize (&count, args.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nFFT engine: %s; %d logical cores, each benchmark on one thread; best of the repetitions\n",
                 fftEngineName(), juce::SystemStats::getNumCpus());

    const auto figure = [&] (const std::string& benchmark, const std::string& counter, const std::string& of)
    { return reporter.figures.at (benchmark).at (of).at (counter).value; };

    const auto& figures = reporter.figures;

    if (figures.count ("scheduleFloorBenchmark") != 0)
    {
        const double floorFactor = figure ("scheduleFloorBenchmark", "rtf", "rtf");
        std::printf ("Real-time factor (seconds of 48 kHz stereo audio with a stereo key per second of CPU):\n");
        std::printf ("  schedule floor (bare transforms, log10 and pow per bin): %.0f\n", floorFactor);

        for (const auto& [name, counters] : figures)
            if (name.rfind ("processBlockBenchmark", 0) == 0)
            {
                const double factor = figure (name, "rtf", "rtf");
                std::printf ("  %s: %.0f (%.2f x the floor's cost)\n", name.c_str(), factor, floorFactor / factor);
            }
    }

    for (const auto& [name, counters] : figures)
        if (name.rfind ("worstShortBlockBenchmark", 0) == 0)
            std::printf ("Worst 32-sample block: %.1f us of its %.1f us budget (%.1f %%); mean %.1f us\n",
                         figure (name, "worst_us", "worst_us"), figure (name, "budget_us", "worst_us"),
                         100.0 * figure (name, "worst_share", "worst_us"), figure (name, "mean_us", "worst_us"));

    return 0;
}
