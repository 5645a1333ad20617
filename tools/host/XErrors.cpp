/*
 * Replaces Xlib's process-wide error handlers with ones that return 0, so a failed request is
 * ignored.
 */
#include "tools/host/XErrors.h"

#include <X11/Xlib.h>

namespace ov::host {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }
int ignoreXIOError(Display*) { return 0; }
} // namespace

void installLenientXErrorHandler() {
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(ignoreXIOError);
}

} // namespace ov::host
