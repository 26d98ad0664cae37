#pragma once

#include <juce_core/juce_core.h>

// Every user preset file ends with this.
constexpr char presetFileExtension[] = ".velmorapreset";

// The save step writes a preset to a sibling named after it with this added,
// then moves it into place; the name's length budget includes it.
constexpr char presetWriteSuffix[] = ".part";

// The longest file name, in bytes of UTF-8, that every system takes: Linux
// counts 255 bytes, Windows and macOS 255 UTF-16 units, which are never more.
constexpr int maxFileNameBytes = 255;

// The name of the file (no folder, with the extension) that a preset the user
// names `name` is saved as. The same on every system, so that a preset folder
// copied between them stays loadable:
// - the name trimmed, without the characters juce::File::createLegalFileName
//   removes and without control characters;
// - a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any case,
//   also before a '.') followed by '_';
// - cut to 128 characters and to what fits in maxFileNameBytes beside the
//   extension and the write suffix, never inside a character or between one
//   and its combining marks;
// - trailing dots and spaces dropped.
// Empty when nothing is left. Given the stem of its own result it returns that
// result again, so a reloaded preset saved under the name it shows replaces
// its own file.
juce::String presetFileNameFor (const juce::String& name);
