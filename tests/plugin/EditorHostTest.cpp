// The real binary's editor in a host window on an X server (Xvfb; tests/plugin/EditorTest.sh
// starts one, with private configuration and runtime folders): its size from the stored layout,
// a real pointer click on the disclosure toggle resizing the host window and storing the choice,
// what the screen shows, and closing and reopening the editor while audio is processed.

#include "platform/Preferences.h"
#include "support/HostGui.h"
#include "tools/host/EditorWindow.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ov::platform::PrefValue;
using ov::platform::Preferences;

using hostgui::bundle;

std::string preferencesFile() { return Preferences().filePath(); }

void setStoredCompact(const std::optional<PrefValue>& value) {
    Preferences prefs;
    std::remove(preferencesFile().c_str());
    if (value) {
        ASSERT_TRUE(prefs.setValue("CompactEditor", *value));
    }
}

std::optional<PrefValue> storedCompact() {
    Preferences prefs;
    prefs.synchronize();
    return prefs.copyValue("CompactEditor");
}

using hostgui::near;
using hostgui::pixel;

const juce::Colour kBackground(uint8_t(11), uint8_t(16), uint8_t(21));
const juce::Colour kDivider(uint8_t(48), uint8_t(58), uint8_t(69));

class EditorHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        loaded = ov::host::load(bundle(), 48000, 512);
        ASSERT_NE(loaded.instance, nullptr) << loaded.error;
        ov::host::prepare(*loaded.instance, 48000, 512, false);
        std::remove(preferencesFile().c_str());
    }
    void TearDown() override {
        if (loaded.instance != nullptr) loaded.instance->releaseResources();
    }

    // Opens the editor and waits until its window is on the screen at a size.
    std::unique_ptr<ov::host::EditorWindow> open() {
        auto window = std::make_unique<ov::host::EditorWindow>(*loaded.instance, "Tidewell editor test");
        EXPECT_NE(window->editor(), nullptr);
        ov::host::pumpUntil([&] { return window->isShowing() && window->editor() != nullptr && window->editor()->getWidth() > 0; }, 5000);
        ov::host::pumpFor(300); // the embedded window maps and paints
        return window;
    }

    juce::Image grab(ov::host::EditorWindow& window, const std::string& name) {
        const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".png";
        std::string error;
        EXPECT_TRUE(ov::host::screenshot(window.editorScreenBounds(), path, error)) << error;
        if (const char* keep = std::getenv("TIDEWELL_EDITOR_SCREENSHOTS"); keep != nullptr && *keep != '\0')
            juce::File(path).copyFileTo(juce::File(juce::String(keep) + "/" + name + ".png"));
        return juce::ImageFileFormat::loadFrom(juce::File(path));
    }

    static juce::Point<int> at(ov::host::EditorWindow& window, int x, int y) {
        return window.editorScreenBounds().getPosition() + juce::Point<int>(x, y);
    }

    ov::host::Loaded loaded;
};

TEST_F(EditorHostTest, TheHostReportsAnEditorThatOpensInTheStoredLayout) {
    EXPECT_TRUE(loaded.instance->hasEditor());
    struct Case {
        const char* name;
        std::optional<PrefValue> stored;
        int width, height;
    };
    const Case cases[] = {{"absent", std::nullopt, 424, 462},
                          {"true", PrefValue::boolean(true), 414, 36},
                          {"false", PrefValue::boolean(false), 424, 462},
                          {"the number 1", PrefValue::integer(1), 424, 462},
                          {"the text true", PrefValue::string("true"), 424, 462}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setStoredCompact(c.stored);
        auto window = open();
        ASSERT_NE(window->editor(), nullptr);
        EXPECT_EQ(window->editor()->getWidth(), c.width);
        EXPECT_EQ(window->editor()->getHeight(), c.height);
        EXPECT_EQ(window->editorScreenBounds().getWidth(), c.width);
        EXPECT_EQ(storedCompact(), c.stored); // opening writes nothing
    }
}

TEST_F(EditorHostTest, ADamagedOrUnreadablePreferencesFileGivesTheFullLayout) {
    // Damaged: reads as no values (the next write replaces it). Unreadable (here a folder in its
    // place): reads as no values and is left as it is.
    { std::ofstream(preferencesFile()) << "<?xml version=\"1.0\"?><plist><dict><key>CompactEditor</key><true/>"; }
    {
        auto window = open();
        EXPECT_EQ(window->editor()->getWidth(), 424);
        EXPECT_EQ(window->editor()->getHeight(), 462);
    }
    std::remove(preferencesFile().c_str());
    ASSERT_TRUE(juce::File(preferencesFile()).createDirectory());
    {
        auto window = open();
        EXPECT_EQ(window->editor()->getWidth(), 424);
        EXPECT_EQ(window->editor()->getHeight(), 462);
    }
    EXPECT_TRUE(juce::File(preferencesFile()).isDirectory());
    juce::File(preferencesFile()).deleteRecursively();
}

TEST_F(EditorHostTest, ARealClickOnTheDisclosureSwitchesLayoutsAndTheHostWindowFollows) {
    auto window = open();
    ASSERT_EQ(window->editor()->getWidth(), 424);
    auto full = grab(*window, "editor-full");
    ASSERT_TRUE(full.isValid());
    ASSERT_EQ(full.getWidth(), 424);
    EXPECT_TRUE(near(pixel(full, 2, 100), kBackground)) << pixel(full, 2, 100).toString();
    for (int y : {235, 307, 363, 407}) {
        EXPECT_TRUE(near(pixel(full, 200, y), kDivider)) << y << ": " << pixel(full, 200, y).toString();
        EXPECT_TRUE(near(pixel(full, 200, y - 1), kBackground)) << y;
    }

    std::string error;
    ASSERT_TRUE(ov::host::click(at(*window, 6 + 12, 15 + 15), error)) << error;
    EXPECT_TRUE(ov::host::pumpUntil([&] { return window->editor()->getHeight() == 36; }, 5000));
    EXPECT_EQ(window->editor()->getWidth(), 414);
    EXPECT_EQ(window->getContentComponent()->getWidth(), 414); // the host's window followed
    EXPECT_EQ(storedCompact(), PrefValue::boolean(true));
    ov::host::pumpFor(300);
    auto compact = grab(*window, "editor-compact");
    ASSERT_TRUE(compact.isValid());
    EXPECT_EQ(compact.getHeight(), 36);
    EXPECT_TRUE(near(pixel(compact, 2, 2), kBackground));

    // The next editor opens compact; clicking its disclosure goes back to the full panel.
    window.reset();
    window = open();
    ASSERT_EQ(window->editor()->getHeight(), 36);
    ASSERT_TRUE(ov::host::click(at(*window, 3 + 12, 3 + 15), error)) << error;
    EXPECT_TRUE(ov::host::pumpUntil([&] { return window->editor()->getHeight() == 462; }, 5000));
    EXPECT_EQ(window->editor()->getWidth(), 424);
    EXPECT_EQ(storedCompact(), PrefValue::boolean(false));
    // A click elsewhere on the header (the transport line) changes nothing.
    ASSERT_TRUE(ov::host::click(at(*window, 380, 30), error)) << error;
    ov::host::pumpFor(300);
    EXPECT_EQ(window->editor()->getHeight(), 462);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(EditorHostTest, ClosingAndReopeningWhileAudioPlaysLeaksNothingAndKeepsTheAudio) {
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> audioIntact{true};
    auto& plugin = *loaded.instance;
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        long n = 0;
        while (!stop.load()) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i) buffer.setSample(ch, i, 0.25f * std::sin(float(n * 512 + i) * 0.01f));
            plugin.processBlock(buffer, midi);
            // Nothing routes or delays the audio here: the DAW output is the input.
            for (int i = 0; i < 512; i += 37)
                if (std::abs(buffer.getSample(0, i) - 0.25f * std::sin(float(n * 512 + i) * 0.01f)) > 1e-6f) audioIntact = false;
            ++n;
            blocks.store(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    long warmed = 0;
    for (int cycle = 0; cycle < 24; ++cycle) {
        auto window = open();
        ASSERT_NE(window->editor(), nullptr);
        EXPECT_EQ(window->editor()->getWidth(), 424);
        ov::host::pumpFor(cycle % 3 == 0 ? 250 : 60); // some closes fall on a due poll tick
        window.reset();
        ov::host::pumpFor(20);
        if (cycle == 5) warmed = residentKiB();
    }
    ov::host::pumpFor(200);
    const long after = residentKiB();
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_TRUE(audioIntact.load());
    ASSERT_GT(warmed, 0);
    // 18 more editors after warm-up: a leak of one view's controls or fonts per editor would show.
    EXPECT_LT(after - warmed, 6 * 1024) << warmed << " KiB after 6 editors, " << after << " KiB after 24";
}

} // namespace
