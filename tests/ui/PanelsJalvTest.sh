#!/usr/bin/env bash
# The About panel of the built Tidewell.lv2 in a real LV2 host, jalv.gtk3, whose window embeds the
# plug-in's X window (suil's X11-in-GTK wrapper) on Xvfb with a dummy JACK server of its own:
# opened with a real click, it is drawn inside the editor only (nothing beside the editor's left
# edge), goes with the editor when the X server moves jalv's window, lies under another
# program's window raised over it, and closes with a second click on the product name. Every
# check is on the screen's own pixels (ImageMagick's import); TIDEWELL_SHOTS=DIR keeps them.
# usage: PanelsJalvTest.sh LV2_BUNDLE URI
set -euo pipefail
if [ "${1:-}" != "--on-display" ]; then
  exec bash "$(dirname "$0")/../support/WithXvfb.sh" bash ${TIDEWELL_TRACE:+-x} "$0" --on-display "$@"
fi
bundle=$2
uri=$3

work=$(mktemp -d)
jack= host= other=
stop() { if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi; }
cleanup() {
  stop "$other"
  stop "$host"
  stop "$jack"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/home" "$work/config" "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export JACK_DEFAULT_SERVER="tidewell-panels-$$" JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/host.log" ] && tail -n 20 "$work/host.log" >&2
  exit 1
}
shot() {
  import -window root "$work/$1.png"
  if [ -d "${TIDEWELL_SHOTS:-}" ]; then cp "$work/$1.png" "$TIDEWELL_SHOTS/jalv-$1.png"; fi
}
pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }
# The pixels in which two areas differ, by more than 3% in a channel: area WxH+X+Y of shot $1 and
# the same size at +X2+Y2 of shot $3 (at the same place when omitted).
differing() {
  local size=${2%%+*} at2=${4:-+${2#*+}}
  convert \( "$work/$1.png" -crop "$2" +repage \) \( "$work/$3.png" -crop "$size$at2" +repage \) \
    -compose difference -composite -threshold 3% -format "%[fx:round(mean*w*h)]" info:
}
# The editor's pixels of shot $1 at its origin $2,$3, with the delay field (whose keyboard focus
# follows clicks on the view, not the panel) and the rest of the screen painted out.
editor() {
  convert "$work/$1.png" -crop "424x462+$2+$3" +repage -fill black -draw "rectangle 314,245 373,270" \
    "$work/$1-editor.png"
}
editor_differing() {
  convert "$work/$1-editor.png" "$work/$2-editor.png" -compose difference -composite -threshold 3% \
    -format "%[fx:round(mean*w*h)]" info:
}
# The plug-in's window: the one of the editor's size inside jalv's; prints its screen X and Y.
editor_origin() {
  xwininfo -root -tree | awk '/ 424x462\+/ { split($NF, a, "+"); print a[2], a[3]; exit }'
}
# Moves jalv's window and waits until the plug-in's window is at editor origin $3,$4.
move() {
  xdotool windowmove "$win" "$1" "$2"
  for _ in $(seq 50); do
    [ "$(editor_origin)" = "$3 $4" ] && { sleep 0.5; return 0; }
    sleep 0.1
  done
  fail "jalv's window did not move to $1,$2 (editor at $(editor_origin))"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.6; xdotool mousemove 1270 1015; sleep 0.3; }

# No update check (no network in a test), the full layout, English.
cat >"$XDG_CONFIG_HOME/com.ov.tidewell.plist" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CheckForUpdates</key><false/><key>CompactEditor</key><false/><key>DisplayLanguage</key><string>en</string>
</dict></plist>
EOF

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
jack=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "the dummy JACK server did not start: $(tail -n 5 "$work/jack.log")"

jalv.gtk3 "$uri" >"$work/host.log" 2>&1 &
host=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --name "^Tidewell\$" 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && [ -n "$(editor_origin)" ] && break
  kill -0 "$host" 2>/dev/null || fail "jalv.gtk3 ended"
  sleep 0.1
done
[ -n "$win" ] && [ -n "$(editor_origin)" ] || fail "no editor in jalv's window"
read -r x0 y0 <<<"$(editor_origin)"
# jalv's menu bar lies above the editor: the editor sits at the window's origin plus that.
menu=$y0
move 300 200 300 $((200 + menu))
read -r ex ey <<<"$(editor_origin)"
sleep 1
shot closed
editor closed "$ex" "$ey"

# The product name (32, 17, 144, 28): the About panel hangs below it, inside the editor.
click $((ex + 104)) $((ey + 31))
shot open
[ "$(pixel open $((ex + 104)) $((ey + 53)))" = "srgb(21,31,41)" ] || fail "no About panel below the product name"
[ "$(differing open "40x462+$((ex - 40))+$ey" closed)" = 0 ] || fail "the panel draws left of the editor"
[ "$(differing open "1280x$ey+0+0" closed)" = 0 ] || fail "the panel draws above the editor"
[ "$(differing open "$((1280 - ex - 424))x462+$((ex + 424))+$ey" closed)" = 0 ] || fail "the panel draws right of the editor"
[ "$(differing open "1280x$((1024 - ey - 462))+0+$((ey + 462))" closed)" = 0 ] || fail "the panel draws below the editor"
[ "$(differing open "424x45+$ex+$ey" closed)" = 0 ] || fail "the panel draws above its anchor's bottom edge"
editor open "$ex" "$ey"
[ "$(editor_differing open closed)" -gt 5000 ] || fail "the panel is too small to be the About panel"

# The X server moves jalv's window: the panel moves with the editor; the old place is bare.
move 560 380 560 $((380 + menu))
read -r mx my <<<"$(editor_origin)"
shot moved
editor moved "$mx" "$my"
[ "$(editor_differing moved open)" = 0 ] || fail "the panel did not move with its editor ($(editor_differing moved open) pixels)"
[ "$(convert "$work/moved.png" -crop "260x180+$ex+$ey" +repage -format "%[fx:maxima]" info:)" = 0 ] ||
  fail "something stayed at the editor's old place"

# Another program's window over the panel's left part: the panel lies under it.
convert -size 200x150 "xc:rgb(200,40,160)" "$work/cover.png"
display -geometry "+$((mx - 50))+$((my + 80))" -borderwidth 0 -title cover "$work/cover.png" &
other=$!
for _ in $(seq 100); do
  shot covered
  [ "$(pixel covered $((mx + 50)) $((my + 155)))" = "srgb(200,40,160)" ] && break
  sleep 0.1
done
[ "$(differing covered "200x150+$((mx - 50))+$((my + 80))" cover "+0+0")" = 0 ] || fail "the panel draws over another program's window"
stop "$other"
other=
sleep 1
shot uncovered
editor uncovered "$mx" "$my"
[ "$(editor_differing uncovered moved)" -le 24 ] || fail "the panel did not show again ($(editor_differing uncovered moved) pixels)"

# A second click on the product name closes the panel: the editor is as it was.
click $((mx + 104)) $((my + 31))
shot gone
editor gone "$mx" "$my"
[ "$(editor_differing gone closed)" -le 24 ] || fail "the panel did not close ($(editor_differing gone closed) pixels)"
kill -0 "$host" 2>/dev/null || fail "jalv.gtk3 ended"
echo "ok: the About panel stays inside its editor in jalv.gtk3"
