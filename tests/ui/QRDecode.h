#pragma once
// Decodes a QR code picture with a real reader (zbarimg, Debian zbar-tools): the picture is
// written as a binary PGM with an optional white border, which stands for the surroundings a
// phone would see, and zbarimg's text is returned.

#include "platform/Spawn.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

inline bool writePGM(const std::string& path, const std::vector<uint8_t>& grey, int width, int height, int border) {
    const int w = width + 2 * border, h = height + 2 * border;
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<size_t>(y + border) * static_cast<size_t>(w) + static_cast<size_t>(x + border)] =
                grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// zbarimg's decoded text of the picture at `path` (one symbol expected), or "" when it found none.
inline std::string zbarDecode(const std::string& path) {
    Child c = spawnChild({"zbarimg", "--raw", "-q", path}, true);
    std::string text, line;
    bool first = true;
    while (readChildLine(c, line)) {
        if (!first) text += '\n';
        text += line;
        first = false;
    }
    if (!first && text.empty()) text = "\n";
    const int rc = waitChild(c);
    return rc == 0 ? text : std::string();
}

inline std::string zbarDecode(const std::vector<uint8_t>& grey, int width, int height, int border,
                              const std::string& folder) {
    const std::string path = (std::filesystem::path(folder) / "qr.pgm").string();
    if (!writePGM(path, grey, width, height, border)) return {};
    return zbarDecode(path);
}

} // namespace testing_support
