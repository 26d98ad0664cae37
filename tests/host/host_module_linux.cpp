/*
 * Linux side of module loading. It finds the shared object inside a VST3 bundle and opens it with
 * dlopen. It calls the module's ModuleEntry, and ModuleExit before closing, and builds class IDs
 * byte by byte.
 */
#include "host_support.h"

#include <dlfcn.h>

namespace qvhost
{
juce::File moduleBinary (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents")
        .getChildFile ("x86_64-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

juce::File scanTarget (const juce::File& bundle)
{
    return bundle;
}

// RTLD_NOW resolves every symbol at load, so an unresolved one fails here, and the dlerror text is
// kept in error.
ModuleLibrary::ModuleLibrary (const juce::File& binary)
    : handle (dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle == nullptr)
        error = juce::String::fromUTF8 (dlerror());
}

// ModuleExit runs only after a successful enter, and before dlclose, while the module is still
// mapped.
ModuleLibrary::~ModuleLibrary()
{
    if (entered)
        if (auto exitFn = reinterpret_cast<bool (*)()> (symbol ("ModuleExit")))
            exitFn();

    if (handle != nullptr)
        dlclose (handle);
}

bool ModuleLibrary::enter()
{
    auto entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
    entered = entry != nullptr && entry (handle);
    return entered;
}

void* ModuleLibrary::symbol (const char* name) const
{
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}

std::array<juce::uint8, 16> classIdBytes (juce::uint32 first, juce::uint32 second, juce::uint32 third,
                                          juce::uint32 fourth)
{
    std::array<juce::uint8, 16> id {};
    const juce::uint32 words[] = { first, second, third, fourth };

    // Each word is written most significant byte first, so 0x12345678 gives 12 34 56 78.
    for (size_t w = 0; w < 4; ++w)
        for (size_t i = 0; i < 4; ++i)
            id[w * 4 + i] = (juce::uint8) (words[w] >> (24 - 8 * i));

    return id;
}
} // namespace qvhost
