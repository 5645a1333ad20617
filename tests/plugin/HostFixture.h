#pragma once
// The test host: the built Tidewell.vst3 (or the bundle named by TIDEWELL_VST3), loaded through
// JUCE's VST3 hosting as a DAW loads it. JUCE's message manager lives for the whole test program;
// no window is opened, so no display is needed.

#include "tools/host/PluginHost.h"
#include "tools/host/Signal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

// The bundle under test.
std::string bundlePath();

// A fresh instance of the plug-in for each test, made at 48000 Hz with 512-frame blocks.
class BinaryTest : public ::testing::Test {
protected:
    void SetUp() override;

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    // Another, independent instance (a second track of the same project).
    ov::host::Loaded loadAnother() const;

    // Sets "align" and "delay" through the host's parameters, as automation or a user does.
    static void setAlign(juce::AudioPluginInstance& p, bool on, int ms);

    // The processor's five bytes (the framework's trailer removed) of the chunk a DAW would save.
    static std::vector<uint8_t> savedState(juce::AudioPluginInstance& p);

    ov::host::Loaded loaded;
};

// Plays `input` through the prepared-on-demand plug-in at `rate` in `block`-frame blocks.
ov::host::Stereo play(juce::AudioPluginInstance& p, const ov::host::Stereo& input, double rate, int block,
                      bool offline);

} // namespace hosttest
