// Several hosted instances of the built plug-in, each on an audio thread of
// its own, through cycles of sample rates, block sizes and bus layouts, with
// parameter automation and bypass on the audio threads while the message
// thread saves and restores state and restores factory preset values, as a
// DAW does. Every output sample must be finite wherever the input was, and
// the latency must stay 1024 samples.
//
// QV_STRESS_SECONDS=<seconds> turns the same test into a soak: it keeps
// cycling until the time is up. Either way it reports, per block size, the
// audio threads' CPU time and wall time per block and the blocks whose CPU
// time exceeded their real-time budget. The audio threads run at real-time
// priority where the system allows it, as a DAW's do.
#include "audio_thread.h"
#include "duration_histogram.h"
#include "host_support.h"

#include "presets/factory_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own Linux message pump (juce_linux_Messaging.cpp); the test host is
// built without modal loops, so this is how the message thread here runs its
// timers and asynchronous updates between the jobs it does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int numInstances = 3;
constexpr int latency = 1024;
constexpr int maxBlockSize = 4096;
constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 0.0 };
constexpr int numRates = (int) std::size (rates);

struct BlockPattern
{
    const char* name;
    int fixedSize; // 0: a random size from 1 to maxBlockSize for every block
    int blocksPerRun;
};

const BlockPattern patterns[] = {
    { "1", 1, 3000 },     { "3", 3, 1500 },     { "64", 64, 200 },
    { "1000", 1000, 30 }, { "4096", 4096, 12 }, { "varying", 0, 150 },
};
constexpr int numPatterns = (int) std::size (patterns);

enum class Signal
{
    silence,
    fullScaleNoise,
    dc,
    denormals,
    nonFinite,
};
constexpr int numSignals = 5;
constexpr int samplesPerSignal = 4096;

const char* signalName (Signal s)
{
    switch (s)
    {
        case Signal::silence:
            return "silence";
        case Signal::fullScaleNoise:
            return "full-scale noise";
        case Signal::dc:
            return "DC";
        case Signal::denormals:
            return "denormals";
        case Signal::nonFinite:
            return "non-finite samples";
    }

    return "";
}

float sampleOf (Signal s, juce::Random& random)
{
    switch (s)
    {
        case Signal::silence:
            return 0.0f;
        case Signal::fullScaleNoise:
            return random.nextFloat() * 2.0f - 1.0f;
        case Signal::dc:
            return 1.0f;
        case Signal::denormals:
            return (random.nextBool() ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min()
                * (float) (1 + random.nextInt (1 << 20));
        case Signal::nonFinite:
            switch (random.nextInt (24))
            {
                case 0:
                    return std::numeric_limits<float>::quiet_NaN();
                case 1:
                    return std::numeric_limits<float>::infinity();
                case 2:
                    return -std::numeric_limits<float>::infinity();
                default:
                    return random.nextFloat() * 2.0f - 1.0f;
            }
    }

    return 0.0f;
}

// What one instance does in one run, set up on the message thread.
struct RunSetup
{
    double rate = 48000.0;
    int pattern = 0;
    bool sidechain = false;
    bool realTime = false;
    juce::int64 seed = 1;
};

struct BlockTime
{
    std::int64_t cpu = 0, wall = 0; // nanoseconds
};

// Times `work` on the calling thread the way every block is timed. The wall
// clock is read inside the CPU clock, whose readings are system calls.
template <typename Work> BlockTime timeOnThisThread (Work&& work)
{
    const auto cpuStart = qvhost::threadCpuNanoseconds();
    const auto wallStart = Clock::now();
    work();
    const auto wallEnd = Clock::now();
    const auto cpuEnd = qvhost::threadCpuNanoseconds();
    return { cpuEnd - cpuStart, std::chrono::duration_cast<std::chrono::nanoseconds> (wallEnd - wallStart).count() };
}

struct PatternReport
{
    qvhost::DurationHistogram cpu, wall;
    juce::int64 cpuOverBudget = 0;
    double shortestBudget = std::numeric_limits<double>::infinity(), longestBudget = 0.0; // seconds

    void record (const BlockTime& time, double budget) noexcept
    {
        cpu.record (time.cpu);
        wall.record (time.wall);

        if ((double) time.cpu > budget * 1.0e9)
            ++cpuOverBudget;

        shortestBudget = std::min (shortestBudget, budget);
        longestBudget = std::max (longestBudget, budget);
    }

    void add (const PatternReport& other) noexcept
    {
        cpu.add (other.cpu);
        wall.add (other.wall);
        cpuOverBudget += other.cpuOverBudget;
        shortestBudget = std::min (shortestBudget, other.shortestBudget);
        longestBudget = std::max (longestBudget, other.longestBudget);
    }
};

// Each instance keeps one over all its runs; it is read on the message thread
// once the audio threads have been joined.
struct Report
{
    juce::int64 blocks = 0;
    double audioSeconds = 0.0;
    std::array<PatternReport, numPatterns> perPattern {};
    qvhost::DurationHistogram clockCost; // CPU time of timing nothing
    int runs = 0, realTimeRuns = 0;
    std::string grantedAs, refusedBecause;
    juce::int64 nonFiniteOutputs = 0;
    juce::String firstFault;

    void add (const Report& other)
    {
        blocks += other.blocks;
        audioSeconds += other.audioSeconds;
        nonFiniteOutputs += other.nonFiniteOutputs;
        clockCost.add (other.clockCost);
        runs += other.runs;
        realTimeRuns += other.realTimeRuns;

        if (firstFault.isEmpty())
            firstFault = other.firstFault;

        if (grantedAs.empty())
            grantedAs = other.grantedAs;

        if (refusedBecause.empty())
            refusedBecause = other.refusedBecause;

        for (int p = 0; p < numPatterns; ++p)
            perPattern[(size_t) p].add (other.perPattern[(size_t) p]);
    }
};

// Real-time threads that never wait, as these do, would leave nothing for
// the message thread and the system unless a core is left over.
bool canRunAudioAtRealTime()
{
    return std::thread::hardware_concurrency() > (unsigned) numInstances;
}

// One hosted instance with its audio thread.
class Instance
{
public:
    explicit Instance (int indexIn) : index (indexIn), plugin (qvhost::instantiate())
    {
        if (plugin == nullptr)
            return;

        for (auto* p : plugin->getParameters())
            if (p != plugin->getBypassParameter())
                automatable.push_back (p);

        buffer.setSize (4, maxBlockSize);
        input.setSize (2, maxBlockSize);
    }

    ~Instance() { finishRun(); }

    bool isRunning() const { return running.load(); }
    bool hasThread() const { return audio.joinable(); }

    // Message thread: lays out the buses, prepares, and starts the audio.
    void startRun (const RunSetup& setupIn)
    {
        setup = setupIn;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (setup.sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (plugin->setBusesLayout (layout)) << description();
        EXPECT_EQ (plugin->getTotalNumInputChannels(), setup.sidechain ? 4 : 2) << description();

        const auto& pattern = patterns[setup.pattern];
        const int maxSize = pattern.fixedSize > 0 ? pattern.fixedSize : maxBlockSize;
        plugin->prepareToPlay (setup.rate, maxSize);

        // Hosts sometimes prepare twice without releasing in between.
        if (setup.seed % 5 == 0)
            plugin->prepareToPlay (setup.rate, maxSize);

        // With no rate given the plug-in is prepared with 0 all the same; the
        // timing information JUCE's hosting sends with every block then says
        // 48000 Hz, since JUCE (rightly, by the VST3 rules) asserts on a
        // block with a rate of 0.
        if (setup.rate <= 0.0)
            plugin->setRateAndBufferSizeDetails (48000.0, maxSize);

        checkLatency ("after prepareToPlay");

        running.store (true);
        audio = std::thread ([this] { runAudio(); });
    }

    // Message thread: waits for the audio to end and releases the instance.
    void finishRun()
    {
        if (audio.joinable())
        {
            audio.join();
            plugin->releaseResources();
            checkLatency ("after releaseResources");
        }
    }

    // JUCE's hosting learns the latency when it prepares; the plug-in itself
    // is asked directly as well.
    void checkLatency (const char* when, bool hostHasAsked = true)
    {
        if (hostHasAsked)
            EXPECT_EQ (plugin->getLatencySamples(), latency) << when << ", " << description();

        EXPECT_EQ (qvhost::reportedLatency (*plugin), latency) << when << ", " << description();
    }

    juce::String description() const
    {
        return "instance " + juce::String (index) + " at " + juce::String (setup.rate) + " Hz, blocks of "
            + patterns[setup.pattern].name + ", sidechain " + (setup.sidechain ? "on" : "off");
    }

    juce::AudioPluginInstance* get() const { return plugin.get(); }

    Report report;

private:
    void askForRealTime()
    {
        ++report.runs;

        if (!setup.realTime)
        {
            report.refusedBecause = "not asked for: " + std::to_string (std::thread::hardware_concurrency())
                + " cores leave none beside " + std::to_string (numInstances) + " busy real-time threads";
            return;
        }

        const auto request = qvhost::makeThisThreadRealTime();

        if (request.granted)
        {
            ++report.realTimeRuns;
            report.grantedAs = request.detail;
        }
        else
        {
            report.refusedBecause = request.detail;
        }
    }

    void runAudio()
    {
        askForRealTime();

        // Reading the CPU clock costs about as much as a short block's work,
        // so blocks are charged net of what timing nothing costs here.
        std::array<std::int64_t, 15> emptyTimes {};
        for (auto& t : emptyTimes)
        {
            t = timeOnThisThread ([] {}).cpu;
            report.clockCost.record (t);
        }

        const auto middle = emptyTimes.begin() + (std::ptrdiff_t) emptyTimes.size() / 2;
        std::nth_element (emptyTimes.begin(), middle, emptyTimes.end());
        const auto clockCost = *middle;

        juce::Random random (setup.seed);
        juce::MidiBuffer midi;
        const auto& pattern = patterns[setup.pattern];
        const int channels = setup.sidechain ? 4 : 2;
        const double budgetRate = setup.rate > 0.0 ? setup.rate : 48000.0;
        auto& patternReport = report.perPattern[(size_t) setup.pattern];
        juce::int64 position = 0;
        bool bypassed = false;

        for (int block = 0; block < pattern.blocksPerRun; ++block)
        {
            const int size = pattern.fixedSize > 0 ? pattern.fixedSize : 1 + random.nextInt (maxBlockSize);
            buffer.setSize (4, size, false, false, true);

            // Each stretch of the run has its own kind of signal; main and key
            // take turns differently.
            for (int n = 0; n < size; ++n)
            {
                const auto stretch = (position + n) / samplesPerSignal + index;
                const auto mainSignal = (Signal) (stretch % numSignals);
                const auto keySignal = (Signal) ((stretch + 2) % numSignals);

                for (int ch = 0; ch < 2; ++ch)
                    input.setSample (ch, n, sampleOf (mainSignal, random));

                for (int ch = 2; ch < channels; ++ch)
                    buffer.setSample (ch, n, sampleOf (keySignal, random));
            }

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, 0, size);

            // Automation, at the ends of the ranges as well as between them.
            const int changes = random.nextInt (3);
            for (int c = 0; c < changes; ++c)
            {
                auto* parameter = automatable[(size_t) random.nextInt ((int) automatable.size())];
                const auto roll = random.nextInt (8);
                parameter->setValue (roll == 0 ? 0.0f : roll == 1 ? 1.0f : random.nextFloat());
            }

            // A DAW bypasses by calling the bypassed variant instead.
            if (random.nextInt (40) == 0)
                bypassed = !bypassed;

            auto time = timeOnThisThread (
                [&]
                {
                    if (bypassed)
                        plugin->processBlockBypassed (buffer, midi);
                    else
                        plugin->processBlock (buffer, midi);
                });

            time.cpu = std::max<std::int64_t> (0, time.cpu - clockCost);
            const double budget = size / budgetRate;
            patternReport.record (time, budget);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int n = 0; n < size; ++n)
                {
                    if (std::isfinite (input.getSample (ch, n)) && !std::isfinite (buffer.getSample (ch, n)))
                    {
                        if (report.nonFiniteOutputs++ == 0)
                            report.firstFault = "output " + juce::String (buffer.getSample (ch, n)) + " at sample "
                                + juce::String (position + n) + " of channel " + juce::String (ch)
                                + " for finite input, during "
                                + signalName ((Signal) (((position + n) / samplesPerSignal + index) % numSignals))
                                + (bypassed ? ", bypassed" : "") + "; " + description();
                    }
                }
            }

            position += size;
            ++report.blocks;
            report.audioSeconds += budget;
        }

        running.store (false);
    }

    const int index;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<juce::AudioProcessorParameter*> automatable;
    juce::AudioBuffer<float> buffer, input;
    RunSetup setup;
    std::thread audio;
    std::atomic<bool> running { false };
};

// The host's saved state of `plugin` (JUCE's "VST3PluginState", holding the
// component's state in base64) with the plug-in's parameter values replaced
// by a factory preset's: how a DAW's own preset of this plug-in looks.
juce::MemoryBlock withPresetValues (const juce::MemoryBlock& hostState, const FactoryPreset& preset)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
        return {};

    auto* component = outer->getChildByName ("IComponent");
    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding (component->getAllSubText());

    // The plug-in's block comes first (magic, length, text, zero byte); the
    // wrapper's private data follows it.
    const auto* bytes = static_cast<const char*> (componentState.getData());
    const auto pluginBlockSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, (int) pluginBlockSize);

    if (xml == nullptr || xml->getChildByName ("PARAMETERS") == nullptr)
        return {};

    const std::pair<const char*, float> values[] = {
        { "sensitivity", preset.sensitivityDb },
        { "depth", preset.depthDb },
        { "attack", preset.attackMs },
        { "release", preset.releaseMs },
        { "autoSensitivity", preset.autoSensitivity ? 1.0f : 0.0f },
        { "autoRelease", preset.autoRelease ? 1.0f : 0.0f },
        { "activeRangeLow", preset.activeRangeLowHz },
        { "activeRangeHigh", preset.activeRangeHighHz },
        { "outputGainDb", preset.outputGainDb },
        { "mix", preset.mixPercent },
        { "stereoSidechainMode", (float) preset.stereoSidechainMode },
    };

    for (const auto& [id, value] : values)
        if (auto* param = xml->getChildByName ("PARAMETERS")->getChildByAttribute ("id", id))
            param->setAttribute ("value", value);

    juce::MemoryBlock newComponentState;
    juce::AudioProcessor::copyXmlToBinary (*xml, newComponentState);
    newComponentState.append (bytes + pluginBlockSize, componentState.getSize() - pluginBlockSize);

    component->deleteAllTextElements();
    component->addTextElement (newComponentState.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*outer, result);
    return result;
}

void pumpMessages()
{
    for (int i = 0; i < 16 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

double soakSeconds()
{
    return juce::SystemStats::getEnvironmentVariable ("QV_STRESS_SECONDS", "0").getDoubleValue();
}

void printRealTime (const Report& report)
{
    if (report.realTimeRuns == report.runs)
        std::printf ("Audio threads at real-time priority (%s) in all %d runs.\n", report.grantedAs.c_str(),
                     report.runs);
    else if (report.realTimeRuns == 0)
        std::printf ("Audio threads at normal priority in all %d runs: real-time priority %s.\n", report.runs,
                     report.refusedBecause.c_str());
    else
        std::printf ("Audio threads at real-time priority (%s) in %d of %d runs; in the others %s.\n",
                     report.grantedAs.c_str(), report.realTimeRuns, report.runs, report.refusedBecause.c_str());
}

void printReport (const Report& report, double wallSeconds)
{
    auto us = [] (std::int64_t nanoseconds) { return (double) nanoseconds / 1000.0; };

    std::printf ("\n%lld blocks processed (%.1f s of audio across %d instances) in %.1f s\n", (long long) report.blocks,
                 report.audioSeconds, numInstances, wallSeconds);
    printRealTime (report);
    std::printf ("Per block, in microseconds. CPU: the audio thread's own CPU time, from %s,\n"
                 "less what reading that clock costs (median %.1f us). Wall: from the block's start to its end,\n"
                 "including any time the thread was not running. Budget: the block's length in time; over: the\n"
                 "blocks whose CPU time exceeded it.\n",
                 qvhost::threadCpuClockName(), us (report.clockCost.percentile (50.0)));
    std::printf ("%-18s | %-35s | %-35s | %s\n", "", "CPU time", "wall time", "budget");
    std::printf ("%-8s %9s | %8s %8s %8s %8s | %8s %8s %8s %8s | %9s %9s | %s\n", "blocks", "count", "median", "99%",
                 "99.9%", "max", "median", "99%", "99.9%", "max", "from", "to", "over");

    for (int p = 0; p < numPatterns; ++p)
    {
        const auto& r = report.perPattern[(size_t) p];
        std::printf ("%-8s %9lld | %8.1f %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f %8.1f | %9.1f %9.1f | %lld\n",
                     patterns[p].name, (long long) r.cpu.count(), us (r.cpu.percentile (50.0)),
                     us (r.cpu.percentile (99.0)), us (r.cpu.percentile (99.9)), us (r.cpu.maximum()),
                     us (r.wall.percentile (50.0)), us (r.wall.percentile (99.0)), us (r.wall.percentile (99.9)),
                     us (r.wall.maximum()), r.shortestBudget * 1.0e6, r.longestBudget * 1.0e6,
                     (long long) r.cpuOverBudget);
    }

    std::fflush (stdout);
}
} // namespace

TEST (HostStress, InstancesRatesBlocksAndBusesUnderAutomationStateAndPresets)
{
    const auto soak = soakSeconds();
    const auto started = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double> (Clock::now() - started).count(); };

    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<Instance> (i));
        ASSERT_NE (instances.back()->get(), nullptr);
        instances.back()->checkLatency ("fresh", false);
    }

    // The states a DAW would hold for each factory preset, checked to land.
    std::vector<juce::MemoryBlock> presetStates;
    {
        auto& probe = *instances.front()->get();
        juce::MemoryBlock base;
        probe.getStateInformation (base);

        for (const auto& preset : factoryPresets)
        {
            presetStates.push_back (withPresetValues (base, preset));
            ASSERT_GT (presetStates.back().getSize(), 0u) << preset.name;

            probe.setStateInformation (presetStates.back().getData(), (int) presetStates.back().getSize());
            EXPECT_EQ (qvhost::findParameter (probe, "Depth")->getCurrentValueAsText(),
                       juce::String (preset.depthDb, 1) + " dB")
                << preset.name;
            EXPECT_EQ (qvhost::findParameter (probe, "Release")->getCurrentValueAsText(),
                       juce::String (juce::roundToInt (preset.releaseMs)) + " ms")
                << preset.name;
        }
    }

    // Every instance goes through every rate with the sidechain on and off;
    // block patterns rotate differently per instance.
    const int runsPerInstance = 2 * numRates;
    std::vector<int> runsStarted ((size_t) numInstances, 0);
    std::vector<juce::MemoryBlock> saved ((size_t) numInstances);
    const bool realTime = canRunAudioAtRealTime();
    juce::Random random (1234);
    juce::int64 messageJobs = 0;

    auto wantsAnotherRun
        = [&] (int i) { return soak > 0.0 ? elapsed() < soak : runsStarted[(size_t) i] < runsPerInstance; };

    for (;;)
    {
        bool anyActive = false;

        for (int i = 0; i < numInstances; ++i)
        {
            auto& instance = *instances[(size_t) i];

            if (instance.isRunning())
            {
                anyActive = true;
                continue;
            }

            if (instance.hasThread())
                instance.finishRun();

            if (wantsAnotherRun (i))
            {
                const int r = runsStarted[(size_t) i]++;
                RunSetup setup;
                setup.rate = rates[r % numRates];
                setup.sidechain = ((r / numRates) + i) % 2 == 0;
                setup.pattern = (r + 2 * i) % numPatterns;
                setup.seed = 1 + i * 1000 + r;
                setup.realTime = realTime;
                instance.startRun (setup);
                anyActive = true;
            }
        }

        if (!anyActive)
            break;

        // The message thread's share, against an instance whose audio runs.
        auto& target = *instances[(size_t) random.nextInt (numInstances)]->get();
        const auto slot = (size_t) random.nextInt (numInstances);

        switch (random.nextInt (4))
        {
            case 0:
                target.getStateInformation (saved[slot]);
                break;
            case 1:
                if (saved[slot].getSize() > 0)
                    target.setStateInformation (saved[slot].getData(), (int) saved[slot].getSize());
                break;
            case 2:
            {
                const auto& state = presetStates[(size_t) random.nextInt ((int) presetStates.size())];
                target.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }
            default:
                EXPECT_EQ (qvhost::reportedLatency (target), latency) << "while processing";
                break;
        }

        ++messageJobs;
        pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Big enough (histograms) to keep off the stack.
    auto total = std::make_unique<Report>();

    for (auto& instance : instances)
    {
        instance->checkLatency ("at the end");
        total->add (instance->report);
    }

    EXPECT_EQ (total->nonFiniteOutputs, 0) << total->firstFault;
    EXPECT_GT (messageJobs, numInstances * runsPerInstance) << "the message thread worked while audio ran";

    for (int p = 0; p < numPatterns; ++p)
        EXPECT_GT (total->perPattern[(size_t) p].cpu.count(), 0) << "blocks of " << patterns[p].name;

    printReport (*total, elapsed());
    instances.clear();
}
