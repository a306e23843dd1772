#!/usr/bin/env bash
# nemo_latency.sh BUILDDIR [FILES] [CLICKS]
# The time until a real Nemo shows the context menu of FILES selected files (default 20000; eight
# kinds of file), for Nemo alone, with BUILDDIR's libnemo-zorvik.so, and with a module that adds the
# same items and does nothing else (BUILDDIR/bench/nemo/libnemo-bench-same-items.so). Each runs in
# private namespaces, as the end-to-end test does, so nothing outside them is written and no other
# module is loaded. Build BUILDDIR in release mode (tools/bench.sh does) for figures worth comparing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "${1:-}" = --inside ]; then
  label=$2 module=$3 work=$4 files=$5 clicks=$6
  mount -t tmpfs -o mode=0755 zv-latency "$work"
  mount -t tmpfs -o mode=1777 zv-latency-x11 /tmp/.X11-unix
  extdir=$(pkg-config --variable=extensiondir libnemo-extension)
  mount -t tmpfs -o mode=0755 zv-ext "$extdir"
  if [ "$module" != none ]; then
    : >"$extdir/$(basename "$module")"
    mount --bind -o ro "$module" "$extdir/$(basename "$module")"
  fi
  export ZV_SESSION_PRIVATE_X=1 PYTHONDONTWRITEBYTECODE=1
  exec /usr/bin/python3 "$here/latency.py" "$work" "$label" "$files" "$clicks" "$module"
fi
builddir=$(cd "${1:?usage: $0 BUILDDIR [FILES] [CLICKS]}" && pwd)
files=${2:-20000}
clicks=${3:-5}
work=$builddir/bench/nemo/work
mkdir -p "$work"
made_x11=0
if [ ! -d /tmp/.X11-unix ]; then mkdir -m 1777 /tmp/.X11-unix; made_x11=1; fi
trap '[ "$made_x11" = 0 ] || rmdir /tmp/.X11-unix 2>/dev/null || true' EXIT
ns=(unshare --mount --pid --net --fork --kill-child --mount-proc --propagation private)
if [ "$(id -u)" -ne 0 ]; then ns+=(--map-root-user); fi
printf '%-12s%8s%10s%8s%8s\n' module files median min max
labels=(none zorvik same-items)
modules=(none "$builddir/module/libnemo-zorvik.so" "$builddir/bench/nemo/libnemo-bench-same-items.so")
for i in "${!labels[@]}"; do
  "${ns[@]}" bash "$here/nemo_latency.sh" --inside "${labels[$i]}" "${modules[$i]}" "$work" "$files" "$clicks"
done
