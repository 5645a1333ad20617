#pragma once
// The editor's look-and-feel for what the custom controls do not draw themselves: captions,
// the delay field, tool tips, menus and call-out boxes, in the dark palette and the embedded
// typeface. One instance is shared by every editor of the process (hold it through a
// SharedResourcePointer); it is set on the view and the tool-tip window, never as the
// process-wide default.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui {

class TW27VSTLookAndFeel : public juce::LookAndFeel_V4 {
public:
    TW27VSTLookAndFeel();

    // A caption is one line, clipped like a label that does not wrap: never squeezed.
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getPopupMenuFont() override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;
};

} // namespace ui
