// The audio path: one pass per host block that queues the dry input for the phone, decides what
// the DAW hears (dry or auditioned, delayed, muted while the phone plays), and makes every
// change of those decisions click-free. Audio thread only: no allocation, no lock, no system call.

#include "audition/Catalogue.h"
#include "engine/Engine.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov {
namespace {

constexpr uint32_t kDelayMask = Engine::kDelaySize - 1;

// The current audition has failed: a codec job (not Linear PCM at its own rate) reported
// failure or was abandoned. A pending switch then happens at once, without a fade-out.
bool auditionFailed(const AIFAudition& audition, int index) noexcept {
    if (index == 0) return false;
    const uint64_t job = audition.job.load();
    if (job == 0) return false;
    const int row = AIFAudition::jobIndex(job);
    if (row <= audition::kLastIndex && AIFAudition::jobRate(job) == audition::profiles[size_t(row)].rate) return false;
    return audition.prepared() < 0;
}

// Copies n samples from a delay line starting at `from` (wrapping) into dst.
inline void readLine(const float* line, uint32_t from, float* dst, uint32_t n) noexcept {
    const uint32_t first = std::min(n, Engine::kDelaySize - from);
    std::memcpy(dst, line + from, first * sizeof(float));
    std::memcpy(dst + first, line, (n - first) * sizeof(float));
}

// Interleaves two channels into left-right pairs, four frames at a time where SSE2 is there:
// a sample at a time, a connected block costs 15-40 % more.
inline void interleave(const float* __restrict l, const float* __restrict r, float* __restrict out,
                       uint32_t n) noexcept {
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(l + i);
        const __m128 b = _mm_loadu_ps(r + i);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
    }
}

inline void writeLine(float* line, uint32_t at, const float* src, uint32_t n) noexcept {
    const uint32_t first = std::min(n, Engine::kDelaySize - at);
    std::memcpy(line + at, src, first * sizeof(float));
    std::memcpy(line, src + first, (n - first) * sizeof(float));
}

} // namespace

bool Engine::timelineBreak(const Header& header) const noexcept {
    const uint32_t now = header.flags;
    if (!(lastFlags & hflags::transport) || !(now & hflags::transport)) return false;
    if ((lastFlags ^ now) & hflags::playing) return true;
    if (!(now & hflags::playing) || !(now & hflags::positionValid) || !(lastFlags & hflags::positionValid)) return false;
    const int64_t d = int64_t(uint64_t(header.samplePosition) - uint64_t(lastPosition));
    if (d == 0) return false;
    if (d < 0) return !(now & hflags::looping);
    return d > 2 * int64_t(lastFrames) + 1;
}

void Engine::process(float** in, float** out, int frames, Header header) noexcept {
    // A. Entry.
    if (frames <= 0) return;
    const uint64_t word = controlWord.load();
    if (word & kProtectedMask) {
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c]) std::memcpy(out[c], in[c], size_t(frames) * sizeof(float));
        protectedReset();
        return;
    }

    // B. Block set-up.
    // Locked operations dominate a steady block, so the consuming exchange runs only when a request
    // is there to consume; a request that races the load is simply taken at the next block.
    const bool resync = resyncRequested.load(std::memory_order_relaxed) && resyncRequested.exchange(false);
    const bool bypassed = (word & kBypass) != 0;
    // The audition's output delay must reach back over the host's longest block.
    quality.audition.hostBlock(uint32_t(frames));
    const int32_t rate = sampleRate.load();
    const uint32_t clamped = uint32_t(std::clamp<int32_t>(rate, 8000, 192000));
    const bool discontinuity =
        resync || wasProtected || lastBypass != bypassed || lastRate != clamped || timelineBreak(header);
    if (discontinuity) statusRevision.fetch_add(1);
    const uint32_t revision = statusRevision.load();

    const bool routeOn = !bypassed && (word & kRoute);
    const bool unsupported = !supportedRate(rate);
    header.rate = clamped;
    header.flags = (header.flags & ~hflags::route) | (routeOn ? hflags::route : 0u);
    // The view needs only the latest values, so plain release stores do (the old values are unused).
    publishedPosition.store(header.samplePosition, std::memory_order_release);
    publishedFlags.store(header.flags, std::memory_order_release);

    const uint64_t code = quality.read(rate);
    int wanted = 0;
    if (!bypassed && !unsupported && int64_t(qcode::hostRate(code)) == rate) wanted = qcode::dawIndex(code);
    uint32_t delaySamples = 0;
    if (!bypassed && alignEnabled.load()) {
        const uint32_t ms = uint32_t(std::clamp<int32_t>(delayMs.load(), 0, 250));
        delaySamples = (ms * clamped + 500) / 1000;
    }

    if (discontinuity) routeGain = routeOn ? 0.0f : 1.0f;

    lastPosition = header.samplePosition;
    lastRate = header.rate;
    lastFlags = header.flags;
    lastFrames = uint32_t(frames);
    lastBypass = bypassed;
    wasProtected = false;

    const uint32_t fadeFrames = clamped / 200;
    const float step = 1.0f / float(fadeFrames);
    const float upperSnap = (1.0f - step) - 0.00002f;
    const float lowerSnap = 0.00002f + step;

    // C. Sub-blocks of at most 256 frames.
    alignas(16) float wetIn[2 * kPacketFrames];
    alignas(16) float wetOut[2 * kPacketFrames];
    for (int w = 0; w < frames; w += kPacketFrames) {
        const uint32_t n = uint32_t(std::min(frames - w, kPacketFrames));

        // 1. Packet.
        Packet* packet = nullptr;
        const uint32_t wi = writeIndex.load(std::memory_order_relaxed); // only this thread writes it
        if (!unsupported && connected.load()) {
            // Acquire pairs with the link thread's release: the slot we reuse has been sent or dropped.
            if (!ring || wi - readIndex.load(std::memory_order_acquire) > kRingSlots - 1) {
                dropped.fetch_add(1);
            } else {
                const uint32_t slot = wi % kRingSlots;
                packet = &ring[slot];
                slotRevision[slot] = revision;
                Header& h = packet->header;
                h = header;
                h.frames = n;
                h.sequence = sequence;
                if (w > 0) {
                    h.flags &= hflags::lowBits;
                    h.hostTime += uint64_t(w) * 1000000000ull / clamped;
                    if ((header.flags & hflags::playing) && (header.flags & hflags::positionValid)) h.samplePosition += w;
                }
            }
        }
        // 2.
        ++sequence;

        // 3. Switch decision.
        bool restart = false, changed = false, fadingOut = false;
        if (w == 0 && discontinuity) {
            changed = wanted != auditionIndex;
            auditionIndex = wanted;
            wetRamp = fadeFrames;
            wetAge = 0;
            restart = true;
        } else if (wanted != auditionIndex) {
            if (wetRamp > 0 && routeGain > 0.0f && !auditionFailed(quality.audition, auditionIndex)) {
                fadingOut = true;
            } else {
                auditionIndex = wanted;
                wetRamp = 0;
                wetAge = 0;
                restart = true;
                changed = true;
            }
        }

        // 4. Audition.
        const float* srcL = in[0] + w;
        const float* srcR = in[1] + w;
        bool wet = false, ready = true;
        uint32_t latency = 0;
        if (auditionIndex == 0) {
            // Release store: no locked exchange on every dry block.
            if (w == 0 || changed) quality.audition.job.store(0, std::memory_order_release);
        } else {
            interleave(srcL, srcR, wetIn, n);
            quality.audition.render(wetIn, wetOut, n, auditionIndex, clamped, restart);
            ready = quality.audition.prepared() == auditionIndex;
            latency = ready ? quality.audition.latency() : 0;
            wet = true;
        }

        // 5, 6. Delay.
        const uint32_t effectiveDelay = latency > delaySamples ? 0 : delaySamples - latency;
        const uint32_t threshold = latency + effectiveDelay;
        if (restart) {
            delayFill = 0;
            delaySlide = 0;
            delayCurrent = effectiveDelay;
        }

        float* dstL = out[0] + w;
        float* dstR = out[1] + w;
        if (packet) interleave(srcL, srcR, packet->audio, n);

        // Steady state: gain snapped to exactly 0 or 1, no switch ramp, no slide due. The per-frame
        // rules then reduce to writing the line and reading it back; the result is bit-identical.
        const bool gainSteady = routeOn ? routeGain == 0.0f : routeGain == 1.0f;
        if (steadyFastPath && gainSteady && !fadingOut && wetRamp >= fadeFrames && delaySlide == 0 && effectiveDelay == delayCurrent) {
            if (wet) {
                for (uint32_t i = 0; i < n; ++i) {
                    delayLeft[(delayWrite + i) & kDelayMask] = wetOut[2 * i];
                    delayRight[(delayWrite + i) & kDelayMask] = wetOut[2 * i + 1];
                }
            } else {
                writeLine(delayLeft, delayWrite, srcL, n);
                writeLine(delayRight, delayWrite, srcR, n);
            }
            if (routeGain == 0.0f) {
                std::memset(dstL, 0, n * sizeof(float));
                std::memset(dstR, 0, n * sizeof(float));
            } else {
                // Frame i outputs silence while delayCurrent > delayFill + i.
                const uint32_t silent = delayCurrent > delayFill ? std::min(n, delayCurrent - delayFill) : 0;
                std::memset(dstL, 0, silent * sizeof(float));
                std::memset(dstR, 0, silent * sizeof(float));
                const uint32_t from = (delayWrite + silent - delayCurrent) & kDelayMask;
                readLine(delayLeft, from, dstL + silent, n - silent);
                readLine(delayRight, from, dstR + silent, n - silent);
            }
            delayWrite = (delayWrite + n) & kDelayMask;
            delayFill = std::min<uint32_t>(delayFill + n, kDelaySize - 1);
        } else {
            // 7. Per frame.
            for (uint32_t i = 0; i < n; ++i) {
                float g = routeGain;
                if (routeOn) g = lowerSnap >= g ? 0.0f : g - step;
                else g = g >= upperSnap ? 1.0f : g + step;
                routeGain = g;

                if (delaySlide == 0 && effectiveDelay != delayCurrent && effectiveDelay <= delayFill) {
                    delayTarget = effectiveDelay;
                    delaySlide = fadeFrames;
                }

                if (fadingOut) {
                    if (wetRamp > 0) --wetRamp;
                } else if (wetRamp < fadeFrames) {
                    if (wetRamp > 0 || (wetAge >= threshold && ready)) ++wetRamp;
                    if (wetAge < clamped) ++wetAge;
                }
                if (wetRamp < fadeFrames) g = g * (float(wetRamp) * step);

                const float xl = wet ? wetOut[2 * i] : srcL[i];
                const float xr = wet ? wetOut[2 * i + 1] : srcR[i];
                delayLeft[delayWrite] = xl;
                delayRight[delayWrite] = xr;
                float yl = 0.0f, yr = 0.0f;
                if (delayCurrent <= delayFill) {
                    const uint32_t at = (delayWrite - delayCurrent) & kDelayMask;
                    yl = delayLeft[at];
                    yr = delayRight[at];
                }
                if (delaySlide > 0) {
                    const uint32_t at = (delayWrite - delayTarget) & kDelayMask;
                    float zl = delayLeft[at];
                    float zr = delayRight[at];
                    if (delaySlide != 1) {
                        const float k = float(fadeFrames + 1 - delaySlide) * step;
                        zl = yl + (zl - yl) * k;
                        zr = yr + (zr - yr) * k;
                    }
                    yl = zl;
                    yr = zr;
                }
                dstL[i] = g == 1.0f ? yl : (g == 0.0f ? 0.0f : g * yl);
                dstR[i] = g == 1.0f ? yr : (g == 0.0f ? 0.0f : g * yr);

                if (delaySlide > 0 && --delaySlide == 0) delayCurrent = delayTarget;
                delayWrite = (delayWrite + 1) & kDelayMask;
                delayFill = std::min<uint32_t>(delayFill + 1, kDelaySize - 1);
            }
        }

        // 8. Publish the packet after all its samples; pairs with the link thread's acquire.
        if (packet) writeIndex.store(wi + 1, std::memory_order_release);
    }
}

} // namespace ov
