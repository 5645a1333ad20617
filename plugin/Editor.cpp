/*
 * Hosts the view inside the plug-in window and keeps the two the same size. The stored layout
 * picks the first size; later ones come from the view through requestSize(), whose setSize() leads
 * to resized() and so back to the view's bounds.
 */
#include "plugin/Editor.h"

#include "platform/Preferences.h"
#include "plugin/Processor.h"
#include "ui/View.h"

bool Editor::storedCompact() {
    ov::platform::Preferences prefs;
    prefs.synchronize();
    const auto value = prefs.copyValue("CompactEditor");
    // An absent value or one of another type, such as the integer 1, selects the full layout.
    return value && value->asBoolean() == std::optional<bool>(true);
}

Editor::Editor(Params& params) : juce::AudioProcessorEditor(params) {
    const bool compact = storedCompact();
    const int width = compact ? TW27VSTView::kCompactWidth : TW27VSTView::kFullWidth;
    const int height = compact ? TW27VSTView::kCompactHeight : TW27VSTView::kFullHeight;
    view = std::make_unique<TW27VSTView>(juce::Rectangle<int>(0, 0, width, height));
    view->bind(&params);
    addAndMakeVisible(*view);
    setResizable(false, false);
    setSize(width, height);
    view->requestEditorSize = [this](double w, double h) { return requestSize(w, h); };
    // Listens to nested children too, since the view covers the whole editor and receives the
    // pointer events.
    addMouseListener(this, true);
}

Editor::~Editor() {
    // The callback captures this editor, so it is cleared before teardown goes on.
    view->requestEditorSize = nullptr;
    view->bind(nullptr);
    removeChildComponent(view.get());
    view.reset();
    removeMouseListener(this);
    if (tooltips != nullptr) tooltips->setLookAndFeel(nullptr);
}

void Editor::mouseEnter(const juce::MouseEvent&) {
    if (tooltips != nullptr) return;
    tooltips = std::make_unique<juce::TooltipWindow>(nullptr, 700);
    tooltips->setLookAndFeel(&lookAndFeel.get());
}

void Editor::mouseExit(const juce::MouseEvent& event) {
    // Leaving one control for another is not leaving the editor.
    if (tooltips == nullptr || getScreenBounds().contains(event.getScreenPosition())) return;
    // The window must let go of the shared look-and-feel before it is destroyed.
    tooltips->setLookAndFeel(nullptr);
    tooltips.reset();
}

bool Editor::requestSize(double width, double height) {
    setSize(int(width), int(height));
    // Sizes are truncated to whole pixels: a request for 640.5 sets 640 and returns false.
    return double(getWidth()) == width && double(getHeight()) == height;
}

void Editor::resized() {
    if (view != nullptr) view->setBounds(getLocalBounds());
}
