// The embedded typefaces: every character of the UI's texts has a glyph in every weight, every
// text the view shows has its glyphs in the weight of its control, digits are of equal width,
// and a font's em is its point size.

#include "ui/view/ViewSupport.h"

#include "ui/Fonts.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const ui::Weight kWeights[] = {ui::Weight::regular, ui::Weight::medium, ui::Weight::semibold, ui::Weight::bold};

std::string missingIn(ui::Weight weight, const juce::String& text) {
    std::string missing;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && !ui::hasGlyph(weight, c)) missing += juce::String::charToString(c).toStdString();
    }
    return missing;
}

ui::Weight weightOf(const juce::Font& font) {
    const char* const styles[] = {"Regular", "Medium", "SemiBold", "Bold"};
    for (auto w : kWeights)
        if (font.getTypefacePtr() != nullptr && font.getTypefacePtr()->getStyle() == styles[int(w)]) return w;
    ADD_FAILURE() << "a font not made from the embedded typefaces";
    return ui::Weight::regular;
}

TEST(FontsTest, EveryCharacterOfTheTextsHasAGlyphInEveryWeight) {
    std::ifstream in(TIDEWELL_FONT_CHARACTERS, std::ios::binary);
    ASSERT_TRUE(in) << TIDEWELL_FONT_CHARACTERS;
    std::stringstream all;
    all << in.rdbuf();
    const auto text = juce::String::fromUTF8(all.str().c_str());
    // The build collects the texts' characters; these must be among them.
    for (const char* needed : {"▸", "▾", "•", "·", "日", "本", "語", "0", "9", "μ"})
        EXPECT_TRUE(text.contains(juce::String::fromUTF8(needed))) << needed;
    for (auto w : kWeights) EXPECT_EQ(missingIn(w, text), "") << int(w);
    // And the check itself can fail: a character no text uses has no glyph.
    EXPECT_FALSE(ui::hasGlyph(ui::Weight::medium, 0x2603)); // ☃
}

TEST(FontsTest, EveryTextOfTheViewRendersInItsControlsWeightInBothLanguages) {
    for (bool japanese : {false, true}) {
        for (bool compact : {false, true}) {
            TW27VSTView v(compact ? juce::Rectangle<int>(0, 0, 414, 36) : juce::Rectangle<int>(0, 0, 424, 462));
            v.applyLanguage(japanese);
            v.updateDisclosure();
            int texts = 0;
            for (auto* child : v.getChildren()) {
                if (auto* label = dynamic_cast<juce::Label*>(child)) {
                    EXPECT_EQ(missingIn(weightOf(label->getFont()), label->getText()), "") << label->getText();
                    EXPECT_EQ(missingIn(ui::Weight::regular, label->getTooltip()), "");
                    ++texts;
                } else if (auto* button = dynamic_cast<TW27VSTButton*>(child)) {
                    EXPECT_EQ(missingIn(weightOf(button->font), button->getButtonText()), "") << button->getButtonText();
                    EXPECT_EQ(missingIn(ui::Weight::regular, button->getTooltip()), "") << button->getTooltip();
                    ++texts;
                }
            }
            EXPECT_GT(texts, 25);
            // Texts the controls draw in their own weights.
            for (const char* s : {"ON", "OFF", "オン", "オフ"}) EXPECT_EQ(missingIn(ui::Weight::bold, juce::String::fromUTF8(s)), "");
            EXPECT_EQ(missingIn(ui::Weight::semibold, v.phone.getButtonText()), "");
            EXPECT_EQ(missingIn(ui::Weight::medium, v.phone.detail), "");
            for (int i = 0; i < v.languageMenu.numberOfItems(); ++i)
                EXPECT_EQ(missingIn(ui::Weight::medium, v.languageMenu.itemTitle(i)), "");
        }
    }
}

TEST(FontsTest, DigitsAreOfEqualWidthInEveryWeight) {
    for (auto w : kWeights) {
        const auto f = ui::monospacedDigitFont(13, w);
        const float zero = f.getStringWidthFloat("0");
        EXPECT_GT(zero, 0.0f);
        for (char d = '1'; d <= '9'; ++d) EXPECT_FLOAT_EQ(f.getStringWidthFloat(juce::String::charToString(d)), zero) << d;
        EXPECT_FLOAT_EQ(f.getStringWidthFloat("48 kHz"), f.getStringWidthFloat("96 kHz"));
    }
}

TEST(FontsTest, AFontsEmIsItsPointSize) {
    // A full-width character is one em wide.
    for (float points : {9.0f, 11.0f, 13.0f, 20.0f})
        for (auto w : kWeights)
            EXPECT_NEAR(ui::systemFont(points, w).getStringWidthFloat(juce::String::fromUTF8("日")), points, 0.01f);
    // Heavier weights are heavier.
    EXPECT_LT(ui::systemFont(13, ui::Weight::regular).getStringWidthFloat("Monitor"),
              ui::systemFont(13, ui::Weight::bold).getStringWidthFloat("Monitor"));
}

} // namespace
