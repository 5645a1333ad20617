#pragma once
// TW27VSTViewQualityLink: the chain toggle between the DAW and iOS quality rows (48 x 50), a
// standard toggle button with our own drawing.

#include "ui/controls/Button.h"

class TW27VSTViewQualityLink : public TW27VSTButton {
public:
    explicit TW27VSTViewQualityLink(const juce::String& name = {});

protected:
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;
};
