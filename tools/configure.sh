#!/usr/bin/env bash
# configure.sh BUILDDIR [MESON OPTIONS...]
# Configures BUILDDIR for this tree, or reconfigures it when it is already set up, with the same options
# both times: a build folder made earlier with other options takes the ones given now. The compilers
# (CC, CXX) are read only on the first setup, as meson does. Meson's output goes to standard output.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: configure.sh BUILDDIR [MESON OPTIONS...]}
shift
if [ -f "$dir/build.ninja" ]; then
  exec meson setup --reconfigure "$dir" "$here" "$@"
fi
exec meson setup "$dir" "$here" "$@"
