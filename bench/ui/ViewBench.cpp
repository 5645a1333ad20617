// The editor's costs to a host.
//
//   EditorOpen     constructing the editor (typefaces, every control, the layout, the binding)
//                  and its first paint
//   IdlePollTick   one 100 ms tick of a bound, idle view: counters report repaint requests and
//                  allocations per tick (both must be 0)
//   IdleCpu        the process's CPU time over 10 s with one editor open in a window and idle,
//                  against 10 s without and 10 s with a bare JUCE window of the same size;
//                  needs a display (xvfb-run), skipped without one
//
// Run: build/bench/ui/ui_bench   (or: xvfb-run -a build/bench/ui/ui_bench)

#include "plugin/Editor.h"
#include "plugin/Processor.h"
#include "tools/host/XErrors.h"
#include "ui/View.h"

#if TIDEWELL_COUNT_ALLOCATIONS
#include "support/CountingAllocator.h"
#endif

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Counts the repaint requests that reach a component (JUCE hands every repaint of a component
// with a cached image to that image first).
class RepaintCounter final : public juce::CachedComponentImage {
public:
    explicit RepaintCounter(long& n) : count(n) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override {
        ++count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override {
        ++count;
        return true;
    }
    void releaseResources() override {}

private:
    long& count;
};

// Installing the counters repaints by itself; only what comes after counts.
void countRepaintsBelow(juce::Component& c, long& n) {
    c.setCachedComponentImage(new RepaintCounter(n));
    for (auto* child : c.getChildren()) countRepaintsBelow(*child, n);
}

void countRepaints(juce::Component& c, long& n) {
    countRepaintsBelow(c, n);
    n = 0;
}

void uncountRepaints(juce::Component& c) {
    c.setCachedComponentImage(nullptr);
    for (auto* child : c.getChildren()) uncountRepaints(*child);
}

void EditorOpen(benchmark::State& state) {
    Params processor;
    for (auto _ : state) {
        Editor editor(processor);
        auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize(image.getPixelAt(2, 2));
    }
}
BENCHMARK(EditorOpen)->Unit(benchmark::kMillisecond);

// state.range(0): 0 an unprepared processor (the dry display), 1 one prepared at 48 kHz and
// playing nothing (the live display, the USB link idle without a daemon).
void IdlePollTick(benchmark::State& state) {
    Params processor;
    if (state.range(0) == 1) {
        processor.setNonRealtime(false);
        processor.prepareToPlay(48000, 512);
    }
    Editor editor(processor);
    auto& view = *editor.getView();
    for (int i = 0; i < 20; ++i) view.pollTick(); // settle: every text set once
    long repaints = 0;
    countRepaints(editor, repaints);
    long allocations = 0;
    long ticks = 0;
    for (auto _ : state) {
#if TIDEWELL_COUNT_ALLOCATIONS
        ovtest::allocationsArmed = true;
        const long before = ovtest::allocationsCounted.load();
#endif
        view.pollTick();
#if TIDEWELL_COUNT_ALLOCATIONS
        allocations += ovtest::allocationsCounted.load() - before;
        ovtest::allocationsArmed = false;
#endif
        ++ticks;
    }
    uncountRepaints(editor);
    if (state.range(0) == 1) processor.releaseResources();
    state.counters["repaints_per_tick"] = double(repaints) / double(std::max(1L, ticks));
#if TIDEWELL_COUNT_ALLOCATIONS
    state.counters["allocations_per_tick"] = double(allocations) / double(std::max(1L, ticks));
#endif
}
BENCHMARK(IdlePollTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

} // namespace

// JUCE's own message loop step on this platform (what runDispatchLoop repeats): blocks until an
// event or message arrives, then dispatches it.
namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

// Runs the message loop for `seconds` and returns the CPU seconds the process used meanwhile.
// A timer of its own wakes the loop at the end (runDispatchLoop cannot be run again once stopped).
double idleFor(double seconds) {
    struct Alarm final : juce::Timer {
        void timerCallback() override { stopTimer(); }
    } alarm;
    const double before = cpuSeconds();
    const double end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    alarm.startTimer(int(seconds * 1000) + 1);
    while (juce::Time::getMillisecondCounterHiRes() < end) juce::dispatchNextMessageOnSystemQueue(false);
    return cpuSeconds() - before;
}

void IdleCpu(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    constexpr double seconds = 10.0;
    for (auto _ : state) {
        Params processor;
        const double without = idleFor(seconds);
        // A bare JUCE window of the same size: what any JUCE window costs on this platform (its
        // peer's vertical-blank timer runs at the display's rate, 100 Hz where the X server
        // reports none, as Xvfb does).
        double bare = 0;
        {
            struct Plain final : juce::Component {
                void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
            } plain;
            plain.setBounds(0, 0, 424, 462);
            plain.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
            plain.setVisible(true);
            idleFor(0.5);
            bare = idleFor(seconds);
            plain.removeFromDesktop();
        }
        double with = 0;
        {
            Editor editor(processor);
            editor.setTopLeftPosition(0, 0); // away from the pointer: nobody is using it
            editor.setOpaque(true);
            editor.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
            editor.setVisible(true);
            idleFor(0.5); // mapped and painted
            long repaints = 0;
            countRepaints(editor, repaints);
            with = idleFor(seconds);
            uncountRepaints(editor);
            state.counters["repaints_per_second"] = double(repaints) / seconds;
            editor.removeFromDesktop();
        }
        state.counters["cpu_percent_without_editor"] = 100.0 * without / seconds;
        state.counters["cpu_percent_with_editor"] = 100.0 * with / seconds;
        state.counters["cpu_percent_bare_window"] = 100.0 * bare / seconds;
        state.counters["editor_cpu_percent"] = 100.0 * (with - without) / seconds;
        state.counters["editor_cpu_percent_over_bare_window"] = 100.0 * (with - bare) / seconds;
    }
}
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // Private preference and notification folders: benchmarks never touch the user's.
    char config[] = "/tmp/tw-bench-config-XXXXXX";
    char runtime[] = "/tmp/tw-bench-runtime-XXXXXX";
    const std::string configDir = mkdtemp(config), runtimeDir = mkdtemp(runtime);
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ov::host::installLenientXErrorHandler();
    {
        juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all(configDir, ignored);
    std::filesystem::remove_all(runtimeDir, ignored);
    return 0;
}
