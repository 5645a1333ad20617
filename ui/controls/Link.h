#pragma once
// TW27VSTLink: a borderless button that acts on the mouse-down itself. No tracking and no
// highlight: an enabled control with a click count of exactly 1 sends its action at once; a
// double click therefore acts once, for its first click. (The first click in an inactive
// window always reaches a JUCE component, which is what acceptsFirstMouse: asks for.)

#include "ui/controls/Button.h"

class TW27VSTLink : public TW27VSTButton {
public:
    using TW27VSTButton::TW27VSTButton;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
    void monitorMouseDown(const juce::MouseEvent& event) override { mouseDown(event); }
};
