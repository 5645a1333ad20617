/*
 * Draws a title in a field, with the chevron only while the control is enabled. The title's font
 * depends on the room availableWidth() leaves, so enabling or disabling the control can change the
 * font too.
 */
#include "ui/controls/QualityButton.h"

#include "ui/Palette.h"
#include "ui/controls/Flex.h"

#include <cmath>

float TW27VSTViewQualityButton::availableWidth() const {
    // At a width of 100 the title gets 71 points when enabled and 84 when disabled.
    return float(getWidth()) - 8.0f - (isEnabled() ? 21.0f : 8.0f);
}

juce::Font TW27VSTViewQualityButton::titleFont() const {
    const auto f = ui::monospacedDigitFont(targetField ? 11.0f : compact ? 12.0f : 13.0f, ui::Weight::semibold);
    // This fallback is not measured again; a title still too wide for it is cut by the clip in
    // paintButton().
    if (flex::textWidth(getButtonText(), f) > availableWidth()) return ui::monospacedDigitFont(11.0f, ui::Weight::medium);
    return f;
}

void TW27VSTViewQualityButton::paintButton(juce::Graphics& g, bool, bool) {
    const bool enabled = isEnabled();
    const auto bounds = getLocalBounds().toFloat();
    const float midY = bounds.getY() + bounds.getHeight() * 0.5f;
    flex::field(g, bounds, enabled);
    const auto colour = enabled ? contentTint.value_or(ui::palette::primary) : ui::palette::disabledText;
    const auto title = getButtonText();
    if (title.isNotEmpty()) {
        const auto f = titleFont();
        const float h = std::ceil(flex::textHeight(f));
        const juce::Rectangle<float> box(8.0f, std::floor(midY - h * 0.5f), availableWidth(), h);
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(box.getSmallestIntegerContainer());
        flex::text(g, title, f, colour, box.getTopLeft());
    }
    if (enabled) flex::arrow(g, bounds.getWidth(), midY, colour);
}
