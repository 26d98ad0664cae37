#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One captured stack frame, as far as the symbol lookup could resolve it.
struct BacktraceFrame
{
    int number = 0;          // position among all captured frames, from 0
    juce::String module;     // file name of the module holding the address; empty when unknown
    juce::String symbol;     // demangled name; empty when the address did not resolve
    juce::uint64 offset = 0; // distance from the symbol's start to the frame's address
};

// "N: module: symbol + 0xoffset" and CR LF for every frame that resolved to a
// symbol; the module part is left out when the module is unknown. Frames
// without a symbol give no line, so the numbering can skip.
juce::String formatBacktraceLines (const std::vector<BacktraceFrame>& frames);

// The calling thread's stack, from this function's own frame outward, at most
// 128 frames, in the format above.
juce::String captureStackBacktrace();
