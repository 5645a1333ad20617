// The update display on views in windows: the update link, the delay hint and the disclosure
// for every stored record; the release page it opens; switching the check off and on during a
// check against a local HTTPS server; and the link reaching every open editor through the
// preferences notification when another instance's check finds a newer release.

#include "platform/HttpSession.h"
#include "ui/EditorWindow.h"
#include "support/TlsServer.h"
#include "ui/info/Browser.h"
#include "ui/info/VersionDisplay.h"

namespace {

using namespace editortest;
using ov::platform::HttpSession;
using testing_support::Reply;
using testing_support::TestPki;
using testing_support::TlsServer;

// Puts a check setting and an update record into the preferences, lets the view read them, and
// checks the link, hint and disclosure that result. Pages are not opened: a replacement opener
// collects their addresses in this list, which SetUp empties for each test. The network tests run
// real checks against a local server and wait for its requests and for the session to go idle
// before they read the record. The display's configuration is shared by the views, so the fixture
// saves it before a test and puts it back afterwards.
std::vector<std::string> opened;
// Stands in for the browser and reports success, so the view behaves as if the page had opened.
bool recordOpen(const std::string& url) {
    opened.push_back(url);
    return true;
}

// Builds a download page with one package link per entry. An entry joins version and build, so
// "2.1.0-30" is version 2.1.0, build 30.
std::string page(std::initializer_list<std::string> versions) {
    std::string p = "<!DOCTYPE html><html><body>\n";
    for (const auto& v : versions) p += "<a href=\"/downloads/Tidewell-Mac-Plugins-" + v + ".pkg\">Mac</a>\n";
    return p + "</body></html>\n";
}

// Gives each test its own HTTP session and a saved configuration, while the certificates are made
// once and shared by the suite. Tests that start a server first check that the certificates are
// ready.
class UpdateDisplayTest : public EditorWindowTest {
protected:
    static void SetUpTestSuite() {
        EditorWindowTest::SetUpTestSuite();
        certs.make();
    }
    static void TearDownTestSuite() {
        certs.clear();
    }
    void SetUp() override {
        EditorWindowTest::SetUp();
        saved = ov::info::updateDisplayConfig();
        previousOpener = ov::platform::browser::replaceOpener(recordOpen);
        opened.clear();
    }
    void TearDown() override {
        ov::platform::browser::replaceOpener(previousOpener);
        // Restored before the session is destroyed: useServer leaves a raw pointer to the session
        // in the configuration, and the other order would leave it dangling.
        ov::info::updateDisplayConfig() = saved;
        session.reset();
    }
    void useServer(const TlsServer& server) {
        auto& c = ov::info::updateDisplayConfig();
        c.baseURL = server.url();
        // The server's certificate comes from the test's own authority, which the system does not
        // know; without this file the HTTPS connection would be refused.
        c.testTrustAnchors = certs.pki.caFile;
        c.session = session.get();
    }
    // The record a successful check leaves when it finds a newer release. Its time is the present.
    static PrefValue newer(const std::string& version) {
        return record({{"time", PrefValue::real(ov::updates::referenceNow())},
                       {"ok", PrefValue::boolean(true)},
                       {"version", PrefValue::string(version)},
                       {"build", PrefValue::integer(30)}});
    }

    static testing_support::SuitePki certs;
    ov::UpdateCheckConfig saved;
    ov::platform::browser::Opener previousOpener = nullptr;
    std::unique_ptr<HttpSession> session = std::make_unique<HttpSession>();
};
testing_support::SuitePki UpdateDisplayTest::certs;

// Each row is shown in both languages on the same editor, so a link left over from an earlier row
// would be noticed. A version is shown only if it is well formed: letters, an empty string and a
// length of 21 characters are each turned down.
TEST_F(UpdateDisplayTest, TheLinkTheHintAndTheDisclosureFollowTheRecord) {
    struct Case {
        const char* what;
        // An empty optional means that nothing is stored. For the check setting this counts as on,
        // which is why the first row shows a link.
        std::optional<PrefValue> enabled, rec;
        const char* title; // "" : no link
    } cases[] = {
        {"a newer release", {}, newer("2.1.0"), "Update 2.1.0 ↗"},
        {"nothing newer", {}, record({{"time", PrefValue::real(1)}, {"ok", PrefValue::boolean(true)}}), ""},
        {"check off", PrefValue::boolean(false), newer("2.1.0"), ""},
        {"a version with letters", {}, newer("2.1.0-beta"), ""},
        {"a version of 21 characters", {}, newer("2.1.0.0.0.0.0.0.0.0.0"), ""},
        {"an empty version", {}, newer(""), ""},
        {"another build's record", {},
         PrefValue::dictionary({{"installed", PrefValue::integer(28)}, {"time", PrefValue::real(1)},
                                {"version", PrefValue::string("2.1.0")}}),
         ""},
        {"no record", {}, {}, ""},
    };
    Editor e;
    auto& v = *e.view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(ov::updates::kCheckForUpdates, c.enabled);
        store(ov::updates::kRecord, c.rec);
        for (bool ja : {false, true}) {
            v.applyLanguage(ja);
            v.refreshUpdate();
            // Looks at the first character of the title: an empty title means no link is expected.
            const bool shown = *c.title != 0;
            EXPECT_EQ(v.availableVersion.has_value(), shown);
            EXPECT_EQ(v.updateButton.isVisible(), shown);
            EXPECT_EQ(str(v.delayHint.getText()),
                      shown ? (ja ? "実測した時間差（0〜250 ms）" : "Measured delay (0–250 ms)")
                            : (ja ? "実測した時間差を入力（0〜250 ms）" : "Enter the measured time difference (0–250 ms)"));
            // The hint keeps its left edge and height but shrinks from 326 to 192 when the link is
            // shown, which is also why its text gets shorter.
            EXPECT_EQ(v.delayHint.getBounds(), juce::Rectangle<int>(42, 274, shown ? 192 : 326, 20));
            if (shown) {
                // Skips the seven characters of "Update " and keeps the rest, so "Update 2.1.0 ↗"
                // becomes "更新あり 2.1.0 ↗".
                const std::string title = ja ? std::string("更新あり ") + (c.title + 7) : c.title;
                EXPECT_EQ(str(v.updateButton.getButtonText()), title);
                EXPECT_EQ(str(v.updateButton.getTitle()), title);
                EXPECT_EQ(str(v.updateButton.getTooltip()),
                          ja ? "公式サイトで更新内容を確認" : "View the release on the official website");
            } else {
                EXPECT_EQ(str(v.updateButton.getButtonText()), "");
            }
        }
        // Back to English, since the compact checks after the loop expect English text.
        v.applyLanguage(false);
    }

    // Compact: the link hides and the disclosure carries the news.
    store(ov::updates::kCheckForUpdates, std::nullopt);
    store(ov::updates::kRecord, newer("2.1.0"));
    v.setSize(TW27VSTView::kCompactWidth, TW27VSTView::kCompactHeight);
    v.showCompact(true);
    v.refreshUpdate();
    EXPECT_FALSE(v.updateButton.isVisible());
    EXPECT_EQ(str(v.disclosure.getButtonText()), "▸•");
    EXPECT_EQ(str(v.disclosure.getTooltip()), "Show details · Update 2.1.0 ↗");
    v.setSize(TW27VSTView::kFullWidth, TW27VSTView::kFullHeight);
    v.showCompact(false);
    // The link returns with the layout change alone; refreshUpdate is not called again.
    EXPECT_TRUE(v.updateButton.isVisible());
    EXPECT_EQ(str(v.disclosure.getButtonText()), "▾");
}

// Opening needs both a version held by the view and the check switched on at the moment of the
// click. English adds "en/" to the base address, Japanese adds nothing, and both end at the
// release section.
TEST_F(UpdateDisplayTest, TheReleasePageOpensOnlyWithAVersionKnownAndTheCheckOn) {
    ov::info::updateDisplayConfig().baseURL = "https://tidewell.example/download/";
    Editor e;
    auto& v = *e.view;
    store(ov::updates::kRecord, newer("2.1.0"));
    v.refreshUpdate();
    v.openUpdate(&v.updateButton);
    v.applyLanguage(true);
    v.openUpdate(&v.updateButton);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tidewell.example/download/en/#release",
                                                 "https://tidewell.example/download/#release"}));

    opened.clear();
    // Switched off in another editor: this view still holds the version, but nothing opens.
    store(ov::updates::kCheckForUpdates, PrefValue::boolean(false));
    // Makes sure the view still holds the version, so the switched-off setting is what blocks the
    // page. openUpdate has to read the setting again and not trust what is displayed.
    ASSERT_TRUE(v.availableVersion.has_value());
    v.openUpdate(&v.updateButton);
    store(ov::updates::kCheckForUpdates, PrefValue::boolean(true));
    // A successful check that found nothing newer. With the setting on again, the missing version
    // is now the reason nothing opens.
    store(ov::updates::kRecord, record({{"time", PrefValue::real(1)}, {"ok", PrefValue::boolean(true)}}));
    v.refreshUpdate();
    v.openUpdate(&v.updateButton);
    EXPECT_TRUE(opened.empty());

    // The update link's own click and the About panel's button go the same way.
    store(ov::updates::kRecord, newer("2.2.0"));
    v.refreshUpdate();
    v.updateButton.sendAction();
    auto about = v.aboutContent();
    auto* button = find<TW27VSTViewAction>(about.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(str(button->getButtonText()), "更新あり 2.2.0 ↗");
    button->sendAction();
    // The view is still in Japanese from the earlier step, so both clicks lead to the same page.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tidewell.example/download/#release",
                                                 "https://tidewell.example/download/#release"}));
}

// Follows the stored record through on, off and on again while the first check is unanswered, and
// then once more with a finished record.
TEST_F(UpdateDisplayTest, SwitchingTheCheckOffDuringACheckAndOnAgainChecksAtOnce) {
    ASSERT_TRUE(certs.ready);
    Reply held = Reply::page(page({"2.1.0-30"}));
    held.mode = Reply::Mode::hold; // the first check stays in flight until released
    TlsServer server(certs.pki, held);
    ASSERT_TRUE(server.listening());
    useServer(server);
    store(ov::updates::kCheckForUpdates, PrefValue::boolean(false));
    // With no record stored, a check is due as soon as the setting is switched on.
    store(ov::updates::kRecord, std::nullopt);
    Editor e;
    e.open();
    auto& v = *e.view;
    TW27VSTViewOption box;
    box.setClickingTogglesState(true);

    // Sets the state silently, so the direct call to toggleUpdates is the one time the action
    // runs.
    box.setToggleState(true, juce::dontSendNotification);
    v.toggleUpdates(&box); // on: a check starts
    // Waits until the request has reached the server. Otherwise the switch-off below could come
    // before the check is really in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    const auto first = ov::updateCache();
    // A "request" entry marks a check that has started but not finished, and its text tells one
    // check from another.
    ASSERT_TRUE(first && first->count("request"));
    EXPECT_EQ(stored(ov::updates::kCheckForUpdates), PrefValue::boolean(true));

    box.setToggleState(false, juce::dontSendNotification);
    v.toggleUpdates(&box); // off while in flight: the record goes
    EXPECT_EQ(stored(ov::updates::kRecord), std::nullopt);
    EXPECT_EQ(stored(ov::updates::kCheckForUpdates), PrefValue::boolean(false));

    box.setToggleState(true, juce::dontSendNotification);
    v.toggleUpdates(&box); // on again: checks at once, not 30 s later
    const auto second = ov::updateCache();
    ASSERT_TRUE(second && second->count("request"));
    EXPECT_NE(*second->at("request").asString(), *first->at("request").asString());

    server.release();
    ASSERT_TRUE(server.waitForRequests(2));
    // The result is written when the check completes, so the record is read only after the session
    // has gone idle.
    ASSERT_TRUE(session->waitUntilIdle(std::chrono::seconds(20)));
    // Only the second check's result is recorded.
    const auto done = ov::updateCache();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->count("request"), 0u);
    EXPECT_EQ(done->at("ok"), PrefValue::boolean(true));
    EXPECT_EQ(done->at("version"), PrefValue::string("2.1.0"));
    v.refreshUpdate();
    EXPECT_TRUE(v.updateButton.isVisible());

    // Off with no check in flight keeps the record; the link goes.
    box.setToggleState(false, juce::dontSendNotification);
    v.toggleUpdates(&box);
    // Unlike the first switch-off, no request is pending here, so there is nothing to cancel and
    // the finished result stays.
    EXPECT_TRUE(ov::updateCache().has_value());
    EXPECT_FALSE(v.updateButton.isVisible());
    // On again with a fresh record: nothing is due.
    box.setToggleState(true, juce::dontSendNotification);
    v.toggleUpdates(&box);
    EXPECT_TRUE(session->waitUntilIdle(std::chrono::seconds(5)));
    // The count is still two: the fresh record kept the last switch-on from asking the server
    // again.
    EXPECT_EQ(server.requests(), 2);
    EXPECT_TRUE(v.updateButton.isVisible());
}

// Neither editor is told to refresh in this test. The link has to appear, and later go, through
// the change of the preferences alone.
TEST_F(UpdateDisplayTest, AnotherInstancesCheckReachesEveryOpenEditor) {
    ASSERT_TRUE(certs.ready);
    TlsServer server(certs.pki, Reply::page(page({"2.1.0-30", "2.0.0-27"})));
    ASSERT_TRUE(server.listening());
    store(ov::updates::kRecord, std::nullopt);
    store(ov::updates::kCheckForUpdates, PrefValue::boolean(false)); // the editors start no check
    Editor a, b;
    a.open(100, 100);
    b.open(600, 100);
    // Removing the setting turns the check back on, since an unset value counts as on. The editors
    // are already open by now and still show no link.
    store(ov::updates::kCheckForUpdates, std::nullopt);
    ASSERT_FALSE(a.view->updateButton.isVisible());

    // Another plug-in instance's check (its own settings), recorded through the preferences.
    ov::UpdateCheckConfig other;
    other.baseURL = server.url();
    other.testTrustAnchors = certs.pki.caFile;
    other.session = session.get();
    ASSERT_TRUE(ov::TW27VSTViewVersionDownload::checkIfNeeded(other));
    ASSERT_TRUE(session->waitUntilIdle(std::chrono::seconds(20)));
    // The notification arrives through the message loop, so the test has to keep it running;
    // simply waiting would never let the editors react.
    EXPECT_TRUE(testing_support::pumpUntil(
        [&] { return a.view->updateButton.isVisible() && b.view->updateButton.isVisible(); }, 5000))
        << "both editors show the link without reopening";
    // The page offers builds 30 and 27; the newer 2.1.0 is the one shown.
    EXPECT_EQ(str(b.view->updateButton.getButtonText()), "Update 2.1.0 ↗");

    // Switched off in one editor: the link goes in both.
    TW27VSTViewOption box;
    box.setToggleState(false, juce::dontSendNotification);
    a.view->toggleUpdates(&box);
    // The editor where the box was clicked updates within the call, while the other needs the
    // message loop to run first.
    EXPECT_FALSE(a.view->updateButton.isVisible());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return !b.view->updateButton.isVisible(); }, 5000));
}

} // namespace
