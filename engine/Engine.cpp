/*
 * Holds the engine's setup, teardown and state rules: control flags, route flags, quality checks,
 * tracing and the protected reset. The flags share one atomic word with a change count, so a
 * decision can rest on a single load of it. Entering or leaving protection bumps statusRevision,
 * and the link thread then drops queued packets stamped with another revision.
 */
#include "engine/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace ov {
namespace {

std::string traceSetting() {
    // Developer setting only; unset or empty keeps tracing off.
    const char* path = std::getenv("TIDEWELL_TRACE_FILE");
    // getenv returns null for an unset variable, and std::string must not be built from null.
    return path ? std::string(path) : std::string();
}

} // namespace

Engine::Engine()
    : tracePath(traceSetting()), ring(new Packet[kRingSlots]), timebase(platform::hostTimebase()) {
    for (uint32_t i = 0; i < kRingSlots; ++i) {
        Packet& p = ring[i];
        std::memset(&p, 0, sizeof(Packet));
        std::memcpy(p.header.magic, kPcmMagic, 4);
        std::memcpy(p.header.tag, kStreamTag, 4);
    }
}

Engine::~Engine() {
    stopping.exchange(true);
    // The link thread reads the ring and the quality state, so it must end before either is torn
    // down. It is not joinable if startUSB never ran.
    if (linkThread.joinable()) linkThread.join();
    ring.reset();
    quality.audition.shutdown();
}

bool Engine::setFlag(const ControlFlag& flag, bool on, uint64_t stopMask) noexcept {
    uint64_t old = flag.word->load();
    for (;;) {
        if (old & stopMask) return false;
        if (((old & flag.mask) != 0) == on) return false;
        // The count sits above the five flag bits: setting bypass on word 16 gives 16 + 32 + 2 =
        // 50, and clearing it again gives 80, not 16. A route commit that still expects the
        // earlier word therefore fails.
        const uint64_t next = ((old + kChangeStep) & ~flag.mask) | (on ? flag.mask : 0);
        if (flag.word->compare_exchange_weak(old, next)) break;
    }
    if (flag.mask & kProtectedMask) {
        statusRevision.fetch_add(1);
        resyncRequested.store(true);
    }
    return true;
}

void Engine::startUSB() {
    std::call_once(usbOnce, [this] { linkThread = std::thread([this] { run(); }); });
}

bool Engine::supportedRate(int rate) noexcept {
    switch (rate) {
    case 44100: case 48000: case 88200: case 96000: case 176400: case 192000: return true;
    default: return false;
    }
}

bool Engine::supportedRate() const noexcept { return supportedRate(sampleRate.load()); }

uint32_t Engine::routeFlags(uint64_t word) const noexcept {
    // These two bits have the same values as the ios and bypassed route flags. Word 53 (count 1,
    // link, offline, route) gives 1 + 4 = 5, or 21 at an unsupported rate.
    uint32_t flags = uint32_t(word & (kRoute | kBypass));
    if (word & kProtectedMask) flags += routeflags::protectedState;
    if (!supportedRate()) flags += routeflags::rateNotStreamable;
    return flags;
}

uint32_t Engine::routeFlags() const noexcept { return routeFlags(controlWord.load()); }

uint16_t Engine::qualityRevision() const noexcept {
    if (isProtected()) return qcode::revision(quality.code.load());
    return qcode::revision(quality.read(sampleRate.load()));
}

bool Engine::setQuality(int index, int target, unsigned revision) noexcept {
    // One load: the rate checked is the rate chosen at.
    const int32_t rate = sampleRate.load();
    if (!supportedRate(rate)) return false;
    const uint64_t word = controlWord.load();
    if (word & (kBypass | kProtectedMask)) return false;
    if (target == IosOnly && !(quality.iosCapable.load() && connected.load() && (word & kLink))) return false;
    return quality.choose(index, target, rate, revision);
}

bool Engine::qualitySynced() const noexcept {
    const uint64_t word = controlWord.load();
    const bool prot = (word & kProtectedMask) != 0;
    const uint64_t code = prot ? quality.code.load() : quality.read(sampleRate.load());
    // The whole code is compared, revision included, so a report on an earlier choice does not
    // count.
    if (!quality.iosCapable.load() || !connected.load() || !(word & kLink) || prot || (word & kBypass) ||
        qcode::failed(code) || quality.confirmed.load() != code)
        return false;
    const int daw = qcode::dawIndex(code);
    return daw == 0 || quality.audition.prepared() == daw;
}

void Engine::trace(const char* label, int value) const noexcept {
    if (tracePath.empty()) return;
    const int fd = ::open(tracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %d\n", label, value);
    if (n > 0) {
        // snprintf returns the untruncated length: for 200, only the 159 characters stored are
        // written.
        const size_t len = size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
        [[maybe_unused]] const ssize_t w = ::write(fd, line, len);
    }
    ::close(fd);
}

void Engine::protectedReset() noexcept {
    quality.audition.job.store(0);
    auditionIndex = 0;
    wetRamp = 0;
    wetAge = 0;
    // Further calls while wasProtected stays set do not bump the revision again.
    if (!wasProtected) statusRevision.fetch_add(1);
    wasProtected = true;
    delayCurrent = delayTarget = delaySlide = 0;
    delayFill = 0;
    routeGain = 1.0f;
}

} // namespace ov
