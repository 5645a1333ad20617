/*
 * Named constants keep a state in the same colour wherever it is drawn: in the quality display,
 * for instance, violet marks the dry and preparing states, accent a finished USB sync and warning
 * a failed format. Being inline, each colour is one object for the whole program, however many
 * sources include the header.
 */
#pragma once
// The editor's colours: sRGB, alpha 1, 8-bit components. The first block is the view's palette,
// the second the colours only the custom controls use.

#include <juce_graphics/juce_graphics.h>

namespace ui::palette {

inline const juce::Colour background{uint8_t(11), uint8_t(16), uint8_t(21)};
inline const juce::Colour primary{uint8_t(236), uint8_t(242), uint8_t(245)};
inline const juce::Colour secondary{uint8_t(170), uint8_t(182), uint8_t(192)};
inline const juce::Colour accent{uint8_t(69), uint8_t(222), uint8_t(221)};
inline const juce::Colour delayField{uint8_t(16), uint8_t(23), uint8_t(31)};
inline const juce::Colour violet{uint8_t(187), uint8_t(154), uint8_t(244)};
inline const juce::Colour divider{uint8_t(48), uint8_t(58), uint8_t(69)};
inline const juce::Colour warning{uint8_t(255), uint8_t(121), uint8_t(111)};

inline const juce::Colour disabledText{uint8_t(135), uint8_t(150), uint8_t(165)};
inline const juce::Colour fieldFill{uint8_t(21), uint8_t(31), uint8_t(41)};
// Equal to delayField but independent of it, so a change to one must be repeated if both should
// match; fieldStrokeDisabled and divider pair up likewise.
inline const juce::Colour fieldFillDisabled{uint8_t(16), uint8_t(23), uint8_t(31)};
inline const juce::Colour fieldStroke{uint8_t(54), uint8_t(72), uint8_t(88)};
inline const juce::Colour fieldStrokeDisabled{uint8_t(48), uint8_t(58), uint8_t(69)};
inline const juce::Colour outlineOff{uint8_t(67), uint8_t(85), uint8_t(102)};
inline const juce::Colour routeInnerOn{uint8_t(16), uint8_t(41), uint8_t(47)};
inline const juce::Colour routeInnerWarning{uint8_t(48), uint8_t(30), uint8_t(36)};
inline const juce::Colour darkInk{uint8_t(11), uint8_t(16), uint8_t(21)};

} // namespace ui::palette
