/*
 * Gives the editor's widgets their palette colours and draws its rotary knobs. The constructor
 * maps text boxes, text editors, labels and toggle buttons onto palette colours, with transparent
 * backgrounds and outlines so the panel behind shows through. drawRotarySlider paints a shaded
 * knob body, a full-range track arc, a value arc from the start angle to the current position, and
 * a pointer line. knobColours picks one colour set for enabled sliders and another, partly
 * transparent set for disabled ones.
 */
#include "editor/look_and_feel.h"

#include "editor/font_compat.h"
#include "editor/palette.h"

namespace VQN
{
namespace
{
struct KnobColours
{
    juce::Colour bodyCentre, bodyMiddle, bodyEdge, outline, innerRing, track, valueArc, pointer;
};

// Enabled knobs use the accent for the value arc and the primary text colour for the pointer;
// disabled knobs use the dim text colour for both, with lower alphas on the ring and the track.
KnobColours knobColours (bool enabled)
{
    const juce::Colour ring { 0xff3a4048 };
    const juce::Colour outline { 0xff0a0c10 };

    if (enabled)
        return {
            juce::Colour (0xff4a5058), juce::Colour (0xff2a2e36), juce::Colour (0xff15171b), outline,
            ring.withAlpha (0.55f),    Palette::border,           Palette::accent,           Palette::textPrimary
        };

    return { juce::Colour (0xb23a4048), juce::Colour (0xb21f2228),
             juce::Colour (0xb20e1014), outline,
             ring.withAlpha (0.25f),    Palette::border.withAlpha ((juce::uint8) 0x80),
             Palette::textDim,          Palette::textDim };
}
} // namespace

LookAndFeel::LookAndFeel()
{
    const auto transparent = juce::Colours::transparentBlack;
    const auto selection = Palette::accent.withAlpha ((juce::uint8) 0x4c);

    setColour (juce::Slider::textBoxTextColourId, Palette::textPrimary);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxHighlightColourId, selection);
    setColour (juce::TextEditor::backgroundColourId, transparent);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::TextEditor::highlightColourId, selection);
    setColour (juce::TextEditor::highlightedTextColourId, Palette::textPrimary);
    setColour (juce::TextEditor::textColourId, Palette::textPrimary);
    setColour (juce::CaretComponent::caretColourId, Palette::accent);
    setColour (juce::Label::textColourId, Palette::textSecondary);
    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::outlineColourId, transparent);
    setColour (juce::Label::backgroundWhenEditingColourId, transparent);
    setColour (juce::Label::outlineWhenEditingColourId, transparent);
    setColour (juce::Label::textWhenEditingColourId, Palette::textPrimary);
    setColour (juce::ToggleButton::textColourId, Palette::textSecondary);
    setColour (juce::ToggleButton::tickColourId, Palette::accent);
    setColour (juce::ToggleButton::tickDisabledColourId, Palette::textDim);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // s is the side of the square the knob fits in, less a 6-px margin. On a 70x80 slider s is 64,
    // so rBody is 22.4 and rArc is 29.44, which puts the arcs outside the body.
    const auto s = (float) juce::jmin (width, height) - 6.0f;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    const auto rBody = s * 0.5f * 0.7f;
    const auto rArc = s * 0.5f * 0.92f;
    // Thicknesses scale with the knob's size but have a floor, so small knobs keep visible
    // strokes.
    const auto trackThickness = juce::jmax (s * 0.045f, 2.5f);
    const auto valueThickness = juce::jmax (s * 0.075f, 4.0f);
    const auto pointerThickness = juce::jmax (s * 0.055f, 2.5f);
    // Linear between the start and end angles: a proportional position of 0.5 points exactly
    // midway.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    const auto knob = knobColours (slider.isEnabled());
    const juce::Rectangle<float> body (cx - rBody, cy - rBody, 2.0f * rBody, 2.0f * rBody);

    // The highlight sits above and left of the centre, as if lit from there.
    juce::ColourGradient gradient (knob.bodyCentre, cx - rBody * 0.25f, cy - rBody * 0.3f, knob.bodyEdge, cx,
                                   cy + rBody * 1.05f, true);
    gradient.addColour (0.55, knob.bodyMiddle);
    g.setGradientFill (gradient);
    g.fillEllipse (body);

    g.setColour (knob.outline);
    g.drawEllipse (body, 1.5f);

    g.setColour (knob.innerRing);
    const auto rRing = rBody * 0.8f;
    g.drawEllipse (cx - rRing, cy - rRing, 2.0f * rRing, 2.0f * rRing, 0.7f);

    const auto strokeArc = [&] (float toAngle, float thickness, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, rArc, rArc, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (colour);
        g.strokePath (arc,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    // The track is drawn first, so the thicker value arc covers it from the start angle to the
    // current angle.
    strokeArc (rotaryEndAngle, trackThickness, knob.track);
    strokeArc (angle, valueThickness, knob.valueArc);

    // Angle 0 points straight up: x grows with sin and y shrinks with cos because screen y runs
    // downward. The pointer runs from 42% to 92% of the body radius.
    const auto sinA = std::sin (angle);
    const auto cosA = std::cos (angle);
    g.setColour (knob.pointer);
    g.drawLine (cx + sinA * rBody * 0.42f, cy - cosA * rBody * 0.42f, cx + sinA * rBody * 0.92f,
                cy - cosA * rBody * 0.92f, pointerThickness);
}

juce::Font makeBoldFont()
{
    return makeDefaultFont (11.0f, true);
}
} // namespace VQN
