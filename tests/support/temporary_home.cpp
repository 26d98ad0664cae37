/*
 * Points HOME at a fresh directory made by mkdtemp and clears XDG_CONFIG_HOME, first saving
 * whether each variable was set and its value. The destructor puts both back as they were, set or
 * unset, then deletes the directory. The two helpers snapshot one variable and later restore it.
 */
#include "temporary_home.h"

#include <cstdlib>

namespace qvtest
{
namespace
{
bool readVariable (const char* name, juce::String& value)
{
    if (const char* v = std::getenv (name))
    {
        value = juce::String::fromUTF8 (v);
        return true;
    }

    return false;
}

void restoreVariable (const char* name, bool had, const juce::String& value)
{
    // An absent variable is removed rather than set to an empty string, so "unset" and "empty"
    // stay distinct.
    if (had)
        setenv (name, value.toRawUTF8(), 1);
    else
        unsetenv (name);
}
} // namespace

ScopedTemporaryHome::ScopedTemporaryHome()
{
    hadHome = readVariable ("HOME", previousHome);
    hadConfigHome = readVariable ("XDG_CONFIG_HOME", previousConfigHome);

    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array, not
    // a string literal.
    char pattern[] = "/tmp/quorvane-test-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    home = juce::File (juce::String::fromUTF8 (made != nullptr ? made : "/tmp/quorvane-test-home"));
    home.createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
}

ScopedTemporaryHome::~ScopedTemporaryHome()
{
    restoreVariable ("HOME", hadHome, previousHome);
    restoreVariable ("XDG_CONFIG_HOME", hadConfigHome, previousConfigHome);
    home.deleteRecursively();
}

juce::File ScopedTemporaryHome::applicationData() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace qvtest
