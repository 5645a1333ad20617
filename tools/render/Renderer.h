#pragma once
// Renders a stereo stream through one catalogue row with the audition's own codec loop
// (audition::Loop, as the plug-in's worker runs it), block by block, and hands back the decoded
// frames aligned with the input: output frame k is what the codec made of input frame k, from
// the first frame on. Memory stays bounded whatever the length.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audition {
class Loop;
}

namespace render {

// A catalogue row from its index ("77"), its exact label ("AAC-LC · 256 kbps"), or a
// forgiving match ("aac-lc 256", "mp3 128", "44.1 16"): every word of the text must appear
// in the label (case aside; "kbps", "kHz" and "bit" may be left out). -1 and a reason when
// there is none, or when several rows fit equally well (the reason lists them).
int parseRow(const std::string& text, std::string& error);

// Rows for --compare: a row as parseRow takes it, or a family ("mp3", "aac", "opus",
// "he-aac", "lpcm" ...), which stands for its rows usable at `rate`. Empty and a reason when
// the text names nothing.
std::vector<int> parseRows(const std::string& text, unsigned rate, std::string& error);

// Whether `index` can be rendered on a stereo file at `rate`; a reason when not.
bool checkRow(int index, unsigned rate, std::string& error);

// Lines the loop's output up with the input: drops the first `delay` decoded frames and pairs
// every later one with the input frame it was made from. Inputs and outputs come in order, in
// pieces of any size; a decoded frame is paired once its input frame has been given.
class Aligner {
public:
    void reset(uint32_t delay);
    void input(const float* frames, size_t count);
    // Appends the aligned output frames now complete to `out`, their input frames to `in`.
    void decoded(const float* frames, size_t count, std::vector<float>& out, std::vector<float>& in);

private:
    uint32_t delay = 0;
    uint64_t inputFrames = 0, decodedFrames = 0, emitted = 0;
    std::vector<float> history;  // input frames from `emitted` on
    size_t head = 0;
};

// One row's render of one stream.
class RowRender {
public:
    RowRender();
    ~RowRender();
    RowRender(const RowRender&) = delete;
    RowRender& operator=(const RowRender&) = delete;

    // Builds and calibrates the codec loop. False with a reason.
    bool prepare(int index, unsigned rate, std::string& error);
    // The codec loop's round-trip latency in frames (0 for rows without a codec).
    uint32_t latency() const { return delay; }

    // The codec alone: appends the loop's output for these input frames, as it comes out
    // (`latency()` frames late), to `decoded`.
    bool decode(const float* frames, size_t count, std::vector<float>& decoded, std::string& error);
    // The input has ended: the loop's output up to the input's last frame, and then some.
    bool flush(std::vector<float>& decoded, std::string& error);

    // decode and align in one: appends the aligned output frames now complete to `out`, with
    // the input frames they line up with to `in`; finish hands out the rest, up to the
    // input's length.
    bool push(const float* frames, size_t count, std::vector<float>& out, std::vector<float>& in, std::string& error);
    bool finish(std::vector<float>& out, std::vector<float>& in, std::string& error);

private:
    bool runBlock(const float* block, std::vector<float>& decoded, std::string& error);
    std::unique_ptr<audition::Loop> loop;
    int row = 0;
    unsigned sampleRate = 0;
    uint32_t delay = 0;
    uint64_t fedFrames = 0;   // real input frames taken
    uint64_t looped = 0;      // frames through the loop (input and the padding after it)
    std::vector<float> pending;  // input not yet a whole block
    Aligner aligner;          // for push and finish
    std::vector<float> scratch;
};

// A test signal for listening and comparing: tones, a chord, noise bursts and clicks, as
// interleaved stereo frames.
std::vector<float> testSignal(unsigned rate, double seconds);

} // namespace render
