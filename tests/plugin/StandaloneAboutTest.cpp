// The About panel in the Standalone program. The program is one file with no bundle around it,
// so the lookup three folders above it finds nothing ("Version — (Build —)", as it did from
// ~/.local/bin); once the program states its release (as plugin/Standalone.cpp does at start,
// with the release compiled in) the panel names it, in every format's lookup, from the
// program's own file wherever that lies. This test program stands in for the Standalone.

#include "ui/EditorWindow.h"
#include "info/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace editortest;
namespace fs = std::filesystem;
namespace info = ov::info;

class StandaloneAbout : public EditorWindowTest {};

TEST_F(StandaloneAbout, TheStatedReleaseIsNamedWhereverTheProgramLies) {
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    const std::string self = fs::canonical("/proc/self/exe").string();

    // Before: three folders up, where a VST3's bundle would be, holds no Info.plist.
    const std::string above = info::ownBundleFolder(info::kVst3BundleLevels);
    ASSERT_FALSE(fs::exists(above + "/Contents/Info.plist")) << above;
    {
        Editor e;
        const auto t = texts(e.view->aboutContent().get());
        ASSERT_GE(t.size(), 4u);
        EXPECT_EQ(t[1], "Version — (Build —)");
        EXPECT_EQ(t[3], "Standalone");
    }

    info::setProgramVersion({std::string("2.0.0"), std::string("27")});
    for (int levels : {info::kVst3BundleLevels, info::kLv2BundleLevels}) {
        EXPECT_EQ(info::ownBundleFolder(levels), self) << levels;
        const auto v = info::readBundleVersion(info::ownBundleFolder(levels));
        EXPECT_EQ(v.shortVersion, std::optional<std::string>("2.0.0"));
        EXPECT_EQ(v.build, std::optional<std::string>("27"));
    }
    // Another folder is still read from its Info.plist (none here): the program answers only for itself.
    EXPECT_EQ(info::readBundleVersion(above).shortVersion, std::nullopt);
    {
        Editor e;
        const auto t = texts(e.view->aboutContent().get());
        ASSERT_GE(t.size(), 4u);
        EXPECT_EQ(t[1], "Version 2.0 (Build 27)");
        EXPECT_EQ(t[3], "Standalone");
    }
    // A later release reads as it is stated.
    info::setProgramVersion({std::string("2.0.1"), std::string("31")});
    {
        Editor e;
        EXPECT_EQ(texts(e.view->aboutContent().get()).at(1), "Version 2.0.1 (Build 31)");
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
}

} // namespace
