#!/bin/sh
# stage.sh STAMP ROOT [MODE SOURCE DEST]...
# Lays the installed data out under ROOT as it lies under / once installed, so that tests can
# bind-mount ROOT/usr/share/... over the real paths, which the module looks up fixed.
set -eu
stamp=$1
root=$2
shift 2
rm -rf "$root"
while [ "$#" -ge 3 ]; do
  install -D -m "$1" "$2" "$root/$3"
  shift 3
done
: >"$stamp"
