/*
 * Feeds parseUntrustedXml documents it must accept, each checked for a PARAMETERS root, and ones
 * it must refuse with nullptr: processing instructions or text among child elements, any DOCTYPE,
 * and nesting past maxTags.
 */
#include "core/untrusted_xml.h"

#include <gtest/gtest.h>

namespace
{
// Well-formed nested elements with `tags` '<' in all.
juce::String nested (int tags)
{
    // Every tag adds one '<', closing ones too: nested (5) is "<a><a><b/></a></a>", two opens, one
    // empty element and two closes.
    return juce::String::repeatedString ("<a>", tags / 2) + (tags % 2 != 0 ? "<b/>" : "")
        + juce::String::repeatedString ("</a>", tags / 2);
}
} // namespace

TEST (UntrustedXml, WhatThePluginWritesAndPlainVariantsAreRead)
{
    const char* const accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS velmoraPresetName=\"A &amp; B\">\r\n"
        "  <PARAM id=\"depth\" value=\"10.0\"/>\r\n</PARAMETERS>\r\n",
        "<PARAMETERS><PARAM id=\"depth\" value=\"10\"/></PARAMETERS>",
        "<?xml version=\"1.0\"?><!-- a comment --><?another instruction?><PARAMETERS/>",
    };

    for (const auto* text : accepted)
    {
        const auto xml = parseUntrustedXml (text);
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    }
}

// Each of these hung JUCE 7's parser, made it expand entities without bound
// or overflowed the stack.
TEST (UntrustedXml, WhatJuceCannotParseSafelyIsRefused)
{
    const juce::String refused[] = {
        "<PARAMETERS><?x?>a<PARAM id=\"depth\" value=\"3\"/></PARAMETERS>",
        "<PARAMETERS><PARAM/><?x?><!-- c -->text</PARAMETERS>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE PARAMETERS [<!ENTITY a \"<b/>\"><!ENTITY c \"<d>&a;&a;&a;</d>\">]>\n"
        "<PARAMETERS>&c;</PARAMETERS>",
        "<!doctype PARAMETERS><PARAMETERS/>",
        "<PARAMETERS>" + nested (200000) + "</PARAMETERS>",
    };

    for (const auto& text : refused)
        EXPECT_EQ (parseUntrustedXml (text), nullptr) << text.substring (0, 80);
}

TEST (UntrustedXml, TagLimitIsExact)
{
    // maxTags counts every '<', so the limit is tested on both sides by a single tag.
    EXPECT_NE (parseUntrustedXml (nested (maxTags)), nullptr);
    EXPECT_EQ (parseUntrustedXml (nested (maxTags + 1)), nullptr);
    EXPECT_EQ (parseUntrustedXml ("not XML"), nullptr);
}
