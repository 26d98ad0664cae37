#include "core/untrusted_xml.h"

namespace
{
// One pass over the text. Every element, and so every level of nesting,
// needs a '<' of its own once no document type can define entities that
// expand into elements. Processing instructions are harmless before the root
// element, where the declaration stands; the root starts at the first '<'
// that opens neither one of those nor a comment.
bool hasTooManyTagsOrAnInstructionInsideTheRoot (const juce::String& text)
{
    int tags = 0;
    bool insideRoot = false;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (*p != '<')
            continue;

        if (++tags > maxTags)
            return true;

        const auto next = p[1];

        if (next == '?')
        {
            if (insideRoot)
                return true;
        }
        else if (next != '!')
        {
            insideRoot = true;
        }
    }

    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE") || hasTooManyTagsOrAnInstructionInsideTheRoot (text))
        return {};

    return juce::parseXML (text);
}
