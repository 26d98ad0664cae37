/*
 * Draws the gain-reduction box as a rounded dark panel with a thin border, a small bold "GR"
 * caption on the left and the value text right-aligned in the rest; setText stores new text and
 * repaints only when it differs.
 */
#include "editor/gr_readout.h"

#include "editor/font_compat.h"
#include "editor/palette.h"

namespace VQN
{
void GRReadout::setText (const juce::String& newText)
{
    // String equality is exact, so a change of letter case repaints too.
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void GRReadout::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::backgroundDark);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 3.0f, 0.7f);

    auto inner = juce::Rectangle<float> (8.0f, 2.0f, juce::jmax (0.0f, w - 16.0f), juce::jmax (0.0f, h - 4.0f));
    // The caption takes at most 24 px: in a 100-px box the inner area spans 8 to 92, so the
    // caption gets 8 to 32 and the value 32 to 92.
    const auto caption = inner.removeFromLeft (juce::jmin (24.0f, inner.getWidth())).toNearestInt();
    const auto value = inner.toNearestInt();

    g.setColour (Palette::textSecondary);
    g.setFont (makeDefaultFont (11.0f, true));
    g.drawText ("GR", caption, juce::Justification::centredLeft, false);

    g.setColour (Palette::textPrimary);
    g.setFont (makeDefaultFont (16.0f, true));
    g.drawText (text, value, juce::Justification::centredRight, false);
}
} // namespace VQN
