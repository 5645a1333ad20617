#pragma once
// The App Store QR code of the companion app, generated at build time from the App Store URL
// (the build setting TIDEWELL_APP_STORE_URL) by tools/appqr: never edited by hand.

#include <array>
#include <string_view>

namespace ov::appqr {

// Modules per side, the 4-module quiet zone included.
inline constexpr int kModules = 41;

// rows[r][c] is the module at row r, column c: '1' dark, '0' light.
extern const std::array<std::string_view, kModules> rows;
// The URL the table encodes.
extern const std::string_view url;

} // namespace ov::appqr
