/*
 * Base of the custom controls: clicks leave the keyboard focus alone, and a handed-over mouse-down
 * acts at once instead of on release.
 */
#include "ui/controls/Button.h"

#include "ui/Palette.h"

TW27VSTButton::TW27VSTButton(const juce::String& name) : juce::Button(name) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

void TW27VSTButton::monitorMouseDown(const juce::MouseEvent&) {
    if (!isEnabled()) return;
    // Toggled before the action is sent, so that the action reads the new state.
    if (getClickingTogglesState()) setToggleState(!getToggleState(), juce::dontSendNotification);
    sendAction();
}

void TW27VSTButton::paintButton(juce::Graphics& g, bool, bool) {
    const auto colour = !isEnabled() ? ui::palette::disabledText : contentTint.value_or(ui::palette::primary);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(getButtonText(), getLocalBounds().toFloat(), alignment, false);
}
