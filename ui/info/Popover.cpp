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

} // namespace

TW27VSTPopover::TW27VSTPopover(std::unique_ptr<juce::Component> first, juce::Component& anchorComponent, bool japanese)
    : PopoverParts{std::make_unique<PopoverLookAndFeel>(), {}, std::move(first)},
      juce::CallOutBox(holder, anchorComponent.getScreenBounds(), nullptr),
      anchor(&anchorComponent),
      japaneseText(japanese) {
    setLookAndFeel(frame.get());
    // Opaque: the area round the bubble is painted in the view's background, so the popover
    // looks the same with or without a compositing window manager.
    setOpaque(true);
    setArrowSize(kArrow);
    setPanel(std::move(panel), japanese);
    anchorComponent.addComponentListener(this);
    juce::Desktop::getInstance().addGlobalMouseListener(&watcher);
    setVisible(true);
    backstop.startTimer(200);
}

TW27VSTPopover::~TW27VSTPopover() {
    juce::Desktop::getInstance().removeGlobalMouseListener(&watcher);
    if (anchor != nullptr) anchor->removeComponentListener(this);
    setLookAndFeel(nullptr);
}

bool TW27VSTPopover::isShown(const juce::CallOutBox* box) {
    const auto* popover = dynamic_cast<const TW27VSTPopover*>(box);
    return box != nullptr && box->isVisible() && box->isOnDesktop() && !(popover != nullptr && popover->closeOnRelease);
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
    if (anchor == nullptr) return;
    // Below the anchor: the box may use the screen under the anchor's bottom edge only.
    const auto target = anchor->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(target);
    auto area = display != nullptr ? display->userArea : target.withHeight(4096).withWidth(4096);
    area = area.withTop(target.getBottom());
    updatePosition(target, area);
    repaint();
}

void TW27VSTPopover::paint(juce::Graphics& g) {
    const float gap = 4.5f;
    juce::Path bubble;
    bubble.addBubble(holder.getBounds().toFloat().expanded(gap, gap), getLocalBounds().toFloat(),
                     arrowTip(), kCorner, kArrow * 0.7f);
    g.fillAll(ui::palette::background);
    g.setColour(kFill);
    g.fillPath(bubble);
    g.setColour(ui::palette::fieldStroke);
    g.strokePath(bubble, juce::PathStrokeType(1.0f));
}

juce::Point<float> TW27VSTPopover::arrowTip() const {
    // The anchor's bottom centre, in this box's coordinates.
    if (anchor == nullptr) return {getWidth() * 0.5f, 0.0f};
    const auto target = anchor->getScreenBounds();
    return juce::Point<float>(float(target.getCentreX()), float(target.getBottom())) - getScreenPosition().toFloat();
}

void TW27VSTPopover::inputAttemptWhenModal() { closeSoon(); }

void TW27VSTPopover::handleCommandMessage(int) {
    // The call-out box's dismiss() posts its one command; closing is our way of dismissing.
    closeSoon();
}

void TW27VSTPopover::componentVisibilityChanged(juce::Component& c) {
    if (!c.isVisible()) closeNow();
}

void TW27VSTPopover::componentParentHierarchyChanged(juce::Component& c) {
    if (c.getPeer() == nullptr) closeNow();
}

void TW27VSTPopover::componentBeingDeleted(juce::Component&) { closeNow(); }

void TW27VSTPopover::checkAnchor() {
    if (anchor == nullptr || !anchor->isShowing()) closeNow();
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
