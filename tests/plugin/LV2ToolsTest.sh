#!/usr/bin/env bash
# What LV2 hosts read from the built bundle before loading it, through lilv's own tools (Debian
# lilv-utils): lv2ls lists Tidewell under its absolute URI, once; lv2info shows two audio inputs,
# two audio outputs and the host's freewheel port, and both parameters as writable properties
# with their names, kinds, units and ranges; the manifest gives the editor's fixed size.
# usage: LV2ToolsTest.sh LV2_BUNDLE PLUGIN_URI
set -euo pipefail
bundle=$1 uri=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
case "$uri" in https://*) ;; *) fail "the URI $uri is not an absolute https:// URI" ;; esac
export LV2_PATH=$(dirname "$bundle")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

listed=$(lv2ls)
echo "lv2ls: $listed"
[ "$(grep -cxF "$uri" <<< "$listed")" -eq 1 ] || fail "lv2ls does not list $uri exactly once"

lv2info "$uri" > "$work/info.txt"
lv2info -p "$work/plugin.ttl" "$uri" > /dev/null
# One line per port: its type and direction, symbol and designation.
ports=$(awk '
  /Port [0-9]+:$/ { if (p != "") print p; p = ""; next }
  /AudioPort|AtomPort|ControlPort/ { p = p " " $NF; next }
  /InputPort|OutputPort/ { p = p " " $NF; next }
  /Symbol:/ { p = p " symbol=" $2; next }
  /Designation:/ { p = p " designation=" $2; next }
  END { if (p != "") print p }' "$work/info.txt" | sed 's|http://lv2plug.in/ns/lv2core#||g; s|http://lv2plug.in/ns/ext/atom#||g')
echo "ports:"; echo "$ports" | sed 's/^/   /'
count() { grep -c -- "$1" <<< "$ports" || true; }
[ "$(count 'AudioPort InputPort')" -eq 2 ] || fail "not two audio inputs"
[ "$(count 'AudioPort OutputPort')" -eq 2 ] || fail "not two audio outputs"
[ "$(count 'ControlPort InputPort.*designation=freeWheeling')" -eq 1 ] || fail "no freewheel port"
grep -q "Name: *Tidewell" "$work/info.txt" || fail "lv2info names it otherwise"
grep -q "Author: *OV" "$work/info.txt" || fail "lv2info gives another author"
# The vendor has no web or e-mail address: none is shown, least of all the bundle's own file.
if grep -q "Author Homepage\|Author Email" "$work/info.txt"; then fail "lv2info shows an author address"; fi

# lv2info's Turtle: the writable properties are exactly align and delay.
writable=$(grep -A1 "patch#writable>" "$work/plugin.ttl" | grep -o "<$uri:[a-z]*>" | tr '\n' ' ')
[ "$writable" = "<$uri:align> <$uri:delay> " ] || fail "the writable parameters are $writable, not align and delay"
# Their names, as hosts show them, from the bundle's data.
block() { awk -v start="plug:$1" '$0 == start { on = 1 } on { print } on && / \.$/ { exit }' "$bundle/dsp.ttl"; }
has() { grep -qF -- "$2" <<< "$(block "$1")" || fail "$1 lacks '$2' in dsp.ttl: $(block "$1")"; }
has align 'rdfs:label "Delay normal output" ;'
has delay 'rdfs:label "Normal output delay (ms)" ;'
# What hosts show of them: "delay" a whole number of milliseconds from 0 to 250 (units:ms,
# atom:Int, lv2:integer), "align" a switch (atom:Bool, lv2:toggled), with JUCE's ranges.
for line in "units:unit units:ms ;" "rdfs:range atom:Int ;" "lv2:portProperty lv2:integer ;" \
            "lv2:default 0 ;" "lv2:minimum 0 ;" "lv2:maximum 250 ."; do has delay "$line"; done
for line in "rdfs:range atom:Bool ;" "lv2:toggled" "lv2:minimum 0 ;" "lv2:maximum 1"; do has align "$line"; done
[ "$(block delay | grep -c 'rdfs:range')" -eq 1 ] || fail "delay has more than one range"
[ "$(block align | grep -c 'rdfs:range')" -eq 1 ] || fail "align has more than one range"
# The editor's fixed size, where hosts read it (the manifest; lilv never loads ui.ttl).
awk '/tidewell:UI>$/ { on = 1 } on { print } on && / \.$/ { exit }' "$bundle/manifest.ttl" | grep -qF "lv2:optionalFeature ui:noUserResize ;" \
  || fail "the manifest does not say the editor has a fixed size"
echo "ok"
