#!/bin/sh
# catalogues_check.sh PO_DIR [TEMPLATE]
# Every catalogue that LINGUAS lists compiles with msgfmt --check, without a warning, and translates
# every identifier of the template, none left fuzzy; every catalogue in the folder is listed, or it is
# never built.
set -eu
po=$1
pot=$po/${2:-zorvik.pot}
status=0

langs=$(sed -e "s/#.*//" "$po/LINGUAS" | xargs)
for f in "$po"/*.po; do
  [ -e "$f" ] || continue
  lang=$(basename "$f" .po)
  case " $langs " in
  *" $lang "*) ;;
  *)
    echo "FAIL: $lang.po is not listed in LINGUAS, so it is never built"
    status=1
    ;;
  esac
done

for lang in $langs; do
  f="$po/$lang.po"
  if [ ! -f "$f" ]; then
    echo "FAIL: LINGUAS lists $lang but $lang.po is missing"
    status=1
    continue
  fi
  # A warning counts: the build's own msgfmt runs print theirs where nobody reads them.
  if ! out=$(msgfmt --check --statistics -o /dev/null "$f" 2>&1); then
    printf '%s\n' "$out"
    echo "FAIL: $lang.po does not pass msgfmt --check"
    status=1
  elif printf '%s\n' "$out" | grep -q 'warning:'; then
    printf '%s\n' "$out"
    echo "FAIL: msgfmt --check warns about $lang.po"
    status=1
  fi
  # Untranslated and fuzzy entries count as missing here.
  if ! msgcmp "$f" "$pot"; then
    echo "FAIL: $lang.po does not translate every identifier of $(basename "$pot")"
    status=1
  fi
  if ! msgcmp --use-untranslated "$pot" "$f"; then
    echo "FAIL: $lang.po holds identifiers that $(basename "$pot") does not (run the update-po target)"
    status=1
  fi
done
exit "$status"
