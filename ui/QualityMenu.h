#pragma once
// The quality menus as plain data: what the editor's pop-up menus hold (items, submenus, marks,
// enabled states and the five-number payload every choice carries), built without showing
// anything, so the structure can be checked item by item and the menu built quickly on a click.
// toPopupMenu turns one into the JUCE menu that is shown.
//
// Main thread only, like the view that builds them.

#include "ui/LookAndFeel.h"
#include "ui/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A menu item's mark, in its `state`: on (a tick), mixed (one of the two outputs uses it), off.
inline constexpr int kMarkOff = 0, kMarkOn = 1, kMarkMixed = -1;

// The five numbers every choice item carries, in this order.
struct TW27VSTPayload {
    int32_t applyTarget = 0; // which output(s) the choice is for: 0 both, 1 DAW, 2 iOS
    int32_t sampleRate = 0;  // engine sample rate when the menu was built
    int32_t rowTarget = 0;   // the row the menu was opened for
    uint32_t revision = 0;   // quality revision when the menu was built
    uint32_t generation = 0; // the view's menu generation when the menu was built
};

// One entry of a menu: the item an action sees (title, tag, payload, enabled, mark), what kind
// of entry it is, and a group's submenu.
struct TW27VSTMenuNode {
    enum class Kind : uint8_t {
        choice,    // a profile (tag = index) or an edit target (tag = -1): action chooseQuality
        group,     // a codec group or a rate: opens `submenu`
        separator,
        protect,   // the bounce-protection toggle: action protect
    };
    Kind kind = Kind::choice;
    TW27VSTMenuItem item; // a choice's payload has exactly five numbers; the others have none
    juce::String toolTip;
    std::vector<TW27VSTMenuNode> submenu;
};

struct TW27VSTMenu {
    std::vector<TW27VSTMenuNode> items;
};

// What the format and edit-target menus are built from: the engine's state as the view read it
// when the user clicked, and the targets the click stands for.
struct TW27VSTMenuRequest {
    int rate = 0;           // engine sample rate
    uint16_t revision = 0;  // quality revision R
    uint32_t generation = 0;
    int rowTarget = 1;      // t
    int applyTarget = 1;    // a
    int current = 0;        // c: the profile the row shows
    int second = 0;         // o: the other output's profile when both are edited at once, else c
    int dawIndex = 0;       // D
    int iosIndex = 0;       // I
    bool iosAvailable = false;
    bool japanese = false;
};

// The codec menu (every usable row by codec group) or, with `formatOnly`, the bitrate/format
// menu (the rows of row c's format, flat). Empty when no row is usable.
TW27VSTMenu buildFormatMenu(const TW27VSTMenuRequest& request, bool formatOnly);

// The edit-target menu: linked, DAW only, iOS only. The bounce-protection item is added by the
// caller in the compact layout.
TW27VSTMenu buildTargetMenu(const TW27VSTMenuRequest& request);

// Appends the bounce-protection item, after a separator when the menu already has items.
void appendProtectItem(TW27VSTMenu& menu, const juce::String& title, const juce::String& toolTip, bool protectOn,
                       bool offline);

// The mark of x against the current and the second value: on when it matches both, mixed
// when it matches exactly one, off when it matches neither.
constexpr int markFor(int64_t x, int64_t current, int64_t second) noexcept {
    const int matches = int(x == current) + int(x == second);
    return matches == 2 ? kMarkOn : matches == 1 ? kMarkMixed : kMarkOff;
}

// The short value text of profile `index` (UTF-8), in the full or the compact form; "" for an
// index outside the catalogue.
std::string qualityValueText(int index, bool compact);

// The payload of a choice item.
std::vector<double> payloadOf(const TW27VSTPayload& p);

// The JUCE menu for `menu`. Item ids are 1, 2, 3 ... over the choice and protect items in
// depth-first order (the order of `flatten`). With a `target`, choosing an item calls its
// chooseQuality (or protect, for the protection item) with the item; the target is held weakly.
// A JUCE menu item can only be ticked, so "mixed" is drawn as a dash in the tick's place: the
// item gets a dash image (and no tick), which TW27VSTMenuLookAndFeel draws where the tick goes;
// "on" is the ordinary tick.
std::unique_ptr<juce::PopupMenu> toPopupMenu(const TW27VSTMenu& menu, TW27VSTView* target = nullptr);

// The menu `sender` offers now (what qualityMenu shows), or nothing when it may not offer one.
std::optional<TW27VSTMenu> qualityMenuModel(TW27VSTView& view, TW27VSTViewQualityButton* sender);

// The items a chosen id can name: choice and protect items, depth-first; id k is entry k - 1.
std::vector<const TW27VSTMenuNode*> flatten(const TW27VSTMenu& menu);

// The quality menus' look-and-feel: the editor's, with the mixed mark drawn in the tick's place
// without moving the item's text (JUCE's own drawing indents the text of an item with an image).
// Held through a juce::SharedResourcePointer for as long as a menu is open.
class TW27VSTMenuLookAndFeel : public ui::TW27VSTLookAndFeel {
public:
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
};

// The dash image that marks a mixed item, in `colour`.
std::unique_ptr<juce::Drawable> mixedMarkImage(juce::Colour colour);
