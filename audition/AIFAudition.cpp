#include "audition/AIFAudition.h"

#include "audition/Catalogue.h"
#include "audition/Loop.h"
#include "audition/Quantize.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ov {
namespace {

constexpr uint32_t kMask = AIFAudition::kSlots - 1;

// The worker must keep up with the audio thread: lift it above ordinary threads where the
// system allows it (lowest real-time round-robin priority, else a better nice value); keep the
// default silently where it does not.
void raiseWorkerPriority() noexcept {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
    const pid_t tid = pid_t(syscall(SYS_gettid));
    const int now = getpriority(PRIO_PROCESS, id_t(tid));
    for (int nice = -4; nice < 0 && nice < now; ++nice)
        if (setpriority(PRIO_PROCESS, id_t(tid), nice) == 0) return;
}

// Copies `frames` stereo frames between the linear buffer and the ring from counter `at` on,
// in pieces that stop at the end of the array.
void toRing(float* ringArray, uint64_t at, const float* src, uint32_t frames) noexcept {
    const uint32_t slot = uint32_t(at) & kMask;
    const uint32_t first = std::min(frames, AIFAudition::kSlots - slot);
    std::memcpy(ringArray + 2 * size_t(slot), src, size_t(first) * 2 * sizeof(float));
    std::memcpy(ringArray, src + 2 * size_t(first), size_t(frames - first) * 2 * sizeof(float));
}

void fromRing(const float* ringArray, uint64_t at, float* dst, uint32_t frames) noexcept {
    const uint32_t slot = uint32_t(at) & kMask;
    const uint32_t first = std::min(frames, AIFAudition::kSlots - slot);
    std::memcpy(dst, ringArray + 2 * size_t(slot), size_t(first) * 2 * sizeof(float));
    std::memcpy(dst + 2 * size_t(first), ringArray, size_t(frames - first) * 2 * sizeof(float));
}

} // namespace

AIFAudition::AIFAudition(Worker mode) : ring(new uint8_t[kRingBytes]()) {
    // A thread that cannot start throws here; the ring is freed as the member unwinds.
    if (mode == Worker::Thread) worker = std::thread([this] { run(); });
    hasWorker.store(mode != Worker::None);
}

AIFAudition::~AIFAudition() { shutdown(); }

void AIFAudition::shutdown() noexcept {
    stop.store(true);
    if (worker.joinable()) worker.join();
    hasWorker.store(false);
    dropLoop();
    ring.reset();
}

bool AIFAudition::quantizedInPlace(uint64_t j) noexcept {
    const int i = jobIndex(j);
    return i <= audition::kLastIndex && jobRate(j) == audition::profiles[size_t(i)].rate;
}

uint32_t AIFAudition::blockAllowance() const noexcept {
    if (largestBlock <= kCoveredBlock) return 0;
    return ((largestBlock + kMaxRun - 1) & ~(kMaxRun - 1)) - kCoveredBlock;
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
    return (s & kFailed) ? -i : i;
}

uint32_t AIFAudition::latency() const noexcept {
    const uint64_t j = job.load();
    if (j == 0) return 0;
    const uint64_t s = status.load();
    if ((s >> 32) != (j >> 32) || (s & kFailed) || j == abandoned.load()) return 0;
    return outputDelay + uint32_t(s);
}

void AIFAudition::gap(float* out, unsigned frames) noexcept {
    if (!inGap) {
        inGap = true;
        fadeLeft = fadeLength;
        heldFrame[0] = lastFrame[0];
        heldFrame[1] = lastFrame[1];
    }
    const unsigned m = std::min<unsigned>(fadeLeft, frames);
    for (unsigned k = 0; k < m; ++k) {
        --fadeLeft;
        const float g = float(fadeLeft) / float(fadeLength);
        out[2 * k] = heldFrame[0] * g;
        out[2 * k + 1] = heldFrame[1] * g;
    }
    std::memset(out + 2 * size_t(m), 0, size_t(frames - m) * 2 * sizeof(float));
    if (frames > 0) {
        lastFrame[0] = out[2 * size_t(frames) - 2];
        lastFrame[1] = out[2 * size_t(frames) - 1];
    }
}

void AIFAudition::resume(float* out, unsigned frames) noexcept {
    if (frames == 0) return;
    if (inGap) {
        inGap = false;
        fadeLeft = fadeLength;
        heldFrame[0] = lastFrame[0];
        heldFrame[1] = lastFrame[1];
    }
    const unsigned m = std::min<unsigned>(fadeLeft, frames);
    for (unsigned k = 0; k < m; ++k) {
        --fadeLeft;
        const float g = float(fadeLeft) / float(fadeLength);
        out[2 * k] = out[2 * k] + (heldFrame[0] - out[2 * k]) * g;
        out[2 * k + 1] = out[2 * k + 1] + (heldFrame[1] - out[2 * k + 1]) * g;
    }
    lastFrame[0] = out[2 * size_t(frames) - 2];
    lastFrame[1] = out[2 * size_t(frames) - 1];
}

void AIFAudition::render(const float* in, float* out, unsigned frames, int index, unsigned rate, bool restart) noexcept {
    const size_t samples = size_t(frames) * 2;
    // 1, 2. No audition: the worker skips whatever is queued.
    if (index <= 0 || index > audition::kLastIndex || !audition::usableAt(index, rate) || rate < 8000 || rate > 192000) {
        job.store(0);
        if (out != in) std::memmove(out, in, samples * sizeof(float));
        return;
    }
    const audition::Profile& row = audition::profiles[size_t(index)];

    // 3. A new job; also the fresh start of a job that a block longer than the ring overran, as
    // soon as the ring has room again (acquire pairs with the worker's release of `processed`).
    uint64_t j = job.load(std::memory_order_relaxed); // only the audio thread writes it
    const bool resumeOverrun = overran && processed.load(std::memory_order_acquire) + kSlots -
                                                  written.load(std::memory_order_relaxed) >= frames;
    // 32 or 40 ms rounded up to whole sub-blocks, and the allowance for long host blocks.
    const auto startDelay = [&] {
        const uint32_t ms = row.format == audition::kFormatLinearPCM ? 32u : 40u;
        return std::min((((ms * rate / 1000u) + 255u) & 0xFF00u) + blockAllowance(), kMaxOutputDelay);
    };
    if (restart || resumeOverrun || jobIndex(j) != index || jobRate(j) != rate) {
        generation = generation == 0xFFFFFFFFu ? 1u : generation + 1u;
        j = uint64_t(generation) << 32 | uint64_t(rate) << 8 | uint64_t(index);
        job.store(j);
        played = written.load(std::memory_order_relaxed); // only this thread writes it
        outputDelay = startDelay();
        coveredBlock = kCoveredBlock + blockAllowance();
        overran = false;
        fadeLength = rate / 250u;
        fadeLeft = 0;
        inGap = false;
        lastFrame[0] = lastFrame[1] = 0.0f;
    } else if (largestBlock > coveredBlock) {
        // A longer host block than the delay covers: the delay grows at once to what the job would
        // have started with, and the audio goes on from where it was, that much later (what is no
        // longer due fades out). The job and its latency report stay: the audio path sees the
        // latency change once, by the growth.
        outputDelay = std::max(outputDelay, startDelay());
        coveredBlock = kCoveredBlock + blockAllowance();
    }

    // 4. Linear PCM at the host rate: no ring, no worker, no latency.
    if (row.rate == rate) {
        audition::quantize(in, out, samples, row.bits);
        return;
    }

    // 5. Given up on.
    if (j == abandoned.load(std::memory_order_relaxed)) { // only this thread writes it
        gap(out, frames);
        return;
    }

    // 6. Failed: the dry signal passes until the selection falls back.
    const uint64_t s = status.load(std::memory_order_acquire); // pairs with the worker's release of its report
    if ((s >> 32) == (j >> 32) && (s & kFailed)) {
        if (out != in) std::memmove(out, in, samples * sizeof(float));
        return;
    }

    // 7. No worker, or no room: abandon the job.
    const uint64_t w = written.load(std::memory_order_relaxed); // only the audio thread writes it
    // Acquire pairs with the worker's release: the slots below `processed` are free again.
    const uint64_t done = processed.load(std::memory_order_acquire);
    const bool full = done - w + kSlots < frames;
    if (full && currentBlock > kSlots && ring && hasWorker.load()) {
        // The host block alone is longer than the ring: even a worker that keeps up cannot have
        // made room within one callback. Leave these frames out (a gap) and start the job afresh
        // once there is room, rather than give up on a worker that is doing its job.
        overran = true;
        gap(out, frames);
        return;
    }
    if (!ring || !hasWorker.load() || full) {
        abandoned.store(j);
        gap(out, frames);
        return;
    }

    // 8. Queue the input under the job's tag. `written` is published only after the output has
    // been taken back: until then the worker writes no slot that this call may read, even with
    // the delay at the ring's whole length.
    toRing(input(), w, in, frames);
    uint64_t* tag = tags();
    for (uint32_t k = 0; k < frames; ++k) tag[uint32_t(w + k) & kMask] = j;
    const uint64_t now = w + frames;
    takeBack(in, out, frames, now, j);
    // Release: the frames and tags are visible to the worker before the count that covers them.
    written.store(now, std::memory_order_release);
}

// Steps 9 to 13 of render: the output of one call, `now` being `written` once it is published.
void AIFAudition::takeBack(const float* in, float* out, unsigned frames, uint64_t now, uint64_t j) noexcept {
    const size_t samples = size_t(frames) * 2;
    // What the worker has ready, and then its report once more. `processed` must be loaded first:
    // a failing worker stores its report before it advances `processed` over the output slots it
    // leaves unwritten (both release), so once `ready` covers such slots the acquire load of
    // `status` after it sees the failure, and those slots (audio from a ring's length ago) are
    // never taken back. Checked the other way round, a failure between the loads would play them.
    const uint64_t ready = processed.load(std::memory_order_acquire);
    const uint64_t report = status.load(std::memory_order_acquire);
    if ((report >> 32) == (j >> 32) && (report & kFailed)) {
        if (out != in) std::memmove(out, in, samples * sizeof(float)); // dry, as from now on
        return;
    }

    // 9. Silent until the delay has built up; where output was playing (the delay grew), it fades
    // out.
    std::memset(out, 0, samples * sizeof(float));
    const uint64_t lag = now - played;
    if (lag <= outputDelay) {
        if (inGap || lastFrame[0] != 0.0f || lastFrame[1] != 0.0f) gap(out, frames);
        return;
    }

    // 10, 11. The due frames are the block's last ones; dropped while preparing.
    const uint32_t due = uint32_t(std::min<uint64_t>(lag - outputDelay, frames));
    float* dueOut = out + 2 * size_t(frames - due);
    if (prepared() <= 0) {
        played += due;
        return;
    }

    // 12. What the worker has ready (the output frames below `ready` are written).
    const uint32_t avail = ready > played ? uint32_t(std::min<uint64_t>(ready - played, due)) : 0u;
    fromRing(output(), played, dueOut, avail);
    played += avail;
    resume(dueOut, avail);

    // 13. The worker is behind: a gap, and a longer delay, up to its maximum.
    const uint32_t shortfall = due - avail;
    if (shortfall == 0) return;
    const uint32_t maxDelay =
        std::min(std::max<uint32_t>(64u * jobRate(j) / 1000u, 4352u) + (coveredBlock - kCoveredBlock), kMaxOutputDelay);
    const uint32_t room = maxDelay > outputDelay ? maxDelay - outputDelay : 0u;
    const uint32_t grow = std::min(shortfall, room);
    outputDelay += grow;
    played += shortfall - grow;
    gap(dueOut + 2 * size_t(avail), shortfall);
}

void AIFAudition::dropLoop() noexcept { loop.reset(); }

bool AIFAudition::workOnce() noexcept {
    const uint64_t done = processed.load(std::memory_order_relaxed); // only the worker writes it
    // Acquire pairs with render's release: the frames and tags below `written` are complete.
    const uint64_t w = written.load(std::memory_order_acquire);
    if (w == done) {
        idle = std::min<uint32_t>(idle + 1, 128);
        return false;
    }

    // The run: frames from `done` on with the same tag, within one array and 256 frames.
    const uint32_t o = uint32_t(done) & kMask;
    const uint64_t* tag = tags();
    const uint64_t t = tag[o];
    const uint32_t limit = uint32_t(std::min<uint64_t>({kMaxRun, kSlots - o, w - done}));
    uint32_t n = 1;
    while (n < limit && tag[o + n] == t) ++n;

    // Reports on `status` are stored with release and read with acquire (or stronger).
    const uint64_t failedReport = uint64_t(jobGeneration(t)) << 32 | kFailed;
    bool process = false;
    if (t != job.load()) {
        // Superseded or cancelled: skip.
    } else if (t == serving) {
        if (jobFailed) status.store(failedReport, std::memory_order_release);
        else process = true;
    } else {
        const int index = jobIndex(t);
        const uint32_t rate = jobRate(t);
        try {
            if (loop && loop->index == index && loop->rate == rate) {
                loop->restartRequested = true;
            } else {
                dropLoop();
                loop = audition::Loop::prepare(index, rate);
            }
        } catch (...) {
            dropLoop();
        }
        serving = t;
        reported = false;
        jobFailed = !loop;
        if (jobFailed) status.store(failedReport, std::memory_order_release);
        else process = true;
    }

    if (process) {
        bool ok = false;
        try {
            ok = loop->process(input() + 2 * size_t(o), n, output() + 2 * size_t(o));
        } catch (...) {
            ok = false;
        }
        if (ok) {
            if (!reported) {
                const uint64_t frames = uint64_t(std::lround(loop->latency)) & 0xFFFFFFFFu;
                status.store(uint64_t(jobGeneration(t)) << 32 | frames, std::memory_order_release);
                reported = true;
            }
            jobFailed = false;
        } else {
            dropLoop();
            jobFailed = true;
            status.store(failedReport, std::memory_order_release);
        }
    }

    // Release: the output frames are visible to the audio thread before the count that covers them.
    processed.store(done + n, std::memory_order_release);
    idle = 0;
    return true;
}

void AIFAudition::run() noexcept {
    raiseWorkerPriority();
    if (stop.load()) return;
    while (!stop.load()) {
        if (workOnce()) continue;
        const uint64_t j = job.load(std::memory_order_relaxed); // only chooses a sleep
        std::chrono::microseconds nap(8000);
        if (j != 0 && !quantizedInPlace(j)) nap = std::chrono::microseconds(idle >= 128 ? 2500 : 450);
        std::this_thread::sleep_for(nap);
    }
    dropLoop();
}

} // namespace ov
