#include "core/parameter_state.h"

void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree newState)
{
    static const juce::Identifier idProperty { "id" };
    static const juce::Identifier valueProperty { "value" };
    static const juce::Identifier paramType { "PARAM" };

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
