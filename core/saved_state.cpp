#include "core/processor.h"

#include "core/parameter_state.h"
#include "core/untrusted_xml.h"

#include <algorithm>

namespace
{
const juce::Identifier stateRootType { "VelmoraQuorVaneState" };
const juce::Identifier versionProperty { "version" };
constexpr int stateFormatVersion = 4;

// juce::AudioProcessor::getXmlFromBinary, which wrote the block's envelope,
// with one more check: the text must be well-formed UTF-8. JUCE 7 takes the
// bytes as they come, and its XML parser then steps past the end of text that
// stops inside a multi-byte sequence. A host hands over whatever its project
// file holds, so such a block is refused like any other it cannot read.
std::unique_ptr<juce::XmlElement> xmlFromBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicNumber = 0x21324356;
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return {};

    const auto* text = bytes + headerSize;
    const auto textSize = std::min (length, sizeInBytes - headerSize);

    if (!juce::CharPointer_UTF8::isValidString (text, textSize))
        return {};

    return parseUntrustedXml (juce::String::fromUTF8 (text, textSize));
}

// Tags are matched without regard to case so that states written by hand or
// by older builds in another letter case still load.
bool tagMatches (const juce::XmlElement& element, const juce::String& tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}
} // namespace

void VelmoraQuorVaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto parameters = apvts.copyState();

    if (!parameters.isValid())
        return;

    juce::ValueTree root (stateRootType);
    root.setProperty (versionProperty, stateFormatVersion, nullptr);
    root.appendChild (parameters, nullptr);

    if (const auto xml = root.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmoraQuorVaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto stateType = apvts.state.getType().toString();
    const juce::XmlElement* parameters = nullptr;

    if (tagMatches (*xml, stateRootType.toString()))
    {
        for (auto* child : xml->getChildIterator())
        {
            if (tagMatches (*child, stateType))
            {
                parameters = child;
                break;
            }
        }
    }
    else if (tagMatches (*xml, stateType))
    {
        // Older builds stored the bare parameter tree.
        parameters = xml.get();
    }

    if (parameters == nullptr)
        return;

    replaceParameterState (apvts, parameterStateFromXml (*parameters));
}
