#include "core/crash_logger.h"

#include "core/crash_platform.h"
#include "core/stack_backtrace.h"

namespace CrashLog
{
Details describeThisProcess()
{
    Details details;
    details.time = juce::Time::getCurrentTime();
    details.pluginVersion = JucePlugin_VersionString;
    details.juceVersion = juce::SystemStats::getJUCEVersion();
    details.operatingSystem = juce::SystemStats::getOperatingSystemName();
    details.cpuModel = juce::SystemStats::getCpuModel();
    details.logicalCores = juce::SystemStats::getNumCpus();
    details.memoryMegabytes = CrashPlatform::physicalMemoryMegabytes();
    details.language = CrashPlatform::userLanguageCode();
    details.backtrace = captureStackBacktrace();
    return details;
}

juce::String composeText (const Details& details)
{
    juce::String text;
    text.preallocateBytes (4096);

    // Every label is 16 characters wide, so the values line up in column 17.
    text << "===== "
         << "Velmora Quor Vane v" << details.pluginVersion << " - Crash Log =====\n";
    text << "Time:           " << details.time.toISO8601 (true) << "\n";
    text << "Plugin version: " << details.pluginVersion << "\n";
    text << "JUCE version:   " << details.juceVersion << "\n";
    text << "OS:             " << details.operatingSystem << "\n";
    text << "CPU:            " << details.cpuModel << " (" << details.logicalCores << " logical cores)\n";
    text << "Memory:         " << details.memoryMegabytes << " MB\n";
    text << "User language:  " << details.language << "\n";
    text << "\n";
    text << "===== Stack backtrace =====\n";
    text << details.backtrace;
    text << "\n";
    return text;
}

juce::File fileFor (juce::Time stamp)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velmora")
        .getChildFile ("QuorVane")
        .getChildFile ("Logs")
        .getChildFile ("crash_" + stamp.formatted ("%Y-%m-%d_%H%M%S") + ".log");
}
} // namespace CrashLog

void writeCrashLog (void*)
{
    // Whatever goes wrong here, the failing process must not fail again in its
    // crash handler; a log that cannot be written is simply missing.
    try
    {
        const auto target = CrashLog::fileFor (juce::Time::getCurrentTime());
        target.getParentDirectory().createDirectory();
        const auto text = CrashLog::composeText (CrashLog::describeThisProcess());

        // Without the folder there is nothing to write into (and JUCE's writer
        // would stop on an assertion in a debug build).
        if (target.getParentDirectory().isDirectory())
            target.replaceWithText (text, false, false, "\r\n");
    }
    catch (...)
    {
    }
}

void installCrashLogger()
{
    static const CrashPlatform::PreviousCrashHandlers previousHandlers (
        [] { juce::SystemStats::setApplicationCrashHandler (writeCrashLog); });

    // Every instance installs the handler again, whatever took its place since.
    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);
}
