#include "presets/preset_file_name.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const juce::String& s, int times)
{
    return juce::String::repeatedString (s, times);
}

juce::String chars (std::initializer_list<juce::juce_wchar> codes)
{
    juce::String s;
    for (auto c : codes)
        s += juce::String::charToString (c);
    return s;
}

const auto euro = chars ({ 0x20ac });          // 3 bytes of UTF-8
const auto accented = chars ({ 0xe9, 0x301 }); // é and a combining acute: 2 + 2 bytes
const auto ellipsis = chars ({ 0x2026 });      // one character, not dots
const auto superscriptOne = chars ({ 'C', 'O', 'M', 0xb9 });

struct Case
{
    juce::String name;
    juce::String stem; // the file's name without ".velmorapreset"; empty: no file
};

// 236 bytes are left for the stem of a 255-byte name beside ".velmorapreset"
// (14 bytes) and the write step's ".part" (5).
const Case cases[] = {
    { "Pad Bright", "Pad Bright" },
    { "  Bass  ", "Bass" },
    { "Kick: Tight?", "Kick Tight" },
    { "a/b", "ab" },
    { "a\\b\tc\nd", "abcd" },
    // Paths on some system, names here.
    { "~", "~" },
    { "~tilde", "~tilde" },
    { "~/x", "~x" },
    { "..", "" },
    { ".hidden", ".hidden" },
    // Windows device names, whatever follows the first '.', in any case.
    { "CON", "CON_" },
    { "con.txt", "con_.txt" },
    { "Lpt9", "Lpt9_" },
    { "COM1.preset", "COM1_.preset" },
    { "prn", "prn_" },
    { "aux .mix", "aux_ .mix" },
    { "NUL.", "NUL_" },
    { superscriptOne, superscriptOne + "_" },
    { "COM10", "COM10" },
    { "CONSOLE", "CONSOLE" },
    { "my con", "my con" },
    // Windows drops trailing dots and spaces.
    { "name.", "name" },
    { "name  ", "name" },
    { "name . .", "name" },
    { "name" + ellipsis, "name" + ellipsis },
    { ". . .", "" },
    // Too long: 128 characters at most, and what fits in bytes.
    { repeated ("a", 300), repeated ("a", 128) },
    { repeated ("a", 127) + "?b", repeated ("a", 127) + "b" },
    { repeated (euro, 200), repeated (euro, 78) },
    { repeated ("a", 127) + euro, repeated ("a", 127) + euro },
    // At byte 235 a cut would part the last é from its accent.
    { "x" + repeated (accented, 63), "x" + repeated (accented, 58) },
    // Cutting leaves a trailing space, then a device name.
    { repeated ("b", 127) + " c", repeated ("b", 127) },
    { "CON" + repeated (" ", 130) + "x", "CON_" },
    { "   ", "" },
    { "\"/\\:*?", "" },
};
} // namespace

TEST (PresetFileName, TableOfNames)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto fileName = presetFileNameFor (c.name);
        EXPECT_EQ (fileName, c.stem.isEmpty() ? juce::String() : c.stem + ".velmorapreset");

        if (fileName.isEmpty())
            continue;

        const auto bytes = (int) (fileName + presetWriteSuffix).getNumBytesAsUTF8();
        EXPECT_LE (bytes, maxFileNameBytes) << "with the write step's suffix";

        // A reloaded preset shows its stem; saved under it, it keeps its file.
        EXPECT_EQ (presetFileNameFor (fileName.upToLastOccurrenceOf (presetFileExtension, false, false)), fileName);
    }
}
