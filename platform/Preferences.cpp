#include "platform/Preferences.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ov::platform {

// ---- PrefValue -------------------------------------------------------------------------------

PrefValue PrefValue::boolean(bool v) {
    PrefValue p;
    p.kind = Type::Boolean;
    p.flag = v;
    return p;
}
PrefValue PrefValue::integer(int64_t v) {
    PrefValue p;
    p.kind = Type::Integer;
    p.whole = v;
    return p;
}
PrefValue PrefValue::real(double v) {
    PrefValue p;
    p.kind = Type::Real;
    p.fraction = v;
    return p;
}
PrefValue PrefValue::string(std::string v) {
    PrefValue p;
    p.kind = Type::String;
    p.text = std::move(v);
    return p;
}
PrefValue PrefValue::dictionary(PrefDictionary v) {
    PrefValue p;
    p.kind = Type::Dictionary;
    p.members = std::make_shared<const PrefDictionary>(std::move(v));
    return p;
}

std::optional<bool> PrefValue::asBoolean() const noexcept {
    if (kind != Type::Boolean) return std::nullopt;
    return flag;
}
std::optional<int64_t> PrefValue::asInteger() const noexcept {
    if (kind != Type::Integer) return std::nullopt;
    return whole;
}
std::optional<double> PrefValue::asNumber() const noexcept {
    if (kind == Type::Integer) return static_cast<double>(whole);
    if (kind == Type::Real) return fraction;
    return std::nullopt;
}
const std::string* PrefValue::asString() const noexcept { return kind == Type::String ? &text : nullptr; }
const PrefDictionary* PrefValue::asDictionary() const noexcept {
    return kind == Type::Dictionary ? members.get() : nullptr;
}

bool PrefValue::operator==(const PrefValue& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
    case Type::Boolean: return flag == other.flag;
    case Type::Integer: return whole == other.whole;
    case Type::Real: return fraction == other.fraction;
    case Type::String: return text == other.text;
    case Type::Dictionary: return *members == *other.members;
    case Type::Other: return true;
    }
    return false;
}

// ---- file helpers ----------------------------------------------------------------------------

namespace {

// A preferences file is a few hundred bytes; anything this large is not ours.
constexpr size_t kMaxFileBytes = 4u << 20;
// Symbolic links followed to the file, as many as the kernel follows.
constexpr int kMaxLinks = 40;
// The parser and its node destructor recurse per level; a foreign file must not reach them deep.
constexpr int kMaxNesting = 32;

struct PlistOwner {
    plist_t node = nullptr;
    ~PlistOwner() {
        if (node) plist_free(node);
    }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool validDomain(const std::string& domain) {
    if (domain.empty() || domain.size() > 200 || domain.front() == '.') return false;
    for (char c : domain) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string configDirectory() {
    // Relative values are ignored, as the base-directory convention says.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.config";
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && pw.pw_dir &&
        pw.pw_dir[0] == '/')
        return std::string(pw.pw_dir) + "/.config";
    return {};
}

bool makeDirectories(const std::string& dir) {
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Damaged content is the file's own fault and may be replaced; an I/O error, or something that
// is not a regular file, says nothing about what the file holds, so it is left alone.
enum class ReadResult { Absent, Read, Damaged, Unreadable };

// `mode`, when given, receives the file's permission bits.
ReadResult readFile(const std::string& path, std::string& out, mode_t* mode = nullptr) {
    // Non-blocking, so a FIFO put in the file's place cannot stall the caller.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) return errno == ENOENT ? ReadResult::Absent : ReadResult::Unreadable;
    struct stat st{};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Unreadable;
    if (mode) *mode = st.st_mode & 07777;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return ReadResult::Damaged;
    out.clear();
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Unreadable;
        if (n == 0) break;
        out.append(chunk, static_cast<size_t>(n));
        if (out.size() > kMaxFileBytes) return ReadResult::Damaged;
    }
    return ReadResult::Read;
}

bool startsWith(std::string_view s, size_t at, std::string_view what) { return s.substr(at, what.size()) == what; }

// Only XML property lists are read (that is what this layer writes), and only shallow ones.
bool plausibleXml(std::string_view data) {
    if (data.find('\0') != std::string_view::npos) return false;
    size_t at = startsWith(data, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r')) ++at;
    if (at >= data.size() || data[at] != '<') return false;
    int depth = 0;
    for (size_t lt = data.find('<', at); lt != std::string_view::npos; lt = data.find('<', lt + 1)) {
        if (startsWith(data, lt, "</array") || startsWith(data, lt, "</dict")) {
            if (depth > 0) --depth;
            continue;
        }
        size_t nameEnd = startsWith(data, lt, "<array") ? lt + 6 : startsWith(data, lt, "<dict") ? lt + 5 : 0;
        if (nameEnd == 0 || nameEnd >= data.size()) continue;
        char c = data[nameEnd];
        if (c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r') continue;
        size_t gt = data.find('>', nameEnd);
        if (gt == std::string_view::npos) return false;
        if (data[gt - 1] == '/') continue; // an empty container
        if (++depth > kMaxNesting) return false;
    }
    return true;
}

// Parses a file's bytes into a dictionary node; null when damaged or foreign.
plist_t parseDictionary(const std::string& data) {
    if (!plausibleXml(data)) return nullptr;
    plist_t root = nullptr;
    plist_from_xml(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (root && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    return root;
}

PrefValue fromNode(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PrefValue::boolean(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return PrefValue::integer(static_cast<int64_t>(u)); // negative integers are stored two's complement
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PrefValue::real(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        return PrefValue::string(p ? std::string(p, static_cast<size_t>(length)) : std::string());
    }
    case PLIST_DICT: {
        if (depth >= kMaxNesting) return PrefValue();
        PrefDictionary members;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return PrefValue();
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            if (key) members.insert_or_assign(key, fromNode(value, depth + 1));
            std::free(key);
        }
        std::free(it);
        return PrefValue::dictionary(std::move(members));
    }
    default: return PrefValue();
    }
}

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A new node for the value; null for Other or for text that a property list cannot hold.
plist_t toNode(const PrefValue& value) {
    switch (value.type()) {
    case PrefValue::Type::Boolean: return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case PrefValue::Type::Integer: return plist_new_uint(static_cast<uint64_t>(*value.asInteger()));
    case PrefValue::Type::Real: return plist_new_real(*value.asNumber());
    case PrefValue::Type::String:
        if (hasNul(*value.asString())) return nullptr;
        return plist_new_string(value.asString()->c_str());
    case PrefValue::Type::Dictionary: {
        PlistOwner dict{plist_new_dict()};
        if (!dict.node) return nullptr;
        for (const auto& [key, member] : *value.asDictionary()) {
            if (hasNul(key)) return nullptr;
            plist_t child = toNode(member);
            if (!child) return nullptr;
            plist_dict_set_item(dict.node, key.c_str(), child);
        }
        plist_t out = dict.node;
        dict.node = nullptr;
        return out;
    }
    case PrefValue::Type::Other: return nullptr;
    }
    return nullptr;
}

void fromDictionary(plist_t root, PrefDictionary& out) {
    out.clear();
    if (!root) return;
    PrefValue all = fromNode(root, 0);
    if (const PrefDictionary* d = all.asDictionary()) out = *d;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a complete new file with permissions `mode` beside the old one and renames it over, so
// readers never see a partial file. `fill` writes the content to the open file.
template <typename Fill>
bool replaceFile(const std::string& path, mode_t mode, Fill fill) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && fill(fd) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

// The file that `path` names after its symbolic links: the user may keep the file elsewhere (in
// a repository of dotfiles) and link to it, and a write must change that file, not replace the
// link. A link to nothing names the file it would point to. Empty when the links loop or run
// on too long.
std::string followLinks(std::string path) {
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (links == kMaxLinks) break;
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {}; // changed meanwhile
        std::string next(target.data(), static_cast<size_t>(n));
        if (next.front() != '/') next = path.substr(0, path.rfind('/') + 1) + next; // relative to the link's folder
        path = std::move(next);
    }
    return {};
}

// Keeps a copy of a file that is about to be replaced because it could not be read as a
// property list, as "<file>.corrupt" (replacing the copy of an earlier one), so that nothing
// the user had in it is lost.
bool keepCorruptCopy(const std::string& path) {
    Fd from{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (from.fd < 0) return false;
    const std::string copy = path + ".corrupt";
    const bool kept = replaceFile(copy, 0600, [&](int to) {
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(from.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!writeAll(to, chunk, static_cast<size_t>(n))) return false;
        }
    });
    if (!kept)
        std::fprintf(stderr, "Tidewell: %s is not a readable property list and no copy could be kept; left as it is\n",
                     path.c_str());
    return kept;
}

} // namespace

// ---- Preferences -----------------------------------------------------------------------------

Preferences::Preferences(std::string domain) : name(std::move(domain)) {
    if (!validDomain(name)) return; // a name with "/" or ".." must not pick the file
    directory = configDirectory();
    if (!directory.empty()) path = directory + "/" + name + ".plist";
}

bool Preferences::synchronize() {
    loaded = true;
    values.clear();
    if (path.empty()) return false;
    std::string data;
    switch (readFile(path, data)) {
    case ReadResult::Absent: return true;
    case ReadResult::Damaged:
    case ReadResult::Unreadable: return false;
    case ReadResult::Read: break;
    }
    PlistOwner root{parseDictionary(data)};
    if (!root.node) return false;
    fromDictionary(root.node, values);
    return true;
}

void Preferences::loadOnce() {
    if (!loaded) synchronize();
}

std::optional<PrefValue> Preferences::copyValue(std::string_view key) {
    loadOnce();
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

bool Preferences::setValue(std::string_view key, const PrefValue& value) { return write(key, &value); }

bool Preferences::removeValue(std::string_view key) { return write(key, nullptr); }

bool Preferences::write(std::string_view key, const PrefValue* value) {
    if (path.empty() || hasNul(key)) return false;
    PlistOwner node;
    if (value) {
        node.node = toNode(*value);
        if (!node.node) return false;
    }
    if (!makeDirectories(directory)) return false;

    // Writers take turns on a lock file beside the data file: the data file itself is replaced
    // by every write, so a lock on it would not exclude the next writer.
    Fd lock{::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (lock.fd < 0) return false;
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }

    // The rename that replaces the file happens in the folder of the file the links lead to.
    const std::string file = followLinks(path);
    if (file.empty()) return false;
    std::string data;
    PlistOwner root;
    mode_t mode = 0600; // a new file is private
    const ReadResult read = readFile(file, data, &mode);
    if (read == ReadResult::Unreadable) return false; // replacing it could lose every other value
    // A file the user made read-only is left as it is (the superuser may write any file, hence
    // the owner's write permission too).
    if (read != ReadResult::Absent &&
        ((mode & S_IWUSR) == 0 || ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    if (read == ReadResult::Read) root.node = parseDictionary(data);
    const bool damaged = read == ReadResult::Damaged || (read == ReadResult::Read && !root.node);
    // An empty file holds nothing to keep.
    const bool keepCopy = damaged && !(read == ReadResult::Read && data.empty());
    if (keepCopy && !keepCorruptCopy(file)) return false;
    if (!root.node) root.node = plist_new_dict(); // absent, damaged or foreign: start afresh
    if (!root.node) return false;

    std::string k(key);
    if (value) {
        plist_dict_set_item(root.node, k.c_str(), node.node);
        node.node = nullptr; // now owned by the dictionary
    } else if (plist_dict_get_item(root.node, k.c_str())) {
        plist_dict_remove_item(root.node, k.c_str());
    }

    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.node, &xml, &length);
    if (!xml) return false;
    // The file keeps its permissions.
    bool ok = length <= kMaxFileBytes && replaceFile(file, mode, [&](int fd) { return writeAll(fd, xml, length); });
    plist_to_xml_free(xml);
    if (!ok) return false;
    if (keepCopy)
        std::fprintf(stderr, "Tidewell: %s is not a readable property list; replaced, the old file kept as %s.corrupt\n",
                     file.c_str(), file.c_str());

    loadOnce();
    if (value)
        values.insert_or_assign(std::move(k), *value);
    else
        values.erase(k);
    return true;
}

} // namespace ov::platform
