/*
 * Linux version, keeping the saved HOME and XDG_CONFIG_HOME in Previous as two Variable snapshots,
 * each holding a presence flag and a value.
 */
#include "temporary_home.h"

#include <cstdlib>

namespace qvtest
{
namespace
{
struct Variable
{
    explicit Variable (const char* variableName) : name (variableName)
    {
        if (const char* v = std::getenv (name))
        {
            had = true;
            value = juce::String::fromUTF8 (v);
        }
    }

    void restore() const
    {
        if (had)
            setenv (name, value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    bool had = false;
    juce::String value;
};
} // namespace

struct ScopedTemporaryHome::Previous
{
    Variable home { "HOME" }, configHome { "XDG_CONFIG_HOME" };
};

// Previous is built in the initialiser list, so both variables are captured before the body's
// setenv and unsetenv change them.
ScopedTemporaryHome::ScopedTemporaryHome() : previous (std::make_unique<Previous>())
{
    // mkdtemp rewrites XXXXXX in place, so the pattern needs a writable array.
    char pattern[] = "/tmp/quorvane-test-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    home = juce::File (juce::String::fromUTF8 (made != nullptr ? made : "/tmp/quorvane-test-home"));
    home.createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
}

ScopedTemporaryHome::~ScopedTemporaryHome()
{
    previous->home.restore();
    previous->configHome.restore();
    home.deleteRecursively();
}

juce::File ScopedTemporaryHome::applicationData() const
{
    // With XDG_CONFIG_HOME cleared, the config folder falls under the temporary HOME.
    return home.getChildFile (".config");
}
} // namespace qvtest
