// The embedded typefaces, loaded once per process while any font of them is in use.

#include "ui/Fonts.h"

#include "TidewellFonts.h"

#include <array>
#include <cstdint>

namespace {

// The line box of the built fonts (ui/fonts/build_fonts.py): ascent 0.952 em + descent 0.241 em.
// JUCE's font height is that line box, so a font of `p` points has the height p * 1.193.
constexpr float kLineHeightPerEm = 0.952f + 0.241f;

// One embedded font file as raw bytes. The pointer refers to the compiled-in data, so a Face owns
// nothing and can be copied freely.
struct Face {
    const char* data;
    int size;
};

Face faceData(ui::Weight weight) {
    switch (weight) {
    case ui::Weight::regular: return {TidewellFonts::TidewellRegular_otf, TidewellFonts::TidewellRegular_otfSize};
    case ui::Weight::medium: return {TidewellFonts::TidewellMedium_otf, TidewellFonts::TidewellMedium_otfSize};
    case ui::Weight::semibold: return {TidewellFonts::TidewellSemiBold_otf, TidewellFonts::TidewellSemiBold_otfSize};
    // Bold leaves the switch for the return below it, which also answers for a value outside the
    // enum, so a Face is returned on every path.
    case ui::Weight::bold: break;
    }
    return {TidewellFonts::TidewellBold_otf, TidewellFonts::TidewellBold_otfSize};
}

// OpenType stores numbers big-endian. Reading byte by byte works on any host byte order and
// alignment: the bytes 01 02 give 258. Neither reader checks bounds, so the caller must do it
// first.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// Whether the font's Unicode cmap (format 4 or 12) maps `c` to a glyph other than .notdef.
bool cmapHas(const uint8_t* font, size_t size, uint32_t c) {
    if (size < 12) return false;
    const uint32_t tables = be16(font + 4);
    // A table record is 16 bytes after the 12-byte header. The second condition stops at the last
    // record that lies wholly inside the data, even if the count claims more.
    for (uint32_t t = 0; t < tables && 12 + 16 * (t + 1) <= size; ++t) {
        const uint8_t* rec = font + 12 + 16 * t;
        if (be32(rec) != 0x636D6170) continue; // 'cmap'
        const uint32_t offset = be32(rec + 8), length = be32(rec + 12);
        // The offset is tested first so that the subtraction cannot wrap below zero. The minimum
        // of 4 covers the cmap header read next.
        if (offset > size || length > size - offset || length < 4) return false;
        const uint8_t* cmap = font + offset;
        const uint32_t subtables = be16(cmap + 2);
        for (uint32_t s = 0; s < subtables && 4 + 8 * (s + 1) <= length; ++s) {
            const uint32_t sub = be32(cmap + 4 + 8 * s + 4);
            if (sub + 8 > length) continue;
            const uint8_t* st = cmap + sub;
            const uint32_t format = be16(st);
            if (format == 12 && sub + 16 <= length) {
                const uint32_t groups = be32(st + 12);
                for (uint32_t g = 0; g < groups && sub + 16 + 12 * (g + 1) <= length; ++g) {
                    const uint8_t* grp = st + 16 + 12 * g;
                    // The first group that contains the character decides the answer. A group from
                    // 0x3041 to 0x3096 starting at glyph 100 maps 0x3043 to 100 + 2 = 102.
                    if (c >= be32(grp) && c <= be32(grp + 4)) return be32(grp + 8) + (c - be32(grp)) != 0;
                }
            } else if (format == 4 && c <= 0xFFFF) {
                // The field holds twice the segment count.
                const uint32_t segs = be16(st + 6) / 2;
                // 14 header bytes, 2 padding bytes and four 2-byte arrays per segment: 3 segments
                // need 40 bytes.
                if (sub + 16 + 8 * segs > length) continue;
                const uint8_t* ends = st + 14;
                const uint8_t* starts = ends + 2 * segs + 2;
                const uint8_t* deltas = starts + 2 * segs;
                const uint8_t* ranges = deltas + 2 * segs;
                for (uint32_t i = 0; i < segs; ++i) {
                    if (c > be16(ends + 2 * i) || c < be16(starts + 2 * i)) continue;
                    const uint32_t range = be16(ranges + 2 * i);
                    uint32_t glyph = 0;
                    if (range == 0) {
                        // The delta is added modulo 65536, so it can act as a negative number:
                        // 0x41 + 0xFFE0 gives glyph 0x21.
                        glyph = (c + be16(deltas + 2 * i)) & 0xFFFF;
                    } else {
                        // The range offset counts from the position of its own entry in the array,
                        // hence that position is added before the character's index in the
                        // segment.
                        const size_t at = size_t(ranges + 2 * i - cmap) + range + 2 * (c - be16(starts + 2 * i));
                        if (at + 2 > length) return false;
                        glyph = be16(cmap + at);
                        // Zero means a missing glyph here and must stay zero, so the delta is
                        // applied to other values only.
                        if (glyph != 0) glyph = (glyph + be16(deltas + 2 * i)) & 0xFFFF;
                    }
                    return glyph != 0;
                }
            }
        }
    }
    return false;
}

} // namespace

namespace ui {

struct Typefaces {
    Typefaces() {
        for (int w = 0; w < 4; ++w) {
            // Relies on the enumerators of Weight running from 0 to 3; typeface() indexes the
            // array by the same values.
            const auto face = faceData(Weight(w));
            faces[size_t(w)] = juce::Typeface::createSystemTypefaceFor(face.data, size_t(face.size));
        }
    }
    std::array<juce::Typeface::Ptr, 4> faces;
};

// Defined here because Typefaces is incomplete in the header, and the shared pointer needs the
// whole type to create and destroy it.
TypefaceHold::TypefaceHold() = default;
TypefaceHold::~TypefaceHold() = default;

juce::Typeface::Ptr typeface(Weight weight) {
    // Shared by every caller while one holds it; the fonts made from it keep their face alive.
    juce::SharedResourcePointer<Typefaces> shared;
    // The reference-counted result is copied before `shared` is released. With no TypefaceHold
    // alive, this call loads all four faces and drops the set again.
    return shared->faces[size_t(weight)];
}

juce::Font systemFont(float points, Weight weight) {
    // For example, 11 points give a height of 11 * 1.193 = 13.123.
    return juce::Font(typeface(weight)).withHeight(points * kLineHeightPerEm);
}

bool hasGlyph(Weight weight, juce::juce_wchar character) {
    // Reads the embedded bytes directly, so no typeface is loaded and no hold is needed.
    const auto face = faceData(weight);
    return cmapHas(reinterpret_cast<const uint8_t*>(face.data), size_t(face.size), uint32_t(character));
}

} // namespace ui
