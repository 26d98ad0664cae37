#include "core/crash_logger.h"
#include "core/crash_platform.h"
#include "core/processor.h"

#include "crash_test_platform.h"

#include "support/allocation_counter.h"
#include "support/temporary_home.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace
{
// Splits at CR LF; a text ending in CR LF gives no trailing empty piece.
std::vector<juce::String> crlfLines (const juce::String& text)
{
    std::vector<juce::String> lines;
    auto rest = text;

    while (rest.isNotEmpty())
    {
        const auto end = rest.indexOf ("\r\n");

        if (end < 0)
        {
            lines.push_back (rest);
            break;
        }

        lines.push_back (rest.substring (0, end));
        rest = rest.substring (end + 2);
    }

    return lines;
}

bool matches (const juce::String& text, const char* pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}

const char* const isoTimePattern = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))";

CrashLog::Facts exampleFacts()
{
    CrashLog::Facts f;
    juce::String ("0.9.0.0").copyToUTF8 (f.pluginVersion, sizeof (f.pluginVersion));
    juce::String ("JUCE v8.0.12").copyToUTF8 (f.juceVersion, sizeof (f.juceVersion));
    juce::String ("Windows 11").copyToUTF8 (f.operatingSystem, sizeof (f.operatingSystem));
    juce::String ("Example CPU @ 3.20GHz").copyToUTF8 (f.cpuModel, sizeof (f.cpuModel));
    f.logicalCores = 16;
    f.memoryMegabytes = 8193;
    juce::String ("de").copyToUTF8 (f.language, sizeof (f.language));
    return f;
}

// 2025-03-14 08:26:53.125 UTC, shown one hour ahead.
const CrashLog::Moment exampleMoment { 1741940813125, 3600 };

// The log as the handler composes it: header, backtrace lines, empty line.
juce::String composedLog (const CrashLog::Facts& facts, CrashLog::Moment moment, const char* backtrace)
{
    static char storage[16 * 1024];
    FixedText text (storage, sizeof (storage));
    CrashLog::appendHeader (text, facts, moment);
    text.append (backtrace);
    text.append ("\r\n");
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

template <typename Append> juce::String written (Append append)
{
    char storage[256];
    FixedText text (storage, sizeof (storage));
    append (text);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Sets an environment variable for as long as it lives.
class ScopedVariable
{
public:
    ScopedVariable (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* v = std::getenv (name))
        {
            had = true;
            previous = v;
        }

        crashtest::setVariable (name, value);
    }

    ~ScopedVariable() { crashtest::setVariable (name, had ? previous.c_str() : nullptr); }

private:
    const char* name;
    bool had = false;
    std::string previous;
};

juce::File logsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Velmora")
        .getChildFile ("QuorVane")
        .getChildFile ("Logs");
}

juce::Array<juce::File> everythingIn (const juce::File& folder)
{
    // Hidden files too: a temporary file left behind would be one.
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
}
} // namespace

TEST (CrashLogText, LabelsValuesBacktraceAndLineEnds)
{
    EXPECT_EQ (
        composedLog (exampleFacts(), exampleMoment,
                     "0: Quor Vane: writeCrashLog + 0x2a\r\n2: KERNELBASE: UnhandledExceptionFilter + 0x1bd\r\n"),
        "===== Velmora Quor Vane v0.9.0.0 - Crash Log =====\r\n"
        "Time:           2025-03-14T09:26:53.125+01:00\r\n"
        "Plugin version: 0.9.0.0\r\n"
        "JUCE version:   JUCE v8.0.12\r\n"
        "OS:             Windows 11\r\n"
        "CPU:            Example CPU @ 3.20GHz (16 logical cores)\r\n"
        "Memory:         8193 MB\r\n"
        "User language:  de\r\n"
        "\r\n"
        "===== Stack backtrace =====\r\n"
        "0: Quor Vane: writeCrashLog + 0x2a\r\n"
        "2: KERNELBASE: UnhandledExceptionFilter + 0x1bd\r\n"
        "\r\n");
}

TEST (CrashLogText, EmptyBrandAndEmptyBacktrace)
{
    auto facts = exampleFacts();
    facts.cpuModel[0] = 0;
    const auto text = composedLog (facts, exampleMoment, "");

    EXPECT_TRUE (text.contains ("\r\nCPU:             (16 logical cores)\r\n")) << text;
    EXPECT_TRUE (text.endsWith ("User language:  de\r\n\r\n===== Stack backtrace =====\r\n\r\n")) << text;
}

// Sets the process's time zone for as long as it lives.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone)
    {
        variable.emplace ("TZ", zone);
        crashtest::readTimeZoneAgain();
    }

    ~ScopedTimeZone()
    {
        variable.reset();
        crashtest::readTimeZoneAgain();
    }

private:
    std::optional<ScopedVariable> variable;
};

TEST (CrashLogText, TimeAndFileNameAsJuceWritesThem)
{
    // Zones as rules (in the form both C libraries read), so no time-zone
    // database is needed: none, half hours either side, the widest offsets in
    // use, three quarters.
    const char* const zones[] = { "UTC0", "IST-5:30", "NST3:30", "LNT-14", "SST11", "ACW-8:45" };

    const juce::int64 instants[] = {
        86400000,      // 1970-01-02 (Windows' C library has no offset for the epoch's first day)
        1741944413999, // 2025-03-14 09:26:53.999 UTC
        1709251199500, // 2024-02-29 23:59:59.500 UTC, a leap day
        946684799001,  // 1999-12-31 23:59:59.001 UTC
        4107542400000, // 2100-03-01, after a century's missing leap day
        951782400000,  // 2000-02-29, a leap day of a 400th year
    };

    for (const auto* zone : zones)
    {
        ScopedTimeZone timeZone (zone);

        for (const auto millis : instants)
        {
            const juce::Time time (millis);
            const CrashLog::Moment moment { millis, time.getUTCOffsetSeconds() };

            EXPECT_EQ (written ([&] (FixedText& t) { CrashLog::appendIsoTime (t, moment); }), time.toISO8601 (true))
                << zone << " " << millis;
            EXPECT_EQ (written ([&] (FixedText& t) { CrashLog::appendFileName (t, moment); }),
                       "crash_" + time.formatted ("%Y-%m-%d_%H%M%S") + ".log")
                << zone << " " << millis;
        }

        EXPECT_EQ (CrashLog::gatherFacts().utcOffsetSeconds, juce::Time::getCurrentTime().getUTCOffsetSeconds())
            << zone;
    }
}

TEST (CrashLogFile, NamedAfterTheLocalSecondInsideTheMakersLogsFolder)
{
    qvtest::ScopedTemporaryHome home;

    EXPECT_EQ (juce::File (CrashLog::gatherFacts().logsFolder),
               home.applicationData().getChildFile ("Velmora/QuorVane/Logs"));
    EXPECT_EQ (written (
                   [] (FixedText& t) {
                       CrashLog::appendFileName (t, { 1741940813999, 3600 });
                   }),
               "crash_2025-03-14_092653.log");
}

TEST (CrashLogFile, MemoryIsWholeMebibytesRoundedDownPlusOne)
{
    struct Case
    {
        juce::int64 bytes;
        int megabytes;
    };

    const juce::int64 mebibyte = 1024 * 1024;

    const Case cases[] = {
        { 8 * 1024 * mebibyte, 8193 },
        { 8 * 1024 * mebibyte - 1, 8192 },
        { 8 * 1024 * mebibyte + mebibyte - 1, 8193 },
        { 0, 1 },
        { 64 * 1024 * mebibyte, 65537 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CrashPlatform::megabytesForLog (c.bytes), c.megabytes) << c.bytes;
}

TEST (CrashLogFile, WritesTheWholeFileReplacingOneFromTheSameSecond)
{
    qvtest::ScopedTemporaryHome home;

    // Two crashes within one second share a name; the later log replaces the
    // earlier one. Retried in the rare case the clock turns a second meanwhile.
    CrashLog::prepare();

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        logsFolder().deleteRecursively();
        const auto now = juce::Time::getCurrentTime();
        const auto earlier = logsFolder().getChildFile (written (
            [&] (FixedText& t) {
                CrashLog::appendFileName (t, { now.toMilliseconds(), now.getUTCOffsetSeconds() });
            }));
        ASSERT_TRUE (earlier.getParentDirectory().createDirectory());
        ASSERT_TRUE (earlier.replaceWithText (juce::String::repeatedString ("earlier crash\n", 2000)));

        writeCrashLog (nullptr);

        const auto files = everythingIn (logsFolder());

        if (files.size() != 1)
            continue;

        ASSERT_EQ (files[0], earlier);
        const auto text = earlier.loadFileAsString();
        EXPECT_FALSE (text.contains ("earlier crash")) << "appended instead of replaced";
        EXPECT_TRUE (text.startsWith ("===== Velmora Quor Vane v0.9.0.0 - Crash Log =====\r\n"));
        EXPECT_TRUE (text.endsWith ("\r\n\r\n"));
        return;
    }

    FAIL() << "the log never landed on the earlier file's name";
}

TEST (CrashLogFile, AFolderThatCannotBeMadeIsIgnored)
{
    qvtest::ScopedTemporaryHome home;

    // A plain file where the logs folder belongs.
    ASSERT_TRUE (logsFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE (logsFolder().replaceWithText ("in the way"));

    CrashLog::prepare();
    writeCrashLog (nullptr);

    EXPECT_TRUE (logsFolder().existsAsFile());
    EXPECT_EQ (logsFolder().loadFileAsString(), "in the way");
    EXPECT_EQ (everythingIn (logsFolder().getParentDirectory()).size(), 1);
}

namespace
{
long allocationsWhileLogging = -1;

void logCountingAllocations (void* failure)
{
    qvtest::ScopedAllocationCounter counter;
    writeCrashLog (failure);
    allocationsWhileLogging = counter.count();
}
} // namespace

TEST (CrashLogFile, WrittenWithoutTheHeap)
{
    // The failure may have happened inside the allocator, holding its lock.
    ASSERT_TRUE (qvtest::allocationCountingWorks());

    // Without registers, and with this thread's registers as the crash hook
    // hands a failure's to the logger, so the failing frames are walked too.
    for (const bool withRegisters : { false, true })
    {
        SCOPED_TRACE (withRegisters ? "with registers" : "without registers");
        qvtest::ScopedTemporaryHome home;
        CrashLog::prepare();
        allocationsWhileLogging = -1;

        if (withRegisters)
            crashtest::withRegistersOfThisThread (logCountingAllocations);
        else
            logCountingAllocations (nullptr);

        EXPECT_EQ (allocationsWhileLogging, 0);

        // And it did its whole work meanwhile: the log with a named backtrace.
        const auto files = everythingIn (logsFolder());
        ASSERT_EQ (files.size(), 1);
        const auto text = files[0].loadFileAsString();
        EXPECT_TRUE (text.startsWith ("===== Velmora Quor Vane v0.9.0.0 - Crash Log =====\r\n")) << text;
        EXPECT_TRUE (text.contains ("writeCrashLog")) << text;
        EXPECT_TRUE (text.contains ("CrashLogFile_WrittenWithoutTheHeap_Test::TestBody()")) << text;

        if (withRegisters)
        {
            EXPECT_TRUE (text.contains ("crashtest::withRegistersOfThisThread")) << "walked from the registers\n"
                                                                                 << text;
        }
    }
}

#if JUCE_LINUX
TEST (CrashLogFile, LanguageIsEnglishWhenTheLocaleNamesNone)
{
    ScopedVariable locale ("LC_ALL", "C");
    EXPECT_EQ (CrashPlatform::userLanguageCode(), "en");
}
#endif

TEST (CrashLoggerInstallation, EveryProcessorInstallsItAndLeavesItInPlace)
{
    const crashtest::SavedCrashHandlers saved;
    crashtest::installSentinelHandler();

    auto first = std::make_unique<VelmoraQuorVaneProcessor>();
    const auto installed = crashtest::currentCrashHandler();
    EXPECT_NE (installed, crashtest::sentinelHandler());
    EXPECT_NE (installed, nullptr) << "one handler for every failure";

    first.reset();
    EXPECT_EQ (crashtest::currentCrashHandler(), installed) << "still there after the last processor";

    // Someone else takes over; the next processor takes it back.
    crashtest::installSentinelHandler();
    {
        VelmoraQuorVaneProcessor second;
        EXPECT_EQ (crashtest::currentCrashHandler(), installed);
    }
}

namespace
{
juce::Time localTimeFromStamp (const juce::String& name)
{
    const auto digits = [&] (int start, int length) { return name.substring (start, start + length).getIntValue(); };
    // crash_YYYY-MM-DD_HHMMSS.log
    return juce::Time (digits (6, 4), digits (11, 2) - 1, digits (14, 2), digits (17, 2), digits (19, 2),
                       digits (21, 2), 0, true);
}

// Parts of a backtrace line: number, module, symbol, offset; or number and
// an address in no module.
const std::regex backtraceLine (R"(^(\d+): ([^:]+): (.+) \+ 0x(0|[1-9a-f][0-9a-f]*)$)");
const std::regex outsideLine (R"(^(\d+): 0x(0|[1-9a-f][0-9a-f]*) \(outside every loaded module\)$)");

struct FailingHost
{
    const char* how; // the crash helper's word for it
    crashtest::Failure failure;
    const char* failingFunction; // the crash helper's function the log must name
    bool faultsOnItsFirstInstruction = false;
    const char* outsideAddress = nullptr; // where the helper called to, in no module
};

std::ostream& operator<< (std::ostream& out, const FailingHost& host)
{
    return out << host.how;
}
} // namespace

class CrashLogOfAFailingHost : public ::testing::TestWithParam<FailingHost>
{
};

TEST_P (CrashLogOfAFailingHost, LeavesExactlyOneCompleteLog)
{
    qvtest::ScopedTemporaryHome home;
    ScopedVariable locale ("LC_ALL", "C");

    const auto outcome = crashtest::expectedOutcome (GetParam().failure);

    if (outcome.whyNotHere != nullptr)
        GTEST_SKIP() << outcome.whyNotHere;

    const auto before = juce::Time::getCurrentTime();
    const auto end = crashtest::runCrashHelper (GetParam().how);
    const auto after = juce::Time::getCurrentTime();
    ASSERT_TRUE (end.finished) << "the helper hung";

    // Ended by the failure's own signal or exception code (so a core dump and
    // the parent's status say what happened), and soon.
    EXPECT_EQ (end.status, outcome.status);
    EXPECT_LT (end.seconds, 5.0);

    const auto files = everythingIn (logsFolder());
    ASSERT_EQ (files.size(), 1);
    const auto log = files[0];

    const auto name = log.getFileName();
    ASSERT_TRUE (matches (name, R"(crash_\d{4}-\d\d-\d\d_\d{6}\.log)")) << name;
    const auto stamp = localTimeFromStamp (name);
    EXPECT_GE (stamp.toMilliseconds(), before.toMilliseconds() / 1000 * 1000) << name;
    EXPECT_LE (stamp.toMilliseconds(), after.toMilliseconds()) << name;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (log.loadFileAsData (bytes));
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());

    EXPECT_NE (raw.rfind ("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
    int bareLineEnds = 0;

    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            ++bareLineEnds;
        if (raw[i] == '\r' && (i + 1 == raw.size() || raw[i + 1] != '\n'))
            ++bareLineEnds;
    }

    EXPECT_EQ (bareLineEnds, 0) << "every line ends in CR LF";
    ASSERT_GE (raw.size(), 4u);
    EXPECT_EQ (raw.substr (raw.size() - 4), "\r\n\r\n") << "the file ends with an empty line";

    const auto lines = crlfLines (juce::String::fromUTF8 (raw.data(), (int) raw.size()));
    ASSERT_GE (lines.size(), 12u) << raw;

    EXPECT_EQ (lines[0], "===== Velmora Quor Vane v0.9.0.0 - Crash Log =====");
    EXPECT_TRUE (lines[1].startsWith ("Time:           ")) << lines[1];
    EXPECT_TRUE (matches (lines[1].substring (16), isoTimePattern)) << lines[1];
    const auto logged = juce::Time::fromISO8601 (lines[1].substring (16));
    EXPECT_GE (logged, before);
    EXPECT_LE (logged, after);

    EXPECT_EQ (lines[2], "Plugin version: 0.9.0.0");
    EXPECT_EQ (lines[3], "JUCE version:   " + juce::SystemStats::getJUCEVersion());
    EXPECT_EQ (lines[4], "OS:             " + juce::SystemStats::getOperatingSystemName());

    if ((juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0)
    {
        EXPECT_TRUE (lines[4].startsWith ("OS:             Windows")) << lines[4];
    }

    EXPECT_EQ (lines[5],
               "CPU:            " + juce::SystemStats::getCpuModel() + " ("
                   + juce::String (juce::SystemStats::getNumCpus()) + " logical cores)");
    EXPECT_EQ (lines[6], "Memory:         " + crashtest::expectedMemoryMegabytes() + " MB");
    EXPECT_EQ (lines[7], "User language:  en");
    EXPECT_EQ (lines[8], "");
    EXPECT_EQ (lines[9], "===== Stack backtrace =====");
    EXPECT_EQ (lines.back(), "");

    const auto& host = GetParam();
    bool namesTheLogger = false;
    int previousNumber = -1, failingFunctionAt = -1, outsideAt = -1;

    for (size_t i = 10; i + 1 < lines.size(); ++i)
    {
        const auto line = lines[i].toStdString();
        std::smatch m;

        if (std::regex_match (line, m, outsideLine))
        {
            const int number = std::stoi (m[1]);
            EXPECT_GT (number, previousNumber) << line;
            previousNumber = number;

            if (host.outsideAddress != nullptr && m[2] == host.outsideAddress && outsideAt < 0)
                outsideAt = number;

            continue;
        }

        if (!std::regex_match (line, m, backtraceLine))
        {
            ADD_FAILURE() << "not a backtrace line: " << line;
            continue;
        }

        const int number = std::stoi (m[1]);
        EXPECT_GT (number, previousNumber) << line;
        previousNumber = number;

        namesTheLogger = namesTheLogger || m[3].str().find ("writeCrashLog") != std::string::npos;

        if (failingFunctionAt < 0 && m[2] == "crash_helper"
            && m[3].str().find (host.failingFunction) != std::string::npos)
        {
            failingFunctionAt = number;

            // The faulting instruction itself, not the one before it.
            if (host.faultsOnItsFirstInstruction)
            {
                EXPECT_EQ (m[4], "0") << line;
            }
        }
    }

    EXPECT_TRUE (namesTheLogger) << raw;
    EXPECT_GE (failingFunctionAt, 0) << "names " << host.failingFunction << "\n" << raw;

    // A call to no code: the address, then the function that made the call.
    if (host.outsideAddress != nullptr)
    {
        EXPECT_GE (outsideAt, 0) << "shows 0x" << host.outsideAddress << " as outside every module\n" << raw;
        EXPECT_EQ (failingFunctionAt, outsideAt + 1) << raw;
    }
}

// "two-failures": another thread fails while the first failure's log is being
// written; it waits, and the first failure's log and end are what remain.
// The calls to no code name the caller right after the address they went to.
INSTANTIATE_TEST_SUITE_P (
    EveryCommonKindOfCrash, CrashLogOfAFailingHost,
    ::testing::Values (
        FailingHost { "segv", crashtest::Failure::nullWrite, "crashhelper::failOnPurpose" },
        FailingHost { "abort", crashtest::Failure::abort, "crashhelper::failOnPurpose" },
        FailingHost { "heap", crashtest::Failure::heapCorruption, "crashhelper::failOnPurpose" },
        FailingHost { "two-failures", crashtest::Failure::nullWrite, "crashhelper::failOnPurpose" },
        FailingHost { "first-instruction", crashtest::Failure::nullWrite, "faultOnFirstInstruction()", true },
        FailingHost { "null-call", crashtest::Failure::nullWrite, "callThrough(", false, "0" },
        FailingHost { "garbage-call", crashtest::Failure::nullWrite, "callThrough(", false, "12345678" },
        FailingHost { "small-stack", crashtest::Failure::nullWrite, "crashhelper::failOnPurpose" },
        FailingHost { "small-stack-overflow", crashtest::Failure::stackOverflow, "overflowTheStack" },
        FailingHost { "fork-segv", crashtest::Failure::nullWriteInForkedWorker, "crashhelper::failOnPurpose" }));

TEST (CrashLogOfAFailingHost, AForkedWorkerDoesNotHoldUpTheHostsExit)
{
    if (crashtest::whyNoFork != nullptr)
        GTEST_SKIP() << crashtest::whyNoFork;

    qvtest::ScopedTemporaryHome home;

    // The helper forks a worker that sleeps 20 s, then exits; it times its
    // own exit, to after the plug-in's static destructors.
    const auto end = crashtest::runCrashHelper ("fork-exit");
    ASSERT_TRUE (end.finished) << "the helper hung";
    EXPECT_EQ (end.status, "exit code 0");
    EXPECT_LT (end.seconds, 10.0);

    const auto report = home.folder().getChildFile ("exit-milliseconds");
    ASSERT_TRUE (report.existsAsFile());
    EXPECT_LT (report.loadFileAsString().trim().getIntValue(), 1000) << "milliseconds the exit took";
    EXPECT_FALSE (logsFolder().exists()) << "nothing failed";
}

TEST (CrashLogOfAFailingHost, ALoggerThatCannotFinishIsCutShortByTheWatchdog)
{
    qvtest::ScopedTemporaryHome home;

    // The helper's own logger never returns.
    const auto end = crashtest::runCrashHelper ("hanging-log");
    ASSERT_TRUE (end.finished) << "the helper hung";
    EXPECT_EQ (end.status, crashtest::expectedOutcome (crashtest::Failure::nullWrite).status);
    EXPECT_GT (end.seconds, 2.0) << "the logger was given its few seconds";
    EXPECT_LT (end.seconds, 5.0);
}

TEST (CrashLogOfAFailingHost, AFailureInsideTheLoggerEndsTheProcessAtOnce)
{
    qvtest::ScopedTemporaryHome home;

    // The helper's own logger fails again, in another way, while the null
    // write's handler runs.
    const auto end = crashtest::runCrashHelper ("failing-log");
    ASSERT_TRUE (end.finished) << "the helper hung";
    EXPECT_EQ (end.status, crashtest::expectedOutcome (crashtest::Failure::exceptionInException).status);
    EXPECT_LT (end.seconds, 2.0) << "ended by the second failure, not by the watchdog";
}
