// A restore through the real binary leaves every parameter at the saved value exactly, whatever
// normalised value the host held before: automation or a validator may leave "align" at 0.447
// (reads off) or "delay" between two steps, and a restored "off" or 112 ms must then read back as
// exactly 0 or 112 / 250 in the host, not as the old in-between value. Rejected states change
// nothing.

#include "plugin/HostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

using hosttest::BinaryTest;
using Bytes = std::vector<uint8_t>;

// The last value the host's parameter told its listeners, as a DAW's automation lane hears it.
class LastValue : public juce::AudioProcessorParameter::Listener {
public:
    explicit LastValue(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~LastValue() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float v) override {
        value = v;
        ++count;
    }
    void parameterGestureChanged(int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    float value = -1.0f;
    int count = 0;
};

class BinaryRestore : public BinaryTest {
protected:
    juce::AudioProcessorParameter& align() { return *ov::host::findParameter(plugin(), "Delay normal output"); }
    juce::AudioProcessorParameter& delay() { return *ov::host::findParameter(plugin(), "Normal output delay (ms)"); }
};

TEST_F(BinaryRestore, BothParametersExist) {
    ASSERT_NE(ov::host::findParameter(plugin(), "Delay normal output"), nullptr);
    ASSERT_NE(ov::host::findParameter(plugin(), "Normal output delay (ms)"), nullptr);
}

// The cases the fault showed: in-between values that read as the saved setting.
TEST_F(BinaryRestore, InBetweenValuesThatReadAsTheSavedSettingBecomeExact) {
    struct Case {
        float alignHeld, delayHeld;
        uint8_t align, delay;
    };
    const Case cases[] = {
        {0.447f, 0.4473f, 0, 112},  // reads off and 112 ms; saved off and 112 ms
        {0.5f, 0.0019f, 1, 0},      // reads on and 0 ms
        {0.99f, 0.9999f, 1, 250},   // reads on and 250 ms
        {0.001f, 0.402f, 0, 100},   // 100.5 ms reads 100 (ties to even)
        {0.73f, 0.5f, 0, 125},      // a flip of "align", "delay" already exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignHeld << " " << c.delayHeld);
        align().setValueNotifyingHost(c.alignHeld);
        delay().setValueNotifyingHost(c.delayHeld);
        ASSERT_EQ(savedState(plugin()), (Bytes{'T', 'W', 1, uint8_t(c.alignHeld >= 0.5f), uint8_t(std::lrint(c.delayHeld * 250))}));
        LastValue heardAlign(align()), heardDelay(delay());
        ov::host::restoreChunk(plugin(), {'T', 'W', 1, c.align, c.delay});
        EXPECT_EQ(align().getValue(), c.align != 0 ? 1.0f : 0.0f);
        EXPECT_EQ(delay().getValue(), float(c.delay) / 250.0f);
        EXPECT_EQ(heardAlign.value, c.align != 0 ? 1.0f : 0.0f) << "the host was not told the exact value";
        EXPECT_EQ(heardDelay.value, float(c.delay) / 250.0f) << "the host was not told the exact value";
        EXPECT_EQ(savedState(plugin()), (Bytes{'T', 'W', 1, c.align, c.delay}));
    }
}

// Random held values, random states (most valid, some one byte off), through the host's own
// restore path; a fixed seed, TIDEWELL_RESTORE_SEED explores others.
TEST_F(BinaryRestore, ThousandRandomRestoresGiveExactValuesAndRejectedOnesChangeNothing) {
    const char* chosen = std::getenv("TIDEWELL_RESTORE_SEED");
    const unsigned seed = chosen != nullptr ? unsigned(std::strtoul(chosen, nullptr, 10)) : 20261231u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    // Values a host really holds: anything, near a step, or near the switch point.
    auto held = [&](bool isDelay) {
        switch (below(3)) {
        case 0: return unit(rng);
        case 1: return isDelay ? (float(below(251)) + unit(rng) - 0.5f) / 250.0f : 0.5f + (unit(rng) - 0.5f) * 1e-3f;
        default: return unit(rng) < 0.5f ? 0.0f : 1.0f;
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 1000; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round << " took too long";
        align().setValueNotifyingHost(std::clamp(held(false), 0.0f, 1.0f));
        delay().setValueNotifyingHost(std::clamp(held(true), 0.0f, 1.0f));
        const float alignBefore = align().getValue(), delayBefore = delay().getValue();
        const Bytes stateBefore = savedState(plugin());

        Bytes chunk{'T', 'W', 1, uint8_t(below(2)), uint8_t(below(251))};
        const bool valid = below(5) != 0;
        if (!valid) {
            switch (below(4)) {
            case 0: chunk[0] = uint8_t('T' + 1 + below(200)); break;
            case 1: chunk[2] = uint8_t(2 + below(254)); break;
            case 2: chunk[3] = uint8_t(2 + below(254)); break;
            default: chunk[4] = uint8_t(251 + below(5)); break;
            }
        }
        const bool wrapped = below(2) != 0;
        ov::host::restoreChunk(plugin(), wrapped ? ov::host::withFrameworkTrailer(chunk) : chunk);

        const float alignNow = align().getValue(), delayNow = delay().getValue();
        if (valid) {
            ++accepted;
            const float alignWanted = chunk[3] != 0 ? 1.0f : 0.0f, delayWanted = float(chunk[4]) / 250.0f;
            if (alignNow != alignWanted || delayNow != delayWanted || savedState(plugin()) != chunk)
                FAIL() << "round " << round << ": held " << alignBefore << " / " << delayBefore << ", restored "
                       << int(chunk[3]) << " / " << int(chunk[4]) << ", now " << alignNow << " / " << delayNow;
        } else {
            ++rejected;
            // "delay" is stepped inside the plug-in: after any restore the host reads the step the
            // plug-in holds (its saved byte), which a rejected state leaves where it was.
            if (alignNow != alignBefore || delayNow != float(stateBefore[4]) / 250.0f || savedState(plugin()) != stateBefore)
                FAIL() << "round " << round << ": a rejected state (" << testing::PrintToString(chunk)
                       << ") moved " << alignBefore << " / " << delayBefore << " to " << alignNow << " / " << delayNow;
        }
    }
    // Both kinds were really exercised.
    EXPECT_GT(accepted, 600);
    EXPECT_GT(rejected, 100);
}

} // namespace
