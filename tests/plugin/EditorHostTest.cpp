// The real binary's editor in a host window on an X server (Xvfb; tests/plugin/EditorTest.sh
// starts one, with private configuration and runtime folders): its size from the stored layout,
// a real pointer click on the disclosure toggle resizing the host window and storing the choice,
// what the screen shows, closing and reopening the editor while audio is processed, and the
// keyboard: which clicks give the delay field the focus, which keys reach the host, and what
// the field writes to the host's "delay".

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

// Runs xdotool with `args` while the message loop runs.
bool xdotool(const juce::StringArray& args) {
    juce::ChildProcess child;
    juce::StringArray command{"xdotool"};
    command.addArray(args);
    if (!child.start(command)) return false;
    const bool done = ov::host::pumpUntil([&] { return !child.isRunning(); }, 10000);
    ov::host::pumpFor(30);
    return done && child.getExitCode() == 0;
}

// Pixel for pixel, over the columns left of `right` (the whole width by default).
bool exactlyEqual(const juce::Image& a, const juce::Image& b, int right = 1 << 20) {
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds()) return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < std::min(right, a.getWidth()); ++x)
            if (pixel(a, x, y) != pixel(b, x, y)) return false;
    return true;
}

// The host's side of the keyboard and of "delay": the editor in a host window, the host's
// "delay" parameter and the gestures the host hears, the delay field as the screen shows it.
class EditorKeyboardTest : public EditorHostTest {
protected:
    void SetUp() override {
        EditorHostTest::SetUp();
        if (HasFatalFailure()) return;
        delay = ov::host::findParameter(*loaded.instance, "Normal output delay (ms)");
        ASSERT_NE(delay, nullptr);
        watch = std::make_unique<ov::host::ParameterWatch>(*loaded.instance);
        window = open();
        ASSERT_EQ(window->editor()->getHeight(), 462);
        // The pointer comes in from outside the editor, as a musician's does.
        ASSERT_TRUE(xdotool({"mousemove", "1200", "900"}));
        ASSERT_TRUE(xdotool({"mousemove", juce::String(at(*window, 100, 300).x), juce::String(at(*window, 100, 300).y)}));
    }
    void TearDown() override {
        window.reset();
        watch.reset();
        EditorHostTest::TearDown();
    }

    // The host sets "delay" (automation, a preset) and the display update shows it.
    void hostSets(int ms) {
        delay->setValueNotifyingHost(float(ms) / 250.0f);
        ov::host::pumpFor(400);
    }
    int hostDelay() const { return juce::roundToInt(delay->getValue() * 250.0f); }
    ov::host::ParameterWatch::Counts gestures() const { return watch->of(delay->getParameterIndex()); }

    juce::Image field(const std::string& name) {
        const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name + ".png";
        std::string error;
        EXPECT_TRUE(ov::host::screenshot(juce::Rectangle<int>(315, 246, 58, 24) + window->editorScreenBounds().getPosition(), path, error))
            << error;
        if (const char* keep = std::getenv("TIDEWELL_EDITOR_SCREENSHOTS"); keep != nullptr && *keep != '\0')
            juce::File(path).copyFileTo(juce::File(juce::String(keep) + "/" + name + ".png"));
        return juce::ImageFileFormat::loadFrom(juce::File(path));
    }
    bool press(const char* key) { return xdotool({"key", key}); }
    // A real click: the pointer moves there (not xdotool's --sync, which waits for ever when
    // the pointer is already there), then the button goes down and up.
    bool clickAt(int x, int y) {
        const auto p = at(*window, x, y);
        const bool ok = xdotool({"mousemove", juce::String(p.x), juce::String(p.y)}) && xdotool({"click", "1"});
        EXPECT_TRUE(ok) << "xdotool failed";
        ov::host::pumpFor(200);
        return ok;
    }
    int hostSpaces() const {
        int n = 0;
        for (const auto& k : window->hostKeys()) n += k.getKeyCode() == juce::KeyPress::spaceKey;
        return n;
    }

    juce::AudioProcessorParameter* delay = nullptr;
    std::unique_ptr<ov::host::ParameterWatch> watch;
    std::unique_ptr<ov::host::EditorWindow> window;
};

// Space, which a DAW uses for its transport, after a click on an empty area, on the route
// switch, on a caption or on the "align" check box (twice, so it ends as it was): the key
// reaches the host, "delay" keeps its value, no gesture reaches the host, and the field still
// shows the value, unfocused.
TEST_F(EditorKeyboardTest, SpaceAfterAClickOutsideTheDelayFieldGoesToTheHost) {
    hostSets(100);
    const juce::Image shows100 = field("field-100");
    hostSets(0);
    ASSERT_FALSE(exactlyEqual(field("field-0"), shows100));
    hostSets(100);
    ASSERT_TRUE(exactlyEqual(field("field-100-again"), shows100));
    watch->clear();

    struct Place {
        const char* name;
        int x, y;
    };
    const Place places[] = {{"an empty area", 100, 300}, {"the route switch", 200, 92}, {"the \"ms\" caption", 390, 258},
                            {"the status line", 60, 435}, {"the align check box", 28, 258}, {"the align check box again", 28, 258}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        const int before = hostSpaces();
        ASSERT_TRUE(clickAt(p.x, p.y));
        ASSERT_TRUE(press("space"));
        EXPECT_TRUE(ov::host::pumpUntil([&] { return hostSpaces() == before + 1; }, 3000)) << "the host never saw the Space";
        ov::host::pumpFor(300);
        EXPECT_EQ(hostDelay(), 100);
        EXPECT_TRUE(exactlyEqual(field(std::string("field-after-space")), shows100)) << "the field took the focus or the key";
    }
    EXPECT_EQ(gestures().begun, 0);
    EXPECT_EQ(gestures().ended, 0);

    // A compact and back again, through the disclosure, then Space.
    ASSERT_TRUE(clickAt(18, 30));
    ASSERT_TRUE(ov::host::pumpUntil([&] { return window->editor()->getHeight() == 36; }, 5000));
    ASSERT_TRUE(clickAt(15, 18));
    ASSERT_TRUE(ov::host::pumpUntil([&] { return window->editor()->getHeight() == 462; }, 5000));
    ov::host::pumpFor(300);
    ASSERT_TRUE(clickAt(100, 300));
    const int before = hostSpaces();
    ASSERT_TRUE(press("space"));
    EXPECT_TRUE(ov::host::pumpUntil([&] { return hostSpaces() == before + 1; }, 3000));
    ov::host::pumpFor(300);
    EXPECT_EQ(hostDelay(), 100);
    EXPECT_TRUE(exactlyEqual(field("field-after-compact"), shows100));
    EXPECT_EQ(gestures().begun, 0);
}

// Host automation of "delay" shows in the field within a display update after a click on the
// route switch; and while the field has the focus without an edit it follows the host too, and
// leaving it (Return, Escape) writes nothing back.
TEST_F(EditorKeyboardTest, TheFieldFollowsTheHostUnlessTheUserIsEditingIt) {
    hostSets(100);
    const juce::Image shows100 = field("field-100");
    hostSets(200);
    const juce::Image shows200 = field("field-200");
    ASSERT_FALSE(exactlyEqual(shows100, shows200));
    hostSets(0);
    watch->clear();

    ASSERT_TRUE(clickAt(200, 92)); // the route switch
    delay->setValueNotifyingHost(100.0f / 250.0f);
    EXPECT_TRUE(ov::host::pumpUntil([&] { return exactlyEqual(field("field-automated"), shows100); }, 2000))
        << "the automation did not show in the field";

    for (const char* leave : {"Return", "Escape"}) {
        SCOPED_TRACE(leave);
        hostSets(100);
        ASSERT_TRUE(clickAt(344, 258)); // the field itself: the focus, its text selected
        const juce::Image focused100 = field("field-focused-100");
        EXPECT_FALSE(exactlyEqual(focused100, shows100)) << "the field does not look focused";
        delay->setValueNotifyingHost(200.0f / 250.0f);
        // Left of the last digit, where the caret blinks, "100" turns into "200".
        EXPECT_TRUE(ov::host::pumpUntil([&] { return !exactlyEqual(field("field-focused-200"), focused100, 38); }, 2000))
            << "the focused field did not follow the host";
        ASSERT_TRUE(press(leave));
        ov::host::pumpFor(400);
        EXPECT_EQ(hostDelay(), 200) << "leaving the field wrote its old text back";
        EXPECT_TRUE(exactlyEqual(field("field-left"), shows200));
    }
    EXPECT_EQ(gestures().begun, 0);
    EXPECT_EQ(gestures().ended, 0);
}

// Typing a value and Return: one gesture (begin, value, end), the field shows the value,
// unfocused; a preset the host loads afterwards shows in the field and stays, through a click
// elsewhere and Space (nothing the user typed before is written back over it).
TEST_F(EditorKeyboardTest, ReturnAfterTypingIsOneGestureAndAPresetLoadedAfterwardsStays) {
    hostSets(100);
    const juce::Image shows100 = field("field-100");
    const std::vector<uint8_t> preset = ov::host::saveChunk(*loaded.instance);
    hostSets(42);
    const juce::Image shows42 = field("field-42");
    hostSets(0);
    watch->clear();

    ASSERT_TRUE(clickAt(344, 258));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "42"}));
    ov::host::pumpFor(300); // three display updates over the edit
    EXPECT_EQ(hostDelay(), 0) << "nothing is taken before the edit ends";
    ASSERT_TRUE(press("Return"));
    EXPECT_TRUE(ov::host::pumpUntil([&] { return hostDelay() == 42; }, 3000)) << hostDelay();
    ov::host::pumpFor(400);
    EXPECT_EQ(gestures().begun, 1);
    EXPECT_EQ(gestures().ended, 1);
    EXPECT_TRUE(exactlyEqual(field("field-typed-42"), shows42));

    ov::host::restoreChunk(*loaded.instance, preset);
    ov::host::pumpFor(400);
    EXPECT_EQ(hostDelay(), 100);
    EXPECT_TRUE(exactlyEqual(field("field-preset-100"), shows100));
    for (const auto& p : {std::pair{100, 300}, std::pair{200, 92}}) {
        ASSERT_TRUE(clickAt(p.first, p.second));
        const int before = hostSpaces();
        ASSERT_TRUE(press("space"));
        EXPECT_TRUE(ov::host::pumpUntil([&] { return hostSpaces() == before + 1; }, 3000));
    }
    ov::host::pumpFor(300);
    EXPECT_EQ(hostDelay(), 100) << "the typed value came back over the preset";
    EXPECT_EQ(gestures().begun, 1);
    EXPECT_TRUE(exactlyEqual(field("field-preset-stays"), shows100));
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
