// tidewell-render: hear a file the way the plug-in's DAW output sounds through a codec.
//
//   tidewell-render ROW IN.wav OUT.wav     render IN through catalogue row ROW into OUT
//   tidewell-render --test-signal OUT.wav [RATE]   write an 8-second test signal
//   tidewell-render --list                 the catalogue rows and whether this machine has them
//
// ROW is a catalogue index (0 to 110) or its exact label, e.g. "AAC-LC · 256 kbps". OUT is
// 32-bit float, the same length and rate as IN and aligned with it sample for sample.

#include "Renderer.h"
#include "Wav.h"

#include "audition/Catalogue.h"
#include "audition/QualityState.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tidewell-render ROW IN.wav OUT.wav\n"
                 "       tidewell-render --test-signal OUT.wav [RATE]\n"
                 "       tidewell-render --list\n"
                 "ROW is a catalogue index (0-110) or its exact label, e.g. \"AAC-LC \xC2\xB7 256 kbps\".\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tidewell-render: %s\n", message.c_str());
    return 1;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i <= audition::kLastIndex; ++i)
            std::printf("%3d  %s%s\n", i, audition::profiles[size_t(i)].label,
                        ov::QualityState::available(i) ? "" : "  (not available on this machine)");
        return 0;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--test-signal") == 0) {
        unsigned rate = 48000;
        if (argc == 4) {
            char* end = nullptr;
            const unsigned long r = std::strtoul(argv[3], &end, 10);
            if (!end || *end || r < 8000 || r > 192000) return fail(std::string("not a sample rate: ") + argv[3]);
            rate = unsigned(r);
        }
        std::string error;
        if (!render::writeWav(argv[2], render::testSignal(rate, 8.0), error)) return fail(error);
        std::printf("tidewell-render: wrote the test signal to %s (%u Hz, 8 s)\n", argv[2], rate);
        return 0;
    }
    if (argc != 4 || argv[1][0] == '-') return usage();

    std::string error;
    const int index = render::parseRow(argv[1], error);
    if (index < 0) return fail(error);
    const std::string inPath = argv[2], outPath = argv[3];
    if (sameFile(inPath, outPath)) return fail("the output would overwrite the input");

    render::Audio in, out;
    if (!render::readWav(inPath, in, error)) return fail(error);
    render::Result result;
    if (!render::renderFile(index, in, out, result, error)) return fail(error);
    if (!render::writeWav(outPath, out, error)) return fail(error);

    const double ms = 1000.0 * result.latency / in.rate;
    std::printf("tidewell-render: %s (row %d) at %u Hz: latency %u frames (%.2f ms), %s\n",
                audition::profiles[size_t(index)].label, index, in.rate, result.latency, ms,
                result.gapBlocks ? ("gaps in " + std::to_string(result.gapBlocks) + " blocks").c_str() : "no gaps");
    std::printf("tidewell-render: wrote %s, aligned with %s\n", outPath.c_str(), inPath.c_str());
    return 0;
}
