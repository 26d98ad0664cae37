/*
 * Checks the crash-log backtrace three ways: fixed frames formatted by appendBacktraceLine and
 * compared with exact text; a live capture from appendStackBacktrace taken at the bottom of a
 * three-function chain, then split on CR LF, matched line by line against lineFormat and searched
 * by symbol; and readableSymbolName run on a thread with a 64 KB stack after
 * prepareStackBacktrace. Both formatting helpers write into a caller-owned buffer through
 * FixedText and copy its bytes out as UTF-8, so the buffer's size bounds what a test can see.
 */
#include "core/stack_backtrace.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace
{
// The calling thread's stack as the crash log writes it.
juce::String captureStackBacktrace()
{
    // Static, so the 64 KB buffer is not part of the stack being captured; each call reuses it,
    // which is fine because the returned String already holds a copy of the bytes.
    static char storage[64 * 1024];
    FixedText text (storage, sizeof (storage));
    appendStackBacktrace (text, nullptr);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::String formatBacktraceLines (const std::vector<BacktraceFrame>& frames)
{
    // The longest case below, a 255-character symbol, makes a 269-byte line, well inside 4096.
    char storage[4096];
    FixedText text (storage, sizeof (storage));

    for (const auto& frame : frames)
        appendBacktraceLine (text, frame);

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

struct ParsedLine
{
    int number = -1;
    std::string module, symbol;
};

// "N: module: symbol + 0xoffset"; the symbol itself may hold ": " (scopes).
const std::regex lineFormat (R"(^(\d+): ([^:]+): (.+) \+ 0x(0|[1-9a-f][0-9a-f]*)$)");

std::vector<std::string> linesOf (const juce::String& text, bool& everyLineEndsInCrLf)
{
    std::vector<std::string> lines;
    const auto s = text.toStdString();
    // Only the last two bytes are checked; inner lines are split on CR LF, so a lone LF stays
    // inside a line and then fails lineFormat. Empty text counts as correct.
    everyLineEndsInCrLf = s.empty() || (s.size() >= 2 && s.compare (s.size() - 2, 2, "\r\n") == 0);

    // A trailing CR LF leaves start at the end, so no empty last line is made: "a\r\nb\r\n" gives
    // {"a", "b"}, as does "a\r\nb", but with the flag false.
    for (size_t start = 0; start < s.size();)
    {
        const auto end = s.find ("\r\n", start);

        if (end == std::string::npos)
        {
            lines.push_back (s.substr (start));
            break;
        }

        lines.push_back (s.substr (start, end - start));
        start = end + 2;
    }

    return lines;
}

std::vector<ParsedLine> parse (const juce::String& text)
{
    bool crlf = false;
    std::vector<ParsedLine> parsed;

    for (const auto& line : linesOf (text, crlf))
    {
        std::smatch m;
        // EXPECT rather than ASSERT, so every malformed line is reported; a failed match leaves m
        // empty and that line is skipped.
        EXPECT_TRUE (std::regex_match (line, m, lineFormat)) << "line not in the backtrace format: " << line;

        if (!m.empty())
            parsed.push_back ({ std::stoi (m[1]), m[2], m[3] });
    }

    EXPECT_TRUE (crlf) << "every line ends in CR LF";
    return parsed;
}

// Returns the first line whose symbol contains part, as a pointer into lines, valid only while
// that vector lives.
const ParsedLine* findSymbol (const std::vector<ParsedLine>& lines, const std::string& part)
{
    for (const auto& line : lines)
        if (line.symbol.find (part) != std::string::npos)
            return &line;

    return nullptr;
}

// A known call chain with internal linkage, so resolving it needs the module's
// full symbol table rather than its exports. The counter keeps each call from
// becoming a jump that would drop the caller's frame.
volatile int callsCompleted = 0;

#if defined(_MSC_VER)
// Without noinline the chain could fold into fewer frames and the test would not find all three
// names.
#define QV_TEST_NOINLINE __declspec(noinline)
#else
#define QV_TEST_NOINLINE __attribute__ ((noinline))
#endif

QV_TEST_NOINLINE juce::String innermostOfChain()
{
    auto text = captureStackBacktrace();
    callsCompleted = callsCompleted + 1;
    return text;
}

QV_TEST_NOINLINE juce::String middleOfChain()
{
    auto text = innermostOfChain();
    callsCompleted = callsCompleted + 1;
    return text;
}

QV_TEST_NOINLINE juce::String outermostOfChain()
{
    auto text = middleOfChain();
    callsCompleted = callsCompleted + 1;
    return text;
}

// The module name the live test expects on frames of this executable: without extension on
// Windows, the full file name elsewhere.
std::string thisModuleName()
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
#if JUCE_WINDOWS
    return exe.getFileNameWithoutExtension().toStdString();
#else
    return exe.getFileName().toStdString();
#endif
}
} // namespace

TEST (BacktraceFormat, OneLinePerResolvedFrameNumberedAmongAllFrames)
{
    struct Case
    {
        const char* what;
        std::vector<BacktraceFrame> frames;
        juce::String expected;
    };

    const auto longName = std::string (300, 'n');

    // Frames are {number, module, symbol, offset} with an optional fifth flag; set true, the
    // offset is printed as a bare address with the outside-every-module text.
    const Case cases[] = {
        { "no frames", {}, "" },
        { "module and symbol",
          { { 0, "Quor Vane.so", "writeCrashLog(void*)", 0x2a } },
          "0: Quor Vane.so: writeCrashLog(void*) + 0x2a\r\n" },
        { "unknown module leaves the module part out",
          { { 3, "", "someFunction", 0x10 } },
          "3: someFunction + 0x10\r\n" },
        { "offset zero, lower-case hex without leading zeros",
          { { 0, "a", "f", 0 }, { 1, "a", "g", 0xABCDEF0ull }, { 2, "a", "h", 0xffffffffffffull } },
          "0: a: f + 0x0\r\n1: a: g + 0xabcdef0\r\n2: a: h + 0xffffffffffff\r\n" },
        { "unresolved frames give no line and keep their numbers",
          { { 0, "m", "first", 1 }, { 1, "m", "", 5 }, { 2, "", "", 0 }, { 3, "m", "fourth", 2 } },
          "0: m: first + 0x1\r\n3: m: fourth + 0x2\r\n" },
        { "addresses in no module, with their value",
          { { 4, "", "", 0x12345678, true }, { 6, "", "", 0, true } },
          "4: 0x12345678 (outside every loaded module)\r\n6: 0x0 (outside every loaded module)\r\n" },
        { "symbol names cut at 255 characters",
          { { 7, "m", longName.c_str(), 4 } },
          "7: m: " + juce::String (longName.substr (0, 255)) + " + 0x4\r\n" },
    };

    // Each case formats into a fresh buffer; what names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ (formatBacktraceLines (c.frames), c.expected) << c.what;
}

TEST (StackBacktrace, NamesAKnownCallChainInOrderWithItsModule)
{
    const auto text = outermostOfChain();
    const auto lines = parse (text);
    // ASSERT, since lines[0] is read below.
    ASSERT_FALSE (lines.empty()) << text;

    const auto* inner = findSymbol (lines, "innermostOfChain");
    const auto* middle = findSymbol (lines, "middleOfChain");
    const auto* outer = findSymbol (lines, "outermostOfChain");
    ASSERT_NE (inner, nullptr) << text;
    ASSERT_NE (middle, nullptr) << text;
    ASSERT_NE (outer, nullptr) << text;

    // Numbers count outward from the capture point, so a callee has the smaller number.
    EXPECT_LT (inner->number, middle->number) << text;
    EXPECT_LT (middle->number, outer->number) << text;

    for (const auto* line : { inner, middle, outer })
        EXPECT_EQ (line->module, thisModuleName()) << text;

    // Strictly rising, with gaps allowed where unresolved frames were left out.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LT (lines[i - 1].number, lines[i].number) << "frames in capture order\n" << text;

    // The capture starts at its own frame.
    EXPECT_EQ (lines[0].number, 0) << text;
    EXPECT_NE (lines[0].symbol.find ("appendStackBacktrace"), std::string::npos) << text;
    // The demangled form must carry the anonymous-namespace scope and the empty parameter list.
    EXPECT_NE (inner->symbol.find ("(anonymous namespace)::innermostOfChain()"), std::string::npos) << text;

    // Frames in the system's libraries (the thread's start, at least) carry
    // their own module's name.
    const bool namesAnotherModule
        = std::any_of (lines.begin(), lines.end(),
                       [] (const ParsedLine& line) { return !line.module.empty() && line.module != thisModuleName(); });
    EXPECT_TRUE (namesAnotherModule) << text;
}

TEST (SymbolNames, LongNamesDemangleOnAThreadWithLittleStack)
{
    // The demangler needs over 150 KB of stack for this name, a pointer to a
    // pointer 495 times over; the thread has 64 KB. It runs on the spare
    // stack instead.
    prepareStackBacktrace();

    struct Demangler : juce::Thread
    {
        Demangler() : juce::Thread ("demangler", 64 * 1024) { }

        // result is written on the thread and read only after waitForThreadToExit has returned
        // true.
        void run() override { result = readableSymbolName (raw.c_str(), storage); }

        const std::string raw = "_Z1f" + std::string (495, 'P') + "i";
        ReadableName storage;
        std::string result;
    };

    Demangler demangler;
    // The ASSERTs stop the test before result is read if the thread fails to start or is still
    // running after 10 seconds.
    ASSERT_TRUE (demangler.startThread());
    ASSERT_TRUE (demangler.waitForThreadToExit (10000));

    // Cut at the width the log keeps.
    EXPECT_EQ (demangler.result, ("f(int" + std::string (495, '*') + ")").substr (0, 255));
}
