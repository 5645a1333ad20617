#!/usr/bin/env bash
# A codec on the DAW output in a real LV2 host: Ardour's headless Lua session tool on its dummy
# engine at 1024 frames (its LV2 host announces 8192) plays a take through Tidewell.lv2 with
# MP3 320 kbps chosen for the DAW output by the companion-app simulator. Tidewell reports no
# latency to its host (the audition latency goes into its own "align" delay), so what is compared
# is how late the output is heard, by cross-correlation with the take, less Ardour's own offset
# (the dry output's lag, found exactly):
#   - "align" off: exactly as late as through Tidewell.vst3 in JUCE's VST3 hosting (tools/host)
#     and through Tidewell.lv2 in lilv announced 8192, both at blocks of 1024;
#   - "align" on at 200 ms: 200 ms late (9600 frames), in all three hosts.
# usage: ArdourSessionCodecTest.sh LV2_BUNDLE PLUGIN_URI VST3_BUNDLE TIDEWELL_LV2HOST COMPANION_SIM
#        AUDITION_HOST_LATENCY
set -euo pipefail
bundle=$1 uri=$2 vst3=$3 lv2host=$4 sim=$5 measure=$6
here=$(cd "$(dirname "$0")" && pwd)
lua=$(command -v ardour8-lua || command -v ardour7-lua || true)
[ -n "$lua" ] || { echo "Ardour's Lua session tool (Debian ardour) is not installed: run scripts/bootstrap" >&2; exit 1; }
row=66 # MP3 320 kbps

work=$(mktemp -d)
simpid=
cleanup() {
  [ -z "$simpid" ] || kill "$simpid" 2>/dev/null || true
  [ -n "${TW_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
echo "work: $work"
export HOME=$work/home
mkdir -p "$HOME"
"$lv2host" preset "$(dirname "$bundle")" "$uri" 1 100 "$work/presets/tidewell-align.lv2" \
  "urn:tidewell:test:align-100" "Align 100 ms" > /dev/null
"$lv2host" preset "$(dirname "$bundle")" "$uri" 1 200 "$work/presets/tidewell-align-200.lv2" \
  "urn:tidewell:test:align-200" "Align 200 ms" > /dev/null
export LV2_PATH="$(dirname "$bundle"):$work/presets"
export TW_DIR=$work TW_URI=$uri
# No display: the plug-in's framework opens ":0" without one, which may be another test's X
# server, and its end then takes Ardour down with it.
export DISPLAY=:65534
sock=$work/usbmuxd.sock

# The simulator serves one plug-in instance until its stream ends; its summary goes to $1.out.
startSim() {
  rm -f "$sock"
  "$sim" --socket "$sock" --quality "$row:1" --quiet --wait 60 > "$work/$1.out" 2>&1 &
  simpid=$!
  for _ in $(seq 50); do [ -S "$sock" ] && return 0; sleep 0.1; done
  echo "companion-sim did not start" >&2
  return 1
}
# The simulator must have heard the plug-in apply the codec to the DAW output.
endSim() {
  wait "$simpid" || true
  simpid=
  grep -qx "quality_state=0x$(printf '%x' $row)" "$work/$1.out" ||
    { echo "$1: the codec was not applied: $(tr '\n' ' ' < "$work/$1.out")" >&2; return 1; }
}

phase() {
  local status=0
  TW_PHASE=$1 timeout 120 "$lua" "$here/ArdourSession.lua" > "$work/$1.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "ardour ($1) failed with status $status:" >&2
  grep -v "Ignored format" "$work/$1.log" | tail -n 30 >&2
  return 1
}

attempt() {
  rm -rf "$work/sess" "$work"/takes-*.txt
  phase record || return $?
  startSim ardour || return $?
  USBMUXD_SOCKET_ADDRESS=UNIX:$sock phase codec || return $?
  endSim ardour || return $?
  local offset off on
  # Ardour's own offset between the take and a recording of the track's output: the dry output.
  offset=$(python3 "$here/WavCompare.py" lag "$work/takes-t.txt" "$work/takes-rt-off.txt") || return $?
  off=$("$measure" lag "$work/takes-t.txt" "$work/takes-rt-codec-off.txt") || return $?
  on=$("$measure" lag "$work/takes-t.txt" "$work/takes-rt-codec-on.txt") || return $?
  ardour_off=$(python3 -c "print(f'{$off - $offset:.2f}')")
  ardour_on=$(python3 -c "print(f'{$on - $offset:.2f}')")
  echo "Ardour (LV2, announced 8192, played 1024): offset $offset; heard $ardour_off frames late, align off; $ardour_on, align 200 ms"
}

for try in 1 2; do
  status=0
  attempt || status=$?
  [ "$status" -eq 3 ] && [ "$try" -eq 1 ] && { echo "an xrun interrupted a take; once more"; continue; }
  [ "$status" -eq 0 ] || exit "$status"
  break
done

# The same take through the other hosts, each instance with a simulator of its own.
reference() {
  local name=$1
  shift
  startSim "$name"
  USBMUXD_SOCKET_ADDRESS=UNIX:$sock "$measure" "$@" "$work/takes-t.txt" > "$work/$name.lag"
  endSim "$name"
  cat "$work/$name.lag"
}
vst3_off=$(reference vst3-off vst3 "$vst3" 1024 -1)
vst3_on=$(reference vst3-on vst3 "$vst3" 1024 200)
lv2_off=$(reference lv2-off lv2 "$(dirname "$bundle")" "$uri" 8192 1024 -1)
lv2_on=$(reference lv2-on lv2 "$(dirname "$bundle")" "$uri" 8192 1024 200)
echo "Tidewell.vst3 (JUCE's VST3 hosting, blocks of 1024): heard $vst3_off frames late, align off; $vst3_on, align 200 ms"
echo "Tidewell.lv2 (lilv, announced 8192, played 1024): heard $lv2_off frames late, align off; $lv2_on, align 200 ms"

# Within one frame: the correlation peak of a codec's output is interpolated.
python3 - "$ardour_off" "$ardour_on" "$vst3_off" "$vst3_on" "$lv2_off" "$lv2_on" <<'PY'
import sys
ardour_off, ardour_on, vst3_off, vst3_on, lv2_off, lv2_on = map(float, sys.argv[1:])
bad = []
for name, value, want in (("Ardour, align off", ardour_off, vst3_off), ("lilv, align off", lv2_off, vst3_off),
                          ("Ardour, align 200 ms", ardour_on, 9600), ("Tidewell.vst3, align 200 ms", vst3_on, 9600),
                          ("lilv, align 200 ms", lv2_on, 9600)):
    if abs(value - want) > 1.0:
        bad.append(f"{name}: {value} frames, not {want}")
if vst3_off >= 9600:
    bad.append(f"the audition latency {vst3_off} is not below 200 ms")
if bad:
    sys.exit("\n".join(bad))
PY
echo "ok"
