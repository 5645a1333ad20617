/*
 * Sends the action from the press itself, for single clicks only.
 */
#include "ui/controls/Link.h"

void TW27VSTLink::mouseDown(const juce::MouseEvent& event) {
    if (isEnabled() && event.getNumberOfClicks() == 1) sendAction();
}
