#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place that bridges JUCE 7 and JUCE 8 for fonts and text widths:
// JUCE 8 builds fonts from juce::FontOptions and measures text through
// juce::GlyphArrangement, JUCE 7 has neither.
namespace VQN
{
/** The default typeface at the given height in plain style, or in the style "Bold". */
inline juce::Font makeDefaultFont (float height, bool bold)
{
#if JUCE_MAJOR_VERSION >= 8
    auto options = juce::FontOptions (juce::String(), height, juce::Font::plain);
    if (bold)
        options = options.withStyle ("Bold");
    return juce::Font (options);
#else
    juce::Font font (height, juce::Font::plain);
    return bold ? font.withTypefaceStyle ("Bold") : font;
#endif
}

/** The width of text set in a single line in the given font, in pixels. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}
} // namespace VQN
