#include "Renderer.h"

#include "audition/Catalogue.h"
#include "audition/QualityState.h"
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace render {
namespace {

// At most the smallest outputDelay a job starts with at the supported rates (1536 frames), so
// that every frame a block takes back was queued before the block and the worker, waited for
// after each block, has already processed it.
constexpr unsigned kBlock = 1024;

// Waits until the worker has consumed everything queued; false if it stops doing so.
bool waitForWorker(const ov::AIFAudition& a) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (a.processed.load() != a.written.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

std::string rateList() { return "44100, 48000, 88200, 96000, 176400 or 192000 Hz"; }

} // namespace

int parseRow(const std::string& text, std::string& error) {
    if (!text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int index = std::stoi(text);
        if (index <= audition::kLastIndex) return index;
        error = "no catalogue row " + text + " (rows are 0 to " + std::to_string(audition::kLastIndex) + ")";
        return -1;
    }
    for (int i = 0; i <= audition::kLastIndex; ++i)
        if (text == audition::profiles[size_t(i)].label) return i;
    error = "no catalogue row is labelled \"" + text + "\" (see --list)";
    return -1;
}

bool checkRow(int index, unsigned rate, std::string& error) {
    const char* label = audition::profiles[size_t(index)].label;
    if (!ov::Engine::supportedRate(int(rate))) {
        error = "the file's rate, " + std::to_string(rate) + " Hz, is not one the audition runs at (" + rateList() + ")";
        return false;
    }
    if (!audition::usableAt(index, rate)) {
        error = std::string(label) + " cannot be auditioned at " + std::to_string(rate) + " Hz (" +
                (audition::profiles[size_t(index)].rate == rate ? "it would repeat Same as DAW" : "its rate is higher") +
                ")";
        return false;
    }
    if (!ov::QualityState::available(index)) {
        error = std::string(label) + " is not available on this machine (no encoder or decoder for it)";
        return false;
    }
    return true;
}

bool renderFile(int index, const Audio& in, Audio& out, Result& result, std::string& error) {
    if (in.channels != 2) {
        error = in.channels == 1 ? std::string("the file is mono; the audition renders stereo files (make it two channels first)")
                                 : "the file has " + std::to_string(in.channels) +
                                       " channels; the audition renders stereo files only";
        return false;
    }
    if (!checkRow(index, in.rate, error)) return false;
    result = Result{};
    result.index = index;

    auto engine = std::make_unique<ov::Engine>();
    engine->sampleRate.store(int32_t(in.rate));
    if (index != 0 && !engine->quality.choose(index, ov::DawOnly, int(in.rate), 0)) {
        error = std::string(audition::profiles[size_t(index)].label) + " could not be selected";
        return false;
    }
    const ov::AIFAudition& a = engine->quality.audition;
    const size_t frames = in.frames();
    out = Audio{};
    out.rate = in.rate;
    out.channels = 2;
    out.samples.assign(2 * frames, 0.0f);

    // Input frames are fed, then silence, until the aligned output is complete. The latency is
    // read before each block: it holds for every frame the block takes back.
    std::vector<float> left(kBlock), right(kBlock);
    const size_t limit = frames + size_t(in.rate); // a codec that never gets ready
    size_t fed = 0;
    uint32_t lastDelay = 0;
    bool readySeen = false;
    for (;;) {
        // Before the first block there is no job yet: a row that needs no worker is ready, with
        // no latency, only once the block that starts it has run.
        bool ready = index == 0 || a.prepared() == index;
        uint32_t latency = index == 0 ? 0 : (ready ? a.latency() : 0);
        if (ready && fed >= frames + latency) break;
        if (fed >= limit + latency) {
            error = std::string(audition::profiles[size_t(index)].label) + " did not get ready";
            return false;
        }
        for (unsigned i = 0; i < kBlock; ++i) {
            const size_t f = fed + i;
            left[i] = f < frames ? in.samples[2 * f] : 0.0f;
            right[i] = f < frames ? in.samples[2 * f + 1] : 0.0f;
        }
        float* ch[2] = {left.data(), right.data()};
        engine->process(ch, ch, int(kBlock), ov::blankHeader(ov::kPcmMagic, ov::kStreamTag));
        if (index != 0) {
            const int p = a.prepared();
            if (p < 0 || engine->auditionIndex != index) {
                const double at = double(fed) / in.rate;
                char when[32];
                std::snprintf(when, sizeof when, "%.3f s", at);
                error = std::string(audition::profiles[size_t(index)].label) + " failed at " + when +
                        " into the file: the codec could not run (the plug-in would fall back to Same as DAW)";
                return false;
            }
            // The block's output belongs to the job as it stands after the block.
            ready = a.prepared() == index;
            latency = ready ? a.latency() : 0;
            // Behind: the audition grew its delay or is fading into a gap.
            if (readySeen && (a.outputDelay != lastDelay || a.inGap)) ++result.gapBlocks;
            lastDelay = a.outputDelay;
            readySeen = readySeen || ready;
        }
        if (ready) {
            for (unsigned i = 0; i < kBlock; ++i) {
                const size_t g = fed + i;
                if (g < latency || g - latency >= frames) continue;
                out.samples[2 * (g - latency)] = left[i];
                out.samples[2 * (g - latency) + 1] = right[i];
            }
            result.latency = latency;
        }
        fed += kBlock;
        if (index != 0 && !waitForWorker(a)) {
            error = "the audition worker stopped keeping up";
            return false;
        }
    }
    return true;
}

Audio testSignal(unsigned rate, double seconds) {
    Audio s;
    s.rate = rate;
    s.channels = 2;
    const size_t frames = size_t(seconds * rate);
    s.samples.resize(2 * frames);
    uint32_t seed = 2024;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const int part = int(t) % 4;
        double l = 0, r = 0;
        if (part == 0) { // a sine sweep, 100 Hz to 10 kHz, left and right a fifth apart
            const double f = 100.0 * std::pow(100.0, t - std::floor(t));
            l = 0.25 * std::sin(2 * M_PI * f * t);
            r = 0.25 * std::sin(2 * M_PI * f * 1.5 * t);
        } else if (part == 1) { // a chord with a slow tremolo
            const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 2.0 * t);
            for (double f : {220.0, 277.18, 329.63, 440.0}) l += 0.07 * env * std::sin(2 * M_PI * f * t);
            for (double f : {164.81, 246.94, 392.0, 659.26}) r += 0.07 * env * std::sin(2 * M_PI * f * t);
        } else if (part == 2) { // noise bursts, four a second
            seed = seed * 1664525u + 1013904223u;
            const double n = double(seed >> 8) / 8388608.0 - 1.0;
            const double ph = std::fmod(t * 4.0, 1.0);
            const double env = ph < 0.5 ? std::sin(M_PI * ph * 2.0) : 0.0;
            l = 0.2 * env * n;
            r = -0.2 * env * n;
        } else { // clicks ten times a second, for lining up by eye
            const size_t period = rate / 10;
            l = r = (i % period) < 4 ? 0.5 : 0.0;
        }
        s.samples[2 * i] = float(l);
        s.samples[2 * i + 1] = float(r);
    }
    return s;
}

} // namespace render
