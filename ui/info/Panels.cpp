// The About and App Store panels.
// Temporary definitions until the panels are written: nothing opens.

#include "ui/View.h"

std::unique_ptr<juce::Component> TW27VSTView::aboutContent() { return nullptr; }
void TW27VSTView::showAbout(juce::Component*) {}
std::unique_ptr<juce::Component> TW27VSTView::storeContent() { return nullptr; }
void TW27VSTView::showStore(juce::Component*) {}
void TW27VSTView::closeStore(juce::Component*) {
    if (storePopover != nullptr) storePopover->dismiss();
}
