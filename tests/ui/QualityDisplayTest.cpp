// The quality display, the menus a view offers and what its choices write: engine states in,
// titles, captions, colours, enabled states and tool tips out; stale choices refused.
#include "ViewFixture.h"

#include "audition/Catalogue.h"
#include "ui/Palette.h"
#include "ui/QualityMenu.h"

namespace {

using namespace viewtest;
using ov::Engine;
using Kind = TW27VSTMenuNode::Kind;

// The helpers write the engine's state directly, and the view shows it only after view->refresh().
// The fixture's language() also brings the display up to date, and some tests rely on that instead
// of calling refresh() after a change.
class QualityView : public ViewTest {
protected:
    // The app connected and announced quality control.
    void appUp(bool on = true) {
        // Both flags are set together, so the tests know only an app that is connected and can be
        // controlled, or one that is away.
        engine().connected.store(on);
        engine().quality.iosCapable.store(on);
    }
    uint16_t revision() { return ov::qcode::revision(engine().quality.code.load()); }
    // Goes through the engine's own selection with the current sample rate, and returns whether
    // the choice was taken. Tests assert the result, because a refused choice would leave the old
    // profile and make later failures misleading.
    bool choose(int index, int target) { return engine().quality.choose(index, target, engine().sampleRate.load(), 0); }
    // Writes the packed code word without the checks that choose() goes through, which lets a test
    // set states no choice leads to, such as a failed conversion or an index outside the
    // catalogue. The revision is advanced each time, so even an otherwise equal setting counts as
    // a new one.
    void code(int daw, int ios, bool linked, bool failed = false) {
        engine().quality.code.store(
            ov::qcode::make(daw, ios, linked, failed, ov::qcode::nextRevision(revision()), uint32_t(engine().sampleRate.load())));
    }
    // When the view offers no menu, the failure is recorded and an empty menu returned, so the
    // caller carries on without reading a missing value; a following item() then reports its own
    // failure.
    TW27VSTMenu menu(TW27VSTViewQualityButton& b) {
        auto m = qualityMenuModel(*view, &b);
        EXPECT_TRUE(m.has_value());
        return m ? *m : TW27VSTMenu{};
    }
    // The choice item for profile `index` (or the edit-target item of value `value`), found
    // anywhere in the menu.
    static TW27VSTMenuItem item(const TW27VSTMenu& m, int tag, int value = -1) {
        // The menus are nested, so all levels are searched. Every edit-target item has the tag -1,
        // and the first payload value tells them apart: 0 for both, 1 for DAW, 2 for iOS. For any
        // other tag the payload is not looked at.
        for (const TW27VSTMenuNode* n : flatten(m))
            if (n->kind == Kind::choice && n->item.tag == tag && (tag != -1 || int(n->item.representedObject[0]) == value))
                return n->item;
        ADD_FAILURE() << "no item " << tag << " " << value;
        return {};
    }
    // Lists the top level only, so a submenu counts as one title and its contents do not appear.
    static std::vector<std::string> titles(const TW27VSTMenu& m) {
        std::vector<std::string> out;
        for (const auto& n : m.items) out.push_back(n.kind == Kind::separator ? "---" : text(n.item.title));
        return out;
    }
};

// This is the state before any choice, with no app connected: the DAW row is usable and the iOS
// row is shown but disabled. The tool tip's two lines hold no translated words, which is why the
// same help is expected in both languages.
TEST_F(QualityView, FullLayoutRowsWithTheAppAway) {
    for (bool j : {false, true}) {
        language(j);
        EXPECT_EQ(text(view->codecButton), "Linear PCM");
        EXPECT_EQ(text(view->rateButton), "Same as DAW");
        EXPECT_EQ(text(view->iosCodecButton), j ? "未接続" : "Offline");
        EXPECT_EQ(text(view->iosRateButton), "—");
        EXPECT_TRUE(view->codecButton.isEnabled());
        EXPECT_TRUE(view->rateButton.isEnabled()); // Linear PCM has a format menu
        EXPECT_FALSE(view->iosCodecButton.isEnabled());
        EXPECT_FALSE(view->iosRateButton.isEnabled());
        EXPECT_EQ(text(view->codecLabel), j ? "コーデック" : "Codec");
        EXPECT_EQ(text(view->rateLabel), j ? "フォーマット" : "Format");
        EXPECT_EQ(text(view->scopeLabel), j ? "出力先" : "Output");
        EXPECT_EQ(colourOf(view->scopeLabel), ui::palette::secondary);
        EXPECT_EQ(colourOf(view->dawLabel), ui::palette::primary);
        EXPECT_EQ(colourOf(view->iosLabel), ui::palette::disabledText);
        const std::string help = "DAW  Same as DAW\niOS  —";
        EXPECT_EQ(text(view->codecButton.getTooltip()), help);
        EXPECT_EQ(text(view->iosRateButton.getHelpText()), help);
        EXPECT_EQ(text(view->codecButton.getTitle()), j ? "DAW · コーデック · Linear PCM" : "DAW · Codec · Linear PCM");
        EXPECT_EQ(text(view->iosRateButton.getTitle()), j ? "iOS · フォーマット · —" : "iOS · Format · —");
        EXPECT_TRUE(view->linkButton.isEnabled());
        EXPECT_EQ(view->linkButton.state(), 0);
        EXPECT_EQ(text(view->linkButton.getTitle()), j ? "DAWとiOSの音質をリンク" : "Link DAW and iOS quality");
        EXPECT_EQ(text(view->linkButton.getTooltip()),
                  j ? "リンクオフ · クリックすると、次に選ぶ音質をDAWとiOSの両方に適用します。"
                    : "Unlinked · Click to apply the next quality change to both DAW and iOS.");
    }
}

// The caption depends on how many of the two rows show a bit rate: none gives "Format", one gives
// "Bitrate / Format" and both give "Bitrate". Here IMA4 with no phone is the first case, MP3 with
// Linear PCM the second, and MP3 with profile 77 the third.
TEST_F(QualityView, FormatCaptionsAndFormatButton) {
    // IMA4 with the app away: no format menu, caption "Format".
    ASSERT_TRUE(choose(107, ov::DawOnly));
    view->refresh();
    EXPECT_EQ(text(view->codecButton), "IMA4");
    EXPECT_EQ(text(view->rateButton), "ADPCM");
    EXPECT_FALSE(view->rateButton.isEnabled());
    EXPECT_EQ(text(view->rateLabel), "Format");
    // A disabled format button must also give no menu model, so a menu cannot be reached by asking
    // for it directly.
    EXPECT_FALSE(qualityMenuModel(*view, &view->rateButton).has_value());
    // MP3 on the DAW, Linear PCM on the phone: one row has a bit rate.
    appUp();
    ASSERT_TRUE(choose(66, ov::DawOnly));
    // Only the iOS side is changed, so the DAW row must still show the MP3 choice made just
    // before.
    ASSERT_TRUE(choose(22, ov::IosOnly));
    view->refresh();
    EXPECT_EQ(text(view->rateLabel), "Bitrate / Format");
    EXPECT_EQ(text(view->rateButton), "320 kbps");
    EXPECT_EQ(text(view->iosCodecButton), "Linear PCM");
    EXPECT_EQ(text(view->iosRateButton), "48 kHz · 24-bit");
    EXPECT_TRUE(view->iosRateButton.isEnabled());
    EXPECT_EQ(colourOf(view->iosLabel), ui::palette::primary);
    // The worker has not prepared MP3 (no audio runs): preparing, in violet.
    EXPECT_EQ(text(view->scopeLabel), "Preparing");
    EXPECT_EQ(colourOf(view->scopeLabel), ui::palette::violet);
    EXPECT_EQ(text(view->codecButton.getTooltip()), "Preparing\nDAW  MP3 · 320 kbps\niOS  48 kHz · 24-bit");
    // Both with bit rates: "Bitrate".
    ASSERT_TRUE(choose(77, ov::IosOnly));
    view->refresh();
    EXPECT_EQ(text(view->rateLabel), "Bitrate");
}

TEST_F(QualityView, SyncWordAndColour) {
    // confirmed tells whether the app has acknowledged the current code. The "failed" row has the
    // app connected and nothing confirmed, as "syncing" does, so the failed flag alone must change
    // the word and the colour.
    struct Case { const char* name; bool app; bool confirmed; bool failed; const char* word; juce::Colour colour; };
    const Case cases[] = {
        {"away", false, false, false, "Output", ui::palette::secondary},
        {"syncing", true, false, false, "USB Syncing", ui::palette::secondary},
        {"synced", true, true, false, "USB Synced", ui::palette::accent},
        {"failed", true, false, true, "Failed", ui::palette::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appUp(c.app);
        code(0, 0, true, c.failed);
        // Synced means that the confirmed word equals the current code, so it has to be copied
        // after code() has stored a new one. A word kept from the case before would no longer
        // match, because the revision has moved on; 0 stands for nothing confirmed.
        engine().quality.confirmed.store(c.confirmed ? engine().quality.code.load() : 0);
        view->refresh();
        EXPECT_EQ(text(view->scopeLabel), c.word);
        EXPECT_EQ(colourOf(view->scopeLabel), c.colour);
        if (c.failed) {
            EXPECT_EQ(text(view->codecButton.getTooltip()), "Failed\nUnable to apply this format. Choose another setting.");
        }
    }
    // The last case left the failed state in place, and that is what the Japanese texts are read
    // from.
    language(true);
    EXPECT_EQ(text(view->scopeLabel), "変換失敗");
    EXPECT_EQ(text(view->codecButton.getTooltip()), "変換失敗\n選択した音質を適用できませんでした。別の設定を選択してください。");
}

// The compact layout has one codec button, and the edit target decides what it describes: 0 both
// outputs, 1 the DAW, 2 iOS. With 66 and 77 chosen, the linked target has no single profile to
// name and shows "Mixed", while the other two targets name their own.
TEST_F(QualityView, CompactLayout) {
    compact(true);
    appUp();
    ASSERT_TRUE(choose(66, ov::DawOnly));
    ASSERT_TRUE(choose(77, ov::IosOnly));
    params->editTarget.store(0);
    view->refresh();
    EXPECT_EQ(text(view->scopeButton), "LINK");
    EXPECT_EQ(text(view->codecButton), "Mixed");
    EXPECT_EQ(text(view->codecButton.getTitle()), "LINK · Mixed");
    EXPECT_EQ(text(view->scopeButton.getTitle()), "Link DAW and iOS quality");
    // Comparing the result of rfind at position 0 with 0 tests for a prefix: only the tool tip's
    // first line is fixed here, and what follows may vary.
    EXPECT_EQ(text(view->scopeButton.getTooltip()).rfind("Edit target and bounce protection\n", 0), 0u);
    EXPECT_EQ(view->scopeButton.contentTint, std::optional<juce::Colour>(ui::palette::violet)); // preparing MP3
    language(true);
    EXPECT_EQ(text(view->codecButton), "個別設定");
    params->editTarget.store(1);
    language(false);
    EXPECT_EQ(text(view->scopeButton), "DAW");
    EXPECT_EQ(text(view->codecButton), "MP3 · 320 kbps");
    EXPECT_EQ(text(view->scopeButton.getTitle()), "Target · DAW");
    params->editTarget.store(2);
    view->refresh();
    EXPECT_EQ(text(view->scopeButton), "iOS");
    EXPECT_EQ(text(view->codecButton), "AAC-LC · 256 kbps");
    EXPECT_TRUE(view->codecButton.isEnabled());
    // With the app away and iOS as the target there is nothing to choose, so the codec button is
    // disabled. The target button has to stay enabled, or the user could not switch back to the
    // DAW.
    appUp(false);
    view->refresh();
    EXPECT_EQ(text(view->codecButton), "Offline");
    EXPECT_FALSE(view->codecButton.isEnabled());
    EXPECT_TRUE(view->scopeButton.isEnabled());
}

TEST_F(QualityView, DryDisplays) {
    // Each row is a reason for passing the sound through dry. The last one sets both offline and
    // protect, and expects "Auto protect", so the offline state has precedence in the texts. In
    // the compact layout that state also disables the target button, where protect and bypass
    // leave it usable.
    struct Case {
        uint64_t flags;
        bool compact;
        const char* codec;
        const char* scope;
        bool scopeEnabled;
        const char* state;
    };
    const Case cases[] = {
        {Engine::kLink | Engine::kProtect, true, "Codec OFF · Dry", "Safe", true, "Protected"},
        {Engine::kLink | Engine::kOffline, true, "Codec OFF · Dry", "Auto", false, "Auto protect"},
        {Engine::kLink | Engine::kBypass, true, "Codec OFF · Dry", "BYP", true, "Bypassed"},
        {Engine::kLink | Engine::kProtect, false, "OFF", "Protected", false, "Protected"},
        {Engine::kLink | Engine::kOffline | Engine::kProtect, false, "OFF", "Auto protect", false, "Auto protect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        compact(c.compact);
        flags(c.flags);
        // Layout and flags are both set before the refresh, so the texts read below belong to this
        // case and not to a mix with the one before.
        view->refresh();
        EXPECT_EQ(text(view->codecButton), c.codec);
        EXPECT_EQ(text(view->scopeButton), c.scope);
        EXPECT_EQ(view->scopeButton.isEnabled(), c.scopeEnabled);
        EXPECT_EQ(text(view->scopeLabel), c.state);
        EXPECT_EQ(colourOf(view->scopeLabel), ui::palette::violet);
        EXPECT_EQ(text(view->rateButton), "Dry");
        EXPECT_EQ(text(view->iosCodecButton), "OFF");
        EXPECT_EQ(text(view->iosRateButton), "Paused");
        EXPECT_EQ(text(view->rateLabel), "Output");
        for (auto* b : {&view->codecButton, &view->rateButton, &view->iosCodecButton, &view->iosRateButton})
            EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(view->linkButton.isEnabled());
        EXPECT_EQ(colourOf(view->dawLabel), ui::palette::disabledText);
        const std::string help = std::string(c.state) + " · Codec OFF · Dry";
        EXPECT_EQ(text(view->codecButton.getTooltip()), help);
        EXPECT_EQ(text(view->codecButton.getTitle()), "DAW · Codec OFF · Dry");
        EXPECT_EQ(text(view->iosRateButton.getTitle()), "iOS · Paused");
        EXPECT_EQ(text(view->scopeButton.getTooltip()), c.scopeEnabled ? help + "\nToggle bounce protection" : help);
        // The compact edit-target button's menu is then only the protection toggle; no other
        // button offers a menu.
        auto m = qualityMenuModel(*view, &view->scopeButton);
        // The menu must exist exactly when the button is enabled; the details below are read only
        // if it does.
        ASSERT_EQ(m.has_value(), c.scopeEnabled);
        if (m) {
            ASSERT_EQ(m->items.size(), 1u);
            EXPECT_EQ(m->items[0].kind, Kind::protect);
            EXPECT_EQ(text(m->items[0].item.title), "Bounce protection");
            // The tick follows the protect flag and not the dry display: under bypass the codec is
            // off as well, but the item is expected unticked.
            EXPECT_EQ(m->items[0].item.state, (c.flags & Engine::kProtect) ? 1 : 0);
            EXPECT_TRUE(m->items[0].item.enabled);
            EXPECT_EQ(m->items[0].toolTip, view->protectBox.getTooltip());
        }
        EXPECT_FALSE(qualityMenuModel(*view, &view->codecButton).has_value());
    }
    language(true);
    compact(true);
    flags(Engine::kLink | Engine::kProtect);
    view->refresh();
    EXPECT_EQ(text(view->codecButton), "コーデックOFF · 原音");
    EXPECT_EQ(text(view->scopeButton), "保護");
    EXPECT_EQ(text(view->iosRateButton), "停止中");
}

// The view keeps a key for the quality state it last displayed and a generation number that its
// open menus are checked against. An idle refresh must change neither. A rebuild of the texts
// changes the key, but raises the generation only when an open menu would no longer be right.
TEST_F(QualityView, IdleDisplayUpdatesTouchNothing) {
    view->refresh();
    const uint64_t key = view->qualityDisplayKey;
    const uint32_t generation = view->menuGeneration;
    // The key must have been set by the first refresh; were it still 0, the comparison after the
    // loop could pass without any display having been built.
    ASSERT_NE(key, 0u);
    for (int i = 0; i < 5; ++i) view->refresh();
    EXPECT_EQ(view->qualityDisplayKey, key);
    EXPECT_EQ(view->menuGeneration, generation);
    // A change rebuilds; at a supported rate, with the app's availability unchanged, open menus
    // stay valid.
    ASSERT_TRUE(choose(70, ov::Linked));
    view->refresh();
    EXPECT_NE(view->qualityDisplayKey, key);
    EXPECT_EQ(view->menuGeneration, generation);
    // What invalidates a menu: the app arriving, an unsupported rate, the dry display, another
    // editor's edit target.
    struct Step { const char* name; std::function<void()> change; };
    // The steps build on each other and are not undone: the app stays connected through all of
    // them, and the return to 48 kHz needs the unsupported rate set just before it.
    const Step steps[] = {
        {"app arrives", [&] { appUp(); }},
        {"unsupported rate", [&] { engine().sampleRate.store(32000); }},
        {"back at 48 kHz", [&] { engine().sampleRate.store(48000); }}, // and the app still there: only a rebuild
        {"protected", [&] { flags(Engine::kLink | Engine::kProtect); }},
        {"edit target", [&] { params->editTarget.store(2); }},
    };
    for (const Step& s : steps) {
        // Read anew for each step, since the generation only has to grow from one step to the next
        // and not by a certain amount.
        const uint32_t before = view->menuGeneration;
        s.change();
        view->refresh();
        // Returning to a supported rate is the one step that must not raise the generation; the
        // step to the unsupported rate has already done so.
        if (std::string(s.name) == "back at 48 kHz") {
            EXPECT_EQ(view->menuGeneration, before) << s.name;
        } else {
            EXPECT_GT(view->menuGeneration, before) << s.name;
        }
    }
}

TEST_F(QualityView, MenusTheViewOffers) {
    view->refresh();
    // The DAW codec menu, stamped with what the view saw.
    TW27VSTMenu codecMenu = menu(view->codecButton);
    const TW27VSTMenuItem mp3 = item(codecMenu, 66);
    EXPECT_EQ(mp3.representedObject,
              (std::vector<double>{1, 48000, 1, double(revision()), double(view->menuGeneration)}));
    // The iOS row offers nothing while the app is away.
    EXPECT_FALSE(qualityMenuModel(*view, &view->iosCodecButton).has_value());
    appUp();
    view->refresh();
    TW27VSTMenu iosMenu = menu(view->iosCodecButton);
    EXPECT_EQ(item(iosMenu, 66).representedObject[0], 2);
    EXPECT_EQ(item(iosMenu, 66).representedObject[2], 2);
    // Compact: the edit-target menu, with "iOS only" disabled and "—" while the app is away.
    appUp(false);
    // The edit-target button offers its menu only in the compact layout, so the layout is switched
    // before the menu is asked for.
    compact(true);
    TW27VSTMenu target = menu(view->scopeButton);
    EXPECT_EQ(titles(target), (std::vector<std::string>{"DAW + iOS (Link)", "---", "DAW only  ·  Same as DAW",
                                                        "iOS only  ·  —", "---", "Bounce protection"}));
    EXPECT_FALSE(item(target, -1, 2).enabled);
    // State 1 marks the current edit target, here the DAW, which has not been changed in this
    // test.
    EXPECT_EQ(item(target, -1, 1).state, 1);
    // Nothing while the host renders offline, or for a hidden or disabled button, or unbound.
    compact(false);
    EXPECT_FALSE(qualityMenuModel(*view, &view->scopeButton).has_value()); // hidden in the full layout
    view->codecButton.setEnabled(false);
    EXPECT_FALSE(qualityMenuModel(*view, &view->codecButton).has_value());
    view->codecButton.setEnabled(true);
    // No refresh follows, so the menu model has to look at the engine's flags itself; the buttons
    // still show the state from before.
    flags(Engine::kLink | Engine::kOffline);
    EXPECT_FALSE(qualityMenuModel(*view, &view->codecButton).has_value());
    flags(Engine::kLink);
    view->refresh();
    EXPECT_TRUE(qualityMenuModel(*view, &view->codecButton).has_value());
    EXPECT_NE(view->qualityMenu(&view->codecButton), nullptr);
    // Without parameters there is no engine to ask, so both the model and the finished menu must
    // come back empty instead of reading through a null pointer.
    view->bind(nullptr);
    EXPECT_FALSE(qualityMenuModel(*view, &view->codecButton).has_value());
    EXPECT_EQ(view->qualityMenu(&view->codecButton), nullptr);
}

TEST_F(QualityView, ChoicesReachTheSelection) {
    view->refresh();
    const TW27VSTMenuItem mp3 = item(menu(view->codecButton), 66);
    view->chooseQuality(mp3);
    // The two outputs are not linked at first, so the DAW side moves to 66 while the iOS side
    // keeps 0.
    EXPECT_EQ(ov::qcode::dawIndex(engine().quality.code.load()), 66);
    EXPECT_EQ(ov::qcode::iosIndex(engine().quality.code.load()), 0);
    EXPECT_EQ(params->editTarget.load(), 1);
    EXPECT_EQ(text(view->codecButton), "MP3"); // shown at once
    EXPECT_EQ(text(view->rateButton), "320 kbps");

    // Full layout, link off: a choice on the iOS row makes it the edit target; the link toggle
    // then links both (0) and unlinking selects the DAW row (1).
    appUp();
    view->refresh();
    // The item comes from the iOS row's menu, so its own payload names the iOS output, and the
    // choice moves the edit target from 1 to 2 without a separate step.
    view->chooseQuality(item(menu(view->iosCodecButton), 83));
    EXPECT_EQ(ov::qcode::iosIndex(engine().quality.code.load()), 83);
    EXPECT_EQ(params->editTarget.load(), 2);
    view->refresh();
    view->toggleQualityLink(&view->linkButton);
    EXPECT_EQ(params->editTarget.load(), 0);
    EXPECT_EQ(view->linkButton.state(), 1);
    view->toggleQualityLink(&view->linkButton);
    EXPECT_EQ(params->editTarget.load(), 1);
    EXPECT_EQ(view->linkButton.state(), 0);
    // Linked: a choice applies to both outputs.
    view->toggleQualityLink(&view->linkButton);
    // The link was switched on just above with the two outputs still on different profiles, 66 and
    // 83. Linking alone does not even them out; this choice sets both to 69.
    view->chooseQuality(item(menu(view->rateButton), 69));
    const uint64_t c = engine().quality.code.load();
    EXPECT_EQ(ov::qcode::dawIndex(c), 69);
    EXPECT_EQ(ov::qcode::iosIndex(c), 69);
    EXPECT_TRUE(ov::qcode::linked(c));
    // The toggle does nothing in the compact layout or from another sender.
    view->toggleQualityLink(&view->codecButton);
    EXPECT_EQ(params->editTarget.load(), 0);
    compact(true);
    view->toggleQualityLink(&view->linkButton);
    EXPECT_EQ(params->editTarget.load(), 0);
}

TEST_F(QualityView, CompactEditTargetChoices) {
    compact(true);
    ASSERT_TRUE(choose(66, ov::DawOnly));
    params->editTarget.store(0);
    view->refresh();
    // Choosing an edit target changes only which output is being edited; the profile stays and the
    // codec button then names the DAW's own one.
    view->chooseQuality(item(menu(view->scopeButton), -1, 1));
    EXPECT_EQ(params->editTarget.load(), 1);
    view->refresh();
    EXPECT_EQ(text(view->scopeButton), "DAW");
    EXPECT_EQ(text(view->codecButton), "MP3 · 320 kbps");
    // "iOS only" while the app is away: disabled, and refused even if it claimed otherwise.
    TW27VSTMenuItem ios = item(menu(view->scopeButton), -1, 2);
    EXPECT_FALSE(ios.enabled);
    view->chooseQuality(ios);
    // The enabled flag belongs to the caller's copy, so the view must not rely on it alone. The
    // second attempt passes that check and still has to be refused because the app is away.
    ios.enabled = true;
    view->chooseQuality(ios);
    EXPECT_EQ(params->editTarget.load(), 1);
    appUp();
    view->refresh();
    view->chooseQuality(item(menu(view->scopeButton), -1, 2));
    EXPECT_EQ(params->editTarget.load(), 2);
    // In the full layout an edit-target item (from a menu built compact) does nothing.
    view->refresh();
    const TW27VSTMenuItem link = item(menu(view->scopeButton), -1, 0);
    view->showCompact(false);
    TW27VSTMenuItem relabelled = link;
    // Leaving the compact layout makes the menu's generation stale, which would be reason enough
    // to refuse the item. Giving it the current generation removes that reason, so the refusal
    // tests the layout check alone.
    relabelled.representedObject[4] = view->menuGeneration;
    view->chooseQuality(relabelled);
    EXPECT_EQ(params->editTarget.load(), 2);
}

// A menu stays open while the engine moves on; a choice from it is refused when it no longer
// matches: generation, rate, revision, edit target.
TEST_F(QualityView, StaleChoicesAreRefused) {
    // A case either changes the view or the engine behind the menu's back, or alters the item
    // itself. Both kinds run after the item was taken from a valid menu, so each case adds one
    // reason for refusal to a choice that was acceptable before.
    struct Case { const char* name; std::function<void(TW27VSTMenuItem&)> staleness; };
    const Case cases[] = {
        {"generation", [&](TW27VSTMenuItem&) { view->bind(params.get()); }},
        {"layout switch", [&](TW27VSTMenuItem&) { view->showCompact(false); }},
        {"rate", [&](TW27VSTMenuItem&) { engine().sampleRate.store(44100); }},
        {"revision", [&](TW27VSTMenuItem&) { ASSERT_TRUE(choose(23, ov::Linked)); }},
        {"another editor's edit target", [&](TW27VSTMenuItem&) { params->editTarget.store(0); }},
        {"disabled", [&](TW27VSTMenuItem& i) { i.enabled = false; }},
        {"short payload", [&](TW27VSTMenuItem& i) { i.representedObject.pop_back(); }},
        {"long payload", [&](TW27VSTMenuItem& i) { i.representedObject.push_back(0); }},
        {"NaN rate", [&](TW27VSTMenuItem& i) { i.representedObject[1] = std::nan(""); }},
        {"fractional target", [&](TW27VSTMenuItem& i) { i.representedObject[0] = 0.5; }},
        {"apply target out of range", [&](TW27VSTMenuItem& i) { i.representedObject[0] = 7; }},
        {"revision 0 (no check)", [&](TW27VSTMenuItem& i) { i.representedObject[3] = 0; }},
        {"protected meanwhile", [&](TW27VSTMenuItem&) { flags(Engine::kLink | Engine::kProtect); }},
        {"bypassed meanwhile", [&](TW27VSTMenuItem&) { flags(Engine::kLink | Engine::kBypass); }},
        {"profile 111", [&](TW27VSTMenuItem& i) { i.tag = 111; }},
        {"unusable profile", [&](TW27VSTMenuItem& i) { i.tag = 1; }}, // 192 kHz at 48 kHz
        {"unavailable family", [&](TW27VSTMenuItem& i) { i.tag = 91; }}, // HE-AAC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Layout, flags, rate and edit target are all set again, since earlier cases change them.
        // The selected code is not reset: the revision case leaves a new one behind, and the item
        // is then built from the menu as it is now.
        compact(true);
        flags(Engine::kLink);
        engine().sampleRate.store(48000);
        params->editTarget.store(1);
        view->refresh();
        TW27VSTMenuItem choice = item(menu(view->codecButton), 70);
        c.staleness(choice);
        // Read after the staleness step, because some cases change the code or the edit target
        // themselves. Only what chooseQuality() does from here on is to be compared.
        const uint64_t before = engine().quality.code.load();
        const int32_t target = params->editTarget.load();
        view->chooseQuality(choice);
        EXPECT_EQ(engine().quality.code.load(), before);
        EXPECT_EQ(params->editTarget.load(), target);
    }
    // The same edit-target choice is refused once the revision moved on.
    compact(true);
    params->editTarget.store(1);
    view->refresh();
    const TW27VSTMenuItem link = item(menu(view->scopeButton), -1, 0);
    // Moves the revision on after the menu item was made. The edit target it asks for is still
    // possible, so the old revision is the reason to refuse it, and the target stays 1.
    ASSERT_TRUE(choose(24, ov::DawOnly));
    view->chooseQuality(link);
    EXPECT_EQ(params->editTarget.load(), 1);
}

TEST_F(QualityView, IndexesTheCatalogueLacksShowAsSameAsDaw) {
    // These indexes are written with code(), which stores them without consulting the catalogue.
    // The display must fall back to a fixed text and offer no menu, and must not look up an entry
    // that does not exist.
    for (int bad : {111, 200, 255}) {
        code(bad, bad, false);
        view->refresh();
        EXPECT_EQ(text(view->codecButton), "Linear PCM") << bad;
        EXPECT_EQ(text(view->rateButton), "Same as DAW");
        EXPECT_FALSE(qualityMenuModel(*view, &view->codecButton).has_value());
    }
    // A valid index afterwards must be shown normally, so the fallback leaves nothing behind in
    // the view.
    code(66, 0, false);
    view->refresh();
    EXPECT_EQ(text(view->codecButton), "MP3"); // the next tick shows the true state
}

} // namespace
