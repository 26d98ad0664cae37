#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace qvtest
{
// One filled shape as the renderer received it, in the coordinates of the
// Graphics the drawing started with. Strokes, lines, ellipses and rounded
// rectangles all arrive here as filled paths.
struct RecordedFill
{
    juce::Path path;
    juce::FillType fill;
};

// One drawn glyph: where its origin landed, in which font and fill.
struct RecordedGlyph
{
    int glyph = 0;
    juce::Point<float> position;
    juce::Font font;
    juce::FillType fill;
};

// A software renderer that also records every fill and glyph, so a test can
// check the exact geometry of a drawing as well as its pixels.
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingContext (const juce::Image& target);

    void setOrigin (juce::Point<int> origin) override;
    void addTransform (const juce::AffineTransform& t) override;
    void saveState() override;
    void restoreState() override;
    void setFill (const juce::FillType& fill) override;
    void fillRect (const juce::Rectangle<int>& r, bool replace) override;
    void fillRect (const juce::Rectangle<float>& r) override;
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override;
#if JUCE_MAJOR_VERSION < 8
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override;
#endif

    std::vector<RecordedFill> fills;
    std::vector<RecordedGlyph> glyphs;

private:
    struct State
    {
        juce::FillType fill;
        juce::AffineTransform transform;
    };

    std::vector<State> states { State {} };
};

// Glyph positions are only recorded where JUCE hands glyphs over one by one.
constexpr bool recordsGlyphs = JUCE_MAJOR_VERSION < 8;

// Paints a component (and its children) into a fresh transparent image while recording.
struct Recording
{
    explicit Recording (juce::Component& component);

    juce::Image image;
    std::vector<RecordedFill> fills;
    std::vector<RecordedGlyph> glyphs;
};

// Points of two paths agree element by element within the tolerance.
::testing::AssertionResult pathsNear (const juce::Path& actual, const juce::Path& expected, float tolerance = 1.0e-3f);

// Two fills agree: the same colour, or gradients with the same points, kind and stops.
::testing::AssertionResult fillsNear (const juce::FillType& actual, const juce::FillType& expected,
                                      float tolerance = 1.0e-3f);

// The glyphs of a text as the font maps them, for finding a text among recorded glyphs.
juce::Array<int> glyphsOf (const juce::Font& font, const juce::String& text);

// The recorded glyphs whose fill is the given colour.
std::vector<RecordedGlyph> glyphsInColour (const std::vector<RecordedGlyph>& glyphs, juce::Colour colour);

// The colour of a pixel, unpremultiplied.
juce::Colour pixel (const juce::Image& image, int x, int y);

// Whether two colours differ by at most the tolerance in every channel.
::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 2);

// Writes a PNG into the build's picture folder for a person to look at.
void writePicture (const juce::Image& image, const juce::String& name);

// A mouse event at a position in the component's coordinates.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position);

// Counts the component's repaints: JUCE tells a component's cached image of
// every repaint, even while it has no window.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo (juce::Component& component);

    void paint (juce::Graphics&) override { }
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override { }

    int wholeRepaints = 0;
    int partialRepaints = 0;
};
} // namespace qvtest
