#pragma once
// Preferences of one application domain: synchronise, copy a value, set a value, remove a key.
// Stands in for CoreFoundation's application preferences.
//
// Storage: one XML property list per domain, "<domain>.plist" in the user's configuration
// directory ($XDG_CONFIG_HOME, else ~/.config). Every write re-reads the file under an exclusive
// lock on "<domain>.plist.lock", changes one key and replaces the file by rename, so a reader in
// any process sees either the old or the new file, never half of one, and concurrent writers in
// several processes lose nothing: the last writer of a key wins. A replaced file keeps its
// permissions (a new one is private). When the file is a symbolic link (into a folder of
// dotfiles, say), the file it leads to is the one replaced, in its own folder, and the link
// stays; a link to nothing creates that file; links that loop are refused.
// A damaged or foreign file (not an XML dictionary, too large, too deeply nested) reads as no
// values and is replaced on the next write, after a copy of it is kept beside it as
// "<file>.corrupt" (replacing an older copy) and a line on standard error says so; if no copy
// can be kept, it is not replaced. A file that cannot be read (an I/O error, not a regular
// file) also reads as no values, but writes are refused and it is left as it is; so are writes
// to a file the user made read-only.
//
// Thread safety: a Preferences object belongs to one thread at a time. Any number of objects in
// any threads and processes may use the same domain at once; they share nothing but the file.
// Failure is a result: false, or no value.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov::platform {

// The plug-in's preferences domain (a build setting), and the notification that tells every
// editor to re-read it.
inline constexpr const char* kPreferencesDomain = TIDEWELL_PREFERENCES_DOMAIN;
inline constexpr const char* kPreferencesChanged = TIDEWELL_PREFERENCES_DOMAIN ".DisplayLanguage.changed";

class PrefValue;
using PrefDictionary = std::map<std::string, PrefValue, std::less<>>;

// One preference value: the types the plug-in stores. A stored value of any other property-list
// type (array, data, date) is read as Other, so its presence is still visible.
class PrefValue {
public:
    enum class Type { Boolean, Integer, Real, String, Dictionary, Other };

    PrefValue() = default; // Other
    static PrefValue boolean(bool v);
    static PrefValue integer(int64_t v);
    static PrefValue real(double v);
    static PrefValue string(std::string v);
    static PrefValue dictionary(PrefDictionary v);

    Type type() const noexcept { return kind; }

    // Typed reads: the value when it has that type, else nothing / null.
    std::optional<bool> asBoolean() const noexcept;
    std::optional<int64_t> asInteger() const noexcept;
    // Integer or Real, as a double (a CoreFoundation number of either kind).
    std::optional<double> asNumber() const noexcept;
    const std::string* asString() const noexcept;
    const PrefDictionary* asDictionary() const noexcept;

    bool operator==(const PrefValue& other) const;

private:
    Type kind = Type::Other;
    bool flag = false;
    int64_t whole = 0;
    double fraction = 0.0;
    std::string text;
    std::shared_ptr<const PrefDictionary> members; // immutable, so copies may share it
};

class Preferences {
public:
    explicit Preferences(std::string domain = kPreferencesDomain);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // Re-reads the domain from its file. True when the file is absent or a valid dictionary;
    // false when it is damaged, foreign or unreadable (then no values are seen).
    bool synchronize();

    // The value as of the last synchronise plus this object's own writes. Reads the file once
    // if this object was never synchronised.
    std::optional<PrefValue> copyValue(std::string_view key);

    // Writes through to the file at once (and into this object's view). False when the value
    // cannot be stored (type Other, no configuration directory, I/O failure, file too large, the
    // present file cannot be read or is read-only, or its links loop).
    bool setValue(std::string_view key, const PrefValue& value);
    bool removeValue(std::string_view key);

    const std::string& domain() const noexcept { return name; }
    // The file that holds the domain; empty when the domain name or the directory is unusable.
    const std::string& filePath() const noexcept { return path; }

private:
    bool write(std::string_view key, const PrefValue* value);
    void loadOnce();

    std::string name;
    std::string directory;
    std::string path;
    PrefDictionary values;
    bool loaded = false;
};

} // namespace ov::platform
