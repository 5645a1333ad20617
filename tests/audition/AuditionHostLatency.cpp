// audition-host-latency: how late a host hears Tidewell's DAW output with a codec auditioned,
// by cross-correlation with what it played. The codec is chosen by the companion-app simulator
// at USBMUXD_SOCKET_ADDRESS (the plug-in takes no quality choice from the host).
//
//   audition-host-latency lag TAKES_IN.txt TAKES_OUT.txt
//       Ardour's take (its two mono source files, listed one a line) against a recording of the
//       plug-in's output: prints the lag in frames.
//   audition-host-latency vst3 BUNDLE BLOCK ALIGN_MS TAKES_IN.txt
//   audition-host-latency lv2 LV2_FOLDER URI ANNOUNCED BLOCK ALIGN_MS TAKES_IN.txt
//       plays the take through Tidewell.vst3 (prepared for BLOCK, as JUCE's VST3 hosting does) or
//       Tidewell.lv2 (through lilv, prepared for ANNOUNCED) in real time in blocks of BLOCK, "align"
//       on at ALIGN_MS or off (-1), after two seconds of silence in which the link comes up and
//       the codec is prepared; prints the lag in frames.
// The lag is the correlation peak, interpolated, over the take less its first and last 0.25 s.
// Exit status: 0 measured, 1 failed, 2 usage, 3 a take was split by an xrun (no verdict).

#include "audition/AuditionSupport.h"
#include "tools/host/PluginHost.h"
#include "tools/lv2host/Lv2Host.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr size_t kLead = 2 * 48000; // silence before the take
constexpr size_t kMaxLag = 48000 * 3 / 10;

int fail(const std::string& why) {
    std::fprintf(stderr, "audition-host-latency: %s\n", why.c_str());
    return 1;
}

// The first channel of a 32-bit float WAV file; empty when it is not one.
std::vector<float> readChannel(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) return {};
    uint16_t kind = 0, channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= data.size()) {
        uint32_t size = 0;
        std::memcpy(&size, data.data() + at + 4, 4);
        const std::string tag = data.substr(at, 4);
        const size_t body = at + 8;
        if (body + size > data.size()) size = uint32_t(data.size() - body);
        if (tag == "fmt " && size >= 16) {
            std::memcpy(&kind, data.data() + body, 2);
            std::memcpy(&channels, data.data() + body + 2, 2);
            std::memcpy(&bits, data.data() + body + 14, 2);
        } else if (tag == "data") {
            if ((kind != 3 && kind != 0xFFFE) || bits != 32 || channels == 0) return {};
            std::vector<float> out(size / 4 / channels);
            for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], data.data() + body + 4 * i * channels, 4);
            return out;
        }
        at = body + size + (size & 1);
    }
    return {};
}

enum class Take { ok, unreadable, split };

// A take as Ardour lists it: two mono files. Ardour splits a take where its engine ran late (an
// xrun), which says nothing about the plug-in.
Take readTake(const std::string& listing, ov::host::Stereo& take) {
    std::ifstream f(listing);
    std::vector<std::string> paths;
    for (std::string line; std::getline(f, line);)
        if (!line.empty()) paths.push_back(line);
    if (paths.size() > 2) return Take::split;
    if (paths.size() != 2) return Take::unreadable;
    take.left = readChannel(paths[0]);
    take.right = readChannel(paths[1]);
    return !take.left.empty() && take.left.size() == take.right.size() ? Take::ok : Take::unreadable;
}

// 0 when read; otherwise the exit status: 3 for a split take (no verdict), 1 for anything else.
int readOrSay(const std::string& listing, ov::host::Stereo& take) {
    const Take t = readTake(listing, take);
    if (t == Take::ok) return 0;
    if (t == Take::split) {
        std::fprintf(stderr, "audition-host-latency: %s: a take split by an xrun\n", listing.c_str());
        return 3;
    }
    return fail("cannot read the take in " + listing);
}

// `in` and `out` aligned at their starts; the lag of `out`, over `in` less its ends.
double lagOf(const ov::host::Stereo& in, const ov::host::Stereo& out) {
    const size_t edge = size_t(kRate) / 4;
    if (in.frames() < 2 * edge + kMaxLag || out.frames() < in.frames()) return -1;
    const size_t n = in.frames() - 2 * edge - kMaxLag;
    const auto x = auditiontest::monoSum(in.left.data() + edge, in.right.data() + edge, n, 1);
    const auto y = auditiontest::monoSum(out.left.data() + edge, out.right.data() + edge, n + kMaxLag, 1);
    return auditiontest::delayByCorrelation(x, y, kMaxLag);
}

ov::host::Stereo withLead(const ov::host::Stereo& take) {
    ov::host::Stereo s;
    s.left.assign(kLead, 0.0f);
    s.right.assign(kLead, 0.0f);
    s.left.insert(s.left.end(), take.left.begin(), take.left.end());
    s.right.insert(s.right.end(), take.right.begin(), take.right.end());
    return s;
}

ov::host::Stereo withoutLead(const ov::host::Stereo& s) {
    ov::host::Stereo t;
    t.left.assign(s.left.begin() + kLead, s.left.end());
    t.right.assign(s.right.begin() + kLead, s.right.end());
    return t;
}

int report(const ov::host::Stereo& take, const ov::host::Stereo& heard) {
    const double lag = lagOf(take, heard);
    if (lag < 0) return fail("the take is too short");
    std::printf("%.2f\n", lag);
    return 0;
}

int vst3(const std::string& bundle, int block, int alignMs, const ov::host::Stereo& take) {
    const juce::ScopedJuceInitialiser_GUI juce;
    ov::host::Loaded loaded = ov::host::load(bundle, kRate, block);
    if (!loaded.instance) return fail(loaded.error);
    auto& plugin = *loaded.instance;
    if (alignMs >= 0) {
        auto* align = ov::host::findParameter(plugin, "Delay normal output");
        auto* delay = ov::host::findParameter(plugin, "Normal output delay (ms)");
        if (!align || !delay) return fail("no \"align\"/\"delay\" parameters");
        align->setValueNotifyingHost(1.0f);
        delay->setValueNotifyingHost(delay->getValueForText(juce::String(alignMs)));
    }
    ov::host::prepare(plugin, kRate, block, false);
    const ov::host::Stereo heard = ov::host::render(plugin, withLead(take), block, kRate);
    plugin.releaseResources();
    return report(take, withoutLead(heard));
}

int lv2(const std::string& folder, const std::string& uri, int announced, int block, int alignMs,
        const ov::host::Stereo& take) {
    std::string error;
    auto host = ov::lv2::Host::open(folder, error);
    if (!host) return fail(error);
    auto plugin = ov::lv2::Instance::create(*host, uri, kRate, announced, error);
    if (!plugin) return fail(error);
    plugin->setParameter("align", alignMs >= 0 ? 1.0f : 0.0f);
    plugin->setParameter("delay", float(alignMs >= 0 ? alignMs : 0));
    // In real time, block by block, as a live audio device hands them over.
    const ov::host::Stereo in = withLead(take);
    ov::host::Stereo heard;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < in.frames(); at += size_t(block)) {
        const size_t n = std::min(size_t(block), in.frames() - at);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(double(at) / kRate)));
        ov::host::Stereo piece;
        piece.left.assign(in.left.begin() + long(at), in.left.begin() + long(at + n));
        piece.right.assign(in.right.begin() + long(at), in.right.begin() + long(at + n));
        const ov::host::Stereo out = plugin->process(piece, block);
        heard.left.insert(heard.left.end(), out.left.begin(), out.left.end());
        heard.right.insert(heard.right.end(), out.right.begin(), out.right.end());
    }
    return report(take, withoutLead(heard));
}

bool integer(const char* text, long low, long high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    out = int(v);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: audition-host-latency lag TAKES_IN.txt TAKES_OUT.txt\n"
                         "       audition-host-latency vst3 BUNDLE BLOCK ALIGN_MS TAKES_IN.txt\n"
                         "       audition-host-latency lv2 LV2_FOLDER URI ANNOUNCED BLOCK ALIGN_MS TAKES_IN.txt\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    ov::host::Stereo take, heard;
    int block = 0, announced = 0, alignMs = 0;
    if (mode == "lag" && argc == 4) {
        if (const int status = readOrSay(argv[2], take)) return status;
        if (const int status = readOrSay(argv[3], heard)) return status;
        return report(take, heard);
    }
    if (mode == "vst3" && argc == 6) {
        if (!integer(argv[3], 1, 8192, block) || !integer(argv[4], -1, 250, alignMs)) return usage();
        if (const int status = readOrSay(argv[5], take)) return status;
        return vst3(argv[2], block, alignMs, take);
    }
    if (mode == "lv2" && argc == 8) {
        if (!integer(argv[4], 1, 8192, announced) || !integer(argv[5], 1, 8192, block) ||
            !integer(argv[6], -1, 250, alignMs) || block > announced)
            return usage();
        if (const int status = readOrSay(argv[7], take)) return status;
        return lv2(argv[2], argv[3], announced, block, alignMs, take);
    }
    return usage();
}
