#!/bin/sh
# with-xvfb.sh PROGRAM [ARG...]
# Runs PROGRAM on a private Xvfb display that lives exactly as long as it does, and exits with its status.
set -eu
tmp=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }; rm -rf "$tmp"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# -displayfd: Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
tries=0
until grep -q '^[0-9][0-9]*$' "$tmp/display" 2>/dev/null; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 200 ]; then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done

status=0
DISPLAY=:$(cat "$tmp/display") "$@" || status=$?
exit "$status"
