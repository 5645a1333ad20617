#pragma once
// Host clock: a monotonic tick count and the timebase that turns ticks into nanoseconds.
// Stands in for mach_absolute_time and its timebase; readable from any thread, including
// the audio thread (one vDSO call, no lock, no allocation).

#include <cstdint>

namespace ov::platform {

struct Timebase {
    uint32_t numerator = 1;
    uint32_t denominator = 1;
};

// Monotonic ticks since an arbitrary origin.
uint64_t hostTicks() noexcept;

// The timebase of hostTicks(); constant for the life of the process.
Timebase hostTimebase() noexcept;

// ticks × numerator ÷ denominator with a 128-bit intermediate, so the product cannot overflow.
// A zero denominator yields 0 rather than a trap.
constexpr uint64_t ticksToNanos(uint64_t ticks, Timebase tb) noexcept {
    if (tb.denominator == 0) return 0;
    if (tb.numerator == tb.denominator) return ticks; // the usual 1/1: no 128-bit division
    __extension__ using u128 = unsigned __int128;
    return static_cast<uint64_t>(static_cast<u128>(ticks) * tb.numerator / tb.denominator);
}

// Host time in nanoseconds: hostTicks() converted through hostTimebase().
uint64_t hostNanos() noexcept;

} // namespace ov::platform
