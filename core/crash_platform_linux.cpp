#include "core/crash_platform.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace CrashPlatform
{
int physicalMemoryMegabytes()
{
    // JUCE's Linux answer leaves out the one megabyte its Windows answer adds.
    struct sysinfo info;

    if (sysinfo (&info) != 0)
        return megabytesForLog (0);

    return megabytesForLog ((juce::int64) info.totalram * (juce::int64) info.mem_unit);
}

juce::String userLanguageCode()
{
    juce::String code;

    // JUCE 7 gives the locale's descriptive language name here, not its code.
    // A locale object of our own leaves the process's locale untouched.
    if (auto locale = newlocale (LC_ALL_MASK, "", (locale_t) nullptr))
    {
        code = juce::String::fromUTF8 (nl_langinfo_l (_NL_ADDRESS_LANG_AB, locale));
        freelocale (locale);
    }

    return code.isNotEmpty() ? code : juce::String ("en");
}

namespace
{
// The signals JUCE's crash hook takes over, and ours after it.
constexpr int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
constexpr size_t numCrashSignals = sizeof (crashSignals) / sizeof (crashSignals[0]);

constexpr size_t longestPath = 4096;

// Copies "folder/name" into a fixed buffer; false when it does not fit.
bool joinPath (char (&path)[longestPath], const char* folder, const char* name, const char* suffix = "") noexcept
{
    const auto folderLength = std::strlen (folder), nameLength = std::strlen (name),
               suffixLength = std::strlen (suffix);

    if (folderLength + 1 + nameLength + suffixLength + 1 > longestPath)
        return false;

    std::memcpy (path, folder, folderLength);
    path[folderLength] = '/';
    std::memcpy (path + folderLength + 1, name, nameLength);
    std::memcpy (path + folderLength + 1 + nameLength, suffix, suffixLength + 1);
    return true;
}

// Path buffers of the one crash handled at a time, too large for a small
// signal stack.
char targetPath[longestPath], temporaryPath[longestPath], folderPath[longestPath];

void createFolders (const char* folder) noexcept
{
    auto& path = folderPath;
    const auto length = std::strlen (folder);

    if (length == 0 || length >= longestPath)
        return;

    std::memcpy (path, folder, length + 1);

    // Each parent in turn, then the folder itself; existing ones fail harmlessly.
    for (size_t i = 1; i <= length; ++i)
    {
        if (path[i] != '/' && path[i] != 0)
            continue;

        const char kept = path[i];
        path[i] = 0;
        ::mkdir (path, 0755);
        path[i] = kept;
    }
}

bool writeAll (int fd, const char* bytes, size_t size) noexcept
{
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}
} // namespace

bool writeWholeFile (const char* folder, const char* fileName, const char* bytes, size_t size) noexcept
{
    auto& target = targetPath;
    auto& temporary = temporaryPath;

    if (!joinPath (target, folder, fileName) || !joinPath (temporary, folder, fileName, ".partial"))
        return false;

    createFolders (folder);

    const int fd = ::open (temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    const bool written = writeAll (fd, bytes, size);

    if (::close (fd) == 0 && written && ::rename (temporary, target) == 0)
        return true;

    ::unlink (temporary);
    return false;
}

namespace
{
// How long the logger may take before the watchdog ends the process anyway.
constexpr int watchdogMilliseconds = 3000;

// Set by any thread that installs the logger, read by the failing one.
std::atomic<void (*) (void*)> crashLogger { nullptr };

// The thread that runs the handler, 0 while none does.
std::atomic<pid_t> handlingThread { 0 };
std::atomic<int> failureSignal { 0 };

pid_t currentThreadId() noexcept
{
    return (pid_t)::syscall (SYS_gettid);
}

// Ends the process with the signal's default action (which keeps the real
// cause in the exit status and lets a core dump be written). Called from the
// handler or the watchdog, so only calls a signal handler may make.
[[noreturn]] void endWith (int signalNumber) noexcept
{
    struct sigaction defaultAction;
    std::memset (&defaultAction, 0, sizeof (defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signalNumber, &defaultAction, nullptr);

    ::syscall (SYS_tgkill, ::getpid(), currentThreadId(), signalNumber);

    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signalNumber);
    ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);

    // Not reached unless the signal could not end the process.
    ::_exit (128 + signalNumber);
}

// A thread that sleeps on a semaphore until the handler starts, then gives
// it a few seconds. Made when the logger is installed, so that a crash needs
// nothing new; stopped (and joined) when the module is unloaded. A semaphore
// in the process's own memory, not a file descriptor: a child forked without
// exec gets a copy that is its own, so nothing it inherits can keep the
// watchdog waiting, and unloading or exit in the parent waiting for it.
class Watchdog
{
public:
    Watchdog()
    {
        if (::sem_init (&wake, 0, 0) != 0)
            return;

        owner = ::getpid();

        // It only waits and counts: a small stack is plenty.
        pthread_attr_t attributes;
        ::pthread_attr_init (&attributes);
        ::pthread_attr_setstacksize (&attributes, 64 * 1024);
        running = ::pthread_create (&thread, &attributes, run, this) == 0;
        ::pthread_attr_destroy (&attributes);
    }

    ~Watchdog()
    {
        // A child forked after installation has no such thread to wait for.
        if (running && ::getpid() == owner)
        {
            stopping = true;
            ::sem_post (&wake);
            ::pthread_join (thread, nullptr);
        }

        ::sem_destroy (&wake);
    }

    // Called by the handler as it starts.
    void start() noexcept
    {
        // In a child forked after installation the thread is not there: a
        // timer signal stands in for it.
        if (!running || ::getpid() != owner)
        {
            ::alarm ((unsigned) (watchdogMilliseconds + 999) / 1000);
            return;
        }

        ::sem_post (&wake); // may be called from a signal handler
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    sem_t wake {};
    std::atomic<bool> stopping { false };
    pid_t owner = 0;
    pthread_t thread {};
    bool running = false;

    static void* run (void* self)
    {
        auto& watchdog = *static_cast<Watchdog*> (self);

        // The process must end through this thread if it comes to that.
        sigset_t crashes;
        sigemptyset (&crashes);

        for (auto s : crashSignals)
            sigaddset (&crashes, s);

        ::pthread_sigmask (SIG_UNBLOCK, &crashes, nullptr);

        while (::sem_wait (&watchdog.wake) != 0)
        {
            // Interrupted by a signal: wait on.
        }

        if (watchdog.stopping)
            return nullptr; // the module is going away

        ::poll (nullptr, 0, watchdogMilliseconds);
        endWith (failureSignal.load());
    }
};

std::atomic<Watchdog*> watchdog { nullptr };

void handleFailure (int signalNumber, siginfo_t*, void* context)
{
    const auto self = currentThreadId();
    pid_t none = 0;

    if (!handlingThread.compare_exchange_strong (none, self))
    {
        // A failure inside the handler itself ends the process at once.
        if (none == self)
            endWith (signalNumber);

        // Another thread failed while the first one writes its log: it waits
        // for that one to end the process (the watchdog bounds the wait).
        for (;;)
            ::pause();
    }

    failureSignal = signalNumber;

    if (auto* w = watchdog.load())
        w->start();

    // The registers the fault left are where its backtrace starts.
    if (auto* logger = crashLogger.load())
        logger (context);

    endWith (signalNumber);
}
} // namespace

void takeOverCrashes (void (*logger) (void*))
{
    static Watchdog theWatchdog;
    watchdog = &theWatchdog;
    crashLogger = logger;

    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_sigaction = handleFailure;
    // On the thread's alternate stack where it has one (a stack overflow).
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);

    for (auto s : crashSignals)
        ::sigaction (s, &action, nullptr);
}

namespace
{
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
} // namespace CrashPlatform
