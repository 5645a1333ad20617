#pragma once
// The plug-in's own bundle and the two version keys of its Contents/Info.plist, for the About
// panel. The shape on Linux matches the Mac's: Tidewell.vst3/Contents/x86_64-linux/Tidewell.so.

#include <optional>
#include <string>
#include <string_view>

namespace ov::info {

// The bundle folder of the shared object (or program) at `imagePath`: three levels up (the
// image, its folder, the Contents folder). "" when the path has fewer levels.
std::string bundleFolderOf(std::string_view imagePath);

// The bundle folder of the image that holds this code (dladdr on one of its functions, made
// absolute); "" when the image cannot be found.
std::string ownBundleFolder();
// Tests stand another bundle in for the image's own; an empty folder ends that. Main thread only.
void overrideOwnBundleFolder(std::string folder);

struct BundleVersion {
    std::optional<std::string> shortVersion; // "CFBundleShortVersionString"
    std::optional<std::string> build;        // "CFBundleVersion"
};

// The keys of `bundleFolder`/Contents/Info.plist (XML or binary). A key is missing when the file
// is absent, unreadable, larger than 1 MiB, not a property list whose root is a dictionary, or
// when the key's value is not a string.
BundleVersion readBundleVersion(const std::string& bundleFolder);

} // namespace ov::info
