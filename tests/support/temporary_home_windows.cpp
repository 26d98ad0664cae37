#include "temporary_home.h"

#include <windows.h>

#include <vector>

namespace qvtest
{
namespace
{
// JUCE asks the shell for the application-data folder, and the shell reads it
// from here each time; neither HOME nor APPDATA counts. This is per user and
// outlives the process, so every change is put back.
const wchar_t* const shellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t* const appDataValue = L"AppData";

HKEY openShellFolders()
{
    HKEY key = nullptr;

    if (RegCreateKeyExW (HKEY_CURRENT_USER, shellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                         nullptr)
        != ERROR_SUCCESS)
        return nullptr;

    return key;
}
} // namespace

struct ScopedTemporaryHome::Previous
{
    bool had = false;
    DWORD type = REG_EXPAND_SZ;
    std::vector<BYTE> bytes;
};

ScopedTemporaryHome::ScopedTemporaryHome() : previous (std::make_unique<Previous>())
{
    home = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile ("quorvane-test-home-" + juce::String::toHexString (juce::Random().nextInt64()),
                                         {}, false);
    // The shell only hands out a folder that exists.
    applicationData().createDirectory();

    if (auto key = openShellFolders())
    {
        DWORD size = 0;

        if (RegQueryValueExW (key, appDataValue, nullptr, &previous->type, nullptr, &size) == ERROR_SUCCESS)
        {
            previous->bytes.resize (size);
            previous->had
                = RegQueryValueExW (key, appDataValue, nullptr, &previous->type, previous->bytes.data(), &size)
                == ERROR_SUCCESS;
        }

        const auto path = applicationData().getFullPathName();
        RegSetValueExW (key, appDataValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*> (path.toWideCharPointer()),
                        static_cast<DWORD> (static_cast<size_t> (path.length() + 1) * sizeof (wchar_t)));
        RegCloseKey (key);
    }
}

ScopedTemporaryHome::~ScopedTemporaryHome()
{
    if (auto key = openShellFolders())
    {
        if (previous->had)
            RegSetValueExW (key, appDataValue, 0, previous->type, previous->bytes.data(),
                            static_cast<DWORD> (previous->bytes.size()));
        else
            RegDeleteValueW (key, appDataValue);

        RegCloseKey (key);
    }

    home.deleteRecursively();
}

juce::File ScopedTemporaryHome::applicationData() const
{
    return home.getChildFile ("AppData").getChildFile ("Roaming");
}
} // namespace qvtest
