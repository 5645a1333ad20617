#pragma once
// The button the custom controls are built on: AppKit's button properties on a JUCE button.
//
//   title                 -> the button text (getButtonText / setButtonText)
//   state (0 off, 1 on)   -> the toggle state (state / setState)
//   enabled, hidden       -> isEnabled / setEnabled, isVisible / setVisible
//   tool tip              -> SettableTooltipClient (setTooltip), shown by the editor's TooltipWindow
//   accessibility label   -> the accessibility title (setTitle); help -> setHelpText
//   content tint, font, alignment, symbol image, target/action -> the members below
//   toggle button type    -> setClickingTogglesState(true)
//
// The standard behaviour is JUCE's: the button tracks the mouse and acts on release.

#include "ui/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// A symbol image of our own, drawn as a path in the text colour.
enum class TW27VSTSymbol { none, qrcode, globe };

class TW27VSTButton : public juce::Button {
public:
    using Action = std::function<void(juce::Component* sender)>;

    explicit TW27VSTButton(const juce::String& name = {});

    Action action;                            // target and action; empty sends nothing
    std::optional<juce::Colour> contentTint;  // none: the control's own colour
    juce::Font font = ui::systemFont(13, ui::Weight::regular);
    juce::Justification alignment = juce::Justification::centred;
    TW27VSTSymbol image = TW27VSTSymbol::none;

    int state() const noexcept { return getToggleState() ? 1 : 0; }
    void setState(int on) { setToggleState(on == 1, juce::dontSendNotification); }
    using juce::Button::setState; // the mouse state (normal, over, down)
    bool highlighted() const noexcept { return isDown(); }

    // sendAction:to: with its own action and target.
    void sendAction() {
        if (action) action(this);
    }

    // The view's click monitor hands a mouse-down straight to the control (AppKit's
    // -mouseDown:). For a standard button that is a whole click: toggle if it is a toggle
    // button, then send the action.
    virtual void monitorMouseDown(const juce::MouseEvent& event);

protected:
    void clicked() override { sendAction(); }
    // The standard borderless button: the title in the font and the content tint.
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;
};
