// The App Store QR code: the generated table's shape, its pixels at both densities, a real
// decoder reading it back, and the build-time generator's limits.

#include "platform/ScratchHome.h"
#include "platform/Spawn.h"
#include "ui/QRDecode.h"
#include "info/AppQR.h"
#include "info/QRBitmap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace appqr = ov::appqr;
using testing_support::ScratchHome;

constexpr int kQuiet = 4, kSymbol = 33;

bool dark(const std::array<std::string_view, appqr::kModules>& t, int r, int c) { return t[r][c] == '1'; }

// A finder pattern whose top-left module is (r, c): dark 7 x 7 ring, light ring, dark 3 x 3 core.
bool finderAt(const std::array<std::string_view, appqr::kModules>& t, int r, int c) {
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool ring = y == 0 || y == 6 || x == 0 || x == 6;
            const bool core = y >= 2 && y <= 4 && x >= 2 && x <= 4;
            if (dark(t, r + y, c + x) != (ring || core)) return false;
        }
    return true;
}

TEST(AppQR, TheTableIsAVersion4SymbolInsideItsQuietZone) {
    const auto& t = appqr::rows;
    for (int r = 0; r < appqr::kModules; ++r) {
        ASSERT_EQ(t[r].size(), 41u) << "row " << r;
        for (int c = 0; c < appqr::kModules; ++c) {
            ASSERT_TRUE(t[r][c] == '0' || t[r][c] == '1') << r << "," << c;
            const bool margin = r < kQuiet || c < kQuiet || r >= kQuiet + kSymbol || c >= kQuiet + kSymbol;
            if (margin) {
                EXPECT_EQ(t[r][c], '0') << "quiet zone module " << r << "," << c << " is dark";
            }
        }
    }
    // Three finder patterns at the symbol's corners, 33 modules apart: version 4.
    EXPECT_TRUE(finderAt(t, kQuiet, kQuiet));
    EXPECT_TRUE(finderAt(t, kQuiet, kQuiet + kSymbol - 7));
    EXPECT_TRUE(finderAt(t, kQuiet + kSymbol - 7, kQuiet));
    EXPECT_FALSE(finderAt(t, kQuiet + kSymbol - 7, kQuiet + kSymbol - 7));
    // The timing patterns alternate between the finders.
    for (int i = 8; i < kSymbol - 8; ++i) {
        EXPECT_EQ(dark(t, kQuiet + 6, kQuiet + i), i % 2 == 0) << "timing row at " << i;
        EXPECT_EQ(dark(t, kQuiet + i, kQuiet + 6), i % 2 == 0) << "timing column at " << i;
    }
    EXPECT_EQ(appqr::url.substr(0, 8), "https://");
}

TEST(AppQR, PixelsAreExactlyTheModuleMatrixAtBothDensities) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int block = 5 * scale, side = 205 * scale;
        const auto px = appqr::greyPixelsAt(scale);
        ASSERT_EQ(px.size(), static_cast<size_t>(side) * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint8_t want = appqr::rows[y / block][x / block] == '1' ? 0 : 255;
                ASSERT_EQ(px[static_cast<size_t>(y) * side + x], want) << x << "," << y;
            }
        // No margin beyond the table's own: the finder's corner starts four modules in.
        EXPECT_EQ(px[static_cast<size_t>(4 * block) * side + 4 * block], 0);
        EXPECT_EQ(px[static_cast<size_t>(4 * block - 1) * side + 4 * block - 1], 255);
    }
}

TEST(AppQR, AnyCharacterOtherThanOneIsWhite) {
    std::array<std::string, appqr::kModules> text;
    for (auto& r : text) r = std::string(41, '0');
    text[0] = "1X1 " + std::string(37, '1');
    text[1] = "11"; // a short row reads as white past its end
    std::array<std::string_view, appqr::kModules> table;
    for (int i = 0; i < appqr::kModules; ++i) table[i] = text[i];
    const auto px = appqr::greyPixels(table, 1);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[41 + 1], 0);
    EXPECT_EQ(px[41 + 2], 255);
    EXPECT_TRUE(appqr::greyPixels(table, 0).empty());
}

TEST(AppQR, ARealDecoderReadsTheURLAtBothDensities) {
    ScratchHome scratch;
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int side = 205 * scale;
        const auto px = appqr::greyPixelsAt(scale);
        // As shown: the table's own quiet zone is enough.
        EXPECT_EQ(testing_support::zbarDecode(px, side, side, 0, scratch.root), appqr::url);
        // With more white around it, as a page or a screenshot crop would have.
        EXPECT_EQ(testing_support::zbarDecode(px, side, side, 8 * scale, scratch.root), appqr::url);
    }
}

// ---- the generator ---------------------------------------------------------------------------

struct Generated {
    int exitCode = -1;
    bool fileExists = false;
    std::string source;
};

Generated generate(const std::string& url, const std::string& folder) {
    const std::string out = folder + "/AppQR.cpp";
    { std::ofstream stale(out); stale << "stale"; } // a failed run must not leave this behind
    testing_support::Child c = testing_support::spawnChild({TIDEWELL_APPQR_GEN, url, out}, false, true);
    Generated g;
    g.exitCode = testing_support::waitChild(c);
    std::ifstream in(out);
    g.fileExists = in.good();
    std::stringstream s;
    s << in.rdbuf();
    g.source = s.str();
    return g;
}

// The rows of a generated source, in order.
std::vector<std::string> rowsOf(const std::string& source) {
    std::vector<std::string> rows;
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("    \"", 0) != 0) continue;
        const auto b = line.find('"', 5);
        if (b != std::string::npos) rows.push_back(line.substr(5, b - 5));
    }
    return rows;
}

TEST(AppQRGenerator, EveryURLThatFitsGivesA41By41CodeOfThatURL) {
    ScratchHome scratch;
    const std::string longest = "https://" + std::string(70, 'a'); // 78 bytes: version 4 at level L
    struct Case {
        std::string url;
        const char* level;
    } cases[] = {
        {"https://a.example/", "level H"},
        {"https://apps.apple.com/app/tidewell/id0000000000", "level Q"},
        {"https://apps.apple.com/jp/app/tidewell-monitor/id1234567890?l=en", "level M"},
        {longest, "level L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Generated g = generate(c.url, scratch.root);
        ASSERT_EQ(g.exitCode, 0);
        EXPECT_NE(g.source.find(c.level), std::string::npos);
        EXPECT_NE(g.source.find("const std::string_view url = \"" + c.url + "\";"), std::string::npos);
        const auto rows = rowsOf(g.source);
        ASSERT_EQ(rows.size(), 41u);
        std::vector<uint8_t> grey;
        for (const auto& r : rows) {
            ASSERT_EQ(r.size(), 41u);
            for (char m : r) grey.push_back(m == '1' ? 0 : 255);
        }
        // One pixel per module is too small for the reader; four per module it reads.
        std::vector<uint8_t> big(164 * 164);
        for (int y = 0; y < 164; ++y)
            for (int x = 0; x < 164; ++x) big[y * 164 + x] = grey[(y / 4) * 41 + x / 4];
        EXPECT_EQ(testing_support::zbarDecode(big, 164, 164, 0, scratch.root), c.url);
    }
}

TEST(AppQRGenerator, AURLItCannotEncodeFaithfullyStopsTheBuild) {
    ScratchHome scratch;
    const char* cases[] = {
        "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", // 79 bytes
        "http://apps.apple.com/app/id1",  // not https
        "https://",                       // no host
        "https://a.example/\"x",          // a quote would end the literal
        "https://a.example/a b",          // a space
        "https://a.example/\xc3\xa9",     // not ASCII
    };
    for (const char* url : cases) {
        SCOPED_TRACE(url);
        const Generated g = generate(url, scratch.root);
        EXPECT_NE(g.exitCode, 0);
        EXPECT_FALSE(g.fileExists);
    }
}

TEST(AppQRGenerator, TheTooLongMessageSaysWhatToChange) {
    ScratchHome scratch;
    const std::string url = "https://" + std::string(71, 'a');
    const std::string err = scratch.root + "/err.txt";
    testing_support::Child c = testing_support::spawnChild(
        {"sh", "-c", std::string("\"$0\" \"$1\" \"$2\" 2>\"$3\""), TIDEWELL_APPQR_GEN, url, scratch.root + "/o.cpp", err});
    EXPECT_EQ(testing_support::waitChild(c), 1);
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("79 bytes, too long for the panel's 41 x 41 QR code"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("TIDEWELL_APP_STORE_URL"), std::string::npos);
}

} // namespace
