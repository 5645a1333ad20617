// ov::parseUpdate over pages of 64 to 512 KiB shaped to defeat a scan that rescans: each shape
// reports bytes per second and a fitted complexity, which must come out as O(N).

#include "updates/UpdateParse.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeatTo(size_t size, const std::string& unit, const std::string& tail = "") {
    std::string s;
    s.reserve(size);
    while (s.size() + unit.size() + tail.size() <= size) s += unit;
    s += tail;
    return s;
}

const std::string kLink = "<a href=\"/downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg\">";

std::string shape(int which, size_t size) {
    switch (which) {
    case 0: return repeatTo(size - 1, "<") + ">";                                     // one '<' after another, one '>' at the end
    case 1: return repeatTo(size, "<a href=\"/downloads/Tidewell-Mac-Plugins-2.1.0-");  // tags that never close
    case 2: return repeatTo(size, "<a href=\"/downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg >"); // quotes that never close
    case 3: return "<a " + repeatTo(size - 64, "x=\"1\" ") + "href=\"/downloads/Tidewell-Mac-Plugins-2.1.0-30.pkg\">"; // one long attribute list
    case 4: return repeatTo(size, "<a b c d e f g h i j k l m n o p q r s t u v w x y z>"); // many valueless attributes
    case 5: return "<!--" + repeatTo(size - 4, "-- <a -");                             // an unterminated comment full of near-ends
    case 6: return "<script>" + repeatTo(size - 8, "</scrip</scrip");                     // an unterminated script full of near-ends
    case 7: return repeatTo(size, kLink + "2.1.0</a>\n");                                // valid links only
    case 8: return repeatTo(size, "<a >");                                             // the shortest links, back to back
    default: return {};
    }
}

const char* const kNames[] = {"many_lt", "unterminated_tags", "unclosed_quotes", "long_attribute_list",
                              "valueless_attributes", "unterminated_comment", "unterminated_script", "valid_links",
                              "short_tags"};

void BM_parseUpdate(benchmark::State& state, int which) {
    const std::string page = shape(which, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        ov::UpdateParse r = ov::parseUpdate(page);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    state.SetComplexityN(static_cast<int64_t>(page.size()));
}

int registerAll() {
    for (int i = 0; i < 9; ++i) {
        benchmark::RegisterBenchmark(kNames[i], BM_parseUpdate, i)
            ->RangeMultiplier(2)
            ->Range(64 << 10, 512 << 10)
            ->Complexity(benchmark::oAuto)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}
const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
