#pragma once

#include "engine/ducking_engine.h"
#include "presets/preset_manager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VelmoraQuorVaneProcessor : public juce::AudioProcessor
{
public:
    VelmoraQuorVaneProcessor();
    ~VelmoraQuorVaneProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    // Pulls the parameters into the smoothers; start of every block and end
    // of prepareToPlay.
    void updateSmoothersFromParameters() noexcept;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Members are public: the editor and the spectrum display read them
    // through the processor reference they hold.
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

    // Plain values of the parameters in declaration order; the audio thread
    // reads parameters only through these, never by ID.
    std::atomic<float>* sensitivityParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* autoSensitivityParam = nullptr;
    std::atomic<float>* autoReleaseParam = nullptr;
    std::atomic<float>* activeRangeLowParam = nullptr;
    std::atomic<float>* activeRangeHighParam = nullptr;
    std::atomic<float>* outputGainDbParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* stereoSidechainModeParam = nullptr;

    // Output gain as a linear factor, and the wet proportion 0..1.
    juce::SmoothedValue<float> outputGainSmoother;
    juce::SmoothedValue<float> mixSmoother;

    SidechainAnalyser sidechainAnalyser;
    GainComputer gainComputer;
    std::array<StftChannel, 2> stftChannels;
    DryDelayLine dryDelay;
    DisplayAnalyser inputAnalyser;
    DisplayAnalyser outputAnalyser;
    LevelMeters meters;

    static constexpr int latencySamples = 1024;

private:
    void processAudio (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    // Every smoother to its target at once, with no ramp running.
    void jumpSmoothersToTargets() noexcept;

    // Set by prepareToPlay, cleared by the first block after it.
    bool smoothersStartAtNextBlock = false;

    // Work space of processAudio for one run of samples between frames.
    struct RunBuffers
    {
        static constexpr size_t length = SidechainAnalyser::hopSize;
        using Run = std::array<float, length>;

        Run detector {}, outputGain {}, mix {}, inputMean {}, outputMean {};
        std::array<Run, 2> key {}, dry {}, wet {};
    };

    RunBuffers runBuffers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraQuorVaneProcessor)
};
