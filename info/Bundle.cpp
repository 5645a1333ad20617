/*
 * Finds the folder of the bundle this code was loaded from and reads the two version strings in
 * its property list. ownBundleFolder answers from the test folder first, then from the stated
 * program, and only then from the loaded image. Its result is meant to be handed to
 * readBundleVersion, which recognises the program's path and answers from memory instead of from
 * disk. The test folder and the program are unlocked statics, hence the main-thread rule for their
 * setters.
 */
#include "info/Bundle.h"

#include "platform/PropertyList.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ov::info {

namespace {

constexpr size_t kMaxInfoPlist = 1 << 20;

std::string& standIn() {
    static std::string folder;
    return folder;
}

// The running program's path and its stated release, once setProgramVersion was called.
struct Program {
    std::string path;
    BundleVersion version;
};
std::optional<Program>& program() {
    static std::optional<Program> stated;
    return stated;
}

// `path` without its last component ("/a/b" -> "/a", "/a" -> "/", "a" -> ""), trailing slashes ignored.
std::string_view parentOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // The root has no parent and gives "", which is how bundleFolderOf notices that the path has
    // run out of levels.
    if (slash == 0) return path == "/" ? std::string_view() : path.substr(0, 1);
    return path.substr(0, slash);
}

bool readSmallFile(const std::string& path, std::string& out) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the S_ISREG test
    // then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxInfoPlist;
    out.clear();
    char buffer[16384];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        // The size is checked again while reading because the file may have grown since fstat.
        // After a failure `out` can hold partial data, so callers must test the result first.
        if (out.size() > kMaxInfoPlist) ok = false;
    }
    ::close(fd);
    return ok;
}

std::optional<std::string> stringValue(const platform::PlistNode& dict, const char* key) {
    std::string value;
    if (!dict.get(key).string(value)) return std::nullopt;
    return value;
}

} // namespace

// Three levels take "/x/Tidewell.vst3/Contents/x86_64-linux/Tidewell.so" to "/x/Tidewell.vst3";
// two levels from "/a" pass the root and give "".
std::string bundleFolderOf(std::string_view imagePath, int levels) {
    std::string_view p = imagePath;
    for (int level = 0; level < levels; ++level) {
        p = parentOf(p);
        if (p.empty()) return {};
    }
    return std::string(p);
}

void overrideOwnBundleFolder(std::string folder) { standIn() = std::move(folder); }

void setProgramVersion(BundleVersion version) {
    // The program's file, not argv[0], which a search of PATH leaves without its folder.
    char resolved[PATH_MAX];
    const std::string path = ::realpath("/proc/self/exe", resolved) ? resolved : "/proc/self/exe";
    program() = Program{path, std::move(version)};
}

std::string ownBundleFolder(int levels) {
    if (!standIn().empty()) return standIn();
    if (program()) return program()->path;
    Dl_info info{};
    // Looking up a function of this file names the image it was linked into, which for a plug-in
    // is the shared object and not the host program.
    if (::dladdr(reinterpret_cast<const void*>(&ownBundleFolder), &info) == 0 || !info.dli_fname) return {};
    // dli_fname is the path the image was loaded by, possibly relative to the start-up folder.
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) return {};
    return bundleFolderOf(resolved, levels);
}

BundleVersion readBundleVersion(const std::string& bundleFolder) {
    BundleVersion v;
    if (bundleFolder.empty()) return v;
    // The comparison is by exact text, so only the path as ownBundleFolder returns it matches, not
    // another spelling of the same file.
    if (program() && bundleFolder == program()->path) return program()->version;
    std::string bytes;
    if (!readSmallFile(bundleFolder + "/Contents/Info.plist", bytes) || bytes.empty()) return v;
    const platform::PropertyList plist = platform::PropertyList::parse(bytes.data(), bytes.size());
    const platform::PlistNode root = plist.node();
    if (!root.isDictionary()) return v;
    v.shortVersion = stringValue(root, "CFBundleShortVersionString");
    v.build = stringValue(root, "CFBundleVersion");
    return v;
}

} // namespace ov::info
