#pragma once
// The download page scan: finds the best release link for this platform on the website's page.
// The page is hostile input: every function reads only inside the view it is given, allocates
// only the result's version text, and takes time linear in the page's length.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

namespace updates {

// The running release, compiled in; change with every release.
inline constexpr std::array<int32_t, 3> kInstalledVersion{2, 0, 0};
inline constexpr int32_t kInstalledBuild = 27;

// The website's base URL (a build setting): an absolute HTTPS URL that ends with "/".
inline constexpr std::string_view kWebsiteURL = TIDEWELL_WEBSITE_URL;

// Largest page the check accepts.
inline constexpr size_t kMaxPageBytes = 524288;

// 1 to 6 decimal digits, no leading zero unless exactly "0". On success advances `text` past
// the digits; on failure leaves it and sets `out` to 0.
bool number(std::string_view& text, int32_t& out) noexcept;

// number "." number "." number. On success advances `text` past it; on failure leaves it.
bool triplet(std::string_view& text, std::array<int32_t, 3>& out3) noexcept;

// The value of the first href attribute with a quoted value in `tagText` (the tag after "<a"),
// verbatim, or an empty text. Where found, advances `tagText` past the closing quote.
std::string_view href(std::string_view& tagText) noexcept;

} // namespace updates

struct UpdateParse {
    std::string version; // version text of the best link, as written; empty if none
    int32_t build = 0;   // its build number; 0 if none
    bool ok = false;     // at least one valid link
    bool newer = false;  // the best link is newer than the running release
};

// Scans the whole page. `baseURL` is the site's base URL that absolute links may start with.
UpdateParse parseUpdate(std::string_view page, std::string_view baseURL = updates::kWebsiteURL);

} // namespace ov
