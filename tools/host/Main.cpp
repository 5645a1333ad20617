// tidewell-host: loads an installed Tidewell.vst3 through JUCE's VST3 hosting (the code a DAW on
// this platform runs), prints what a host sees, plays a generated test signal through it in a few
// settings and prints what came out. No window and no display are used.
//
//   tidewell-host [--rate HZ] [--block FRAMES] [--seconds S] [--delay MS] [--stream SOCKET] [BUNDLE]
//
// --stream adds a scene that plays the signal in real time while the plug-in streams it through
// the usbmux daemon at SOCKET (for example the companion-app simulator's) to the phone's app.
//
// Exit status: 0 every scene behaved as expected, 1 the bundle is missing or does not load,
// 2 bad arguments, 3 a scene's output differed from what the plug-in promises.

#include "tools/host/PluginHost.h"
#include "tools/host/Signal.h"
#include "tools/host/Vst3Module.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace ov::host;

// run stops at once on kLoadFailed but only remembers kUnexpected, so an exit status of 3 means
// that every requested scene was played.
enum Exit { kOk = 0, kLoadFailed = 1, kUsage = 2, kUnexpected = 3 };

struct Options {
    std::string bundle = defaultBundlePath();
    double sampleRate = 48000;
    int blockSize = 512;
    double seconds = 2.0;
    // Milliseconds of delay for scenes 2 and 3; parse accepts whole numbers from 0 to 250.
    int alignMs = 100;
    std::string streamSocket; // empty: no streaming scene
};

const char* const kUsageText =
    "usage: tidewell-host [--rate HZ] [--block FRAMES] [--seconds S] [--delay MS] [--stream SOCKET] [BUNDLE]\n"
    "  BUNDLE defaults to ~/.vst3/Tidewell.vst3\n"
    "  --stream SOCKET  also stream the signal, in real time, through the usbmux daemon at SOCKET\n";

// Accepts text only if all of it is a number within low..high; out is untouched otherwise. "48k"
// fails because strtod stops at the k. The isfinite test is needed for "nan", which would pass
// both range comparisons.
bool number(const char* text, double low, double high, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
    out = v;
    return true;
}

// Returns false with a message for bad arguments; `help` asks for the usage text only.
bool parse(int argc, char** argv, Options& o, bool& help, std::string& error) {
    // Fills o as it goes, so after a false return it may hold part of the arguments, and main does
    // not use it then. Help wins as soon as it is met: what follows it is not checked.
    help = false;
    bool haveBundle = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            help = true;
            return true;
        }
        if (arg == "--rate" || arg == "--block" || arg == "--seconds" || arg == "--delay") {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            double v = 0;
            const char* value = argv[++i];
            const bool good = arg == "--rate"      ? number(value, 8000, 192000, v)
                              : arg == "--block"   ? number(value, 1, 8192, v)
                              : arg == "--seconds" ? number(value, 0.01, 60, v)
                                                   : number(value, 0, 250, v);
            // Rate, block and delay must be whole numbers, since the block size and delay are cast
            // to int and the expected lag is computed in integers. Only --seconds may have a
            // fraction.
            if (!good || ((arg == "--block" || arg == "--delay" || arg == "--rate") && v != std::floor(v))) {
                error = "bad value for " + arg + ": " + value;
                return false;
            }
            if (arg == "--rate") o.sampleRate = v;
            if (arg == "--block") o.blockSize = int(v);
            if (arg == "--seconds") o.seconds = v;
            if (arg == "--delay") o.alignMs = int(v);
            continue;
        }
        if (arg == "--stream") {
            // An empty path is refused because an empty streamSocket means that no streaming scene
            // is wanted.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = arg + " needs a socket path";
                return false;
            }
            o.streamSocket = argv[++i];
            continue;
        }
        // Checked before the argument is taken as a bundle, so that a mistyped option is reported
        // and not loaded. A bundle whose name starts with a dash can be given as ./-name.
        if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        }
        if (haveBundle) {
            error = "more than one bundle given";
            return false;
        }
        o.bundle = arg;
        haveBundle = true;
    }
    return true;
}

// Turns a linear level into decibels relative to full scale: 1.0 gives 0.0 and 0.5 gives -6.0.
// Zero has no logarithm and gets a text of the same six-character width, so the columns stay
// aligned.
std::string dbfs(double x) {
    if (x <= 0) return "  -inf";
    char text[16];
    std::snprintf(text, sizeof text, "%6.1f", 20.0 * std::log10(x));
    return text;
}

// Shows the second half of the 16-byte class id as characters, for ids that hold readable text
// there.
std::string idBytes(const ClassId& cid) {
    std::string text;
    for (size_t i = 8; i < 16; ++i) text += char(cid[i]);
    return text;
}

// Prints two views of one bundle: d is the description that came with the loaded instance, m is
// what readModule found in the module itself.
void printModule(const ModuleInfo& m, const juce::PluginDescription& d) {
    std::printf("Plug-in (as the host's scan sees it)\n");
    std::printf("  name        %s\n", d.name.toRawUTF8());
    std::printf("  vendor      %s\n", d.manufacturerName.toRawUTF8());
    std::printf("  version     %s\n", d.version.toRawUTF8());
    std::printf("  category    %s\n", d.category.toRawUTF8());
    std::printf("  channels    %d in, %d out\n", d.numInputChannels, d.numOutputChannels);
    std::printf("Factory\n");
    std::printf("  vendor \"%s\", url \"%s\", e-mail \"%s\", flags %d\n", m.factory.vendor.c_str(),
                m.factory.url.c_str(), m.factory.email.c_str(), m.factory.flags);
    for (const auto& c : m.classes) {
        std::printf("  class %-27s %s  (bytes 8-15 \"%s\")\n", ("\"" + c.category + "\"").c_str(),
                    formatClassId(c.cid).c_str(), idBytes(c.cid).c_str());
        std::printf("        name \"%s\", vendor \"%s\", version \"%s\", sub-categories \"%s\", SDK \"%s\"\n",
                    c.name.c_str(), c.vendor.c_str(), c.version.c_str(), c.subCategories.c_str(),
                    c.sdkVersion.c_str());
    }
    std::printf("  programs    %zu:", m.programs.size());
    for (const auto& p : m.programs) std::printf(" \"%s\"", p.c_str());
    std::printf("\n");
}

void printLayouts(juce::AudioPluginInstance& plugin) {
    std::printf("Buses\n");
    for (const bool input : {true, false}) {
        for (int i = 0; i < plugin.getBusCount(input); ++i) {
            const auto* bus = plugin.getBus(input, i);
            std::printf("  %-6s \"%s\"  %s, %d channels\n", input ? "input" : "output", bus->getName().toRawUTF8(),
                        bus->getCurrentLayout().getDescription().toRawUTF8(), bus->getNumberOfChannels());
        }
    }
    struct Case {
        const char* name;
        juce::AudioChannelSet in, out;
    };
    // The stereo pair and the mono pair are joined by a surround and a mixed layout, so the output
    // shows what is refused as well as what is accepted. The answers are only printed and do not
    // affect the exit status.
    const Case cases[] = {{"stereo -> stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()},
                          {"mono -> mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()},
                          {"5.1 -> 5.1", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1()},
                          {"stereo -> mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()}};
    std::printf("  layouts    ");
    for (const auto& c : cases) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        std::printf(" %s %s;", c.name, plugin.checkBusesLayoutSupported(layout) ? "accepted" : "refused");
    }
    std::printf("\n");
}

void printParameters(juce::AudioPluginInstance& plugin) {
    std::printf("Parameters\n");
    const juce::String known[] = {"align", "delay"};
    int index = 0;
    for (auto* p : plugin.getParameters()) {
        juce::String id = "-";
        // Only hosted parameters carry an id; for the others the dash stays.
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(p)) {
            id = withId->getParameterID();
            // The host sees the numeric id, not the plug-in's own text id. Converting each known
            // text id the same way and comparing shows which one is behind the number; an id that
            // matches none is printed as it is.
            for (const auto& k : known)
                if (vst3ParameterId(k) == id) id = "\"" + k + "\" (" + id + ")";
        }
        const bool bypass = p == plugin.getBypassParameter();
        // JUCE gives a parameter without distinct steps this default count, so it stands for a
        // continuous range and is not printed as a number.
        const juce::String steps = p->getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps()
                                       ? juce::String("continuous")
                                       : juce::String(p->getNumSteps()) + " steps";
        std::printf("  %d  %-28s id %-22s %s .. %s, %s, default %s%s\n", index++,
                    ("\"" + p->getName(128) + "\"").toRawUTF8(), id.toRawUTF8(), p->getText(0.0f, 32).toRawUTF8(),
                    p->getText(1.0f, 32).toRawUTF8(), steps.toRawUTF8(),
                    p->getText(p->getDefaultValue(), 32).toRawUTF8(), bypass ? "  [the host's bypass]" : "");
    }
}

void printLevels(const char* what, const Stereo& s) {
    const auto l = levels(s.left);
    const auto r = levels(s.right);
    std::printf("    %-7s L rms %s peak %s dBFS   R rms %s peak %s dBFS\n", what, dbfs(l.rms).c_str(),
                dbfs(l.peak).c_str(), dbfs(r.rms).c_str(), dbfs(r.peak).c_str());
}

// Prints what came out and whether it is `input` delayed by `expectedLag` frames exactly.
bool report(const Options& o, const Stereo& input, const Stereo& output, size_t expectedLag) {
    // The return value rests on the sample comparison alone. The levels and the measured delay are
    // printed to help find the cause when that comparison fails.
    printLevels("input", input);
    printLevels("output", output);
    const size_t inStart = firstSound(input);
    const size_t outStart = firstSound(output);
    if (outStart >= output.frames()) {
        std::printf("    output is silent\n");
    } else {
        // Both positions are made signed before the subtraction, so an output that starts earlier
        // than the input gives a negative lag and not a huge one.
        const long lag = long(outStart) - long(inStart);
        std::printf("    measured delay %ld frames (%.2f ms), from the first non-silent frame\n", lag,
                    1000.0 * double(lag) / o.sampleRate);
    }
    const bool exact = isDelayedCopy(input, output, expectedLag);
    if (expectedLag == 0)
        std::printf("    output == input, sample for sample: %s\n", exact ? "yes" : "NO");
    else
        std::printf("    output == %zu frames of silence, then the input, sample for sample: %s\n", expectedLag,
                    exact ? "yes" : "NO");
    if (!exact) std::printf("    largest difference %.9g\n", maxDifference(input, output, expectedLag));
    return exact;
}

// Prints the reason when loading fails, so callers only test instance for null and return
// kLoadFailed.
Loaded loadOrSay(const Options& o) {
    Loaded loaded = load(o.bundle, o.sampleRate, o.blockSize);
    if (loaded.instance == nullptr) std::fprintf(stderr, "tidewell-host: %s\n", loaded.error.c_str());
    return loaded;
}

// Switches "align" on with "delay" at `ms`, as a host's automation does.
bool setAlign(juce::AudioPluginInstance& plugin, int ms) {
    // The parameters are looked up by the names a host displays, so renaming one in the plug-in
    // makes scenes 2 and 3 fail here.
    auto* align = findParameter(plugin, "Delay normal output");
    auto* delay = findParameter(plugin, "Normal output delay (ms)");
    if (align == nullptr || delay == nullptr) {
        std::printf("    the plug-in has no \"align\"/\"delay\" parameters\n");
        return false;
    }
    align->setValueNotifyingHost(1.0f);
    // Hosts set parameters as values from 0 to 1. The parameter's own text conversion maps the
    // milliseconds, so its range need not be repeated here. The line printed next reads both
    // values back and shows what the plug-in made of them.
    delay->setValueNotifyingHost(delay->getValueForText(juce::String(ms)));
    std::printf("    \"align\" %s, \"delay\" %s ms\n", align->getCurrentValueAsText().toRawUTF8(),
                delay->getCurrentValueAsText().toRawUTF8());
    return true;
}

// Each scene loads an instance of its own, so no parameter or delay-line content carries over from
// one to the next.
int scenePlain(const Options& o, const Stereo& input) {
    std::printf("Scene 1: plain (\"align\" off), real time\n");
    Loaded loaded = loadOrSay(o);
    if (loaded.instance == nullptr) return kLoadFailed;
    prepare(*loaded.instance, o.sampleRate, o.blockSize, false);
    const Stereo output = render(*loaded.instance, input, o.blockSize);
    loaded.instance->releaseResources();
    return report(o, input, output, 0) ? kOk : kUnexpected;
}

int sceneAlign(const Options& o, const Stereo& input) {
    std::printf("Scene 2: \"align\" on, \"delay\" %d ms, real time\n", o.alignMs);
    Loaded loaded = loadOrSay(o);
    if (loaded.instance == nullptr) return kLoadFailed;
    // Set before prepare, so the delay already applies to the first block rendered.
    if (!setAlign(*loaded.instance, o.alignMs)) return kUnexpected;
    prepare(*loaded.instance, o.sampleRate, o.blockSize, false);
    const Stereo output = render(*loaded.instance, input, o.blockSize);
    loaded.instance->releaseResources();
    // The first block after prepare restarts the delay line empty: a silent lead-in of the delay.
    const auto lag = size_t((int64_t(o.alignMs) * int64_t(o.sampleRate) + 500) / 1000);
    // lag is the delay in frames, rounded to nearest by the added 500: 100 ms at 48000 Hz gives
    // 4800, and 7 ms at 44100 Hz is 308.7 and gives 309. The comparison is exact, so a lag that is
    // off by one frame fails the scene.
    return report(o, input, output, lag) ? kOk : kUnexpected;
}

int sceneOffline(const Options& o, const Stereo& input) {
    std::printf("Scene 3: offline render (bounce), \"align\" on, \"delay\" %d ms\n", o.alignMs);
    Loaded loaded = loadOrSay(o);
    if (loaded.instance == nullptr) return kLoadFailed;
    if (!setAlign(*loaded.instance, o.alignMs)) return kUnexpected;
    // The true marks the render as offline, the one difference from the set-up of scene 2. With
    // the same parameters on, the output must now equal the input without any delay.
    prepare(*loaded.instance, o.sampleRate, o.blockSize, true);
    const Stereo output = render(*loaded.instance, input, o.blockSize);
    loaded.instance->releaseResources();
    // Bounce protection: the dry input, no delay.
    return report(o, input, output, 0) ? kOk : kUnexpected;
}

// The plug-in finds the daemon through USBMUXD_SOCKET_ADDRESS when its link thread starts, so
// only this scene's instance is pointed at the given daemon.
int sceneStream(const Options& o, const Stereo& input) {
    std::printf("Scene 4: streaming to the phone through the usbmux daemon at %s, real time\n", o.streamSocket.c_str());
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + o.streamSocket).c_str(), 1);
    Loaded loaded = loadOrSay(o);
    if (loaded.instance == nullptr) return kLoadFailed;
    prepare(*loaded.instance, o.sampleRate, o.blockSize, false);
    // The link connects and checks the app's greeting on its own thread; packets are queued
    // only once it is up, as when a DAW starts playing a moment after loading the plug-in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The sample rate is passed to render in this scene only, as the signal has to be played in
    // real time while the link sends it.
    const Stereo output = render(*loaded.instance, input, o.blockSize, o.sampleRate);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the link send the last packets
    loaded.instance->releaseResources();
    loaded.instance.reset(); // ends the connection, so the app sees the stream end
    ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    std::printf("    played %zu frames (%.2f s) in %d-frame blocks; the app side reports what arrived\n",
                input.frames(), double(input.frames()) / o.sampleRate, o.blockSize);
    // Judges only what the plug-in returned to the host: streaming must leave the output identical
    // to the input. Whether the packets arrived does not affect this result.
    return report(o, input, output, 0) ? kOk : kUnexpected;
}

// First inspects the plug-in with one instance, then plays the same generated signal through each
// scene, which loads its own.
int run(const Options& o) {
    std::printf("tidewell-host: %s\n", o.bundle.c_str());
    ModuleInfo module;
    std::string error;
    // JUCE's getChildFile makes a relative bundle path absolute against the current directory and
    // leaves an absolute one as it is.
    if (!readModule(juce::File::getCurrentWorkingDirectory().getChildFile(o.bundle).getFullPathName().toStdString(),
                    module, error)) {
        std::fprintf(stderr, "tidewell-host: %s\n", error.c_str());
        return kLoadFailed;
    }
    Loaded loaded = loadOrSay(o);
    if (loaded.instance == nullptr) return kLoadFailed;
    auto& plugin = *loaded.instance;
    printModule(module, loaded.description);
    std::printf("Instance\n");
    std::printf("  name \"%s\", MIDI in %s, MIDI out %s\n", plugin.getName().toRawUTF8(),
                plugin.acceptsMidi() ? "yes" : "no", plugin.producesMidi() ? "yes" : "no");
    printLayouts(plugin);
    printParameters(plugin);
    // Prepared only now because the latency and tail are printed for the chosen sample rate and
    // block size.
    prepare(plugin, o.sampleRate, o.blockSize, false);
    std::printf("  latency %d samples, tail %.3f s (at %.0f Hz)\n", plugin.getLatencySamples(),
                plugin.getTailLengthSeconds(), o.sampleRate);
    plugin.releaseResources();
    // The inspected instance goes before the scenes start, so nothing of it is running beside
    // theirs.
    loaded.instance.reset();

    const Stereo input = twoTone(o.sampleRate, o.seconds);
    std::printf("Signal: %.2f s of 440 Hz + 1 kHz, stereo, %.0f Hz, %d-frame blocks (%zu frames)\n", o.seconds,
                o.sampleRate, o.blockSize, input.frames());
    int status = kOk;
    // These three share one signature and always run. The streaming scene is kept apart because it
    // needs a socket.
    for (auto scene : {scenePlain, sceneAlign, sceneOffline}) {
        const int s = scene(o, input);
        if (s == kLoadFailed) return s;
        // A later scene that succeeds does not clear an earlier failure.
        if (s != kOk) status = s;
    }
    if (!o.streamSocket.empty()) {
        const int s = sceneStream(o, input);
        if (s == kLoadFailed) return s;
        if (s != kOk) status = s;
    }
    std::printf(status == kOk ? "All scenes as expected.\n" : "Some scene did not behave as expected.\n");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    std::string error;
    if (!parse(argc, argv, options, help, error)) {
        std::fprintf(stderr, "tidewell-host: %s\n%s", error.c_str(), kUsageText);
        return kUsage;
    }
    if (help) {
        std::printf("%s", kUsageText);
        return kOk;
    }
    // Plug-in hosting needs JUCE's message manager, which lives as long as this object. All
    // instances are local to run and its scenes, so they are destroyed before it. Bad arguments
    // and --help return earlier and never start JUCE.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run(options);
}
