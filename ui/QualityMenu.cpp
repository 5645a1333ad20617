/*
 * Turns a menu request into a tree of plain nodes, and that tree into a JUCE pop-up menu. The
 * caller picks buildFormatMenu or buildTargetMenu, may add the protection toggle, and hands the
 * finished tree to toPopupMenu. Each choice carries a payload stamped from the request, which the
 * view's chooseQuality checks against the current state before it acts on a click. The builders
 * never touch the view; only the callbacks attached during conversion reach it.
 */
#include "ui/QualityMenu.h"

#include "audition/Catalogue.h"
#include "audition/QualityState.h"

#include <cstdio>

namespace {

using audition::profiles;
using Kind = TW27VSTMenuNode::Kind;

// Does no range check: callers first make sure the index lies within 0 to kLastIndex.
const audition::Profile& row(int index) { return profiles[size_t(index)]; }

// rate ÷ 1000 as "%g" prints it, without the C library's locale: a host that set a locale with
// a decimal comma must not turn "44.1 kHz" into "44,1 kHz". Exact for every integer rate up to
// 999,999 Hz (at most six significant digits).
std::string kiloHertz(uint32_t rate) {
    std::string s = std::to_string(rate / 1000);
    uint32_t frac = rate % 1000;
    if (frac != 0) {
        // All three digits are written so that leading zeros survive, then trailing zeros are cut:
        // 44100 leaves 100 and gives "44.1", 11025 leaves 025 and gives "11.025". The cutting loop
        // ends because a nonzero remainder has a nonzero digit.
        char digits[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        int n = 3;
        while (digits[n - 1] == '0') --n;
        digits[n] = 0;
        s += '.';
        s += digits;
    }
    return s;
}

// For the iOS output availability alone decides, whatever the tag. Tag -1 marks the items of
// buildTargetMenu, which name no catalogue row, so it has to be caught before the lookup by row.
bool enabledFor(int applyTarget, int tag, bool iosAvailable) {
    if (applyTarget == 2) return iosAvailable;
    if (tag == -1) return true;
    return ov::QualityState::available(tag);
}

// applyTarget is passed beside the request because buildTargetMenu gives each item an output of
// its own. The payload and the enabled state follow this argument, not r.applyTarget.
TW27VSTMenuNode choice(const std::string& title, int tag, int applyTarget, const TW27VSTMenuRequest& r, int mark) {
    TW27VSTMenuNode node;
    node.kind = Kind::choice;
    node.item.title = juce::String::fromUTF8(title.c_str());
    node.item.tag = tag;
    node.item.representedObject = payloadOf({applyTarget, r.rate, r.rowTarget, r.revision, r.generation});
    node.item.state = mark;
    node.item.enabled = enabledFor(applyTarget, tag, r.iosAvailable);
    return node;
}

TW27VSTMenuNode separator() {
    TW27VSTMenuNode node;
    node.kind = Kind::separator;
    node.item.enabled = false;
    return node;
}

TW27VSTMenuNode group(const std::string& title, int mark) {
    TW27VSTMenuNode node;
    node.kind = Kind::group;
    node.item.title = juce::String::fromUTF8(title.c_str());
    node.item.state = mark;
    return node;
}

// Walks the tree depth first. nextId is shared by reference through the recursion, so ids stay
// unique across submenus; groups and separators use none.
void addItems(juce::PopupMenu& menu, const std::vector<TW27VSTMenuNode>& nodes, int& nextId, TW27VSTView* target) {
    for (const TW27VSTMenuNode& node : nodes) {
        if (node.kind == Kind::separator) {
            menu.addSeparator();
            continue;
        }
        juce::PopupMenu::Item entry(node.item.title);
        entry.isEnabled = node.item.enabled;
        entry.isTicked = node.item.state == kMarkOn;
        if (node.item.state == kMarkMixed) entry.image = mixedMarkImage(ui::palette::primary);
        if (node.kind == Kind::group) {
            auto sub = std::make_unique<juce::PopupMenu>();
            addItems(*sub, node.submenu, nextId, target);
            entry.subMenu = std::move(sub);
        } else {
            entry.itemID = nextId++;
            if (target != nullptr) {
                // The callback keeps its own copy of the item, as the tree may be gone by the time
                // of the click: qualityMenu holds it only as a local. The SafePointer becomes null
                // when the view is deleted, and a late click then does nothing.
                entry.action = [weak = juce::Component::SafePointer<TW27VSTView>(target), item = node.item,
                                isProtect = node.kind == Kind::protect] {
                    if (weak == nullptr) return;
                    if (isProtect)
                        weak->protect(item);
                    else
                        weak->chooseQuality(item);
                };
            }
        }
        menu.addItem(std::move(entry));
    }
}

// Visits nodes in the same order as addItems, so the entry at position n here is the one that gets
// id n + 1 in the pop-up.
void flattenInto(const std::vector<TW27VSTMenuNode>& nodes, std::vector<const TW27VSTMenuNode*>& out) {
    for (const TW27VSTMenuNode& node : nodes) {
        if (node.kind == Kind::group)
            flattenInto(node.submenu, out);
        else if (node.kind != Kind::separator)
            out.push_back(&node);
    }
}

} // namespace

// An index outside the catalogue gives an empty string. A row with a rate shows rate and depth:
// 44100 Hz at 32 bits reads "44.1 kHz · 32-bit float", or "PCM · 44.1/32f" when compact.
std::string qualityValueText(int index, bool compact) {
    if (index < 0 || index > audition::kLastIndex) return {};
    if (index == 0) return "Same as DAW";
    const audition::Profile& p = row(index);
    if (p.rate != 0) {
        const bool isFloat = p.bits == 32;
        if (compact) return "PCM · " + kiloHertz(p.rate) + "/" + std::to_string(p.bits) + (isFloat ? "f" : "");
        return kiloHertz(p.rate) + " kHz · " + std::to_string(p.bits) + "-bit" + (isFloat ? " float" : "");
    }
    if (compact) return p.kbps != 0 ? p.label : p.codec;
    if (p.kbps != 0) return std::to_string(p.kbps) + " kbps";
    const std::string label = p.label;
    const size_t at = label.rfind(" · ");
    // The separator is measured in bytes: its middle dot takes two in UTF-8, so skipping 3 instead
    // of 4 would leave a leading space.
    return at == std::string::npos ? label : label.substr(at + std::string(" · ").size());
}

// chooseQuality reads these five by position and refuses any other count, so order and length must
// change in both places.
std::vector<double> payloadOf(const TW27VSTPayload& p) {
    return {double(p.applyTarget), double(p.sampleRate), double(p.rowTarget), double(p.revision), double(p.generation)};
}

// Opens a new group whenever the format, or the rate within PCM, differs from the last kept row,
// so rows that belong together must be adjacent in the catalogue. Rows of 44.1 kHz at 16 and 24
// bits, then 48 kHz at 24, give a "44.1 kHz" group with two choices and a "48 kHz" group with one.
TW27VSTMenu buildFormatMenu(const TW27VSTMenuRequest& r, bool formatOnly) {
    TW27VSTMenu menu;
    if (r.current < 0 || r.current > audition::kLastIndex || r.second < 0 || r.second > audition::kLastIndex)
        return menu;
    const audition::Profile& cur = row(r.current);
    const audition::Profile& sec = row(r.second);
    menu.items.reserve(16);

    // Where the rows of the group being walked go: the top level, or the last top-level item's
    // submenu. Referred to by position, as adding items moves vectors.
    bool intoGroup = false;
    int previous = -1; // last kept row
    for (int i = 0; i <= audition::kLastIndex; ++i) {
        if (!audition::usableAt(i, r.rate)) continue;
        const audition::Profile& p = row(i);
        if (formatOnly && p.format != cur.format) continue;
        const bool newFormat = previous < 0 || row(previous).format != p.format;
        const bool single = p.format != audition::kFormatLinearPCM && p.kbps == 0;
        const uint32_t previousRate = previous < 0 ? 0 : row(previous).rate;
        // Must come after newFormat and previousRate, which need the old value. Skipped rows never
        // get this far and so do not split a group.
        previous = i;

        if (single) {
            intoGroup = false;
            menu.items.push_back(choice(p.codec, i, r.applyTarget, r, markFor(i, r.current, r.second)));
            continue;
        }
        if (newFormat) {
            // A format-only menu holds one format, so that level is left out and its rows or rate
            // groups sit at the top.
            intoGroup = !formatOnly;
            if (intoGroup) menu.items.push_back(group(p.codec, markFor(p.format, cur.format, sec.format)));
        }
        // While intoGroup is set, the last top-level item is the current format's group, since a
        // single row clears the flag when it is appended.
        std::vector<TW27VSTMenuNode>& container = intoGroup ? menu.items.back().submenu : menu.items;
        if (p.rate == 0) {
            container.push_back(choice(qualityValueText(i, false), i, r.applyTarget, r, markFor(i, r.current, r.second)));
            continue;
        }
        // newFormat is tested too because a new format may start at the rate the last one ended
        // with; its container would then lack the rate group that back() relies on.
        if (p.rate != previousRate || newFormat)
            container.push_back(group(kiloHertz(p.rate) + " kHz", markFor(p.rate, cur.rate, sec.rate)));
        std::string title = p.bits == 32 ? std::string("32-bit float") : std::to_string(p.bits) + "-bit";
        container.back().submenu.push_back(choice(std::move(title), i, r.applyTarget, r, markFor(i, r.current, r.second)));
    }

    // A group none of whose items can be chosen cannot be opened either (one level deep). For
    // the iOS output every item follows the app's availability instead, so groups stay open.
    if (r.applyTarget != 2) {
        for (TW27VSTMenuNode& node : menu.items) {
            if (node.kind != Kind::group) continue;
            bool any = false;
            for (const TW27VSTMenuNode& inner : node.submenu) any = any || inner.item.enabled;
            node.item.enabled = any;
        }
    }
    return menu;
}

// Tag -1 makes chooseQuality change the edit target instead of the quality: it stores the
// payload's first value, 0 for both outputs, 1 for DAW, 2 for iOS.
TW27VSTMenu buildTargetMenu(const TW27VSTMenuRequest& r) {
    TW27VSTMenu menu;
    const bool j = r.japanese;
    const auto label = [](int index) -> std::string {
        return index >= 0 && index <= audition::kLastIndex ? row(index).label : "—";
    };
    // For these items the value they choose stands in for the apply target.
    menu.items.push_back(choice(j ? "DAW + iOS（リンク）" : "DAW + iOS (Link)", -1, 0, r,
                                r.applyTarget == 0 ? kMarkOn : kMarkOff));
    menu.items.push_back(separator());
    menu.items.push_back(choice(std::string(j ? "DAW のみ" : "DAW only") + "  ·  " + label(r.dawIndex), -1, 1, r,
                                r.applyTarget == 1 ? kMarkOn : kMarkOff));
    menu.items.push_back(choice(std::string(j ? "iOS のみ" : "iOS only") + "  ·  " +
                                    (r.iosAvailable ? label(r.iosIndex) : std::string("—")),
                                -1, 2, r, r.applyTarget == 2 ? kMarkOn : kMarkOff));
    return menu;
}

void appendProtectItem(TW27VSTMenu& menu, const juce::String& title, const juce::String& toolTip, bool protectOn,
                       bool offline) {
    // qualityMenuModel also calls this with an empty menu while the output is dry, and the toggle
    // then stands alone without a separator.
    if (!menu.items.empty()) menu.items.push_back(separator());
    TW27VSTMenuNode node;
    node.kind = Kind::protect;
    node.item.title = title;
    node.toolTip = toolTip;
    node.item.state = protectOn ? kMarkOn : kMarkOff;
    node.item.enabled = !offline;
    menu.items.push_back(std::move(node));
}

// The pointers lead into the menu's own vectors, so they hold only while the menu lives and its
// items are not added to or moved.
std::vector<const TW27VSTMenuNode*> flatten(const TW27VSTMenu& menu) {
    std::vector<const TW27VSTMenuNode*> out;
    flattenInto(menu.items, out);
    return out;
}

std::unique_ptr<juce::PopupMenu> toPopupMenu(const TW27VSTMenu& menu, TW27VSTView* target) {
    auto popup = std::make_unique<juce::PopupMenu>();
    // Ids start at 1 because JUCE reports 0 for a menu dismissed without a choice.
    int nextId = 1;
    addItems(*popup, menu.items, nextId, target);
    return popup;
}

std::unique_ptr<juce::Drawable> mixedMarkImage(juce::Colour colour) {
    // A short bar: the menu centres an item's image in the tick's area without enlarging it,
    // so it reads as "–" where a tick would be.
    auto dash = std::make_unique<juce::DrawablePath>();
    juce::Path bar;
    bar.addRoundedRectangle(0.0f, 0.0f, 8.0f, 2.0f, 1.0f);
    dash->setPath(bar);
    dash->setFill(juce::FillType(colour));
    return dash;
}

void TW27VSTMenuLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                               bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                               const juce::String& text, const juce::String& shortcutKeyText,
                                               const juce::Drawable* icon, const juce::Colour* textColour) {
    // The base gets no icon, so the mark is drawn once, below, where an inactive item shows it at
    // half opacity.
    ui::TW27VSTLookAndFeel::drawPopupMenuItem(g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                              shortcutKeyText, nullptr, textColour);
    if (icon == nullptr || isSeparator) return;
    // The tick's area, as the base class lays the item out.
    auto r = area.reduced(1);
    // For an area of 200 by 24, reduced(1) leaves 198 by 22 and this takes 5 off each side; 22 /
    // 1.3 then gives a mark area 17 wide, in which the 8 by 2 bar keeps its size.
    r.reduce(juce::jmin(5, area.getWidth() / 20), 0);
    const float maxFontHeight = float(r.getHeight()) / 1.3f;
    const auto markArea = r.removeFromLeft(juce::roundToInt(maxFontHeight)).toFloat();
    icon->drawWithin(g, markArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                     isActive ? 1.0f : 0.5f);
}
