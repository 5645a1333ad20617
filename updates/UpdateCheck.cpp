/*
 * Decides when the website is asked for a newer release, makes the request and stores the outcome.
 * One preference record links the steps: checkIfNeeded judges its age, then overwrites it with a
 * fresh request identifier before the HTTP task starts. The task's callbacks collect the page in
 * the body, and didComplete parses it and replaces the record only if that identifier is still
 * there. availableVersion later reads the version back from the record, so the display needs no
 * link to the check object.
 */
#include "updates/UpdateCheck.h"

#include "platform/Notifications.h"

#include <cctype>
#include <cerrno>
#include <random>
#include <sys/random.h>
#include <time.h>

namespace ov {

namespace {

using platform::PrefDictionary;
using platform::Preferences;
using platform::PrefValue;

constexpr bool plausibleBaseURL(std::string_view url) {
    return url.substr(0, 8) == "https://" && url.size() > 8 && url.back() == '/';
}
static_assert(plausibleBaseURL(updates::kWebsiteURL), "the website URL must be an absolute https URL ending in /");

// Seconds from the Unix epoch to the reference date 2001-01-01 00:00 UTC.
constexpr double kReferenceOffset = 978307200.0;

// In seconds: 30 while a request is out, a day after a success, 15 minutes after a failure. The
// first is longer than the default 12 s resource time-out, so a check still running is not
// doubled.
constexpr double kInFlightInterval = 30.0;
constexpr double kSuccessInterval = 86400.0;
constexpr double kFailureInterval = 900.0;
constexpr size_t kMaxVersionText = 20;

// The pointer refers into `d`, so the dictionary must outlive its use.
const PrefValue* member(const PrefDictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

} // namespace

namespace updates {

double referenceNow() noexcept {
    // The wall clock can be set back, so two readings may differ by a negative amount;
    // checkIfNeeded allows for that.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) - kReferenceOffset + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string newUUID() {
    uint8_t b[16] = {};
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is called
    // until the array is full or it fails for another reason.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof b) {
        std::random_device rd; // only if the kernel call is unavailable
        for (auto& x : b) x = static_cast<uint8_t>(rd());
    }
    // The masks keep the random low bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

bool checksEnabled(Preferences& prefs) {
    auto v = prefs.copyValue(kCheckForUpdates);
    // A missing key or a value of another type leaves checks on.
    return !(v && v->asBoolean() == std::optional<bool>(false));
}

std::optional<std::string> availableVersion(Preferences& prefs) {
    if (!checksEnabled(prefs)) return std::nullopt;
    auto record = updateCache(prefs);
    if (!record) return std::nullopt;
    const PrefValue* v = member(*record, "version");
    const std::string* text = v ? v->asString() : nullptr;
    if (!text || text->empty() || text->size() > kMaxVersionText) return std::nullopt;
    // The record is stored data that could hold any text, so each character is tested before the
    // version is shown.
    for (char c : *text) {
        if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
    }
    return *text;
}

} // namespace updates

std::optional<PrefDictionary> updateCache(Preferences& prefs) {
    auto value = prefs.copyValue(updates::kRecord);
    if (!value) return std::nullopt;
    const PrefDictionary* record = value->asDictionary();
    if (!record) return std::nullopt;
    const PrefValue* installed = member(*record, "installed");
    const PrefValue* time = member(*record, "time");
    // A record written under another installed build does not count, so after an update the old
    // offer disappears and a check is due at once.
    if (!installed || installed->asNumber() != std::optional<double>(updates::kInstalledBuild)) return std::nullopt;
    if (!time || !time->asNumber()) return std::nullopt;
    return *record;
}

std::optional<PrefDictionary> updateCache() {
    Preferences prefs;
    prefs.synchronize();
    return updateCache(prefs);
}

bool setUpdatePreference(std::string_view key, const std::optional<PrefValue>& value) {
    Preferences prefs;
    bool ok = value ? prefs.setValue(key, *value) : prefs.removeValue(key);
    // Synchronising comes before the notification because listeners re-read the preferences when
    // it arrives.
    prefs.synchronize();
    platform::notify::post(platform::kPreferencesChanged);
    return ok;
}

TW27VSTViewVersionDownload::TW27VSTViewVersionDownload(UpdateCheckConfig settings) : config(std::move(settings)) {}

double TW27VSTViewVersionDownload::now() const noexcept {
    return config.now ? config.now() : updates::referenceNow();
}

bool TW27VSTViewVersionDownload::checkIfNeeded() { return checkIfNeeded(UpdateCheckConfig{}) != nullptr; }

std::shared_ptr<TW27VSTViewVersionDownload> TW27VSTViewVersionDownload::checkIfNeeded(const UpdateCheckConfig& config) {
    if (!plausibleBaseURL(config.baseURL)) return nullptr;
    Preferences prefs;
    prefs.synchronize();
    const double now = config.now ? config.now() : updates::referenceNow();
    if (!updates::checksEnabled(prefs)) return nullptr;

    if (auto record = updateCache(prefs)) {
        // Both dereferences rely on updateCache, which returns only records whose "time" is a
        // number.
        const double elapsed = now - *member(*record, "time")->asNumber();
        const PrefValue* ok = member(*record, "ok");
        // A "request" entry outranks "ok". For a finished record 3600 s old, a success holds the
        // check off (3600 < 86400), while a failure lets it start (3600 >= 900).
        const double interval = member(*record, "request")                        ? kInFlightInterval
                                : (ok && ok->asBoolean() == std::optional<bool>(true)) ? kSuccessInterval
                                                                                       : kFailureInterval;
        // A negative elapsed time (the clock was set back) does not hold the check off.
        if (elapsed >= 0 && elapsed < interval) return nullptr;
    }

    auto check = std::make_shared<TW27VSTViewVersionDownload>(config);
    check->requestID = updates::newUUID();
    // This replaces the previous record, version included, so availableVersion offers nothing
    // until the check has completed.
    PrefDictionary record{{"installed", PrefValue::integer(updates::kInstalledBuild)},
                          {"time", PrefValue::real(now)},
                          {"request", PrefValue::string(check->requestID)}};
    // Without the record there is no rate limit and no way to claim the result: do not start.
    if (!setUpdatePreference(updates::kRecord, PrefValue::dictionary(std::move(record)))) return nullptr;

    platform::HttpRequest request;
    request.url = config.baseURL;
    request.headers = {{"User-Agent", "Tidewell"}, {"Accept", "text/html"}};
    request.requestTimeout = config.requestTimeout;
    request.resourceTimeout = config.resourceTimeout;
    request.testTrustAnchors = config.testTrustAnchors;
    platform::HttpSession& session = config.session ? *config.session : platform::HttpSession::shared();
    // If the session refuses the task, the record stays behind and holds off the next attempt for
    // 30 s.
    if (!session.dataTask(std::move(request), check)) return nullptr;
    return check;
}

bool TW27VSTViewVersionDownload::didReceiveResponse(const platform::HttpResponse& response) {
    std::string mime = response.mimeType;
    for (char& c : mime) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The response must come from exactly the URL asked for, so a page delivered from another
    // address is refused. The announced length is only a first filter; didReceiveData counts the
    // bytes that arrive.
    const bool allowed = response.status == 200 && response.url == config.baseURL && mime == "text/html" &&
                         response.expectedLength <= static_cast<int64_t>(updates::kMaxPageBytes);
    if (!allowed) {
        body.reset();
        return false;
    }
    // An empty but present body marks the response as accepted; an absent one marks it as refused.
    body.emplace();
    return true;
}

bool TW27VSTViewVersionDownload::didReceiveData(const uint8_t* data, size_t size) {
    // The body never exceeds the limit, so this subtraction cannot wrap, whereas adding the two
    // sizes could.
    if (body && size <= updates::kMaxPageBytes - body->size()) {
        body->append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    // Dropping the whole body keeps didComplete from parsing a truncated page.
    body.reset();
    return false;
}

void TW27VSTViewVersionDownload::didComplete(platform::HttpError error) {
    completion = error;
    UpdateParse result;
    if (error == platform::HttpError::none && body && !body->empty()) result = parseUpdate(*body, config.baseURL);

    Preferences prefs;
    prefs.synchronize();
    // If checks were switched off while the request was out, nothing is written.
    if (updates::checksEnabled(prefs)) {
        auto record = updateCache(prefs);
        const PrefValue* request = record ? member(*record, "request") : nullptr;
        const std::string* id = request ? request->asString() : nullptr;
        // Another check started since, or the record was removed: this result is not wanted.
        if (id && *id == requestID) {
            // The new record has no "request", which ends the in-flight state. Its time is that of
            // completion, so the next interval counts from here.
            PrefDictionary out{{"installed", PrefValue::integer(updates::kInstalledBuild)},
                               {"time", PrefValue::real(now())},
                               {"ok", PrefValue::boolean(result.ok)}};
            // A success without a "version" means the page was read but held nothing newer.
            if (result.ok && result.newer) {
                out.insert_or_assign("version", PrefValue::string(result.version));
                out.insert_or_assign("build", PrefValue::integer(result.build));
            }
            setUpdatePreference(updates::kRecord, PrefValue::dictionary(std::move(out)));
        }
    }
    completed = true;
}

} // namespace ov
