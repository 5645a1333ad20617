#!/usr/bin/env bash
# The LV2 editor in jalv.gtk3 (on a dummy JACK server of its own, an Xvfb display of its own,
# private configuration and runtime folders): Space after a click on an empty area of the editor
# leaves "delay" as it was. jalv --dump prints every patch:Set the plug-in sends, so every value
# the editor gave "delay" is in its output.
#   EditorJalvTest.sh BUNDLE.lv2          (run through tests/support/WithXvfb.sh)
set -euo pipefail
bundle=$(realpath "$1")
uri=https://tidewell.example/lv2/tidewell
work=$(mktemp -d)
jack= jalv=
cleanup() {
  [ -n "$jalv" ] && kill "$jalv" 2>/dev/null && wait "$jalv" 2>/dev/null || true
  [ -n "$jack" ] && kill "$jack" 2>/dev/null && wait "$jack" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/config" "$work/runtime" "$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
export USBMUXD_SOCKET_ADDRESS="UNIX:$work/runtime/no-usbmuxd"
export JACK_DEFAULT_SERVER="tidewell-focus-$$" LV2_PATH=$(dirname "$bundle")
fail() { echo "FAIL: $*"; echo "--- jalv:"; tail -n 40 "$work/jalv.log" || true; exit 1; }

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
jack=$!
for _ in $(seq 150); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "jackd did not start: $(cat "$work/jack.log"; jack_lsp 2>&1 | tail -n 3)"
stdbuf -oL jalv.gtk3 --dump "$uri" >"$work/jalv.log" 2>&1 &
jalv=$!

# The editor's own window (424 x 462, inside jalv's) and where it is on the screen.
origin=
for _ in $(seq 100); do
  origin=$(xwininfo -root -tree 2>/dev/null | grep ' 424x462+' | tail -n 1 | awk '{print $NF}') || true
  [ -n "$origin" ] && break
  sleep 0.1
done
[ -n "$origin" ] || fail "no editor window appeared"
sleep 2 # jalv lays its window out (its menu bar above the editor), the editor paints
origin=$(xwininfo -root -tree | grep ' 424x462+' | tail -n 1 | awk '{print $NF}')
ox=$(echo "$origin" | cut -d+ -f2) oy=$(echo "$origin" | cut -d+ -f3)
click() { xdotool mousemove $((ox + $1)) $((oy + $2)); sleep 0.2; xdotool click 1; sleep 0.4; }
# The values the plug-in reported for "delay", one a line.
delays() { grep -A 2 'tidewell:delay>' "$work/jalv.log" | sed -n 's/.*patch:value "\([^"]*\)".*/\1/p'; }

# Type 100 into the field: the plug-in reports it (the dump sees the editor's writes).
click 344 258
xdotool type --delay 40 100; xdotool key Return; sleep 1
# The plug-in reports "delay" as a whole number ("100"); compare the number, not its spelling.
awk -v v="$(delays | tail -n 1)" 'BEGIN { exit !(v != "" && v + 0 == 100) }' || fail "typing 100 did not set \"delay\": $(delays | tr '\n' ' ')"
before=$(delays | wc -l)

# A click on an empty area, Space (a host's transport key), Return: nothing reaches "delay".
for place in "100 300" "200 92"; do
  click $place
  xdotool key space; sleep 0.3; xdotool key Return; sleep 0.8
done
click 100 300 # and once more, so any edit the keys made would end
sleep 0.8
after=$(delays | wc -l)
[ "$after" = "$before" ] || fail "Space after a click outside the field changed \"delay\": $(delays | tail -n +"$((before + 1))" | tr '\n' ' ')"
kill -0 "$jalv" 2>/dev/null || fail "jalv exited"
echo "PASS: \"delay\" stayed at 100 ms through Space after clicks outside the field"
