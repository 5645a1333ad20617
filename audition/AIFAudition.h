#pragma once
// The DAW-side audition worker: the audio thread copies its frames into a ring tagged with
// the job they belong to, a worker thread runs the codec over them, and the audio thread takes
// the processed frames back `outputDelay` frames later.
//
// Contract: one producer (the audio thread, in render) and one consumer (the worker).
// `written` is published after the frames and tags it covers (release), `processed` after the
// output frames it covers (release); each side reads the other's counter with acquire.
// `job`, `status` and `abandoned` may be read from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace ov {

class AIFAudition {
public:
    static constexpr uint32_t kSlots = 32768;
    static constexpr size_t kRingBytes = 786432;

    AIFAudition();
    ~AIFAudition();
    AIFAudition(const AIFAudition&) = delete;
    AIFAudition& operator=(const AIFAudition&) = delete;

    // Audio thread only. `in` and `out` hold `frames` interleaved stereo frames and may alias.
    void render(const float* in, float* out, unsigned frames, int index, unsigned rate, bool restart) noexcept;

    // Any thread: 0 no job or preparing, +index ready, -index failed or abandoned.
    int prepared() const noexcept;

    // Audio thread: outputDelay plus the reported latency, or 0 unless the report is valid.
    uint32_t latency() const noexcept;

    // Stops and joins the worker, then frees the ring. Idempotent.
    void shutdown() noexcept;

    // Job word fields.
    static constexpr int jobIndex(uint64_t job) noexcept { return int(job & 0xFF); }
    static constexpr uint32_t jobRate(uint64_t job) noexcept { return uint32_t(job >> 8) & 0xFFFFFF; }
    static constexpr uint32_t jobGeneration(uint64_t job) noexcept { return uint32_t(job >> 32); }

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
    std::thread worker;

private:
    void run() noexcept;
};

} // namespace ov
