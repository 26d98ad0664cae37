// Commits each kind of fault the sanitizer builds must report, after
// installing the crash handlers the way the plug-in's processors do (JUCE's
// hook, then the plug-in's own handler over it), so the sanitizer script can
// show that a fault still ends in the sanitizer's report and a failing exit.
//
//     sanitizer_canary heap-overflow | use-after-free | segv | abort | overflow | leak | race
#include "core/crash_platform.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

namespace
{
void crashHandler (void*)
{
    std::fputs ("canary: the crash handler ran instead of the sanitizer\n", stderr);
}

// Opaque to the optimiser, so the faults below are not folded away.
template <typename T> T launder (T value)
{
    static volatile T slot;
    slot = value;
    return slot;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::SystemStats::setApplicationCrashHandler (crashHandler);
    CrashPlatform::takeOverCrashes (crashHandler);
    const juce::String fault (argv[1]);

    if (fault == "heap-overflow")
    {
        auto* bytes = new char[8];
        const int at = launder (8);
        std::printf ("%d\n", bytes[at]);
        delete[] bytes;
    }
    else if (fault == "use-after-free")
    {
        auto* value = new int (1);
        delete value;
        std::printf ("%d\n", *launder (value));
    }
    else if (fault == "segv")
    {
        *launder (reinterpret_cast<int*> (std::uintptr_t { 16 })) = 1;
    }
    else if (fault == "abort")
    {
        std::abort();
    }
    else if (fault == "overflow")
    {
        std::printf ("%d\n", launder (std::numeric_limits<int>::max()) + launder (1));
    }
    else if (fault == "leak")
    {
        launder (std::malloc (64));
        launder<void*> (nullptr); // the last reference gone
    }
    else if (fault == "race")
    {
        int shared = 0;
        std::thread other ([&] { shared = launder (1); });
        shared = launder (2);
        other.join();
        std::printf ("%d\n", shared);
    }
    else
    {
        return 2;
    }

    return 0;
}
