/*
 * Starts JUCE for the test program and gives the tests their means to load, set and play the
 * plug-in. The global environment runs before the first fixture loads a bundle and ends after the
 * last test. Each fixture then holds its own instance, and play takes it through prepare, render
 * and release in that order.
 */
#include "plugin/HostFixture.h"

#include <cstdlib>
#include <memory>

namespace hosttest {
namespace {

class JuceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Headless like CI: nothing here may need a display. Unset, JUCE would open ":0", which
        // another test's Xvfb may hold for a while and then take away; no server uses this one.
        setenv("DISPLAY", ":65534", 1);
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Registered during static initialisation, before the tests run; googletest takes ownership and
// deletes the object.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

} // namespace

std::string bundlePath() {
    // A variable that is set but empty counts as unset.
    if (const char* chosen = std::getenv("TIDEWELL_VST3"); chosen != nullptr && *chosen != '\0') return chosen;
    return TIDEWELL_BUILT_VST3;
}

void BinaryTest::SetUp() {
    loaded = ov::host::load(bundlePath(), 48000, 512);
    // A fatal failure in SetUp makes googletest skip the test body, so plugin() is not reached
    // with a null instance.
    ASSERT_NE(loaded.instance, nullptr) << loaded.error;
}

ov::host::Loaded BinaryTest::loadAnother() const { return ov::host::load(bundlePath(), 48000, 512); }

void BinaryTest::setAlign(juce::AudioPluginInstance& p, bool on, int ms) {
    auto* align = ov::host::findParameter(p, "Delay normal output");
    auto* delay = ov::host::findParameter(p, "Normal output delay (ms)");
    ASSERT_NE(align, nullptr);
    ASSERT_NE(delay, nullptr);
    align->setValueNotifyingHost(on ? 1.0f : 0.0f);
    // The inverse of the 0 to 250 ms range: 100 ms becomes 0.4.
    delay->setValueNotifyingHost(float(ms) / 250.0f);
}

std::vector<uint8_t> BinaryTest::savedState(juce::AudioPluginInstance& p) {
    const auto part = ov::host::processorPart(ov::host::saveChunk(p));
    // A chunk without a processor part gives an empty vector, which then differs from any
    // five-byte state a test expects.
    return part ? *part : std::vector<uint8_t>{};
}

ov::host::Stereo play(juce::AudioPluginInstance& p, const ov::host::Stereo& input, double rate, int block,
                      bool offline) {
    ov::host::prepare(p, rate, block, offline);
    auto output = ov::host::render(p, input, block);
    p.releaseResources();
    return output;
}

} // namespace hosttest
