#pragma once
// TW27VSTViewLanguage: a pop-up button (not pull-down). A click opens a juce::PopupMenu of the
// items under the control; choosing one selects it and sends the action.

#include "ui/controls/Button.h"

#include <vector>

class TW27VSTViewLanguage : public TW27VSTButton {
public:
    explicit TW27VSTViewLanguage(const juce::String& name = {});

    void addItem(const juce::String& title);
    int numberOfItems() const noexcept { return int(items.size()); }
    juce::String itemTitle(int index) const;
    int indexOfSelectedItem() const noexcept { return selected; }
    // Selects without sending the action (selectItemAtIndex:).
    void selectItemAtIndex(int index);
    // What the user's choice does: select, then send the action.
    void choose(int index);
    // Whether the pop-up's menu is open.
    bool menuOpen() const noexcept { return open; }

protected:
    void clicked() override;
    void paintButton(juce::Graphics& g, bool highlightedNow, bool down) override;

private:
    std::vector<juce::String> items;
    int selected = -1;
    bool open = false;
};
