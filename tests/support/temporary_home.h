#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qvtest
{
// Points the per-user folders at a fresh, empty folder for as long as it
// lives, so that nothing a test does reaches the real user's preset or
// crash-log folders. On Linux that is HOME (and XDG_CONFIG_HOME is cleared,
// which would otherwise take precedence); on Windows, where JUCE asks the
// shell, the AppData entry of the user's shell folders. The folder is deleted
// afterwards and the previous setting restored. Homes may nest.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome();
    ~ScopedTemporaryHome();

    const juce::File& folder() const { return home; }

    // The per-user application-data folder the platform gives under this home
    // (~/.config on Linux, %APPDATA% on Windows).
    juce::File applicationData() const;

    ScopedTemporaryHome (const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator= (const ScopedTemporaryHome&) = delete;

private:
    // What the platform's setting was before, to put back.
    struct Previous;

    juce::File home;
    std::unique_ptr<Previous> previous;
};
} // namespace qvtest
