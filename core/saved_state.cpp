#include "core/processor.h"

#include "core/parameter_state.h"

namespace
{
const juce::Identifier stateRootType { "VelmoraQuorVaneState" };
const juce::Identifier versionProperty { "version" };
constexpr int stateFormatVersion = 4;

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
    const auto xml = getXmlFromBinary (data, sizeInBytes);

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

    replaceParameterState (apvts, juce::ValueTree::fromXml (*parameters));
}
