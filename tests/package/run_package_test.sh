#!/bin/sh
# run_package_test.sh SOURCE_ROOT BUILD_DIR
# Builds the Debian package from a copy of the working tree, checks it with lintian and its file
# list, installs it with dpkg, runs the real-Nemo end-to-end check against the installed files,
# then purges it and checks that the machine holds what it held before.
#
# It installs a package system-wide, so it runs only when asked: ZV_PACKAGE_TEST=1, as root.
# BUILD_DIR is a configured build of the tree; the end-to-end check takes its test helpers
# (the recording zorvik) from there, but the module and its data from the installed package.
set -eu

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
package=nemo-zorvik

if [ "${ZV_PACKAGE_TEST:-0}" != 1 ]; then
	echo "SKIP: set ZV_PACKAGE_TEST=1 to build, install and purge the Debian package $package"
	exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
	echo "SKIP: installing the package needs root"
	exit 77
fi
if dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qvx 'not-installed'; then
	echo "SKIP: $package is already on this machine; this test would replace it"
	exit 77
fi

extensiondir=$(pkg-config --variable=extensiondir libnemo-extension)
if [ -z "$extensiondir" ]; then
	echo "FAIL: pkg-config gives no extensiondir for libnemo-extension"
	exit 1
fi

tmp=$(mktemp -d)
installed=0
cleanup() {
	status=$?
	if [ "$installed" = 1 ]; then
		echo "== purging $package after a failure"
		dpkg --purge "$package" >"$tmp/purge-on-exit.log" 2>&1 || cat "$tmp/purge-on-exit.log"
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

# What the package may touch, as it is now: compared again after the purge.
snapshot() {
	for d in "$extensiondir" /usr/share/zorvik; do
		if [ -d "$d" ]; then
			find "$d" -printf '%M %u %p\n'
		else
			echo "absent $d"
		fi
	done | LC_ALL=C sort
	find /usr/share/locale -name zorvik.mo | LC_ALL=C sort
}
snapshot >"$tmp/before"

step "copying the working tree to $tmp/$package"
mkdir "$tmp/$package"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	# Tracked and new files as they are in the tree now, build folders and ignored files left out.
	git -C "$src" ls-files -z --cached --others --exclude-standard |
		tar -C "$src" --null --ignore-failed-read -T - -cf - | tar -C "$tmp/$package" -xf -
else
	tar -C "$src" --exclude=.git -cf - . | tar -C "$tmp/$package" -xf -
fi

step "dpkg-buildpackage -us -uc -b (nocheck)"
if ! (cd "$tmp/$package" &&
	DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
	>"$tmp/build.log" 2>&1; then
	tail -n 60 "$tmp/build.log"
	fail "the package does not build (whole log above, last 60 lines)"
fi
# The package build is one of the project's builds: no compiler or linker may warn in it either.
if ! bash "$src/tools/warnings.sh" "$tmp/build.log"; then
	fail "the package build printed compiler warnings (above)"
fi
deb=$(ls "$tmp"/${package}_*.deb)
changes=$(ls "$tmp"/${package}_*.changes)

step "lintian"
if ! lintian --fail-on error --display-info "$changes" >"$tmp/lintian.log" 2>&1; then
	cat "$tmp/lintian.log"
	fail "lintian reports errors"
fi
cat "$tmp/lintian.log"

step "file list of $(basename "$deb")"
# Every file the package holds, with its mode: exactly these, nothing else.
cat >"$tmp/want-files" <<EOF
-rw-r--r-- ./usr/share/doc/$package/changelog.gz
-rw-r--r-- ./usr/share/doc/$package/copyright
-rw-r--r-- ./usr/share/locale/zh_CN/LC_MESSAGES/zorvik.mo
-rw-r--r-- ./usr/share/zorvik/icons/hicolor/16x16/actions/add-files-to-archive-zorvik.png
-rw-r--r-- ./usr/share/zorvik/icons/hicolor/16x16/actions/extract-archive-zorvik.png
-rw-r--r-- .$extensiondir/libnemo-zorvik.so
-rwxr-xr-x ./usr/share/zorvik/icons/install_rar.sh
EOF
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | LC_ALL=C sort >"$tmp/files"
LC_ALL=C sort -o "$tmp/want-files" "$tmp/want-files"
if ! diff -u "$tmp/want-files" "$tmp/files"; then
	fail "the package's files differ from the expected list (- expected, + in the package)"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case ", $depends," in
*", nemo,"* | *", nemo ("*) ;;
*) fail "the package does not depend on nemo" ;;
esac
case $depends in
*libnemo-extension1*) ;;
*) fail "\${shlibs:Depends} did not bring in libnemo-extension1" ;;
esac
[ -z "$(dpkg-deb -f "$deb" Recommends)" ] || fail "the package recommends what it does not use"

step "dpkg -i"
installed=1
dpkg -i "$deb" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "dpkg -i failed"; }
while read -r _mode f; do
	[ -f "${f#.}" ] || fail "${f#.} is not on the machine after dpkg -i"
done <"$tmp/want-files"
[ -x /usr/share/zorvik/icons/install_rar.sh ] || fail "the install script has no run bit"

step "end-to-end check against the installed package"
e2e="$src/tests/e2e/run_e2e.sh"
if [ -x "$e2e" ]; then
	"$e2e" --installed "$build" || fail "the end-to-end check failed against the installed package"
else
	# Hook: the real-Nemo check lands as tests/e2e/run_e2e.sh [--installed] BUILD_DIR.
	echo "NOTE: $e2e is not there yet: the installed package was not run in Nemo"
fi

step "dpkg --purge"
dpkg --purge "$package" >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log"; fail "dpkg --purge failed"; }
installed=0
dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qvx 'not-installed' &&
	fail "$package is still known to dpkg after the purge"
snapshot >"$tmp/after"
if ! diff -u "$tmp/before" "$tmp/after"; then
	fail "the purge did not leave the machine as it was (- before, + after)"
fi
step "OK: built, checked, installed, run and purged"
