#pragma once
// TW27VSTView: the plug-in's whole user interface, one component per open editor. The editor
// host creates it at the full (424 x 462) or compact (414 x 36) size, binds it to the processor
// and gives it a resize callback. JUCE coordinates are top-left, y down, so every frame below is
// the flipped frame of the design.
//
// One class, its methods spread over files by concept:
//   ui/View.cpp                 construction, layouts, compact switch, disclosure, window
//                               lifecycle (poll timer, click monitor), binding
//   ui/StatusDisplay.cpp        refresh and the route, link, protect and change actions
//   ui/QualityDisplay.cpp       refreshQuality, qualityValue, the quality menus and their actions
//   ui/Language.cpp             applyLanguage, changeLanguage, checkLanguage
//   ui/info/VersionDisplay.cpp  refreshUpdate, openUpdate, toggleUpdates
//   ui/info/Panels.cpp          the About and App Store panels
//
// Actions are the one-argument selectors of the design, as methods of the same name that take
// the sender (a control of the view, or a menu item).
//
// Thread safety: main (message) thread only. Engine data is read and written through the
// engine's atomics; the view takes no locks.

#include "ui/Fonts.h"
#include "ui/HostKeyboard.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"
#include "ui/controls/Action.h"
#include "ui/controls/DelayField.h"
#include "ui/controls/Language.h"
#include "ui/controls/Link.h"
#include "ui/controls/Option.h"
#include "ui/controls/QualityButton.h"
#include "ui/controls/QualityLink.h"
#include "ui/controls/Route.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Params;

// A menu item as an action sees it: the quality menus are juce::PopupMenu, whose items call the
// view's action with this description of themselves.
struct TW27VSTMenuItem {
    int tag = 0;
    std::vector<double> representedObject; // the payload numbers
    bool enabled = true;
    int state = 0;                         // 0 off, 1 on, -1 mixed
    juce::String title;
};

// The short value text of a profile (full or compact form).
juce::String qualityValue(int index, bool compact);

class TW27VSTView : private ui::TypefaceHold, public juce::Component, public juce::TooltipClient {
public:
    static constexpr int kFullWidth = 424, kFullHeight = 462;
    static constexpr int kCompactWidth = 414, kCompactHeight = 36;

    // initWithFrame: builds every control; compact exactly when the frame is 414 x 36.
    explicit TW27VSTView(juce::Rectangle<int> frame);
    // dealloc: stops the timer, removes the monitor, cancels the language registration.
    ~TW27VSTView() override;

    // Main view and layout.
    static constexpr bool isFlipped() noexcept { return true; }
    juce::Label& caption(juce::Label& label, const juce::String& text, juce::Rectangle<int> frame, int size);
    void bind(Params* processor);
    void showCompact(bool compact);
    void toggleCompact(juce::Component* sender);
    void updateDisclosure();
    void viewDidMoveToWindow();
    bool isCompact() const noexcept { return phone.compact; }
    bool hasWindow() const noexcept { return getPeer() != nullptr; }

    // Status display.
    void refresh();
    void route(juce::Component* sender);
    void link(juce::Component* sender);
    void protect(juce::Component* sender);
    void protect(const TW27VSTMenuItem& item); // the quality menu's bounce-protection item
    void change(juce::Component* sender);

    // Quality display and menus.
    void refreshQuality();
    std::unique_ptr<juce::PopupMenu> qualityMenu(TW27VSTViewQualityButton* sender);
    void openQuality(juce::Component* sender);
    void chooseQuality(const TW27VSTMenuItem& item);
    void toggleQualityLink(juce::Component* sender);
    // Stops tracking the open quality menu, if any (it closes).
    void cancelQualityTracking();

    // Display language.
    void applyLanguage(bool japaneseText);
    void changeLanguage(juce::Component* sender);
    void checkLanguage();
    // "DisplayLanguage" as stored: true exactly for "ja" (synchronises the preferences first).
    static bool storedLanguageIsJapanese();

    // Update display.
    void refreshUpdate();
    void openUpdate(juce::Component* sender);
    void toggleUpdates(juce::Component* sender);

    // About and App Store panels (a panel's content is the component a call-out box shows).
    std::unique_ptr<juce::Component> aboutContent();
    void showAbout(juce::Component* sender);
    std::unique_ptr<juce::Component> storeContent();
    void showStore(juce::Component* sender);
    void closeStore(juce::Component* sender);

    // The text of the display language: `english` or `japaneseText` by the `japanese` flag.
    juce::String localized(const char* english, const char* japaneseText) const {
        return juce::String::fromUTF8(japanese ? japaneseText : english);
    }

    // Click monitor: the control in monitor order that takes a mouse-down at `point` (view
    // coordinates), or null; and whether a mouse-down event is handed to a control (swallowed).
    TW27VSTButton* monitorTarget(juce::Point<int> point);
    bool monitorMouseDown(const juce::MouseEvent& event);

    // The poll timer's tick.
    void pollTick();

    // The delay field's edit, when there is one, becomes the host's "delay" (one gesture); an
    // Escape drops it. Leaving the field without an edit writes nothing.
    void commitDelay();
    void dropDelayEdit();

    // The keyboard of the plug-in's window: the pointer entering the editor notes where the
    // host has the keyboard focus; after a mouse-down, the window keeps the keys only while the
    // delay field has the focus, otherwise the focus and the keys go back to the host.
    void pointerEntered();
    void mouseDownDone();
    // The window takes keys exactly while the delay field has the focus or a menu of the editor
    // is open; on giving them up (and after any press that does not want them) the input focus
    // goes back to the host.
    void keepKeysWhileWanted(bool afterPress = false);

    void paint(juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    // Nothing in the view takes the keyboard focus unless clicked itself: a click elsewhere, or
    // the window gaining the focus, leaves it where it was (no default component).
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    juce::String getTooltip() override;

    // Instance variables, in the design's order. The view owns its controls.
    Params* owner = nullptr;
    TW27VSTRoute phone;
    std::unique_ptr<juce::Timer> poll;
    std::unique_ptr<juce::MouseListener> routeEvents;
    TW27VSTViewOption match;
    TW27VSTViewAction connect;
    TW27VSTViewOption protectBox; // the check box "protect"; the name is taken by its action
    TW27VSTLink disclosure;
    TW27VSTLink productName;
    juce::Component::SafePointer<juce::CallOutBox> about;
    juce::Component::SafePointer<juce::CallOutBox> storePopover;
    TW27VSTLink updateButton;
    TW27VSTViewAction storeButton;
    std::optional<juce::String> availableVersion;
    bool displayedIOS = false;
    juce::Label guardNote;
    juce::Label delayHint;
    juce::Label languageLabel;
    TW27VSTDelayField delay;
    juce::Label status;
    juce::Label transport;
    TW27VSTViewLanguage languageMenu;
    TW27VSTViewQualityButton codecButton, rateButton, iosCodecButton, iosRateButton, scopeButton;
    TW27VSTViewQualityLink linkButton;
    juce::Label codecLabel, rateLabel, scopeLabel, dawLabel, iosLabel;
    std::unique_ptr<juce::PopupMenu> trackingQuality;
    std::unique_ptr<juce::Component> qualityAnchor; // the open quality menu hangs from it; deleting it closes the menu
    uint64_t qualityDisplayKey = 0;
    int32_t editTarget = 1;
    uint32_t menuGeneration = 0;
    bool japanese = false;
    int32_t languageToken = -1;
    double nextPreferenceCheck = 0;
    std::function<bool(double width, double height)> requestEditorSize;

private:
    // The listed controls stop taking clicks of their own while the monitor hands them theirs.
    void setMonitorRouting(bool monitorDelivers);

    juce::SharedResourcePointer<ui::TW27VSTLookAndFeel> lookAndFeel;
    std::vector<std::unique_ptr<juce::Component>> unnamed; // "ms", the globe, the dividers
    juce::ComponentPeer* windowPeer = nullptr;             // the window the view was last seen in
    ui::hostkeys::Focus hostFocus;                         // where the host had the keyboard focus
    bool keysTaken = false;                                // the window asks the server for keys

    JUCE_DECLARE_NON_COPYABLE(TW27VSTView)
};
