// The saved state as a DAW stores and restores it: the chunk of IComponent::getState, restored with
// setState and the controller's setComponentState. JUCE's client wraps the processor's five bytes
// in a trailer of its own; the processor must see exactly its bytes and ignore anything else.

#include "plugin/HostFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using hosttest::BinaryTest;
using hosttest::play;
using Bytes = std::vector<uint8_t>;

Bytes state(uint8_t align, uint8_t delay) { return {'T', 'W', 1, align, delay}; }

bool valid(const Bytes& b) {
    return b.size() == 5 && b[0] == 'T' && b[1] == 'W' && b[2] == 1 && b[3] <= 1 && b[4] <= 250;
}

class BinaryState : public BinaryTest {
protected:
    float value(const char* name) { return ov::host::findParameter(plugin(), name)->getValue(); }

    // The state as the processor holds it and as the host's parameters show it.
    void expectState(uint8_t align, uint8_t delay) {
        EXPECT_EQ(savedState(plugin()), state(align, delay));
        EXPECT_EQ(value("Delay normal output"), align != 0 ? 1.0f : 0.0f);
        EXPECT_NEAR(value("Normal output delay (ms)"), float(delay) / 250.0f, 1e-6f);
    }
};

TEST_F(BinaryState, ANewInstanceSavesTheFiveDefaultBytesInsideTheFrameworksTrailer) {
    const Bytes chunk = ov::host::saveChunk(plugin());
    ASSERT_GT(chunk.size(), 5u);
    const auto part = ov::host::processorPart(chunk);
    ASSERT_TRUE(part.has_value()) << "the chunk does not end in the framework's private data";
    EXPECT_EQ(*part, state(0, 0));
}

TEST_F(BinaryState, SavingFollowsTheParameters) {
    struct Case {
        bool align;
        int delay;
    };
    for (const auto& c : {Case{true, 250}, Case{false, 1}, Case{true, 0}, Case{false, 0}, Case{true, 100}}) {
        SCOPED_TRACE(testing::Message() << c.align << " " << c.delay);
        setAlign(plugin(), c.align, c.delay);
        EXPECT_EQ(savedState(plugin()), state(c.align ? 1 : 0, uint8_t(c.delay)));
    }
}

// A project saved with one instance and opened in another: the chunk, and JUCE's host envelope.
TEST_F(BinaryState, RestoringASavedChunkInAnotherInstanceGivesTheSameState) {
    setAlign(plugin(), true, 250);
    const Bytes chunk = ov::host::saveChunk(plugin());
    juce::MemoryBlock envelope;
    plugin().getStateInformation(envelope);

    auto viaChunk = loadAnother();
    ASSERT_NE(viaChunk.instance, nullptr) << viaChunk.error;
    ov::host::restoreChunk(*viaChunk.instance, chunk);
    EXPECT_EQ(savedState(*viaChunk.instance), state(1, 250));
    EXPECT_EQ(ov::host::findParameter(*viaChunk.instance, "Delay normal output")->getValue(), 1.0f);
    EXPECT_EQ(ov::host::findParameter(*viaChunk.instance, "Normal output delay (ms)")->getValue(), 1.0f);

    auto viaEnvelope = loadAnother();
    ASSERT_NE(viaEnvelope.instance, nullptr) << viaEnvelope.error;
    viaEnvelope.instance->setStateInformation(envelope.getData(), int(envelope.getSize()));
    EXPECT_EQ(savedState(*viaEnvelope.instance), state(1, 250));
}

// Restoring puts "align" and "delay" into the engine at once: the very first block plays delayed.
TEST_F(BinaryState, ARestoredDelayAppliesFromTheFirstBlock) {
    ov::host::restoreChunk(plugin(), state(1, 100));
    const auto input = ov::host::noise(12000, 5);
    const auto output = play(plugin(), input, 48000, 512, false);
    EXPECT_TRUE(ov::host::isDelayedCopy(input, output, 4800))
        << "first sound at " << ov::host::firstSound(output);
}

// Every chunk would, if it were taken, set a state other than the one in force (align on,
// 77 ms), so that accepting any of them shows.
TEST_F(BinaryState, InvalidChunksChangeNothing) {
    const Bytes bad[] = {
        {},
        {'T', 'W', 1, 0},          // 4 bytes
        {'T', 'W', 1, 0, 100, 0},  // 6 bytes
        {'T', 'W', 1, 0, 100, 1},  // 6 bytes
        {'X', 'W', 1, 1, 100},     // magic
        {'T', 'w', 1, 1, 100},     // magic, case
        {'W', 'T', 1, 1, 100},     // magic, order
        {'T', 'W', 0, 1, 100},     // version 0
        {'T', 'W', 2, 1, 100},     // version 2
        {'T', 'W', 255, 1, 100},   // version 255
        {'T', 'W', 1, 2, 100},     // align 2
        {'T', 'W', 1, 255, 100},   // align 255
        {'T', 'W', 1, 1, 251},     // delay 251
        {'T', 'W', 1, 0, 255},     // delay 255
        {0, 0, 0, 0, 0},
        Bytes(5000, 'T'),
    };
    setAlign(plugin(), true, 77);
    expectState(1, 77);
    for (const auto& b : bad) {
        for (const bool wrapped : {false, true}) {
            SCOPED_TRACE(testing::Message() << b.size() << " bytes" << (wrapped ? ", in the framework's trailer" : ""));
            ov::host::restoreChunk(plugin(), wrapped ? ov::host::withFrameworkTrailer(b) : b);
            expectState(1, 77);
        }
    }
    // Still playing as set.
    const auto input = ov::host::noise(8000, 6);
    EXPECT_TRUE(ov::host::isDelayedCopy(input, play(plugin(), input, 48000, 512, false), 3696));
}

// A damaged project: the framework's trailer claims more private data than the chunk holds.
TEST_F(BinaryState, TrailersClaimingMoreThanTheChunkAreIgnored) {
    setAlign(plugin(), true, 77);
    for (const uint64_t claim : {uint64_t(0x7fffffff), uint64_t(0xffffffff), uint64_t(0x100000000), ~uint64_t(0), uint64_t(6)}) {
        SCOPED_TRACE(testing::Message() << "claimed " << claim);
        Bytes chunk = state(0, 100);
        chunk.resize(chunk.size() + 8, 0);
        for (int i = 0; i < 8; ++i) chunk.push_back(uint8_t(claim >> (8 * i)));
        for (const char c : std::string("JUCEPrivateData")) chunk.push_back(uint8_t(c));
        ov::host::restoreChunk(plugin(), chunk);
        expectState(1, 77);
    }
}

TEST_F(BinaryState, ValidChunksAreAppliedRawOrInTheFrameworksTrailer) {
    const Bytes good[] = {state(0, 0), state(1, 250), state(0, 250), state(1, 0), state(1, 1), state(0, 123)};
    for (const bool wrapped : {false, true}) {
        for (const auto& b : good) {
            SCOPED_TRACE(testing::Message() << int(b[3]) << " " << int(b[4]) << (wrapped ? " wrapped" : ""));
            ov::host::restoreChunk(plugin(), wrapped ? ov::host::withFrameworkTrailer(b) : b);
            expectState(b[3], b[4]);
        }
    }
}

// Random chunks through the host: never a crash; a chunk changes the state exactly when the
// processor's part of it is a valid state.
TEST_F(BinaryState, RandomChunksNeverCrashAndOnlyValidOnesApply) {
    // A fixed seed keeps runs comparable; TIDEWELL_STATE_SEED explores others.
    const char* chosen = std::getenv("TIDEWELL_STATE_SEED");
    const unsigned seed = chosen != nullptr ? unsigned(std::strtoul(chosen, nullptr, 10)) : 20260101u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto byte = [&] { return uint8_t(rng()); };
    auto below = [&](size_t n) { return size_t(rng() % n); };

    Bytes current = state(0, 0);
    for (int round = 0; round < 3000; ++round) {
        Bytes chunk;
        switch (below(6)) {
        case 0: // short noise
            chunk.resize(below(24));
            for (auto& b : chunk) b = byte();
            break;
        case 1: // a valid state with one byte changed
            chunk = state(uint8_t(below(2)), uint8_t(below(251)));
            chunk[below(5)] = byte();
            break;
        case 2: // a valid state, random values
            chunk = state(uint8_t(below(2)), uint8_t(below(251)));
            break;
        case 3: // almost a state: "TW", version 1, any two bytes
            chunk = {'T', 'W', 1, byte(), byte()};
            break;
        case 4: // a valid or broken state inside the framework's trailer
            chunk = state(uint8_t(below(3)), byte());
            chunk.resize(3 + below(4), 1);
            chunk = ov::host::withFrameworkTrailer(chunk);
            break;
        default: // long noise
            chunk.resize(below(70000));
            for (auto& b : chunk) b = byte();
            break;
        }
        const auto part = ov::host::processorPart(chunk);
        const Bytes& seen = part ? *part : chunk;
        if (valid(seen)) current = seen;
        ov::host::restoreChunk(plugin(), chunk);
        const Bytes now = savedState(plugin());
        if (now != current) {
            std::string hex;
            char two[4];
            for (size_t i = 0; i < std::min<size_t>(chunk.size(), 32); ++i) {
                std::snprintf(two, sizeof two, "%02x ", chunk[i]);
                hex += two;
            }
            FAIL() << "round " << round << ": after a " << chunk.size() << "-byte chunk (" << hex << "...) the state is "
                   << testing::PrintToString(now) << ", expected " << testing::PrintToString(current);
        }
    }
}

} // namespace
