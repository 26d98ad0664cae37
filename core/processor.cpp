#include "core/processor.h"

#include "editor/editor.h"

#include "core/crash_logger.h"
#include "core/parameters.h"
#include "engine/float_range.h"

namespace
{
double square (float x) noexcept
{
    return static_cast<double> (x) * static_cast<double> (x);
}

// The sum of f (i) for i from 0 to n - 1, in four interleaved running sums:
// one would make every addition wait for the one before.
template <typename Function> double sumOf (int n, Function&& f) noexcept
{
    double sums[4] = {};
    int i = 0;

    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += f (i + j);

    for (; i < n; ++i)
        sums[0] += f (i);

    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Copies n samples (in and out may be the same), a NaN or an infinity as 0.
void keepFinite (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
}

// n steps of a smoother, as getNextValue would give them one by one.
void nextValues (juce::SmoothedValue<float>& smoother, float* destination, int n) noexcept
{
    if (smoother.isSmoothing())
        for (int i = 0; i < n; ++i)
            destination[i] = smoother.getNextValue();
    else
        std::fill_n (destination, n, smoother.getTargetValue());
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                      const juce::String& label, juce::String (*valueText) (float, int))
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (valueText));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VelmoraQuorVaneProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Host order; it differs from the declaration order of the IDs in where
    // mix, mode and output gain stand.
    layout.add (makeFloat (ParamIDs::sensitivity, ParamNames::sensitivity, { -80.0f, -20.0f, 0.1f, 1.0f }, -50.0f,
                           "dBFS", sensitivityValueText));
    layout.add (
        makeFloat (ParamIDs::depth, ParamNames::depth, { 0.0f, 36.0f, 0.1f, 0.5f }, 24.0f, "dB", depthValueText));
    layout.add (
        makeFloat (ParamIDs::attack, ParamNames::attack, { 0.1f, 50.0f, 0.1f, 0.3f }, 5.0f, "ms", attackValueText));
    layout.add (makeFloat (ParamIDs::release, ParamNames::release, { 10.0f, 1000.0f, 1.0f, 0.4f }, 100.0f, "ms",
                           releaseValueText));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamIDs::autoSensitivity, 1 },
                                                            ParamNames::autoSensitivity, false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamIDs::autoRelease, 1 },
                                                            ParamNames::autoRelease, false));
    layout.add (makeFloat (ParamIDs::activeRangeLow, ParamNames::activeRangeLow, { 20.0f, 20000.0f, 1.0f, 0.25f },
                           20.0f, "Hz", frequencyValueText));
    layout.add (makeFloat (ParamIDs::activeRangeHigh, ParamNames::activeRangeHigh, { 20.0f, 20000.0f, 1.0f, 0.25f },
                           20000.0f, "Hz", frequencyValueText));
    layout.add (makeFloat (ParamIDs::mix, ParamNames::mix, { 0.0f, 100.0f, 0.1f, 1.0f }, 100.0f, "%", mixValueText));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamIDs::stereoSidechainMode, 1 },
                                                              ParamNames::stereoSidechainMode,
                                                              juce::StringArray { "Stereo", "Max", "Side" }, 0));
    layout.add (makeFloat (ParamIDs::outputGainDb, ParamNames::outputGainDb, { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB",
                           outputGainValueText));

    return layout;
}

VelmoraQuorVaneProcessor::VelmoraQuorVaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout()),
      presetManager (apvts)
{
    outputGainSmoother.setCurrentAndTargetValue (0.0f);
    mixSmoother.setCurrentAndTargetValue (0.0f);
    dryDelay.clear();

    installCrashLogger();

    sensitivityParam = apvts.getRawParameterValue (ParamIDs::sensitivity);
    depthParam = apvts.getRawParameterValue (ParamIDs::depth);
    attackParam = apvts.getRawParameterValue (ParamIDs::attack);
    releaseParam = apvts.getRawParameterValue (ParamIDs::release);
    autoSensitivityParam = apvts.getRawParameterValue (ParamIDs::autoSensitivity);
    autoReleaseParam = apvts.getRawParameterValue (ParamIDs::autoRelease);
    activeRangeLowParam = apvts.getRawParameterValue (ParamIDs::activeRangeLow);
    activeRangeHighParam = apvts.getRawParameterValue (ParamIDs::activeRangeHigh);
    outputGainDbParam = apvts.getRawParameterValue (ParamIDs::outputGainDb);
    mixParam = apvts.getRawParameterValue (ParamIDs::mix);
    stereoSidechainModeParam = apvts.getRawParameterValue (ParamIDs::stereoSidechainMode);

    // Reported from the start, before any prepareToPlay, so a host never sees
    // the latency change.
    setLatencySamples (latencySamples);
}

VelmoraQuorVaneProcessor::~VelmoraQuorVaneProcessor() = default;

const juce::String VelmoraQuorVaneProcessor::getName() const
{
    return "Quor Vane";
}

void VelmoraQuorVaneProcessor::prepareToPlay (double sampleRate, int)
{
    meters.mainInputRms.store (0.0f);
    meters.sidechainRms.store (0.0f);
    meters.sidechainConnected.store (false);

    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    sidechainAnalyser.sampleRate.store (rate);
    sidechainAnalyser.reset();

    gainComputer.prepare (rate);

    for (auto& channel : stftChannels)
        channel.prepare();

    inputAnalyser.reset();
    outputAnalyser.reset();

    // These two ramp at the host's own rate: with no rate given they jump.
    const int rampSteps = std::max (0, static_cast<int> (std::floor (sampleRate * 0.03)));
    outputGainSmoother.reset (rampSteps);
    mixSmoother.reset (rampSteps);

    dryDelay.clear();

    // Playback starts at the user's settings: a glide in from anything else
    // would be heard after the latency at the start of every playback and
    // every bounce. The host may still restore a session between here and the
    // first block, so that block starts them again at what it finds.
    updateSmoothersFromParameters();
    jumpSmoothersToTargets();
    smoothersStartAtNextBlock = true;
}

void VelmoraQuorVaneProcessor::releaseResources()
{
    sidechainAnalyser.reset();
    gainComputer.reset();

    for (auto& channel : stftChannels)
        channel.reset();

    inputAnalyser.reset();
    outputAnalyser.reset();
}

void VelmoraQuorVaneProcessor::updateSmoothersFromParameters() noexcept
{
    auto& gc = gainComputer;

    if (sensitivityParam != nullptr)
        gc.sensitivitySmoother.setTargetValue (sensitivityParam->load());
    if (depthParam != nullptr)
        gc.depthSmoother.setTargetValue (depthParam->load());
    if (attackParam != nullptr)
        gc.attackSmoother.setTargetValue (attackParam->load());
    if (releaseParam != nullptr)
        gc.releaseSmoother.setTargetValue (releaseParam->load());
    if (autoSensitivityParam != nullptr)
        gc.autoSensitivity = autoSensitivityParam->load() > 0.5f;
    if (autoReleaseParam != nullptr)
        gc.autoRelease = autoReleaseParam->load() > 0.5f;
    if (activeRangeLowParam != nullptr)
        gc.rangeLowSmoother.setTargetValue (activeRangeLowParam->load());
    if (activeRangeHighParam != nullptr)
        gc.rangeHighSmoother.setTargetValue (activeRangeHighParam->load());

    if (outputGainDbParam != nullptr)
    {
        const float db = outputGainDbParam->load();
        outputGainSmoother.setTargetValue (db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f);
    }

    if (mixParam != nullptr)
        mixSmoother.setTargetValue (mixParam->load() * 0.01f);
}

void VelmoraQuorVaneProcessor::jumpSmoothersToTargets() noexcept
{
    gainComputer.jumpSmoothersToTargets();
    outputGainSmoother.setCurrentAndTargetValue (outputGainSmoother.getTargetValue());
    mixSmoother.setCurrentAndTargetValue (mixSmoother.getTargetValue());
}

void VelmoraQuorVaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

// While bypassed the engine keeps running, so its history stays current and
// switching back is seamless; the output is the input delayed by the reported
// latency, so a host's delay compensation holds in both states.
void VelmoraQuorVaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

void VelmoraQuorVaneProcessor::processAudio (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    updateSmoothersFromParameters();

    // Only changes made from here on ramp.
    if (smoothersStartAtNextBlock)
    {
        jumpSmoothersToTargets();
        smoothersStartAtNextBlock = false;
    }

    const bool connected = getBusCount (true) > 1 && getBus (true, 1)->getNumberOfChannels() > 0;
    meters.sidechainConnected.store (connected);

    auto mainBus = getBusBuffer (buffer, true, 0);
    const int numMain = std::min (mainBus.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (numMain == 0 || numSamples == 0)
        return;

    const float* keyL = nullptr;
    const float* keyR = nullptr;
    int numKey = 0;

    if (connected)
    {
        auto keyBus = getBusBuffer (buffer, true, 1);
        numKey = std::min (keyBus.getNumChannels(), 2);
        keyL = numKey > 0 ? keyBus.getReadPointer (0) : nullptr;
        keyR = numKey > 1 ? keyBus.getReadPointer (1) : nullptr;
    }

    const int mode
        = stereoSidechainModeParam != nullptr ? static_cast<int> (stereoSidechainModeParam->load() + 0.5f) : 0;

    float* main[2] = { mainBus.getWritePointer (0), numMain > 1 ? mainBus.getWritePointer (1) : nullptr };
    const float channelScale = 1.0f / static_cast<float> (numMain);
    const float* gains = gainComputer.binGain.data();
    auto& run = runBuffers;

    double mainSumSquares = 0.0, keySumSquares = 0.0, sideSumSquares = 0.0;

    // The block goes through in runs that end wherever a record makes a frame,
    // so every frame falls on the last sample of a run and sees exactly what
    // it would see sample by sample: the key frame and its gains come before
    // the main channels' frames of the same sample. Within a run each step is
    // a plain loop over the samples.
    for (int start = 0; start < numSamples;)
    {
        int n = std::min ({ numSamples - start, sidechainAnalyser.samplesToNextFrame(),
                            inputAnalyser.samplesToNextFrame(), outputAnalyser.samplesToNextFrame() });

        for (int ch = 0; ch < numMain; ++ch)
            n = std::min (n, stftChannels[static_cast<size_t> (ch)].samplesToNextFrame());

        // A NaN or infinity in the key would stay in the envelopes of every
        // bin it reaches until the next reset; it counts as silence, for the
        // detector and the key's meters alike.
        float* detector = run.detector.data();
        const float* l = run.key[0].data();
        const float* r = run.key[1].data();

        for (int ch = 0; ch < numKey; ++ch)
            keepFinite ((ch == 0 ? keyL : keyR) + start, run.key[static_cast<size_t> (ch)].data(), n);

        if (numKey == 0)
        {
            std::fill_n (detector, n, 0.0f);
        }
        else if (numKey == 1)
        {
            keySumSquares += sumOf (n, [l] (int i) { return square (l[i]); });
            std::copy_n (l, n, detector);
        }
        else
        {
            // Halves first: the sum or difference of two finite samples can
            // overflow.
            keySumSquares += sumOf (n, [l, r] (int i) { return square (l[i]) + square (r[i]); });
            sideSumSquares += sumOf (n, [l, r] (int i) { return square (l[i] * 0.5f - r[i] * 0.5f); });

            if (mode == 1)
                for (int i = 0; i < n; ++i)
                    detector[i] = std::max (std::abs (l[i]), std::abs (r[i]));
            else if (mode == 2)
                for (int i = 0; i < n; ++i)
                    detector[i] = l[i] * 0.5f - r[i] * 0.5f;
            else
                for (int i = 0; i < n; ++i)
                    detector[i] = l[i] * 0.5f + r[i] * 0.5f;
        }

        sidechainAnalyser.pushSamples (detector, n);

        if (sidechainAnalyser.newFrame)
        {
            gainComputer.processFrame (sidechainAnalyser.magnitudes.data());
            sidechainAnalyser.newFrame = false;
        }

        nextValues (outputGainSmoother, run.outputGain.data(), n);
        nextValues (mixSmoother, run.mix.data(), n);

        // Likewise on the main input: a NaN or infinity would come out of the
        // dry delay and every STFT frame it touches, for up to 2048 samples of
        // otherwise finite input, and go on into the host's mix.
        for (int ch = 0; ch < numMain; ++ch)
            keepFinite (main[ch] + start, main[ch] + start, n);

        const float* x0 = main[0] + start;
        const float* x1 = main[numMain - 1] + start;
        float* inputMean = run.inputMean.data();

        if (numMain == 1)
        {
            mainSumSquares += sumOf (n, [x0] (int i) { return square (x0[i]); });
            for (int i = 0; i < n; ++i)
                inputMean[i] = channelScale * (0.0f + x0[i]);
        }
        else
        {
            mainSumSquares += sumOf (n, [x0, x1] (int i) { return square (x0[i]) + square (x1[i]); });
            for (int i = 0; i < n; ++i)
                inputMean[i] = channelScale * ((0.0f + x0[i]) + x1[i]);
        }

        for (size_t ch = 0; ch < static_cast<size_t> (numMain); ++ch)
        {
            dryDelay.exchange (static_cast<int> (ch), main[ch] + start, run.dry[ch].data(), n);
            stftChannels[ch].processSamples (main[ch] + start, run.wet[ch].data(), n, gains);
        }

        dryDelay.advance (n);

        float* outputMean = run.outputMean.data();

        for (size_t ch = 0; ch < static_cast<size_t> (numMain); ++ch)
        {
            float* y = main[ch] + start;
            const float* dry = run.dry[ch].data();
            const float* wet = run.wet[ch].data();
            const float* g = run.outputGain.data();
            const float* m = run.mix.data();

            // The mix of a finite wet and dry sample stays within the float
            // range (its rounding cannot carry it past the largest float, at
            // any mix value), but the output gain can carry a sample beyond
            // it; an infinity there would poison the host's bus, so the
            // sample holds at the largest float of its sign. With a positive
            // gain no NaN can arise.
            if (bypassed)
                std::copy_n (dry, n, y);
            else
                for (int i = 0; i < n; ++i)
                    y[i] = withinFloatRange ((m[i] * wet[i] + (1.0f - m[i]) * dry[i]) * g[i]);

            // The sum of the channels in their order, as sample by sample.
            if (ch == 0)
                for (int i = 0; i < n; ++i)
                    outputMean[i] = 0.0f + y[i];
            else
                for (int i = 0; i < n; ++i)
                    outputMean[i] += y[i];
        }

        for (int i = 0; i < n; ++i)
            outputMean[i] *= channelScale;

        inputAnalyser.pushSamples (inputMean, n);
        outputAnalyser.pushSamples (outputMean, n);
        start += n;
    }

    // Meters: root mean squares of the block, all channels pooled; the key's
    // side signal over its stereo frames. The root is taken before rounding to
    // float: the mean square of finite samples can be far beyond a float's range.
    const auto rms = [] (double sumSquares, int count)
    { return count > 0 ? static_cast<float> (std::sqrt (sumSquares / count)) : 0.0f; };

    meters.mainInputRms.store (rms (mainSumSquares, numSamples * numMain));
    meters.sidechainRms.store (rms (keySumSquares, numSamples * numKey));
    meters.sidechainSideRms.store (rms (sideSumSquares, numKey == 2 ? numSamples : 0));

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
}

double VelmoraQuorVaneProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VelmoraQuorVaneProcessor::acceptsMidi() const
{
    return false;
}

bool VelmoraQuorVaneProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* VelmoraQuorVaneProcessor::createEditor()
{
    return new VelmoraQuorVaneEditor (*this);
}

bool VelmoraQuorVaneProcessor::hasEditor() const
{
    return true;
}

int VelmoraQuorVaneProcessor::getNumPrograms()
{
    return 1;
}

int VelmoraQuorVaneProcessor::getCurrentProgram()
{
    return 0;
}

void VelmoraQuorVaneProcessor::setCurrentProgram (int) { }

const juce::String VelmoraQuorVaneProcessor::getProgramName (int)
{
    return "Init";
}

void VelmoraQuorVaneProcessor::changeProgramName (int, const juce::String&) { }

bool VelmoraQuorVaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if (layouts.getMainInputChannelSet() != stereo || layouts.getMainOutputChannelSet() != stereo)
        return false;

    if (layouts.inputBuses.size() < 2)
        return true;

    const auto& sidechain = layouts.inputBuses.getReference (1);
    return sidechain.isDisabled() || sidechain == stereo;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraQuorVaneProcessor();
}
