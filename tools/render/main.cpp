// tidewell-render: hear a file the way the plug-in's DAW output sounds through a codec, and
// measure what the codec does to it. See usageText below.

#include "AudioFile.h"
#include "Renderer.h"
#include "Report.h"
#include "Session.h"

#include "audition/Catalogue.h"
#include "audition/QualityState.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed by --help; a wrong command line gets the short form in usage(). \xC2\xB7 is the middle
// dot in UTF-8, and the space after it ends the escape: a hex digit there would be read as part of
// it.
const char* const usageText =
    "usage: tidewell-render [OPTIONS] ROW IN OUT\n"
    "       tidewell-render [OPTIONS] --compare ROW [ROW ...] IN\n"
    "       tidewell-render --list | --help | --test-signal OUT [RATE]\n"
    "\n"
    "Renders IN through catalogue row ROW as the plug-in auditions it on the DAW output (the same\n"
    "codec loop) and writes OUT, aligned with IN sample for sample from its first frame, with a\n"
    "table of what the codec did: sample and true peak, overs above 0 dBFS and 0 dBTP (and when),\n"
    "loudness and loudness range before and after, the level of the difference signal, latency.\n"
    "\n"
    "IN   a stereo WAV (any PCM width, float, extensible), AIFF, FLAC, RF64 or W64 file at 44.1,\n"
    "     48, 88.2, 96, 176.4 or 192 kHz; '-' reads standard input (a WAV streamed by\n"
    "     'sox ... -t wav -' or 'ffmpeg ... -f wav -' is fine).\n"
    "OUT  its format follows the name: .wav, .aiff, .flac (also .rf64, .w64); '-' writes WAV to\n"
    "     standard output (the table then goes to standard error). 32-bit float unless --bits;\n"
    "     FLAC is 24-bit unless --bits 16. An existing file is replaced only when the new one is\n"
    "     complete; devices, FIFOs and sockets are written in place.\n"
    "ROW  a catalogue row (--list shows them), matched as\n"
    "       a number:        77\n"
    "       an exact label:  \"AAC-LC \xC2\xB7 256 kbps\" (case aside)\n"
    "       a few words:     \"aac-lc 256\", \"mp3 128\", \"44.1 16\", \"opus 96k\": every word must\n"
    "                        be in the label; when several rows fit equally well, nothing is\n"
    "                        rendered and the candidates are listed.\n"
    "     With --compare, a family name stands for all its rows usable at IN's rate: mp3, aac\n"
    "     (AAC-LC), opus, he-aac, he-aac v2, aac-ld, aac-eld, ima4, ulaw, alaw, ilbc, lpcm.\n"
    "\n"
    "Options:\n"
    "  --compare ROW ...   render several rows of IN (in parallel) and print one table\n"
    "  --difference FILE   also write the difference signal (decoded minus input, aligned):\n"
    "                      what the codec removes or adds\n"
    "  --report DIR        write DIR/report.html: spectra, difference level over time, overs\n"
    "  --json              the measurements as JSON on standard output instead of the table\n"
    "  --bits 16|24|32     sample format of OUT and of the difference file\n"
    "  --force             replace a read-only OUT\n"
    "  --quiet             no progress line (there is none when standard error is not a terminal)\n"
    "  --jobs N            threads to use (default: one per row and its measurements)\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line says why; nothing is left half written), 2 usage.\n";

int usage() {
    std::fputs("usage: tidewell-render [OPTIONS] ROW IN OUT | --compare ROW [ROW ...] IN | --list | --help\n", stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tidewell-render: %s\n", message.c_str());
    return 1;
}

// Set by the handler and polled by runSession once per round, so an interrupt takes effect between
// chunks, after the running tasks end. The handler does nothing but this store, as little else is
// allowed inside a signal handler.
std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted.store(true); }

// Returns an empty string when the input can be rendered, otherwise the message to show. The rate
// is tried on row 0 because the requested rows are not known here; main checks those afterwards.
std::string inputProblem(const render::InputInfo& info, const std::string& name) {
    if (info.channels == 1)
        return name + " is mono; the audition renders stereo files: make it two channels first (e.g. sox IN -c 2 OUT)";
    if (info.channels != 2)
        return name + " has " + std::to_string(info.channels) +
               " channels; the audition renders stereo files only: mix it down to two first";
    std::string error;
    if (!render::checkRow(0, info.rate, error)) return name + ": " + error;
    return {};
}

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    const size_t slash = path.find_last_of('/');
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".report.XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file for its owner only, hence the fchmod. A short write counts as
    // failure, and fsync comes before the rename so that the new name does not point at data still
    // unwritten.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// Goes from cheap checks to costly work: command line, output paths and report folder, then the
// input, then the rows at its sample rate, and only then the render. Keep that order, so that a
// typing mistake is reported before any audio is processed. Table and report are made from the
// finished result.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Recognised only as the sole argument: `--help --json` ends in the unknown-option branch with
    // status 2.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--list") {
        for (int i = 0; i <= audition::kLastIndex; ++i)
            std::printf("%3d  %s%s\n", i, audition::profiles[size_t(i)].label,
                        ov::QualityState::available(i) ? "" : "  (not available on this machine)");
        return 0;
    }
    // A closed pipe then shows up as a failed write, which takes the normal error path, instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    if ((args.size() == 2 || args.size() == 3) && args[0] == "--test-signal") {
        unsigned rate = 48000;
        if (args.size() == 3) {
            char* end = nullptr;
            const unsigned long r = std::strtoul(args[2].c_str(), &end, 10);
            // `*end` rejects trailing characters, as in 48000x. An empty string parses as 0 and -1
            // wraps to a huge value, so the range rejects both.
            if (!end || *end || r < 8000 || r > 192000) return fail("not a sample rate: " + args[2]);
            rate = unsigned(r);
        }
        std::string error;
        render::OutputFormat format;
        if (!render::outputFormat(args[1], 0, format, error)) return fail(error);
        const std::vector<float> signal = render::testSignal(rate, 8.0);
        render::Writer w;
        if (!w.open(args[1], format, rate, int64_t(signal.size() / 2), false, error) ||
            !w.write(signal.data(), signal.size() / 2, error) || !w.commit(error))
            return fail(error);
        std::fprintf(args[1] == "-" ? stderr : stdout, "tidewell-render: wrote the test signal to %s (%u Hz, 8 s)\n",
                     args[1].c_str(), rate);
        return 0;
    }

    bool compare = false, json = false, quiet = false, force = false;
    int bits = 0;
    unsigned jobs = 0;
    std::string differencePath, reportDir;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves `i` past it, so `--report
        // --json` names a folder called --json. False when the option comes last.
        const auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        } else if (a == "--compare") compare = true;
        else if (a == "--json") json = true;
        else if (a == "--quiet" || a == "-q") quiet = true;
        else if (a == "--force" || a == "-f") force = true;
        else if (a == "--difference") {
            if (!value(differencePath)) return usage();
        } else if (a == "--report") {
            if (!value(reportDir)) return usage();
        } else if (a == "--bits") {
            if (!value(v) || (v != "16" && v != "24" && v != "32")) return fail("--bits takes 16, 24 or 32");
            bits = std::atoi(v.c_str());
        } else if (a == "--jobs") {
            if (!value(v) || std::atoi(v.c_str()) < 1 || std::atoi(v.c_str()) > 256) return fail("--jobs takes a number from 1 to 256");
            jobs = unsigned(std::atoi(v.c_str()));
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "tidewell-render: unknown option %s\n", a.c_str());
            return usage();
        } else positional.push_back(a);
    }
    if (compare ? positional.size() < 2 : positional.size() != 3) return usage();
    if (compare && !differencePath.empty()) return fail("--difference writes one row's difference: use it without --compare");

    std::string error;
    const std::string inPath = compare ? positional.back() : positional[1];
    const std::string outPath = compare ? std::string() : positional[2];
    int single = -1;
    if (!compare) {
        single = render::parseRow(positional[0], error);
        if (single < 0) return fail(error);
    }
    render::SessionOptions options;
    if (!outPath.empty()) {
        if (render::sameFile(inPath, outPath)) return fail("the output would overwrite the input");
        if (!render::outputFormat(outPath, bits, options.format, error)) return fail(error);
    }
    if (!differencePath.empty()) {
        if (render::sameFile(inPath, differencePath) || differencePath == outPath)
            return fail("the difference file would overwrite the input or the output");
        if (!render::outputFormat(differencePath, bits, options.differenceFormat, error)) return fail(error);
    }
    if (json && !outPath.empty()) {
        // OUT can be standard output without being called '-', for instance /dev/stdout or the
        // file that standard output is redirected to. Equal device and inode numbers reveal it. An
        // OUT that does not exist yet fails stat and passes.
        struct stat a {}, b {};
        if (outPath == "-" || (fstat(1, &a) == 0 && stat(outPath.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino))
            return fail("--json needs standard output: write the audio to a file");
    }
    if (!reportDir.empty()) {
        struct stat st {};
        // Made before the render, not after it, so a bad path costs no rendering time. mkdir makes
        // one level only; the second stat catches a name that already belongs to a plain file.
        if (stat(reportDir.c_str(), &st) != 0 && mkdir(reportDir.c_str(), 0777) != 0)
            return fail("cannot make the report folder " + reportDir + ": " + std::strerror(errno));
        if (stat(reportDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(reportDir + " is not a folder");
    }

    render::Reader reader;
    if (!reader.open(inPath, error)) return fail(error);
    const render::InputInfo info = reader.info();
    if (const std::string problem = inputProblem(info, reader.name()); !problem.empty()) return fail(problem);
    if (compare) {
        for (size_t i = 0; i + 1 < positional.size(); ++i) {
            // Needs the input open, because a family name expands to the rows usable at its rate.
            // The last positional is IN, hence the `i + 1`.
            const std::vector<int> rows = render::parseRows(positional[i], info.rate, error);
            if (rows.empty()) return fail(error);
            options.rows.insert(options.rows.end(), rows.begin(), rows.end());
        }
        // Arguments can overlap, as in --compare mp3 "mp3 128", and a row should be rendered once.
        // unique() drops only neighbours, so the sort has to come first.
        std::sort(options.rows.begin(), options.rows.end());
        options.rows.erase(std::unique(options.rows.begin(), options.rows.end()), options.rows.end());
    } else {
        options.rows = {single};
    }
    for (int row : options.rows)
        if (!render::checkRow(row, info.rate, error)) return fail(error);

    options.output = outPath;
    options.difference = differencePath;
    options.force = force;
    options.spectrum = !reportDir.empty();
    options.jobs = jobs;
    options.cancel = &interrupted;
    const bool showProgress = !quiet && isatty(2);
    // Below zero so that the first call passes the 0.2 s limit and shows a line at once.
    double lastShown = -1;
    if (showProgress) {
        options.progress = [&](const render::Progress& p) {
            if (p.elapsed - lastShown < 0.2) return;
            lastShown = p.elapsed;
            const double audio = double(p.frames) / info.rate;
            const double speed = p.elapsed > 0 ? audio / p.elapsed : 0;
            if (p.total > 0) {
                const double f = std::min(1.0, double(p.frames) / double(p.total));
                // Assumes the pace so far holds: 10 s spent at 25% gives 10 * 0.75 / 0.25 = 30 s
                // left.
                const double left = f > 0 ? p.elapsed * (1 - f) / f : 0;
                // Four characters are cut to drop the milliseconds: 0:12.345 becomes 0:12.
                std::fprintf(stderr, "\r\033[Ktidewell-render: %3.0f%% · %.1f× real time · %s left", 100 * f, speed,
                             render::clock(left).substr(0, render::clock(left).size() - 4).c_str());
            } else {
                std::fprintf(stderr, "\r\033[Ktidewell-render: %s · %.1f× real time", render::clock(audio).c_str(), speed);
            }
            std::fflush(stderr);
        };
    }
    render::SessionResult result;
    const bool ran = render::runSession(reader, options, result, error);
    if (showProgress) std::fputs("\r\033[K", stderr);
    if (!ran) return fail(error);

    // The table never goes where the audio goes.
    struct stat outStat {}, stdoutStat {};
    // Tested again after the render, as OUT may not have existed before it. With --compare the
    // path is empty, stat fails and the table goes to standard output.
    const bool audioOnStdout = outPath == "-" || (fstat(1, &stdoutStat) == 0 && stat(outPath.c_str(), &outStat) == 0 &&
                                                  outStat.st_dev == stdoutStat.st_dev && outStat.st_ino == stdoutStat.st_ino);
    FILE* text = audioOnStdout ? stderr : stdout;
    if (json) std::fputs(render::jsonReport(result).c_str(), stdout);
    else std::fputs(render::textTable(result).c_str(), text);
    bool allOk = true;
    for (const render::RowResult& row : result.rows) allOk = allOk && row.ok;
    if (!reportDir.empty()) {
        const std::string page = reportDir + "/report.html";
        if (!writeText(page, render::htmlReport(result), error)) return fail(error);
        // With --json this line would end up behind the JSON on standard output.
        if (!json) std::fprintf(text, "tidewell-render: wrote %s\n", page.c_str());
    }
    // Table and report are already out by now, so a failed row can still be looked at. rows[0]
    // exists because the plain form asks for exactly one row.
    if (!compare && !allOk) return fail(result.rows[0].error);
    if (!compare && !json) {
        std::fprintf(text, "tidewell-render: wrote %s (%s), aligned with %s\n", outPath == "-" ? "standard output" : outPath.c_str(),
                     options.format.description.c_str(), reader.name().c_str());
        if (!differencePath.empty()) std::fprintf(text, "tidewell-render: wrote the difference to %s\n", differencePath.c_str());
    }
    // In a comparison one failed row is enough for status 1, even if the others were rendered and
    // measured.
    return allOk ? 0 : 1;
}
