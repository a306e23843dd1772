#!/bin/sh
# template_matches_sources.sh SOURCE_ROOT PO_DIR XGETTEXT_ARG...
# The committed template must hold exactly the identifiers that the sources look up: a label
# changed in the code without `ninja zorvik-pot` would leave every catalogue keyed by the old one.
set -eu
src=$1
po=$2
shift 2

template=${ZV_TEMPLATE:-zorvik.pot}
package=${ZV_PACKAGE:-zorvik}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

while read -r f; do
	case $f in '' | '#'*) continue ;; esac
	if [ ! -f "$src/$f" ]; then
		echo "SKIP: $f (listed in POTFILES) does not exist yet"
		exit 77
	fi
done <"$po/POTFILES"

# Same call as the build's zorvik-pot target.
xgettext --force-po --package-name="$package" -f "$po/POTFILES" -D "$src" -k_ "$@" -o "$tmp/fresh.pot"

ids() {
	msgcat --no-wrap --no-location --sort-output "$1" | sed -n 's/^msgid "\(..*\)"$/\1/p'
}
ids "$tmp/fresh.pot" >"$tmp/fresh.ids"
ids "$po/$template" >"$tmp/committed.ids"

if [ ! -s "$tmp/fresh.ids" ]; then
	echo "SKIP: the sources in POTFILES hold no g_dgettext call yet"
	exit 77
fi

if ! diff -u "$tmp/committed.ids" "$tmp/fresh.ids" >"$tmp/diff"; then
	echo "FAIL: $po/$template (-) differs from the identifiers in the sources (+):"
	cat "$tmp/diff"
	echo "Regenerate it with: ninja -C <builddir> ${package}-pot, then ${package}-update-po"
	exit 1
fi
echo "OK: $(wc -l <"$tmp/fresh.ids") identifiers, template matches the sources"
