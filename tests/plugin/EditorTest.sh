#!/usr/bin/env bash
# Runs the editor test program on a private Xvfb display, with private configuration and runtime
# folders (so the user's preferences and notifications are never touched).
#   EditorTest.sh TEST_BINARY [gtest arguments...]
set -euo pipefail
binary=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/config" "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
bash "$(dirname "$0")/../support/WithXvfb.sh" "$binary" "$@"
