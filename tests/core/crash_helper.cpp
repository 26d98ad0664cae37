// Stands in for a host that fails after it has loaded the plug-in: points HOME
// at the folder it is given, creates a processor (which installs the crash
// logger) and then fails the way it is told:
//   segv          writes through a null pointer
//   abort         aborts
//   double-free   frees a heap block twice while another thread runs, so the
//                 C library detects it holding its heap's lock and aborts
//   blocked-log   writes through a null pointer after putting pipes where the
//                 next seconds' logs would be written, so the logger blocks
//   failing-log   writes through a null pointer with a logger that itself
//                 aborts

#include "core/crash_logger.h"
#include "core/crash_platform.h"
#include "core/processor.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace crashhelper
{
// Read through a volatile so the compiler cannot see the null and turn the
// write into a trap of its own.
int* volatile nowhere = nullptr;
void* volatile block = nullptr;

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

    if (std::strcmp (how, "double-free") == 0)
    {
        block = std::malloc (4000);
        void* volatile keepsTheFirstFromTheTop = std::malloc (4000);
        std::free (block);
        std::free (block);
        std::free (keepsTheFirstFromTheTop);
        return;
    }

    *nowhere = 1;
}

// A pipe with no reader where each of the next few seconds' logs would go:
// opening one for writing waits for ever.
void blockTheNextLogs()
{
    const auto facts = CrashLog::gatherFacts();
    juce::File (facts.logsFolder).createDirectory();

    for (int second = 0; second < 10; ++second)
    {
        char name[64];
        FixedText text (name, sizeof (name) - 1);
        CrashLog::appendFileName (text, { juce::Time::currentTimeMillis() + second * 1000, facts.utcOffsetSeconds });
        name[text.size()] = 0;

        for (const auto* suffix : { "", ".partial" })
            mkfifo (
                juce::File (facts.logsFolder).getChildFile (juce::String (name) + suffix).getFullPathName().toRawUTF8(),
                0600);
    }
}

void failingLogger (void*)
{
    std::abort();
}
} // namespace crashhelper

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    setenv ("HOME", argv[1], 1);
    unsetenv ("XDG_CONFIG_HOME");

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VelmoraQuorVaneProcessor processor;
    const juce::String how (argv[2]);

    // Another thread, as in any host; with one the C library locks its heap.
    std::atomic<bool> stop { false };
    std::thread other (
        [&stop]
        {
            while (!stop)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        });

    if (how == "blocked-log")
        crashhelper::blockTheNextLogs();

    if (how == "failing-log")
        CrashPlatform::takeOverCrashes (crashhelper::failingLogger);

    crashhelper::failOnPurpose (argv[2]);

    // Reached only when the failure did not happen.
    stop = true;
    other.join();
    return 3;
}
