/*
 * Converts headers and upstream words to and from their little-endian wire bytes, and builds the
 * control messages sent to the app. The builders start from a zeroed header and reuse its PCM
 * fields for other values; frames stays 0, so such a message is 56 bytes with no audio.
 */
#include "engine/Protocol.h"

#include "audition/QualityState.h"

namespace ov {
namespace {

void put32(uint8_t* p, uint32_t v) noexcept {
    // Shifting instead of copying memory gives the same bytes on any host.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) noexcept {
    uint32_t v = 0;
    // Starts at the top byte, so bytes 0, 1, 0, 0 give 256.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t get64(const uint8_t* p) noexcept {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

Header blankHeader(const char (&magic)[4], const char (&tag)[4]) noexcept {
    Header h{};
    std::memcpy(h.magic, magic, 4);
    std::memcpy(h.tag, tag, 4);
    return h;
}

Header controlHeader(uint32_t tag) noexcept {
    Header h = blankHeader(kControlMagic, kStreamTag);
    uint8_t bytes[4];
    put32(bytes, tag);
    // Replaces the stream tag set above; TWC1, 0x54574331, is stored as 31 43 57 54.
    std::memcpy(h.tag, bytes, 4);
    return h;
}

void encodeHeader(const Header& h, uint8_t out[56]) noexcept {
    std::memcpy(out, h.magic, 4);
    put32(out + 4, h.frames);
    put32(out + 8, h.rate);
    put32(out + 12, h.flags);
    put64(out + 16, h.sequence);
    put64(out + 24, h.hostTime);
    // The cast keeps the bit pattern, so a negative position survives the round trip through
    // decodeHeader.
    put64(out + 32, uint64_t(h.samplePosition));
    put64(out + 40, uint64_t(h.timecodeOrigin));
    put32(out + 48, h.frameRateCode);
    std::memcpy(out + 52, h.tag, 4);
}

Header decodeHeader(const uint8_t in[56]) noexcept {
    Header h{};
    std::memcpy(h.magic, in, 4);
    h.frames = get32(in + 4);
    h.rate = get32(in + 8);
    h.flags = get32(in + 12);
    h.sequence = get64(in + 16);
    h.hostTime = get64(in + 24);
    h.samplePosition = int64_t(get64(in + 32));
    h.timecodeOrigin = int64_t(get64(in + 40));
    h.frameRateCode = get32(in + 48);
    std::memcpy(h.tag, in + 52, 4);
    return h;
}

namespace {
Header routeMessage(uint32_t tag, uint32_t flags, uint64_t requestId, uint64_t serial) noexcept {
    Header h = controlHeader(tag);
    h.rate = 27;
    h.flags = flags;
    h.sequence = requestId;
    h.hostTime = serial;
    h.samplePosition = 3;
    h.timecodeOrigin = 1;
    h.frameRateCode = 0x20000;
    return h;
}
} // namespace

Header routeStateMessage(uint32_t flags, uint64_t requestId) noexcept {
    // Serial 0 marks a plain state; handleUpstreamWord skips 0 when it numbers offers.
    return routeMessage(tags::TWC1, flags, requestId, 0);
}

Header routeOfferMessage(uint32_t flags, uint64_t requestId, uint64_t serial) noexcept {
    return routeMessage(tags::TWC2, flags, requestId, serial);
}

Header qualityStateMessage(uint32_t hostRate, uint32_t stateWord, uint16_t revision, uint32_t unavailableMask) noexcept {
    Header h = controlHeader(tags::TWQ1);
    h.rate = hostRate;
    h.flags = stateWord;
    h.sequence = revision;
    h.frameRateCode = unavailableMask;
    return h;
}

Header clockReply(uint64_t word, uint64_t builtAt, uint64_t sentAt) noexcept {
    Header h = blankHeader(kControlMagic, kStreamTag);
    // The app's word is echoed whole. The tag stays the stream tag, unlike in the other control
    // messages.
    h.sequence = word;
    h.hostTime = builtAt;
    h.samplePosition = int64_t(sentAt);
    return h;
}

uint32_t qualityStateWord(uint64_t code, bool notYetAuditioned, bool choiceRefused) noexcept {
    // Each index must fit in 8 bits or it would spill into the next field. Indexes 2 and 3, linked
    // and not yet auditioned, give 0x50302. sendQuality copies bits 0 to 17 straight from the
    // code, so both layouts must agree.
    return uint32_t(qcode::dawIndex(code)) | uint32_t(qcode::iosIndex(code)) << 8 |
           uint32_t(qcode::linked(code)) << 16 | uint32_t(qcode::failed(code)) << 17 |
           uint32_t(notYetAuditioned) << 18 | uint32_t(choiceRefused) << 19;
}

// The payload comes first on the wire, since it is the low half of the word.
uint64_t decodeUpstream(const uint8_t in[8]) noexcept { return get64(in); }
void encodeUpstream(uint64_t word, uint8_t out[8]) noexcept { put64(out, word); }

} // namespace ov
