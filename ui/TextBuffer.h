#pragma once
// A fixed-size UTF-8 text built on the stack, for the display update: it runs ten times a second
// in every open editor and must not allocate when nothing changed, so texts are put together
// here, compared with what a control shows, and only turned into a juce::String to be set.
// Numbers are formatted without the C library's locale (a host may have set a decimal comma).

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

class TW27VSTText {
public:
    static constexpr size_t kCapacity = 512;

    TW27VSTText() = default;
    explicit TW27VSTText(const char* utf8) { add(utf8); }

    TW27VSTText& add(const char* utf8) noexcept {
        if (utf8 == nullptr) return *this;
        size_t n = std::strlen(utf8);
        if (n > kCapacity - 1 - length) n = kCapacity - 1 - length; // never reached by the texts
        std::memcpy(data + length, utf8, n);
        length += n;
        data[length] = 0;
        return *this;
    }

    TW27VSTText& add(const juce::String& s) noexcept { return add(s.toRawUTF8()); }

    TW27VSTText& addUnsigned(uint64_t v) noexcept {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        char out[24];
        for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
        out[n] = 0;
        return add(out);
    }

    TW27VSTText& addSigned(int64_t v) noexcept {
        if (v < 0) {
            add("-");
            return addUnsigned(uint64_t(0) - uint64_t(v));
        }
        return addUnsigned(uint64_t(v));
    }

    // rate ÷ 1000 as "%g" prints it for integer rates up to 999,999 Hz (six significant digits):
    // 48000 -> "48", 44100 -> "44.1", 11025 -> "11.025".
    TW27VSTText& addKiloHertz(int64_t rate) noexcept {
        if (rate < 0) {
            add("-");
            rate = -rate;
        }
        addUnsigned(uint64_t(rate) / 1000);
        uint32_t frac = uint32_t(uint64_t(rate) % 1000);
        if (frac != 0) {
            char digits[5] = {'.', char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
            int n = 4;
            while (digits[n - 1] == '0') --n;
            digits[n] = 0;
            add(digits);
        }
        return *this;
    }

    const char* c_str() const noexcept { return data; }
    size_t size() const noexcept { return length; }
    bool operator==(const char* other) const noexcept { return std::strcmp(data, other) == 0; }
    bool equals(const juce::String& s) const noexcept { return std::strcmp(data, s.toRawUTF8()) == 0; }
    juce::String toString() const { return juce::String::fromUTF8(data, int(length)); }

private:
    char data[kCapacity] = {};
    size_t length = 0;
};

// The text of the display language: `english` or `japaneseText` by the view's `japanese` flag
// (TW27VSTView::localized is the same choice as a juce::String).
constexpr const char* pickText(bool japanese, const char* english, const char* japaneseText) noexcept {
    return japanese ? japaneseText : english;
}
