/*
 * Finds the newest installer package linked from an HTML page. parseUpdate walks the page from one
 * "<" to the next, skips comments, scripts and styles, and passes each link tag to consider, which
 * accepts only an exact path form and keeps the best match so far. The helpers take their text by
 * reference and move it past what they have read, so each continues where the last one stopped.
 * Matching is case-sensitive throughout.
 */
#include "updates/UpdateParse.h"

#include <cstring>

namespace ov {

namespace {

constexpr std::string_view kPrefix = "downloads/Tidewell-Mac-Plugins-";

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The five whitespace characters of HTML.
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void skipSpace(std::string_view& s) noexcept {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
}

} // namespace

namespace updates {

// Reads at most six digits, so the value stays within 999999 and cannot overflow. "0" is accepted,
// "07" is not. On failure the text is not moved and `out` is 0.
bool number(std::string_view& text, int32_t& out) noexcept {
    out = 0;
    size_t n = 0;
    while (n < text.size() && isDigit(text[n])) {
        if (++n > 6) return false;
    }
    if (n == 0 || (n > 1 && text[0] == '0')) return false;
    int32_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
    out = value;
    text.remove_prefix(n);
    return true;
}

bool triplet(std::string_view& text, std::array<int32_t, 3>& out3) noexcept {
    // Works on copies, so a failure halfway changes neither argument. "1.12.3-45" gives 1, 12, 3
    // and leaves "-45".
    std::string_view t = text;
    std::array<int32_t, 3> v{};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (t.empty() || t.front() != '.') return false;
            t.remove_prefix(1);
        }
        if (!number(t, v[i])) return false;
    }
    out3 = v;
    text = t;
    return true;
}

// Goes through the attributes in order and returns the first href. An empty result stands for a
// missing, empty or malformed one, and the tag text moves on only when an href is found.
std::string_view href(std::string_view& tagText) noexcept {
    std::string_view s = tagText;
    for (;;) {
        skipSpace(s);
        size_t n = 0;
        while (n < s.size() && !isSpace(s[n]) && s[n] != '=') ++n;
        if (n == 0) return {}; // the end of the tag, or a stray "="
        std::string_view name = s.substr(0, n);
        s.remove_prefix(n);
        skipSpace(s);
        // The name has already been removed, so every pass shortens the text and the loop ends.
        if (s.empty() || s.front() != '=') continue; // a valueless attribute
        s.remove_prefix(1);
        skipSpace(s);
        if (s.empty() || (s.front() != '"' && s.front() != '\'')) return {}; // unquoted value
        char quote = s.front();
        size_t close = s.find(quote, 1);
        if (close == std::string_view::npos) return {};
        std::string_view value = s.substr(1, close - 1);
        s.remove_prefix(close + 1);
        if (name == "href") {
            tagText = s;
            return value;
        }
    }
}

} // namespace updates

namespace {

// One link of the page: keeps it in `result` if it is a valid download and better than `best`.
void consider(std::string_view tagAfterA, std::string_view baseURL, std::array<int32_t, 3>& best,
              UpdateParse& result) {
    std::string_view value = updates::href(tagAfterA);
    std::string_view path;
    // A base URL ending in "/" leaves a path without a leading slash, the same form the next
    // branch produces.
    if (!baseURL.empty() && value.substr(0, baseURL.size()) == baseURL)
        path = value.substr(baseURL.size());
    else if (!value.empty() && value.front() == '/')
        path = value.substr(1);
    else
        return; // relative links never count
    if (path.substr(0, kPrefix.size()) != kPrefix) return;
    path.remove_prefix(kPrefix.size());

    const std::string_view versionStart = path;
    std::array<int32_t, 3> v{};
    // Major version 0 is refused, so any accepted version beats the initial 0.0.0.
    if (!updates::triplet(path, v) || v[0] == 0) return;
    // The length consumed gives the version text: from "2.10.0-31.pkg" (13 characters) triplet
    // leaves "-31.pkg" (7), so the first 6 are kept.
    const std::string_view versionText = versionStart.substr(0, versionStart.size() - path.size());
    if (path.empty() || path.front() != '-') return;
    path.remove_prefix(1);
    int32_t build = 0;
    if (!updates::number(path, build) || build == 0) return;
    if (path != ".pkg") return; // nothing may follow: no query, no fragment

    // Arrays compare number by number, so 2.10.0 beats 2.9.9. Equal versions are decided by build,
    // and an exact duplicate keeps the first link.
    if (!(v > best || (v == best && build > result.build))) return;
    best = v;
    result.version.assign(versionText);
    result.build = build;
    result.ok = true;
    // Worked out again for each better link, so at the end it describes the winner.
    result.newer = v > updates::kInstalledVersion ||
                   (v == updates::kInstalledVersion && build > updates::kInstalledBuild);
}

bool startsAt(std::string_view page, size_t at, std::string_view what) noexcept {
    // `at` must not lie beyond the page, or substr would throw inside a noexcept function; callers
    // pass a position from find.
    return page.substr(at, what.size()) == what;
}

} // namespace

UpdateParse parseUpdate(std::string_view page, std::string_view baseURL) {
    UpdateParse result;
    if (page.empty() || page.size() > updates::kMaxPageBytes) return result;
    // One NUL byte rejects the whole page.
    if (std::memchr(page.data(), 0, page.size()) != nullptr) return result;

    std::array<int32_t, 3> best{0, 0, 0};
    // Every search starts where the previous one ended, so the walk is linear in the page.
    size_t at = 0;
    for (;;) {
        size_t lt = page.find('<', at);
        if (lt == std::string_view::npos) break;
        if (startsAt(page, lt, "<!--")) {
            // The search starts after the four opening characters, so their dashes cannot also
            // close the comment.
            size_t end = page.find("-->", lt + 4);
            if (end == std::string_view::npos) break; // an unterminated comment ends the scan
            at = end + 3;
            continue;
        }
        if (startsAt(page, lt, "<script")) {
            size_t end = page.find("</script>", lt + 7);
            if (end == std::string_view::npos) break;
            at = end + 9;
            continue;
        }
        if (startsAt(page, lt, "<style")) {
            size_t end = page.find("</style>", lt + 6);
            if (end == std::string_view::npos) break;
            at = end + 8;
            continue;
        }
        size_t gt = page.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        std::string_view tag = page.substr(lt, gt - lt);
        at = gt + 1;
        // The space after "a" keeps out longer names such as "<article", and the size test
        // protects tag[2].
        if (tag.size() >= 3 && tag[1] == 'a' && isSpace(tag[2])) consider(tag.substr(2), baseURL, best, result);
    }
    return result;
}

} // namespace ov
