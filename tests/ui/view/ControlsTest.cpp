// The custom controls' mouse and accessibility behaviour and the quality button's font rule.

#include "ui/view/ViewSupport.h"

#include "ui/controls/Action.h"
#include "ui/controls/Link.h"
#include "ui/controls/QualityButton.h"
#include "ui/controls/QualityLink.h"
#include "ui/controls/Route.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlsTest, ALinkActsOnceForADoubleClickAndNeverWhenDisabled) {
    TW27VSTLink link;
    TW27VSTViewAction action;
    TW27VSTViewQualityButton quality;
    // The casts give the braced list one element type, without which the loop would not compile.
    // All three controls then go through the same calls and must keep the same click rules.
    for (TW27VSTLink* control : {&link, static_cast<TW27VSTLink*>(&action), static_cast<TW27VSTLink*>(&quality)}) {
        control->setBounds(0, 0, 60, 30);
        int sent = 0;
        juce::Component* sender = nullptr;
        control->action = [&](juce::Component* s) {
            ++sent;
            sender = s;
        };
        // Two presses and one release must add up to one action. The count is read only after the
        // release, so this does not say which event sends it.
        control->mouseDown(viewtest::mouseDown(*control, {5, 5}, 1));
        control->mouseDown(viewtest::mouseDown(*control, {5, 5}, 2)); // the double click's second press
        control->mouseUp(viewtest::mouseDown(*control, {5, 5}, 2));
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(sender, control);
        control->setEnabled(false);
        // Both ways in are tried while disabled. The counter is not reset, so 1 still stands for
        // the double click alone.
        control->mouseDown(viewtest::mouseDown(*control, {5, 5}, 1));
        control->monitorMouseDown(viewtest::mouseDown(*control, {5, 5}, 1));
        EXPECT_EQ(sent, 1);
        control->setEnabled(true);
        control->monitorMouseDown(viewtest::mouseDown(*control, {5, 5}, 1)); // the monitor's delivery acts too
        EXPECT_EQ(sent, 2);
        EXPECT_EQ(control->state(), 0); // and does not toggle
    }
}

TEST(ControlsTest, TheRouteSwitchOnlyChoosesNeverToggles) {
    struct Case {
        bool enabled, withChoose;
        int clicks;
        bool chosen;
    };
    // The first row meets every condition; the others drop the single click, the callback, the
    // enabled state, and then the last two together. The second row's press has a click count of 2
    // with no single press before it.
    const Case cases[] = {{true, true, 1, true},   {true, true, 2, false}, {true, false, 1, false},
                          {false, true, 1, false}, {false, false, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.withChoose << c.clicks);
        TW27VSTRoute route;
        route.setBounds(0, 0, 384, 76);
        int chosen = 0, sent = 0;
        if (c.withChoose) route.choose = [&] { ++chosen; };
        route.action = [&](juce::Component*) { ++sent; };
        route.setEnabled(c.enabled);
        route.mouseDown(viewtest::mouseDown(route, {100, 30}, c.clicks));
        route.mouseUp(viewtest::mouseDown(route, {100, 30}, c.clicks));
        EXPECT_EQ(chosen, c.chosen ? 1 : 0);
        EXPECT_EQ(sent, 0);           // the switch reaches its owner through `choose` only
        EXPECT_EQ(route.state(), 0);  // a click never changes the state
        // This press takes no click count: the second row, whose mouse press chose nothing, goes
        // from 0 to 1 here, and the first row from 1 to 2.
        const bool pressed = route.accessibilityPerformPress();
        EXPECT_EQ(pressed, c.enabled && c.withChoose);
        EXPECT_EQ(chosen, (c.chosen ? 1 : 0) + (pressed ? 1 : 0));
    }
}

TEST(ControlsTest, TheQualityLinkIsAStandardToggle) {
    TW27VSTViewQualityLink link;
    int sent = 0;
    link.action = [&](juce::Component*) { ++sent; };
    // No release follows: the monitor's press alone flips the state and sends the action.
    link.monitorMouseDown(viewtest::mouseDown(link, {10, 10}));
    EXPECT_EQ(link.state(), 1);
    EXPECT_EQ(sent, 1);
    link.monitorMouseDown(viewtest::mouseDown(link, {10, 10}));
    EXPECT_EQ(link.state(), 0);
    EXPECT_EQ(sent, 2);
}

TEST(ControlsTest, AQualityTitleTooWideGetsTheSmallFontAndADisabledButtonHasNoArrowRoom) {
    TW27VSTViewQualityButton b;
    b.setBounds(0, 0, 114, 30);
    b.setButtonText("MP3");
    EXPECT_EQ(b.availableWidth(), 114.0f - 29.0f);
    EXPECT_EQ(b.titleFont().getHeight(), ui::systemFont(13, ui::Weight::semibold).getHeight());
    EXPECT_EQ(b.titleFont().getTypefacePtr()->getStyle(), "SemiBold");
    b.compact = true;
    EXPECT_EQ(b.titleFont().getHeight(), ui::systemFont(12, ui::Weight::semibold).getHeight());
    // compact is still set, so 11 instead of 12 shows that targetField outranks it.
    b.targetField = true;
    EXPECT_EQ(b.titleFont().getHeight(), ui::systemFont(11, ui::Weight::semibold).getHeight());
    b.targetField = false;
    b.compact = false;
    b.setButtonText(juce::String::fromUTF8("44.1 kHz · 32-bit float"));
    EXPECT_EQ(b.titleFont().getHeight(), ui::systemFont(11, ui::Weight::medium).getHeight());
    EXPECT_EQ(b.titleFont().getTypefacePtr()->getStyle(), "Medium");
    b.setEnabled(false);
    EXPECT_EQ(b.availableWidth(), 114.0f - 16.0f); // 13 more points without the arrow
    // A title that fits only without the arrow keeps the large font when disabled.
    const auto large = ui::systemFont(13, ui::Weight::semibold);
    // The loop measures one letter ahead, so it stops at the longest run that fits 98 points. An A
    // is narrower than 13 points here, so that run is also wider than the 85 points left beside
    // the arrow.
    juce::String title = "A";
    while (large.getStringWidthFloat(title + "A") <= 114.0f - 16.0f) title += "A";
    b.setButtonText(title);
    EXPECT_EQ(b.titleFont().getHeight(), large.getHeight());
    // The text is unchanged but the limit is back to 85, so the font has to follow the enabled
    // state as well as the title.
    b.setEnabled(true);
    EXPECT_EQ(b.titleFont().getHeight(), ui::systemFont(11, ui::Weight::medium).getHeight());
}

} // namespace
