// Preferences and notifications between two processes of the same user: this test and
// prefs_peer, which inherits the test's private folders.

#include "platform/Notifications.h"
#include "platform/Preferences.h"
#include "platform/ScratchHome.h"
#include "platform/Spawn.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace notify = ov::platform::notify;
using ov::platform::Preferences;
using ov::platform::PrefValue;
using testing_support::Child;
using testing_support::spawnChild;
using testing_support::waitChild;

constexpr const char* kPeer = TIDEWELL_PREFS_PEER;
constexpr const char* kName = ov::platform::kPreferencesChanged;

class CrossProcessTest : public ::testing::Test {
protected:
    testing_support::ScratchHome home;

    // Runs the peer to its end and returns its exit code. The program path goes in front because
    // it is the first element of the command.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), kPeer);
        Child c = spawnChild(args);
        return waitChild(c);
    }
};

TEST_F(CrossProcessTest, AValueWrittenInOneProcessIsReadInTheOtherAfterSynchronising) {
    Preferences mine;
    // Nothing is synchronised on this side before the peer runs, so setValue alone must make the
    // value visible to a new process.
    ASSERT_TRUE(mine.setValue("Shared", PrefValue::integer(41)));
    EXPECT_EQ(run({"get-int", "Shared", "41"}), 0);
    EXPECT_EQ(run({"get-int", "Shared", "40"}), 3); // the peer really compares

    ASSERT_EQ(run({"set-int", "Shared", "42"}), 0);
    // The object answers from what it last loaded, so the peer's 42 stays hidden behind 41 until
    // synchronize() reads again.
    EXPECT_EQ(mine.copyValue("Shared"), PrefValue::integer(41)); // not yet synchronised
    ASSERT_TRUE(mine.synchronize());
    EXPECT_EQ(mine.copyValue("Shared"), PrefValue::integer(42));
}

TEST_F(CrossProcessTest, APostInOneProcessIsSeenByTheOthersNextCheck) {
    int32_t token = -1;
    bool posted = false;
    ASSERT_EQ(notify::registerCheck(kName, token), notify::Status::ok);
    // The first check after registering reports a post although none was made. It has to be used
    // up here, or the later true could not be put down to the peer's post.
    ASSERT_EQ(notify::check(token, posted), notify::Status::ok);
    EXPECT_TRUE(posted);
    ASSERT_EQ(notify::check(token, posted), notify::Status::ok);
    EXPECT_FALSE(posted);

    ASSERT_EQ(run({"post", kName}), 0);
    ASSERT_EQ(notify::check(token, posted), notify::Status::ok);
    EXPECT_TRUE(posted);
    // A check clears what it reports, so one post is seen once.
    ASSERT_EQ(notify::check(token, posted), notify::Status::ok);
    EXPECT_FALSE(posted);
    ASSERT_EQ(run({"post", "com.ov.tidewell.Unrelated"}), 0);
    ASSERT_EQ(notify::check(token, posted), notify::Status::ok);
    EXPECT_FALSE(posted);
    EXPECT_EQ(notify::cancel(token), notify::Status::ok);

    // And the other way round: the peer waits, this process posts.
    Child waiter = spawnChild({kPeer, "wait-post", kName, "10000"}, true);
    std::string line;
    // Posting must wait for this line: a post made before the peer has registered could be missed,
    // and the peer would then wait in vain.
    ASSERT_TRUE(testing_support::readChildLine(waiter, line));
    ASSERT_EQ(line, "ready");
    ASSERT_EQ(notify::post(kName), notify::Status::ok);
    EXPECT_EQ(waitChild(waiter), 0);
}

TEST_F(CrossProcessTest, ConcurrentWritersInSeveralProcessesNeverCorruptOrLoseAWrite) {
    constexpr int kWriters = 4, kWrites = 40;
    std::vector<Child> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.push_back(spawnChild({kPeer, "hammer", "writer" + std::to_string(i), std::to_string(kWrites)}));

    // Meanwhile this process keeps reading: it must never see a partial or damaged file.
    int reads = 0, damaged = 0;
    // Starts at -1, so a writer that is killed by a signal or never finishes fails the comparison
    // with zeros below.
    std::vector<int> exits(kWriters, -1);
    int running = kWriters;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running > 0 && std::chrono::steady_clock::now() < until) {
        // A new object in each round makes every pass load the file afresh while the writers are
        // replacing it.
        Preferences reader;
        if (!reader.synchronize()) ++damaged;
        ++reads;
        for (int i = 0; i < kWriters; ++i) {
            int status = 0;
            // WNOHANG lets the reading go on while writers run. The pid test skips those already
            // collected, since waitpid with -1 would take any child.
            if (writers[i].pid > 0 && ::waitpid(writers[i].pid, &status, WNOHANG) == writers[i].pid) {
                exits[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                writers[i].pid = -1;
                --running;
            }
        }
    }
    for (Child& c : writers) waitChild(c, std::chrono::milliseconds(1)); // kills any left over
    EXPECT_EQ(exits, std::vector<int>(kWriters, 0));
    EXPECT_EQ(damaged, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);

    Preferences p;
    ASSERT_TRUE(p.synchronize());
    std::set<std::string> lastShared;
    // Each writer counts up in its own key, so all four must stand at 40. A writer saving a stale
    // copy of the file would set another's key back.
    for (int i = 0; i < kWriters; ++i) {
        std::string key = "writer" + std::to_string(i);
        EXPECT_EQ(p.copyValue(key), PrefValue::integer(kWrites)) << key; // no write lost
        lastShared.insert(key + ":" + std::to_string(kWrites));
    }
    // All writers also share this key. Whichever finishes last must leave its final value, so only
    // "writer0:40" to "writer3:40" are accepted; something like "writer2:39" would mean an older
    // write came out on top.
    auto shared = p.copyValue("shared");
    ASSERT_TRUE(shared && shared->asString());
    EXPECT_EQ(lastShared.count(*shared->asString()), 1u) << *shared->asString(); // the last writer won
}

} // namespace
