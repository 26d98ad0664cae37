/*
 * Draws the live spectrum display and lets the user drag the active frequency range on it. A 33 ms
 * timer copies the input and output analysers' magnitudes and the gain computer's per-bin
 * reductions into smoothed arrays that rise at once and fall gradually, then repaints. paint
 * reduces each array to the 256 log-spaced display points, smooths them and draws them as curves
 * over a grid, then shades the frequencies outside the range and draws its two markers. The mouse
 * handlers hit-test those markers, keep the hover and drag state, and write the range parameters,
 * whose raw values the next paint reads back.
 */
#include "spectrum/spectrum_display.h"

#include "core/parameters.h"
#include "editor/font_compat.h"
#include "editor/palette.h"

#include <algorithm>
#include <cmath>

const juce::Colour spectrumBackgroundColour = VQN::Palette::backgroundDark;
const juce::Colour spectrumGridColour = VQN::Palette::border;
const juce::Colour spectrumLabelColour = VQN::Palette::textDim;
const juce::Colour inputCurveColour = VQN::Palette::inputSpectrum;
const juce::Colour outputCurveColour = VQN::Palette::outputSpectrum;
const juce::Colour grCurveColour = VQN::Palette::gainReduction;
const juce::Colour grFillColour = VQN::Palette::gainReduction.withAlpha (static_cast<juce::uint8> (0x38));
const juce::Colour rangeMarkerColour = VQN::Palette::borderLight;
const juce::Colour rangeMarkerActiveColour = VQN::Palette::textPrimary;

namespace
{
// About 30 ticks a second; each tick also moves the smoothed curves one decay step down.
constexpr int timerIntervalMs = 33;

// -80 dB on the display's magnitude scale, where 2048 is 0 dB.
constexpr float magnitudeFloor = 0.2048f;
constexpr float zeroDbMagnitude = 2048.0f;
// The plot runs linearly in dB from -100 dB at its bottom to 0 dB at its top.
constexpr float lowestLevelDb = -100.0f;

// A reduction this deep hangs 33 % of the plot's height below its top edge.
constexpr float deepestReductionDb = 36.0f;
constexpr float reductionHeightProportion = 0.33f;

constexpr float grabDistance = 8.0f;

constexpr float gridFrequencies[] = { 30.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f, 20000.0f };
constexpr float gridLevelsDb[] = { -20.0f, -40.0f, -60.0f, -80.0f };

constexpr int labelWidth = 32;
constexpr int labelHeight = 12;
constexpr float labelFontHeight = 10.0f;

constexpr float spectrumLineWidth = 1.5f;
constexpr float reductionLineWidth = 1.2f;
constexpr juce::uint8 inputFillAlpha = 0x2e;
// An ARGB colour: black at 0x66 of 255, about 40 % opacity, dimming the frequencies outside the
// active range.
const juce::Colour outsideRangeShade { 0x66000000 };

// At tension 1, addSmoothCurve draws a uniform Catmull-Rom spline through the points.
constexpr float curveTension = 1.0f;

using DisplayValues = std::array<float, LogFrequencyScale::numPoints>;

// Magnitudes below -80 dB count as silence. So do NaN and infinity: once in
// the smoothed copy they would never decay out of it.
float displayableMagnitude (float magnitude) noexcept
{
    return magnitude >= magnitudeFloor && std::isfinite (magnitude) ? magnitude : 0.0f;
}

float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// Instant rise, gradual fall.
void follow (float& smoothed, float value, float decay) noexcept
{
    // With decay d, a value that drops to zero reads d, then d squared, and so on of its old
    // height on successive ticks. A decay of 0.8 would give 0.8, 0.64 and 0.51.
    if (value > smoothed)
        smoothed = value;
    else
        smoothed = decay * smoothed + (1.0f - decay) * value;
}

juce::MouseCursor::StandardCursorType cursorFor (SpectrumDisplay::RangeZone zone) noexcept
{
    switch (zone)
    {
        case SpectrumDisplay::RangeZone::low:
        case SpectrumDisplay::RangeZone::high:
            return juce::MouseCursor::LeftRightResizeCursor;
        case SpectrumDisplay::RangeZone::band:
            return juce::MouseCursor::DraggingHandCursor;
        case SpectrumDisplay::RangeZone::none:
            break;
    }

    return juce::MouseCursor::NormalCursor;
}

juce::String gridLabel (float frequency)
{
    // Truncates, so 1500 would read 1k; every grid frequency comes out exact, for example 3000 as
    // 3k.
    return frequency >= 1000.0f ? juce::String (static_cast<int> (frequency / 1000.0f)) + "k"
                                : juce::String (static_cast<int> (frequency));
}

juce::PathStrokeType curveStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

double currentSampleRate (const VelmoraQuorVaneProcessor& processor) noexcept
{
    // A zero or NaN rate makes both drawSpectrum and the reduction curve in paint draw nothing.
    return processor.sidechainAnalyser.sampleRate.load (std::memory_order_relaxed);
}

// The display points of a linear-bin curve, reduced to the log scale and
// smoothed, with y from the given vertical mapping.
template <size_t NumBins, typename ValueToY>
std::vector<juce::Point<float>> curvePoints (const SpectrumDisplay& display, const std::array<float, NumBins>& bins,
                                             float binWidth, ValueToY valueToY)
{
    DisplayValues values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = bandValue (bins.data(), static_cast<int> (NumBins) - 1, binWidth, static_cast<int> (i));

    // Two passes act as one nine-tap binomial filter, (1 8 28 56 70 56 28 8 1) / 256 away from the
    // ends. They run on the linear values, before valueToY, and soften the steps between display
    // points that share bins.
    smoothFivePoint (values);
    smoothFivePoint (values);

    std::vector<juce::Point<float>> points;
    points.reserve (values.size());

    for (size_t i = 0; i < values.size(); ++i)
        points.emplace_back (display.frequencyToX (displayFrequencies[i]), valueToY (values[i]));

    return points;
}

// No change gesture: each drag step reaches the host as a change of its own.
void setFrequencyParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float hertz)
{
    // Limits the value to the display axis, so no frequency off it reaches the parameter's
    // normalisation.
    hertz = std::clamp (hertz, LogFrequencyScale::lowestFrequency, LogFrequencyScale::highestFrequency);

    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (parameter->getNormalisableRange().convertTo0to1 (hertz));
}

// The curve closed along a horizontal edge, for filling under or above it.
juce::Path closedToEdge (const std::vector<juce::Point<float>>& points, float edgeY)
{
    // Needs at least one point; curvePoints always yields 256. The fill follows the same curve as
    // the stroked line, so its edge meets the line exactly.
    juce::Path path;
    addSmoothCurve (path, points, curveTension);
    path.lineTo (points.back().x, edgeY);
    path.lineTo (points.front().x, edgeY);
    path.closeSubPath();
    return path;
}
} // namespace

// Weights 1 4 6 4 1 over 16, reusing the end value past either end. A lone spike of 16 among zeros
// becomes 1 4 6 4 1, and a constant stays constant. Results go into a copy, so every output is
// made from unsmoothed neighbours.
void smoothFivePoint (std::array<float, LogFrequencyScale::numPoints>& values) noexcept
{
    static constexpr int last = LogFrequencyScale::numPoints - 1;
    const auto at = [&values] (int i) { return values[static_cast<size_t> (std::clamp (i, 0, last))]; };

    DisplayValues smoothed {};

    for (int i = 0; i <= last; ++i)
        smoothed[static_cast<size_t> (i)]
            = (at (i - 2) + 4.0f * at (i - 1) + 6.0f * at (i) + 4.0f * at (i + 1) + at (i + 2)) * 0.0625f;

    values = smoothed;
}

// Turns each segment p1 to p2 into a cubic Bézier whose control points follow the neighbours'
// chords, scaled by tension / 6. Past either end, the end point stands in for its missing
// neighbour, so the curve passes through every point. Fewer than two points draw nothing.
void addSmoothCurve (juce::Path& path, const std::vector<juce::Point<float>>& points, float tension)
{
    const size_t n = points.size();

    if (n < 2)
        return;

    path.startNewSubPath (points[0]);
    const float c = tension / 6.0f;

    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto p0 = points[i == 0 ? 0 : i - 1];
        const auto p1 = points[i];
        const auto p2 = points[i + 1];
        const auto p3 = points[i + 2 == n ? i + 1 : i + 2];

        path.cubicTo (p1 + (p2 - p0) * c, p2 - (p3 - p1) * c, p2);
    }
}

SpectrumDisplay::SpectrumDisplay (VelmoraQuorVaneProcessor& p) : processor (p)
{
    startTimer (timerIntervalMs);
}

SpectrumDisplay::~SpectrumDisplay()
{
    stopTimer();
}

// Leaves 4 pixels at the top and left, 8 at the right and 14 below, where the labels start one
// pixel under the plot. std::max keeps a tiny component from getting a negative size.
void SpectrumDisplay::resized()
{
    // The strip below the plot holds the frequency labels.
    plotArea = { 4, 4, std::max (0, getWidth() - 12), std::max (0, getHeight() - 18) };
}

void SpectrumDisplay::timerCallback()
{
    // Each bin has its own relaxed load, so one tick may combine bins from different analysis
    // frames.
    const auto& input = processor.inputAnalyser.magnitudes;
    const auto& output = processor.outputAnalyser.magnitudes;

    for (size_t i = 0; i < inSpectrum.size(); ++i)
    {
        follow (inSpectrum[i], displayableMagnitude (input[i].load (std::memory_order_relaxed)), spectrumDecay);
        follow (outSpectrum[i], displayableMagnitude (output[i].load (std::memory_order_relaxed)), spectrumDecay);
    }

    // A NaN or infinite reduction counts as none, so it cannot stick in grCurve.
    const auto& reduction = processor.gainComputer.grDbForUi;

    for (size_t i = 0; i < grCurve.size(); ++i)
        follow (grCurve[i], finiteOrZero (reduction[i].load (std::memory_order_relaxed)), grDecay);

    repaint();
}

float SpectrumDisplay::frequencyToX (float frequency) const noexcept
{
    const auto left = static_cast<float> (plotArea.getX());

    // Zero and negative frequencies have no logarithm, so they are pinned to the left edge.
    if (frequency <= 0.0f)
        return left;

    // On a plot 600 pixels wide starting at x = 4, 1 kHz lies at proportion (3 - 1.301) / 3, about
    // 0.566, so x is about 343.8.
    const float t = std::clamp (LogFrequencyScale::proportionOf (frequency), 0.0f, 1.0f);
    return left + static_cast<float> (plotArea.getWidth()) * t;
}

float SpectrumDisplay::xToFrequency (float x) const noexcept
{
    if (plotArea.getWidth() <= 0)
        return LogFrequencyScale::lowestFrequency;

    const float t = (x - static_cast<float> (plotArea.getX())) / static_cast<float> (plotArea.getWidth());

    // The ends exactly, where the power would round a hair past them.
    if (t <= 0.0f)
        return LogFrequencyScale::lowestFrequency;

    if (t >= 1.0f)
        return LogFrequencyScale::highestFrequency;

    return std::clamp (LogFrequencyScale::frequencyAt (t), LogFrequencyScale::lowestFrequency,
                       LogFrequencyScale::highestFrequency);
}

float SpectrumDisplay::getRangeLow() const
{
    // The raw value is the plain frequency in hertz. Without the parameter, the axis end is used.
    if (const auto* value = processor.apvts.getRawParameterValue (ParamIDs::activeRangeLow))
        return value->load();

    return LogFrequencyScale::lowestFrequency;
}

float SpectrumDisplay::getRangeHigh() const
{
    if (const auto* value = processor.apvts.getRawParameterValue (ParamIDs::activeRangeHigh))
        return value->load();

    return LogFrequencyScale::highestFrequency;
}

void SpectrumDisplay::setRangeLow (float hertz)
{
    setFrequencyParameter (processor.apvts, ParamIDs::activeRangeLow, hertz);
}

void SpectrumDisplay::setRangeHigh (float hertz)
{
    setFrequencyParameter (processor.apvts, ParamIDs::activeRangeHigh, hertz);
}

SpectrumDisplay::RangeZone SpectrumDisplay::hitTestRange (juce::Point<int> position) const
{
    if (!plotArea.contains (position))
        return RangeZone::none;

    const float lowX = frequencyToX (getRangeLow());
    const float highX = frequencyToX (getRangeHigh());
    const auto mx = static_cast<float> (position.x);

    // The low marker is tested first, so it wins where the grab areas overlap.
    if (std::abs (mx - lowX) <= grabDistance)
        return RangeZone::low;

    if (std::abs (mx - highX) <= grabDistance)
        return RangeZone::high;

    // The band zone needs the pointer more than 8 pixels inside both markers, so markers 16 pixels
    // or less apart leave no band to grab.
    if (mx > lowX + grabDistance && mx < highX - grabDistance)
        return RangeZone::band;

    return RangeZone::none;
}

void SpectrumDisplay::updateHover (juce::Point<int> position)
{
    // The hover stays with the dragged zone until the release.
    if (dragZone != RangeZone::none)
        return;

    const auto zone = hitTestRange (position);

    if (zone == hoverZone)
        return;

    hoverZone = zone;
    setMouseCursor (cursorFor (zone));
    repaint();
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent& event)
{
    updateHover (event.getPosition());
}

void SpectrumDisplay::mouseExit (const juce::MouseEvent&)
{
    // The pointer may leave during a drag; the hover and cursor then stay until mouseUp.
    if (dragZone != RangeZone::none)
        return;

    hoverZone = RangeZone::none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SpectrumDisplay::mouseDown (const juce::MouseEvent& event)
{
    const auto zone = hitTestRange (event.getPosition());

    // A press outside every zone starts no drag, so the mouseDrag calls that follow do nothing.
    if (zone == RangeZone::none)
        return;

    dragZone = zone;
    // Only a band drag uses these. It scales from where it began rather than step by step, so
    // rounding does not build up.
    dragStartX = static_cast<float> (event.x);
    dragStartLow = getRangeLow();
    dragStartHigh = getRangeHigh();
    setMouseCursor (cursorFor (zone));
    repaint();
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& event)
{
    if (dragZone == RangeZone::none)
        return;

    const float f = xToFrequency (static_cast<float> (event.x));

    // The markers stay an octave apart, measured against the other marker's
    // current value. The moved markers show at the next timer tick.
    switch (dragZone)
    {
        case RangeZone::low:
            // With the high marker at 1000 Hz, dragging the low one to 800 Hz sets it to 500 Hz.
            setRangeLow (std::min (getRangeHigh() * 0.5f, f));
            break;

        case RangeZone::high:
            setRangeHigh (std::max (getRangeLow() * 2.0f, f));
            break;

        case RangeZone::band:
        {
            // Both ends move by the same factor, so the band keeps its width on
            // the log axis and stops at either end with its ratio unchanged.
            const float ratio = f / xToFrequency (dragStartX);
            const float spread = dragStartHigh / dragStartLow;

            float newLow = dragStartLow * ratio;
            float newHigh;

            if (newLow < LogFrequencyScale::lowestFrequency)
            {
                newLow = LogFrequencyScale::lowestFrequency;
                newHigh = LogFrequencyScale::lowestFrequency * spread;
            }
            else
            {
                newHigh = dragStartHigh * ratio;
            }

            // The same 100 to 400 Hz band scaled by 100 would reach 40 kHz, so it stops at 5 to 20
            // kHz.
            if (newHigh > LogFrequencyScale::highestFrequency)
            {
                newHigh = LogFrequencyScale::highestFrequency;
                newLow = LogFrequencyScale::highestFrequency / spread;
            }

            setRangeLow (newLow);
            setRangeHigh (newHigh);
            break;
        }

        case RangeZone::none:
            break;
    }
}

void SpectrumDisplay::mouseUp (const juce::MouseEvent& event)
{
    dragZone = RangeZone::none;
    // The hover is worked out again from where the button was released, which may be another zone
    // or outside the plot.
    updateHover (event.getPosition());
    repaint();
}

bool SpectrumDisplay::isMarkerActive (RangeZone marker) const noexcept
{
    // A band drag highlights neither marker, and any drag hides the other marker's hover
    // highlight.
    return dragZone == marker || (dragZone == RangeZone::none && hoverZone == marker);
}

void SpectrumDisplay::drawSpectrum (juce::Graphics& g, const std::array<float, numSpectrumBins>& magnitudes,
                                    juce::Colour colour, bool filled)
{
    const double rate = currentSampleRate (processor);

    // Written as a negation so that a NaN rate also skips drawing.
    if (!(rate > 0.0))
        return;

    const auto plot = plotArea.toFloat();
    const float bottom = plot.getBottom();
    const float height = plot.getHeight();

    const auto levelToY = [bottom, height] (float magnitude)
    {
        // The magnitude is taken relative to 2048 in dB and floored at -100. For example, 20.48 is
        // -40 dB, giving t = 0.6, drawn 60 % of the height above the bottom.
        const float level = magnitude > 0.0f
            ? std::max (20.0f * std::log10 (magnitude / zeroDbMagnitude), lowestLevelDb)
            : lowestLevelDb;
        const float t = std::clamp ((level - lowestLevelDb) / -lowestLevelDb, 0.0f, 1.0f);
        return bottom - height * t;
    };

    // The bins are rate / 4096 apart, for example 11.72 Hz at 48 kHz.
    const auto points = curvePoints (*this, magnitudes, static_cast<float> (rate) / 4096.0f, levelToY);

    juce::Path line;
    addSmoothCurve (line, points, curveTension);

    if (filled)
    {
        g.setColour (colour.withAlpha (inputFillAlpha));
        g.fillPath (closedToEdge (points, bottom));
    }

    g.setColour (colour);
    g.strokePath (line, curveStroke (spectrumLineWidth));
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto plot = plotArea.toFloat();
    const float left = plot.getX();
    const float top = plot.getY();
    const float right = plot.getRight();
    const float bottom = plot.getBottom();
    const float height = plot.getHeight();

    // Drawn back to front: background, frame, grid and labels, then the filled input and the
    // output spectra, the reduction, the shading outside the range and the markers on top.
    g.fillAll (spectrumBackgroundColour);

    g.setColour (VQN::Palette::border);
    g.drawRect (plot, 1.0f);

    g.setColour (spectrumGridColour);

    for (const float f : gridFrequencies)
        g.drawVerticalLine (static_cast<int> (frequencyToX (f)), top, bottom);

    // (level + 100) / 100 repeats levelToY's -100 to 0 dB scale, so -20 dB sits 80 % of the height
    // up.
    for (const float level : gridLevelsDb)
        g.drawHorizontalLine (static_cast<int> (bottom - height * (level + 100.0f) / 100.0f), left, right);

    g.setColour (spectrumLabelColour);
    g.setFont (VQN::makeDefaultFont (labelFontHeight, false));

    for (const float f : gridFrequencies)
    {
        const int lineX = static_cast<int> (frequencyToX (f));
        g.drawText (gridLabel (f), lineX - labelWidth / 2, plotArea.getBottom() + 1, labelWidth, labelHeight,
                    juce::Justification::centred, true);
    }

    drawSpectrum (g, inSpectrum, inputCurveColour, true);
    drawSpectrum (g, outSpectrum, outputCurveColour, false);

    if (const double rate = currentSampleRate (processor); rate > 0.0)
    {
        const auto reductionToY = [top, height] (float reductionDb)
        {
            // An 18 dB reduction gives t = 0.5 and hangs 16.5 % of the height below the top. A
            // negative value stays at the top.
            const float t = std::clamp (reductionDb / deepestReductionDb, 0.0f, 1.0f);
            return top + height * reductionHeightProportion * t;
        };

        // The reduction bins are rate / 1024 apart, four times the spectra's spacing.
        const auto points = curvePoints (*this, grCurve, static_cast<float> (rate) / 1024.0f, reductionToY);

        juce::Path line;
        addSmoothCurve (line, points, curveTension);

        g.setColour (grFillColour);
        g.fillPath (closedToEdge (points, top));
        g.setColour (grCurveColour);
        g.strokePath (line, curveStroke (reductionLineWidth));
    }

    const float lowX = frequencyToX (getRangeLow());
    const float highX = frequencyToX (getRangeHigh());

    g.setColour (outsideRangeShade);

    // Shades only where a marker lies inside the plot, so no empty rectangle is filled.
    if (lowX > left)
        g.fillRect (juce::Rectangle<float> (left, top, lowX - left, height));

    if (highX < right)
        g.fillRect (juce::Rectangle<float> (highX, top, right - highX, height));

    const auto drawMarker = [&] (float x, RangeZone marker)
    {
        g.setColour (isMarkerActive (marker) ? rangeMarkerActiveColour : rangeMarkerColour);
        g.fillRect (juce::Rectangle<float> (x - 1.0f, top, 2.0f, height));
    };

    drawMarker (lowX, RangeZone::low);
    drawMarker (highX, RangeZone::high);
}
