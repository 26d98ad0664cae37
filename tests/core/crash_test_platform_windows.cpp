/*
 * Windows versions of the same hooks. The helper is started with CreateProcessW and waited on for
 * up to a minute, and every status is the process's exit code in hex. The crash handler that is
 * read, replaced and restored is the single unhandled-exception filter. Where a failure never
 * reaches a filter here, the expected outcome carries a reason: abort, the forked worker, and a
 * stack overflow when ntdll exports wine_get_version.
 */
#include "crash_test_platform.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace crashtest
{
namespace
{
juce::String exitCode (DWORD code)
{
    // The cast keeps the DWORD's bit pattern, so an NTSTATUS such as 0xC0000005 prints as its
    // eight hex digits.
    return "exit code 0x" + juce::String::toHexString ((int) code);
}

bool isWine()
{
    // Looks for the wine_get_version export in ntdll.
    return GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "wine_get_version") != nullptr;
}
} // namespace

ChildEnd runCrashHelper (const char* how)
{
    const auto helper = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getSiblingFile ("crash_helper.exe")
                            .getFullPathName();
    // The path is quoted so that spaces in it do not split the command line before the failure
    // name.
    const auto commandLine = "\"" + helper + "\" " + how;
    // CreateProcessW may write into its command-line buffer, so it gets a modifiable wide copy.
    std::wstring mutableCommandLine (commandLine.toWideCharPointer());

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    ChildEnd end;
    const auto started = std::chrono::steady_clock::now();

    if (!CreateProcessW (nullptr, mutableCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process))
        return end;

    // The thread handle is never used; closing it at once leaves only the process handle to
    // release on every path.
    CloseHandle (process.hThread);

    // Any result other than WAIT_OBJECT_0, whether a timeout or a failed wait, kills the child and
    // returns finished false.
    if (WaitForSingleObject (process.hProcess, 60 * 1000) != WAIT_OBJECT_0)
    {
        TerminateProcess (process.hProcess, 1);
        // Waits for the termination to complete before the handle is closed.
        WaitForSingleObject (process.hProcess, INFINITE);
        CloseHandle (process.hProcess);
        return end;
    }

    DWORD code = 0;
    GetExitCodeProcess (process.hProcess, &code);
    CloseHandle (process.hProcess);

    end.finished = true;
    end.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    end.status = exitCode (code);
    return end;
}

const char* const whyNoFork = "Windows has no fork(): a host makes its workers as new processes, which inherit "
                              "nothing of the plug-in";

Outcome expectedOutcome (Failure failure)
{
    switch (failure)
    {
        case Failure::nullWrite:
        case Failure::heapCorruption:
            // Heap corruption is expected to end with the same access-violation code as the null
            // write.
            return { exitCode (0xC0000005u) };
        case Failure::stackOverflow:
            if (isWine())
                return { exitCode (0xC00000FDu),
                         "Wine ends a thread whose stack overflows before any exception filter runs: it finds no "
                         "stack left to dispatch the exception on" };

            return { exitCode (0xC00000FDu) };
        case Failure::nullWriteInForkedWorker:
            // No status, only the reason, marks this failure as not applicable here.
            return { {}, whyNoFork };
        case Failure::abort:
            // Exit code 3 with a reason: the status still shows how the process ends, but no crash
            // handler is expected to log it.
            return { exitCode (3),
                     "abort() on Windows ends the process through the C runtime (exit code 3) without raising an "
                     "exception, so no unhandled-exception filter ever sees it" };
        case Failure::exceptionInException:
            return { exitCode (0xE0000051u) }; // the code the helper raises
    }

    return {};
}

void withRegistersOfThisThread (void (*logger) (void*))
{
    // RtlCaptureContext fills in the registers at this very call, so Rip points inside this
    // function. Wrapping them in a breakpoint record gives the logger the same EXCEPTION_POINTERS
    // shape a real failure delivers.
    CONTEXT context {};
    RtlCaptureContext (&context);
    EXCEPTION_RECORD record {};
    record.ExceptionCode = EXCEPTION_BREAKPOINT;
    record.ExceptionAddress = reinterpret_cast<void*> (context.Rip);
    EXCEPTION_POINTERS failure { &record, &context };
    logger (&failure);
}

void setVariable (const char* name, const char* value)
{
    // _putenv_s removes a variable when given an empty value, so nullptr is mapped to "".
    _putenv_s (name, value != nullptr ? value : "");
}

void readTimeZoneAgain()
{
    _tzset();
}

juce::String expectedMemoryMegabytes()
{
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof (status);
    GlobalMemoryStatusEx (&status);
    // Whole MiB plus one: 17179869184 bytes gives 16384 + 1 = 16385.
    return juce::String ((juce::int64) (status.ullTotalPhys / (1024 * 1024)) + 1);
}
namespace
{
LONG WINAPI sentinel (EXCEPTION_POINTERS*)
{
    // Passes every exception on, so the sentinel never handles a failure itself.
    return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace

const void* currentCrashHandler()
{
    // The filter can only be read by replacing it.
    const auto current = SetUnhandledExceptionFilter (nullptr);
    // Puts the same filter straight back, so reading it leaves the process as it was.
    SetUnhandledExceptionFilter (current);
    return reinterpret_cast<const void*> (current);
}

void installSentinelHandler()
{
    SetUnhandledExceptionFilter (sentinel);
}

const void* sentinelHandler()
{
    return reinterpret_cast<const void*> (sentinel);
}

struct SavedCrashHandlers::Saved
{
    LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
};

SavedCrashHandlers::SavedCrashHandlers() : saved (std::make_unique<Saved>())
{
    // The same read-and-replace as currentCrashHandler; the destructor reinstalls this filter
    // whatever was set in the meantime.
    saved->filter = SetUnhandledExceptionFilter (nullptr);
    SetUnhandledExceptionFilter (saved->filter);
}

SavedCrashHandlers::~SavedCrashHandlers()
{
    SetUnhandledExceptionFilter (saved->filter);
}
} // namespace crashtest
