#!/bin/sh
# template_matches_sources.sh SOURCE_ROOT BUILD_ROOT NINJA
# The committed template must hold exactly the identifiers that the sources look up: a label
# changed in the code without `ninja zorvik-pot` would leave every catalogue keyed by the old one.
# The fresh template comes from the build's own zorvik-pot command, run on a copy of the catalogue
# folder and of the sources it lists, so that the tree itself is never written.
set -eu
src=${1%/}
build=$2
ninja=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/tree/po"
cp "$src/po/POTFILES" "$src/po/LINGUAS" "$src/po/zorvik.pot" "$tmp/tree/po/"
while read -r f; do
	case $f in '' | '#'*) continue ;; esac
	mkdir -p "$tmp/tree/$(dirname "$f")"
	cp "$src/$f" "$tmp/tree/$f"
done <"$src/po/POTFILES"

pot_command=$("$ninja" -C "$build" -t commands zorvik-pot | tail -n 1)
case $pot_command in
*"--source-root=$src/"*) ;;
*)
	echo "FAIL: the zorvik-pot command does not name the source root $src/: $pot_command"
	exit 1
	;;
esac
rm "$tmp/tree/po/zorvik.pot"
(cd "$tmp" && eval "$(printf '%s\n' "$pot_command" | sed "s#--source-root=$src/#--source-root=$tmp/tree/#")")

ids() {
	msgcat --no-wrap --no-location --sort-output "$1" | sed -n 's/^msgid "\(..*\)"$/\1/p'
}
ids "$tmp/tree/po/zorvik.pot" >"$tmp/fresh.ids"
ids "$src/po/zorvik.pot" >"$tmp/committed.ids"

if [ ! -s "$tmp/fresh.ids" ]; then
	echo "FAIL: the sources in POTFILES hold no marked identifier"
	exit 1
fi

if ! diff -u "$tmp/committed.ids" "$tmp/fresh.ids" >"$tmp/diff"; then
	echo "FAIL: po/zorvik.pot (-) differs from the identifiers in the sources (+):"
	cat "$tmp/diff"
	echo "Regenerate it with: ninja -C <builddir> zorvik-pot, then zorvik-update-po"
	exit 1
fi
echo "OK: $(wc -l <"$tmp/fresh.ids") identifiers, template matches the sources"
