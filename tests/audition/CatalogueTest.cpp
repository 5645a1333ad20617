// The quality catalogue: every row's texts and values, families, and the usability rule.
#include "audition/Catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using audition::fourCC;
using audition::profiles;

// Spelled as UTF-8 bytes so that the expected text doesn't depend on how this source is encoded.
// The Greek mu matters too: U+00B5 MICRO SIGN looks the same but has other bytes, and the
// comparison would fail.
const std::string dot = "\xC2\xB7"; // U+00B7 MIDDLE DOT
const std::string mu = "\xCE\xBC";  // U+03BC GREEK SMALL LETTER MU

// One run of neighbouring rows that share a codec. The row at first + k has the bit rate kbps[k],
// so the length of kbps is also the number of rows. A codec without a bit rate holds the single
// entry 0, which still gives it one row, and takes its label from fixedLabel.
struct Family {
    const char* format;
    std::string codec;
    int first;
    std::vector<uint32_t> kbps;
    uint32_t bit;
    const char* fixedLabel; // rows with no bit rate
};

// The runs must follow on without a gap or an overlap: MP3 starts at 66 and has 10 rates, so
// AAC-LC starts at 76, and so on up to iLBC at 110. Adding a rate to one family shifts the first
// of those after it. Bit 0 is left out here because it belongs to the PCM rows.
const std::vector<Family>& codecFamilies() {
    static const std::vector<Family> f = {
        {".mp3", "MP3", 66, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}, 1u << 1, nullptr},
        {"aac ", "AAC-LC", 76, {320, 256, 192, 160, 128, 96, 64}, 1u << 2, nullptr},
        {"opus", "Opus", 83, {256, 192, 160, 128, 96, 64, 48, 32}, 1u << 3, nullptr},
        {"aach", "HE-AAC", 91, {96, 80, 64, 48, 32}, 1u << 4, nullptr},
        {"aacp", "HE-AAC v2", 96, {48, 32, 24}, 1u << 5, nullptr},
        {"aacl", "AAC-LD", 99, {192, 128, 96, 64}, 1u << 6, nullptr},
        {"aace", "AAC-ELD", 103, {128, 96, 64, 48}, 1u << 7, nullptr},
        {"ima4", "IMA4", 107, {0}, 1u << 8, "IMA4 · ADPCM"},
        {"ulaw", "G.711 " + mu + "-law", 108, {0}, 1u << 9, "G.711 μ-law · 64 kbps mono"},
        {"alaw", "G.711 A-law", 109, {0}, 1u << 10, "G.711 A-law · 64 kbps mono"},
        {"ilbc", "iLBC", 110, {0}, 1u << 11, "iLBC · 8 kHz mono"},
    };
    return f;
}

// Packs four characters with the first in the highest byte, so ".mp3" gives 0x2E6D7033. The casts
// to uint8_t stop a negative char from spreading its sign over the higher bytes. s needs at least
// four characters.
uint32_t format(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The expected row, built from the rules rather than copied from the table.
audition::Profile expectedRow(int index, std::string& label, std::string& codec) {
    // Same order as khz below: an entry in one array needs its partner at the same place in the
    // other.
    static const uint32_t rates[] = {192000, 176400, 96000, 88200, 48000, 44100, 32000,
                                     24000,  22050,  16000, 12000, 11025, 8000};
    static const char* khz[] = {"192", "176.4", "96", "88.2", "48", "44.1", "32", "24", "22.05", "16", "12", "11.025", "8"};
    static const uint32_t depths[] = {32, 24, 16, 12, 8};
    // Row 0 has neither a rate nor a depth of its own, so both stay 0.
    if (index == 0) {
        label = "Same as DAW";
        codec = "Linear PCM";
        return {fourCC("lpcm"), nullptr, nullptr, 0, 0, 0};
    }
    if (index <= 65) {
        // Rows 1 to 65 are 13 rates with 5 depths each, the depth changing fastest. Row 28 gives r
        // = 27 / 5 = 5 and d = 27 % 5 = 2, which is 44.1 kHz and 16-bit.
        const int r = (index - 1) / 5, d = (index - 1) % 5;
        label = std::string(khz[r]) + " kHz " + dot + " " +
                (depths[d] == 32 ? std::string("32-bit float") : std::to_string(depths[d]) + "-bit");
        codec = "Linear PCM";
        return {fourCC("lpcm"), nullptr, nullptr, 0, rates[r], depths[d]};
    }
    for (const Family& f : codecFamilies()) {
        // The offset into the run picks the bit rate: row 80 is k = 4 in the AAC-LC run from 76,
        // so 128 kbps. A negative k or one past the end means that the row is in another family.
        const int k = index - f.first;
        if (k < 0 || k >= int(f.kbps.size())) continue;
        codec = f.codec;
        label = f.fixedLabel ? f.fixedLabel : f.codec + " " + dot + " " + std::to_string(f.kbps[size_t(k)]) + " kbps";
        return {format(f.format), nullptr, nullptr, f.kbps[size_t(k)], 0, 0};
    }
    // Reached when no run covers the index. The failure is recorded, and the empty row lets the
    // caller go on comparing.
    ADD_FAILURE() << "no rule for row " << index;
    return {};
}

TEST(Catalogue, HasOneHundredElevenRows) {
    // One host row, 13 x 5 = 65 PCM rows and 45 codec rows.
    EXPECT_EQ(profiles.size(), 111u);
    EXPECT_EQ(audition::kLastIndex, 110);
}

TEST(Catalogue, ExampleLabels) {
    EXPECT_STREQ(profiles[0].label, "Same as DAW");
    EXPECT_EQ(std::string(profiles[1].label), "192 kHz " + dot + " 32-bit float");
    EXPECT_EQ(std::string(profiles[28].label), "44.1 kHz " + dot + " 16-bit");
    EXPECT_EQ(std::string(profiles[65].label), "8 kHz " + dot + " 8-bit");
    EXPECT_EQ(std::string(profiles[66].label), "MP3 " + dot + " 320 kbps");
    EXPECT_EQ(std::string(profiles[108].label), "G.711 " + mu + "-law " + dot + " 64 kbps mono");
}

TEST(Catalogue, EveryRowFollowsTheRules) {
    for (int i = 0; i < audition::kProfileCount; ++i) {
        std::string label, codec;
        const audition::Profile want = expectedRow(i, label, codec);
        const audition::Profile& row = profiles[size_t(i)];
        // Puts the row number into the failure message of the comparisons below, which don't name
        // it themselves.
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(row.format, want.format);
        EXPECT_EQ(std::string(row.codec), codec);
        EXPECT_EQ(std::string(row.label), label);
        EXPECT_EQ(row.kbps, want.kbps);
        EXPECT_EQ(row.rate, want.rate);
        EXPECT_EQ(row.bits, want.bits);
    }
}

TEST(Catalogue, FamiliesAreRunsOfOneFormatWithTheirBits) {
    // The host row and the PCM rows share bit 0.
    for (int i = 0; i <= 65; ++i) EXPECT_EQ(audition::familyBit(i), 1u) << "row " << i;
    for (const Family& f : codecFamilies()) {
        for (size_t k = 0; k < f.kbps.size(); ++k) {
            const int i = f.first + int(k);
            EXPECT_EQ(profiles[size_t(i)].format, format(f.format)) << "row " << i;
            EXPECT_EQ(audition::familyBit(i), f.bit) << "row " << i;
        }
        // The row before each family belongs to another one.
        EXPECT_NE(profiles[size_t(f.first - 1)].format, format(f.format));
    }
    // One step outside either end gives no bit at all, so such an index matches no family mask.
    EXPECT_EQ(audition::familyBit(-1), 0u);
    EXPECT_EQ(audition::familyBit(111), 0u);
}

// One call of usableAt: the row, the host rate in Hz and the answer expected.
struct Usability {
    int index;
    long long rate;
    bool usable;
};

class UsableAt : public testing::TestWithParam<Usability> {};

TEST_P(UsableAt, FollowsTheRateRule) {
    const Usability& u = GetParam();
    EXPECT_EQ(audition::usableAt(u.index, u.rate), u.usable);
}

// The cases sit on the edges of the rule. A row above the host rate is refused, and so is 32-bit
// float at exactly the host rate, since row 0 already offers that. Other depths at the host rate
// stay usable: at 48000, row 21 (float) is refused while row 22 (24-bit) is not.
INSTANTIATE_TEST_SUITE_P(Rows, UsableAt,
                         testing::Values(Usability{0, 48000, true},      // no rate
                                         Usability{80, 8000, true},      // codec rows have no rate
                                         Usability{28, 48000, true},     // 44.1 kHz row below the host rate
                                         Usability{16, 48000, false},    // 88.2 kHz row above it
                                         Usability{21, 48000, false},    // 48 kHz float repeats Same as DAW
                                         Usability{22, 48000, true},     // 48 kHz 24-bit
                                         Usability{25, 48000, true},     // 48 kHz 8-bit
                                         Usability{1, 192000, false},    // 192 kHz float at 192 kHz
                                         Usability{2, 192000, true},     // 192 kHz 24-bit at 192 kHz
                                         Usability{61, 8000, false},     // 8 kHz float at 8 kHz
                                         Usability{65, 7999, false},     // above a very low host rate
                                         Usability{111, 48000, false},   // no such row
                                         Usability{-1, 48000, false}));

} // namespace
