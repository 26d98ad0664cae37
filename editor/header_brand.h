#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VQN
{
/** The title strip: the maker's name followed by the product's name. */
class HeaderBrand : public juce::Component
{
public:
    HeaderBrand() = default;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBrand)
};
} // namespace VQN
