/*
 * Checks the editor's colours and knob drawing: the palette constants, which look-and-feel colour
 * ids are set and which stay as LookAndFeel_V4 has them, the bold font, and the rotary knob. The
 * knob is checked in two ways. First, drawRotarySlider is recorded and compared fill by fill with
 * a reference drawing built from written-out geometry. Second, a real slider's snapshot is sampled
 * at a few pixels, enabled and disabled. A picture of knobs at four positions, enabled over
 * disabled, is written for a person to look at.
 */
#include "editor/look_and_feel.h"
#include "editor/palette.h"
#include "graphics_recorder.h"

#include <gtest/gtest.h>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

TEST (Palette, HoldsTheTwelveColours)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } cases[] = {
        { "borderLight", VQN::Palette::borderLight, 0xff3a3f48 },
        { "background", VQN::Palette::background, 0xff15171b },
        { "border", VQN::Palette::border, 0xff2a2e35 },
        { "textDim", VQN::Palette::textDim, 0xff5a6068 },
        { "backgroundDark", VQN::Palette::backgroundDark, 0xff0e1014 },
        { "accent", VQN::Palette::accent, 0xff4ac0e8 },
        { "inputSpectrum", VQN::Palette::inputSpectrum, 0xffe8a04a },
        { "gainReduction", VQN::Palette::gainReduction, 0xffc8453d },
        { "panel", VQN::Palette::panel, 0xff1d2026 },
        { "textPrimary", VQN::Palette::textPrimary, 0xffe0e3e8 },
        { "textSecondary", VQN::Palette::textSecondary, 0xff9aa0a8 },
        { "outputSpectrum", VQN::Palette::outputSpectrum, 0xff4ac0e8 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

TEST (LookAndFeel, SetsTheTwentyColoursAndLeavesTheRestToV4)
{
    VQN::LookAndFeel lf;

    // These ids must be set on the look and feel itself and hold the listed ARGB words.
    const struct
    {
        int id;
        const char* name;
        juce::uint32 argb;
    } set[] = {
        { juce::Slider::textBoxTextColourId, "Slider text box text", 0xffe0e3e8 },
        { juce::Slider::textBoxBackgroundColourId, "Slider text box background", 0x00000000 },
        { juce::Slider::textBoxOutlineColourId, "Slider text box outline", 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, "Slider text box highlight", 0x4c4ac0e8 },
        { juce::TextEditor::backgroundColourId, "TextEditor background", 0x00000000 },
        { juce::TextEditor::outlineColourId, "TextEditor outline", 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, "TextEditor focused outline", 0x00000000 },
        { juce::TextEditor::highlightColourId, "TextEditor highlight", 0x4c4ac0e8 },
        { juce::TextEditor::highlightedTextColourId, "TextEditor highlighted text", 0xffe0e3e8 },
        { juce::TextEditor::textColourId, "TextEditor text", 0xffe0e3e8 },
        { juce::CaretComponent::caretColourId, "caret", 0xff4ac0e8 },
        { juce::Label::textColourId, "Label text", 0xff9aa0a8 },
        { juce::Label::backgroundColourId, "Label background", 0x00000000 },
        { juce::Label::outlineColourId, "Label outline", 0x00000000 },
        { juce::Label::backgroundWhenEditingColourId, "Label background when editing", 0x00000000 },
        { juce::Label::outlineWhenEditingColourId, "Label outline when editing", 0x00000000 },
        { juce::Label::textWhenEditingColourId, "Label text when editing", 0xffe0e3e8 },
        { juce::ToggleButton::textColourId, "ToggleButton text", 0xff9aa0a8 },
        { juce::ToggleButton::tickColourId, "ToggleButton tick", 0xff4ac0e8 },
        { juce::ToggleButton::tickDisabledColourId, "ToggleButton disabled tick", 0xff5a6068 },
    };

    for (const auto& c : set)
    {
        // isColourSpecified tells a colour set here from one inherited, so both checks are needed.
        EXPECT_TRUE (lf.isColourSpecified (c.id)) << c.name;
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << c.name;
    }

    // A fresh LookAndFeel_V4 supplies the expected values for the ids that must be left alone.
    juce::LookAndFeel_V4 v4;
    const struct
    {
        int id;
        const char* name;
    } untouched[] = {
        { juce::ResizableWindow::backgroundColourId, "window background" },
        { juce::Slider::thumbColourId, "Slider thumb" },
        { juce::Slider::rotarySliderFillColourId, "Slider rotary fill" },
        { juce::TextButton::buttonColourId, "TextButton" },
        { juce::PopupMenu::backgroundColourId, "PopupMenu background" },
        { juce::ComboBox::backgroundColourId, "ComboBox background" },
        { juce::AlertWindow::backgroundColourId, "AlertWindow background" },
    };

    for (const auto& c : untouched)
        EXPECT_EQ (lf.findColour (c.id), v4.findColour (c.id)) << c.name;
}

TEST (LookAndFeel, BoldFontIsTheDefaultTypefaceAtElevenInBold)
{
    const auto font = VQN::makeBoldFont();

    EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
    EXPECT_TRUE (font.isBold());
    EXPECT_FALSE (font.isItalic());
    EXPECT_FALSE (font.isUnderlined());
    // The style must be "Bold", and the typeface name must be empty or the default sans-serif
    // name.
    EXPECT_EQ (font.getTypefaceStyle(), "Bold");
    const auto name = font.getTypefaceName();
    EXPECT_TRUE (name.isEmpty() || name == juce::Font::getDefaultSansSerifFontName()) << name;
}

//==============================================================================
struct KnobColours
{
    // The eight ARGB words of a knob in the order its parts are drawn; the body gradient uses
    // centre, middle and edge.
    juce::uint32 centre, middle, edge, outline, ring, track, value, pointer;
};

const KnobColours enabledColours { 0xff4a5058, 0xff2a2e36, 0xff15171b, 0xff0a0c10,
                                   0x8c3a4048, 0xff2a2e35, 0xff4ac0e8, 0xffe0e3e8 };
const KnobColours disabledColours { 0xb23a4048, 0xb21f2228, 0xb20e1014, 0xff0a0c10,
                                    0x403a4048, 0x802a2e35, 0xff5a6068, 0xff5a6068 };

// What a knob must look like, with every number written out.
struct KnobCase
{
    const char* what;
    int x, y, width, height;
    float position, startAngle, endAngle;
    // cx and cy give the centre; rBody is the body radius and rArc the radius of track and value
    // arc. The three thicknesses are stroke widths, and pointerFrom and pointerTo are the
    // pointer's distances from the centre.
    float cx, cy, rBody, rArc, trackThickness, valueThickness, pointerThickness, pointerFrom, pointerTo;
};

// The numbers follow s, the smaller side minus 6: rBody 0.35 s, rArc 0.46 s, track 0.045 s (at
// least 2.5), value 0.075 s (at least 4) and pointer 0.055 s (at least 2.5). The pointer runs from
// 0.42 to 0.92 of rBody. The 86 square gives s 80, rBody 28 and rArc 36.8, and at s 54 the track's
// 2.43 is raised to 2.5.
const KnobCase knobCases[] = {
    { "86 square", 0, 0, 86, 86, 0.5f, 1.2f * pi, 2.8f * pi, 43, 43, 28, 36.8f, 3.6f, 6.0f, 4.4f, 11.76f, 25.76f },
    { "lowest value", 0, 0, 86, 86, 0.0f, 1.2f * pi, 2.8f * pi, 43, 43, 28, 36.8f, 3.6f, 6.0f, 4.4f, 11.76f, 25.76f },
    { "highest value", 0, 0, 86, 86, 1.0f, 1.2f * pi, 2.8f * pi, 43, 43, 28, 36.8f, 3.6f, 6.0f, 4.4f, 11.76f, 25.76f },
    { "other rotary parameters", 0, 0, 86, 86, 0.25f, -0.75f * pi, 0.75f * pi, 43, 43, 28, 36.8f, 3.6f, 6.0f, 4.4f,
      11.76f, 25.76f },
    { "wide area at an offset", 10, 5, 120, 66, 0.3f, 1.2f * pi, 2.8f * pi, 70, 38, 21, 27.6f, 2.7f, 4.5f, 3.3f, 8.82f,
      19.32f },
    { "s 56, no minimum", 0, 0, 62, 62, 0.8f, 1.2f * pi, 2.8f * pi, 31, 31, 19.6f, 25.76f, 2.52f, 4.2f, 3.08f, 8.232f,
      18.032f },
    { "s 54, track at its minimum", 0, 0, 60, 60, 0.6f, 1.2f * pi, 2.8f * pi, 30, 30, 18.9f, 24.84f, 2.5f, 4.05f, 2.97f,
      7.938f, 17.388f },
    { "s 50, value arc at its minimum too", 0, 0, 56, 56, 0.4f, 1.2f * pi, 2.8f * pi, 28, 28, 17.5f, 23.0f, 2.5f, 4.0f,
      2.75f, 7.35f, 16.1f },
    { "s 40, all at their minimum", 3, 7, 46, 50, 0.9f, 1.2f * pi, 2.8f * pi, 26, 32, 14.0f, 18.4f, 2.5f, 4.0f, 2.5f,
      5.88f, 12.88f },
};

// The knob drawn step by step from the numbers above, to compare the look and
// feel's drawing with.
void drawExpectedKnob (juce::Graphics& g, const KnobCase& k, const KnobColours& c)
{
    // The angle is a linear blend of start and end; at position 0.5 between 1.2π and 2.8π it is
    // 2π, straight up.
    const auto angle = k.startAngle + k.position * (k.endAngle - k.startAngle);
    const juce::Rectangle<float> body (k.cx - k.rBody, k.cy - k.rBody, 2 * k.rBody, 2 * k.rBody);

    // The radial gradient starts above and left of the centre, by 0.3 and 0.25 of the body radius,
    // and reaches 1.05 of it below the centre.
    juce::ColourGradient gradient (juce::Colour (c.centre), k.cx - k.rBody * 0.25f, k.cy - k.rBody * 0.3f,
                                   juce::Colour (c.edge), k.cx, k.cy + k.rBody * 1.05f, true);
    gradient.addColour (0.55, juce::Colour (c.middle));
    g.setGradientFill (gradient);
    g.fillEllipse (body);

    g.setColour (juce::Colour (c.outline));
    // Every outline, stroke and line here reaches the recorder as a filled path, giving six fills
    // in this order.
    g.drawEllipse (body, 1.5f);

    // The inner ring sits at 0.8 of the body radius.
    const auto ring = k.rBody * 0.8f;
    g.setColour (juce::Colour (c.ring));
    g.drawEllipse (k.cx - ring, k.cy - ring, 2 * ring, 2 * ring, 0.7f);

    const juce::PathStrokeType track (k.trackThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path trackArc;
    // The track covers the whole sweep; the value arc then covers the same circle from the start
    // to the current angle, drawn over it.
    trackArc.addCentredArc (k.cx, k.cy, k.rArc, k.rArc, 0, k.startAngle, k.endAngle, true);
    g.setColour (juce::Colour (c.track));
    g.strokePath (trackArc, track);

    const juce::PathStrokeType value (k.valueThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path valueArc;
    valueArc.addCentredArc (k.cx, k.cy, k.rArc, k.rArc, 0, k.startAngle, angle, true);
    g.setColour (juce::Colour (c.value));
    g.strokePath (valueArc, value);

    g.setColour (juce::Colour (c.pointer));
    // Using sin for x and minus cos for y measures the angle clockwise from twelve o'clock.
    g.drawLine (k.cx + std::sin (angle) * k.pointerFrom, k.cy - std::cos (angle) * k.pointerFrom,
                k.cx + std::sin (angle) * k.pointerTo, k.cy - std::cos (angle) * k.pointerTo, k.pointerThickness);
}

std::vector<qvtest::RecordedFill> record (const std::function<void (juce::Graphics&)>& draw)
{
    // The 200 by 200 image only gives the renderer a target; what is returned is the fills in
    // drawing coordinates.
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    qvtest::RecordingContext context (image);
    juce::Graphics g (context);
    draw (g);
    return context.fills;
}

TEST (LookAndFeel, KnobGeometryAndColours)
{
    const char* parts[] = { "body", "outline", "inner ring", "track", "value arc", "pointer" };

    for (const auto& k : knobCases)
    {
        for (const bool enabled : { true, false })
        {
            SCOPED_TRACE (juce::String (k.what) + (enabled ? ", enabled" : ", disabled"));

            VQN::LookAndFeel lf;
            juce::Slider slider;
            // The slider is passed only for its enabled state, which must pick the colour set.
            slider.setEnabled (enabled);

            const auto actual = record (
                [&] (juce::Graphics& g) {
                    lf.drawRotarySlider (g, k.x, k.y, k.width, k.height, k.position, k.startAngle, k.endAngle, slider);
                });
            const auto expected = record ([&] (juce::Graphics& g)
                                          { drawExpectedKnob (g, k, enabled ? enabledColours : disabledColours); });

            // Both drawings must give exactly six fills, so they can be paired by index with the
            // part names.
            ASSERT_EQ (actual.size(), std::size (parts));
            ASSERT_EQ (expected.size(), std::size (parts));
            for (size_t i = 0; i < actual.size(); ++i)
            {
                EXPECT_TRUE (qvtest::fillsNear (actual[i].fill, expected[i].fill)) << parts[i];
                EXPECT_TRUE (qvtest::pathsNear (actual[i].path, expected[i].path)) << parts[i];
            }
        }
    }
}

TEST (LookAndFeel, KnobBodyGradientAtTheEditorsSize)
{
    VQN::LookAndFeel lf;
    juce::Slider slider;

    const auto fills = record ([&] (juce::Graphics& g)
                               { lf.drawRotarySlider (g, 0, 0, 86, 86, 0.5f, 1.2f * pi, 2.8f * pi, slider); });

    ASSERT_FALSE (fills.empty());
    ASSERT_TRUE (fills[0].fill.isGradient());
    const auto& gradient = *fills[0].fill.gradient;

    EXPECT_TRUE (gradient.isRadial);
    // For the 86 square, rBody is 28, so point1 is (43 - 7, 43 - 8.4) = (36, 34.6) and point2 is
    // (43, 43 + 29.4) = (43, 72.4). The body spans 43 ± 28, from 15 to 71.
    EXPECT_NEAR (gradient.point1.x, 36.0f, 1.0e-4f);
    EXPECT_NEAR (gradient.point1.y, 34.6f, 1.0e-4f);
    EXPECT_NEAR (gradient.point2.x, 43.0f, 1.0e-4f);
    EXPECT_NEAR (gradient.point2.y, 72.4f, 1.0e-4f);
    // Three colours: the two ends and the middle stop at 0.55.
    ASSERT_EQ (gradient.getNumColours(), 3);
    EXPECT_NEAR (gradient.getColourPosition (1), 0.55, 1.0e-9);
    EXPECT_EQ (fills[0].path.getBounds(), juce::Rectangle<float> (15, 15, 56, 56));
}

// An 86-pixel knob at half way points straight up; the value arc runs from
// the lower left over the left side, the track on over the right side.
struct KnobPixel
{
    const char* what;
    int x, y;
    juce::uint32 enabled, disabled;
};

// The points follow the 86-square geometry. The pointer runs from y 31.24 up to 17.24, so y 24
// lies on it. The arc radius of 36.8 puts nine o'clock near x 6 and three o'clock near x 79. The
// sweep from 1.2π to 2.8π leaves 0.2π on each side of the bottom undrawn.
const KnobPixel knobPixels[] = {
    { "pointer", 43, 24, 0xffe0e3e8, 0xff5a6068 },
    { "value arc at nine o'clock", 6, 43, 0xff4ac0e8, 0xff5a6068 },
    { "track at three o'clock", 79, 43, 0xff2a2e35, 0x802a2e35 },
    { "body at the highlight", 36, 34, 0xff4a5058, 0xb23a4048 },
    { "gap at the bottom", 43, 79, 0x00000000, 0x00000000 },
};

TEST (LookAndFeel, KnobPixelsEnabledAndDisabledThroughItsParent)
{
    VQN::LookAndFeel lf;
    juce::Component parent;
    // Without a text box the knob gets the whole 86 by 86 bounds, matching the sample points.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    parent.addAndMakeVisible (slider);
    parent.setBounds (0, 0, 86, 86);
    slider.setBounds (parent.getLocalBounds());

    const auto enabled = parent.createComponentSnapshot (parent.getLocalBounds());
    // Disabling only the parent must reach the slider, since a component counts as enabled only
    // while its parents are.
    parent.setEnabled (false);
    ASSERT_FALSE (slider.isEnabled());
    const auto disabled = parent.createComponentSnapshot (parent.getLocalBounds());

    for (const auto& p : knobPixels)
    {
        // A tolerance of 3 per channel allows for anti-aliasing at the sampled points.
        EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (enabled, p.x, p.y), juce::Colour (p.enabled), 3))
            << p.what << ", enabled";
        EXPECT_TRUE (qvtest::coloursNear (qvtest::pixel (disabled, p.x, p.y), juce::Colour (p.disabled), 3))
            << p.what << ", disabled";
    }

    // Detaches the look and feel before the test's locals are destroyed.
    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, PicturesOfKnobs)
{
    VQN::LookAndFeel lf;
    juce::Component strip;
    strip.setBounds (0, 0, 86 * 4, 86 * 2);

    juce::OwnedArray<juce::Slider> sliders;
    // Columns show the lowest value, a quarter, half way and the highest; row 0 is enabled and row
    // 1 disabled.
    const double positions[] = { 0.0, 0.25, 0.5, 1.0 };

    for (int row = 0; row < 2; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            auto* slider
                = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
            slider->setLookAndFeel (&lf);
            slider->setRange (0.0, 1.0);
            slider->setValue (positions[column], juce::dontSendNotification);
            slider->setEnabled (row == 0);
            slider->setBounds (column * 86, row * 86, 86, 86);
            strip.addAndMakeVisible (slider);
        }
    }

    // Twice the strip's size, to hold the snapshot taken at scale 2.
    juce::Image picture (juce::Image::ARGB, strip.getWidth() * 2, strip.getHeight() * 2, true);
    {
        juce::Graphics g (picture);
        g.fillAll (VQN::Palette::background);
        g.drawImageAt (strip.createComponentSnapshot (strip.getLocalBounds(), true, 2.0f), 0, 0);
    }
    qvtest::writePicture (picture, "knobs_enabled_top_disabled_bottom");

    // Each slider drops its reference to the look and feel before the test ends.
    for (auto* s : sliders)
        s->setLookAndFeel (nullptr);
}
} // namespace
