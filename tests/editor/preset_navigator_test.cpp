/*
 * Checks VQN::PresetNavigator, a 32-high strip split into a previous zone (1), a menu zone (2) and
 * a next zone (3), with 0 meaning no zone. The tests cover which zone a point falls in, which
 * callback a mouse release fires, when the strip repaints, what it draws, and where and how it
 * fits the name. The hover helper drives hover with mouseMove or mouseExit and confirms the zone
 * took. Drawing tests record the component's fills or glyphs through the qvtest recorders and
 * compare them with a picture drawn by hand in drawExpectedNavigator. Every case builds and sizes
 * its own navigator, so no state carries over between cases.
 */
#include "editor/font_compat.h"
#include "editor/palette.h"
#include "editor/preset_navigator.h"
#include "graphics_recorder.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// The colour the expected drawing lays over the hovered zone; HoverFillPixels also composites it
// over the unhovered snapshot to predict each filled pixel.
const juce::Colour hoverFill { 0x1a4ac0e8 };

// Picks a point at mid-height in a zone: x 1 for zone 1, one pixel in from the right edge for zone
// 3, and the middle otherwise, e.g. 404 at width 808. At width 20 the right-edge point 19 still
// lies in zone 1, because zone 1 wins overlaps.
juce::Point<float> centreOfZone (int zone, int width)
{
    const auto x = zone == 1 ? 1.0f : zone == 3 ? (float) width - 1.0f : (float) width * 0.5f;
    return { x, 16.0f };
}

::testing::AssertionResult hover (VQN::PresetNavigator& navigator, int zone)
{
    // Zone 0 is reached by leaving past the left edge.
    if (zone == 0)
        navigator.mouseExit (qvtest::mouseEventAt (navigator, { -10.0f, 16.0f }));
    else
        navigator.mouseMove (qvtest::mouseEventAt (navigator, centreOfZone (zone, navigator.getWidth())));
    // Returns an AssertionResult so a caller's ASSERT_TRUE stops when the wanted hover cannot be
    // reached, e.g. zone 2 on a 64-wide navigator with no menu zone, rather than checking a
    // picture of the wrong state.
    if (navigator.getHoveredZone() != zone)
        return ::testing::AssertionFailure() << "could not hover zone " << zone;
    return ::testing::AssertionSuccess();
}

TEST (PresetNavigator, StartsWithDefaultTextNoHoverAndAPointingHand)
{
    VQN::PresetNavigator navigator;

    EXPECT_EQ (navigator.getText(), "Default");
    EXPECT_EQ (navigator.getHoveredZone(), 0);
    // The callbacks test as false while empty, so these check that none is set yet.
    EXPECT_FALSE (navigator.onPrev);
    EXPECT_FALSE (navigator.onMenu);
    EXPECT_FALSE (navigator.onNext);
    EXPECT_TRUE (navigator.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
}

// At 808 wide the zones are 1 for x in [0, 32), 2 for [32, 776) and 3 for [776, 808), all for y in
// [0, 32); any other point, including a NaN coordinate, is zone 0. Zone 1 stops at the width, e.g.
// [0, 20) at 20 wide. When the end zones meet there is no zone 2, and where they overlap the point
// goes to zone 1.
TEST (PresetNavigator, ZonesAtPoints)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        int width;
        float x, y;
        int zone;
    } cases[] = {
        // The editor's navigator, 808 by 32.
        { 808, -0.01f, 16, 0 },
        { 808, 0, 16, 1 },
        { 808, 31.99f, 16, 1 },
        { 808, 32, 16, 2 },
        { 808, 404, 0, 2 },
        { 808, 775.99f, 31.99f, 2 },
        { 808, 776, 16, 3 },
        { 808, 807.99f, 16, 3 },
        { 808, 808, 16, 0 },
        { 808, 404, -0.01f, 0 },
        { 808, 404, 32, 0 },
        { 808, nan, 16, 0 },
        { 808, 404, nan, 0 },
        // No room for a menu zone.
        { 64, 31.99f, 16, 1 },
        { 64, 32, 16, 3 },
        // The end zones overlap; the overlap belongs to the previous zone.
        { 40, 7.99f, 16, 1 },
        { 40, 20, 16, 1 },
        { 40, 32, 16, 3 },
        { 40, 39.99f, 16, 3 },
        // All previous zone.
        { 32, 31.99f, 16, 1 },
        { 20, 0, 16, 1 },
        { 20, 19.99f, 16, 1 },
        { 20, 20, 16, 0 },
    };

    for (const auto& c : cases)
    {
        VQN::PresetNavigator navigator;
        // The height is fixed at 32, so only the width changes the layout.
        navigator.setSize (c.width, 32);
        EXPECT_EQ (navigator.zoneAt ({ c.x, c.y }), c.zone)
            << "width " << c.width << " at (" << c.x << ", " << c.y << ")";
    }
}

// Only mouseUp is sent, with the press point carried in the event. The release's zone alone picks
// the callback, with the right button and shift changing nothing, and a release outside the bounds
// fires none.
TEST (PresetNavigator, TheReleasePointAloneDecidesWhichCallbackRuns)
{
    const struct
    {
        const char* what;
        juce::Point<float> press, release;
        juce::ModifierKeys modifiers;
        const char* called;
    } cases[] = {
        { "click on previous", { 10, 16 }, { 10, 16 }, {}, "prev" },
        { "click on the name", { 400, 16 }, { 400, 16 }, {}, "menu" },
        { "click on the drop-down mark", { 768, 16 }, { 768, 16 }, {}, "menu" },
        { "click on next", { 790, 16 }, { 790, 16 }, {}, "next" },
        { "pressed on previous, released on the name", { 10, 16 }, { 400, 16 }, {}, "menu" },
        { "pressed on the name, released on next", { 400, 16 }, { 800, 20 }, {}, "next" },
        { "released outside", { 10, 16 }, { 10, 40 }, {}, "" },
        { "released left of it", { 10, 16 }, { -1, 16 }, {}, "" },
        { "right button",
          { 10, 16 },
          { 10, 16 },
          juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
          "prev" },
        { "with shift", { 790, 16 }, { 790, 16 }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier), "next" },
    };

    for (const auto& c : cases)
    {
        VQN::PresetNavigator navigator;
        navigator.setSize (808, 32);

        juce::String called;
        navigator.onPrev = [&] { called << "prev"; };
        navigator.onMenu = [&] { called << "menu"; };
        navigator.onNext = [&] { called << "next"; };

        const auto now = juce::Time::getCurrentTime();
        // Built by hand, not with qvtest::mouseEventAt, so the press and release positions can
        // differ. The last argument flags the mouse as moved whenever they differ.
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), c.release, c.modifiers, 0.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, &navigator, &navigator, now, c.press, now, 1,
                                   c.press != c.release);
        navigator.mouseUp (up);

        // Each callback appends its name, so an empty string means none fired and "prevmenu" would
        // mean two fired for one release.
        EXPECT_EQ (called, c.called) << c.what;
    }

    // A zone whose callback is not set does nothing.
    VQN::PresetNavigator navigator;
    navigator.setSize (808, 32);
    int calls = 0;
    navigator.onMenu = [&] { ++calls; };
    // With only onMenu set, releases on zones 1 and 3 must neither reach onMenu nor break on their
    // empty callbacks.
    navigator.mouseUp (qvtest::mouseEventAt (navigator, { 10, 16 }));
    navigator.mouseUp (qvtest::mouseEventAt (navigator, { 790, 16 }));
    EXPECT_EQ (calls, 0);
}

TEST (PresetNavigator, RepaintsWhenTheHoveredZoneChangesAndOnEverySetText)
{
    VQN::PresetNavigator navigator;
    navigator.setSize (808, 32);
    navigator.setVisible (true);
    // Counts whole-component and partial repaints separately; each step checks the whole repaints
    // it caused and the hovered zone afterwards.
    auto& counter = qvtest::RepaintCounter::attachTo (navigator);

    enum Kind
    {
        move,
        drag,
        exitIt,
        setText
    };

    const struct
    {
        const char* what;
        Kind kind;
        juce::Point<float> at;
        const char* text;
        int repaints, hovered;
    } steps[] = {
        { "leaving without a hover", exitIt, { -5, 16 }, "", 0, 0 },
        { "into previous", move, { 10, 16 }, "", 1, 1 },
        { "within previous", move, { 25, 5 }, "", 0, 1 },
        { "into the name", move, { 100, 16 }, "", 1, 2 },
        { "onto the drop-down mark", move, { 768, 16 }, "", 0, 2 },
        { "into next", move, { 780, 16 }, "", 1, 3 },
        { "a drag is not a hover", drag, { 100, 16 }, "", 0, 3 },
        { "leaving", exitIt, { 900, 16 }, "", 1, 0 },
        { "leaving again", exitIt, { 900, 16 }, "", 0, 0 },
        { "back into the name", move, { 400, 16 }, "", 1, 2 },
        { "a move reported outside", move, { 400, 40 }, "", 1, 0 },
        { "a new text", setText, {}, "Vocal Clarity", 1, 0 },
        { "the same text again", setText, {}, "Vocal Clarity", 1, 0 },
    };

    for (const auto& s : steps)
    {
        const auto before = counter.wholeRepaints;
        // Built for every step, although setText steps ignore it.
        const auto e = qvtest::mouseEventAt (navigator, s.at);

        switch (s.kind)
        {
            case move:
                navigator.mouseMove (e);
                break;
            case drag:
                navigator.mouseDrag (e);
                break;
            case exitIt:
                navigator.mouseExit (e);
                break;
            case setText:
                navigator.setText (s.text);
                EXPECT_EQ (navigator.getText(), s.text);
                break;
        }

        EXPECT_EQ (counter.wholeRepaints - before, s.repaints) << s.what;
        EXPECT_EQ (navigator.getHoveredZone(), s.hovered) << s.what;
    }

    // No repaint covers only part of the component.
    EXPECT_EQ (counter.partialRepaints, 0) << "the whole navigator repaints";
}

//==============================================================================
// The navigator drawn step by step with every number written out.
struct NavigatorCase
{
    const char* what;
    int width, hovered;
    // X positions: the two separator lines, then the centres of the previous chevron, the next
    // chevron and the drop-down mark.
    float leftSeparator, rightSeparator, previousCentre, nextCentre, markCentre;
    // The hover fill inset one pixel from its zone's edges, e.g. zone 2 at 808 wide spans x 33 to
    // 775 and y 1 to 31; empty when nothing is hovered.
    juce::Rectangle<float> hoverArea;
    // Which side of the hover fill gets rounded corners: the left for zone 1, the right for zone
    // 3.
    bool curveLeft, curveRight;
};

// At width w the separators sit at 32 and w - 32, the previous chevron at 16 and the next at w -
// 16. The mark sits at w - 40 while a middle exists (768 at 808, 60 at 100) and at 32 otherwise.
// At 20 wide the separators fall at 20 and 0, and both chevrons at 10.
const NavigatorCase navigatorCases[] = {
    { "808, no hover", 808, 0, 32, 776, 16, 792, 768, {}, false, false },
    { "808, previous hovered", 808, 1, 32, 776, 16, 792, 768, { 1, 1, 30, 30 }, true, false },
    { "808, menu hovered", 808, 2, 32, 776, 16, 792, 768, { 33, 1, 742, 30 }, false, false },
    { "808, next hovered", 808, 3, 32, 776, 16, 792, 768, { 777, 1, 30, 30 }, false, true },
    { "100, mark as wide as ever", 100, 2, 32, 68, 16, 84, 60, { 33, 1, 34, 30 }, false, false },
    { "40, no middle", 40, 3, 32, 8, 16, 24, 32, { 9, 1, 30, 30 }, false, true },
    { "64, no middle", 64, 3, 32, 32, 16, 48, 32, { 33, 1, 30, 30 }, false, true },
    { "20, next drawn over previous", 20, 1, 20, 0, 10, 10, 32, { 1, 1, 18, 30 }, true, false },
};

// Strokes a 1.4-wide chevron 5.4 wide and 9 tall centred on (cx, cy): kind 0 points left, kind 1
// right, and any other kind points down as the drop-down mark.
void drawChevron (juce::Graphics& g, float cx, float cy, int kind, juce::Colour colour)
{
    juce::Path p;
    if (kind == 0)
    {
        p.startNewSubPath (cx + 2.7f, cy - 4.5f);
        p.lineTo (cx - 2.7f, cy);
        p.lineTo (cx + 2.7f, cy + 4.5f);
    }
    else if (kind == 1)
    {
        p.startNewSubPath (cx - 2.7f, cy - 4.5f);
        p.lineTo (cx + 2.7f, cy);
        p.lineTo (cx - 2.7f, cy + 4.5f);
    }
    else
    {
        p.startNewSubPath (cx - 4.5f, cy - 2.25f);
        p.lineTo (cx, cy + 2.25f);
        p.lineTo (cx + 4.5f, cy - 2.25f);
    }
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Draws in the order the navigator must: background, frame, hover fill when hovered, both
// separators, then the previous, next and mark glyphs. The comparison goes fill by fill, so any
// change of order fails it.
void drawExpectedNavigator (juce::Graphics& g, const NavigatorCase& c)
{
    const auto w = (float) c.width;

    g.setColour (juce::Colour (0xff1d2026));
    g.fillRoundedRectangle (0, 0, w, 32, 4);
    g.setColour (juce::Colour (0xff2a2e35));
    // Inset half a pixel so the 0.7-wide stroke stays inside the 32-pixel height.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1, 31, 4, 0.7f);

    if (c.hovered != 0)
    {
        g.setColour (hoverFill);
        // Only the end zones use a path, with their outer corners alone rounded by 4; the middle
        // zone gets a plain rectangle.
        if (c.curveLeft || c.curveRight)
        {
            juce::Path p;
            p.addRoundedRectangle (c.hoverArea.getX(), c.hoverArea.getY(), c.hoverArea.getWidth(),
                                   c.hoverArea.getHeight(), 4, 4, c.curveLeft, c.curveRight, c.curveLeft, c.curveRight);
            g.fillPath (p);
        }
        else
        {
            g.fillRect (c.hoverArea);
        }
    }

    g.setColour (juce::Colour (0xff2a2e35));
    g.drawLine (c.leftSeparator, 6, c.leftSeparator, 26, 0.7f);
    g.drawLine (c.rightSeparator, 6, c.rightSeparator, 26, 0.7f);

    // The hovered zone's glyph takes a second colour; zone 2 recolours only the mark, not the
    // name.
    const auto glyphColour = [&c] (int zone) { return juce::Colour (c.hovered == zone ? 0xff4ac0e8 : 0xff9aa0a8); };
    drawChevron (g, c.previousCentre, 16, 0, glyphColour (1));
    drawChevron (g, c.nextCentre, 16, 1, glyphColour (3));
    drawChevron (g, c.markCentre, 16, 2, glyphColour (2));
}

TEST (PresetNavigator, FrameHoverFillSeparatorsAndGlyphs)
{
    const char* ops[] = { "background", "frame",          "hover fill", "separator",
                          "separator",  "previous glyph", "next glyph", "drop-down mark" };

    for (const auto& c : navigatorCases)
    {
        SCOPED_TRACE (c.what);

        VQN::PresetNavigator navigator;
        navigator.setSize (c.width, 32);
        // ASSERT stops this case before recording a navigator whose hover did not take.
        ASSERT_TRUE (hover (navigator, c.hovered));

        const auto actual = qvtest::Recording (navigator).fills;

        juce::Image image (juce::Image::ARGB, c.width, 32, true);
        // The expected drawing is recorded in the same form as the navigator's own Recording, so
        // fills and paths compare directly.
        qvtest::RecordingContext context (image);
        {
            juce::Graphics g (context);
            drawExpectedNavigator (g, c);
        }
        const auto& expected = context.fills;

        ASSERT_EQ (actual.size(), expected.size());
        // i walks the fills and op the labels. With no hover there is no hover-fill fill, so op
        // skips label 2; fill 2 is then labelled "separator".
        for (size_t i = 0, op = 0; i < actual.size(); ++i, ++op)
        {
            if (op == 2 && c.hovered == 0)
                ++op;
            EXPECT_TRUE (qvtest::fillsNear (actual[i].fill, expected[i].fill)) << ops[op];
            EXPECT_TRUE (qvtest::pathsNear (actual[i].path, expected[i].path)) << ops[op];
        }
    }
}

TEST (PresetNavigator, NameIsCentredInTheTextAreaAndFitted)
{
    if (!qvtest::recordsGlyphs)
        GTEST_SKIP() << "glyph positions are not recorded with this JUCE";

    const auto font = VQN::makeDefaultFont (14.0f, false);
    // Centres the font's height in the 32-pixel strip, then drops to the baseline by the ascent.
    const auto baseline = (32.0f - font.getHeight()) * 0.5f + font.getAscent();

    // The text area at 808 wide is (32, 0, 728, 32).
    for (const int zone : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE ("hovered zone " + juce::String (zone));

        VQN::PresetNavigator navigator;
        navigator.setSize (808, 32);
        navigator.setText ("Default");
        ASSERT_TRUE (hover (navigator, zone));

        const qvtest::Recording r (navigator);
        const auto name = qvtest::glyphsInColour (r.glyphs, VQN::Palette::textPrimary);
        // Every glyph must be in the name's colour, so hovering recolours none of the text.
        ASSERT_EQ (name.size(), r.glyphs.size()) << "the name keeps its colour whatever is hovered";
        ASSERT_EQ ((int) name.size(), qvtest::glyphsOf (font, "Default").size());
        // The name starts where its natural width is centred in the 728-pixel area beginning at
        // 32, within half a pixel.
        EXPECT_NEAR (name.front().position.x, 32.0f + (728.0f - VQN::stringWidth (font, "Default")) * 0.5f, 0.5f);
        EXPECT_NEAR (name.front().position.y, baseline, 0.5f);
        EXPECT_FLOAT_EQ (name.front().font.getHeight(), 14.0f);
        EXPECT_FALSE (name.front().font.isBold());
    }

    // A name a little too wide is squeezed, but to no less than 90 %.
    juce::String squeezable ("Broadband Sidechain Ducking");
    // Adds x's until the name just reaches 728 / 0.95, about 766 pixels, so it needs a squeeze
    // near 95 %; the asserts confirm it is over 728 yet fits at 90 %.
    while (VQN::stringWidth (font, squeezable + "x") < 728.0f / 0.95f)
        squeezable << "x";
    squeezable << "x";
    ASSERT_GT (VQN::stringWidth (font, squeezable), 728.0f);
    ASSERT_LT (VQN::stringWidth (font, squeezable) * 0.9f, 728.0f);

    {
        VQN::PresetNavigator navigator;
        navigator.setSize (808, 32);
        navigator.setText (squeezable);
        const qvtest::Recording r (navigator);

        // Spaces draw no glyph, so a count equal to the name's without spaces means nothing was
        // cut.
        ASSERT_EQ ((int) r.glyphs.size(), qvtest::glyphsOf (font, squeezable.removeCharacters (" ")).size());
        EXPECT_GE (r.glyphs.front().position.x, 32.0f - 0.01f);
        const auto scale = r.glyphs.front().font.getHorizontalScale();
        EXPECT_LT (scale, 1.0f);
        EXPECT_GE (scale, 0.9f);
    }

    // A name far too wide is squeezed to 90 % and cut short with an ellipsis.
    {
        // Three hundred characters and more, far beyond what a 90 % squeeze fits into 728 pixels.
        const auto tooLong = juce::String ("Very ").repeatedString ("Long ", 60) + "Name";
        VQN::PresetNavigator navigator;
        navigator.setSize (808, 32);
        navigator.setText (tooLong);
        const qvtest::Recording r (navigator);

        ASSERT_FALSE (r.glyphs.empty());
        // Fewer glyphs than the full name, ending on the font's "." glyph, show the cut and its
        // ellipsis.
        EXPECT_LT ((int) r.glyphs.size(), qvtest::glyphsOf (font, tooLong.removeCharacters (" ")).size());
        const auto dot = qvtest::glyphsOf (font, ".")[0];
        EXPECT_EQ (r.glyphs.back().glyph, dot);
        EXPECT_NEAR (r.glyphs.front().font.getHorizontalScale(), 0.9f, 1.0e-4f);
        for (const auto& g : r.glyphs)
        {
            EXPECT_GE (g.position.x, 32.0f - 0.01f);
            // 760 is the text area's right edge, 32 + 728.
            EXPECT_LT (g.position.x, 760.0f);
        }
    }

    // No text area, no name.
    for (const int width : { 64, 40 })
    {
        // Neither width has a middle zone, so no name is drawn.
        VQN::PresetNavigator navigator;
        navigator.setSize (width, 32);
        EXPECT_TRUE (qvtest::Recording (navigator).glyphs.empty()) << "width " << width;
    }
}

// The fill lies over whatever the navigator draws without a hover, one pixel
// in from the zone's edges, with rounded outer corners at the ends.
TEST (PresetNavigator, HoverFillPixels)
{
    const auto snapshot = [] (int zone)
    {
        VQN::PresetNavigator navigator;
        navigator.setSize (808, 32);
        // EXPECT, not ASSERT, because gtest's ASSERT cannot return from a lambda that returns an
        // image.
        EXPECT_TRUE (hover (navigator, zone));
        return navigator.createComponentSnapshot (navigator.getLocalBounds());
    };

    const auto plain = snapshot (0);
    // Unhovered, the middle of the name area shows the panel colour.
    EXPECT_EQ (qvtest::pixel (plain, 100, 16), VQN::Palette::panel);

    const struct
    {
        int hovered;
        int x, y;
        bool filled;
    } cases[] = {
        { 2, 33, 1, true },   { 2, 774, 30, true },  { 2, 100, 16, true }, { 2, 400, 2, true },
        { 2, 32, 3, false },  { 2, 775, 3, false },  { 2, 100, 0, false }, { 2, 100, 31, false },
        { 1, 1, 16, true },   { 1, 4, 16, true },    { 1, 30, 30, true },  { 1, 30, 1, true },
        { 1, 1, 1, false },   { 1, 1, 30, false },   { 1, 31, 16, false }, { 1, 100, 16, false },
        { 3, 777, 16, true }, { 3, 806, 16, true },  { 3, 777, 1, true },  { 3, 804, 4, true },
        { 3, 806, 1, false }, { 3, 806, 30, false }, { 3, 776, 3, false }, { 3, 100, 16, false },
    };

    for (const auto& c : cases)
    {
        const auto image = snapshot (c.hovered);
        const auto under = qvtest::pixel (plain, c.x, c.y);

        // A filled pixel must equal the unhovered pixel with hoverFill laid over it, and an
        // unfilled one must be unchanged, each within 1.
        EXPECT_TRUE (
            qvtest::coloursNear (qvtest::pixel (image, c.x, c.y), c.filled ? under.overlaidWith (hoverFill) : under, 1))
            << "zone " << c.hovered << " hovered, pixel (" << c.x << ", " << c.y << ")";
    }
}

TEST (PresetNavigator, Pictures)
{
    const int rows = 4;
    // Each row is 80 pixels tall: a 64-pixel snapshot at scale 2 starting 8 pixels down.
    juce::Image picture (juce::Image::ARGB, 808 * 2, (32 + 8) * rows * 2, true);
    juce::Graphics g (picture);
    g.fillAll (VQN::Palette::background);

    for (int zone = 0; zone < rows; ++zone)
    {
        VQN::PresetNavigator navigator;
        navigator.setSize (808, 32);
        // Only the unhovered row shows "Default", so the other rows show a longer name under each
        // hover.
        navigator.setText (zone == 0 ? "Default" : "Vocal Clarity *");
        ASSERT_TRUE (hover (navigator, zone));
        g.drawImageAt (navigator.createComponentSnapshot (navigator.getLocalBounds(), true, 2.0f), 0,
                       zone * (32 + 8) * 2 + 8);
    }

    // Writes the four hover states for viewing; only the hover asserts can fail this test.
    qvtest::writePicture (picture, "preset_navigator_hover_none_previous_menu_next");
}
} // namespace
