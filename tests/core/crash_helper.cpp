// Stands in for a host that fails after it has loaded the plug-in: creates a
// processor (which installs the crash logger; the per-user folders are the
// ones its environment gives) and then fails the way it is told:
//   segv          writes through a null pointer
//   abort         aborts
//   heap          makes the heap's own code fail while it holds its lock, with
//                 another thread running
//   hanging-log   writes through a null pointer, with a logger that never
//                 finishes
//   failing-log   writes through a null pointer, with a logger that fails again
//   two-failures  writes through a null pointer, with a logger that lets
//                 another thread write through one too before it writes the log

#include "crash_helper_faults.h"

#include "core/crash_logger.h"
#include "core/crash_platform.h"
#include "core/processor.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace crashhelper
{
// Read through a volatile so the compiler cannot see the null and turn the
// write into a trap of its own.
int* volatile nowhere = nullptr;

// The null write is the point, so the undefined-behaviour sanitizer must let
// it reach the crash handler.
#if defined(_MSC_VER)
__declspec(noinline)
#elif defined(__clang__)
__attribute__ ((noinline, no_sanitize ("undefined")))
#else
__attribute__ ((noinline))
#endif
    void failOnPurpose (const char* how)
{
    if (std::strcmp (how, "abort") == 0)
        std::abort();

    if (std::strcmp (how, "heap") == 0)
    {
        corruptTheHeap();
        // Reached only when the heap did not fail; also keeps this frame
        // from being replaced by a jump.
        std::exit (4);
    }

    *nowhere = 1;
}

void hangingLogger (void*)
{
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

void failingLogger (void*)
{
    failAgain();
}

std::atomic<bool> secondFailureDue { false };

void failSecond()
{
    while (!secondFailureDue)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    *nowhere = 2;
}

void loggerWithASecondFailure (void* failure)
{
    secondFailureDue = true;
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    writeCrashLog (failure);
}
} // namespace crashhelper

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VelmoraQuorVaneProcessor processor;
    const juce::String how (argv[1]);

    // Another thread, as in any host; with one the C library locks its heap.
    std::atomic<bool> stop { false };
    std::thread other (
        [&stop]
        {
            while (!stop)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        });

    if (how == "hanging-log")
        CrashPlatform::takeOverCrashes (crashhelper::hangingLogger);

    if (how == "failing-log")
        CrashPlatform::takeOverCrashes (crashhelper::failingLogger);

    if (how == "two-failures")
    {
        std::thread (crashhelper::failSecond).detach();
        CrashPlatform::takeOverCrashes (crashhelper::loggerWithASecondFailure);
    }

    crashhelper::failOnPurpose (argv[1]);

    // Reached only when the failure did not happen.
    stop = true;
    other.join();
    return 3;
}
