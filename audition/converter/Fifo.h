#pragma once
// Interleaved float frames, first in first out; contiguous so that soxr and the codecs can read
// and write in place. One thread at a time.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace audition::converter {

class Fifo {
public:
    bool allocate(uint32_t frames, uint32_t ch) {
        data.reset(new (std::nothrow) float[size_t(frames) * ch]());
        capacity = frames;
        channels = ch;
        return data != nullptr;
    }
    uint32_t available() const noexcept { return end - begin; }
    uint32_t room() noexcept {
        if (begin == end) begin = end = 0;
        if (end == capacity && begin > 0) {
            std::memmove(data.get(), at(begin), size_t(end - begin) * channels * sizeof(float));
            end -= begin;
            begin = 0;
        }
        return capacity - end;
    }
    float* head() noexcept { return at(begin); }
    float* tail() noexcept { return at(end); } // room() first
    void produced(uint32_t n) noexcept { end += n; }
    void consumed(uint32_t n) noexcept { begin += n; }
    void clear() noexcept { begin = end = 0; }
    uint32_t channels = 0;

private:
    float* at(uint32_t frame) noexcept { return data.get() + size_t(frame) * channels; }
    std::unique_ptr<float[]> data;
    uint32_t capacity = 0, begin = 0, end = 0;
};

} // namespace audition::converter
