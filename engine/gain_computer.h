#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// One-pole coefficient for a time constant of ms at rate events per second;
// 1 (follow at once) for a time or rate of 0 or less.
float smoothingCoefficient (float ms, double rate) noexcept;

// Turns each key spectrum into per-bin gains for the STFT channels: a
// per-bin attack/release envelope above a threshold (fixed or tracking the
// key's level), limited by the depth and weighted by the active-range mask.
// Runs once per analysis frame (256 samples) on the audio thread.
struct GainComputer
{
    static constexpr int numBins = 513;
    static constexpr int samplesPerFrame = 256;

    GainComputer();

    // Rate-dependent coefficients, the six smoothers at the parameters'
    // defaults with 30 ms ramps, the full-range band mask, and a reset.
    void prepare (double rate) noexcept;

    // The six smoothers to their targets at once, with no ramp running.
    void jumpSmoothersToTargets() noexcept;

    // Envelopes to 0, gains to 1, blends to 1, reductions to 0.
    void reset() noexcept;

    void processFrame (const float* magnitudes) noexcept;

    void buildBandMask (float lowHz, float highHz) noexcept;

    float attackCoef = 1.0f;
    float releaseCoef = 1.0f;
    float autoReleaseFastCoef = 1.0f;
    float autoReleaseSlowCoef = 1.0f;
    float lastAttackMs = -1.0f;
    float lastReleaseMs = -1.0f;
    float autoReleaseIncrement = 0.0f;
    double sampleRate = 48000.0;
    double frameRate = 187.5;

    juce::SmoothedValue<float> sensitivitySmoother;
    juce::SmoothedValue<float> depthSmoother;
    juce::SmoothedValue<float> attackSmoother;
    juce::SmoothedValue<float> releaseSmoother;
    juce::SmoothedValue<float> rangeLowSmoother;
    juce::SmoothedValue<float> rangeHighSmoother;

    float lastMaskLowHz = -1.0f;
    float lastMaskHighHz = -1.0f;
    bool autoSensitivity = false;
    float trackedLevelDb = -60.0f;
    float trackerCoef = 0.001f;

    // Threshold of the latest frame, dBFS; read by the editor.
    std::atomic<float> effectiveThresholdDb { -50.0f };

    bool autoRelease = false;
    std::array<float, numBins> releaseBlend {};
    std::array<float, numBins> envelope {};
    std::array<float, numBins> binGain {};

    // Reduction per bin of the latest frame in dB (0 = none); read by the
    // editor and the spectrum display on the message thread without a lock.
    std::array<std::atomic<float>, numBins> grDbForUi;

    std::array<float, numBins> bandMask {};

private:
    // Work space of one frame.
    std::array<float, numBins> excessDb {};
    std::array<float, numBins> reductionDb {};

    void updateEnvelopes (const float* magnitudes) noexcept;
    void updateGains (float threshold, float depth) noexcept;
};
