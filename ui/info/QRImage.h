#pragma once
// The App Store QR code as the panel shows it: 205 x 205 points, drawn from the 1x image
// (205 x 205 pixels) or, on a double-density display, the 2x one (410 x 410), never scaled
// smoothly, so every module stays a sharp block.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ov::info {

// The table's pixels as an image: 205 * scale square, black 0 / white 255 (JUCE has no grey
// format, so an RGB image of equal components).
juce::Image qrImage(int scale);

class TW27VSTQRImageView final : public juce::Component {
public:
    // `accessibilityLabel` names the image; the App Store URL is its help.
    explicit TW27VSTQRImageView(const juce::String& accessibilityLabel);

    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const juce::Image& image1x() const noexcept { return one; }
    const juce::Image& image2x() const noexcept { return two; }

private:
    juce::Image one, two;
};

} // namespace ov::info
