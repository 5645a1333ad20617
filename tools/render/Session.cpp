/*
 * Pushes one input through several codec rows as a pipeline that moves one chunk per round. In
 * round k the pool reads chunk k+1, decodes chunk k in the rows that have not failed, and aligns,
 * measures and writes what was decoded in round k-1. Three rotating input buffers and two decoded
 * slots keep these stages apart, so the audio needs no lock. Counts, slots and errors are looked
 * at between rounds, which works because Pool::run returns only when its whole list is done.
 */
#include "Session.h"

#include "Renderer.h"

#include "audition/Catalogue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace render {
namespace {

constexpr size_t kChunk = 16384; // frames read at a time

// A fixed set of threads that run one list of tasks at a time; the caller takes part.
class Pool {
public:
    explicit Pool(unsigned helpers) {
        for (unsigned i = 0; i < helpers; ++i) threads.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        for (auto& t : threads) t.join();
    }
    // `list` is borrowed, not copied, and must outlive the call, which returns only when each task
    // has finished. An empty list returns at once, since `remaining` starts at 0. One run() at a
    // time: the fields hold a single list.
    void run(std::vector<std::function<void()>>& list) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks = &list;
            next = 0;
            remaining = list.size();
            // A new round number is how a sleeping worker tells this list from the one it already
            // drained.
            ++round;
        }
        wake.notify_all();
        drain();
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return remaining == 0; });
        // A worker that wakes late finds no list and sleeps on, rather than reading a vector the
        // caller may have destroyed.
        tasks = nullptr;
    }

private:
    // Runs tasks of the current list until none is left to start.
    void drain() {
        for (;;) {
            std::function<void()>* task = nullptr;
            {
                // The lock covers only the picking of a task; the task itself runs unlocked, or
                // the threads would take turns.
                std::lock_guard<std::mutex> lock(mutex);
                if (!tasks || next >= tasks->size()) return;
                task = &(*tasks)[next++];
            }
            (*task)();
            std::lock_guard<std::mutex> lock(mutex);
            // Counts finished tasks, not started ones: `next` reaches the end while other threads
            // are still busy with theirs.
            if (--remaining == 0) done.notify_all();
        }
    }
    void work() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stop || (round != seen && tasks); });
                if (stop) return;
                seen = round;
            }
            drain();
        }
    }
    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<std::function<void()>>* tasks = nullptr;
    size_t next = 0, remaining = 0;
    uint64_t round = 0;
    bool stop = false;
    std::vector<std::thread> threads;
};

// One row's state. In a round its codec task touches render, failed, error and decoded[slot],
// while its measuring task touches aligner, meter, the writers, the scratch vectors and the other
// decoded slot. Both may run at the same moment without a lock, so a new field used by both would
// need one.
struct Row {
    int index = 0;
    RowRender render;
    Aligner aligner;
    std::unique_ptr<Meter> meter;
    std::unique_ptr<Writer> out, difference;
    std::vector<float> decoded[2];  // the codec's output, round by round
    std::vector<float> aligned, paired, diff;
    bool failed = false, finished = false;
    std::string error;
};

// Zeroes NaN and infinite samples in place and returns how many. It counts samples, so a frame bad
// in both channels adds 2. It runs before codecs and meters see the chunk, since one NaN would
// stay in any running sum.
uint64_t sanitize(float* samples, size_t count) {
    uint64_t bad = 0;
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++bad;
        }
    return bad;
}

} // namespace

bool runSession(Reader& input, const SessionOptions& options, SessionResult& result, std::string& error) {
    const auto started = std::chrono::steady_clock::now();
    result = SessionResult{};
    result.info = input.info();
    result.inputName = input.name();
    const unsigned rate = result.info.rate;

    std::vector<std::unique_ptr<Row>> rows;
    for (int index : options.rows) {
        auto row = std::make_unique<Row>();
        row->index = index;
        rows.push_back(std::move(row));
    }
    // Preparing a row calibrates its codec: in parallel, one thread per row.
    {
        std::vector<std::thread> preparing;
        for (auto& r : rows) {
            Row* row = r.get();
            preparing.emplace_back([row, rate] { row->failed = !row->render.prepare(row->index, rate, row->error); });
        }
        for (auto& t : preparing) t.join();
        // Read after the joins, because prepare() is what calibrates the codec. A row that failed
        // there stays in the list, skipped by the rounds, so that its error reaches the result.
        for (auto& r : rows) r->aligner.reset(r->render.latency());
    }
    Meter inputMeter(rate, options.spectrum);
    for (auto& r : rows) r->meter = std::make_unique<Meter>(rate, options.spectrum);
    if (!inputMeter.ok() || std::any_of(rows.begin(), rows.end(), [](auto& r) { return !r->meter->ok(); })) {
        error = "cannot measure loudness at " + std::to_string(rate) + " Hz";
        return false;
    }
    if (rows.size() == 1 && !rows[0]->failed) {
        Row& row = *rows[0];
        if (!options.output.empty()) {
            row.out = std::make_unique<Writer>();
            if (!row.out->open(options.output, options.format, rate, result.info.frames, options.force, error)) return false;
        }
        if (!options.difference.empty()) {
            row.difference = std::make_unique<Writer>();
            if (!row.difference->open(options.difference, options.differenceFormat, rate, result.info.frames, options.force,
                                      error))
                return false;
        }
    }

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Two tasks per row, codec and measurement, plus the input meter and the reader: one row on 8
    // cores gives min(8, 2 * 1 + 2) = 4 threads, the caller and 3 helpers.
    const unsigned threads = options.jobs ? options.jobs : std::min<unsigned>(cores, unsigned(2 * rows.size() + 2));
    Pool pool(threads > 1 ? threads - 1 : 0);

    // Three input buffers: the codecs and the input meter read one, the rows' measurements the
    // one before (their output lags it), and the next one is read meanwhile.
    std::vector<float> buffer[3];
    for (auto& b : buffer) b.resize(2 * kChunk);
    long count[3] = {0, 0, 0};
    std::string readError;
    std::mutex failures;
    std::string writeError;
    uint64_t framesRead = 0;
    // Called once before the loop and then by at most one task per round, so `count`, `readError`
    // and `nonFinite` need no lock.
    const auto readInto = [&](int slot) {
        count[slot] = input.read(buffer[slot].data(), kChunk, readError);
        if (count[slot] > 0) result.nonFinite += sanitize(buffer[slot].data(), size_t(count[slot]) * 2);
    };
    readInto(0);
    if (count[0] < 0) {
        error = readError;
        return false;
    }

    bool finishing = false;
    for (uint64_t k = 0;; ++k) {
        // Round 4 decodes buffer 1 into slot 0, fills buffer 2, and measures slot 1, which round 3
        // filled, against buffer 0.
        const int cur = int(k % 3), before = int((k + 2) % 3), next = int((k + 1) % 3);
        const int slot = int(k % 2), lastSlot = 1 - slot;
        if (count[cur] < 0) {
            error = readError;
            return false;
        }
        if (options.cancel && options.cancel->load()) {
            error = "interrupted; nothing written";
            return false;
        }
        const bool data = count[cur] > 0;
        // 40000 frames in full chunks arrive as 16384, 16384, 7232 and 0: rounds 0 to 2 decode,
        // round 3 sees no data and flushes, round 4 is the last and only measures the flushed
        // tail.
        const bool lastRound = !data && finishing;
        std::vector<std::function<void()>> tasks;
        // The codec work first: it is the longest, and nothing else waits on it this round.
        for (auto& r : rows) {
            Row* row = r.get();
            if (row->failed || lastRound) continue;
            row->decoded[slot].clear();
            if (data) {
                const float* frames = buffer[cur].data();
                const size_t n = size_t(count[cur]);
                tasks.emplace_back([row, frames, n, slot] {
                    row->failed = !row->render.decode(frames, n, row->decoded[slot], row->error);
                });
            } else {
                tasks.emplace_back([row, slot] { row->failed = !row->render.flush(row->decoded[slot], row->error); });
            }
        }
        if (data) {
            const float* frames = buffer[cur].data();
            const size_t n = size_t(count[cur]);
            tasks.emplace_back([&inputMeter, frames, n] { inputMeter.add(frames, nullptr, n); });
        }
        // The previous round: its input and the codecs' output lined up, measured and written.
        for (auto& r : rows) {
            Row* row = r.get();
            // The last round has no input but may have flushed samples; a codec that gave nothing
            // yet still needs its input queued in the aligner. Only with neither is there no work.
            if (row->failed || (row->decoded[lastSlot].empty() && count[before] <= 0)) continue;
            const float* frames = buffer[before].data();
            const size_t n = size_t(std::max(0L, count[before]));
            tasks.emplace_back([row, frames, n, lastSlot, &failures, &writeError] {
                row->aligned.clear();
                row->paired.clear();
                // Input goes in before output, so the frames the output is paired with are already
                // in the aligner.
                row->aligner.input(frames, n);
                row->aligner.decoded(row->decoded[lastSlot].data(), row->decoded[lastSlot].size() / 2, row->aligned,
                                     row->paired);
                const std::vector<float>& out = row->aligned;
                const std::vector<float>& in = row->paired;
                const size_t frameCount = out.size() / 2;
                row->meter->add(out.data(), in.data(), frameCount);
                std::string e;
                bool ok = !row->out || row->out->write(out.data(), frameCount, e);
                if (ok && row->difference) {
                    row->diff.resize(out.size());
                    for (size_t i = 0; i < out.size(); ++i) row->diff[i] = out[i] - in[i];
                    ok = row->difference->write(row->diff.data(), frameCount, e);
                }
                if (!ok) {
                    std::lock_guard<std::mutex> lock(failures);
                    if (writeError.empty()) writeError = e;
                }
            });
        }
        if (data) {
            framesRead += uint64_t(count[cur]);
            tasks.emplace_back([&readInto, next] { readInto(next); });
        } else {
            count[next] = 0;
        }
        pool.run(tasks);
        // Given to the aligners this round: not again.
        count[before] = 0;
        for (auto& r : rows) r->decoded[lastSlot].clear();
        // Read without the lock: the tasks are over, and the pool's mutex makes their writes
        // visible here.
        if (!writeError.empty()) {
            error = writeError;
            return false;
        }
        if (options.progress) {
            Progress p;
            p.frames = framesRead;
            p.total = result.info.frames;
            p.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            options.progress(p);
        }
        if (lastRound) break;
        if (!data) finishing = true;
    }

    result.input = inputMeter.finish();
    for (auto& r : rows) {
        RowResult rr;
        rr.index = r->index;
        rr.ok = !r->failed;
        rr.error = r->error;
        rr.latency = r->render.latency();
        rr.measurement = r->meter->finish();
        std::string e;
        if (r->out) {
            // A failed row's files are abandoned, not committed, but its result is still recorded
            // with the error.
            if (rr.ok && !r->out->commit(e)) {
                error = e;
                return false;
            }
            if (rr.ok) rr.output = r->out->target();
            else r->out->abandon();
        }
        if (r->difference) {
            if (rr.ok && !r->difference->commit(e)) {
                error = e;
                return false;
            }
            if (rr.ok) rr.difference = r->difference->target();
            else r->difference->abandon();
        }
        result.rows.push_back(std::move(rr));
    }
    std::sort(result.rows.begin(), result.rows.end(), [](const RowResult& a, const RowResult& b) { return a.index < b.index; });
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
}

} // namespace render
