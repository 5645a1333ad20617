/*
 * Reads the monotonic clock as one nanosecond count, which the 1/1 timebase then passes through
 * unchanged.
 */
#include "platform/HostClock.h"

#include <time.h>

namespace ov::platform {

uint64_t hostTicks() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds widen to 64 bits before scaling: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// CLOCK_MONOTONIC already counts nanoseconds.
Timebase hostTimebase() noexcept { return Timebase{1, 1}; }

uint64_t hostNanos() noexcept { return ticksToNanos(hostTicks(), hostTimebase()); }

} // namespace ov::platform
