#pragma once
// The plug-in's editor as the framework sees it: it owns the view, binds it to the processor,
// sizes itself to the layout the user last chose ("CompactEditor") and resizes when the view
// asks. It draws nothing itself and is not resizable by the user.
//
// Main thread only. The processor outlives the editor.

#include "ui/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class Params;
class TW27VSTView;

class Editor : public juce::AudioProcessorEditor {
public:
    explicit Editor(Params& processor);
    ~Editor() override;

    void resized() override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

    TW27VSTView* getView() const noexcept { return view.get(); }

    // The resize callback given to the view: true exactly when the editor now has the size.
    bool requestSize(double width, double height);

    // The layout the next editor opens in: compact only when "CompactEditor" is the boolean true.
    static bool storedCompact();

private:
    juce::SharedResourcePointer<ui::TW27VSTLookAndFeel> lookAndFeel;
    // The tool tips, while the pointer is over the editor: a tool-tip window polls the pointer
    // ten times a second (its own timer and a global mouse listener), which an idle editor in a
    // corner of the screen must not cost the host.
    std::unique_ptr<juce::TooltipWindow> tooltips;
    std::unique_ptr<TW27VSTView> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};
