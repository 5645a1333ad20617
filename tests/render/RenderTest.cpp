// The renderer's core: row matching, a render that is the plug-in's own audition sample for
// sample, aligned with its input from the first frame, and its refusals.
#include "Renderer.h"

#include "audition/AIFAudition.h"
#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "audition/QualityState.h"
#include "audition/Quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Audio {
    unsigned rate = 0;
    std::vector<float> samples; // interleaved stereo
    size_t frames() const { return samples.size() / 2; }
};

Audio noiseWithClicks(unsigned rate, double seconds) {
    Audio a;
    a.rate = rate;
    a.samples.resize(2 * size_t(seconds * rate));
    auditiontest::Noise noise(3);
    for (size_t i = 0; i < a.frames(); ++i) {
        const float n = noise.next(0.2f);
        const float click = i % (rate / 5) < 3 ? 0.6f : 0.0f;
        a.samples[2 * i] = n + click;
        a.samples[2 * i + 1] = -n + click;
    }
    return a;
}

// The whole input through one row, pushed in uneven pieces as a file reader would.
bool renderAll(int index, const Audio& in, Audio& out, uint32_t& latency, std::string& error) {
    render::RowRender r;
    if (!r.prepare(index, in.rate, error)) return false;
    latency = r.latency();
    out = Audio{};
    out.rate = in.rate;
    std::vector<float> paired;
    for (size_t at = 0, piece = 1000; at < in.frames(); at += piece, piece = piece * 7 % 5003 + 1) {
        const size_t n = std::min(piece, in.frames() - at);
        if (!r.push(in.samples.data() + 2 * at, n, out.samples, paired, error)) return false;
    }
    if (!r.finish(out.samples, paired, error)) return false;
    // Each output frame comes with the input frame it lines up with: the input itself.
    if (paired != in.samples) {
        error = "the paired input frames are not the input";
        return false;
    }
    return true;
}

// The lag in -range..range at which y best matches x (plain sums; the signals are short).
long bestLag(const Audio& x, const Audio& y, long range) {
    long best = 0;
    double top = -1e300;
    const long n = long(x.frames());
    for (long lag = -range; lag <= range; ++lag) {
        double s = 0;
        for (long i = std::max(0L, -lag); i < n && i + lag < n; i += 3)
            s += double(x.samples[2 * size_t(i)]) * y.samples[2 * size_t(i + lag)];
        if (s > top) {
            top = s;
            best = lag;
        }
    }
    return best;
}

} // namespace

TEST(RenderRows, NumbersLabelsAndForgivingMatches) {
    struct Case {
        const char* text;
        int index;
        const char* reason; // part of the refusal
    };
    const Case cases[] = {
        {"0", 0, ""},
        {"77", 77, ""},
        {"110", 110, ""},
        {"AAC-LC · 256 kbps", 77, ""},
        {"aac-lc · 256 kbps", 77, ""},
        {"Same as DAW", 0, ""},
        {"mp3 128", 71, ""},
        {"MP3 320k", 66, ""},
        {"aac-lc 256", 77, ""},
        {"44.1 16", 28, ""},
        {"48 kHz 24-bit", 22, ""},
        {"opus 96k", 87, ""},
        {"he-aac 32", 95, ""},        // not HE-AAC v2 · 32 kbps: fewer words left over
        {"he-aac v2 32", 97, ""},
        {"ilbc", 110, ""},
        {"ulaw", -1, "no catalogue row matches"},
        {"aac 128", -1, "matches 3 rows: 80 AAC-LC · 128 kbps, 100 AAC-LD · 128 kbps, 103 AAC-ELD · 128 kbps"},
        {"16 24", -1, "38 24 kHz · 16-bit, 47 16 kHz · 24-bit"},
        {"mp3", -1, "matches 10 rows"},
        {"111", -1, "rows are 0 to 110"},
        {"-1", -1, "no catalogue row"},
        {"", -1, "no catalogue row"},
        {"7a", -1, "no catalogue row"},
        {"0077", -1, "no catalogue row"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(render::parseRow(c.text, error), c.index) << '"' << c.text << "\": " << error;
        if (c.index < 0) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << '"' << c.text << "\": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

TEST(RenderRows, FamiliesStandForTheirUsableRows) {
    std::string error;
    EXPECT_EQ(render::parseRows("mp3", 48000, error), (std::vector<int>{66, 67, 68, 69, 70, 71, 72, 73, 74, 75}));
    EXPECT_EQ(render::parseRows("AAC", 48000, error), (std::vector<int>{76, 77, 78, 79, 80, 81, 82}));
    // Linear PCM at 48 kHz: the rows of lower rates and the 48 kHz ones below 32-bit float.
    const std::vector<int> pcm = render::parseRows("lpcm", 48000, error);
    EXPECT_EQ(pcm.front(), 22);
    EXPECT_EQ(pcm.size(), 4u + 5u * 8u);
    EXPECT_EQ(render::parseRows("mp3 128", 48000, error), std::vector<int>{71});
    EXPECT_TRUE(render::parseRows("vorbis", 48000, error).empty());
    EXPECT_NE(error.find("no catalogue row"), std::string::npos);
}

TEST(RenderFile, RefusesWhatItCannotRender) {
    struct Case {
        int index;
        unsigned rate;
        const char* reason;
    };
    std::vector<Case> cases = {
        {66, 22050, "22050 Hz"}, {66, 32000, "not one the audition runs at"}, {16, 48000, "rate is higher"},
        {21, 48000, "repeat Same as DAW"},
    };
    for (int i : {91, 96, 99, 103, 110})
        if (!ov::QualityState::available(i)) cases.push_back({i, 48000, "not available"});
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(render::checkRow(c.index, c.rate, error)) << c.index;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The renderer and the plug-in run the same codec loop: the DAW output of the audition worker
// (driven by hand, block by block as a host would) is the rendered file, delayed by the
// audition's latency, sample for sample.
TEST(RenderFile, IsThePluginsAuditionSampleForSample) {
    struct Case {
        int index;
        unsigned rate;
    };
    for (const Case c : {Case{71, 48000}, Case{77, 44100}, Case{83, 48000}, Case{43, 96000}, Case{23, 48000}}) {
        if (!ov::QualityState::available(c.index)) continue;
        const Audio in = noiseWithClicks(c.rate, 1.0);
        Audio out;
        uint32_t latency = 0;
        std::string error;
        ASSERT_TRUE(renderAll(c.index, in, out, latency, error)) << error;
        ASSERT_EQ(out.frames(), in.frames());

        ov::AIFAudition audition(ov::AIFAudition::Worker::Manual);
        std::vector<float> daw(in.samples.size());
        for (size_t at = 0; at + 256 <= in.frames(); at += 256) {
            audition.render(in.samples.data() + 2 * at, daw.data() + 2 * at, 256, c.index, c.rate, false);
            while (audition.workOnce()) {
            }
        }
        ASSERT_EQ(audition.prepared(), c.index);
        // The audition's output delay and the loop's latency; none for a row at the file's rate.
        const uint32_t total = audition.latency();
        if (audition::profiles[size_t(c.index)].rate == c.rate) EXPECT_EQ(total, 0u);
        else EXPECT_EQ(total - audition.outputDelay, latency) << "the same loop, the same calibration";
        const std::string what = std::string(audition::profiles[size_t(c.index)].label) + " @ " + std::to_string(c.rate);
        size_t compared = 0;
        for (size_t g = total; g + 256 < in.frames(); ++g, ++compared) {
            ASSERT_EQ(daw[2 * g], out.samples[2 * (g - total)]) << what << " frame " << g;
            ASSERT_EQ(daw[2 * g + 1], out.samples[2 * (g - total) + 1]) << what << " frame " << g;
        }
        EXPECT_GT(compared, in.frames() / 2) << what;
    }
}

// The rendered file lines up with its input and starts with audio, not with silence.
TEST(RenderFile, OutputIsAlignedWithTheInput) {
    struct Case {
        int index;
        unsigned rate;
    };
    for (const Case c : {Case{66, 48000}, Case{77, 44100}, Case{83, 48000}, Case{43, 96000}}) {
        if (!ov::QualityState::available(c.index)) continue;
        const Audio in = noiseWithClicks(c.rate, 1.0);
        Audio out;
        uint32_t latency = 0;
        std::string error;
        ASSERT_TRUE(renderAll(c.index, in, out, latency, error)) << error;
        EXPECT_EQ(out.frames(), in.frames());
        EXPECT_GT(latency, 0u);
        // Exact for the codecs; the minimum-phase rate converters of the Linear PCM rows delay
        // high and low frequencies a little differently, so allow them 0.1 ms.
        EXPECT_LE(std::labs(bestLag(in, out, 600)), long(c.rate / 10000))
            << audition::profiles[size_t(c.index)].label << " @ " << c.rate;
    }
}

TEST(RenderFile, SameAsDawIsTheInput) {
    const Audio in = noiseWithClicks(48000, 0.2);
    Audio out;
    uint32_t latency = 7;
    std::string error;
    ASSERT_TRUE(renderAll(0, in, out, latency, error)) << error;
    EXPECT_EQ(out.samples, in.samples);
    EXPECT_EQ(latency, 0u);
}

// A stretch far beyond full scale overflows the 32 kHz rate converter: the codec fails, and the
// render says where.
TEST(RenderFile, FailingCodecFailsClearly) {
    Audio in = noiseWithClicks(48000, 0.5);
    for (size_t i = 2 * 12000; i < 2 * 12512; ++i) in.samples[i] = 3e38f;
    Audio out;
    uint32_t latency = 0;
    std::string error;
    EXPECT_FALSE(renderAll(33, in, out, latency, error));
    EXPECT_NE(error.find("failed at 0.2"), std::string::npos) << error;
}

// Every row, from the file's first frame: a hard attack at frame 0 comes out at frame 0. Rows at
// the file's own rate (quantized without the worker) once lost their first block to silence.
TEST(RenderFile, EveryRowStartsAtTheFirstFrame) {
    struct Job {
        int index;
        unsigned rate;
    };
    std::vector<Job> jobs;
    for (unsigned rate : {44100u, 48000u, 96000u})
        for (int i = 1; i <= audition::kLastIndex; ++i)
            if (audition::usableAt(i, rate) && ov::QualityState::available(i)) jobs.push_back({i, rate});
    std::vector<std::string> failures(jobs.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k; (k = next++) < jobs.size();) {
            const Job j = jobs[k];
            Audio in;
            in.rate = j.rate;
            in.samples.resize(2 * size_t(j.rate * 3 / 10));
            for (size_t f = 0; f < in.frames(); ++f) {
                const float v = float(0.5 * std::cos(2 * M_PI * 1000.0 * double(f) / j.rate));
                in.samples[2 * f] = v;
                in.samples[2 * f + 1] = 0.8f * v;
            }
            Audio out;
            uint32_t latency = 0;
            std::string error;
            const std::string what = std::string(audition::profiles[size_t(j.index)].label) + " @ " + std::to_string(j.rate);
            if (!renderAll(j.index, in, out, latency, error)) {
                failures[k] = what + ": " + error;
                continue;
            }
            if (out.frames() != in.frames()) {
                failures[k] = what + ": length";
                continue;
            }
            const audition::Profile& row = audition::profiles[size_t(j.index)];
            if (row.rate == j.rate) {
                // Quantized in place: exactly the input at the row's depth, from frame 0.
                for (size_t s = 0; s < in.samples.size(); ++s)
                    if (out.samples[s] != audition::quantize(in.samples[s], row.bits)) {
                        failures[k] = what + ": sample " + std::to_string(s) + " differs";
                        break;
                    }
                continue;
            }
            double ein = 0, eout = 0;
            for (size_t s = 0; s < 2 * 256; ++s) {
                ein += double(in.samples[s]) * in.samples[s];
                eout += double(out.samples[s]) * out.samples[s];
            }
            if (eout < 0.1 * ein) failures[k] = what + ": the first 256 frames are missing (energy " + std::to_string(eout / ein) + ")";
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
}
