#!/usr/bin/env python3
"""Builds the editor's embedded typefaces, one per weight, at compile time.

Every character of the string literals in the given source files (plus printable ASCII) is
kept. Glyphs come from M+ 1 of the weight (fonts-mplus, SIL Open Font License 1.1); the few
characters M+ 1 lacks (such as μ → ↗ ▸ ▾ ✓) come from VL PGothic Regular (fonts-vlgothic, its
M+ and Sazanami derived licence, which allows modification and redistribution), scaled to the
same em. Both are subset with pyftsubset (--notdef-outline, so a missing glyph would show as a
box rather than nothing), then merged into one CFF font per weight. The line metrics are set to
ascent 0.952 em and descent 0.241 em, those of the macOS system font, so that texts placed at
the design's points sit where they sit there. The digits get one advance width, centred, in
every weight.

usage: build_fonts.py [--list FILE] OUT_DIR MPLUS_DIR VLPGOTHIC_TTF SOURCE...
Writes OUT_DIR/Tidewell-{Regular,Medium,SemiBold,Bold}.otf and OUT_DIR/characters.txt, and with
--list the fonts' paths, one a line, into FILE (the input list of the binary-data step, which is
rebuilt whenever that list is written).
"""

import os
import re
import subprocess
import sys
import tempfile

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

WEIGHTS = [("Regular", 400), ("Medium", 500), ("SemiBold", 600), ("Bold", 700)]
ASCENT, DESCENT = 952, 241  # per 1000 units
DIGITS = "0123456789"
PYFTSUBSET = os.environ.get("PYFTSUBSET", "pyftsubset")

LITERAL = re.compile(r'(?:u8)?"((?:[^"\\\n]|\\.)*)"')


def characters(sources):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for path in sources:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        # Drop comments first so that only the texts count.
        text = re.sub(r"//[^\n]*", "", text)
        text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
        for m in LITERAL.finditer(text):
            chars.update(ch for ch in m.group(1) if ord(ch) >= 0x20)
    return sorted(chars)


def subset(font_path, chars, out_path):
    unicodes = ",".join("U+%04X" % ord(c) for c in chars)
    subprocess.run(
        [PYFTSUBSET, font_path, "--unicodes=" + unicodes, "--notdef-outline", "--no-hinting",
         "--layout-features=", "--name-IDs=*", "--output-file=" + out_path],
        check=True, stderr=subprocess.DEVNULL)


def build_weight(out_dir, mplus_dir, vl_path, weight, weight_class, chars, work):
    base_path = os.path.join(mplus_dir, "Mplus1-%s.otf" % weight)
    base_full = TTFont(base_path)
    base_cmap = base_full.getBestCmap()
    missing = [c for c in chars if ord(c) not in base_cmap]
    sub_base = os.path.join(work, "base-%s.otf" % weight)
    subset(base_path, [c for c in chars if ord(c) in base_cmap], sub_base)
    base = TTFont(sub_base)
    sources = [(base, 1.0)]
    if missing:
        sub_vl = os.path.join(work, "vl-%s.ttf" % weight)
        subset(vl_path, missing, sub_vl)
        vl = TTFont(sub_vl)
        vl_cmap = vl.getBestCmap()
        lacking = [c for c in missing if ord(c) not in vl_cmap]
        if lacking:
            sys.exit("build_fonts: no font has " + " ".join("U+%04X" % ord(c) for c in lacking))
        sources.append((vl, 1000.0 / vl["head"].unitsPerEm))

    scale_base = 1000.0 / base["head"].unitsPerEm
    glyph_order = [".notdef"]
    charstrings, metrics, cmap = {}, {}, {}
    digit_width = max(base_full["hmtx"][base_cmap[ord(d)]][0] for d in DIGITS) * scale_base

    def add_glyph(font, scale, src_name, new_name, codepoint):
        glyph_set = font.getGlyphSet()
        advance, _ = font["hmtx"][src_name]
        advance *= scale
        shift = 0.0
        if codepoint is not None and chr(codepoint) in DIGITS:
            shift = (digit_width - advance) / 2.0
            advance = digit_width
        pen = T2CharStringPen(round(advance), None)
        glyph_set[src_name].draw(TransformPen(pen, (scale, 0, 0, scale, shift, 0)))
        charstrings[new_name] = pen.getCharString()
        metrics[new_name] = (round(advance), 0)

    add_glyph(base, scale_base, ".notdef", ".notdef", None)
    for ch in chars:
        cp = ord(ch)
        for font, scale in sources:
            font_cmap = font.getBestCmap()
            if cp in font_cmap:
                name = "uni%04X" % cp if cp <= 0xFFFF else "u%06X" % cp
                glyph_order.append(name)
                add_glyph(font, scale, font_cmap[cp], name, cp)
                cmap[cp] = name
                break

    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    family = "Tidewell UI"
    ps_name = "TidewellUI-" + weight
    fb.setupCFF(ps_name, {"FullName": family + " " + weight, "Weight": weight}, charstrings, {})
    fb.setupHorizontalMetrics(metrics)
    # Left side bearings from the outlines.
    glyph_set = fb.font.getGlyphSet()
    for name in glyph_order:
        bp = BoundsPen(glyph_set)
        glyph_set[name].draw(bp)
        fb.font["hmtx"][name] = (metrics[name][0], round(bp.bounds[0]) if bp.bounds else 0)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)
    fb.setupNameTable({"familyName": family, "styleName": weight,
                       "licenseDescription": "Derived from M+ 1 (SIL Open Font License 1.1) and VL PGothic "
                                             "(M+ and Sazanami licences): modification and redistribution allowed."})
    fb.setupOS2(usWeightClass=weight_class, sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0,
                usWinAscent=1160, usWinDescent=290, fsType=0)
    fb.setupPost()
    out = os.path.join(out_dir, "Tidewell-%s.otf" % weight)
    fb.save(out)
    return missing


def main():
    args = sys.argv[1:]
    list_file = None
    if len(args) >= 2 and args[0] == "--list":
        list_file, args = args[1], args[2:]
    if len(args) < 4:
        sys.exit(__doc__)
    out_dir, mplus_dir, vl_path = args[0:3]
    sources = args[3:]
    os.makedirs(out_dir, exist_ok=True)
    chars = characters(sources)
    with tempfile.TemporaryDirectory() as work:
        for weight, weight_class in WEIGHTS:
            build_weight(out_dir, mplus_dir, vl_path, weight, weight_class, chars, work)
    with open(os.path.join(out_dir, "characters.txt"), "w", encoding="utf-8") as f:
        f.write("".join(chars))
    if list_file:
        with open(list_file, "w", encoding="utf-8") as f:
            f.write("".join(os.path.abspath(os.path.join(out_dir, "Tidewell-%s.otf" % w)) + "\n" for w, _ in WEIGHTS))


if __name__ == "__main__":
    main()
