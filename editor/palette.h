#pragma once

#include <juce_graphics/juce_graphics.h>

// The plug-in's colours, shared by the look and feel, the widgets, the editor
// and the spectrum display. A colour at another alpha is derived at the place
// that uses it.
namespace VQN::Palette
{
inline const juce::Colour borderLight { 0xff3a3f48 };
inline const juce::Colour background { 0xff15171b };
inline const juce::Colour border { 0xff2a2e35 };
inline const juce::Colour textDim { 0xff5a6068 };
inline const juce::Colour backgroundDark { 0xff0e1014 };
inline const juce::Colour accent { 0xff4ac0e8 };
inline const juce::Colour inputSpectrum { 0xffe8a04a };
inline const juce::Colour gainReduction { 0xffc8453d };
inline const juce::Colour panel { 0xff1d2026 };
inline const juce::Colour textPrimary { 0xffe0e3e8 };
inline const juce::Colour textSecondary { 0xff9aa0a8 };
// Its own constant although it equals accent, so the curve can change alone.
inline const juce::Colour outputSpectrum { 0xff4ac0e8 };
} // namespace VQN::Palette
