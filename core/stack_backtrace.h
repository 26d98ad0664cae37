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

    // The address lies in no loaded module (a call through a bad pointer
    // leads there); offset is then the address itself.
    bool outsideEveryModule = false;
};

// "N: module: symbol + 0xoffset" and CR LF when the frame resolved to a
// symbol; the module part is left out when the module is unknown and the
// symbol cut at 255 characters. "N: 0xaddress (outside every loaded module)"
// for an address in no module. Nothing for any other frame.
void appendBacktraceLine (FixedText& text, const BacktraceFrame& frame) noexcept;

// A symbol's readable name, in storage of its own (no heap), cut at the
// length the log keeps.
struct ReadableName
{
    char text[256] {};
    size_t length = 0;
};

// The demangled form of a raw symbol name, written into storage; the raw name
// itself where it is no C++ name, or too long to demangle within the spare
// stack (the demangler works on the stack only, and needs more of it the
// longer the name).
const char* readableSymbolName (const char* raw, ReadableName& storage) noexcept;

// Readies the stack capture and the symbol lookup, so that during a crash
// they need no heap: loads what they load on first use and maps the spare
// stack. Allocates.
void prepareStackBacktrace();

// Calls function (argument) on the spare stack that prepareStackBacktrace
// maps, so that a failing thread's own stack, perhaps a small signal stack
// or nearly used up, need not hold the callee's frames; on the calling
// thread's stack before it is prepared. One caller at a time.
void runOnSpareStack (void (*function) (void*), void* argument) noexcept;

// Appends a line for every resolved frame of the calling thread's stack, from
// this function's own frame outward, at most 128 frames. Where the platform
// describes the failure with the registers the fault left (the signal
// handler's context on Linux, the exception's CONTEXT on Windows), the
// handler's own frames end at the failure and the failing frames follow from
// those registers, the faulting instruction first. Takes nothing from the
// heap, uses little of the calling thread's stack and reads no memory that is
// not known to be mapped; one caller at a time.
void appendStackBacktrace (FixedText& text, void* platformExceptionDescription) noexcept;
