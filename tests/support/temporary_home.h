#pragma once

#include <juce_core/juce_core.h>

namespace qvtest
{
// Points HOME at a fresh, empty folder for as long as it lives (and clears
// XDG_CONFIG_HOME, which would otherwise take precedence), so that nothing a
// test does reaches the real user's preset or crash-log folders. The folder is
// deleted afterwards and the previous environment restored.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome();
    ~ScopedTemporaryHome();

    const juce::File& folder() const { return home; }

    // The per-user application-data folder as JUCE resolves it under this home.
    juce::File applicationData() const;

    ScopedTemporaryHome (const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator= (const ScopedTemporaryHome&) = delete;

private:
    juce::File home;
    juce::String previousHome, previousConfigHome;
    bool hadHome = false, hadConfigHome = false;
};
} // namespace qvtest
