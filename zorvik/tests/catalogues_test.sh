#!/bin/sh
# catalogues_test.sh ZORVIK LOCALE_TREE LOCALEDIR LINGUAS LOCALES
# The stand-in finds its own catalogues where it binds its text domain (LOCALEDIR): in a private
# mount namespace the build's catalogues (LOCALE_TREE) stand there, and for every language of
# LINGUAS a usage error (an unknown option) and the usage text come out in that language; English keeps their words.
# Each language is chosen through its desktop's locale, as the table LOCALES names it.
set -eu
zorvik=$1 tree=$2 localedir=$3 linguas=$4 locales=$5

if [ "${ZV_STANDIN_INSIDE:-}" != 1 ]; then
  set -- unshare --mount --propagation private
  [ "$(id -u)" -eq 0 ] || set -- "$@" --map-root-user
  if ! err=$("$@" true 2>&1); then
    echo "SKIP: $* true: $err"
    exit 77
  fi
  exec "$@" env ZV_STANDIN_INSIDE=1 sh "$0" "$zorvik" "$tree" "$localedir" "$linguas" "$locales"
fi

# The folder may not exist (nothing installed under the prefix): a tmpfs over its nearest existing
# parent makes room, as long as that parent is not one the system runs from.
if [ ! -d "$localedir" ]; then
  parent=$localedir
  while [ ! -d "$parent" ]; do parent=$(dirname "$parent"); done
  case $parent in / | /usr | /bin | /lib | /etc)
    echo "SKIP: no room to put the catalogues at $localedir"
    exit 77
    ;;
  esac
  mount -t tmpfs zv-standin-locale "$parent"
  mkdir -p "$localedir"
fi
mount --bind "$tree" "$localedir"

english_error="zorvik: unknown option --no-such-option"
status=0
langs=$(sed -e 's/#.*//' "$linguas" | xargs)
for lang in $langs; do
  loc=$(awk -v l="$lang" '$1 == l { print $2; exit }' "$locales")
  if [ -z "$loc" ]; then
    echo "FAIL: $lang has no locale in $locales"
    status=1
    continue
  fi
  if ! locale -a | grep -qix "${loc%.UTF-8}.utf8"; then
    echo "FAIL: the locale $loc is not generated (tools/install-deps.sh generates it)"
    status=1
    continue
  fi
  out=$(env -u LANGUAGE LC_ALL="$loc" "$zorvik" --no-such-option 2>&1 || true)
  error=$(printf '%s\n' "$out" | sed -n 1p)
  head=$(printf '%s\n' "$out" | sed -n 2p)
  if [ "$lang" = en ]; then
    [ "$error" = "$english_error" ] && [ "$head" = "Usage:" ] && continue
  elif [ -n "$error" ] && [ "$error" != "$english_error" ] && [ -n "$head" ] && [ "$head" != "Usage:" ]; then
    continue
  fi
  echo "FAIL: LC_ALL=$loc: zorvik wrote: $out"
  status=1
done
[ "$status" -ne 0 ] || echo "OK: zorvik reads its own catalogue in every language of $linguas"
exit "$status"
