// The controls and the whole view drawn without a display, compared with the reference images in
// references/ (scripts/ui-references regenerates them), and the exact colours the design fixes
// checked pixel by pixel, so that a wrong reference cannot pass.

#include "ui/view/ViewSupport.h"

#include "ui/Palette.h"
#include "ui/View.h"
#include "ui/controls/Flex.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace p = ui::palette;

// A point in the snapshot at scale 1, where image pixels and component points coincide, and the
// colour it must have.
struct Pixel {
    int x, y;
    juce::Colour colour;
};

// The name is both the reference image's name and the trace shown on failure. The component comes
// from a factory, so it is built only when the test reaches its scene and is gone before the next
// one.
struct Scene {
    std::string name;
    std::function<std::unique_ptr<juce::Component>()> make;
    std::vector<Pixel> pixels;
};

// Builds a control at the origin with the given size and hands it to setUp last, so that nothing
// here overwrites the state a scene asks for. Callers must name the type: it occurs only inside
// std::function, from which a lambda cannot deduce it.
template <class Control>
std::unique_ptr<juce::Component> control(int w, int h, std::function<void(Control&)> setUp) {
    auto c = std::make_unique<Control>();
    c->setBounds(0, 0, w, h);
    c->setVisible(true); // before a pressed state is set: showing a button resets its state
    setUp(*c);
    return c;
}

// Returns a factory, not a control. The parameters are gone by the time it runs, so both lambdas
// capture by value; detail is copied as a bare pointer and must therefore point to text that lives
// on, such as a string literal.
auto route(bool on, bool enabled, bool warning, bool compact, bool japanese, const char* detail) {
    return [=] {
        return control<TW27VSTRoute>(compact ? 163 : 384, compact ? 34 : 76, [=](TW27VSTRoute& r) {
            r.setButtonText(juce::String::fromUTF8(japanese ? "iOSでモニター" : "Monitor on iOS"));
            r.detail = juce::String::fromUTF8(detail);
            r.setState(on ? 1 : 0);
            r.setEnabled(enabled);
            r.warning = warning;
            r.compact = compact;
            r.japanese = japanese;
        });
    };
}

auto option(bool on, bool enabled, bool down, juce::Colour tint) {
    return [=] {
        return control<TW27VSTViewOption>(155, 25, [=](TW27VSTViewOption& o) {
            o.setButtonText("Bounce protection");
            o.contentTint = tint;
            o.setState(on ? 1 : 0);
            o.setEnabled(enabled);
            // Pressed is separate from on: the option-off-highlighted scene is state 0 with the
            // button held down. It is applied last so that the calls before it cannot undo it.
            if (down) o.setState(juce::Button::buttonDown);
        });
    };
}

// The size is a parameter because it does not follow from the flags: of the two compact scenes,
// one is 149 wide and the target field 56.
auto quality(const char* title, bool enabled, bool compact, bool target, int w, int h) {
    return [=] {
        return control<TW27VSTViewQualityButton>(w, h, [=](TW27VSTViewQualityButton& b) {
            b.setButtonText(juce::String::fromUTF8(title));
            b.setEnabled(enabled);
            b.compact = compact;
            b.targetField = target;
            if (target) b.contentTint = p::violet;
        });
    };
}

auto qualityLink(bool on, bool enabled, bool down) {
    return [=] {
        return control<TW27VSTViewQualityLink>(48, 50, [=](TW27VSTViewQualityLink& l) {
            l.setState(on ? 1 : 0);
            l.setEnabled(enabled);
            if (down) l.setState(juce::Button::buttonDown);
        });
    };
}

// The title goes to JUCE as a plain char pointer, unlike the other helpers' UTF-8 texts, so it has
// to be ASCII.
auto action(const char* title, bool image, bool enabled, int w, int h) {
    return [=] {
        return control<TW27VSTViewAction>(w, h, [=](TW27VSTViewAction& a) {
            a.setButtonText(title);
            a.image = image ? TW27VSTSymbol::qrcode : TW27VSTSymbol::none;
            a.setEnabled(enabled);
        });
    };
}

auto language(bool enabled, int selected) {
    return [=] {
        return control<TW27VSTViewLanguage>(144, 28, [=](TW27VSTViewLanguage& l) {
            l.addItem("English");
            l.addItem(juce::String::fromUTF8("日本語"));
            // The index counts from 0 in the order of the addItem calls, which must come first: 0
            // is English, 1 is Japanese.
            l.selectItemAtIndex(selected);
            l.setEnabled(enabled);
        });
    };
}

// The view is drawn unbound, with no processor behind it, so the picture depends on no engine
// state. No showCompact call is made either: the bounds given to the constructor are all that asks
// for the compact layout.
auto view(bool compact, bool japanese) {
    return [=] {
        auto v = std::make_unique<TW27VSTView>(compact ? juce::Rectangle<int>(0, 0, 414, 36) : juce::Rectangle<int>(0, 0, 424, 462));
        if (japanese) v->applyLanguage(true);
        return std::unique_ptr<juce::Component>(std::move(v));
    };
}

// The route switch's fixed points: outer ring (x 0), inner fill (x 2), track (top middle).
std::vector<Pixel> routePixels(juce::Colour ring, juce::Colour inner, juce::Colour track) {
    // These points fit only the full 384 by 76 switch, where x 383 is the last column. The compact
    // one is 163 wide, so its scenes list points of their own.
    return {{0, 38, ring}, {383, 38, ring}, {192, 0, ring}, {2, 38, inner}, {150, 70, inner}, {333, 22, track}};
}

// Built at the first call and kept for the whole run, so the returned reference stays valid. The
// route rows show that ring and inner fill are chosen separately: off with a warning keeps the
// plain fieldStroke ring but takes the warning fill, and disabled changes only the track. In
// option-on-disabled the box stays violet with a dark tick while the text alone turns to the
// disabled colour.
const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        {"route-off", route(false, true, false, false, false, "Playing through DAW output"),
         routePixels(p::fieldStroke, p::fieldFill, p::outlineOff)},
        {"route-on", route(true, true, false, false, false, "iPhone / iPad playing · DAW output muted"),
         routePixels(p::accent, p::routeInnerOn, p::accent)},
        {"route-on-warning", route(true, true, true, false, false, "Silent · Turn off to hear the DAW output"),
         routePixels(p::warning, p::routeInnerWarning, p::warning)},
        {"route-off-warning", route(false, true, true, false, false, "Unsupported rate · iOS unavailable"),
         routePixels(p::fieldStroke, p::routeInnerWarning, p::outlineOff)},
        {"route-off-disabled", route(false, false, false, false, false, "DAW output · Connect USB to switch"),
         routePixels(p::fieldStroke, p::fieldFill, p::fieldStrokeDisabled)},
        {"route-on-japanese", route(true, true, false, false, true, "iOS"), routePixels(p::accent, p::routeInnerOn, p::accent)},
        {"route-off-japanese", route(false, true, false, false, true, "DAW出力で再生"),
         routePixels(p::fieldStroke, p::fieldFill, p::outlineOff)},
        {"route-compact-off", route(false, true, false, true, false, ""), {{139, 6, p::outlineOff}, {2, 2, p::background}}},
        {"route-compact-on", route(true, true, false, true, false, ""), {{139, 6, p::accent}, {150, 16, p::darkInk}}},
        {"route-compact-on-japanese", route(true, true, false, true, true, ""), {{139, 6, p::accent}}},
        {"route-compact-disabled", route(false, false, false, true, false, ""), {{139, 6, p::fieldStrokeDisabled}}},
        {"option-off", option(false, true, false, p::violet), {{3, 7, p::fieldFill}, {0, 12, p::outlineOff}}},
        {"option-on", option(true, true, false, p::violet), {{3, 7, p::violet}, {0, 12, p::violet}}},
        {"option-off-highlighted", option(false, true, true, p::accent), {{3, 7, p::fieldFill}, {0, 12, p::accent}}},
        {"option-off-disabled", option(false, false, false, p::accent), {{3, 7, p::fieldFill}, {0, 12, p::fieldStrokeDisabled}}},
        // Bounce protection during an offline export: on and disabled, still filled and ticked.
        {"option-on-disabled", option(true, false, false, p::violet),
         {{3, 7, p::violet}, {13, 16, p::violet}, {0, 12, p::violet}, {7, 14, p::darkInk}, {10, 10, p::darkInk},
          {4, 12, p::darkInk}, {27, 7, p::disabledText}}},
        {"quality", quality("MP3", true, false, false, 114, 30), {{4, 15, p::fieldFill}, {0, 15, p::fieldStroke}}},
        {"quality-disabled", quality("Offline", false, false, false, 114, 30),
         {{4, 15, p::fieldFillDisabled}, {0, 15, p::fieldStrokeDisabled}}},
        {"quality-long", quality("44.1 kHz · 32-bit float", true, false, false, 114, 30), {{0, 15, p::fieldStroke}}},
        {"quality-compact", quality("PCM · 48/24", true, true, false, 149, 28), {{0, 14, p::fieldStroke}}},
        {"quality-target", quality("LINK", true, true, true, 56, 28), {{0, 14, p::fieldStroke}}},
        {"qualitylink-on", qualityLink(true, true, false), {{2, 25, p::routeInnerOn}, {0, 25, p::accent}}},
        {"qualitylink-off", qualityLink(false, true, false), {{2, 25, p::fieldFill}, {0, 25, p::fieldStroke}}},
        {"qualitylink-off-highlighted", qualityLink(false, true, true), {{2, 25, p::fieldFill}, {0, 25, p::accent}}},
        {"qualitylink-disabled", qualityLink(true, false, false), {{2, 25, p::fieldFillDisabled}, {0, 25, p::fieldStrokeDisabled}}},
        {"action-image", action("App QR", true, true, 81, 29), {{4, 14, p::fieldFill}, {0, 14, p::fieldStroke}, {40, 0, p::background}}},
        {"action-text", action("Reconnect", false, true, 96, 33), {{4, 16, p::fieldFill}}},
        {"action-disabled", action("Reconnect", false, false, 96, 33), {{4, 16, p::fieldFillDisabled}}},
        {"language", language(true, 0), {{4, 14, p::fieldFill}, {0, 14, p::fieldStroke}}},
        {"language-japanese-disabled", language(false, 1), {{4, 14, p::fieldFillDisabled}}},
        {"view-full", view(false, false),
         {{2, 100, p::background}, {421, 300, p::background}, {200, 235, p::divider}, {200, 307, p::divider},
          {200, 363, p::divider}, {200, 407, p::divider}, {20, 307, p::divider}, {403, 407, p::divider},
          {19, 307, p::background}, {404, 307, p::background}, {200, 306, p::background}, {200, 308, p::background},
          {20, 92, p::fieldStroke}}},
        {"view-full-japanese", view(false, true), {{2, 100, p::background}, {200, 363, p::divider}}},
        {"view-compact", view(true, false), {{2, 2, p::background}, {410, 34, p::background}, {300, 4, p::fieldStrokeDisabled}}},
    };
    // In view-full, a rule's ends are fixed by pairs of neighbours: at y 307, x 20 is divider and
    // x 19 background, and x 404 is background again. With x 403 checked on the rule at 407, that
    // makes rules 384 points long, the full route switch's width. Rows 306 and 308 hold the
    // thickness to one point.
    return all;
}

// The checks in the loop do not stop the test, so one run reports every scene that differs.
TEST(DrawingTest, EveryControlStateAndBothLayoutsMatchTheirReferences) {
    for (const auto& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        auto component = scene.make();
        const auto image = viewtest::snapshot(*component);
        EXPECT_EQ(viewtest::compareWithReference(image, scene.name), "");
        // These colours come from the palette and not from the image files, so regenerating the
        // references from a wrong drawing still fails here.
        for (const auto& px : scene.pixels)
            EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, px.x, px.y), px.colour))
                << px.x << "," << px.y << ": " << viewtest::pixel(image, px.x, px.y).toString() << " instead of " << px.colour.toString();
    }
}

TEST(DrawingTest, AtTwiceTheScaleEveryEdgeStaysSharp) {
    // HiDPI: everything is drawn as vectors at the display's scale, nothing as a 1x bitmap, so a
    // one-point rule is exactly two pixel rows and the ring exactly two columns.
    TW27VSTView v({0, 0, 424, 462});
    const auto image = viewtest::snapshot(v, 2.0f);
    // The size is asserted, not just expected, because the pixel positions below make sense only
    // in an image of exactly twice 424 by 462.
    ASSERT_EQ(image.getWidth(), 848);
    ASSERT_EQ(image.getHeight(), 924);
    // A rule at point y covers rows 2y and 2y + 1. For 235 these are 470 and 471, with background
    // required at 469 and 472; a blurred or shifted edge would colour one of those. Column 400 is
    // point 200, where view-full checks the same rules.
    for (int y : {235, 307, 363, 407}) {
        EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 400, 2 * y - 1), p::background)) << y;
        EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 400, 2 * y), p::divider)) << y;
        EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 400, 2 * y + 1), p::divider)) << y;
        EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 400, 2 * y + 2), p::background)) << y;
    }
    // The same ring point as (20, 92) in view-full: column 20 becomes 40 and 41, and row 92
    // becomes 184.
    EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 40, 184), p::fieldStroke));
    EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 41, 184), p::fieldStroke));
    EXPECT_EQ(viewtest::compareWithReference(image, "view-full-2x"), "");
}

TEST(DrawingTest, TheFieldHelperInsetsByHalfAPointAndTheArrowEndsNinePointsLeft) {
    juce::Image image(juce::Image::RGB, 60, 30, true);
    {
        // The graphics context ends with this block, before the image is read, so that no drawing
        // is still pending.
        juce::Graphics g(image);
        g.fillAll(p::background);
        flex::field(g, {0, 0, 60, 30}, true);
        flex::arrow(g, 60, 15, p::primary);
    }
    // A line one point wide centred on x 0.5 fills column 0 completely and leaves column 1 to the
    // fill. Centred on x 0 it would lose half its width outside the image and column 0 would be a
    // blend.
    EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 0, 15), p::fieldStroke));
    EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 1, 15), p::fieldFill));
    EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, 30, 0), p::fieldStroke));
    // The chevron's lowest point (48, 16.5) is drawn; nothing right of x 52 is.
    EXPECT_FALSE(viewtest::sameColour(viewtest::pixel(image, 48, 16), p::fieldFill));
    // Nine points left of 60 is 51, so 52 is the first column that must be clear. The loop ends at
    // 57, short of the ring in column 59.
    for (int x = 52; x < 58; ++x) EXPECT_TRUE(viewtest::sameColour(viewtest::pixel(image, x, 15), p::fieldFill)) << x;
}

} // namespace
