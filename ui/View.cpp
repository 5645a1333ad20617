// TW27VSTView: construction, the two layouts, the compact switch, the disclosure indicator, the
// window lifecycle (poll timer, click monitor) and the binding to the processor.

#include "ui/View.h"

#include "platform/Notifications.h"
#include "platform/Preferences.h"
#include "ui/HostKeyboard.h"
#include "ui/controls/Flex.h"
#include "ui/info/Popover.h"
#include "updates/UpdateCheck.h"

namespace {

constexpr int kPollMs = 100;

const juce::Rectangle<int> kPhoneFull{20, 54, 384, 76}, kPhoneCompact{30, 1, 163, 34};
const juce::Rectangle<int> kDisclosureFull{6, 15, 24, 30}, kDisclosureCompact{3, 3, 25, 30};
const juce::Rectangle<int> kCodecFull{112, 157, 114, 30}, kCodecCompact{259, 4, 149, 28};

// The repeating 0.1 s refresh. Holds the view weakly and stops itself once the view is gone.
class PollTimer final : public juce::Timer {
public:
    explicit PollTimer(TW27VSTView& v) : view(&v) {}
    void timerCallback() override {
        if (view == nullptr) {
            stopTimer();
            return;
        }
        // A window taken off the desktop tells its children nothing: the first tick without one
        // stops the timer and the monitor (and deletes this timer, so nothing may follow).
        if (!view->hasWindow()) {
            view->parentHierarchyChanged();
            return;
        }
        view->pollTick();
    }

private:
    juce::Component::SafePointer<TW27VSTView> view;
};

// The click monitor. AppKit's application-local mouse-down monitor sees an event before the
// window delivers it and may swallow it; here:
//  - it is a mouse listener on the editor (the view's parent) for all nested components, so it
//    sees every mouse-down in the editor's window;
//  - while it is installed and the view is bound, the listed controls stop taking clicks
//    themselves (setMonitorRouting), so a click on one of them arrives at whatever lies under
//    it (the view, a caption) and reaches no control by the normal path: the monitor then hands
//    it to the first visible listed control whose frame holds the point, which is swallowing it;
//  - when the monitor passes an event on, it does nothing and the normal path has already run;
//    unbound, the controls take their own clicks again, so everything passes on;
//  - a sheet or modal window (a menu, a call-out box) is a modal component in JUCE; JUCE then
//    keeps the click from the editor's components, and the monitor passes it on.
class ClickMonitor final : public juce::MouseListener {
public:
    ClickMonitor(TW27VSTView& v, juce::Component& listenedTo) : view(&v), host(&listenedTo) {
        host->addMouseListener(this, true);
    }
    ~ClickMonitor() override {
        if (host != nullptr) host->removeMouseListener(this);
    }
    void mouseDown(const juce::MouseEvent& event) override {
        if (view != nullptr) view->monitorMouseDown(event);
        if (view != nullptr) view->mouseDownDone();
    }
    void mouseEnter(const juce::MouseEvent&) override {
        if (view != nullptr) view->pointerEntered();
    }

private:
    juce::Component::SafePointer<TW27VSTView> view;
    juce::Component::SafePointer<juce::Component> host;
};

// Keyboard focus as a plug-in's editor wants it: only a component that is clicked itself (the
// delay field) takes it; no click elsewhere and no window activation picks a default one.
class NoDefaultFocus final : public juce::KeyboardFocusTraverser {
public:
    juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }
};

class GlobeImage final : public juce::Component {
public:
    void paint(juce::Graphics& g) override {
        flex::symbol(g, TW27VSTSymbol::globe, getLocalBounds().toFloat(), ui::palette::secondary);
    }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override {
        return createIgnoredAccessibilityHandler(*this);
    }
};

} // namespace

TW27VSTView::TW27VSTView(juce::Rectangle<int> frame) {
    setBounds(frame);
    setOpaque(true);
    setLookAndFeel(&lookAndFeel.get());
    // A keyboard focus container without a default component (createKeyboardFocusTraverser):
    // the delay field takes the focus when it is clicked, and only then, so a click elsewhere
    // never selects its text for the host's Space to replace.
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);

    auto button = [this](TW27VSTButton& b, juce::Rectangle<int> bounds, void (TW27VSTView::*act)(juce::Component*)) {
        b.setBounds(bounds);
        b.action = [this, act](juce::Component* sender) { (this->*act)(sender); };
        addAndMakeVisible(b);
    };

    // 1-3: the header.
    productName.setButtonText("Tidewell");
    productName.font = ui::systemFont(20, ui::Weight::medium);
    productName.contentTint = ui::palette::primary;
    productName.alignment = juce::Justification::centredLeft;
    button(productName, {32, 17, 144, 28}, &TW27VSTView::showAbout);

    storeButton.setButtonText("App QR");
    storeButton.image = TW27VSTSymbol::qrcode;
    button(storeButton, {177, 16, 81, 29}, &TW27VSTView::showStore);

    caption(transport, "STEREO", {260, 21, 144, 20}, 12);
    transport.setJustificationType(juce::Justification::centredRight);
    transport.setColour(juce::Label::textColourId, ui::palette::secondary);

    // 4: the route switch; a click goes through `choose`, which holds the view weakly.
    phone.setClickingTogglesState(false);
    phone.setEnabled(false);
    button(phone, kPhoneFull, &TW27VSTView::route);
    phone.choose = [weak = juce::Component::SafePointer<TW27VSTView>(this)] {
        if (weak != nullptr) weak->route(&weak->phone);
    };

    // 5-9: alignment and delay.
    match.contentTint = ui::palette::accent;
    button(match, {20, 244, 285, 28}, &TW27VSTView::change);

    delay.setBounds(315, 246, 58, 24);
    delay.setText("0", false);
    delay.setJustification(juce::Justification::centredRight);
    delay.setFont(ui::monospacedDigitFont(13, ui::Weight::regular));
    delay.setColour(juce::TextEditor::textColourId, ui::palette::primary);
    delay.setColour(juce::TextEditor::backgroundColourId, ui::palette::delayField);
    delay.setColour(juce::TextEditor::outlineColourId, ui::palette::delayField);
    delay.setColour(juce::TextEditor::focusedOutlineColourId, ui::palette::accent);
    delay.setIndents(4, 3);
    delay.setSelectAllWhenFocused(true);
    delay.onReturnKey = [this] {
        commitDelay();
        delay.giveAwayKeyboardFocus();
    };
    delay.onEscapeKey = [this] {
        dropDelayEdit();
        delay.giveAwayKeyboardFocus();
    };
    delay.onFocusLost = [this] { commitDelay(); };
    delay.onKeyboardFocus = [this](bool) { keepKeysWhileWanted(); };
    addAndMakeVisible(delay);

    auto& ms = *unnamed.emplace_back(std::make_unique<juce::Label>());
    caption(static_cast<juce::Label&>(ms), "ms", {381, 249, 25, 18}, 12);

    caption(delayHint, {}, {42, 274, 326, 20}, 12);
    delayHint.setColour(juce::Label::textColourId, ui::palette::secondary);

    updateButton.font = ui::systemFont(12, ui::Weight::semibold);
    updateButton.alignment = juce::Justification::centredRight;
    updateButton.contentTint = ui::palette::violet;
    button(updateButton, {238, 268, 166, 29}, &TW27VSTView::openUpdate);

    // 10-13: bounce protection.
    unnamed.push_back(flex::divider(*this, 307));
    protectBox.contentTint = ui::palette::violet;
    button(protectBox, {20, 312, 155, 25}, &TW27VSTView::protect);
    caption(guardNote, {}, {42, 338, 365, 20}, 12);
    unnamed.push_back(flex::divider(*this, 363));

    // 14-17: the language row.
    auto& globe = *unnamed.emplace_back(std::make_unique<GlobeImage>());
    globe.setBounds(20, 377, 17, 17);
    addAndMakeVisible(globe);
    caption(languageLabel, {}, {42, 377, 154, 18}, 13);
    languageMenu.addItem("English");
    languageMenu.addItem(juce::String::fromUTF8("日本語"));
    languageMenu.selectItemAtIndex(0);
    button(languageMenu, {260, 371, 144, 28}, &TW27VSTView::changeLanguage);
    unnamed.push_back(flex::divider(*this, 407));

    // 18-19: the USB line.
    caption(status, {}, {20, 425, 289, 20}, 12);
    button(connect, {310, 416, 96, 33}, &TW27VSTView::link);

    // 20: the compact/full toggle.
    disclosure.font = ui::systemFont(11, ui::Weight::semibold);
    button(disclosure, kDisclosureFull, &TW27VSTView::toggleCompact);

    // 21-32: the quality section.
    caption(scopeLabel, {}, {20, 139, 90, 16}, 11);
    caption(codecLabel, {}, {112, 139, 114, 16}, 11);
    caption(rateLabel, {}, {234, 139, 170, 16}, 11);
    for (auto* l : {&scopeLabel, &codecLabel, &rateLabel}) l->setColour(juce::Label::textColourId, ui::palette::secondary);

    linkButton.setComponentID("monitorQualityLink");
    linkButton.setClickingTogglesState(true);
    button(linkButton, {20, 166, 48, 50}, &TW27VSTView::toggleQualityLink);

    caption(dawLabel, "DAW", {68, 163, 42, 18}, 13);
    dawLabel.setFont(ui::systemFont(13, ui::Weight::semibold));
    caption(iosLabel, "iOS", {68, 201, 42, 18}, 13);
    iosLabel.setFont(ui::systemFont(13, ui::Weight::semibold));

    struct QualityRow {
        TW27VSTViewQualityButton* control;
        juce::Rectangle<int> frame;
        const char* identifier;
    };
    const QualityRow quality[] = {{&codecButton, kCodecFull, "monitorCodec"},
                                  {&rateButton, {234, 157, 170, 30}, "monitorBitrate"},
                                  {&iosCodecButton, {112, 195, 114, 30}, "monitorIOSCodec"},
                                  {&iosRateButton, {234, 195, 170, 30}, "monitorIOSBitrate"},
                                  {&scopeButton, {199, 4, 56, 28}, "monitorTarget"}};
    for (const auto& q : quality) {
        q.control->setComponentID(q.identifier);
        q.control->font = ui::systemFont(11, ui::Weight::medium);
        button(*q.control, q.frame, &TW27VSTView::openQuality);
    }
    scopeButton.targetField = true;
    unnamed.push_back(flex::divider(*this, 235));
    editTarget = 1;

    showCompact(frame.getWidth() == kCompactWidth && frame.getHeight() == kCompactHeight);

    if (ov::platform::notify::registerCheck(ov::platform::kPreferencesChanged, languageToken) !=
        ov::platform::notify::Status::ok)
        languageToken = -1;
    applyLanguage(storedLanguageIsJapanese());
}

TW27VSTView::~TW27VSTView() {
    poll.reset();
    routeEvents.reset();
    if (about != nullptr) about->dismiss();
    if (storePopover != nullptr) storePopover->dismiss();
    if (languageToken >= 0) ov::platform::notify::cancel(languageToken);
    setLookAndFeel(nullptr);
}

juce::Label& TW27VSTView::caption(juce::Label& label, const juce::String& text, juce::Rectangle<int> frame, int size) {
    label.setText(text, juce::dontSendNotification);
    label.setBounds(frame);
    label.setFont(ui::monospacedDigitFont(float(size), ui::Weight::medium));
    label.setColour(juce::Label::textColourId, ui::palette::primary);
    label.setJustificationType(juce::Justification::centredLeft);
    label.setBorderSize({});
    label.setEditable(false);
    addAndMakeVisible(label);
    return label;
}

void TW27VSTView::bind(Params* processor) {
    owner = processor;
    ++menuGeneration;
    cancelQualityTracking();
    refreshQuality();
    if (owner != nullptr)
        refresh();
    else
        status.setText(localized("Disconnected", "未接続"), juce::dontSendNotification);
    setMonitorRouting(routeEvents != nullptr && owner != nullptr);
}

void TW27VSTView::showCompact(bool compact) {
    if (compact) {
        if (about != nullptr) about->dismiss();
        if (storePopover != nullptr) storePopover->dismiss();
    }
    for (auto* child : getChildren())
        if (child != &phone && child != &disclosure) child->setVisible(!compact);
    phone.compact = compact;
    cancelQualityTracking();
    ++menuGeneration;
    codecButton.setVisible(true);
    scopeButton.setVisible(compact);
    scopeButton.compact = compact;
    codecButton.compact = compact;
    codecButton.setBounds(compact ? kCodecCompact : kCodecFull);
    refreshQuality();
    if (!compact) {
        updateButton.setVisible(availableVersion.has_value());
        phone.setBounds(kPhoneFull);
        disclosure.setBounds(kDisclosureFull);
    } else {
        updateButton.setVisible(false);
        phone.setBounds(kPhoneCompact);
        disclosure.setBounds(kDisclosureCompact);
    }
    updateDisclosure();
    phone.repaint();
}

void TW27VSTView::toggleCompact(juce::Component*) {
    const bool compact = !phone.compact;
    const int width = compact ? kCompactWidth : kFullWidth;
    const int height = compact ? kCompactHeight : kFullHeight;
    if (requestEditorSize && !requestEditorSize(double(width), double(height))) return;
    setSize(width, height);
    showCompact(compact);
    ov::platform::Preferences prefs;
    prefs.setValue("CompactEditor", ov::platform::PrefValue::boolean(compact));
    prefs.synchronize();
}

void TW27VSTView::updateDisclosure() {
    const bool compact = phone.compact;
    juce::String title = juce::String::fromUTF8(compact ? "▸" : "▾");
    juce::String tip = compact ? localized("Show details", "詳細を表示") : localized("Compact view", "コンパクト表示");
    auto tint = ui::palette::secondary;
    if (compact && availableVersion.has_value()) {
        title = juce::String::fromUTF8("▸•");
        tint = ui::palette::accent;
        tip = tip + juce::String::fromUTF8(" · ") + updateButton.getButtonText();
    }
    // The title repaints itself when it changes; the tint only here.
    if (disclosure.contentTint != tint) {
        disclosure.contentTint = tint;
        disclosure.repaint();
    }
    disclosure.setButtonText(title);
    disclosure.setTooltip(tip);
    disclosure.setTitle(tip);
}

void TW27VSTView::parentHierarchyChanged() {
    // A window appears or goes when the editor is put on or taken off the desktop.
    if (getPeer() != windowPeer) {
        windowPeer = getPeer();
        viewDidMoveToWindow();
    }
}

void TW27VSTView::viewDidMoveToWindow() {
    if (!hasWindow()) {
        cancelQualityTracking();
        if (about != nullptr) about->dismiss();
        if (storePopover != nullptr) storePopover->dismiss();
    }
    routeEvents.reset();
    setMonitorRouting(false);
    poll.reset();
    if (!hasWindow()) return;

    ov::TW27VSTViewVersionDownload::checkIfNeeded();
    refreshUpdate();
    keysTaken = true; // what JUCE's window starts with
    keepKeysWhileWanted();
    routeEvents = std::make_unique<ClickMonitor>(*this, getParentComponent() != nullptr ? *getParentComponent() : *this);
    setMonitorRouting(owner != nullptr);
    auto timer = std::make_unique<PollTimer>(*this);
    timer->startTimer(kPollMs);
    poll = std::move(timer);
}

void TW27VSTView::pollTick() {
    refresh();
    keepKeysWhileWanted(); // a menu that opened or closed since
}

std::unique_ptr<juce::ComponentTraverser> TW27VSTView::createKeyboardFocusTraverser() {
    return std::make_unique<NoDefaultFocus>();
}

void TW27VSTView::pointerEntered() {
    if (auto* peer = getPeer()) ui::hostkeys::note(*peer, hostFocus);
}

void TW27VSTView::mouseDownDone() {
    // The window took the input focus with the button press: unless the press went to the
    // delay field or opened a menu, the keys belong to the host.
    keepKeysWhileWanted(true);
}

void TW27VSTView::keepKeysWhileWanted(bool afterPress) {
    auto* peer = getPeer();
    if (peer == nullptr) return;
    // This editor's open menus and panels take Escape and the arrows; one that opens after the
    // press (the language pop-up opens on the release) takes the input focus back for the window.
    const bool wanted = delay.hasKeyboardFocus(true) || trackingQuality != nullptr || languageMenu.menuOpen() ||
                        ov::info::TW27VSTPopover::isShown(about) || ov::info::TW27VSTPopover::isShown(storePopover);
    if (wanted != keysTaken) {
        keysTaken = wanted;
        ui::hostkeys::takeKeys(*peer, wanted);
        if (!wanted) ui::hostkeys::handBack(*peer, hostFocus);
    } else if (!wanted && afterPress) {
        ui::hostkeys::handBack(*peer, hostFocus);
    }
}

TW27VSTButton* TW27VSTView::monitorTarget(juce::Point<int> point) {
    TW27VSTButton* const order[] = {&disclosure,     &productName,   &phone,      &connect,
                                    &updateButton,   &storeButton,   &codecButton, &rateButton,
                                    &iosCodecButton, &iosRateButton, &linkButton, &scopeButton};
    for (auto* control : order)
        if (control->isVisible() && control->getBounds().contains(point)) return control;
    return nullptr;
}

bool TW27VSTView::monitorMouseDown(const juce::MouseEvent& event) {
    if (owner == nullptr || event.eventComponent == nullptr || getPeer() == nullptr) return false;
    if (event.eventComponent->getPeer() != getPeer() || !isShowing()) return false;
    if (ov::info::TW27VSTPopover::holds(event.eventComponent)) return false; // a panel's own window
    if (juce::Component::getCurrentlyModalComponent() != nullptr) return false;
    const auto point = getLocalPoint(event.eventComponent, event.getPosition());
    // The visible rectangle: the bounds as far as every ancestor shows them.
    auto visible = getLocalBounds();
    for (auto* ancestor = getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        visible = visible.getIntersection(getLocalArea(ancestor, ancestor->getLocalBounds()));
    if (!visible.contains(point)) return false;
    auto* control = monitorTarget(point);
    if (control == nullptr) return false;
    // A button that took this mouse-down by the normal path (a check box under the control's
    // frame) must not also act on its release.
    if (auto* other = dynamic_cast<juce::Button*>(event.originalComponent); other != nullptr && other != control)
        other->setState(juce::Button::buttonNormal);
    control->monitorMouseDown(event.getEventRelativeTo(control));
    return true;
}

void TW27VSTView::setMonitorRouting(bool monitorDelivers) {
    TW27VSTButton* const listed[] = {&disclosure,     &productName,   &phone,      &connect,
                                     &updateButton,   &storeButton,   &codecButton, &rateButton,
                                     &iosCodecButton, &iosRateButton, &linkButton, &scopeButton};
    for (auto* control : listed) control->setInterceptsMouseClicks(!monitorDelivers, false);
}

juce::String TW27VSTView::getTooltip() {
    // The listed controls do not take the mouse while the monitor routes their clicks, so the
    // view answers for them.
    if (auto* control = monitorTarget(getMouseXYRelative())) return control->getTooltip();
    return {};
}

void TW27VSTView::paint(juce::Graphics& g) { g.fillAll(ui::palette::background); }
