// Runs in a process of its own: the module must not be loaded before the test
// starts, or unloading it could not be observed.

#include "host_support.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <windows.h>

namespace
{
LONG WINAPI hostCrashFilter (EXCEPTION_POINTERS*)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

// The process's top-level exception filter, through which a crash handler
// catches a failure; reading it means setting it, so it is put straight back.
LPTOP_LEVEL_EXCEPTION_FILTER currentFilter()
{
    const auto filter = SetUnhandledExceptionFilter (nullptr);
    SetUnhandledExceptionFilter (filter);
    return filter;
}

// The file of the module whose code the filter is, empty when there is none.
juce::String filterModule()
{
    const auto filter = currentFilter();
    HMODULE module = nullptr;

    if (filter == nullptr
        || !GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR> (filter), &module))
        return {};

    wchar_t path[MAX_PATH] {};
    GetModuleFileNameW (module, path, MAX_PATH);
    return juce::File (juce::String (path)).getFullPathName();
}

bool isLoaded (const juce::File& binary)
{
    return GetModuleHandleW (binary.getFullPathName().toWideCharPointer()) != nullptr;
}
} // namespace

TEST (HostUnload, TheHostsCrashFilterIsBackOnceTheModuleIsGone)
{
    const auto binary = qvhost::moduleBinary (qvhost::pluginBundle());
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
    ASSERT_FALSE (isLoaded (binary)) << "the module must not be loaded before the test";

    const auto saved = SetUnhandledExceptionFilter (hostCrashFilter);

    {
        qvhost::LoadedModule module (binary);
        ASSERT_NE (module.factory, nullptr) << module.library.loadError();

        EXPECT_EQ (currentFilter(), hostCrashFilter) << "loading alone changes nothing";

        auto* component = module.createComponent();
        ASSERT_NE (component, nullptr);

        EXPECT_TRUE (binary.getFullPathName().equalsIgnoreCase (filterModule())) << "the plug-in's filter";

        component->release();

        EXPECT_TRUE (binary.getFullPathName().equalsIgnoreCase (filterModule())) << "stays while the module is loaded";
    }

    EXPECT_FALSE (isLoaded (binary)) << "the module was not unloaded";
    EXPECT_EQ (currentFilter(), hostCrashFilter) << "the host's filter again";

    SetUnhandledExceptionFilter (saved);
}
