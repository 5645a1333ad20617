#pragma once
// TW27VSTViewQualityButton: a quality value in a field with a menu arrow.

#include "ui/controls/Link.h"

class TW27VSTViewQualityButton : public TW27VSTLink {
public:
    using TW27VSTLink::TW27VSTLink;

    bool compact = false;
    bool targetField = false;

    // The font the title is drawn with, after the width test.
    juce::Font titleFont() const;
    // Room for the title: the arrow's only when enabled.
    float availableWidth() const;

protected:
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;
};
