#pragma once
// The app link protocol: every byte exchanged with the companion app.
//
// The connection is a plain byte stream without framing besides fixed sizes. Integers are
// little-endian, samples IEEE 754 single precision. Four-character control tags (TWC1 …) travel
// as a u32 whose value is the characters read as a big-endian constant, so their characters
// appear reversed on the wire; the magics, the greeting and "OV8" travel in written order.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ov {

// Stream header: the first 56 bytes of every packet to the app. In memory it is the wire
// layout on a little-endian host; encodeHeader/decodeHeader convert explicitly.
struct Header {
    char magic[4];           //  0 "OVM1" PCM, "OMC8" others
    uint32_t frames;         //  4 stereo frames after the header
    uint32_t rate;           //  8 PCM: Hz
    uint32_t flags;          // 12 PCM: transport flags
    uint64_t sequence;       // 16 PCM: sub-block number
    uint64_t hostTime;       // 24 PCM: ns of the first frame
    int64_t samplePosition;  // 32
    int64_t timecodeOrigin;  // 40 frames
    uint32_t frameRateCode;  // 48 0..19
    char tag[4];             // 52 "OV8\0" or a control tag
};
static_assert(sizeof(Header) == 56, "stream header is 56 bytes");
static_assert(offsetof(Header, sequence) == 16 && offsetof(Header, tag) == 52, "header layout");

inline constexpr int kPacketFrames = 256;

// A header with room for 256 interleaved stereo frames: one ring slot.
struct Packet {
    Header header;
    float audio[2 * kPacketFrames];
};
static_assert(sizeof(Packet) == 2104, "packet is 2104 bytes");

inline constexpr char kPcmMagic[4] = {'O', 'V', 'M', '1'};
inline constexpr char kControlMagic[4] = {'O', 'M', 'C', '8'};
inline constexpr char kStreamTag[4] = {'O', 'V', '8', '\0'};
inline constexpr char kGreeting[8] = {'O', 'V', '-', 'P', 'C', 'M', '-', '1'};

constexpr uint32_t tagValue(const char (&s)[5]) noexcept {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

namespace tags {
inline constexpr uint32_t TWC1 = tagValue("TWC1"); // route state
inline constexpr uint32_t TWC2 = tagValue("TWC2"); // route offer
inline constexpr uint32_t TWQ1 = tagValue("TWQ1"); // quality state / quality subscribe
inline constexpr uint32_t TWQ2 = tagValue("TWQ2"); // quality choice
inline constexpr uint32_t TWQ3 = tagValue("TWQ3"); // quality report
inline constexpr uint32_t TWR1 = tagValue("TWR1"); // route subscribe / one-phase request
inline constexpr uint32_t TWR2 = tagValue("TWR2"); // route prepare
inline constexpr uint32_t TWR3 = tagValue("TWR3"); // route commit
inline constexpr uint32_t TWR4 = tagValue("TWR4"); // route cancel
} // namespace tags

// Route flags told to the app.
namespace routeflags {
inline constexpr uint32_t ios = 0x1;
inline constexpr uint32_t bypassed = 0x2;
inline constexpr uint32_t protectedState = 0x4;
inline constexpr uint32_t refused = 0x8;
inline constexpr uint32_t rateNotStreamable = 0x10;
} // namespace routeflags

// PCM header flags.
namespace hflags {
inline constexpr uint32_t playing = 0x1;
inline constexpr uint32_t route = 0x2;
inline constexpr uint32_t positionValid = 0x4;
inline constexpr uint32_t timecodeValid = 0x8;
inline constexpr uint32_t transport = 0x10;
inline constexpr uint32_t looping = 0x20;
inline constexpr uint32_t lowBits = 0x3F;
inline constexpr uint32_t always = 0x80000000u;
} // namespace hflags

// A header with the given magic and tag and every other field zero.
Header blankHeader(const char (&magic)[4], const char (&tag)[4]) noexcept;
// The same with a control tag (TWC1 …), stored as its little-endian u32.
Header controlHeader(uint32_t tag) noexcept;

// Explicit little-endian conversion between a header and its 56 wire bytes.
void encodeHeader(const Header& h, uint8_t out[56]) noexcept;
Header decodeHeader(const uint8_t in[56]) noexcept;

// Bytes on the wire for a packet with this header: 56 + 8 × frames.
constexpr size_t wireSize(const Header& h) noexcept { return sizeof(Header) + 8u * size_t(h.frames); }

// Messages from the plug-in to the app.
Header routeStateMessage(uint32_t flags, uint64_t requestId) noexcept;
Header routeOfferMessage(uint32_t flags, uint64_t requestId, uint64_t serial) noexcept;
Header qualityStateMessage(uint32_t hostRate, uint32_t stateWord, uint16_t revision, uint32_t unavailableMask) noexcept;
Header clockReply(uint64_t word, uint64_t builtAt, uint64_t sentAt) noexcept;

// Quality state word of the TWQ1 message.
uint32_t qualityStateWord(uint64_t code, bool notYetAuditioned, bool choiceRefused) noexcept;

// Upstream words, app to plug-in: 8 little-endian bytes, payload low, tag high.
constexpr uint64_t upstreamWord(uint32_t tag, uint32_t payload) noexcept { return (uint64_t(tag) << 32) | payload; }
constexpr uint32_t upstreamTag(uint64_t word) noexcept { return uint32_t(word >> 32); }
constexpr uint32_t upstreamPayload(uint64_t word) noexcept { return uint32_t(word); }
uint64_t decodeUpstream(const uint8_t in[8]) noexcept;
void encodeUpstream(uint64_t word, uint8_t out[8]) noexcept;

} // namespace ov
