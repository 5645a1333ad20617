// The view without a display: which controls each layout shows and where, the compact switch
// and its preference, the disclosure indicator, the click monitor's order, and binding.

#include "ui/view/ViewSupport.h"

#include "platform/Preferences.h"
#include "plugin/Processor.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Frame = juce::Rectangle<int>;

// A borrowed pointer into one view paired with the name the tests use for it, so it must not be
// kept longer than that view.
struct Named {
    const char* name;
    juce::Component* control;
};

// These names are the keys of the layout maps below and the expected strings of the click
// monitor's cases. expectLayout walks this list, so a map key spelled differently from the name
// here would never be looked up, and a control left out here would be counted among the unnamed
// parts.
std::vector<Named> controls(TW27VSTView& v) {
    return {{"productName", &v.productName}, {"storeButton", &v.storeButton}, {"transport", &v.transport},
            {"phone", &v.phone},             {"match", &v.match},             {"delay", &v.delay},
            {"delayHint", &v.delayHint},     {"updateButton", &v.updateButton}, {"protect", &v.protectBox},
            {"guardNote", &v.guardNote},     {"languageLabel", &v.languageLabel}, {"languageMenu", &v.languageMenu},
            {"status", &v.status},           {"connect", &v.connect},         {"disclosure", &v.disclosure},
            {"scopeLabel", &v.scopeLabel},   {"codecLabel", &v.codecLabel},   {"rateLabel", &v.rateLabel},
            {"linkButton", &v.linkButton},   {"dawLabel", &v.dawLabel},       {"iosLabel", &v.iosLabel},
            {"codecButton", &v.codecButton}, {"rateButton", &v.rateButton},   {"iosCodecButton", &v.iosCodecButton},
            {"iosRateButton", &v.iosRateButton}, {"scopeButton", &v.scopeButton}};
}

// name -> frame, for the controls that show; every other control is hidden.
const std::map<std::string, Frame> kFullLayout = {
    {"productName", {32, 17, 144, 28}},   {"storeButton", {177, 16, 81, 29}},   {"transport", {260, 21, 144, 20}},
    {"phone", {20, 54, 384, 76}},         {"match", {20, 244, 285, 28}},        {"delay", {315, 246, 58, 24}},
    {"delayHint", {42, 274, 326, 20}},    {"protect", {20, 312, 155, 25}},      {"guardNote", {42, 338, 365, 20}},
    {"languageLabel", {42, 377, 154, 18}}, {"languageMenu", {260, 371, 144, 28}}, {"status", {20, 425, 289, 20}},
    {"connect", {310, 416, 96, 33}},      {"disclosure", {6, 15, 24, 30}},      {"scopeLabel", {20, 139, 90, 16}},
    {"codecLabel", {112, 139, 114, 16}},  {"rateLabel", {234, 139, 170, 16}},   {"linkButton", {20, 166, 48, 50}},
    {"dawLabel", {68, 163, 42, 18}},      {"iosLabel", {68, 201, 42, 18}},      {"codecButton", {112, 157, 114, 30}},
    {"rateButton", {234, 157, 170, 30}},  {"iosCodecButton", {112, 195, 114, 30}}, {"iosRateButton", {234, 195, 170, 30}},
};
// The gaps matter as well as the frames: phone ends at x = 193 and scopeButton starts at 199,
// which is why the click monitor's test finds nothing at x = 196.
const std::map<std::string, Frame> kCompactLayout = {
    {"phone", {30, 1, 163, 34}}, {"disclosure", {3, 3, 25, 30}}, {"scopeButton", {199, 4, 56, 28}},
    {"codecButton", {259, 4, 149, 28}}};

// Checks both directions: a control in `shown` must be visible with exactly that frame, and one
// that is absent must be hidden. A hidden control's frame is not looked at. In the full map 24 of
// the 26 named controls appear; updateButton and scopeButton are the two that must stay hidden.
void expectLayout(TW27VSTView& v, const std::map<std::string, Frame>& shown) {
    for (const auto& [name, control] : controls(v)) {
        const auto it = shown.find(name);
        EXPECT_EQ(control->isVisible(), it != shown.end()) << name;
        if (it != shown.end()) {
            EXPECT_EQ(control->getBounds(), it->second) << name;
        }
    }
    // The unnamed parts (dividers, "ms", the globe) follow the layout too.
    int unnamedShown = 0;
    // Only direct children are walked, and each is matched by address against the named controls,
    // so what remains are the parts that no map can mention.
    for (auto* child : v.getChildren()) {
        bool named = false;
        for (const auto& c : controls(v)) named = named || c.control == child;
        if (!named && child->isVisible()) ++unnamedShown;
    }
    // The size of the map tells the layouts apart: the full one has 24 entries, or 25 with the
    // update link, and the compact one has 4. A fifth compact control would need a new threshold
    // here.
    EXPECT_EQ(unnamedShown, shown.size() > 4 ? 6 : 0);
}

// toggleCompact writes a preference to a file that outlives the view, so it is removed on both
// sides of each test. Without that, a choice stored by one test could be read back by another that
// expects none.
class ViewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { viewtest::clearPreferences(); }
    void TearDown() override { viewtest::clearPreferences(); }
};

// Builds a view per frame and checks that the choice of layout, the flags of the three controls
// that have a compact form, and the visible frames all agree.
TEST_F(ViewLayoutTest, TheFrameSizeChoosesTheLayout) {
    struct Case {
        Frame frame;
        bool compact;
    };
    // Compact needs exactly 414 by 36: one pixel more in height or one less in width already gives
    // the full layout. The last case shows that the position plays no part.
    const Case cases[] = {{{0, 0, 424, 462}, false}, {{0, 0, 414, 36}, true},   {{0, 0, 414, 37}, false},
                          {{0, 0, 413, 36}, false},  {{0, 0, 800, 600}, false}, {{10, 20, 414, 36}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.toString().toStdString());
        TW27VSTView v(c.frame);
        EXPECT_EQ(v.isCompact(), c.compact);
        EXPECT_EQ(v.phone.compact, c.compact);
        EXPECT_EQ(v.codecButton.compact, c.compact);
        EXPECT_EQ(v.scopeButton.compact, c.compact);
        EXPECT_EQ(v.getBounds(), c.frame); // the layout does not scale to the frame
        expectLayout(v, c.compact ? kCompactLayout : kFullLayout);
        EXPECT_EQ(v.editTarget, 1);
        EXPECT_EQ(v.owner, nullptr);
        EXPECT_FALSE(v.phone.isEnabled()); // until the first display update
        EXPECT_EQ(v.poll, nullptr);        // no window, no timer
        EXPECT_EQ(v.routeEvents, nullptr);
    }
}

// Covers what the constructor alone sets up, before any language, binding or layout call from
// outside.
TEST_F(ViewLayoutTest, ConstructionSetsTheFixedTextsAndKinds) {
    TW27VSTView v({0, 0, 424, 462});
    EXPECT_EQ(v.productName.getButtonText(), "Tidewell");
    EXPECT_EQ(v.storeButton.getButtonText(), "App QR");
    EXPECT_EQ(v.storeButton.image, TW27VSTSymbol::qrcode);
    EXPECT_EQ(v.transport.getText(), "STEREO");
    EXPECT_EQ(v.delay.getText(), "0");
    EXPECT_EQ(v.dawLabel.getText(), "DAW");
    EXPECT_EQ(v.iosLabel.getText(), "iOS");
    // An assertion rather than an expectation, because the next two lines index the items.
    ASSERT_EQ(v.languageMenu.numberOfItems(), 2);
    EXPECT_EQ(v.languageMenu.itemTitle(0), "English");
    EXPECT_EQ(v.languageMenu.itemTitle(1), juce::String::fromUTF8("日本語"));
    EXPECT_TRUE(v.scopeButton.targetField);
    EXPECT_FALSE(v.codecButton.targetField);
    EXPECT_TRUE(v.linkButton.getClickingTogglesState());
    EXPECT_TRUE(v.match.getClickingTogglesState());
    EXPECT_FALSE(v.phone.getClickingTogglesState()); // its owner sets the state
    EXPECT_EQ(v.codecButton.getComponentID(), "monitorCodec");
    EXPECT_EQ(v.iosRateButton.getComponentID(), "monitorIOSBitrate");
    EXPECT_EQ(v.linkButton.getComponentID(), "monitorQualityLink");
    EXPECT_EQ(v.scopeButton.getComponentID(), "monitorTarget");
    // The stacking order is the construction order: the disclosure lies above the route switch.
    EXPECT_GT(v.getIndexOfChildComponent(&v.disclosure), v.getIndexOfChildComponent(&v.phone));
    // In JUCE a higher child index lies nearer the front, so "greater" reads as "above".
    EXPECT_GT(v.getIndexOfChildComponent(&v.scopeButton), v.getIndexOfChildComponent(&v.codecButton));
}

// availableVersion is a plain field, so the test calls showCompact after each change of it, even
// when the layout stays the same, and looks at the link only then.
TEST_F(ViewLayoutTest, SwitchingBackShowsEveryControlButTheTargetButtonAndTheUpdateLinkOnlyWithAVersion) {
    TW27VSTView v({0, 0, 424, 462});
    v.showCompact(true);
    expectLayout(v, kCompactLayout);
    v.availableVersion = juce::String("2.1.0");
    v.showCompact(true);
    EXPECT_FALSE(v.updateButton.isVisible()); // never in the compact strip
    v.showCompact(false);
    auto withUpdate = kFullLayout;
    // Adds a 25th entry to a copy of the map. The link's frame, x 238 to 404 and y 268 to 297,
    // overlaps that of delayHint, x 42 to 368 and y 274 to 294, and both are expected to show.
    withUpdate["updateButton"] = {238, 268, 166, 29};
    expectLayout(v, withUpdate);
    v.availableVersion.reset();
    v.showCompact(false);
    expectLayout(v, kFullLayout);
}

// The counter only has to grow, by any amount: a menu opened under an older value can then be told
// from a current one. Both a layout call and a change of binding must advance it.
TEST_F(ViewLayoutTest, ALayoutChangeInvalidatesOpenQualityMenus) {
    TW27VSTView v({0, 0, 424, 462});
    const auto before = v.menuGeneration;
    v.showCompact(true);
    const auto afterLayout = v.menuGeneration;
    EXPECT_GT(afterLayout, before);
    v.bind(nullptr);
    EXPECT_GT(v.menuGeneration, afterLayout);
}

// Reads through a Preferences object of its own, so the tests see what was stored and not what the
// view remembers. The result has three states: true, false, and empty when nothing was ever
// stored, which the refused resize relies on.
std::optional<ov::platform::PrefValue> storedCompact() {
    ov::platform::Preferences prefs;
    prefs.synchronize();
    return prefs.copyValue("CompactEditor");
}

// The callback plays a host that agrees but does nothing itself, so the new bounds checked after
// each toggle can only have been set by the view.
TEST_F(ViewLayoutTest, TheCompactSwitchResizesThroughTheHostAndStoresTheChoice) {
    TW27VSTView v({0, 0, 424, 462});
    std::vector<std::pair<double, double>> asked;
    v.requestEditorSize = [&](double w, double h) {
        asked.emplace_back(w, h);
        return true;
    };
    v.toggleCompact(&v.disclosure);
    // The count is asserted first because the next line reads the element.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(414.0, 36.0));
    EXPECT_TRUE(v.isCompact());
    EXPECT_EQ(v.getBounds(), Frame(0, 0, 414, 36));
    expectLayout(v, kCompactLayout);
    EXPECT_EQ(storedCompact(), ov::platform::PrefValue::boolean(true));

    v.toggleCompact(&v.disclosure);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], std::make_pair(424.0, 462.0));
    EXPECT_FALSE(v.isCompact());
    EXPECT_EQ(v.getBounds(), Frame(0, 0, 424, 462));
    expectLayout(v, kFullLayout);
    // Going back to full stores an explicit false; the entry is not removed.
    EXPECT_EQ(storedCompact(), ov::platform::PrefValue::boolean(false));
}

// The callback's false must stop the switch before anything is altered, starting from either
// layout.
TEST_F(ViewLayoutTest, ARefusedResizeChangesNothingNotEvenThePreference) {
    for (bool startCompact : {false, true}) {
        SCOPED_TRACE(startCompact ? "compact" : "full");
        // SetUp runs once per test and not once per pass of this loop, so the second pass clears
        // for itself.
        viewtest::clearPreferences();
        TW27VSTView v(startCompact ? Frame(0, 0, 414, 36) : Frame(0, 0, 424, 462));
        int asked = 0;
        v.requestEditorSize = [&](double, double) {
            ++asked;
            return false;
        };
        // After two toggles isCompact would read the same even if both had gone through. The
        // generation would not, since every layout change advances it, so it exposes a switch
        // there and back.
        const auto generation = v.menuGeneration;
        v.toggleCompact(&v.disclosure);
        v.toggleCompact(&v.disclosure);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(v.isCompact(), startCompact);
        EXPECT_EQ(v.getWidth(), startCompact ? 414 : 424);
        expectLayout(v, startCompact ? kCompactLayout : kFullLayout);
        EXPECT_EQ(v.menuGeneration, generation);
        EXPECT_FALSE(storedCompact().has_value());
    }
}

// With requestEditorSize left unset there is nobody to ask, and the switch, the new size and the
// stored choice must still happen. The null sender shows that toggleCompact does not depend on who
// called it.
TEST_F(ViewLayoutTest, WithoutAResizeCallbackTheViewSwitchesByItself) {
    TW27VSTView v({0, 0, 424, 462});
    v.toggleCompact(nullptr);
    EXPECT_TRUE(v.isCompact());
    EXPECT_EQ(v.getBounds(), Frame(0, 0, 414, 36));
    EXPECT_EQ(storedCompact(), ov::platform::PrefValue::boolean(true));
}

// The dot, the accent tint and the longer tip need both a compact layout and a known update. In
// the full layout an update changes nothing here, as the second case shows.
TEST_F(ViewLayoutTest, TheDisclosureShowsTheLayoutAndAKnownUpdate) {
    struct Case {
        bool compact, update, japanese;
        const char* title;
        juce::Colour tint;
        const char* tip;
    };
    const auto accent = ui::palette::accent, secondary = ui::palette::secondary;
    const Case cases[] = {
        {false, false, false, "▾", secondary, "Compact view"},
        {false, true, false, "▾", secondary, "Compact view"},
        {true, false, false, "▸", secondary, "Show details"},
        {true, true, false, "▸•", accent, "Show details · Update 2.1.0 ↗"},
        {false, false, true, "▾", secondary, "コンパクト表示"},
        {true, false, true, "▸", secondary, "詳細を表示"},
        {true, true, true, "▸•", accent, "詳細を表示 · Update 2.1.0 ↗"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        TW27VSTView v(c.compact ? Frame(0, 0, 414, 36) : Frame(0, 0, 424, 462));
        // The fields are set directly, without applyLanguage or a layout call, so the results
        // below come from updateDisclosure alone.
        v.japanese = c.japanese;
        if (c.update) {
            v.availableVersion = juce::String("2.1.0");
            // The expected tip ends in this very text, in Japanese as well, where only the part
            // before the dot is translated.
            v.updateButton.setButtonText(juce::String::fromUTF8("Update 2.1.0 ↗"));
        }
        v.updateDisclosure();
        EXPECT_EQ(v.disclosure.getButtonText(), juce::String::fromUTF8(c.title));
        // The tint is optional and is dereferenced on the next line, so a missing one has to end
        // the test here.
        ASSERT_TRUE(v.disclosure.contentTint.has_value());
        EXPECT_EQ(*v.disclosure.contentTint, c.tint);
        EXPECT_EQ(v.disclosure.getTooltip(), juce::String::fromUTF8(c.tip));
        EXPECT_EQ(v.disclosure.getTitle(), juce::String::fromUTF8(c.tip)); // the accessibility label
    }
}

// Points are in view coordinates and can be checked against the layout maps. In compact, (40, 30)
// lies in the frame productName has in the full layout, but also in phone's, x 30 to 193 and y 1
// to 35; since productName is hidden, phone must win.
TEST_F(ViewLayoutTest, TheClickMonitorHandsAPointToTheFirstVisibleListedControl) {
    struct Case {
        bool compact;
        juce::Point<int> point;
        const char* expected; // null: passed on
    };
    const Case cases[] = {
        {false, {10, 20}, "disclosure"},     {false, {40, 30}, "productName"},  {false, {100, 100}, "phone"},
        {false, {350, 430}, "connect"},      {false, {200, 30}, "storeButton"}, {false, {150, 170}, "codecButton"},
        {false, {300, 170}, "rateButton"},   {false, {150, 210}, "iosCodecButton"}, {false, {300, 210}, "iosRateButton"},
        {false, {30, 190}, "linkButton"},    {false, {220, 10}, nullptr},  // scopeButton is hidden here
        {false, {300, 280}, nullptr},        // the hidden update link: the hint beneath is no listed control
        {false, {30, 255}, nullptr},         // a check box takes its clicks by the normal path
        {false, {330, 255}, nullptr},        // so does the delay field
        {false, {300, 385}, nullptr},        // and the language pop-up
        {true, {10, 10}, "disclosure"},      {true, {100, 18}, "phone"},   {true, {220, 18}, "scopeButton"},
        {true, {300, 18}, "codecButton"},    {true, {40, 30}, "phone"},    // productName is hidden
        {true, {196, 18}, nullptr},
    };
    TW27VSTView full({0, 0, 424, 462}), compact({0, 0, 414, 36});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.toString().toStdString());
        auto& v = c.compact ? compact : full;
        auto* target = v.monitorTarget(c.point);
        // A null target equals no control's address, so the name stays "none", which is what a
        // case without an expected control compares with.
        std::string name = "none";
        for (const auto& n : controls(v))
            if (n.control == target) name = n.name;
        EXPECT_EQ(name, c.expected != nullptr ? c.expected : "none");
    }
    // A visible update link is listed before the store button and over the hint.
    full.availableVersion = juce::String("2.1.0");
    // The layout call makes the link visible; until then the same point found nothing in the table
    // above.
    full.showCompact(false);
    EXPECT_EQ(full.monitorTarget({300, 280}), &full.updateButton);
}

// The point (10, 20) is on the disclosure, whose click would ask for a new size. The counter in
// the callback therefore shows whether either call acted on the click.
TEST_F(ViewLayoutTest, AnUnboundViewOrOneWithoutAWindowPassesEveryClickOn) {
    TW27VSTView v({0, 0, 424, 462});
    int toggles = 0;
    v.requestEditorSize = [&](double, double) {
        ++toggles;
        return true;
    };
    EXPECT_FALSE(v.monitorMouseDown(viewtest::mouseDown(v, {10, 20})));
    // Declared after the view and so destroyed before it, which is why the view must be unbound
    // again before the test ends.
    Params processor;
    v.bind(&processor);
    EXPECT_EQ(v.owner, &processor);
    EXPECT_FALSE(v.monitorMouseDown(viewtest::mouseDown(v, {10, 20}))); // no window
    EXPECT_EQ(toggles, 0);
    v.bind(nullptr);
    // Unbound, the listed controls take their own clicks.
    bool self = false, children = false;
    // JUCE fills both flags; the first says whether the component itself takes clicks, the second
    // whether its children do.
    v.disclosure.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
}

// Binds and unbinds while the processor lives, destroys it, and then calls the timer step and the
// controls' handlers directly, as no window exists to deliver them.
TEST_F(ViewLayoutTest, AnUnboundViewSaysDisconnectedAndTouchesNoProcessorAfterwards) {
    TW27VSTView v({0, 0, 424, 462});
    {
        auto processor = std::make_unique<Params>();
        v.bind(processor.get());
        v.bind(nullptr);
    } // the processor is gone: under AddressSanitizer any later touch of it is reported
    EXPECT_EQ(v.owner, nullptr);
    EXPECT_EQ(v.status.getText(), "Disconnected");
    for (int i = 0; i < 3; ++i) v.pollTick();
    v.route(&v.phone);
    v.link(&v.connect);
    v.protect(&v.protectBox);
    v.change(&v.match);
    v.change(&v.delay);
    v.toggleQualityLink(&v.linkButton);
    EXPECT_EQ(v.owner, nullptr);
    // A second bind(nullptr) on a view that is already unbound must still write the status again,
    // now in the other language.
    v.japanese = true;
    v.bind(nullptr);
    EXPECT_EQ(v.status.getText(), juce::String::fromUTF8("未接続"));
}

} // namespace
