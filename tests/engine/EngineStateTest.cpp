/*
 * Exercises one engine directly, without an app peer: the control word that packs flags and a
 * change count, the accessors computed from that word and the sample rate, the preset ring, the
 * trace file and the start and end of the link thread. Many tests write the atomics straight into
 * the engine, so an accessor can be checked for a state without going through the calls that
 * normally lead there. The trace tests share a per-process temporary folder. The environment and
 * working directory are process-wide, so the test that changes them restores both before the next
 * case.
 */
#include "engine/Engine.h"
#include "engine/Usbmux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The low five bits of the control word are the flags, and everything above them counts changes.
// One change therefore adds 32: a word of 49 (16 + 1 + 32) gives 1 here.
uint64_t changes(uint64_t word) { return word >> 5; }

TEST(ControlFlags, FreshEngineHasOnlyTheLinkFlag) {
    ov::Engine e;
    EXPECT_EQ(e.controlWord.load(), 16u);
    EXPECT_EQ(e.routeFlags(), 0u);
    EXPECT_TRUE(e.supportedRate());
    EXPECT_FALSE(e.isProtected());
}

TEST(ControlFlags, UpdateRuleCountsEveryChangeAndOnlyChanges) {
    ov::Engine e;
    EXPECT_TRUE(e.setFlag(e.routeFlag, true));
    // A successful change flips the flag's bit and adds 32 in the same word, so 16 becomes 49.
    // Comparing whole words later also catches a flag that was changed and changed back.
    EXPECT_EQ(e.controlWord.load(), 16u + 1u + 32u);
    EXPECT_FALSE(e.setFlag(e.routeFlag, true)); // already set: no +32
    EXPECT_EQ(e.controlWord.load(), 16u + 1u + 32u);
    EXPECT_TRUE(e.setFlag(e.linkFlag, false));
    EXPECT_EQ(e.controlWord.load(), 1u + 64u);
    EXPECT_TRUE(e.setFlag(e.routeFlag, false));
    // Three real changes give 3 * 32 = 96 with no flag bit left. The refused repeat in the middle
    // added nothing.
    EXPECT_EQ(e.controlWord.load(), 96u);
}

struct FlagCase {
    const char* name;
    // A pointer to member lets the parameter table name a flag before any engine exists; the test
    // binds it to its own engine.
    ov::ControlFlag ov::Engine::*flag;
    bool bumpsRevision;
};

class FlagRevision : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagRevision, OfflineAndProtectBumpRevisionAndRequestResync) {
    ov::Engine e;
    const FlagCase c = GetParam();
    const ov::ControlFlag& flag = e.*(c.flag);
    // The link flag starts set and the others clear, so the test toggles away from the initial
    // state instead of assuming a direction.
    const bool initial = flag.isSet();
    ASSERT_TRUE(e.setFlag(flag, !initial));
    EXPECT_EQ(e.statusRevision.load(), c.bumpsRevision ? 1u : 0u);
    // The exchange reads the request and clears it in one step, as a consumer would.
    EXPECT_EQ(e.resyncRequested.exchange(false), c.bumpsRevision);
    ASSERT_FALSE(e.setFlag(flag, !initial)); // no change, no revision
    EXPECT_EQ(e.statusRevision.load(), c.bumpsRevision ? 1u : 0u);
    ASSERT_TRUE(e.setFlag(flag, initial));
    EXPECT_EQ(e.statusRevision.load(), c.bumpsRevision ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Flags, FlagRevision,
                         ::testing::Values(FlagCase{"route", &ov::Engine::routeFlag, false},
                                           FlagCase{"bypass", &ov::Engine::bypassFlag, false},
                                           FlagCase{"offline", &ov::Engine::offlineFlag, true},
                                           FlagCase{"protect", &ov::Engine::protectFlag, true},
                                           FlagCase{"link", &ov::Engine::linkFlag, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ControlFlags, StopMaskLeavesWordAlone) {
    ov::Engine e;
    ASSERT_TRUE(e.setFlag(e.offlineFlag, true));
    const uint64_t before = e.controlWord.load();
    // The third argument is a mask of flags that forbid the change. Offline is set, so protect is
    // refused and neither the flag bits nor the change count move.
    EXPECT_FALSE(e.setFlag(e.protectFlag, true, ov::Engine::kOffline));
    EXPECT_EQ(e.controlWord.load(), before);
}

TEST(ControlFlags, RacingWritersOnDifferentFlagsLoseNoChange) {
    ov::Engine e;
    constexpr int kToggles = 20000;
    const uint64_t start = e.controlWord.load();
    auto toggler = [&e](const ov::ControlFlag& flag) {
        // Even steps set and odd steps clear, starting from a clear flag, so each call is a real
        // change and must return true. The last step, 19999, is odd and leaves the flag clear.
        for (int i = 0; i < kToggles; ++i) ASSERT_TRUE(e.setFlag(flag, i % 2 == 0));
    };
    std::thread a(toggler, std::cref(e.routeFlag));
    std::thread b(toggler, std::cref(e.bypassFlag));
    a.join();
    b.join();
    const uint64_t end = e.controlWord.load();
    // Both threads update the same word, so an update that overwrote the other thread's would make
    // the count fall short of 40000.
    EXPECT_EQ(changes(end) - changes(start), 2u * kToggles);
    EXPECT_EQ(end & 31u, start & 31u); // both ended cleared, link untouched
}

TEST(ControlFlags, TwoSingleChangesAddSixtyFour) {
    ov::Engine e;
    std::thread a([&] { e.setFlag(e.routeFlag, true); });
    std::thread b([&] { e.setFlag(e.protectFlag, true); });
    a.join();
    b.join();
    EXPECT_EQ(e.controlWord.load(), 16u + 1u + 8u + 64u);
}

TEST(EngineAccessors, RouteFlagsByState) {
    // Route and bypass pass through as 1 and 2, offline or protect or both become 4, and an
    // unsupported rate adds 16. For example 16 | 3 | 8 at 192000 gives 3 + 4 = 7; the link bit
    // itself is not reported.
    struct Case {
        uint64_t word;
        int32_t rate;
        uint32_t expected;
    } cases[] = {
        {16, 48000, 0},    {16 | 1, 48000, 1},  {16 | 2, 44100, 2},     {16 | 4, 48000, 4},
        {16 | 8, 96000, 4}, {16 | 12, 48000, 4}, {16 | 1, 22050, 1 | 16}, {16, 0, 16},
        {16 | 3 | 8, 192000, 7},
    };
    for (const Case& c : cases) {
        ov::Engine e;
        e.controlWord.store(c.word);
        e.sampleRate.store(c.rate);
        EXPECT_EQ(e.routeFlags(), c.expected) << "word " << c.word << " rate " << c.rate;
    }
}

TEST(EngineAccessors, UnsupportedRatesRefuseQualityChoices) {
    // 44101 shows that a rate must match exactly, not just lie near a supported one.
    for (int32_t rate : {0, 22050, 8000, 32000, 44101}) {
        ov::Engine e;
        e.sampleRate.store(rate);
        EXPECT_FALSE(e.supportedRate());
        EXPECT_FALSE(e.setQuality(28, ov::Linked, 0)) << rate;
        EXPECT_FALSE(e.setQuality(0, ov::DawOnly, 0)) << rate;
    }
    for (int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000}) EXPECT_TRUE(ov::Engine::supportedRate(rate));
}

TEST(EngineAccessors, SetQualityRefusedWhileBypassedOrProtected) {
    for (uint64_t flag : {ov::Engine::kBypass, ov::Engine::kOffline, ov::Engine::kProtect}) {
        ov::Engine e;
        e.controlWord.fetch_or(flag);
        EXPECT_FALSE(e.setQuality(28, ov::Linked, 0));
    }
    ov::Engine e;
    // The same call succeeds on a fresh engine, which shows that the refusals above came from the
    // flag and not from the row or the rate.
    EXPECT_TRUE(e.setQuality(28, ov::Linked, 0));
    EXPECT_EQ(ov::qcode::dawIndex(e.quality.code.load()), 28);
}

TEST(EngineAccessors, QualityRevisionReadsStoredCodeWhileProtected) {
    ov::Engine e;
    e.sampleRate.store(44100);
    e.controlWord.fetch_or(ov::Engine::kProtect);
    // While protected, the 44100 rate must not touch the stored selection. Once the flag is
    // cleared, the same call applies the rate and the revision goes from 1 to 2.
    EXPECT_EQ(e.qualityRevision(), 1); // stored code untouched
    EXPECT_EQ(e.quality.code.load(), ov::QualityState::kInitialCode);
    e.controlWord.fetch_and(~ov::Engine::kProtect);
    EXPECT_EQ(e.qualityRevision(), 2); // read at 44100 moves the selection
}

TEST(EngineAccessors, QualitySyncedFollowsConfirmation) {
    ov::Engine e;
    EXPECT_FALSE(e.qualitySynced());
    e.quality.iosCapable.store(true);
    e.connected.store(true);
    EXPECT_FALSE(e.qualitySynced()); // confirmed lags
    // Being in sync needs a connected, capable app whose confirmed code equals the current one.
    // Bypass breaks it again even though the confirmation still matches.
    e.quality.confirmed.store(e.quality.read(48000));
    EXPECT_TRUE(e.qualitySynced()); // dawIndex 0
    e.controlWord.fetch_or(ov::Engine::kBypass);
    EXPECT_FALSE(e.qualitySynced());
}

TEST(EngineRing, SlotsArePresetOnce) {
    ov::Engine e;
    ASSERT_TRUE(e.ring);
    for (uint32_t i = 0; i < ov::Engine::kRingSlots; ++i) {
        const ov::Packet& p = e.ring[i];
        ASSERT_EQ(std::memcmp(p.header.magic, "OVM1", 4), 0);
        ASSERT_EQ(std::memcmp(p.header.tag, "OV8\0", 4), 0);
        // The OR of the fields is zero only if each of them is zero, so one comparison covers them
        // all.
        ASSERT_EQ(p.header.frames | p.header.rate | p.header.flags, 0u);
        ASSERT_EQ(p.header.sequence | p.header.hostTime, 0u);
        ASSERT_EQ(p.audio[0], 0.0f);
        ASSERT_EQ(p.audio[511], 0.0f);
    }
}

class TraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() / ("tidewell-trace-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// Sets (or, with nullptr, removes) an environment variable for one scope.
class Environment {
public:
    Environment(const char* variable, const char* value) : name(variable) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not stay valid after the variable changes.
        if (const char* old = std::getenv(variable)) previous = old;
        if (value) ::setenv(variable, value, 1);
        else ::unsetenv(variable);
    }
    ~Environment() {
        if (previous) ::setenv(name.c_str(), previous->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::string name;
    // Empty optional means the variable was not set, which differs from set to an empty string;
    // the destructor unsets it in the first case and restores it in the second.
    std::optional<std::string> previous;
};

// The default as shipped: with TIDEWELL_TRACE_FILE unset (or empty) an engine whose link thread
// makes and fails its attempts, and which traces every label, leaves no file behind, neither in
// the working directory nor under HOME or TMPDIR, all of them pointed at an empty folder.
TEST_F(TraceFile, EmptyPathNeverCreatesAFile) {
    // The cast gives both list elements the type const char*; a bare nullptr next to a string
    // literal would not deduce one element type.
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(setting ? "set but empty" : "unset");
        const auto workingDirectory = std::filesystem::current_path();
        {
            Environment trace("TIDEWELL_TRACE_FILE", setting), home("HOME", dir.c_str()), tmp("TMPDIR", dir.c_str());
            const std::string nowhere = "UNIX:" + (dir / "no-daemon").string(); // no daemon listens there
            Environment daemon(ov::usbmux::kSocketVariable, nowhere.c_str());
            std::filesystem::current_path(dir);
            auto e = std::make_unique<ov::Engine>();
            EXPECT_TRUE(e->tracePath.empty());
            e->startUSB();
            // Waits at most 500 * 10 ms = 5 s for the first failed attempt to show in the status.
            for (int i = 0; i < 500 && e->usbStatus.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(e->usbStatus.load(), -1) << "the link thread made no attempt";
            for (const char* label : {"request", "error", "hello_ok", "first_pcm", "close", "clock_ping", "route_ios", "click"})
                e->trace(label, 0);
            // Destroying the engine joins the link thread, so nothing can be traced after the
            // working directory and the variables are restored.
            e.reset();
            std::filesystem::current_path(workingDirectory);
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        // Removes whatever a failing first case left, so the second case is judged on its own.
        for (const auto& left : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(left.path());
    }
}

TEST_F(TraceFile, AppendsLinesOwnerOnly) {
    ov::Engine e;
    e.tracePath = (dir / "trace").string();
    e.trace("request", 0);
    e.trace("error", -3);
    std::ifstream f(e.tracePath);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "request 0\nerror -3\n");
    struct stat st {};
    ASSERT_EQ(::stat(e.tracePath.c_str(), &st), 0);
    // The mask 0777 strips the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceFile, RefusesToFollowASymlink) {
    const auto target = dir / "target";
    std::ofstream(target) << "";
    std::filesystem::create_symlink(target, dir / "link");
    ov::Engine e;
    e.tracePath = (dir / "link").string();
    e.trace("request", 0);
    // The target was created empty, so any byte in it would mean that trace had written through
    // the link.
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(EngineLifecycle, StartsTheLinkOnceAndJoinsIt) {
    auto e = std::make_unique<ov::Engine>();
    EXPECT_FALSE(e->linkThread.joinable());
    e->startUSB();
    const auto id = e->linkThread.get_id();
    e->startUSB();
    // A second start must keep the running thread. Assigning over a joinable std::thread would
    // terminate the process.
    EXPECT_EQ(e->linkThread.get_id(), id);
    e.reset(); // joins within the idle sleep
}

} // namespace
