#!/usr/bin/env bash
# The Standalone program on a machine with no sound card (Xvfb, no audio device, no JACK server,
# private HOME and XDG folders), driven with real X pointer and key events (xdotool):
# - it starts and shows Tidewell's editor; its settings say that there is no audio device
#   (through the Options menu and through the notification bar's "Settings...");
# - every way of quitting (its close button, the window manager's WM_DELETE_WINDOW, SIGTERM at
#   session end, SIGINT from a terminal), also with its settings open, quits it cleanly and soon,
#   and saves "align" and "delay" as set in the editor: the program started again shows them,
#   and saves them again when it quits;
# - it keeps its settings in $XDG_CONFIG_HOME/Tidewell.settings (~/.config without it), and
#   settings left in ~/.config are copied over when XDG_CONFIG_HOME names another folder;
# - its About panel names the release, "Version 2.0 (Build 27)" (StandaloneAboutVersion.png,
#   exactly), when it runs by its name from ~/.local/bin or from a packager's prefix.
# Built with AddressSanitizer, the same run fails on any report of it (the program's log).
# Screenshots (ImageMagick's import) go to TIDEWELL_SHOTS when it names a folder.
# usage: StandaloneTest.sh STANDALONE_BINARY WM_CLOSE_HELPER
set -euo pipefail
if [ "${1:-}" != "--on-display" ]; then
  exec bash "$(dirname "$0")/../support/WithXvfb.sh" bash ${TIDEWELL_TRACE:+-x} "$0" --on-display "$@"
fi
binary=$2 wmclose=$3

work=$(mktemp -d)
app=
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill -9 "$app" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/home" "$work/config" "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
# No JACK server: a name no server has (the machine may run other people's servers).
export JACK_DEFAULT_SERVER=tidewell-none-$$-$RANDOM JACK_NO_START_SERVER=1

fail() { echo "FAIL: $*" >&2; [ -f "$work/app.log" ] && tail -n 30 "$work/app.log" >&2; exit 1; }
shot() { import -window root "$work/$1.png"; [ -d "${TIDEWELL_SHOTS:-}" ] && cp "$work/$1.png" "$TIDEWELL_SHOTS/"; true; }
pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }
# Waits up to $2 seconds for a window named like $1 (a regular expression); prints its id.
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

# Starts the program (or the command $1); sets app, main, X, Y, WIDTH, HEIGHT and the editor's origin EX, EY (the
# editor fills the window's bottom, inside a one-pixel border).
start() {
  "${1:-$binary}" > "$work/app.log" 2>&1 &
  app=$!
  main=$(window '^Tidewell$' 30) || fail "no Tidewell window (the program $(kill -0 "$app" 2>/dev/null && echo hangs || echo ended))"
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main")"
  EX=$((X + 1)) EY=$((Y + HEIGHT - 1 - 462))
}

# Waits for the program to end within 15 s; it must end with status 0 and no sanitizer report.
ended() {
  for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "the program did not quit within 15 s ($1)"
  local status=0
  wait "$app" || status=$?
  app=
  [ "$status" -eq 0 ] || fail "the program quit with status $status ($1)"
  if grep -q "Sanitizer" "$work/app.log"; then fail "a sanitizer report ($1)"; fi
}

# Options, then its first item, "Audio/MIDI Settings..." (again, a little slower, when a busy
# machine had not shown the menu yet when Return came).
openSettings() {
  local try
  for try in 1 2 3; do
    xdotool mousemove $((X + 30)) $((Y + 13)) click 1
    sleep $((try / 2)).$((try * 5 % 10))
    xdotool key Return
    if window "^Audio/MIDI Settings" 5 > /dev/null; then
      window "^Audio/MIDI Settings \\(no audio device\\)\$" 1 > /dev/null || fail "the settings do not say that there is no audio device"
      sleep 0.5
      return 0
    fi
    xdotool key Escape
  done
  fail "Options, Audio/MIDI Settings... opens no settings"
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

# Quits the program the way $1 says: close (its close button), wm (WM_DELETE_WINDOW), or a signal.
quitBy() {
  case "$1" in
    close) xdotool mousemove $((X + WIDTH - 17)) $((Y + 13)) click 1 ;;
    wm) "$wmclose" "$main" ;;
    *) kill "-$1" "$app" ;;
  esac
}

# The editor's "align" check box and "delay" field, through the pointer and the keyboard.
setInEditor() {
  local align=$1 delay=$2
  [ "$align" = 1 ] && xdotool mousemove $((EX + 28)) $((EY + 258)) click 1
  sleep 0.3
  xdotool mousemove $((EX + 340)) $((EY + 258)) click 1
  sleep 0.3
  xdotool type "$delay"
  xdotool key Return
  sleep 0.5
}

# The accent colour inside the "align" check box when it is on, the field's colour when off.
alignShown() {
  shot "$1"
  case "$(pixel "$1" $((EX + 22)) $((EY + 263)))" in
    "srgb(69,222,221)") echo 1 ;;
    "srgb(21,31,41)") echo 0 ;;
    *) echo "?" ;;
  esac
}
delayField() { convert "$work/$1.png" -crop 54x20+$((EX + 317))+$((EY + 248)) +repage "$work/$1-delay.png"; }

# "align delay" from the saved plug-in state in the settings file $1 ("none" without one): the
# five bytes "TW", 1, align, delay in JUCE's base64 form ("5.<digits>", six bits a character,
# lowest bits first).
savedState() {
  python3 - "$1" <<'PY'
import re, sys
try:
    text = open(sys.argv[1], encoding="utf-8").read()
except OSError:
    print("none"); sys.exit()
m = re.search(r'name="filterState" val="(\d+)\.([^"]*)"', text)
if not m:
    print("none"); sys.exit()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
size, value = int(m.group(1)), sum(table.index(c) << (6 * i) for i, c in enumerate(m.group(2)))
data = (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
print(f"{data[3]} {data[4]}" if size == 5 and data[:3] == b"TW\x01" else "bad " + data.hex())
PY
}

# 1. The editor and the settings without any audio device.
"$wmclose" --prepare
start
echo "window at $X,$Y, $WIDTH x $HEIGHT"
shot standalone
# Tidewell's editor fills the window: its background colour, not the generic editor's.
[ "$WIDTH" -ge 400 ] && [ "$HEIGHT" -ge 400 ] || fail "the window is $WIDTH x $HEIGHT, too small for the editor"
for at in "$((X + WIDTH / 2)) $((Y + HEIGHT - 8))" "$((X + 12)) $((Y + HEIGHT - 60))"; do
  set -- $at
  got=$(pixel standalone "$1" "$2")
  [ "$got" = "srgb(11,16,21)" ] || fail "at $1,$2 the window shows $got, not the editor's background"
done
[ "$(alignShown standalone)" = 0 ] || fail "a first start shows 'align' on"
delayField standalone
openSettings
shot settings
closeSettings
# The notification bar's "Settings..." button opens the same settings.
xdotool mousemove $((X + WIDTH - 41)) $((Y + 42)) click 1
window "^Audio/MIDI Settings \\(no audio device\\)\$" 10 > /dev/null || fail "the notification bar's Settings... does not open these settings"
closeSettings
kill -0 "$app" || fail "the program ended on its own"
quitBy close
ended "close button"
[ -f "$XDG_CONFIG_HOME/Tidewell.settings" ] || fail "no settings in \$XDG_CONFIG_HOME"
[ ! -e "$HOME/.config" ] || fail "the program wrote into ~/.config although XDG_CONFIG_HOME is set"
echo "editor and settings: ok"

# 2. Every way out, with the settings closed or open, saves what the editor set.
#    way       settings  align delay
while read -r way settings align delay; do
  rm -rf "$XDG_CONFIG_HOME"/*
  start
  setInEditor "$align" "$delay"
  [ "$settings" = open ] && openSettings
  quitBy "$way"
  ended "$way, settings $settings"
  start
  [ "$(alignShown "again-$way-$settings")" = "$align" ] || fail "after quitting by $way (settings $settings), 'align' is not $align on a new start"
  delayField "again-$way-$settings"
  if compare -metric AE "$work/standalone-delay.png" "$work/again-$way-$settings-delay.png" null: 2>/dev/null; then
    fail "after quitting by $way (settings $settings), the delay field shows the default again"
  fi
  quitBy TERM
  ended "SIGTERM after a restart"
  got=$(savedState "$XDG_CONFIG_HOME/Tidewell.settings")
  [ "$got" = "$align $delay" ] || fail "after quitting by $way (settings $settings) and a restart, the saved state is '$got', not '$align $delay'"
  echo "quit by $way, settings $settings: ok ($got)"
done <<'CASES'
close closed 1 40
wm    closed 0 33
wm    open   1 120
TERM  open   1 250
INT   open   1 7
CASES

# 3. Without XDG_CONFIG_HOME the settings live in ~/.config; with it they are copied over from there.
rm -rf "$XDG_CONFIG_HOME"
config=$XDG_CONFIG_HOME
unset XDG_CONFIG_HOME
start
setInEditor 1 99
quitBy TERM
ended "SIGTERM without XDG_CONFIG_HOME"
export XDG_CONFIG_HOME=$config
[ "$(savedState "$HOME/.config/Tidewell.settings")" = "1 99" ] || fail "without XDG_CONFIG_HOME the state is not in ~/.config/Tidewell.settings"
start
[ "$(alignShown copied)" = 1 ] || fail "the settings in ~/.config were not copied over to \$XDG_CONFIG_HOME"
quitBy TERM
ended "SIGTERM with copied settings"
[ "$(savedState "$XDG_CONFIG_HOME/Tidewell.settings")" = "1 99" ] || fail "the copied settings do not hold the state"
echo "settings folder: ok"

# 4. The About panel, opened by a click on the product name, in the two places an install puts
#    the program; started by its name through PATH, as a user starts it.
for dir in "$HOME/.local/bin" "$work/prefix/bin"; do
  mkdir -p "$dir"
  cp "$binary" "$dir/Tidewell"
  PATH="$dir:$PATH" start Tidewell
  xdotool mousemove $((EX + 60)) $((EY + 31)) click 1
  sleep 1
  name=about-$(basename "$(dirname "$dir")")
  shot "$name"
  convert "$work/$name.png" -crop 160x22+$((EX + 26))+$((EY + 95)) +repage "$work/$name-version.png"
  compare -metric AE "$(dirname "$0")/StandaloneAboutVersion.png" "$work/$name-version.png" null: 2>/dev/null ||
    fail "the About panel of $dir/Tidewell does not show 'Version 2.0 (Build 27)' (see $name.png)"
  quitBy TERM
  ended "SIGTERM with the About panel open"
done
echo "About panel: ok"
echo "ok"
