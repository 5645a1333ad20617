/*
 * Draws a 15-point check box and its title, both centred on the control's height. The toggling
 * comes from the base button; painting only reads the state, where 1 means checked, and
 * contentTint replaces the accent colour when it is set.
 */
#include "ui/controls/Option.h"

#include "ui/Palette.h"
#include "ui/controls/Flex.h"

#include <cmath>

TW27VSTViewOption::TW27VSTViewOption(const juce::String& name) : TW27VSTButton(name) {
    setClickingTogglesState(true);
}

void TW27VSTViewOption::paintButton(juce::Graphics& g, bool, bool down) {
    const bool enabled = isEnabled(), on = state() == 1;
    const float midY = float(getHeight()) * 0.5f;
    const auto tint = contentTint.value_or(ui::palette::accent);
    // For a height of 18, midY is 9 and top is 1, so the box runs from 1.5 to 16.5 and its
    // one-point outline covers whole points.
    const float top = std::floor(midY) - 8.0f;
    const juce::Rectangle<float> box(0.5f, top + 0.5f, 15.0f, 15.0f);
    g.setColour(on ? tint : ui::palette::fieldFill);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(on || down ? tint : enabled ? ui::palette::outlineOff : ui::palette::fieldStrokeDisabled);
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    if (on) {
        juce::Path check;
        check.startNewSubPath(4.0f, top + 8.0f);
        check.lineTo(7.0f, top + 11.0f);
        check.lineTo(12.0f, top + 5.0f);
        g.setColour(ui::palette::darkInk);
        g.strokePath(check, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    const auto f = ui::systemFont(13.0f, ui::Weight::medium);
    flex::text(g, getButtonText(), f, enabled ? ui::palette::primary : ui::palette::disabledText,
               {22.0f, std::floor(midY - flex::textHeight(f) * 0.5f)});
}
