/*
 * Rounds bytes down to whole MiB plus one: 1 GiB gives 1025.
 */
#include "core/crash_platform.h"

namespace CrashPlatform
{
int megabytesForLog (juce::int64 totalBytes)
{
    return (int) (juce::jmax ((juce::int64) 0, totalBytes) / (1024 * 1024)) + 1;
}
} // namespace CrashPlatform
