#pragma once
// The texts and rules of the update display and of the About panel, as plain functions of the
// state they show, so that they can be checked without a display. Each English / Japanese pair
// stands beside the rule that shows it; `japanese` picks.

#include "platform/Preferences.h"

#include <optional>
#include <string>
#include <string_view>

namespace ov::info {

inline std::string_view pick(bool japanese, std::string_view english, std::string_view japaneseText) {
    return japanese ? japaneseText : english;
}

// ---- the update link and the delay hint ----------------------------------------------------

// "Update 2.1.0 ↗", or "" when no version is known.
std::string updateTitle(const std::optional<std::string>& version, bool japanese);
std::string_view updateToolTip(bool japanese);

// The delay hint narrows to leave room for the update link while a version is shown.
struct DelayHint {
    int width;             // 192 or 326; x 42, height 20, y unchanged
    std::string_view text;
};
DelayHint delayHint(bool versionShown, bool japanese);

// The release notes: "#release" (Japanese) or "en/#release" (English) resolved against the site's
// base URL as a relative reference; "" when `base` is not an absolute URL.
std::string releasePageURL(std::string_view base, bool japanese);
// A relative reference resolved against an absolute base URL, for the two forms above: a
// fragment only, or a relative path (with an optional fragment).
std::string resolveReference(std::string_view base, std::string_view reference);

// ---- the About panel -------------------------------------------------------------------------

inline constexpr std::string_view kMissing = "—";

// "2.0.0" is shown as "2.0"; anything else as it stands.
std::string shownVersion(std::string_view shortVersion);
// "Version 2.0 (Build 27)" from the bundle's keys (nothing: "—").
std::string versionLine(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build,
                        bool japanese);
std::string_view developerLine(bool japanese);
std::string_view updatesCheckBoxTitle(bool japanese);
std::string_view updatesCheckBoxToolTip(bool japanese);

// What the About panel shows under its check box.
struct AboutStatus {
    enum class Kind { none, updateButton, label };
    Kind kind = Kind::none;
    std::string text;      // the button's title or the label's text
};
// `record` is the valid check record (updateCache) or nothing; `availableVersion` as the view
// holds it; `updateButtonTitle` is the update link's title.
AboutStatus aboutStatus(bool checksOn, const std::optional<std::string>& availableVersion,
                        std::string_view updateButtonTitle, const std::optional<platform::PrefDictionary>& record,
                        bool japanese);

} // namespace ov::info
