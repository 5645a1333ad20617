/*
 * Turns WAV bytes into interleaved floats and floats back into a WAV file. Reading loads the whole
 * file, then parseWav walks the chunks from byte 12, remembers the format chunk and converts the
 * first data chunk after it; a chunk's length is compared with the bytes left before its body is
 * used. Samples are filled in only after the last check, so a failure leaves `audio` empty.
 * Writing knows a single layout, a 58-byte header followed by the samples.
 */
#include "Wav.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace render {
namespace {

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
// The casts come before the shifts: a byte of 128 or more shifted by 24 as an int would reach the
// sign bit.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint16_t kPCM = 1, kFloat = 3, kExtensible = 0xFFFE;

} // namespace

// Only the low 16 bits of `v` are kept. put32 sends the low half first, so 0x12345678 becomes 78
// 56 34 12.
void put16(std::vector<unsigned char>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<unsigned char>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putId(std::vector<unsigned char>& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}

bool parseWav(const std::vector<unsigned char>& bytes, const std::string& name, Audio& audio, std::string& error) {
    audio = Audio{};
    const size_t size = bytes.size();
    const unsigned char* b = bytes.data();
    if (size == 0) {
        error = name + " is empty";
        return false;
    }
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
        error = name + " is not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const unsigned char* chunk = b + at;
        const uint32_t length = le32(chunk + 4);
        const size_t body = at + 8;
        const size_t left = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > left) {
                error = name + " is truncated or damaged (its format chunk is incomplete)";
                return false;
            }
            tag = le16(b + body);
            channels = le16(b + body + 2);
            rate = le32(b + body + 4);
            blockAlign = le16(b + body + 12);
            bits = le16(b + body + 14);
            if (tag == kExtensible) {
                // The tag is taken from bytes 24 and 25 of the chunk, beyond the 16 bytes checked
                // above, hence the longer minimum.
                if (length < 40) {
                    error = name + " has a damaged extensible format chunk";
                    return false;
                }
                tag = le16(b + body + 24); // the sub-format GUID starts with the format tag
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = name + " has audio data before its format chunk";
                return false;
            }
            const bool isFloat = tag == kFloat && (bits == 32 || bits == 64);
            const bool isInt = tag == kPCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            if (!isFloat && !isInt) {
                error = name + " holds a sample format this tool does not read (format " + std::to_string(tag) + ", " +
                        std::to_string(bits) + " bits); use integer PCM or 32/64-bit float";
                return false;
            }
            // For 24-bit stereo blockAlign must be 2 * 3 = 6. The check also makes blockAlign
            // nonzero, which the modulo and the division below depend on.
            if (channels == 0 || rate == 0 || blockAlign != channels * (bits / 8)) {
                error = name + " has an inconsistent format chunk";
                return false;
            }
            if (length > left) {
                error = name + " is truncated: its data chunk promises " + std::to_string(length) + " bytes, " +
                        std::to_string(left) + " are there";
                return false;
            }
            if (length % blockAlign != 0) {
                error = name + " is truncated: its audio data ends inside a frame";
                return false;
            }
            const size_t frames = length / blockAlign;
            if (frames == 0) {
                error = name + " holds no audio (zero frames)";
                return false;
            }
            audio.rate = rate;
            audio.channels = channels;
            audio.samples.resize(frames * channels);
            const unsigned char* p = b + body;
            const unsigned width = bits / 8;
            for (size_t i = 0; i < audio.samples.size(); ++i, p += width) {
                float x = 0;
                if (isFloat && bits == 32) {
                    const uint32_t u = le32(p);
                    std::memcpy(&x, &u, 4);
                } else if (isFloat) {
                    const uint64_t u = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
                    double d;
                    std::memcpy(&d, &u, 8);
                    x = float(d);
                } else if (bits == 8) {
                    // 8-bit samples are unsigned with 128 as silence: 0 gives -1.0 and 255 gives
                    // 0.9921875.
                    x = float(int(p[0]) - 128) / 128.0f;
                } else if (bits == 16) {
                    x = float(int16_t(le16(p))) / 32768.0f;
                } else if (bits == 24) {
                    // The three bytes go to the top of the word so that shifting back by 8 copies
                    // the sign down: FF FF FF becomes 0xFFFFFF00, then -1.
                    const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                    x = float(v) / 8388608.0f;
                } else {
                    // The largest value, 2147483647, rounds to exactly 1.0 as a float.
                    x = float(double(int32_t(le32(p))) / 2147483648.0);
                }
                audio.samples[i] = x;
            }
            return true;
        }
        // Other chunks are skipped; bodies are padded to an even length.
        if (length > left) break;
        // A 5-byte chunk whose body starts at 20 puts the next header at 20 + 5 + 1 = 26.
        at = body + length + (length & 1);
    }
    error = haveFormat ? name + " has no audio data chunk (or is truncated before it)"
                       : name + " is not a usable WAV file (no format chunk)";
    return false;
}

bool readWav(const std::string& path, Audio& audio, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return parseWav(bytes, path, audio, error);
}

bool writeWav(const std::string& path, const Audio& audio, std::string& error) {
    const uint64_t dataBytes = uint64_t(audio.samples.size()) * 4;
    // Chunk sizes are 32-bit, so header plus data must fit in 4294967295 bytes; the sum is made in
    // 64 bits to keep it from wrapping first.
    if (audio.channels == 0 || dataBytes + 58 > std::numeric_limits<uint32_t>::max()) {
        error = "cannot write " + path + ": too long for a WAV file";
        return false;
    }
    std::vector<unsigned char> h;
    h.reserve(64);
    putId(h, "RIFF");
    // Counts all that follows this field: WAVE (4), format chunk (8 + 18), fact chunk (8 + 4),
    // data header (8) and the samples. One second of 48 kHz stereo has 384000 data bytes, so
    // 384050 here and a file of 384058.
    put32(h, uint32_t(4 + 26 + 12 + 8 + dataBytes));
    putId(h, "WAVE");
    putId(h, "fmt ");
    put32(h, 18);
    put16(h, kFloat);
    put16(h, audio.channels);
    put32(h, audio.rate);
    put32(h, audio.rate * audio.channels * 4);
    put16(h, audio.channels * 4);
    put16(h, 32);
    // Size of the format extension: none. These two bytes are why the chunk length above is 18
    // rather than 16.
    put16(h, 0);
    putId(h, "fact");
    put32(h, 4);
    put32(h, uint32_t(audio.frames()));
    putId(h, "data");
    put32(h, uint32_t(dataBytes));

    const std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        if (!f) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        f.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
        std::vector<unsigned char> chunk;
        chunk.reserve(1 << 16);
        for (size_t i = 0; i < audio.samples.size(); ++i) {
            uint32_t u;
            std::memcpy(&u, &audio.samples[i], 4);
            put32(chunk, u);
            // Goes out in blocks of 65536 bytes (16384 samples); the second test sends the shorter
            // last block.
            if (chunk.size() >= (1 << 16) || i + 1 == audio.samples.size()) {
                f.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
                chunk.clear();
            }
        }
        // Buffered bytes may fail only when pushed out, so the stream is tested after the flush.
        // The end of this scope closes the file before the rename.
        f.flush();
        if (!f) {
            error = "cannot write " + path + " (disk full?)";
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

} // namespace render
