/*
 * Draws the preset bar as one rounded strip with three zones and turns mouse releases into the
 * owner's callbacks. zoneAt maps a point to the previous zone (left end), the next zone (right
 * end), the menu zone (everything between) or none. mouseMove and mouseExit keep hoveredZone
 * current and repaint only on a change. paint tints the hovered zone and draws its glyph in the
 * accent colour. mouseUp calls onPrev, onMenu or onNext for the zone under the release point, when
 * that callback is set.
 */
#include "editor/preset_navigator.h"

#include "editor/font_compat.h"
#include "editor/palette.h"

#include <cmath>

namespace VQN
{
namespace
{
constexpr float endZoneWidth = 32.0f;
constexpr float markWidth = 16.0f;
constexpr float cornerSize = 4.0f;
constexpr float lineThickness = 0.7f;

enum ChevronKind
{
    pointingLeft = 0,
    pointingRight = 1,
    pointingDown = 2
};
} // namespace

PresetNavigator::PresetNavigator()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PresetNavigator::~PresetNavigator() = default;

void PresetNavigator::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

int PresetNavigator::zoneAt (juce::Point<float> position) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // On a strip narrower than 32 px, c shrinks to the width. On a 100-px strip, previous is x
    // below 32, next is x from 68 on, and menu lies between.
    const auto c = juce::jmin (w, endZoneWidth);

    // Written so that a coordinate that is not a number lands outside.
    if (!(position.x >= 0.0f && position.y >= 0.0f && position.x < w && position.y < h))
        return none;

    // The previous zone is tested first: where the end zones overlap, it wins.
    if (position.x < c)
        return previousZone;

    if (position.x >= w - c)
        return nextZone;

    return menuZone;
}

void PresetNavigator::mouseMove (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.position);

    if (zone != hoveredZone)
    {
        hoveredZone = zone;
        repaint();
    }
}

void PresetNavigator::mouseExit (const juce::MouseEvent&)
{
    if (hoveredZone != none)
    {
        hoveredZone = none;
        repaint();
    }
}

void PresetNavigator::mouseUp (const juce::MouseEvent& e)
{
    // Only where the button is released counts, so a press can still be taken
    // elsewhere by moving off before letting go.
    switch (zoneAt (e.position))
    {
        case previousZone:
            if (onPrev)
                onPrev();
            break;
        case menuZone:
            if (onMenu)
                onMenu();
            break;
        case nextZone:
            if (onNext)
                onNext();
            break;
        default:
            break;
    }
}

void PresetNavigator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto c = juce::jmin (w, endZoneWidth);
    // m is the width of the middle area between the end buttons, and d is the width of the
    // drop-down mark at its right end. On a 200-px strip m is 136 and d is 16, so the name gets
    // 120 px starting at x = 32.
    const auto m = juce::jmax (0.0f, w - 2.0f * endZoneWidth);
    const auto d = juce::jmin (m, markWidth);

    const juce::Rectangle<float> previousArea (0.0f, 0.0f, c, h);
    const juce::Rectangle<float> nextArea (w - c, 0.0f, c, h);
    const juce::Rectangle<float> middleArea (endZoneWidth, 0.0f, m, h);
    const juce::Rectangle<float> markArea (endZoneWidth + m - d, 0.0f, d, h);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);

    g.setColour (Palette::border);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), cornerSize,
                            lineThickness);

    // Only the end zones round their outer corners, so the tint follows the strip's rounded ends;
    // the middle zone is filled as a plain rectangle.
    if (hoveredZone == previousZone)
        fillHoverZone (g, previousArea, cornerSize, true, false);
    else if (hoveredZone == menuZone)
        fillHoverZone (g, middleArea, cornerSize, false, false);
    else if (hoveredZone == nextZone)
        fillHoverZone (g, nextArea, cornerSize, false, true);

    g.setColour (Palette::border);
    // The dividers sit at the end zones' inner edges and stop 6 px short of the top and bottom.
    g.drawLine (c, 6.0f, c, h - 6.0f, lineThickness);
    g.drawLine (w - c, 6.0f, w - c, h - 6.0f, lineThickness);

    const auto glyphColour
        = [this] (int zone) { return hoveredZone == zone ? Palette::accent : Palette::textSecondary; };

    drawChevron (g, previousArea, pointingLeft, glyphColour (previousZone));
    drawChevron (g, nextArea, pointingRight, glyphColour (nextZone));

    g.setColour (Palette::textPrimary);
    g.setFont (makeDefaultFont (14.0f, false));
    // Keeps the name to one line and may squeeze it horizontally down to 90% before truncating it.
    g.drawFittedText (text, juce::Rectangle<int> (32, 0, juce::roundToInt (m - d), juce::roundToInt (h)),
                      juce::Justification::centred, 1, 0.9f);

    drawChevron (g, markArea, pointingDown, glyphColour (menuZone));
}

// Strokes a small open V centred in the area. The left and right chevrons are 5.4 px wide and 9 px
// tall; the down mark is 9 px wide and 4.5 px tall. Any kind other than left or right draws the
// down mark.
void PresetNavigator::drawChevron (juce::Graphics& g, juce::Rectangle<float> area, int kind, juce::Colour colour)
{
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();

    juce::Path path;

    switch (kind)
    {
        case pointingLeft:
            path.startNewSubPath (cx + 2.7f, cy - 4.5f);
            path.lineTo (cx - 2.7f, cy);
            path.lineTo (cx + 2.7f, cy + 4.5f);
            break;
        case pointingRight:
            path.startNewSubPath (cx - 2.7f, cy - 4.5f);
            path.lineTo (cx + 2.7f, cy);
            path.lineTo (cx - 2.7f, cy + 4.5f);
            break;
        default:
            path.startNewSubPath (cx - 4.5f, cy - 2.25f);
            path.lineTo (cx, cy + 2.25f);
            path.lineTo (cx + 4.5f, cy - 2.25f);
            break;
    }

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void PresetNavigator::fillHoverZone (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool curveLeft,
                                     bool curveRight)
{
    // The hover tint is the accent made translucent, inset by one pixel so the strip's border
    // stays visible around it.
    g.setColour (Palette::accent.withAlpha ((juce::uint8) 0x1a));

    const juce::Rectangle<float> shrunk (area.getX() + 1.0f, area.getY() + 1.0f,
                                         juce::jmax (0.0f, area.getWidth() - 2.0f),
                                         juce::jmax (0.0f, area.getHeight() - 2.0f));

    if (!curveLeft && !curveRight)
    {
        g.fillRect (shrunk);
        return;
    }

    juce::Path outline;
    // The flags round the top-left, top-right, bottom-left and bottom-right corners in that order,
    // so one side's corners are rounded and the other side stays square.
    outline.addRoundedRectangle (shrunk.getX(), shrunk.getY(), shrunk.getWidth(), shrunk.getHeight(), corner, corner,
                                 curveLeft, curveRight, curveLeft, curveRight);
    g.fillPath (outline);
}
} // namespace VQN
