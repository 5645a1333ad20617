// The update display: refreshUpdate, openUpdate and toggleUpdates.

#include "ui/info/VersionDisplay.h"

#include "platform/Preferences.h"
#include "ui/View.h"
#include "ui/info/Browser.h"
#include "ui/info/Popover.h"
#include "info/InfoText.h"

namespace ov::info {

// One instance lives for the whole process and is handed out by reference, so a change made
// through it applies to later checks and to the release page alike.
UpdateCheckConfig& updateDisplayConfig() {
    static UpdateCheckConfig config;
    return config;
}

} // namespace ov::info

namespace {

juce::String text(std::string_view s) { return juce::String::fromUTF8(s.data(), int(s.size())); }

// Null when the box is closed or not a popover, so callers can test and use it in one step.
ov::info::TW27VSTPopover* shownPopover(const juce::Component::SafePointer<juce::CallOutBox>& box) {
    return ov::info::TW27VSTPopover::isShown(box) ? dynamic_cast<ov::info::TW27VSTPopover*>(box.getComponent())
                                                  : nullptr;
}

} // namespace

void TW27VSTView::refreshUpdate() {
    namespace info = ov::info;
    ov::platform::Preferences prefs;
    prefs.synchronize();
    const auto version = ov::updates::availableVersion(prefs);
    // Cleared first, so a version that is no longer offered cannot linger; openUpdate does nothing
    // without one.
    availableVersion.reset();
    if (version) availableVersion = text(*version);

    updateButton.setVisible(!isCompact() && version.has_value());
    const auto title = text(info::updateTitle(version, japanese));
    updateButton.setButtonText(title);
    updateButton.setTooltip(text(info::updateToolTip(japanese)));
    updateButton.setTitle(title);
    updateButton.repaint();

    const auto hint = info::delayHint(version.has_value(), japanese);
    delayHint.setBounds(42, delayHint.getY(), hint.width, 20);
    delayHint.setText(text(hint.text), juce::dontSendNotification);

    updateDisclosure();

    // An open About panel is rebuilt at every refresh, whatever the language, so it keeps up with
    // the update state.
    if (auto* popover = shownPopover(about)) popover->setPanel(aboutContent(), japanese);
    // The App Store panel follows a language change while it is open.
    if (auto* popover = shownPopover(storePopover); popover != nullptr && popover->builtInJapanese() != japanese)
        popover->setPanel(storeContent(), japanese);
}

void TW27VSTView::openUpdate(juce::Component*) {
    if (!availableVersion) return;
    ov::platform::Preferences prefs;
    prefs.synchronize();
    // The stored version dates from the last refresh, and checks may have been switched off since,
    // so the preference is read afresh.
    if (!ov::updates::checksEnabled(prefs)) return;
    const auto url = ov::info::releasePageURL(ov::info::updateDisplayConfig().baseURL, japanese);
    if (!url.empty()) ov::platform::browser::open(url);
}

void TW27VSTView::toggleUpdates(juce::Component* sender) {
    auto* box = dynamic_cast<juce::Button*>(sender);
    if (box == nullptr) return;
    const bool on = box->getToggleState();
    // This must come before checkIfNeeded, which reads the preference itself and starts nothing
    // while it is off.
    ov::setUpdatePreference(ov::updates::kCheckForUpdates, ov::platform::PrefValue::boolean(on));
    if (on) {
        // A finished record has no "request" and is kept on switching off, so switching on again
        // can offer its version at once.
        ov::TW27VSTViewVersionDownload::checkIfNeeded(ov::info::updateDisplayConfig());
    } else if (auto record = ov::updateCache(); record && record->count("request") != 0) {
        // A check in flight: without its record its late completion is discarded, and the next
        // switch-on checks at once.
        ov::setUpdatePreference(ov::updates::kRecord, std::nullopt);
    }
    // Runs after the writes above, since it reads the preferences again to decide what to show.
    refreshUpdate();
}
