#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qvtest
{
// Makes saving a file over the target fail for as long as it lives, the way
// it fails for users: on Linux every write past 16 bytes fails, as on a full
// disk; on Windows the target is read-only, so it cannot be replaced.
class ScopedSaveFailure
{
public:
    explicit ScopedSaveFailure (const juce::File& target);
    ~ScopedSaveFailure();

    ScopedSaveFailure (const ScopedSaveFailure&) = delete;
    ScopedSaveFailure& operator= (const ScopedSaveFailure&) = delete;

private:
    struct Previous;
    std::unique_ptr<Previous> previous;
};
} // namespace qvtest
