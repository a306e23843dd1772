#!/bin/sh
# template_matches_sources.sh SOURCE_ROOT BUILD_ROOT NINJA PO_SUBDIR PACKAGE FOLDER...
# The committed template PACKAGE.pot in PO_SUBDIR (po and zorvik, say) must hold exactly the
# identifiers that the sources look up: a label changed in the code without `ninja PACKAGE-pot`
# would leave every catalogue keyed by the old one.
# The fresh template comes from the build's own PACKAGE-pot command, run on a copy of the catalogue
# folder and of the sources it lists, so that the tree itself is never written. Every source in
# the FOLDERs of the text domain that marks a text must be listed: a new file left out of POTFILES
# would keep its texts out of every catalogue without changing the template.
set -eu
src=${1%/}
build=$2
ninja=$3
subdir=$4
package=$5
shift 5
template=$package.pot

unlisted=$(cd "$src" && find "$@" -path '*/tests' -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print |
  LC_ALL=C sort | while read -r f; do
    grep -qE '(^|[^A-Za-z0-9_])N?_\("' "$f" || continue
    grep -qxF "$f" "$subdir/POTFILES" || echo "$f"
  done)
if [ -n "$unlisted" ]; then
  echo "FAIL: these sources mark texts but are not in $subdir/POTFILES:"
  echo "$unlisted"
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/tree/$subdir"
cp "$src/$subdir/POTFILES" "$src/$subdir/LINGUAS" "$src/$subdir/$template" "$tmp/tree/$subdir/"
while read -r f; do
  case $f in '' | '#'*) continue ;; esac
  mkdir -p "$tmp/tree/$(dirname "$f")"
  cp "$src/$f" "$tmp/tree/$f"
done <"$src/$subdir/POTFILES"

pot_command=$("$ninja" -C "$build" -t commands "$package-pot" | tail -n 1)
case $pot_command in
*"--source-root=$src/"*) ;;
*)
  echo "FAIL: the $package-pot command does not name the source root $src/: $pot_command"
  exit 1
  ;;
esac
rm "$tmp/tree/$subdir/$template"
(cd "$tmp" && eval "$(printf '%s\n' "$pot_command" | sed "s#--source-root=$src/#--source-root=$tmp/tree/#")")

ids() {
  msgcat --no-wrap --no-location --sort-output "$1" | sed -n 's/^msgid "\(..*\)"$/\1/p'
}
ids "$tmp/tree/$subdir/$template" >"$tmp/fresh.ids"
ids "$src/$subdir/$template" >"$tmp/committed.ids"

if [ ! -s "$tmp/fresh.ids" ]; then
  echo "FAIL: the sources in $subdir/POTFILES hold no marked identifier"
  exit 1
fi

if ! diff -u "$tmp/committed.ids" "$tmp/fresh.ids" >"$tmp/diff"; then
  echo "FAIL: $subdir/$template (-) differs from the identifiers in the sources (+):"
  cat "$tmp/diff"
  echo "Regenerate it with: ninja -C <builddir> $package-pot, then $package-update-po"
  exit 1
fi
echo "OK: $(wc -l <"$tmp/fresh.ids") identifiers, $subdir/$template matches the sources"
