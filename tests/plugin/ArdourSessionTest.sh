#!/usr/bin/env bash
# A real LV2 host: Ardour's headless Lua session tool with its dummy audio engine plays a recorded
# take through Tidewell.lv2.
#   - in real time, "align" on with 100 ms delays the output by exactly 4800 frames more than off;
#   - the session saved and opened again in a new process (new instances, LV2 state from the
#     session) still delays by 4800 frames: "align" and "delay" came back;
#   - a freewheel export is the take sample for sample, with "align" off and with it on.
# usage: ArdourSessionTest.sh LV2_BUNDLE PLUGIN_URI TIDEWELL_LV2HOST
set -euo pipefail
bundle=$1 uri=$2 lv2host=$3
here=$(cd "$(dirname "$0")" && pwd)
lua=$(command -v ardour8-lua || command -v ardour7-lua || true)
[ -n "$lua" ] || { echo "Ardour's Lua session tool (Debian ardour) is not installed: run scripts/bootstrap" >&2; exit 1; }

work=$(mktemp -d)
# TW_KEEP=1 keeps the work folder (sessions, takes, exports, logs) for a look afterwards.
[ -n "${TW_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
echo "work: $work"
# Ardour keeps its configuration under HOME; the test's own, with a 32-bit float WAV export preset.
export HOME=$work/home
mkdir -p "$HOME/.config/ardour7/export" "$HOME/.config/ardour8/export"
for v in 7 8; do
  cat > "$HOME/.config/ardour$v/export/tidewell-float.preset" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6b1f7c2e-2a1d-4c55-9e52-0d7f3a1b7e01" name="Tidewell float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML
done

# The preset Ardour loads: saved through lilv from an instance set to "align" on, 100 ms.
"$lv2host" preset "$(dirname "$bundle")" "$uri" 1 100 "$work/presets/tidewell-align.lv2" \
  "urn:tidewell:test:align-100" "Align 100 ms"
export LV2_PATH="$(dirname "$bundle"):$work/presets"
export TW_DIR=$work TW_URI=$uri
# No display: the plug-in's framework opens ":0" without one, which may be another test's X
# server, and its end then takes Ardour down with it.
export DISPLAY=:65534

run() {
  local tries=1 status
  while :; do
    status=0
    TW_PHASE=$1 timeout 120 "$lua" "$here/ArdourSession.lua" > "$work/$1.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && return 0
    # Ardour 7.3 may abort on its own heap corruption around an export (seen with no plug-in at
    # all). Once the file is written it is judged on its content like any other; killed by a
    # signal before that, the export phase (a process of its own) runs again, a few times at most.
    if [ "${1#export-}" != "$1" ]; then
      if grep -q "^exported $1" "$work/$1.log"; then
        echo "(Ardour ended abnormally after writing $1; its own fault, the file is checked)"
        return 0
      fi
      if [ "$status" -gt 128 ] && [ "$status" -ne 124 ] && [ "$tries" -lt 5 ]; then
        echo "(Ardour was killed by signal $((status - 128)) before writing $1; once more)"
        tries=$((tries + 1))
        rm -rf "$work/$1"
        continue
      fi
    fi
    echo "ardour ($1) failed with status $status:" >&2
    grep -v "Ignored format" "$work/$1.log" | tail -n 30 >&2
    exit 1
  done
}

# One whole run; 3 when a real-time take was interrupted by an xrun (a loaded machine), which
# says nothing about the plug-in.
attempt() {
  rm -rf "$work/sess" "$work"/export-* "$work"/takes-*.txt
  run record
  run reload
  run export-off
  run export-on
  local compare="python3 $here/WavCompare.py" off on reloaded exported_off exported_on
  exported_off=$($compare same "$work"/export-off/*.wav "$work/takes-t.txt") || return $?
  exported_on=$($compare same "$work"/export-on/*.wav "$work/takes-t.txt") || return $?
  echo "export (freewheel), align off: $exported_off"
  echo "export (freewheel), align on, 100 ms: $exported_on"
  off=$($compare lag "$work/takes-t.txt" "$work/takes-rt-off.txt") || return $?
  on=$($compare lag "$work/takes-t.txt" "$work/takes-rt-on.txt") || return $?
  reloaded=$($compare lag "$work/takes-t.txt" "$work/takes-rt-reloaded.txt") || return $?
  echo "real time: the output is the take exactly, at lag $off (align off), $on (on), $reloaded (reloaded session)"
  [ $((on - off)) -eq 4800 ] || { echo "align on delays by $((on - off)) frames, not 4800" >&2; return 1; }
  [ $((reloaded - off)) -eq 4800 ] || { echo "the reloaded session delays by $((reloaded - off)) frames, not 4800" >&2; return 1; }
}

for try in 1 2; do
  status=0
  attempt || status=$?
  [ "$status" -eq 3 ] && [ "$try" -eq 1 ] && { echo "an xrun interrupted a take; once more"; continue; }
  [ "$status" -eq 0 ] && echo "ok"
  exit "$status"
done
