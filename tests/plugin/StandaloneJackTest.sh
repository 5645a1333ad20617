#!/usr/bin/env bash
# The Standalone program's choice of audio system (private Xvfb, HOME and XDG folders; an ALSA
# device of its own, ALSA's null plug-in named in ~/.asoundrc; jackd's dummy driver under a
# server name of its own), read from its settings' title:
# - without a JACK server it plays through the saved ALSA device;
# - with a server it plays through JACK although ALSA was saved: its ports exist and are
#   connected to the server's "system" ports, a metronome played into its input comes out of
#   its output, and its ports go when it quits;
# - once the server has gone, the saved JACK lists nothing and it plays through ALSA again;
# - with no ALSA device either it starts cleanly with no device and says so.
# Built with AddressSanitizer, the same run fails on any report of it (the program's log).
# usage: StandaloneJackTest.sh STANDALONE_BINARY
set -euo pipefail
if [ "${1:-}" != "--on-display" ]; then
  exec bash "$(dirname "$0")/../support/WithXvfb.sh" bash ${TIDEWELL_TRACE:+-x} "$0" --on-display "$@"
fi
binary=$2

work=$(mktemp -d)
app= jack= helpers=()
cleanup() {
  for p in $app "${helpers[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  # The server is asked to stop, so that it gives up its place in jackd's list of servers.
  if [ -n "$jack" ]; then
    kill -TERM "$jack" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$jack" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$jack" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/home" "$work/config" "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
# A server name of this build's own: jackd keeps eight places for servers and takes back a place
# left by a server that died only for a server of the same name, so a name per run would use
# them up after a few crashed runs; a name per build takes its own place back the next time.
export JACK_DEFAULT_SERVER=tidewell-standalone-$(printf %s "$binary" | md5sum | cut -c1-12)
export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
server=$JACK_DEFAULT_SERVER

fail() {
  echo "FAIL: $*" >&2
  for log in app jack; do [ -f "$work/$log.log" ] && { echo "--- $log" >&2; tail -n 20 "$work/$log.log" >&2; }; done
  exit 1
}
# Waits up to $2 seconds for a window named like $1; prints its id.
window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
start() {
  "$binary" > "$work/app.log" 2>&1 &
  app=$!
  main=$(window '^Tidewell$' 30) || fail "no Tidewell window"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main")"
}
# The settings' title, opened through Options and its first item, then closed with Escape.
# (Again, a little slower, when a busy machine had not shown the menu yet when Return came.)
settingsTitle() {
  local id= try
  for try in 1 2 3; do
    xdotool mousemove $((X + 30)) $((Y + 13)) click 1
    sleep $((try / 2)).$((try * 5 % 10))
    xdotool key Return
    id=$(window '^Audio/MIDI Settings' 5) && break
    xdotool key Escape
  done
  [ -n "$id" ] || fail "Options, Audio/MIDI Settings... opens no settings"
  sleep 0.5
  xdotool getwindowname "$id"
  eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^/D/')"
  xdotool mousemove $((DX + 20)) $((DY + 10)) click 1
  sleep 0.3
  xdotool key Escape
  sleep 0.5
}
stop() {
  kill -TERM "$app"
  for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "the program did not quit within 15 s of SIGTERM"
  local status=0
  wait "$app" || status=$?
  app=
  [ "$status" -eq 0 ] || fail "the program quit with status $status"
  if grep -q "Sanitizer" "$work/app.log"; then fail "a sanitizer report"; fi
}

alsaDevice() {
  cat > "$HOME/.asoundrc" <<'ALSA'
pcm.tidewelltest {
  type null
  hint { show on description "Tidewell test device" }
}
ALSA
}
alsaDevice
# The input is not muted, so that the metronome reaches the output; ALSA is the saved choice.
cat > "$XDG_CONFIG_HOME/Tidewell.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Tidewell test device"
                 audioInputDeviceName="Tidewell test device" audioDeviceRate="48000"/>
  </VALUE>
</PROPERTIES>
XML

start
title=$(settingsTitle)
[ "$title" = "Audio/MIDI Settings (ALSA: Tidewell test device)" ] || fail "without a server, the settings' title is '$title'"
stop
echo "ALSA: ok"

jackd -n "$server" -d dummy -r 48000 -p 256 > "$work/jack.log" 2>&1 &
jack=$!
for _ in $(seq 100); do jack_lsp -s "$server" 2>/dev/null | grep -q '^system:playback_1$' && break; sleep 0.1; done
jack_lsp -s "$server" 2>/dev/null | grep -q '^system:playback_1$' || fail "jackd did not start"

start
ports=$(jack_lsp -s "$server" -c)
echo "$ports" | sed 's/^/  /'
for port in in_1 in_2 out_1 out_2; do
  grep -qx "Tidewell:$port" <<< "$ports" || fail "no JACK port Tidewell:$port"
done
# Connected to the server's own ports: capture into the inputs, the outputs to playback.
for pair in "capture_1 in_1" "capture_2 in_2" "playback_1 out_1" "playback_2 out_2"; do
  set -- $pair
  jack_lsp -s "$server" -c "system:$1" | grep -qx "   Tidewell:$2" || fail "system:$1 is not connected to Tidewell:$2"
done
title=$(settingsTitle)
[ "$title" = "Audio/MIDI Settings (JACK: system)" ] || fail "the settings' title is '$title'"
echo "settings: $title"

# A metronome into both inputs, the outputs recorded.
jack_metro -n metro -b 240 -f 880 -A 0.5 -D 100 > "$work/metro.log" 2>&1 &
helpers+=($!)
for _ in $(seq 50); do jack_lsp -s "$server" | grep -q '^metro:' && break; sleep 0.1; done
metro=$(jack_lsp -s "$server" | grep '^metro:' | head -n 1) || fail "jack_metro has no port"
jack_connect -s "$server" "$metro" Tidewell:in_1
jack_connect -s "$server" "$metro" Tidewell:in_2
(cd "$work" && jack_rec -f out.wav -d 2 -b 16 Tidewell:out_1 Tidewell:out_2 > rec.log 2>&1) || fail "jack_rec failed: $(cat "$work/rec.log")"
peaks=$(python3 - "$work/out.wav" <<'PY'
import array, sys, wave
with wave.open(sys.argv[1]) as w:
    samples = array.array("h", w.readframes(w.getnframes()))
left, right = samples[0::2], samples[1::2]
print(max(map(abs, left)) / 32768.0, max(map(abs, right)) / 32768.0, len(left))
PY
)
echo "output peaks (left right frames): $peaks"
read -r left right frames <<< "$peaks"
python3 -c "import sys; l, r, n = map(float, sys.argv[1:]); sys.exit(0 if l > 0.2 and r > 0.2 and n > 48000 else 1)" $left $right $frames ||
  fail "the metronome does not come out of Tidewell's outputs (peaks $left, $right over $frames frames)"
stop
if jack_lsp -s "$server" | grep -q '^Tidewell:'; then fail "Tidewell's ports stay after it quit"; fi
echo "JACK: ok"

# The server gone, the saved JACK lists nothing: ALSA plays again.
for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done
kill "$jack"; wait "$jack" 2>/dev/null || true
jack=
grep -q 'deviceType="JACK"' "$XDG_CONFIG_HOME/Tidewell.settings" || fail "JACK is not the saved choice after playing through it"
start
title=$(settingsTitle)
[ "$title" = "Audio/MIDI Settings (ALSA: Tidewell test device)" ] || fail "after the server went, the settings' title is '$title'"
stop
echo "server gone: ok"

# No server and no ALSA device: it starts, says so and quits cleanly.
rm "$HOME/.asoundrc"
start
title=$(settingsTitle)
[ "$title" = "Audio/MIDI Settings (no audio device)" ] || fail "with no device at all, the settings' title is '$title'"
stop
echo "no device: ok"
echo "ok"
