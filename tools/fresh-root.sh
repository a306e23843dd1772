#!/usr/bin/env bash
# fresh-root.sh [CHECKOUT] [COMMAND]
# Runs COMMAND (default: bash tools/test.sh) in a clone of CHECKOUT (default: this tree) inside a freshly
# bootstrapped minimal Debian root: what a new user's machine or a clean CI runner starts from.
# ZV_FRESH_SUITE names the release: bookworm (Debian 12, the default) or trixie (Debian 13).
# Only the committed HEAD is cloned. The command runs as root, with a clean environment, no display
# and nothing installed beyond debootstrap's minbase.
#
# Needs root, debootstrap, and the machine's Debian mirror (/etc/apt/sources.list.d/debian.sources or
# /etc/apt/sources.list). The first run of a release bootstraps a root and keeps it as a tarball,
# ZV_FRESH_BASE (default $TMPDIR/nemo-zorvik-fresh-base-SUITE.tar), which later runs unpack in seconds;
# delete it to bootstrap anew. The root's apt sources name that release only (its main, updates and
# security archives, as far as the machine uses them), so a root never installs another release's packages.
#
# Inside, / is a mount point (the root bind-mounted onto itself), so private mount namespaces work
# as on a real machine; /proc, /sys, /dev and a tmpfs /tmp are mounted in a private mount and PID
# namespace of the run, and go with it: when the command ends, fails or is interrupted, every process
# it left is killed and every mount is gone. The root itself is deleted afterwards unless
# ZV_FRESH_KEEP=1 (then its path is printed, to look at screenshots and build folders).
#
# The command's output is shown as it comes and kept in a log, whose path is printed at the end; exits
# with the command's status.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=$(cd "${1:-$here}" && pwd) || exit 2
cmd=${2:-bash tools/test.sh}
tmp=${TMPDIR:-/tmp}
suite=${ZV_FRESH_SUITE:-bookworm}
case $suite in
  bookworm) release="Debian 12" ;;
  trixie) release="Debian 13" ;;
  *)
    echo "fresh-root: ZV_FRESH_SUITE=$suite: only bookworm (Debian 12) and trixie (Debian 13) are known" >&2
    exit 2
    ;;
esac
base=${ZV_FRESH_BASE:-$tmp/nemo-zorvik-fresh-base-$suite.tar}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

say() { echo "fresh-root: $*"; }
[ "$(id -u)" -eq 0 ] || { say "needs root"; exit 2; }
command -v debootstrap >/dev/null || { say "needs debootstrap (apt-get install debootstrap)"; exit 2; }
head=$(git -C "$src" rev-parse --verify HEAD 2>/dev/null) || { say "$src is not a git checkout"; exit 2; }

# The machine's Debian archives, one "KIND URI COMPONENTS" line each: KIND is main (the first archive
# that is not a security one), updates (present when the machine uses its release's -updates suite)
# or security. Only the archives are taken from the machine; the root's suites are its own release's.
archives() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -f "$f" ]; then
    # deb822: stanzas of Types, URIs, Suites and Components, parted by empty lines.
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uri != "") {
          if (suites ~ /-security( |$)/ || uri ~ /security/) { if (!sec++) print "security", uri, comps }
          else {
            if (!main++) { print "main", uri, comps; m = uri; mc = comps }
            if (suites ~ /-updates( |$)/ && !upd++) print "updates", uri, comps
          }
        }
        types = uri = suites = comps = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { types = $0; sub(/^Types:[ \t]*/, "", types) }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
      /^Components:/ { comps = $0; sub(/^Components:[ \t]*/, "", comps) }
      END { flush() }
    ' "$f"
  elif [ -f /etc/apt/sources.list ]; then
    awk '
      $1 != "deb" { next }
      { sub(/\[[^]]*\]/, ""); $0 = $0; uri = $2; s = $3; comps = ""
        for (j = 4; j <= NF; j++) comps = comps (comps ? " " : "") $j }
      s ~ /-security$/ || uri ~ /security/ { if (!sec++) print "security", uri, comps; next }
      s ~ /-updates$/ { if (!upd++) print "updates", uri, comps; next }
      { if (!main++) print "main", uri, comps }
    ' /etc/apt/sources.list
  fi
}

# The root's archive list, for its own release only: the bootstrapped sources.list names the main
# archive alone, and a copy of the machine's list would name the machine's release.
write_sources() { # root
  local kind uri comps
  rm -f "$1/etc/apt/sources.list"
  {
    while read -r kind uri comps; do
      case $kind in
        main) printf 'Types: deb\nURIs: %s\nSuites: %s' "$uri" "$suite" ;;
        updates) printf 'Types: deb\nURIs: %s\nSuites: %s-updates' "$uri" "$suite" ;;
        security) printf 'Types: deb\nURIs: %s\nSuites: %s-security' "$uri" "$suite" ;;
      esac
      printf '\nComponents: %s\nSigned-By: %s\n\n' "${comps:-main}" "$keyring"
    done < <(archives)
  } >"$1/etc/apt/sources.list.d/debian.sources"
}

work=$(mktemp -d "$tmp/zv-fresh.XXXXXX") || exit 1
chmod 0755 "$work"
root=$work/root
log=$work/run.log
pid=
# shellcheck disable=SC2317  # run by the traps below
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    # The namespace's first process: killing it kills every process of the run, and the mounts go.
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  # The test command's logs, named in its output, outlive the root.
  if [ -d "$root/src/_build/logs" ] && cp -r "$root/src/_build/logs" "$work/logs"; then
    say "the logs under /src/_build/logs are kept in $work/logs"
  fi
  if [ "${ZV_FRESH_KEEP:-0}" = 1 ]; then
    say "root kept: $root (delete it with rm -rf $root)"
  elif grep -qF " $root" /proc/self/mountinfo; then
    say "something is still mounted under $root: left in place"
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if [ ! -f "$base" ]; then
  url=$(archives | awk '$1 == "main" { print $2; exit }')
  [ -n "$url" ] || { say "no Debian mirror configured in /etc/apt"; exit 2; }
  say "bootstrapping $release ($suite, minbase) from $url into $base, once"
  mkdir -m 0755 "$work/base"
  # The machine's keyring verifies the release (Debian 12's holds the keys of Debian 13 too); named
  # here so that a missing keyring fails the bootstrap instead of skipping the check.
  if ! debootstrap --variant=minbase --keyring="$keyring" "$suite" "$work/base" "$url" \
    >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    say "debootstrap failed (log $work/debootstrap.log)"
    exit 1
  fi
  if ! tar -C "$work/base" -cf "$base.$$" . || ! mv "$base.$$" "$base"; then
    rm -f "$base.$$"
    say "cannot write $base"
    exit 1
  fi
  rm -rf --one-file-system "$work/base"
fi

mkdir -m 0755 "$root"
tar -C "$root" -xf "$base" || { say "cannot unpack $base"; exit 1; }
# A tarball named by hand (ZV_FRESH_BASE) may hold another release: its packages would then be mixed
# with this release's.
codename=$(sed -n "s/^VERSION_CODENAME=//p" "$root/etc/os-release" 2>/dev/null)
if [ "$codename" != "$suite" ]; then
  say "$base holds ${codename:-an unknown release}, not $suite (ZV_FRESH_SUITE); delete it or name another"
  exit 2
fi
# A root directory only root may enter keeps apt's unprivileged downloader out.
chmod 0755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null
write_sources "$root"
if ! git clone -q --no-hardlinks "$src" "$root/src" || ! git -C "$root/src" checkout -q --detach "$head"; then
  say "cannot clone $src"
  exit 1
fi
say "running '$cmd' in a fresh $release ($suite) root on $(git -C "$src" log -1 --format='%h %s' "$head")"

export ZV_ROOT=$root ZV_CMD=$cmd
# shellcheck disable=SC2016  # expanded by the shell inside the namespace
# --kill-child: if this script dies, the run's first process and so every process of the run go too.
unshare --mount --pid --fork --kill-child --propagation private bash -c '
  set -e
  mount --bind "$ZV_ROOT" "$ZV_ROOT"
  mount -t proc proc "$ZV_ROOT/proc"
  mount --rbind /sys "$ZV_ROOT/sys"
  mount --rbind /dev "$ZV_ROOT/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$ZV_ROOT/tmp"
  exec chroot "$ZV_ROOT" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb CI=true ZV_FRESH_ROOT=1 \
    bash -c "cd /src && $ZV_CMD"
' </dev/null > >(tee "$log") 2>&1 &
pid=$!
wait "$pid"
rc=$?
pid=
say "exit $rc (whole log $log)"
exit "$rc"
