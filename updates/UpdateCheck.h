#pragma once
// The optional website check for a newer release: the schedule kept in the preference
// "MacVersionCheck", the request, and the recording of its result. Editors learn of a finished
// check only through the preferences-changed notification.
//
// Thread safety: checkIfNeeded, updateCache, setUpdatePreference and the read helpers may be
// called from any thread (each uses a Preferences object of its own). The delegate methods run
// on the HTTP session's thread only and touch only the object's own members and the preferences.

#include "platform/HttpSession.h"
#include "platform/Preferences.h"
#include "updates/UpdateParse.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov::updates {

inline constexpr const char* kCheckForUpdates = "CheckForUpdates";
inline constexpr const char* kRecord = "MacVersionCheck";

// Seconds since the reference date 2001-01-01 00:00 UTC.
double referenceNow() noexcept;

// A new random (version 4) UUID in its upper-case text form.
std::string newUUID();

// Whether checks run: unless "CheckForUpdates" is the boolean false. Reads `prefs` as last
// synchronised.
bool checksEnabled(platform::Preferences& prefs);

// The version to offer: nothing when checks are off; else the valid record's "version" when it
// is a string of 1 to 20 digits and dots; else nothing. Reads `prefs` as last synchronised.
std::optional<std::string> availableVersion(platform::Preferences& prefs);

} // namespace ov::updates

namespace ov {

// The valid check record (a dictionary whose "installed" is 27 and whose "time" is a number),
// or nothing. The first form reads `prefs` as last synchronised; the second synchronises the
// plug-in's domain first.
std::optional<platform::PrefDictionary> updateCache(platform::Preferences& prefs);
std::optional<platform::PrefDictionary> updateCache();

// Stores `value` under `key` in the plug-in's domain (no value removes the key), synchronises,
// then posts the preferences-changed notification. False when the write failed (the
// notification is posted all the same, so editors re-read what is there).
bool setUpdatePreference(std::string_view key, const std::optional<platform::PrefValue>& value);

// How a check is made. The defaults are production's; tests change the URL, the trust anchors,
// the time-outs, the session and the clock.
struct UpdateCheckConfig {
    std::string baseURL{updates::kWebsiteURL};
    std::chrono::milliseconds requestTimeout{6000};
    std::chrono::milliseconds resourceTimeout{12000};
    std::string testTrustAnchors;                 // test-only, see HttpRequest
    platform::HttpSession* session = nullptr;     // null: the process's shared session
    double (*now)() = nullptr;                    // null: updates::referenceNow
};

// The request starter and HTTP delegate of one check. Lives until its task completed.
class TW27VSTViewVersionDownload : public platform::HttpTaskDelegate {
public:
    explicit TW27VSTViewVersionDownload(UpdateCheckConfig config);

    // Starts a check if one is due (production settings). True when a check was started.
    static bool checkIfNeeded();
    // The same with other settings; returns the started check, or null when none was due or
    // it could not be started.
    static std::shared_ptr<TW27VSTViewVersionDownload> checkIfNeeded(const UpdateCheckConfig& config);

    bool didReceiveResponse(const platform::HttpResponse& response) override;
    bool didReceiveData(const uint8_t* data, size_t size) override;
    void didComplete(platform::HttpError error) override;

    // The identifier this check wrote into the record.
    std::string requestID;
    // The page received so far; absent when the response was refused or the page too large.
    std::optional<std::string> body;
    // How the task ended (for callers that wait on the session).
    platform::HttpError completion = platform::HttpError::none;
    bool completed = false;

private:
    double now() const noexcept;

    UpdateCheckConfig config;
};

} // namespace ov
