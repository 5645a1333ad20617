#include "audition/QualityState.h"

#include "audition/Catalogue.h"

namespace ov {

// Families other than Linear PCM and MP3 need the platform audio converter; until it is
// probed they are reported unavailable rather than offered and failing.
uint32_t QualityState::unavailable() noexcept {
    static const uint32_t unavailableFormats = [] {
        uint32_t mask = 0, bit = 1;
        for (int i = 0; i < audition::kProfileCount; ++i) {
            if (i > 0 && audition::profiles[size_t(i)].format != audition::profiles[size_t(i - 1)].format) bit <<= 1;
            const uint32_t f = audition::profiles[size_t(i)].format;
            if (f != audition::fourCC("lpcm") && f != audition::fourCC(".mp3")) mask |= bit;
        }
        return mask;
    }();
    return unavailableFormats;
}

} // namespace ov
