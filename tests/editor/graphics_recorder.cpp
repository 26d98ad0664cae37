/*
 * Paints components while keeping a record of the drawing alongside the pixels. RecordingContext
 * is a software renderer that shadows the renderer's saved-state stack with its own list of fill
 * and transform. It updates that list in each override before passing the call on, so every fill
 * path and glyph is stored already mapped into the coordinates of the Graphics the drawing started
 * with. Recording paints a whole component through one such context and keeps its image, fills and
 * glyphs. The free functions compare paths, fills and pixel colours as GoogleTest assertion
 * results with messages, write PNGs, build mouse events and count repaints.
 */
#include "graphics_recorder.h"

#include <cmath>

namespace qvtest
{
// The renderer draws into the target image; states starts with one default entry, so back() always
// has a state to read.
RecordingContext::RecordingContext (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) { }

void RecordingContext::setOrigin (juce::Point<int> origin)
{
    // A new origin acts on coordinates before the transform already in force, so the translation
    // comes first in followedBy. With an identity transform, origin (10, 5) makes a later fillRect
    // at (0, 0) be recorded at (10, 5).
    states.back().transform = juce::AffineTransform::translation (origin).followedBy (states.back().transform);
    juce::LowLevelGraphicsSoftwareRenderer::setOrigin (origin);
}

void RecordingContext::addTransform (const juce::AffineTransform& t)
{
    // Same order as setOrigin: the added transform acts first, then the transform built up so far.
    states.back().transform = t.followedBy (states.back().transform);
    juce::LowLevelGraphicsSoftwareRenderer::addTransform (t);
}

void RecordingContext::saveState()
{
    // Pushes a copy of the current fill and transform, so restoreState can return to them as the
    // renderer's own stack does.
    states.push_back (states.back());
    juce::LowLevelGraphicsSoftwareRenderer::saveState();
}

void RecordingContext::restoreState()
{
    // The base entry is never popped, so an unbalanced restore still leaves back() valid.
    if (states.size() > 1)
        states.pop_back();
    juce::LowLevelGraphicsSoftwareRenderer::restoreState();
}

void RecordingContext::setFill (const juce::FillType& fill)
{
    // Every recorded fill takes whatever fill was last set in the current state.
    states.back().fill = fill;
    juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
}

void RecordingContext::fillRect (const juce::Rectangle<int>& r, bool replace)
{
    // The rectangle becomes a path, so rectangles and other shapes are compared the same way; the
    // replace flag is not recorded.
    juce::Path p;
    p.addRectangle (r);
    p.applyTransform (states.back().transform);
    fills.push_back ({ p, states.back().fill });
    juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
}

void RecordingContext::fillRect (const juce::Rectangle<float>& r)
{
    juce::Path p;
    p.addRectangle (r);
    p.applyTransform (states.back().transform);
    fills.push_back ({ p, states.back().fill });
    juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
}

void RecordingContext::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    fills.push_back ({ path, states.back().fill });
    // The path's own transform t applies first, then the state's transform, matching where the
    // renderer places it.
    fills.back().path.applyTransform (t.followedBy (states.back().transform));
    juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
}

#if JUCE_MAJOR_VERSION < 8
void RecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    // Only the translation of the combined transform is kept as the glyph's position; any rotation
    // or scale is not recorded.
    const auto whole = t.followedBy (states.back().transform);
    glyphs.push_back (
        { glyphNumber, { whole.getTranslationX(), whole.getTranslationY() }, getFont(), states.back().fill });
    juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
}
#endif

Recording::Recording (juce::Component& component)
    : image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true)
{
    RecordingContext context (image);
    {
        juce::Graphics g (context);
        // Painting the entire component includes its children, so their drawing lands in the same
        // lists.
        component.paintEntireComponent (g, true);
    }
    fills = std::move (context.fills);
    glyphs = std::move (context.glyphs);
}

::testing::AssertionResult pathsNear (const juce::Path& actual, const juce::Path& expected, float tolerance)
{
    // Both iterators advance in lockstep; element counts the elements compared so far, for the
    // messages.
    juce::Path::Iterator a (actual), e (expected);
    int element = 0;

    const auto near = [tolerance] (float x, float y) { return std::abs (x - y) <= tolerance; };

    for (;; ++element)
    {
        const auto moreA = a.next();
        const auto moreE = e.next();

        // One path ending before the other fails, naming which one was longer.
        if (moreA != moreE)
            return ::testing::AssertionFailure() << "paths differ in length at element " << element << " (actual has "
                                                 << (moreA ? "more" : "fewer") << " elements)";
        if (!moreA)
            return ::testing::AssertionSuccess();

        if (a.elementType != e.elementType)
            return ::testing::AssertionFailure() << "element " << element << " differs in kind";

        const float pa[] = { a.x1, a.y1, a.x2, a.y2, a.x3, a.y3 };
        const float pe[] = { e.x1, e.y1, e.x2, e.y2, e.x3, e.y3 };
        // Only the coordinates an element type uses are compared: six for cubics, four for
        // quadratics, none for a close, and two for starts and lines.
        const int count = a.elementType == juce::Path::Iterator::cubicTo ? 6
            : a.elementType == juce::Path::Iterator::quadraticTo         ? 4
            : a.elementType == juce::Path::Iterator::closePath           ? 0
                                                                         : 2;

        for (int i = 0; i < count; ++i)
            if (!near (pa[i], pe[i]))
                return ::testing::AssertionFailure()
                    << "element " << element << " coordinate " << i << " is " << pa[i] << ", expected " << pe[i];
    }
}

::testing::AssertionResult fillsNear (const juce::FillType& actual, const juce::FillType& expected, float tolerance)
{
    // A colour against a gradient fails before any value is looked at.
    if (actual.isColour() != expected.isColour() || actual.isGradient() != expected.isGradient())
        return ::testing::AssertionFailure() << "fills are of different kinds";

    if (actual.isColour())
    {
        // Colours must match exactly; the tolerance applies only to gradient points.
        if (actual.colour != expected.colour)
            return ::testing::AssertionFailure() << "colour " << actual.colour.toDisplayString (true) << ", expected "
                                                 << expected.colour.toDisplayString (true);
        return ::testing::AssertionSuccess();
    }

    const auto& ga = *actual.gradient;
    const auto& ge = *expected.gradient;

    if (ga.isRadial != ge.isRadial)
        return ::testing::AssertionFailure() << "one gradient is radial, the other not";
    // Each gradient end may lie up to the tolerance away, measured as a distance.
    if (ga.point1.getDistanceFrom (ge.point1) > tolerance || ga.point2.getDistanceFrom (ge.point2) > tolerance)
        return ::testing::AssertionFailure()
            << "gradient points (" << ga.point1.toString() << ") to (" << ga.point2.toString() << "), expected ("
            << ge.point1.toString() << ") to (" << ge.point2.toString() << ")";
    if (ga.getNumColours() != ge.getNumColours())
        return ::testing::AssertionFailure()
            << ga.getNumColours() << " gradient stops, expected " << ge.getNumColours();

    // Stop colours must be equal and stop positions within 1e-6, whatever the tolerance argument
    // is.
    for (int i = 0; i < ga.getNumColours(); ++i)
        if (ga.getColour (i) != ge.getColour (i)
            || std::abs (ga.getColourPosition (i) - ge.getColourPosition (i)) > 1.0e-6)
            return ::testing::AssertionFailure()
                << "gradient stop " << i << " is " << ga.getColour (i).toDisplayString (true) << " at "
                << ga.getColourPosition (i) << ", expected " << ge.getColour (i).toDisplayString (true) << " at "
                << ge.getColourPosition (i);

    return ::testing::AssertionSuccess();
}

juce::Array<int> glyphsOf (const juce::Font& font, const juce::String& text)
{
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    // The glyph offsets are computed along with the numbers and then dropped.
    font.getGlyphPositions (text, glyphNumbers, offsets);
    return glyphNumbers;
}

std::vector<RecordedGlyph> glyphsInColour (const std::vector<RecordedGlyph>& glyphs, juce::Colour colour)
{
    std::vector<RecordedGlyph> result;
    for (const auto& g : glyphs)
        if (g.fill.isColour() && g.fill.colour == colour)
            result.push_back (g);
    return result;
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Channels are compared as int so unsigned bytes don't wrap. With tolerance 2, a red channel 3
    // off fails even if the others match.
    const int da = std::abs ((int) actual.getAlpha() - (int) expected.getAlpha());
    const int dr = std::abs ((int) actual.getRed() - (int) expected.getRed());
    const int dg = std::abs ((int) actual.getGreen() - (int) expected.getGreen());
    const int db = std::abs ((int) actual.getBlue() - (int) expected.getBlue());

    // Only the largest of the four channel differences decides.
    if (juce::jmax (da, dr, dg, db) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not near "
                                         << expected.toDisplayString (true);
}

void writePicture (const juce::Image& image, const juce::String& name)
{
    // The folder comes from QV_PICTURE_DIR; createDirectory also succeeds when the folder already
    // exists.
    const juce::File folder (QV_PICTURE_DIR);
    ASSERT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName();

    const auto file = folder.getChildFile (name + ".png");
    // The old picture is deleted first because JUCE's FileOutputStream writes on from the end of
    // an existing file.
    file.deleteFile();

    juce::FileOutputStream out (file);
    // ASSERT in a void function returns only from this function; the calling test continues but is
    // marked failed.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    // The component is both the event's and the originating component, and the down position and
    // time equal the current ones. With one click and no long press, handlers see a plain single
    // click at the position.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                             false);
}

RepaintCounter& RepaintCounter::attachTo (juce::Component& component)
{
    // The component takes ownership of the counter through setCachedComponentImage, so the
    // returned reference lives as long as the component keeps it.
    auto* counter = new RepaintCounter();
    component.setCachedComponentImage (counter);
    return *counter;
}

bool RepaintCounter::invalidateAll()
{
    // Each call is counted; returning true reports the invalidation as handled.
    ++wholeRepaints;
    return true;
}

bool RepaintCounter::invalidate (const juce::Rectangle<int>&)
{
    ++partialRepaints;
    return true;
}
} // namespace qvtest
