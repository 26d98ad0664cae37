#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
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

// Writes the bytes as the file fileName (ASCII) in the folder (UTF-8),
// creating the folder and its missing parents; a file of that name is
// replaced whole, through a temporary file beside it. Takes nothing from the
// heap. False when the file could not be written.
bool writeWholeFile (const char* folder, const char* fileName, const char* bytes, size_t size) noexcept;

// Puts this module's own handler in front of every failure that would end the
// process (replacing JUCE's, which the caller installs first). It calls the
// logger on the failing thread with the registers the failure left (the
// signal handler's ucontext_t on Linux, the EXCEPTION_POINTERS on Windows)
// and then ends the process with the failure's own signal or exception code;
// a watchdog ends it anyway when the logger has not finished within a few
// seconds, and a second failure while the logger runs ends it at once.
void takeOverCrashes (void (*logger) (void*));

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
