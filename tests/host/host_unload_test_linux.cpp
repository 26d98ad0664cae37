// Runs in a process of its own: the module must not be loaded before the test
// starts, or unloading it could not be observed.

#include "host_support.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The signals through which JUCE's crash hook catches a failure.
const int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };

void hostCrashHandler (int, siginfo_t*, void*) { }

// The host's own crash handlers, with flags and a mask of their own so that a
// restore which only put back the function would show.
void installHostHandlers()
{
    struct sigaction action
    {
    };
    action.sa_sigaction = hostCrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    sigaddset (&action.sa_mask, SIGUSR2);

    for (auto s : crashSignals)
        sigaction (s, &action, nullptr);
}

bool isHostHandler (int signalNumber)
{
    struct sigaction current;
    sigaction (signalNumber, nullptr, &current);

    return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == hostCrashHandler
        && (current.sa_flags & SA_ONSTACK) != 0 && sigismember (&current.sa_mask, SIGUSR2) == 1;
}

// The file of the module whose code handles the signal, empty when none does.
juce::String handlerModule (int signalNumber)
{
    struct sigaction current;
    sigaction (signalNumber, nullptr, &current);

    void* code = (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*> (current.sa_sigaction)
                                                      : reinterpret_cast<void*> (current.sa_handler);
    Dl_info info {};

    if (code == nullptr || dladdr (code, &info) == 0 || info.dli_fname == nullptr)
        return {};

    return juce::File (juce::String::fromUTF8 (info.dli_fname)).getFullPathName();
}

bool isLoaded (const juce::File& binary)
{
    void* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

    if (handle == nullptr)
        return false;

    dlclose (handle);
    return true;
}
} // namespace

TEST (HostUnload, TheHostsCrashHandlersAreBackOnceTheModuleIsGone)
{
    const auto binary = qvhost::moduleBinary (qvhost::pluginBundle());
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    ASSERT_FALSE (isLoaded (binary)) << "the module must not be loaded before the test";

    struct sigaction saved[std::size (crashSignals)];

    for (size_t i = 0; i < std::size (crashSignals); ++i)
        sigaction (crashSignals[i], nullptr, &saved[i]);

    installHostHandlers();

    {
        qvhost::LoadedModule module (binary);
        ASSERT_NE (module.factory, nullptr) << module.library.loadError();

        for (auto s : crashSignals)
            EXPECT_TRUE (isHostHandler (s)) << "loading alone changes nothing, signal " << s;

        auto* component = module.createComponent();
        ASSERT_NE (component, nullptr);

        for (auto s : crashSignals)
            EXPECT_EQ (handlerModule (s), binary.getFullPathName()) << "the plug-in's handler, signal " << s;

        component->release();

        for (auto s : crashSignals)
            EXPECT_EQ (handlerModule (s), binary.getFullPathName()) << "stays while the module is loaded, signal " << s;
    }

    EXPECT_FALSE (isLoaded (binary)) << "the module was not unloaded";

    for (auto s : crashSignals)
        EXPECT_TRUE (isHostHandler (s)) << "the host's handler again, signal " << s;

    for (size_t i = 0; i < std::size (crashSignals); ++i)
        sigaction (crashSignals[i], &saved[i], nullptr);
}

namespace
{
// A worker forked from the host without exec, as batch renderers and
// Python's multiprocessing make them; it sleeps with everything it inherited
// and is stopped when the test is done with it.
struct ForkedWorker
{
    pid_t pid = fork();

    ForkedWorker()
    {
        if (pid == 0)
        {
            sleep (20);
            _exit (0);
        }
    }

    ~ForkedWorker()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
};
} // namespace

TEST (HostUnload, AWorkerForkedFromTheHostDoesNotHoldUpUnloading)
{
    const auto binary = qvhost::moduleBinary (qvhost::pluginBundle());
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    ASSERT_FALSE (isLoaded (binary)) << "the module must not be loaded before the test";

    auto module = std::make_unique<qvhost::LoadedModule> (binary);
    ASSERT_NE (module->factory, nullptr) << module->library.loadError();

    // An instance installs the crash logger and its watchdog.
    auto* component = module->createComponent();
    ASSERT_NE (component, nullptr);
    component->release();

    const ForkedWorker worker;
    ASSERT_GT (worker.pid, 0);

    const auto started = std::chrono::steady_clock::now();
    module.reset();
    const std::chrono::duration<double> unloading = std::chrono::steady_clock::now() - started;

    EXPECT_LT (unloading.count(), 1.0) << "seconds the unloading took";
    EXPECT_FALSE (isLoaded (binary)) << "the module was not unloaded";
}
