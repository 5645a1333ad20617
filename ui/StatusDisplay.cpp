// The status display: refresh and the route, link, protect and change actions.
// Temporary definitions: the display update only runs the language check and the quality
// display, and the actions only refresh, until the status display is written.

#include "ui/View.h"

void TW27VSTView::refresh() {
    checkLanguage();
    refreshQuality();
}

void TW27VSTView::route(juce::Component*) { refresh(); }
void TW27VSTView::link(juce::Component*) { refresh(); }
void TW27VSTView::protect(juce::Component*) { refresh(); }
void TW27VSTView::protect(const TW27VSTMenuItem&) { refresh(); }
void TW27VSTView::change(juce::Component*) {}
