/*
 * Gathers the plugin's and the system's facts ahead of any crash and publishes them through an
 * atomic pointer. On a crash, writeCrashLog builds the log from those facts, the current time and
 * the stack backtrace, using a static buffer. It then hands the log to the platform's whole-file
 * writer. installCrashLogger calls prepare before installing the handlers, so a crash normally
 * finds facts ready. Local time is split into calendar fields by integer arithmetic alone, and
 * both the file name and the header's time line use it.
 */
#include "core/crash_logger.h"

#include "core/crash_platform.h"
#include "core/stack_backtrace.h"

#include <atomic>
#include <mutex>

namespace CrashLog
{
namespace
{
// Copies JUCE's text without cutting a character in half.
template <size_t size> void copyText (char (&destination)[size], const juce::String& text)
{
    // The whole array size is passed, and JUCE keeps room for the terminating zero within it, so
    // long text is cut short rather than overrunning.
    text.copyToUTF8 (destination, size);
}

// Calendar fields of a moment in local time; days from the civil-calendar
// algorithm, which needs no time-zone library (and so no heap).
struct LocalTime
{
    long long year;
    int month, day, hours, minutes, seconds, milliseconds;
};

LocalTime localTimeOf (Moment now) noexcept
{
    // The offset is added before splitting, so every field is local: millis 0 with offset 3600
    // becomes 3,600,000, which gives 01:00:00 on 1970-01-01.
    const auto millis = now.millisecondsSinceEpoch + (juce::int64) now.utcOffsetSeconds * 1000;
    // Rounds toward negative infinity: floorDiv (-1, 1000) is -1 where plain division gives 0, so
    // moments before the epoch still get a second of day from 0 to 86399.
    const auto floorDiv
        = [] (juce::int64 a, juce::int64 b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); };

    const auto totalSeconds = floorDiv (millis, 1000);
    const auto days = floorDiv (totalSeconds, 86400);
    const auto secondOfDay = totalSeconds - days * 86400;

    // Trace of day 0: shifted 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // monthIndex 10, which gives day 1, month 1 and year 1970.
    const auto shifted = days + 719468;
    const auto era = floorDiv (shifted, 146097);
    const auto dayOfEra = shifted - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthIndex = (5 * dayOfYear + 2) / 153;

    LocalTime t;
    t.day = (int) (dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // monthIndex counts from March, so indexes 10 and 11 are January and February; they belong to
    // the following year, which the next line adds.
    t.month = (int) (monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hours = (int) (secondOfDay / 3600);
    t.minutes = (int) (secondOfDay / 60 % 60);
    t.seconds = (int) (secondOfDay % 60);
    // Always 0 to 999, even before the epoch, because totalSeconds was floored.
    t.milliseconds = (int) (millis - totalSeconds * 1000);
    return t;
}

// Two copies, so that preparing again never rewrites the one a crash may be
// reading; the lock only orders the preparers.
Facts preparedFacts[2];
// Null until the first prepare; writeCrashLog writes nothing while it is null.
std::atomic<const Facts*> currentFacts { nullptr };
std::mutex preparing;

// The log is composed here rather than on the failing thread's stack. One
// handler runs at a time.
char logText[96 * 1024];
} // namespace

Facts gatherFacts()
{
    Facts facts;
    copyText (facts.pluginVersion, JucePlugin_VersionString);
    copyText (facts.juceVersion, juce::SystemStats::getJUCEVersion());
    copyText (facts.operatingSystem, juce::SystemStats::getOperatingSystemName());
    copyText (facts.cpuModel, juce::SystemStats::getCpuModel());
    facts.logicalCores = juce::SystemStats::getNumCpus();
    facts.memoryMegabytes = CrashPlatform::physicalMemoryMegabytes();
    copyText (facts.language, CrashPlatform::userLanguageCode());
    copyText (facts.logsFolder,
              juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                  .getChildFile ("Velmora")
                  .getChildFile ("QuorVane")
                  .getChildFile ("Logs")
                  .getFullPathName());
    facts.utcOffsetSeconds = juce::Time::getCurrentTime().getUTCOffsetSeconds();
    return facts;
}

void prepare()
{
    auto facts = gatherFacts();
    // Both steps run before the lock, so only the copy and the publishing are serialized.
    prepareStackBacktrace();

    const std::lock_guard<std::mutex> lock (preparing);
    // Fills whichever slot is not published; the lock keeps two preparers from choosing the same
    // one.
    auto* spare = currentFacts.load() == &preparedFacts[0] ? &preparedFacts[1] : &preparedFacts[0];
    *spare = facts;
    // Published only after the copy is complete, so a crash reading the pointer sees whole facts.
    currentFacts = spare;
}

void appendIsoTime (FixedText& text, Moment now) noexcept
{
    const auto t = localTimeOf (now);
    text.appendDecimal (t.year, 4);
    text.append ("-");
    text.appendDecimal (t.month, 2);
    text.append ("-");
    text.appendDecimal (t.day, 2);
    text.append ("T");
    text.appendDecimal (t.hours, 2);
    text.append (":");
    text.appendDecimal (t.minutes, 2);
    text.append (":");
    text.appendDecimal (t.seconds, 2);
    text.append (".");
    text.appendDecimal (t.milliseconds, 3);

    // Only an offset of exactly zero is written as "Z".
    if (now.utcOffsetSeconds == 0)
    {
        text.append ("Z");
        return;
    }

    // As "%+03d:%02d" of the whole hours and the remaining minutes.
    const auto minutes = now.utcOffsetSeconds / 60;
    // For an offset of 19800: minutes is 330 and hours 5, so the suffix is "+05:30".
    const auto hours = minutes / 60;
    text.append (hours < 0 ? "-" : "+");
    text.appendDecimal (hours < 0 ? -hours : hours, 2);
    text.append (":");
    text.appendDecimal ((minutes < 0 ? -minutes : minutes) % 60, 2);
}

void appendFileName (FixedText& text, Moment now) noexcept
{
    const auto t = localTimeOf (now);
    text.append ("crash_");
    text.appendDecimal (t.year, 4);
    text.append ("-");
    text.appendDecimal (t.month, 2);
    text.append ("-");
    text.appendDecimal (t.day, 2);
    text.append ("_");
    text.appendDecimal (t.hours, 2);
    // The time fields have no separators: 14:03:09 becomes "140309".
    text.appendDecimal (t.minutes, 2);
    text.appendDecimal (t.seconds, 2);
    text.append (".log");
}

void appendHeader (FixedText& text, const Facts& facts, Moment now) noexcept
{
    // Every label is 16 characters wide, so the values line up in column 17.
    text.append ("===== Velmora Quor Vane v");
    text.append (facts.pluginVersion);
    text.append (" - Crash Log =====\r\n");
    text.append ("Time:           ");
    appendIsoTime (text, now);
    text.append ("\r\nPlugin version: ");
    text.append (facts.pluginVersion);
    text.append ("\r\nJUCE version:   ");
    text.append (facts.juceVersion);
    text.append ("\r\nOS:             ");
    text.append (facts.operatingSystem);
    text.append ("\r\nCPU:            ");
    text.append (facts.cpuModel);
    text.append (" (");
    text.appendDecimal (facts.logicalCores);
    text.append (" logical cores)\r\nMemory:         ");
    text.appendDecimal (facts.memoryMegabytes);
    text.append (" MB\r\nUser language:  ");
    text.append (facts.language);
    text.append ("\r\n\r\n===== Stack backtrace =====\r\n");
}
} // namespace CrashLog

void writeCrashLog (void* platformExceptionDescription)
{
    const auto* facts = CrashLog::currentFacts.load();

    // No facts means prepare never ran, so there is nothing to write.
    if (facts == nullptr)
        return;

    const auto moment = [facts] {
        // The offset comes from the facts, so it is the one in force when they were prepared.
        return CrashLog::Moment { juce::Time::currentTimeMillis(), facts->utcOffsetSeconds };
    };

    char fileName[64];
    // One byte less than the array, so the terminator written below always fits.
    FixedText name (fileName, sizeof (fileName) - 1);
    CrashLog::appendFileName (name, moment());
    fileName[name.size()] = 0;

    // Uses the whole static buffer; no terminator is needed because the size is passed to the
    // writer.
    FixedText text (CrashLog::logText, sizeof (CrashLog::logText));
    CrashLog::appendHeader (text, *facts, moment());
    appendStackBacktrace (text, platformExceptionDescription);
    text.append ("\r\n");

    // A log that cannot be written is simply missing: nothing more can be
    // done for a failing process.
    CrashPlatform::writeWholeFile (facts->logsFolder, fileName, text.data(), text.size());
}

void installCrashLogger()
{
    CrashLog::prepare();

    // Constructed on the first call only: it reads the handlers in place, runs the lambda to
    // install ours, and restores them on destruction.
    static const CrashPlatform::PreviousCrashHandlers previousHandlers (
        []
        {
            juce::SystemStats::setApplicationCrashHandler (writeCrashLog);
            CrashPlatform::takeOverCrashes (writeCrashLog);
        });

    // Every instance installs the handler again, whatever took its place since.
    juce::SystemStats::setApplicationCrashHandler (writeCrashLog);
    CrashPlatform::takeOverCrashes (writeCrashLog);
}
