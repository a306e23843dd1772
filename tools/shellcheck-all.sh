#!/usr/bin/env bash
# Usage: shellcheck-all.sh [SOURCE_ROOT]
# Runs shellcheck over every shell script of the tree: each *.sh, and each file without a suffix that
# starts with a sh or bash #! line (.ci/run). Found anew on every run, so a new script is never missed;
# git and build folders are left out.
set -euo pipefail
src=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
scripts=()
while IFS= read -r -d '' f; do
  case $f in
    *.sh) scripts+=("$f") ;;
    */*.*) ;;
    *) if head -n 1 "$f" | grep -qE '^#!(/usr)?/bin/(env )?(ba)?sh\b'; then scripts+=("$f"); fi ;;
  esac
done < <(find "$src" \( -name .git -o -type d -exec test -d '{}/meson-private' ';' \) -prune -o -type f -print0 | sort -z)
[ ${#scripts[@]} -gt 0 ] || { echo "shellcheck-all: no scripts found under $src" >&2; exit 1; }
echo "shellcheck over ${#scripts[@]} scripts"
shellcheck -x "${scripts[@]}"
