/*
 * Draws a toggle as three layers: a bracket reaching to the rows above and below, a box over its
 * left side, and a chain with a caption inside the box. All coordinates are fixed and do not
 * follow the component's size. State 1 closes the gaps in the bracket and the chain; the disabled
 * colours take precedence over the state.
 */
#include "ui/controls/QualityLink.h"

#include "ui/Palette.h"
#include "ui/controls/Flex.h"

#include <cmath>

TW27VSTViewQualityLink::TW27VSTViewQualityLink(const juce::String& name) : TW27VSTButton(name) {
    setClickingTogglesState(true);
}

void TW27VSTViewQualityLink::paintButton(juce::Graphics& g, bool, bool down) {
    namespace p = ui::palette;
    const bool enabled = isEnabled(), on = state() == 1;
    const auto icon = !enabled ? p::disabledText : on ? p::accent : p::secondary;

    // The bracket joining the two rows.
    {
        // When off, the two arms stop at y 20 and 30, leaving a 10-point gap; when on, they meet
        // at 25.
        const float gap = on ? 0.0f : 5.0f;
        juce::Path bracket;
        bracket.startNewSubPath(39, 25 - gap);
        bracket.lineTo(39, 9.5f);
        bracket.cubicTo(39, 7.5f, 40.5f, 6, 42.5f, 6);
        bracket.lineTo(46, 6);
        bracket.startNewSubPath(39, 25 + gap);
        bracket.lineTo(39, 40.5f);
        bracket.cubicTo(39, 42.5f, 40.5f, 44, 42.5f, 44);
        bracket.lineTo(46, 44);
        if (on) {
            // The stub starts at 31.5, the right edge of the box after its half-point inset, and
            // ends on the bracket's spine.
            bracket.startNewSubPath(31.5f, 25);
            bracket.lineTo(39, 25);
        }
        g.setColour(!enabled ? p::fieldStrokeDisabled : on ? p::accent : p::outlineOff);
        g.strokePath(bracket, juce::PathStrokeType(on ? 1.5f : 1.25f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    // The box.
    const auto box = juce::Rectangle<float>(0, 4, 32, 42).reduced(0.5f);
    g.setColour(!enabled ? p::fieldFillDisabled : on ? p::routeInnerOn : p::fieldFill);
    g.fillRoundedRectangle(box, 6.0f);
    g.setColour(on || !enabled ? (enabled ? p::accent : p::fieldStrokeDisabled) : (down ? p::accent : p::fieldStroke));
    g.drawRoundedRectangle(box, 6.0f, 1.0f);

    // The chain, tilted.
    {
        juce::Graphics::ScopedSaveState saved(g);
        // The order matters: the chain is turned and shrunk about its own origin, and only then
        // moved to (16, 19) in the box.
        g.addTransform(juce::AffineTransform::rotation(juce::degreesToRadians(-42.0f)).scaled(0.88f).translated(16, 19));
        // The links' open ends lie at -a and a: 3 units apart when on, 8 when off.
        const float a = on ? 1.5f : 4.0f;
        juce::Path chain;
        chain.startNewSubPath(-a, -4);
        chain.lineTo(-7, -4);
        chain.cubicTo(-12.33f, -4, -12.33f, 4, -7, 4);
        chain.lineTo(-a, 4);
        chain.startNewSubPath(a, -4);
        chain.lineTo(7, -4);
        chain.cubicTo(12.33f, -4, 12.33f, 4, 7, 4);
        chain.lineTo(a, 4);
        if (on) {
            chain.startNewSubPath(-5, 0);
            chain.lineTo(5, 0);
        } else {
            chain.startNewSubPath(0, -7);
            chain.lineTo(0, -4.5f);
            chain.startNewSubPath(0, 4.5f);
            chain.lineTo(0, 7);
        }
        g.setColour(icon);
        g.strokePath(chain, juce::PathStrokeType(1.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    const auto f = ui::systemFont(9, ui::Weight::bold);
    // 16 is the box's centre line, so a caption 23 points wide starts at round(4.5) = 5.
    flex::text(g, "LINK", f, icon, {std::round(16.0f - flex::textWidth("LINK", f) * 0.5f), 30});
}
