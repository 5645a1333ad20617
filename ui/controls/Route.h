#pragma once
// TW27VSTRoute: the large route switch. A click never changes its state (its owner sets it); an
// enabled switch with `choose` set calls `choose` on a single click, and so does an
// accessibility press.

#include "ui/controls/Button.h"

class TW27VSTRoute : public TW27VSTButton {
public:
    explicit TW27VSTRoute(const juce::String& name = {});

    std::function<void()> choose;
    juce::String detail;
    bool warning = false;
    bool compact = false;
    bool japanese = false;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
    void monitorMouseDown(const juce::MouseEvent& event) override { mouseDown(event); }

    // Does what a click does; false when it could not (disabled, or no `choose`).
    bool accessibilityPerformPress();

protected:
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
