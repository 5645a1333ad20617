// tidewell-editor-shot: opens a Tidewell.vst3's editor in a host window, as a DAW does, and saves
// a screenshot of it. Needs a display (run under xvfb-run without one).
//
//   tidewell-editor-shot [--compact] BUNDLE OUT.png
//
// --compact stores the compact layout first (in the preferences of $XDG_CONFIG_HOME: give it a
// private folder, as scripts/demo does, to leave the user's choice alone).
// Exit status: 0 saved, 1 the bundle does not load or has no editor, 2 bad arguments, 3 no
// screenshot.

#include "platform/Preferences.h"
#include "tools/host/EditorWindow.h"
#include "tools/host/PluginHost.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    bool compact = false;
    std::string bundle, out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compact")
            compact = true;
        else if (bundle.empty())
            bundle = arg;
        else if (out.empty())
            out = arg;
        else
            bundle.clear(), out.clear(), i = argc;
    }
    if (bundle.empty() || out.empty()) {
        std::fprintf(stderr, "usage: tidewell-editor-shot [--compact] BUNDLE OUT.png\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "tidewell-editor-shot: no display (run it under xvfb-run)\n");
        return 3;
    }
    if (compact) {
        ov::platform::Preferences prefs;
        prefs.setValue("CompactEditor", ov::platform::PrefValue::boolean(true));
    }
    ov::host::installLenientXErrorHandler();
    juce::ScopedJuceInitialiser_GUI gui;
    auto loaded = ov::host::load(bundle, 48000, 512);
    if (loaded.instance == nullptr) {
        std::fprintf(stderr, "tidewell-editor-shot: %s\n", loaded.error.c_str());
        return 1;
    }
    ov::host::prepare(*loaded.instance, 48000, 512, false);
    int status = 0;
    {
        ov::host::EditorWindow window(*loaded.instance, "Tidewell");
        if (window.editor() == nullptr) {
            std::fprintf(stderr, "tidewell-editor-shot: the plug-in shows no editor\n");
            return 1;
        }
        ov::host::pumpUntil([&] { return window.isShowing() && window.editor()->getWidth() > 0; }, 5000);
        ov::host::pumpFor(800); // mapped, painted, the first display update done
        std::string error;
        if (!ov::host::screenshot(window.editorScreenBounds(), out, error)) {
            std::fprintf(stderr, "tidewell-editor-shot: %s\n", error.c_str());
            status = 3;
        } else {
            std::printf("tidewell-editor-shot: %dx%d editor saved as %s\n", window.editor()->getWidth(),
                        window.editor()->getHeight(), out.c_str());
        }
    }
    loaded.instance->releaseResources();
    loaded.instance.reset();
    return status;
}
