/*
 * Moves the packed quality selection from one state to the next by compare-and-swap. `read` resets
 * it when the host rate changes and drops a DAW index that the audition reports as failed;
 * `choose` builds on the code `read` returns, and `iosFailed` records a failure on the iOS side.
 * Each new code carries the next revision, which lets `choose` refuse a caller whose view is out
 * of date.
 */
#include "audition/QualityState.h"

#include "audition/Catalogue.h"

namespace ov {

QualityState::~QualityState() { audition.shutdown(); }

uint64_t QualityState::read(int rate) const noexcept {
    const uint64_t loaded = code.load();
    uint64_t next;
    // Compared in the stored form (negative rates as 0, 24 bits), so a rate the field cannot
    // hold does not count as a new rate on every read.
    const uint32_t wantedRate = qcode::hostRate(qcode::make(0, 0, false, false, 0, rate < 0 ? 0u : uint32_t(rate)));
    if (qcode::hostRate(loaded) != wantedRate) {
        // The selection does not survive a sample-rate change.
        next = qcode::make(0, 0, true, false, qcode::nextRevision(qcode::revision(loaded)), wantedRate);
    } else if (const int daw = qcode::dawIndex(loaded); daw != 0 && audition.prepared() == -daw) {
        // A linked selection falls back to 0 on both sides; otherwise the iOS index survives, so
        // DAW 5 with iOS 7 becomes 0 and 7. With the DAW index at 0, this branch cannot fire again
        // for the same report.
        const bool isLinked = qcode::linked(loaded);
        next = qcode::make(0, isLinked ? 0 : qcode::iosIndex(loaded), isLinked, true,
                           qcode::nextRevision(qcode::revision(loaded)), qcode::hostRate(loaded));
    } else {
        return loaded;
    }
    if (next == loaded) return loaded;
    // If another thread stores first, the exchange puts its code in `expected`, and that is
    // returned without a second check against `rate`.
    uint64_t expected = loaded;
    if (code.compare_exchange_strong(expected, next)) return next;
    return expected;
}

bool QualityState::available(int index) noexcept {
    if (index < 0 || index > audition::kLastIndex) return false;
    return (unavailable() & audition::familyBit(index)) == 0;
}

bool QualityState::choose(int index, int target, int rate, unsigned revision) noexcept {
    if (index < 0 || index > audition::kLastIndex || !audition::usableAt(index, rate) || target < 0 || target > 2)
        return false;
    // An iOS-only choice depends on `iosCapable`, not on the codec families of this machine.
    if (target == IosOnly) {
        if (!iosCapable.load()) return false;
    } else if (!available(index)) {
        return false;
    }
    uint64_t h = read(rate);
    // A failed exchange reloads `h`, so rate and revision are tested again on each pass. The
    // signed 64-bit comparison rejects a rate the field cannot hold: -1 is stored as 0 and never
    // matches.
    while (int64_t(qcode::hostRate(h)) == int64_t(rate)) {
        // Revision 0 skips the check; `nextRevision` never yields it.
        if (revision != 0 && qcode::revision(h) != revision) return false;
        const uint16_t rev = qcode::nextRevision(qcode::revision(h));
        uint64_t next;
        switch (target) {
        case Linked: next = qcode::make(index, index, true, false, rev, uint32_t(rate)); break;
        case DawOnly: next = qcode::make(index, qcode::iosIndex(h), false, false, rev, uint32_t(rate)); break;
        default: next = qcode::make(qcode::dawIndex(h), index, false, false, rev, uint32_t(rate)); break;
        }
        if (code.compare_exchange_strong(h, next)) return true;
    }
    return false;
}

uint64_t QualityState::iosFailure(uint64_t from, uint32_t rate) noexcept {
    const bool isLinked = qcode::linked(from);
    return qcode::make(isLinked ? 0 : qcode::dawIndex(from), 0, isLinked, true,
                       qcode::nextRevision(qcode::revision(from)), rate);
}

uint64_t QualityState::iosFailed(uint64_t from, uint32_t rate) noexcept {
    uint64_t expected = from;
    const uint64_t next = iosFailure(from, rate);
    if (code.compare_exchange_strong(expected, next)) return next;
    return expected;
}

uint64_t QualityState::iosFailed(uint32_t rate) noexcept { return iosFailed(code.load(), rate); }

} // namespace ov
