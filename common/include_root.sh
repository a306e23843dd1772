#!/bin/sh
# include_root.sh SOURCE_FOLDER BUILD_FOLDER [--generated] [LINK=TARGET...]
# Makes BUILD_FOLDER/zv-include, the include path that a folder's library hands to the libraries that
# depend on it: it holds one link, named after the folder, to SOURCE_FOLDER, so that
# "FOLDER/header.h" resolves there and no other folder does. --generated adds BUILD_FOLDER/zv-include-build,
# whose link of that name leads to BUILD_FOLDER, for the headers the build writes there; LINK=TARGET
# puts a link of its own into zv-include. Run by meson at setup, again on each reconfigure.
set -eu
src=$1 build=$2
shift 2
name=$(basename "$src")
mkdir -p "$build/zv-include"
ln -sfn "$src" "$build/zv-include/$name"
for arg in "$@"; do
  case $arg in
    --generated)
      mkdir -p "$build/zv-include-build"
      ln -sfn "$build" "$build/zv-include-build/$name"
      ;;
    *=*) ln -sfn "${arg#*=}" "$build/zv-include/${arg%%=*}" ;;
    *)
      echo "include_root.sh: unknown argument $arg" >&2
      exit 2
      ;;
  esac
done
