// The About and App Store panels on a view in a window: their texts for every bundle and check
// state, the popovers' toggling, exclusivity, placement and closing, and the QR code as it is
// drawn at both densities, read back by a real decoder.

#include "ui/EditorWindow.h"
#include "ui/QRDecode.h"
#include "ui/info/Popover.h"
#include "ui/info/QRImage.h"
#include "info/AppQR.h"
#include "info/Bundle.h"
#include "info/QRBitmap.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace editortest;
using ov::info::TW27VSTPopover;
namespace fs = std::filesystem;

// Null means either that nothing is shown or that the box shown is some other kind of call-out,
// since the cast then fails. isShown is asked first, so a box that still exists but no longer
// counts as shown gives null too. Tests that go on to use the result check it first.
TW27VSTPopover* popover(const juce::Component::SafePointer<juce::CallOutBox>& box) {
    return TW27VSTPopover::isShown(box) ? dynamic_cast<TW27VSTPopover*>(box.getComponent()) : nullptr;
}

// Runs each test against a bundle folder of its own under the test's home folder. Setting up only
// names that folder and makes it the plug-in's own; an Info.plist is there only once a test calls
// writeInfoPlist, so a test that skips the call runs with whatever the panel shows for a missing
// file.
class PanelsTest : public EditorWindowTest {
protected:
    // The base class is set up first and the bundle path is then taken from home.root. The
    // override is in place before a test body makes its Editor, so no panel is built from the real
    // bundle's version.
    void SetUp() override {
        EditorWindowTest::SetUp();
        bundle = home.root + "/Tidewell.vst3";
        ov::info::overrideOwnBundleFolder(bundle);
    }
    // The override is held outside the fixture object, so it is replaced here; otherwise the next
    // test would still be pointed at this one's folder.
    void TearDown() override { ov::info::overrideOwnBundleFolder({}); }

    // Creates the folders as needed and replaces an earlier file, so it can be called again after
    // the bundle was removed. The stream is a temporary that closes at the end of the statement,
    // so the bytes are on disk before a panel reads them. Binary mode keeps damaged or odd
    // contents exactly as given.
    void writeInfoPlist(const std::string& bytes) {
        fs::create_directories(bundle + "/Contents");
        std::ofstream(bundle + "/Contents/Info.plist", std::ios::binary) << bytes;
    }
    // An empty argument leaves its key out altogether instead of writing an empty string. So
    // keys("2.0.0", "27") holds both keys and keys("", "") gives a well-formed plist with an empty
    // dict, which is the "no version keys" case below.
    static std::string keys(const std::string& shortVersion, const std::string& build) {
        std::string dict;
        if (!shortVersion.empty()) dict += "<key>CFBundleShortVersionString</key><string>" + shortVersion + "</string>";
        if (!build.empty()) dict += "<key>CFBundleVersion</key><string>" + build + "</string>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dict + "</dict></plist>\n";
    }

    std::string bundle;
};

// No window is opened: aboutContent() builds the panel on its own and hands it to the caller. The
// test stores no update record, so "Up to date" comes from the state the fixture begins with; with
// no record at all the line would be "Unable to check right now", as the status test shows.
TEST_F(PanelsTest, TheAboutPanelShowsTheBundleTheCheckAndItsState) {
    // The third component of 2.0.0 is zero and is dropped in the panel, giving "2.0"; the version
    // test below shows that 2.0.1 keeps all three.
    writeInfoPlist(keys("2.0.0", "27"));
    Editor e;
    auto panel = e.view->aboutContent();
    // The order matters beyond this test: others read the version at index 1, the format at 3, the
    // check box's label at 4 and the status at 5. A line added in between shifts them all.
    EXPECT_EQ(texts(panel.get()), (std::vector<std::string>{"Tidewell", "Version 2.0 (Build 27)", "Developer   Orvane",
                                                             "VST3", "Check for updates automatically", "Up to date"}));
    auto* box = find<TW27VSTViewOption>(panel.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->getToggleState());
    EXPECT_EQ(str(box->getTooltip()), "Checks the official website when the editor opens. No automatic installation.");
    // The stack's insets and spacing: 14 above the first line, 6 between lines, 16 on the left.
    auto* first = panel->getChildComponent(0);
    auto* second = panel->getChildComponent(1);
    EXPECT_EQ(first->getY(), 14);
    EXPECT_EQ(first->getX(), 16);
    EXPECT_EQ(second->getY(), first->getBottom() + 6);
    // The height is derived from the last child, so the panel must end 14 below whatever line
    // comes last, also when the status line is absent.
    EXPECT_EQ(panel->getHeight(), panel->getChildComponent(panel->getNumChildComponents() - 1)->getBottom() + 14);

    // The panel is built again after the language change instead of reading the old one, because
    // this content is not in an open popover that would follow the change.
    e.view->applyLanguage(true);
    panel = e.view->aboutContent();
    EXPECT_EQ(texts(panel.get()), (std::vector<std::string>{"Tidewell", "バージョン 2.0（ビルド 27）", "開発元\u3000Orvane",
                                                             "VST3", "アップデートを自動で確認", "最新版を使用中です"}));
}

TEST_F(PanelsTest, TheVersionLineForEveryShapeOfBundle) {
    struct Case {
        const char* what;
        std::optional<std::string> file; // none: no Info.plist at all
        const char* line;
    } cases[] = {
        {"no Info.plist", std::nullopt, "Version — (Build —)"},
        {"no version keys", keys("", ""), "Version — (Build —)"},
        {"the release", keys("2.0.0", "27"), "Version 2.0 (Build 27)"},
        {"a later release", keys("2.0.1", "31"), "Version 2.0.1 (Build 31)"},
        {"a damaged file", std::string("<?xml version=\"1.0\"?><plist><dict><key>CFBundleVersion</key><str"),
         "Version — (Build —)"},
        {"numbers instead of texts",
         std::string("<plist><dict><key>CFBundleShortVersionString</key><real>2.0</real>"
                     "<key>CFBundleVersion</key><integer>27</integer></dict></plist>"),
         "Version — (Build —)"},
    };
    // One editor serves all the cases, so the expected lines also require aboutContent() to read
    // the bundle each time it is called and not once per view.
    Editor e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's file. Without it the "no Info.plist" case would depend on its
        // place in the table and could read a version left by another case.
        fs::remove_all(bundle);
        if (c.file) writeInfoPlist(*c.file);
        const auto t = texts(e.view->aboutContent().get());
        // Stops the test before t[1] is read from a list that is too short.
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[1], c.line);
    }
}

// Two rules show in the table. A bad record as a whole, such as a wrong build or a time or ok of
// the wrong type, counts as no result and reads "Unable to check right now". A good record with an
// unusable version only loses that version and reads "Up to date". A switch value that is not a
// boolean leaves the check on.
TEST_F(PanelsTest, TheStatusLineFollowsEveryStoredRecord) {
    const double now = ov::updates::referenceNow();
    // Cases built through this helper take the other fields from the fixture's record(). The two
    // cases that test the installed field write the whole dictionary themselves, so that their
    // value is the one that counts.
    auto r = [&](PrefDictionary d) { return record(std::move(d)); };
    const PrefValue t = PrefValue::real(now);
    // An empty enabled or rec means that the case gives no value for that key. An empty status
    // means that the line is missing from the panel, not that it is blank: five texts are expected
    // then and six otherwise. The longest version accepted has 20 characters: ten components, the
    // last of them "00", make 11 digits and 9 dots. Eleven single digits with 10 dots make 21 and
    // are ignored.
    struct Case {
        const char* what;
        std::optional<PrefValue> enabled, rec;
        bool boxOn;
        std::optional<std::string> status; // none: no status line
    } cases[] = {
        {"check off: no status line", PrefValue::boolean(false), r({{"time", t}, {"ok", PrefValue::boolean(true)}}), false,
         std::nullopt},
        {"check off with a newer release known", PrefValue::boolean(false),
         r({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0")}}), false, std::nullopt},
        {"no record", {}, {}, true, "Unable to check right now"},
        {"in flight", {}, r({{"time", t}, {"request", PrefValue::string("A")}}), true, "Checking…"},
        {"ok", {}, r({{"time", t}, {"ok", PrefValue::boolean(true)}}), true, "Up to date"},
        {"failed", {}, r({{"time", t}, {"ok", PrefValue::boolean(false)}}), true, "Unable to check right now"},
        {"a newer release", {}, r({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0")}}),
         true, "Update 2.1.0 ↗"},
        {"a string true for the switch", PrefValue::string("NO"), r({{"time", t}, {"ok", PrefValue::boolean(true)}}), true,
         "Up to date"},
        // Bad records.
        {"another build's record", {}, PrefValue::dictionary({{"installed", PrefValue::integer(26)}, {"time", t},
                                                               {"ok", PrefValue::boolean(true)}}),
         true, "Unable to check right now"},
        {"installed as text", {}, PrefValue::dictionary({{"installed", PrefValue::string("27")}, {"time", t},
                                                          {"ok", PrefValue::boolean(true)}}),
         true, "Unable to check right now"},
        {"time as text", {}, r({{"time", PrefValue::string("now")}, {"ok", PrefValue::boolean(true)}}), true,
         "Unable to check right now"},
        {"a time in the future", {}, r({{"time", PrefValue::real(now + 1e7)}, {"ok", PrefValue::boolean(true)}}), true,
         "Up to date"},
        {"ok as text", {}, r({{"time", t}, {"ok", PrefValue::string("yes")}}), true, "Unable to check right now"},
        {"a version with letters", {}, r({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0b")}}),
         true, "Up to date"},
        {"a version of 21 characters", {},
         r({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0.0.0.0.0.0.0.0.0")}}), true,
         "Up to date"},
        {"a version of 20 characters", {},
         r({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0.0.0.0.0.0.0.00")}}), true,
         "Update 2.1.0.0.0.0.0.0.0.00 ↗"},
        {"a version that is a number", {}, r({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::integer(3)}}),
         true, "Up to date"},
        {"the record is a string", {}, PrefValue::string("ok"), true, "Unable to check right now"},
    };
    Editor e;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are written in every pass, also when a case leaves them empty, so nothing
        // carries over from the case before.
        store(ov::updates::kCheckForUpdates, c.enabled);
        store(ov::updates::kRecord, c.rec);
        // Must come after the stores and before the panel is built, so that the view has taken in
        // the new record when it composes the status line.
        e.view->refreshUpdate();
        auto panel = e.view->aboutContent();
        const auto shown = texts(panel.get());
        ASSERT_GE(shown.size(), 5u);
        EXPECT_EQ(shown[4], "Check for updates automatically");
        EXPECT_EQ(find<TW27VSTViewOption>(panel.get())->getToggleState(), c.boxOn);
        if (c.status) {
            ASSERT_EQ(shown.size(), 6u);
            EXPECT_EQ(shown[5], *c.status);
        } else {
            EXPECT_EQ(shown.size(), 5u);
        }
    }
}

// Goes through one sequence on a single view: open, toggle shut, reopen, replace by the other
// panel and back, then close by action. Each step starts from the state the last one left, so the
// order of the calls is part of the test.
TEST_F(PanelsTest, PopoversToggleOneAtATimeBelowTheirAnchors) {
    Editor e;
    e.open();
    auto& v = *e.view;
    v.showAbout(&v.productName);
    // This pointer is good only until the next showAbout() below closes the popover; after that
    // the test asks the view's safe pointer again.
    auto* about = popover(v.about);
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(TW27VSTPopover::isShown(v.storePopover));
    // Below the product name, its arrow on the name's bottom edge, in the editor's window (no
    // window of its own) and inside the view.
    const auto anchor = v.productName.getScreenBounds();
    // The two checks together leave a gap of 0 to 4 pixels between the name's bottom edge and the
    // popover. The next two require the name's centre to lie between the popover's left and right
    // edges.
    EXPECT_GE(about->getScreenY(), anchor.getBottom());
    EXPECT_LE(about->getScreenY(), anchor.getBottom() + 4);
    EXPECT_LT(about->getScreenX(), anchor.getCentreX());
    EXPECT_GT(about->getScreenBounds().getRight(), anchor.getCentreX());
    EXPECT_EQ(texts(about->currentPanel())[0], "Tidewell");
    EXPECT_FALSE(about->isOnDesktop());
    EXPECT_EQ(about->getParentComponent(), e.window.get());
    EXPECT_TRUE(v.getScreenBounds().contains(about->getScreenBounds())) << about->getScreenBounds().toString();

    v.showAbout(&v.productName); // the action toggles
    EXPECT_FALSE(TW27VSTPopover::isShown(v.about));
    v.showAbout(&v.productName);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.about));

    v.showStore(&v.storeButton); // opening the App Store panel closes the About panel
    EXPECT_FALSE(TW27VSTPopover::isShown(v.about));
    auto* store = popover(v.storePopover);
    ASSERT_NE(store, nullptr);
    EXPECT_GE(store->getScreenY(), v.storeButton.getScreenBounds().getBottom());
    EXPECT_TRUE(v.getScreenBounds().contains(store->getScreenBounds())) << store->getScreenBounds().toString();
    v.showAbout(&v.productName);
    EXPECT_FALSE(TW27VSTPopover::isShown(v.storePopover));
    EXPECT_TRUE(TW27VSTPopover::isShown(v.about));

    // The About panel is open at this point, so this call shuts it. The App Store panel then opens
    // with nothing else showing, and its own close action can be tested alone.
    v.showAbout(&v.productName);
    v.showStore(&v.storeButton);
    v.closeStore(nullptr);
    EXPECT_FALSE(TW27VSTPopover::isShown(v.storePopover));
    v.closeStore(nullptr); // nothing to close
}

// The view moved inside its window (as a standalone window's notification bar pushes it down):
// the open panel follows its anchor.
TEST_F(PanelsTest, AnOpenPanelFollowsItsViewInsideTheWindow) {
    Editor e;
    // The window is made 40 taller than the view, so that the view still fits in it after being
    // moved down by 40. With a window of the view's own height, the moved view would reach past
    // the bottom.
    e.window->setSize(TW27VSTView::kFullWidth, TW27VSTView::kFullHeight + 40);
    e.open();
    auto& v = *e.view;
    v.showAbout(&v.productName);
    auto* about = popover(v.about);
    ASSERT_NE(about, nullptr);
    // Only the distance to the anchor is kept, not a screen position, since the window may be
    // placed anywhere. It must be measured before the move.
    const int below = about->getScreenY() - v.productName.getScreenBounds().getBottom();
    v.setTopLeftPosition(0, 40);
    // The popover follows while messages are being handled, not necessarily within
    // setTopLeftPosition, so the loop is pumped until the old distance is restored.
    EXPECT_TRUE(testing_support::pumpUntil(
        [&] { return about->getScreenY() - v.productName.getScreenBounds().getBottom() == below; }, 2000))
        << "the panel stayed where the view was";
    EXPECT_TRUE(v.getScreenBounds().contains(about->getScreenBounds()));
}

TEST_F(PanelsTest, ThePopoversCloseWhenTheViewGoesCompactOrLeavesItsWindowAndNeverOpenCompact) {
    Editor e;
    e.open();
    auto& v = *e.view;
    v.showAbout(&v.productName);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.about));
    v.setSize(TW27VSTView::kCompactWidth, TW27VSTView::kCompactHeight);
    v.showCompact(true);
    // A null safe pointer means that the component was deleted. That is stronger than isShown()
    // being false, which a box that is merely hidden might also give.
    EXPECT_EQ(v.about.getComponent(), nullptr) << "closed and gone";
    v.showAbout(&v.productName);
    v.showStore(&v.storeButton);
    EXPECT_FALSE(TW27VSTPopover::isShown(v.about));
    EXPECT_FALSE(TW27VSTPopover::isShown(v.storePopover));

    v.setSize(TW27VSTView::kFullWidth, TW27VSTView::kFullHeight);
    v.showCompact(false);
    v.showStore(&v.storeButton);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.storePopover));
    e.close(); // the window leaves the screen
    // Closing the window removes the popover through the message loop, so the test waits for the
    // deletion here, whereas the switch to compact above had to delete it at once.
    EXPECT_TRUE(testing_support::pumpUntil([&] { return v.storePopover.getComponent() == nullptr; }, 2000));
    v.showStore(&v.storeButton); // no window: nothing opens
    EXPECT_EQ(v.storePopover.getComponent(), nullptr);

    e.open();
    v.showStore(&v.storeButton);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.storePopover));
    // A copy is needed because v and its own storePopover are destroyed with the view on the next
    // line. The copy is still there to tell whether the box went too.
    juce::Component::SafePointer<juce::CallOutBox> left = v.storePopover;
    e.view.reset(); // an editor closed with a panel open leaves nothing behind
    EXPECT_EQ(left.getComponent(), nullptr);
}

// A click through the window's own peer, as the X server's events arrive.
void clickAt(juce::Component& target, juce::Point<int> local) {
    // The point goes from the target's coordinates to the screen's and from there to the peer's,
    // because the peer expects positions relative to its own window.
    const auto at = target.localPointToGlobal(local).toFloat();
    auto* peer = target.getPeer();
    // A failed assertion leaves only this helper; the calling test runs on and its own checks then
    // fail as well.
    ASSERT_NE(peer, nullptr);
    const auto inPeer = peer->globalToLocal(at);
    const auto t = juce::Time::getCurrentTime();
    // Press and release share one position and lie 5 ms apart, so they make a click and not a
    // drag. The release passes empty modifiers: the button no longer being held is what marks it
    // as the release.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer,
                           juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, t.toMilliseconds());
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           t.toMilliseconds() + 5);
}

// The inside click comes first and must leave the popover open; otherwise the outside click would
// prove nothing. Closing is checked without pumping messages, so it has to happen while the click
// is being handled.
TEST_F(PanelsTest, AClickOutsideClosesThePopoverAndAClickInsideDoesNot) {
    Editor e;
    e.open();
    auto& v = *e.view;
    v.showAbout(&v.productName);
    auto* about = popover(v.about);
    ASSERT_NE(about, nullptr);
    clickAt(*about->currentPanel(), {20, 20}); // on the panel's title
    EXPECT_TRUE(TW27VSTPopover::isShown(v.about));
    clickAt(v, {200, 440}); // on the view's status line, far from the anchor
    EXPECT_EQ(v.about.getComponent(), nullptr);
}

// The panel lies over the view's controls in the same window, but its clicks are its own: the
// view's click monitor, which hands a click to the control under it, leaves them alone.
TEST_F(PanelsTest, AClickOnThePanelReachesThePanelNotTheControlUnderIt) {
    Editor e;
    e.open();
    auto& v = *e.view;
    v.showAbout(&v.productName);
    auto* about = popover(v.about);
    ASSERT_NE(about, nullptr);
    auto* box = find<TW27VSTViewOption>(about->currentPanel());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->getToggleState());
    // The check box lies over the DAW codec button, a control the monitor routes clicks to.
    const auto over = box->getScreenBounds().getIntersection(v.codecButton.getScreenBounds());
    // If the layout changed so that the two no longer overlap, the click would reach the check box
    // with nothing under it and the test would pass without testing anything. This stops it
    // instead.
    ASSERT_FALSE(over.isEmpty());
    // The overlap is in screen coordinates; a null source component makes getLocalPoint convert
    // from those to the box's own.
    clickAt(*box, box->getLocalPoint(nullptr, over.getCentre()));
    // No value is stored for the switch before the click, so the appearance of one, whatever it
    // is, shows that the click was handled. The value itself is checked afterwards.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return stored(ov::updates::kCheckForUpdates).has_value(); }));
    EXPECT_EQ(stored(ov::updates::kCheckForUpdates), PrefValue::boolean(false)) << "the check box did not get the click";
    EXPECT_EQ(v.trackingQuality, nullptr) << "the codec button under the panel got it";
    EXPECT_TRUE(TW27VSTPopover::isShown(v.about));
}

// The popover and its panel are looked up again after each change instead of being kept in a
// variable, since an update may replace the content of an open popover. What must survive each
// step is the popover itself.
TEST_F(PanelsTest, TheAboutPanelFollowsTheCheckAndTheLanguageWhileOpen) {
    Editor e;
    e.open();
    auto& v = *e.view;
    v.showAbout(&v.productName);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.about));
    EXPECT_EQ(texts(popover(v.about)->currentPanel()).back(), "Up to date");

    store(ov::updates::kRecord, record({{"time", PrefValue::real(ov::updates::referenceNow())},
                                        {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0")}}));
    v.refreshUpdate();
    ASSERT_TRUE(TW27VSTPopover::isShown(v.about));
    EXPECT_EQ(texts(popover(v.about)->currentPanel()).back(), "Update 2.1.0 ↗");

    // Stored as a user's choice would be: the check box's click below posts the preferences
    // notification, and a poll tick then reads the stored language.
    store("DisplayLanguage", PrefValue::string("ja"));
    v.applyLanguage(true);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.about));
    EXPECT_EQ(texts(popover(v.about)->currentPanel()).back(), "更新あり 2.1.0 ↗");

    // Switching the check off in the panel: the check box stays, the status line goes.
    auto* box = find<TW27VSTViewOption>(popover(v.about)->currentPanel());
    ASSERT_NE(box, nullptr);
    // triggerClick() only posts the click as a message, so the preference is written when the loop
    // runs, not on this line.
    box->triggerClick();
    ASSERT_TRUE(testing_support::pumpUntil([&] { return stored(ov::updates::kCheckForUpdates).has_value(); }));
    EXPECT_EQ(stored(ov::updates::kCheckForUpdates), PrefValue::boolean(false));
    ASSERT_TRUE(TW27VSTPopover::isShown(v.about));
    const auto shown = texts(popover(v.about)->currentPanel());
    // Without the status line the check box's label is the last of five texts, which is why back()
    // now gives that label and not a status.
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.back(), "アップデートを自動で確認");
    EXPECT_FALSE(find<TW27VSTViewOption>(popover(v.about)->currentPanel())->getToggleState());
    EXPECT_FALSE(v.updateButton.isVisible());
}

// The same open popover must change its texts in place; the title line is the same in both
// languages, while the instruction and the button are translated.
TEST_F(PanelsTest, TheAppStorePanelFollowsTheLanguageWhileOpen) {
    Editor e;
    e.open();
    auto& v = *e.view;
    v.showStore(&v.storeButton);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.storePopover));
    EXPECT_EQ(texts(popover(v.storePopover)->currentPanel()),
              (std::vector<std::string>{"Tidewell · App Store", "Scan with your iPhone or iPad", "Close"}));
    v.applyLanguage(true);
    ASSERT_TRUE(TW27VSTPopover::isShown(v.storePopover));
    EXPECT_EQ(texts(popover(v.storePopover)->currentPanel()),
              (std::vector<std::string>{"Tidewell · App Store", "iPhone・iPadのカメラでスキャン", "閉じる"}));
}

TEST_F(PanelsTest, TheAppStorePanelHoldsTheCodeAtBothDensities) {
    Editor e;
    auto panel = e.view->storeContent();
    EXPECT_EQ(panel->getWidth(), 237) << "the image's width plus 32";
    auto* image = find<ov::info::TW27VSTQRImageView>(panel.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 205);
    EXPECT_EQ(image->getHeight(), 205);
    EXPECT_EQ(image->getX(), 16);
    EXPECT_EQ(str(image->getHelpText()), std::string(ov::appqr::url));
    EXPECT_EQ(image->getTitle(), e.view->storeButton.getTitle());
    // The side is 205 pixels at scale 1 and 410 at scale 2. The expected greys are stored row by
    // row, so pixel (x, y) is at y * width + x.
    for (int scale : {1, 2}) {
        const juce::Image& img = scale == 1 ? image->image1x() : image->image2x();
        ASSERT_EQ(img.getWidth(), 205 * scale);
        const auto grey = ov::appqr::greyPixelsAt(scale);
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x) {
                const auto c = img.getPixelAt(x, y);
                const uint8_t want = grey[size_t(y) * size_t(img.getWidth()) + size_t(x)];
                // An assertion rather than an expectation: it stops at the first wrong pixel and
                // names it, where a shifted image could otherwise report up to 410 * 410 = 168100
                // failures.
                ASSERT_TRUE(c.getRed() == want && c.getGreen() == want && c.getBlue() == want) << x << "," << y;
            }
    }
}

// The test above compares the stored images; this one takes what the panel really paints.
// Resampling or an offset of one pixel in the drawing would show up only here.
TEST_F(PanelsTest, TheDrawnCodeIsExactlyTheModulesAndDecodesToTheURL) {
    Editor e;
    auto panel = e.view->storeContent();
    auto* image = find<ov::info::TW27VSTQRImageView>(panel.get());
    ASSERT_NE(image, nullptr);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // The whole panel as a screen of that density draws it.
        const juce::Image shot = panel->createComponentSnapshot(panel->getLocalBounds(), true, float(scale));
        const auto grey = ov::appqr::greyPixelsAt(scale);
        // Component positions are in logical units and the snapshot is in pixels, so the offsets
        // are scaled as well: the image's x of 16 becomes 32 at scale 2, with a side of 410.
        const int side = 205 * scale, x0 = image->getX() * scale, y0 = image->getY() * scale;
        std::vector<uint8_t> drawn(size_t(side) * size_t(side));
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const auto c = shot.getPixelAt(x0 + x, y0 + y);
                // One channel is enough for the copy, as the code is grey and its three channels
                // are compared in the test above.
                drawn[size_t(y) * size_t(side) + size_t(x)] = c.getRed();
                if (c.getRed() != grey[size_t(y) * size_t(side) + size_t(x)]) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "the image is drawn unscaled, module for module";
        // The panel's own background lies right outside the code: no margin was added.
        EXPECT_NE(shot.getPixelAt(x0 - 1, y0 + side / 2).getRed(), 255);
        // The panel as a phone sees it (the code on the dark panel), and the code alone with
        // a quiet zone added for the decoder.
        std::vector<uint8_t> whole(size_t(shot.getWidth()) * size_t(shot.getHeight()));
        // Each pixel is reduced to black or white at half brightness, so the dark panel around the
        // code becomes black and the code's light modules stay white.
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                whole[size_t(y) * size_t(shot.getWidth()) + size_t(x)] = shot.getPixelAt(x, y).getBrightness() > 0.5f ? 255 : 0;
        // The first call adds no border, so the code must be readable against the panel itself.
        // The second adds a white border of 10 pixels per unit of scale. Both write the same
        // picture file in the home folder, one after the other.
        EXPECT_EQ(testing_support::zbarDecode(whole, shot.getWidth(), shot.getHeight(), 0, home.root), ov::appqr::url);
        EXPECT_EQ(testing_support::zbarDecode(drawn, side, side, 10 * scale, home.root), ov::appqr::url);
    }
}

} // namespace

namespace {

// Every character of the panels' texts, in both languages and every status, has a glyph in the
// weights the panels draw with (the embedded typeface is subset to the UI's literal texts).
TEST_F(PanelsTest, EveryTextOfThePanelsHasItsGlyphs) {
    Editor e;
    std::vector<std::string> all;
    const PrefValue t = PrefValue::real(ov::updates::referenceNow());
    // Together with the two languages these give the status texts for no result, a check in
    // flight, an up-to-date release and a newer one.
    const std::optional<PrefValue> records[] = {
        std::nullopt,
        record({{"time", t}, {"request", PrefValue::string("A")}}),
        record({{"time", t}, {"ok", PrefValue::boolean(true)}}),
        record({{"time", t}, {"ok", PrefValue::boolean(true)}, {"version", PrefValue::string("2.1.0")}}),
    };
    writeInfoPlist(keys("2.0.1", "28"));
    for (bool ja : {false, true}) {
        e.view->applyLanguage(ja);
        for (const auto& r : records) {
            store(ov::updates::kRecord, r);
            e.view->refreshUpdate();
            for (const auto& s : texts(e.view->aboutContent().get())) all.push_back(s);
        }
        for (const auto& s : texts(e.view->storeContent().get())) all.push_back(s);
        fs::remove_all(bundle); // and "—" for the missing keys
        for (const auto& s : texts(e.view->aboutContent().get())) all.push_back(s);
    }
    for (const auto& s : all) {
        // The strings hold UTF-8, where a Japanese character or the dash takes several bytes.
        // Converting first makes text[i] a whole character and not a single byte.
        const auto text = juce::String::fromUTF8(s.c_str());
        for (auto weight : {ui::Weight::regular, ui::Weight::medium, ui::Weight::semibold})
            for (int i = 0; i < text.length(); ++i)
                EXPECT_TRUE(ui::hasGlyph(weight, text[i])) << s << ": U+" << std::hex << int(text[i]);
    }
}

} // namespace

namespace {

// The format line names the format the processor runs in.
TEST_F(PanelsTest, TheFormatLineNamesTheRunningFormat) {
    // The last row expects "VST3" for an undefined wrapper, so that is the default of the format
    // line, and tests that make their editor without setting a type see it too.
    struct Case {
        juce::AudioProcessor::WrapperType type;
        const char* line;
    } cases[] = {
        {juce::AudioProcessor::wrapperType_VST3, "VST3"},
        {juce::AudioProcessor::wrapperType_LV2, "LV2"},
        {juce::AudioProcessor::wrapperType_Standalone, "Standalone"},
        {juce::AudioProcessor::wrapperType_Undefined, "VST3"}, // a processor made outside any wrapper
    };
    for (const Case& c : cases) {
        // Must come before the Editor: a JUCE processor takes its wrapper type when it is
        // constructed, so setting it later would change nothing for this one.
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.type);
        Editor e; // its processor is made as that wrapper makes it
        const auto t = texts(e.view->aboutContent().get());
        ASSERT_GE(t.size(), 4u);
        EXPECT_EQ(t[3], c.line);
    }
    // The type is kept outside any processor and applies to the next one made, so it is put back
    // for the tests that follow.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
}

} // namespace
