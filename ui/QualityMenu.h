#pragma once
// The quality menus as plain data: what the editor's pop-up menus hold (items, submenus, marks,
// enabled states and the five-number payload every choice carries), built without showing
// anything, so the structure can be checked item by item and the menu built quickly on a click.
// toPopupMenu turns one into the JUCE menu that is shown.
//
// Main thread only, like the view that builds them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A menu item's mark: on (a tick), mixed (one of the two outputs uses it) or off.
enum class TW27VSTMark : uint8_t { off, on, mixed };

// The five numbers every choice item carries, in this order.
struct TW27VSTPayload {
    int32_t applyTarget = 0; // which output(s) the choice is for: 0 both, 1 DAW, 2 iOS
    int32_t sampleRate = 0;  // engine sample rate when the menu was built
    int32_t rowTarget = 0;   // the row the menu was opened for
    uint32_t revision = 0;   // quality revision when the menu was built
    uint32_t generation = 0; // the view's menu generation when the menu was built
};

struct TW27VSTMenuItem {
    enum class Kind : uint8_t {
        choice,    // a profile (tag = index) or an edit target (tag = -1): action chooseQuality
        group,     // a codec group or a rate: opens `submenu`
        separator,
        protect,   // the bounce-protection toggle: action protect
    };
    Kind kind = Kind::choice;
    std::string title; // UTF-8
    int tag = 0;
    // The represented object: exactly five numbers on a choice item, none on the others. A
    // vector, as a menu item's object is an arbitrary list the action must check.
    std::vector<int64_t> payload;
    TW27VSTMark mark = TW27VSTMark::off;
    bool enabled = true;
    std::string toolTip;
    std::vector<TW27VSTMenuItem> submenu;
};

struct TW27VSTMenu {
    std::vector<TW27VSTMenuItem> items;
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
void appendProtectItem(TW27VSTMenu& menu, const std::string& title, const std::string& toolTip, bool protectOn,
                       bool offline);

// The mark of x against the current and the second value: on when it matches both, mixed
// when it matches exactly one, off when it matches neither.
constexpr TW27VSTMark markFor(int64_t x, int64_t current, int64_t second) noexcept {
    const int matches = int(x == current) + int(x == second);
    return matches == 2 ? TW27VSTMark::on : matches == 1 ? TW27VSTMark::mixed : TW27VSTMark::off;
}

// The short value text of profile `index` (UTF-8), in the full or the compact form; "" for an
// index outside the catalogue.
std::string qualityValueText(int index, bool compact);

// The payload of a choice item.
std::vector<int64_t> payloadOf(const TW27VSTPayload& p);

// The JUCE menu for `menu`. Item ids are 1, 2, 3 ... over the choice and protect items in
// depth-first order (the order of `flatten`), so the id a pop-up returns finds its item.
// A JUCE menu item can only be ticked, so "mixed" is drawn as a dash in the tick's place: the
// item gets a dash image, which the look-and-feel draws where it would draw the tick (an item
// with an image draws the image instead of a tick); "on" is the ordinary tick.
std::unique_ptr<juce::PopupMenu> toPopupMenu(const TW27VSTMenu& menu);

// The items a chosen id can name: choice and protect items, depth-first; id k is entry k - 1.
std::vector<const TW27VSTMenuItem*> flatten(const TW27VSTMenu& menu);

// The dash image that marks a mixed item, in `colour`.
std::unique_ptr<juce::Drawable> mixedMarkImage(juce::Colour colour);
