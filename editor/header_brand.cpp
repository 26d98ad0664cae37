/*
 * Paints the title strip as one line of bold 18-px text: the maker's name in the primary text
 * colour, then, after a gap as wide as two spaces, the product's name in the accent colour.
 */
#include "editor/header_brand.h"

#include "editor/font_compat.h"
#include "editor/palette.h"

namespace VQN
{
void HeaderBrand::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto font = makeDefaultFont (18.0f, true);
    g.setFont (font);

    const juce::String maker ("Velmora");
    const juce::String product ("Quor Vane");
    const auto makerWidth = stringWidth (font, maker);
    const auto gapWidth = stringWidth (font, "  ");

    g.setColour (Palette::textPrimary);
    g.drawText (maker, juce::Rectangle<float> (0.0f, 0.0f, makerWidth, h), juce::Justification::centredLeft, false);

    const auto x = makerWidth + gapWidth;
    g.setColour (Palette::accent);
    g.drawText (product, juce::Rectangle<float> (x, 0.0f, w - x, h), juce::Justification::centredLeft, false);
}
} // namespace VQN
