#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What the crash logger's tests do differently on each platform.
namespace crashtest
{
// How a run of the crash helper ended.
struct ChildEnd
{
    bool finished = false; // false when it had to be stopped after a minute
    juce::String status;   // "signal N" or "exit code N" (Linux), "exit code 0x..." (Windows)
    double seconds = 0;
};

// Runs the crash helper (beside the test binary) with its failure's name.
ChildEnd runCrashHelper (const char* how);

enum class Failure
{
    nullWrite,
    abort,
    heapCorruption,
    exceptionInException,    // what the helper's failing logger does
    stackOverflow,           // on a thread with a small signal stack
    nullWriteInForkedWorker, // the helper ends with 128 + the worker's signal
};

// Why a host here cannot fork a worker from itself; nullptr where it can.
extern const char* const whyNoFork;

// The status a process ends with after the failure when nothing intervenes:
// the signal on Linux, the exception's code on Windows, in ChildEnd's words.
struct Outcome
{
    juce::String status;
    const char* whyNotHere = nullptr; // set when no crash handler sees the failure here
};

Outcome expectedOutcome (Failure failure);

// Calls logger with this thread's registers, in the form the crash hook hands
// a failure's to the logger (a ucontext_t on Linux, EXCEPTION_POINTERS on
// Windows).
void withRegistersOfThisThread (void (*logger) (void*));

// Sets (or with nullptr removes) an environment variable of this process.
void setVariable (const char* name, const char* value);

// Makes the C library read the time zone from the environment again.
void readTimeZoneAgain();

// The machine's physical memory as the log must show it.
juce::String expectedMemoryMegabytes();

// The process's crash handler: the one function every crash signal goes to
// (nullptr when they differ) on Linux, the unhandled-exception filter on
// Windows.
const void* currentCrashHandler();

// Puts a handler of the test's own in its place, as another library would.
void installSentinelHandler();
const void* sentinelHandler();

// Puts the crash handlers back as they were when it was made.
class SavedCrashHandlers
{
public:
    SavedCrashHandlers();
    ~SavedCrashHandlers();

    SavedCrashHandlers (const SavedCrashHandlers&) = delete;
    SavedCrashHandlers& operator= (const SavedCrashHandlers&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};
} // namespace crashtest
