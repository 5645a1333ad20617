#pragma once
// TW27VSTDelayField: the editable delay field. A text editor that knows whether the user has
// changed its text since it was last set from the display (an edit in progress), told at the
// moment of the change: JUCE announces text changes asynchronously, too late for a display
// update that falls between a key and its announcement.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TW27VSTDelayField : public juce::TextEditor {
public:
    TW27VSTDelayField();

    // An edit in progress: the user changed the text since `show` or `editTaken`.
    bool edited() const noexcept { return userEdit; }
    // The display's value; ends any edit.
    void show(const juce::String& text);
    // The edit was taken (or dropped): the text is the display's again.
    void editTaken() noexcept { userEdit = false; }

    // Told when the field gains (true) or loses (false) the keyboard focus, after the field
    // itself has seen it.
    std::function<void(bool focused)> onKeyboardFocus;

    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void insertTextAtCaret(const juce::String& text) override;
    void performPopupMenuAction(int menuItemID) override;

private:
    // Runs a change of the user's and notes whether it changed the text.
    template <typename Change>
    void noting(Change&& change);

    bool userEdit = false;
};
