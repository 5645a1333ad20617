/* What a window manager sends when the user closes a window: the WM_DELETE_WINDOW message of the
 * WM_PROTOCOLS protocol (xdotool's windowclose destroys the window instead, and Xvfb runs no
 * window manager).
 *   StandaloneWmClose --prepare   creates the protocol's atoms, as a window manager's start does:
 *                                 JUCE takes part in the protocol only when they exist already
 *   StandaloneWmClose WINDOW_ID   asks the window to close
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s --prepare | WINDOW_ID\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "--prepare") == 0) {
        Display* display = XOpenDisplay(NULL);
        if (display == NULL) {
            fprintf(stderr, "cannot open the display\n");
            return 1;
        }
        XInternAtom(display, "WM_PROTOCOLS", False);
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    char* end = NULL;
    const unsigned long window = strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0) {
        fprintf(stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, (Window)window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
