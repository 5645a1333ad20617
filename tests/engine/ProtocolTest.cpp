/*
 * Pins the byte layout of the 56-byte headers and 8-byte upstream words exchanged over the wire.
 * The header tests build a message with a library function, serialise it through one shared
 * helper, then check bytes at fixed offsets, so moving a field breaks them even if encoder and
 * decoder still agree. Offsets are written as literals for the same reason. The tests share no
 * state and can run in any order.
 */
#include "audition/QualityState.h"
#include "engine/Protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The encoder receives only a raw pointer, so the buffer must already hold 56 bytes before the
// call.
std::vector<uint8_t> bytes(const ov::Header& h) {
    std::vector<uint8_t> out(56);
    ov::encodeHeader(h, out.data());
    return out;
}

// Starts at the highest address and shifts down, so the byte at `at` ends up least significant
// whatever the host's byte order.
uint64_t le64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + size_t(i)];
    return v;
}
// Each byte is widened before shifting; otherwise it would promote to signed int, and a value of
// 0x80 or more shifted by 24 would reach the sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Protocol, SizesOfHeaderAndPacket) {
    ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
    h.frames = 232;
    // 56 header bytes plus 8 per frame: 56 + 232 * 8 = 1912, and for 256 frames 56 + 2048 = 2104.
    EXPECT_EQ(ov::wireSize(h), 1912u);
    h.frames = 256;
    EXPECT_EQ(ov::wireSize(h), 2104u);
}

TEST(Protocol, PcmHeaderIsLittleEndianInFieldOrder) {
    ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
    // Every byte differs, so a swapped or misplaced byte shows up: 0x44 must come first, at offset
    // 4, and 0x11 last, at offset 7.
    h.frames = 0x11223344;
    h.rate = 48000;
    h.flags = 0x80006057;
    h.sequence = 0x0102030405060708ull;
    h.hostTime = 0xA1A2A3A4A5A6A7A8ull;
    h.samplePosition = -2;
    h.timecodeOrigin = 107892;
    h.frameRateCode = 4;
    const auto b = bytes(h);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "OVM1");
    EXPECT_EQ(b[4], 0x44);
    EXPECT_EQ(b[7], 0x11);
    EXPECT_EQ(le32(b, 8) , 48000u);
    EXPECT_EQ(le32(b, 12), 0x80006057u);
    EXPECT_EQ(b[16], 0x08);
    EXPECT_EQ(b[23], 0x01);
    EXPECT_EQ(le64(b, 24), 0xA1A2A3A4A5A6A7A8ull);
    // The position is signed, and -2 travels as its 64-bit two's complement pattern.
    EXPECT_EQ(le64(b, 32), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(le64(b, 40), 107892u);
    EXPECT_EQ(le32(b, 48), 4u);
    EXPECT_EQ(b[52], 'O');
    EXPECT_EQ(b[53], 'V');
    EXPECT_EQ(b[54], '8');
    EXPECT_EQ(b[55], 0);
    // The in-memory layout is the wire layout on this (little-endian) host, so slots go out as they are.
    EXPECT_EQ(std::memcmp(&h, b.data(), 56), 0);
    const ov::Header back = ov::decodeHeader(b.data());
    EXPECT_EQ(std::memcmp(&back, &h, 56), 0);
}

TEST(Protocol, ControlTagsTravelReversed) {
    struct Case {
        uint32_t tag;
        uint8_t wire[4];
    } cases[] = {{ov::tags::TWC1, {'1', 'C', 'W', 'T'}}, {ov::tags::TWC2, {'2', 'C', 'W', 'T'}},
                 {ov::tags::TWQ1, {'1', 'Q', 'W', 'T'}}, {ov::tags::TWR3, {0x33, 0x52, 0x57, 0x54}}};
    // A tag is a 32-bit number whose first letter is the most significant byte, so little-endian
    // order puts its last character first: TWC1 becomes "1CWT".
    for (const Case& c : cases) {
        const auto b = bytes(ov::controlHeader(c.tag));
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "OMC8");
        EXPECT_TRUE(std::equal(c.wire, c.wire + 4, b.begin() + 52)) << c.tag;
    }
}

TEST(Protocol, RouteStateMessage) {
    // Route iOS, not bypassed, not protected, 48000 Hz, answering request 5.
    const auto b = bytes(ov::routeStateMessage(0x1, 5));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "OMC8");
    EXPECT_EQ(le32(b, 4), 0u);
    EXPECT_EQ(le32(b, 8), 27u);
    EXPECT_EQ(le32(b, 12), 1u);
    EXPECT_EQ(le64(b, 16), 5u);
    // Zero here, whereas a route offer carries its serial at this same offset.
    EXPECT_EQ(le64(b, 24), 0u);
    EXPECT_EQ(le64(b, 32), 3u);
    EXPECT_EQ(le64(b, 40), 1u);
    EXPECT_EQ(le32(b, 48), 0x20000u);
    EXPECT_EQ(b[52], 0x31);
    EXPECT_EQ(b[53], 0x43);
}

TEST(Protocol, RouteOfferCarriesItsSerial) {
    const auto b = bytes(ov::routeOfferMessage(0x8 | 0x1, 77, 0x123456789ull));
    EXPECT_EQ(le32(b, 12), 9u);
    EXPECT_EQ(le64(b, 16), 77u);
    EXPECT_EQ(le64(b, 24), 0x123456789ull);
    EXPECT_EQ(b[52], 0x32);
}

TEST(Protocol, QualityStateMessage) {
    const uint64_t code = ov::qcode::make(70, 83, false, true, 0x1234, 44100);
    const uint32_t word = ov::qualityStateWord(code, true, true);
    // 70 fills the low byte and 83 the next; bit 16 stays clear while bits 17 to 19 are set.
    EXPECT_EQ(word, 70u | 83u << 8 | 1u << 17 | 1u << 18 | 1u << 19);
    const auto b = bytes(ov::qualityStateMessage(44100, word, 0x1234, 0x7F0));
    EXPECT_EQ(le32(b, 8), 44100u);
    EXPECT_EQ(le32(b, 12), word);
    EXPECT_EQ(le64(b, 16), 0x1234u);
    for (size_t i = 24; i < 48; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(le32(b, 48), 0x7F0u);
    EXPECT_EQ(std::string(b.begin() + 52, b.end()), std::string("1QWT"));
}

TEST(Protocol, ClockReplyEchoesTheWord) {
    const uint8_t word[8] = {7, 0, 0, 0, '1', 'Q', 'W', 'T'};
    // The payload occupies the low four bytes and the tag the high four, so these bytes split into
    // 7 and TWQ1.
    const uint64_t w = ov::decodeUpstream(word);
    EXPECT_EQ(ov::upstreamTag(w), ov::tags::TWQ1);
    EXPECT_EQ(ov::upstreamPayload(w), 7u);
    const auto b = bytes(ov::clockReply(w, 1000, 1001));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "OMC8");
    for (size_t i = 4; i < 16; ++i) EXPECT_EQ(b[i], 0);
    EXPECT_TRUE(std::equal(word, word + 8, b.begin() + 16));
    EXPECT_EQ(le64(b, 24), 1000u);
    EXPECT_EQ(le64(b, 32), 1001u);
    for (size_t i = 40; i < 52; ++i) EXPECT_EQ(b[i], 0);
    // The explicit length 4 keeps the trailing zero byte, which a plain C string conversion would
    // drop.
    EXPECT_EQ(std::string(b.begin() + 52, b.end()), std::string("OV8\0", 4));
}

TEST(Protocol, UpstreamWordRoundTrip) {
    uint8_t out[8];
    // The payload is 11, which fits in the first byte; the tag begins at byte 4 with its last
    // character.
    const uint64_t w = ov::upstreamWord(ov::tags::TWR2, 5 * 2 + 1);
    ov::encodeUpstream(w, out);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[4], '2');
    EXPECT_EQ(out[7], 'T');
    EXPECT_EQ(ov::decodeUpstream(out), w);
}

} // namespace
