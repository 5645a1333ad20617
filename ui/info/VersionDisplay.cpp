// The update display: refreshUpdate, openUpdate and toggleUpdates.
// Temporary definitions until the update display is written: no update is shown.

#include "ui/View.h"

void TW27VSTView::refreshUpdate() {
    availableVersion.reset();
    updateButton.setVisible(false);
    updateDisclosure();
}

void TW27VSTView::openUpdate(juce::Component*) {}
void TW27VSTView::toggleUpdates(juce::Component*) { refreshUpdate(); }
