#!/usr/bin/env bash
# The built bundle in a host that shows its editor and quits, on a machine whose name server does
# not answer: the editor's update check is still waiting on its name lookup when the host quits,
# and the quit does not wait for it.
#   QuitWhileLookupHangs.sh EDITOR_SHOT BUNDLE STALLED_RESOLVER   (on a display of its own)
set -euo pipefail
shot=$1 bundle=$2 resolver=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Every lookup waits a minute; without the hang the run takes about a second.
start=$(date +%s%N)
LD_PRELOAD=$resolver TIDEWELL_STALL_SECONDS=60 "$shot" "$bundle" "$dir/editor.png"
took=$((($(date +%s%N) - start) / 1000000))
echo "the host showed the editor and quit in $took ms"

# The check had started and was still in flight: its record holds the request.
if ! grep -q '<key>request</key>' "$XDG_CONFIG_HOME"/*.plist; then
  echo "FAIL: no update check was waiting on its lookup" >&2
  exit 1
fi
if [ "$took" -ge 20000 ]; then
  echo "FAIL: the quit waited for the name lookup" >&2
  exit 1
fi
