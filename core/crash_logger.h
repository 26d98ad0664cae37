#pragma once

#include <juce_core/juce_core.h>

// Writes the crash log for the failing thread. JUCE's unhandled-exception hook
// calls it with the platform's description of the failure, which the log
// leaves out. Swallows every exception and takes no lock of its own.
void writeCrashLog (void* platformExceptionDescription);

// Makes writeCrashLog the process-wide crash handler; every processor calls it
// from its constructor. The first call also remembers the handlers it replaces,
// to put them back when this module is unloaded.
void installCrashLogger();

namespace CrashLog
{
// Everything the log says about the plug-in, the machine and the failing thread.
struct Details
{
    juce::Time time;
    juce::String pluginVersion;
    juce::String juceVersion;
    juce::String operatingSystem;
    juce::String cpuModel; // empty when the processor reports no brand
    int logicalCores = 0;
    int memoryMegabytes = 0;
    juce::String language;
    juce::String backtrace; // complete lines, each ending in CR LF
};

// Reads the clock, asks the system and captures the calling thread's stack.
Details describeThisProcess();

// The log's text, lines ended by bare line feeds except the backtrace's own.
juce::String composeText (const Details& details);

// The file a crash at the given moment is written to.
juce::File fileFor (juce::Time stamp);
} // namespace CrashLog
