#!/usr/bin/env bash
# Runs a test program under a virtual X server of its own, with Qt on the X
# server's platform, so that input comes from the X server as a person's
# does. The display number is the first one free (Xvfb -displayfd).
#   scripts/xvfb-test.sh PROGRAM [ARGS...]
set -euo pipefail

dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth /dev/null 3>"$dir/display" \
    2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "xvfb-test: the X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
export QT_QPA_PLATFORM=xcb
"$@"
