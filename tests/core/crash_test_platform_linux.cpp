/*
 * Linux versions of the crash tests' platform hooks. The helper is spawned and polled until it
 * ends, each failure maps to the signal or exit status a process dies with, and registers are
 * captured with getcontext. currentCrashHandler, installSentinelHandler and SavedCrashHandlers all
 * walk the same crashSignals list and read or write their sigaction entries. A test can therefore
 * save the handlers, install the sentinel, compare the result, and get the originals back when the
 * saved object is destroyed.
 */
#include "crash_test_platform.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace crashtest
{
ChildEnd runCrashHelper (const char* how)
{
    const auto helper = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getSiblingFile ("crash_helper")
                            .getFullPathName()
                            .toStdString();
    // posix_spawn takes a non-const argument array; the first entry is the helper's own path, the
    // second the failure name, and the list ends in nullptr.
    char* const arguments[] = { const_cast<char*> (helper.c_str()), const_cast<char*> (how), nullptr };

    ChildEnd end;
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;

    // If the spawn fails, the default ChildEnd is returned with finished false and an empty
    // status, the same as a timeout.
    if (posix_spawn (&child, helper.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return end;

    int status = 0;

    // Polling with WNOHANG every 5 ms, instead of a blocking wait, is what lets the loop enforce
    // the one-minute limit.
    while (waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() - started > std::chrono::minutes (1))
        {
            kill (child, SIGKILL);
            // Reaps the killed child so it does not linger as a zombie before returning.
            waitpid (child, &status, 0);
            return end;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    end.finished = true;
    end.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    // A helper killed by SIGSEGV gives "signal 11". One that calls exit (139) gives "exit code
    // 139".
    end.status = WIFSIGNALED (status) ? "signal " + juce::String (WTERMSIG (status))
                                      : "exit code " + juce::String (WEXITSTATUS (status));
    return end;
}

const char* const whyNoFork = nullptr;

Outcome expectedOutcome (Failure failure)
{
    switch (failure)
    {
        case Failure::nullWrite:
        case Failure::stackOverflow:
            return { "signal " + juce::String (SIGSEGV) };
        case Failure::nullWriteInForkedWorker:
            // The worker dies by SIGSEGV and the helper reports it in its own exit code as 128 +
            // 11 = 139.
            return { "exit code " + juce::String (128 + SIGSEGV) };
        case Failure::abort:
        case Failure::heapCorruption:
        case Failure::exceptionInException:
            return { "signal " + juce::String (SIGABRT) };
    }

    // Reached only for a value outside the enum; the result then has an empty status and no
    // reason.
    return {};
}

void withRegistersOfThisThread (void (*logger) (void*))
{
    ucontext_t context;
    getcontext (&context);
    logger (&context);
}

void setVariable (const char* name, const char* value)
{
    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
}

void readTimeZoneAgain()
{
    tzset();
}

juce::String expectedMemoryMegabytes()
{
    // The kernel's total in KiB: whole MiB plus one.
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/meminfo").loadFileAsString()))
        if (line.startsWith ("MemTotal:"))
            return juce::String (line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024 + 1);

    // "?" when /proc/meminfo cannot be read or has no MemTotal line.
    return "?";
}
namespace
{
// The signals through which a failure reaches the crash hook.
const int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };

void sentinel (int) { }

const void* handlerOf (int signalNumber)
{
    struct sigaction action;
    sigaction (signalNumber, nullptr, &action);
    // With SA_SIGINFO the handler lives in sa_sigaction, otherwise in sa_handler. Returning
    // whichever field is live lets the sentinel, installed through signal(), compare equal to
    // sentinelHandler().
    return (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<const void*> (action.sa_sigaction)
                                               : reinterpret_cast<const void*> (action.sa_handler);
}
} // namespace

const void* currentCrashHandler()
{
    const auto* first = handlerOf (crashSignals[0]);

    // The loop starts again at index 0, which only compares the first signal with itself.
    for (auto s : crashSignals)
        if (handlerOf (s) != first)
            return nullptr;

    return first;
}

void installSentinelHandler()
{
    for (auto s : crashSignals)
        signal (s, sentinel);
}

const void* sentinelHandler()
{
    return reinterpret_cast<const void*> (sentinel);
}

struct SavedCrashHandlers::Saved
{
    struct sigaction actions[std::size (crashSignals)];
};

SavedCrashHandlers::SavedCrashHandlers() : saved (std::make_unique<Saved>())
{
    // A null new action makes sigaction only read, so construction changes no handler.
    for (size_t i = 0; i < std::size (crashSignals); ++i)
        sigaction (crashSignals[i], nullptr, &saved->actions[i]);
}

SavedCrashHandlers::~SavedCrashHandlers()
{
    // Writes back every saved action, whatever a test installed in between.
    for (size_t i = 0; i < std::size (crashSignals); ++i)
        sigaction (crashSignals[i], &saved->actions[i], nullptr);
}
} // namespace crashtest
