#!/bin/sh
# install_rar_test.sh SCRIPT
# Runs the rar install script with nothing on PATH but stand-ins for pkexec and the dialog tools,
# and checks the command it runs as administrator, its exit status and how it tells the user.
set -eu
script=$1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

if [ ! -x "$script" ]; then
  echo "FAIL: $script is not executable"
  exit 1
fi

# make_tool BIN NAME: a stand-in that writes "NAME ARG..." (one argument a line) to $REC/NAME and
# ends with $FAKE_STATUS (pkexec) or 0. Only shell builtins: PATH holds nothing else.
make_tool() {
  cat >"$1/$2" <<TOOL
#!/bin/sh
{ printf '%s\n' "$2"; printf '%s\n' "\$@"; } >"\$REC/$2"
[ "$2" = pkexec ] && exit "\${FAKE_STATUS:-0}"
exit 0
TOOL
  chmod 755 "$1/$2"
}

# check NAME TOOLS PKEXEC_STATUS LANGUAGE EXPECT_STATUS EXPECT_TOOL_LINE EXPECT_STDERR
# TOOLS: space-separated names of the tools present; EXPECT_TOOL_LINE: a line that the dialog
# tool must have received ("-" for no dialog tool at all).
check() {
  name=$1 tools=$2 fake_status=$3 language=$4 want_status=$5 want_tool=$6 want_stderr=$7
  dir="$tmp/$name"
  mkdir -p "$dir/bin" "$dir/rec"
  for t in $tools pwned; do make_tool "$dir/bin" "$t"; done

  # Arguments that would run the stand-in "pwned" if the script let them reach a shell, and
  # options that would change apt-get's behaviour if it passed them on: it must ignore them.
  set +e
  # shellcheck disable=SC2016 # the texts are meant literally
  env -i PATH="$dir/bin" REC="$dir/rec" FAKE_STATUS="$fake_status" LANGUAGE="$language" \
    LANG=C.UTF-8 "$script" '$(pwned)' '; pwned' '`pwned`' -o APT::Get::Assume-Yes=0 \
    >"$dir/stdout" 2>"$dir/stderr"
  status=$?
  set -e

  case_failures=0
  fail() {
    echo "FAIL [$name]: $1"
    case_failures=$((case_failures + 1))
  }
  [ "$status" = "$want_status" ] || fail "exit status $status, expected $want_status"
  grep -qxF "$want_stderr" "$dir/stderr" || fail "stderr lacks '$want_stderr': $(cat "$dir/stderr")"
  [ ! -e "$dir/rec/pwned" ] || fail "an argument of the script was run"

  if [ -e "$dir/bin/pkexec" ]; then
    printf '%s\n' pkexec /usr/bin/apt-get install -y -q rar >"$dir/want_pkexec"
    cmp -s "$dir/want_pkexec" "$dir/rec/pkexec" ||
      fail "pkexec ran: $(tr '\n' ' ' <"$dir/rec/pkexec" 2>/dev/null || echo nothing)"
  fi

  shown=
  for f in "$dir"/rec/*; do
    case ${f##*/} in pkexec | pwned | '*') ;; *) shown="$shown${shown:+ }${f##*/}" ;; esac
  done
  if [ "$want_tool" = - ]; then
    [ -z "$shown" ] || fail "a dialog tool was started: $shown"
  else
    tool=${want_tool%% *}
    [ "$shown" = "$tool" ] || fail "dialog tools started: '$shown', expected $tool"
    grep -qxF -- "${want_tool#* }" "$dir/rec/$tool" 2>/dev/null ||
      fail "$tool did not get '${want_tool#* }': $(tr '\n' ' ' <"$dir/rec/$tool" 2>/dev/null)"
  fi
  [ "$case_failures" -ne 0 ] || echo "ok [$name]"
  failures=$((failures + case_failures))
}

ok='Install rar: rar has been installed.'
failed='Install rar: rar could not be installed.'
#     name               tools present                      pkexec lang   exit dialog tool and one of its lines  stderr line
check installed_zenity   'pkexec zenity kdialog notify-send' 0   ''     0   'zenity --info'                        "$ok"
check apt_fails_zenity   'pkexec zenity'                     100 ''     100 'zenity --error'                       "$failed"
check dismissed_kdialog  'pkexec kdialog notify-send'        126 ''     126 'kdialog --error'                      "$failed"
check installed_kdialog  'pkexec kdialog'                    0   ''     0   'kdialog --msgbox'                     "$ok"
check installed_notify   'pkexec notify-send'                0   ''     0   'notify-send --icon=dialog-information' "$ok"
check failed_notify      'pkexec notify-send'                1   ''     1   'notify-send --urgency=critical'       "$failed"
check failed_no_tool     'pkexec'                            1   ''     1   -                                      "$failed"
check no_pkexec          'zenity'                            0   ''     1   'zenity --error' \
  'Install rar: pkexec is missing, so rar cannot be installed as administrator.'
check chinese_desktop    'pkexec zenity'                     0   zh_CN  0   'zenity --text=rar 已安装。'           '安装 rar: rar 已安装。'
check traditional_zh     'pkexec'                            0   zh_TW  0   -                                      "$ok"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
