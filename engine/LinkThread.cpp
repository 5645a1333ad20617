// The link thread: keeps a connection to the companion app while the link flag is set, streams
// the packets the audio path queued, and answers the app's upstream words between packets.
//
// Ring contract on this side: the only consumer. writeIndex is loaded with acquire (pairs with
// the audio thread's release store after it filled the slot); readIndex is stored with release
// only once the slot has been sent or dropped, so the audio thread may then reuse it.
// The thread takes no locks and never waits for the audio thread; every sleep is at most 20 ms
// and every socket call gives up after the socket's 1-second time-outs, so `stopping` is seen
// promptly from any state.

#include "engine/Engine.h"
#include "engine/Usbmux.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace ov {
namespace {

constexpr int kFirstBackoffMs = 500;
constexpr int kMaxBackoffMs = 2000;
constexpr int kReconnectMs = 500;
constexpr int kIdleSleepMs = 20;
constexpr uint64_t kMaxPacketAge = 100000000ull; // ns: older packets are stale
constexpr int kGreetingTimedOut = -6;            // closed, failed or silent before 8 bytes
constexpr int kEndedWhileLinked = -7;
constexpr int kWrongGreeting = -9;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool linkEnabled(const Engine& e) noexcept { return (e.controlWord.load() & Engine::kLink) != 0; }

// Sleeps 20 ms at a time for up to `totalMs`, ending early on stop or when the link is switched off.
void pause(const Engine& e, int totalMs) {
    const uint64_t deadline = e.hostNow() + uint64_t(totalMs) * 1000000ull;
    while (!e.stopping.load() && linkEnabled(e)) {
        const uint64_t now = e.hostNow();
        if (now >= deadline) break;
        sleepMs(int(std::min<uint64_t>(kIdleSleepMs, (deadline - now + 999999) / 1000000)));
    }
}

// Waits for the 8-byte greeting, each part within the socket's 1-second receive time-out.
// Returns 0 when it is "OV-PCM-1", else the failure code; the socket is then still open.
int readGreeting(const Engine& e, int socket) {
    char greeting[sizeof kGreeting];
    size_t got = 0;
    while (got < sizeof greeting) {
        // A peer that trickles bytes must not hold off a stopping engine beyond one time-out.
        if (e.stopping.load()) return kGreetingTimedOut;
        const ssize_t r = ::recv(socket, greeting + got, sizeof greeting - got, 0);
        if (r > 0) got += size_t(r);
        else if (r < 0 && errno == EINTR) continue;
        else return kGreetingTimedOut;
    }
    return std::memcmp(greeting, kGreeting, sizeof greeting) == 0 ? 0 : kWrongGreeting;
}

enum class SlotAction { Send, Drop, DiscardAll };

} // namespace

void Engine::run() {
    if (stopping.load()) return;
    int backoff = kFirstBackoffMs;
    while (!stopping.load()) {
        if (!linkEnabled(*this)) {
            usbStatus.exchange(0);
            sleepMs(kIdleSleepMs);
            backoff = kFirstBackoffMs;
            continue;
        }

        trace("request", 0);
        int r = openUSB();
        if (r >= 0) {
            const int greeting = readGreeting(*this, r);
            if (greeting < 0) {
                ::close(r);
                r = greeting;
            }
        }
        if (r < 0) {
            usbStatus.exchange(r);
            trace("error", r);
            pause(*this, backoff);
            backoff = std::min(2 * backoff, kMaxBackoffMs);
            continue;
        }

        const int socket = r;
        if (!stopping.load() && linkEnabled(*this)) {
            // Start of the connection: packets queued before it are discarded, uncounted.
            clockSynced.exchange(false);
            RouteSession routeSession{};
            trace("hello_ok", 0);
            readIndex.exchange(writeIndex.load(std::memory_order_acquire));
            usbStatus.exchange(0);
            connected.exchange(true);

            uint8_t wordBytes[8] = {};
            size_t have = 0;
            uint64_t firstByteTime = 0;
            while (!stopping.load()) {
                // 1. Link switched off.
                const uint64_t word = controlWord.load();
                if (!(word & kLink)) break;

                // 2. Upstream bytes, without blocking.
                const ssize_t n = ::recv(socket, wordBytes + have, sizeof wordBytes - have, MSG_DONTWAIT);
                if (n == 0) break; // the app closed the connection
                if (n < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
                } else {
                    if (have == 0) firstByteTime = hostNow();
                    have += size_t(n);
                    if (have == sizeof wordBytes) {
                        have = 0;
                        if (!handleUpstreamWord(socket, decodeUpstream(wordBytes), routeSession, firstByteTime)) break;
                    }
                }

                // 3. Route refresh; 4. quality changes.
                if (!refreshRoute(socket, routeSession)) break;
                if (routeSession.qualityActive && !sendQuality(socket, routeSession, false, false)) break;

                // 5. At most one slot per pass; sleep only when there was none.
                const uint32_t wi = writeIndex.load(std::memory_order_acquire); // pairs with the producer's release
                const uint32_t ri = readIndex.load(std::memory_order_relaxed);  // only this thread writes it
                if (ri == wi) {
                    sleepMs(1);
                    continue;
                }
                const uint32_t slot = ri % kRingSlots;
                Packet& s = ring[slot];
                const uint64_t state = controlWord.load();
                const bool prot = (state & kProtectedMask) != 0;
                SlotAction action;
                if (prot) {
                    action = SlotAction::DiscardAll;
                } else if ((s.header.flags & hflags::route) && ((state & kBypass) || !(state & kRoute))) {
                    action = SlotAction::Drop; // made for iOS, but the phone no longer plays the route
                } else {
                    const int32_t rate = sampleRate.load();
                    const bool outOfDate = slotRevision[slot] != statusRevision.load() ||
                                           int64_t(s.header.rate) != int64_t(rate) ||
                                           !supportedRate(int(s.header.rate)) ||
                                           s.header.hostTime + kMaxPacketAge < hostNow();
                    action = outOfDate ? SlotAction::Drop : SlotAction::Send;
                }

                if (action == SlotAction::DiscardAll) {
                    readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
                } else if (action == SlotAction::Drop) {
                    dropped.fetch_add(1);
                    readIndex.store(ri + 1, std::memory_order_release); // slot released to the producer
                } else {
                    if (!sendPacket(socket, s)) break;
                    if (lastPacketTime.load() == 0) trace("first_pcm", int(s.header.rate));
                    lastPacketTime.exchange(hostNow());
                    readIndex.store(ri + 1, std::memory_order_release); // slot released to the producer
                }
            }
        }

        // End of the connection. The route flag stays as it is.
        backoff = kFirstBackoffMs;
        connected.exchange(false);
        clockSynced.exchange(false);
        lastPacketTime.exchange(0);
        quality.iosCapable.exchange(false);
        quality.confirmed.exchange(0);
        ::close(socket);
        const int status = linkEnabled(*this) ? kEndedWhileLinked : 0;
        usbStatus.exchange(status);
        trace("close", status);
        pause(*this, kReconnectMs);
    }
}

} // namespace ov
