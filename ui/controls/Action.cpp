/*
 * Paints a button as a rounded field with its title, preceded by a symbol when one is set, the two
 * centred as one group. Hover and press do not alter the drawing.
 */
#include "ui/controls/Action.h"

#include "ui/Palette.h"
#include "ui/controls/Flex.h"

#include <cmath>

void TW27VSTViewAction::paintButton(juce::Graphics& g, bool, bool) {
    const bool enabled = isEnabled();
    const auto r = getLocalBounds().toFloat().reduced(0.0f, 2.0f);
    flex::field(g, r, enabled);
    const auto colour = enabled ? ui::palette::primary : ui::palette::disabledText;
    const bool withImage = image != TW27VSTSymbol::none;
    const auto titleFont = ui::systemFont(withImage ? 11.0f : 12.0f, ui::Weight::medium);
    const auto title = getButtonText();
    const float iconSpace = withImage ? 18.0f : 0.0f;
    // The 18 is the 12-wide symbol plus a gap of 6. For a field 100 wide at 0 and a title 40 wide,
    // x is 50 - 29 = 21 and the text starts at 39.
    float x = std::floor(r.getX() + r.getWidth() * 0.5f - (flex::textWidth(title, titleFont) + iconSpace) * 0.5f);
    const float centre = r.getY() + r.getHeight() * 0.5f;
    if (withImage) {
        flex::symbol(g, image, {x, std::floor(centre - 6.0f), 12.0f, 12.0f}, colour);
        x += 18.0f;
    }
    flex::text(g, title, titleFont, colour, {x, std::floor(centre - flex::textHeight(titleFont) * 0.5f)});
}
