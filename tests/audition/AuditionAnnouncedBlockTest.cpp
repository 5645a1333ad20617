// The codec audition through the processor a host loads, prepared with one largest block and
// played in another, with the real worker: what the host announces changes nothing. Ardour's LV2
// host announces 8192 frames and plays 1024 or less; its DAW output must be delayed exactly as
// that of a host that announces 1024, with "align" on (the delay the user set, 200 ms, not more)
// and off (the audition latency alone).
#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using auditiontest::delayByCorrelation;
using auditiontest::monoSum;

constexpr int kRow = 66; // MP3 320 kbps
constexpr unsigned kRate = 48000;

struct Heard {
    uint32_t outputDelay = 0; // the audition's, once ready
    uint32_t latency = 0;     // the audition latency the audio path subtracts
    double lag = 0;           // the DAW output's delay against the input, by correlation
};

// Blocks of `played` frames of noise through a processor prepared with `announced`, "align" on at
// `alignMs` or off (-1), until a quarter of a second has been heard past the longest delay.
Heard play(int announced, int played, int alignMs) {
    auto p = std::make_unique<Params>();
    *p->align = alignMs >= 0;
    *p->delay = alignMs >= 0 ? alignMs : 0;
    p->prepareToPlay(double(kRate), announced);
    EXPECT_TRUE(p->engine.quality.choose(kRow, ov::DawOnly, int(kRate), 0));
    const ov::AIFAudition& a = p->engine.quality.audition;

    auditiontest::Noise noise(7);
    std::vector<float> inL, inR, outL, outR;
    juce::AudioBuffer<float> buffer(2, played);
    juce::MidiBuffer midi;
    const size_t total = size_t(kRate) * 3 / 4;
    while (inL.size() < total) {
        for (int i = 0; i < played; ++i) {
            buffer.setSample(0, i, noise.next(0.25f));
            buffer.setSample(1, i, noise.next(0.25f));
        }
        inL.insert(inL.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + played);
        inR.insert(inR.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + played);
        p->processBlock(buffer, midi);
        outL.insert(outL.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + played);
        outR.insert(outR.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + played);
        // The worker is never the bottleneck: what follows is the delay rule's alone.
        EXPECT_TRUE(auditiontest::waitForWorker(a, std::chrono::microseconds(50)));
    }
    Heard h;
    EXPECT_EQ(a.prepared(), kRow);
    h.outputDelay = a.outputDelay;
    h.latency = a.latency();
    const size_t n = inL.size();
    h.lag = delayByCorrelation(monoSum(inL.data(), inR.data(), n, 1), monoSum(outL.data(), outR.data(), n, 1),
                               kRate * 3 / 10);
    return h;
}

} // namespace

class AuditionAnnouncedBlock : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    void SetUp() override {
        // The link thread that prepareToPlay starts finds no daemon (and never a real one).
        ::setenv("USBMUXD_SOCKET_ADDRESS", "UNIX:/nonexistent/tidewell-test-usbmuxd", 1);
    }
};

// Row pairs: announced 1024 and 8192 (and, past 1024, the block itself and 8192), played the
// same. Each pair gives the same delays and latency and the same output, "align" on and off.
TEST_F(AuditionAnnouncedBlock, TheAnnouncementChangesNothing) {
    if (!auditiontest::familyAvailable(kRow)) GTEST_SKIP() << "no MP3 here";
    struct Pair {
        int played;
        int announced; // the host that announces honestly
    };
    for (const Pair c : {Pair{64, 1024}, Pair{256, 1024}, Pair{512, 1024}, Pair{1024, 1024}, Pair{4096, 4096}}) {
        for (const int alignMs : {200, -1}) {
            const Heard honest = play(c.announced, c.played, alignMs);
            const Heard ardour = play(8192, c.played, alignMs);
            const std::string what = "played " + std::to_string(c.played) +
                                     (alignMs >= 0 ? ", align 200 ms" : ", align off");
            std::printf("%s: announced %d and 8192, output delay %u and %u, latency %u and %u, heard %.1f and %.1f ms late\n",
                        what.c_str(), c.announced, honest.outputDelay, ardour.outputDelay, honest.latency,
                        ardour.latency, 1000.0 * honest.lag / kRate, 1000.0 * ardour.lag / kRate);
            const uint32_t base = 2048; // 40 ms rounded up to whole sub-blocks
            const uint32_t excess = c.played > 1024 ? uint32_t(c.played) - 1024 : 0;
            EXPECT_EQ(honest.outputDelay, base + excess) << what;
            EXPECT_EQ(ardour.outputDelay, honest.outputDelay) << what;
            EXPECT_EQ(ardour.latency, honest.latency) << what;
            EXPECT_NEAR(ardour.lag, honest.lag, 0.5) << what;
            if (alignMs >= 0 && honest.latency <= 9600) {
                // The audition latency lies within the 200 ms: the output is heard exactly that late.
                EXPECT_NEAR(ardour.lag, 9600.0, kRate / 1000.0) << what;
            } else {
                EXPECT_NEAR(ardour.lag, double(honest.latency), kRate / 1000.0) << what;
            }
        }
    }
}
