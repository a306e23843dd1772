#!/usr/bin/env bash
# Shows the build's libnemo-zorvik.so and its staged data to Nemo without installing anything.
#
#   expose_module.sh BUILDDIR
#
# Run it only inside a private mount namespace (unshare --mount --propagation private): every mount
# made here goes with the namespace, and the machine's own folders are never written.
# - Nemo's extension folder gets a tmpfs of its own holding only our module (bound read-only from the
#   build), so that no other module changes the menu; if Nemo has no such folder yet, an empty one is
#   laid over its parent with a read-only overlay.
# - BUILDDIR/data/stage/usr/share (icons, catalogues, install script) is laid over /usr/share as the
#   top layer of a read-only overlay, so the module finds its data at the fixed paths it uses.
set -euo pipefail

builddir=${1:?usage: expose_module.sh BUILDDIR}
module=$builddir/module/libnemo-zorvik.so
[ -f "$module" ] || { echo "expose_module: $module is not built" >&2; exit 1; }

extdir=$(pkg-config --variable=extensiondir libnemo-extension 2>/dev/null || true)
[ -n "$extdir" ] || extdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/nemo/extensions-3.0

if [ ! -d "$extdir" ]; then
  parent=$extdir
  while [ ! -d "$parent" ]; do parent=$(dirname "$parent"); done
  skel=$(mktemp -d)
  mount -t tmpfs -o mode=0755 zv-ext-skel "$skel"
  mkdir -p "$skel/${extdir#"$parent"/}"
  mount -t overlay -o "lowerdir=$skel:$parent" zv-ext-parent "$parent"
  umount -l "$skel"  # the overlay keeps its layer; the scratch folder goes
  rmdir "$skel"
fi
mount -t tmpfs -o mode=0755 zv-ext "$extdir"
: >"$extdir/libnemo-zorvik.so"
mount --bind -o ro "$module" "$extdir/libnemo-zorvik.so"

stage=$builddir/data/stage/usr/share
if [ -d "$stage" ]; then
  mount -t overlay -o "lowerdir=$stage:/usr/share" zv-share /usr/share
else
  echo "expose_module: no staged data at $stage: icons and catalogues will be missing" >&2
fi
