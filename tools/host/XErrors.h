#pragma once
// JUCE installs a lenient X error handler only for a JUCEApplication; a console program that
// opens windows must install one itself, or the first harmless error (a request about a window
// that just went away, which embedding produces when an editor closes) ends the process. Call
// once per process, before the first window; safe to call again. Plain Xlib, no JUCE, so any
// program may link it whichever JUCE build it has.

namespace ov::host {

void installLenientXErrorHandler();

} // namespace ov::host
