// The quality display and menus: refreshQuality shows which catalogue row each output plays,
// the menus offer the rows, and chooseQuality / toggleQualityLink write the user's choice.
//
// The display is rebuilt only when its summary changes, so the 0.1 s refresh reads the engine
// and returns without touching a control. Menus are built when a button is clicked, never kept;
// each is stamped with the rate, the quality revision and the view's menu generation, and a
// choice from a menu that no longer matches is refused.

#include "ui/View.h"
#include "ui/controls/Flex.h"

#include "audition/Catalogue.h"
#include "engine/Engine.h"
#include "plugin/Processor.h"
#include "ui/QualityMenu.h"

#include <cmath>

namespace {

using ov::Engine;
using audition::profiles;

const audition::Profile& row(int index) { return profiles[size_t(index)]; }

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

// The display summary. The markers keep a dry and a live summary from ever comparing equal,
// and both from the 0 a new view starts with.
constexpr uint64_t kLiveMarker = 1ull << 63, kDryMarker = 1ull << 62;
constexpr uint64_t kIosAvailableBit = 1ull << 21;

uint64_t liveKey(bool compact, bool preparing, bool failed, bool synced, bool iosAvailable, bool bound, bool supported,
                 bool japanese, int target, int ios, int daw) {
    return kLiveMarker | uint64_t(compact) << 25 | uint64_t(preparing) << 24 | uint64_t(failed) << 23 |
           uint64_t(synced) << 22 | (iosAvailable ? kIosAvailableBit : 0) | uint64_t(bound) << 20 |
           uint64_t(supported) << 19 | uint64_t(japanese) << 18 | (uint64_t(uint32_t(target)) & 3) << 16 |
           uint64_t(ios & 0xFF) << 8 | uint64_t(daw & 0xFF);
}

uint64_t dryKey(bool compact, bool isProtected, bool offline, bool linked, bool japanese) {
    return kDryMarker | uint64_t(compact) << 4 | uint64_t(isProtected) << 3 | uint64_t(offline) << 2 |
           uint64_t(linked) << 1 | uint64_t(japanese);
}

void setLabelColour(juce::Label& label, juce::Colour colour) { label.setColour(juce::Label::textColourId, colour); }

void describe(TW27VSTButton& b, const juce::String& accessibilityLabel, const juce::String& help) {
    b.setTitle(accessibilityLabel);
    b.setTooltip(help);
    b.setHelpText(help);
    b.repaint();
}

void showDry(TW27VSTView& v, uint64_t word) {
    const bool offline = (word & Engine::kOffline) != 0;
    const bool protectOn = (word & Engine::kProtect) != 0;
    const bool isProtected = offline || protectOn;
    const bool compact = v.isCompact();
    const bool linked = v.editTarget == 0;
    const uint64_t key = dryKey(compact, isProtected, offline, linked, v.japanese);
    if (key == v.qualityDisplayKey) return;
    v.qualityDisplayKey = key;
    ++v.menuGeneration;
    v.cancelQualityTracking();

    const juce::String state = offline     ? v.localized("Auto protect", "自動保護中")
                               : protectOn ? v.localized("Protected", "保護中")
                                           : v.localized("Bypassed", "バイパス中");
    const juce::String codecOffDry = v.localized("Codec OFF · Dry", "コーデックOFF · 原音");
    const juce::String dryWord = v.localized("Dry", "原音");

    v.codecLabel.setText(v.localized("Codec", "コーデック"), juce::dontSendNotification);
    v.rateLabel.setText(v.localized("Output", "出力"), juce::dontSendNotification);
    v.scopeLabel.setText(state, juce::dontSendNotification);
    setLabelColour(v.scopeLabel, ui::palette::violet);
    setLabelColour(v.dawLabel, ui::palette::disabledText);
    setLabelColour(v.iosLabel, ui::palette::disabledText);

    v.codecButton.setButtonText(compact ? codecOffDry : juce::String("OFF"));
    v.rateButton.setButtonText(dryWord);
    v.iosCodecButton.setButtonText("OFF");
    v.iosRateButton.setButtonText(v.localized("Paused", "停止中"));
    v.scopeButton.setButtonText(!compact   ? state
                                : offline   ? v.localized("Auto", "自動")
                                : protectOn ? v.localized("Safe", "保護")
                                            : juce::String("BYP"));

    for (juce::Component* c : {(juce::Component*)&v.linkButton, (juce::Component*)&v.iosRateButton,
                               (juce::Component*)&v.iosCodecButton, (juce::Component*)&v.rateButton,
                               (juce::Component*)&v.codecButton})
        c->setEnabled(false);
    v.linkButton.setState(linked ? 1 : 0);
    // Its menu then offers the protection toggle.
    v.scopeButton.setEnabled(compact && !offline);
    v.scopeButton.contentTint = ui::palette::violet;

    const juce::String help = state + utf8(" · ") + codecOffDry;
    const juce::String daw = utf8("DAW · "), ios = utf8("iOS · ");
    describe(v.codecButton, daw + codecOffDry, help);
    describe(v.rateButton, daw + dryWord, help);
    describe(v.iosCodecButton, ios + "OFF", help);
    describe(v.iosRateButton, ios + v.iosRateButton.getButtonText(), help);
    describe(v.linkButton, v.localized("Link DAW and iOS quality", "DAWとiOSの音質をリンク"), help);
    const juce::String scopeTip = v.scopeButton.isEnabled()
                                      ? help + "\n" + v.localized("Toggle bounce protection", "バウンス保護を切り替え")
                                      : help;
    describe(v.scopeButton, state, scopeTip);
}

// One row of the full layout.
void fillRow(TW27VSTView& v, TW27VSTViewQualityButton& codec, TW27VSTViewQualityButton& format, int index,
             const char* rowName, bool online, bool supported, bool linked, const juce::String& help) {
    const audition::Profile& p = row(index);
    const bool codecOn = online && supported;
    codec.setEnabled(codecOn);
    format.setEnabled(codecOn && (p.kbps != 0 || p.format == audition::kFormatLinearPCM));
    codec.setButtonText(online ? utf8(p.codec) : v.localized("Offline", "未接続"));
    format.setButtonText(online ? qualityValue(index, false) : utf8("—"));
    const juce::String dot = utf8(" · ");
    const juce::String tip = online && linked ? v.linkButton.getTooltip() + "\n" + help : help;
    describe(codec, rowName + dot + v.codecLabel.getText() + dot + codec.getButtonText(), tip);
    describe(format, rowName + dot + v.rateLabel.getText() + dot + format.getButtonText(), tip);
}

void showLive(TW27VSTView& v) {
    const bool bound = v.owner != nullptr;
    int daw = 0, ios = 0;
    bool failed = false, preparing = false, supported = false, iosAvailable = false, synced = false;
    if (bound) {
        Engine& e = v.owner->engine;
        const int32_t rate = e.sampleRate.load();
        supported = Engine::supportedRate(rate);
        const uint64_t code = e.quality.read(rate);
        // Another thread may change the code as it is read; an index the catalogue lacks shows
        // as "Same as DAW" until the next tick.
        daw = ov::qcode::dawIndex(code);
        ios = ov::qcode::iosIndex(code);
        if (daw > audition::kLastIndex) daw = 0;
        if (ios > audition::kLastIndex) ios = 0;
        failed = ov::qcode::failed(code);
        iosAvailable = e.quality.iosCapable.load() && e.connected.load() && e.linkFlag.isSet();
        preparing = daw != 0 && e.quality.audition.prepared() != daw;
        synced = iosAvailable && e.qualitySynced();
    }
    const bool compact = v.isCompact();
    const bool linked = v.editTarget == 0;
    const uint64_t key =
        liveKey(compact, preparing, failed, synced, iosAvailable, bound, supported, v.japanese, v.editTarget, ios, daw);
    if (key == v.qualityDisplayKey) return;
    if (!supported || iosAvailable != ((v.qualityDisplayKey & kIosAvailableBit) != 0)) {
        ++v.menuGeneration;
        v.cancelQualityTracking();
    }
    v.qualityDisplayKey = key;

    // 1. Sync word.
    const juce::String sync = failed         ? v.localized("Failed", "変換失敗")
                              : preparing    ? v.localized("Preparing", "準備中")
                              : synced       ? v.localized("USB Synced", "USB 同期済み")
                              : iosAvailable ? v.localized("USB Syncing", "USB 同期中")
                                             : juce::String();
    // 2. Help text.
    juce::String help = failed ? v.localized("Unable to apply this format. Choose another setting.",
                                             "選択した音質を適用できませんでした。別の設定を選択してください。")
                               : "DAW  " + utf8(row(daw).label) + "\niOS  " + utf8(iosAvailable ? row(ios).label : "—");
    if (sync.isNotEmpty()) help = sync + "\n" + help;
    // 3. Sync colour.
    const juce::Colour syncColour = failed      ? ui::palette::warning
                                    : preparing ? ui::palette::violet
                                    : synced    ? ui::palette::accent
                                                : ui::palette::secondary;
    // 4. Captions.
    v.codecLabel.setText(v.localized("Codec", "コーデック"), juce::dontSendNotification);
    const bool dawRate = row(daw).kbps != 0, iosRate = row(ios).kbps != 0;
    v.rateLabel.setText(iosAvailable && dawRate != iosRate ? v.localized("Bitrate / Format", "ビットレート / 形式")
                        : dawRate                          ? v.localized("Bitrate", "ビットレート")
                                                           : v.localized("Format", "フォーマット"),
                        juce::dontSendNotification);
    v.scopeLabel.setText(sync.isNotEmpty() ? sync : v.localized("Output", "出力先"), juce::dontSendNotification);
    setLabelColour(v.scopeLabel, syncColour);
    setLabelColour(v.dawLabel, supported ? ui::palette::primary : ui::palette::disabledText);
    setLabelColour(v.iosLabel, supported && iosAvailable ? ui::palette::primary : ui::palette::disabledText);

    // 5. Link toggle.
    v.linkButton.setEnabled(supported);
    v.linkButton.setState(linked ? 1 : 0);
    v.linkButton.setTooltip(
        linked ? v.localized("Linked · The next change applies to both outputs. Click to edit them separately.",
                             "リンクオン · 次に選ぶ音質をDAWとiOSの両方に適用します。クリックで個別設定に戻ります。")
               : v.localized("Unlinked · Click to apply the next quality change to both DAW and iOS.",
                             "リンクオフ · クリックすると、次に選ぶ音質をDAWとiOSの両方に適用します。"));
    describe(v.linkButton, v.localized("Link DAW and iOS quality", "DAWとiOSの音質をリンク"), v.linkButton.getTooltip());

    if (!compact) {
        // 6. Full layout: both rows.
        fillRow(v, v.codecButton, v.rateButton, daw, "DAW", true, supported, linked, help);
        fillRow(v, v.iosCodecButton, v.iosRateButton, ios, "iOS", iosAvailable, supported, linked, help);
        return;
    }
    // 7. Compact layout: the edit target and one quality button.
    v.scopeButton.contentTint = syncColour;
    v.scopeButton.setEnabled(bound);
    const juce::String scopeTitle = linked ? juce::String("LINK") : v.editTarget == 2 ? juce::String("iOS") : juce::String("DAW");
    v.scopeButton.setButtonText(scopeTitle);
    v.codecButton.setEnabled(supported && (v.editTarget != 2 || iosAvailable));
    v.codecButton.setButtonText(v.editTarget == 2 && !iosAvailable ? v.localized("Offline", "未接続")
                                : linked && daw != ios             ? v.localized("Mixed", "個別設定")
                                                                   : qualityValue(v.editTarget == 2 ? ios : daw, true));
    const juce::String dot = utf8(" · ");
    describe(v.codecButton, scopeTitle + dot + v.codecButton.getButtonText(), help);
    describe(v.scopeButton,
             linked ? v.linkButton.getTitle() : v.localized("Target", "変更先") + dot + scopeTitle,
             v.localized("Edit target and bounce protection", "変更先とバウンス保護") + "\n" + help);
}

} // namespace

juce::String qualityValue(int index, bool compact) { return juce::String::fromUTF8(qualityValueText(index, compact).c_str()); }

void TW27VSTView::refreshQuality() {
    // 1. The processor's edit target is the truth; it survives the editor and is shared by every
    // editor of the instance.
    const int32_t target = owner != nullptr ? owner->editTarget.load() : 1;
    if (target != editTarget) {
        editTarget = target;
        ++menuGeneration;
        cancelQualityTracking();
    }
    // 2, 3.
    if (owner != nullptr) {
        const uint64_t word = owner->engine.controlWord.load();
        if (word & (Engine::kBypass | Engine::kProtectedMask)) {
            showDry(*this, word);
            return;
        }
    }
    showLive(*this);
}

std::optional<TW27VSTMenu> qualityMenuModel(TW27VSTView& v, TW27VSTViewQualityButton* sender) {
    if (v.owner == nullptr || sender == nullptr || !sender->isEnabled() || !sender->isVisible()) return std::nullopt;
    Engine& e = v.owner->engine;
    const uint64_t word = e.controlWord.load();
    if (word & Engine::kOffline) return std::nullopt;
    const int32_t rate = e.sampleRate.load();
    const bool compact = v.isCompact();
    if ((word & (Engine::kProtect | Engine::kBypass)) || !Engine::supportedRate(rate)) {
        if (!compact || sender != &v.scopeButton) return std::nullopt;
        TW27VSTMenu menu;
        appendProtectItem(menu, v.protectBox.getButtonText(), v.protectBox.getTooltip(), (word & Engine::kProtect) != 0,
                          false);
        return menu;
    }
    // 1.
    const uint64_t code = e.quality.read(rate);
    const int daw = ov::qcode::dawIndex(code), ios = ov::qcode::iosIndex(code);
    const bool iosAvailable = e.quality.iosCapable.load() && e.connected.load() && e.linkFlag.isSet();
    // 2.
    const bool iosRow = sender == &v.iosCodecButton || sender == &v.iosRateButton;
    if (iosRow && !iosAvailable) return std::nullopt;
    const int t = compact ? v.editTarget : iosRow ? 2 : 1;
    const int a = v.editTarget == 0 ? 0 : t;
    // 3. The engine may have moved on while the menu was being asked for.
    const uint64_t now = e.controlWord.load();
    if (daw > audition::kLastIndex || ios > audition::kLastIndex ||
        (now & (Engine::kBypass | Engine::kProtectedMask)) || !e.supportedRate())
        return std::nullopt;
    // 4.
    TW27VSTMenuRequest r;
    r.rate = rate;
    r.revision = ov::qcode::revision(code);
    r.generation = v.menuGeneration;
    r.rowTarget = t;
    r.applyTarget = a;
    r.current = t == 2 ? ios : daw;
    r.second = t == 0 ? ios : r.current;
    r.dawIndex = daw;
    r.iosIndex = ios;
    r.iosAvailable = iosAvailable;
    r.japanese = v.japanese;
    // 6.
    if (sender == &v.scopeButton) {
        TW27VSTMenu menu = buildTargetMenu(r);
        if (compact)
            appendProtectItem(menu, v.protectBox.getButtonText(), v.protectBox.getTooltip(),
                              (now & Engine::kProtect) != 0, (now & Engine::kOffline) != 0);
        return menu;
    }
    // 7.
    const bool formatOnly = sender == &v.rateButton || sender == &v.iosRateButton;
    if (formatOnly && row(r.current).format != row(r.second).format) return std::nullopt;
    if (a == 2 && !iosAvailable) return std::nullopt;
    return buildFormatMenu(r, formatOnly);
}

std::unique_ptr<juce::PopupMenu> TW27VSTView::qualityMenu(TW27VSTViewQualityButton* sender) {
    auto model = qualityMenuModel(*this, sender);
    if (!model) return nullptr;
    return toPopupMenu(*model, this);
}

void TW27VSTView::openQuality(juce::Component* sender) {
    auto* button = dynamic_cast<TW27VSTViewQualityButton*>(sender);
    if (owner == nullptr || trackingQuality != nullptr || button == nullptr || !button->isVisible() || !hasWindow())
        return;
    refreshQuality();
    trackingQuality = qualityMenu(button);
    if (trackingQuality == nullptr) return;

    // The menu hangs from an anchor of its own, 2 points under the button's lower left corner:
    // deleting the anchor (cancelQualityTracking) closes this menu and no other editor's.
    static int serial = 0;
    const int mine = ++serial;
    qualityAnchor = std::make_unique<juce::Component>();
    qualityAnchor->setInterceptsMouseClicks(false, false);
    qualityAnchor->getProperties().set("menu", mine);
    qualityAnchor->setBounds(button->getX(), button->getBottom() + 1, 1, 1);
    addAndMakeVisible(*qualityAnchor);
    // A menu window draws with its menu's look-and-feel, not its target's: the editor's (its
    // colours and its typeface, which has the Japanese texts) with the mixed mark. The pop-up's
    // callback keeps it alive while the menu is open.
    juce::SharedResourcePointer<TW27VSTMenuLookAndFeel> look;
    trackingQuality->setLookAndFeel(&*look);
    flex::hideToolTips();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(qualityAnchor.get())
                             .withMinimumWidth(button->getWidth())
                             .withPreferredPopupDirection(juce::PopupMenu::Options::PopupDirection::downwards);
    trackingQuality->showMenuAsync(options, [weak = juce::Component::SafePointer<TW27VSTView>(this), mine, look](int) {
        // The menu's window overlapped the view (in the compact layout its top edge lies on the
        // view's last rows); the exposure it leaves is not always repainted on a loaded X server,
        // so the view repaints itself once the window is gone.
        juce::Timer::callAfterDelay(100, [weak] {
            if (weak != nullptr) weak->repaint();
        });
        // Clears only its own tracking: a menu cancelled earlier reports after the next opened.
        if (weak == nullptr || weak->qualityAnchor == nullptr) return;
        if (int(weak->qualityAnchor->getProperties()["menu"]) != mine) return;
        weak->trackingQuality.reset();
        weak->qualityAnchor.reset();
    });
}

void TW27VSTView::cancelQualityTracking() {
    trackingQuality.reset();
    qualityAnchor.reset();
}

void TW27VSTView::chooseQuality(const TW27VSTMenuItem& item) {
    if (owner == nullptr || !item.enabled || item.representedObject.size() != 5) return;
    // The payload as built by the menu; anything else is no menu of ours.
    int64_t p[5];
    for (size_t k = 0; k < 5; ++k) {
        const double x = item.representedObject[k];
        if (!std::isfinite(x) || x != std::floor(x) || std::fabs(x) > 4294967295.0) return;
        p[k] = int64_t(x);
    }
    const int64_t a = p[0], madeAtRate = p[1], t = p[2], revision = p[3], generation = p[4];
    Engine& e = owner->engine;
    const int32_t rate = e.sampleRate.load();
    if (madeAtRate != rate || generation != int64_t(menuGeneration) || owner->editTarget.load() != editTarget) return;

    const uint64_t word = e.controlWord.load();
    const bool live = (word & (Engine::kBypass | Engine::kProtectedMask)) == 0 && Engine::supportedRate(rate);
    const bool iosAvailable = e.quality.iosCapable.load() && e.connected.load() && (word & Engine::kLink) != 0;
    // A menu carries the revision it was built at, never 0 (which would ask for no check).
    const bool validStamp = a >= 0 && a <= 2 && t >= 0 && t <= 2 && revision >= 1 && revision <= 0xFFFF;
    if (validStamp && live) {
        if (item.tag == -1) {
            if (isCompact() && revision == e.qualityRevision() && (a != 2 || iosAvailable))
                owner->editTarget.exchange(int32_t(a));
        } else if (a == (editTarget != 0 ? t : 0) && ((t != 2 && a != 2) || iosAvailable)) {
            // The row just edited becomes the edit target.
            if (e.quality.choose(item.tag, int(a), rate, unsigned(revision))) owner->editTarget.exchange(int32_t(a));
        }
    }
    refreshQuality();
}

void TW27VSTView::toggleQualityLink(juce::Component* sender) {
    if (owner != nullptr && !isCompact() && sender == &linkButton && linkButton.isEnabled()) {
        Engine& e = owner->engine;
        const uint64_t word = e.controlWord.load();
        if ((word & (Engine::kBypass | Engine::kProtectedMask)) == 0 && e.supportedRate())
            // Unlinking selects the DAW row; linking from either row selects both.
            owner->editTarget.exchange(editTarget == 0 ? 1 : 0);
    }
    refreshQuality();
    linkButton.setState(editTarget == 0 ? 1 : 0);
}
