#pragma once
// The keyboard of the plug-in's window on X11, so that keys the editor does not use reach the
// host (the transport's Space, the host's shortcuts).
//
// JUCE's X11 window takes the input focus on every button press and asks the server for every
// key over it, and a key none of its components uses goes nowhere: the host never sees it. So
// the window asks for keys only while the view wants them (the delay field has the focus),
// and a mouse-down that leaves the field without the focus hands the input focus back to where
// the host had it when the pointer came in.
//
// Main thread only. Elsewhere than on X11, and in the standalone program (which is its own host),
// every function does nothing.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui::hostkeys {

// Where the X input focus was before the plug-in's window took it.
struct Focus {
    unsigned long window = 0; // an X window, or PointerRoot / None
    int revertTo = 0;
    bool known = false;
};

// The input focus now, unless the peer's own window holds it.
void note(juce::ComponentPeer& peer, Focus& remembered);

// Whether the peer's window receives key events from the server; taking them also takes the
// input focus for the window if something else holds it.
void takeKeys(juce::ComponentPeer& peer, bool take);

// When the peer's window holds the input focus: gives it to `remembered` if that window still
// belongs to the window's top-level (or is the pointer root), else to the top-level itself.
void handBack(juce::ComponentPeer& peer, const Focus& remembered);

} // namespace ui::hostkeys
