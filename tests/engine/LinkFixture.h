#pragma once
// An engine whose link thread talks through the fake usbmux daemon to the app peer, with the
// test thread (or a producer thread) playing the host's audio thread through Engine::process.

#include "engine/Engine.h"
#include "engine/Usbmux.h"
#include "support/AppPeer.h"
#include "support/FakeUsbmuxd.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;

inline uint64_t now() { return ov::platform::hostNanos(); }

// Transport flags of a playing, positioned block in bar 3, beat 2.
inline constexpr uint32_t kBlockFlags =
    ov::hflags::always | ov::hflags::playing | ov::hflags::positionValid | ov::hflags::transport | (3u << 13) | (2u << 6);

// Plays the host's audio thread: builds headers as the processor does and calls process.
// Remembers every frame and the header each sub-block must arrive with.
class Feeder {
public:
    explicit Feeder(ov::Engine& e) : engine(e) {}

    // One block of `frames` frames stamped now (or at `hostTime`).
    void block(int frames, uint64_t hostTime = 0, bool remember = true) {
        const size_t count = static_cast<size_t>(frames);
        std::vector<float> left(count), right(count), outL(count), outR(count);
        for (int i = 0; i < frames; ++i) {
            left[size_t(i)] = nextSample();
            right[size_t(i)] = nextSample();
        }
        ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
        h.flags = kBlockFlags;
        h.hostTime = hostTime ? hostTime : now();
        h.samplePosition = position;
        h.timecodeOrigin = 86400;
        h.frameRateCode = 5;
        const bool queued = engine.connected.load() && engine.supportedRate();
        const uint64_t sequence = engine.sequence;
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        engine.process(in, out, frames, h);
        if (remember && queued) {
            const uint32_t rate = uint32_t(engine.sampleRate.load());
            for (int w = 0, k = 0; w < frames; w += ov::kPacketFrames, ++k) {
                const int n = std::min(frames - w, ov::kPacketFrames);
                ov::Header e = h;
                e.frames = uint32_t(n);
                e.rate = rate;
                e.sequence = sequence + uint64_t(k);
                if (engine.routeFlag.isSet() && !engine.bypassFlag.isSet()) e.flags |= ov::hflags::route;
                if (w > 0) {
                    e.flags &= ov::hflags::lowBits;
                    e.hostTime += uint64_t(w) * 1000000000ull / rate;
                    e.samplePosition += w;
                }
                expected.push_back(e);
                for (int i = 0; i < n; ++i) {
                    appendFloat(left[size_t(w + i)]);
                    appendFloat(right[size_t(w + i)]);
                }
            }
        }
        position += frames;
    }

    // Blocks until at most `packets` are queued: a host feeding no faster than the link sends,
    // so no packet waits long enough to go out of date; false if the link stops consuming.
    bool waitForBacklog(uint32_t packets) {
        return ovtest::waitUntil(
            [&] {
                return engine.writeIndex.load(std::memory_order_relaxed) -
                           engine.readIndex.load(std::memory_order_acquire) <=
                       packets;
            },
            5000ms);
    }

    std::vector<ov::Header> expected;
    std::vector<uint8_t> bytes;
    int64_t position = 48000;

private:
    float nextSample() {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }
    void appendFloat(float f) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }

    ov::Engine& engine;
    uint32_t state = 12345;
};

// Calls process in real time from a thread of its own, 256-frame blocks at 48000 Hz.
class RealtimeProducer {
public:
    explicit RealtimeProducer(ov::Engine& e, int blockFrames = 256) : feeder(e), frames(blockFrames) {
        thread = std::thread([this] {
            const auto period = std::chrono::nanoseconds(int64_t(frames) * 1000000000 / 48000);
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                feeder.block(frames, 0, false);
                blocks.fetch_add(1);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~RealtimeProducer() { halt(); }
    void halt() {
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
    std::atomic<uint64_t> blocks{0};

private:
    Feeder feeder;
    int frames;
    std::atomic<bool> stop{false};
    std::thread thread;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        descriptorsBefore = ovtest::openDescriptorCount();
        ASSERT_TRUE(daemon.start());
        daemon.setDevices({{1, "USB"}});
        // Small TCP buffers behind the tunnel, so that a stalled app holds the link quickly.
        daemon.setRelaySendBuffer(8192);
        ovtest::AppPeerOptions small;
        small.receiveBuffer = 8192;
        app.setOptions(small);
        ASSERT_TRUE(app.start());
        daemon.setTunnelPort(app.port());
        env = std::make_unique<ovtest::ScopedEnvironment>(ov::usbmux::kSocketVariable, daemon.address());
        engine = std::make_unique<ov::Engine>();
    }

    void TearDown() override {
        engine.reset();
        connection.reset();
        app.stop();
        daemon.stop();
        env.reset();
        EXPECT_EQ(ovtest::openDescriptorCount(), descriptorsBefore) << "a socket or file was leaked";
    }

    // Starts the link thread and waits for connection number `index` to be greeted and up.
    std::shared_ptr<ovtest::AppConnection> connect(size_t index = 0) {
        engine->startUSB();
        connection = app.connection(index, 5000ms);
        EXPECT_TRUE(connection) << "no tunnel reached the app";
        EXPECT_TRUE(ovtest::waitUntil([&] { return engine->connected.load(); }, 5000ms));
        return connection;
    }

    // The next control message, which must arrive within two seconds.
    ov::Header next() {
        ov::Header h{};
        EXPECT_TRUE(connection->nextControl(h, 2000ms)) << "no control message arrived";
        return h;
    }

    // Subscribes to route state and checks the answer.
    void subscribeRoute(uint32_t flags = 0) {
        ASSERT_TRUE(connection->send(ov::upstreamWord(ov::tags::TWR1, 0)));
        const ov::Header h = next();
        EXPECT_EQ(ov::upstreamTag(uint64_t(tagOf(h)) << 32), ov::tags::TWC1);
        EXPECT_EQ(h.flags, flags);
        EXPECT_EQ(h.sequence, 0u);
    }

    // The control tag of a message (its bytes read back as the little-endian u32 they were).
    static uint32_t tagOf(const ov::Header& h) {
        return uint32_t(uint8_t(h.tag[0])) | uint32_t(uint8_t(h.tag[1])) << 8 | uint32_t(uint8_t(h.tag[2])) << 16 |
               uint32_t(uint8_t(h.tag[3])) << 24;
    }

    // Lets the app stall until the link thread is held in a send (its buffers are full), by
    // feeding packets fast; returns readIndex then, the slot being sent.
    uint32_t holdLinkInASend(Feeder& feeder) {
        connection->pauseReading();
        for (int i = 0; i < 600; ++i) feeder.block(256, 0, false);
        uint32_t last = engine->readIndex.load();
        auto since = std::chrono::steady_clock::now();
        const auto end = since + 5s;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
            const uint32_t ri = engine->readIndex.load();
            if (ri != last) {
                last = ri;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > 300ms) { // a descheduled link moves on sooner
                break;
            }
        }
        EXPECT_NE(engine->writeIndex.load(), last) << "the link drained everything: it never blocked";
        return last;
    }

    int descriptorsBefore = 0;
    ovtest::FakeUsbmuxd daemon;
    ovtest::AppPeer app;
    std::unique_ptr<ovtest::ScopedEnvironment> env;
    std::unique_ptr<ov::Engine> engine;
    std::shared_ptr<ovtest::AppConnection> connection;
};

} // namespace linktest
