// The display language: the stored preference, one editor's change reaching the others (views
// in this process and a view in another process) through the notification, and through the
// one-second preference poll when the notification cannot be registered or checked.
#include "ViewFixture.h"

#include "platform/Notifications.h"
#include "platform/Preferences.h"
#include "platform/Spawn.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace viewtest;
using namespace std::chrono_literals;
using ov::platform::PrefValue;
using ov::platform::Preferences;

class Language : public ViewTest {
protected:
    std::unique_ptr<TW27VSTView> another(Params* p = nullptr) {
        auto v = std::make_unique<TW27VSTView>(juce::Rectangle<int>(0, 0, TW27VSTView::kFullWidth, TW27VSTView::kFullHeight));
        v->bind(p);
        return v;
    }
    static void store(const PrefValue& v) {
        Preferences prefs;
        ASSERT_TRUE(prefs.setValue("DisplayLanguage", v));
    }
    // What the user does: pick an item of the language pop-up (it selects, then sends the action).
    static void pick(TW27VSTView& v, int index) { v.languageMenu.choose(index); }

    // Makes the notification directory unusable (open to others), so registration fails.
    void breakNotifications() {
        const std::string dir = home.runtime + "/tidewell-notify";
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::others_read);
    }
};

TEST_F(Language, StoredValueChoosesTheLanguage) {
    EXPECT_FALSE(view->japanese); // first run, nothing stored
    EXPECT_EQ(view->languageMenu.indexOfSelectedItem(), 0);
    EXPECT_EQ(text(view->languageLabel), "Language");
    struct Case { const char* name; PrefValue value; bool japanese; };
    const Case cases[] = {
        {"ja", PrefValue::string("ja"), true},
        {"en", PrefValue::string("en"), false},
        {"upper-case JA", PrefValue::string("JA"), false},
        {"ja with a space", PrefValue::string("ja "), false},
        {"empty", PrefValue::string(""), false},
        {"number", PrefValue::integer(1), false},
        {"real", PrefValue::real(1.0), false},
        {"boolean", PrefValue::boolean(true), false},
        {"dictionary", PrefValue::dictionary({{"ja", PrefValue::string("ja")}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.value);
        auto v = another(params.get());
        EXPECT_EQ(v->japanese, c.japanese);
        EXPECT_EQ(v->languageMenu.indexOfSelectedItem(), c.japanese ? 1 : 0);
        EXPECT_EQ(text(v->languageLabel), c.japanese ? "表示言語" : "Language");
        EXPECT_EQ(text(v->languageMenu.getTitle()), c.japanese ? "表示言語" : "Language");
    }
    // A file that is not a property list at all reads as no value.
    {
        Preferences prefs;
        const std::string path = prefs.filePath();
        ASSERT_FALSE(path.empty());
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("\x01\x02 not a plist", f);
        std::fclose(f);
    }
    EXPECT_FALSE(another()->japanese);
}

TEST_F(Language, AppliedTextsInBothLanguages) {
    language(true);
    EXPECT_TRUE(view->phone.japanese);
    EXPECT_EQ(text(view->phone), "iOSでモニター");
    EXPECT_EQ(text(view->phone.getTitle()), "iOSでモニター");
    EXPECT_EQ(text(view->match), "DAW出力の遅延をiOSに合わせる");
    EXPECT_EQ(text(view->delay.getTitle()), "DAW出力の遅延（ミリ秒）");
    EXPECT_EQ(text(view->protectBox), "バウンス保護");
    EXPECT_EQ(text(view->protectBox.getHelpText()), text(view->protectBox.getTooltip()));
    EXPECT_EQ(text(view->productName.getTooltip()), "Tidewellについて");
    EXPECT_EQ(text(view->productName.getTitle()), "Tidewellについて");
    EXPECT_EQ(text(view->storeButton.getTooltip()), "iPhone・iPad用アプリの入手用QRコードを表示");
    EXPECT_EQ(text(view->codecLabel), "コーデック"); // the quality section was rebuilt
    EXPECT_EQ(text(view->status), "USB 自動接続待ち"); // a bound view: from the refresh
    language(false);
    EXPECT_EQ(text(view->phone), "Monitor on iOS");
    EXPECT_EQ(text(view->match), "Match DAW output latency to iOS");
    EXPECT_EQ(text(view->delay.getTitle()), "DAW output delay in milliseconds");
    EXPECT_EQ(text(view->protectBox), "Bounce protection");
    EXPECT_EQ(text(view->protectBox.getTooltip()),
              "Enable before real-time bounce or export without an offline signal. The DAW receives dry audio with "
              "the codec, USB streaming and delay compensation off. Turn off to restore monitoring.");
    EXPECT_EQ(text(view->productName.getTooltip()), "About Tidewell");
    EXPECT_EQ(text(view->storeButton.getTooltip()), "Show the App Store QR code for iPhone and iPad");
}

// One editor's choice reaches a second open editor (another instance) at its next display
// update; the editor that made it sees its own notification come back and stays as it is.
TEST_F(Language, AChangeReachesTheOtherEditorsAtTheirNextTick) {
    Params second;
    auto other = another(&second);
    view->refresh();
    other->refresh();
    ASSERT_GE(other->languageToken, 0);
    pick(*view, 1);
    EXPECT_TRUE(view->japanese);
    {
        Preferences prefs;
        const auto stored = prefs.copyValue("DisplayLanguage");
        ASSERT_TRUE(stored && stored->asString());
        EXPECT_EQ(*stored->asString(), "ja");
    }
    EXPECT_FALSE(other->japanese);
    other->refresh(); // the next 0.1 s tick
    EXPECT_TRUE(other->japanese);
    EXPECT_EQ(other->languageMenu.indexOfSelectedItem(), 1);
    EXPECT_EQ(text(other->status), "USB 自動接続待ち");
    view->refresh();
    EXPECT_TRUE(view->japanese);
    pick(*other, 0);
    view->refresh();
    EXPECT_FALSE(view->japanese);
    EXPECT_EQ(text(view->status), "Waiting for USB connection");
}

// Without the notification, the preference is read at most once a second.
TEST_F(Language, FailedRegistrationFallsBackToAOneSecondPoll) {
    breakNotifications();
    auto polled = another(params.get());
    ASSERT_EQ(polled->languageToken, -1);
    polled->refresh(); // polls now; the next poll is a second away
    ASSERT_GT(polled->nextPreferenceCheck, 0.0);
    store(PrefValue::string("ja"));
    polled->refresh();
    EXPECT_FALSE(polled->japanese) << "polled twice within a second";
    polled->nextPreferenceCheck = 0; // as if the second had passed
    polled->refresh();
    EXPECT_TRUE(polled->japanese);

    // In real time: a change made by another editor arrives within about a second.
    auto changer = another();
    const auto start = std::chrono::steady_clock::now();
    pick(*changer, 0);
    while (polled->japanese && std::chrono::steady_clock::now() - start < 3s) {
        std::this_thread::sleep_for(100ms);
        polled->refresh();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(polled->japanese);
    EXPECT_LT(took, 2500ms) << "the one-second poll did not pick the change up";
}

TEST_F(Language, AFailingTokenCheckIsTreatedLikeAFailedRegistration) {
    auto other = another(params.get());
    ASSERT_GE(other->languageToken, 0);
    other->refresh();
    // The token becomes invalid behind the view's back: every check now reports an error.
    ASSERT_EQ(ov::platform::notify::cancel(other->languageToken), ov::platform::notify::Status::ok);
    store(PrefValue::string("ja"));
    other->refresh();
    EXPECT_TRUE(other->japanese);
    store(PrefValue::string("en"));
    other->refresh();
    EXPECT_TRUE(other->japanese) << "polled twice within a second";
    other->languageToken = -1; // nothing left to cancel when it goes
}

// The order in which this process completes the preferences file (its rename over the old one)
// and posts the notification (the post opens the notification's counter): the kernel reports
// both, in the order they happened, to one inotify queue, so a post before the write shows
// every time, not only when another host happens to check in between.
class WriteAndPostOrder {
public:
    WriteAndPostOrder(const std::string& preferencesFile, const std::string& notifyDir)
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), preferencesName(std::filesystem::path(preferencesFile).filename()) {
        EXPECT_GE(fd, 0);
        // The notification folder exists once this process registered; the preferences folder
        // only once something was stored: made here as privately as the preferences make it.
        for (const auto& dir : {std::filesystem::path(preferencesFile).parent_path(), std::filesystem::path(notifyDir)})
            if (!std::filesystem::exists(dir)) {
                std::filesystem::create_directories(dir);
                std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            }
        preferencesWatch = ::inotify_add_watch(fd, std::filesystem::path(preferencesFile).parent_path().c_str(), IN_MOVED_TO);
        notifyWatch = ::inotify_add_watch(fd, notifyDir.c_str(), IN_OPEN);
        EXPECT_GE(preferencesWatch, 0);
        EXPECT_GE(notifyWatch, 0);
    }
    ~WriteAndPostOrder() {
        if (fd >= 0) ::close(fd);
    }
    // "write" and "post", in the order they happened since the construction.
    std::vector<std::string> events() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = e->len > 0 ? e->name : "";
                if (e->wd == preferencesWatch && name == preferencesName) seen.push_back("write");
                if (e->wd == notifyWatch && name.size() > 8 && name.rfind(".counter") == name.size() - 8) seen.push_back("post");
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }

private:
    int fd;
    int preferencesWatch = -1, notifyWatch = -1;
    std::string preferencesName;
};

// Another host: a second process with an editor view of its own.
class LanguageAcrossProcesses : public Language, public ::testing::WithParamInterface<bool> {};

TEST_P(LanguageAcrossProcesses, TheOtherHostSwitches) {
    const bool failing = GetParam();
    // The peer inherits this environment: the same preferences, and either the same notification
    // directory or one it cannot use.
    std::string brokenRuntime;
    if (failing) {
        // Its notification directory is a plain file there.
        brokenRuntime = home.root + "/other-runtime";
        std::filesystem::create_directories(brokenRuntime);
        std::FILE* f = std::fopen((brokenRuntime + "/tidewell-notify").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ::setenv("XDG_RUNTIME_DIR", brokenRuntime.c_str(), 1);
    }
    auto peer = testing_support::spawnChild({TIDEWELL_LANGUAGE_PEER, "15"}, true);
    if (failing) ::setenv("XDG_RUNTIME_DIR", home.runtime.c_str(), 1);
    ASSERT_GT(peer.pid, 0);
    std::string line;
    ASSERT_TRUE(testing_support::readChildLine(peer, line, 10s));
    EXPECT_EQ(line, "en");
    ASSERT_TRUE(testing_support::readChildLine(peer, line, 10s));
    EXPECT_EQ(line == "token -1", failing) << line;
    std::this_thread::sleep_for(300ms); // the peer's first ticks read the preference once

    WriteAndPostOrder order(Preferences().filePath(), home.runtime + "/tidewell-notify");
    const auto start = std::chrono::steady_clock::now();
    pick(*view, 1);
    // The other host may read the preference the moment the notification is posted: it must
    // already hold the new language.
    EXPECT_EQ(order.events(), (std::vector<std::string>{"write", "post"}));
    ASSERT_TRUE(testing_support::readChildLine(peer, line, 5s)) << "the other host never switched";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(line, "ja");
    // About 0.1 s with the notification, about 1 s by the poll; generous bounds for a loaded machine.
    EXPECT_LT(took, failing ? 2500ms : 1000ms) << took.count() << " ms";
    RecordProperty("switch_ms", int(took.count()));
    ::kill(peer.pid, SIGTERM);
    testing_support::waitChild(peer, 5s);
}

INSTANTIATE_TEST_SUITE_P(Registration, LanguageAcrossProcesses, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Failing" : "Registered"; });

} // namespace
