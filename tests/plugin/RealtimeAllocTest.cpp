// The audio thread must never allocate: every operator new and delete is counted while a block
// is being rendered, whatever state the engine is in.

#include "plugin/Processor.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using ovtest::allocationsArmed;
using ovtest::allocationsCounted;

class Transport : public juce::AudioPlayHead {
public:
    int64_t samples = 0;
    bool playing = true;
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo i;
        i.setTimeInSamples(samples);
        i.setIsPlaying(playing);
        i.setBpm(120.0);
        i.setTimeSignature(TimeSignature{4, 4});
        // At 120 bpm and 48000 Hz a quarter note lasts 24000 samples; the bar start is then
        // rounded down to a multiple of 4 quarters.
        const double ppq = double(samples) / 24000.0;
        i.setPpqPosition(ppq);
        i.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        i.setFrameRate(FrameRate().withBaseRate(25));
        i.setEditOriginTime(1.0);
        return i;
    }
};

TEST(RealtimeSafety, RenderNeverAllocates) {
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto p = std::make_unique<Params>();
    Transport transport;
    p->setPlayHead(&transport);
    p->prepareToPlay(48000.0, 4096);

    std::atomic<bool> done{false};
    std::thread consumer([&] { // drains the ring like the link thread
        while (!done.load()) {
            // Acquire and release pair with the audio thread's use of the indices; without this
            // draining the ring could stay full.
            p->engine.readIndex.store(p->engine.writeIndex.load(std::memory_order_acquire), std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    juce::AudioBuffer<float> buffer(2, 4096);
    juce::MidiBuffer midi;
    std::mt19937 rng(5);
    long blocks = 0;
    // Odd scenes are connected, align is on from scene 2, scenes 4 and 5 are routed, 6 is
    // protected and 7 prepares again at another rate.
    for (int scene = 0; scene < 8; ++scene) {
        auto& e = p->engine;
        e.connected.store(scene % 2 == 1);
        *p->align = scene >= 2;
        *p->delay = 100;
        e.setFlag(e.routeFlag, scene == 4 || scene == 5);
        e.setFlag(e.protectFlag, scene == 6);
        if (scene == 7) p->prepareToPlay(22050.0, 4096);
        for (int i = 0; i < 400; ++i) {
            const int n = int(rng() % 2049);
            // The last argument reuses the 4096-frame allocation for each length from 0 to 2048.
            buffer.setSize(2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k) buffer.setSample(c, k, float(rng() % 2000) / 1000.0f - 1.0f);
            const bool bypassed = rng() % 10 == 0;
            // Armed around the render call alone, so that preparing and filling buffers is not
            // counted.
            allocationsArmed = true;
            if (bypassed) p->processBlockBypassed(buffer, midi);
            else p->processBlock(buffer, midi);
            allocationsArmed = false;
            transport.samples += n;
            // Now and then the transport jumps, to take the path for a broken timeline as well.
            if (rng() % 50 == 0) transport.samples += 100000;
            ++blocks;
        }
    }
    done.store(true);
    consumer.join();
    p->setPlayHead(nullptr);
    EXPECT_EQ(allocationsCounted.load(), 0) << "over " << blocks << " blocks";
    // Shows that blocks were really sent, so a count of zero means something.
    EXPECT_GT(p->engine.sequence, 0u);
}

TEST(RealtimeSafety, TheCounterSeesAllocations) {
    allocationsArmed = true;
    auto* v = new std::vector<int>(100);
    delete v;
    allocationsArmed = false;
    // The vector object and its 100 ints make two allocations. The exchange also clears the
    // counter, so these are not charged to a later test.
    EXPECT_GE(allocationsCounted.exchange(0), 2);
}

} // namespace
