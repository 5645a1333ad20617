// Separate converters on separate threads at once give what they give alone.
#include "audition/ConverterSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace audition;
using namespace convtest;

// Encodes a test signal with one converter and decodes it with a second, both created per call. A
// failed creation or conversion yields an empty vector, which callers must check for.
std::vector<float> trip(uint32_t format, uint32_t host) {
    const AudioStreamBasicDescription codec =
        format == kFormatLinearPCM ? pcmFormat(32000, 2) : loopCodecFormat(format, host);
    auto enc = make(pcmFormat(host, 2), codec);
    auto dec = make(codec, pcmFormat(host, 2));
    std::vector<float> out;
    if (!enc || !dec) return out;
    Packets packets;
    const std::vector<float> in = stereoSine(host, host / 2, 997, 1499, 0.5f);
    // Linear PCM goes through as float samples at 32000 Hz, so a 96000 Hz host is resampled 3:1
    // down and back up; the other formats travel as packets.
    if (format == kFormatLinearPCM) {
        std::vector<float> mid;
        if (convertAll(*enc, in, 2, mid, 2) || convertAll(*dec, mid, 2, out, 2)) out.clear();
        return out;
    }
    if (encodeAll(*enc, in, 2, packets) || decodeAll(*dec, packets, codec.bytesPerPacket, out, 2)) out.clear();
    return out;
}

TEST(ConverterThreads, ParallelRoundTripsMatchSerialOnes) {
    const uint32_t formats[] = {kFormatAAC, kFormatOpus, kFormatIMA4, kFormatULaw, kFormatLinearPCM};
    // Sized before any thread starts, so each thread assigns its own element without a lock or a
    // reallocation.
    std::vector<std::vector<float>> serial, parallel(std::size(formats));
    for (uint32_t f : formats) serial.push_back(trip(f, 96000));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(formats); ++i)
        threads.emplace_back([&, i] { parallel[i] = trip(formats[i], 96000); });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < std::size(formats); ++i) {
        // Without this check, a format failing both ways would pass, as two empty vectors compare
        // equal.
        ASSERT_FALSE(serial[i].empty()) << i;
        EXPECT_EQ(parallel[i], serial[i]) << i;
    }
}

TEST(ConverterThreads, ListsAnswerFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&, t] {
            for (uint32_t format : {kFormatAAC, kFormatOpus, kFormatIMA4, kFormatULaw, kFormatALaw}) {
                ClassDescription d[64];
                // Set again for each format, since the call gets its address and may change it.
                uint32_t size = sizeof d;
                if (getFormatProperty(kFormatPropertyEncoders, 4, &format, &size, d) == 0 && size) ++found[t];
            }
        });
    for (auto& t : threads) t.join();
    for (int f : found) EXPECT_EQ(f, found[0]);
    // One count per format in the list; with the loop above, this holds every thread to five.
    EXPECT_EQ(found[0], 5);
}

} // namespace
