#!/usr/bin/env bash
# Installs everything the build, the tests, the demo and the packaging need on a Debian 12 machine.
# Nemo is installed without its recommended packages: those pull in other archive-menu software.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  g++ binutils pkg-config meson ninja-build \
  nemo libnemo-extension-dev libglib2.0-dev libgtk-3-dev gettext \
  libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev valgrind \
  libarchive-dev libarchive-tools 7zip zlib1g-dev \
  xvfb xauth dbus dbus-x11 at-spi2-core python3 python3-pyatspi python3-gi gir1.2-atspi-2.0 libglib2.0-bin \
  x11-apps xdotool imagemagick librsvg2-bin shared-mime-info locales \
  debhelper dpkg-dev lintian fakeroot shellcheck \
  fonts-wqy-microhei
# The zh_CN catalogue's tests and the Chinese end-to-end run need a Chinese desktop's locale.
locale -a | grep -qx 'zh_CN.utf8' || $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
