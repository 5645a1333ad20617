#pragma once
// One input rendered through one or more rows at once: the input is read in chunks once, each
// row runs its codec loop on its own thread, and the measurements and file writes of one chunk
// overlap the codec work of the next. Memory is bounded by the chunk size, whatever the length.

#include "AudioFile.h"
#include "Measure.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace render {

struct RowResult {
    int index = 0;
    bool ok = false;
    std::string error;
    uint32_t latency = 0;   // frames
    Measurement measurement;
    std::string output, difference;  // files written, if any
};

struct SessionResult {
    InputInfo info;
    std::string inputName;
    Measurement input;
    std::vector<RowResult> rows;  // in catalogue order
    uint64_t nonFinite = 0;       // input samples that were not numbers (heard as silence)
    double seconds = 0;           // wall time
};

struct Progress {
    uint64_t frames = 0;
    int64_t total = -1;  // -1: a stream of unknown length
    double elapsed = 0;  // seconds
};

struct SessionOptions {
    std::vector<int> rows;
    std::string output;       // one row: the rendered file ("" none)
    std::string difference;   // one row: the difference file ("" none)
    OutputFormat format, differenceFormat;
    bool force = false;
    bool spectrum = false;    // for the report
    unsigned jobs = 0;        // threads; 0: one per row, up to the machine's cores
    std::function<void(const Progress&)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

// Runs the whole render. False with `error` when the input cannot be rendered at all (a file
// that cannot be read or written, an interruption); a row that fails is reported in its result.
bool runSession(Reader& input, const SessionOptions& options, SessionResult& result, std::string& error);

} // namespace render
