#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The most tags (counted as '<' characters) parseUntrustedXml reads. Ample:
// the plug-in's own states and presets hold 25 or so.
constexpr int maxTags = 1000;

// Parses XML that came from outside the plug-in (a host's saved state, a
// preset file), refusing what JUCE 7's parser cannot take safely: a document
// type declaration (its entities expand without bound), a processing
// instruction inside the document (one followed by text makes the parser
// loop for ever) and more tags than maxTags (the parser recurses once per
// level of nesting, so a deep enough document overflows the stack). None of
// these appears in anything the plug-in writes. Null when refused or when
// the text is not XML.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);
