// The codec audition through the engine at the host's block sizes, with the real worker: after
// the start and after a resync the auditioned output is continuous and lies where the reported
// latency says. The table is sparse: every available family at 44.1, 48 and 96 kHz with three
// block sizes each, together all nine from 64 to 16384 frames, and the rows the faults were
// found with.
#include "audition/AuditionStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using auditiontest::EngineStream;
using auditiontest::familyAvailable;

struct BlockCase {
    int index;
    unsigned rate;
    unsigned block;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << audition::profiles[size_t(c.index)].label << " @ " << c.rate << ", blocks of " << c.block;
}

std::string name(const ::testing::TestParamInfo<BlockCase>& info) {
    return "row" + std::to_string(info.param.index) + "_" + std::to_string(info.param.rate) + "_" +
           std::to_string(info.param.block);
}

std::vector<BlockCase> table() {
    const int families[] = {27 /* 44.1 kHz 24-bit */, 33 /* 32 kHz 16-bit */, 66, 76, 83, 91, 96, 99, 103, 107, 108,
                            109, 110};
    const unsigned blocks[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};
    const unsigned rates[] = {44100, 48000, 96000};
    std::vector<BlockCase> rows;
    // Three block sizes per rate, so that each family meets all nine, each rate with other
    // sizes from one family to the next.
    for (size_t k = 0; k < std::size(families); ++k)
        for (size_t i = 0; i < 3; ++i)
            for (size_t m = 0; m < 3; ++m) {
                if (audition::profiles[size_t(families[k])].rate == rates[i]) continue; // quantized in place
                rows.push_back({families[k], rates[i], blocks[(k + 3 * i + 4 * m) % 9]});
            }
    // The rows the faults were found with.
    for (const BlockCase c : {BlockCase{27, 48000, 2048}, BlockCase{107, 48000, 4096}, BlockCase{66, 48000, 4096},
                              BlockCase{66, 48000, 8192}, BlockCase{83, 96000, 8192}, BlockCase{76, 44100, 1024},
                              BlockCase{66, 48000, 32768}, BlockCase{76, 96000, 32768}})
        if (std::none_of(rows.begin(), rows.end(), [&](const BlockCase& r) {
                return r.index == c.index && r.rate == c.rate && r.block == c.block;
            }))
            rows.push_back(c);
    return rows;
}

// The job's starting delay without the host block: the Linear PCM rows start at 32 ms, codecs
// at 40 ms, rounded up to whole sub-blocks.
uint32_t baseDelay(int index, unsigned rate) {
    const uint32_t ms = audition::profiles[size_t(index)].format == audition::kFormatLinearPCM ? 32 : 40;
    return ((ms * rate / 1000) + 255) & 0xFF00;
}

} // namespace

class AuditionBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AuditionBlocks, ContinuousAndAlignedAfterStartAndResync) {
    const BlockCase c = GetParam();
    if (!familyAvailable(c.index)) GTEST_SKIP() << audition::profiles[size_t(c.index)].label << " not on this machine";
    EngineStream s(c.index, c.rate);
    const ov::AIFAudition& a = s.audition();
    // What the delay must be: as before up to 1024 frames, one whole block's excess beyond, at
    // most the ring's length.
    const uint32_t excess = c.block > 1024 ? ((c.block + 255) & ~255u) - 1024 : 0;
    const uint32_t startDelay = std::min(baseDelay(c.index, c.rate) + excess, ov::AIFAudition::kSlots);
    const size_t window = c.rate / 4;

    for (const char* when : {"after the start", "after a resync"}) {
        const size_t from = s.frames();
        if (from > 0) s.engine->resyncRequested.store(true);
        s.block(c.block);
        ASSERT_EQ(a.prepared(), c.index) << when;
        const uint32_t latency = a.latency();
        EXPECT_EQ(a.outputDelay, startDelay) << when;
        s.blocksUntil(from + latency + window, c.block);
        EXPECT_EQ(a.latency(), latency) << "the delay never had to grow " << when;
        EXPECT_EQ(a.prepared(), c.index);
        EXPECT_TRUE(s.chosen()) << "the choice stays";
        auditiontest::expectContinuousAndAligned(s, from, latency, when);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AuditionBlocks, ::testing::ValuesIn(table()), name);
