// What an idle display update costs besides time: nothing on the heap and no repaint, in every
// steady state a view shows; and a change repaints only because something changed.
#include "MallocCount.h"
#include "RepaintCount.h"
#include "ViewFixture.h"

namespace {

using namespace viewtest;
using ov::Engine;

class RefreshCost : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        view->setVisible(true);
        repaints = &RepaintCount::on(*view);
        // A still clock (timebase 0/1), so a streaming line stays a streaming line.
        engine().timebase = {0, 1};
    }
    // Two ticks settle a new state (the first also reads the preference after the token's first
    // check); then the next ticks must cost nothing.
    void expectIdle(const char* state) {
        view->refresh();
        view->refresh();
        const long before = repaints->requests;
        const long calls = heapCalls([&] {
            for (int i = 0; i < 20; ++i) view->refresh();
        });
        if (mallocCounting) {
            EXPECT_EQ(calls, 0) << state;
        }
        EXPECT_EQ(repaints->requests, before) << state;
    }
    RepaintCount* repaints = nullptr;
};

TEST_F(RefreshCost, IdleTicksNeitherAllocateNorRepaint) {
    ASSERT_GE(view->languageToken, 0);
    expectIdle("waiting for USB");
    engine().usbStatus.store(-1);
    expectIdle("usbmuxd unavailable");
    engine().connected.store(true);
    engine().lastPacketTime.store(uint64_t(0) - 1000);
    engine().dropped.store(12);
    engine().publishedFlags.store(ov::hflags::playing | ov::hflags::transport | ov::hflags::positionValid);
    expectIdle("streaming");
    engine().quality.iosCapable.store(true);
    ASSERT_TRUE(engine().quality.choose(66, ov::Linked, 48000, 0));
    expectIdle("MP3 linked, app up");
    engine().controlWord.fetch_or(Engine::kRoute);
    expectIdle("routed");
    view->applyLanguage(true);
    expectIdle("Japanese");
    compact(true);
    expectIdle("compact");
    engine().controlWord.fetch_or(Engine::kProtect);
    expectIdle("protected");
    engine().sampleRate.store(32000);
    expectIdle("unsupported rate");
    view->bind(nullptr);
    expectIdle("unbound");
}

TEST_F(RefreshCost, AChangeAllocatesAndRepaints) {
    engine().connected.store(true);
    engine().lastPacketTime.store(uint64_t(0) - 1000);
    view->refresh();
    view->refresh();
    const long before = repaints->requests;
    const long calls = heapCalls([&] {
        engine().dropped.fetch_add(1);
        view->refresh();
    });
    if (mallocCounting) {
        EXPECT_GT(calls, 0); // the new text; and proof that the counter counts
    }
    EXPECT_GT(repaints->requests, before);
    EXPECT_EQ(text(view->status), "USB streaming · no sync · 1 dropped");
}

} // namespace
