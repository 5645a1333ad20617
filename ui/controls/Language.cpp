/*
 * Keeps a list of titles and one selected index, and draws the selected title in a field with a
 * chevron. A click builds a fresh menu from the list; its answer comes back asynchronously through
 * choose(), which selects and then sends the action. Code that only needs to change the selection
 * calls selectItemAtIndex(), which sends nothing.
 */
#include "ui/controls/Language.h"

#include "ui/Palette.h"
#include "ui/controls/Flex.h"

#include <cmath>

TW27VSTViewLanguage::TW27VSTViewLanguage(const juce::String& name) : TW27VSTButton(name) {}

void TW27VSTViewLanguage::addItem(const juce::String& title) {
    items.push_back(title);
    // With nothing selected, item 0 is taken, even when the item just added is a later one.
    if (selected < 0) selected = 0;
    repaint();
}

juce::String TW27VSTViewLanguage::itemTitle(int index) const {
    return index >= 0 && index < int(items.size()) ? items[size_t(index)] : juce::String();
}

void TW27VSTViewLanguage::selectItemAtIndex(int index) {
    // An index of -1 passes and clears the selection; itemTitle(-1) then gives an empty title.
    if (index < -1 || index >= int(items.size())) return;
    selected = index;
    setButtonText(itemTitle(index));
    repaint();
}

void TW27VSTViewLanguage::choose(int index) {
    if (index < 0 || index >= int(items.size())) return;
    selectItemAtIndex(index);
    sendAction();
}

void TW27VSTViewLanguage::clicked() {
    juce::PopupMenu menu;
    // Menu ids are index + 1 because JUCE reports 0 for a dismissed menu: item 2 has id 3, and
    // result 3 leads to choose(2).
    for (size_t i = 0; i < items.size(); ++i) menu.addItem(int(i) + 1, items[i], true, int(i) == selected);
    menu.setLookAndFeel(&getLookAndFeel());
    flex::hideToolTips();
    open = true;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                       [weak = juce::Component::SafePointer<TW27VSTViewLanguage>(this)](int result) {
                           // The control may be deleted while its menu is open; the safe pointer
                           // is then null.
                           if (weak == nullptr) return;
                           weak->open = false;
                           if (result > 0) weak->choose(result - 1);
                       });
}

void TW27VSTViewLanguage::paintButton(juce::Graphics& g, bool, bool) {
    const bool enabled = isEnabled();
    const auto bounds = getLocalBounds().toFloat();
    const float midY = bounds.getHeight() * 0.5f;
    flex::field(g, bounds, enabled);
    const auto colour = enabled ? ui::palette::primary : ui::palette::disabledText;
    const auto f = ui::systemFont(12.0f, ui::Weight::medium);
    flex::text(g, itemTitle(selected), f, colour, {9.0f, std::floor(midY - std::ceil(flex::textHeight(f)) * 0.5f)});
    flex::arrow(g, bounds.getWidth(), midY, colour);
}
