// The built plug-in as a host drives it: buses and layouts, the host parameters, and what comes
// out for what goes in.

#include "plugin/HostFixture.h"

#include <gtest/gtest.h>

namespace {

using hosttest::BinaryTest;
using hosttest::play;
using ov::host::isDelayedCopy;
using ov::host::Stereo;

// Puts one bus on each side, the shape the plug-in itself has, so the requests built from it
// differ only in their channel sets.
juce::AudioProcessor::BusesLayout layout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out) {
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

TEST_F(BinaryTest, OneStereoInputBusAndOneStereoOutputBus) {
    // Fatal checks, because bus 0 of each direction is dereferenced right below.
    ASSERT_EQ(plugin().getBusCount(true), 1);
    ASSERT_EQ(plugin().getBusCount(false), 1);
    EXPECT_EQ(plugin().getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(plugin().getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(plugin().getChannelLayoutOfBus(true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ(plugin().getChannelLayoutOfBus(false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(plugin().getBus(true, 0)->isEnabled());
    EXPECT_TRUE(plugin().getBus(false, 0)->isEnabled());
}

TEST_F(BinaryTest, OnlyStereoInToStereoOutIsAccepted) {
    using S = juce::AudioChannelSet;
    struct Case {
        const char* name;
        S in, out;
        bool accepted;
    };
    const Case cases[] = {
        {"stereo -> stereo", S::stereo(), S::stereo(), true},
        {"mono -> mono", S::mono(), S::mono(), false},
        {"5.1 -> 5.1", S::create5point1(), S::create5point1(), false},
        {"stereo -> mono", S::stereo(), S::mono(), false},
        {"mono -> stereo", S::mono(), S::stereo(), false},
        {"stereo -> 5.1", S::stereo(), S::create5point1(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // checkBusesLayoutSupported only asks and applies nothing, so the two layout checks after
        // it must still read stereo in every row, accepted or not.
        EXPECT_EQ(plugin().checkBusesLayoutSupported(layout(c.in, c.out)), c.accepted);
        // A refused request leaves the plug-in as it was.
        EXPECT_EQ(plugin().getChannelLayoutOfBus(true, 0), S::stereo());
        EXPECT_EQ(plugin().getChannelLayoutOfBus(false, 0), S::stereo());
    }
    // Unlike the query above, setBusesLayout really requests a change. Stereo to stereo is the
    // layout already in force and must succeed; mono must be refused here as well.
    EXPECT_TRUE(plugin().setBusesLayout(layout(S::stereo(), S::stereo())));
    EXPECT_FALSE(plugin().setBusesLayout(layout(S::mono(), S::mono())));
}

TEST_F(BinaryTest, AlignAndDelayComeFirstThenTheHostsBypass) {
    const auto& params = plugin().getParameters();
    // Fatal, because indices 0 to 2 are read without a further check.
    ASSERT_EQ(params.size(), 3);
    // getParameterID belongs to JUCE's hosted parameter class, not to the AudioProcessorParameter
    // base that getParameters returns, hence the cast.
    auto id = [](const juce::AudioProcessorParameter* p) {
        return dynamic_cast<const juce::HostedAudioProcessorParameter*>(p)->getParameterID();
    };
    EXPECT_EQ(params[0]->getName(128), "Delay normal output");
    EXPECT_EQ(id(params[0]), ov::host::vst3ParameterId("align"));
    EXPECT_EQ(params[1]->getName(128), "Normal output delay (ms)");
    EXPECT_EQ(id(params[1]), ov::host::vst3ParameterId("delay"));
    // The plug-in declares no bypass of its own: the framework's is the host's bypass.
    EXPECT_EQ(params[2], plugin().getBypassParameter());
}

TEST_F(BinaryTest, ParameterRangesAndDefaults) {
    struct Point {
        float normalised;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Point> points; // first and last are the ends of the range
    };
    // The delay spans 0 to 250 ms, so a whole number of ms sits at ms / 250: 100 ms is 0.4. The
    // switch flips at the middle: 0.49 still reads "Off" and 0.5 already "On". The order of the
    // points matters, since the loop takes front and back as the ends of the range.
    const Case cases[] = {
        {"Delay normal output", {{0.0f, "Off"}, {0.49f, "Off"}, {0.5f, "On"}, {1.0f, "On"}}},
        {"Normal output delay (ms)",
         {{0.0f, "0"}, {1.0f / 250, "1"}, {100.0f / 250, "100"}, {249.0f / 250, "249"}, {1.0f, "250"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = ov::host::findParameter(plugin(), c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getDefaultValue(), 0.0f);
        EXPECT_EQ(p->getValue(), 0.0f);
        // Ties the default to the low end: it must read as the first point does, "Off" or "0".
        EXPECT_EQ(p->getText(p->getDefaultValue(), 32), c.points.front().text);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getLabel(), "");
        for (const auto& point : c.points) EXPECT_EQ(p->getText(point.normalised, 32), point.text) << point.normalised;
        // The opposite direction, text to value: the texts of the two ends must parse back to
        // exactly 1 and 0.
        EXPECT_EQ(p->getValueForText(c.points.back().text), 1.0f);
        EXPECT_EQ(p->getValueForText(c.points.front().text), 0.0f);
    }
    EXPECT_EQ(ov::host::findParameter(plugin(), "Delay normal output")->getNumSteps(), 2);
    // 100 / 250 is not exact in binary floating point, so this inner value gets a small tolerance
    // where the ends above are compared exactly.
    EXPECT_NEAR(ov::host::findParameter(plugin(), "Normal output delay (ms)")->getValueForText("100"), 0.4f, 1e-6f);
}

TEST_F(BinaryTest, RealTimeWithAlignOffReturnsTheInputExactly) {
    // "align" is never set here, so the test rests on its default of off. The block sizes split
    // 20000 frames differently: 1000 divides them evenly, 512 gives 39 blocks with 32 frames over,
    // and 37 gives 540 with 20 over.
    const Stereo input = ov::host::noise(20000, 1);
    for (const int block : {512, 1000, 37, 1}) {
        SCOPED_TRACE(block);
        const Stereo output = play(plugin(), input, 48000, block, false);
        EXPECT_TRUE(isDelayedCopy(input, output, 0)) << "largest difference " << maxDifference(input, output, 0);
    }
}

// Bounce protection: offline, nothing is delayed, muted or faded, whatever the settings.
TEST_F(BinaryTest, OfflineRenderingReturnsTheInputExactly) {
    const Stereo input = ov::host::noise(30000, 2);
    for (const bool align : {false, true}) {
        SCOPED_TRACE(align);
        // With align on, a delay that was applied would show as 4800 frames of silence (100 ms at
        // 48000 Hz). Expecting offset 0 for both settings therefore shows that the offline flag
        // passed to play overrides the parameter.
        setAlign(plugin(), align, 100);
        const Stereo output = play(plugin(), input, 48000, 512, true);
        EXPECT_TRUE(isDelayedCopy(input, output, 0)) << "largest difference " << maxDifference(input, output, 0);
    }
}

// The first block after prepare is a discontinuity: the delay line starts empty, so the output is
// exactly delaySamples = (ms * rate + 500) / 1000 frames of silence and then the input.
TEST_F(BinaryTest, AlignDelaysTheOutputByTheDelayInFrames) {
    struct Case {
        double rate;
        int ms;
        size_t frames;
    };
    // The division drops the fraction: 1 ms at 44100 Hz is (44100 + 500) / 1000 = 44.6, so 44
    // frames. The last row has align on with 0 ms, which must give the input unshifted.
    const Case cases[] = {{48000, 100, 4800}, {44100, 1, 44}, {44100, 100, 4410}, {96000, 250, 24000},
                          {48000, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        // One second of noise at each rate, four times the longest delay in the table, so at least
        // three quarters of a second of delayed signal is left to compare.
        const Stereo input = ov::host::noise(size_t(c.rate), 3);
        setAlign(plugin(), true, c.ms);
        const Stereo output = play(plugin(), input, c.rate, 512, false);
        // Checks the length of the silence by itself, so a wrong delay is reported as a frame
        // count; the comparison below then covers the samples.
        EXPECT_EQ(ov::host::firstSound(output), c.frames);
        EXPECT_TRUE(isDelayedCopy(input, output, c.frames))
            << "largest difference " << maxDifference(input, output, c.frames);
    }
}

// The host's bypass reaches the plug-in as processBlockBypassed: from that block on the DAW gets
// the dry input, undelayed, without a fade.
TEST_F(BinaryTest, HostBypassGivesTheDryInputFromTheNextBlock) {
    const Stereo input = ov::host::noise(48000, 4);
    setAlign(plugin(), true, 100);
    // Uses prepare and render directly, because play would release and prepare again between the
    // halves, and the switch has to happen within one running session.
    ov::host::prepare(plugin(), 48000, 512, false);
    // 10240 frames: a whole number of blocks, so the bypass switch falls on a block boundary, and
    // more than the 4800 frames of delay, so 5440 frames of delayed noise are heard before it.
    const size_t before = 512 * 20;
    Stereo first, second;
    first.left.assign(input.left.begin(), input.left.begin() + before);
    first.right.assign(input.right.begin(), input.right.begin() + before);
    second.left.assign(input.left.begin() + before, input.left.end());
    second.right.assign(input.right.begin() + before, input.right.end());
    const Stereo delayed = ov::host::render(plugin(), first, 512);
    EXPECT_TRUE(isDelayedCopy(first, delayed, 4800));
    auto* bypass = plugin().getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    // At this point the last 4800 input frames of the first half have not been heard yet. The
    // check at offset 0 below requires that none of them come out in place of the new input.
    bypass->setValueNotifyingHost(1.0f);
    const Stereo dry = ov::host::render(plugin(), second, 512);
    EXPECT_TRUE(isDelayedCopy(second, dry, 0)) << "largest difference " << maxDifference(second, dry, 0);
    plugin().releaseResources();
}

} // namespace
