#pragma once
// Shows a hosted plug-in's editor in a window of its own, as a DAW does, for the programs and
// tests that need a display (an X server: a real one or Xvfb).
//
// Main (message) thread only; the program holds a juce::ScopedJuceInitialiser_GUI.

#include "tools/host/XErrors.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

namespace ov::host {

// Runs the message loop until `done` returns true or `timeoutMs` passed; returns `done()`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the message loop for `ms`.
void pumpFor(int ms);

// A top-level window holding the instance's editor, sized to it and following its size, placed
// at the screen's top left (no window manager is assumed).
class EditorWindow : public juce::DocumentWindow {
public:
    explicit EditorWindow(juce::AudioPluginInstance& plugin, const juce::String& title = "Tidewell");
    ~EditorWindow() override;

    // The host-side editor component; null when the instance has no editor.
    juce::AudioProcessorEditor* editor() const noexcept { return content; }
    // The editor's area on the screen.
    juce::Rectangle<int> editorScreenBounds() const;

    void closeButtonPressed() override {}

    // The keys that reached the host's window: the ones the plug-in's window let go, which a
    // DAW would take for its transport or its shortcuts.
    const std::vector<juce::KeyPress>& hostKeys() const noexcept { return keys; }
    bool keyPressed(const juce::KeyPress& key) override {
        keys.push_back(key);
        return true;
    }

private:
    std::vector<juce::KeyPress> keys;
    juce::AudioPluginInstance& instance;
    juce::AudioProcessorEditor* content = nullptr;
};

// Saves what the screen shows in `area` as a PNG with ImageMagick's `import` (the X server's
// own pixels, so the plug-in's embedded window is in it). False with a reason on failure.
bool screenshot(juce::Rectangle<int> area, const std::string& pngPath, std::string& error);

// Moves the X pointer to `point` (screen coordinates) and clicks the left button with xdotool,
// while the message loop keeps running. False with a reason on failure.
bool click(juce::Point<int> point, std::string& error);

} // namespace ov::host
