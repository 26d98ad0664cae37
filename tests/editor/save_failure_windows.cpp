#include "save_failure.h"

#include <windows.h>

namespace qvtest
{
struct ScopedSaveFailure::Previous
{
    HANDLE holder = INVALID_HANDLE_VALUE;
};

ScopedSaveFailure::ScopedSaveFailure (const juce::File& target) : previous (std::make_unique<Previous>())
{
    // Open for reading, sharing neither writing nor deleting: a file can then
    // be neither written nor replaced, as when a virus scanner or another
    // program has it open.
    previous->holder = CreateFileW (target.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    jassert (previous->holder != INVALID_HANDLE_VALUE);
}

ScopedSaveFailure::~ScopedSaveFailure()
{
    if (previous->holder != INVALID_HANDLE_VALUE)
        CloseHandle (previous->holder);
}
} // namespace qvtest
