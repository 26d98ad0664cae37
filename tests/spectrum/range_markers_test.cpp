/*
 * Drives a SpectrumDisplay built on a real processor through its mouse handlers and range setters.
 * It checks how the low and high range markers, and the band between them, are hit, hovered,
 * pressed and dragged, and how the results are written to the processor's two range parameters.
 * The fixture lays the display out at 600 x 200 and wraps each mouse call so a test passes only an
 * x, and sometimes a y. ParameterWatch counts the change and gesture notifications a parameter
 * sends, and the test helper's RepaintCounter counts repaints. Most tests call setRange first,
 * because every marker pixel they press or drag from is derived from the current range.
 */
#include "spectrum/spectrum_display.h"

#include "core/parameters.h"
#include "editor/graphics_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Zone = SpectrumDisplay::RangeZone;

// Counts what one parameter tells its listeners.
struct ParameterWatch : juce::AudioProcessorParameter::Listener
{
    // Adds itself as a listener on construction and removes itself on destruction, so a watch
    // counts only notifications sent while it exists. Tests declare it as a local, and locals are
    // destroyed before the fixture's processor that owns the parameter.
    explicit ParameterWatch (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWatch() override { parameter.removeListener (this); }

    // Counts every value notification whatever the index or new value, so one setter call that
    // changes the value shows as exactly one.
    void parameterValueChanged (int, float) override { ++changes; }
    // Counts both the start and the end of a gesture, so a single begin/end pair would add two;
    // the tests only ever expect zero.
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0;
    int gestures = 0;
};

// A display on a real processor, laid out at 600 x 200: the plot is
// (4, 4, 588, 182), so the mouse stays on row 100 unless a test says otherwise.
struct RangeMarkersTest : ::testing::Test
{
    RangeMarkersTest()
    {
        // Gives the display the size that fixes the plot rectangle described above. Before any
        // size is given the plot is empty and the frequency scale is flat, so every marker
        // position and hit test below depends on this call.
        display.setBounds (0, 0, 600, 200);
        display.setVisible (true);
    }

    // Builds a mouse event at a position relative to the display through the test helper; the
    // default y of 100 lies inside the plot rows 4 to 185.
    juce::MouseEvent at (int x, int y = 100) { return qvtest::mouseEventAt (display, { float (x), float (y) }); }

    void move (int x, int y = 100) { display.mouseMove (at (x, y)); }
    void press (int x, int y = 100) { display.mouseDown (at (x, y)); }
    void dragTo (int x, int y = 100) { display.mouseDrag (at (x, y)); }
    void release (int x, int y = 100) { display.mouseUp (at (x, y)); }

    // Sets low before high, then asserts that both read back unchanged, so callers must pass
    // values between 20 and 20000 Hz that the parameters hold exactly. The setters enforce no
    // order between the two values, which lets tests use pairs such as 20 and 30 Hz. A failed
    // ASSERT here returns only from this helper, not from the calling test.
    void setRange (float low, float high)
    {
        display.setRangeLow (low);
        display.setRangeHigh (high);
        ASSERT_EQ (display.getRangeLow(), low);
        ASSERT_EQ (display.getRangeHigh(), high);
    }

    // Marker positions come from the current parameter values, so they must be read after
    // setRange. The Pixel variants round to the nearest whole column and serve as press and move
    // positions.
    float lowX() const { return display.frequencyToX (display.getRangeLow()); }
    float highX() const { return display.frequencyToX (display.getRangeHigh()); }
    int lowPixel() const { return juce::roundToInt (lowX()); }
    int highPixel() const { return juce::roundToInt (highX()); }

    juce::MouseCursor cursor() { return display.getMouseCursor(); }

    // Looks the parameter up by ID in the processor's value tree and dereferences the result
    // without a check.
    juce::AudioProcessorParameter& lowParameter() { return *processor.apvts.getParameter (ParamIDs::activeRangeLow); }
    juce::AudioProcessorParameter& highParameter() { return *processor.apvts.getParameter (ParamIDs::activeRangeHigh); }

    // Declared before the display, so the language builds it first and destroys it last; the
    // display is constructed from it.
    VelmoraQuorVaneProcessor processor;
    SpectrumDisplay display { processor };
};

//==============================================================================
TEST_F (RangeMarkersTest, RangeIsReadAndSetThroughTheParameters)
{
    // A fresh processor starts with the full 20 Hz to 20 kHz range.
    EXPECT_EQ (display.getRangeLow(), 20.0f);
    EXPECT_EQ (display.getRangeHigh(), 20000.0f);

    // Each pair is a value passed to a setter and the value then read back. Values below 20 read
    // as 20, and values above 20000 read as 20000, for low and high alike.
    const struct
    {
        float set, read;
    } cases[] = { { 1234.0f, 1234.0f },   { 5.0f, 20.0f },  { -100.0f, 20.0f },
                  { 30000.0f, 20000.0f }, { 20.0f, 20.0f }, { 20000.0f, 20000.0f } };

    for (const auto& c : cases)
    {
        display.setRangeLow (c.set);
        EXPECT_EQ (display.getRangeLow(), c.read) << "low " << c.set;
        // The processor's raw parameter holds the same clamped number, so the clamp is applied
        // before the value reaches the parameter.
        EXPECT_EQ (processor.activeRangeLowParam->load(), c.read) << "low " << c.set;

        display.setRangeHigh (c.set);
        EXPECT_EQ (display.getRangeHigh(), c.read) << "high " << c.set;
        EXPECT_EQ (processor.activeRangeHighParam->load(), c.read) << "high " << c.set;
    }
}

// Setting a value in code notifies listeners once per parameter but opens no gesture; only the
// value-change count moves.
TEST_F (RangeMarkersTest, SettingNotifiesWithoutAGesture)
{
    ParameterWatch low (lowParameter()), high (highParameter());

    display.setRangeLow (300.0f);
    display.setRangeHigh (3000.0f);

    EXPECT_EQ (low.changes, 1);
    EXPECT_EQ (high.changes, 1);
    EXPECT_EQ (low.gestures + high.gestures, 0);
}

//==============================================================================
TEST_F (RangeMarkersTest, HitTestFindsMarkersWithinEightPixelsAndTheBandBetween)
{
    // With the markers at 200 and 2000 Hz, they sit near x 200 and 396, far enough apart for a
    // band between them.
    setRange (200.0f, 2000.0f);
    const float l = lowX(), h = highX();

    // ceil(l - 8) is the leftmost whole column at most 8 px from the marker, and floor(l + 8) is
    // the rightmost; with l near 200, these are columns 192 and 208. Each pair of cases therefore
    // straddles the inclusive 8 px reach. Vertically, a marker is hit only on plot rows 4 to 185:
    // row 3 is above the plot and row 186 is the first row of the label strip.
    const struct
    {
        const char* what;
        int x, y;
        Zone zone;
    } cases[] = {
        { "8 left of low", int (std::ceil (l - 8)), 100, Zone::low },
        { "beyond 8 left of low", int (std::ceil (l - 8)) - 1, 100, Zone::none },
        { "8 right of low", int (std::floor (l + 8)), 100, Zone::low },
        { "beyond 8 right of low", int (std::floor (l + 8)) + 1, 100, Zone::band },
        { "middle", int ((l + h) / 2), 100, Zone::band },
        { "beyond 8 left of high", int (std::ceil (h - 8)) - 1, 100, Zone::band },
        { "8 left of high", int (std::ceil (h - 8)), 100, Zone::high },
        { "8 right of high", int (std::floor (h + 8)), 100, Zone::high },
        { "beyond 8 right of high", int (std::floor (h + 8)) + 1, 100, Zone::none },
        { "low marker, plot's top row", int (l), 4, Zone::low },
        { "low marker, above the plot", int (l), 3, Zone::none },
        { "low marker, plot's bottom row", int (l), 185, Zone::low },
        { "low marker, in the label strip", int (l), 186, Zone::none },
        { "band, outside the component", int ((l + h) / 2), -40, Zone::none },
    };

    for (const auto& c : cases)
        EXPECT_EQ (display.hitTestRange ({ c.x, c.y }), c.zone) << c.what << " at x " << c.x;
}

// At full range the low marker sits on the plot's left edge at x 4, and the high one sits on x
// 592, the exclusive right edge. The plot clips each 8 px reach to one side: low covers 4 to 12
// and high covers 584 to 591. So x 3 and x 592 hit nothing, even though both are within reach of a
// marker.
TEST_F (RangeMarkersTest, MarkersOnThePlotEdgesAreHitOnlyInsideIt)
{
    setRange (20.0f, 20000.0f);

    const struct
    {
        int x;
        Zone zone;
    } cases[] = { { 3, Zone::none },   { 4, Zone::low },    { 12, Zone::low },   { 13, Zone::band },
                  { 583, Zone::band }, { 584, Zone::high }, { 591, Zone::high }, { 592, Zone::none } };

    for (const auto& c : cases)
        EXPECT_EQ (display.hitTestRange ({ c.x, 100 }), c.zone) << "x " << c.x;
}

// When the markers are 16 px or less apart, every column between them is within 8 px of one of
// them, so no band is found. Where a column is within reach of both, the low marker is reported,
// which the expected value mirrors by testing low first.
TEST_F (RangeMarkersTest, MarkersSixteenPixelsApartLeaveNoBandAndTheLowOneWins)
{
    for (const float apart : { 6.0f, 12.0f, 16.0f })
    {
        // High is the frequency that lies apart pixels right of 1000 Hz, floored to whole hertz so
        // setRange's exact read-back holds. Flooring can only shrink the gap, which the ASSERT
        // confirms stays at most 16 px.
        setRange (1000.0f, std::floor (display.xToFrequency (display.frequencyToX (1000.0f) + apart)));
        ASSERT_LE (highX() - lowX(), 16.0f);

        // Scans 12 px beyond each marker, past the 8 px reach, so the columns that hit nothing on
        // both sides are checked too.
        for (int x = int (lowX()) - 12; x <= int (highX()) + 12; ++x)
        {
            const auto zone = display.hitTestRange ({ x, 100 });
            const float mx = float (x);

            const auto expected = std::abs (mx - lowX()) <= 8.0f ? Zone::low
                : std::abs (mx - highX()) <= 8.0f                ? Zone::high
                                                                 : Zone::none;
            EXPECT_EQ (zone, expected) << apart << " px apart, x " << x;
        }
    }
}

//==============================================================================
TEST_F (RangeMarkersTest, HoverFollowsTheMouseWithItsCursorAndRepaintsOnChange)
{
    // Hovering follows hitTestRange. The markers give the left-right resize cursor, the band gives
    // the dragging hand, and no zone gives the normal cursor. A whole repaint happens only when
    // the zone changes: a move along the same marker or within the band costs none, while moving
    // from the high marker into the label strip costs one.
    setRange (200.0f, 2000.0f);
    auto& repaints = qvtest::RepaintCounter::attachTo (display);
    const int middle = (lowPixel() + highPixel()) / 2;

    const struct
    {
        const char* what;
        int x, y;
        Zone zone;
        juce::MouseCursor::StandardCursorType cursor;
        bool repaints;
    } steps[] = {
        { "onto the low marker", lowPixel(), 100, Zone::low, juce::MouseCursor::LeftRightResizeCursor, true },
        { "along the low marker", lowPixel() + 3, 60, Zone::low, juce::MouseCursor::LeftRightResizeCursor, false },
        { "into the band", middle, 100, Zone::band, juce::MouseCursor::DraggingHandCursor, true },
        { "within the band", middle + 20, 100, Zone::band, juce::MouseCursor::DraggingHandCursor, false },
        { "onto the high marker", highPixel(), 100, Zone::high, juce::MouseCursor::LeftRightResizeCursor, true },
        { "below the plot", highPixel(), 190, Zone::none, juce::MouseCursor::NormalCursor, true },
        { "still off every zone", 2, 2, Zone::none, juce::MouseCursor::NormalCursor, false },
        { "back onto the high marker", highPixel() - 5, 100, Zone::high, juce::MouseCursor::LeftRightResizeCursor,
          true },
    };

    for (const auto& s : steps)
    {
        // Repaints are compared as differences because the counter keeps running across steps.
        const int before = repaints.wholeRepaints;
        move (s.x, s.y);

        EXPECT_EQ (display.hoverZone, s.zone) << s.what;
        EXPECT_TRUE (cursor() == s.cursor) << s.what;
        EXPECT_EQ (repaints.wholeRepaints - before, s.repaints ? 1 : 0) << s.what;
        // Moving never starts a drag.
        EXPECT_EQ (display.dragZone, Zone::none) << s.what;
    }
}

// Leaving clears the hover and resets the cursor. The second exit, with the hover already none,
// still repaints once, so an exit does not check for a change the way a move does.
TEST_F (RangeMarkersTest, LeavingTheDisplayClearsTheHoverAndAlwaysRepaints)
{
    setRange (200.0f, 2000.0f);
    auto& repaints = qvtest::RepaintCounter::attachTo (display);

    move (lowPixel());
    ASSERT_EQ (display.hoverZone, Zone::low);

    for (int exit = 0; exit < 2; ++exit)
    {
        const int before = repaints.wholeRepaints;
        display.mouseExit (at (-10, 100));

        EXPECT_EQ (display.hoverZone, Zone::none) << "exit " << exit;
        EXPECT_TRUE (cursor() == juce::MouseCursor::NormalCursor) << "exit " << exit;
        EXPECT_EQ (repaints.wholeRepaints - before, 1) << "exit " << exit;
    }
}

//==============================================================================
TEST_F (RangeMarkersTest, PressOnNoZoneDoesNothing)
{
    // Pressing where hitTestRange finds no zone sets no drag zone and repaints nothing, and the
    // drags that follow change neither parameter. The three presses are left of the plot, a few
    // pixels beyond the low marker's reach, and in the label strip below the band.
    setRange (200.0f, 2000.0f);
    ParameterWatch low (lowParameter()), high (highParameter());
    auto& repaints = qvtest::RepaintCounter::attachTo (display);

    const struct
    {
        const char* what;
        int x, y;
    } presses[] = { { "left of the plot", 2, 100 },
                    { "in the plot left of the low marker", int (std::ceil (lowX() - 8)) - 5, 100 },
                    { "in the label strip", (lowPixel() + highPixel()) / 2, 190 } };

    for (const auto& p : presses)
    {
        SCOPED_TRACE (p.what);
        const int before = repaints.wholeRepaints;

        press (p.x, p.y);
        EXPECT_EQ (display.dragZone, Zone::none);
        EXPECT_EQ (repaints.wholeRepaints, before);

        // 150 px each way is enough to cross both markers from any of the press positions, so a
        // drag handler left armed would move a value.
        dragTo (p.x + 150, p.y);
        dragTo (p.x - 150, p.y);
        EXPECT_EQ (low.changes + high.changes, 0);
        EXPECT_EQ (display.getRangeLow(), 200.0f);
        EXPECT_EQ (display.getRangeHigh(), 2000.0f);

        // The release still takes the hover afresh, here on the low marker.
        release (lowPixel());
        EXPECT_EQ (display.hoverZone, Zone::low);
        EXPECT_TRUE (cursor() == juce::MouseCursor::LeftRightResizeCursor);
        // The release repaints because it changed the hover from none to low.
        EXPECT_GT (repaints.wholeRepaints, before);

        // Moving to (2, 2), outside the plot, sets the hover back to none so the next case starts
        // idle.
        move (2, 2);
    }
}

// A press on a zone records that zone, the press x and both range values as they are at that
// moment, then sets the zone's cursor and repaints once. The press leaves hoverZone alone, and it
// stays none because the mouse never moved. The marker presses are 2 px inward from each marker,
// still within its 8 px reach.
TEST_F (RangeMarkersTest, PressOnAZoneStartsItsDrag)
{
    setRange (200.0f, 2000.0f);
    const int middle = (lowPixel() + highPixel()) / 2;

    const struct
    {
        const char* what;
        int x;
        Zone zone;
        juce::MouseCursor::StandardCursorType cursor;
    } cases[] = { { "low marker", lowPixel() + 2, Zone::low, juce::MouseCursor::LeftRightResizeCursor },
                  { "high marker", highPixel() - 2, Zone::high, juce::MouseCursor::LeftRightResizeCursor },
                  { "band", middle, Zone::band, juce::MouseCursor::DraggingHandCursor } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& repaints = qvtest::RepaintCounter::attachTo (display);
        const int before = repaints.wholeRepaints;

        // Pressed without a move first: the hover is left as it was.
        press (c.x);

        EXPECT_EQ (display.dragZone, c.zone);
        EXPECT_EQ (display.hoverZone, Zone::none);
        EXPECT_EQ (display.dragStartX, float (c.x));
        EXPECT_EQ (display.dragStartLow, 200.0f);
        EXPECT_EQ (display.dragStartHigh, 2000.0f);
        EXPECT_TRUE (cursor() == c.cursor);
        EXPECT_EQ (repaints.wholeRepaints - before, 1);

        // Releasing away from every zone ends the drag.
        release (2, 2);
        EXPECT_EQ (display.dragZone, Zone::none);
    }
}

//==============================================================================
TEST_F (RangeMarkersTest, LowMarkerStaysAtMostHalfTheCurrentHigh)
{
    // A dragged low marker follows the frequency under the mouse, but never rises above half the
    // current high and never falls below 20 Hz. With high at 1000 Hz, x 500 lies far above 500 Hz,
    // so low stops at 500; x -200 gives 20 Hz. With high at 30 or 40 Hz, the half-high limit is 15
    // or 20 Hz, and low stays at 20 in both cases, so the 20 Hz floor wins.
    const struct
    {
        const char* what;
        float low, high;
        int toX;        // where the mouse is dragged
        float expected; // 0: the frequency under the mouse
    } cases[] = {
        { "free move right", 100.0f, 1000.0f, 250, 0.0f },
        { "free move left", 300.0f, 1000.0f, 100, 0.0f },
        { "past the high marker", 100.0f, 1000.0f, 500, 500.0f },
        { "far left of the plot", 300.0f, 1000.0f, -200, 20.0f },
        { "high below 40 Hz", 20.0f, 30.0f, 400, 20.0f },
        { "high at 40 Hz", 20.0f, 40.0f, 400, 20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRange (c.low, c.high);

        press (lowPixel());
        ASSERT_EQ (display.dragZone, Zone::low);
        dragTo (c.toX);

        // The 0.5 Hz tolerance covers rounding to whole hertz.
        const float expected = c.expected > 0.0f ? c.expected : display.xToFrequency (float (c.toX));
        EXPECT_NEAR (display.getRangeLow(), expected, 0.5f);
        // Dragging the low marker never writes the high value.
        EXPECT_EQ (display.getRangeHigh(), c.high);

        release (c.toX);
    }
}

// A dragged high marker follows the mouse, but stays at least twice the current low and at most 20
// kHz. With low at 1000 Hz, a drag to x 100 stops at 2000 Hz. With low at 12 kHz, twice low would
// be 24 kHz, which is above the ceiling, so high stays at 20 kHz and the ceiling wins.
TEST_F (RangeMarkersTest, HighMarkerStaysAtLeastTwiceTheCurrentLow)
{
    const struct
    {
        const char* what;
        float low, high;
        int toX;
        float expected; // 0: the frequency under the mouse
    } cases[] = {
        { "free move left", 100.0f, 10000.0f, 300, 0.0f },
        { "free move right", 100.0f, 1000.0f, 500, 0.0f },
        { "past the low marker", 1000.0f, 10000.0f, 100, 2000.0f },
        { "far right of the plot", 100.0f, 1000.0f, 900, 20000.0f },
        { "low above 10 kHz", 12000.0f, 20000.0f, 100, 20000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRange (c.low, c.high);

        // Pressed just left of the marker, so a marker on the plot's right
        // edge is inside the plot.
        press (highPixel() - 2);
        ASSERT_EQ (display.dragZone, Zone::high);
        dragTo (c.toX);

        const float expected = c.expected > 0.0f ? c.expected : display.xToFrequency (float (c.toX));
        EXPECT_NEAR (display.getRangeHigh(), expected, 0.5f);
        // Dragging the high marker never writes the low value.
        EXPECT_EQ (display.getRangeLow(), c.low);

        release (c.toX);
    }
}

// The half and double limits use the other value as it is at each drag step, not the value saved
// at the press. After high moves to 600 Hz mid-drag, the low marker stops at 300 Hz; after low
// moves to 400 Hz, the high marker stops at 800 Hz.
TEST_F (RangeMarkersTest, MarkerLimitsFollowTheOtherValueAsItIsNow)
{
    setRange (100.0f, 1000.0f);
    press (lowPixel());

    // A knob or the host moves the high value during the drag.
    display.setRangeHigh (600.0f);
    dragTo (500);
    EXPECT_EQ (display.getRangeLow(), 300.0f);
    release (500);

    setRange (100.0f, 1000.0f);
    press (highPixel());
    display.setRangeLow (400.0f);
    dragTo (10);
    EXPECT_EQ (display.getRangeHigh(), 800.0f);
    release (10);
}

// A band drag multiplies both start values by the ratio of the frequency under the mouse now to
// the frequency at the press. This keeps the high/low ratio, and so the pixel width on the log
// scale. If one end would pass 20 Hz or 20 kHz, it stops there and the other end keeps the ratio.
// So 200/2000 dragged far left gives 20/200, and the 500/700 band (ratio 1.4) gives 20/28 on the
// left and 20000/1.4, about 14286, on the right. A full-range band cannot move either way.
TEST_F (RangeMarkersTest, BandDragMovesBothEndsByOneFactorAndStopsAtEitherEnd)
{
    const struct
    {
        const char* what;
        float low, high;
        int by;                          // pixels the mouse moves
        float expectedLow, expectedHigh; // 0: the start value times the mouse's frequency ratio
    } cases[] = {
        { "far left", 200.0f, 2000.0f, -700, 20.0f, 200.0f },
        { "far right", 200.0f, 2000.0f, 700, 2000.0f, 20000.0f },
        { "far left, narrow band", 500.0f, 700.0f, -700, 20.0f, 28.0f },
        { "far right, narrow band", 500.0f, 700.0f, 700, 20000.0f / 1.4f, 20000.0f },
        { "a little right", 200.0f, 2000.0f, 40, 0.0f, 0.0f },
        { "a little left", 200.0f, 2000.0f, -40, 0.0f, 0.0f },
        { "full range, right", 20.0f, 20000.0f, 100, 20.0f, 20000.0f },
        { "full range, left", 20.0f, 20000.0f, -100, 20.0f, 20000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRange (c.low, c.high);
        // The pixel distance between the markers before the drag, checked again after it.
        const float startWidth = highX() - lowX();

        // Pressing midway between the marker columns lands in the band in every case; even the
        // 500/700 band is about 28 px wide, so the midpoint is about 14 px from each marker.
        const int startX = (lowPixel() + highPixel()) / 2;
        press (startX);
        ASSERT_EQ (display.dragZone, Zone::band);
        dragTo (startX + c.by);

        const float ratio = display.xToFrequency (float (startX + c.by)) / display.xToFrequency (float (startX));
        const float expectedLow = c.expectedLow > 0.0f ? c.expectedLow : c.low * ratio;
        const float expectedHigh = c.expectedHigh > 0.0f ? c.expectedHigh : c.high * ratio;

        // The parameters hold whole hertz.
        EXPECT_NEAR (display.getRangeLow(), expectedLow, 0.5f);
        EXPECT_NEAR (display.getRangeHigh(), expectedHigh, 0.5f);
        // The ratio of the two ends must stay within 1 % of the starting ratio after both ends are
        // rounded to whole hertz.
        EXPECT_NEAR (display.getRangeHigh() / display.getRangeLow(), c.high / c.low, c.high / c.low * 0.01f);
        EXPECT_NEAR (highX() - lowX(), startWidth, 0.5f);

        // Back at the press position the band is where it started.
        dragTo (startX);
        // Back at the press x the mouse ratio is 1, and each step starts from the values saved at
        // the press. So the start values come back exactly, with no drift from earlier steps.
        EXPECT_EQ (display.getRangeLow(), c.low);
        EXPECT_EQ (display.getRangeHigh(), c.high);

        release (startX);
    }
}

// After the press, each of five 7 px drag steps moves the band and writes each parameter once,
// with no gesture begin or end and no repaint of any kind. The watches are attached after the
// press, so the press itself is not counted, and the release opens or closes no gesture either.
TEST_F (RangeMarkersTest, EveryDragStepIsOneChangeWithoutGestureOrRepaint)
{
    setRange (200.0f, 2000.0f);
    const int startX = (lowPixel() + highPixel()) / 2;
    press (startX);

    ParameterWatch low (lowParameter()), high (highParameter());
    auto& repaints = qvtest::RepaintCounter::attachTo (display);
    const int before = repaints.wholeRepaints + repaints.partialRepaints;

    for (int step = 1; step <= 5; ++step)
        dragTo (startX + 7 * step);

    EXPECT_EQ (low.changes, 5);
    EXPECT_EQ (high.changes, 5);
    EXPECT_EQ (low.gestures + high.gestures, 0);
    EXPECT_EQ (repaints.wholeRepaints + repaints.partialRepaints - before, 0);

    release (startX + 35);
    EXPECT_EQ (low.gestures + high.gestures, 0);
}

//==============================================================================
TEST_F (RangeMarkersTest, HoverAndCursorAreFrozenDuringADrag)
{
    // While a drag is active, moving and leaving the display change neither the hover nor the
    // cursor; both keep their state from the press, even after a move to (2, 2) outside every
    // zone. The hover is first set with a move so that it matches the pressed zone.
    setRange (200.0f, 2000.0f);
    const int middle = (lowPixel() + highPixel()) / 2;

    const struct
    {
        const char* what;
        int pressX;
        Zone zone;
        juce::MouseCursor::StandardCursorType cursor;
    } cases[] = { { "low", lowPixel(), Zone::low, juce::MouseCursor::LeftRightResizeCursor },
                  { "high", highPixel(), Zone::high, juce::MouseCursor::LeftRightResizeCursor },
                  { "band", middle, Zone::band, juce::MouseCursor::DraggingHandCursor } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRange (200.0f, 2000.0f);
        move (c.pressX);
        ASSERT_EQ (display.hoverZone, c.zone);
        press (c.pressX);

        for (const auto& [x, y] : { std::pair { middle, 100 }, { lowPixel(), 100 }, { highPixel(), 100 }, { 2, 2 } })
        {
            move (x, y);
            EXPECT_EQ (display.hoverZone, c.zone) << "moved to " << x << ", " << y;
            EXPECT_TRUE (cursor() == c.cursor) << "moved to " << x << ", " << y;
        }

        // Leaving mid-drag neither clears the hover, as it does when idle, nor ends the drag.
        display.mouseExit (at (-20, 100));
        EXPECT_EQ (display.hoverZone, c.zone);
        EXPECT_TRUE (cursor() == c.cursor);
        EXPECT_EQ (display.dragZone, c.zone);

        release (2, 2);
    }
}

// A release ends the drag and takes the hover and cursor from the zone at the release point,
// whatever zone the drag began in, with at least one repaint.
TEST_F (RangeMarkersTest, ReleaseTakesTheHoverAfresh)
{
    setRange (200.0f, 2000.0f);
    auto& repaints = qvtest::RepaintCounter::attachTo (display);

    const struct
    {
        const char* what;
        int x, y;
        Zone zone;
        juce::MouseCursor::StandardCursorType cursor;
    } releases[] = {
        { "outside the plot", -30, 250, Zone::none, juce::MouseCursor::NormalCursor },
        { "on the high marker", 0, 100, Zone::high, juce::MouseCursor::LeftRightResizeCursor },
        { "on the band", 0, 100, Zone::band, juce::MouseCursor::DraggingHandCursor },
    };

    for (const auto& r : releases)
    {
        SCOPED_TRACE (r.what);
        move (lowPixel());
        ASSERT_EQ (display.hoverZone, Zone::low);
        press (lowPixel());

        // For the high and band cases the release x comes from the current marker pixels; only the
        // outside case uses the table's position.
        const int x = r.zone == Zone::high ? highPixel() : r.zone == Zone::band ? (lowPixel() + highPixel()) / 2 : r.x;
        const int before = repaints.wholeRepaints;
        release (x, r.y);

        EXPECT_EQ (display.dragZone, Zone::none);
        EXPECT_EQ (display.hoverZone, r.zone);
        EXPECT_TRUE (cursor() == r.cursor);
        EXPECT_GT (repaints.wholeRepaints, before);
    }
}
} // namespace
