// The audition worker thread beside a render loop, with real codec loops (also run under
// ThreadSanitizer).
#include "audition/AIFAudition.h"
#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"
#include "audition/Loop.h"
#include "audition/QualityState.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using ov::AIFAudition;

namespace {

bool familyAvailable(int index) {
    const uint32_t format = audition::profiles[size_t(index)].format;
    if (format == audition::kFormatLinearPCM || format == audition::fourCC(".mp3")) return true;
    for (uint32_t property : {audition::kFormatPropertyEncoders, audition::kFormatPropertyDecoders}) {
        unsigned char list[768] = {};
        uint32_t size = sizeof list;
        if (audition::getFormatProperty(property, 4, &format, &size, list) == 0 && size == 0) return false;
    }
    return true;
}

void tone(std::vector<float>& b, unsigned frames, uint64_t& t) {
    b.resize(2 * size_t(frames));
    for (unsigned i = 0; i < frames; ++i, ++t) {
        b[2 * i] = float(0.3 * std::sin(0.0577 * double(t)));
        b[2 * i + 1] = float(0.2 * std::sin(0.0411 * double(t)));
    }
}

bool silent(const std::vector<float>& b) {
    for (float x : b)
        if (x != 0.0f) return false;
    return true;
}

// Waits (bounded) until the worker thread has consumed everything queued.
bool waitForWorker(const AIFAudition& a) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (a.processed.load() != a.written.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

// The real worker thread: a chosen codec becomes ready and audible; non-finite input then
// fails it, and the selection falls back to Same as DAW with `failed` set.
TEST(AuditionWorkerThread, CodecBecomesReadyThenFailsBackToDry) {
    ov::QualityState q;
    ASSERT_TRUE(q.choose(66, ov::DawOnly, 48000, 0));
    AIFAudition& a = q.audition;
    std::vector<float> in, out(512);
    uint64_t t = 0;
    bool heard = false;
    for (int b = 0; b < 200 && !heard; ++b) {
        tone(in, 256, t);
        a.render(in.data(), out.data(), 256, 66, 48000, false);
        ASSERT_TRUE(waitForWorker(a));
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        heard = a.prepared() == 66 && !silent(out);
    }
    ASSERT_TRUE(heard);
    EXPECT_GT(a.latency(), a.outputDelay);
    EXPECT_EQ(ov::qcode::dawIndex(q.read(48000)), 66);

    tone(in, 256, t);
    in[100] = std::numeric_limits<float>::infinity();
    a.render(in.data(), out.data(), 256, 66, 48000, false);
    ASSERT_TRUE(waitForWorker(a));
    EXPECT_EQ(a.prepared(), -66);
    const uint64_t code = q.read(48000);
    EXPECT_EQ(ov::qcode::dawIndex(code), 0);
    EXPECT_TRUE(ov::qcode::failed(code));
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, 66, 48000, false);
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
        const int p = a.prepared();
        ASSERT_TRUE(p == 0 || std::abs(p) == AIFAudition::jobIndex(a.job.load())) << p;
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        if (b % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (int b = 0; b < 400 && a.prepared() != 76; ++b) {
        tone(in, 256, t);
        a.render(in.data(), out.data(), 256, 76, 48000, false);
        ASSERT_TRUE(waitForWorker(a));
    }
    EXPECT_EQ(a.prepared(), familyAvailable(76) ? 76 : -76);
}

// Destroying the worker while it prepares a codec joins it cleanly.
TEST(AuditionWorkerThread, StopsWhilePreparing) {
    for (int i = 0; i < 3; ++i) {
        auto a = std::make_unique<AIFAudition>();
        std::vector<float> in, out(512);
        uint64_t t = 0;
        tone(in, 256, t);
        a->render(in.data(), out.data(), 256, 75, 96000, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
        a.reset();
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
