// The X11 declarations JUCE's own window code uses (its X11 library loader among them).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/HostKeyboard.h"

#include <vector>

namespace ui::hostkeys {

#if JUCE_LINUX || JUCE_BSD

namespace {

struct X {
    ::Display* display = nullptr;
    juce::X11Symbols* sym = nullptr;
    ::Window window = 0;
};

bool connect(juce::ComponentPeer& peer, X& x) {
    // The standalone program is its own host: its window keeps JUCE's keyboard (its menus).
    if (juce::JUCEApplicationBase::isStandaloneApp()) return false;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr) return false;
    x.display = system->getDisplay();
    x.sym = juce::X11Symbols::getInstance();
    x.window = ::Window(reinterpret_cast<uintptr_t>(peer.getNativeHandle()));
    return x.window != 0;
}

// The ancestor of `w` just below the root (the host's top-level, or a window manager's frame).
// Asks only about `w` and its ancestors, which exist while `w` does.
::Window topLevel(const X& x, ::Window w) {
    for (;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x.sym->xQueryTree(x.display, w, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) x.sym->xFree(children);
        if (parent == 0 || parent == root) return w;
        w = parent;
    }
}

// Whether `wanted` is `top` or lies below it. Walks down from `top` only, so a window that is
// gone is never named to the server (an X error would reach the host's handler).
bool within(const X& x, ::Window top, ::Window wanted) {
    std::vector<::Window> pending{top};
    for (size_t seen = 0; !pending.empty() && seen < 4096; ++seen) {
        const ::Window w = pending.back();
        pending.pop_back();
        if (w == wanted) return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x.sym->xQueryTree(x.display, w, &root, &parent, &children, &count) == 0) continue;
        pending.insert(pending.end(), children, children + count);
        if (children != nullptr) x.sym->xFree(children);
    }
    return false;
}

} // namespace

void note(juce::ComponentPeer& peer, Focus& remembered) {
    X x;
    if (!connect(peer, x)) return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focus = 0;
    int revertTo = 0;
    x.sym->xGetInputFocus(x.display, &focus, &revertTo);
    if (focus == x.window) return;
    remembered = {static_cast<unsigned long>(focus), revertTo, true};
}

void takeKeys(juce::ComponentPeer& peer, bool take) {
    X x;
    if (!connect(peer, x)) return;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes{};
        if (x.sym->xGetWindowAttributes(x.display, x.window, &attributes) == 0) return;
        const long keys = KeyPressMask | KeyReleaseMask;
        const long mask = take ? (attributes.your_event_mask | keys) : (attributes.your_event_mask & ~keys);
        if (mask != attributes.your_event_mask) x.sym->xSelectInput(x.display, x.window, mask);
    }
    if (take) peer.grabFocus(); // nothing when the window has the focus already
}

void handBack(juce::ComponentPeer& peer, const Focus& remembered) {
    X x;
    if (!connect(peer, x)) return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focus = 0;
    int revertTo = 0;
    x.sym->xGetInputFocus(x.display, &focus, &revertTo);
    if (focus != x.window) return;
    const ::Window top = topLevel(x, x.window);
    ::Window target = 0;
    int revert = RevertToParent;
    const auto w = ::Window(remembered.window);
    // The server refuses the focus for a window that is not viewable (an error the host's handler
    // would see): such a window is passed over for the top-level.
    auto viewable = [&](::Window v) {
        XWindowAttributes a{};
        return x.sym->xGetWindowAttributes(x.display, v, &a) != 0 && a.map_state == IsViewable;
    };
    if (remembered.known &&
        (w == PointerRoot || w == None || (top != 0 && w != x.window && within(x, top, w) && viewable(w)))) {
        target = w;
        revert = remembered.revertTo;
    } else if (top != 0 && top != x.window) {
        target = top;
    } else {
        return;
    }
    x.sym->xSetInputFocus(x.display, target, revert, CurrentTime);
    x.sym->xFlush(x.display);
}

#else

void note(juce::ComponentPeer&, Focus&) {}
void takeKeys(juce::ComponentPeer&, bool) {}
void handBack(juce::ComponentPeer&, const Focus&) {}

#endif

} // namespace ui::hostkeys
