#pragma once

#include <juce_graphics/juce_graphics.h>

// The desktop the tests run on, seen from outside any window: what is on the
// screen and a real mouse (the X server on Linux, the Windows desktop on
// Windows). Plug-in windows belong to the module's own code, so this is how
// the test host looks at them and clicks in them, as a user would.
namespace qvhost::desktop
{
// False when there is no desktop to look at (say, why in what's returned).
bool available (juce::String& whyNot);

// The screen's pixels in the rectangle (screen coordinates).
juce::Image capture (juce::Rectangle<int> area);

void moveMouse (juce::Point<int> screenPosition);
void click (juce::Point<int> screenPosition);
} // namespace qvhost::desktop
