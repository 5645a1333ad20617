// The file renderer: WAV reading and writing, its refusals with one clear reason each, and a
// rendered file that lines up with its input sample for sample.
#include "Renderer.h"
#include "Wav.h"

#include "audition/AuditionSupport.h"
#include "audition/Catalogue.h"
#include "audition/QualityState.h"

#include "audition/Quantize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using render::Audio;

namespace {

using render::put16;
using render::put32;
using render::putId;

// A WAV file in memory: format tag, channels, rate, bits, and the data bytes.
std::vector<unsigned char> wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               const std::vector<unsigned char>& data, bool extensible = false) {
    std::vector<unsigned char> b;
    b.reserve(128 + data.size());
    putId(b, "RIFF");
    put32(b, 0);
    putId(b, "WAVE");
    putId(b, "LIST"); // a chunk to skip, odd length and padded
    put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});
    putId(b, "fmt ");
    put32(b, extensible ? 40 : 16);
    put16(b, extensible ? 0xFFFE : tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, uint16_t(channels * bits / 8));
    put16(b, bits);
    if (extensible) {
        put16(b, 22);
        put16(b, bits);
        put32(b, 3);
        put16(b, tag); // sub-format GUID, tag first
        b.insert(b.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    putId(b, "data");
    put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

std::string tempPath(const char* name) { return ::testing::TempDir() + "tidewell-render-" + std::to_string(getpid()) + "-" + name; }

Audio noiseWithClicks(unsigned rate, double seconds) {
    Audio a;
    a.rate = rate;
    a.channels = 2;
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

TEST(RenderWav, ReadsEverySampleFormat) {
    struct Case {
        uint16_t tag, bits;
        std::vector<unsigned char> data;
        std::vector<float> want;
        bool extensible;
    };
    const float half = 0.5f;
    uint32_t h;
    std::memcpy(&h, &half, 4);
    const double quarter = -0.25;
    uint64_t q;
    std::memcpy(&q, &quarter, 8);
    std::vector<unsigned char> f64(16, 0);
    std::memcpy(f64.data(), &q, 8);
    const Case cases[] = {
        {1, 8, {0x00, 0xFF}, {-1.0f, 127.0f / 128.0f}, false},
        {1, 16, {0x00, 0x80, 0xFF, 0x7F}, {-1.0f, 32767.0f / 32768.0f}, false},
        {1, 24, {0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF}, {0.5f, -1.0f / 8388608.0f}, false},
        {1, 32, {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00}, {-0.5f, 0.0f}, false},
        {3, 32, {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24), 0, 0, 0, 0}, {0.5f, 0.0f}, false},
        {3, 64, f64, {-0.25f, 0.0f}, false},
        {1, 16, {0x00, 0x40, 0x00, 0xC0}, {0.5f, -0.5f}, true},
    };
    for (const Case& c : cases) {
        Audio a;
        std::string error;
        ASSERT_TRUE(render::parseWav(wav(c.tag, 2, 48000, c.bits, c.data, c.extensible), "t.wav", a, error)) << error;
        EXPECT_EQ(a.rate, 48000u);
        EXPECT_EQ(a.channels, 2u);
        EXPECT_EQ(a.samples, c.want) << c.tag << "/" << c.bits;
    }
}

TEST(RenderWav, BadFilesSayWhy) {
    const std::vector<unsigned char> frame16 = {0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* reason;
    };
    std::vector<unsigned char> truncated = wav(1, 2, 48000, 16, std::vector<unsigned char>(400, 0));
    truncated.resize(truncated.size() - 100);
    std::vector<unsigned char> partFrame = wav(1, 2, 48000, 16, std::vector<unsigned char>(402, 0));
    std::vector<unsigned char> noData = wav(1, 2, 48000, 16, {});
    noData.resize(noData.size() - 8); // drop the data chunk header
    std::vector<unsigned char> notWave = wav(1, 2, 48000, 16, frame16);
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    std::vector<unsigned char> badAlign = wav(1, 2, 48000, 16, frame16);
    badAlign[12 + 12 + 8 + 12] = 3; // block align 3 for 2 × 16 bits
    const Case cases[] = {
        {"empty", {}, "is empty"},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a WAV file"},
        {"not WAVE", notWave, "not a WAV file"},
        {"truncated data", truncated, "truncated"},
        {"part of a frame", partFrame, "inside a frame"},
        {"zero frames", wav(1, 2, 48000, 16, {}), "no audio"},
        {"no data chunk", noData, "no audio data"},
        {"MP3 in WAV", wav(0x55, 2, 48000, 16, frame16), "sample format"},
        {"12-bit", wav(1, 2, 48000, 12, {0, 0, 0}), "sample format"},
        {"block align", badAlign, "inconsistent"},
        {"rate 0", wav(1, 2, 0, 16, frame16), "inconsistent"},
    };
    for (const Case& c : cases) {
        Audio a;
        std::string error;
        EXPECT_FALSE(render::parseWav(c.bytes, "x.wav", a, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(a.samples.empty());
    }
}

TEST(RenderWav, FloatFilesRoundTrip) {
    Audio a = noiseWithClicks(44100, 0.1);
    const std::string path = tempPath("roundtrip.wav");
    std::string error;
    ASSERT_TRUE(render::writeWav(path, a, error)) << error;
    Audio b;
    ASSERT_TRUE(render::readWav(path, b, error)) << error;
    EXPECT_EQ(b.rate, 44100u);
    EXPECT_EQ(b.channels, 2u);
    EXPECT_EQ(b.samples, a.samples);
    std::remove(path.c_str());
    EXPECT_FALSE(render::readWav(path, b, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(RenderRows, IndexOrExactLabel) {
    struct Case {
        const char* text;
        int index;
    };
    const Case cases[] = {{"0", 0},           {"77", 77},  {"110", 110}, {"AAC-LC · 256 kbps", 77}, {"Same as DAW", 0},
                          {"MP3 · 320 kbps", 66}, {"111", -1}, {"-1", -1},   {"AAC-LC 256", -1},         {"aac-lc · 256 kbps", -1},
                          {"", -1},           {"7a", -1},  {"0077", -1}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(render::parseRow(c.text, error), c.index) << '"' << c.text << '"';
        if (c.index < 0) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RenderFile, RefusesWhatItCannotRender) {
    struct Case {
        int index;
        unsigned rate, channels;
        const char* reason;
    };
    std::vector<Case> cases = {
        {66, 48000, 1, "mono"},          {66, 48000, 6, "6 channels"},  {66, 22050, 2, "22050 Hz"},
        {66, 32000, 2, "not one the audition runs at"}, {16, 48000, 2, "rate is higher"}, {21, 48000, 2, "repeat Same as DAW"},
    };
    for (int i : {91, 96, 99, 103, 110})
        if (!ov::QualityState::available(i)) cases.push_back({i, 48000, 2, "not available"});
    for (const Case& c : cases) {
        Audio in;
        in.rate = c.rate;
        in.channels = c.channels;
        in.samples.assign(size_t(c.channels) * 1000, 0.1f);
        Audio out;
        render::Result r;
        std::string error;
        EXPECT_FALSE(render::renderFile(c.index, in, out, r, error)) << c.index;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The rendered file has the input's length and lines up with it: the preparation silence and
// the audition latency are cut, and no gap occurs.
TEST(RenderFile, OutputIsAlignedWithTheInput) {
    struct Case {
        int index;
        unsigned rate;
    };
    for (const Case c : {Case{66, 48000}, Case{77, 44100}, Case{83, 48000}, Case{43, 96000}}) {
        if (!ov::QualityState::available(c.index)) continue;
        const Audio in = noiseWithClicks(c.rate, 1.0);
        Audio out;
        render::Result r;
        std::string error;
        ASSERT_TRUE(render::renderFile(c.index, in, out, r, error)) << error;
        EXPECT_EQ(out.frames(), in.frames());
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_GT(r.latency, 1536u);
        EXPECT_EQ(r.gapBlocks, 0u);
        // Exact for the codecs; the minimum-phase rate converters of the Linear PCM rows delay
        // high and low frequencies a little differently, so allow them 0.1 ms.
        EXPECT_LE(std::labs(bestLag(in, out, 600)), long(c.rate / 10000))
            << audition::profiles[size_t(c.index)].label << " @ " << c.rate;
        double e = 0;
        for (size_t i = 0; i < 2 * 4800; ++i) e += double(out.samples[i]) * out.samples[i];
        EXPECT_GT(e, 1.0) << "the file starts with audio, not with the preparation silence";
    }
}

TEST(RenderFile, SameAsDawIsTheInput) {
    const Audio in = noiseWithClicks(48000, 0.2);
    Audio out;
    render::Result r;
    std::string error;
    ASSERT_TRUE(render::renderFile(0, in, out, r, error)) << error;
    EXPECT_EQ(out.samples, in.samples);
    EXPECT_EQ(r.latency, 0u);
}

// A non-finite sample is heard as silence, as by every codec row; the render goes on.
TEST(RenderFile, NonFiniteInputIsSilence) {
    Audio in = noiseWithClicks(48000, 0.5);
    in.samples[2 * 12000] = std::nanf("");
    Audio out;
    render::Result r;
    std::string error;
    ASSERT_TRUE(render::renderFile(66, in, out, r, error)) << error;
    for (float x : out.samples) ASSERT_TRUE(std::isfinite(x));
}

// A stretch far beyond full scale overflows the 32 kHz rate converter: the codec fails, and the
// render says where.
TEST(RenderFile, FailingCodecFailsClearly) {
    Audio in = noiseWithClicks(48000, 0.5);
    for (size_t i = 2 * 12000; i < 2 * 12512; ++i) in.samples[i] = 3e38f;
    Audio out;
    render::Result r;
    std::string error;
    EXPECT_FALSE(render::renderFile(33, in, out, r, error));
    EXPECT_NE(error.find("failed at"), std::string::npos) << error;
}

// The program: one line and exit status 1 for a bad request, nothing written; 0 and the
// file for a good one.
TEST(RenderTool, ExitStatusAndOutput) {
    const std::string tool = TIDEWELL_RENDER_TOOL;
    const std::string in = tempPath("in.wav"), out = tempPath("out.wav"), err = tempPath("err.txt");
    std::string error;
    ASSERT_TRUE(render::writeWav(in, noiseWithClicks(48000, 0.3), error));
    std::remove(out.c_str());
    const auto run = [&](const std::string& args) {
        const int status = std::system((tool + " " + args + " 2>" + err + " >/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto message = [&] {
        std::ifstream f(err);
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return all;
    };
    EXPECT_EQ(run("'AAC-LC 256' " + in + " " + out), 1);
    const std::string m = message();
    EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 1) << m;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "nothing written";
    EXPECT_EQ(run("66 " + in + " " + in), 1) << "never overwrites its input";
    EXPECT_EQ(run("66 " + in), 2) << "usage";
    EXPECT_EQ(run("'MP3 · 128 kbps' " + in + " " + out), 0) << message();
    Audio back;
    EXPECT_TRUE(render::readWav(out, back, error)) << error;
    EXPECT_EQ(back.frames(), size_t(0.3 * 48000));
    for (const std::string& p : {in, out, err}) std::remove(p.c_str());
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
            in.channels = 2;
            in.samples.resize(2 * size_t(j.rate * 3 / 10));
            for (size_t f = 0; f < in.frames(); ++f) {
                const float v = float(0.5 * std::cos(2 * M_PI * 1000.0 * double(f) / j.rate));
                in.samples[2 * f] = v;
                in.samples[2 * f + 1] = 0.8f * v;
            }
            Audio out;
            render::Result r;
            std::string error;
            const std::string what = std::string(audition::profiles[size_t(j.index)].label) + " @ " + std::to_string(j.rate);
            if (!render::renderFile(j.index, in, out, r, error)) {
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
