#include "ui/info/Popover.h"

#include "ui/Palette.h"

namespace ov::info {

namespace {

constexpr int kBorder = 12;      // room for the arrow around the panel
constexpr float kArrow = 12.0f;
constexpr float kCorner = 8.0f;
const juce::Colour kFill{uint8_t(21), uint8_t(31), uint8_t(41)};

// The popover's frame: a small border for the arrow, our colours.
class PopoverLookAndFeel final : public juce::LookAndFeel_V4 {
public:
    int getCallOutBoxBorderSize(const juce::CallOutBox&) override { return kBorder; }
    float getCallOutBoxCornerSize(const juce::CallOutBox&) override { return kCorner; }
};

// The window an anchor is shown in: the component the popover becomes a child of.
juce::Component& windowOf(juce::Component& anchor) { return *anchor.getTopLevelComponent(); }

juce::Rectangle<int> boundsIn(juce::Component& parent, juce::Component& c) {
    return parent.getLocalArea(&c, c.getLocalBounds());
}

} // namespace

TW27VSTPopover::TW27VSTPopover(std::unique_ptr<juce::Component> first, juce::Component& anchorComponent, bool japanese)
    : PopoverParts{std::make_unique<PopoverLookAndFeel>(), {}, std::move(first)},
      juce::CallOutBox(holder, boundsIn(windowOf(anchorComponent), anchorComponent), &windowOf(anchorComponent)),
      anchor(&anchorComponent),
      japaneseText(japanese) {
    setLookAndFeel(frame.get());
    // Above the editor whatever is added to the window later; round the bubble the editor shows.
    setAlwaysOnTop(true);
    setOpaque(false);
    setArrowSize(kArrow);
    setPanel(std::move(panel), japanese);
    anchorComponent.addComponentListener(this);
    juce::Desktop::getInstance().addGlobalMouseListener(&watcher);
    setVisible(true);
    // The keyboard is the panel's while it is open, as a popover's window is key: escape closes
    // it, and no field of the editor under it goes on taking keys.
    setWantsKeyboardFocus(true);
    grabKeyboardFocus();
    backstop.startTimer(200);
}

TW27VSTPopover::~TW27VSTPopover() {
    juce::Desktop::getInstance().removeGlobalMouseListener(&watcher);
    if (anchor != nullptr) anchor->removeComponentListener(this);
    setLookAndFeel(nullptr);
}

bool TW27VSTPopover::isShown(const juce::CallOutBox* box) {
    const auto* popover = dynamic_cast<const TW27VSTPopover*>(box);
    return box != nullptr && box->isVisible() && box->getParentComponent() != nullptr &&
           !(popover != nullptr && popover->closeOnRelease);
}

bool TW27VSTPopover::holds(const juce::Component* c) {
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const TW27VSTPopover*>(c) != nullptr) return true;
    return false;
}

void TW27VSTPopover::close(juce::Component::SafePointer<juce::CallOutBox>& box) {
    juce::CallOutBox* open = box.getComponent();
    box = nullptr;
    auto* popover = dynamic_cast<TW27VSTPopover*>(open);
    if (popover != nullptr && popover->isMouseButtonDown(true)) {
        popover->closeOnRelease = true;
        return;
    }
    delete open;
}

void TW27VSTPopover::setPanel(std::unique_ptr<juce::Component> next, bool japanese) {
    japaneseText = japanese;
    if (next != panel) {
        holder.removeAllChildren();
        panel = std::move(next);
    }
    if (panel != nullptr) {
        holder.addAndMakeVisible(*panel);
        panel->setTopLeftPosition(0, 0);
        holder.setSize(panel->getWidth(), panel->getHeight()); // the box follows (childBoundsChanged)
    }
    place();
}

void TW27VSTPopover::place() {
    auto* window = getParentComponent();
    if (anchor == nullptr || window == nullptr) return;
    // Below the anchor, inside the view that holds it.
    const auto target = boundsIn(*window, *anchor);
    auto* view = anchor->getParentComponent();
    const auto area = view != nullptr ? boundsIn(*window, *view) : window->getLocalBounds();
    placedBelow = target;
    updatePosition(target, area.withTop(target.getBottom()));
    repaint();
}

void TW27VSTPopover::paint(juce::Graphics& g) {
    const float gap = 4.5f;
    juce::Path bubble;
    bubble.addBubble(holder.getBounds().toFloat().expanded(gap, gap), getLocalBounds().toFloat(),
                     arrowTip(), kCorner, kArrow * 0.7f);
    g.setColour(kFill);
    g.fillPath(bubble);
    g.setColour(ui::palette::fieldStroke);
    g.strokePath(bubble, juce::PathStrokeType(1.0f));
}

juce::Point<float> TW27VSTPopover::arrowTip() const {
    // The anchor's bottom centre.
    if (anchor == nullptr) return {getWidth() * 0.5f, 0.0f};
    return getLocalPoint(anchor, juce::Point<float>(float(anchor->getWidth() / 2), float(anchor->getHeight())));
}

void TW27VSTPopover::parentHierarchyChanged() {
    // Taken out of its window (the window goes): nothing left to hang in.
    if (getParentComponent() == nullptr) closeSoon();
}

void TW27VSTPopover::inputAttemptWhenModal() { closeSoon(); }

void TW27VSTPopover::handleCommandMessage(int) {
    // The call-out box's dismiss() posts its one command; closing is our way of dismissing.
    closeSoon();
}

void TW27VSTPopover::componentVisibilityChanged(juce::Component& c) {
    if (!c.isVisible()) closeNow();
}

void TW27VSTPopover::componentParentHierarchyChanged(juce::Component&) {
    if (!anchorInWindow()) closeNow();
}

void TW27VSTPopover::componentBeingDeleted(juce::Component&) { closeNow(); }

bool TW27VSTPopover::anchorInWindow() const {
    return anchor != nullptr && anchor->getPeer() != nullptr && getParentComponent() == &windowOf(*anchor);
}

void TW27VSTPopover::checkAnchor() {
    if (!anchorInWindow() || !anchor->isShowing()) {
        closeNow();
        return;
    }
    // The view moved inside its window (a host's bar above it came or went): follow it.
    if (boundsIn(*getParentComponent(), *anchor) != placedBelow) place();
}

void TW27VSTPopover::mouseDownAnywhere(const juce::MouseEvent& event) {
    if (event.eventComponent == nullptr) return;
    if (event.eventComponent == this || isParentOf(event.eventComponent)) return;
    const auto at = event.getScreenPosition();
    if (anchor != nullptr && anchor->getScreenBounds().contains(at)) return;
    closeNow();
}

void TW27VSTPopover::mouseUpAnywhere() {
    if (closeOnRelease) closeSoon();
}

void TW27VSTPopover::closeNow() { delete this; }

void TW27VSTPopover::closeSoon() {
    setVisible(false);
    juce::Component::SafePointer<juce::Component> self(this);
    juce::MessageManager::callAsync([self] { delete self.getComponent(); });
}

} // namespace ov::info
