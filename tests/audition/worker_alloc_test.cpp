// The audio thread allocates nothing while a codec is auditioned: every operator new and
// delete on the thread that runs process() is counted, through codec switches, preparation,
// restarts, failures and the fall-back to dry. The worker thread allocates freely (loops).
#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <thread>

namespace {
// Each thread has its own copy, so allocations by the worker or other threads stay out of the
// count even while process() is running here.
thread_local bool armed = false;
std::atomic<long> allocations{0};

// A request for 0 bytes becomes 1 byte, because malloc(0) may return null while operator new must
// return a usable pointer or throw.
void* counted(std::size_t size) {
    if (armed) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t a) {
    if (armed) allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t al = std::size_t(a);
    // The size is rounded up to a multiple of the alignment for aligned_alloc: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(al, (size + al - 1) / al * al)) return p;
    throw std::bad_alloc();
}
void released(void* p) noexcept {
    // Frees count as well, since they can block the audio thread just as allocations can. Deleting
    // null releases nothing and is not counted.
    if (armed && p) allocations.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
} // namespace

// These replace the global operators for the whole test program. Both the plain and the aligned
// forms of new get their memory from the C allocator, so every delete form can end in the same
// free().
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::align_val_t) noexcept { released(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { released(p); }

namespace {

// Linear PCM and MP3 are taken as present without a query. Another format is unavailable only if a
// query succeeds with an empty list of encoders or decoders; a query that fails counts as
// available.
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

} // namespace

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
            // The range 0 to 1024 includes empty blocks, which must not allocate either.
            const int n = int(rng() % 1025);
            for (int k = 0; k < n; ++k) {
                left[size_t(k)] = float(rng() % 2000) / 2500.0f - 0.4f;
                right[size_t(k)] = float(rng() % 2000) / 2500.0f - 0.4f;
            }
            if (scene == 13 && i == 30 && n > 0) left[0] = std::numeric_limits<float>::quiet_NaN(); // fails the loop
            float* ch[2] = {left.data(), right.data()};
            // The count covers process() alone: gtest, the sleep and the choice of a row may
            // allocate.
            armed = true;
            engine->process(ch, ch, n, ov::blankHeader(ov::kPcmMagic, ov::kStreamTag));
            armed = false;
            // Nonzero output while a row is in effect shows that a codec really ran; without this
            // check a run that stayed dry or silent would pass with a count of zero.
            for (int k = 0; k < n && !heard; ++k) heard = engine->auditionIndex != 0 && left[size_t(k)] != 0.0f;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(n * 5)); // about real time
        }
    }
    EXPECT_EQ(allocations.load(), 0) << "over " << blocks << " blocks";
    EXPECT_TRUE(heard) << "a codec was really auditioned";
}
