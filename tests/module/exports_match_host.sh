#!/usr/bin/env bash
# The module's dynamic symbol table must hold exactly the names in the exported list: anything more
# (a C++ runtime or helper symbol) can collide with Nemo or another module, anything less breaks a caller.
# Usage: exports_match_host.sh MODULE EXPORTED_LIST
set -euo pipefail
module=$1
list=$2
actual=$(nm -D --defined-only "$module" | awk 'NF >= 3 { print $3 }' | sort)
expected=$(grep -v '^[[:space:]]*$' "$list" | sort)
if [ "$actual" != "$expected" ]; then
  echo "dynamic symbols of $module differ from $list (- expected, + actual):"
  diff -u <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | tail -n +3
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exported symbols, as listed"
