// The built Tidewell.lv2 (or the bundle named by TIDEWELL_LV2), loaded through lilv as Linux LV2
// hosts load it: audio through its ports, "align" and "delay" as patch:Set messages, the host's
// freewheel port, and the LV2 state a host keeps in its session.

#include "tools/lv2host/Lv2Host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using ov::host::isDelayedCopy;
using ov::host::noise;

constexpr double kRate = 48000;
constexpr int kBlock = 512;

std::string bundle() {
    if (const char* chosen = std::getenv("TIDEWELL_LV2"); chosen != nullptr && *chosen != '\0') return chosen;
    return TIDEWELL_BUILT_LV2;
}

class Lv2Binary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = ov::lv2::Host::open(std::filesystem::path(bundle()).parent_path().string(), error);
        ASSERT_NE(host, nullptr) << error;
        plugin = make();
        ASSERT_NE(plugin, nullptr);
    }

    std::unique_ptr<ov::lv2::Instance> make() {
        std::string error;
        auto made = ov::lv2::Instance::create(*host, TIDEWELL_LV2_URI, kRate, kBlock, error);
        EXPECT_NE(made, nullptr) << error;
        return made;
    }

    std::unique_ptr<ov::lv2::Host> host;
    std::unique_ptr<ov::lv2::Instance> plugin;
};

TEST_F(Lv2Binary, WithAlignOffTheOutputIsTheInputSampleForSample) {
    const auto input = noise(24000, 11);
    EXPECT_TRUE(isDelayedCopy(input, plugin->process(input, kBlock), 0));
    // Odd host block sizes too.
    const auto more = noise(9001, 12);
    EXPECT_TRUE(isDelayedCopy(more, plugin->process(more, 37), 0));
}

// Set through the host's parameter messages, "align" delays the output in real time; a freewheel
// export of the same setting is dry, and real time is delayed again after it.
TEST_F(Lv2Binary, AlignDelaysInRealTimeAndAFreewheelExportIsDry) {
    plugin->setParameter("align", 1.0f);
    plugin->setParameter("delay", 100.0f);
    const auto input = noise(24000, 13);
    const auto live = plugin->process(input, kBlock);
    EXPECT_TRUE(isDelayedCopy(input, live, 4800)) << "first sound at " << ov::host::firstSound(live);

    plugin->setFreewheel(true);
    const auto exported = noise(24000, 14);
    EXPECT_TRUE(isDelayedCopy(exported, plugin->process(exported, kBlock), 0)) << "the export is not dry";

    plugin->setFreewheel(false);
    const auto again = plugin->process(input, kBlock);
    EXPECT_GT(ov::host::firstSound(again), 0u) << "real time after the export is not delayed";
}

// A session saved with one instance and opened with another: the state as Turtle text, parsed
// again, restores "align" and "delay".
TEST_F(Lv2Binary, StateSavedByOneInstanceRestoresAlignAndDelayInAnother) {
    plugin->setParameter("align", 1.0f);
    plugin->setParameter("delay", 137.0f);
    plugin->process(noise(kBlock, 15), kBlock);
    const std::string saved = plugin->saveState();
    ASSERT_NE(saved.find("StateString"), std::string::npos) << saved;

    auto other = make();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->restoreState(saved));
    const auto input = noise(24000, 16);
    const auto output = other->process(input, kBlock);
    EXPECT_TRUE(isDelayedCopy(input, output, 137 * 48)) << "first sound at " << ov::host::firstSound(output);
    // The restored instance tells its host the restored values.
    ASSERT_EQ(other->reported().count("align"), 1u);
    ASSERT_EQ(other->reported().count("delay"), 1u);
    EXPECT_EQ(other->reported().at("align"), 1.0f);
    EXPECT_EQ(other->reported().at("delay"), 137.0f);

    // Restoring another setting over it: the host is told the new values.
    plugin->setParameter("align", 0.0f);
    plugin->setParameter("delay", 250.0f);
    plugin->process(noise(kBlock, 17), kBlock);
    ASSERT_TRUE(other->restoreState(plugin->saveState()));
    other->process(noise(kBlock, 18), kBlock);
    EXPECT_EQ(other->reported().at("align"), 0.0f);
    EXPECT_EQ(other->reported().at("delay"), 250.0f);
}

// A host that asks (patch:Get, as jalv and Ardour do on load) learns every value, each in the
// kind the bundle declares: "align" an atom:Bool, "delay" an atom:Int in milliseconds. Values
// sent as any numeric kind are taken.
TEST_F(Lv2Binary, PatchGetReportsEveryValueInItsDeclaredKind) {
    plugin->requestParameters();
    plugin->process(noise(kBlock, 19), kBlock);
    ASSERT_EQ(plugin->reported().count("align"), 1u);
    ASSERT_EQ(plugin->reported().count("delay"), 1u);
    EXPECT_EQ(plugin->reported().at("align"), 0.0f);
    EXPECT_EQ(plugin->reported().at("delay"), 0.0f);
    EXPECT_EQ(plugin->reportedTypes().at("align"), "http://lv2plug.in/ns/ext/atom#Bool");
    EXPECT_EQ(plugin->reportedTypes().at("delay"), "http://lv2plug.in/ns/ext/atom#Int");

    struct Case {
        ov::lv2::ValueKind kind;
        float align, delay;
    };
    for (const Case c : {Case{ov::lv2::ValueKind::boolean, 1, 25}, Case{ov::lv2::ValueKind::integer, 0, 250},
                         Case{ov::lv2::ValueKind::real, 1, 137}}) {
        plugin->setParameter("align", c.align, c.kind);
        plugin->setParameter("delay", c.delay, c.kind == ov::lv2::ValueKind::boolean ? ov::lv2::ValueKind::integer : c.kind);
        plugin->process(noise(kBlock, 20), kBlock);
        plugin->requestParameters();
        plugin->process(noise(kBlock, 21), kBlock);
        EXPECT_EQ(plugin->reported().at("align"), c.align);
        EXPECT_EQ(plugin->reported().at("delay"), c.delay);
        EXPECT_EQ(plugin->reportedTypes().at("delay"), "http://lv2plug.in/ns/ext/atom#Int");
    }
}

} // namespace
