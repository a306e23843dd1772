#!/bin/sh
# run_package_test.sh SOURCE_ROOT BUILD_DIR
# Builds the two Debian packages (nemo-zorvik, the module; zorvik-standin, the stand-in archive
# manager) from a copy of the working tree, checks them with lintian, their file lists and fields,
# checks that the stand-in never takes the place of a real zorvik, installs both with apt-get, runs
# the real-Nemo checks against the installed files, then purges both and checks that the machine
# holds what it held before.
#
# It installs packages system-wide, so it runs only when asked: ZV_PACKAGE_TEST=1, as root.
# BUILD_DIR is a configured build of the tree; the module's end-to-end check takes its test helpers
# (the recording zorvik) from there, but the module and its data from the installed package, and
# the last story uses nothing of the build at all.
set -eu

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
module_pkg=nemo-zorvik
standin_pkg=zorvik-standin
real_pkg=zorvik   # the name of the real archive manager, played here by a package of a few lines

if [ "${ZV_PACKAGE_TEST:-0}" != 1 ]; then
  echo "SKIP: set ZV_PACKAGE_TEST=1 to build, install and purge the Debian packages $module_pkg and $standin_pkg"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the packages needs root"
  exit 77
fi
known() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qvx 'not-installed'
}
for p in $module_pkg $standin_pkg $real_pkg; do
  if known "$p"; then
    echo "SKIP: $p is already on this machine; this test would replace or remove it"
    exit 77
  fi
done
if [ -e /usr/bin/zorvik ]; then
  echo "SKIP: /usr/bin/zorvik is already on this machine; this test would replace it"
  exit 77
fi

extensiondir=$(pkg-config --variable=extensiondir libnemo-extension)
if [ -z "$extensiondir" ]; then
  echo "FAIL: pkg-config gives no extensiondir for libnemo-extension"
  exit 1
fi

tmp=$(mktemp -d)
out=$build/tests/package/out
installed=0
cleanup() {
  status=$?
  if [ "$installed" = 1 ]; then
    echo "== purging the packages after a failure"
    dpkg --purge $module_pkg $standin_pkg $real_pkg >"$tmp/purge-on-exit.log" 2>&1 ||
      cat "$tmp/purge-on-exit.log"
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT HUP

step() {
  echo "== $(date +%T) $*"
}
fail() {
  echo "FAIL: $*"
  exit 1
}
packages() {
  dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev} ${Version}\n' | LC_ALL=C sort
}

# What the packages and their maintainer scripts may touch, as it is now: compared again after the
# purge. Paths and modes of every file of the system folders, the contents of the caches that the
# triggers rewrite (desktop entries by type, icons), and the state of every package.
snapshot() {
  packages
  # apt's and dpkg's own books change with every run; the packages' state is compared above.
  find /usr /etc /opt /var/lib -xdev \( -path /var/lib/apt -o -path /var/lib/dpkg \) -prune -o \
    -printf '%y %m %u %p\n' 2>/dev/null | LC_ALL=C sort
  find /var/lib/dpkg/info -printf '%y %m %u %p\n' | LC_ALL=C sort
  for f in /usr/share/applications/mimeinfo.cache /usr/share/icons/hicolor/icon-theme.cache; do
    if [ -f "$f" ]; then md5sum "$f"; else echo "absent $f"; fi
  done
}
snapshot >"$tmp/before"

step "copying the working tree to $tmp/$module_pkg"
mkdir "$tmp/$module_pkg"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked and new files as they are in the tree now, build folders and ignored files left out.
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null --ignore-failed-read -T - -cf - | tar -C "$tmp/$module_pkg" -xf -
else
  tar -C "$src" --exclude=.git -cf - . | tar -C "$tmp/$module_pkg" -xf -
fi

# The source package too, so that lintian checks its fields (build dependencies, Standards-Version).
step "dpkg-buildpackage -us -uc (nocheck)"
if ! (cd "$tmp/$module_pkg" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc) \
  >"$tmp/build.log" 2>&1; then
  tail -n 60 "$tmp/build.log"
  fail "the packages do not build (whole log above, last 60 lines)"
fi
module_deb=$(ls "$tmp"/${module_pkg}_*.deb)
standin_deb=$(ls "$tmp"/${standin_pkg}_*.deb)
changes=$(ls "$tmp"/${module_pkg}_*.changes)

step "lintian"
if ! lintian --fail-on error,warning --display-info "$changes" >"$tmp/lintian.log" 2>&1; then
  cat "$tmp/lintian.log"
  fail "lintian reports errors or warnings"
fi
grep -v '^running with root privileges' "$tmp/lintian.log" || true

step "file lists of $(basename "$module_deb") and $(basename "$standin_deb")"
# Every catalogue the build installed goes with the package of its text domain.
catalogues() { # text domain
  (cd "$tmp/$module_pkg/debian/tmp" && find usr/share/locale -name "$1.mo" -printf '-rw-r--r-- ./%p\n')
}
{
  cat <<EOF
-rw-r--r-- ./usr/share/doc/$module_pkg/changelog.gz
-rw-r--r-- ./usr/share/doc/$module_pkg/copyright
-rw-r--r-- ./usr/share/zorvik/icons/hicolor/16x16/actions/add-files-to-archive-zorvik.png
-rw-r--r-- ./usr/share/zorvik/icons/hicolor/16x16/actions/extract-archive-zorvik.png
-rw-r--r-- .$extensiondir/libnemo-zorvik.so
-rwxr-xr-x ./usr/share/zorvik/icons/install_rar.sh
EOF
  catalogues zorvik
} | LC_ALL=C sort >"$tmp/want-$module_pkg"
{
  cat <<EOF
-rwxr-xr-x ./usr/bin/zorvik
-rw-r--r-- ./usr/share/applications/zorvik-standin.desktop
-rw-r--r-- ./usr/share/doc/$standin_pkg/changelog.gz
-rw-r--r-- ./usr/share/doc/$standin_pkg/copyright
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/zorvik-standin.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/zorvik-standin.svg
-rw-r--r-- ./usr/share/man/man1/zorvik.1.gz
EOF
  catalogues zorvik-standin
} | LC_ALL=C sort >"$tmp/want-$standin_pkg"
grep -q 'zh_CN/LC_MESSAGES/zorvik.mo' "$tmp/want-$module_pkg" || fail "the build installed no zh_CN catalogue of the module"
for p in $module_pkg $standin_pkg; do
  deb=$(ls "$tmp/${p}"_*.deb)
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | LC_ALL=C sort >"$tmp/files-$p"
  if ! diff -u "$tmp/want-$p" "$tmp/files-$p"; then
    fail "the files of $p differ from the expected list (- expected, + in the package)"
  fi
done

step "relations between the packages"
field() { # deb, field: the field's value, with ", " between relations
  dpkg-deb -f "$1" "$2" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}
has() { # what, field value, relation (one entry of the comma-separated list, version left out)
  echo "$2" | tr ',' '\n' | sed 's/([^)]*)//g; s/^ *//; s/ *$//; s/  */ /g' | grep -qxF "$3" ||
    fail "$1 does not hold \"$3\": it reads \"$2\""
}
module_depends=$(field "$module_deb" Depends)
echo "$module_pkg Depends: $module_depends"
has "$module_pkg's Depends" "$module_depends" "nemo"
has "$module_pkg's Depends" "$module_depends" "zorvik | zorvik-standin"
has "$module_pkg's Depends" "$module_depends" "libnemo-extension1"
[ -z "$(field "$module_deb" Recommends)" ] || fail "$module_pkg recommends what it does not use"
standin_provides=$(field "$standin_deb" Provides)
standin_conflicts=$(field "$standin_deb" Conflicts)
echo "$standin_pkg Provides: $standin_provides; Conflicts: $standin_conflicts"
has "$standin_pkg's Provides" "$standin_provides" "zorvik"
has "$standin_pkg's Conflicts" "$standin_conflicts" "zorvik"
# Replacing would let dpkg hand a real zorvik's files over to the stand-in.
for f in Replaces Breaks; do
  [ -z "$(field "$standin_deb" $f)" ] || fail "$standin_pkg has a $f field: $(field "$standin_deb" $f)"
done
# 7-Zip decodes what libarchive cannot; nothing else is recommended.
standin_recommends=$(field "$standin_deb" Recommends)
[ "$standin_recommends" = 7zip ] || fail "$standin_pkg recommends '$standin_recommends', expected 7zip alone"

step "beside a real zorvik"
# A package of that name owning /usr/bin/zorvik: the stand-in must refuse to go in beside it, leave its
# program alone, and the module must take it as its zorvik without asking for the stand-in.
real=$tmp/real-zorvik
mkdir -p "$real/DEBIAN" "$real/usr/bin"
cat >"$real/DEBIAN/control" <<EOF
Package: $real_pkg
Version: 99.0
Architecture: all
Maintainer: nemo-zorvik tests <nemo-zorvik@example.org>
Description: the real archive manager of that name, as a test plays it
EOF
printf '#!/bin/sh\necho the real zorvik\n' >"$real/usr/bin/zorvik"
chmod 755 "$real/usr/bin/zorvik"
dpkg-deb --root-owner-group --build "$real" "$tmp/real-zorvik.deb" >/dev/null
installed=1
dpkg -i "$tmp/real-zorvik.deb" >"$tmp/real-install.log" 2>&1 || { cat "$tmp/real-install.log"; fail "the real zorvik of the test does not install"; }
if LC_ALL=C dpkg -i "$standin_deb" >"$tmp/standin-beside-real.log" 2>&1; then
  cat "$tmp/standin-beside-real.log"
  fail "dpkg installed $standin_pkg beside the real $real_pkg"
fi
grep -q 'conflicts with' "$tmp/standin-beside-real.log" ||
  { cat "$tmp/standin-beside-real.log"; fail "dpkg refused $standin_pkg, but not for its conflict with $real_pkg"; }
known $standin_pkg && fail "$standin_pkg is known to dpkg after it was refused"
[ "$(/usr/bin/zorvik)" = "the real zorvik" ] || fail "/usr/bin/zorvik is no longer the real zorvik's"
LC_ALL=C apt-get install -s "$module_deb" >"$tmp/module-beside-real.log" 2>&1 ||
  { cat "$tmp/module-beside-real.log"; fail "apt-get cannot install $module_pkg beside the real $real_pkg"; }
grep -q "^Inst $module_pkg " "$tmp/module-beside-real.log" ||
  { cat "$tmp/module-beside-real.log"; fail "apt-get does not plan to install $module_pkg"; }
if grep -E "^(Inst $standin_pkg|Remv $real_pkg) " "$tmp/module-beside-real.log"; then
  fail "installing $module_pkg beside the real $real_pkg would bring in the stand-in or remove the real one"
fi
dpkg --purge $real_pkg >"$tmp/real-purge.log" 2>&1 || { cat "$tmp/real-purge.log"; fail "the real zorvik of the test does not purge"; }
installed=0

step "apt-get install ./$(basename "$module_deb") ./$(basename "$standin_deb")"
packages >"$tmp/packages-before"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$module_deb" "$standin_deb" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "apt-get install failed"; }
packages | awk '{ print $1 }' >"$tmp/packages-names"
awk '{ print $1 }' "$tmp/packages-before" | LC_ALL=C comm -13 - "$tmp/packages-names" >"$tmp/packages-added"
printf '%s\n' "$module_pkg:$(dpkg --print-architecture)" "$standin_pkg:$(dpkg --print-architecture)" |
  LC_ALL=C sort >"$tmp/packages-expected"
if ! diff -u "$tmp/packages-expected" "$tmp/packages-added"; then
  fail "apt-get installed other packages than the two (- expected, + installed)"
fi
for p in $module_pkg $standin_pkg; do
  while read -r _mode f; do
    [ -f "${f#.}" ] || fail "${f#.} is not on the machine after the install"
  done <"$tmp/want-$p"
done
[ -x /usr/share/zorvik/icons/install_rar.sh ] || fail "the install script has no run bit"
[ "$(command -v zorvik)" = /usr/bin/zorvik ] || fail "PATH finds $(command -v zorvik || echo no zorvik), not /usr/bin/zorvik"
/usr/bin/zorvik --help >/dev/null || fail "the installed zorvik does not run"

step "end-to-end check of the module against the installed package"
e2e="$src/tests/e2e/run_e2e.sh"
if [ -x "$e2e" ]; then
  "$e2e" --installed "$build" || fail "the end-to-end check failed against the installed package"
else
  # Hook: the real-Nemo check lands as tests/e2e/run_e2e.sh [--installed] BUILD_DIR.
  echo "NOTE: $e2e is not there yet: the installed package was not run in Nemo"
fi

step "the installed stand-in in a real Nemo"
rm -rf "$out"
bash "$src/tests/package/run_installed_story.sh" "$out" ||
  fail "the installed packages failed in a real Nemo (screenshots and logs in $out)"

step "apt-get purge $module_pkg $standin_pkg"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $module_pkg $standin_pkg >"$tmp/purge.log" 2>&1 ||
  { cat "$tmp/purge.log"; fail "apt-get purge failed"; }
installed=0
for p in $module_pkg $standin_pkg; do
  known "$p" && fail "$p is still known to dpkg after the purge"
done
snapshot >"$tmp/after"
if ! diff -u "$tmp/before" "$tmp/after" >"$tmp/before-after.diff"; then
  head -n 60 "$tmp/before-after.diff"
  fail "the purge did not leave the machine as it was (- before, + after; first 60 lines above)"
fi
step "OK: built, checked, installed, run and purged"
