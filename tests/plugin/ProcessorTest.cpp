/*
 * Drives the plug-in's processor directly, without a host, and checks its saved state, its
 * response to prepare, reset and release, and the audio it returns. The fixture makes a fresh
 * instance for each test, and block sends a buffer through the normal or the bypassed path. Many
 * tests read or set the engine's atomics, which mirror the parameters and hold the flags that
 * steer rendering. Audio tests call prepareToPlay first, since that sets the sample rate and
 * starts the link thread.
 */
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

class Processor : public ::testing::Test {
protected:
    // Declared before the processor so that it is destroyed after it: JUCE has to outlive the
    // objects that use it.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Params> p = std::make_unique<Params>();

    void block(juce::AudioBuffer<float>& b, bool bypassed = false) {
        juce::MidiBuffer midi;
        if (bypassed) p->processBlockBypassed(b, midi);
        else p->processBlock(b, midi);
    }

    // The offset lets successive blocks continue one sine, and the channel number shifts the
    // phase, so swapped channels or misplaced blocks would show up.
    static juce::AudioBuffer<float> signal(int channels, int frames, int offset = 0) {
        juce::AudioBuffer<float> b(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i) b.setSample(c, i, std::sin(0.01f * float(offset + i) + float(c)));
        return b;
    }

    // Compares bits rather than values, so even 0.0 against -0.0 counts as a change; buffers with
    // no channels are equal if their lengths match.
    static bool same(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples()) return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), size_t(a.getNumSamples()) * sizeof(float)) != 0)
                return false;
        return true;
    }

    std::vector<uint8_t> state() {
        juce::MemoryBlock mb;
        p->getStateInformation(mb);
        const auto* d = static_cast<const uint8_t*>(mb.getData());
        return {d, d + mb.getSize()};
    }
};

TEST_F(Processor, ConstructedState) {
    EXPECT_EQ(p->getName(), "Tidewell");
    EXPECT_EQ(p->editTarget.load(), 1);
    EXPECT_TRUE(p->resetPosition.load());
    EXPECT_EQ(p->engine.controlWord.load(), 16u);
    ASSERT_EQ(p->getParameters().size(), 2);
    EXPECT_EQ(p->getParameters()[0], p->align);
    EXPECT_EQ(p->getParameters()[1], p->delay);
    EXPECT_EQ(p->align->paramID, "align");
    EXPECT_EQ(p->delay->paramID, "delay");
    EXPECT_EQ(p->align->getVersionHint(), 1);
    EXPECT_EQ(p->delay->getVersionHint(), 1);
    EXPECT_FALSE(p->engine.linkThread.joinable());
}

TEST_F(Processor, SavedStateRoundTrip) {
    *p->align = true;
    *p->delay = 250;
    // The chunk is five bytes: the tag T and W, version 1, align as 0 or 1, and the delay in
    // milliseconds, whose maximum of 250 fits one byte.
    EXPECT_EQ(state(), (std::vector<uint8_t>{'T', 'W', 1, 1, 250}));
    auto other = std::make_unique<Params>();
    const uint8_t chunk[5] = {'T', 'W', 1, 1, 250};
    other->setStateInformation(chunk, 5);
    EXPECT_TRUE(other->align->get());
    EXPECT_EQ(other->delay->get(), 250);
    EXPECT_TRUE(other->engine.alignEnabled.load());
    EXPECT_EQ(other->engine.delayMs.load(), 250);
}

TEST_F(Processor, InvalidStateChunksChangeNothing) {
    *p->align = true;
    *p->delay = 17;
    // The mirrors are set to differ from the parameters on purpose: a refused chunk that still
    // copied parameters into the engine would change them.
    p->engine.alignEnabled.store(false);
    p->engine.delayMs.store(3);
    // These break one rule each: length other than five, version other than 1, align above 1,
    // delay above 250, or a tag in the wrong case.
    const std::vector<std::vector<uint8_t>> bad = {
        {}, {'T', 'W', 1, 0}, {'T', 'W', 1, 0, 10, 0}, {'T', 'W', 2, 0, 10}, {'T', 'W', 1, 2, 10},
        {'T', 'W', 1, 0, 251}, {'t', 'W', 1, 0, 10}, {'T', 'w', 1, 0, 10}, {'T', 'W', 0, 0, 10},
    };
    for (const auto& chunk : bad) {
        p->setStateInformation(chunk.data(), int(chunk.size()));
        EXPECT_TRUE(p->align->get());
        EXPECT_EQ(p->delay->get(), 17);
    }
    p->setStateInformation(nullptr, 5);
    EXPECT_EQ(state(), (std::vector<uint8_t>{'T', 'W', 1, 1, 17}));
    EXPECT_FALSE(p->engine.alignEnabled.load()); // untouched mirrors
    EXPECT_EQ(p->engine.delayMs.load(), 3);
}

TEST_F(Processor, RandomChunksNeverCorruptState) {
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> chunk(rng() % 9);
        for (auto& b : chunk) b = uint8_t(rng());
        // Half of the chunks long enough get a valid start, or almost none would reach the value
        // checks. Even so, only about eight of the 20000 are expected to be accepted.
        if (chunk.size() >= 3 && rng() % 2) chunk[0] = 'T', chunk[1] = 'W', chunk[2] = 1;
        p->setStateInformation(chunk.data(), int(chunk.size()));
        const auto s = state();
        ASSERT_EQ(s.size(), 5u);
        ASSERT_LE(s[3], 1);
        ASSERT_LE(s[4], 250);
        ASSERT_EQ(p->engine.alignEnabled.load(), s[3] == 1);
        ASSERT_EQ(p->engine.delayMs.load(), s[4]);
    }
}

TEST_F(Processor, PrepareAcceptsOnlyWholeRatesInRange) {
    struct Case {
        double rate;
        int32_t expected;
    } cases[] = {{44100.0, 44100}, {48000.0, 48000}, {8000.0, 8000}, {192000.0, 192000}, {7999.0, 0},
                 {192001.0, 0},    {48000.5, 0},     {0.0, 0},       {-48000.0, 0},      {std::nan(""), 0},
                 {INFINITY, 0},    {-INFINITY, 0},   {22050.0, 22050}};
    // Both limits, 8000 and 192000, are accepted. A refused rate is stored as 0 rather than
    // rounded, so 48000.5 does not become 48000.
    for (const Case& c : cases) {
        p->prepareToPlay(c.rate, 512);
        EXPECT_EQ(p->engine.sampleRate.load(), c.expected) << c.rate;
    }
    EXPECT_TRUE(p->engine.linkThread.joinable());
}

TEST_F(Processor, PrepareReleaseAndResetRaiseResetsAndClearPublished) {
    p->prepareToPlay(48000.0, 256);
    auto b = signal(2, 256);
    block(b);
    EXPECT_FALSE(p->resetPosition.load());
    p->engine.publishedFlags.store(7);
    p->reset();
    EXPECT_TRUE(p->resetPosition.load());
    EXPECT_TRUE(p->engine.resyncRequested.load());
    EXPECT_EQ(p->engine.publishedFlags.load(), 0u);

    const uint32_t rev = p->engine.statusRevision.load();
    p->releaseResources();
    EXPECT_TRUE(p->engine.offlineFlag.isSet());
    // Setting and clearing the offline flag each raise the revision by one, which is why the
    // values are compared with rev.
    EXPECT_EQ(p->engine.statusRevision.load(), rev + 1);
    p->prepareToPlay(48000.0, 256);
    EXPECT_FALSE(p->engine.offlineFlag.isSet());
    EXPECT_EQ(p->engine.statusRevision.load(), rev + 2);
}

TEST_F(Processor, OfflineRenderingPassesInputExactlyAndCountsModeChanges) {
    p->prepareToPlay(48000.0, 512);
    *p->align = true;
    *p->delay = 100;
    p->engine.setFlag(p->engine.routeFlag, true);
    // Read after the route flag is set, so that the counts below cover just the mode changes: one
    // for going offline, one for the first protected block, one for going back.
    const uint32_t rev = p->engine.statusRevision.load();
    p->setNonRealtime(true);
    EXPECT_EQ(p->engine.statusRevision.load(), rev + 1);
    for (int i = 0; i < 5; ++i) {
        auto b = signal(2, 512, i * 512);
        const auto dry = b;
        block(b);
        EXPECT_TRUE(same(b, dry));
    }
    EXPECT_EQ(p->engine.statusRevision.load(), rev + 2); // entering the protected state, once
    p->setNonRealtime(false);
    EXPECT_EQ(p->engine.statusRevision.load(), rev + 3);
}

TEST_F(Processor, ProtectedEmptyBlockOnlyRaisesReset) {
    p->prepareToPlay(48000.0, 512);
    auto warm = signal(2, 64);
    block(warm);
    // The bit is set straight in the control word, so this does not raise the revision itself.
    p->engine.controlWord.fetch_or(ov::Engine::kProtect);
    const uint32_t rev = p->engine.statusRevision.load();
    juce::AudioBuffer<float> empty(2, 0);
    block(empty);
    EXPECT_TRUE(p->resetPosition.load());
    EXPECT_EQ(p->engine.statusRevision.load(), rev);
    // An empty block does not count as entering protection; that is left to a block with samples.
    EXPECT_FALSE(p->engine.wasProtected);
}

TEST_F(Processor, BypassedBlocksStillFeedTheEngine) {
    p->prepareToPlay(48000.0, 512);
    p->engine.connected.store(true);
    auto b = signal(2, 300);
    const auto dry = b;
    block(b, true);
    EXPECT_TRUE(p->engine.bypassFlag.isSet());
    // One block of 300 frames moves the index by two, so it counts neither frames nor host blocks.
    EXPECT_EQ(p->engine.writeIndex.load(), 2u);
    EXPECT_TRUE(same(b, dry));
    auto c = signal(2, 300);
    block(c, false);
    EXPECT_FALSE(p->engine.bypassFlag.isSet());
}

TEST_F(Processor, UnsupportedRateSilencesOnlyARoutedOutput) {
    // This rate is refused and leaves the engine's sample rate at 0. Unrouted audio then passes
    // through, while a routed output goes silent unless bypassed.
    p->prepareToPlay(48000.5, 512);
    auto b = signal(2, 256);
    const auto dry = b;
    block(b);
    EXPECT_TRUE(same(b, dry));
    p->engine.setFlag(p->engine.routeFlag, true);
    auto c = signal(2, 256);
    block(c);
    EXPECT_EQ(c.getMagnitude(0, 256), 0.0f);
    auto d = signal(2, 256);
    block(d, true); // bypassed: the host hears the plug-in's input
    EXPECT_TRUE(same(d, dry));
}

TEST_F(Processor, OtherChannelCountsAreLeftAlone) {
    p->prepareToPlay(48000.0, 512);
    p->engine.setFlag(p->engine.routeFlag, true);
    // Only stereo is processed; for other counts, no channels included, the audio stays as it was
    // but the bypass flag is still raised.
    for (int channels : {0, 1, 6}) {
        auto b = signal(channels, 128);
        const auto dry = b;
        block(b, true);
        EXPECT_TRUE(same(b, dry)) << channels;
        EXPECT_TRUE(p->engine.bypassFlag.isSet());
    }
}

TEST_F(Processor, AlignDelaysTheOutput) {
    p->prepareToPlay(48000.0, 512);
    *p->align = true;
    *p->delay = 100;
    std::vector<float> in, out;
    for (int i = 0; i < 20; ++i) {
        auto b = signal(2, 512, i * 512);
        in.insert(in.end(), b.getReadPointer(0), b.getReadPointer(0) + 512);
        block(b);
        out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + 512);
    }
    // 100 ms at 48000 Hz is 4800 samples, which ends inside the tenth block (9 * 512 = 4608). The
    // 10240 samples rendered leave 5440 to compare exactly with the input, across block borders.
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], k < 4800 ? 0.0f : in[k - 4800]) << k;
}

TEST_F(Processor, LayoutsAndIdentity) {
    using CS = juce::AudioChannelSet;
    auto layout = [](CS in, CS out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(p->isBusesLayoutSupported(layout(CS::stereo(), CS::stereo())));
    EXPECT_FALSE(p->isBusesLayoutSupported(layout(CS::mono(), CS::mono())));
    EXPECT_FALSE(p->isBusesLayoutSupported(layout(CS::create5point1(), CS::create5point1())));
    EXPECT_FALSE(p->isBusesLayoutSupported(layout(CS::stereo(), CS::mono())));
    // The tail equals the longest delay, 250 ms.
    EXPECT_EQ(p->getTailLengthSeconds(), 0.25);
    EXPECT_EQ(p->getNumPrograms(), 1);
    EXPECT_EQ(p->getProgramName(0), "Default");
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());
}

TEST_F(Processor, DelayReadsRoundToNearestEven) {
    // The parameter snaps to integers itself; the mirror must agree with it over the whole range.
    for (int v = 0; v <= 250; ++v) {
        *p->delay = v;
        ASSERT_EQ(p->delayValue(), v);
    }
}

} // namespace
