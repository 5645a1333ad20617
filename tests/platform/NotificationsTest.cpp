/*
 * Tests the register, check, post and cancel calls through their public interface. A post to a
 * name is picked up by the next check of a token registered for it, and cancel ends the token. The
 * fixture gives each test its own scratch home, under whose runtime folder the counter files
 * appear, so a test can plant obstacles there or list what was written. Bad names, dead tokens, an
 * unsuitable folder, exhausted slots and concurrent use are covered beside the normal path.
 */
#include "platform/Notifications.h"
#include "platform/ScratchHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace notify = ov::platform::notify;
using notify::Status;

constexpr const char* kName = "com.ov.tidewell.DisplayLanguage.changed";

class NotificationsTest : public ::testing::Test {
protected:
    testing_support::ScratchHome home;

    // Registers and consumes the first check, which always reports a post.
    int32_t registered(const char* name) {
        // The starting values -1 and false are ones a working call must overwrite. The checks are
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        int32_t token = -1;
        bool posted = false;
        EXPECT_EQ(notify::registerCheck(name, token), Status::ok);
        EXPECT_GE(token, 0);
        EXPECT_EQ(notify::check(token, posted), Status::ok);
        EXPECT_TRUE(posted);
        return token;
    }
    // Starts from true, so a false result shows that check wrote it.
    bool checked(int32_t token) {
        bool posted = true;
        EXPECT_EQ(notify::check(token, posted), Status::ok);
        return posted;
    }
};

TEST_F(NotificationsTest, ACheckReportsPostsSinceTheLastCheck) {
    int32_t a = registered(kName);
    int32_t b = registered(kName);
    int32_t other = registered("com.ov.tidewell.Other");
    // The helper has already consumed the first report, so nothing is pending before the first
    // post.
    EXPECT_FALSE(checked(a));
    ASSERT_EQ(notify::post(kName), Status::ok);
    ASSERT_EQ(notify::post(kName), Status::ok);
    EXPECT_TRUE(checked(a)); // two posts, one report
    EXPECT_FALSE(checked(a));
    EXPECT_TRUE(checked(b)); // every token sees the post on its own
    EXPECT_FALSE(checked(other));
    EXPECT_EQ(notify::post(kName), Status::ok);
    EXPECT_TRUE(checked(a));
    for (int32_t t : {a, b, other}) EXPECT_EQ(notify::cancel(t), Status::ok);
}

TEST_F(NotificationsTest, UnknownAndCancelledTokensAreErrors) {
    bool posted = true;
    // posted is still true here, so this also shows that a failing check clears it.
    EXPECT_EQ(notify::check(-1, posted), Status::invalidToken);
    EXPECT_FALSE(posted);
    EXPECT_EQ(notify::check(123456, posted), Status::invalidToken);
    int32_t t = registered(kName);
    ASSERT_EQ(notify::cancel(t), Status::ok);
    EXPECT_EQ(notify::check(t, posted), Status::invalidToken);
    EXPECT_EQ(notify::cancel(t), Status::invalidToken);
    // The slot is reused, but the old token does not come back to life.
    int32_t again = registered(kName);
    // If the number were handed out again, a holder of the cancelled token would read the new
    // registration by mistake.
    EXPECT_NE(again, t);
    EXPECT_EQ(notify::check(t, posted), Status::invalidToken);
    EXPECT_EQ(notify::cancel(again), Status::ok);
}

TEST_F(NotificationsTest, NamesNeverReachOutsideTheRuntimeFolder) {
    int32_t token = -1;
    EXPECT_EQ(notify::registerCheck("", token), Status::invalidName);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(notify::registerCheck(std::string(300, 'x'), token), Status::invalidName);
    EXPECT_EQ(notify::post(""), Status::invalidName);

    // Slashes are accepted in a name but escaped in the file name: "a/b" becomes n-a%2Fb.counter,
    // one file inside the folder.
    int32_t dots = registered("../../escape");
    int32_t slash = registered("a/b");
    EXPECT_EQ(notify::post("../../escape"), Status::ok);
    EXPECT_TRUE(checked(dots));
    EXPECT_FALSE(checked(slash));
    // The walk starts at the scratch root, not at the notification folder, so a stray file
    // anywhere beneath the root makes the sets differ.
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.root))
        if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), home.root).string());
    EXPECT_EQ(files, (std::set<std::string>{"runtime/tidewell-notify/n-..%2F..%2Fescape.counter",
                                            "runtime/tidewell-notify/n-a%2Fb.counter"}));
    notify::cancel(dots);
    notify::cancel(slash);
}

TEST_F(NotificationsTest, AFolderOthersCanWriteOrAPlantedLinkIsNotUsed) {
    namespace fs = std::filesystem;
    const std::string dir = home.runtime + "/tidewell-notify";
    fs::create_directory(dir);
    // Set after creation, because the umask would trim the mode that create_directory asks for.
    fs::permissions(dir, fs::perms::all); // 0777
    // Starts at 7 to show that a failed registration resets the token to -1.
    int32_t token = 7;
    EXPECT_EQ(notify::registerCheck(kName, token), Status::failed);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(notify::post(kName), Status::failed);

    fs::remove(dir);
    fs::create_directory(home.root + "/elsewhere");
    // The link's target is private to its owner, so the link itself is what must cause the
    // refusal.
    fs::permissions(home.root + "/elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(home.root + "/elsewhere", dir);
    EXPECT_EQ(notify::registerCheck(kName, token), Status::failed);
    EXPECT_TRUE(fs::is_empty(home.root + "/elsewhere"));

    // Removes the link, not the folder it leads to.
    fs::remove(dir);
    int32_t ok = registered(kName); // a fresh private folder works again
    EXPECT_EQ(notify::cancel(ok), Status::ok);
}

TEST_F(NotificationsTest, TokenSlotsRunOutAndComeBack) {
    std::vector<int32_t> tokens;
    for (;;) {
        int32_t t = -1;
        Status st = notify::registerCheck(kName, t);
        if (st != Status::ok) {
            EXPECT_EQ(st, Status::full);
            EXPECT_EQ(t, -1);
            break;
        }
        tokens.push_back(t);
        // Ends the loop should the slots never run out.
        ASSERT_LT(tokens.size(), 10000u);
    }
    EXPECT_GE(tokens.size(), 64u);
    // One cancelled token must be enough for the next registration to succeed.
    ASSERT_EQ(notify::cancel(tokens.back()), Status::ok);
    tokens.pop_back();
    int32_t t = -1;
    EXPECT_EQ(notify::registerCheck(kName, t), Status::ok);
    tokens.push_back(t);
    for (int32_t x : tokens) EXPECT_EQ(notify::cancel(x), Status::ok);
}

TEST_F(NotificationsTest, ThreadsRegisterPostCheckAndCancelAtOnce) {
    constexpr int kThreads = 8, kRounds = 150;
    std::atomic<int> failures{0};
    std::atomic<int> seen{0};
    // Registered before the threads start, so their posts of kName must reach it.
    const int32_t watcher = registered(kName);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // No other thread posts to this name, so the second check in a round must find
            // nothing. A shared name could be posted to between the two checks.
            std::string own = "thread." + std::to_string(i);
            for (int r = 0; r < kRounds; ++r) {
                int32_t t = -1;
                bool posted = false;
                if (notify::registerCheck(own, t) != Status::ok) {
                    ++failures;
                    continue;
                }
                notify::check(t, posted); // the initial report
                if (notify::post(own) != Status::ok || notify::post(kName) != Status::ok) ++failures;
                if (notify::check(t, posted) != Status::ok || !posted) ++failures;
                if (notify::check(t, posted) != Status::ok || posted) ++failures;
                if (notify::cancel(t) != Status::ok) ++failures;
                // Reached only when registration worked, so the final count of 8 * 150 = 1200
                // shows that no round was skipped.
                ++seen;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(seen.load(), kThreads * kRounds);
    // All the threads' posts collapse into one report for the watcher.
    EXPECT_TRUE(checked(watcher));
    EXPECT_EQ(notify::cancel(watcher), Status::ok);
}

} // namespace
