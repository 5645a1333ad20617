// The About panel's bundle lookup: three levels up from the image that holds the code (one for an
// LV2), and the version keys of Contents/Info.plist, whatever state that file is in.

#include "platform/ScratchHome.h"
#include "info/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace info = ov::info;
using testing_support::ScratchHome;

// The lookup is checked on path text alone. Three components are dropped from the end, so
// "/a/b/c/d" loses d, c and b and gives "/a", while "/a/b/c" ends at the root "/". A path with too
// few levels gives an empty string, and a relative path works the same way: "a/b/c/d" gives "a",
// but "b/c/d" has nothing left.
TEST(Bundle, TheBundleIsThreeLevelsAboveTheImage) {
    struct Case {
        const char* image;
        const char* bundle;
    } cases[] = {
        {"/home/u/.vst3/Tidewell.vst3/Contents/x86_64-linux/Tidewell.so", "/home/u/.vst3/Tidewell.vst3"},
        {"/Library/Audio/Plug-Ins/VST3/Tidewell.vst3/Contents/MacOS/Tidewell", "/Library/Audio/Plug-Ins/VST3/Tidewell.vst3"},
        {"/a/b/c/d", "/a"},
        {"/a/b/c", "/"},
        {"/a/b", ""},
        {"a/b/c/d", "a"},
        {"b/c/d", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(info::bundleFolderOf(c.image), c.bundle) << c.image;
}

TEST(Bundle, AnLV2BundleHoldsItsImageAtItsTop) {
    EXPECT_EQ(info::bundleFolderOf("/home/u/.lv2/Tidewell.lv2/libTidewell.so", info::kLv2BundleLevels),
              "/home/u/.lv2/Tidewell.lv2");
    // A bare file name has no folder to go up to, so even the single LV2 level gives an empty
    // string.
    EXPECT_EQ(info::bundleFolderOf("libTidewell.so", info::kLv2BundleLevels), "");
}

TEST(Bundle, TheRunningImageIsFound) {
    // This test program is the image here: /…/build/tests/ui_bundle → three levels up.
    const fs::path self = fs::canonical("/proc/self/exe");
    // The expected path has its symbolic links resolved, so the lookup must return the resolved
    // form as well.
    EXPECT_EQ(info::ownBundleFolder(), self.parent_path().parent_path().parent_path().string());
}

class BundleFiles : public ::testing::Test {
protected:
    std::string bundle() const { return scratch.root + "/Tidewell.vst3"; }
    // Replaces any earlier Info.plist, so one test can write several in turn. The temporary stream
    // closes at the end of its statement, which puts the bytes in the file before the reader opens
    // it.
    void write(const std::string& bytes) {
        fs::create_directories(bundle() + "/Contents");
        std::ofstream(bundle() + "/Contents/Info.plist", std::ios::binary) << bytes;
    }
    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
    }
    ScratchHome scratch;
};

TEST_F(BundleFiles, TheVersionKeysAreReadWhenTheyAreStrings) {
    using S = std::optional<std::string>;
    // A key counts only when its value is a string, and the two keys are independent: one may be
    // present without the other. In the ELF row the literal is split after \x7f because E is a hex
    // digit and would otherwise join the escape.
    struct Case {
        const char* what;
        std::string file;
        S shortVersion, build;
    } cases[] = {
        {"the shipped keys",
         plist("<dict><key>CFBundleShortVersionString</key><string>2.0.0</string><key>CFBundleVersion</key><string>27</string></dict>"),
         "2.0.0", "27"},
        {"a later release", plist("<dict><key>CFBundleShortVersionString</key><string>2.0.1</string></dict>"), "2.0.1",
         std::nullopt},
        {"no version keys", plist("<dict><key>CFBundleName</key><string>Tidewell</string></dict>"), std::nullopt, std::nullopt},
        {"a number is not a version text",
         plist("<dict><key>CFBundleShortVersionString</key><integer>2</integer><key>CFBundleVersion</key><integer>27</integer></dict>"),
         std::nullopt, std::nullopt},
        {"the root is no dictionary", plist("<array><string>2.0.0</string></array>"), std::nullopt, std::nullopt},
        {"cut off", plist("<dict><key>CFBundleShortVersionString</key><string>2.0.0</str"), std::nullopt, std::nullopt},
        {"not a property list", "\x7f" "ELF\x02\x01\x01", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file);
        const auto v = info::readBundleVersion(bundle());
        EXPECT_EQ(v.shortVersion, c.shortVersion);
        EXPECT_EQ(v.build, c.build);
    }
}

TEST_F(BundleFiles, AMissingOrUnreadableFileGivesNoKeys) {
    auto none = [&] {
        const auto v = info::readBundleVersion(bundle());
        return !v.shortVersion && !v.build;
    };
    EXPECT_TRUE(none()) << "no bundle at all";
    fs::create_directories(bundle() + "/Contents");
    EXPECT_TRUE(none()) << "no Info.plist";
    fs::create_directories(bundle() + "/Contents/Info.plist");
    EXPECT_TRUE(none()) << "a folder in its place";
    // The folder has to go first, since mkfifo fails when the name already exists.
    fs::remove(bundle() + "/Contents/Info.plist");
    ASSERT_EQ(::mkfifo((bundle() + "/Contents/Info.plist").c_str(), 0600), 0);
    EXPECT_TRUE(none()) << "a FIFO, which must not block the editor";
    // Opening a FIFO for writing waits for a reader, so write() below would hang if this one were
    // still there.
    fs::remove(bundle() + "/Contents/Info.plist");
    // The list itself is valid and only spaces follow it, so its size is what gets it refused:
    // 1048576 spaces plus the markup is just over the limit.
    write(plist("<dict><key>CFBundleVersion</key><string>27</string></dict>") + std::string(1 << 20, ' '));
    EXPECT_TRUE(none()) << "larger than 1 MiB";
    EXPECT_FALSE(info::readBundleVersion("").build);
}

#ifdef TIDEWELL_BUILT_VST3
TEST(Bundle, TheBuiltBundleStatesTheRelease) {
    // The expected strings are literals, so they have to change together with the version keys of
    // the built bundle.
    const auto v = info::readBundleVersion(TIDEWELL_BUILT_VST3);
    EXPECT_EQ(v.shortVersion, std::optional<std::string>("2.0.0"));
    EXPECT_EQ(v.build, std::optional<std::string>("27"));
}
#endif

#ifdef TIDEWELL_BUILT_LV2
TEST(Bundle, TheBuiltLV2BundleStatesTheRelease) {
    // The LV2 folder is read by the same function, so it too needs a Contents/Info.plist, although
    // its image lies at the top.
    const auto v = info::readBundleVersion(TIDEWELL_BUILT_LV2);
    EXPECT_EQ(v.shortVersion, std::optional<std::string>("2.0.0"));
    EXPECT_EQ(v.build, std::optional<std::string>("27"));
}
#endif

} // namespace
