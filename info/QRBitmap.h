#pragma once
// The App Store QR code as 8-bit grey pixels: every module a scale x scale block, '1' black (0),
// anything else white (255), exactly the module matrix with no margin added (the table already
// holds its quiet zone). Plain C++, so the picture can be checked without a display.

#include "info/AppQR.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ov::appqr {

// Pixels of the panel's image: 205 x 205 at 1x (5 x 5 per module), 410 x 410 at 2x.
inline constexpr int kPointSize = 205;
inline constexpr int kPixelsPerModule = kPointSize / kModules;
static_assert(kPixelsPerModule * kModules == kPointSize);

// Row-major grey pixels, width = height = kModules * modulePixels, one byte per pixel, rows
// packed (bytes per row = width). A row shorter than kModules reads as white past its end.
std::vector<uint8_t> greyPixels(const std::array<std::string_view, kModules>& table, int modulePixels);

// The build's table at 1x (scale 1) or 2x (scale 2).
inline std::vector<uint8_t> greyPixelsAt(int scale) { return greyPixels(rows, kPixelsPerModule * scale); }

} // namespace ov::appqr
