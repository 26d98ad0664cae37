#include "save_failure.h"

#include <windows.h>

namespace qvtest
{
struct ScopedSaveFailure::Previous
{
    juce::String target;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

ScopedSaveFailure::ScopedSaveFailure (const juce::File& target) : previous (std::make_unique<Previous>())
{
    // A read-only file cannot be replaced (a user or a sync tool may have
    // made it so). Holding it open would fail the replace too, but Wine then
    // leaves a stray file of its own behind.
    previous->target = target.getFullPathName();
    previous->attributes = GetFileAttributesW (previous->target.toWideCharPointer());

    if (previous->attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW (previous->target.toWideCharPointer(), previous->attributes | FILE_ATTRIBUTE_READONLY);
}

ScopedSaveFailure::~ScopedSaveFailure()
{
    if (previous->attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW (previous->target.toWideCharPointer(), previous->attributes);
}
} // namespace qvtest
