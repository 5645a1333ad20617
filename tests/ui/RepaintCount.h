#pragma once
// Counts the repaint requests that reach a component: set on a view, it sees every repaint of
// the view and of its visible controls (JUCE hands a child's repaint to the nearest ancestor's
// cached image). For views without a window: it paints nothing itself.

#include <juce_gui_basics/juce_gui_basics.h>

namespace viewtest {

class RepaintCount : public juce::CachedComponentImage {
public:
    RepaintCount() = default;
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override {
        ++requests;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override {
        ++requests;
        return true;
    }
    void releaseResources() override {}

    // Installs a counter on `c` (which owns it) and returns it.
    static RepaintCount& on(juce::Component& c) {
        auto* counter = new RepaintCount();
        c.setCachedComponentImage(counter);
        return *counter;
    }

    long requests = 0;
};

} // namespace viewtest
