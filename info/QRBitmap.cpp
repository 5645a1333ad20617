/*
 * Enlarges the table of modules into a square grey image by mapping each pixel back to its module
 * through integer division.
 */
#include "info/QRBitmap.h"

namespace ov::appqr {

std::vector<uint8_t> greyPixels(const std::array<std::string_view, kModules>& table, int modulePixels) {
    if (modulePixels <= 0) return {};
    const size_t side = static_cast<size_t>(kModules) * static_cast<size_t>(modulePixels);
    // Starts all white, so only '1' modules are written; at 5 pixels per module, x = 7 reads
    // column 1.
    std::vector<uint8_t> pixels(side * side, 255);
    for (size_t y = 0; y < side; ++y) {
        const std::string_view row = table[y / static_cast<size_t>(modulePixels)];
        uint8_t* line = pixels.data() + y * side;
        for (size_t x = 0; x < side; ++x) {
            const size_t c = x / static_cast<size_t>(modulePixels);
            if (c < row.size() && row[c] == '1') line[x] = 0;
        }
    }
    return pixels;
}

} // namespace ov::appqr
