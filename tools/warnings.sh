#!/usr/bin/env bash
# warnings.sh LOG...
# Prints every compiler and linker warning in the build logs given, once each, and exits 1 if there is
# any: the project's builds must print none. Meson asks the compilers for colours, so their escapes are
# taken out first; meson's own notes ("WARNING: ...") and the tests' output do not count.
set -uo pipefail
found=$(sed 's/\x1b\[[0-9;]*[mK]//g' "$@" |
  grep -E '^(\S+:[0-9]+(:[0-9]+)?|cc1|cc1plus|g\+\+|gcc|clang(\+\+)?|\S*/?ld(\.\w+)?): warning: ' | sort -u)
[ -z "$found" ] && exit 0
printf '%s\n' "$found"
exit 1
