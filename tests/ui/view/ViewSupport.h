#pragma once
// What the view tests share: a JUCE message thread and private preference and notification
// folders for the whole run, synthesised mouse-downs, and snapshots compared with reference
// images.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace viewtest {

// A mouse-down on `target` at `point` (target coordinates) with a click count.
juce::MouseEvent mouseDown(juce::Component& target, juce::Point<float> point, int clicks = 1);

// The component drawn over the view's background, as the view shows it, at `scale`.
juce::Image snapshot(juce::Component& component, float scale = 1.0f);

// Compares `image` with references/<name>.png, pixel for pixel: the view draws with its own
// embedded typefaces on JUCE's software renderer, so a build draws the same pixels on every
// machine, and any tolerance would let a changed word of a short label through (the exact
// colours the design fixes are checked pixel by pixel beside each comparison too).
// With TIDEWELL_UPDATE_REFERENCES=1 in the environment, writes the reference instead.
// Returns an empty string when they match, else what differs.
std::string compareWithReference(const juce::Image& image, const std::string& name);

// The colour of one pixel as (r, g, b), alpha ignored.
juce::Colour pixel(const juce::Image& image, int x, int y);

// Whether a drawn pixel has the design's colour: every channel within 2 of it (an edge that
// lies exactly on a pixel boundary still gets a coverage of 254/255 from the rasteriser).
// Distinct colours of the palette differ by far more.
bool sameColour(juce::Colour drawn, juce::Colour design);

// Delivers JUCE's messages (timers, repaints, window events) for `ms`.
void runMessages(int ms);

// The preferences file of the run's private configuration folder; removed by clearPreferences.
void clearPreferences();

} // namespace viewtest
