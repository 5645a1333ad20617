#pragma once
// The quality catalogue: one constant row per quality setting. A row's index (0..110) names
// the setting everywhere: in the quality code, in audition job words and on the app link.

#include <array>
#include <cstddef>
#include <cstdint>

namespace audition {

// Four-character code as a big-endian character constant ("lpcm" → 0x6C70636D).
constexpr uint32_t fourCC(const char (&s)[5]) noexcept {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct Profile {
    uint32_t format;   // AudioFormatID four-character code
    const char* codec; // short codec name
    const char* label; // full menu label
    uint32_t kbps;     // encoder bit rate, 0 = none
    uint32_t rate;     // Linear PCM rows: sample rate in Hz; others 0
    uint32_t bits;     // Linear PCM rows: bit depth (32 = float); others 0
};

inline constexpr int kProfileCount = 111;
inline constexpr int kLastIndex = kProfileCount - 1;

extern const std::array<Profile, kProfileCount> profiles;

// Availability-mask bit of row `index`'s format family: families are maximal runs of rows with
// equal `format`, numbered 0, 1, 2 ... in table order, and family f is bit 1 << f. 0 for no row.
uint32_t familyBit(int index) noexcept;

inline constexpr uint32_t kFormatLinearPCM = fourCC("lpcm");

// Whether row `index` may be chosen at host rate `hostRate`: rows without a rate, or with a
// lower rate, are usable; the 32-bit float row at the host rate would repeat "Same as DAW".
inline bool usableAt(int index, long long hostRate) noexcept {
    if (index < 0 || index > kLastIndex) return false;
    const Profile& p = profiles[static_cast<std::size_t>(index)];
    if (p.rate == 0 || p.rate < hostRate) return true;
    if (p.rate == hostRate) return p.bits < 32;
    return false;
}

} // namespace audition
