/*
 * Tests the header's brand line and GRReadout in two ways: through the recorded fills and glyphs
 * of a paint, and through the pixels of a snapshot over the editor background. The header tests
 * check that the maker name and product name are drawn in their own colours, at fixed offsets, in
 * one bold line of height 18, at several widths. The GRReadout tests check which text changes
 * trigger a repaint, the rounded box and outline, and where caption and value go as the width
 * shrinks. Tests that need glyph positions skip when JUCE doesn't hand glyphs over one by one.
 * Pictures at twice the size are written for a person to inspect.
 */
#include "editor/font_compat.h"
#include "editor/gr_readout.h"
#include "editor/header_brand.h"
#include "editor/palette.h"
#include "graphics_recorder.h"

#include <gtest/gtest.h>

namespace
{
// Where a text set in a font starts its first glyph's baseline, vertically
// centred in an area.
float centredBaseline (const juce::Font& font, float top, float height)
{
    // The font's line is centred in the area, and the baseline sits one ascent below the line's
    // top. Height 18 in an area from 0 to 24 puts the top at 3, so the baseline is at 3 plus the
    // ascent.
    return top + (height - font.getHeight()) * 0.5f + font.getAscent();
}

// Which columns of a picture hold a pixel close to a colour.
juce::Range<int> columnsInColour (const juce::Image& image, juce::Colour colour)
{
    // first and last stay -1 until some column matches.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (qvtest::coloursNear (qvtest::pixel (image, x, y), colour, 6))
            {
                // A column stops at its first matching pixel, since one pixel is enough to count
                // it.
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // The range is half-open, ending one past the last matching column; no match gives an empty
    // range.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

juce::Image onBackground (juce::Component& c, juce::Colour background, float scale)
{
    // The picture grows with the scale: at 2, a 728 by 24 header becomes 1456 by 48.
    juce::Image picture (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                         juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (picture);
    g.fillAll (background);
    // The snapshot is transparent where the component draws nothing, so drawing it over the filled
    // background shows it as it would look on the editor.
    g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, scale), 0, 0);
    return picture;
}

//==============================================================================
TEST (HeaderBrand, ProductNameStartsTwoSpacesAfterTheMakerAtAnyWidth)
{
    if (!qvtest::recordsGlyphs)
        GTEST_SKIP() << "glyph positions are not recorded with this JUCE";

    const auto font = VQN::makeDefaultFont (18.0f, true);
    // The product name must start after the maker name plus the width of two spaces, measured in
    // the same font.
    const auto productX = VQN::stringWidth (font, "Velmora") + VQN::stringWidth (font, "  ");
    const auto maker = qvtest::glyphsOf (font, "Velmora");
    const auto product = qvtest::glyphsOf (font, "QuorVane");

    // The widths run from the editor's header width down to one too narrow for the whole product
    // name.
    for (const int width : { 728, 400, 140 })
    {
        SCOPED_TRACE ("width " + juce::String (width));

        VQN::HeaderBrand header;
        header.setSize (width, 24);
        const qvtest::Recording r (header);

        // Maker and product glyphs are told apart only by their fill colour.
        const auto makerGlyphs = qvtest::glyphsInColour (r.glyphs, VQN::Palette::textPrimary);
        const auto productGlyphs = qvtest::glyphsInColour (r.glyphs, VQN::Palette::accent);

        // Every maker glyph must be drawn at every width, while the product may lose glyphs but
        // never gain any.
        ASSERT_EQ ((int) makerGlyphs.size(), maker.size());
        ASSERT_FALSE (productGlyphs.empty());
        EXPECT_LE ((int) productGlyphs.size(), product.size());

        // Only the first glyph of each name is placed exactly; the rest are checked by glyph
        // number.
        EXPECT_NEAR (makerGlyphs.front().position.x, 0.0f, 1.0e-3f);
        EXPECT_NEAR (productGlyphs.front().position.x, productX, 1.0e-3f);

        // Glyphs must come in text order, so the i-th recorded glyph matches the i-th glyph the
        // font gives for the name.
        for (size_t i = 0; i < makerGlyphs.size(); ++i)
            EXPECT_EQ (makerGlyphs[i].glyph, maker[(int) i]);
        for (size_t i = 0; i < productGlyphs.size(); ++i)
            EXPECT_EQ (productGlyphs[i].glyph, product[(int) i]);

        // One line, vertically centred, never shrunk or squeezed to fit.
        for (const auto& g : r.glyphs)
        {
            EXPECT_FLOAT_EQ (g.font.getHeight(), 18.0f);
            EXPECT_TRUE (g.font.isBold());
            EXPECT_FLOAT_EQ (g.font.getHorizontalScale(), 1.0f);
            // Every glyph must sit on the baseline of a height-18 line centred in the 24-pixel
            // height.
            EXPECT_NEAR (g.position.y, centredBaseline (font, 0.0f, 24.0f), 1.0e-3f);
        }
    }

    // A header too narrow for the product name cuts it off rather than shrinking it.
    VQN::HeaderBrand narrow;
    narrow.setSize (140, 24);
    // At 140 pixels, fewer product glyphs are drawn than the name has.
    EXPECT_LT (qvtest::glyphsInColour (qvtest::Recording (narrow).glyphs, VQN::Palette::accent).size(),
               (size_t) product.size());
}

TEST (HeaderBrand, PixelsShowTheMakerThenTheProductInTheirColours)
{
    VQN::HeaderBrand header;
    header.setSize (728, 24);
    // Painted at scale 1, so pixel columns equal component coordinates.
    const auto image = onBackground (header, VQN::Palette::background, 1.0f);

    const auto font = VQN::makeDefaultFont (18.0f, true);
    const auto makerWidth = VQN::stringWidth (font, "Velmora");
    const auto productX = makerWidth + VQN::stringWidth (font, "  ");
    const auto productWidth = VQN::stringWidth (font, "Quor Vane");

    // Columns match within 6 per channel, so anti-aliased edges close to the colour count too.
    const auto makerColumns = columnsInColour (image, VQN::Palette::textPrimary);
    const auto productColumns = columnsInColour (image, VQN::Palette::accent);

    ASSERT_FALSE (makerColumns.isEmpty());
    ASSERT_FALSE (productColumns.isEmpty());
    // The maker text must start within 3 pixels of the left edge and end within a pixel of its
    // measured width. The product must start between 1 pixel before and 3 after its computed
    // start.
    EXPECT_LE (makerColumns.getStart(), 3);
    EXPECT_LE ((float) makerColumns.getEnd(), makerWidth + 1.0f);
    EXPECT_GE ((float) productColumns.getStart(), productX - 1.0f);
    EXPECT_LE ((float) productColumns.getStart(), productX + 3.0f);
    EXPECT_LE ((float) productColumns.getEnd(), productX + productWidth + 1.0f);
    // The product's right end may fall up to 4 pixels short of its measured width.
    EXPECT_GE ((float) productColumns.getEnd(), productX + productWidth - 4.0f);

    // Nothing but the background where the header ends.
    EXPECT_EQ (qvtest::pixel (image, 700, 12), VQN::Palette::background);
}

//==============================================================================
TEST (GRReadout, StartsAtZeroAndRepaintsOnlyForADifferentText)
{
    VQN::GRReadout readout;
    EXPECT_EQ (readout.getText(), "0.0 dB");

    readout.setSize (112, 24);
    readout.setVisible (true);
    // Sized and visible so repaint requests are passed on; the counter receives them without a
    // window.
    auto& counter = qvtest::RepaintCounter::attachTo (readout);

    const struct
    {
        const char* text;
        int repaints;
    } steps[] = {
        { "0.0 dB", 0 },  // the text it starts with
        { "-3.2 dB", 1 }, // a new reading
        { "-3.2 dB", 0 }, // a steady reading costs nothing
        { "-3.2 DB", 1 }, // letter case counts
        { "", 1 },        // even an empty text is a change
        { "", 0 },
    };

    for (const auto& s : steps)
    {
        // Each step counts the repaints caused by one setText, whole and partial together.
        const auto before = counter.wholeRepaints + counter.partialRepaints;
        readout.setText (s.text);
        // Only a text different from the one shown may cost a repaint; the same text twice in a
        // row, even an empty one, costs none.
        EXPECT_EQ (counter.wholeRepaints + counter.partialRepaints - before, s.repaints) << '"' << s.text << '"';
        EXPECT_EQ (readout.getText(), s.text);
    }
    // Every counted repaint must cover the whole component.
    EXPECT_EQ (counter.partialRepaints, 0) << "the whole read-out repaints";
}

TEST (GRReadout, BoxAndOutline)
{
    // The widths go down to 1, below twice the corner radius, so the shapes must still come out as
    // expected there.
    for (const int width : { 112, 30, 1 })
    {
        SCOPED_TRACE ("width " + juce::String (width));

        VQN::GRReadout readout;
        readout.setSize (width, 24);
        const qvtest::Recording r (readout);

        juce::Path box, outline;
        // The expected box fills the whole bounds with corner radius 3.
        box.addRoundedRectangle (0.0f, 0.0f, (float) width, 24.0f, 3.0f);
        // The outline runs half a pixel inside the bounds and is stroked at 0.7; jmax keeps its
        // width at 0 rather than negative when the width is 1.
        outline.addRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), 23.0f, 3.0f);
        juce::Path outlineStroke;
        // The stroke is turned into a filled path, which is the form in which the recorder
        // receives it.
        juce::PathStrokeType (0.7f).createStrokedPath (outlineStroke, outline);

        // The box must be the first recorded fill and the outline the second.
        ASSERT_GE (r.fills.size(), 2u);
        EXPECT_TRUE (qvtest::fillsNear (r.fills[0].fill, juce::FillType (VQN::Palette::backgroundDark)));
        EXPECT_TRUE (qvtest::pathsNear (r.fills[0].path, box));
        EXPECT_TRUE (qvtest::fillsNear (r.fills[1].fill, juce::FillType (VQN::Palette::border)));
        EXPECT_TRUE (qvtest::pathsNear (r.fills[1].path, outlineStroke));
    }

    VQN::GRReadout readout;
    readout.setSize (112, 24);
    const auto image = readout.createComponentSnapshot (readout.getLocalBounds());
    // Two points on the middle row must be exactly the box colour, with nothing drawn over them.
    EXPECT_EQ (qvtest::pixel (image, 4, 12), VQN::Palette::backgroundDark);
    EXPECT_EQ (qvtest::pixel (image, 38, 12), VQN::Palette::backgroundDark);
}

// The caption sits at the left of the inner area, 8 pixels in; the value ends
// at its right, 8 pixels in; either is drawn only where its area has a width.
TEST (GRReadout, CaptionAndValueAreas)
{
    if (!qvtest::recordsGlyphs)
        GTEST_SKIP() << "glyph positions are not recorded with this JUCE";

    const auto captionFont = VQN::makeDefaultFont (11.0f, true);
    const auto valueFont = VQN::makeDefaultFont (16.0f, true);

    const struct
    {
        int width;
        const char* text;
        bool captionDrawn;
        // The inner area is 8 in from each side and 2 from top and bottom, 20 high. At width 112
        // it spans 8 to 104: the caption takes its first 24 (8 to 32) and the value 32 to 104, so
        // the value ends at 104.
        float valueRight; // 0 when the value area has no width
    } cases[] = {
        { 112, "0.0 dB", true, 104.0f },   // caption (8, 2, 24, 20), value (32, 2, 72, 20)
        { 112, "-24.5 dB", true, 104.0f }, //
        { 140, "-6.1 dB", true, 132.0f },  // value (32, 2, 100, 20)
        { 40, "0.0 dB", true, 0.0f },      // caption takes the whole inner width of 24
        { 39, "0.0 dB", true, 0.0f },      // inner width 23, all of it the caption's
        { 16, "0.0 dB", false, 0.0f },     // no inner width at all
        { 10, "0.0 dB", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("width " + juce::String (c.width) + ", " + c.text);

        VQN::GRReadout readout;
        readout.setSize (c.width, 24);
        readout.setText (c.text);
        const qvtest::Recording r (readout);

        const auto caption = qvtest::glyphsInColour (r.glyphs, VQN::Palette::textSecondary);
        const auto value = qvtest::glyphsInColour (r.glyphs, VQN::Palette::textPrimary);
        // The caption and value colours must account for every glyph drawn.
        EXPECT_EQ (caption.size() + value.size(), r.glyphs.size()) << "no glyph in another colour";

        if (c.captionDrawn)
        {
            ASSERT_EQ (caption.size(), 2u);
            // Only the first caption glyph's number is checked; the second is covered by the count
            // of 2.
            EXPECT_EQ (caption[0].glyph, qvtest::glyphsOf (captionFont, "GR")[0]);
            EXPECT_NEAR (caption[0].position.x, 8.0f, 1.0e-3f);
            EXPECT_NEAR (caption[0].position.y, centredBaseline (captionFont, 2.0f, 20.0f), 1.0e-3f);
            EXPECT_FLOAT_EQ (caption[0].font.getHeight(), 11.0f);
            EXPECT_TRUE (caption[0].font.isBold());
        }
        else
        {
            EXPECT_TRUE (caption.empty());
        }

        if (c.valueRight > 0.0f)
        {
            // Spaces are removed from the expected text, so the value must draw exactly one glyph
            // per non-space character.
            const auto expectedGlyphs = qvtest::glyphsOf (valueFont, juce::String (c.text).removeCharacters (" "));
            ASSERT_EQ ((int) value.size(), expectedGlyphs.size());
            // The value is right-aligned: its first glyph starts at the right edge minus the width
            // of the full text, space included. At width 140 the value ends at 132.
            EXPECT_NEAR (value[0].position.x, c.valueRight - VQN::stringWidth (valueFont, c.text), 1.0e-3f);
            EXPECT_NEAR (value[0].position.y, centredBaseline (valueFont, 2.0f, 20.0f), 1.0e-3f);
            EXPECT_FLOAT_EQ (value[0].font.getHeight(), 16.0f);
            EXPECT_TRUE (value[0].font.isBold());
        }
        else
        {
            EXPECT_TRUE (value.empty());
        }
    }
}

TEST (HeaderAndReadout, Pictures)
{
    VQN::HeaderBrand header;
    header.setSize (728, 24);
    // Pictures at scale 2 for a person to compare: the header, then the read-out at its starting
    // zero and while showing a reading.
    qvtest::writePicture (onBackground (header, VQN::Palette::background, 2.0f), "header_brand");

    VQN::GRReadout readout;
    readout.setSize (112, 24);
    qvtest::writePicture (onBackground (readout, VQN::Palette::background, 2.0f), "gr_readout_zero");
    readout.setText ("-18.4 dB");
    qvtest::writePicture (onBackground (readout, VQN::Palette::background, 2.0f), "gr_readout_reducing");
}
} // namespace
