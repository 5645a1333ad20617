// The dialogue with the app over the link: upstream words, the monitor route (one-phase or
// prepare/commit), quality state and choices, clock pings, and the senders they share.
// Link thread only, except applyMonitorRoute, which the view calls on the main thread; both
// change the control word only by compare-and-swap. Nothing here locks.

#include "engine/Engine.h"

#include <bit>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace ov {
namespace {

// Samples go out as they lie in memory; the wire wants little-endian floats.
static_assert(std::endian::native == std::endian::little, "PCM samples are sent in host order");

constexpr uint64_t kFreshNanos = 2000000000ull;  // an upstream word older than this is stale
constexpr uint64_t kOfferNanos = 300000000ull;   // a route offer must be committed within this
constexpr uint32_t kRefusedQuality = 1u << 19;   // quality state word: the app's choice was refused
constexpr uint32_t kNotAuditioned = 1u << 18;    // quality state word: DAW audition not yet ready
constexpr uint32_t kCodeStateBits = 0x3FFFF;     // quality code bits carried in the state word

bool sendAll(const Engine& engine, int socket, iovec* iov, int count) noexcept {
    while (count > 0) {
        if (engine.stopping.load()) return false;
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size_t(count);
        const ssize_t r = ::sendmsg(socket, &m, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false; // includes the 1-second send time-out
        }
        if (r == 0) return false;
        size_t sent = size_t(r);
        while (count > 0 && sent >= iov->iov_len) {
            sent -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + sent;
            iov->iov_len -= sent;
        }
    }
    return true;
}

bool sendHeader(const Engine& engine, int socket, const Header& header) noexcept {
    uint8_t bytes[sizeof(Header)];
    encodeHeader(header, bytes);
    iovec iov{bytes, sizeof bytes};
    return sendAll(engine, socket, &iov, 1);
}

} // namespace

uint64_t Engine::hostNow() const noexcept { return platform::ticksToNanos(platform::hostTicks(), timebase); }

bool Engine::sendPacket(int socket, Packet& packet) {
    uint8_t bytes[sizeof(Header)];
    encodeHeader(packet.header, bytes);
    const uint32_t frames = packet.header.frames <= uint32_t(kPacketFrames) ? packet.header.frames : 0;
    if (frames != packet.header.frames) return false; // a slot never holds more than 256 frames
    iovec iov[2] = {{bytes, sizeof bytes}, {packet.audio, size_t(frames) * 2 * sizeof(float)}};
    return sendAll(*this, socket, iov, frames ? 2 : 1);
}

bool Engine::sendRouteState(int socket, unsigned request, unsigned flags, unsigned serial) {
    const Header h = serial != 0 ? routeOfferMessage(flags, request, serial) : routeStateMessage(flags, request);
    return sendHeader(*this, socket, h);
}

bool Engine::sendQuality(int socket, RouteSession& routeSession, bool force, bool rejected) {
    const uint64_t word = controlWord.load();
    const bool prot = (word & kProtectedMask) != 0;
    const uint64_t code = prot ? quality.code.load() : quality.read(sampleRate.load());
    uint32_t state = uint32_t(code & kCodeStateBits);
    const int daw = qcode::dawIndex(code);
    if (daw != 0 && !prot && !(word & kBypass) && quality.audition.prepared() != daw) state += kNotAuditioned;
    if (!force && code == routeSession.lastCode && state == routeSession.lastState) return true;
    const Header h = qualityStateMessage(qcode::hostRate(code), state | (rejected ? kRefusedQuality : 0u),
                                         qcode::revision(code), QualityState::unavailable());
    routeSession.lastCode = code;
    routeSession.lastState = state;
    return sendHeader(*this, socket, h);
}

bool Engine::applyMonitorRoute(bool on, uint64_t expected, bool fromApp) {
    for (;;) {
        if (expected & (kBypass | kProtectedMask)) return false;
        if (fromApp && (!(expected & kLink) || stopping.load())) return false;
        if (on && (!(expected & kLink) || !connected.load() || !supportedRate())) return false;
        // The change count advances even when the flag already has the value asked for.
        const uint64_t next = ((expected + kChangeStep) & ~kRoute) | (on ? kRoute : 0);
        if (controlWord.compare_exchange_strong(expected, next)) {
            if (((expected ^ next) & kRoute) != 0) {
                if (!on) statusRevision.fetch_add(1); // packets queued for iOS are out of date
                trace("route_ios", on ? 1 : 0);
            }
            return true;
        }
        // The app decided on a state it has seen; a race with a local change refuses it.
        if (fromApp) return false;
    }
}

bool Engine::refreshRoute(int socket, RouteSession& routeSession) {
    if (!routeSession.routeActive) return true;
    const uint32_t flags = routeFlags();
    if (flags == routeSession.reportedFlags &&
        (routeSession.pendingRequest == 0 ||
         (controlWord.load() == routeSession.requestWord && sampleRate.load() == routeSession.requestRate)))
        return true;
    // Anything that moved since the prepare withdraws the offer: refused for its request id.
    const uint32_t id = routeSession.pendingRequest;
    routeSession.pendingRequest = 0;
    if (!sendRouteState(socket, id, flags + (id != 0 ? routeflags::refused : 0u), 0)) return false;
    routeSession.reportedFlags = flags;
    return true;
}

bool Engine::handleUpstreamWord(int socket, uint64_t word, RouteSession& routeSession, uint64_t firstByteTime) {
    // Offer serials are unique across every engine in the process; 0 is never used.
    static std::atomic<uint32_t> serial{0};

    const uint32_t tag = upstreamTag(word);
    const uint32_t payload = upstreamPayload(word);
    RouteSession& rs = routeSession;
    const auto isFresh = [&] { return hostNow() - firstByteTime < kFreshNanos; };

    // 1. Route subscribe.
    if (word == upstreamWord(tags::TWR1, 0)) {
        rs.routeActive = true;
        rs.pendingRequest = 0;
        rs.reportedFlags = routeFlags();
        return sendRouteState(socket, 0, rs.reportedFlags, 0);
    }
    // 2. Quality subscribe.
    if (rs.routeActive && word == upstreamWord(tags::TWQ1, 0)) {
        rs.qualityActive = true;
        quality.confirmed.exchange(0);
        quality.iosCapable.exchange(true);
        return sendQuality(socket, rs, true, false);
    }
    // 3. Quality choice.
    if (rs.qualityActive && tag == tags::TWQ2) {
        const int index = int(payload & 0xFF);
        const int target = int((payload >> 8) & 0xFF);
        const unsigned revision = payload >> 16;
        bool rejected = true;
        if (revision != 0 && (controlWord.load() & kLink) && !stopping.load() && isFresh())
            rejected = !setQuality(index, target, revision);
        return sendQuality(socket, rs, true, rejected);
    }
    // 4. Quality report.
    if (rs.qualityActive && tag == tags::TWQ3) {
        const int rate = isProtected() ? int(qcode::hostRate(quality.code.load())) : sampleRate.load();
        const uint64_t code = quality.read(rate);
        if ((payload & 0xFE00) == 0 && (payload >> 16) == qcode::revision(code)) {
            if (payload & 0x100) {
                // The iOS failure transition, from the code the report was checked against.
                quality.iosFailed(code, uint32_t(rate > 0 ? rate : 0));
            } else if (int(payload & 0xFF) == qcode::iosIndex(code)) {
                quality.confirmed.exchange(code);
            }
        }
        return sendQuality(socket, rs, false, false);
    }
    // 5. Route cancel.
    if (rs.routeActive && tag == tags::TWR4) {
        if (rs.pendingRequest == payload) rs.pendingRequest = 0;
        return true;
    }
    // 6. Route commit.
    if (rs.routeActive && tag == tags::TWR3) {
        if (rs.pendingRequest == 0 || rs.pendingSerial != payload) return true;
        const uint32_t id = rs.pendingRequest;
        rs.pendingRequest = 0;
        bool refused = true;
        if (hostNow() - rs.pendingTime <= kOfferNanos && sampleRate.load() == rs.requestRate &&
            routeFlags() == rs.pendingFlags)
            refused = !applyMonitorRoute(rs.pendingRoute, rs.requestWord, true);
        rs.reportedFlags = routeFlags();
        return sendRouteState(socket, id, rs.reportedFlags + (refused ? routeflags::refused : 0u), 0);
    }
    // 7. Route request (one-phase) or prepare.
    if (rs.routeActive && (tag == tags::TWR1 || tag == tags::TWR2)) {
        const bool route = (payload & 1) != 0;
        const uint32_t id = payload >> 1;
        const bool fresh = payload >= 2 && (controlWord.load() & kLink) && !stopping.load() && isFresh();
        if (tag == tags::TWR2) {
            rs.twoPhase = true;
            rs.pendingRequest = 0;
            rs.requestWord = controlWord.load();
            rs.requestRate = sampleRate.load();
            const uint32_t then = routeFlags(rs.requestWord);
            if (fresh && (rs.requestWord & kLink) && then == rs.reportedFlags &&
                !(rs.reportedFlags & (routeflags::bypassed | routeflags::protectedState)) &&
                (!route || !(then & routeflags::rateNotStreamable))) {
                uint32_t s;
                do s = serial.fetch_add(1) + 1;
                while (s == 0);
                rs.pendingSerial = s;
                rs.pendingRequest = id;
                rs.pendingRoute = route;
                rs.pendingFlags = rs.reportedFlags;
                rs.pendingTime = hostNow();
                return sendRouteState(socket, id, rs.reportedFlags, rs.pendingSerial);
            }
            rs.reportedFlags = routeFlags();
            return sendRouteState(socket, id, rs.reportedFlags + routeflags::refused, 0);
        }
        bool refused = true;
        if (!rs.twoPhase && fresh) refused = !applyMonitorRoute(route, controlWord.load(), true);
        rs.reportedFlags = routeFlags();
        return sendRouteState(socket, id, rs.reportedFlags + (refused ? routeflags::refused : 0u), 0);
    }
    // 8. Clock ping: everything else, including words sent before their precondition held.
    Packet reply;
    reply.header = clockReply(word, hostNow(), 0);
    reply.header.samplePosition = int64_t(hostNow());
    const bool sent = sendPacket(socket, reply);
    if (sent && !clockSynced.exchange(true)) trace("clock_ping", 0);
    return sent;
}

} // namespace ov
