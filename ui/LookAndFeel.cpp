/*
 * Gives the editor's controls their colours and fonts, and draws labels and tooltips itself. The
 * constructor stores the palette's colours under JUCE's colour ids, and the drawing methods look
 * them up again when painting. A tooltip takes two steps that must agree: getTooltipBounds lays
 * out the text to size and place the window, then drawTooltip repeats that layout inside it. Font,
 * wrap width and padding therefore have to match in both.
 */
#include "ui/LookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace ui {

namespace {
juce::Font tooltipFont() { return systemFont(11, Weight::regular); }
} // namespace

TW27VSTLookAndFeel::TW27VSTLookAndFeel() {
    // Must come first: setting the scheme resets the colour ids to the scheme's own values, which
    // would overwrite the ones set below.
    setColourScheme(getMidnightColourScheme());
    setColour(juce::PopupMenu::backgroundColourId, palette::fieldFill);
    setColour(juce::PopupMenu::textColourId, palette::primary);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, palette::accent.withAlpha(0.35f));
    setColour(juce::PopupMenu::highlightedTextColourId, palette::primary);
    setColour(juce::TooltipWindow::backgroundColourId, palette::fieldFill);
    setColour(juce::TooltipWindow::textColourId, palette::primary);
    setColour(juce::TooltipWindow::outlineColourId, palette::fieldStroke);
    setColour(juce::CaretComponent::caretColourId, palette::primary);
    setColour(juce::TextEditor::highlightColourId, palette::accent.withAlpha(0.35f));
    setColour(juce::TextEditor::highlightedTextColourId, palette::primary);
    setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

void TW27VSTLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label) {
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // During editing the label's text editor shows the text, so drawing it here too would double
    // it.
    if (label.isBeingEdited()) return;
    const auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    g.setColour(label.findColour(juce::Label::textColourId));
    const auto font = label.getFont();
    g.setFont(font);
    // A text that fits is drawn as it stands. One that does not (a long status in Japanese) is
    // narrowed a little, then ends in an ellipsis, rather than losing its last word to the clip.
    if (font.getStringWidthFloat(label.getText()) <= float(area.getWidth()))
        g.drawText(label.getText(), area, label.getJustificationType(), false);
    else
        g.drawFittedText(label.getText(), area, label.getJustificationType(), 1, 0.85f);
}

juce::Font TW27VSTLookAndFeel::getPopupMenuFont() { return systemFont(13, Weight::regular); }

juce::Rectangle<int> TW27VSTLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea) {
    juce::TextLayout layout;
    juce::AttributedString s;
    s.append(tipText, tooltipFont(), palette::primary);
    // Wraps at 360 pixels at most, with lines of similar length.
    layout.createLayoutWithBalancedLineLengths(s, 360.0f);
    // The padding is 7 pixels on the left and right and 4 above and below, the same as drawTooltip
    // takes off.
    const int w = int(layout.getWidth() + 14.0f), h = int(layout.getHeight() + 8.0f);
    // The tip opens towards the middle of the area. With a centre at x = 500 and w = 114, a
    // pointer at 900 puts it at 774, ending 12 pixels before the pointer; a pointer at 300 puts it
    // at 324. The final constraint keeps it inside the area near the edges.
    return juce::Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin(parentArea);
}

void TW27VSTLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) {
    const juce::Rectangle<float> bounds{0.0f, 0.0f, float(width), float(height)};
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    // Inset by half the line width, so the 1-pixel outline falls wholly inside the window and is
    // not clipped.
    g.drawRoundedRectangle(bounds.reduced(0.5f), 4.0f, 1.0f);
    juce::AttributedString s;
    s.append(text, tooltipFont(), findColour(juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    // A different width here could break the lines differently from the measured layout, and the
    // text would no longer fit the window.
    layout.createLayoutWithBalancedLineLengths(s, 360.0f);
    layout.draw(g, bounds.reduced(7.0f, 4.0f));
}

} // namespace ui
