#pragma once
// Opening a web page in the user's default browser: the platform layer for the workspace's
// "open URL". It needs JUCE (juce::URL::launchInDefaultBrowser), so it is built with the editor
// rather than in platform/, whose layers are plain C++.
//
// Thread safety: main thread only (the editor's actions call it).

#include <string>

namespace ov::platform::browser {

// Opens an absolute http(s) URL. False when the URL is refused (see opensSafely) or the
// browser could not be started.
bool open(const std::string& url);

// Whether `url` is an absolute http or https URL made only of characters that no shell reads
// specially inside double quotes: JUCE hands the URL to /bin/sh that way on Linux.
bool opensSafely(const std::string& url);

// Tests replace the browser: the replacement gets every URL that open() would launch. Returns
// the previous replacement; null restores the real browser.
using Opener = bool (*)(const std::string& url);
Opener replaceOpener(Opener opener);

} // namespace ov::platform::browser
