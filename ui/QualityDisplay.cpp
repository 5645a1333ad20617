// The quality display and menus.
// Temporary definitions until the quality display is written: no display, no menus.

#include "ui/View.h"

juce::String qualityValue(int, bool) { return {}; }

void TW27VSTView::refreshQuality() {}

std::unique_ptr<juce::PopupMenu> TW27VSTView::qualityMenu(TW27VSTViewQualityButton*) { return nullptr; }

void TW27VSTView::openQuality(juce::Component*) {}
void TW27VSTView::chooseQuality(const TW27VSTMenuItem&) {}
void TW27VSTView::toggleQualityLink(juce::Component*) { refreshQuality(); }

void TW27VSTView::cancelQualityTracking() {
    if (trackingQuality != nullptr) juce::PopupMenu::dismissAllActiveMenus();
}
