/*
 * Turns the text a user gives into catalogue row indices, tells whether a row can run at a rate,
 * and renders stereo audio through a row in blocks of kBlock frames. A RowRender needs prepare
 * first, then push for each piece of input and finish once at the end; decode and flush are the
 * same path without the pairing. Input short of a block waits in pending, the loop's output goes
 * to the Aligner, and the counts fedFrames and looped tell flush how much silence must still
 * follow. Functions that can fail return false, -1 or an empty list and put the reason in error.
 */
#include "Renderer.h"

#include "audition/Catalogue.h"
#include "audition/Loop.h"
#include "audition/QualityState.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

namespace render {
namespace {

// Counted in frames; a buffer for one block holds 2 * kBlock floats.
constexpr uint32_t kBlock = audition::Loop::kBlock;

std::string rateList() { return "44100, 48000, 88200, 96000, 176400 or 192000 Hz"; }

// The cast matters: std::tolower is undefined for a negative char, which the bytes of "·" are
// where char is signed.
std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so a character of several UTF-8 bytes stays inside its
// word.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// Words of a label or a query, lower case: "AAC-LC · 256 kbps" → aac, lc, 256, kbps; a number
// with its unit run together is two words ("128k" → 128, k; "44.1khz" → 44.1, khz).
std::vector<std::string> words(const std::string& text) {
    const std::string s = lower(text);
    std::vector<std::string> out;
    std::string w;
    // Ends the word in w. Only a number at the front is split off: "128k" has k = 3 and gives two
    // words, while "mp3" has k = 0 and "256" has k = 3, its whole length, so both stay whole.
    const auto flush = [&] {
        if (w.empty()) return;
        size_t k = 0;
        while (k < w.size() && (digit(w[k]) || w[k] == '.')) ++k;
        if (k > 0 && k < w.size()) {
            out.push_back(w.substr(0, k));
            out.push_back(w.substr(k));
        } else {
            out.push_back(w);
        }
        w.clear();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // A dot inside a word stays when a digit follows it ("44.1", "g.711"); the middle dot
        // (two bytes in UTF-8) separates.
        if (c == '.' && !w.empty() && i + 1 < s.size() && digit(s[i + 1])) {
            w += c;
        } else if (wordChar(c) && !(c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xB7') &&
                   !(c == '\xB7' && i > 0 && s[i - 1] == '\xC2')) {
            // The condition looks at one byte at a time, so each byte of the middle dot is
            // recognised by its neighbour; other characters that contain C2 or B7 are kept.
            w += c;
        } else {
            flush();
        }
    }
    // The last word has no separator after it to end it.
    flush();
    return out;
}

// Numbers must match whole, so "12" does not find "128". The query must not be empty, as query[0]
// is read; words gives no empty ones.
bool wordMatches(const std::string& query, const std::string& label) {
    if (query == label) return true;
    // A word that starts with a letter may be the start of the label's ("k" for "kbps").
    return std::isalpha(static_cast<unsigned char>(query[0])) && label.compare(0, query.size(), query) == 0;
}

std::string rowName(int i) { return std::to_string(i) + " " + audition::profiles[size_t(i)].label; }

} // namespace

// Tries an index, the exact label, the label without regard to case, and last the words; the first
// that fits decides. A number of up to three digits is an index or an error and is not looked for
// in the labels.
int parseRow(const std::string& text, std::string& error) {
    // The limit of three characters keeps std::stoi within range; longer numbers go on to the
    // labels.
    if (!text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), digit)) {
        const int index = std::stoi(text);
        if (index <= audition::kLastIndex) return index;
        error = "no catalogue row " + text + " (rows are 0 to " + std::to_string(audition::kLastIndex) + ")";
        return -1;
    }
    for (int i = 0; i <= audition::kLastIndex; ++i)
        if (text == audition::profiles[size_t(i)].label) return i;
    // A second pass, so that an exact label wins over an earlier row that differs only in case.
    for (int i = 0; i <= audition::kLastIndex; ++i)
        if (lower(text) == lower(audition::profiles[size_t(i)].label)) return i;

    const std::vector<std::string> query = words(text);
    // Without words to miss, every row would match below.
    if (query.empty()) {
        error = "no catalogue row is labelled \"" + text + "\" (see --list)";
        return -1;
    }
    // Every query word must be in the label; among those, the labels with the fewest words left
    // over fit best ("he-aac 32" is HE-AAC, not HE-AAC v2).
    std::vector<int> best;
    size_t fewest = SIZE_MAX;
    for (int i = 0; i <= audition::kLastIndex; ++i) {
        const std::vector<std::string> label = words(audition::profiles[size_t(i)].label);
        std::vector<bool> covered(label.size(), false);
        bool all = true;
        for (const std::string& q : query) {
            bool found = false;
            // Goes on after a hit, so one query word covers each label word it fits: "k" covers
            // both "kbps" and "khz".
            for (size_t k = 0; k < label.size(); ++k)
                if (wordMatches(q, label[k])) found = covered[k] = true;
            all = all && found;
        }
        if (!all) continue;
        // The label words nobody asked for: "aac 256" against "AAC-LC · 256 kbps" leaves lc and
        // kbps, so 2.
        const size_t left = size_t(std::count(covered.begin(), covered.end(), false));
        // A better fit drops the rows found so far; fewest then equals left, so the test below
        // adds this row as the first of the new list.
        if (left < fewest) {
            fewest = left;
            best.clear();
        }
        if (left == fewest) best.push_back(i);
    }
    if (best.size() == 1) return best[0];
    if (best.empty()) {
        error = "no catalogue row matches \"" + text + "\" (see --list)";
        return -1;
    }
    error = "\"" + text + "\" matches " + std::to_string(best.size()) + " rows: ";
    for (size_t k = 0; k < best.size() && k < 12; ++k) error += (k ? ", " : "") + rowName(best[k]);
    if (best.size() > 12) error += ", …";
    error += "; give one of them";
    return -1;
}

// Tries the text as a family first and hands it to parseRow only when no row's format or codec
// name fits. The first row that fits gives the format, and the list then holds the rows of that
// format.
std::vector<int> parseRows(const std::string& text, unsigned rate, std::string& error) {
    const std::string t = lower(text);
    uint32_t format = 0;
    std::string family;
    for (int i = 0; i <= audition::kLastIndex && !format; ++i) {
        const audition::Profile& p = audition::profiles[size_t(i)];
        // Spells the format's four bytes as text, highest byte first, then drops spaces and a
        // leading dot: '.mp3' becomes "mp3".
        std::string code(4, ' ');
        for (int k = 0; k < 4; ++k) code[size_t(k)] = char(std::tolower(int((p.format >> (24 - 8 * k)) & 0xFF)));
        code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
        if (!code.empty() && code[0] == '.') code.erase(0, 1);
        if (t == code || t == lower(p.codec) || (p.format == audition::kFormatLinearPCM && t == "pcm")) {
            format = p.format;
            family = p.codec;
        }
    }
    if (!format) {
        // A single row is returned without regard to the rate; checkRow is the test for that.
        const int index = parseRow(text, error);
        if (index < 0) return {};
        return {index};
    }
    std::vector<int> rows;
    // Starts at 1 because row 0 has no codec.
    for (int i = 1; i <= audition::kLastIndex; ++i)
        if (audition::profiles[size_t(i)].format == format && audition::usableAt(i, rate) && ov::QualityState::available(i))
            rows.push_back(i);
    if (rows.empty()) error = "no " + family + " row can be rendered at " + std::to_string(rate) + " Hz on this machine";
    return rows;
}

// The index must lie in 0 to kLastIndex, as parseRow returns it, since it is used on the table
// unchecked.
bool checkRow(int index, unsigned rate, std::string& error) {
    const char* label = audition::profiles[size_t(index)].label;
    if (!ov::Engine::supportedRate(int(rate))) {
        error = "the file's rate, " + std::to_string(rate) + " Hz, is not one the audition runs at (" + rateList() +
                "): resample it first, e.g. sox IN -r 48000 OUT";
        return false;
    }
    // Row 0 only copies its input, so a supported rate is all it needs.
    if (index == 0) return true;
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

// ---- Aligner ---------------------------------------------------------------------------------

void Aligner::reset(uint32_t frames) {
    delay = frames;
    inputFrames = decodedFrames = emitted = 0;
    history.clear();
    // Counts floats, not frames, so it moves by two for each frame paired.
    head = 0;
}

// Must come before decoded gets the output made from these frames: decoded drops output that runs
// past the input and does not return to it.
void Aligner::input(const float* frames, size_t count) {
    history.insert(history.end(), frames, frames + 2 * count);
    inputFrames += count;
}

void Aligner::decoded(const float* frames, size_t count, std::vector<float>& out, std::vector<float>& in) {
    // Decoded frame p is what the codec made of input frame p - delay.
    const uint64_t first = decodedFrames;
    decodedFrames += count;
    // With a delay of 100 and a first piece of 512 frames, from is 100 and to is 512, so 412
    // frames go out, starting 100 frames into the piece. In the next piece from is simply its
    // first frame.
    const uint64_t from = std::max<uint64_t>(first, delay);
    if (decodedFrames <= from) return;
    // Cuts off what the loop made from the padding: after 1000 input frames with a delay of 100,
    // nothing from decoded frame 1100 on is passed, so output and input end at the same length.
    const uint64_t to = std::min<uint64_t>(decodedFrames, inputFrames + delay);
    if (to <= from) return;
    const size_t n = size_t(to - from);
    const float* src = frames + 2 * (from - first);
    out.insert(out.end(), src, src + 2 * n);
    // While the input keeps ahead, head stands at input frame from - delay, the partner of the
    // first frame copied above.
    in.insert(in.end(), history.begin() + std::ptrdiff_t(head), history.begin() + std::ptrdiff_t(head + 2 * n));
    head += 2 * n;
    emitted += n;
    // Erasing moves the rest of the buffer, so it waits until over 65536 floats are used up and
    // they are more than half of it. That bounds the memory without a move on each call.
    if (head > (1u << 16) && head * 2 > history.size()) {
        history.erase(history.begin(), history.begin() + std::ptrdiff_t(head));
        head = 0;
    }
}

// ---- RowRender -------------------------------------------------------------------------------

RowRender::RowRender() = default;
// Defined here because the unique_ptr needs the complete Loop to delete it, and the header only
// declares that class.
RowRender::~RowRender() = default;

// Clears all state of an earlier stream, so an object can be used again. After false it must not
// be fed: for a codec row without a loop, runBlock would copy the input.
bool RowRender::prepare(int index, unsigned rate, std::string& error) {
    row = index;
    sampleRate = rate;
    fedFrames = looped = 0;
    pending.clear();
    delay = 0;
    loop.reset();
    if (index != 0) {
        try {
            // Running out of memory ends in the same error as a loop that could not be built.
            loop = audition::Loop::prepare(index, rate);
        } catch (const std::bad_alloc&) {
            loop.reset();
        }
        if (!loop) {
            error = std::string(audition::profiles[size_t(index)].label) + " could not be prepared at " +
                    std::to_string(rate) +
                    " Hz (the codec refused its settings or failed its calibration; the plug-in shows it as failed)";
            return false;
        }
        // The Aligner pairs whole frames, so the latency is rounded to the nearest one.
        delay = uint32_t(std::lround(loop->latency));
    }
    aligner.reset(delay);
    return true;
}

// Takes exactly kBlock frames and appends as many to decoded. The block must not lie inside
// decoded, because the resize may move that buffer.
bool RowRender::runBlock(const float* block, std::vector<float>& decoded, std::string& error) {
    const size_t at = decoded.size();
    decoded.resize(at + 2 * kBlock);
    if (!loop) {
        std::memcpy(decoded.data() + at, block, 2 * kBlock * sizeof(float));
    } else if (!loop->process(block, kBlock, decoded.data() + at)) {
        // Takes back the space added, so that no unwritten block is left as output.
        decoded.resize(at);
        char where[32];
        // looped is where the failing block starts; in the padding that can lie past the end of
        // the file, hence the smaller of the two.
        std::snprintf(where, sizeof where, "%.3f s", double(std::min(looped, fedFrames)) / sampleRate);
        error = std::string(audition::profiles[size_t(row)].label) + " failed at " + where +
                " into the file: the codec could not run (the plug-in would fall back to Same as DAW)";
        return false;
    }
    looped += kBlock;
    return true;
}

// Tops up pending, runs whole blocks straight from the caller's buffer and keeps the rest. If a
// block were 512 frames, 200 were pending and 1500 came in, 312 would fill the first block, two
// more would run directly and 164 would wait.
bool RowRender::decode(const float* frames, size_t count, std::vector<float>& decoded, std::string& error) {
    fedFrames += count;
    size_t i = 0;
    if (!pending.empty()) {
        // pending never holds more than one block, so the subtraction cannot wrap. When count is
        // too small to fill it, i ends at count and the steps below do nothing.
        const size_t take = std::min(count, kBlock - pending.size() / 2);
        pending.insert(pending.end(), frames, frames + 2 * take);
        i = take;
        if (pending.size() == 2 * kBlock) {
            if (!runBlock(pending.data(), decoded, error)) return false;
            pending.clear();
        }
    }
    for (; i + kBlock <= count; i += kBlock)
        if (!runBlock(frames + 2 * i, decoded, error)) return false;
    pending.insert(pending.end(), frames + 2 * i, frames + 2 * count);
    return true;
}

// Pads the last partial block with silence, then feeds silent blocks until the loop has taken
// delay frames more than the input, which brings the last real frame out. The padding is now part
// of the stream, so no decode may follow without a new prepare.
bool RowRender::flush(std::vector<float>& decoded, std::string& error) {
    alignas(16) float silence[2 * kBlock] = {};
    if (!pending.empty()) {
        pending.resize(2 * kBlock, 0.0f);
        if (!runBlock(pending.data(), decoded, error)) return false;
        pending.clear();
    }
    while (looped < fedFrames + delay)
        if (!runBlock(silence, decoded, error)) return false;
    return true;
}

// The input is handed to the aligner before the decoding, so that each decoded frame finds its
// partner. A call may add nothing to out, when no block was filled or the delay is not over yet.
bool RowRender::push(const float* frames, size_t count, std::vector<float>& out, std::vector<float>& in, std::string& error) {
    aligner.input(frames, count);
    scratch.clear();
    if (!decode(frames, count, scratch, error)) return false;
    aligner.decoded(scratch.data(), scratch.size() / 2, out, in);
    return true;
}

bool RowRender::finish(std::vector<float>& out, std::vector<float>& in, std::string& error) {
    scratch.clear();
    if (!flush(scratch, error)) return false;
    aligner.decoded(scratch.data(), scratch.size() / 2, out, in);
    return true;
}

// Each part lasts a second and the four repeat. The seed is fixed, so the same arguments give the
// same noise.
std::vector<float> testSignal(unsigned rate, double seconds) {
    const size_t frames = size_t(seconds * rate);
    std::vector<float> s(2 * frames);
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
            // The upper 24 bits of the seed, scaled to -1 up to just below 1.
            const double n = double(seed >> 8) / 8388608.0 - 1.0;
            const double ph = std::fmod(t * 4.0, 1.0);
            // Each quarter second is half a sine arch and half silence, 125 ms each; starting and
            // ending at zero, the bursts do not click.
            const double env = ph < 0.5 ? std::sin(M_PI * ph * 2.0) : 0.0;
            l = 0.2 * env * n;
            // The opposite sign on the right makes the two channels cancel in a mono sum.
            r = -0.2 * env * n;
        } else { // clicks ten times a second, for lining up by eye
            // At 48000 Hz, 4800 frames, the first four of them at 0.5. The rate must be at least
            // 10, or the remainder below would divide by zero.
            const size_t period = rate / 10;
            l = r = (i % period) < 4 ? 0.5 : 0.0;
        }
        s[2 * i] = float(l);
        s[2 * i + 1] = float(r);
    }
    return s;
}

} // namespace render
