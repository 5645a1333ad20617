#pragma once
// The quality selection for both outputs in one atomic word, and the availability of each
// codec family on this machine. Every reader goes through read(), which also folds a failed
// DAW audition back into the selection; every writer goes through choose() or the iOS failure
// transition. All changes are single compare-and-swap steps: no locks, safe on the audio thread.

#include "audition/AIFAudition.h"

#include <atomic>
#include <cstdint>

namespace ov {

enum QualityTarget : int { Linked = 0, DawOnly = 1, IosOnly = 2 };

// Fields of the quality code.
namespace qcode {
constexpr int dawIndex(uint64_t c) noexcept { return int(c & 0xFF); }
constexpr int iosIndex(uint64_t c) noexcept { return int((c >> 8) & 0xFF); }
constexpr bool linked(uint64_t c) noexcept { return (c >> 16) & 1; }
constexpr bool failed(uint64_t c) noexcept { return (c >> 17) & 1; }
constexpr uint16_t revision(uint64_t c) noexcept { return uint16_t(c >> 24); }
constexpr uint32_t hostRate(uint64_t c) noexcept { return uint32_t(c >> 40); }
// The revision after r: r + 1, and 1 after 0xFFFF (never 0).
constexpr uint16_t nextRevision(uint16_t r) noexcept { return r == 0xFFFF ? 1 : uint16_t(r + 1); }
constexpr uint64_t make(int daw, int ios, bool isLinked, bool isFailed, uint16_t rev, uint32_t rate) noexcept {
    return (uint64_t(daw) & 0xFF) | ((uint64_t(ios) & 0xFF) << 8) | (uint64_t(isLinked) << 16) |
           (uint64_t(isFailed) << 17) | (uint64_t(rev) << 24) | ((uint64_t(rate) & 0xFFFFFF) << 40);
}
} // namespace qcode

class QualityState {
public:
    static constexpr uint64_t kInitialCode = 0x00BB800001010000ull;

    QualityState() = default;
    ~QualityState();
    QualityState(const QualityState&) = delete;
    QualityState& operator=(const QualityState&) = delete;

    // The current code, first brought in line with `rate` and with the worker's report.
    // At most one compare-and-swap attempt; never blocks.
    uint64_t read(int rate) const noexcept;

    static bool available(int index) noexcept;
    static uint32_t unavailable() noexcept;

    bool choose(int index, int target, int rate, unsigned revision) noexcept;

    // The iOS failure transition of `from`: iOS side back to Same as DAW (both sides when
    // linked, `linked` kept), `failed` set, revision advanced, `hostRate` = `rate`.
    static uint64_t iosFailure(uint64_t from, uint32_t rate) noexcept;
    // The app could not apply `from` (the code its report was checked against): one
    // compare-and-swap attempt from `from` to its failure transition. Returns the code now
    // stored: the new one, or whatever another thread stored first (then nothing changed).
    uint64_t iosFailed(uint64_t from, uint32_t rate) noexcept;
    // The same from the code loaded now; for callers that have not checked a revision.
    uint64_t iosFailed(uint32_t rate) noexcept;

    mutable std::atomic<uint64_t> code{kInitialCode};
    std::atomic<uint64_t> confirmed{0};
    std::atomic<bool> iosCapable{false};
    AIFAudition audition;
};

} // namespace ov
