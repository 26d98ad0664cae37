#pragma once

#include "core/fixed_text.h"

#include <cstddef>
#include <cstdint>

// One captured stack frame, as far as the symbol lookup could resolve it.
struct BacktraceFrame
{
    int number = 0;           // position among all captured frames, from 0
    const char* module = "";  // file name of the module holding the address; empty when unknown
    const char* symbol = "";  // demangled name; empty when the address did not resolve
    std::uint64_t offset = 0; // distance from the symbol's start to the frame's address
};

// "N: module: symbol + 0xoffset" and CR LF when the frame resolved to a
// symbol, nothing otherwise; the module part is left out when the module is
// unknown and the symbol cut at 255 characters.
void appendBacktraceLine (FixedText& text, const BacktraceFrame& frame) noexcept;

// A symbol's readable name, in storage of its own (no heap), cut at the
// length the log keeps.
struct ReadableName
{
    char text[256] {};
    size_t length = 0;
};

// The demangled form of a raw symbol name, written into storage; the raw name
// itself where it is no C++ name, or too long to demangle on the stack of a
// failing thread (the demangler works on the stack only).
const char* readableSymbolName (const char* raw, ReadableName& storage) noexcept;

// Readies the stack capture and the symbol lookup (loads what they load on
// first use), so that during a crash they need no heap. Allocates.
void prepareStackBacktrace();

// Appends a line for every resolved frame of the calling thread's stack, from
// this function's own frame outward, at most 128 frames. Where the
// platform describes the failure with the failing thread's registers, its
// frames are taken from there. Takes nothing from the heap.
void appendStackBacktrace (FixedText& text, void* platformExceptionDescription) noexcept;
