// What a DAW's scanner reads from the built bundle, through the VST3 SDK's factory interfaces and
// through JUCE's VST3 hosting.

#include "plugin/HostFixture.h"
#include "tools/host/Vst3Module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::BinaryTest;
using hosttest::bundlePath;

// The failure is non-fatal because googletest's ASSERT macros need a function returning void.
// After a failed read the caller still gets info as it stands, and its own checks run on that.
ov::host::ModuleInfo readBuilt() {
    ov::host::ModuleInfo info;
    std::string error;
    EXPECT_TRUE(ov::host::readModule(bundlePath(), info, error)) << error;
    return info;
}

// Skips the first eight bytes of the class ID and returns the rest as text, which is where the
// codes are readable.
std::string codes(const ov::host::ClassId& cid) { return std::string(cid.begin() + 8, cid.end()); }

TEST(BinaryIdentity, FactoryNamesTheVendorWithEmptyAddressesAndTheUnicodeFlag) {
    const auto info = readBuilt();
    EXPECT_EQ(info.factory.vendor, "OV");
    EXPECT_EQ(info.factory.url, "");
    EXPECT_EQ(info.factory.email, "");
    // 16 is 1 << 4, the SDK's kUnicode flag. Comparing the whole value also requires that no other
    // flag is set.
    EXPECT_EQ(info.factory.flags, 16);
}

TEST(BinaryIdentity, ComponentAndControllerCarryTheIdentityAndTheCodes) {
    const auto info = readBuilt();
    // The order is part of the check: class 0 must be the component and class 1 the controller,
    // and the comparisons after the loop rely on that.
    const char* const categories[] = {"Audio Module Class", "Component Controller Class"};
    ASSERT_EQ(info.classes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& c = info.classes[i];
        SCOPED_TRACE(c.category);
        EXPECT_EQ(c.category, categories[i]);
        EXPECT_EQ(c.name, "Tidewell");
        EXPECT_EQ(c.unicodeName, "Tidewell");
        EXPECT_EQ(c.vendor, "OV");
        EXPECT_EQ(c.version, "2.0.0");
        EXPECT_EQ(c.subCategories, "Fx|Analyzer");
        EXPECT_EQ(c.sdkVersion, "VST 3.8.0");
        EXPECT_EQ(c.cardinality, 0x7FFFFFFF); // many instances
        EXPECT_EQ(codes(c.cid), "OVmoTdwl") << ov::host::formatClassId(c.cid);
    }
    // Both IDs passed the same check on their last eight bytes, so they have to differ in the
    // first eight.
    EXPECT_NE(info.classes[0].cid, info.classes[1].cid);
    EXPECT_EQ(info.controllerOfComponent, info.classes[1].cid) << "the component must name its own controller";
}

TEST(BinaryIdentity, TheRootUnitHasOneProgramNamedDefault) {
    const auto info = readBuilt();
    // Comparing with a one-element vector checks the number of programs and the name together.
    EXPECT_EQ(info.programs, std::vector<std::string>{"Default"});
}

TEST(BinaryIdentity, TheHostsScanDescribesAStereoEffect) {
    // Goes through JUCE's hosting instead of readModule, so these are the values a JUCE-based host
    // would list.
    const auto loaded = ov::host::load(bundlePath(), 48000, 512);
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
    const auto& d = loaded.description;
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_EQ(d.name, "Tidewell");
    EXPECT_EQ(d.manufacturerName, "OV");
    EXPECT_EQ(d.version, "2.0.0");
    EXPECT_EQ(d.category, "Fx|Analyzer");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST_F(BinaryTest, InstanceNameMidiAndLatency) {
    EXPECT_EQ(plugin().getName(), "Tidewell");
    EXPECT_FALSE(plugin().acceptsMidi());
    EXPECT_FALSE(plugin().producesMidi());
    ov::host::prepare(plugin(), 48000, 512, false);
    // Read after prepare, since a JUCE plug-in may set its latency there.
    EXPECT_EQ(plugin().getLatencySamples(), 0);
    plugin().releaseResources();
}

// The host receives the tail in samples at its own rate; a quarter of a second at every rate.
TEST_F(BinaryTest, TailIsAQuarterSecondAtEveryRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        ov::host::prepare(plugin(), rate, 512, false);
        // The same 250 ms as the top of the delay range. A quarter second is a whole number of
        // samples at each of these rates, for example 11025 at 44100 Hz and 48000 at 192000 Hz, so
        // a tail passed as a sample count converts back to exactly 0.25.
        EXPECT_DOUBLE_EQ(plugin().getTailLengthSeconds(), 0.25);
        plugin().releaseResources();
    }
}

TEST(BinaryLoad, AMissingOrBrokenBundleIsAOneLineError) {
    // createTempFile only picks an unused name, so the directory still has to be made.
    const juce::File dir = juce::File::createTempFile("tidewell-host-test");
    ASSERT_TRUE(dir.createDirectory());
    // A failed ASSERT returns from the test at once; the destructor removes the directory on that
    // path too.
    const struct Cleanup {
        juce::File dir;
        ~Cleanup() { dir.deleteRecursively(); }
    } cleanup{dir};
    const juce::File broken = dir.getChildFile("Broken.vst3");
    // Puts a text file where the loader looks for the bundle's binary, so the bundle has the right
    // structure and fails only when that file is loaded.
    const juce::File binary(ov::host::moduleBinaryPath(broken.getFullPathName().toStdString()));
    ASSERT_TRUE(binary.getParentDirectory().createDirectory());
    ASSERT_TRUE(binary.replaceWithText("not a shared object"));
    struct Case {
        std::string path;
        std::string mentions;
    };
    // Three ways to fail: a path that does not exist, a directory that exists but has no binary of
    // its own, and a bundle whose binary is no shared object. Only the first may be reported as a
    // missing bundle.
    const Case cases[] = {{dir.getChildFile("Missing.vst3").getFullPathName().toStdString(), "no VST3 bundle"},
                          {dir.getFullPathName().toStdString(), "cannot load"},
                          {broken.getFullPathName().toStdString(), "cannot load"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto loaded = ov::host::load(c.path, 48000, 512);
        EXPECT_EQ(loaded.instance, nullptr);
        EXPECT_NE(loaded.error.find(c.mentions), std::string::npos) << loaded.error;
        EXPECT_EQ(loaded.error.find('\n'), std::string::npos);
        ov::host::ModuleInfo info;
        std::string error;
        // The same path through the direct module reader, which must refuse it as well. Its
        // wording is left open here; only a non-empty message on one line is required.
        EXPECT_FALSE(ov::host::readModule(c.path, info, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
