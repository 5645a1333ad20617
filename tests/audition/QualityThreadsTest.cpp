// The quality state under concurrent callers.
#include "audition/QualityState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace qc = ov::qcode;

// Run on its own (each test is its own process): the first callers race into the probe.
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
}

// Two choosers and a reader: every accepted choice is one revision step, none is lost, and the
// reader never sees a torn or foreign code.
TEST(QualityThreads, RacingChoicesAdvanceTheRevisionOncePerSuccess) {
    ov::QualityState q;
    q.read(48000);
    constexpr int kEach = 2000;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    auto chooser = [&](int index, int target) {
        for (int i = 0; i < kEach; ++i)
            if (q.choose(index, target, 48000, 0)) accepted.fetch_add(1);
    };
    std::thread reader([&] {
        while (!done.load()) {
            const uint64_t c = q.read(48000);
            const int d = qc::dawIndex(c);
            EXPECT_TRUE(d == 0 || d == 28 || d == 27) << std::hex << c;
            EXPECT_EQ(qc::hostRate(c), 48000u);
        }
    });
    std::thread a(chooser, 28, ov::Linked), b(chooser, 27, ov::DawOnly);
    a.join();
    b.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(accepted.load(), 2 * kEach); // revision 0: a lost race is retried, never refused
    EXPECT_EQ(qc::revision(q.code.load()), 1 + 2 * kEach); // from revision 1, no wrap
}

} // namespace
