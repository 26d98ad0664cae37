#include "core/processor.h"

#include "core/parameters.h"

namespace
{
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
    outputGainSmoother.setCurrentAndTargetValue (1.0f);
    mixSmoother.reset (rampSteps);
    mixSmoother.setCurrentAndTargetValue (1.0f);

    dryDelay.clear();

    updateSmoothersFromParameters();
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

    float mainSumSquares = 0.0f, keySumSquares = 0.0f, sideSumSquares = 0.0f;
    int mainCount = 0, keyCount = 0, keyFrames = 0;

    for (int n = 0; n < numSamples; ++n)
    {
        float d = 0.0f;

        if (numKey >= 1)
        {
            const float l = keyL[n];
            keySumSquares += l * l;
            ++keyCount;

            if (numKey == 1)
            {
                d = l;
            }
            else
            {
                const float r = keyR[n];
                keySumSquares += r * r;
                ++keyCount;

                const float side = (l - r) * 0.5f;
                sideSumSquares += side * side;

                if (mode == 1)
                    d = std::max (std::abs (l), std::abs (r));
                else if (mode == 2)
                    d = side;
                else
                    d = (l + r) * 0.5f;
            }

            ++keyFrames;
        }

        // A NaN or infinity in the key would stay in the envelopes of every
        // bin it reaches until the next reset; it counts as silence instead.
        if (!std::isfinite (d))
            d = 0.0f;

        sidechainAnalyser.pushSample (d);

        if (sidechainAnalyser.newFrame)
        {
            gainComputer.processFrame (sidechainAnalyser.magnitudes.data());
            sidechainAnalyser.newFrame = false;
        }

        const float g = outputGainSmoother.getNextValue();
        const float m = mixSmoother.getNextValue();
        float inputSum = 0.0f, outputSum = 0.0f;

        for (int ch = 0; ch < numMain; ++ch)
        {
            // Likewise on the main input: a NaN or infinity would come out of
            // the dry delay and every STFT frame it touches, for up to 2048
            // samples of otherwise finite input, and go on into the host's mix.
            float x = main[ch][n];

            if (!std::isfinite (x))
                x = 0.0f;

            mainSumSquares += x * x;
            ++mainCount;
            inputSum += x;

            const float dry = dryDelay.exchange (ch, x);
            const float wet = stftChannels[static_cast<size_t> (ch)].processSample (x, gainComputer.binGain.data());
            const float y = bypassed ? dry : (m * wet + (1.0f - m) * dry) * g;

            main[ch][n] = y;
            outputSum += y;
        }

        dryDelay.advance();

        inputAnalyser.pushSample (channelScale * inputSum);
        outputAnalyser.pushSample (channelScale * outputSum);
    }

    meters.mainInputRms.store (std::sqrt (mainSumSquares / static_cast<float> (mainCount)));
    meters.sidechainRms.store (keyCount > 0 ? std::sqrt (keySumSquares / static_cast<float> (keyCount)) : 0.0f);
    meters.sidechainSideRms.store (keyFrames > 0 ? std::sqrt (sideSumSquares / static_cast<float> (keyFrames)) : 0.0f);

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
    return new juce::GenericAudioProcessorEditor (*this);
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
