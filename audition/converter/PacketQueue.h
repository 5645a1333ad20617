#pragma once
// Encoded packets waiting for the caller of fill(), in one byte buffer with a size per packet.
// One thread at a time.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace audition::converter {

inline constexpr uint32_t kQueueBytes = 65536;  // encoded bytes waiting for output
inline constexpr uint32_t kQueuePackets = 8192; // packets waiting for output

class PacketQueue {
public:
    bool allocate() {
        bytes.reset(new (std::nothrow) uint8_t[kQueueBytes]);
        sizes.reset(new (std::nothrow) uint32_t[kQueuePackets]);
        return bytes && sizes;
    }
    uint32_t count() const noexcept { return last - first; }
    bool hasRoom(uint32_t packetBytes, uint32_t packets) noexcept {
        compact();
        return end + packetBytes <= kQueueBytes && last + packets <= kQueuePackets;
    }
    // Appends `n` packets of `size` bytes each; hasRoom() first.
    void append(const uint8_t* data, uint32_t size, uint32_t n) noexcept {
        std::memcpy(bytes.get() + end, data, size_t(size) * n);
        end += size * n;
        for (uint32_t i = 0; i < n; ++i) sizes[last++] = size;
    }
    uint32_t frontSize() const noexcept { return sizes[first]; }
    const uint8_t* front() const noexcept { return bytes.get() + begin; }
    void pop() noexcept {
        begin += sizes[first++];
        if (first == last) clear();
    }
    void clear() noexcept { begin = end = first = last = 0; }

private:
    void compact() noexcept {
        if (first == last) {
            clear();
            return;
        }
        if (begin > kQueueBytes / 2 || first > kQueuePackets / 2) {
            std::memmove(bytes.get(), bytes.get() + begin, end - begin);
            std::memmove(sizes.get(), sizes.get() + first, size_t(last - first) * sizeof(uint32_t));
            end -= begin;
            begin = 0;
            last -= first;
            first = 0;
        }
    }
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<uint32_t[]> sizes;
    uint32_t begin = 0, end = 0, first = 0, last = 0;
};

} // namespace audition::converter
