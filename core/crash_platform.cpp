#include "core/crash_platform.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <csignal>
#endif

#if JUCE_LINUX
#include <clocale>
#include <langinfo.h>
#include <sys/sysinfo.h>
#endif

namespace CrashPlatform
{
int megabytesForLog (juce::int64 totalBytes)
{
    return (int) (juce::jmax ((juce::int64) 0, totalBytes) / (1024 * 1024)) + 1;
}

int physicalMemoryMegabytes()
{
#if JUCE_LINUX
    // JUCE's Linux answer leaves out the one megabyte its Windows answer adds.
    struct sysinfo info;

    if (sysinfo (&info) != 0)
        return megabytesForLog (0);

    return megabytesForLog ((juce::int64) info.totalram * (juce::int64) info.mem_unit);
#else
    return juce::SystemStats::getMemorySizeInMegabytes();
#endif
}

juce::String userLanguageCode()
{
    juce::String code;

#if JUCE_LINUX
    // JUCE 7 gives the locale's descriptive language name here, not its code.
    // A locale object of our own leaves the process's locale untouched.
    if (auto locale = newlocale (LC_ALL_MASK, "", (locale_t) nullptr))
    {
        code = juce::String::fromUTF8 (nl_langinfo_l (_NL_ADDRESS_LANG_AB, locale));
        freelocale (locale);
    }
#else
    code = juce::SystemStats::getUserLanguage();
#endif

    return code.isNotEmpty() ? code : juce::String ("en");
}

#if JUCE_WINDOWS
struct PreviousCrashHandlers::Saved
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER installed = nullptr;
};

PreviousCrashHandlers::PreviousCrashHandlers (void (*install)()) : saved (std::make_unique<Saved>())
{
    // The filter can only be read by replacing it.
    saved->previous = SetUnhandledExceptionFilter (nullptr);
    SetUnhandledExceptionFilter (saved->previous);
    install();
    saved->installed = SetUnhandledExceptionFilter (nullptr);
    SetUnhandledExceptionFilter (saved->installed);
}

PreviousCrashHandlers::~PreviousCrashHandlers()
{
    const auto current = SetUnhandledExceptionFilter (saved->previous);

    if (current != saved->installed)
        SetUnhandledExceptionFilter (current);
}
#else
namespace
{
// The signals JUCE's crash hook takes over.
constexpr int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
constexpr size_t numCrashSignals = sizeof (crashSignals) / sizeof (crashSignals[0]);

bool sameHandler (const struct sigaction& a, const struct sigaction& b)
{
    if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO))
        return false;

    return (a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}
} // namespace

struct PreviousCrashHandlers::Saved
{
    struct sigaction previous[numCrashSignals];
    struct sigaction installed[numCrashSignals];
};

PreviousCrashHandlers::PreviousCrashHandlers (void (*install)()) : saved (std::make_unique<Saved>())
{
    for (size_t i = 0; i < numCrashSignals; ++i)
        sigaction (crashSignals[i], nullptr, &saved->previous[i]);

    install();

    for (size_t i = 0; i < numCrashSignals; ++i)
        sigaction (crashSignals[i], nullptr, &saved->installed[i]);
}

PreviousCrashHandlers::~PreviousCrashHandlers()
{
    for (size_t i = 0; i < numCrashSignals; ++i)
    {
        struct sigaction current;

        if (sigaction (crashSignals[i], nullptr, &current) == 0 && sameHandler (current, saved->installed[i]))
            sigaction (crashSignals[i], &saved->previous[i], nullptr);
    }
}
#endif
} // namespace CrashPlatform
