#pragma once
// The editor's typeface: one embedded font per weight, built at compile time from M+ 1 with the
// few symbols it lacks taken from VL PGothic, subset to the characters of the UI's texts. It
// covers Latin, Japanese and the symbols of the texts, and its digits are of equal width in
// every weight, so it serves both as the "system font" and the "monospaced-digit" font.
//
// The typefaces are loaded once per process and shared by every editor. Main thread only.

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

namespace ui {

enum class Weight { regular, medium, semibold, bold };

// The font whose em is `points` (the size a macOS font of that point size has). JUCE's
// Font(height) takes ascent plus descent instead; this is the one place that converts.
juce::Font systemFont(float points, Weight weight);

// The same typeface (its digits are already of equal width).
inline juce::Font monospacedDigitFont(float points, Weight weight) { return systemFont(points, weight); }

// The embedded typeface of a weight; never null.
juce::Typeface::Ptr typeface(Weight weight);

// Keeps the typefaces loaded while it lives; every view holds one, so that the fonts its
// controls make do not load them again. Fonts keep their own typeface alive after it.
struct Typefaces;
class TypefaceHold {
public:
    TypefaceHold();
    ~TypefaceHold();

private:
    juce::SharedResourcePointer<Typefaces> shared;
};

// Whether the embedded font of a weight maps the character to a glyph (not .notdef).
bool hasGlyph(Weight weight, juce::juce_wchar character);

} // namespace ui
