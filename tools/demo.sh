#!/usr/bin/env bash
# The module in a real Nemo, in one command: installs what is needed, builds, and opens Nemo on a sample
# folder of archives and files, with the build's module loaded.
#
#   tools/demo.sh [--no-deps] [--headless] [BUILDDIR]      (BUILDDIR defaults to ./build-demo)
#
# With a display (DISPLAY set) Nemo opens there: right-click the files, then close the window.
# Without one (or with --headless) the same runs under Xvfb: it right-clicks an archive, then a folder
# with a file, prints our items as read from the real menu, picks "Extract Here" on the archive (the
# stand-in extracts it beside the archive), and writes screenshots to a folder it prints.
#
# Nothing is installed into Nemo's extension folder: the module and its data are shown to Nemo in a
# private mount namespace (as root, or through a user namespace), and Nemo runs with a private HOME and
# session bus, so an already running Nemo of the user is left alone. The menu items start the project's
# stand-in archive manager (BUILDDIR/zorvik/zorvik), put first on PATH.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" = "--inside" ]; then
  # ---- inside the namespaces ------------------------------------------------------------------------
  mode=$2 builddir=$3 sample=$4 shots=$5
  work=$builddir/demo/work
  mount -t tmpfs -o mode=0755 zv-demo-work "$work"
  bash "$src/tests/support/expose_module.sh" "$builddir"
  args=(--sample "$sample" --work "$work" --shots "$shots" --zorvik-dir "$builddir/zorvik")
  if [ "$mode" = headless ]; then
    mount -t tmpfs -o mode=1777 zv-demo-x11 /tmp/.X11-unix
    export ZV_SESSION_PRIVATE_X=1
  else
    args+=(--display "$DISPLAY")
  fi
  export PYTHONDONTWRITEBYTECODE=1
  /usr/bin/python3 "$src/tools/sample/show_menu.py" "${args[@]}" &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
  status=0
  wait "$child" || status=$?
  if [ "$status" -gt 128 ]; then wait "$child" || status=$?; fi
  exit "$status"
fi

deps=1
mode=
builddir=
while [ $# -gt 0 ]; do
  case $1 in
    --no-deps) deps=0 ;;
    --headless) mode=headless ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) builddir=$1 ;;
  esac
  shift
done
builddir=${builddir:-$src/build-demo}
[ -n "$mode" ] || { if [ -n "${DISPLAY:-}" ]; then mode=display; else mode=headless; fi; }

if [ "$deps" = 1 ]; then
  echo "demo: installing what the build and the demo need (tools/install-deps.sh)"
  bash "$src/tools/install-deps.sh"
fi

echo "demo: building in $builddir"
[ -f "$builddir/build.ninja" ] || meson setup "$builddir" "$src" >/dev/null
builddir=$(cd "$builddir" && pwd)
ninja -C "$builddir" module/libnemo-zorvik.so data/stage.stamp
if ! ninja -C "$builddir" zorvik/zorvik >/dev/null; then
  echo "demo: the stand-in archive manager did not build: the items will start nothing" >&2
fi

sample=$builddir/demo/sample
shots=$builddir/demo/screenshots
rm -rf "$sample" "$shots"
mkdir -p "$builddir/demo/work" "$shots"
/usr/bin/python3 "$src/tools/sample/make_sample.py" "$sample" >/dev/null
echo "demo: sample folder $sample"

ns=(unshare --mount --pid --fork --kill-child --mount-proc --propagation private)
# Headless, the X server gets its own network namespace and socket folder: nothing of it outlives us.
if [ "$mode" = headless ]; then ns+=(--net); fi
if [ "$(id -u)" -ne 0 ]; then ns+=(--map-root-user); fi
if ! "${ns[@]}" true 2>/dev/null; then
  echo "demo: cannot make a private namespace here (needs root or user namespaces)." >&2
  echo "      Install instead: sudo meson install -C $builddir, then run: nemo $sample" >&2
  exit 1
fi
made_x11=0
if [ "$mode" = headless ] && [ ! -d /tmp/.X11-unix ]; then mkdir -m 1777 /tmp/.X11-unix; made_x11=1; fi
trap '[ "$made_x11" = 0 ] || rmdir /tmp/.X11-unix 2>/dev/null || true' EXIT

status=0
"${ns[@]}" bash "$src/tools/demo.sh" --inside "$mode" "$builddir" "$sample" "$shots" || status=$?
[ "$mode" = display ] || echo "demo: screenshots in $shots"
exit "$status"
