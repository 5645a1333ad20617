#pragma once
// TW27VSTViewAction: the field-style button with an optional symbol image ("App QR", the USB
// connect button).

#include "ui/controls/Link.h"

class TW27VSTViewAction : public TW27VSTLink {
public:
    using TW27VSTLink::TW27VSTLink;

protected:
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;
};
