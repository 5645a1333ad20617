/*
 * Sets up the process-wide surroundings the view tests run in and supplies the helpers they draw,
 * click and compare with. A global GoogleTest environment, registered during static
 * initialisation, redirects the configuration and runtime folders, installs a logger that collects
 * JUCE's assertions and then starts JUCE; its teardown undoes this and fails the run if an
 * assertion was collected. The drawing helpers build on each other: snapshot renders a component
 * to an image, and compareWithReference reads that image through pixel and checks it against a
 * stored PNG.
 */
#include "ui/view/ViewSupport.h"

#include "platform/Preferences.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

// JUCE's message loop step on this platform (what runDispatchLoop repeats).
namespace juce {
// Declared by hand because JUCE's public headers do not offer it. Passing true makes it return at
// once when the queue is empty, and the result says whether a message was handled.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace viewtest {

namespace {

// JUCE's assertions, where a build logs them (JUCE_LOG_ASSERTIONS, as CI's sanitizer build of
// these tests does): any one fails the run.
class AssertionLog final : public juce::Logger {
public:
    // Other log messages are dropped. The lock is needed because JUCE may log from any thread.
    void logMessage(const juce::String& message) override {
        if (message.startsWith("JUCE Assertion failure")) {
            const std::lock_guard<std::mutex> hold(lock);
            failures += message.toStdString() + "\n";
        }
    }
    // Hands over the collected text and leaves it empty, in one step under the lock.
    std::string take() {
        const std::lock_guard<std::mutex> hold(lock);
        return std::exchange(failures, {});
    }

private:
    // Plain types: this object outlives JUCE's leak detectors.
    std::mutex lock;
    std::string failures;
};

class JuceEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // Private folders, so no test reads or writes the user's preferences or notifications.
        char config[] = "/tmp/tw-view-config-XXXXXX";
        // mkdtemp replaces the X's in place, so the templates must be writable arrays and not
        // string literals.
        char runtime[] = "/tmp/tw-view-runtime-XXXXXX";
        configDir = mkdtemp(config);
        runtimeDir = mkdtemp(runtime);
        // The folders have to be in the environment before JUCE starts and before any test opens
        // the preferences; the 1 replaces a value the user already has.
        setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        // Installed ahead of JUCE's start so that assertions raised during it are collected too.
        juce::Logger::setCurrentLogger(&assertions);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        // JUCE shuts down while the logger is still installed, so assertions raised by the
        // shutdown count. The logger is then detached, because JUCE keeps only a plain pointer to
        // it and this object owns it.
        gui.reset();
        juce::Logger::setCurrentLogger(nullptr);
        const auto failed = assertions.take();
        EXPECT_EQ(failed, "");
        // Failing to delete a temporary folder must not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(configDir, ignored);
        std::filesystem::remove_all(runtimeDir, ignored);
    }

private:
    std::string configDir, runtimeDir;
    AssertionLog assertions;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// The variable exists only so that the call runs before main. GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

class Backdrop final : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(ui::palette::background); }
};

} // namespace

// Only builds the event; the caller passes it on. Press position and time equal the current ones
// and the drag flag is false, so it reads as a fresh press of the left button.
juce::MouseEvent mouseDown(juce::Component& target, juce::Point<float> point, int clicks) {
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), point,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &target, &target, now, point, now, clicks, false);
}

// A component that already has a parent is drawn where it is. A lone one is borrowed by a
// temporary backdrop: a control of 285 by 28 at (20, 244) is moved to (0, 0) on a backdrop of 285
// by 28, drawn, released and moved back.
juce::Image snapshot(juce::Component& component, float scale) {
    auto* const parent = component.getParentComponent();
    if (parent != nullptr) return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
    // A lone control is drawn over the view's background, at its own position.
    Backdrop backdrop;
    const auto at = component.getPosition();
    backdrop.setBounds(component.getLocalBounds());
    backdrop.addAndMakeVisible(component);
    component.setTopLeftPosition(0, 0);
    auto image = backdrop.createComponentSnapshot(backdrop.getLocalBounds(), true, scale);
    backdrop.removeChildComponent(&component);
    component.setTopLeftPosition(at);
    return image;
}

// The result is opaque whatever the image's alpha. JUCE returns transparent black for a point
// outside the image, which reads here as plain black.
juce::Colour pixel(const juce::Image& image, int x, int y) {
    const auto c = image.getPixelAt(x, y);
    return juce::Colour(c.getRed(), c.getGreen(), c.getBlue());
}

bool sameColour(juce::Colour drawn, juce::Colour design) {
    return std::abs(drawn.getRed() - design.getRed()) <= 2 && std::abs(drawn.getGreen() - design.getGreen()) <= 2 &&
           std::abs(drawn.getBlue() - design.getBlue()) <= 2;
}

std::string compareWithReference(const juce::Image& image, const std::string& name) {
    const juce::File file(juce::String(TIDEWELL_VIEW_REFERENCES) + "/" + name + ".png");
    if (const char* update = std::getenv("TIDEWELL_UPDATE_REFERENCES"); update != nullptr && std::string(update) == "1") {
        // FileOutputStream appends to an existing file, so the old image has to go first.
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(image, out)) return "could not write " + file.getFullPathName().toStdString();
        return {};
    }
    const auto reference = juce::ImageFileFormat::loadFrom(file);
    if (!reference.isValid()) return "no reference image " + file.getFullPathName().toStdString() + " (scripts/ui-references)";
    // Checked before the loop, which uses one pair of coordinates for both images.
    if (reference.getWidth() != image.getWidth() || reference.getHeight() != image.getHeight())
        return "size " + std::to_string(image.getWidth()) + "x" + std::to_string(image.getHeight()) + " differs from the reference's " +
               std::to_string(reference.getWidth()) + "x" + std::to_string(reference.getHeight());
    int differing = 0, worst = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const auto a = pixel(image, x, y), b = pixel(reference, x, y);
            // A pixel's difference is that of its worst channel: (10, 10, 10) against (10, 13, 8)
            // gives 3 and counts as one differing pixel.
            const int d = std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                    std::abs(a.getBlue() - b.getBlue())});
            if (d > 0) ++differing;
            worst = std::max(worst, d);
        }
    if (differing > 0)
        return std::to_string(differing) + " pixels differ from " + name + ".png, by up to " + std::to_string(worst) +
               ": if the look changed on purpose, run scripts/ui-references and look at the new images";
    return {};
}

// The time is checked between messages, so a slow handler can run past the end. Sleeping only when
// the queue is empty keeps the wait from spinning.
void runMessages(int ms) {
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

void clearPreferences() {
    ov::platform::Preferences prefs;
    // Removing a file that does not exist is no error, so this can be called before anything was
    // stored.
    if (!prefs.filePath().empty()) std::filesystem::remove(prefs.filePath());
}

} // namespace viewtest
