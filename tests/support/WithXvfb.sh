#!/usr/bin/env bash
# Runs a command on an Xvfb server of its own, then stops the server.
#   WithXvfb.sh COMMAND [ARGS...]
# The server picks its display number itself (-displayfd) and holds it by its lock file, so any
# number of these can start at once; xvfb-run -a picks a number before the server takes it, and
# two started together can pick the same one.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: WithXvfb.sh COMMAND [ARGS...]" >&2; exit 2; }

dir=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/number" </dev/null >"$dir/log" 2>&1 &
server=$!
number=
if ! read -r -t 20 number <"$dir/number" || [ -z "$number" ]; then
  echo "WithXvfb.sh: Xvfb did not start: $(tail -n 5 "$dir/log")" >&2
  exit 1
fi
export DISPLAY=":$number"
status=0
"$@" || status=$?
exit "$status"
