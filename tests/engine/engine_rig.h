#pragma once

#include "core/processor.h"

#include <vector>

namespace qvtest
{
// A processor with the key bus enabled or not, and a way to run whole signals
// through it block by block as a host does.
struct EngineRig
{
    explicit EngineRig (bool withKey, double sampleRate = 48000.0, int blockSize = 512)
        : EngineRig (withKey, Unprepared {})
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // The buses set, but not yet prepared, as a host has it before it
    // activates the plug-in.
    struct Unprepared
    {
    };

    EngineRig (bool withKey, Unprepared)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (withKey ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        buffer.setSize (4, 8192);
    }

    void setParameter (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Runs the signals through in blocks of blockSize; empty key vectors mean
    // silence on the key. Returns the two output channels.
    std::pair<std::vector<float>, std::vector<float>>
    run (const std::vector<float>& mainL, const std::vector<float>& mainR, const std::vector<float>& keyL = {},
         const std::vector<float>& keyR = {}, int blockSize = 512, bool bypassed = false)
    {
        std::vector<float> outL (mainL.size()), outR (mainL.size());

        for (size_t start = 0; start < mainL.size(); start += static_cast<size_t> (blockSize))
        {
            const int n = static_cast<int> (std::min (mainL.size() - start, static_cast<size_t> (blockSize)));
            processBlock (mainL.data() + start, mainR.data() + start, keyL.empty() ? nullptr : keyL.data() + start,
                          keyR.empty() ? nullptr : keyR.data() + start, n, bypassed);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n,
                       outL.begin() + static_cast<std::ptrdiff_t> (start));
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n,
                       outR.begin() + static_cast<std::ptrdiff_t> (start));
        }

        return { outL, outR };
    }

    // One block into the rig's buffer (no allocation: the buffer is sized
    // up front).
    void processBlock (const float* mainL, const float* mainR, const float* keyL, const float* keyR, int n,
                       bool bypassed = false)
    {
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        buffer.setSize (channels, n, false, false, true);
        const float* sources[] = { mainL, mainR, keyL, keyR };

        for (int ch = 0; ch < channels; ++ch)
        {
            if (sources[ch] != nullptr)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), sources[ch], n);
            else
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);
        }

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    }

    VelmoraQuorVaneProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// Largest absolute difference between out[n] and in[n - delay].
inline float worstDelayedError (const std::vector<float>& out, const std::vector<float>& in, size_t delay,
                                size_t from = 0)
{
    float worst = 0.0f;
    for (size_t n = from; n < out.size(); ++n)
        worst = std::max (worst, std::abs (out[n] - (n >= delay ? in[n - delay] : 0.0f)));
    return worst;
}
} // namespace qvtest
