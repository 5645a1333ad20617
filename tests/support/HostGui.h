#pragma once
// What every test of the real binary's editor needs before its first window: the display and
// the private folders that tests/plugin/EditorTest.sh gives it, no usbmux daemon whatever the
// machine runs (so the status line reads the same everywhere), JUCE's GUI, and a lenient X error
// handler (JUCE installs one only for a JUCEApplication). Include it once per test program.

#include "tools/host/XErrors.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace hostgui {

class Environment final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/plugin/EditorTest.sh (Xvfb)";
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            ASSERT_NE(std::getenv(v), nullptr) << v << " must name a private folder";
        const std::string none = "UNIX:" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-usbmuxd";
        ::setenv("USBMUXD_SOCKET_ADDRESS", none.c_str(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ov::host::installLenientXErrorHandler();
    }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] inline auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Screen pixels against the design's colours: 8-bit sRGB, alpha ignored.
inline juce::Colour rgb(int r, int g, int b) { return juce::Colour(uint8_t(r), uint8_t(g), uint8_t(b)); }

inline juce::Colour pixel(const juce::Image& image, int x, int y) {
    const auto c = image.getPixelAt(x, y);
    return rgb(c.getRed(), c.getGreen(), c.getBlue());
}

// Every channel within `tolerance` of the other's.
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 2) {
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

#ifdef TIDEWELL_BUILT_VST3
// The bundle under test: the one this build made, or TIDEWELL_VST3 when it names another.
inline std::string bundle() {
    const char* other = std::getenv("TIDEWELL_VST3");
    return other != nullptr && *other != '\0' ? other : TIDEWELL_BUILT_VST3;
}
#endif

} // namespace hostgui
