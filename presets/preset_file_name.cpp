#include "presets/preset_file_name.h"

namespace
{
// Marks that draw onto the character before them: a cut between the two would
// end the name on a different letter.
bool isCombiningMark (juce::juce_wchar c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
        || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xfe20 && c <= 0xfe2f);
}

// What juce::File::createLegalFileName removes (illegal on Windows or macOS,
// or awkward in paths and shells), and control characters, which Windows
// refuses.
juce::String withoutIllegalCharacters (const juce::String& s)
{
    juce::String result;

    for (auto p = s.getCharPointer(); !p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && juce::CharPointer_ASCII ("\"#@,;:<>*^|?\\/").indexOf (c) < 0)
            result += juce::String::charToString (c);

    return result;
}

// The longest start of `s` of at most maxCharacters characters and maxBytes
// bytes of UTF-8 that does not end on a character whose marks were cut off.
juce::String cutTo (const juce::String& s, int maxCharacters, int maxBytes)
{
    const auto start = s.getCharPointer();
    auto end = start, lastWhole = start;
    int characters = 0, bytes = 0;

    while (!end.isEmpty())
    {
        auto next = end;
        const auto c = next.getAndAdvance();
        bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (++characters > maxCharacters || bytes > maxBytes)
            return juce::String (start, isCombiningMark (c) ? lastWhole : end);

        if (!isCombiningMark (c))
            lastWhole = end;

        end = next;
    }

    return s;
}

// Windows opens the device rather than a file for these, whatever follows the
// first '.' and with spaces before it.
bool isWindowsDeviceName (const juce::String& word)
{
    for (const auto* device : { "CON", "PRN", "AUX", "NUL" })
        if (word.equalsIgnoreCase (device))
            return true;

    if (word.length() != 4)
        return false;

    const auto port = word.substring (0, 3);
    const auto n = word[3];
    const auto isPortNumber = (n >= '0' && n <= '9') || n == 0xb9 || n == 0xb2 || n == 0xb3; // also ¹ ² ³

    return isPortNumber && (port.equalsIgnoreCase ("COM") || port.equalsIgnoreCase ("LPT"));
}

// Cut to the length every system takes, and without the trailing dots and
// spaces that Windows drops from a name.
juce::String fitted (const juce::String& stem)
{
    // 128 characters, as createLegalFileName allows, keep the whole path
    // within Windows' 260 characters below the usual preset folder.
    constexpr auto maxStemBytes
        = maxFileNameBytes - (int) (sizeof (presetFileExtension) + sizeof (presetWriteSuffix) - 2);
    return cutTo (stem, 128, maxStemBytes).trimCharactersAtEnd (". ");
}
} // namespace

juce::String presetFileNameFor (const juce::String& name)
{
    auto stem = fitted (withoutIllegalCharacters (name.trim()));

    const auto word = stem.upToFirstOccurrenceOf (".", false, false).trimEnd();
    if (isWindowsDeviceName (word))
        stem = fitted (word + "_" + stem.substring (word.length()));

    return stem.isEmpty() ? juce::String() : stem + presetFileExtension;
}
