#!/usr/bin/env bash
# `cmake --install` of the build: with CMake's default prefix into the user's folders (~/.vst3,
# ~/.lv2, ~/.local/bin, here under a private HOME), with a packager's prefix into lib/vst3,
# lib/lv2 and bin under it, with DESTDIR honoured; the installed files are the built ones, and an
# older bundle in the way is replaced whole (nothing of it is left). The command-line programs
# tidewell-render and companion-sim go into the same bin folder.
# usage: InstallTest.sh BUILD_DIR VST3_BUNDLE LV2_BUNDLE STANDALONE
set -euo pipefail
build=$1 vst3=$2 lv2=$3 program=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
user=$(sed -n 's/^TIDEWELL_INSTALL_USER_FOLDERS:STRING=//p' "$build/CMakeCache.txt")

# The installed tree at $1 holds the built bundles and program.
same() {
  local vst3dir=$1 lv2dir=$2 bindir=$3
  diff -r "$vst3" "$vst3dir/Tidewell.vst3" > /dev/null || fail "$vst3dir/Tidewell.vst3 is not the built bundle"
  diff -r "$lv2" "$lv2dir/Tidewell.lv2" > /dev/null || fail "$lv2dir/Tidewell.lv2 is not the built bundle"
  cmp -s "$program" "$bindir/Tidewell" || fail "$bindir/Tidewell is not the built program"
  [ -x "$bindir/Tidewell" ] || fail "$bindir/Tidewell is not executable"
  for tool in "$build/tools/render/tidewell-render" "$build/tools/companion-sim/companion-sim"; do
    cmp -s "$tool" "$bindir/$(basename "$tool")" || fail "$bindir/$(basename "$tool") is not the built program"
    [ -x "$bindir/$(basename "$tool")" ] || fail "$bindir/$(basename "$tool") is not executable"
  done
  if ls -a "$vst3dir" "$lv2dir" | grep -q '\.installing'; then fail "staging left behind"; fi
}

if [ "$user" = "ON" ] || { [ "$user" = "AUTO" ] && [ "$prefix" = "/usr/local" ]; }; then
  # The user's folders, with an older bundle in the way.
  mkdir -p "$work/home/.vst3/Tidewell.vst3/Contents" "$work/home/.lv2/Tidewell.lv2"
  touch "$work/home/.vst3/Tidewell.vst3/Contents/stale" "$work/home/.lv2/Tidewell.lv2/stale.ttl"
  HOME=$work/home cmake --install "$build" > "$work/user.log"
  same "$work/home/.vst3" "$work/home/.lv2" "$work/home/.local/bin"
  echo "user folders: ok"
  # Twice is fine.
  HOME=$work/home cmake --install "$build" > /dev/null
  same "$work/home/.vst3" "$work/home/.lv2" "$work/home/.local/bin"
  # DESTDIR: a staged install of the user's folders.
  HOME=/home/someone DESTDIR=$work/dest cmake --install "$build" > /dev/null
  same "$work/dest/home/someone/.vst3" "$work/dest/home/someone/.lv2" "$work/dest/home/someone/.local/bin"
  echo "DESTDIR: ok"
fi

if [ "$user" != "ON" ]; then
  # A packager's prefix given at install time, alone and with DESTDIR.
  HOME=$work/nohome cmake --install "$build" --prefix "$work/pkg" > "$work/prefix.log"
  same "$work/pkg/lib/vst3" "$work/pkg/lib/lv2" "$work/pkg/bin"
  [ ! -e "$work/nohome" ] || fail "a prefixed install wrote into HOME"
  DESTDIR=$work/stage cmake --install "$build" --prefix /usr > /dev/null
  same "$work/stage/usr/lib/vst3" "$work/stage/usr/lib/lv2" "$work/stage/usr/bin"
  echo "prefix: ok"
fi
echo "ok"
