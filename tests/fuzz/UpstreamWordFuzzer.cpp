// Everything an app may send after its greeting: a run of upstream words with chosen ages,
// interleaved with the link's route refresh and quality check and with state changes the host
// and the view make, handled as the link thread does, on a real socket.
//
// Input: records of 10 bytes: the 8-byte word (as on the wire), an age selector, and an action.

#include "engine/Engine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ov::Engine& engine() {
    static ov::Engine* e = new ov::Engine(); // one for the run: its construction starts a thread
    return *e;
}

// Reads and checks every message the engine sent: 56 bytes each, always a control message.
void drain(int fd) {
    static uint8_t pending[4096];
    static size_t have = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, pending + have, sizeof pending - have, MSG_DONTWAIT);
        if (n <= 0) break;
        have += size_t(n);
        while (have >= 56) {
            const ov::Header h = ov::decodeHeader(pending);
            if (std::memcmp(h.magic, ov::kControlMagic, 4) != 0 || h.frames != 0) std::abort();
            std::memmove(pending, pending + 56, have - 56);
            have -= 56;
        }
    }
    if (have != 0 && have < 56) {
        // A message is written whole before handleUpstreamWord returns.
        std::abort();
    }
}

void act(ov::Engine& e, uint8_t action) {
    switch (action % 12) {
    case 0: e.setFlag(e.bypassFlag, action & 0x10); break;
    case 1: e.setFlag(e.protectFlag, action & 0x10); break;
    case 2: e.setFlag(e.offlineFlag, action & 0x10); break;
    case 3: e.setFlag(e.linkFlag, !(action & 0x10)); break;
    case 4: e.applyMonitorRoute(action & 0x10, e.controlWord.load(), false); break;
    case 5: e.sampleRate.exchange((action & 0x10) ? 22050 : 48000); break;
    case 6: e.sampleRate.exchange((action & 0x10) ? 96000 : 44100); break;
    case 7: e.quality.choose(action >> 1, (action >> 4) % 3, e.sampleRate.load(), 0); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ov::Engine& e = engine();
    e.controlWord.store(ov::Engine::kLink);
    e.sampleRate.exchange(48000);
    e.quality.code.store(ov::QualityState::kInitialCode);
    e.quality.confirmed.exchange(0);
    e.quality.iosCapable.exchange(false);
    e.connected.exchange(true);
    e.clockSynced.exchange(false);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    ov::Engine::RouteSession session{};
    for (size_t at = 0; at + 10 <= size && at < 10 * 4096; at += 10) {
        const uint64_t word = ov::decodeUpstream(data + at);
        const uint8_t ageSelector = data[at + 8];
        // Ages around the limits: fresh, just under 2 s, 2 s and over, or from the future.
        const uint64_t ages[] = {0, 1999999999ull, 2000000000ull, 5000000000ull, uint64_t(ageSelector) * 10000000ull};
        const uint64_t now = e.hostNow();
        const uint64_t first = (ageSelector & 0x80) ? now + 1000 : now - ages[ageSelector % 5];
        if ((ageSelector & 0x40) && session.pendingRequest) session.pendingTime = now - uint64_t(ageSelector & 0x3F) * 10000000ull;

        const uint64_t before = e.controlWord.load();
        if (!e.handleUpstreamWord(pair[0], word, session, first)) std::abort(); // the peer is open
        const uint64_t after = e.controlWord.load();
        // The app can never move the route while the host bypasses or protects.
        if ((before & (ov::Engine::kBypass | ov::Engine::kProtectedMask)) && ((before ^ after) & ov::Engine::kRoute))
            std::abort();
        if (!e.refreshRoute(pair[0], session)) std::abort();
        if (session.qualityActive && !e.sendQuality(pair[0], session, false, false)) std::abort();
        drain(pair[1]);
        act(e, data[at + 9]);
    }
    ::close(pair[0]);
    ::close(pair[1]);
    drain(-1);
    return 0;
}
