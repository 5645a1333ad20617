// tidewell-lv2host: Tidewell.lv2 through lilv, from the command line.
//
//   tidewell-lv2host preset LV2_FOLDER PLUGIN_URI ALIGN DELAY_MS PRESET_FOLDER PRESET_URI LABEL
//     sets "align" (0 or 1) and "delay" on a fresh instance and saves its state as an LV2 preset
//     bundle, which any LV2 host that scans PRESET_FOLDER's parent offers under LABEL.
#include "tools/lv2host/Lv2Host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tidewell-lv2host preset LV2_FOLDER PLUGIN_URI ALIGN DELAY_MS PRESET_FOLDER PRESET_URI LABEL\n");
    return 2;
}

bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= low && out <= high;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 9 || std::string(argv[1]) != "preset") return usage();
    long align = 0, delay = 0;
    if (!number(argv[4], 0, 1, align) || !number(argv[5], 0, 250, delay)) return usage();
    std::string error;
    auto host = ov::lv2::Host::open(argv[2], error);
    if (!host) {
        std::fprintf(stderr, "tidewell-lv2host: %s\n", error.c_str());
        return 1;
    }
    auto plugin = ov::lv2::Instance::create(*host, argv[3], 48000, 512, error);
    if (!plugin) {
        std::fprintf(stderr, "tidewell-lv2host: %s\n", error.c_str());
        return 1;
    }
    plugin->setParameter("align", float(align));
    plugin->setParameter("delay", float(delay));
    plugin->process(ov::host::noise(512, 1), 512);
    if (!plugin->savePreset(argv[6], argv[7], argv[8])) {
        std::fprintf(stderr, "tidewell-lv2host: cannot save the preset in %s\n", argv[6]);
        return 1;
    }
    std::printf("saved preset \"%s\" (align %ld, delay %ld ms) in %s\n", argv[8], align, delay, argv[6]);
    return 0;
}
