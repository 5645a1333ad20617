#pragma once
// The DAW-side audition worker: the audio thread copies its frames into a ring tagged with
// the job they belong to, a worker thread runs the codec over them, and the audio thread takes
// the processed frames back `outputDelay` frames later.
//
// Contract: one producer (the audio thread, in render) and one consumer (the worker).
// `written` is published after the frames and tags it covers (release), `processed` after the
// output frames it covers (release); each side reads the other's counter with acquire.
// Slots from `processed` up to `written` belong to the worker, the others to the audio thread:
// render never writes more than the free room `processed - written + 32768`.
// `job`, `status` and `abandoned` may be read from any thread. `outputDelay`, `generation`,
// `played`, the fade members and the host-block members belong to the audio thread; `prepares`
// is counted by the host's control thread.
//
// Host blocks: within one callback the worker cannot process what the audio thread has not yet
// written, so the output must reach back about one whole host block. The delays below cover
// blocks of up to 1024 frames; for longer ones the start and the limit of `outputDelay` grow by
// the excess of the longest block the host has played since it was last prepared, never past
// the ring. What the host announces is no measure: hosts announce their largest possible block
// (Ardour's LV2 host always 8192) and play far shorter ones. A block longer than the running
// job's delay covers grows the delay at once to the job's start with that block, and only then.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace audition {
class Loop;
}

namespace ov {

class AIFAudition {
public:
    static constexpr uint32_t kSlots = 32768;
    static constexpr size_t kRingBytes = 786432;
    static constexpr size_t kOutputOffset = 262144;
    static constexpr size_t kTagOffset = 524288;
    static constexpr uint32_t kMaxRun = 256;
    static constexpr uint32_t kFailed = 0x80000000u;
    // The longest host block the starting delays already cover.
    static constexpr uint32_t kCoveredBlock = 1024;
    // The whole ring: render takes its output back before it publishes the frames it queues, so
    // the worker can never write a slot that is still to be taken back.
    static constexpr uint32_t kMaxOutputDelay = kSlots;

    // How the worker runs. `Thread` is the product. `Manual` starts no thread but lets the
    // owner drive the worker with workOnce() (deterministic tests); `None` has no worker at
    // all, as when the thread could not exist.
    enum class Worker { Thread, Manual, None };

    AIFAudition() : AIFAudition(Worker::Thread) {}
    explicit AIFAudition(Worker mode);
    ~AIFAudition();
    AIFAudition(const AIFAudition&) = delete;
    AIFAudition& operator=(const AIFAudition&) = delete;

    // Audio thread only. `in` and `out` hold `frames` interleaved stereo frames and may alias.
    void render(const float* in, float* out, unsigned frames, int index, unsigned rate, bool restart) noexcept;

    // Any thread (the host's prepareToPlay): the host starts afresh, and the blocks it played
    // before no longer count. Must come before the resync request that goes with it.
    void hostPrepared() noexcept { prepares.fetch_add(1, std::memory_order_relaxed); }
    // Audio thread, once per host block before its sub-blocks are rendered (inline: every
    // block pays for it, dry or not).
    void hostBlock(unsigned frames) noexcept {
        // Relaxed: the engine's exchange of the resync request that follows hostPrepared orders it.
        const uint32_t p = prepares.load(std::memory_order_relaxed);
        if (p != preparesSeen) {
            preparesSeen = p;
            largestBlock = 0;
        }
        currentBlock = frames;
        if (frames <= kSlots && frames > largestBlock) largestBlock = frames;
    }
    // Audio thread: frames by which the longest host block exceeds kCoveredBlock, in whole
    // sub-blocks; 0 for blocks of 1024 frames and less.
    uint32_t blockAllowance() const noexcept;

    // Any thread: 0 no job or preparing, +index ready, -index failed or abandoned.
    int prepared() const noexcept;

    // Audio thread: outputDelay plus the reported latency, or 0 unless the report is valid.
    uint32_t latency() const noexcept;

    // Stops and joins the worker, then frees the ring. Idempotent; not while render may run.
    void shutdown() noexcept;

    // Audio thread, used by render: fade into a gap, and crossfade out of one.
    void gap(float* out, unsigned frames) noexcept;
    void resume(float* out, unsigned frames) noexcept;

    // One pass of the worker's loop: consumes at most one run of frames. Returns false when
    // there was nothing to consume. Worker thread only (or the owner in `Manual` mode).
    bool workOnce() noexcept;
    // The loop the worker holds, for tests in `Manual` mode.
    const audition::Loop* loopInUse() const noexcept { return loop.get(); }

    // Job word fields.
    static constexpr int jobIndex(uint64_t job) noexcept { return int(job & 0xFF); }
    static constexpr uint32_t jobRate(uint64_t job) noexcept { return uint32_t(job >> 8) & 0xFFFFFF; }
    static constexpr uint32_t jobGeneration(uint64_t job) noexcept { return uint32_t(job >> 32); }
    // A Linear PCM row at the job's own rate needs no worker.
    static bool quantizedInPlace(uint64_t job) noexcept;

    std::unique_ptr<uint8_t[]> ring;
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> processed{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> job{0};
    std::atomic<uint64_t> status{0};
    uint32_t outputDelay = 0;
    uint32_t generation = 0;
    uint64_t played = 0;
    std::atomic<uint64_t> abandoned{0};
    float lastFrame[2] = {0.0f, 0.0f};
    float heldFrame[2] = {0.0f, 0.0f};
    uint32_t fadeLength = 0;
    uint32_t fadeLeft = 0;
    bool inGap = false;
    std::atomic<uint32_t> prepares{0};
    uint32_t preparesSeen = 0;    // the prepare largestBlock belongs to
    uint32_t largestBlock = 0;    // longest host block played since then, ring-sized at most
    uint32_t coveredBlock = 0;    // longest host block the running job's delay covers
    uint32_t currentBlock = 0;    // length of the host block being rendered, 0 if not told
    bool overran = false;         // a block longer than the ring left frames unqueued
    std::thread worker;

private:
    float* input() const noexcept { return reinterpret_cast<float*>(ring.get()); }
    float* output() const noexcept { return reinterpret_cast<float*>(ring.get() + kOutputOffset); }
    uint64_t* tags() const noexcept { return reinterpret_cast<uint64_t*>(ring.get() + kTagOffset); }
    void takeBack(const float* in, float* out, unsigned frames, uint64_t now, uint64_t j) noexcept;
    void run() noexcept;
    void dropLoop() noexcept;

    // Whether render may hand frames to a worker; written before the audio thread starts.
    std::atomic<bool> hasWorker{false};

    // Worker-owned state of run().
    std::unique_ptr<audition::Loop> loop;
    uint64_t serving = 0;   // the job word the loop serves
    bool jobFailed = false; // the served job failed
    bool reported = false;  // the served job's success was reported
    uint32_t idle = 0;      // passes without work, at most 128
};

} // namespace ov
