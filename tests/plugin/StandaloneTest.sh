#!/usr/bin/env bash
# The Standalone program on a machine with no sound card (Xvfb, no audio device, private HOME
# and XDG folders): it starts and shows Tidewell's editor, its settings say that there is no
# audio device (through the Options menu and through the notification bar's "Settings..."), and
# its close button quits it cleanly. Real X pointer and key events (xdotool); screenshots
# (ImageMagick's import) go to TIDEWELL_SHOTS when it names a folder.
# usage: StandaloneTest.sh STANDALONE_BINARY
set -euo pipefail
if [ "${1:-}" != "--on-display" ]; then
  exec bash "$(dirname "$0")/../support/WithXvfb.sh" bash ${TIDEWELL_TRACE:+-x} "$0" --on-display "$@"
fi
binary=$2

work=$(mktemp -d)
app=
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill -9 "$app" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/home" "$work/config" "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime

fail() { echo "FAIL: $*" >&2; [ -f "$work/app.log" ] && tail -n 20 "$work/app.log" >&2; exit 1; }
shot() { import -window root "$work/$1.png"; [ -d "${TIDEWELL_SHOTS:-}" ] && cp "$work/$1.png" "$TIDEWELL_SHOTS/"; true; }
pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }
# Waits up to $2 seconds for a window named exactly $1; prints its id.
window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A click on the settings' status line gives them the keyboard focus; Escape closes them.
closeSettings() {
  local id
  id=$(xdotool search --name "^Audio/MIDI Settings" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^/D/')"
  xdotool mousemove $((DX + 20)) $((DY + 10)) click 1
  sleep 0.3
  xdotool key Escape
  for _ in $(seq 50); do
    xdotool search --name "^Audio/MIDI Settings" > /dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "Escape did not close the settings"
}

"$binary" > "$work/app.log" 2>&1 &
app=$!
main=$(window Tidewell 30) || fail "no Tidewell window (the program $(kill -0 "$app" 2>/dev/null && echo hangs || echo ended))"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "window at $X,$Y, $WIDTH x $HEIGHT"
shot standalone
# Tidewell's editor fills the window: its background colour, not the generic editor's.
[ "$WIDTH" -ge 400 ] && [ "$HEIGHT" -ge 400 ] || fail "the window is $WIDTH x $HEIGHT, too small for the editor"
for at in "$((X + WIDTH / 2)) $((Y + HEIGHT - 8))" "$((X + 12)) $((Y + HEIGHT - 60))"; do
  set -- $at
  got=$(pixel standalone "$1" "$2")
  [ "$got" = "srgb(11,16,21)" ] || fail "at $1,$2 the window shows $got, not the editor's background"
done

# Options, then its first item, "Audio/MIDI Settings...".
xdotool mousemove $((X + 30)) $((Y + 13)) click 1
sleep 0.5
xdotool key Return
window "Audio/MIDI Settings \\(no audio device\\)" 10 > /dev/null || fail "the settings do not say that there is no audio device"
sleep 0.5
shot settings
closeSettings
# The notification bar's "Settings..." button opens the same settings.
xdotool mousemove $((X + WIDTH - 41)) $((Y + 42)) click 1
window "Audio/MIDI Settings \\(no audio device\\)" 10 > /dev/null || fail "the notification bar's Settings... does not open these settings"
closeSettings
kill -0 "$app" || fail "the program ended on its own"

# The close button quits it, cleanly and soon.
xdotool mousemove $((X + WIDTH - 17)) $((Y + 13)) click 1
for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not quit within 15 s of its close button"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || fail "the program quit with status $status"
echo "ok"
