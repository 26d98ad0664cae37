#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace VQN
{
/** The preset bar: a previous button, the preset name with a drop-down mark, and a next button,
    drawn as one strip with three zones. It knows nothing of presets; the owner sets the text and
    the callbacks. */
class PresetNavigator : public juce::Component
{
public:
    enum Zone
    {
        none = 0,
        previousZone = 1,
        menuZone = 2,
        nextZone = 3
    };

    PresetNavigator();
    ~PresetNavigator() override;

    /** Repaints even when the text is unchanged. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    int getHoveredZone() const noexcept { return hoveredZone; }

    /** The zone under a point in the navigator's coordinates; outside it, none. */
    int zoneAt (juce::Point<float> position) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onPrev;
    std::function<void()> onMenu;
    std::function<void()> onNext;

private:
    static void drawChevron (juce::Graphics& g, juce::Rectangle<float> area, int kind, juce::Colour colour);
    static void fillHoverZone (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool curveLeft,
                               bool curveRight);

    juce::String text { "Default" };
    int hoveredZone = none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetNavigator)
};
} // namespace VQN
