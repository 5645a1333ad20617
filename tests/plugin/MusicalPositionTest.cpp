/*
 * Checks how host transport positions become a packed bar-and-beat word, a frame rate code and a
 * stream header. Tests build a position, pass it to observe and unpack the returned word with
 * barOf and beatOf. The object carries its last bar, the expected next position and slots of
 * remembered bars from call to call, so the order of observe calls within a test matters.
 * streamHeader puts the same word in its flags, with other bits in the low six.
 */
#include "plugin/MusicalPosition.h"

#include <gtest/gtest.h>

namespace {

using Info = juce::AudioPlayHead::PositionInfo;
using juce::AudioPlayHead;

Info position(double ppq, double barStart, int num = 4, int den = 4) {
    Info i;
    i.setPpqPosition(ppq);
    i.setPpqPositionOfLastBarStart(barStart);
    i.setTimeSignature(AudioPlayHead::TimeSignature{num, den});
    i.setIsPlaying(true);
    return i;
}

// The bar is a signed 18-bit field in bits 13 to 30, so 0x20000 and above are negative: 0x3FFFF -
// 0x40000 gives -1.
int64_t barOf(uint32_t word) {
    const int32_t field = int32_t((word >> 13) & 0x3FFFF);
    return field >= 0x20000 ? field - 0x40000 : field;
}
uint32_t beatOf(uint32_t word) { return (word >> 6) & 0x7F; }

TEST(MusicalPosition, HostBarCountGivesBarAndBeat) {
    MusicalPosition m;
    Info i = position(8.5, 8.0);
    i.setBarCount(2);
    // A bar count of 2 gives the one-based bar 3 (3 << 13 = 0x6000), and half a quarter into it is
    // still beat 1 (1 << 6 = 0x40).
    EXPECT_EQ(m.observe(i, 512, 48000, true), 0x80006040u);
}

TEST(MusicalPosition, BeatsCountInTheSignaturesUnit) {
    MusicalPosition m;
    // 13.5 - 12.0 is 1.5 quarters, or 3 eighths, which puts the block on beat 4.
    const uint32_t w = m.observe(position(13.5, 12.0, 6, 8), 512, 48000, true);
    EXPECT_EQ(beatOf(w), 4u);
}

TEST(MusicalPosition, BeatBeyondTheFieldStillCommitsTheBar) {
    MusicalPosition m;
    Info i = position(130.5, 0.0, 200, 4); // 130 beats into the bar
    i.setBarCount(4);
    // Beat 131 exceeds the 7-bit limit of 127, so the word carries neither bar nor beat, yet 4 + 1
    // = 5 is kept in lastBar.
    EXPECT_EQ(m.observe(i, 512, 48000, true), 0x80000000u);
    EXPECT_EQ(m.lastBar, 5);
}

TEST(MusicalPosition, FollowsContinuousPlaybackWithoutABarCount) {
    MusicalPosition m;
    constexpr int rate = 48000, block = 12000; // a quarter note per block at 240 bpm
    std::vector<int64_t> bars;
    for (int b = 0; b < 16; ++b) {
        const double ppq = double(b);
        Info i = position(ppq, std::floor(ppq / 4.0) * 4.0);
        i.setBpm(240.0);
        i.setTimeInSamples(int64_t(b) * block);
        bars.push_back(barOf(m.observe(i, block, rate, true)));
    }
    const std::vector<int64_t> expected = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    EXPECT_EQ(bars, expected);
}

TEST(MusicalPosition, UnknownBarThenRecoveredFromMemory) {
    MusicalPosition m;
    for (int b = 0; b < 12; ++b) {
        Info i = position(double(b), std::floor(double(b) / 4.0) * 4.0);
        i.setTimeInSamples(int64_t(b) * 100);
        m.observe(i, 100, 48000, true);
    }
    // Continuous playback would go on at sample 1200, and no bar starting at 64 has been seen, so
    // nothing can number this bar.
    Info jump = position(65.0, 64.0);
    jump.setTimeInSamples(999999);
    const uint32_t w = m.observe(jump, 100, 48000, true);
    // An unknown bar is the field's lowest value, 0x20000 or -131072. The beat needs just the
    // distance from the bar start, so it survives.
    EXPECT_EQ(w & 0xFFFFE000u, 0xC0000000u);
    EXPECT_EQ(beatOf(w), 2u);
    // Sample 5 does not follow on from the jump, so bar 3 has to come from the remembered start at
    // 8.0.
    Info back = position(9.0, 8.0);
    back.setTimeInSamples(5);
    EXPECT_EQ(barOf(m.observe(back, 100, 48000, true)), 3);
}

TEST(MusicalPosition, ContradictingHostBarClearsTheMemory) {
    MusicalPosition m;
    Info a = position(8.0, 8.0);
    a.setBarCount(2);
    m.observe(a, 100, 48000, true); // bar 3 at 8.0 remembered
    // The same bar start now counts as bar 7 where bar 3 was remembered: the host's count wins and
    // the old entry goes.
    Info b = position(8.5, 8.0);
    b.setBarCount(6);
    EXPECT_EQ(barOf(m.observe(b, 100, 48000, true)), 7);
    int used = 0;
    // A numerator of zero marks an empty slot.
    for (const auto& s : m.slots) used += s.numerator != 0;
    EXPECT_EQ(used, 1);
    EXPECT_EQ(m.slots[1].bar, 7);
}

TEST(MusicalPosition, UnusablePositionsForgetContinuity) {
    struct Case {
        const char* name;
        Info info;
    };
    Info noSig;
    noSig.setPpqPosition(1.0);
    noSig.setPpqPositionOfLastBarStart(0.0);
    Info before = position(3.0, 4.0);
    Info nan = position(std::nan(""), 0.0);
    Info zeroDen = position(1.0, 0.0, 4, 0);
    for (const Case& c : {Case{"no signature", noSig}, Case{"before bar start", before}, Case{"nan", nan},
                          Case{"zero denominator", zeroDen}}) {
        MusicalPosition m;
        Info ok = position(0.0, 0.0);
        ok.setTimeInSamples(0);
        // A usable block has to set the expectation first, or the check that it is forgotten would
        // prove nothing.
        m.observe(ok, 100, 48000, true);
        ASSERT_TRUE(m.expectedSamples.has_value());
        EXPECT_EQ(m.observe(c.info, 100, 48000, true), 0x80000000u) << c.name;
        EXPECT_FALSE(m.expectedSamples.has_value()) << c.name;
        EXPECT_EQ(m.lastBar, MusicalPosition::kUnknownBar) << c.name;
    }
}

TEST(MusicalPosition, StoppedTransportSetsNoExpectation) {
    MusicalPosition m;
    Info i = position(0.0, 0.0);
    i.setIsPlaying(false);
    i.setTimeInSamples(1000);
    i.setBpm(120.0);
    m.observe(i, 512, 48000, true);
    EXPECT_FALSE(m.expectedSamples.has_value());
    EXPECT_FALSE(m.expectedPpq.has_value());
}

TEST(FrameRateCodes, TableOfHostRates) {
    struct Case {
        int base;
        bool pull, drop;
        uint32_t code;
    } cases[] = {
        {24, false, false, 1}, {24, true, false, 7},  {25, false, false, 2},  {30, true, false, 3},
        {30, true, true, 4},   {30, false, false, 5}, {30, false, true, 6},   {48, true, false, 8},
        {48, false, false, 9}, {50, false, false, 10}, {60, true, false, 11}, {60, true, true, 12},
        {60, false, false, 13}, {60, false, true, 14}, {100, false, false, 15}, {120, true, false, 16},
        {120, true, true, 17}, {120, false, false, 18}, {120, false, true, 19}, {24, false, true, 0},
        {48, false, true, 0},  {25, true, false, 0},  {50, false, true, 0},  {100, true, false, 0},
        {29, false, false, 0}, {0, false, false, 0},
    };
    // Codes 1 to 19 appear once each; the last seven rows have no code and must give 0, not that
    // of a similar rate.
    for (const Case& c : cases) {
        const auto fr = AudioPlayHead::FrameRate().withBaseRate(c.base).withPullDown(c.pull).withDrop(c.drop);
        EXPECT_EQ(frameRateCode(fr), c.code) << c.base << " pull " << c.pull << " drop " << c.drop;
    }
}

TEST(StreamHeader, TimecodeOriginAtPullDownDropFrame) {
    MusicalPosition m;
    Info i = position(0.0, 0.0);
    i.setFrameRate(AudioPlayHead::FrameRate().withBaseRate(30).withPullDown().withDrop());
    i.setEditOriginTime(3600.0);
    i.setTimeInSamples(48000);
    const ov::Header h = streamHeader(m, i, 512, 48000, 42);
    EXPECT_EQ(h.frameRateCode, 4u);
    // 3600 s at 30 / 1.001 frames per second is 107892.1, so the origin counts real frames, not
    // the nominal 108000.
    EXPECT_EQ(h.timecodeOrigin, 107892);
    EXPECT_EQ(h.flags & 0x8u, 0x8u);
    EXPECT_EQ(h.flags & 0x3Fu, 0x8u | 0x10u | 0x1u | 0x4u);
    EXPECT_EQ(h.samplePosition, 48000);
    EXPECT_EQ(h.hostTime, 42u);
    EXPECT_EQ(std::memcmp(h.magic, "OVM1", 4), 0);
    // The OR is zero only when both fields are: streamHeader receives block size and rate but
    // leaves these two at zero.
    EXPECT_EQ(h.frames | h.rate, 0u);
    EXPECT_EQ(h.sequence, 0u);
}

TEST(StreamHeader, UnexpressibleFrameRateGivesNoTimecode) {
    MusicalPosition m;
    Info i = position(0.0, 0.0);
    i.setFrameRate(AudioPlayHead::FrameRate().withBaseRate(25).withPullDown());
    i.setEditOriginTime(10.0);
    const ov::Header h = streamHeader(m, i, 512, 48000, 0);
    EXPECT_EQ(h.frameRateCode, 0u);
    EXPECT_EQ(h.timecodeOrigin, 0);
    EXPECT_EQ(h.flags & 0x8u, 0u);
}

TEST(StreamHeader, NoPositionAndNoTransport) {
    MusicalPosition m;
    const ov::Header none = streamHeader(m, {}, 512, 48000, 5);
    EXPECT_EQ(none.flags, 0x80000000u);
    EXPECT_EQ(none.samplePosition, 0);
    Info musicalOnly;
    musicalOnly.setPpqPosition(1.0);
    musicalOnly.setPpqPositionOfLastBarStart(0.0);
    musicalOnly.setTimeSignature(AudioPlayHead::TimeSignature{4, 4});
    const ov::Header h = streamHeader(m, musicalOnly, 512, 48000, 5);
    EXPECT_EQ(h.flags & 0x3Fu, 0u); // no transport bits
    EXPECT_EQ(h.flags >> 31, 1u);
    EXPECT_EQ(beatOf(h.flags), 2u);
}

} // namespace
