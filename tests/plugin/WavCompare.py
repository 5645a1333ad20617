#!/usr/bin/env python3
"""What Ardour played through Tidewell, against the take it played (32-bit float WAV files).

  WavCompare.py same EXPORT.wav TAKES.txt
      the export's two channels equal the take's two mono files sample for sample.
  WavCompare.py lag TAKES_IN.txt TAKES_OUT.txt
      prints the lag at which the recorded output is the take exactly, both channels, over the
      whole stretch where both are rolling steadily (transport start and stop are declicked).
Exits non-zero, saying why, when it is not so: 3 when a take was split by an xrun (no verdict)."""
import struct
import sys


def channels(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        chunk = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", chunk)
        elif tag == b"data":
            body = chunk
        at += 8 + size + (size & 1)
    if fmt is None or body is None:
        sys.exit(f"{path}: no fmt or data chunk")
    kind, count, _, _, _, bits = fmt
    if kind not in (3, 0xFFFE) or bits != 32:
        sys.exit(f"{path}: not 32-bit float (format {kind}, {bits} bits)")
    values = struct.unpack(f"<{len(body) // 4}f", body[: len(body) // 4 * 4])
    return [values[c::count] for c in range(count)]


def take(listing):
    with open(listing) as f:
        paths = [line.strip() for line in f if line.strip()]
    if len(paths) != 2:
        # Ardour splits a take where the engine ran late (an xrun): the run says nothing.
        print(f"{listing}: {len(paths)} source files, not one stereo take (interrupted by an xrun)", file=sys.stderr)
        sys.exit(3)
    signal = [channels(p)[0] for p in paths]
    for c in range(2):
        if max(abs(x) for x in signal[c]) < 0.01:
            sys.exit(f"{paths[c]}: silent")
    return signal


def same(exported_path, listing):
    exported = channels(exported_path)
    original = take(listing)
    if len(exported) != 2:
        sys.exit(f"{exported_path}: {len(exported)} channels, not 2")
    frames = len(original[0])
    if len(exported[0]) < frames:
        sys.exit(f"{exported_path}: {len(exported[0])} frames, the take has {frames}")
    for c in range(2):
        for i in range(frames):
            if exported[c][i] != original[c][i]:
                sys.exit(f"channel {c} differs first at frame {i}: {exported[c][i]!r} != {original[c][i]!r}")
    print(f"identical: {frames} frames, 2 channels")


def lag(in_listing, out_listing):
    original, recorded = take(in_listing), take(out_listing)
    begin, end = 12000, len(original[0]) - 12000  # well inside the take
    if end - begin < 24000:
        sys.exit("the take is too short")
    probe = original[0][begin:begin + 256]
    found = [k - begin for k in range(len(recorded[0]) - 256) if recorded[0][k:k + 256] == probe]
    if len(found) != 1:
        sys.exit(f"the take appears {len(found)} times in the recorded output")
    shift = found[0]
    if shift < 0 or end + shift > len(recorded[0]):
        sys.exit(f"lag {shift} leaves the recorded output")
    for c in range(2):
        for i in range(begin, end):
            if recorded[c][i + shift] != original[c][i]:
                sys.exit(f"channel {c}: at lag {shift} the output differs at take frame {i}")
    print(shift)


if len(sys.argv) == 4 and sys.argv[1] == "same":
    same(sys.argv[2], sys.argv[3])
elif len(sys.argv) == 4 and sys.argv[1] == "lag":
    lag(sys.argv[2], sys.argv[3])
else:
    sys.exit(__doc__)
