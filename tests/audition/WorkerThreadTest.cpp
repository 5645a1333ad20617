// The audition worker thread beside a render loop, with real codec loops (also run under
// ThreadSanitizer).
#include "audition/AIFAudition.h"
#include "audition/AuditionSupport.h"
#include "audition/Loop.h"
#include "audition/QualityState.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using ov::AIFAudition;
using auditiontest::familyAvailable;
using auditiontest::silent;
using auditiontest::tone;
using auditiontest::waitForWorker;

// The real worker thread: a chosen row run by the worker (Linear PCM 32 kHz · 16-bit at 48000 Hz,
// through the rate converters) becomes ready and audible; a block far beyond full scale then
// overflows the converters, whose output fails the decoded-sample check, and the selection
// falls back to Same as DAW with `failed` set.
TEST(AuditionWorkerThread, CodecBecomesReadyThenFailsBackToDry) {
    constexpr int kRow = 33;
    ov::QualityState q;
    ASSERT_TRUE(q.choose(kRow, ov::DawOnly, 48000, 0));
    AIFAudition& a = q.audition;
    std::vector<float> in, out(512);
    uint64_t t = 0;
    bool heard = false;
    for (int b = 0; b < 200 && !heard; ++b) {
        tone(in, 256, t);
        a.render(in.data(), out.data(), 256, kRow, 48000, false);
        ASSERT_TRUE(waitForWorker(a));
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        heard = a.prepared() == kRow && !silent(out);
    }
    ASSERT_TRUE(heard);
    EXPECT_GT(a.latency(), a.outputDelay);
    EXPECT_EQ(ov::qcode::dawIndex(q.read(48000)), kRow);

    std::fill(in.begin(), in.end(), 3e38f);
    // It comes out of the rate converters a little later, within the next runs.
    for (int b = 0; b < 8 && a.prepared() > 0; ++b) {
        a.render(in.data(), out.data(), 256, kRow, 48000, false);
        ASSERT_TRUE(waitForWorker(a));
        tone(in, 256, t);
    }
    EXPECT_EQ(a.prepared(), -kRow);
    const uint64_t code = q.read(48000);
    EXPECT_EQ(ov::qcode::dawIndex(code), 0);
    EXPECT_TRUE(ov::qcode::failed(code));
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, kRow, 48000, false);
    EXPECT_EQ(out, in) << "dry while the failure is folded back";
}

// Rows, rates and restarts changing under a running worker: every report the audio thread
// acts on belongs to its current job, and the last job ends up ready.
TEST(AuditionWorkerThread, JobsChangingUnderTheWorker) {
    AIFAudition a;
    const int rows[] = {66, 33, 76, 83, 23, 75, 107, 43};
    std::vector<float> in, out(512);
    uint64_t t = 0;
    for (int b = 0; b < 240; ++b) {
        const int index = rows[(b / 7) % 8];
        const unsigned rate = (b / 56) % 2 ? 44100 : 48000;
        tone(in, 256, t);
        a.render(in.data(), out.data(), 256, familyAvailable(index) ? index : 66, rate, b % 23 == 0);
        // Only this thread writes `job`; the worker's reports only move on to newer generations,
        // none newer than `job`'s. So a report that prepared() acted on is still there when read
        // after it, and it must carry the current job's generation, not an earlier job's.
        const uint64_t j = a.job.load();
        const int p = a.prepared();
        const uint64_t report = a.status.load();
        if (p != 0 && !AIFAudition::quantizedInPlace(j) && j != a.abandoned.load()) {
            ASSERT_EQ(AIFAudition::jobGeneration(report), AIFAudition::jobGeneration(j))
                << "prepared() gave " << p << " from a report on another job, block " << b;
        }
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        if (b % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // A worker slowed down enough (sanitizers, a loaded machine) may have let the ring fill and
    // the job be abandoned, which lasts for that job. Once the worker has caught up, a restart
    // gives the last job a fresh start.
    ASSERT_TRUE(waitForWorker(a));
    for (int b = 0; b < 400 && a.prepared() != 76; ++b) {
        tone(in, 256, t);
        a.render(in.data(), out.data(), 256, 76, 48000, b == 0);
        ASSERT_TRUE(waitForWorker(a));
    }
    EXPECT_EQ(a.prepared(), familyAvailable(76) ? 76 : -76);
}

// Destroying the worker while it prepares a codec joins it promptly: the worker finishes at most
// the pass it is in (a prepare or one polling sleep, a few milliseconds, tens under sanitizers).
TEST(AuditionWorkerThread, StopsWhilePreparing) {
    for (int i = 0; i < 3; ++i) {
        auto a = std::make_unique<AIFAudition>();
        std::vector<float> in, out(512);
        uint64_t t = 0;
        tone(in, 256, t);
        a->render(in.data(), out.data(), 256, 75, 96000, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
        const auto t0 = std::chrono::steady_clock::now();
        a.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "after " << i << " ms";
    }
}

// The worker runs above ordinary threads where this process may raise a thread's priority
// (lowest round-robin real-time priority), and with the default policy where it may not.
TEST(AuditionWorkerThread, PriorityRaisedWherePermitted) {
    bool permitted = false;
    std::thread probe([&] {
        sched_param p{};
        p.sched_priority = sched_get_priority_min(SCHED_RR);
        permitted = pthread_setschedparam(pthread_self(), SCHED_RR, &p) == 0;
    });
    probe.join();
    AIFAudition a;
    std::vector<float> in, out(512);
    uint64_t t = 0;
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, 66, 48000, false);
    ASSERT_TRUE(waitForWorker(a)) << "the worker has run, so it has set its priority";
    int policy = -1;
    sched_param param{};
    ASSERT_EQ(pthread_getschedparam(a.worker.native_handle(), &policy, &param), 0);
    if (permitted) {
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(param.sched_priority, sched_get_priority_min(SCHED_RR));
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
}
