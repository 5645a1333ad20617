#pragma once
// The streaming engine: everything the host audio thread, the link thread, the host's control
// threads and the editor share. No locks: every shared member is an atomic, or has a single
// writer and is published through an atomic, as noted per member.

#include "audition/QualityState.h"
#include "engine/Protocol.h"
#include "platform/HostClock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ov {

// A view of one control flag in the control word.
struct ControlFlag {
    std::atomic<uint64_t>* word;
    uint64_t mask;
    bool isSet() const noexcept { return (word->load() & mask) != 0; }
};

class Engine {
public:
    static constexpr uint32_t kRingSlots = 1024;
    static constexpr uint32_t kDelaySize = 65536;
    static constexpr uint64_t kRoute = 1, kBypass = 2, kOffline = 4, kProtect = 8, kLink = 16;
    static constexpr uint64_t kProtectedMask = kOffline | kProtect;
    static constexpr uint64_t kChangeStep = 32;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The flag update rule, for every writer of the control word but applyMonitorRoute:
    // compare-and-swap the flag to `on`, adding one change (+32); nothing if it already is.
    // Stops without change once the observed word has any bit of `stopMask`.
    // A change of the offline or protect flag bumps statusRevision and requests a resync.
    // Returns whether this call changed the word.
    bool setFlag(const ControlFlag& flag, bool on, uint64_t stopMask = 0) noexcept;

    bool isProtected() const noexcept { return (controlWord.load() & kProtectedMask) != 0; }

    void startUSB();
    bool supportedRate() const noexcept;
    static bool supportedRate(int rate) noexcept;
    uint32_t routeFlags() const noexcept;
    uint32_t routeFlags(uint64_t word) const noexcept;
    uint16_t qualityRevision() const noexcept;
    bool setQuality(int index, int target, unsigned revision) noexcept;
    bool qualitySynced() const noexcept;
    void trace(const char* label, int value) const noexcept;

    // Audio thread: the resets a protected block makes.
    void protectedReset() noexcept;

    // Audio thread: one normal block. `in` and `out` may be the same buffers.
    void process(float** in, float** out, int frames, Header header) noexcept;
    bool timelineBreak(const Header& header) const noexcept;

    // Link thread body.
    void run();

    // ---- Link to the app: route and quality dialogue (engine/RouteControl.cpp) ----------------
    // Link thread only, except applyMonitorRoute, which the view also calls. Every sender writes
    // with blocking sends (1-second time-out, MSG_NOSIGNAL) until all bytes are out, and returns
    // false when a send fails or returns 0, or when `stopping` is set.

    // Dialogue state of one connection; all zero when it starts.
    struct RouteSession {
        bool qualityActive = false;   // the app subscribed to quality state
        uint64_t lastCode = 0;        // quality code in the last quality message sent
        uint32_t lastState = 0;       // its state word, bits 0 to 18
        bool routeActive = false;     // the app subscribed to route state
        bool twoPhase = false;        // a route prepare arrived: one-phase requests refused
        uint32_t reportedFlags = 0;   // route flags last reported
        uint32_t pendingRequest = 0;  // request id of the prepared change, 0 if none
        uint32_t pendingSerial = 0;   // serial of its offer
        uint32_t pendingFlags = 0;    // reportedFlags when it was prepared
        bool pendingRoute = false;    // the route it asks for (true = iOS)
        uint64_t pendingTime = 0;     // host ns when it was prepared
        uint64_t requestWord = 0;     // control word when the last prepare arrived
        int32_t requestRate = 0;      // sampleRate when the last prepare arrived
    };

    // Handles one complete upstream word; false only when a reply could not be sent.
    bool handleUpstreamWord(int socket, uint64_t word, RouteSession& routeSession, uint64_t firstByteTime);
    // Sets the route flag by one compare-and-swap from `expected` (retried only when !fromApp).
    bool applyMonitorRoute(bool on, uint64_t expected, bool fromApp);
    // The route refresh of each streaming pass; false when a needed message could not be sent.
    bool refreshRoute(int socket, RouteSession& routeSession);
    bool sendRouteState(int socket, unsigned request, unsigned flags, unsigned serial);
    bool sendQuality(int socket, RouteSession& routeSession, bool force, bool rejected);
    bool sendPacket(int socket, Packet& packet);
    // Host time in nanoseconds through this engine's timebase.
    uint64_t hostNow() const noexcept;
    // ---------------------------------------------------------------------------------------------

    std::atomic<uint64_t> controlWord{kLink};
    ControlFlag routeFlag{&controlWord, kRoute};
    ControlFlag bypassFlag{&controlWord, kBypass};
    ControlFlag offlineFlag{&controlWord, kOffline};
    ControlFlag protectFlag{&controlWord, kProtect};
    ControlFlag linkFlag{&controlWord, kLink};
    std::atomic<bool> alignEnabled{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> stopping{false};
    std::string tracePath;
    std::atomic<bool> clockSynced{false};
    std::atomic<int32_t> usbStatus{0};
    std::atomic<uint64_t> lastPacketTime{0};
    std::atomic<int32_t> delayMs{0};
    std::atomic<int32_t> sampleRate{48000};
    QualityState quality;
    int32_t auditionIndex = 0;
    uint32_t wetRamp = 0;
    uint32_t wetAge = 0;
    std::atomic<uint64_t> dropped{0};
    std::atomic<int64_t> publishedPosition{0};
    std::atomic<uint32_t> publishedFlags{0};
    std::unique_ptr<Packet[]> ring;
    uint32_t slotRevision[kRingSlots] = {};
    std::atomic<uint32_t> statusRevision{0};
    // Producer and consumer indexes on their own cache lines, so neither side's stores
    // invalidate the line the other side polls.
    alignas(64) std::atomic<uint32_t> writeIndex{0}; // audio thread; release after the slot
    alignas(64) std::atomic<uint32_t> readIndex{0};  // link thread; release after send or drop
    alignas(64) float delayLeft[kDelaySize] = {};
    float delayRight[kDelaySize] = {};
    uint32_t delayWrite = 0;
    uint32_t delayFill = 0;
    uint64_t sequence = 0;
    float routeGain = 1.0f;
    std::atomic<bool> resyncRequested{false};
    uint32_t lastRate = 0;
    uint32_t lastFlags = 0;
    uint32_t lastFrames = 0;
    int64_t lastPosition = 0;
    bool wasProtected = false;
    bool lastBypass = false;
    uint32_t delayCurrent = 0;
    uint32_t delayTarget = 0;
    uint32_t delaySlide = 0;
    platform::Timebase timebase;
    std::thread linkThread;
    std::once_flag usbOnce;

    // Tests turn this off to compare the steady-state shortcut with the per-frame rules.
    bool steadyFastPath = true;
};

} // namespace ov
