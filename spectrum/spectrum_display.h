#pragma once

#include "core/processor.h"
#include "spectrum/log_frequency_scale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// Colours of the display, copies of palette entries.
extern const juce::Colour spectrumBackgroundColour;
extern const juce::Colour spectrumGridColour;
extern const juce::Colour spectrumLabelColour;
extern const juce::Colour inputCurveColour;
extern const juce::Colour outputCurveColour;
extern const juce::Colour grCurveColour;
extern const juce::Colour grFillColour;
extern const juce::Colour rangeMarkerColour;
extern const juce::Colour rangeMarkerActiveColour;

// One pass of a 1-4-6-4-1 smoothing over the display points, in place; the
// ends repeat the first and last value.
void smoothFivePoint (std::array<float, LogFrequencyScale::numPoints>& values) noexcept;

// Appends a cubic Bezier curve through the points as a new sub-path; with
// tension 1 it is the Catmull-Rom spline. Fewer than two points add nothing.
void addSmoothCurve (juce::Path& path, const std::vector<juce::Point<float>>& points, float tension);

// The input and output spectra and the per-bin gain reduction of the engine
// on a log-frequency grid, with the active frequency range as draggable
// markers. Everything here runs on the message thread.
class SpectrumDisplay : public juce::Component, public juce::Timer
{
public:
    enum class RangeZone
    {
        none = 0,
        low = 1,
        high = 2,
        band = 3
    };

    static constexpr int numSpectrumBins = DisplayAnalyser::numBins;
    static constexpr int numReductionBins = GainComputer::numBins;

    explicit SpectrumDisplay (VelmoraQuorVaneProcessor& processor);
    ~SpectrumDisplay() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Copies the published analysis with an instant rise and a gradual fall,
    // then repaints.
    void timerCallback() override;

    // x of a frequency in Hz, saturating at the plot's edges.
    float frequencyToX (float frequency) const noexcept;
    // Frequency in Hz at an x, always within 20 Hz to 20 kHz.
    float xToFrequency (float x) const noexcept;

    // The active range in Hz, read from the parameter tree.
    float getRangeLow() const;
    float getRangeHigh() const;
    // Limit to 20 Hz .. 20 kHz and set the parameter with host notification.
    void setRangeLow (float hertz);
    void setRangeHigh (float hertz);

    RangeZone hitTestRange (juce::Point<int> position) const;
    void updateHover (juce::Point<int> position);

    void drawSpectrum (juce::Graphics& g, const std::array<float, numSpectrumBins>& magnitudes, juce::Colour colour,
                       bool filled);

    VelmoraQuorVaneProcessor& processor;
    std::array<float, numSpectrumBins> inSpectrum {};
    std::array<float, numSpectrumBins> outSpectrum {};
    // Reduction in dB, 0 = none.
    std::array<float, numReductionBins> grCurve {};
    float spectrumDecay = 0.85f;
    float grDecay = 0.5f;
    juce::Rectangle<int> plotArea;
    RangeZone dragZone = RangeZone::none;
    RangeZone hoverZone = RangeZone::none;
    float dragStartX = 0.0f;
    float dragStartLow = 0.0f;
    float dragStartHigh = 0.0f;

private:
    bool isMarkerActive (RangeZone marker) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
