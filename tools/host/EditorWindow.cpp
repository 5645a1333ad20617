/*
 * Puts a hosted plug-in's editor on the X screen and works on it from outside with command-line
 * tools, while JUCE's message loop keeps running. The loop is run in short slices by pumpUntil,
 * and pumpFor, screenshot and click all wait through it. The last two start import or xdotool as a
 * child process and turn a failed start, a timeout or a non-zero exit code into false with a
 * reason. Both take screen coordinates, which editorScreenBounds supplies once the window is
 * shown.
 */
#include "tools/host/EditorWindow.h"

namespace ov::host {

namespace {

// Runs a program while the message loop keeps running (the plug-in must go on answering the X
// server while xdotool or import talk to it).
bool runWhilePumping(const juce::StringArray& command, int timeoutMs, std::string& error) {
    juce::ChildProcess child;
    if (!child.start(command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut)) {
        error = "cannot run " + command[0].toStdString() + " (scripts/bootstrap installs it)";
        return false;
    }
    if (!pumpUntil([&] { return !child.isRunning(); }, timeoutMs)) {
        child.kill();
        error = command[0].toStdString() + " did not finish";
        return false;
    }
    const auto output = child.readAllProcessOutput();
    if (child.getExitCode() != 0) {
        error = command.joinIntoString(" ").toStdString() + " failed: " + output.trim().toStdString();
        return false;
    }
    return true;
}

} // namespace

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done()) {
        // Asked once more at the deadline, because the last slice may have met the condition.
        if (juce::Time::getMillisecondCounterHiRes() >= end) return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

EditorWindow::EditorWindow(juce::AudioPluginInstance& plugin, const juce::String& title)
    : juce::DocumentWindow(title, juce::Colours::black, 0, true), instance(plugin) {
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    content = instance.createEditorIfNeeded();
    // The window does not own the editor, since the destructor deletes it; the true makes the
    // window fit the editor's size.
    if (content != nullptr) setContentNonOwned(content, true);
    setTopLeftPosition(0, 0);
    setVisible(true);
}

EditorWindow::~EditorWindow() {
    // Detached before the delete, so the window never refers to a destroyed component.
    clearContentComponent();
    delete content; // tells the instance itself that its editor goes
}

juce::Rectangle<int> EditorWindow::editorScreenBounds() const {
    return content != nullptr ? content->getScreenBounds() : juce::Rectangle<int>();
}

bool screenshot(juce::Rectangle<int> area, const std::string& pngPath, std::string& error) {
    // Builds ImageMagick's geometry text: an area of 800 by 600 at 10, 20 becomes 800x600+10+20.
    const auto crop = juce::String(area.getWidth()) + "x" + juce::String(area.getHeight()) + "+" +
                      juce::String(area.getX()) + "+" + juce::String(area.getY());
    return runWhilePumping({"import", "-window", "root", "-crop", crop, "+repage", juce::String(pngPath)}, 20000, error);
}

bool click(juce::Point<int> point, std::string& error) {
    return runWhilePumping({"xdotool", "mousemove", "--sync", juce::String(point.x), juce::String(point.y), "click", "1"},
                           10000, error);
}

} // namespace ov::host
