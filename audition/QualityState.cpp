#include "audition/QualityState.h"

#include "audition/Catalogue.h"

namespace ov {

QualityState::~QualityState() { audition.shutdown(); }

uint64_t QualityState::read(int rate) const noexcept {
    const uint64_t loaded = code.load();
    uint64_t next;
    const uint32_t wantedRate = rate < 0 ? 0u : uint32_t(rate);
    if (int64_t(qcode::hostRate(loaded)) != int64_t(rate)) {
        // The selection does not survive a sample-rate change.
        next = qcode::make(0, 0, true, false, qcode::nextRevision(qcode::revision(loaded)), wantedRate);
    } else if (const int daw = qcode::dawIndex(loaded); daw != 0 && audition.prepared() == -daw) {
        const bool isLinked = qcode::linked(loaded);
        next = qcode::make(0, isLinked ? 0 : qcode::iosIndex(loaded), isLinked, true,
                           qcode::nextRevision(qcode::revision(loaded)), qcode::hostRate(loaded));
    } else {
        return loaded;
    }
    if (next == loaded) return loaded;
    uint64_t expected = loaded;
    if (code.compare_exchange_strong(expected, next)) return next;
    return expected;
}

bool QualityState::available(int index) noexcept {
    if (index < 0 || index > audition::kLastIndex) return false;
    uint32_t bit = 1;
    for (int i = 1; i <= index; ++i)
        if (audition::profiles[size_t(i)].format != audition::profiles[size_t(i - 1)].format) bit <<= 1;
    return (unavailable() & bit) == 0;
}

bool QualityState::choose(int index, int target, int rate, unsigned revision) noexcept {
    if (index < 0 || index > audition::kLastIndex || !audition::usableAt(index, rate) || target < 0 || target > 2)
        return false;
    if (target == IosOnly) {
        if (!iosCapable.load()) return false;
    } else if (!available(index)) {
        return false;
    }
    uint64_t h = read(rate);
    while (int64_t(qcode::hostRate(h)) == int64_t(rate)) {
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

uint64_t QualityState::iosFailed(uint32_t rate) noexcept {
    uint64_t loaded = code.load();
    const bool isLinked = qcode::linked(loaded);
    const uint64_t next = qcode::make(isLinked ? 0 : qcode::dawIndex(loaded), 0, isLinked, true,
                                      qcode::nextRevision(qcode::revision(loaded)), rate);
    if (code.compare_exchange_strong(loaded, next)) return next;
    return loaded;
}

} // namespace ov
