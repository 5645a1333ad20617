// The display language.
// Temporary definitions until the display language is written: English only.

#include "ui/View.h"

#include "platform/Preferences.h"

bool TW27VSTView::storedLanguageIsJapanese() {
    ov::platform::Preferences prefs;
    prefs.synchronize();
    const auto value = prefs.copyValue("DisplayLanguage");
    const std::string* text = value ? value->asString() : nullptr;
    return text != nullptr && *text == "ja";
}

void TW27VSTView::applyLanguage(bool japaneseText) {
    japanese = japaneseText;
    phone.japanese = japaneseText;
    phone.setButtonText(localized("Monitor on iOS", "iOSでモニター"));
    phone.repaint();
    refreshUpdate();
}

void TW27VSTView::changeLanguage(juce::Component*) {}
void TW27VSTView::checkLanguage() {}
