#include "desktop.h"

#include <windows.h>

namespace qvhost::desktop
{
namespace
{
// Sends one mouse event at the position, in the absolute 0..65535 coordinates
// of the primary screen that SendInput takes.
void sendMouse (juce::Point<int> position, DWORD flags)
{
    const auto width = GetSystemMetrics (SM_CXSCREEN), height = GetSystemMetrics (SM_CYSCREEN);

    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv (position.x, 65535, juce::jmax (1, width - 1));
    input.mi.dy = MulDiv (position.y, 65535, juce::jmax (1, height - 1));
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
    SendInput (1, &input, sizeof (input));
}
} // namespace

bool available (juce::String& whyNot)
{
    if (GetSystemMetrics (SM_CXSCREEN) > 0 && GetSystemMetrics (SM_CYSCREEN) > 0)
        return true;

    whyNot = "needs an interactive desktop to show windows on";
    return false;
}

juce::Image capture (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

    // JUCE 7 paints changed areas on the display's vertical blank, which it
    // waits for through DXGI; Wine 8's DXGI cannot wait for one (E_NOTIMPL),
    // so there a window repaints only when the system asks. Ask the windows of
    // this thread (the host's and the plug-in's), as uncovering them would:
    // each paints its current state at once. (On Linux the same tests see
    // repaints come by themselves.)
    EnumThreadWindows (
        GetCurrentThreadId(),
        [] (HWND window, LPARAM) -> BOOL
        {
            RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            return TRUE;
        },
        0);

    // Wine hands what windows painted to the X server when their thread next
    // looks at its message queue (nothing is taken off it here).
    for (int i = 0; i < 10; ++i)
    {
        MSG message;
        PeekMessageW (&message, nullptr, 0, 0, PM_NOREMOVE);
        Sleep (10);
    }

    GdiFlush();

    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (bitmap != nullptr && bits != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);

        if (BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(),
                    SRCCOPY | CAPTUREBLT))
        {
            const auto* pixels = static_cast<const juce::uint8*> (bits);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto* p = pixels + (y * area.getWidth() + x) * 4; // blue, green, red, unused
                    image.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
                }
            }
        }

        SelectObject (memory, previous);
    }

    if (bitmap != nullptr)
        DeleteObject (bitmap);

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return image;
}

void moveMouse (juce::Point<int> position)
{
    sendMouse (position, 0);
}

void click (juce::Point<int> position)
{
    moveMouse (position);
    sendMouse (position, MOUSEEVENTF_LEFTDOWN);
    sendMouse (position, MOUSEEVENTF_LEFTUP);
}
} // namespace qvhost::desktop
