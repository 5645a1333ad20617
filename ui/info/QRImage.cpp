/*
 * Copies a table of grey pixels into RGB images and paints the one that suits the display's
 * density. The view builds both sizes once in its constructor, so painting only chooses and draws.
 */
#include "ui/info/QRImage.h"

#include "info/QRBitmap.h"

namespace ov::info {

juce::Image qrImage(int scale) {
    const int side = appqr::kPointSize * scale;
    const auto grey = appqr::greyPixelsAt(scale);
    // The image starts uncleared (false), as the loops below write every pixel.
    juce::Image image(juce::Image::RGB, side, side, false);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Rows follow one another: at scale 2 a row is 410 pixels, so x 3, y 1 is entry 413.
            const uint8_t v = grey[size_t(y) * size_t(side) + size_t(x)];
            data.setPixelColour(x, y, juce::Colour(v, v, v));
        }
    return image;
}

TW27VSTQRImageView::TW27VSTQRImageView(const juce::String& accessibilityLabel) : one(qrImage(1)), two(qrImage(2)) {
    setSize(appqr::kPointSize, appqr::kPointSize);
    setOpaque(true);
    setTitle(accessibilityLabel);
    setHelpText(juce::String::fromUTF8(appqr::url.data(), int(appqr::url.size())));
}

void TW27VSTQRImageView::paint(juce::Graphics& g) {
    const float density = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A density of 1.25 still takes the 1x image; 1.5 and above take the 2x one.
    const juce::Image& image = density >= 1.5f ? two : one;
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

std::unique_ptr<juce::AccessibilityHandler> TW27VSTQRImageView::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::image);
}

} // namespace ov::info
