#pragma once
// TW27VSTPopover: the About and App Store panels' popover. A call-out box hanging below its
// anchor with its arrow on the anchor's bottom edge, and transient: a mouse-down anywhere in the
// plug-in's windows outside the popover and its anchor closes it (a click on the anchor is left
// to the anchor's action, which toggles).
//
// It is a child of the anchor's window (the editor's top-level component), not a window of its
// own: an editor lives in a window the host owns, often embedded in the host's, and a window of
// the plug-in's own would neither move, hide nor stack with it. Inside the editor's window it
// goes wherever the editor goes by construction, and it draws only below its anchor and inside
// the anchor's parent (the view), which the panels fit; round the bubble the editor shows. While
// it is open it has the keyboard focus, as a popover's window is key.
//
// It closes itself, synchronously, when its anchor is hidden (the compact layout), leaves its
// window or is deleted, so no popover outlives the editor it belongs to; a window that merely
// leaves the screen is noticed within 0.2 s. A dismiss() of the call out box closes it too, and
// escape does.
//
// Thread safety: main (message) thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ov::info {

// The parts the call-out box is built around; constructed before it.
struct PopoverParts {
    std::unique_ptr<juce::LookAndFeel> frame; // the box's border and arrow sizes; outlives the box
    juce::Component holder;                   // the call-out box's content: holds the panel
    std::unique_ptr<juce::Component> panel;   // the panel shown now
};

class TW27VSTPopover final : private PopoverParts, public juce::CallOutBox, private juce::ComponentListener {
public:
    // Opens `panel` (sized to its preferred size) below `anchor`, which must be in a window.
    // `japanese` records the language the panel was built in.
    TW27VSTPopover(std::unique_ptr<juce::Component> panel, juce::Component& anchor, bool japanese);
    ~TW27VSTPopover() override;

    // Whether `box` is a popover that is shown.
    static bool isShown(const juce::CallOutBox* box);
    // Whether `c` is a popover or lies in one: its mouse events are the popover's own, as they
    // would be in a window of its own, and not the window's under it.
    static bool holds(const juce::Component* c);
    // Closes and deletes the popover `box` points to, if any, and clears `box`. Closed by a
    // mouse-down on its own content (its "Close" button), it goes when the button is released:
    // a window that vanished under a pressed button would never see the release, and the next
    // click anywhere would be taken for the end of that press.
    static void close(juce::Component::SafePointer<juce::CallOutBox>& box);

    // Replaces the panel (the box follows its size).
    void setPanel(std::unique_ptr<juce::Component> panel, bool japanese);
    juce::Component* currentPanel() const noexcept { return panel.get(); }
    bool builtInJapanese() const noexcept { return japaneseText; }
    juce::Component* anchorComponent() const noexcept { return anchor.getComponent(); }

    void paint(juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    void inputAttemptWhenModal() override;
    void handleCommandMessage(int commandId) override;

private:
    void componentVisibilityChanged(juce::Component& c) override;
    void componentParentHierarchyChanged(juce::Component& c) override;
    void componentBeingDeleted(juce::Component& c) override;
    // A backstop for a window taken off the screen without a hierarchy change, and for a view
    // moved inside its window (which tells the anchor nothing).
    struct Backstop final : juce::Timer {
        explicit Backstop(TW27VSTPopover& p) : popover(p) {}
        void timerCallback() override { popover.checkAnchor(); }
        TW27VSTPopover& popover;
    };
    void checkAnchor();
    // Every mouse-down in the process's windows (a global mouse listener).
    struct Watcher final : juce::MouseListener {
        explicit Watcher(TW27VSTPopover& p) : popover(p) {}
        void mouseDown(const juce::MouseEvent& event) override { popover.mouseDownAnywhere(event); }
        void mouseUp(const juce::MouseEvent&) override { popover.mouseUpAnywhere(); }
        TW27VSTPopover& popover;
    };
    void mouseDownAnywhere(const juce::MouseEvent& event);
    void mouseUpAnywhere();

    // Whether the anchor is still shown in the window this popover lies in.
    bool anchorInWindow() const;
    void place();
    juce::Point<float> arrowTip() const;
    // Deletes this popover now (a listener callback of another component) or soon (a callback
    // of its own).
    void closeNow();
    void closeSoon();

    juce::Component::SafePointer<juce::Component> anchor;
    juce::Rectangle<int> placedBelow; // the anchor's bounds in the window when last placed
    bool japaneseText;
    bool closeOnRelease = false;
    Watcher watcher{*this};
    Backstop backstop{*this};

    JUCE_DECLARE_NON_COPYABLE(TW27VSTPopover)
};

} // namespace ov::info
