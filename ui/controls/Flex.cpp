/*
 * Shared drawing helpers for the custom controls: field background, menu arrow, symbols, divider
 * and text, plus a way to dismiss tool tips. The drawing functions keep no state and work in the
 * caller's coordinates, so callers do their own rounding to whole positions.
 */
#include "ui/controls/Flex.h"

#include "ui/Palette.h"

#include <cmath>

namespace flex {

namespace {

// Opaque, so the view behind need not be repainted for it; mouse clicks pass through, and
// accessibility clients skip it as decoration.
class Divider final : public juce::Component {
public:
    Divider() {
        setOpaque(true);
        setInterceptsMouseClicks(false, false);
    }
    void paint(juce::Graphics& g) override { g.fillAll(ui::palette::divider); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override {
        return createIgnoredAccessibilityHandler(*this);
    }
};


} // namespace

void field(juce::Graphics& g, juce::Rectangle<float> rect, bool enabled) {
    // A 1-wide stroke straddles its path, so the inset of half a unit keeps the outline inside
    // rect and, for whole coordinates, on whole pixels.
    const auto r = rect.reduced(0.5f);
    g.setColour(enabled ? ui::palette::fieldFill : ui::palette::fieldFillDisabled);
    g.fillRoundedRectangle(r, 6.0f);
    g.setColour(enabled ? ui::palette::fieldStroke : ui::palette::fieldStrokeDisabled);
    g.drawRoundedRectangle(r, 6.0f, 1.0f);
}

// A downward chevron measured from the right edge x and the middle y: for x = 100 it runs from 85
// to 91 with its tip at 88.
void arrow(juce::Graphics& g, float x, float y, juce::Colour colour) {
    juce::Path p;
    p.startNewSubPath(x - 15.0f, y - 1.5f);
    p.lineTo(x - 12.0f, y + 1.5f);
    p.lineTo(x - 9.0f, y - 1.5f);
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void symbol(juce::Graphics& g, TW27VSTSymbol which, juce::Rectangle<float> area, juce::Colour colour) {
    if (which == TW27VSTSymbol::none || area.isEmpty()) return;
    g.setColour(colour);
    const float s = std::min(area.getWidth(), area.getHeight());
    // The largest centred square, so a symbol is never stretched in an oblong area.
    const auto box = area.withSizeKeepingCentre(s, s);
    const float u = s / 12.0f; // drawn on a 12-unit grid
    auto at = [&](float x, float y) { return juce::Point<float>(box.getX() + x * u, box.getY() + y * u); };
    if (which == TW27VSTSymbol::qrcode) {
        // Three finder patterns and a few modules.
        const float w = 1.1f * u;
        // Each pattern is 4 units wide, with its 1.2 square centred by 1.4 on either side. The
        // outer ones end at 7.4 + 4 = 11.4, leaving the same 0.6 margin as at the start.
        for (auto corner : {at(0.6f, 0.6f), at(7.4f, 0.6f), at(0.6f, 7.4f)}) {
            g.drawRoundedRectangle({corner.x, corner.y, 4.0f * u, 4.0f * u}, 0.8f * u, w);
            g.fillRect(juce::Rectangle<float>(corner.x + 1.4f * u, corner.y + 1.4f * u, 1.2f * u, 1.2f * u));
        }
        for (auto m : {at(7.4f, 7.4f), at(9.8f, 7.4f), at(8.6f, 8.6f), at(7.4f, 9.8f), at(9.8f, 9.8f)})
            g.fillRect(juce::Rectangle<float>(m.x, m.y, 1.6f * u, 1.6f * u));
        return;
    }
    // The globe: outline, a meridian ellipse, the central meridian, the equator and two parallels.
    const float w = std::max(1.0f, 1.0f * u);
    // Half the line width is taken off each side so that the outline stays within the box.
    const auto inner = box.reduced(w * 0.5f);
    juce::Path p;
    p.addEllipse(inner);
    p.addEllipse(inner.withSizeKeepingCentre(inner.getWidth() * 0.46f, inner.getHeight()));
    p.startNewSubPath(inner.getCentreX(), inner.getY());
    p.lineTo(inner.getCentreX(), inner.getBottom());
    p.startNewSubPath(inner.getX(), inner.getCentreY());
    p.lineTo(inner.getRight(), inner.getCentreY());
    for (float f : {0.25f, 0.75f}) {
        const float y = inner.getY() + inner.getHeight() * f;
        // Half the circle's chord at that height, so the parallels end on the outline: f = 0.25
        // gives sqrt(1 - 0.25), about 0.87 of the radius.
        const float half = inner.getWidth() * 0.5f * std::sqrt(1.0f - (2.0f * f - 1.0f) * (2.0f * f - 1.0f));
        p.startNewSubPath(inner.getCentreX() - half, y);
        p.lineTo(inner.getCentreX() + half, y);
    }
    g.strokePath(p, juce::PathStrokeType(w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The caller owns the result and must keep it: the view only refers to its child, and destroying
// the rule takes it off the view. At 20 and 384 wide, it leaves equal margins of 20 in the
// 424-wide layout.
std::unique_ptr<juce::Component> divider(juce::Component& view, int y) {
    auto rule = std::make_unique<Divider>();
    rule->setBounds(20, y, 384, 1);
    view.addAndMakeVisible(*rule);
    return rule;
}

void text(juce::Graphics& g, const juce::String& s, const juce::Font& font, juce::Colour colour, juce::Point<float> origin) {
    juce::GlyphArrangement glyphs;
    // Glyphs are placed by their baseline, whereas origin is the top left of the line; the ascent
    // makes up the difference.
    glyphs.addLineOfText(font, s, origin.x, origin.y + font.getAscent());
    g.setColour(colour);
    glyphs.draw(g);
}

float textWidth(const juce::String& s, const juce::Font& font) { return font.getStringWidthFloat(s); }
float textHeight(const juce::Font& font) { return font.getHeight(); }

void hideToolTips() {
    auto& desktop = juce::Desktop::getInstance();
    // Counts down because hiding a tip can take its window off the desktop, which would shift the
    // entries after it and make an upward loop skip one.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* tip = dynamic_cast<juce::TooltipWindow*>(desktop.getComponent(i))) tip->hideTip();
}

} // namespace flex
