#pragma once
// The plug-in's own bundle and the two version keys of its Contents/Info.plist, for the About
// panel. The VST3's shape on Linux matches the Mac's: Tidewell.vst3/Contents/x86_64-linux/Tidewell.so.
// An LV2 bundle holds its binary at its top (Tidewell.lv2/libTidewell.so), beside Contents/.
// The Standalone program is one file (~/.local/bin/Tidewell, /usr/bin/Tidewell) with no bundle:
// it states its release itself (setProgramVersion).

#include <optional>
#include <string>
#include <string_view>

namespace ov::info {

// How far above its image a bundle lies: the image, its folder and Contents for a VST3; the
// image alone for an LV2.
constexpr int kVst3BundleLevels = 3;
constexpr int kLv2BundleLevels = 1;

// The bundle folder of the shared object (or program) at `imagePath`: `levels` up. "" when the
// path has fewer levels.
std::string bundleFolderOf(std::string_view imagePath, int levels = kVst3BundleLevels);

// The bundle folder of the image that holds this code (dladdr on one of its functions, made
// absolute), `levels` up; "" when the image cannot be found.
std::string ownBundleFolder(int levels = kVst3BundleLevels);
// Tests stand another bundle in for the image's own; an empty folder ends that. Main thread only.
void overrideOwnBundleFolder(std::string folder);

struct BundleVersion {
    std::optional<std::string> shortVersion; // "CFBundleShortVersionString"
    std::optional<std::string> build;        // "CFBundleVersion"
};

// A program that carries this code (the Standalone) states its release, compiled in, once at
// start: from then on the program stands for its own bundle. ownBundleFolder gives the
// program's path, whatever the levels, and readBundleVersion of that path gives `version`.
// Main thread only, before any editor opens.
void setProgramVersion(BundleVersion version);

// The keys of `bundleFolder`/Contents/Info.plist (XML or binary), or the program's stated release
// for the program's own path (see setProgramVersion). A key is missing when the file
// is absent, unreadable, larger than 1 MiB, not a property list whose root is a dictionary, or
// when the key's value is not a string.
BundleVersion readBundleVersion(const std::string& bundleFolder);

} // namespace ov::info
