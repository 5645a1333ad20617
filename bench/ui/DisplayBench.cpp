// The editor's costs that grow with the number of open editors: the 0.1 s display update
// (refresh) when nothing changed and when the status line changes, and building the largest
// quality menu when a button is clicked. Heap calls and repaint requests are counted per tick.
#include "MallocCount.h"
#include "RepaintCount.h"
#include "NoDisplay.h"
#include "platform/ScratchHome.h"
#include "plugin/Processor.h"
#include "ui/QualityMenu.h"
#include "ui/View.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Editor {
    viewtest::NoDisplay noDisplay;
    testing_support::ScratchHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    Params params;
    TW27VSTView view{{0, 0, TW27VSTView::kFullWidth, TW27VSTView::kFullHeight}};
    viewtest::RepaintCount* repaints = nullptr;

    explicit Editor(int rate = 48000) {
        params.engine.sampleRate.store(rate);
        view.bind(&params);
        view.setVisible(true);
        repaints = &viewtest::RepaintCount::on(view);
        // Connected and streaming, MP3 on both outputs, the app in step: the busiest steady
        // display. The clock stands still so the line stays a streaming line.
        auto& e = params.engine;
        e.timebase = {0, 1};
        e.connected.store(true);
        e.clockSynced.store(true);
        e.lastPacketTime.store(uint64_t(0) - 1000);
        e.quality.iosCapable.store(true);
        e.publishedFlags.store(ov::hflags::playing | ov::hflags::transport | ov::hflags::positionValid |
                               ov::hflags::timecodeValid);
        e.quality.choose(66, ov::Linked, rate, 0);
        view.refresh();
        view.refresh();
    }
};

void perTick(benchmark::State& state, Editor& ed, long heapBefore, long repaintsBefore) {
    const double n = double(state.iterations());
    state.counters["heap_calls_per_tick"] = double(viewtest::mallocCalls.load() - heapBefore) / n;
    state.counters["repaints_per_tick"] = double(ed.repaints->requests - repaintsBefore) / n;
}

void BM_RefreshIdle(benchmark::State& state) {
    Editor ed;
    const long heap = viewtest::mallocCalls.load();
    const long repaints = ed.repaints->requests;
    viewtest::mallocArmed = true;
    for (auto _ : state) ed.view.refresh();
    viewtest::mallocArmed = false;
    perTick(state, ed, heap, repaints);
}
BENCHMARK(BM_RefreshIdle);

void BM_RefreshStatusChange(benchmark::State& state) {
    Editor ed;
    const long heap = viewtest::mallocCalls.load();
    const long repaints = ed.repaints->requests;
    viewtest::mallocArmed = true;
    for (auto _ : state) {
        ed.params.engine.dropped.fetch_add(1); // "USB streaming · synced · N dropped" changes
        ed.view.refresh();
    }
    viewtest::mallocArmed = false;
    perTick(state, ed, heap, repaints);
}
BENCHMARK(BM_RefreshStatusChange);

// The largest menu: the DAW codec menu at 192000 Hz (every Linear PCM rate), as a click builds
// it: the menu model, then the JUCE menu with its actions.
void BM_CodecMenu192k(benchmark::State& state) {
    Editor ed(192000);
    size_t items = 0;
    for (auto _ : state) {
        auto menu = ed.view.qualityMenu(&ed.view.codecButton);
        items = size_t(menu ? menu->getNumItems() : 0);
        benchmark::DoNotOptimize(menu);
    }
    state.counters["top_level_items"] = double(items);
}
BENCHMARK(BM_CodecMenu192k)->Unit(benchmark::kMicrosecond);

void BM_CodecMenuModel192k(benchmark::State& state) {
    Editor ed(192000);
    for (auto _ : state) {
        auto model = qualityMenuModel(ed.view, &ed.view.codecButton);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_CodecMenuModel192k)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
