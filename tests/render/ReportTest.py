#!/usr/bin/env python3
"""The --report page: well-formed, self-contained (inline SVG, nothing fetched), and its table
and figures hold the numbers the JSON gives for the same run: every cell, the overs marked on
each timeline (they add up to the counts), the difference level, a spectrum per row.
usage: ReportTest.py TOOL"""
import json, os, subprocess, sys, tempfile
import xml.etree.ElementTree as ET

TOOL = sys.argv[1]
work = tempfile.mkdtemp(prefix="tidewell-report-")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def db(v, decimals=2, sign=False):
    if v is None:
        return "-inf"
    s = "%.*f" % (decimals, v)
    return "+" + s if sign and v >= 0 and not s.startswith("-") else s


# A hot square-wave master: overs after every codec, and inter-sample peaks in the input.
src = os.path.join(work, "hot.wav")
subprocess.run("sox -n -r 44100 -c 2 -b 24 %s synth 4 square 220 square 331 gain -0.3" % src, shell=True, check=True,
               capture_output=True)
out = os.path.join(work, "report")
p = subprocess.run([TOOL, "--json", "--compare", "mp3 128", "opus 64", "44.1 24", src, "--report", out], capture_output=True)
check(p.returncode == 0, "renders: %s" % p.stderr.decode())
data = json.loads(p.stdout)
page = open(os.path.join(out, "report.html"), encoding="utf-8").read()
root = ET.fromstring(page.split("\n", 1)[1])  # the page after its doctype is well-formed XML
ns = {"h": "http://www.w3.org/1999/xhtml", "s": "http://www.w3.org/2000/svg"}

check(" src=" not in page and "<link" not in page and "<script" not in page, "self-contained: nothing fetched")

# The table: a line per row, every cell as the JSON says.
lines = {tr.get("data-row"): tr for tr in root.iter("{%s}tr" % ns["h"]) if tr.get("data-row")}
subjects = [("input", data["input"], None)] + [(str(r["index"]), r, r) for r in data["rows"]]
check(sorted(lines) == sorted(k for k, _, _ in subjects), "a table line per row: %s" % sorted(lines))
for key, m, row in subjects:
    tr = lines.get(key)
    if tr is None:
        continue
    cell = {td.get("class"): "".join(td.itertext()) for td in tr if td.get("class")}
    want = {
        "sample-peak": db(m["sample_peak_dbfs"]) + " dBFS",
        "true-peak": db(m["true_peak_dbtp"], 2, True) + " dBTP",
        "sample-overs": str(m["sample_overs"]),
        "true-peak-overs": str(m["true_peak_overs"]),
        "loudness": db(m["loudness_lufs"], 1) + " LUFS",
        "range": db(m["loudness_range_lu"], 1) + " LU",
    }
    if row:
        want["difference"] = db(row["difference_db"], 1) + " dB"
        want["latency"] = "%d fr, %.2f ms" % (row["latency_frames"], row["latency_ms"])
    for k, v in want.items():
        check(cell.get(k) == v, "%s %s: page %r, JSON %r" % (key, k, cell.get(k), v))

# The figures of each row.
sections = {s.get("data-row"): s for s in root.iter("{%s}section" % ns["h"])}
for key, m, row in subjects:
    s = sections.get(key)
    check(s is not None, "a section for %s" % key)
    if s is None:
        continue
    figs = {f.get("class"): f for f in s.iter("{%s}figure" % ns["h"])}
    overs = figs.get("overs")
    check(overs is not None, "%s: an overs timeline" % key)
    if overs is not None:
        marks = list(overs.iter("{%s}rect" % ns["s"]))[1:]  # after the plot frame
        hard = sum(int(r.get("data-sample-overs")) for r in marks)
        soft = sum(int(r.get("data-true-peak-overs")) for r in marks)
        check(hard == m["sample_overs"] and soft == m["true_peak_overs"],
              "%s: the marks hold %d / %d overs, the table %d / %d" % (key, hard, soft, m["sample_overs"],
                                                                        m["true_peak_overs"]))
        check(int(overs.get("data-true-peak-overs")) == m["true_peak_overs"], "%s: timeline count" % key)
        check(all(float(r.get("width")) > 0 for r in marks), "%s: marks are drawn" % key)
    if row is None:
        continue
    diff = figs.get("difference")
    check(diff is not None and diff.get("data-difference-db") == db(row["difference_db"], 1),
          "%s: the difference figure's level" % key)
    check(diff is not None and len(diff.find(".//s:polyline[@class='decoded']", ns).get("points").split()) > 20,
          "%s: a difference curve" % key)
    spectrum = figs.get("spectrum")
    check(spectrum is not None and len(spectrum.findall(".//s:polyline", ns)) == 2, "%s: input and decoded spectra" % key)
    for svg in s.iter("{%s}svg" % ns["s"]):
        check(svg.get("viewBox") and not svg.get("width"), "%s: figures scale (viewBox, no fixed size)" % key)

# The hot input's inter-sample peaks are there; 24-bit Linear PCM of a 24-bit file changes
# nothing, so its curves coincide.
check(data["input"]["true_peak_overs"] > 0 and data["input"]["sample_overs"] == 0, "the input peaks between samples")
pcm = sections.get("27")
if pcm is not None:
    curves = pcm.find(".//h:figure[@class='spectrum']", ns).findall(".//s:polyline", ns)
    check(curves[0].get("points") == curves[1].get("points"), "44.1 kHz · 24-bit keeps a 24-bit spectrum")

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("ok")
