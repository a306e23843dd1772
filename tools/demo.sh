#!/usr/bin/env bash
# The module in a real Nemo, in one command: installs what is needed, builds, and opens Nemo on a sample
# folder of archives and files, with the build's module loaded.
#
#   tools/demo.sh [--no-deps] [--headless] [BUILDDIR]      (BUILDDIR defaults to ./build-demo)
#
# With a display (DISPLAY set) Nemo opens there: right-click the files, then close the window.
# Without one (or with --headless) the same runs under Xvfb: it right-clicks an archive, then a folder
# with a file, prints our items as read from the real menu, picks "Extract Here" on the archive (the
# stand-in extracts it beside the archive), and writes screenshots to a folder it prints.
#
# Nothing is installed into Nemo's extension folder: the module and its data are shown to Nemo in a
# private mount namespace (as root, or through a user namespace), and Nemo runs with a private HOME and
# session bus, so an already running Nemo of the user is left alone. The menu items start the project's
# stand-in archive manager (BUILDDIR/zorvik/zorvik), put first on PATH.
# Nemo runs as an ordinary user, as on a desktop: the one who called sudo, or ZV_DEMO_USER, or, as root
# without either, the system user zorvik-demo (made on first use). Without root, it runs as its caller.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Whether uid:gid can reach the build and the sources; says what to do if not. ROOT runs it through
# the root Nemo will see, when that is not /.
reachable() {
  local uid=$1 gid=$2 builddir=$3 root=${4:-}
  local run=(setpriv --reuid="$uid" --regid="$gid" --clear-groups test -x "$builddir/zorvik" -a -r "$src/tools/sample/show_menu.py")
  if [ -n "$root" ]; then run=(chroot "$root" "${run[@]}"); fi
  if ! "${run[@]}"; then
    echo "demo: the user $(id -nu "$uid") cannot reach $builddir or $src (a folder on the way is closed to it)." >&2
    echo "      Use a tree and a build folder it can enter, e.g. a copy outside /root." >&2
    return 1
  fi
}

if [ "${1:-}" = "--inside" ]; then
  # ---- inside the namespaces ------------------------------------------------------------------------
  mode=$2 builddir=$3 sample=$4 shots=$5 uid=$6 gid=$7 real_root=$8 own_root=${9:-0}
  work=$builddir/demo/work
  # The session's files are the user's: under a user namespace, its root is the user.
  if [ "$real_root" = 1 ]; then owner="uid=$uid,gid=$gid"; else owner="uid=0,gid=0"; fi
  mount -t tmpfs -o "mode=0755,$owner" zv-demo-work "$work"
  bash "$src/tests/support/expose_module.sh" "$builddir"
  args=(--sample "$sample" --work "$work" --shots "$shots" --zorvik-dir "$builddir/zorvik")
  if [ "$mode" = headless ]; then
    mount -t tmpfs -o mode=1777 zv-demo-x11 /tmp/.X11-unix
    export ZV_SESSION_PRIVATE_X=1
  else
    args+=(--display "$DISPLAY")
  fi
  export PYTHONDONTWRITEBYTECODE=1
  # A machine without a language of its own (a fresh root, a CI runner) shows the items as an English
  # desktop does, through the English catalogue, not as bare message identifiers.
  case $(locale 2>/dev/null | sed -n 's/^LC_MESSAGES="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p') in
    '' | C | C.* | POSIX) [ -n "${LANGUAGE:-}" ] || export LANGUAGE=en ;;
  esac
  chroot=()
  if [ "$own_root" = 1 ]; then
    # / is closed to the user: Nemo gets a root of its own that is open, holding /'s entries. It is
    # made last so that it holds every mount above; being unbindable, it is not bound into itself.
    root=$builddir/demo/root
    mount -t tmpfs -o mode=0755 zv-demo-root "$root"
    mount --make-unbindable "$root"
    for entry in /* /.[!.]* /..?*; do
      [ -e "$entry" ] || [ -L "$entry" ] || continue
      if [ -L "$entry" ]; then
        cp -P "$entry" "$root$entry"
      elif [ -d "$entry" ]; then
        mkdir "$root$entry"
        mount --rbind "$entry" "$root$entry"
      else
        : >"$root$entry"
        mount --bind "$entry" "$root$entry"
      fi
    done
    reachable "$uid" "$gid" "$builddir" "$root" || exit 1
    chroot=(chroot "$root")
  fi
  # The mounts are made: from here on everything runs as the ordinary user. Under a user namespace
  # (no real root), one more inside this one maps that user back to the demo's caller.
  if [ "$uid" = 0 ]; then
    as_user=()
  elif [ "$real_root" = 1 ]; then
    as_user=("${chroot[@]}" setpriv --reuid="$uid" --regid="$gid" --init-groups env HOME="$work" USER="$(id -nu "$uid")" LOGNAME="$(id -nu "$uid")")
  else
    as_user=(unshare --user --map-user="$uid" --map-group="$gid")
  fi
  # shellcheck source=SCRIPTDIR/../tests/support/forward_signals.sh
  . "$src/tests/support/forward_signals.sh"
  run_forwarding "${as_user[@]}" /usr/bin/python3 "$src/tools/sample/show_menu.py" "${args[@]}"
fi

deps=1
mode=
builddir=
given=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --no-deps) deps=0 ;;
    --headless) mode=headless ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) builddir=$1 ;;
  esac
  shift
done
builddir=${builddir:-$src/build-demo}
[ -n "$mode" ] || { if [ -n "${DISPLAY:-}" ]; then mode=display; else mode=headless; fi; }

if [ "$deps" = 1 ]; then
  echo "demo: installing what the build and the demo need (tools/install-deps.sh)"
  bash "$src/tools/install-deps.sh"
fi

echo "demo: building in $builddir"
bash "$src/tools/configure.sh" "$builddir" >/dev/null
builddir=$(cd "$builddir" && pwd)
ninja -C "$builddir" module/libnemo-zorvik.so data/stage.stamp
if ! ninja -C "$builddir" zorvik/zorvik >/dev/null; then
  echo "demo: the stand-in archive manager did not build: the items will start nothing" >&2
fi

# Who Nemo runs as: never root, whose Nemo shows an "Elevated Privileges" banner no user sees.
own_root=0
if [ "$(id -u)" -eq 0 ]; then
  real_root=1
  if [ $(($(stat -c '0%a' /) & 1)) = 0 ]; then
    # No user but root may enter / here (a Debian machine's / has mode 755), so no ordinary user
    # could start a program; a user namespace, which would show root's files as the user's, is
    # refused inside a chroot. Root may chroot again, into an open root of the namespace's own.
    own_root=1
    echo "demo: / has mode $(stat -c %a /) here (a chroot unpacked from a private folder?), which no ordinary" \
      "user may enter: Nemo runs in a root of its own (a tmpfs of mode 755 with /'s entries bound" \
      "into it), made and dropped with the demo's namespace; / is left as it is."
  fi
  user=${ZV_DEMO_USER:-${SUDO_USER:-}}
  [ "$user" != root ] || user=
  if [ -z "$user" ]; then
    user=zorvik-demo
    if ! id -u "$user" >/dev/null 2>&1; then
      useradd --system --user-group --home-dir /nonexistent --no-create-home --shell /usr/sbin/nologin "$user"
      echo "demo: made the system user $user to run Nemo as (userdel $user removes it)"
    fi
  fi
  uid=$(id -u "$user") gid=$(id -g "$user")
  # With a root of its own, the user's way to the tree is checked there.
  [ "$own_root" = 1 ] || reachable "$uid" "$gid" "$builddir" || exit 1
else
  real_root=0 user=$(id -nu) uid=$(id -u) gid=$(id -g)
fi

sample=$builddir/demo/sample
shots=$builddir/demo/screenshots
rm -rf "$sample" "$shots"
mkdir -p "$builddir/demo/work" "$shots"
[ "$own_root" = 0 ] || mkdir -p "$builddir/demo/root"
/usr/bin/python3 "$src/tools/sample/make_sample.py" "$sample" >/dev/null
# The user's own files, as on a desktop: Nemo offers the archive items only in writable folders.
chown -R "$uid:$gid" "$sample" "$shots"
echo "demo: sample folder $sample; Nemo runs as $user"

ns=(unshare --mount --pid --fork --kill-child --mount-proc --propagation private)
# Headless, the X server gets its own network namespace and socket folder: nothing of it outlives us.
if [ "$mode" = headless ]; then ns+=(--net); fi
if [ "$(id -u)" -ne 0 ]; then ns+=(--map-root-user); fi
if ! err=$("${ns[@]}" true 2>&1); then
  echo "demo: cannot make a private namespace here: ${err:-${ns[*]} failed}" >&2
  if [ "$real_root" = 1 ] && [[ $err == *"Invalid argument"* ]]; then
    # unshare makes every mount private from /, which fails where / is no mount point: a chroot.
    echo "      / is not a mount point here (a chroot entered without one). Enter it again after" >&2
    echo "      bind-mounting its folder onto itself outside (mount --bind DIR DIR; chroot DIR), or run" >&2
    echo "      the demo in a fresh root made for it: tools/fresh-root.sh . 'bash tools/demo.sh --headless'" >&2
  elif [ "$real_root" = 1 ]; then
    echo "      Root here may not make mount namespaces (a container without CAP_SYS_ADMIN?): run the" >&2
    echo "      container with --cap-add SYS_ADMIN, or the demo on the machine itself." >&2
  elif command -v sudo >/dev/null; then
    echo "      This kernel gives ordinary users no user namespaces: run it as root: sudo $0 ${given[*]}" >&2
  else
    echo "      This kernel gives ordinary users no user namespaces: run it as root: su -c '$0 ${given[*]}'." >&2
  fi
  exit 1
fi
made_x11=0
if [ "$mode" = headless ] && [ ! -d /tmp/.X11-unix ]; then mkdir -m 1777 /tmp/.X11-unix; made_x11=1; fi
# The root of Nemo's own is gone with the namespace; its mount point goes too.
trap '[ "$made_x11" = 0 ] || rmdir /tmp/.X11-unix 2>/dev/null || true
  [ "$own_root" = 0 ] || rmdir "$builddir/demo/root" 2>/dev/null || true' EXIT

status=0
"${ns[@]}" bash "$src/tools/demo.sh" --inside "$mode" "$builddir" "$sample" "$shots" "$uid" "$gid" "$real_root" "$own_root" ||
  status=$?
[ "$mode" = display ] || echo "demo: screenshots in $shots"
exit "$status"
