/*
 * Tells the user's edits from display updates: key presses, insertions and menu commands run
 * through noting, which compares the text before and after, while show clears the mark and sets
 * the text directly.
 */
#include "ui/controls/DelayField.h"

TW27VSTDelayField::TW27VSTDelayField() = default;

void TW27VSTDelayField::show(const juce::String& text) {
    userEdit = false;
    // The same value leaves caret and selection alone; the edit has ended all the same.
    if (getText() == text) return;
    const bool focused = hasKeyboardFocus(true);
    setText(text, false);
    // A focused field keeps the whole value selected, so that typing replaces it.
    if (focused) selectAll();
}

template <typename Change>
void TW27VSTDelayField::noting(Change&& change) {
    const juce::String before = getText();
    change();
    // Only ever sets the mark: going from 12 to 125 and back to 12 still counts as an edit,
    // whereas moving the caret does not.
    if (getText() != before) userEdit = true;
}

bool TW27VSTDelayField::keyPressed(const juce::KeyPress& key) {
    bool used = false;
    noting([&] { used = juce::TextEditor::keyPressed(key); });
    return used;
}

void TW27VSTDelayField::insertTextAtCaret(const juce::String& text) {
    noting([&] { juce::TextEditor::insertTextAtCaret(text); });
}

void TW27VSTDelayField::performPopupMenuAction(int menuItemID) {
    noting([&] { juce::TextEditor::performPopupMenuAction(menuItemID); });
}

void TW27VSTDelayField::focusGained(FocusChangeType cause) {
    juce::TextEditor::focusGained(cause);
    if (onKeyboardFocus) onKeyboardFocus(true);
}

void TW27VSTDelayField::focusLost(FocusChangeType cause) {
    juce::TextEditor::focusLost(cause);
    // An unfocused field looks as one never focused: no selection left behind.
    setHighlightedRegion({});
    moveCaretToEnd();
    if (onKeyboardFocus) onKeyboardFocus(false);
}
