#pragma once

#include "core/fixed_text.h"

#include <juce_core/juce_core.h>

// Writes the crash log for the failing thread. The crash hook calls it with the
// platform's description of the failure, which the log leaves out. It takes
// nothing from the heap and no lock, since the failure may have happened
// inside the allocator, holding its lock: what it writes was gathered
// beforehand by CrashLog::prepare, and it writes with plain system calls.
void writeCrashLog (void* platformExceptionDescription);

// Makes writeCrashLog the process-wide crash handler; every processor calls it
// from its constructor. The first call also remembers the handlers it replaces,
// to put them back when this module is unloaded.
void installCrashLogger();

namespace CrashLog
{
// What the log says that does not change while the process runs, gathered
// (with the heap) before any crash.
struct Facts
{
    char pluginVersion[32] {};
    char juceVersion[64] {};
    char operatingSystem[256] {};
    char cpuModel[256] {}; // empty when the processor reports no brand
    int logicalCores = 0;
    int memoryMegabytes = 0;
    char language[64] {};
    char logsFolder[4096] {}; // UTF-8, no trailing separator
    int utcOffsetSeconds = 0; // local time minus UTC, when gathered
};

// A moment as the clock gives it, and the local offset to show it in.
struct Moment
{
    juce::int64 millisecondsSinceEpoch = 0; // UTC
    int utcOffsetSeconds = 0;
};

// Asks JUCE and the system; allocates.
Facts gatherFacts();

// Gathers the facts again (the folder follows the user's settings, the offset
// the time zone's rules) and hands them to writeCrashLog.
void prepare();

// Lines 1 to 10 of the log with CR LF ends: title, the seven labelled values,
// the empty line and the backtrace header.
void appendHeader (FixedText& text, const Facts& facts, Moment now) noexcept;

// The time line's value: local date and time with milliseconds, then "Z" or
// the offset, as juce::Time::toISO8601 writes it.
void appendIsoTime (FixedText& text, Moment now) noexcept;

// "crash_YYYY-MM-DD_HHMMSS.log" in local time.
void appendFileName (FixedText& text, Moment now) noexcept;
} // namespace CrashLog
