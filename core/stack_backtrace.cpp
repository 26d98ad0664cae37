#include "core/stack_backtrace.h"

namespace
{
// Symbol lookups on Windows cap names at this length, and the log keeps that
// width on every platform.
constexpr int maximumSymbolLength = 255;
} // namespace

juce::String formatBacktraceLines (const std::vector<BacktraceFrame>& frames)
{
    juce::String text;

    for (const auto& frame : frames)
    {
        if (frame.symbol.isEmpty())
            continue;

        text << frame.number << ": ";

        if (frame.module.isNotEmpty())
            text << frame.module << ": ";

        text << frame.symbol.substring (0, maximumSymbolLength) << " + 0x"
             << juce::String::toHexString ((juce::int64) frame.offset) << "\r\n";
    }

    return text;
}

#if !JUCE_LINUX
// JUCE's own backtrace resolves through the platform's symbol handler and
// already writes the lines in this format on Windows.
juce::String captureStackBacktrace()
{
    return juce::SystemStats::getStackBacktrace();
}
#endif
