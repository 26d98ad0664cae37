/*
 * Drives a real X11 desktop for the host tests. One display connection is opened on first use and
 * shared by every function here. That connection serves four jobs: checking for the XTest
 * extension, capturing a rectangle of the root window as a JUCE RGB image, and sending synthetic
 * mouse moves and left clicks. capture returns a blank black image when there is no display or no
 * image. moveMouse and click pass the display to XTest without a null check, so they rely on
 * available having returned true.
 */
#include "desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qvhost::desktop
{
namespace
{
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) { }
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

// The function-local static opens the display on the first call and closes it through ~Connection
// at program exit.
Connection& connection()
{
    static Connection c;
    return c;
}
} // namespace

bool available (juce::String& whyNot)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    auto* d = connection().display;

    if (d != nullptr && XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
        return true;

    whyNot = "needs an X display with the XTest extension";
    return false;
}

juce::Image capture (juce::Rectangle<int> area)
{
    auto* d = connection().display;
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

    if (d == nullptr)
        return image;

    // XSync waits until the server has processed every queued request, so fake input sent earlier
    // is handled before the pixels are read.
    XSync (d, False);
    auto* x = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), (unsigned) area.getWidth(),
                         (unsigned) area.getHeight(), AllPlanes, ZPixmap);

    if (x == nullptr)
        return image;

    for (int py = 0; py < area.getHeight(); ++py)
    {
        for (int px = 0; px < area.getWidth(); ++px)
        {
            const auto p = XGetPixel (x, px, py);
            // Channels are masked and shifted by fixed amounts of 16 and 8, which fits a 24-bit
            // layout with red in bits 16 to 23; pixel 0x15171b gives red 0x15, green 0x17 and blue
            // 0x1b.
            image.setPixelAt (px, py,
                              juce::Colour ((juce::uint8) ((p & x->red_mask) >> 16),
                                            (juce::uint8) ((p & x->green_mask) >> 8),
                                            (juce::uint8) (p & x->blue_mask)));
        }
    }

    XDestroyImage (x);
    return image;
}

void moveMouse (juce::Point<int> position)
{
    auto* d = connection().display;
    // Screen -1 means the current screen, and the flush sends the event without waiting for a
    // later request.
    XTestFakeMotionEvent (d, -1, position.x, position.y, CurrentTime);
    XFlush (d);
}

void click (juce::Point<int> position)
{
    auto* d = connection().display;
    moveMouse (position);
    // Button 1 pressed and then released gives one left click at the position just moved to.
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XFlush (d);
}
} // namespace qvhost::desktop
