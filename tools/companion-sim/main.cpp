// companion-sim: plays the Tidewell companion app for a plug-in on this machine.
//
// It serves a usbmux socket of its own with one USB-attached device whose app port leads to
// this program, greets the plug-in, subscribes to route and quality state, optionally asks for
// a route or a quality setting, writes the PCM it receives to a WAV file, shows a live status
// line and prints a summary (key=value lines) at the end. Point a host at it with
//   USBMUXD_SOCKET_ADDRESS=UNIX:<socket>
//
// Exit status: 0 when audio arrived, 1 when none did, 2 on a usage or set-up error.

#include "engine/Protocol.h"
#include "platform/HostClock.h"
#include "support/AppPeer.h"
#include "support/FakeUsbmuxd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Set by the signal handler and polled by main's loop, so Ctrl-C ends the run by the normal path:
// the WAV sizes are still patched and the summary still printed, neither of which a signal handler
// may do itself.
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted.store(true); }

struct Options {
    // If this stays empty, main builds a path with the process id, so that two runs side by side
    // get different sockets.
    std::string socket;
    double seconds = 0;     // 0: until the stream ends
    double wait = 30;       // seconds to wait for the plug-in to connect
    std::string wav;
    int route = -1;         // -1 none, 0 DAW, 1 iOS
    bool twoPhase = false;
    // -1 sends no quality request. parse limits it to 0..255 because main packs it into the low
    // byte of the TWQ2 word.
    int qualityIndex = -1;
    int qualityTarget = 2;
    bool subscribe = true;
    bool quiet = false;
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: companion-sim [options]\n"
                 "  --socket PATH        usbmux socket to serve (default /tmp/tidewell-companion-<pid>.sock)\n"
                 "  --seconds N          stop after N seconds of streaming (default: when the stream ends)\n"
                 "  --wait N             give up if no plug-in connects within N seconds (default 30)\n"
                 "  --wav FILE           write the received audio (32-bit float stereo WAV)\n"
                 "  --route ios|daw      ask for this monitor route once subscribed\n"
                 "  --two-phase          ask for it by prepare and commit instead of one request\n"
                 "  --quality I[:T]      choose catalogue row I for target T (0 linked, 1 DAW, 2 iOS; default 2)\n"
                 "  --listen-only        no subscriptions, no requests: only receive\n"
                 "  --quiet              no live status line\n"
                 "Prints USBMUXD_SOCKET_ADDRESS=UNIX:<socket> first, a summary of key=value lines last.\n");
}

// False makes main print the usage text and return 2. An option that needs a value fetches it
// inside its own test, so when the value is missing that test fails, no later one matches, and the
// final branch refuses the line.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the loop does not read it again as an option. The && before
        // each call means that i moves only for the option whose name matched.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--socket" && (v = value())) o.socket = v;
        else if (a == "--seconds" && (v = value())) o.seconds = std::atof(v);
        else if (a == "--wait" && (v = value())) o.wait = std::atof(v);
        else if (a == "--wav" && (v = value())) o.wav = v;
        else if (a == "--route" && (v = value())) {
            if (std::strcmp(v, "ios") == 0) o.route = 1;
            else if (std::strcmp(v, "daw") == 0) o.route = 0;
            else return false;
        } else if (a == "--two-phase") o.twoPhase = true;
        else if (a == "--quality" && (v = value())) {
            char* end = nullptr;
            // With 3:1 the first strtol stops at the colon and the second reads target 1 behind
            // it. A plain 3 leaves end on the terminating zero and keeps target 2. Leftover text,
            // as in 3x, leaves end on a character and is refused below.
            o.qualityIndex = int(std::strtol(v, &end, 10));
            if (end && *end == ':') o.qualityTarget = int(std::strtol(end + 1, &end, 10));
            if (!end || *end || o.qualityIndex < 0 || o.qualityIndex > 255 || o.qualityTarget < 0 || o.qualityTarget > 2)
                return false;
        } else if (a == "--listen-only") o.subscribe = false;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else return false;
    }
    // atof gives 0 for text that is not a number, so "--wait abc" is refused here as well.
    return o.seconds >= 0 && o.wait > 0;
}

// A float WAV whose sizes are patched when it is closed.
class WavWriter {
public:
    bool open(const std::string& path) {
        file = std::fopen(path.c_str(), "wb");
        return file != nullptr;
    }
    // A frame is 8 bytes, two 32-bit floats. The first call fixes the rate for the whole file and
    // puts a provisional header before the samples. Without an open file the call does nothing, so
    // the packet callback need not know whether --wav was given.
    void write(const uint8_t* interleaved, uint32_t frames, uint32_t rate) {
        if (!file) return;
        if (!started) {
            sampleRate = rate;
            header();
            started = true;
        }
        if (std::fwrite(interleaved, 8, frames, file) == frames) dataBytes += uint64_t(frames) * 8;
    }
    // Writes the header again over the first one, now that dataBytes is final. Both are 58 bytes
    // long, so no sample is overwritten. If no audio came, the result is a WAV without samples at
    // 48000 Hz. A second call finds file null and returns.
    void close() {
        if (!file) return;
        if (!started) header();
        std::fseek(file, 0, SEEK_SET);
        header();
        std::fclose(file);
        file = nullptr;
    }
    uint32_t rate() const { return sampleRate; }

private:
    // Writes the low byte first, as WAV requires, whatever the machine's byte order: put(18, 4)
    // gives the bytes 18, 0, 0, 0.
    void put(uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), file);
    }
    void header() {
        // WAV sizes are 32-bit, but dataBytes can grow beyond that. The cap also leaves room for
        // the 50 bytes added in the next size field, which would otherwise wrap round to a small
        // number.
        const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes, 0xFFFFFFFFull - 60));
        std::fwrite("RIFF", 1, 4, file);
        // The RIFF size counts what follows it: 4 for WAVE, 8 + 18 for the format chunk, 12 for
        // fact, 8 for the head of the data chunk, then the samples. 800 bytes of audio give 850.
        put(4 + 26 + 12 + 8 + data, 4);
        std::fwrite("WAVEfmt ", 1, 8, file);
        put(18, 4);
        put(3, 2); // IEEE float
        put(2, 2);
        put(sampleRate ? sampleRate : 48000, 4);
        put((sampleRate ? sampleRate : 48000) * 8, 4);
        put(8, 2);
        put(32, 2);
        put(0, 2);
        std::fwrite("fact", 1, 4, file);
        put(4, 4);
        put(data / 8, 4);
        std::fwrite("data", 1, 4, file);
        put(data, 4);
    }
    FILE* file = nullptr;
    bool started = false;
    uint32_t sampleRate = 0;
    uint64_t dataBytes = 0;
};

// What arrived, gathered on the peer's reader thread, read by the main thread.
struct Stats {
    std::mutex lock;
    uint64_t packets = 0, frames = 0, gaps = 0, missing = 0, rateChanges = 0;
    uint64_t firstSequence = 0, lastSequence = 0;
    bool any = false;
    uint32_t rate = 0, flags = 0, musical = 0;
    int64_t samplePosition = 0, timecodeOrigin = 0;
    uint32_t frameRateCode = 0;
    std::vector<double> lateMs; // all of them, for the summary
    // Lateness since the previous status line: statusLine empties it, so the live figures show the
    // present and not the whole run.
    std::vector<double> recentLateMs;
};

// fps is the true rate, used to turn samples into a frame count. nominal is the whole number of
// frames that the timecode counts per displayed second, for example 30 at 29.97 fps.
struct FrameRate {
    double fps;
    int nominal;
    bool drop;
};
// Codes of 20 and above fall back to row 0, whose nominal of 0 makes timecode return dashes
// instead of dividing by zero.
FrameRate frameRate(uint32_t code) {
    static const FrameRate table[20] = {{0, 0, false},         {24, 24, false},        {25, 25, false},
                                        {29.97, 30, false},    {29.97, 30, true},      {30, 30, false},
                                        {30, 30, true},        {23.976, 24, false},    {47.952, 48, false},
                                        {48, 48, false},       {50, 50, false},        {59.94, 60, false},
                                        {59.94, 60, true},     {60, 60, false},        {60, 60, true},
                                        {100, 100, false},     {119.88, 120, false},   {119.88, 120, true},
                                        {120, 120, false},     {120, 120, true}};
    return code < 20 ? table[code] : table[0];
}

// HH:MM:SS:FF (";" before the frames for drop-frame counting).
std::string timecode(int64_t frame, const FrameRate& r) {
    if (r.nominal == 0) return "--:--:--:--";
    if (frame < 0) frame = 0;
    int64_t n = frame;
    if (r.drop) {
        // Drop-frame counting skips labels, not frames: the first few of every minute except each
        // tenth. At 30 nominal, dropped is 2, perMinute 1800 - 2 = 1798 and perTen 17980 + 2 =
        // 17982, as one minute in ten keeps all its labels.
        const int64_t dropped = r.nominal / 15; // 2 at 30, 4 at 60, 8 at 120
        const int64_t perMinute = int64_t(r.nominal) * 60 - dropped;
        const int64_t perTen = perMinute * 10 + dropped;
        const int64_t tens = n / perTen, rest = n % perTen;
        // Raises the frame count by the labels skipped so far. The first minute of each ten is
        // longer by dropped frames, hence the subtraction before dividing: frame 1799 adds 0 and
        // reads 00:00:59;29, while frame 1800 adds 2 and reads 00:01:00;02.
        n += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
    }
    const int64_t fps = r.nominal;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", (long long)(n / (fps * 3600) % 24),
                  (long long)(n / (fps * 60) % 60), (long long)(n / fps % 60), r.drop ? ';' : ':', (long long)(n % fps));
    return text;
}

// Sorts its own copy, so the caller's vector keeps its order. The index is capped at the last
// element: with four values, 0.5 picks index 2, and 1.0 would pick 4 but gets 3, the maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

std::string statusLine(Stats& s, const char* route) {
    std::lock_guard<std::mutex> g(s.lock);
    char line[256];
    const bool playing = s.flags & ov::hflags::playing;
    // musical holds the beat in bits 6 to 12 and the bar in bits 13 to 30. A beat of 0 means there
    // is no position to show, and the dashes stay.
    const int beat = int((s.musical >> 6) & 0x7F);
    int bar = int((s.musical >> 13) & 0x3FFFF);
    // The bar is an 18-bit two's complement number, so its top bit has to be extended by hand:
    // 0x3FFFF becomes -1. The lowest value, -131072, is shown as a question mark below.
    if (bar & 0x20000) bar -= 0x40000;
    std::string position = "bar -- beat --";
    if (beat) {
        char p[48];
        if (bar == -131072) std::snprintf(p, sizeof p, "bar ? beat %d", beat);
        else std::snprintf(p, sizeof p, "bar %d beat %d", bar, beat);
        position = p;
    }
    std::string tc = "--:--:--:--";
    if ((s.flags & ov::hflags::timecodeValid) && s.rate) {
        const FrameRate r = frameRate(s.frameRateCode);
        // The frames played at the true rate are added to the origin: 96000 samples at 48000 Hz
        // and 25 fps add 50 frames, which is two seconds. The test of s.rate above prevents a
        // division by zero.
        tc = timecode(s.timecodeOrigin + int64_t(double(s.samplePosition) * r.fps / double(s.rate)), r);
    }
    const double p50 = percentile(s.recentLateMs, 0.5), mx = percentile(s.recentLateMs, 1.0);
    s.recentLateMs.clear();
    std::snprintf(line, sizeof line, "packets %llu  gaps %llu  %s%s  %s  TC %s  late %.2f ms (max %.2f)  %u Hz  route %s",
                  (unsigned long long)s.packets, (unsigned long long)s.gaps, playing ? "playing" : "stopped",
                  (s.flags & ov::hflags::looping) ? " (loop)" : "", position.c_str(), tc.c_str(), p50, mx, s.rate, route);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    if (o.socket.empty()) o.socket = "/tmp/tidewell-companion-" + std::to_string(::getpid()) + ".sock";
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A write to a socket closed at the other end would otherwise kill the process before the
    // summary; with the signal ignored, the write returns an error.
    std::signal(SIGPIPE, SIG_IGN);

    WavWriter wav;
    if (!o.wav.empty() && !wav.open(o.wav)) {
        std::fprintf(stderr, "companion-sim: cannot write %s\n", o.wav.c_str());
        return 2;
    }

    Stats stats;
    ovtest::AppPeerOptions peerOptions;
    peerOptions.keepRecords = false;
    peerOptions.keepAudio = false;
    // Packets without the PCM magic count in neither the statistics nor the WAV. The lock covers
    // the whole update, so statusLine cannot see the fields of a half-recorded packet.
    peerOptions.onPacket = [&](const ovtest::Received& r, const uint8_t* audio) {
        if (std::memcmp(r.header.magic, ov::kPcmMagic, 4) != 0) return;
        std::lock_guard<std::mutex> g(stats.lock);
        const ov::Header& h = r.header;
        // Going from sequence 10 to 14 is one gap with three missing packets. A repeated or lower
        // number is also a gap, but adds nothing to missing, where the unsigned subtraction would
        // wrap.
        if (stats.any && h.sequence != stats.lastSequence + 1) {
            ++stats.gaps;
            if (h.sequence > stats.lastSequence) stats.missing += h.sequence - stats.lastSequence - 1;
        }
        if (!stats.any) stats.firstSequence = h.sequence;
        if (stats.any && h.rate != stats.rate) ++stats.rateChanges;
        stats.any = true;
        stats.lastSequence = h.sequence;
        ++stats.packets;
        stats.frames += h.frames;
        stats.rate = h.rate;
        stats.flags = (stats.flags & ~ov::hflags::lowBits) | (h.flags & ov::hflags::lowBits);
        if (h.flags & ov::hflags::always) stats.musical = h.flags; // the first packet of a block
        stats.samplePosition = h.samplePosition;
        stats.timecodeOrigin = h.timecodeOrigin;
        stats.frameRateCode = h.frameRateCode;
        // The difference is cast to a signed type before it becomes milliseconds, so a packet that
        // arrives ahead of its hostTime gives a small negative value.
        const double late = double(int64_t(r.arrival - h.hostTime)) / 1e6;
        stats.lateMs.push_back(late);
        stats.recentLateMs.push_back(late);
        // A WAV file has a single rate, and the first packet written settles it; until then rate()
        // is 0. Packets at another rate are left out of the file but still count in the
        // statistics.
        if (audio && (wav.rate() == 0 || wav.rate() == h.rate)) wav.write(audio, h.frames, h.rate);
    };
    ovtest::AppPeer app(peerOptions);
    ovtest::FakeUsbmuxd daemon(o.socket);
    // The app side starts first because the daemon's tunnel needs its port. The device and the
    // port are set before the daemon starts, so they are in place for the first client.
    if (!app.start()) {
        std::fprintf(stderr, "companion-sim: cannot listen on loopback\n");
        return 2;
    }
    daemon.setDevices({{1, "USB"}});
    daemon.setTunnelPort(app.port());
    if (!daemon.start()) {
        std::fprintf(stderr, "companion-sim: cannot serve %s (in use, or not a stale socket)\n", o.socket.c_str());
        return 2;
    }
    std::printf("USBMUXD_SOCKET_ADDRESS=UNIX:%s\n", o.socket.c_str());
    // Output to a pipe is buffered, and a script that waits for this line to learn the socket must
    // get it before the run ends.
    std::fflush(stdout);

    const bool live = !o.quiet && ::isatty(2);
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.wait);
    std::shared_ptr<ovtest::AppConnection> conn;
    size_t connections = 0;
    uint32_t routeFlags = 0, qualityState = 0, qualityRevision = 0;
    uint64_t control = 0;
    bool routeAsked = false, qualityAsked = false;
    std::string routeText = "?";
    auto streamStart = std::chrono::steady_clock::now();
    bool streaming = false;
    auto lastLine = std::chrono::steady_clock::now();

    while (!interrupted.load()) {
        if (!conn) {
            // connections is both the count so far and the index of the connection to wait for
            // next. The 100 ms limit lets the loop notice a signal or the deadline in between.
            conn = app.connection(connections, 100ms);
            if (!conn) {
                if (std::chrono::steady_clock::now() > waitEnd) break;
                continue;
            }
            ++connections;
            // Each connection gets its own subscriptions and at most one route and one quality
            // request, so a plug-in that reconnects is asked again.
            routeAsked = qualityAsked = false;
            if (o.subscribe) {
                conn->send(ov::upstreamWord(ov::tags::TWR1, 0));
                conn->send(ov::upstreamWord(ov::tags::TWQ1, 0));
            }
        }
        // --seconds is measured from here, when the first packet is noticed, and not from the
        // connection.
        if (!streaming && stats.packets > 0) {
            streaming = true;
            streamStart = std::chrono::steady_clock::now();
        }
        ov::Header h{};
        // Takes all control messages that are waiting. The 20 ms timeout also paces the outer
        // loop, which would otherwise spin.
        while (conn->nextControl(h, 20ms)) {
            ++control;
            uint32_t tag = 0;
            std::memcpy(&tag, h.tag, 4); // the little-endian u32 of the wire bytes
            if (tag == ov::tags::TWC1 || tag == ov::tags::TWC2) {
                routeFlags = h.flags;
                routeText = (h.flags & 0x1) ? "iOS" : "DAW";
                if (h.flags & 0x8) routeText += " (refused)";
                if (tag == ov::tags::TWC2) // an offer: commit it at once
                    conn->send(ov::upstreamWord(ov::tags::TWR3, uint32_t(h.hostTime)));
                if (o.route >= 0 && !routeAsked) {
                    routeAsked = true;
                    // The route is the lowest bit and the request id sits above it: iOS gives 3,
                    // DAW gives 2.
                    const uint32_t payload = 1 * 2 + uint32_t(o.route); // request id 1
                    conn->send(ov::upstreamWord(o.twoPhase ? ov::tags::TWR2 : ov::tags::TWR1, payload));
                }
            } else if (tag == ov::tags::TWQ1) {
                qualityState = h.flags;
                qualityRevision = uint32_t(h.sequence);
                if (o.qualityIndex >= 0 && !qualityAsked) {
                    qualityAsked = true;
                    // Row, target and revision share one word: row 3, target 2 and revision 5 give
                    // 3 + 512 + 0x50000 = 0x50203. The shift keeps only the low 16 bits of the
                    // revision.
                    conn->send(ov::upstreamWord(ov::tags::TWQ2, uint32_t(o.qualityIndex) + uint32_t(o.qualityTarget) * 256 +
                                                                    (qualityRevision << 16)));
                }
            }
        }
        if (live && std::chrono::steady_clock::now() - lastLine > 250ms) {
            lastLine = std::chrono::steady_clock::now();
            std::fprintf(stderr, "\r\033[K%s", statusLine(stats, routeText.c_str()).c_str());
            std::fflush(stderr);
        }
        if (o.seconds > 0 && streaming &&
            std::chrono::steady_clock::now() - streamStart > std::chrono::duration<double>(o.seconds))
            break;
        if (conn->closedByPlugin()) {
            // With --seconds given, or before any audio has come, a closed connection is not the
            // end: the loop goes back to waiting for the next one.
            if (o.seconds == 0 && stats.packets > 0) break; // the stream ended
            conn.reset();                                   // wait for the plug-in to reconnect
        }
    }
    if (live) std::fprintf(stderr, "\n");
    // The file is closed after the peer is stopped, because the packet callback writes to it from
    // the reader thread.
    if (conn) conn->close();
    app.stop();
    daemon.stop();
    wav.close();

    std::lock_guard<std::mutex> g(stats.lock);
    std::printf("connections=%zu\n", connections);
    std::printf("packets=%llu\n", (unsigned long long)stats.packets);
    std::printf("frames=%llu\n", (unsigned long long)stats.frames);
    std::printf("sample_rate=%u\n", stats.rate);
    std::printf("seconds_of_audio=%.3f\n", stats.rate ? double(stats.frames) / stats.rate : 0.0);
    std::printf("first_sequence=%llu\n", (unsigned long long)stats.firstSequence);
    std::printf("last_sequence=%llu\n", (unsigned long long)stats.lastSequence);
    std::printf("gaps=%llu\n", (unsigned long long)stats.gaps);
    std::printf("missing_packets=%llu\n", (unsigned long long)stats.missing);
    std::printf("rate_changes=%llu\n", (unsigned long long)stats.rateChanges);
    std::printf("control_messages=%llu\n", (unsigned long long)control);
    std::printf("route_flags=0x%x\n", routeFlags);
    std::printf("quality_state=0x%x\n", qualityState);
    std::printf("late_ms_p50=%.3f\n", percentile(stats.lateMs, 0.5));
    std::printf("late_ms_p99=%.3f\n", percentile(stats.lateMs, 0.99));
    std::printf("late_ms_max=%.3f\n", percentile(stats.lateMs, 1.0));
    if (!o.wav.empty()) std::printf("wav=%s\n", o.wav.c_str());
    return stats.packets > 0 ? 0 : 1;
}
