#pragma once
// The shared drawing helpers of the custom controls.

#include "ui/controls/Button.h"

#include <memory>

namespace flex {

// A field: rounded rectangle (radius 6) on `rect` inset by 0.5, filled, then stroked 1 point.
void field(juce::Graphics& g, juce::Rectangle<float> rect, bool enabled);

// The menu chevron whose right end lies 9 points left of `x`, centred on `y`.
void arrow(juce::Graphics& g, float x, float y, juce::Colour colour);

// A symbol image in `area`, in `colour`.
void symbol(juce::Graphics& g, TW27VSTSymbol which, juce::Rectangle<float> area, juce::Colour colour);

// The one-point rule {20, y, 384, 1}, added to `view`; the caller keeps it.
std::unique_ptr<juce::Component> divider(juce::Component& view, int y);

// A text drawn the way AppKit draws an attributed string at a point: `origin` is the top left
// of the line box, one line, no clipping beyond the graphics context's.
void text(juce::Graphics& g, const juce::String& s, const juce::Font& font, juce::Colour colour, juce::Point<float> origin);
// The width and height AppKit would measure for a one-line text.
float textWidth(const juce::String& s, const juce::Font& font);
float textHeight(const juce::Font& font);

// Hides every tool tip on the screen: a menu that opens covers what the tip was about.
void hideToolTips();

} // namespace flex
