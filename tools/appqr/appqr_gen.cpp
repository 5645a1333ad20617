// Build-time generator of the App Store QR module table: encodes the App Store URL (a build
// setting) with libqrencode and writes the C++ source of ov::appqr::rows and ov::appqr::url.
//
// The table is 41 x 41 modules with its margin: a version 4 symbol is 17 + 4 * 4 = 33 modules
// wide, and the quiet zone a QR reader needs is 4 modules on every side, so 33 + 2 * 4 = 41. The
// margin belongs to the table because the panel shows the image exactly as the table says, on a
// background that is not white. The strongest error correction that still fits version 4 is used
// (H, then Q, M, L: at most 34, 46, 62 or 78 bytes of URL); a longer URL stops the build.
//
// Usage: appqr_gen URL OUTPUT.cpp

#include <qrencode.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kVersion = 4;
constexpr int kSymbol = 17 + 4 * kVersion;
constexpr int kQuietZone = 4;
constexpr int kModules = kSymbol + 2 * kQuietZone;
static_assert(kModules == 41, "the panel's table is 41 x 41 modules");

int fail(const std::string& message) {
    std::fprintf(stderr, "appqr_gen: %s\n", message.c_str());
    return 1;
}

// The URL goes into a C++ string literal and a phone's browser: printable ASCII only, and
// neither quote nor backslash (which no URL needs).
bool plausibleURL(const std::string& url, std::string& why) {
    if (url.rfind("https://", 0) != 0 || url.size() <= 8) {
        why = "the App Store URL must be an absolute https:// URL";
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            why = "the App Store URL may hold only printable ASCII characters other than space, quote and backslash";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: appqr_gen URL OUTPUT.cpp");
    const std::string url = argv[1];
    const std::string output = argv[2];
    std::remove(output.c_str()); // never leave an old table behind a failed run

    std::string why;
    if (!plausibleURL(url, why)) return fail(why + " (TIDEWELL_APP_STORE_URL is \"" + url + "\")");

    struct Level {
        QRecLevel level;
        char name;
    };
    const Level levels[] = {{QR_ECLEVEL_H, 'H'}, {QR_ECLEVEL_Q, 'Q'}, {QR_ECLEVEL_M, 'M'}, {QR_ECLEVEL_L, 'L'}};
    QRcode* code = nullptr;
    char levelName = '?';
    for (const Level& l : levels) {
        // The version is a minimum: libqrencode picks a larger one when the data does not fit.
        QRcode* c = QRcode_encodeString(url.c_str(), kVersion, l.level, QR_MODE_8, 1);
        if (c && c->version == kVersion && c->width == kSymbol) {
            code = c;
            levelName = l.name;
            break;
        }
        if (c) QRcode_free(c);
    }
    if (!code) {
        return fail("the App Store URL is " + std::to_string(url.size()) +
                    " bytes, too long for the panel's 41 x 41 QR code (version 4 with a 4-module quiet zone holds "
                    "at most 78 bytes); set TIDEWELL_APP_STORE_URL to a shorter link");
    }

    std::string rows;
    for (int r = 0; r < kModules; ++r) {
        std::string row;
        for (int c = 0; c < kModules; ++c) {
            const int y = r - kQuietZone, x = c - kQuietZone;
            const bool inside = x >= 0 && y >= 0 && x < kSymbol && y < kSymbol;
            row += inside && (code->data[y * kSymbol + x] & 1) ? '1' : '0';
        }
        rows += "    \"" + row + "\",\n";
    }
    QRcode_free(code);

    std::string text;
    text += "// Generated at build time by tools/appqr/appqr_gen from TIDEWELL_APP_STORE_URL; do not edit.\n";
    text += "// QR code version 4, error correction level ";
    text += levelName;
    text += ", 4-module quiet zone included: 33 + 2 * 4 = 41 modules.\n";
    text += "#include \"info/AppQR.h\"\n\nnamespace ov::appqr {\n\n";
    text += "const std::array<std::string_view, kModules> rows{{\n" + rows + "}};\n\n";
    text += "const std::string_view url = \"" + url + "\";\n\n} // namespace ov::appqr\n";

    const std::string temp = output + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail("cannot write " + temp);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), output.c_str()) != 0) {
        std::remove(temp.c_str());
        return fail("cannot write " + output);
    }
    return 0;
}
