#!/usr/bin/env bash
# The windows, driven on a private X server: the --add dialog creates the archive, the progress
# window's Cancel leaves nothing behind, the password dialog unlocks an encrypted archive, the open
# form lists the archive, an error comes as a dialog, a stop signal ends a waiting window.
# Usage: with_xvfb.py windows_test.sh <zorvik>   (on a display of its own)
set -uo pipefail
zorvik=$1
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no display: run this under tests/support/with_xvfb.py"; exit 1; }
for tool in xdotool bsdtar; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
# The compress dialog keeps its last choices in the user's configuration: a run of its own, so that
# neither the user's choices nor another run's (its folder, its format) change what the dialog proposes.
export XDG_CONFIG_HOME=$work/config
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  wait 2>/dev/null
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start() { "$zorvik" "$@" 2>>"$work/stderr" & app_pid=$!; }
# Waits for the program to end; gives its exit status.
finish() {
  for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && { kill "$app_pid"; fail "$1: the program had to be stopped"; }
  wait "$app_pid"
  local rc=$?
  app_pid=
  return $rc
}
window() { timeout 15 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1; }
press() { timeout 10 xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }

mkdir -p "$work/docs/tree/sub"
echo one >"$work/docs/tree/a.txt"
echo two >"$work/docs/tree/sub/b.txt"

case='add dialog'
# 1. The add dialog proposes the folder's name and zip in the default folder; Create makes it.
start --default-dir="file://$work/docs" --add "file://$work/docs/tree"
w=$(window '^Compress$')
if [ -z "$w" ]; then fail "no add dialog"; else press "$w" Return; fi
finish "$case"; rc=$?
[ $rc -eq 0 ] || fail "add dialog: exit status $rc"
DISPLAY="" "$zorvik" "file://$work/docs/tree.zip" | grep -q 'tree/sub/b.txt' || fail "add dialog: tree.zip lacks tree/sub/b.txt"
# A name from an old disk (Latin-1 "café") is proposed whole, its byte shown as U+FFFD, not cut at
# it; the zip cannot hold the folder's name and says so in a warning.
latin1=$(printf 'caf\351')
mkdir "$work/latin-1" "$work/latin-1/$latin1"
echo three >"$work/latin-1/$latin1/c.txt"
: >"$work/stderr"
# Choices of its own, so that the folder the first add chose is not proposed again.
XDG_CONFIG_HOME=$work/config-latin-1 start --add "file://$work/latin-1/caf%E9"
w=$(window '^Compress$')
if [ -z "$w" ]; then fail "no add dialog for a Latin-1 name"; else press "$w" Return; fi
# What was left out comes in a warning, which waits to be closed.
w=$(window '^zorvik$')
if [ -z "$w" ]; then fail "no warning of what was left out"; else press "$w" alt+c; fi
finish "$case"; rc=$?
[ $rc -eq 3 ] || fail "add dialog, Latin-1 name: exit status $rc"
[ -f "$work/latin-1/caf$(printf '\357\277\275').zip" ] ||
  fail "add dialog, Latin-1 name: no caf\357\277\275.zip"
grep -qF '"caf\xe9" was not added' "$work/stderr" || fail "add dialog, Latin-1 name: no note in $(cat "$work/stderr")"

case='open form'
# 2. The open form shows the archive; its Close ends the program.
start "file://$work/docs/tree.zip"
w=$(window '^tree.zip – zorvik$')
if [ -z "$w" ]; then fail "no window for the open form"; else press "$w" alt+c; fi
finish "$case"; rc=$?
[ $rc -eq 0 ] || fail "open form: exit status $rc"

case='cancel'
# 3. A long add shows the progress window; Cancel leaves no archive and no temporary file.
truncate -s 8G "$work/docs/zeros.bin"
start "file://$work/docs/zeros.bin" --add-to "file://$work/docs/zeros.tar.gz"
w=$(window '^Compressing into')
if [ -z "$w" ]; then fail "no progress window"; else press "$w" alt+c; fi
finish "$case"; rc=$?
[ $rc -eq 1 ] || fail "cancel: exit status $rc, expected 1"
left=$(find "$work/docs" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -v -x -e tree -e tree.zip -e zeros.bin)
[ -z "$left" ] || fail "cancel left: $left"
rm -f "$work/docs/zeros.bin"

case='password'
# 4. An encrypted archive asks for its password.
echo "secret text" >"$work/s.txt"
(cd "$work" && bsdtar --options zip:encryption=zipcrypt --passphrase pw123 -a -cf s.zip s.txt)
start "file://$work/s.zip" "--extract-to=file://$work/out"
w=$(window '^Password$')
if [ -z "$w" ]; then
  fail "no password dialog"
else
  timeout 10 xdotool windowfocus --sync "$w" type pw123
  press "$w" Return
fi
finish "$case"; rc=$?
[ $rc -eq 0 ] || fail "password: exit status $rc"
[ "$(cat "$work/out/s.txt" 2>/dev/null)" = "secret text" ] || fail "password: s.txt not extracted"

case='error dialog'
# 5. A damaged archive ends with an error dialog, and with the message on standard error too.
head -c 3000 /dev/zero | tr '\0' 'x' >"$work/bad.zip"
: >"$work/stderr"
start "file://$work/bad.zip" "--extract-to=file://$work/bad"
w=$(window '^zorvik$')
if [ -z "$w" ]; then fail "no error dialog"; else press "$w" alt+c; fi
finish "$case"; rc=$?
[ $rc -eq 1 ] || fail "error dialog: exit status $rc"
grep -q 'bad.zip' "$work/stderr" || fail "error dialog: nothing on standard error"
[ ! -e "$work/bad" ] || fail "error dialog: the destination was left behind"

case='stop signal'
# 6. A stop signal ends a program that waits for the user: in an archive window, and in a dialog.
for waiting in 'archive window' 'error dialog'; do
  if [ "$waiting" = 'archive window' ]; then
    start "file://$work/docs/tree.zip"
    w=$(window '^tree.zip – zorvik$')
  else
    start "file://$work/bad.zip" "--extract-to=file://$work/bad"
    w=$(window '^zorvik$')
  fi
  [ -n "$w" ] || fail "$case: no $waiting"
  kill -TERM "$app_pid"
  finish "$case in the $waiting"
done

if [ $failures -ne 0 ]; then
  echo "$failures window case(s) failed"
  exit 1
fi
echo "all window cases passed"
