/*
 * Checks a URL's scheme and characters, then hands it to the replacement opener if one is set, or
 * else to the default browser.
 */
#include "ui/info/Browser.h"

#include <juce_core/juce_core.h>

namespace ov::platform::browser {

namespace {

Opener replacement = nullptr;

} // namespace

bool opensSafely(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
    // Bytes of 0x80 and above match no range, so non-ASCII text must arrive percent-encoded.
    for (unsigned char c : url) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             std::string_view("-._~:/?#[]@!&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
        if (!allowed) return false; // also `$`, backquote, backslash, quote, space and control characters
    }
    return true;
}

bool open(const std::string& url) {
    if (!opensSafely(url)) return false;
    if (replacement) return replacement(url);
    return juce::URL(juce::String::fromUTF8(url.c_str())).launchInDefaultBrowser();
}

Opener replaceOpener(Opener opener) {
    Opener previous = replacement;
    replacement = opener;
    return previous;
}

} // namespace ov::platform::browser
