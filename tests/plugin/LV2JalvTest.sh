#!/usr/bin/env bash
# The built Tidewell.lv2 in a host musicians use: jalv.gtk3 (Debian jalv) on an Xvfb display and a
# dummy JACK server of this test's own, driven by real X pointer and key events (xdotool).
#   - Layouts: the host window follows the editor full -> compact -> full and, opened compact,
#     back to full; the editor's X window states its size (WM_NORMAL_HINTS min = base = max), and
#     a host window enlarged by the user leaves the editor at its size, centred, not stretched.
#   - Parameters: a delay typed into the editor and a click on "Match DAW output latency to iOS"
#     reach the host (jalv's dump shows the UI's patch:Set, 60 as an integer, the switch as a
#     boolean); jalv's patch:Get at start is answered with both values.
#   - About panel: the LV2's panel reads its own bundle's Contents/Info.plist: the panel of the
#     built bundle differs from that of the same bundle without the file and from that of one
#     that names another release, and the same bundle shows the same panel twice.
# usage: LV2JalvTest.sh LV2_BUNDLE PLUGIN_URI
set -euo pipefail
bundle=$1 uri=$2
fail() { echo "FAIL: $*" >&2; [ -f "$work/jalv.err" ] && tail -n 20 "$work/jalv.err" >&2; exit 1; }
for tool in jalv.gtk3 jackd jack_wait Xvfb xdotool xwininfo xprop import compare stdbuf; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed: run scripts/bootstrap" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb= jack= jalv=
cleanup() {
  for p in $jalv $jack $xvfb; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  [ -n "${TW_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
[ -n "${TW_KEEP:-}" ] && echo "work: $work"
mkdir -p "$work/config" "$work/home" "$work/lv2"
mkdir -m 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
# No usbmux daemon and no website: the editor reads the same everywhere.
export USBMUXD_SOCKET_ADDRESS="UNIX:$work/runtime/no-usbmuxd"
prefs() {
  cat > "$XDG_CONFIG_HOME/com.ov.tidewell.plist" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CheckForUpdates</key><false/><key>CompactEditor</key><$1/></dict></plist>
XML
}

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" < /dev/null > "$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 number < "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$number"
export JACK_DEFAULT_SERVER="tw-jalv-$$-$RANDOM"
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 512 > "$work/jack.log" 2>&1 &
jack=$!
jack_wait -w -t 20 -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1 || fail "jackd did not start: $(tail -n 3 "$work/jack.log")"

# Bundles under test, each alone in its folder (same URI): the built one, and variants of it.
variant() { mkdir -p "$work/lv2/$1"; cp -r "$bundle" "$work/lv2/$1/"; }
variant built
variant noplist && rm "$work/lv2/noplist/$(basename "$bundle")/Contents/Info.plist"
variant other && sed -e 's|<string>2\.0\.0</string>|<string>2.0.1</string>|' -e 's|<string>27</string>|<string>31</string>|' \
  -i "$work/lv2/other/$(basename "$bundle")/Contents/Info.plist"
grep -q "2.0.1" "$work/lv2/other/$(basename "$bundle")/Contents/Info.plist" || fail "the test's Info.plist variant was not made"

# Starts jalv.gtk3 with the bundle variant $1 and waits for its editor.
top= plug= editor=
start() {
  export LV2_PATH="$work/lv2/$1"
  : > "$work/jalv.out"
  stdbuf -oL jalv.gtk3 -d --jack-name "tw-jalv-$$" "$uri" > "$work/jalv.out" 2> "$work/jalv.err" &
  jalv=$!
  for _ in $(seq 100); do
    top=$(xwininfo -root -children | awk '/"Tidewell": \("jalv.gtk3"/ { print $1; exit }')
    if [ -n "$top" ]; then
      # The editor's X window is the one child of jalv's GtkPlug.
      editor=$(xwininfo -id "$top" -tree | awk '/"jalv.gtk3": \("jalv.gtk3"/ { getline; getline; print $1; exit }')
      [ -n "$editor" ] && size "$editor" > /dev/null 2>&1 && break
    fi
    sleep 0.2
  done
  [ -n "$editor" ] || fail "jalv.gtk3 showed no editor"
  sleep 2
}
stop() {
  kill -INT "$jalv" 2>/dev/null || true; wait "$jalv" 2>/dev/null || true; jalv=
  if grep -q "reported min size" "$work/jalv.err"; then fail "GTK: $(grep "reported min size" "$work/jalv.err" | head -n 1)"; fi
}
size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
hints() {
  xprop -id "$1" WM_NORMAL_HINTS | awk '/minimum size/ { n = $(NF-2) "x" $NF } /maximum size/ { x = $(NF-2) "x" $NF }
    /base size/ { b = $(NF-2) "x" $NF } END { print n " " x " " b }'
}
# A click, then the pointer leaves the editor (no tool tip over what is photographed next).
click() { xdotool mousemove --window "$editor" "$1" "$2" click 1; xdotool mousemove 1270 1010; sleep 1.5; }
# A click that leaves the pointer there: with no window manager the keyboard follows it.
press() { xdotool mousemove --window "$editor" "$1" "$2" click 1; sleep 0.5; }
menu=0
expect() { # layout: full or compact
  local want=$1 w h
  [ "$want" = full ] && { w=424; h=462; } || { w=414; h=36; }
  [ "$(size "$editor")" = "${w}x${h}" ] || fail "$want: the editor is $(size "$editor"), not ${w}x${h}"
  [ "$(hints "$editor")" = "${w}x${h} ${w}x${h} ${w}x${h}" ] || fail "$want: the editor's size hints are $(hints "$editor")"
  [ "$(size "$top")" = "${w}x$((h + menu))" ] || fail "$want: jalv's window is $(size "$top"), not ${w}x$((h + menu))"
  echo "$want: editor $(size "$editor"), jalv's window $(size "$top")"
}

# Full, compact, full; then the user enlarges jalv's window.
prefs false
start built
menu=$(( $(size "$top" | cut -dx -f2) - 462 ))
[ "$menu" -ge 0 ] && [ "$menu" -lt 100 ] || fail "jalv's window is $(size "$top") for a 424x462 editor"
expect full
click 18 30; expect compact
click 15 18; expect full
xdotool windowsize "$top" 700 800; sleep 1.5
[ "$(size "$editor")" = 424x462 ] || fail "in an enlarged host window the editor is $(size "$editor")"
geometry=$(xwininfo -id "$editor" | awk '/Relative upper-left X/ { x = $NF } /Relative upper-left Y/ { y = $NF } END { print x "," y }')
[ "$geometry" = "138,$(( (800 - menu - 462) / 2 ))" ] || fail "the editor is not centred in the enlarged window: at $geometry"
echo "enlarged to 700x800: the editor stays 424x462, at $geometry"
import -window "$top" "$work/enlarged.png"
# Outside the editor: the host's own background, not the editor's (which is 11, 16, 21).
outside=$(convert "$work/enlarged.png" -format '%[pixel:p{20,400}]' info:)
case "$outside" in *"11,16,21"*) fail "the editor was stretched over the enlarged window ($outside)" ;; esac

# Parameters: jalv asked for the values at start, and the editor's changes reach it.
press 344 258
xdotool key ctrl+a; xdotool type --delay 60 60; xdotool key Return; sleep 1
click 28 258
stop
report() { # direction property value
  awk -v dir="$1" -v prop="<$uri:$2>" -v val="$3" '
    /^## / { block = ($0 ~ dir); hasp = 0; next }
    block && index($0, "patch:property " prop) { hasp = 1 }
    block && hasp && index($0, "patch:value " val " .") { found = 1 }
    END { exit !found }' "$work/jalv.out"
}
report "Plugin => UI" align false || fail "jalv's patch:Get was not answered with align: $(cat "$work/jalv.out")"
report "Plugin => UI" delay '"0"^^xsd:int' || fail "jalv's patch:Get was not answered with delay"
report "UI => Plugin" delay '"60"^^xsd:int' || fail "the delay typed in the editor did not reach jalv: $(cat "$work/jalv.out")"
report "UI => Plugin" align true || fail "the align switch clicked in the editor did not reach jalv"
echo "jalv received the editor's delay 60 (an integer) and align true (a boolean)"

# Opened compact (the layout last chosen), then full.
prefs true
start built
expect compact
click 15 18; expect full
stop

# The About panel, opened by a click on the product name, photographed in the editor's window
# (the panel is drawn inside it).
about() { # variant name
  prefs false
  start "$1"
  import -window "$editor" "$work/closed-$2.png"
  click 60 31
  import -window "$editor" "$work/about-$2.png"
  [ "$(compare -metric AE "$work/closed-$2.png" "$work/about-$2.png" null: 2>&1 || true)" != 0 ] ||
    fail "$1: no About panel opened"
  stop
}
same() { [ "$(compare -metric AE "$work/about-$1.png" "$work/about-$2.png" null: 2>&1 || true)" = 0 ]; }
about built built
about built again
about noplist noplist
about other other
same built again || fail "the same bundle shows two different About panels"
same built noplist && fail "the About panel reads the same with and without the bundle's Info.plist"
same built other && fail "the About panel reads the same for 2.0.0 (27) as for 2.0.1 (31)"
same noplist other && fail "the About panel reads the same without Info.plist as for 2.0.1 (31)"
echo "About panel: the bundle's own Info.plist is read (built, none and another release all differ)"
echo "ok"
