#include "core/stack_backtrace.h"

namespace
{
// Symbol lookups on Windows cap names at this length, and the log keeps that
// width on every platform.
constexpr size_t maximumSymbolLength = 255;
} // namespace

void appendBacktraceLine (FixedText& text, const BacktraceFrame& frame) noexcept
{
    if (frame.symbol == nullptr || frame.symbol[0] == 0)
        return;

    text.appendDecimal (frame.number);
    text.append (": ");

    if (frame.module != nullptr && frame.module[0] != 0)
    {
        text.append (frame.module);
        text.append (": ");
    }

    size_t length = 0;

    while (length < maximumSymbolLength && frame.symbol[length] != 0)
        ++length;

    text.append (frame.symbol, length);
    text.append (" + 0x");
    text.appendHex (frame.offset);
    text.append ("\r\n");
}
