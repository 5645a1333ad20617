#pragma once
// The companion app's side of the link, listening on a loopback TCP port (the port the fake
// daemon splices a tunnel to). Each accepted connection sends the greeting as configured, then
// reads and records every packet from the plug-in; the test sends upstream words through it.
//
// Thread safety: AppPeer and AppConnection methods may be called from any thread; each
// connection has one reader thread of its own, and its records are guarded by a mutex.

#include "engine/Protocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovtest {

struct Received {
    ov::Header header{};
    uint64_t arrival = 0;     // host ns when its last byte was read
    size_t audioOffset = 0;   // PCM with keepAudio: where its bytes start in audioBytes()
};

struct AppPeerOptions {
    enum class Greeting {
        Correct, // "OV-PCM-1"
        Wrong,   // "OV-PCM-1" with byte `wrongByte` changed
        None,    // nothing; the connection stays open
        Partial, // the first `partialBytes` bytes, then nothing
        Split,   // one byte at a time, `partDelay` apart
    };
    Greeting greeting = Greeting::Correct;
    int wrongByte = 7;
    size_t partialBytes = 3;
    std::chrono::milliseconds partDelay{5};
    bool keepRecords = true;        // store every received packet's header
    bool keepAudio = true;          // store the PCM bytes too
    int receiveBuffer = 0;          // SO_RCVBUF of accepted connections (0 = system default)
    // Called on the reader thread for every packet, with its audio bytes (PCM) or none.
    std::function<void(const Received&, const uint8_t* audio)> onPacket;
};

class AppConnection {
public:
    AppConnection(int fd, const AppPeerOptions& options);
    ~AppConnection();
    AppConnection(const AppConnection&) = delete;
    AppConnection& operator=(const AppConnection&) = delete;

    // Upstream: one 8-byte word, or any bytes, sent after the greeting (they wait for it to be
    // out); false when the connection is gone.
    bool send(uint64_t word);
    bool sendBytes(const void* data, size_t n);
    // Sends a word in two parts with a pause between (split after `firstPart` bytes).
    bool sendSplit(uint64_t word, size_t firstPart, std::chrono::milliseconds pause);

    // Stop and resume reading (the app stalls; the plug-in's sends back up).
    void pauseReading();
    void resumeReading();
    // Closes the connection from the app's side.
    void close();

    bool greeted() const { return greetingSent.load(); }
    bool closedByPlugin() const { return peerClosed.load(); }
    bool protocolError() const { return badStream.load(); }
    uint64_t bytesReceived() const { return totalBytes.load(); }

    // Copies of what arrived so far.
    std::vector<Received> pcm() const;
    std::vector<Received> control() const; // control messages and clock replies
    std::vector<uint8_t> audioBytes() const;
    size_t pcmCount() const;
    size_t controlCount() const;

    // Waits until at least n PCM packets / control messages arrived, or the plug-in closed.
    bool waitForPcm(size_t n, std::chrono::milliseconds timeout) const;
    bool waitForControl(size_t n, std::chrono::milliseconds timeout) const;
    bool waitForClose(std::chrono::milliseconds timeout) const;
    // The next control message not yet taken by this call (in arrival order), waiting for it.
    bool nextControl(ov::Header& out, std::chrono::milliseconds timeout);
    // Whether a further control message arrives within `wait` (without taking it).
    bool quietFor(std::chrono::milliseconds wait) const;

private:
    void readLoop();
    bool sendGreeting();
    void record(const Received& r, const uint8_t* audio, size_t audioSize);

    int fd;
    AppPeerOptions options;
    std::atomic<bool> paused{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> greetingSent{false};
    std::atomic<bool> greetingDone{false};
    std::atomic<bool> peerClosed{false};
    std::atomic<bool> badStream{false};
    std::atomic<uint64_t> totalBytes{0};
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Received> pcmRecords, controlRecords;
    std::vector<uint8_t> audio;
    size_t pcmTotal = 0, controlTotal = 0;
    size_t controlCursor = 0;
    std::thread reader;
};

class AppPeer {
public:
    explicit AppPeer(AppPeerOptions options = {});
    ~AppPeer();
    AppPeer(const AppPeer&) = delete;
    AppPeer& operator=(const AppPeer&) = delete;

    bool start();
    void stop();
    uint16_t port() const { return listenPort; }
    // Options for connections accepted from now on.
    void setOptions(AppPeerOptions options);

    size_t connectionCount() const;
    // Connection number `index` (0 = first), waiting for it to be accepted; null on time-out.
    std::shared_ptr<AppConnection> connection(size_t index, std::chrono::milliseconds timeout) const;

private:
    void acceptLoop();

    AppPeerOptions options;
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    uint16_t listenPort = 0;
    std::thread acceptor;
    mutable std::mutex lock;
    mutable std::condition_variable accepted;
    std::vector<std::shared_ptr<AppConnection>> connections;
};

} // namespace ovtest
