#pragma once

#include <cstdlib>

namespace viewtest {

// Views here need no display, and must not find one: JUCE opens $DISPLAY, or ":0.0" when it is
// unset, and a test's own Xvfb elsewhere on the machine may hold ":0" and go away mid-test (the
// process then ends with an X I/O error). Pointing DISPLAY at a number no server uses keeps
// JUCE headless. Construct one before the first JUCE object.
struct NoDisplay {
    NoDisplay() { ::setenv("DISPLAY", ":65534", 1); }
};

} // namespace viewtest
