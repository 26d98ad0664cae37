#pragma once

#include <juce_graphics/juce_graphics.h>

// The X server the tests run on, seen from outside any window: what is on the
// screen and a real mouse. Plug-in windows belong to the module's own code,
// so this is how the test host looks at them and clicks in them, as a user
// would.
namespace qvhost::x11
{
bool available();

// The screen's pixels in the rectangle (screen coordinates).
juce::Image capture (juce::Rectangle<int> area);

void moveMouse (juce::Point<int> screenPosition);
void click (juce::Point<int> screenPosition);
} // namespace qvhost::x11
