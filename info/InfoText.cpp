/*
 * Chooses the wording, and in places the width, of the update link, the delay hint and the About
 * panel from the values passed in. Nothing is stored between calls, so a changed version, record
 * or language shows only when the caller asks again. The functions returning a string_view point
 * at literals, which stay valid for the whole run. Release links are built by resolving a short
 * reference against the site's base URL.
 */
#include "info/InfoText.h"

namespace ov::info {

std::string updateTitle(const std::optional<std::string>& version, bool japanese) {
    if (!version) return {};
    // The explicit std::string is needed because operator+ does not join a string_view to a
    // string.
    return std::string(pick(japanese, "Update ", "更新あり ")) + *version + " ↗";
}

std::string_view updateToolTip(bool japanese) {
    return pick(japanese, "View the release on the official website", "公式サイトで更新内容を確認");
}

DelayHint delayHint(bool versionShown, bool japanese) {
    if (versionShown) return {192, pick(japanese, "Measured delay (0–250 ms)", "実測した時間差（0〜250 ms）")};
    return {326, pick(japanese, "Enter the measured time difference (0–250 ms)", "実測した時間差を入力（0〜250 ms）")};
}

namespace {

// Where the authority of an absolute "scheme://authority/..." URL ends, or npos.
size_t authorityEnd(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::string_view::npos;
    const size_t end = url.find_first_of("/?#", scheme + 3);
    return end == std::string_view::npos ? url.size() : end;
}

} // namespace

// Handles a fragment by swapping only the fragment, which keeps the base's query, and a relative
// path by replacing all that follows the last slash of the base's path. With the base path
// "/app/index.html?x=1", "en/#release" gives "/app/en/#release". With "/app" it gives
// "/en/#release", so a base that names a folder needs its trailing slash.
std::string resolveReference(std::string_view base, std::string_view reference) {
    const size_t authority = authorityEnd(base);
    if (authority == std::string_view::npos) return {};
    const std::string_view withoutFragment = base.substr(0, base.find('#'));
    if (reference.empty()) return std::string(withoutFragment);
    if (reference.front() == '#') return std::string(withoutFragment) + std::string(reference);
    // A relative path replaces the base's last segment, its query and its fragment.
    const size_t pathEnd = std::min(withoutFragment.find('?'), withoutFragment.size());
    // The authority ends at the first "/", "?" or "#", so pathEnd is never below it and the
    // subtraction cannot wrap.
    std::string_view path = withoutFragment.substr(authority, pathEnd - authority);
    const size_t slash = path.rfind('/');
    const std::string_view directory = slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1);
    return std::string(base.substr(0, authority)) + std::string(directory) + std::string(reference);
}

std::string releasePageURL(std::string_view base, bool japanese) {
    return resolveReference(base, pick(japanese, "en/#release", "#release"));
}

std::string shownVersion(std::string_view shortVersion) {
    // Matches the whole text only: "2.0.1" and "2.1.0" pass through unchanged.
    return shortVersion == "2.0.0" ? std::string("2.0") : std::string(shortVersion);
}

std::string versionLine(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build,
                        bool japanese) {
    // A key that is missing shows the dash, but one that is present and empty shows as nothing.
    const std::string v = shortVersion ? shownVersion(*shortVersion) : std::string(kMissing);
    const std::string b = build ? *build : std::string(kMissing);
    if (japanese) return "バージョン " + v + "（ビルド " + b + "）";
    return "Version " + v + " (Build " + b + ")";
}

std::string_view developerLine(bool japanese) { return pick(japanese, "Developer   Orvane", "開発元　Orvane"); }

std::string_view updatesCheckBoxTitle(bool japanese) {
    return pick(japanese, "Check for updates automatically", "アップデートを自動で確認");
}

std::string_view updatesCheckBoxToolTip(bool japanese) {
    return pick(japanese, "Checks the official website when the editor opens. No automatic installation.",
                "画面を開くと公式サイトを確認します。自動インストールは行いません。");
}

// The tests run in order of precedence. Switched-off checks hide even a known version, and a known
// version outranks whatever the record says.
AboutStatus aboutStatus(bool checksOn, const std::optional<std::string>& availableVersion,
                        std::string_view updateButtonTitle, const std::optional<platform::PrefDictionary>& record,
                        bool japanese) {
    AboutStatus s;
    if (!checksOn) return s;
    if (availableVersion) {
        s.kind = AboutStatus::Kind::updateButton;
        s.text = std::string(updateButtonTitle);
        return s;
    }
    s.kind = AboutStatus::Kind::label;
    bool ok = false, inFlight = false;
    if (record) {
        auto okValue = record->find("ok");
        // A missing "ok", or one that is not a boolean, counts as not ok.
        ok = okValue != record->end() && okValue->second.asBoolean() == std::optional<bool>(true);
        inFlight = record->find("request") != record->end();
    }
    // Tested before the request, so a record holding both a true "ok" and a "request" reads as up
    // to date, not as checking.
    if (ok) {
        s.text = pick(japanese, "Up to date", "最新版を使用中です");
    } else if (inFlight) {
        s.text = pick(japanese, "Checking…", "確認中…");
    } else {
        s.text = pick(japanese, "Unable to check right now", "現在確認できません");
    }
    return s;
}

} // namespace ov::info
