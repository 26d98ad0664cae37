#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What the crash logger needs from the operating system beyond JUCE's own
// answers, with the same meaning on every platform.
namespace CrashPlatform
{
// Total physical memory as the log shows it: whole MiB, rounded down, plus one.
int physicalMemoryMegabytes();
int megabytesForLog (juce::int64 totalBytes);

// ISO 639 code of the language of the user's default locale, "en" when the
// system names none.
juce::String userLanguageCode();

// Keeps the process's crash handlers as they were before this module first
// installed its own, and puts them back when destroyed (when the module is
// unloaded), because the handler must never be called once this code is gone.
// A handler that someone else installed after ours is left alone.
class PreviousCrashHandlers
{
public:
    // Remembers the handlers in place now, then runs the installation and
    // remembers what it put there.
    explicit PreviousCrashHandlers (void (*install)());
    ~PreviousCrashHandlers();

    PreviousCrashHandlers (const PreviousCrashHandlers&) = delete;
    PreviousCrashHandlers& operator= (const PreviousCrashHandlers&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};
} // namespace CrashPlatform
