// The audition worker with real codec loops, driven step by step by the test.
#include "audition/AIFAudition.h"
#include "audition/AuditionSupport.h"
#include "audition/Loop.h"
#include "audition/QualityState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using ov::AIFAudition;
using auditiontest::familyAvailable;
using auditiontest::silent;
using auditiontest::tone;

// The worker's output is exactly what a loop of the same row makes of the same input, taken
// back after outputDelay; the reported latency is that loop's calibrated one.
TEST(AuditionWorkerLive, OutputIsTheLoopsOutputDelayed) {
    for (int index : {66, 33, 76}) {
        if (!familyAvailable(index)) continue;
        AIFAudition a(AIFAudition::Worker::Manual);
        auto reference = audition::Loop::prepare(index, 48000);
        ASSERT_TRUE(reference);
        std::vector<float> history, in, out(512), expected(512);
        uint64_t t = 0;
        for (int b = 0; b < 10; ++b) {
            tone(in, 256, t);
            history.insert(history.end(), in.begin(), in.end());
            a.render(in.data(), out.data(), 256, index, 48000, false);
            EXPECT_TRUE(silent(out));
        }
        EXPECT_EQ(a.prepared(), 0);
        EXPECT_TRUE(a.workOnce());
        EXPECT_EQ(a.prepared(), index) << "ready after the first run";
        EXPECT_EQ(a.latency(), a.outputDelay + uint32_t(std::lround(reference->latency)));
        while (a.workOnce()) {
        }
        // The reference loop sees the job's input from its first frame, in the same runs.
        std::vector<float> refOut(history.size());
        ASSERT_TRUE(auditiontest::runBlocks(*reference, history.data(), refOut.data(), history.size() / 2));
        for (int b = 0; b < 30; ++b) {
            const uint64_t p = a.played;
            tone(in, 256, t);
            history.insert(history.end(), in.begin(), in.end());
            a.render(in.data(), out.data(), 256, index, 48000, false);
            while (a.workOnce()) {
            }
            ASSERT_TRUE(reference->process(history.data() + history.size() - 512, 256, expected.data()));
            refOut.insert(refOut.end(), expected.begin(), expected.end());
            ASSERT_EQ(a.played, p + 256);
            for (size_t i = 0; i < 512; ++i) ASSERT_EQ(out[i], refOut[2 * p + i]) << index << " frame " << p + i / 2;
        }
    }
}

// A restart of the same row keeps the worker's loop (and with it the calibrated latency); a
// new row builds a new loop.
TEST(AuditionWorkerLive, RestartKeepsTheLoop) {
    AIFAudition a(AIFAudition::Worker::Manual);
    std::vector<float> in, out(512);
    uint64_t t = 0;
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, 66, 48000, false);
    while (a.workOnce()) {
    }
    ASSERT_EQ(a.prepared(), 66);
    // Mark the loop: a loop built anew would report its own calibration instead.
    const_cast<audition::Loop*>(a.loopInUse())->latency = 4321.0;
    const uint64_t before = a.job.load();
    a.render(in.data(), out.data(), 256, 66, 48000, true);
    EXPECT_EQ(a.job.load(), before + (uint64_t(1) << 32));
    EXPECT_EQ(a.prepared(), 0);
    while (a.workOnce()) {
    }
    EXPECT_EQ(a.prepared(), 66);
    EXPECT_EQ(uint32_t(a.status.load()), 4321u) << "the same loop, restarted";
    EXPECT_FALSE(a.loopInUse()->restartRequested) << "the restart was honoured";

    a.render(in.data(), out.data(), 256, 67, 48000, false);
    while (a.workOnce()) {
    }
    EXPECT_EQ(a.prepared(), 67);
    ASSERT_NE(a.loopInUse(), nullptr);
    EXPECT_EQ(a.loopInUse()->index, 67);
    EXPECT_NE(uint32_t(a.status.load()), 4321u);
}

// A loop that fails while running (a block far beyond full scale through Linear PCM 32 kHz
// overflows the rate converter, whose output then fails the decoded-sample check) makes the job
// fail: the dry signal passes from then on.
TEST(AuditionWorkerLive, FailingLoopPassesDry) {
    AIFAudition a(AIFAudition::Worker::Manual);
    std::vector<float> in, out(512);
    uint64_t t = 0;
    for (int b = 0; b < 4; ++b) {
        tone(in, 256, t);
        a.render(in.data(), out.data(), 256, 33, 48000, false);
        while (a.workOnce()) {
        }
    }
    ASSERT_EQ(a.prepared(), 33);
    std::fill(in.begin(), in.end(), 3e38f);
    // It comes out of the rate converters a little later, within the next runs.
    for (int b = 0; b < 4 && a.prepared() > 0; ++b) {
        a.render(in.data(), out.data(), 256, 33, 48000, false);
        while (a.workOnce()) {
        }
        tone(in, 256, t);
    }
    EXPECT_EQ(a.prepared(), -33);
    EXPECT_EQ(a.loopInUse(), nullptr) << "the broken loop is discarded";
    EXPECT_EQ(a.latency(), 0u);
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, 33, 48000, false);
    EXPECT_EQ(out, in);

    // A restart builds a fresh loop and the job runs again.
    a.render(in.data(), out.data(), 256, 33, 48000, true);
    while (a.workOnce()) {
    }
    EXPECT_EQ(a.prepared(), 33);
}

TEST(AuditionWorkerLive, LoopThatCannotBePreparedFailsTheJob) {
    int missing = 0;
    for (int index : {91, 96, 99, 103, 110})
        if (!familyAvailable(index)) missing = index;
    if (missing == 0) GTEST_SKIP() << "every codec family is available here";
    AIFAudition a(AIFAudition::Worker::Manual);
    std::vector<float> in, out(512);
    uint64_t t = 0;
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, missing, 48000, false);
    EXPECT_TRUE(a.workOnce());
    EXPECT_EQ(a.prepared(), -missing);
    tone(in, 256, t);
    a.render(in.data(), out.data(), 256, missing, 48000, false);
    EXPECT_EQ(out, in);
}

