#include "core/crash_logger.h"
#include "core/crash_platform.h"
#include "core/processor.h"

#include "support/temporary_home.h"

#include <gtest/gtest.h>

#include <csignal>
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

CrashLog::Details exampleDetails()
{
    CrashLog::Details d;
    d.time = juce::Time (2025, 2, 14, 9, 26, 53, 125, true);
    d.pluginVersion = "0.9.0.0";
    d.juceVersion = "JUCE v8.0.12";
    d.operatingSystem = "Windows 11";
    d.cpuModel = "Example CPU @ 3.20GHz";
    d.logicalCores = 16;
    d.memoryMegabytes = 8193;
    d.language = "de";
    d.backtrace = "0: Quor Vane: writeCrashLog + 0x2a\r\n2: KERNELBASE: UnhandledExceptionFilter + 0x1bd\r\n";
    return d;
}

// The composed text with the time line taken out and checked on its own.
juce::String withoutTimeLine (const juce::String& text, juce::Time expectedTime)
{
    const auto start = text.indexOf ("Time:           ");
    const auto end = text.indexOf (start, "\n");
    EXPECT_GT (start, 0);
    EXPECT_GT (end, start);

    const auto value = text.substring (start + 16, end);
    EXPECT_TRUE (matches (value, isoTimePattern)) << value;
    EXPECT_EQ (juce::Time::fromISO8601 (value), expectedTime) << value;

    return text.substring (0, start) + "<time>" + text.substring (end);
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

        setenv (name, value, 1);
    }

    ~ScopedVariable()
    {
        if (had)
            setenv (name, previous.c_str(), 1);
        else
            unsetenv (name);
    }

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
    const auto details = exampleDetails();
    const auto text = CrashLog::composeText (details);

    EXPECT_EQ (withoutTimeLine (text, details.time),
               "===== Velmora Quor Vane v0.9.0.0 - Crash Log =====\n"
               "<time>\n"
               "Plugin version: 0.9.0.0\n"
               "JUCE version:   JUCE v8.0.12\n"
               "OS:             Windows 11\n"
               "CPU:            Example CPU @ 3.20GHz (16 logical cores)\n"
               "Memory:         8193 MB\n"
               "User language:  de\n"
               "\n"
               "===== Stack backtrace =====\n"
               "0: Quor Vane: writeCrashLog + 0x2a\r\n"
               "2: KERNELBASE: UnhandledExceptionFilter + 0x1bd\r\n"
               "\n");
}

TEST (CrashLogText, EmptyBrandAndEmptyBacktrace)
{
    auto details = exampleDetails();
    details.cpuModel = {};
    details.backtrace = {};
    const auto text = CrashLog::composeText (details);

    EXPECT_TRUE (text.contains ("\nCPU:             (16 logical cores)\n")) << text;
    EXPECT_TRUE (text.endsWith ("User language:  de\n\n===== Stack backtrace =====\n\n")) << text;
}

TEST (CrashLogFile, NamedAfterTheLocalSecondInsideTheMakersLogsFolder)
{
    qvtest::ScopedTemporaryHome home;

    const juce::Time stamp (2025, 2, 14, 9, 26, 53, 999, true);
    EXPECT_EQ (CrashLog::fileFor (stamp),
               home.applicationData().getChildFile ("Velmora/QuorVane/Logs/crash_2025-03-14_092653.log"));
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
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        logsFolder().deleteRecursively();
        const auto earlier = CrashLog::fileFor (juce::Time::getCurrentTime());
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

    writeCrashLog (nullptr);

    EXPECT_TRUE (logsFolder().existsAsFile());
    EXPECT_EQ (logsFolder().loadFileAsString(), "in the way");
    EXPECT_EQ (everythingIn (logsFolder().getParentDirectory()).size(), 1);
}

#if JUCE_LINUX
TEST (CrashLogFile, LanguageIsEnglishWhenTheLocaleNamesNone)
{
    ScopedVariable locale ("LC_ALL", "C");
    EXPECT_EQ (CrashPlatform::userLanguageCode(), "en");
}
#endif

#if !JUCE_WINDOWS
namespace
{
// The signals through which a failure reaches the crash hook.
const int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };

void sentinelHandler (int) { }

using SignalHandler = void (*) (int);

SignalHandler handlerOf (int signalNumber)
{
    struct sigaction action;
    sigaction (signalNumber, nullptr, &action);
    return action.sa_handler;
}

void installSentinels()
{
    for (auto s : crashSignals)
        signal (s, sentinelHandler);
}
} // namespace

TEST (CrashLoggerInstallation, EveryProcessorInstallsItAndLeavesItInPlace)
{
    struct sigaction saved[std::size (crashSignals)];

    for (size_t i = 0; i < std::size (crashSignals); ++i)
        sigaction (crashSignals[i], nullptr, &saved[i]);

    installSentinels();

    auto first = std::make_unique<VelmoraQuorVaneProcessor>();
    const auto installed = handlerOf (SIGSEGV);
    EXPECT_NE (installed, sentinelHandler);
    EXPECT_NE (installed, SIG_DFL);

    for (auto s : crashSignals)
        EXPECT_EQ (handlerOf (s), installed) << "signal " << s;

    first.reset();

    for (auto s : crashSignals)
        EXPECT_EQ (handlerOf (s), installed) << "still there after the last processor, signal " << s;

    // Someone else takes over; the next processor takes it back.
    installSentinels();
    {
        VelmoraQuorVaneProcessor second;

        for (auto s : crashSignals)
            EXPECT_EQ (handlerOf (s), installed) << "signal " << s;
    }

    for (size_t i = 0; i < std::size (crashSignals); ++i)
        sigaction (crashSignals[i], &saved[i], nullptr);
}
#endif

#if JUCE_LINUX
namespace
{
// Total physical memory as the kernel reports it, in whole MiB plus one.
juce::String expectedMemoryMegabytes()
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/meminfo").loadFileAsString()))
        if (line.startsWith ("MemTotal:"))
            return juce::String (line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024 + 1);

    return "?";
}

juce::Time localTimeFromStamp (const juce::String& name)
{
    const auto digits = [&] (int start, int length) { return name.substring (start, start + length).getIntValue(); };
    // crash_YYYY-MM-DD_HHMMSS.log
    return juce::Time (digits (6, 4), digits (11, 2) - 1, digits (14, 2), digits (17, 2), digits (19, 2),
                       digits (21, 2), 0, true);
}

// Parts of a backtrace line: number, module, symbol.
const std::regex backtraceLine (R"(^(\d+): ([^:]+): (.+) \+ 0x(0|[1-9a-f][0-9a-f]*)$)");
} // namespace

class CrashLogOfAFailingHost : public ::testing::TestWithParam<const char*>
{
};

TEST_P (CrashLogOfAFailingHost, LeavesExactlyOneCompleteLog)
{
    qvtest::ScopedTemporaryHome home;
    ScopedVariable locale ("LC_ALL", "C");

    const auto before = juce::Time::getCurrentTime();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { QV_CRASH_HELPER, home.folder().getFullPathName(), GetParam() },
                              juce::ChildProcess::wantStdErr));
    const auto childOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    const auto after = juce::Time::getCurrentTime();
    ASSERT_NE (child.getExitCode(), 3u) << "the helper did not fail";

    const auto files = everythingIn (logsFolder());
    ASSERT_EQ (files.size(), 1) << childOutput;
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
    EXPECT_EQ (lines[5],
               "CPU:            " + juce::SystemStats::getCpuModel() + " ("
                   + juce::String (juce::SystemStats::getNumCpus()) + " logical cores)");
    EXPECT_EQ (lines[6], "Memory:         " + expectedMemoryMegabytes() + " MB");
    EXPECT_EQ (lines[7], "User language:  en");
    EXPECT_EQ (lines[8], "");
    EXPECT_EQ (lines[9], "===== Stack backtrace =====");
    EXPECT_EQ (lines.back(), "");

    bool namesTheLogger = false, namesTheFailingFunction = false;
    int previousNumber = -1;

    for (size_t i = 10; i + 1 < lines.size(); ++i)
    {
        const auto line = lines[i].toStdString();
        std::smatch m;

        if (!std::regex_match (line, m, backtraceLine))
        {
            ADD_FAILURE() << "not a backtrace line: " << line;
            continue;
        }

        const int number = std::stoi (m[1]);
        EXPECT_GT (number, previousNumber) << line;
        previousNumber = number;

        namesTheLogger = namesTheLogger || m[3].str().find ("writeCrashLog") != std::string::npos;
        namesTheFailingFunction = namesTheFailingFunction
            || (m[2] == "crash_helper" && m[3].str().find ("crashhelper::failOnPurpose") != std::string::npos);
    }

    EXPECT_TRUE (namesTheLogger) << raw;
    EXPECT_TRUE (namesTheFailingFunction) << raw;
}

INSTANTIATE_TEST_SUITE_P (NullWriteAndAbort, CrashLogOfAFailingHost, ::testing::Values ("segv", "abort"));
#endif
