#!/usr/bin/env bash
# The module inside a real Nemo window: right clicks on a fixture folder, our items read back through
# AT-SPI, items activated, and the command lines that the recording zorvik received compared.
#
#   tests/e2e/run_e2e.sh [--installed] BUILDDIR
#
# Without --installed, the build's libnemo-zorvik.so and its staged data (BUILDDIR/data/stage) are shown
# to Nemo in a private mount namespace, over Nemo's extension folder and /usr/share; the machine's own
# folders are never written. With --installed, Nemo uses what is installed (the Debian package test).
# Either way BUILDDIR gives the recording zorvik and the real stand-in (BUILDDIR/zorvik/zorvik, which
# extracts and packs for real in two stories), and everything runs in private PID, mount and network
# namespaces, so that no process, X socket or mount outlives the run.
#
# Screenshots and logs go to $ZV_E2E_OUT (default BUILDDIR/tests/e2e/out), printed at the end.
# ZV_E2E_ONLY=TEXT runs only the stories whose names hold TEXT (Nemo is still started for each part).
set -euo pipefail

usage() { echo "usage: $0 [--installed] BUILDDIR" >&2; exit 2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "--inside" ]; then
  shift
  # ---- inside the namespaces: we are PID 1 here ---------------------------------------------------
  mode=$1 builddir=$2 work=$3 out=$4
  # Our own tmpfs for everything of the run (fixtures, HOME, sockets): gone with the namespace.
  mount -t tmpfs -o mode=0755 zv-e2e-work "$work"
  # A private X socket folder: the server's socket never lands in the machine's /tmp.
  mount -t tmpfs -o mode=1777 zv-e2e-x11 /tmp/.X11-unix

  if [ "$mode" = build ]; then
    bash "$src/tests/support/expose_module.sh" "$builddir"
  fi

  export ZV_SESSION_PRIVATE_X=1 PYTHONDONTWRITEBYTECODE=1
  # shellcheck source=SCRIPTDIR/../support/forward_signals.sh
  . "$src/tests/support/forward_signals.sh"
  run_forwarding /usr/bin/python3 "$here/e2e.py" --mode "$mode" --builddir "$builddir" --work "$work" --out "$out" \
    --src "$src"
fi

mode=build
builddir=
while [ $# -gt 0 ]; do
  case $1 in
    --installed) mode=installed ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$builddir" ] || usage; builddir=$1 ;;
  esac
  shift
done
[ -n "$builddir" ] || usage
builddir=$(cd "$builddir" && pwd)

missing=
for tool in Xvfb xdotool dbus-daemon dbus-send import nemo unshare mount localedef; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing="$missing python3-pyatspi"
if [ -n "$missing" ]; then
  echo "e2e: missing:$missing (tools/install-deps.sh installs them)" >&2
  exit 1
fi

recorder=$builddir/tests/support/recorder/zorvik
[ -x "$recorder" ] || { echo "e2e: no recording zorvik at $recorder (build the target)" >&2; exit 1; }
[ -x "$builddir/zorvik/zorvik" ] || { echo "e2e: no stand-in zorvik at $builddir/zorvik/zorvik (build the target)" >&2; exit 1; }
if [ "$mode" = build ]; then
  [ -f "$builddir/module/libnemo-zorvik.so" ] || { echo "e2e: $builddir/module/libnemo-zorvik.so not built" >&2; exit 1; }
fi

out=${ZV_E2E_OUT:-$builddir/tests/e2e/out}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$builddir/tests/e2e/work   # an empty mount point; the run's files live in a tmpfs over it
mkdir -p "$work"

# The X socket folder must exist to be covered by our own tmpfs; remove it again if we made it.
made_x11=0
if [ ! -d /tmp/.X11-unix ]; then mkdir -m 1777 /tmp/.X11-unix; made_x11=1; fi
trap '[ "$made_x11" = 0 ] || rmdir /tmp/.X11-unix 2>/dev/null || true' EXIT

ns=(unshare --mount --pid --net --fork --kill-child --mount-proc --propagation private)
if [ "$(id -u)" -ne 0 ]; then ns+=(--map-root-user); fi
if ! "${ns[@]}" true 2>/dev/null; then
  echo "e2e: SKIP: private namespaces are not allowed here (unshare failed); nothing was run" >&2
  exit 77
fi

start=$(date +%s)
status=0
"${ns[@]}" bash "$here/run_e2e.sh" --inside "$mode" "$builddir" "$work" "$out" &
pid=$!
# unshare ignores SIGTERM while it waits: hand a stop on to the run inside, which cleans up.
trap 'kill -TERM "$(cat /proc/$pid/task/$pid/children 2>/dev/null)" 2>/dev/null' TERM INT HUP
wait "$pid" || status=$?
if [ "$status" -gt 128 ] && kill -0 "$pid" 2>/dev/null; then wait "$pid" || status=$?; fi
echo "e2e: $(( $(date +%s) - start )) s; screenshots and logs in $out"
exit "$status"
