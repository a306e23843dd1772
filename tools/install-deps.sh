#!/usr/bin/env bash
# Installs everything the build, the tests, the demo and the packaging need on a Debian 12 or 13 machine
# (the same package names on both).
# Run it as root, or as a user with sudo. Nemo is installed without its recommended packages: those
# pull in other archive-menu software. apt-get prints only its errors; a failure names what was missing.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: run this as root, or install sudo" >&2
  exit 1
fi
packages=(
  # build: compilers and the package build's essentials (dpkg-checkbuilddeps asks for build-essential)
  build-essential binutils pkgconf meson ninja-build
  nemo libnemo-extension-dev libglib2.0-dev libgtk-3-dev gettext libarchive-dev zlib1g-dev
  # the stand-in's own compressors and decompressors on every core
  libdeflate-dev liblzma-dev
  # the stand-in's references and the tests' archive fixtures
  libarchive-tools 7zip zip unzip
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev shellcheck
  # other readers of the archives the stand-in writes, and the command-line peers it is measured against
  pigz zstd xz-utils unzip
  # the style checks list the tree's files through git
  git
  # the format check: one clang-format version, the same on Debian 12 and 13
  clang-format-19
  # fuzzing: clang with its libFuzzer and sanitizer runtimes (libclang-rt-dev follows the default clang)
  clang libclang-rt-dev
  # the X11 and end-to-end tests and the demo: Xvfb, dbus, AT-SPI, pointer, screenshots (import),
  # window properties (xprop: which window a question belongs to)
  xvfb dbus at-spi2-core python3 python3-pyatspi python3-gi gir1.2-atspi-2.0 libglib2.0-bin
  xdotool x11-utils imagemagick shared-mime-info locales
  # the icons are drawn as SVG and rendered by the build
  librsvg2-bin
  # what a user's desktop shows: Nemo's own icons (the theme's symbolic ones are SVG, drawn through
  # librsvg's image loader), and Chinese text in the zh_CN run's screenshots
  adwaita-icon-theme librsvg2-common fonts-wqy-microhei
  # Nemo's own texts in every language (a package Nemo recommends): its menus as a desktop shows
  # them, and the access keys our items must not take from them
  cinnamon-l10n
  # the package build and its checks
  debhelper dpkg-dev lintian
)
export DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes
# cinnamon-l10n also carries nemo-extensions.mo, the texts of Nemo's other extensions, archive menus among
# them; nothing here may read those, so where this script brings the package in, dpkg leaves that file out.
# A machine that has the package already keeps what it has.
exclude=/etc/dpkg/dpkg.cfg.d/zv-no-other-extensions
if ! dpkg-query -W -f='${Status}' cinnamon-l10n 2>/dev/null | grep -q 'ok installed'; then
  echo 'path-exclude=/usr/share/locale/*/LC_MESSAGES/nemo-extensions.mo' | "${as_root[@]}" tee "$exclude" >/dev/null
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
# The tests show each language through its own locale, as a desktop of that language has it
# (tests/support/locales.txt): generated here once, since a minimal system has C.UTF-8 alone.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
have=$(locale -a)
generated=0
while read -r _ loc; do
  name=${loc%.UTF-8}
  grep -qix "$name.utf8" <<<"$have" && continue
  # Status 1 is for warnings alone: the locale is made.
  rc=0
  "${as_root[@]}" localedef -i "$name" -f UTF-8 "$loc" || rc=$?
  if [ "$rc" -gt 1 ]; then
    echo "install-deps: localedef could not generate $loc (status $rc)" >&2
    exit 1
  fi
  generated=$((generated + 1))
done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/tests/support/locales.txt")
echo "install-deps: ${#packages[@]} packages present, $generated locales generated"
