// The availability probe: which codec families this machine can both encode and decode.
#include "audition/QualityState.h"

#include "audition/AudioConverter.h"
#include "audition/Catalogue.h"

#include <cstring>

namespace ov {
namespace {

// Whether the list query for `format` answered "none": status 0 and size 0. A query that
// fails says nothing, and leaves the family available.
bool listsNone(uint32_t property, uint32_t format) noexcept {
    unsigned char buffer[768];
    std::memset(buffer, 0, sizeof buffer);
    uint32_t size = sizeof buffer;
    return audition::getFormatProperty(property, sizeof format, &format, &size, buffer) == 0 && size == 0;
}

uint32_t probe() noexcept {
    uint32_t mask = 0, bit = 1;
    for (int i = 0; i < audition::kProfileCount; ++i) {
        const uint32_t format = audition::profiles[size_t(i)].format;
        if (i > 0 && format != audition::profiles[size_t(i - 1)].format) {
            bit <<= 1;
        } else if (i > 0) {
            continue; // one probe per family, at its first row
        }
        // Linear PCM needs no codec; MP3 has its own encoder and decoder libraries.
        if (format == audition::kFormatLinearPCM || format == audition::fourCC(".mp3")) continue;
        if (listsNone(audition::kFormatPropertyEncoders, format) || listsNone(audition::kFormatPropertyDecoders, format))
            mask |= bit;
    }
    return mask;
}

} // namespace

// Probed once per process; concurrent first callers wait for the one probe (static init).
uint32_t QualityState::unavailable() noexcept {
    static const uint32_t unavailableFormats = probe();
    return unavailableFormats;
}

} // namespace ov
