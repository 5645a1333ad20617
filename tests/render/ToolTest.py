#!/usr/bin/env python3
"""tidewell-render as a person runs it: every input kind (formats, widths, pipes, a long stream
with its peak memory), bad inputs with one clear line each, safe writes, true peak against an
analytic value, the exact-zero difference of a lossless row. Fixtures are made here with sox and
ffmpeg. usage: ToolTest.py TOOL [SANITIZER]"""
import json, math, os, resource, stat, struct, subprocess, sys, tempfile

TOOL = sys.argv[1]
SANITIZED = len(sys.argv) > 2 and sys.argv[2] != ""
work = tempfile.mkdtemp(prefix="tidewell-render-")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def run(args, stdin=None, input_bytes=None, timeout=120):
    p = subprocess.run([TOOL] + args, stdin=stdin, input=input_bytes, capture_output=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def path(name):
    return os.path.join(work, name)


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, capture_output=True, **kw)


def wav_frames(p):
    """Frames of a WAV file written by the tool, from its header (RIFF or RF64 downgraded)."""
    b = open(p, "rb").read()
    at = 12
    channels = bits = 0
    while at + 8 <= len(b):
        cid, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        if cid == b"fmt ":
            channels, bits = struct.unpack("<H", b[at + 10:at + 12])[0], struct.unpack("<H", b[at + 22:at + 24])[0]
        if cid == b"data":
            return min(size, len(b) - at - 8) // (channels * bits // 8)
        at += 8 + size + (size & 1)
    return -1


def floats(p):
    """The samples of a 32-bit float WAV written by the tool."""
    b = open(p, "rb").read()
    at = b.find(b"data") + 8
    n = struct.unpack("<I", b[at - 4:at])[0]
    return struct.unpack("<%df" % (n // 4), b[at:at + n])


# ---- Input kinds: each renders, and the output has the input's length ----------------------
synth = "synth 1.5 sine 440 sine 660 gain -3"
kinds = [
    ("wav16", "sox -n -r 48000 -c 2 -b 16 {f}.wav " + synth, "{f}.wav", None),
    ("wav24", "sox -n -r 44100 -c 2 -b 24 {f}.wav " + synth, "{f}.wav", None),
    ("wav32", "sox -n -r 96000 -c 2 -b 32 -e signed {f}.wav " + synth, "{f}.wav", None),
    ("wav8", "sox -n -r 48000 -c 2 -b 8 {f}.wav " + synth, "{f}.wav", None),
    ("float", "sox -n -r 48000 -c 2 -e float -b 32 {f}.wav " + synth, "{f}.wav", None),
    ("double", "sox -n -r 48000 -c 2 -e float -b 64 {f}.wav " + synth, "{f}.wav", None),
    ("extensible", "ffmpeg -v error -f lavfi -i sine=440:d=1.5 -ac 2 -ar 48000 -c:a pcm_s24le {f}.wav", "{f}.wav", None),
    ("aiff", "sox -n -r 48000 -c 2 -b 24 {f}.aiff " + synth, "{f}.aiff", None),
    ("flac", "sox -n -r 88200 -c 2 -b 24 {f}.flac " + synth, "{f}.flac", None),
    ("rf64", "ffmpeg -v error -f lavfi -i sine=440:d=1.5 -ac 2 -ar 48000 -rf64 always {f}.wav", "{f}.wav", None),
    ("w64", "sox -n -r 48000 -c 2 -b 16 {f}.w64 " + synth, "{f}.w64", None),
    ("sox pipe", None, "-", "sox -n -r 48000 -c 2 -b 16 -t wav - " + synth),
    ("ffmpeg pipe", None, "-", "ffmpeg -v error -f lavfi -i sine=440:d=1.5 -ac 2 -ar 48000 -f wav -"),
]
for name, make, source, pipe in kinds:
    f = path(name.replace(" ", "-"))
    if make:
        sh(make.format(f=f))
    out = path(name.replace(" ", "-") + "-out.wav")
    if pipe:
        feeder = subprocess.Popen(pipe, shell=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        code, stdout, err = run(["--json", "mp3 128", "-", out], stdin=feeder.stdout)
        feeder.stdout.close()
        feeder.wait()
    else:
        code, stdout, err = run(["--json", "mp3 128", source.format(f=f), out])
    check(code == 0, "%s renders (%s)" % (name, err.strip()))
    check(err == "", "%s: nothing on standard error when it is not a terminal: %r" % (name, err))
    if code == 0:
        r = json.loads(stdout)
        frames = r["input"]["frames"]
        check(abs(frames - round(1.5 * r["input"]["rate"])) <= 1, "%s: %d frames read" % (name, frames))
        check(wav_frames(out) == frames, "%s: the output has the input's length" % name)

# A WAV streamed with zero sizes (as some programs write when they cannot seek).
b = bytearray(open(path("wav16.wav"), "rb").read())
struct.pack_into("<I", b, 4, 0)
struct.pack_into("<I", b, b.find(b"data") + 4, 0)
code, stdout, err = run(["--json", "0", "-", path("zero-out.wav")], input_bytes=bytes(b))
check(code == 0 and json.loads(stdout)["input"]["frames"] == 72000, "zero-size streamed WAV: all frames (%s)" % err.strip())

# Standard output: a WAV another program reads, of the input's length; the table on stderr.
p = subprocess.run("%s 71 %s - | sox -t wav - -n stat" % (TOOL, path("wav16.wav")), shell=True, capture_output=True)
check(b"72000" in p.stderr or b"1.500000" in p.stderr, "standard output is a readable WAV: %s" % p.stderr[-300:])
p = subprocess.run("cat %s | %s --quiet 71 - - | %s --json 0 - %s" % (path("wav16.wav"), TOOL, TOOL, path("piped.wav")),
                   shell=True, capture_output=True)
check(p.returncode == 0 and json.loads(p.stdout)["input"]["frames"] == 72000, "pipe to pipe keeps every frame")

# Standard input redirected from a file is read as the file: its length is known.
with open(path("wav16.wav"), "rb") as f:
    code, stdout, err = run(["--json", "0", "-", path("redirected.wav")], stdin=f)
check(code == 0 and json.loads(stdout)["input"]["frames"] == 72000, "stdin from a file: %s" % err)

# On a terminal, a progress line (percent, × real time, time left), cleared at the end; none
# with --quiet.
import pty, select
for quiet in (False, True):
    master, slave = pty.openpty()
    p = subprocess.Popen([TOOL] + (["--quiet"] if quiet else []) + ["mp3 128", path("wav24.wav"), path("tty.wav")],
                         stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        r, _, _ = select.select([master], [], [], 30)
        if not r:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    p.wait(timeout=60)
    os.close(master)
    text = seen.decode("utf-8", "replace")
    if quiet:
        check(text == "", "--quiet shows no progress: %r" % text)
    else:
        check("% · " in text and "× real time" in text and " left" in text and text.endswith("\r\x1b[K"),
              "a progress line on a terminal, cleared at the end: %r" % text[-120:])

# Output formats and widths by name and --bits.
for name, args, want in [("o.aiff", [], "AIFF"), ("o.flac", [], "FLAC"), ("o16.wav", ["--bits", "16"], "16-bit")]:
    code, stdout, err = run(args + ["71", path("wav16.wav"), path(name)])
    info = subprocess.run(["soxi", path(name)], capture_output=True, text=True).stdout
    check(code == 0 and ("72000 samples" in info), "%s written: %s %s" % (name, err, info))
code, _, err = run(["--bits", "32", "71", path("wav16.wav"), path("o.flac")])
check(code == 1 and "FLAC holds 16 or 24 bits" in err, "FLAC refuses float: " + err)

# ---- Long input from a pipe: bounded memory ----------------------------------------------
# Ten minutes at 48 kHz streamed through Opus (about 115 MB of float audio): peak RSS stays small.
long_cmd = "sox -n -r 48000 -c 2 -b 16 -t wav - synth 600 pinknoise gain -10"
feeder = subprocess.Popen(long_cmd, shell=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
# The output goes to a private FIFO drained here: never to a system device, which a fault in the
# safe-write rules could replace.
sink = path("long.wav")
os.mkfifo(sink)
import threading
drained = [0]
def drain():
    with open(sink, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b:
                break
            drained[0] += len(b)
drainer = threading.Thread(target=drain, daemon=True)
drainer.start()
tool = subprocess.Popen([TOOL, "--json", "83", "-", sink], stdin=feeder.stdout, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
feeder.stdout.close()
out_json, err_text = tool.stdout.read(), tool.stderr.read()
_, status, usage = os.wait4(tool.pid, 0)
tool.returncode = os.waitstatus_to_exitcode(status)
feeder.wait()
drainer.join(timeout=60)
peak_mb = usage.ru_maxrss / 1024
check(drained[0] > 600 * 48000 * 8, "the whole render came out: %d bytes" % drained[0])
check(tool.returncode == 0 and json.loads(out_json)["input"]["frames"] == 600 * 48000,
      "ten minutes from a pipe: %s" % err_text[-300:])
check(SANITIZED or peak_mb < 64, "peak memory %.1f MB for ten minutes (bounded)" % peak_mb)
print("ten minutes through Opus from a pipe: peak RSS %.1f MB" % peak_mb)

# ---- Bad inputs: one line, the file named, exit 1, nothing written ------------------------
sh("sox -n -r 48000 -c 1 %s synth 0.5 sine 440" % path("mono.wav"))
sh("sox -n -r 48000 -c 6 %s synth 0.5 sine 440" % path("six.wav"))
sh("sox -n -r 32000 -c 2 %s synth 0.5 sine 440" % path("rate32.wav"))
open(path("text.wav"), "w").write("hello\n")
open(path("empty.wav"), "w").close()
os.mkdir(path("folder"))
bad = [
    ("mono", path("mono.wav"), "is mono"),
    ("six channels", path("six.wav"), "has 6 channels"),
    ("32 kHz", path("rate32.wav"), "32000 Hz"),
    ("text", path("text.wav"), "is not a sound file"),
    ("empty", path("empty.wav"), "is not a sound file"),
    ("missing", path("missing.wav"), "No such file"),
    ("folder", path("folder"), "is a folder"),
]
for name, source, reason in bad:
    out = path("bad-out.wav")
    code, _, err = run(["71", source, out])
    check(code == 1, "%s: exit status %d" % (name, code))
    check(reason in err and (source in err) and err.count("\n") == 1, "%s: one clear line: %r" % (name, err))
    check(not os.path.exists(out), "%s: nothing written" % name)
code, _, err = run(["aac 128", path("wav16.wav"), path("x.wav")])
check(code == 1 and "AAC-LD" in err and "AAC-ELD" in err, "an ambiguous row lists its candidates: " + err)
code, _, err = run(["71", path("wav16.wav")])
check(code == 2, "usage")

# ---- Safe writes --------------------------------------------------------------------------
src = path("wav16.wav")
leftovers = lambda d: [n for n in os.listdir(d) if n.startswith(".")]
# A read-only output is refused, then replaced with --force (keeping its mode).
ro = path("ro.wav")
open(ro, "w").write("keep")
os.chmod(ro, 0o444)
code, _, err = run(["71", src, ro])
check(code == 1 and "read-only" in err and open(ro).read() == "keep", "read-only output refused: " + err)
code, _, err = run(["--force", "71", src, ro])
check(code == 0 and wav_frames(ro) == 72000 and stat.S_IMODE(os.stat(ro).st_mode) == 0o444, "--force replaces it")
# A symlink writes its target and stays a link.
target = path("target.wav")
open(target, "w").write("old")
link = path("link.wav")
os.symlink("target.wav", link)
code, _, err = run(["71", src, link])
check(code == 0 and os.path.islink(link) and wav_frames(target) == 72000, "a symlink writes its target: " + err)
# A FIFO is written in place, never replaced by a file.
fifo = path("fifo.wav")
os.mkfifo(fifo)
reader = subprocess.Popen(["sox", "-t", "wav", fifo, "-n", "stat"], stderr=subprocess.PIPE)
code, _, err = run(["--quiet", "71", src, fifo])
try:
    _, rerr = reader.communicate(timeout=60)
except subprocess.TimeoutExpired:  # the FIFO was replaced: its reader waits for nothing
    reader.kill()
    _, rerr = reader.communicate()
check(code == 0 and stat.S_ISFIFO(os.stat(fifo).st_mode), "a FIFO stays a FIFO: " + err)
check(b"1.500000" in rerr, "the FIFO's reader got the whole render: %s" % rerr[-200:])
# /dev/stdout: to a pipe it streams, to a file it names that file; the table goes elsewhere.
p = subprocess.run("%s --quiet 71 %s /dev/stdout 2>/dev/null | sox -t wav - -n stat" % (TOOL, src), shell=True,
                   capture_output=True)
check(b"1.500000" in p.stderr, "/dev/stdout to a pipe: %s" % p.stderr[-200:])
with open(path("stdout-file.wav"), "wb") as f:
    p = subprocess.run([TOOL, "71", src, "/dev/stdout"], stdout=f, stderr=subprocess.PIPE)
check(p.returncode == 0 and wav_frames(path("stdout-file.wav")) == 72000 and b"wrote" in p.stderr,
      "/dev/stdout to a file: the file is the render, the table on stderr")
# Devices: written in place; a full one fails clearly and stays a device. Private nodes (the
# system's own /dev/full is not ours to risk).
if os.geteuid() == 0:
    for name, minor, ok in [("null", 3, True), ("full", 7, False)]:
        node = path("dev-" + name)
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
        code, _, err = run(["71", src, node])
        check((code == 0) == ok, "/dev/%s-like device: exit %d %s" % (name, code, err))
        check(stat.S_ISCHR(os.stat(node).st_mode), "/dev/%s-like device is still a device" % name)
        if not ok:
            check("No space left" in err, "a full device says so: " + err)
else:
    print("not root: device nodes skipped")
check(not leftovers(work), "no temporaries left: %s" % leftovers(work))
# An output in a folder that is not there: clear, nothing left.
code, _, err = run(["71", src, path("nowhere/out.wav")])
check(code == 1 and "cannot write" in err, "missing folder: " + err)
code, _, err = run(["71", src, src])
check(code == 1 and "overwrite the input" in err, "never its own input")

# ---- True peak against an analytic value --------------------------------------------------
# A sine at fs/4 with a 45° phase: its samples are ±A/√2, its peaks, between them, A.
def quarter_sine(name, amplitude, rate=48000, seconds=2.0):
    n = int(rate * seconds)
    data = b"".join(struct.pack("<ff", v, v) for v in
                    (amplitude * math.sin(math.pi / 2 * i + math.pi / 4) for i in range(n)))
    hdr = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 2, rate, rate * 8, 8, 32,
                      b"data", len(data))
    open(path(name), "wb").write(hdr + data)
    return n

for amplitude in (0.5, 1.25):
    n = quarter_sine("q.wav", amplitude)
    code, stdout, err = run(["--json", "0", path("q.wav"), path("q-out.wav")])
    r = json.loads(stdout)["input"]
    want = 20 * math.log10(amplitude)
    # libebur128's 4× interpolator reads a sine this close to Nyquist 0.1 dB high.
    check(abs(r["true_peak_dbtp"] - want) < 0.2, "true peak %.2f dBTP of a sine at %.2f dB" % (r["true_peak_dbtp"], want))
    check(abs(r["sample_peak_dbfs"] - (want - 20 * math.log10(math.sqrt(2)))) < 0.01, "sample peak %.2f" % r["sample_peak_dbfs"])
    check(r["sample_overs"] == 0, "no sample above 0 dBFS")
    if amplitude > 1:
        # Every other sample interval holds a crest (the others a zero crossing), from the first
        # ones on; the interpolator's last few frames have no successor.
        check(n // 2 - 10 <= r["true_peak_overs"] <= n // 2, "inter-sample overs: %d of %d" % (r["true_peak_overs"], n))
        check(r["first_true_peak_overs_s"] and r["first_true_peak_overs_s"][0] < 0.001, "the first at the start")
    else:
        check(r["true_peak_overs"] == 0, "no inter-sample overs below full scale")

# ---- A row that fails while running: named in the table with where, the others go on ------
n = 48000
samples = [0.1 * math.sin(i / 7.0) for i in range(n)]
for i in range(12000, 12512):
    samples[i] = 3e38  # overflows the 32 kHz rate converter
data = b"".join(struct.pack("<ff", v, v) for v in samples)
hdr = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 2, 48000, 48000 * 8, 8, 32,
                  b"data", len(data))
open(path("breaks.wav"), "wb").write(hdr + data)
code, stdout, err = run(["--json", "--compare", "33", "71", path("breaks.wav")])
rows = {r["index"]: r for r in json.loads(stdout)["rows"]} if stdout else {}
check(code == 1, "a failed row makes the exit status 1")
check(33 in rows and not rows[33]["ok"] and "failed at 0.2" in rows[33]["error"], "the failed row says where: %s" % rows.get(33))
check(71 in rows and rows[71]["ok"], "the other row is rendered")
code, _, err = run(["33", path("breaks.wav"), path("breaks-out.wav")])
check(code == 1 and "failed at 0.2" in err and not os.path.exists(path("breaks-out.wav")), "one row: failed, nothing written")

# ---- A lossless row: the difference is exact zeros ------------------------------------------
for row, rate, bits in [("48 kHz · 24-bit", 48000, 24), ("44.1 16", 44100, 16), ("0", 48000, 16)]:
    f = path("lossless.wav")
    sh("sox -n -r %d -c 2 -b %d %s synth 1 sine 1000 sine 3000 gain -1" % (rate, bits, f))
    code, stdout, err = run(["--json", "--difference", path("diff.wav"), row, f, path("same.wav")])
    check(code == 0, "lossless %s renders: %s" % (row, err))
    d = floats(path("diff.wav"))
    check(len(d) == 2 * rate and all(x == 0.0 for x in d), "the difference of %s is exact zeros" % row)
    check(json.loads(stdout)["rows"][0]["difference_db"] is None, "and its level is none (-inf)")

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("ok")
