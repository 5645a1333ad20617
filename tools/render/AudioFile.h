#pragma once
// Sound files for the renderer, through libsndfile: WAV (any PCM width, float, extensible),
// AIFF, FLAC, RF64 and W64 in; WAV, AIFF, FLAC, RF64 and W64 out, chosen by extension. "-" is
// standard input or output. A WAV streamed from a pipe may carry sizes of 0 or 0xFFFFFFFF.
//
// Outputs appear complete or not at all: a regular file is written beside its target and
// renamed over it; a device, FIFO or socket is written in place and never replaced; a symlink
// writes its target; a read-only file is replaced only when forced.

#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace render {

struct InputInfo {
    unsigned rate = 0;
    unsigned channels = 0;
    int64_t frames = -1;   // -1: not known in advance (a stream)
    std::string format;    // e.g. "WAV, 24-bit"
};

class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens `path` ("-": standard input). One line in `error` on failure.
    bool open(const std::string& path, std::string& error);
    const InputInfo& info() const { return meta; }
    const std::string& name() const { return shown; }
    // Up to `frames` interleaved float frames; 0 at the end, -1 with `error` on a read failure.
    long read(float* out, size_t frames, std::string& error);

private:
    void close() noexcept;
    SNDFILE* file = nullptr;
    InputInfo meta;
    std::string shown;
    // A stream goes through a socket pair fed by a thread, so that a WAV header with zero sizes
    // can be mended before libsndfile sees it.
    std::thread feeder;
    std::atomic<bool> stopFeeding{false};
    int feedFd = -1;
};

struct OutputFormat {
    int sf = 0;               // libsndfile format word
    unsigned bytesPerFrame = 0; // stereo
    std::string description;  // e.g. "32-bit float WAV"
};

// The format for `path` from its extension ("-" is WAV) at `bits` (0: the default, 32-bit
// float where the container holds it, else 24-bit). False with a reason when there is none.
bool outputFormat(const std::string& path, int bits, OutputFormat& format, std::string& error);

class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // `expectedFrames` (or -1) fills in the sizes of a streamed header.
    bool open(const std::string& path, const OutputFormat& format, unsigned rate, int64_t expectedFrames, bool force,
              std::string& error);
    bool write(const float* frames, size_t count, std::string& error);
    // Finishes the file: closed, synced and renamed into place. Without it nothing replaces the target.
    bool commit(std::string& error);
    // Drops a file being written (the temporary goes; a stream just ends).
    void abandon() noexcept;
    const std::string& target() const { return finalPath; }

    // The byte stream of an output that cannot seek (public for libsndfile's callbacks).
    struct Stream {
        int fd = -1;
        std::vector<unsigned char> head;  // everything before the first flush
        bool flushed = false;
        bool predicting = false;
        int64_t pos = 0, length = 0, predicted = 0;
        int error = 0;
    };

private:
    // Sends the held head (its sizes filled in first while the file is open).
    bool flushHead(std::string& error);
    SNDFILE* file = nullptr;
    OutputFormat fmt;
    std::string shown, finalPath, tempPath;
    int fd = -1;
    bool ownFd = false;
    unsigned mode = 0;
    int64_t expected = -1, written = 0;
    std::unique_ptr<Stream> stream;
};

// Whether `a` and `b` name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

} // namespace render
