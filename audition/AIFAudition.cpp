#include "audition/AIFAudition.h"

#include "audition/Catalogue.h"
#include "audition/Quantize.h"

#include <chrono>
#include <cstring>

namespace ov {

AIFAudition::AIFAudition() : ring(new uint8_t[kRingBytes]()) {
    worker = std::thread([this] { run(); });
}

AIFAudition::~AIFAudition() { shutdown(); }

void AIFAudition::shutdown() noexcept {
    stop.store(true);
    if (worker.joinable()) worker.join();
    ring.reset();
}

int AIFAudition::prepared() const noexcept {
    const uint64_t j = job.load();
    if (j == 0) return 0;
    const int i = jobIndex(j);
    if (i > audition::kLastIndex) return 0;
    if (jobRate(j) == audition::profiles[size_t(i)].rate) return i;
    if (j == abandoned.load()) return -i;
    const uint64_t s = status.load();
    if ((s >> 32) != (j >> 32)) return 0;
    return (s & 0x80000000u) ? -i : i;
}

uint32_t AIFAudition::latency() const noexcept {
    const uint64_t j = job.load();
    if (j == 0) return 0;
    const uint64_t s = status.load();
    if ((s >> 32) != (j >> 32) || (s & 0x80000000u) || j == abandoned.load()) return 0;
    return outputDelay + uint32_t(s);
}

void AIFAudition::render(const float* in, float* out, unsigned frames, int index, unsigned rate, bool restart) noexcept {
    const size_t samples = size_t(frames) * 2;
    if (index <= 0 || index > audition::kLastIndex || !audition::usableAt(index, rate) || rate < 8000 || rate > 192000) {
        job.store(0);
        if (out != in) std::memmove(out, in, samples * sizeof(float));
        return;
    }
    const audition::Profile& row = audition::profiles[size_t(index)];
    uint64_t j = job.load();
    if (restart || jobIndex(j) != index || jobRate(j) != rate) {
        generation = generation == 0xFFFFFFFFu ? 1u : generation + 1u;
        j = uint64_t(generation) << 32 | uint64_t(rate) << 8 | uint64_t(index);
        job.store(j);
        played = written.load(std::memory_order_relaxed);
        const uint32_t ms = row.format == audition::kFormatLinearPCM ? 32u : 40u;
        outputDelay = ((ms * rate / 1000u) + 255u) & 0xFF00u;
        fadeLength = rate / 250u;
        fadeLeft = 0;
        inGap = false;
        lastFrame[0] = lastFrame[1] = 0.0f;
    }
    if (row.rate == rate) {
        audition::quantize(in, out, samples, row.bits);
        return;
    }
    // No codec loop runs on this worker yet: every codec job is given up at once, so the
    // selection falls back to Same as DAW with `failed` set and the output fades out.
    abandoned.store(j);
    std::memset(out, 0, samples * sizeof(float));
    if (!inGap) {
        inGap = true;
        fadeLeft = fadeLength;
        heldFrame[0] = lastFrame[0];
        heldFrame[1] = lastFrame[1];
    }
    const unsigned m = fadeLeft < frames ? fadeLeft : frames;
    for (unsigned k = 0; k < m; ++k) {
        --fadeLeft;
        const float g = float(fadeLeft) / float(fadeLength);
        out[2 * k] = heldFrame[0] * g;
        out[2 * k + 1] = heldFrame[1] * g;
    }
    if (frames > 0) {
        lastFrame[0] = out[samples - 2];
        lastFrame[1] = out[samples - 1];
    }
}

void AIFAudition::run() noexcept {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(8));
}

} // namespace ov
