// A worker failure racing render: the worker reports the failure and then advances `processed`
// over output slots it never wrote. Whenever that lands while render runs, render must play
// the dry input, a gap or silence, never those slots (audio from a ring's length ago). The
// failing worker is a second thread that does exactly the worker's two stores, at a time that
// sweeps across the render call; the old audio in the skipped slots is a marker value.
#include "audition/AIFAudition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using ov::AIFAudition;

namespace {

constexpr float kStale = 9.0f;
constexpr unsigned kRate = 48000;
constexpr int kRow = 76;

float* outputArray(AIFAudition& a) { return reinterpret_cast<float*>(a.ring.get() + AIFAudition::kOutputOffset); }

} // namespace

TEST(AuditionFailureWindow, FailureDuringRenderNeverPlaysUnwrittenSlots) {
    AIFAudition a(AIFAudition::Worker::Manual);
    std::vector<float> in(512, 0.25f), out(512);
    const float* ringIn = reinterpret_cast<const float*>(a.ring.get());

    std::atomic<int> go{0}, done{0};
    std::atomic<uint64_t> failWith{0}, skipTo{0};
    std::atomic<bool> quit{false};
    std::atomic<unsigned> spin{0};
    std::thread worker([&] {
        for (int seen = 0;;) {
            int g;
            // Spin first, so that the stores land while render runs; yield when kept waiting.
            for (unsigned idle = 0; (g = go.load()) == seen; ++idle) {
                if (quit.load()) return;
                if (idle > 20000) std::this_thread::yield();
            }
            seen = g;
            for (unsigned k = spin.load(); k > 0; --k) std::atomic_signal_fence(std::memory_order_seq_cst);
            // The worker's order on a failure: the report, then `processed` over the skipped run.
            a.status.store(failWith.load(), std::memory_order_release);
            a.processed.store(skipTo.load(), std::memory_order_release);
            done.store(seen);
        }
    });

    // The worker's part in the set-up, on this thread: every queued frame processed and reported.
    auto catchUp = [&] {
        for (uint64_t c = a.processed.load(); c < a.written.load(); ++c) {
            const size_t s = 2 * size_t(c % AIFAudition::kSlots);
            std::memcpy(outputArray(a) + s, ringIn + s, 2 * sizeof(float));
        }
        a.processed.store(a.written.load());
        a.status.store((a.job.load() >> 32) << 32 | 100u);
    };

    const int trials = 12000;
    for (int t = 1; t <= trials; ++t) {
        // A ready job in its steady state, the worker exactly at the frames to be played next.
        a.render(in.data(), out.data(), 256, kRow, kRate, true);
        catchUp();
        for (uint32_t f = 0; f < a.outputDelay; f += 256) {
            a.render(in.data(), out.data(), 256, kRow, kRate, false);
            catchUp();
        }
        for (uint32_t f = 0; f < a.outputDelay; f += 256) a.render(in.data(), out.data(), 256, kRow, kRate, false);
        ASSERT_EQ(a.played, a.processed.load());
        ASSERT_EQ(a.prepared(), kRow);
        // The slots the failing worker will skip hold old audio.
        for (uint64_t c = a.processed.load(); c < a.processed.load() + 512; ++c) {
            const size_t s = 2 * size_t(c % AIFAudition::kSlots);
            outputArray(a)[s] = outputArray(a)[s + 1] = kStale;
        }
        failWith.store((a.job.load() >> 32) << 32 | AIFAudition::kFailed);
        skipTo.store(a.processed.load() + 256); // exactly the frames the next render has due
        spin.store(unsigned(t * 7919) % 300);
        go.store(t);
        a.render(in.data(), out.data(), 256, kRow, kRate, false);
        while (done.load() != t) std::this_thread::yield();
        // Dry (the failure seen), or silence or a fade-out (seen too late to matter): never stale.
        for (float x : out) ASSERT_NE(x, kStale) << "trial " << t << ": a slot the worker never wrote was played";
    }
    quit.store(true);
    worker.join();
}
