// The link end to end at 48000 Hz: Engine::process on a real-time "audio thread", the link
// thread, the fake usbmux daemon's tunnel, and the app peer on loopback TCP.
//
//   Latency/<block>     p50, p99 and max of (arrival at the app - packet hostTime), >= 10,000
//                       packets, and the link thread's CPU share for that one stream.
//   Instances/<n>       n engines streaming at once from one audio thread (64-frame blocks):
//                       packets dropped, sequence gaps, worst p99, link CPU per stream.
//
// TIDEWELL_LINK_BENCH_PACKETS overrides the packet count of the latency runs (default 10,000),
// TIDEWELL_LINK_BENCH_SECONDS the length of each instance run (default 5).

#include "engine/Engine.h"
#include "engine/Usbmux.h"
#include "support/AppPeer.h"
#include "support/FakeUsbmuxd.h"
#include "support/Sockets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

double threadCpuSeconds(std::thread& t) {
    clockid_t clock;
    if (pthread_getcpuclockid(t.native_handle(), &clock) != 0) return 0;
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0; // microseconds
};

Stats latencies(std::vector<double> us) {
    Stats s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    s.p50 = us[us.size() / 2];
    s.p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    s.max = us.back();
    return s;
}

// n engines connected through one fake daemon to one app peer.
class Rig {
public:
    explicit Rig(size_t n) {
        ovtest::AppPeerOptions o;
        o.keepAudio = false;
        app = std::make_unique<ovtest::AppPeer>(o);
        ok = daemon.start() && app->start();
        daemon.setDevices({{1, "USB"}});
        daemon.setTunnelPort(app->port());
        env = std::make_unique<ovtest::ScopedEnvironment>(ov::usbmux::kSocketVariable, daemon.address());
        for (size_t i = 0; i < n && ok; ++i) {
            engines.push_back(std::make_unique<ov::Engine>());
            engines.back()->startUSB();
            ok = ovtest::waitUntil([&] { return engines.back()->connected.load(); }, 5000ms);
        }
        ok = ok && app->connectionCount() == n;
    }
    ~Rig() {
        engines.clear();
        app->stop();
        daemon.stop();
    }

    // Plays the audio thread for `packets` periods of `frames` frames, in real time.
    void stream(int frames, uint64_t periods) {
        std::vector<float> left(size_t(frames), 0.25f), right(size_t(frames), -0.25f), out(size_t(frames) * 2);
        float* in[2] = {left.data(), right.data()};
        float* outs[2] = {out.data(), out.data() + frames};
        std::vector<int64_t> position(engines.size(), 0);
        const auto period = std::chrono::nanoseconds(int64_t(frames) * 1000000000 / 48000);
        auto next = std::chrono::steady_clock::now();
        for (uint64_t k = 0; k < periods; ++k) {
            for (size_t i = 0; i < engines.size(); ++i) {
                ov::Header h = ov::blankHeader(ov::kPcmMagic, ov::kStreamTag);
                h.flags = ov::hflags::always | ov::hflags::playing | ov::hflags::positionValid | ov::hflags::transport;
                h.hostTime = ov::platform::hostNanos();
                h.samplePosition = position[i];
                engines[i]->process(in, outs, frames, h);
                position[i] += frames;
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    bool ok = false;
    ovtest::FakeUsbmuxd daemon;
    std::unique_ptr<ovtest::AppPeer> app;
    std::unique_ptr<ovtest::ScopedEnvironment> env;
    std::vector<std::unique_ptr<ov::Engine>> engines;
};

struct Outcome {
    uint64_t packets = 0, dropped = 0, gaps = 0;
    Stats latency;
    double cpuPerStream = 0; // fraction of one core
};

Outcome run(size_t instances, int frames, uint64_t periods) {
    Outcome o;
    Rig rig(instances);
    if (!rig.ok) return o;
    std::this_thread::sleep_for(100ms); // let every connection settle into its idle loop
    std::vector<double> cpu0;
    for (auto& e : rig.engines) cpu0.push_back(threadCpuSeconds(e->linkThread));
    const auto t0 = std::chrono::steady_clock::now();
    rig.stream(frames, periods);
    std::this_thread::sleep_for(50ms); // the last packets in flight
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = 0;
    for (size_t i = 0; i < rig.engines.size(); ++i) cpu += threadCpuSeconds(rig.engines[i]->linkThread) - cpu0[i];
    o.cpuPerStream = cpu / wall / double(instances);

    std::vector<double> us;
    for (size_t c = 0; c < instances; ++c) {
        const auto conn = rig.app->connection(c, 0ms);
        o.dropped += rig.engines[c]->dropped.load();
        if (!conn) continue;
        const auto got = conn->pcm();
        o.packets += got.size();
        for (size_t i = 0; i < got.size(); ++i) {
            if (i > 0 && got[i].header.sequence != got[i - 1].header.sequence + 1) ++o.gaps;
            us.push_back(double(got[i].arrival - got[i].header.hostTime) / 1000.0);
        }
    }
    o.latency = latencies(std::move(us));
    return o;
}

void report(benchmark::State& state, const Outcome& o) {
    state.counters["packets"] = double(o.packets);
    state.counters["dropped"] = double(o.dropped);
    state.counters["gaps"] = double(o.gaps);
    state.counters["p50_us"] = o.latency.p50;
    state.counters["p99_us"] = o.latency.p99;
    state.counters["max_us"] = o.latency.max;
    state.counters["link_cpu_pct"] = o.cpuPerStream * 100.0;
}

void Latency(benchmark::State& state) {
    const int frames = int(state.range(0));
    const uint64_t packets = envNumber("TIDEWELL_LINK_BENCH_PACKETS", 10000);
    Outcome o;
    for (auto _ : state) o = run(1, frames, packets);
    if (o.packets < packets) state.SkipWithError("not every packet arrived");
    report(state, o);
}

void Instances(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const uint64_t periods = envNumber("TIDEWELL_LINK_BENCH_SECONDS", 5) * 48000 / 64;
    Outcome o;
    for (auto _ : state) o = run(n, 64, periods);
    report(state, o);
    state.counters["first_drop"] = (o.dropped || o.gaps || o.packets < n * periods) ? 1 : 0;
}

// Connected, nothing to send: the cost of the 1 ms idle pass alone.
void Idle(benchmark::State& state) {
    Rig rig(1);
    if (!rig.ok) {
        state.SkipWithError("no connection");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(100ms);
        const double c0 = threadCpuSeconds(rig.engines[0]->linkThread);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu = threadCpuSeconds(rig.engines[0]->linkThread) - c0;
    }
    state.counters["link_cpu_pct"] = cpu / wall * 100.0;
}

BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Latency)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Instances)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(48)->Arg(64)->Arg(128)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
