/*
 * Draws a switch in a large card form or a compact row form, and passes presses on to the `choose`
 * callback. Mouse and accessibility presses run under the same conditions, and neither touches the
 * state, so the picture changes only once the owner has set a new state. The strings and flags are
 * plain fields: changing one does not repaint by itself.
 */
#include "ui/controls/Route.h"

#include "ui/Palette.h"
#include "ui/controls/Flex.h"

#include <cmath>

TW27VSTRoute::TW27VSTRoute(const juce::String& name) : TW27VSTButton(name) {}

void TW27VSTRoute::mouseDown(const juce::MouseEvent& event) {
    // Calling an empty std::function throws, hence the test of `choose`.
    if (isEnabled() && event.getNumberOfClicks() == 1 && choose) choose();
}

bool TW27VSTRoute::accessibilityPerformPress() {
    if (!isEnabled() || !choose) return false;
    choose();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> TW27VSTRoute::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::toggleButton,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] { accessibilityPerformPress(); }));
}

void TW27VSTRoute::paintButton(juce::Graphics& g, bool, bool) {
    namespace p = ui::palette;
    const bool enabled = isEnabled(), on = state() == 1;
    const auto accent = warning ? p::warning : p::accent;
    const auto bounds = getLocalBounds().toFloat();
    const auto trackColour = on ? accent : enabled ? p::outlineOff : p::fieldStrokeDisabled;
    const auto knobColour = on ? p::darkInk : p::primary;

    if (!compact) {
        g.setColour(on ? accent : p::fieldStroke);
        g.fillRoundedRectangle(bounds, 12.0f);
        // `warning` tints the inside even when the switch is off, while the rim and the detail
        // text take the warning colour only when it is on.
        g.setColour(warning ? p::routeInnerWarning : on ? p::routeInnerOn : p::fieldFill);
        // The inner fill is inset by 1 with a radius smaller by 1, which leaves an even one-point
        // rim of the first fill.
        g.fillRoundedRectangle(bounds.reduced(1.0f), 11.0f);
        flex::text(g, getButtonText(), ui::systemFont(18, ui::Weight::semibold), p::primary, {17, 13});
        flex::text(g, detail, ui::systemFont(13, ui::Weight::medium), on ? accent : p::secondary, {18, 45});
        // At a width of 384 the track starts at 299 and ends at 367. The knob starts at 338 when
        // on and 302 when off, 3 points from the nearer end either way.
        const float left = std::trunc(bounds.getX() + bounds.getWidth() - 85.0f);
        g.setColour(trackColour);
        g.fillRoundedRectangle({left, 22, 68, 32}, 16.0f);
        g.setColour(knobColour);
        g.fillRoundedRectangle({on ? left + 39 : left + 3, 25, 26, 26}, 13.0f);
        const auto label = juce::String::fromUTF8(on ? (japanese ? "オン" : "ON") : (japanese ? "オフ" : "OFF"));
        flex::text(g, label, ui::systemFont(11, ui::Weight::bold), knobColour, {on ? left + 11 : left + 33, 31});
        return;
    }

    flex::text(g, getButtonText(), ui::systemFont(13, ui::Weight::semibold), enabled ? p::primary : p::secondary, {1, 8});
    // The same layout at a smaller size: a 46-point track with the knob 2 points from its end.
    // This form shows neither `detail` nor the Japanese labels.
    const float left = bounds.getWidth() - 47.0f;
    g.setColour(trackColour);
    g.fillRoundedRectangle({left, 6, 46, 22}, 11.0f);
    g.setColour(knobColour);
    g.fillRoundedRectangle({on ? left + 26 : left + 2, 8, 18, 18}, 9.0f);
    flex::text(g, on ? "ON" : "OFF", ui::systemFont(9, ui::Weight::bold), knobColour,
               {std::trunc(on ? left + 5 : left + 21), 11});
}
