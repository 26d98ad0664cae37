#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VQN
{
/** The editor's look: palette colours on JUCE's colour IDs, and its own rotary knob. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

/** The 11-high bold default typeface of the editor's small captions. */
juce::Font makeBoldFont();
} // namespace VQN
