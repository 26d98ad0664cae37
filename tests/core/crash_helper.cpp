// Stands in for a host that fails after it has loaded the plug-in: points HOME
// at the folder it is given, creates a processor (which installs the crash
// logger) and then fails the way it is told: "segv" writes through a null
// pointer, "abort" aborts.

#include "core/processor.h"

#include <cstdlib>
#include <cstring>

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

    *nowhere = 1;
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
    crashhelper::failOnPurpose (argv[2]);

    // Reached only when the failure did not happen.
    return 3;
}
