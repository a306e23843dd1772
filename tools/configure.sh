#!/usr/bin/env bash
# configure.sh BUILDDIR [MESON OPTIONS...]
# Configures BUILDDIR for this tree, or reconfigures it when it is already set up, with the same options
# both times: a build folder made earlier with other options takes the ones given now. The compilers
# (CXX) is read only on the first setup, as meson does. Meson's output goes to standard output.
# Every build made here fails on a compiler warning, also in a folder set up before werror became the
# project's default or with -Dwerror=false: meson applies a changed default only to a new folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: configure.sh BUILDDIR [MESON OPTIONS...]}
shift
if [ -f "$dir/build.ninja" ]; then
  exec meson setup --reconfigure "$dir" "$here" -Dwerror=true "$@"
fi
exec meson setup "$dir" "$here" -Dwerror=true "$@"
