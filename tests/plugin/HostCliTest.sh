#!/usr/bin/env bash
# tidewell-host as the README's main job runs it: on the built bundle it prints the identity and
# passes every scene; a missing or broken bundle or bad arguments give one line on stderr and a
# non-zero status; with no argument it loads ~/.vst3/Tidewell.vst3.
# With --stream, the signal reaches the companion-app simulator complete and in order.
#   HostCliTest.sh <tidewell-host> <built Tidewell.vst3> <companion-sim>
set -uo pipefail
host=$1
bundle=$2
sim=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_in <home> <expected status> <args...>: output in $work/out and $work/err
run_in() {
  local home=$1 want=$2
  shift 2
  env DISPLAY=:65534 HOME="$home" "$host" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "tidewell-host $* exited $got, expected $want; stderr: $(cat "$work/err")"
}

run() {
  run_in "$HOME" "$@"
}

expect_out() {
  grep -qF -- "$1" "$work/out" || fail "output lacks: $1"
}

one_error_line() {
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "expected one stderr line, got: $(cat "$work/err")"
  grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1 (got: $(cat "$work/err"))"
}

run 0 "$bundle"
expect_out "name        Tidewell"
expect_out "vendor      OV"
expect_out "version     2.0.0"
expect_out "category    Fx|Analyzer"
expect_out 'vendor "OV", url "", e-mail "", flags 16'
expect_out '(bytes 8-15 "OVmoTdwl")'
expect_out 'SDK "VST 3.8.0"'
expect_out 'programs    1: "Default"'
expect_out 'stereo -> stereo accepted; mono -> mono refused; 5.1 -> 5.1 refused; stereo -> mono refused;'
expect_out '"Delay normal output"'
expect_out '"Normal output delay (ms)"'
expect_out "latency 0 samples, tail 0.250 s"
expect_out "measured delay 4800 frames (100.00 ms)"
expect_out "output == 4800 frames of silence, then the input, sample for sample: yes"
expect_out "All scenes as expected."
[ "$(grep -c "sample for sample: yes" "$work/out")" -eq 3 ] || fail "not every scene matched"
[ -s "$work/err" ] && fail "stderr not empty: $(cat "$work/err")"

run 1 "$work/Missing.vst3"
one_error_line "tidewell-host: no VST3 bundle at $work/Missing.vst3"

mkdir -p "$work/Broken.vst3/Contents/$(uname -m)-linux"
echo "not a shared object" >"$work/Broken.vst3/Contents/$(uname -m)-linux/Broken.so"
run 1 "$work/Broken.vst3"
one_error_line "tidewell-host: cannot load $work/Broken.vst3/Contents/$(uname -m)-linux/Broken.so"

run 2 --block 0 "$bundle"
[ "$(head -n 1 "$work/err")" = "tidewell-host: bad value for --block: 0" ] || fail "bad argument: $(cat "$work/err")"
run 2 --speed 2
[ "$(head -n 1 "$work/err")" = "tidewell-host: unknown option --speed" ] || fail "bad option: $(cat "$work/err")"

# No argument: the installed copy in the user's ~/.vst3.
mkdir -p "$work/home/.vst3"
cp -R "$bundle" "$work/home/.vst3/Tidewell.vst3"
run_in "$work/home" 0
expect_out "tidewell-host: $work/home/.vst3/Tidewell.vst3"
expect_out "All scenes as expected."
run_in "$work/empty" 1
one_error_line "no VST3 bundle at $work/empty/.vst3/Tidewell.vst3"


# Streaming, as the demo runs it: every frame of the signal arrives, no sequence gap.
"$sim" --socket "$work/usbmuxd" --wait 30 >"$work/sim.out" 2>/dev/null &
simpid=$!
for _ in $(seq 100); do [ -S "$work/usbmuxd" ] && break; sleep 0.05; done
run 0 --seconds 1 --stream "$work/usbmuxd" "$bundle"
expect_out "Scene 4: streaming to the phone"
wait "$simpid" || fail "companion-sim received nothing"
for line in connections=1 frames=48000 sample_rate=48000 gaps=0 missing_packets=0; do
  grep -qx "$line" "$work/sim.out" || fail "companion-sim did not report $line: $(cat "$work/sim.out")"
done

[ "$failures" -eq 0 ] && echo "tidewell-host: all checks passed"
exit "$failures"
