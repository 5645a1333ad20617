#pragma once
// WAV files for the renderer: reads RIFF/WAVE with integer PCM (8, 16, 24, 32 bit), IEEE float
// (32, 64 bit) or their WAVE_FORMAT_EXTENSIBLE forms; writes 32-bit float. Failures come back
// as one line of text, never as a partial result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct Audio {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads `path`. On failure returns false and says why in `error` (no audio is kept).
bool readWav(const std::string& path, Audio& audio, std::string& error);

// The same from bytes already in memory; `name` is used in messages.
bool parseWav(const std::vector<unsigned char>& bytes, const std::string& name, Audio& audio, std::string& error);

// Appends little-endian 16- and 32-bit words and four-character chunk ids to `b`: the bytes the
// writer builds its header from, also for composing WAV files byte by byte.
void put16(std::vector<unsigned char>& b, uint32_t v);
void put32(std::vector<unsigned char>& b, uint32_t v);
void putId(std::vector<unsigned char>& b, const char* id);

// Writes `audio` as 32-bit float. The file appears complete or not at all: it is written
// beside `path` and renamed over it at the end.
bool writeWav(const std::string& path, const Audio& audio, std::string& error);

} // namespace render
