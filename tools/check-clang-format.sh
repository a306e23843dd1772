#!/usr/bin/env bash
# check-clang-format.sh CLANG_FORMAT [SOURCE_ROOT]
# Checks that every C and C++ file git knows in SOURCE_ROOT (tracked, or new and not ignored) is as
# CLANG_FORMAT formats it with the tree's .clang-format; shows each place that is not and exits 1.
# One version formats for every machine (clang-format-19, in Debian 12 and 13 alike): other versions
# break some lines differently, and the verdict must not depend on where the check runs.
set -euo pipefail
clang_format=${1:?usage: check-clang-format.sh CLANG_FORMAT [SOURCE_ROOT]}
command -v "$clang_format" >/dev/null || {
  echo "check-clang-format: $clang_format is missing: install it (tools/install-deps.sh)" >&2
  exit 1
}
src=$(cd "${2:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
if ! listed=$(git -C "$src" ls-files -z --cached --others --exclude-standard -- \
  '*.cpp' '*.hpp' '*.h' '*.c' '*.cc' 2>&1 | tr '\0' '\n'); then
  # Without git there is no telling the tree's files from build output: say so and skip.
  echo "check-clang-format: cannot list the tree's files with git: $listed"
  exit 77
fi
files=()
while IFS= read -r f; do
  [ -f "$src/$f" ] && files+=("$f")
done <<<"$listed"
[ ${#files[@]} -gt 0 ] || {
  echo "check-clang-format: no C or C++ files under $src" >&2
  exit 1
}
cd "$src"
if ! "$clang_format" --style=file --dry-run -Werror "${files[@]}"; then
  echo "check-clang-format: the lines above are not as $(basename "$clang_format") formats them; run $(basename "$clang_format") -i on those files"
  exit 1
fi
echo "check-clang-format: ${#files[@]} files as $("$clang_format" --version) formats them"
