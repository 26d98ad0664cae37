// Stands in for a host that fails after it has loaded the plug-in: creates a
// processor (which installs the crash logger; the per-user folders are the
// ones its environment gives) and then fails the way it is told:
//   segv                  writes through a null pointer
//   abort                 aborts
//   heap                  makes the heap's own code fail while it holds its
//                         lock, with another thread running
//   first-instruction     faults on the first instruction of a function
//   null-call             calls through a null function pointer
//   garbage-call          calls through a pointer to no code (0x12345678), as
//                         a stale vtable makes it
//   hanging-log           writes through a null pointer, with a logger that
//                         never finishes
//   failing-log           writes through a null pointer, with a logger that
//                         fails again
//   two-failures          writes through a null pointer, with a logger that
//                         lets another thread write through one too before it
//                         writes the log
// and the platform's own cases (crash_helper_faults_*.cpp):
//   small-stack           (Linux) a null write on a thread whose signal stack
//                         is 16 KB; (Windows) a null write with 16 KB of the
//                         thread's stack left
//   small-stack-overflow  (Linux) a stack overflow on such a thread
//   fork-exit             (Linux) forks a worker that sleeps 20 s and exits
//   fork-segv             (Linux) forks a worker that writes through a null
//                         pointer; ends with 128 + the worker's signal

#include "crash_helper_faults.h"

#include "core/crash_logger.h"
#include "core/crash_platform.h"
#include "core/processor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

// The faults are the point, so the sanitizers must let them reach the crash
// handler as they are.
#if defined(__clang__)
#define QV_FAULTING __attribute__ ((noinline, no_sanitize ("address", "undefined")))
#else
#define QV_FAULTING __attribute__ ((noinline))
#endif

namespace crashhelper
{
// Read through a volatile so the compiler cannot see the null and turn the
// write into a trap of its own.
int* volatile nowhere = nullptr;

QV_FAULTING void failOnPurpose (const char* how)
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

namespace
{
volatile bool keepGoing = true;
}

// The frame stays in use after each call, so the calls cannot become a loop.
QV_FAULTING int overflowTheStack (int depth)
{
    volatile char frame[512];
    frame[0] = (char) depth;

    if (!keepGoing)
        return frame[0];

    return overflowTheStack (depth + 1) + frame[0];
}

namespace
{
// Its first instruction writes to address 0, whatever the compiler's
// settings (the sanitizers' function checks would put theirs first):
// nothing of it has run when it faults.
QV_FAULTING __attribute__ ((naked)) void faultOnFirstInstruction()
{
    asm volatile("movl $1, 0\n\t"
                 "ret");
}

using Function = void (*)();
Function volatile callee = nullptr;
volatile int callsReturned = 0;

QV_FAULTING void callThrough (std::uintptr_t address)
{
    callee = reinterpret_cast<Function> (address);
    callee();
    // Keeps the call a call rather than a jump that would leave this frame.
    callsReturned = callsReturned + 1;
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
} // namespace
} // namespace crashhelper

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    crashhelper::prepareForPlatformCase (argv[1]);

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

    const auto stopOther = [&]
    {
        stop = true;
        other.join();
    };

    if (how == "hanging-log")
        CrashPlatform::takeOverCrashes (crashhelper::hangingLogger);

    if (how == "failing-log")
        CrashPlatform::takeOverCrashes (crashhelper::failingLogger);

    if (how == "two-failures")
    {
        std::thread (crashhelper::failSecond).detach();
        CrashPlatform::takeOverCrashes (crashhelper::loggerWithASecondFailure);
    }

    if (how == "first-instruction")
        crashhelper::faultOnFirstInstruction();
    else if (how == "null-call")
        crashhelper::callThrough (0);
    else if (how == "garbage-call")
        crashhelper::callThrough (0x12345678);

    const auto platformCase = crashhelper::runPlatformCase (argv[1]);

    if (platformCase >= 0)
    {
        stopOther();
        return platformCase;
    }

    crashhelper::failOnPurpose (argv[1]);

    // Reached only when the failure did not happen.
    stopOther();
    return 3;
}
