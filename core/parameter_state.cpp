#include "core/parameter_state.h"

#include <cmath>

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier paramType { "PARAM" };

void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

// NaN or infinity in a parameter would reach the engine and every host that
// reads the value, and JUCE's normalisation lets NaN through; a value outside
// the range JUCE limits too, but only after asserting.
void makeValuesSafe (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree& state)
{
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter (child.getProperty (idProperty).toString());

        if (parameter == nullptr || !child.hasProperty (valueProperty))
            continue;

        const auto value = static_cast<double> (child.getProperty (valueProperty));
        const auto& range = parameter->getNormalisableRange();

        // Not a number at all: as if the value were missing, the default.
        const auto safe = std::isfinite (value) ? juce::jlimit ((double) range.start, (double) range.end, value)
                                                : (double) parameter->convertFrom0to1 (parameter->getDefaultValue());

        if (!(safe == value))
            child.setProperty (valueProperty, safe, nullptr);
    }
}
} // namespace

juce::ValueTree parameterStateFromXml (const juce::XmlElement& xml)
{
    juce::XmlElement withoutText (xml);
    removeTextElements (withoutText);
    return juce::ValueTree::fromXml (withoutText);
}

void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree newState)
{
    makeValuesSafe (apvts, newState);

    for (auto* parameter : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || newState.getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        newState.appendChild (child, nullptr);
    }

    apvts.replaceState (newState);
}
