// The editor host in-process: its size from the stored layout, the resize callback's answer in a
// host that keeps its size, and the view unbound before it goes.

#include "ui/view/ViewSupport.h"

#include "platform/Preferences.h"
#include "plugin/Editor.h"
#include "plugin/Processor.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#if TIDEWELL_VIEW_X11
#include "tools/host/XErrors.h"
#endif

namespace {

using ov::platform::PrefValue;

void store(const std::optional<PrefValue>& value) {
    viewtest::clearPreferences();
    ov::platform::Preferences prefs;
    if (value) {
        ASSERT_TRUE(prefs.setValue("CompactEditor", *value));
    }
}

// A host window that keeps its editor at one size, whatever the editor asks for.
class StubbornHost final : public juce::Component {
public:
    void childBoundsChanged(juce::Component* child) override {
        if (child->getWidth() != 424 || child->getHeight() != 462) child->setSize(424, 462);
    }
};

class EditorTest : public ::testing::Test {
protected:
    void TearDown() override { viewtest::clearPreferences(); }
    Params processor;
};

TEST_F(EditorTest, TheStoredLayoutChoosesTheSizeAndTheViewFillsTheEditor) {
    struct Case {
        std::optional<PrefValue> stored;
        int width, height;
    };
    const Case cases[] = {{std::nullopt, 424, 462},
                          {PrefValue::boolean(true), 414, 36},
                          {PrefValue::boolean(false), 424, 462},
                          {PrefValue::integer(1), 424, 462},
                          {PrefValue::string("YES"), 424, 462}};
    for (const auto& c : cases) {
        store(c.stored);
        auto editor = std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(processor.hasEditor());
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        EXPECT_FALSE(editor->isResizable());
        auto* view = static_cast<Editor&>(*editor).getView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getBounds(), editor->getLocalBounds());
        EXPECT_EQ(view->isCompact(), c.height == 36);
        EXPECT_EQ(view->owner, &processor);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->getParentComponent(), editor.get());
    }
}

TEST_F(EditorTest, TheResizeCallbackSaysWhetherTheHostKeptTheSize) {
    store(std::nullopt);
    Editor editor(processor);
    EXPECT_TRUE(editor.requestSize(414, 36));
    EXPECT_EQ(editor.getHeight(), 36);
    EXPECT_FALSE(editor.requestSize(424.5, 462)); // truncated to 424: not the size asked for
    EXPECT_TRUE(editor.requestSize(424, 462));

    StubbornHost host;
    host.addAndMakeVisible(editor);
    EXPECT_FALSE(editor.requestSize(414, 36));
    EXPECT_EQ(editor.getWidth(), 424);
    // So the view keeps its layout and the preference stays as it was.
    editor.getView()->toggleCompact(&editor.getView()->disclosure);
    EXPECT_FALSE(editor.getView()->isCompact());
    ov::platform::Preferences prefs;
    prefs.synchronize();
    EXPECT_FALSE(prefs.copyValue("CompactEditor").has_value());
    host.removeChildComponent(&editor);
}

TEST_F(EditorTest, TheViewSwitchesTheEditorThroughTheCallback) {
    store(std::nullopt);
    Editor editor(processor);
    auto& view = *editor.getView();
    view.toggleCompact(&view.disclosure);
    EXPECT_EQ(editor.getWidth(), 414);
    EXPECT_EQ(editor.getHeight(), 36);
    EXPECT_EQ(view.getBounds(), editor.getLocalBounds());
    Editor next(processor); // the next editor opens in the layout last chosen
    EXPECT_EQ(next.getHeight(), 36);
}

TEST_F(EditorTest, ManyEditorsOfOneProcessorComeAndGo) {
    // Under AddressSanitizer: nothing of one editor is touched after it went, with another open.
    store(std::nullopt);
    auto first = std::make_unique<Editor>(processor);
    for (int i = 0; i < 20; ++i) {
        Editor other(processor);
        other.getView()->pollTick();
        first->getView()->pollTick();
    }
    first.reset();
    Editor last(processor);
    last.getView()->pollTick();
    EXPECT_EQ(last.getView()->owner, &processor);
}

// With a display (CI runs these tests under xvfb-run and AddressSanitizer): an editor in a window
// polls and routes clicks through its monitor, stops both when it leaves the window, and an
// editor closed just as its timer is due, again and again, touches nothing freed.
TEST_F(EditorTest, InAWindowTheTimerAndMonitorRunAndAClosedEditorTouchesNothingFreed) {
#if TIDEWELL_VIEW_X11
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
    ov::host::installLenientXErrorHandler();
    store(std::nullopt);
    {
        Editor editor(processor);
        auto& view = *editor.getView();
        EXPECT_EQ(view.poll, nullptr);
        editor.addToDesktop(0);
        editor.setVisible(true);
        viewtest::runMessages(50);
        ASSERT_TRUE(view.hasWindow());
        EXPECT_NE(view.poll, nullptr);
        EXPECT_NE(view.routeEvents, nullptr);
        bool self = true, children = true;
        view.disclosure.getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self); // bound and in a window: the monitor hands the listed controls their clicks
        view.delay.getInterceptsMouseClicks(self, children);
        EXPECT_TRUE(self); // the others take them by the normal path
        editor.removeFromDesktop();
        viewtest::runMessages(150); // by the next tick at the latest
        EXPECT_EQ(view.poll, nullptr);
        EXPECT_EQ(view.routeEvents, nullptr);
        view.disclosure.getInterceptsMouseClicks(self, children);
        EXPECT_TRUE(self);
        editor.addToDesktop(0); // reopening restarts them
        EXPECT_NE(view.poll, nullptr);
        editor.removeFromDesktop();
    }
    for (int i = 0; i < 12; ++i) {
        auto other = std::make_unique<Params>();
        auto editor = std::make_unique<Editor>(*other);
        editor->addToDesktop(0);
        editor->setVisible(true);
        viewtest::runMessages(95 + 2 * i); // around the first tick
        editor.reset();
        if (i % 2 == 0) other.reset(); // the processor may go right after its editor
        viewtest::runMessages(120);    // a tick that was already queued is delivered now
    }
#else
    GTEST_SKIP() << "built without X11";
#endif
}

} // namespace
