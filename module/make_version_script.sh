#!/bin/sh
# make_version_script.sh LIST OUTPUT
# Writes the linker version script that exports exactly the names in LIST (one a line; blank lines
# and lines starting with # are passed over) and makes every other symbol local.
set -eu
list=$1
out=$2
{
  echo '/* Made from exported_symbols.txt: the names Nemo and other callers may reach. */'
  echo '{'
  echo '  global:'
  grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#' "$list" | sed 's/^[[:space:]]*\(.*[^[:space:]]\)[[:space:]]*$/    \1;/'
  echo '  local:'
  echo '    *;'
  echo '};'
} >"$out.tmp"
mv "$out.tmp" "$out"
