/*
 * Windows side of module loading. It points to the DLL inside the bundle, which is also what the
 * scanner is given, and loads it with LoadLibraryW. It pairs InitDll with ExitDll and builds class
 * IDs in the byte order of a GUID.
 */
#include "host_support.h"

#include <windows.h>

namespace qvhost
{
juce::File moduleBinary (const juce::File& bundle)
{
    // The binary keeps the bundle's own file name, extension included, under Contents/x86_64-win.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
}

juce::File scanTarget (const juce::File& bundle)
{
    // JUCE 7's hosting on Windows loads the file it is given as a DLL.
    return moduleBinary (bundle);
}

ModuleLibrary::ModuleLibrary (const juce::File& binary)
    : handle (LoadLibraryW (binary.getFullPathName().toWideCharPointer()))
{
    // GetLastError is read at once, before any other call can replace the code.
    if (handle == nullptr)
        error = "LoadLibrary failed with error " + juce::String ((int) GetLastError());
}

ModuleLibrary::~ModuleLibrary()
{
    if (entered)
        if (auto exitFn = reinterpret_cast<bool (*)()> (symbol ("ExitDll")))
            exitFn();

    if (handle != nullptr)
        FreeLibrary (static_cast<HMODULE> (handle));
}

bool ModuleLibrary::enter()
{
    // InitDll takes no argument, unlike ModuleEntry on Linux. entered records its success so that
    // the destructor calls ExitDll only then.
    auto entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
    entered = entry != nullptr && entry();
    return entered;
}

void* ModuleLibrary::symbol (const char* name) const
{
    return handle != nullptr ? reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name)) : nullptr;
}

std::array<juce::uint8, 16> classIdBytes (juce::uint32 first, juce::uint32 second, juce::uint32 third,
                                          juce::uint32 fourth)
{
    std::array<juce::uint8, 16> id {};

    // A GUID's Data1 (32 bits), Data2 and Data3 (16 bits each) are stored
    // little-endian; its last eight bytes in order.
    for (size_t i = 0; i < 4; ++i)
        id[i] = (juce::uint8) (first >> (8 * i));

    // The high half of second is Data2 and the low half is Data3, each stored low byte first.
    // 0x1234ABCD gives 34 12 CD AB.
    id[4] = (juce::uint8) (second >> 16);
    id[5] = (juce::uint8) (second >> 24);
    id[6] = (juce::uint8) second;
    id[7] = (juce::uint8) (second >> 8);

    const juce::uint32 last[] = { third, fourth };

    for (size_t w = 0; w < 2; ++w)
        for (size_t i = 0; i < 4; ++i)
            id[8 + w * 4 + i] = (juce::uint8) (last[w] >> (24 - 8 * i));

    return id;
}
} // namespace qvhost
