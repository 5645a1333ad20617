#pragma once
// TW27VSTViewOption: a check box with the standard button behaviour and our own drawing.

#include "ui/controls/Button.h"

class TW27VSTViewOption : public TW27VSTButton {
public:
    explicit TW27VSTViewOption(const juce::String& name = {});

protected:
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;
};
