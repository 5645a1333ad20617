// The quality state under concurrent callers.
#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"
#include "audition/QualityState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace qc = ov::qcode;

// Encoder-list queries per format, keyed by the format's first catalogue row. The probe asks
// once per codec family, so one probe asks each probed family exactly once.
std::atomic<int> encoderQueries[audition::kProfileCount];

int firstRowOf(uint32_t format) {
    for (int i = 0; i < audition::kProfileCount; ++i)
        if (audition::profiles[size_t(i)].format == format) return i;
    return -1;
}

} // namespace

// The test links with --wrap for audition::getFormatProperty (tests/audition/catalogue.cmake):
// every call from the library comes here first.
extern "C" audition::OSStatus __real__ZN8audition17getFormatPropertyEjjPKvPjPv(uint32_t, uint32_t, const void*,
                                                                               uint32_t*, void*);
extern "C" audition::OSStatus __wrap__ZN8audition17getFormatPropertyEjjPKvPjPv(uint32_t property, uint32_t specifierSize,
                                                                               const void* specifier, uint32_t* size,
                                                                               void* data) {
    if (property == audition::kFormatPropertyEncoders && specifier != nullptr && specifierSize == 4) {
        uint32_t format = 0;
        std::memcpy(&format, specifier, 4);
        if (const int row = firstRowOf(format); row >= 0) encoderQueries[row].fetch_add(1);
    }
    return __real__ZN8audition17getFormatPropertyEjjPKvPjPv(property, specifierSize, specifier, size, data);
}

namespace {

// Run on its own (each test is its own process; here it is also the first): the first callers
// race into the probe, and wait for the one probe to finish.
TEST(QualityThreads, ConcurrentFirstCallersShareOneProbe) {
    std::atomic<bool> go{false};
    std::vector<uint32_t> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            seen[t] = ov::QualityState::unavailable();
        });
    go.store(true);
    for (auto& t : threads) t.join();
    for (uint32_t m : seen) EXPECT_EQ(m, seen[0]);
    for (int row = 0; row < audition::kProfileCount; ++row) {
        const uint32_t format = audition::profiles[size_t(row)].format;
        const bool probed = row == firstRowOf(format) && format != audition::kFormatLinearPCM &&
                            format != audition::fourCC(".mp3");
        EXPECT_EQ(encoderQueries[row].load(), probed ? 1 : 0) << "encoder queries for " << audition::profiles[size_t(row)].codec;
    }
}

// Two choosers and a reader: every accepted choice is one revision step, none is lost, and the
// reader never sees a torn or foreign code. With revision 0 a lost race is retried, never
// refused; with the revision the chooser just read, a race lost to the other chooser makes
// that revision stale, so it is refused: each revision is taken at most once.
TEST(QualityThreads, RacingChoicesAdvanceTheRevisionOncePerSuccess) {
    // One round with revision 0, then rounds with the current revision: a chooser loses a race
    // only inside the few instructions between its read and its swap, so several rounds make
    // one likely even on two cores.
    for (int round = 0; round < 4; ++round) {
        const bool stamped = round > 0;
        SCOPED_TRACE(stamped ? "current revision" : "revision 0");
        ov::QualityState q;
        q.read(48000);
        constexpr int kEach = 30000; // 2 x kEach stays below the 16-bit revision's wrap
        std::atomic<int> accepted{0};
        std::atomic<bool> done{false};
        std::vector<uint16_t> taken[2];
        auto chooser = [&](int index, int target, std::vector<uint16_t>& mine) {
            for (int i = 0; i < kEach; ++i) {
                const uint16_t revision = stamped ? qc::revision(q.read(48000)) : 0;
                if (q.choose(index, target, 48000, revision)) {
                    accepted.fetch_add(1);
                    mine.push_back(revision);
                }
            }
        };
        std::thread reader([&] {
            while (!done.load()) {
                const uint64_t c = q.read(48000);
                const int d = qc::dawIndex(c);
                EXPECT_TRUE(d == 0 || d == 28 || d == 27) << std::hex << c;
                EXPECT_EQ(qc::hostRate(c), 48000u);
                std::this_thread::yield(); // leaves the choosers the cores to race on
            }
        });
        std::thread a(chooser, 28, ov::Linked, std::ref(taken[0])), b(chooser, 27, ov::DawOnly, std::ref(taken[1]));
        a.join();
        b.join();
        done.store(true);
        reader.join();
        EXPECT_EQ(qc::revision(q.code.load()), 1 + accepted.load()); // from revision 1, no wrap
        if (!stamped) {
            EXPECT_EQ(accepted.load(), 2 * kEach);
            continue;
        }
        std::vector<uint16_t> all = taken[0];
        all.insert(all.end(), taken[1].begin(), taken[1].end());
        std::sort(all.begin(), all.end());
        const auto twice = std::adjacent_find(all.begin(), all.end());
        EXPECT_EQ(twice, all.end()) << "revision " << *twice << " was taken by two choices";
    }
}

} // namespace
