#pragma once
// Sizes shared by the converter's stages and backends.

#include <cstdint>

namespace audition::converter {

inline constexpr uint32_t kMaxChunk = 4096;         // frames asked of a PCM callback at once
inline constexpr uint32_t kFifoFrames = 16384;      // raw and frame FIFOs
inline constexpr uint32_t kMaxInputPacket = 16384;  // largest codec packet taken from a callback
inline constexpr uint32_t kMaxDecodedFrames = 5760; // Opus: 120 ms at 48 kHz

} // namespace audition::converter
