// The display language: one preference, "DisplayLanguage", for every editor of every instance in
// every host of the user. A change made in one editor reaches the others through the
// preferences-changed notification, which each view polls from its display update (never a
// callback), and, where the notification cannot be registered, through a preference poll at most
// once a second.

#include "ui/View.h"

#include "platform/Notifications.h"
#include "platform/Preferences.h"
#include "ui/info/Popover.h"

namespace {

namespace notify = ov::platform::notify;

constexpr const char* kDisplayLanguage = "DisplayLanguage";

// Seconds since the system started (a monotonic clock).
double uptime() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

} // namespace

bool TW27VSTView::storedLanguageIsJapanese() {
    ov::platform::Preferences prefs;
    prefs.synchronize();
    // Exactly the string "ja"; any other value, of any type, or none, is English.
    const auto value = prefs.copyValue(kDisplayLanguage);
    const std::string* text = value ? value->asString() : nullptr;
    return text != nullptr && *text == "ja";
}

void TW27VSTView::applyLanguage(bool japaneseText) {
    // 1.
    japanese = japaneseText;
    // 2, 3.
    productName.setTooltip(localized("About Tidewell", "Tidewellについて"));
    productName.setTitle(productName.getTooltip());
    storeButton.setTooltip(localized("Show the App Store QR code for iPhone and iPad", "iPhone・iPad用アプリの入手用QRコードを表示"));
    storeButton.setTitle(storeButton.getTooltip());
    // 4. An open App Store panel switches language while it stays open.
    if (ov::info::TW27VSTPopover::isShown(storePopover)) {
        if (auto* popover = dynamic_cast<ov::info::TW27VSTPopover*>(storePopover.getComponent()))
            popover->setPanel(storeContent(), japaneseText);
    }
    // 5. Also rebuilds an open About panel, the delay hint, the update link and the disclosure.
    refreshUpdate();
    // 6, 7.
    languageMenu.selectItemAtIndex(japaneseText ? 1 : 0);
    languageLabel.setText(localized("Language", "表示言語"), juce::dontSendNotification);
    languageMenu.setTitle(languageLabel.getText());
    // 8. The language is part of the quality display's summary, so the section is rebuilt.
    refreshQuality();
    // 9.
    phone.japanese = japaneseText;
    phone.setButtonText(localized("Monitor on iOS", "iOSでモニター"));
    phone.setTitle(phone.getButtonText());
    phone.repaint();
    // 10-12.
    match.setButtonText(localized("Match DAW output latency to iOS", "DAW出力の遅延をiOSに合わせる"));
    delay.setTitle(localized("DAW output delay in milliseconds", "DAW出力の遅延（ミリ秒）"));
    protectBox.setButtonText(localized("Bounce protection", "バウンス保護"));
    protectBox.setTooltip(localized(
        "Enable before real-time bounce or export without an offline signal. The DAW receives dry audio with the "
        "codec, USB streaming and delay compensation off. Turn off to restore monitoring.",
        "リアルタイムバウンスやオフライン通知のない書き出しでは、開始前にオンにしてください。コーデック、USB音声送信、"
        "遅延補正を停止し、DAWへ原音を出力します。解除すると試聴設定に戻ります。"));
    protectBox.setHelpText(protectBox.getTooltip());
    // 13. A bound view gets these from its next refresh.
    if (owner == nullptr) {
        status.setText(localized("USB disconnected", "USB 未接続"), juce::dontSendNotification);
        connect.setButtonText(localized("Connect", "接続"));
        transport.setText(localized("STEREO", "ステレオ"), juce::dontSendNotification);
    }
}

void TW27VSTView::changeLanguage(juce::Component*) {
    const bool toJapanese = languageMenu.indexOfSelectedItem() == 1;
    ov::platform::Preferences prefs;
    prefs.setValue(kDisplayLanguage, ov::platform::PrefValue::string(toJapanese ? "ja" : "en"));
    prefs.synchronize();
    notify::post(ov::platform::kPreferencesChanged);
    applyLanguage(toJapanese);
    refresh();
}

void TW27VSTView::checkLanguage() {
    // 1, 2. The token is polled here; a failed registration, or a check that fails, falls back
    // to reading the preference at most once a second.
    bool polling = languageToken < 0;
    if (!polling) {
        bool posted = false;
        if (notify::check(languageToken, posted) != notify::Status::ok)
            polling = true;
        else if (!posted)
            return;
    }
    if (polling) {
        const double now = uptime();
        if (nextPreferenceCheck > now) return;
        nextPreferenceCheck = now + 1.0;
    }
    // 3, 4. The same language: another preference changed (the update check's), or this
    // editor's own post came back.
    const bool j = storedLanguageIsJapanese();
    if (j == japanese)
        refreshUpdate();
    else
        applyLanguage(j);
}
