// The audio thread must never allocate: every operator new and delete is counted while a block
// is being rendered, whatever state the engine is in.

#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

namespace {
thread_local bool armed = false;
std::atomic<long> allocations{0};

void* counted(std::size_t size) {
    if (armed) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void released(void* p) noexcept {
    if (armed && p) allocations.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return counted(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (armed) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::aligned_alloc(std::size_t(a), (n + std::size_t(a) - 1) / std::size_t(a) * std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::align_val_t) noexcept { released(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { released(p); }

namespace {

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
            p->engine.readIndex.store(p->engine.writeIndex.load(std::memory_order_acquire), std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    juce::AudioBuffer<float> buffer(2, 4096);
    juce::MidiBuffer midi;
    std::mt19937 rng(5);
    long blocks = 0;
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
            buffer.setSize(2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k) buffer.setSample(c, k, float(rng() % 2000) / 1000.0f - 1.0f);
            const bool bypassed = rng() % 10 == 0;
            armed = true;
            if (bypassed) p->processBlockBypassed(buffer, midi);
            else p->processBlock(buffer, midi);
            armed = false;
            transport.samples += n;
            if (rng() % 50 == 0) transport.samples += 100000;
            ++blocks;
        }
    }
    done.store(true);
    consumer.join();
    p->setPlayHead(nullptr);
    EXPECT_EQ(allocations.load(), 0) << "over " << blocks << " blocks";
    EXPECT_GT(p->engine.sequence, 0u);
}

TEST(RealtimeSafety, TheCounterSeesAllocations) {
    armed = true;
    auto* v = new std::vector<int>(100);
    delete v;
    armed = false;
    EXPECT_GE(allocations.exchange(0), 2);
}

} // namespace
