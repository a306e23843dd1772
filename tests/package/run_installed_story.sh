#!/usr/bin/env bash
# The installed packages in a real Nemo window, nothing of the build in the way: Nemo loads the module
# from its extension folder, and the module's commands start the zorvik that PATH finds, the installed
# stand-in. Read through AT-SPI on a private Xvfb (tests/support/session.py).
#
#   tests/package/run_installed_story.sh OUTDIR
#
# Everything runs in private PID, mount and network namespaces, so that no process, X socket or mount
# outlives the run; the fixture folder is a tmpfs of its own. Screenshots and logs go to OUTDIR.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--inside" ]; then
  work=$2 out=$3
  mount -t tmpfs -o mode=0755 zv-pkg-work "$work"
  mount -t tmpfs -o mode=1777 zv-pkg-x11 /tmp/.X11-unix
  export ZV_SESSION_PRIVATE_X=1 PYTHONDONTWRITEBYTECODE=1
  # shellcheck source=SCRIPTDIR/../support/forward_signals.sh
  . "$here/../support/forward_signals.sh"
  run_forwarding /usr/bin/python3 "$here/installed_story.py" --work "$work" --out "$out"
fi

out=${1:?usage: run_installed_story.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)  # an empty mount point; the run's files live in a tmpfs over it
made_x11=0
if [ ! -d /tmp/.X11-unix ]; then mkdir -m 1777 /tmp/.X11-unix; made_x11=1; fi
# shellcheck disable=SC2317  # run by the trap below
cleanup() {
  rmdir "$work" 2>/dev/null || true
  [ "$made_x11" = 0 ] || rmdir /tmp/.X11-unix 2>/dev/null || true
}
trap cleanup EXIT

ns=(unshare --mount --pid --net --fork --kill-child --mount-proc --propagation private)
status=0
"${ns[@]}" bash "$here/run_installed_story.sh" --inside "$work" "$out" &
pid=$!
# unshare ignores SIGTERM while it waits: hand a stop on to the run inside, which cleans up.
trap 'kill -TERM "$(cat /proc/$pid/task/$pid/children 2>/dev/null)" 2>/dev/null' TERM INT HUP
wait "$pid" || status=$?
if [ "$status" -gt 128 ] && kill -0 "$pid" 2>/dev/null; then wait "$pid" || status=$?; fi
exit "$status"
