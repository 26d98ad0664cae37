#include "core/processor.h"

#include "core/crash_logger.h"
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
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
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

void VelmoraQuorVaneProcessor::prepareToPlay (double, int) { }

void VelmoraQuorVaneProcessor::releaseResources() { }

void VelmoraQuorVaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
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
