#include "crash_helper_faults.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crashhelper
{
void* volatile block = nullptr;

void corruptTheHeap()
{
    // Too large for the per-thread cache, so the free goes to the arena,
    // which is locked once the process has a second thread.
    block = std::malloc (4000);
    void* volatile keepsTheFirstFromTheTop = std::malloc (4000);
    std::free (block);
    std::free (block);
    std::free (keepsTheFirstFromTheTop);
}

void failAgain()
{
    std::abort();
}

namespace
{

// A signal stack of 16 KB above an inaccessible page, as a host may give its
// threads: the crash handler runs on it.
constexpr size_t signalStackSize = 16 * 1024;

void* failOnASmallSignalStack (void* overflow) // null: a null write
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    auto* area = static_cast<char*> (
        mmap (nullptr, page + signalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

    if (area == MAP_FAILED || mprotect (area, page, PROT_NONE) != 0)
        std::exit (5);

    stack_t signalStack {};
    signalStack.ss_sp = area + page;
    signalStack.ss_size = signalStackSize;

    if (sigaltstack (&signalStack, nullptr) != 0)
        std::exit (5);

    if (overflow != nullptr)
        overflowTheStack (0);
    else
        failOnPurpose ("segv");

    return nullptr;
}

int onASmallSignalStack (bool overflow)
{
    // A small thread stack, so that it overflows soon.
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 256 * 1024);
    pthread_t thread;

    static int overflowWanted = 1;

    if (pthread_create (&thread, &attributes, failOnASmallSignalStack, overflow ? &overflowWanted : nullptr) != 0)
        return 5;

    pthread_join (thread, nullptr);
    return 3; // reached only when the thread did not fail
}

// A worker forked without exec, as batch renderers and Python's
// multiprocessing make them; it goes when the helper goes.
pid_t forkWorker()
{
    const auto parent = getpid();
    const auto child = fork();

    if (child == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (getppid() != parent)
            _exit (0);
    }

    return child;
}

std::chrono::steady_clock::time_point exitStarted;

// Registered before the processor exists, so it runs after every static
// destructor of the plug-in's code: it writes how long the exit took, in
// milliseconds, into $HOME/exit-milliseconds.
void reportExitTime()
{
    const auto took = std::chrono::steady_clock::now() - exitStarted;
    const auto path = std::string (std::getenv ("HOME")) + "/exit-milliseconds";

    if (auto* file = std::fopen (path.c_str(), "w"))
    {
        std::fprintf (file, "%lld\n", (long long) std::chrono::duration_cast<std::chrono::milliseconds> (took).count());
        std::fclose (file);
    }
}
} // namespace

int runPlatformCase (const char* how)
{
    if (std::strcmp (how, "small-stack") == 0 || std::strcmp (how, "small-stack-overflow") == 0)
        return onASmallSignalStack (std::strcmp (how, "small-stack-overflow") == 0);

    // A worker that sleeps 20 s while the helper exits.
    if (std::strcmp (how, "fork-exit") == 0)
    {
        if (forkWorker() == 0)
        {
            sleep (20);
            _exit (0);
        }

        exitStarted = std::chrono::steady_clock::now();
        return 0;
    }

    // A worker that fails; the helper ends with 128 + the signal that ended it.
    if (std::strcmp (how, "fork-segv") == 0)
    {
        const auto worker = forkWorker();

        if (worker == 0)
            failOnPurpose ("segv");

        int status = 0;

        if (worker < 0 || waitpid (worker, &status, 0) != worker)
            return 5;

        return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : 6;
    }

    return -1;
}

void prepareForPlatformCase (const char* how)
{
    if (std::strcmp (how, "fork-exit") == 0)
        std::atexit (reportExitTime);
}
} // namespace crashhelper
