// The audio thread allocates nothing while a codec is auditioned: every operator new and
// delete on the thread that runs process() is counted, through codec switches, preparation,
// restarts, failures and the fall-back to dry. The worker thread allocates freely (loops).
#include "audition/AuditionSupport.h"
#include "engine/Engine.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using auditiontest::familyAvailable;
using ovtest::allocationsArmed;
using ovtest::allocationsCounted;

TEST(AuditionRealtimeSafety, ProcessNeverAllocatesWithACodecAuditioned) {
    auto engine = std::make_unique<ov::Engine>();
    engine->alignEnabled.store(true);
    engine->delayMs.store(120);
    const int rows[] = {66, 76, 83, 33, 107, 108, 23, 75};
    std::mt19937 rng(7);
    std::vector<float> left(2048), right(2048);
    long blocks = 0;
    bool heard = false;
    for (int scene = 0; scene < 16; ++scene) {
        const int row = rows[scene % 8];
        if (!familyAvailable(row)) continue;
        // Choices come from the view or the link thread, never from the audio thread.
        ASSERT_TRUE(engine->quality.choose(row, scene % 2 ? ov::DawOnly : ov::Linked, 48000, 0));
        if (scene == 9) engine->resyncRequested.store(true); // a restart of the same audition
        for (int i = 0; i < 60; ++i) {
            const int n = int(rng() % 1025);
            for (int k = 0; k < n; ++k) {
                left[size_t(k)] = float(rng() % 2000) / 2500.0f - 0.4f;
                right[size_t(k)] = float(rng() % 2000) / 2500.0f - 0.4f;
            }
            // Far beyond full scale through Linear PCM 32 kHz: the rate converter overflows, and
            // its decoded output fails the loop.
            if (scene == 11 && i == 30)
                for (int k = 0; k < n; ++k) left[size_t(k)] = right[size_t(k)] = 3e38f;
            float* ch[2] = {left.data(), right.data()};
            allocationsArmed = true;
            engine->process(ch, ch, n, ov::blankHeader(ov::kPcmMagic, ov::kStreamTag));
            allocationsArmed = false;
            for (int k = 0; k < n && !heard; ++k) heard = engine->auditionIndex != 0 && left[size_t(k)] != 0.0f;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(n * 5)); // about real time
        }
    }
    EXPECT_EQ(allocationsCounted.load(), 0) << "over " << blocks << " blocks";
    EXPECT_TRUE(heard) << "a codec was really auditioned";
}
