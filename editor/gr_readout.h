#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VQN
{
/** The box that shows the held gain reduction: a "GR" caption and the value text. */
class GRReadout : public juce::Component
{
public:
    GRReadout() = default;

    /** Repaints only when the text really changes, so a steady reading costs nothing. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    juce::String text { "0.0 dB" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRReadout)
};
} // namespace VQN
